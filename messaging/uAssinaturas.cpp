#include "uAssinaturas.h"

#include <QKeyEvent>

TfrmAssinaturas *frmAssinaturas = nullptr;
TfrmPesquisarAssinatura *frmPesquisarAssinatura = nullptr;
TfrmPesquisarAssinaturaLote *frmPesquisarAssinaturaLote = nullptr;

TfrmAssinaturas::TfrmAssinaturas(QWidget *dono)
    : TfrmModelo(dono)
{
    setWindowTitle(QStringLiteral("Assinaturas"));
}

TfrmAssinaturas::~TfrmAssinaturas() = default;

bool TfrmAssinaturas::emEdicao() const
{
    return m_estado != Estado::Navegando;
}

TfrmPesquisaAssinaturaBase::TfrmPesquisaAssinaturaBase(QWidget *dono, QPlainTextEdit *memo)
    : TfrmModelo(dono)
    , m_memo(memo)
{
    setWindowTitle(QStringLiteral("Pesquisar Assinaturas"));
}

void TfrmPesquisaAssinaturaBase::keyPressEvent(QKeyEvent *evento)
{
    TfrmModelo::keyPressEvent(evento);
}

TfrmPesquisarAssinatura::TfrmPesquisarAssinatura(QWidget *dono, QPlainTextEdit *memo)
    : TfrmPesquisaAssinaturaBase(dono, memo)
{
}

TfrmPesquisarAssinaturaLote::TfrmPesquisarAssinaturaLote(QWidget *dono, QPlainTextEdit *memo)
    : TfrmPesquisaAssinaturaBase(dono, memo)
{
}
