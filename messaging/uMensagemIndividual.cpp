/*
 * Builds the window that sends one message to one number, and the pick list that finds a template
 * for it. The constructor creates, lays out and wires the controls; afterwards Enviar() does the
 * work: it locks the inputs, copies the fields into a Despacho::EnvioIndividual, has Despacho send
 * it over the modem reference and unlocks again. Progress comes back through a callback into
 * Label6. m_enviando ties Enviar() to closeEvent(), which refuses to close while a sending runs.
 * The member pick list is reached through ganchosMensagens(), which has to be filled before the
 * window is built.
 */
#include "uMensagemIndividual.h"

#include "Acao.h"
#include "CaixaDeLetras.h"
#include "Conexao.h"
#include "Despacho.h"
#include "Dialogos.h"
#include "EntradaWindows1252.h"
#include "Grades.h"
#include "Janelas.h"
#include "ModemSMS.h"
#include "Sessao.h"
#include "uAssinaturas.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQueryModel>
#include <QStyle>
#include <QTableView>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

TfrmMensagemIndividual *frmMensagemIndividual = nullptr;
TfrmPesquisarMensagemIndividual *frmPesquisarMensagemIndividual = nullptr;

namespace {

// The resting text of Label6: the constructor shows it, and Enviar() puts it back once an attempt
// has ended.
const QString kStatus = QStringLiteral("Status");
constexpr int kLimiteMensagem = 160;

// The label belongs to pai. With a campo it also becomes that field's buddy, which Qt uses for
// mnemonics and accessibility; placing it in the layout is left to the caller.
QLabel *rotulo(const QString &texto, QWidget *pai, QWidget *campo = nullptr)
{
    auto *l = new QLabel(texto, pai);
    if (campo)
        l->setBuddy(campo);
    return l;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TfrmMensagemIndividual

TfrmMensagemIndividual::TfrmMensagemIndividual(QWidget *dono, TModemSMS &modem, const QString &telefone)
    : TfrmModelo(dono), m_modem(modem)
{
    setObjectName(QStringLiteral("frmMensagemIndividual"));
    setWindowTitle(QStringLiteral("Enviar Mensagem Individual"));

    btnEnviar = new QPushButton(QStringLiteral("Enviar"), Panel1);
    btnEnviar->setObjectName(QStringLiteral("btnEnviar"));
    btnEnviar->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
    Button1 = new QPushButton(QStringLiteral("Limpar"), Panel1);
    Button1->setObjectName(QStringLiteral("Button1"));
    btnSair = new QPushButton(QStringLiteral("Sai&r"), Panel1);
    btnSair->setObjectName(QStringLiteral("btnSair"));
    // In a QDialog push buttons are autoDefault unless told otherwise, and Enter in a line edit
    // would then press one of them. Here that could be the button that sends.
    for (QPushButton *b : {btnEnviar, Button1, btnSair})
        b->setAutoDefault(false);
    auto *botoes = new QHBoxLayout(Panel1);
    botoes->setContentsMargins(6, 4, 6, 4);
    botoes->addWidget(btnEnviar);
    botoes->addWidget(Button1);
    botoes->addStretch(1);
    botoes->addWidget(btnSair);

    edtTelefone = new CampoTelefone(Panel2);
    edtTelefone->setObjectName(QStringLiteral("edtTelefone"));
    btnMembro = new QToolButton(Panel2);
    btnMembro->setObjectName(QStringLiteral("btnMembro"));
    btnMembro->setIcon(style()->standardIcon(QStyle::SP_DirIcon));
    btnMembro->setToolTip(QStringLiteral("Escolher um membro"));
    edtCidade = new QLineEdit(QStringLiteral("JUAZEIRO DO NORTE"), Panel2);
    edtCidade->setObjectName(QStringLiteral("edtCidade"));
    edtCidade->setMaxLength(30); // what the table of extra numbers keeps
    converterCaixa(edtCidade, Caixa::Alta);
    edtUf = new QLineEdit(QStringLiteral("CE"), Panel2);
    edtUf->setObjectName(QStringLiteral("edtUf"));
    // usarMembro() reads this limit back through maxLength(), so changing it here also changes how
    // a member's state is cut.
    edtUf->setMaxLength(2);
    edtUf->setFixedWidth(40);
    converterCaixa(edtUf, Caixa::Alta);
    edtCodMensagem = new QLineEdit(Panel2);
    edtCodMensagem->setObjectName(QStringLiteral("edtCodMensagem"));
    edtCodMensagem->setFixedWidth(80);
    btnAssinatura = new QToolButton(Panel2);
    btnAssinatura->setObjectName(QStringLiteral("btnAssinatura"));
    btnAssinatura->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    btnAssinatura->setToolTip(QStringLiteral("Assinaturas"));

    memMensagem = new MemoMensagem(Panel2);
    memMensagem->setObjectName(QStringLiteral("memMensagem"));
    pintarFundo(memMensagem, AmareloClaro);
    QFont fonteMemo(QStringLiteral("Tahoma"));
    fonteMemo.setStyleHint(QFont::SansSerif);
    fonteMemo.setPointSize(13);
    memMensagem->setFont(fonteMemo);
    // Without this, Tab would type a tab into the message, and the tab order set further down
    // would stop at the memo.
    memMensagem->setTabChangesFocus(true);
    lblContador = new QLabel(Panel2);
    lblContador->setObjectName(QStringLiteral("lblContador"));
    lblContador->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // One reading of the options serves the accents box, the memo's limit and the counter, so the
    // three start out in agreement. Enviar() reads the options afresh when it sends.
    const TOpcoesPdu pdu = Despacho::OpcoesPdu();
    chkAcentos = caixaAcentos(Panel2, pdu);

    rdgBandeja = new QGroupBox(QStringLiteral("Bandeja"), Panel2);
    rdgBandeja->setObjectName(QStringLiteral("rdgBandeja"));
    // The ids follow the order of the texts, 0 for "Chip 1" and 1 for "Chip 2"; bandejaEscolhida()
    // and the end of the constructor depend on that.
    m_bandejas =
        grupoDeOpcoes(rdgBandeja, {QStringLiteral("Chip 1"), QStringLiteral("Chip 2")}, Qt::Horizontal);
    m_bandejas->button(0)->setChecked(true);
    // Hidden, but still in use: the button checked in this group decides the tray that Enviar()
    // passes on.
    rdgBandeja->hide();
    ckbQuebrarMensagem = new QCheckBox(QStringLiteral("Quebrar mensagem grande e enviar em lote."), Panel2);
    ckbQuebrarMensagem->setObjectName(QStringLiteral("ckbQuebrarMensagem"));
    ckbQuebrarMensagem->hide();

    Label6 = new QLabel(kStatus, Panel2);
    Label6->setObjectName(QStringLiteral("Label6"));

    auto *grade = new QGridLayout(Panel2);
    grade->addWidget(rotulo(QStringLiteral("Telefone:"), Panel2, edtTelefone), 0, 0);
    auto *linhaTelefone = new QHBoxLayout;
    linhaTelefone->addWidget(edtTelefone, 1);
    linhaTelefone->addWidget(btnMembro);
    grade->addLayout(linhaTelefone, 0, 1);
    grade->addWidget(rotulo(QStringLiteral("Cidade do Celular:"), Panel2, edtCidade), 0, 2);
    grade->addWidget(edtCidade, 0, 3);
    grade->addWidget(rotulo(QStringLiteral("UF Celular:"), Panel2, edtUf), 0, 4);
    grade->addWidget(edtUf, 0, 5);
    auto *linhaCodigo = new QHBoxLayout;
    linhaCodigo->addWidget(edtCodMensagem);
    linhaCodigo->addWidget(btnAssinatura);
    linhaCodigo->addStretch(1);
    grade->addWidget(rotulo(QStringLiteral("Código:"), Panel2, edtCodMensagem), 1, 0);
    grade->addLayout(linhaCodigo, 1, 1, 1, 5);
    grade->addWidget(rotulo(QStringLiteral("Mensagem:"), Panel2, memMensagem), 2, 0, 1, 6);
    grade->addWidget(memMensagem, 3, 0, 1, 6);
    auto *linhaContador = new QHBoxLayout;
    linhaContador->addWidget(chkAcentos);
    linhaContador->addWidget(lblContador, 1);
    grade->addLayout(linhaContador, 4, 0, 1, 6);
    grade->addWidget(rdgBandeja, 5, 0, 1, 3);
    grade->addWidget(ckbQuebrarMensagem, 5, 3, 1, 3);
    grade->addWidget(Label6, 6, 0, 1, 6);
    // Spare height goes to row 3, the memo, and spare width to column 3, the city.
    grade->setRowStretch(3, 1);
    grade->setColumnStretch(3, 1);

    memMensagem->setLimite(limiteDoMemo(pdu));
    ligarContador(memMensagem, lblContador, pdu, chkAcentos);
    RegraCodigoMensagem::Opcoes codigo;
    codigo.somenteDoUsuario = true;
    codigo.preencherDeUmaVez = true;
    // Both fields go to the pick list, so that it can work on the code and the message of this
    // window.
    codigo.abrirPesquisa = [this] {
        abrirJanela(this, frmPesquisarMensagemIndividual, edtCodMensagem, memMensagem);
    };
    new RegraCodigoMensagem(edtCodMensagem, memMensagem, codigo);
    ligarBotaoAssinatura(btnAssinatura, [this] { abrirJanela(this, frmPesquisarAssinatura, memMensagem); });

    // Decided once, at construction: a hook set after the window is built leaves the button
    // disabled until the window is created again.
    btnMembro->setEnabled(bool(ganchosMensagens().escolherMembro));
    connect(btnMembro, &QToolButton::clicked, this, [this] {
        // Tested again at the click because the hook is global and may have been emptied since;
        // calling an empty std::function throws std::bad_function_call.
        if (!ganchosMensagens().escolherMembro)
            return;
        executarAcao(this, [this] {
            ganchosMensagens().escolherMembro(
                this, [this](const QString &telefone, const QString &cidade, const QString &uf) {
                    usarMembro(telefone, cidade, uf);
                });
        });
    });
    connect(btnEnviar, &QPushButton::clicked, this, [this] { Enviar(); });
    connect(Button1, &QPushButton::clicked, this, [this] { memMensagem->clear(); });
    connect(btnSair, &QPushButton::clicked, this, &QWidget::close);

    // Each call puts its second widget right after its first, so the chain must be written from
    // start to end. btnMembro is not part of it.
    setTabOrder(edtTelefone, edtCidade);
    setTabOrder(edtCidade, edtUf);
    setTabOrder(edtUf, edtCodMensagem);
    setTabOrder(edtCodMensagem, btnAssinatura);
    setTabOrder(btnAssinatura, memMensagem);
    setTabOrder(memMensagem, btnEnviar);
    setTabOrder(btnEnviar, Button1);
    setTabOrder(Button1, btnSair);

    // Opening: the memo starts empty (and the counter says "..." until the operator changes
    // it); the tray is the one the modem is using, a choice only on a modem with two trays.
    rdgBandeja->setEnabled(m_modem.BandejasSimCard() > 1);
    // simCard2 checks id 1 and any other value id 0, replacing the provisional choice made when
    // the group was created.
    m_bandejas->button(m_modem.SimCard() == TModemSMSSimCard::simCard2 ? 1 : 0)->setChecked(true);
    if (!telefone.isEmpty())
        edtTelefone->setValor(telefone);

    resize(613, 407);
}

TfrmMensagemIndividual::~TfrmMensagemIndividual() = default;

// checkedId() is -1 when no button is checked, so that case falls to simCard1 as well.
TModemSMSSimCard TfrmMensagemIndividual::bandejaEscolhida() const
{
    return m_bandejas->checkedId() == 1 ? TModemSMSSimCard::simCard2 : TModemSMSSimCard::simCard1;
}

// repaint() draws before it returns. setText() alone only schedules a paint, which would wait for
// the event loop while the modem is busy.
void TfrmMensagemIndividual::mostrarStatus(const QString &texto)
{
    Label6->setText(texto);
    Label6->repaint();
}

void TfrmMensagemIndividual::travarEntradas(bool travar)
{
    // Unlocking takes no list, because m_trava remembers what it disabled.
    if (!travar) {
        m_trava.destravar();
        return;
    }
    // The code field goes first: should it have the focus, leaving it looks the template up
    // now, before the message is read, as a click on "Enviar" would have done.
    const QList<QWidget *> entradas{edtCodMensagem, edtTelefone,   edtCidade,  edtUf,
                                    memMensagem,    btnAssinatura, rdgBandeja, ckbQuebrarMensagem,
                                    btnEnviar,      Button1,       btnSair,    btnMembro};
    m_trava.travar(entradas);
}

// One instance for the whole process, built at the first call, so it can be filled during start-up
// without depending on the order of global initialisers. The reference is writable: the program
// assigns its hooks through it.
GanchosMensagens &ganchosMensagens()
{
    static GanchosMensagens ganchos;
    return ganchos;
}

// Trimming comes before cutting, so that spaces do not use up the length: a state stored as " ce "
// becomes "CE", where cutting to two characters first would leave " c".
void TfrmMensagemIndividual::usarMembro(const QString &telefone, const QString &cidade, const QString &uf)
{
    edtTelefone->setValor(telefone);
    edtCidade->setText(emCaixa(cidade.trimmed(), Caixa::Alta).left(edtCidade->maxLength()));
    edtUf->setText(emCaixa(uf.trimmed(), Caixa::Alta).left(edtUf->maxLength()));
}

// btnSair is wired to close(), so it arrives here just as the window's own close box does.
void TfrmMensagemIndividual::closeEvent(QCloseEvent *evento)
{
    // The attempt must end (and be recorded) before the window may go.
    if (m_enviando) {
        evento->ignore();
        return;
    }
    TfrmModelo::closeEvent(evento);
}

void TfrmMensagemIndividual::Enviar()
{
    if (m_enviando)
        return;
    // Raised before anything that may let events through: a second click then returns at the test
    // above, and closeEvent() already refuses.
    m_enviando = true;
    // Taken before the lock, since disabling the focused widget moves the focus away. QPointer
    // turns null if the widget is destroyed meanwhile.
    const QPointer<QWidget> foco = focusWidget();
    travarEntradas(true);

    Despacho::EnvioIndividual envio;
    envio.telefone = edtTelefone->valor();
    envio.texto = textoDoMemo(memMensagem);
    envio.cidade = edtCidade->text();
    envio.uf = edtUf->text();
    envio.bandeja = bandejaEscolhida();
    envio.quebrarMensagem = ckbQuebrarMensagem->isChecked();
    // Called while the sending runs, so the text changes step by step. It borrows this window,
    // which closeEvent() keeps open until the attempt ends.
    envio.informar = [this](const QString &texto) { mostrarStatus(texto); };
    // The lambda captures locals by reference and so must run before this call returns. Errors
    // other than EnviadaSemRegistro leave it and are up to executarAcao.
    executarAcao(this, [&] {
        // "Manter acentos" decides this sending's accents, on the modem and in the queue.
        const Despacho::AcentosDoEnvio acentos(m_modem, acentosEscolhidos(chkAcentos, Despacho::OpcoesPdu()));
        // acentos is declared before the try, so its choice holds until the lambda ends, through
        // the sending and whichever box follows.
        try {
            const Despacho::ResultadoEnvio resultado = Despacho::EnviarMensagemIndividual(m_modem, envio);
            dialogos().mensagem(this, resultado.textoDeSucesso());
        } catch (const Despacho::EnviadaSemRegistro &e) {
            // The message went: one box says so, and that its record is missing.
            dialogos().mensagem(this, e.mensagem(), QStringLiteral("Atenção"), Dialogos::Icone::Aviso);
        }
    });

    // A last glimpse of the final progress text before it goes back to rest.
    QThread::msleep(15);
    mostrarStatus(kStatus);
    // Unlocking has to precede the focus step below, because a disabled widget cannot take the
    // focus.
    travarEntradas(false);
    m_enviando = false;
    // If the widget is gone or still disabled, the focus stays wherever Qt moved it.
    if (foco && foco->isEnabled())
        foco->setFocus();
}

// ---------------------------------------------------------------------------------------------
// TfrmPesquisarMensagemIndividual

TfrmPesquisarMensagemIndividual::TfrmPesquisarMensagemIndividual(QWidget *dono, QLineEdit *codigo,
                                                                 QPlainTextEdit *memo)
    : TfrmPesquisaMensagemBase(
          dono, codigo, memo,
          {QStringLiteral("Filtro:"),
           {QStringLiteral("Código"), QStringLiteral("Título "), QStringLiteral("Mensagem")},
           FiltroMensagem,
           BuscaPorCodigo::Igual})
{
    // Fields, filters and searching come from the base class; this class supplies the texts, the
    // opening filter and the exact match for codes.
    setObjectName(QStringLiteral("frmPesquisarMensagemIndividual"));
}
