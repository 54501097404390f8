/*
 * Builds the window that picks recipients by filter and sends them one text, either through the
 * queue or through the modem. The filter boxes feed filtro, and Pesquisar turns that filter into
 * the grid's query and count. Enviar runs its checks and the confirmation inside m_lote, then
 * hands the text and any schedule to enviar, which writes the file before a single number is
 * queued or sent. The filter is read again when the file is written, so the recipients come from
 * the check boxes and lists and not from the grid's rows. Progress returns by two paths: a
 * callback moves Gauge1, and MostrarProgresso moves ProgressBar1 and the status bar.
 */
#include "uCriarArquivo.h"

#include "Acao.h"
#include "ArquivoEnvio.h"
#include "CamposMensagem.h"
#include "Conexao.h"
#include "Configuracao.h"
#include "ConfirmacaoLote.h"
#include "Despacho.h"
#include "Dialogos.h"
#include "EnvioEmLote.h"
#include "Grades.h"
#include "Janelas.h"
#include "LoteDeArquivo.h"
#include "ModemSMS.h"
#include "Relogio.h"
#include "uAssinaturas.h"
#include "uCadastrarMensagem.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

TfrmCriarArquivo *frmCriarArquivo = nullptr;

namespace {

const QString kRegistros = QStringLiteral(" Registro(s)");
constexpr int kIntervaloPintura = 50; // ms between two repaints of a long loop

// Both date fields start at today by Relogio, so ticking CheckBox3 without touching them asks for
// the range from today to today. They start disabled because the box starts unticked. The locale
// is fixed so that the calendar popup reads in Brazilian Portuguese whatever the machine's
// settings.
QDateEdit *campoData(QWidget *pai, const QString &nome)
{
    auto *d = new QDateEdit(Relogio::agora().date(), pai);
    d->setObjectName(nome);
    d->setDisplayFormat(FormatoData);
    d->setCalendarPopup(true);
    d->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    d->setEnabled(false);
    return d;
}

} // namespace

// Builds the controls first, then the wiring, then runs the first search. The modem is held by
// reference, so it must outlive the window.
TfrmCriarArquivo::TfrmCriarArquivo(QWidget *dono, TModemSMS &modem) : TfrmModelo(dono), m_modem(modem)
{
    setObjectName(QStringLiteral("frmCriarArquivo"));
    setWindowTitle(QStringLiteral("Criar Arquivos"));

    btnPesquisar = botaoDeComando(Panel1, QStringLiteral("btnPesquisar"), QStringLiteral("Pesquisar"));
    btnSair = botaoDeComando(Panel1, QStringLiteral("btnSair"), QStringLiteral("Sai&r"));
    auto *barra = new QHBoxLayout(Panel1);
    barra->setContentsMargins(6, 4, 6, 4);
    barra->addWidget(btnPesquisar);
    barra->addStretch(1);
    barra->addWidget(btnSair);

    dbgLista = gradeDeLinhas(Panel2, QStringLiteral("dbgLista"));
    qryLista = modeloDeGrade(this, {1}); // the number centred
    qryLista->setObjectName(QStringLiteral("qryLista"));
    dbgLista->setModel(qryLista);
    lblRegistro = new QLabel(QStringLiteral("..."), Panel2);
    lblRegistro->setObjectName(QStringLiteral("lblRegistro"));
    lblRegistro->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    CheckBox2 = new QCheckBox(QStringLiteral("Filtrar por Cidade"), Panel2);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    DBLookupComboBox2 = new QComboBox(Panel2);
    DBLookupComboBox2->setObjectName(QStringLiteral("DBLookupComboBox2"));
    // Disabled and empty until CheckBox2 is ticked; the cities are queried only then, which spares
    // the opening of the window that query.
    DBLookupComboBox2->setEnabled(false);
    DBLookupComboBox2->setMinimumWidth(200);
    DBText20 = new QLabel(Panel2);
    DBText20->setObjectName(QStringLiteral("DBText20"));
    DBText20->setStyleSheet(QStringLiteral("color: maroon; font-weight: bold;"));
    CheckBox1 = new QCheckBox(QStringLiteral("Filtrar por UF"), Panel2);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    DBLookupComboBox1 = new QComboBox(Panel2);
    DBLookupComboBox1->setObjectName(QStringLiteral("DBLookupComboBox1"));
    DBLookupComboBox1->setEnabled(false);
    DBText1 = new QLabel(Panel2);
    DBText1->setObjectName(QStringLiteral("DBText1"));
    DBText1->setStyleSheet(QStringLiteral("color: maroon; font-weight: bold;"));
    CheckBox3 = new QCheckBox(QStringLiteral("Filtrar por data de aniversário"), Panel2);
    CheckBox3->setObjectName(QStringLiteral("CheckBox3"));
    dt1 = campoData(Panel2, QStringLiteral("dt1"));
    dt2 = campoData(Panel2, QStringLiteral("dt2"));

    edtCodMensagem = new QLineEdit(Panel2);
    edtCodMensagem->setObjectName(QStringLiteral("edtCodMensagem"));
    edtCodMensagem->setFixedWidth(80);
    btnAssinatura = new QToolButton(Panel2);
    btnAssinatura->setObjectName(QStringLiteral("btnAssinatura"));
    btnAssinatura->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    btnAssinatura->setToolTip(QStringLiteral("Assinaturas"));
    memMensagemLista = new MemoMensagem(Panel2);
    memMensagemLista->setObjectName(QStringLiteral("memMensagemLista"));
    // Read once so that the memo's limit, the accent box and the counter all start from the same
    // options. Enviar asks for the options afresh when it counts the SMS.
    const TOpcoesPdu pdu = Despacho::OpcoesPdu();
    memMensagemLista->setLimite(limiteDoMemo(pdu));
    memMensagemLista->setTabChangesFocus(true);
    pintarFundo(memMensagemLista, AmareloClaro);
    QFont fonteMemo(QStringLiteral("Tahoma"));
    fonteMemo.setStyleHint(QFont::SansSerif);
    fonteMemo.setPointSize(13);
    memMensagemLista->setFont(fonteMemo);
    lblContador = new QLabel(Panel2);
    lblContador->setObjectName(QStringLiteral("lblContador"));
    chkAcentos = caixaAcentos(Panel2, pdu);
    // Needs the memo, the label and chkAcentos already created, hence its place after all three.
    ligarContador(memMensagemLista, lblContador, pdu, chkAcentos);
    Button2 = botaoDeComando(Panel2, QStringLiteral("Button2"), QStringLiteral("Enviar"));
    // The code field goes first: leaving it looks the template up before the text is read.
    m_lote = new JanelaDeLote(this, this, modem, Panel2, [this] {
        return QList<QWidget *>{edtCodMensagem,   btnAssinatura, memMensagemLista, Button2, btnPesquisar, btnSair,
                                CheckBox1,        CheckBox2,     CheckBox3,        dt1,     dt2,
                                DBLookupComboBox1, DBLookupComboBox2};
    });
    // Gauge1 follows the writing of the file and the queueing, through the callback in enviar;
    // ProgressBar1 follows the calls to MostrarProgresso.
    Gauge1 = new QProgressBar(Panel2);
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    Gauge1->setValue(0);
    ProgressBar1 = new QProgressBar(Panel2);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setValue(0);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);

    auto *leiaute = new QGridLayout(Panel2);
    leiaute->addWidget(dbgLista, 0, 0, 1, 4);
    leiaute->addWidget(lblRegistro, 1, 0, 1, 4);
    leiaute->addWidget(CheckBox2, 2, 0);
    leiaute->addWidget(DBLookupComboBox2, 2, 1);
    leiaute->addWidget(DBText20, 2, 2, 1, 2);
    leiaute->addWidget(CheckBox1, 3, 0);
    leiaute->addWidget(DBLookupComboBox1, 3, 1);
    leiaute->addWidget(DBText1, 3, 2, 1, 2);
    leiaute->addWidget(CheckBox3, 4, 0);
    auto *datas = new QHBoxLayout;
    datas->addWidget(dt1);
    datas->addWidget(new QLabel(QStringLiteral("a"), Panel2));
    datas->addWidget(dt2);
    datas->addStretch(1);
    leiaute->addLayout(datas, 4, 1, 1, 3);
    auto *codigo = new QHBoxLayout;
    auto *rotuloCodigo = new QLabel(QStringLiteral("Código:"), Panel2);
    rotuloCodigo->setBuddy(edtCodMensagem);
    codigo->addWidget(rotuloCodigo);
    codigo->addWidget(edtCodMensagem);
    codigo->addWidget(btnAssinatura);
    codigo->addStretch(1);
    chkAgendar = new QCheckBox(QStringLiteral("Agendar para"), Panel2);
    chkAgendar->setObjectName(QStringLiteral("chkAgendar"));
    // An hour ahead by the installation's clock, as its fields show it.
    const QDateTime daquiAUmaHora = Relogio::agora().toTimeZone(Ritmo::fusoHorario(configuracao())).addSecs(3600);
    // Takes the date as well as the time from the shifted value, so 23:30 gives 00:30 of the next
    // day. Seconds are dropped: 14:37:52 gives 15:37:00. The field holds plain date and time;
    // agendadoPara attaches the installation's zone when it reads them back.
    dtAgendar = new QDateTimeEdit(
        QDateTime(daquiAUmaHora.date(), QTime(daquiAUmaHora.time().hour(), daquiAUmaHora.time().minute())), Panel2);
    dtAgendar->setObjectName(QStringLiteral("dtAgendar"));
    dtAgendar->setDisplayFormat(QStringLiteral("dd/MM/yyyy HH:mm"));
    dtAgendar->setCalendarPopup(true);
    dtAgendar->setEnabled(false);
    // The box starts unticked and the field disabled; from here on the two change together.
    connect(chkAgendar, &QCheckBox::toggled, dtAgendar, &QWidget::setEnabled);
    codigo->addWidget(chkAgendar);
    codigo->addWidget(dtAgendar);
    // Only the queue holds a lot for later.
    chkAgendar->setVisible(Despacho::UsaFila());
    dtAgendar->setVisible(Despacho::UsaFila());
    leiaute->addLayout(codigo, 5, 0, 1, 4);
    auto *rotuloMensagem = new QLabel(QStringLiteral("Mensagem:"), Panel2);
    rotuloMensagem->setBuddy(memMensagemLista);
    leiaute->addWidget(rotuloMensagem, 6, 0, 1, 4);
    leiaute->addWidget(memMensagemLista, 7, 0, 1, 4);
    auto *linhaContador = new QHBoxLayout;
    linhaContador->addWidget(chkAcentos);
    linhaContador->addWidget(lblContador, 1);
    leiaute->addLayout(linhaContador, 8, 0, 1, 2);
    leiaute->addWidget(m_lote->botaoParar(), 8, 2, Qt::AlignRight);
    Button2->setMinimumWidth(120);
    leiaute->addWidget(Button2, 8, 3, Qt::AlignRight);
    leiaute->addWidget(Gauge1, 9, 0, 1, 4);
    leiaute->addWidget(ProgressBar1, 10, 0, 1, 4);
    leiaute->addWidget(m_lote->rotuloAguardando(), 11, 0, 1, 4);
    leiaute->addWidget(StatusBar1, 11, 0, 1, 4);
    leiaute->setRowStretch(0, 3);
    leiaute->setRowStretch(7, 1);
    leiaute->setColumnStretch(3, 1);

    RegraCodigoMensagem::Opcoes regra;
    regra.somenteDoUsuario = true;
    regra.preencherDeUmaVez = true;
    // Runs later, when the rule asks for the pick list, which is given this window's code field
    // and memo to work on.
    regra.abrirPesquisa = [this] {
        abrirJanela(this, frmPesquisarMensagens, edtCodMensagem, memMensagemLista);
    };
    new RegraCodigoMensagem(edtCodMensagem, memMensagemLista, regra);
    ligarBotaoAssinatura(btnAssinatura,
                         [this] { abrirJanela(this, frmPesquisarAssinaturaLote, memMensagemLista); });

    // Captures nothing but `this`, so the copies kept by the connections below stay valid after
    // the constructor returns.
    auto pesquisar = [this] { executarAcao(this, [this] { Pesquisar(); }); };
    connect(btnPesquisar, &QPushButton::clicked, this, pesquisar);
    connect(btnSair, &QPushButton::clicked, this, &QWidget::close);
    connect(Button2, &QPushButton::clicked, this, [this] { Enviar(); });
    // The list is filled before the search because filtro reads its current text. Unticking passes
    // an empty list, which carregarLista ignores, so the cities are not queried again just to
    // switch the filter off.
    connect(CheckBox2, &QCheckBox::toggled, this, [this](bool ligado) {
        executarAcao(this, [this, ligado] {
            carregarLista(DBLookupComboBox2, DBText20, ligado,
                          ligado ? Destinatarios::cidades() : QStringList());
            Pesquisar();
        });
    });
    connect(CheckBox1, &QCheckBox::toggled, this, [this](bool ligado) {
        executarAcao(this, [this, ligado] {
            carregarLista(DBLookupComboBox1, DBText1, ligado, ligado ? Destinatarios::ufs() : QStringList());
            Pesquisar();
        });
    });
    // The dates keep their values while disabled; it is the tick, not the enabled state, that
    // filtro looks at.
    connect(CheckBox3, &QCheckBox::toggled, this, [this, pesquisar](bool ligado) {
        dt1->setEnabled(ligado);
        dt2->setEnabled(ligado);
        pesquisar();
    });
    connect(DBLookupComboBox2, &QComboBox::currentTextChanged, DBText20, &QLabel::setText);
    connect(DBLookupComboBox1, &QComboBox::currentTextChanged, DBText1, &QLabel::setText);
    // `activated` comes only from the operator's own choice, while currentTextChanged also fires
    // when carregarLista refills the list. Searching on the latter would run extra queries during
    // a refill.
    connect(DBLookupComboBox2, &QComboBox::activated, this, pesquisar);
    connect(DBLookupComboBox1, &QComboBox::activated, this, pesquisar);

    memMensagemLista->clear();
    // Comes after all the controls exist, since Pesquisar reads the boxes and writes to the grid
    // and lblRegistro. No box is ticked yet, so the window opens with the unfiltered list.
    pesquisar();
    resize(860, 680);
}

TfrmCriarArquivo::~TfrmCriarArquivo() = default;

bool TfrmCriarArquivo::enviando() const
{
    return m_lote->enviando();
}

// An unticked box leaves its field as a new Filtro has it. A ticked box whose list is empty yields
// an empty text, not an absent filter. The search, the confirmation and both sending routes call
// this, so a new filter added here reaches them all.
Destinatarios::Filtro TfrmCriarArquivo::filtro() const
{
    Destinatarios::Filtro f;
    if (CheckBox2->isChecked())
        f.cidade = DBLookupComboBox2->currentText();
    if (CheckBox1->isChecked())
        f.uf = DBLookupComboBox1->currentText();
    if (CheckBox3->isChecked())
        f.aniversario = std::make_pair(dt1->date(), dt2->date());
    return f;
}

// When ticked, refills the list and keeps the earlier choice if it is still there: with "B" chosen
// and new values A, B, C, index 1 is selected; with A, C it falls back to index 0. With no values
// at all, nothing is current and the label goes empty. When unticked, the items and the choice
// stay and the list is merely disabled, so `valores` is not used.
void TfrmCriarArquivo::carregarLista(QComboBox *lista, QLabel *rotulo, bool ligado,
                                     const QStringList &valores)
{
    if (ligado) {
        // Must be read before clear(), which drops the current text.
        const QString escolhido = lista->currentText();
        lista->clear();
        lista->addItems(valores);
        const int i = lista->findText(escolhido);
        lista->setCurrentIndex(i >= 0 ? i : 0);
        rotulo->setText(lista->currentText());
    }
    lista->setEnabled(ligado);
}

// Replaces the grid's query with one built from the current filter, then dresses the columns
// again. The values travel apart from the SQL text, as bound parameters.
void TfrmCriarArquivo::Pesquisar()
{
    const Destinatarios::Consulta c = Destinatarios::consulta(filtro());
    Conexao::executar(*qryLista, c.sql, c.valores);
    // The model accepts a header only for a column it already has, so the titles have to follow
    // the query.
    qryLista->setHeaderData(0, Qt::Horizontal, QStringLiteral("Membro"));
    qryLista->setHeaderData(1, Qt::Horizontal, QStringLiteral("Telefone"));
    larguraDeColuna(dbgLista, 0, 668);
    larguraDeColuna(dbgLista, 1, 144);
    // The first two columns are for the operator; whatever else the query returns stays in the
    // model but out of sight.
    for (int coluna = 2; coluna < qryLista->columnCount(); ++coluna)
        dbgLista->setColumnHidden(coluna, true);
    // The grid reads its rows as they are scrolled to; the count is the result's.
    const int total = qryLista->query().size();
    // size() is -1 when the result has no known size, and the label then shows 0. The model's
    // rowCount() would not do here, as it counts only the rows fetched so far.
    lblRegistro->setText(QString::number(std::max(total, 0)) + kRegistros);
}

// The maximum is set before the value because a progress bar ignores values outside its range:
// with the initial 0 to 100, item 150 of 300 would not show. repaint() draws at once, without
// waiting for control to return to the event loop.
void TfrmCriarArquivo::MostrarProgresso(int AAtual, int ATotal)
{
    StatusBar1->showMessage(QStringLiteral("%1 de %2").arg(AAtual).arg(ATotal));
    ProgressBar1->setMaximum(ATotal);
    ProgressBar1->setValue(AAtual);
    repaint();
}

// btnSair also ends up here, since it calls close(). Ignoring the event keeps the window open.
void TfrmCriarArquivo::closeEvent(QCloseEvent *evento)
{
    // A lot that is running ends first: its file, its queue rows and its SMS.
    if (m_lote->enviando()) {
        evento->ignore();
        return;
    }
    TfrmModelo::closeEvent(evento);
}

// Checks run in order: text, modem, schedule, then the operator's confirmation. Each early return
// happens before enviar is called, so a refused lot leaves no file behind. The text is read inside
// the action, not at the click.
void TfrmCriarArquivo::Enviar()
{
    m_lote->executar([this] {
        const QString texto = textoDoMemo(memMensagemLista);
        const QString recusa = ArquivoEnvio::motivoRecusa(texto);
        if (!recusa.isEmpty()) {
            dialogos().mensagem(this, recusa, QStringLiteral("Atenção"), Dialogos::Icone::Aviso);
            return;
        }
        // The modem matters only when there is no queue. No result is tested here, so a refusal
        // has to arrive as an exception to stop the lot.
        if (!Despacho::UsaFila())
            Despacho::ExigirModemAtivo(m_modem);
        // Stays empty both when no schedule was asked for and when the schedule is accepted; in
        // the first case `agenda` is an invalid QDateTime.
        QString recusaAgenda;
        const QDateTime agenda = agendadoPara(&recusaAgenda);
        if (!recusaAgenda.isEmpty()) {
            dialogos().mensagem(this, recusaAgenda, QStringLiteral("Atenção"), Dialogos::Icone::Aviso);
            return;
        }
        // The recipients the list shows; nothing is written, queued or sent before the answer.
        const int destinatarios = std::max(qryLista->query().size(), 0);
        const std::optional<int> sms = smsDaMensagem(texto, Despacho::OpcoesPdu(), chkAcentos);
        // The total is SMS per text times recipients: 2 SMS for 150 numbers gives 300. When the
        // SMS count is not known, the total is passed as absent instead of as zero.
        if (!confirmarLote(this, destinatarios, Destinatarios::deFora(filtro()),
                           sms ? std::optional<int>(*sms * destinatarios) : std::nullopt))
            return;
        // "Manter acentos" decides the accents of the file, the queue rows and the modem's SMS.
        const Despacho::AcentosDoEnvio acentos(m_modem, acentosEscolhidos(chkAcentos, Despacho::OpcoesPdu()));
        // `acentos` stays in scope until this call returns, so the accent choice covers the
        // writing, the queueing and the modem lot alike.
        enviar(texto, agenda);
    });
}

// On the modem route, or with the box unticked, returns an invalid moment and leaves `recusa`
// untouched. Otherwise it writes `recusa` without checking the pointer, which must not be null,
// and returns the moment even when it is refused; the caller has to look at the text first.
QDateTime TfrmCriarArquivo::agendadoPara(QString *recusa) const
{
    if (!Despacho::UsaFila() || !chkAgendar->isChecked())
        return {};
    // The fields are read as time in the installation's zone: 15:37 on screen means 15:37 there,
    // whatever zone this computer uses.
    const QDateTime momento(dtAgendar->date(), dtAgendar->time(), Ritmo::fusoHorario(configuracao()));
    *recusa = Ritmo::recusaDoAgendamento(momento, Ritmo::JanelaDeEnvio::daConfiguracao(configuracao()));
    return momento;
}

// Takes a text and a schedule that Enviar has already checked, and does no checking of its own.
// The schedule is used on the queue route alone.
void TfrmCriarArquivo::enviar(const QString &texto, const QDateTime &agendadoPara)
{
    StatusBar1->clearMessage();
    // The time stamp gives lots started in different seconds different names: 5 March 2024 at
    // 14:07:09 gives "mensagens 05032024140709.txt".
    const QString nome = QStringLiteral("mensagens ") +
                         Relogio::agora().toString(QStringLiteral("ddMMyyyyHHmmss")) + QStringLiteral(".txt");
    const QString caminho = configuracao().caminhoLocal(QStringLiteral("C:\\Orvale\\") + nome);

    QElapsedTimer relogio;
    relogio.start();
    int total = 0;
    // A call with `feitas` at 0 announces a step and its size; later calls report progress within
    // it. The captures are by reference, so the callback must not be kept beyond this method.
    const LoteDeArquivo::Progresso progresso = [&](LoteDeArquivo::Etapa etapa, int feitas, int de) {
        if (feitas == 0) {
            // A step begins: the recipients are known, or the file is whole and queueing begins.
            total = de;
            // A range of 0 to 0 would turn the bar into a busy indicator, so an empty lot gets 0
            // to 1. When queueing begins the range stays as it was, and the file name is recorded
            // at that point, so it remains known even if queueing fails later.
            if (etapa == LoteDeArquivo::Etapa::Arquivo)
                Gauge1->setRange(0, std::max(total, 1));
            else
                m_ultimoArquivo = caminho;
            Gauge1->setValue(0);
            return;
        }
        // Skips updates that come less than 50 ms after the last one, except the final one: 1000
        // lines in 200 ms cost about four repaints instead of 1000.
        if (relogio.elapsed() < kIntervaloPintura && feitas < total)
            return;
        Gauge1->setValue(feitas);
        // Lets the window paint, but also delivers clicks and close requests in the middle of the
        // lot; closeEvent relies on m_lote to refuse the latter.
        QCoreApplication::processEvents();
        // Restarted after the events are handled, so the time spent painting does not count
        // towards the next interval.
        relogio.restart();
    };

    // The file first: when it cannot be written nothing is queued or sent.
    if (Despacho::UsaFila()) {
        const LoteDeArquivo::ResultadoNaFila r =
            LoteDeArquivo::EnviarPelaFila(filtro(), texto, caminho, progresso, agendadoPara);
        // Sets the bar from the result itself. This route ends in the status bar, without a
        // dialog, and returns before the modem code.
        Gauge1->setValue(r.linhas);
        StatusBar1->showMessage(r.textoDoResultado());
        return;
    }
    // Only writes the file and prepares the lot; the SMS go out in enviarLote below.
    const LoteDeArquivo::LoteDoModem lote =
        LoteDeArquivo::GravarParaOModem(filtro(), texto, caminho, progresso);
    // Reached only once the file has been written; if the writing throws, ultimoArquivo() still
    // gives the earlier file.
    m_ultimoArquivo = caminho;
    Gauge1->setValue(lote.quantos());
    const Historico::ResultadoLote r = m_lote->enviarLote(lote);
    // A stopped lot gets its own text and returns, so the success message below is not shown for
    // it.
    if (r.parado) {
        dialogos().mensagem(this, ParadaDeLote::textoDeParada(r), QStringLiteral("Informação"),
                            Dialogos::Icone::Informacao);
        return;
    }
    dialogos().mensagem(this, QStringLiteral("SMS enviados com sucesso!!!"), QStringLiteral("Informação"),
                        Dialogos::Icone::Informacao);
}
