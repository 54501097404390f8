/*
 * Shows whether one number is on the list of those that receive no SMS, and adds it to the list or
 * takes it off. Each change of the number's text leads through mostrarSituacao to
 * situacaoDoNumero, which asks Respostas for the entry. The two buttons get the number from
 * numeroDigitado, make the change through Respostas at once and then show the state again. Every
 * call uses the session's logged-in user, and the work started by the controls runs inside
 * executarAcao.
 */
#include "uNaoRecebeSms.h"

#include "Acao.h"
#include "CamposMensagem.h"
#include "Dialogos.h"
#include "EntradaWindows1252.h"
#include "RegrasTexto.h"
#include "Respostas.h"
#include "Sessao.h"
#include "UCadClientes.h"
#include "UModelo.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmNaoRecebeSms *frmNaoRecebeSms = nullptr;

namespace {

const QString kAtencao = QStringLiteral("Atenção");

} // namespace

// An empty result has two meanings, an incomplete number or one without an entry, so a caller that
// must tell them apart checks completeness first, as mostrarSituacao does. The date is padded to
// two digits: an entry made on the fifth of March reads 05/03 and the year.
QString situacaoDoNumero(const QString &usuario, const QString &numero)
{
    if (!RegrasTexto::TelefoneCompleto(numero))
        return {};
    const std::optional<Respostas::Descadastro> entrada = Respostas::Descadastrado(usuario, numero);
    if (!entrada)
        return {};
    return QStringLiteral("Não recebe SMS (pediu SAIR em %1)")
        .arg(entrada->desde.date().toString(QStringLiteral("dd/MM/yyyy")));
}

TfrmNaoRecebeSms::TfrmNaoRecebeSms(QWidget *dono, const QString &numero) : QDialog(dono)
{
    setObjectName(QStringLiteral("frmNaoRecebeSms"));
    setWindowTitle(QStringLiteral("Não Recebe SMS"));

    edtNumero = new CampoTelefone(this);
    edtNumero->setObjectName(QStringLiteral("edtNumero"));
    lblSituacao = new QLabel(this);
    lblSituacao->setObjectName(QStringLiteral("lblSituacao"));
    lblSituacao->setStyleSheet(QStringLiteral("color: maroon; font-weight: bold;"));
    edtMotivo = new QLineEdit(this);
    edtMotivo->setObjectName(QStringLiteral("edtMotivo"));
    edtMotivo->setMaxLength(1000);
    restringirWindows1252(edtMotivo);
    btnIncluir = botaoDeComando(this, QStringLiteral("btnIncluir"), QStringLiteral("Incluir na Lista"));
    btnIncluir->setToolTip(QStringLiteral("O número não receberá mais SMS (o membro pediu pessoalmente)"));
    btnRetirar = botaoDeComando(this, QStringLiteral("btnRetirar"), QStringLiteral("Retirar da Lista"));
    btnRetirar->setToolTip(QStringLiteral("O número volta a receber SMS (somente o administrador)"));
    btnFechar = botaoDeComando(this, QStringLiteral("btnFechar"), QStringLiteral("Fechar"));
    // Taking a number off the list is the administrator's alone.
    btnRetirar->setEnabled(ganchosMembros().podeRetirarDaLista && ganchosMembros().podeRetirarDaLista());

    auto *campos = new QGridLayout;
    auto *rotuloNumero = new QLabel(QStringLiteral("Número:"), this);
    rotuloNumero->setBuddy(edtNumero);
    auto *rotuloMotivo = new QLabel(QStringLiteral("Motivo:"), this);
    rotuloMotivo->setBuddy(edtMotivo);
    campos->addWidget(rotuloNumero, 0, 0);
    campos->addWidget(edtNumero, 0, 1);
    campos->addWidget(lblSituacao, 1, 1);
    campos->addWidget(rotuloMotivo, 2, 0);
    campos->addWidget(edtMotivo, 2, 1);
    auto *botoes = new QHBoxLayout;
    botoes->addWidget(btnIncluir);
    botoes->addWidget(btnRetirar);
    botoes->addStretch(1);
    botoes->addWidget(btnFechar);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(campos);
    layout->addStretch(1);
    layout->addLayout(botoes);
    resize(520, 170);

    // textChanged also fires when the program sets the text, so a number put in by code is looked
    // up just like a typed one.
    connect(edtNumero, &QLineEdit::textChanged, this,
            [this] { executarAcao(this, [this] { mostrarSituacao(); }); });
    connect(btnIncluir, &QPushButton::clicked, this, [this] { executarAcao(this, [this] { Incluir(); }); });
    connect(btnRetirar, &QPushButton::clicked, this, [this] { executarAcao(this, [this] { Retirar(); }); });
    // Nothing waits to be saved when the window closes, since each button has already made its
    // change.
    connect(btnFechar, &QPushButton::clicked, this, &QDialog::accept);

    edtNumero->setValor(numero);
    // The state is read explicitly because setValor emits no textChanged when it leaves the text
    // as it was, for instance with an empty `numero`.
    executarAcao(this, [this] { mostrarSituacao(); });
}

TfrmNaoRecebeSms::~TfrmNaoRecebeSms() = default;

// The state is read again as the number is typed: only a complete number is looked up.
void TfrmNaoRecebeSms::mostrarSituacao()
{
    // Completeness is tested here because situacaoDoNumero returns empty for an incomplete number
    // too, which the last line would show as "Recebe SMS." while the operator is still typing.
    if (!edtNumero->completo()) {
        lblSituacao->clear();
        return;
    }
    const QString situacao = situacaoDoNumero(sessao().UsuarioLogado, edtNumero->valor());
    lblSituacao->setText(situacao.isEmpty() ? QStringLiteral("Recebe SMS.") : situacao);
}

// An empty return means the operator has already been told and the focus is back in the number, so
// callers just stop without a message of their own.
QString TfrmNaoRecebeSms::numeroDigitado()
{
    if (edtNumero->completo())
        return edtNumero->valor();
    dialogos().mensagem(this, RegrasTexto::TelefoneIncompleto, kAtencao, Dialogos::Icone::Aviso);
    edtNumero->setFocus();
    return {};
}

// A false answer from DescadastrarManual is reported as a number already on the list. The reason
// typed then stays in its box; it is cleared only after a change was made, so that it is not
// carried over to the next number.
void TfrmNaoRecebeSms::Incluir()
{
    const QString numero = numeroDigitado();
    if (numero.isEmpty())
        return;
    if (!Respostas::DescadastrarManual(sessao().UsuarioLogado, numero, edtMotivo->text())) {
        dialogos().mensagem(this, QStringLiteral("Este número já está na lista."), kAtencao,
                            Dialogos::Icone::Informacao);
        return;
    }
    edtMotivo->clear();
    // The number's text did not change, so no textChanged will refresh the label; it has to be
    // done here.
    mostrarSituacao();
}

// The permission is asked again at the click, because the button's state was set only once, when
// the window was built. The hook is tested before it is called, since calling an empty
// std::function throws. An empty hook therefore refuses, just like one that answers false.
void TfrmNaoRecebeSms::Retirar()
{
    if (!ganchosMembros().podeRetirarDaLista || !ganchosMembros().podeRetirarDaLista()) {
        dialogos().mensagem(this, QStringLiteral("Somente o administrador retira um número da lista."),
                            kAtencao, Dialogos::Icone::Aviso);
        return;
    }
    const QString numero = numeroDigitado();
    if (numero.isEmpty())
        return;
    if (!Respostas::Recadastrar(sessao().UsuarioLogado, numero, edtMotivo->text())) {
        dialogos().mensagem(this, QStringLiteral("Este número não está na lista."), kAtencao,
                            Dialogos::Icone::Informacao);
        return;
    }
    edtMotivo->clear();
    mostrarSituacao();
}
