/*
 * Shows the replies a search finds and lets one be read, marked as read or answered. Pesquisar
 * turns the filter controls into a Respostas::Filtro and rebuilds the grid, which from then on is
 * the only record of the result: the other methods take the reply's code, number and text back out
 * of its cells. Abrir goes through MarcarLida before it shows the text, and Responder hands the
 * number to the individual message window. Button clicks, double clicks and the opening search run
 * inside executarAcao.
 */
#include "uMensagensRecebidas.h"

#include "Acao.h"
#include "Dialogos.h"
#include "Janelas.h"
#include "Relogio.h"
#include "Respostas.h"
#include "Sessao.h"
#include "uMensagemIndividual.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TfrmMensagensRecebidas *frmMensagensRecebidas = nullptr;

namespace {

// These positions must agree with the header labels and with the order of the values in Pesquisar.
// Columns 0 (the reply's code) and 1 (the number) are addressed by plain literals, so moving a
// column means changing those too.
constexpr int kColunaTexto = 3;
constexpr int kColunaLida = 5;

} // namespace

// The choice made by semDono lasts as long as the window and goes into both the search and the
// marking, so the two work on the same set of replies.
TfrmMensagensRecebidas::TfrmMensagensRecebidas(QWidget *dono, TModemSMS &modem, bool semDono)
    : QDialog(dono), m_modem(modem), m_semDono(semDono)
{
    setObjectName(QStringLiteral("frmMensagensRecebidas"));
    setWindowTitle(QStringLiteral("Mensagens Recebidas"));

    // The opening period ends today and starts 30 days earlier: on 31 March it runs from 1 March
    // to 31 March.
    const QDate hoje = Relogio::agora().date();
    dtpDe = new QDateEdit(hoje.addDays(-30), this);
    dtpDe->setObjectName(QStringLiteral("dtpDe"));
    dtpDe->setCalendarPopup(true);
    dtpAte = new QDateEdit(hoje, this);
    dtpAte->setObjectName(QStringLiteral("dtpAte"));
    dtpAte->setCalendarPopup(true);
    chkNaoLidas = new QCheckBox(QStringLiteral("Somente não lidas"), this);
    chkNaoLidas->setObjectName(QStringLiteral("chkNaoLidas"));
    edtTexto = new QLineEdit(this);
    edtTexto->setObjectName(QStringLiteral("edtTexto"));
    btnPesquisar = new QPushButton(QStringLiteral("Pesquisar"), this);
    btnPesquisar->setObjectName(QStringLiteral("btnPesquisar"));

    grdRecebidas = new QTableWidget(0, 6, this);
    grdRecebidas->setObjectName(QStringLiteral("grdRecebidas"));
    grdRecebidas->setHorizontalHeaderLabels({QStringLiteral("Data/Hora"), QStringLiteral("Número"),
                                             QStringLiteral("Membro"), QStringLiteral("Mensagem"),
                                             QStringLiteral("Em resposta a"), QStringLiteral("Lida")});
    grdRecebidas->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdRecebidas->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells must stay read-only because their text is used as data: an edited number would be the
    // one Responder passes on.
    grdRecebidas->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdRecebidas->verticalHeader()->hide();
    grdRecebidas->horizontalHeader()->setStretchLastSection(false);
    grdRecebidas->setColumnWidth(0, 130);
    grdRecebidas->setColumnWidth(1, 120);
    grdRecebidas->setColumnWidth(2, 160);
    grdRecebidas->setColumnWidth(3, 260);
    grdRecebidas->setColumnWidth(4, 200);
    grdRecebidas->setColumnWidth(5, 50);

    btnMarcarLida = new QPushButton(QStringLiteral("Marcar como lida"), this);
    btnMarcarLida->setObjectName(QStringLiteral("btnMarcarLida"));
    btnResponder = new QPushButton(QStringLiteral("Responder"), this);
    btnResponder->setObjectName(QStringLiteral("btnResponder"));

    auto *filtros = new QHBoxLayout;
    filtros->addWidget(new QLabel(QStringLiteral("De"), this));
    filtros->addWidget(dtpDe);
    filtros->addWidget(new QLabel(QStringLiteral("até"), this));
    filtros->addWidget(dtpAte);
    filtros->addWidget(chkNaoLidas);
    filtros->addWidget(new QLabel(QStringLiteral("Texto"), this));
    filtros->addWidget(edtTexto, 1);
    filtros->addWidget(btnPesquisar);
    auto *botoes = new QHBoxLayout;
    botoes->addStretch(1);
    botoes->addWidget(btnMarcarLida);
    botoes->addWidget(btnResponder);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filtros);
    layout->addWidget(grdRecebidas, 1);
    layout->addLayout(botoes);

    connect(btnPesquisar, &QPushButton::clicked, this,
            [this] { executarAcao(this, [this] { Pesquisar(); }); });
    connect(btnMarcarLida, &QPushButton::clicked, this,
            [this] { executarAcao(this, [this] { MarcarLida(grdRecebidas->currentRow()); }); });
    connect(btnResponder, &QPushButton::clicked, this,
            [this] { executarAcao(this, [this] { Responder(); }); });
    connect(grdRecebidas, &QTableWidget::cellDoubleClicked, this,
            [this](int linha, int) { executarAcao(this, [this, linha] { Abrir(linha); }); });

    resize(980, 480);
    // Must come last, since Pesquisar reads the filter controls and fills the grid created above.
    executarAcao(this, [this] { Pesquisar(); });
}

TfrmMensagensRecebidas::~TfrmMensagensRecebidas() = default;

// Reads the controls afresh on each call, so a changed filter has no effect until the next search.
// The grid is touched only after Listar has returned; if that throws, the previous rows stay.
void TfrmMensagensRecebidas::Pesquisar()
{
    Respostas::Filtro filtro;
    filtro.de = dtpDe->date();
    filtro.ate = dtpAte->date();
    filtro.soNaoLidas = chkNaoLidas->isChecked();
    filtro.texto = edtTexto->text();
    filtro.semDono = m_semDono;
    const QList<Respostas::Linha> linhas = Respostas::Listar(sessao().UsuarioLogado, filtro);
    // Going through zero rows deletes the old items and drops the current row. Setting the new
    // count directly could leave the current row standing on a different reply.
    grdRecebidas->setRowCount(0);
    grdRecebidas->setRowCount(int(linhas.size()));
    for (int i = 0; i < linhas.size(); ++i) {
        const Respostas::Linha &l = linhas.at(i);
        const QStringList valores = {l.recebidaEm.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")),
                                     l.telefone,
                                     l.nome,
                                     l.texto,
                                     l.respondida,
                                     l.lida ? QStringLiteral("Sim") : QStringLiteral("Não")};
        for (int c = 0; c < valores.size(); ++c) {
            auto *item = new QTableWidgetItem(valores.at(c));
            // The code travels unseen in the first cell, where MarcarLida finds it; it belongs to
            // the item and not to a row number.
            if (c == 0)
                item->setData(Qt::UserRole, l.codigo);
            if (c == kColunaTexto)
                item->setToolTip(l.texto);
            // The grid takes ownership of the item, so nothing here deletes it.
            grdRecebidas->setItem(i, c, item);
        }
    }
}

// With no row chosen currentRow() is -1 and the call ends silently. The cell turns to "Sim" only
// after the store call returns, so a failure there leaves it as it was. The row stays listed even
// under the unread filter, until the next search.
void TfrmMensagensRecebidas::MarcarLida(int linha)
{
    if (linha < 0 || linha >= grdRecebidas->rowCount())
        return;
    Respostas::MarcarLida(grdRecebidas->item(linha, 0)->data(Qt::UserRole).toLongLong(),
                          sessao().UsuarioLogado, m_semDono);
    grdRecebidas->item(linha, kColunaLida)->setText(QStringLiteral("Sim"));
}

void TfrmMensagensRecebidas::Abrir(int linha)
{
    // MarcarLida has the same check, but its return would not stop this method, and item() gives
    // null for a row outside the grid.
    if (linha < 0 || linha >= grdRecebidas->rowCount())
        return;
    // Marking comes first, so if it throws the message is not shown.
    MarcarLida(linha);
    dialogos().mensagem(this, grdRecebidas->item(linha, kColunaTexto)->text(),
                        grdRecebidas->item(linha, 1)->text(), Dialogos::Icone::Informacao);
}

// Unlike MarcarLida, this asks for a choice when no row is current. Answering does not mark the
// reply as read.
void TfrmMensagensRecebidas::Responder()
{
    const int linha = grdRecebidas->currentRow();
    if (linha < 0) {
        dialogos().mensagem(this, QStringLiteral("Escolha a mensagem a responder."), QStringLiteral("Aviso"),
                            Dialogos::Icone::Aviso);
        return;
    }
    abrirJanela(this, frmMensagemIndividual, m_modem, grdRecebidas->item(linha, 1)->text());
}
