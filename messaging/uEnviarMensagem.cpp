/*
 * Sends one text to many numbers as a single modem lot, from a dialog with two lists read from the
 * database. On the first tab CriarTxt writes a range of rows to a text file, and that file or
 * another one picked on disk becomes the lot; on the second tab the numbers of today's birthdays
 * become the lot directly, with no file. Both ways meet in confirmarLote and enviarLote, which
 * hands the lot to m_lote. m_lote also tells whether a send is under way, which reject() asks
 * before the window may close.
 */
#include "uEnviarMensagem.h"

#include "Acao.h"
#include "ArquivoEnvio.h"
#include "Conexao.h"
#include "Configuracao.h"
#include "ConfirmacaoLote.h"
#include "Despacho.h"
#include "Dialogos.h"
#include "EntradaWindows1252.h"
#include "EnvioEmLote.h"
#include "Grades.h"
#include "Janelas.h"
#include "LoteDeArquivo.h"
#include "ModemSMS.h"
#include "RegrasTexto.h"
#include "Respostas.h"
#include "Sessao.h"
#include "Teclado.h"
#include "uAssinaturas.h"
#include "uCadastrarMensagem.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

TfrmEnviarMensagem *frmEnviarMensagem = nullptr;
TfrmPesquisaMensagemNiver *frmPesquisaMensagemNiver = nullptr;

namespace {

const QString kAtencao = QStringLiteral("Atenção");
constexpr int kLimiteLista = 160;
constexpr int kLimiteNiver = 200;

// One grid column, matched to the SQL by position: entry i dresses result column i, so a change in
// the SELECT list needs the same change here. A bare {} gives a largura of 0, which hides the
// column.
struct Coluna
{
    QString titulo;
    int largura; // 0: not shown
};

// Runs `sql` into `modelo`, reads every row (their count is shown and row numbers are used)
// and dresses the grid.
void abrirGrade(QSqlQueryModel &modelo, QTableView *grade, const QString &sql, const QVariantList &valores,
                const QList<Coluna> &colunas, QLabel *contagem)
{
    Conexao::executar(modelo, sql, valores);
    // QSqlQueryModel may fetch rows in blocks, and rowCount() then covers just those fetched so
    // far. Without this loop a long list could show too small a count, and CriarTxt could take a
    // valid first row as past the end.
    while (modelo.canFetchMore())
        modelo.fetchMore();
    for (int i = 0; i < colunas.size(); ++i) {
        modelo.setHeaderData(i, Qt::Horizontal, colunas.at(i).titulo);
        grade->setColumnHidden(i, colunas.at(i).largura == 0);
        if (colunas.at(i).largura > 0)
            larguraDeColuna(grade, i, colunas.at(i).largura);
    }
    contagem->setText(QStringLiteral("%1 Registro(s)").arg(modelo.rowCount()));
}

QLabel *rotulo(const QString &texto, QWidget *pai, QWidget *campo)
{
    auto *l = new QLabel(texto, pai);
    l->setBuddy(campo);
    return l;
}

QPushButton *botao(const QString &nome, const QString &texto, QWidget *pai)
{
    auto *b = new QPushButton(texto, pai);
    b->setObjectName(nome);
    // In a QDialog a push button is auto-default, so Enter could press it; here Enter has to move
    // the focus instead (enterAvancaFoco).
    b->setAutoDefault(false);
    return b;
}

MemoMensagem *memo(const QString &nome, int limite, QWidget *pai)
{
    auto *m = new MemoMensagem(pai);
    m->setObjectName(nome);
    m->setLimite(limite);
    // Tab leaves the memo; otherwise it would type a tab character into the message.
    m->setTabChangesFocus(true);
    pintarFundo(m, AmareloClaro);
    return m;
}

// The rows a "Criar .txt" writes: from `primeira` up to, not including, `fim` (row numbers of
// the list, from 1), cut at the list's end.
struct IntervaloDeLinhas
{
    int primeira = 0;
    // May lie past the list's end: ler() checks the first row alone against the list, and CriarTxt
    // does the cutting.
    int fim = 0;

    // Reads the two boxes of the window. Both must be whole numbers, 1 <= first < end and the
    // first row inside a list of `linhas` rows; otherwise the text that tells the operator why.
    static std::optional<IntervaloDeLinhas> ler(const QString &primeira, const QString &fim, int linhas,
                                                QString *recusa);
};

} // namespace

// The checks go from the form of the input to its meaning, and the first that fails fills *recusa
// and returns nullopt; on success *recusa is left untouched. With 10 rows, 3 and 6 pass, 6 and 6
// fail the order check, and 11 and 12 fail the list check.
std::optional<IntervaloDeLinhas> IntervaloDeLinhas::ler(const QString &primeira, const QString &fim,
                                                        int linhas, QString *recusa)
{
    bool ok1 = false;
    bool ok2 = false;
    const int de = primeira.trimmed().toInt(&ok1);
    const int ate = fim.trimmed().toInt(&ok2);
    // toInt() gives 0 and a false flag for an empty box, letters, a decimal such as 2.5 or a
    // number too big for int, so those end here rather than being read as row 0.
    if (!ok1 || !ok2) {
        *recusa =
            QStringLiteral("Informe a linha inicial e a linha final do intervalo como números inteiros.");
        return std::nullopt;
    }
    if (de < 1 || de >= ate) {
        *recusa =
            QStringLiteral("A linha inicial deve ser 1 ou maior, e menor que a linha final (a linha final "
                           "não é incluída).");
        return std::nullopt;
    }
    // An empty list is refused here too, as the first row is at least 1 by now and so is past 0.
    if (de > linhas) {
        *recusa =
            QStringLiteral("A linha inicial passa do fim da lista, que tem %1 registro(s).").arg(linhas);
        return std::nullopt;
    }
    return IntervaloDeLinhas{de, ate};
}

// ---------------------------------------------------------------------------------------------
// TfrmEnviarMensagem

TfrmEnviarMensagem::TfrmEnviarMensagem(QWidget *dono, TModemSMS &modem)
    : QDialog(dono, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_modem(modem)
{
    // The steps depend on each other: controls first, then the rules and connections that hold
    // pointers to them, then the queries, which write into the grids and count labels.
    setObjectName(QStringLiteral("frmEnviarMensagem"));
    setWindowTitle(QStringLiteral("Enviar Mensagem"));

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));

    // Tab "Lista Completa"
    tsListaCompleta = new QWidget;
    tsListaCompleta->setObjectName(QStringLiteral("tsListaCompleta"));
    qryLista = modeloDeGrade(this, {1});
    dbgLista = gradeDeLinhas(tsListaCompleta, QStringLiteral("dbgLista"));
    dbgLista->setModel(qryLista);
    lblRegistro = new QLabel(QStringLiteral("..."), tsListaCompleta);
    lblRegistro->setObjectName(QStringLiteral("lblRegistro"));
    lblRegistro->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edtCodMensagem = new QLineEdit(tsListaCompleta);
    edtCodMensagem->setObjectName(QStringLiteral("edtCodMensagem"));
    edtCodMensagem->setFixedWidth(80);
    btnAssinatura = new QToolButton(tsListaCompleta);
    btnAssinatura->setObjectName(QStringLiteral("btnAssinatura"));
    btnAssinatura->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    btnAssinatura->setToolTip(QStringLiteral("Assinaturas"));
    BitBtn1 = botao(QStringLiteral("BitBtn1"), QStringLiteral("Criar .txt"), tsListaCompleta);
    Edit1 = new QLineEdit(tsListaCompleta);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit2 = new QLineEdit(tsListaCompleta);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    for (QLineEdit *e : {Edit1, Edit2})
        e->setFixedWidth(50);
    Button7 = botao(QStringLiteral("Button7"), QStringLiteral("Enviar"), tsListaCompleta);
    // Read once for both tabs: the memo limits, the counters and the accent box are set up from
    // this one reading, while sending reads the options again.
    const TOpcoesPdu pdu = Despacho::OpcoesPdu();
    memMensagemLista = memo(QStringLiteral("memMensagemLista"), pdu.Concatenar ? limiteDoMemo(pdu) : kLimiteLista,
                            tsListaCompleta);
    chkAcentos = caixaAcentos(tsListaCompleta, pdu);
    lblContador = new QLabel(tsListaCompleta);
    lblContador->setObjectName(QStringLiteral("lblContador"));
    btnEnviar = botao(QStringLiteral("btnEnviar"), QStringLiteral("Enviar"), tsListaCompleta);
    btnEnviar->setEnabled(false);
    btn1 = botao(QStringLiteral("btn1"), QStringLiteral("Limpar"), tsListaCompleta);
    btnCancelar = botao(QStringLiteral("btnCancelar"), QStringLiteral("Sair"), tsListaCompleta);

    auto *lista = new QGridLayout(tsListaCompleta);
    lista->addWidget(dbgLista, 0, 0, 1, 8);
    lista->addWidget(lblRegistro, 1, 0, 1, 8);
    lista->addWidget(rotulo(QStringLiteral("Código:"), tsListaCompleta, edtCodMensagem), 2, 0);
    lista->addWidget(edtCodMensagem, 2, 1);
    lista->addWidget(btnAssinatura, 2, 2);
    lista->setColumnStretch(3, 1);
    lista->addWidget(BitBtn1, 2, 4);
    lista->addWidget(Edit1, 2, 5);
    lista->addWidget(Edit2, 2, 6);
    lista->addWidget(Button7, 2, 7);
    lista->addWidget(rotulo(QStringLiteral("Mensagem:"), tsListaCompleta, memMensagemLista), 3, 0, 1, 8);
    lista->addWidget(memMensagemLista, 4, 0, 1, 8);
    auto *linhaContador = new QHBoxLayout;
    linhaContador->addWidget(chkAcentos);
    linhaContador->addWidget(lblContador, 1);
    lista->addLayout(linhaContador, 5, 0, 1, 8);
    auto *botoesLista = new QHBoxLayout;
    botoesLista->addWidget(btnEnviar);
    botoesLista->addWidget(btn1);
    botoesLista->addStretch(1);
    botoesLista->addWidget(btnCancelar);
    lista->addLayout(botoesLista, 6, 0, 1, 8);
    lista->setRowStretch(0, 3);
    lista->setRowStretch(4, 1);

    // Tab "Aniversariantes"
    tsAniversariantes = new QWidget;
    tsAniversariantes->setObjectName(QStringLiteral("tsAniversariantes"));
    qryAniversariantes = modeloDeGrade(this, {1, 2, 3});
    dbgAniversariantes = gradeDeLinhas(tsAniversariantes, QStringLiteral("dbgAniversariantes"));
    dbgAniversariantes->setModel(qryAniversariantes);
    lblRegistroNiver = new QLabel(QStringLiteral("..."), tsAniversariantes);
    lblRegistroNiver->setObjectName(QStringLiteral("lblRegistroNiver"));
    lblRegistroNiver->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edtCodCliNiver = new QLineEdit(tsAniversariantes);
    edtCodCliNiver->setObjectName(QStringLiteral("edtCodCliNiver"));
    edtCodCliNiver->setFixedWidth(80);
    memMensagemNiver = memo(QStringLiteral("memMensagemNiver"), pdu.Concatenar ? limiteDoMemo(pdu) : kLimiteNiver,
                            tsAniversariantes);
    lblContadorNiver = new QLabel(tsAniversariantes);
    lblContadorNiver->setObjectName(QStringLiteral("lblContadorNiver"));
    Button1 = botao(QStringLiteral("Button1"), QStringLiteral("Enviar"), tsAniversariantes);
    Button2 = botao(QStringLiteral("Button2"), QStringLiteral("Limpar"), tsAniversariantes);
    Button3 = botao(QStringLiteral("Button3"), QStringLiteral("Sair"), tsAniversariantes);

    auto *niver = new QGridLayout(tsAniversariantes);
    niver->addWidget(dbgAniversariantes, 0, 0, 1, 3);
    niver->addWidget(lblRegistroNiver, 1, 0, 1, 3);
    niver->addWidget(rotulo(QStringLiteral("Código:"), tsAniversariantes, edtCodCliNiver), 2, 0);
    niver->addWidget(edtCodCliNiver, 2, 1);
    niver->setColumnStretch(2, 1);
    niver->addWidget(rotulo(QStringLiteral("Mensagem:"), tsAniversariantes, memMensagemNiver), 3, 0, 1, 3);
    niver->addWidget(memMensagemNiver, 4, 0, 1, 3);
    niver->addWidget(lblContadorNiver, 5, 0, 1, 3);
    auto *botoesNiver = new QHBoxLayout;
    botoesNiver->addWidget(Button1);
    botoesNiver->addWidget(Button2);
    botoesNiver->addStretch(1);
    botoesNiver->addWidget(Button3);
    niver->addLayout(botoesNiver, 6, 0, 1, 3);
    niver->setRowStretch(0, 3);
    niver->setRowStretch(4, 1);

    PageControl1->addTab(tsListaCompleta, QStringLiteral("Lista Completa"));
    PageControl1->addTab(tsAniversariantes, QStringLiteral("Aniversariantes"));
    PageControl1->setCurrentWidget(tsAniversariantes);

    // Below the tabs
    Gauge1 = new QProgressBar(this);
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    Gauge1->setRange(0, 100);
    Gauge1->setValue(0);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    pnlStatus = new QLabel(StatusBar1);
    pnlStatus->setObjectName(QStringLiteral("StatusBar1_0"));
    pnlStatus->setFixedWidth(250);
    StatusBar1->addWidget(pnlStatus);
    // The code fields go first: should one have the focus, leaving it looks its template up
    // now, before the message is read.
    m_lote = new JanelaDeLote(this, this, modem, this,
                              [this] { return QList<QWidget *>{edtCodMensagem, edtCodCliNiver, PageControl1}; });
    StatusBar1->addWidget(m_lote->rotuloAguardando());
    StatusBar1->addPermanentWidget(m_lote->botaoParar());

    rdgBandeja = new QGroupBox(QStringLiteral("Bandeja"), this);
    rdgBandeja->setObjectName(QStringLiteral("rdgBandeja"));
    m_bandejas =
        grupoDeOpcoes(rdgBandeja, {QStringLiteral("Chip 1"), QStringLiteral("Chip 2")}, Qt::Horizontal);
    rdgBandeja->hide();
    ckbQuebrarMensagem = new QCheckBox(QStringLiteral("Quebrar mensagem grande e enviar em lote."), this);
    ckbQuebrarMensagem->setObjectName(QStringLiteral("ckbQuebrarMensagem"));
    ckbQuebrarMensagem->hide();

    auto *leiaute = new QVBoxLayout(this);
    leiaute->addWidget(PageControl1, 1);
    leiaute->addWidget(Gauge1);
    leiaute->addWidget(ProgressBar1);
    leiaute->addWidget(StatusBar1);

    // The message fields
    ligarContador(memMensagemLista, lblContador, pdu, chkAcentos);
    // This tab has no accent box, hence nullptr here and again in smsDoLote when the birthday lot
    // is confirmed.
    ligarContador(memMensagemNiver, lblContadorNiver, pdu, nullptr);
    RegraCodigoMensagem::Opcoes codigoLista;
    codigoLista.somenteDoUsuario = true;
    codigoLista.preencherDeUmaVez = true;
    codigoLista.abrirPesquisa = [this] {
        abrirJanela(this, frmPesquisarMensagens, edtCodMensagem, memMensagemLista);
    };
    new RegraCodigoMensagem(edtCodMensagem, memMensagemLista, codigoLista);
    RegraCodigoMensagem::Opcoes codigoNiver;
    codigoNiver.somenteDoUsuario = true;
    codigoNiver.preencherDeUmaVez = false;
    codigoNiver.abrirPesquisa = [this] {
        abrirJanela(this, frmPesquisaMensagemNiver, edtCodCliNiver, memMensagemNiver);
    };
    new RegraCodigoMensagem(edtCodCliNiver, memMensagemNiver, codigoNiver);
    ligarBotaoAssinatura(btnAssinatura,
                         [this] { abrirJanela(this, frmPesquisarAssinaturaLote, memMensagemLista); });

    // The list's "Manter acentos" decides the accents of its file and of the lot that sends it.
    const auto comAcentosDaLista = [this](void (TfrmEnviarMensagem::*envio)()) {
        m_lote->executar([this, envio] {
            // acentos lives until envio returns, so it covers the whole run, from writing or
            // reading the file to the end of the lot; an unnamed temporary would be gone before
            // the call. The box is read at the click, not when the window opens.
            const Despacho::AcentosDoEnvio acentos(m_modem, acentosEscolhidos(chkAcentos, Despacho::OpcoesPdu()));
            (this->*envio)();
        });
    };
    // [=] copies comAcentosDaLista into the slot; a reference would dangle, as the helper is a
    // local of this constructor.
    connect(BitBtn1, &QPushButton::clicked, this, [=] { comAcentosDaLista(&TfrmEnviarMensagem::CriarTxt); });
    connect(Button7, &QPushButton::clicked, this, [=] { comAcentosDaLista(&TfrmEnviarMensagem::EnviarArquivo); });
    connect(Button1, &QPushButton::clicked, this, [this] { m_lote->executar([this] { EnviarAniversariantes(); }); });
    connect(btn1, &QPushButton::clicked, this, [this] { memMensagemLista->clear(); });
    connect(Button2, &QPushButton::clicked, this, [this] { memMensagemNiver->clear(); });
    // close() reaches reject() through QDialog's close event, so "Sair" is held back during a lot
    // just as Esc is.
    for (QPushButton *sair : {btnCancelar, Button3})
        connect(sair, &QPushButton::clicked, this, &QWidget::close);

    // The calls form a chain on each tab: each one starts at the control where the one before it
    // ended. To insert a control, split the pair around it into two calls, or the chain breaks at
    // that point.
    setTabOrder(dbgLista, edtCodMensagem);
    setTabOrder(edtCodMensagem, btnAssinatura);
    setTabOrder(btnAssinatura, memMensagemLista);
    setTabOrder(memMensagemLista, Edit1);
    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, BitBtn1);
    setTabOrder(BitBtn1, Button7);
    setTabOrder(Button7, btn1);
    setTabOrder(btn1, btnCancelar);
    setTabOrder(dbgAniversariantes, edtCodCliNiver);
    setTabOrder(edtCodCliNiver, memMensagemNiver);
    setTabOrder(memMensagemNiver, Button1);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, Button3);

    enterAvancaFoco(this);
    escPressiona(this, btnCancelar);
    restringirEntradasWindows1252(this);
    setFixedSize(854, 583);

    // Opening: both lists with their counts, the memos empty, the tray as the modem has it
    // (a choice only on a modem with two trays).
    rdgBandeja->setEnabled(m_modem.BandejasSimCard() > 1);
    // The code counts on ids that follow the order of the texts given to grupoDeOpcoes: 0 is "Chip
    // 1" and 1 is "Chip 2", the latter checked for simCard2.
    m_bandejas->button(m_modem.SimCard() == TModemSMSSimCard::simCard2 ? 1 : 0)->setChecked(true);
    executarAcao(this, [this] {
        abrirLista();
        abrirAniversariantes();
    });
}

TfrmEnviarMensagem::~TfrmEnviarMensagem() = default;

bool TfrmEnviarMensagem::enviando() const
{
    return m_lote->enviando();
}

void TfrmEnviarMensagem::abrirLista()
{
    // One row per person responsible, the row of the lowest member code among theirs, in a
    // fixed order: the range typed refers to the row numbers seen in the grid. A row whose
    // number is on the login's list is left out, as the lot would leave it out.
    const Respostas::ListaDeSaida saida(sessao().UsuarioLogado);
    // Builds both the listing and the count of rows left out, so the two cannot drift apart. The
    // three values follow the order of the three placeholders, and %2 stands after them. Phones
    // are filtered before MIN: if member 7 has the empty phone and member 12 a real one, the row
    // is 12. The list condition is outside, so it tests the chosen row and does not move on to
    // another member.
    const auto consulta = [&](const QString &colunas, bool naLista, QVariantList &valores) {
        valores = {configuracao().periodoLista(), RegrasTexto::TelefoneVazio, sessao().UsuarioLogado};
        return QStringLiteral("SELECT %1 FROM cadcliente c "
                              "JOIN (SELECT MIN(c2.codcli) AS codcli FROM cadcliente c2 "
                              "JOIN cadmatricula m ON m.codcli = c2.codcli "
                              "WHERE m.periodoletivo = ? AND c2.reponsavel IS NOT NULL "
                              "AND c2.resp_celular <> ? AND c2.usuario = ? "
                              "GROUP BY c2.reponsavel) r ON r.codcli = c.codcli WHERE %2")
            .arg(colunas, saida.condicao(QStringLiteral("c.resp_celular"), naLista, valores));
    };
    QVariantList valores;
    const QString sql = consulta(QStringLiteral("c.reponsavel, c.resp_celular, c.codcli, c.cliente"), false, valores) +
                        QStringLiteral(" ORDER BY c.reponsavel, c.codcli");
    // Columns 2 and 3 are hidden by their empty entries. Column 1 is the phone that CriarTxt
    // reads, so it has to keep its place.
    abrirGrade(*qryLista, dbgLista, sql, valores,
               {{QStringLiteral("Responsável"), 673}, {QStringLiteral("Telefone"), 144}, {}, {}}, lblRegistro);
    // With nothing on the list no row was left out, so the second query is spared.
    if (saida.formas().isEmpty())
        return;
    QVariantList deFora;
    QSqlQuery qry(Conexao::banco());
    // The same query with naLista true counts the rows the first one left out. It has its own
    // value list, because the values are bound in the order of that statement's placeholders.
    Conexao::executar(qry, consulta(QStringLiteral("COUNT(*)"), true, deFora), deFora, Conexao::Tipo::Leitura);
    if (const int n = qry.next() ? qry.value(0).toInt() : 0; n > 0)
        lblRegistro->setText(lblRegistro->text() + QStringLiteral(". ") + Respostas::TextoDosDeFora(n));
}

// Grouping by member gives one row even to someone enrolled in two classes; MIN(t.turma) then
// shows the first by name, so classes B and A give A. The phone is column 3, where
// EnviarAniversariantes reads it.
void TfrmEnviarMensagem::abrirAniversariantes()
{
    abrirGrade(*qryAniversariantes, dbgAniversariantes,
               QStringLiteral("SELECT c.cliente, DATE_FORMAT(c.dtnascimento, '%d/%m/%Y') AS dtnascimento, "
                              "MIN(t.turma) AS turma, c.resp_celular FROM cadcliente c "
                              "JOIN cadmatricula m ON m.codcli = c.codcli "
                              "JOIN cadturmas t ON t.codturmas = m.codturma "
                              "WHERE c.dtnascimento IS NOT NULL "
                              "AND MONTH(c.dtnascimento) = MONTH(CURDATE()) "
                              "AND DAYOFMONTH(c.dtnascimento) = DAYOFMONTH(CURDATE()) "
                              "AND m.periodoletivo = ? AND c.usuario = ? "
                              "GROUP BY c.codcli, c.cliente, c.dtnascimento, c.resp_celular "
                              "ORDER BY MIN(t.turma), c.cliente, c.codcli"),
               {configuracao().periodoAniversariantes(), sessao().UsuarioLogado},
               {{QStringLiteral("Nome"), 391},
                {QStringLiteral("Dt. Nascimento"), 107},
                {QStringLiteral("Turma"), 202},
                {QStringLiteral("Telefone"), 104}},
               lblRegistroNiver);
}

void TfrmEnviarMensagem::MostrarProgresso(int AAtual, int ATotal)
{
    pnlStatus->setText(QStringLiteral("%1 de %2").arg(AAtual).arg(ATotal));
    // With a total of 0 the maximum would equal the minimum, and QProgressBar would show a busy
    // indicator; 1 keeps an empty bar.
    ProgressBar1->setMaximum(std::max(ATotal, 1));
    ProgressBar1->setValue(AAtual);
    // repaint() draws at once, where update() would wait for the event loop, which may not turn
    // while the lot is busy.
    StatusBar1->repaint();
    ProgressBar1->repaint();
}

void TfrmEnviarMensagem::reject()
{
    // The lot must end before the window may go (Esc, the title bar, "Sair").
    if (m_lote->enviando())
        return;
    QDialog::reject();
}

std::optional<QString> TfrmEnviarMensagem::escolherArquivo(const QString &pasta)
{
    return dialogos().abrirArquivo(this, QStringLiteral("Abrir arquivo"),
                                   QStringLiteral("arquivos de texto delimitado (*.txt)"), pasta);
}

// Last step of both tabs, run after the operator's confirmation. It clears the previous lot's
// progress first, then m_lote does the sending and the result decides between two messages: a
// stopped lot gets the text of textoDeParada and returns, a finished one shows r.indices.
void TfrmEnviarMensagem::enviarLote(const LoteDeArquivo::LoteDoModem &lote)
{
    pnlStatus->clear();
    ProgressBar1->setValue(0);
    const Historico::ResultadoLote r = m_lote->enviarLote(lote);
    if (r.parado) {
        dialogos().mensagem(this, ParadaDeLote::textoDeParada(r));
        return;
    }
    dialogos().mensagem(this, QStringLiteral("Enviadas: ") + r.indices);
}

// Shared by CriarTxt and EnviarArquivo. The modem is checked before the file is read, so the
// operator is not asked to confirm a lot that cannot go out. A refusal in confirmarLote ends here
// with nothing sent, and the file stays on disk.
void TfrmEnviarMensagem::enviarArquivo(const QString &caminho)
{
    Despacho::ExigirModemAtivo(m_modem);
    const LoteDeArquivo::LoteDoModem lote = LoteDeArquivo::LerArquivo(caminho);
    if (confirmarLote(this, lote.quantos(), lote.deFora, smsDoLote(lote, chkAcentos)))
        enviarLote(lote);
}

// The file is not touched until text and range have both been accepted: text, fresh list, range,
// file, then the offer to send. A refusal at either check shows its reason and returns, leaving an
// earlier file of the same name as it was.
void TfrmEnviarMensagem::CriarTxt()
{
    const QString texto = textoDoMemo(memMensagemLista);
    const QString recusaTexto = ArquivoEnvio::motivoRecusa(texto);
    if (!recusaTexto.isEmpty()) {
        dialogos().mensagem(this, recusaTexto, kAtencao, Dialogos::Icone::Aviso);
        return;
    }
    // The rows are counted and written from the list as it is now.
    abrirLista();
    const int linhas = qryLista->rowCount();
    QString recusa;
    const auto intervalo = IntervaloDeLinhas::ler(Edit1->text(), Edit2->text(), linhas, &recusa);
    if (!intervalo) {
        dialogos().mensagem(this, recusa, kAtencao, Dialogos::Icone::Aviso);
        return;
    }

    // Named by the numbers as typed, not by the rows written: 3 and 50 give "mensagens 3-50.txt"
    // even when the list ends at row 10.
    const QString caminho = configuracao().caminhoLocal(
        QStringLiteral("C:\\mensagens %1-%2.txt").arg(intervalo->primeira).arg(intervalo->fim));
    ArquivoEnvio::Escritor escritor(caminho);
    Gauge1->setRange(0, std::max(linhas, 1));
    Gauge1->setValue(0);
    // The exclusive end becomes inclusive and is cut to the list: typed 3 and 6 with 10 rows give
    // min(5, 10) = 5, so rows 3, 4 and 5; typed 3 and 50 give min(49, 10) = 10.
    const int ultima = std::min(intervalo->fim - 1, linhas);
    for (int linha = intervalo->primeira; linha <= ultima; ++linha) {
        // Grid rows count from 1 and the model from 0, hence linha - 1; column 1 is
        // c.resp_celular.
        const QString digitos =
            RegrasTexto::SomenteNumerosLote(qryLista->index(linha - 1, 1).data().toString());
        // A row whose number is not a mobile calls linhaVazia() instead of being skipped, so each
        // row of the range makes one call on the writer: with a start of 3, the second call is for
        // row 4.
        if (RegrasTexto::CelularPelosDigitos(digitos))
            escritor.linha(Despacho::DigitosDiscados(digitos), texto);
        else
            escritor.linhaVazia();
        Gauge1->setValue(linha);
    }
    escritor.concluir();
    Gauge1->repaint();

    const QString pasta = QFileInfo(caminho).absolutePath();
    dialogos().mensagem(this,
                        QStringLiteral("Arquivo Gerado com Sucesso em ") + QDir::toNativeSeparators(pasta));
    // The file sent is the one picked: normally the one just written, but the operator may
    // choose another.
    if (const auto escolhido = escolherArquivo(pasta))
        enviarArquivo(*escolhido);
}

void TfrmEnviarMensagem::EnviarArquivo()
{
    if (const auto escolhido = escolherArquivo(configuracao().caminhoLocal(QStringLiteral("C:\\"))))
        enviarArquivo(*escolhido);
}

void TfrmEnviarMensagem::EnviarAniversariantes()
{
    // As it leaves: line breaks CR LF, no accents (a text-mode modem garbles them); in PDU
    // mode as the settings code and join it.
    const TOpcoesPdu pdu = Despacho::OpcoesPdu();
    const QString texto = pdu.Pedido() ? Despacho::TextoParaEnvio(textoDoMemo(memMensagemNiver))
                                       : RegrasTexto::RetiraAcentuacao(textoDoMemo(memMensagemNiver));
    // The checks from here on use the converted text, not the memo's, since the conversion may
    // change its length.
    if (RegrasTexto::Aparar(texto).isEmpty()) {
        dialogos().mensagem(this, ArquivoEnvio::MensagemVazia, kAtencao, Dialogos::Icone::Aviso);
        return;
    }
    // The memo does not settle the length: without Concatenar it takes up to 200 characters, so
    // text mode compares with CaracteresPorMensagem here, while PDU mode leaves the verdict to
    // TextoRecusadoEmPdu. An empty longo means the text is accepted.
    const QString longo = pdu.Pedido() ? TextoRecusadoEmPdu(texto, pdu)
                          : texto.size() > RegrasTexto::CaracteresPorMensagem ? ModemSMSTexto::TextoLongoDemais
                                                                              : QString();
    if (!longo.isEmpty()) {
        dialogos().mensagem(this, longo, kAtencao, Dialogos::Icone::Aviso);
        return;
    }
    QStringList telefones;
    // Goes by the rows already in the grid; abrirGrade fetched them to the end, so rowCount() is
    // the full list. Index 3 is c.resp_celular in the SELECT of abrirAniversariantes.
    for (int linha = 0; linha < qryAniversariantes->rowCount(); ++linha)
        telefones << qryAniversariantes->index(linha, 3).data().toString();
    const LoteDeArquivo::LoteDoModem lote = LoteDeArquivo::DosTelefones(telefones, texto);
    // Checked after the text, so a bad text is reported even with the modem off, and before the
    // confirmation.
    Despacho::ExigirModemAtivo(m_modem);
    if (confirmarLote(this, lote.quantos(), lote.deFora, smsDoLote(lote, nullptr)))
        enviarLote(lote);
}

// ---------------------------------------------------------------------------------------------
// TfrmPesquisaMensagemNiver

TfrmPesquisaMensagemNiver::TfrmPesquisaMensagemNiver(QWidget *dono, QLineEdit *codigo, QPlainTextEdit *memo)
    : TfrmPesquisaMensagemBase(
          dono, codigo, memo,
          {QStringLiteral("Filtro"),
           {QStringLiteral("Código"), QStringLiteral("Título"), QStringLiteral("Mensagem")},
           std::nullopt,
           BuscaPorCodigo::Igual,
           Conexao::Like::Comeca,
           true})
{
    setObjectName(QStringLiteral("frmPesquisaMensagemNiver"));
    // The search runs as the text changes, so the base's search button has no part here.
    btnPesquisar->hide();
    btnSair->setText(QStringLiteral("Sair"));
    escPressiona(this, btnSair);
}
