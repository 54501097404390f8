/*
 * Drives the bulk-message window TfrmCriarArquivo from the recipient search to the end of a send,
 * and checks the query, the opt-out list, the dialogs, the send file, the queue table, the history
 * and what a virtual modem received. Each test row starts in init() with a fresh environment, the
 * same members and extra numbers, a DEMO session and a fixed clock, and ends in cleanup(). The
 * query tests call Destinatarios directly through lerConsulta(). The window tests connect a modem,
 * open the window with abrir(), script the dialog answers, click Button2 and then compare what was
 * left behind. The session's UsaToken picks the route: "N" queues rows in MensagensToken, "S"
 * sends through the modem.
 */
#include "AmbienteDeJanela.h"
#include "CamposMensagem.h"
#include "Conexao.h"
#include "Configuracao.h"
#include "Despacho.h"
#include "Destinatarios.h"
#include "Dialogos.h"
#include "Esquema.h"
#include "Historico.h"
#include "ModemConectado.h"
#include "Permissoes.h"
#include "RegrasTexto.h"
#include "Respostas.h"
#include "Relogio.h"
#include "Sessao.h"
#include "TestDatabase.h"
#include "Windows1252.h"
#include "uCriarArquivo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

using Linhas = QList<QPair<QString, QString>>; // (reponsavel, resp_celular), sorted

// The fixed present. The send file's name is built from it, and agendarPara() reuses its date and
// time in another time zone, so changing it shifts those expectations too.
const QDateTime kAgora(QDate(2026, 4, 20), QTime(14, 30, 5));

// Members of DEMO and one of ADMIN: an eleven-digit mobile in two columns of one member, two
// mobiles of one member stored with eight local digits, a local number beginning with 6, an
// empty and a fixed-line number, eleven digits that are no mobile, and the extra numbers of
// Telefone.
const char *const kMembros =
    "INSERT INTO cadcliente (cliente, tel1, tel2, tel3, dtnascimento, cidade, uf, usuario, codusuario) "
    "VALUES "
    "('Ana', '(86)99911-0001', '(  )    -    ', '(86)99911-0001', '2010-04-15', 'Teresina', 'PI', 'DEMO', "
    "'2'),"
    "('Bia', '(86)9922-0002', '(86)8822-0003', NULL, '2011-04-25', 'Parnaiba', 'PI', 'DEMO', '2'),"
    "('Caio', '(86)6633-0004', '(86)7733-0005', NULL, '2012-12-25', 'Teresina', 'PI', 'DEMO', '2'),"
    "('Davi', '(85)9944-0006', NULL, NULL, '2010-01-05', 'Fortaleza', 'CE', 'DEMO', '2'),"
    "('Eva', '(86)9955-0007', NULL, NULL, '2010-04-16', 'Teresina', 'PI', 'ADMIN', '1'),"
    "('Fabi', '(  )    -    ', '(86)3322-0008', '(86)83322-0009', '2010-04-17', 'Teresina', 'PI', 'DEMO', "
    "'2')";
// Two extra numbers from the same city: the searches below expect only the one whose local part
// begins with 9. The one beginning with 6 must not appear.
const char *const kAvulsos = "INSERT INTO Telefone (Telefone, Cidade, UF) VALUES "
                             "('(86)9966-0009', 'Teresina', 'PI'), ('(86)6666-0010', 'Teresina', 'PI')";

// What DEMO gets with no filter. Ana's number sits in two columns but comes once, Caio's 6633-0004
// is dropped, Fabi has no usable mobile and Eva belongs to ADMIN. The rows must stay sorted by
// name and then number, because lerConsulta() returns them that way and the comparison is by
// position.
const Linhas kTodos{{"Ana", "(86)99911-0001"},
                    {"Bia", "(86)8822-0003"},
                    {"Bia", "(86)9922-0002"},
                    {"Caio", "(86)7733-0005"},
                    {"Davi", "(85)9944-0006"}};

// Runs the recipient query and sorts its rows, so the tests that use it check which recipients are
// found and not their order. The order of the search matters only in peloModem(), which reads the
// query unsorted.
Linhas lerConsulta(const Destinatarios::Filtro &filtro)
{
    const Destinatarios::Consulta c = Destinatarios::consulta(filtro);
    QSqlQuery q(Conexao::banco());
    Conexao::executar(q, c.sql, c.valores, Conexao::Tipo::Leitura);
    Linhas linhas;
    while (q.next())
        linhas << qMakePair(q.value(0).toString(), q.value(1).toString());
    std::sort(linhas.begin(), linhas.end());
    return linhas;
}

// Day first, then month, in 2026. The members were born from 2010 to 2012, so a birthday filter
// made with these dates matches only if the year is ignored.
QDate dia(int d, int m)
{
    return QDate(2026, m, d);
}

} // namespace

// QTest::addColumn and QFETCH carry values through Qt's meta-type system, which needs this
// declaration for a custom type. It stands outside the anonymous namespace because the macro
// specialises a Qt template.
Q_DECLARE_METATYPE(Destinatarios::Filtro)

class TstCriarArquivo : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init() and cleanup() around every row of a data-driven test, not just once per
    // function, so a row can't lean on what the previous one stored. A slot ending in _data
    // supplies the rows for the slot of the same name.
    void init();
    void cleanup();

    void destinatarios_data();
    void destinatarios();
    void listasDosFiltros();
    void deFora_data();
    void deFora();

    void pelaFila_data();
    void pelaFila();
    void agendarPara_data();
    void agendarPara();
    void textoRecusado_data();
    void textoRecusado();
    void peloModem();
    void erroNoMeioDoLote();
    void naoNaoEnviaNada_data();
    void naoNaoEnviaNada();
    void arquivoRecusadoPelaFila();
    void modemDesligado();

private:
    QPointer<TfrmCriarArquivo> abrir(TModemSMS &modem);
    QByteArray conteudo(const QString &caminho) const;

    AmbienteDeJanela m_ambiente;
    TestDatabase *m_banco = nullptr;           // m_ambiente's
    DialogosRoteirizados *m_roteiro = nullptr; // m_ambiente's
    // The window opened last. As a QPointer it turns null when a test deletes the window itself,
    // so cleanup() doesn't delete it twice.
    QPointer<TfrmCriarArquivo> m_janela;
};

void TstCriarArquivo::init()
{
    m_ambiente.preparar(QStringLiteral("criararquivo"), TestDatabase::Conteudo::Esquema,
                        AmbienteDeJanela::PastaDeDados);
    // Checked before the database and the dialog script are taken from the environment, since the
    // two pointers below are only meaningful once it has been prepared.
    QVERIFY2(m_ambiente.ok(), qPrintable(m_ambiente.erro()));
    m_banco = &m_ambiente.banco();
    m_roteiro = &m_ambiente.roteiro();
    QCOMPARE(m_banco->executar(QString::fromLatin1(kMembros)), QString());
    QCOMPARE(m_banco->executar(QString::fromLatin1(kAvulsos)), QString());
    // Tests that don't set UsaToken themselves, such as peloModem(), depend on the values given
    // here. destinatarios() changes the login during its run, so the session is set again for each
    // row.
    sessao() = Sessao{
        QStringLiteral("DEMO"), QStringLiteral("2"), QStringLiteral("S"), QStringLiteral("estacao"), {}};
    // destinatarios(), deFora(), listasDosFiltros() and pelaFila() change these settings without
    // putting them back. Resetting them here keeps one row's choice out of the next.
    configuracao().definir("Empresas/EmpresaPrioritaria", QString());
    configuracao().definir("Empresas/EmpresaTelefonesAvulsos", QString());
    // With this on, a number stored with eight local digits goes out with nine: (86)7733-0005 is
    // dialled as (86)97733-0005. The expectations in pelaFila() and peloModem() rely on it.
    configuracao().definir("Telefones/NonoDigito", QStringLiteral("S"));
    Relogio::definirAgora([] { return kAgora; });
}

void TstCriarArquivo::cleanup()
{
    // The window goes first, while the environment it was opened in still exists. Deleting a null
    // pointer does nothing, so tests that opened no window pass through here too.
    delete m_janela.data();
    m_ambiente.desfazer();
}

// Opens the window on the given modem and waits until it is exposed, so that clicks reach it. It
// returns null if that fails, and callers check the result with QVERIFY, which can only leave the
// function it is written in. The window has no parent, so cleanup() or the test has to delete it.
QPointer<TfrmCriarArquivo> TstCriarArquivo::abrir(TModemSMS &modem)
{
    m_janela = new TfrmCriarArquivo(nullptr, modem);
    m_janela->show();
    if (!QTest::qWaitForWindowExposed(m_janela))
        return {};
    return m_janela;
}

// A file that can't be opened reads as empty, so a missing file shows up as a failed comparison
// with the expected content.
QByteArray TstCriarArquivo::conteudo(const QString &caminho) const
{
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TstCriarArquivo::destinatarios_data()
{
    QTest::addColumn<Destinatarios::Filtro>("filtro");
    QTest::addColumn<bool>("avulsos");
    QTest::addColumn<Linhas>("esperadas");

    QTest::newRow("sem filtro") << Destinatarios::Filtro{} << false << kTodos;
    Destinatarios::Filtro cidade;
    cidade.cidade = QStringLiteral("Teresina");
    QTest::newRow("cidade") << cidade << false
                            << Linhas{{"Ana", "(86)99911-0001"}, {"Caio", "(86)7733-0005"}};
    Destinatarios::Filtro uf;
    uf.uf = QStringLiteral("CE");
    QTest::newRow("uf") << uf << false << Linhas{{"Davi", "(85)9944-0006"}};
    // Keeps Teresina and adds CE. Davi is in CE but lives in Fortaleza, so the empty result shows
    // that both conditions must hold at once.
    Destinatarios::Filtro cidadeEUf = cidade;
    cidadeEUf.uf = QStringLiteral("CE");
    QTest::newRow("cidade e uf sem ninguém") << cidadeEUf << false << Linhas{};
    // 25 April lies between 10 March and 20 May, although 25 is not between 10 and 20.
    Destinatarios::Filtro primavera;
    primavera.aniversario = std::make_pair(dia(10, 3), dia(20, 5));
    QTest::newRow("aniversário dentro")
        << primavera << false
        << Linhas{{"Ana", "(86)99911-0001"}, {"Bia", "(86)8822-0003"}, {"Bia", "(86)9922-0002"}};
    Destinatarios::Filtro viradaDoAno;
    // Both dates are in 2026, so the start is later than the end and the range has to be read as
    // crossing New Year: Caio, 25 December, and Davi, 5 January, are in.
    viradaDoAno.aniversario = std::make_pair(dia(20, 12), dia(10, 1));
    QTest::newRow("aniversário na virada do ano")
        << viradaDoAno << false << Linhas{{"Caio", "(86)7733-0005"}, {"Davi", "(85)9944-0006"}};
    Destinatarios::Filtro bordas;
    // Both ends count: Ana's birthday is on the first day and Bia's on the last. Fabi, on 17
    // April, is also within the range but has no mobile to send to.
    bordas.aniversario = std::make_pair(dia(15, 4), dia(25, 4));
    QTest::newRow("aniversário nas bordas")
        << bordas << false
        << Linhas{{"Ana", "(86)99911-0001"}, {"Bia", "(86)8822-0003"}, {"Bia", "(86)9922-0002"}};
    Destinatarios::Filtro fora;
    fora.aniversario = std::make_pair(dia(1, 6), dia(30, 11));
    QTest::newRow("aniversário fora") << fora << false << Linhas{};

    Linhas comAvulsos = kTodos;
    // An extra number has no member's name, so its city stands in the name column.
    comAvulsos << qMakePair(QStringLiteral("Teresina"), QStringLiteral("(86)9966-0009"));
    std::sort(comAvulsos.begin(), comAvulsos.end());
    QTest::newRow("telefones avulsos") << Destinatarios::Filtro{} << true << comAvulsos;
    QTest::newRow("avulsos na cidade")
        << cidade << true
        << Linhas{{"Ana", "(86)99911-0001"}, {"Caio", "(86)7733-0005"}, {"Teresina", "(86)9966-0009"}};
    // Extra numbers have no birth date: the birthday filter leaves them out of nothing.
    QTest::newRow("avulsos e aniversário") << fora << true << Linhas{{"Teresina", "(86)9966-0009"}};
}

void TstCriarArquivo::destinatarios()
{
    QFETCH(Destinatarios::Filtro, filtro);
    QFETCH(bool, avulsos);
    QFETCH(Linhas, esperadas);
    if (avulsos)
        configuracao().definir("Empresas/EmpresaTelefonesAvulsos", QStringLiteral("DEMO"));
    QCOMPARE(lerConsulta(filtro), esperadas);
    // Another organisation sees its own member only.
    sessao().UsuarioLogado = QStringLiteral("ADMIN");
    // This runs for the rows with extra numbers as well, which shows that the extras set for DEMO
    // don't reach ADMIN.
    QCOMPARE(lerConsulta(Destinatarios::Filtro{}), (Linhas{{"Eva", "(86)9955-0007"}}));
}

void TstCriarArquivo::listasDosFiltros()
{
    // Teresina belongs to several members but is listed once, and the list is in alphabetical
    // order. pelaFila() relies on that order when it expects Fortaleza to be the first city
    // picked.
    QCOMPARE(Destinatarios::cidades(), (QStringList{"Fortaleza", "Parnaiba", "Teresina"}));
    QCOMPARE(Destinatarios::ufs(), (QStringList{"CE", "PI"}));
    // Crato exists only among the extra numbers, so it can enter the list by no other way than the
    // setting changed below.
    QCOMPARE(m_banco->executar(QStringLiteral("INSERT INTO Telefone (Telefone, Cidade, UF) "
                                              "VALUES ('(88)9977-0011', 'Crato', 'CE')")),
             QString());
    // Only the login of the extra numbers sees their cities.
    QCOMPARE(Destinatarios::cidades(), (QStringList{"Fortaleza", "Parnaiba", "Teresina"}));
    configuracao().definir("Empresas/EmpresaTelefonesAvulsos", QStringLiteral("DEMO"));
    QCOMPARE(Destinatarios::cidades(), (QStringList{"Crato", "Fortaleza", "Parnaiba", "Teresina"}));
}

// Numbers on the organisation's list are left out in whatever form they were put there, the
// ninth digit either way; another organisation's list and an entry taken off leave them in.
void TstCriarArquivo::deFora_data()
{
    QTest::addColumn<QString>("usuario");
    QTest::addColumn<QString>("numero");
    QTest::addColumn<bool>("retirado");
    QTest::addColumn<bool>("avulsos");
    QTest::addColumn<QString>("fora"); // the recipient's number left out; empty: none
    // The list holds 20,000 other mobiles too, four forms each: more than a statement takes
    // bound values.
    QTest::addColumn<bool>("longa");

    // The list receives eight local digits while Ana's number is stored with nine. The two must
    // still be taken for the same mobile.
    QTest::newRow("sem o nono dígito") << "DEMO" << "(86)9911-0001" << false << false << "(86)99911-0001"
                                       << false;
    QTest::newRow("sem o nono dígito, lista longa")
        << "DEMO" << "(86)9911-0001" << false << false << "(86)99911-0001" << true;
    QTest::newRow("tirado da lista longa") << "DEMO" << "(86)99911-0001" << true << false << "" << true;
    QTest::newRow("em dígitos, com o nono") << "DEMO" << "86999220002" << false << false << "(86)9922-0002"
                                            << false;
    // After the country code 55 comes area 85 and 999440006, which is Davi's (85)9944-0006 with
    // its ninth digit.
    QTest::newRow("com o código do país") << "DEMO" << "+5585999440006" << false << false << "(85)9944-0006"
                                          << false;
    QTest::newRow("avulso") << "DEMO" << "(86)99966-0009" << false << true << "(86)9966-0009" << false;
    // Ana's number goes on ADMIN's list while the session stays with DEMO, so DEMO's search still
    // returns her.
    QTest::newRow("lista de outra organização") << "ADMIN" << "(86)99911-0001" << false << false << "" << false;
    QTest::newRow("tirado da lista") << "DEMO" << "(86)99911-0001" << true << false << "" << false;
}

void TstCriarArquivo::deFora()
{
    QFETCH(QString, usuario);
    QFETCH(QString, numero);
    QFETCH(bool, retirado);
    QFETCH(bool, avulsos);
    QFETCH(QString, fora);
    QFETCH(bool, longa);
    if (avulsos)
        configuracao().definir("Empresas/EmpresaTelefonesAvulsos", QStringLiteral("DEMO"));
    // Fills the list from MariaDB's generated sequence table. The quotient and remainder by 10000
    // make the two halves of the number: 12345 gives (11)99001-2345. Area 11 occurs in none of the
    // test numbers, so these entries leave out no recipient.
    if (longa)
        QCOMPARE(m_banco->executar(QStringLiteral(
                     "INSERT INTO caddescadastro (usuario, telefone, desde, rota) SELECT 'DEMO', "
                     "CONCAT('(11)99', LPAD(seq DIV 10000, 3, '0'), '-', LPAD(seq MOD 10000, 4, '0')), NOW(), "
                     "'manual' FROM seq_1_to_20000")),
                 QString());
    QVERIFY(Respostas::DescadastrarManual(usuario, numero, QStringLiteral("Pediu na secretaria")));
    if (retirado)
        QVERIFY(Respostas::Recadastrar(usuario, numero, QStringLiteral("Autorizou de novo")));

    // The extra number is added before the removal, since one row expects that very number to be
    // left out. An empty "fora" equals no number and so removes nothing.
    Linhas esperadas = kTodos;
    if (avulsos)
        esperadas << qMakePair(QStringLiteral("Teresina"), QStringLiteral("(86)9966-0009"));
    esperadas.removeIf([&](const auto &l) { return l.second == fora; });
    std::sort(esperadas.begin(), esperadas.end());
    QCOMPARE(lerConsulta(Destinatarios::Filtro{}), esperadas);
    // The count covers only recipients of this search that the list holds back. The 20,000 filler
    // entries must not raise it.
    QCOMPARE(Destinatarios::deFora(Destinatarios::Filtro{}), fora.isEmpty() ? 0 : 1);
    // Makes sure the long rows really go past 65535, the most placeholders a prepared statement
    // takes. Four forms of 20,000 numbers make about 80,000; a shorter list would pass without
    // testing that case.
    if (longa)
        QVERIFY(Respostas::ListaDeSaida(QStringLiteral("DEMO")).formas().size() > 65535);
}

void TstCriarArquivo::pelaFila_data()
{
    QTest::addColumn<QString>("prioritaria");
    QTest::addColumn<int>("prioridade");
    QTest::addColumn<QString>("acentos");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("concatenar");
    QTest::addColumn<QString>("digitado");
    QTest::addColumn<QString>("pergunta");
    const QString digitado = QStringLiteral("Reunião amanhã\nàs 19h");
    // What the row holds when accents are off: the letters lose their accents and the typed line
    // feed becomes a carriage return and line feed.
    const QString semAcentos = QStringLiteral("Reuniao amanha\r\nas 19h");
    // Two recipients, because pelaFila() narrows the search to Teresina, where only Ana and Caio
    // have a mobile.
    const QString pergunta = QStringLiteral("Enviar a mensagem para 2 destinatário(s)?");
    QTest::newRow("comum") << QString() << 1 << "N" << semAcentos << "N" << digitado << pergunta;
    QTest::newRow("empresa prioritária") << QStringLiteral("DEMO") << 10 << "N" << semAcentos << "N" << digitado
                                         << pergunta;
    // The sender codes each row as Mensagens/Acentos says: the text stays as typed. In PDU
    // mode the question says what the lot costs in SMS: 70 UCS-2 characters fit one, a longer
    // text goes as parts of 67.
    QTest::newRow("acentos mantidos") << QString() << 1 << "S" << QStringLiteral("Reunião amanhã\r\nàs 19h") << "N"
                                      << digitado << pergunta + QStringLiteral(" (2 SMS)");
    // One sentence with its space is 32 characters, so three make 96, or 95 once trimmed. That is
    // over 70 and needs two parts of up to 67, which for two recipients gives the 4 SMS in the
    // question.
    const QString longa = QStringLiteral("Reunião amanhã às 19h no salão. ").repeated(3).trimmed();
    QTest::newRow("longa em partes") << QString() << 1 << "S" << longa << "S" << longa
                                     << pergunta + QStringLiteral(" (4 SMS)");
}

void TstCriarArquivo::pelaFila()
{
    QFETCH(QString, prioritaria);
    QFETCH(int, prioridade);
    QFETCH(QString, acentos);
    QFETCH(QString, texto);
    QFETCH(QString, concatenar);
    QFETCH(QString, digitado);
    QFETCH(QString, pergunta);
    configuracao().definir("Empresas/EmpresaPrioritaria", prioritaria);
    configuracao().definir("Mensagens/Acentos", acentos);
    configuracao().definir("Mensagens/Concatenar", concatenar);
    // A failed QCOMPARE returns from the function at once, so the guard is what puts the settings
    // back on every way out. init() doesn't set these two itself.
    const auto semAcentos = qScopeGuard([] {
        configuracao().definir("Mensagens/Acentos", QStringLiteral("N"));
        configuracao().definir("Mensagens/Concatenar", QStringLiteral("N"));
    });
    sessao().UsaToken = QStringLiteral("N");
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    // The queue route gets a working modem too, so that the empty list of sent messages at the end
    // proves the route and not a missing connection.
    auto modem = conectar(vm);
    auto j = abrir(*modem);
    QVERIFY(j);
    // Opening the window already runs a search with no filter, which finds the five rows of
    // kTodos.
    QCOMPARE(j->lblRegistro->text(), QStringLiteral("5 Registro(s)"));

    // City filter: checking the box searches on the list's first city, choosing another
    // searches again.
    j->CheckBox2->setChecked(true);
    QVERIFY(j->DBLookupComboBox2->isEnabled());
    QCOMPARE(j->DBText20->text(), QStringLiteral("Fortaleza"));
    QCOMPARE(j->lblRegistro->text(), QStringLiteral("1 Registro(s)"));
    j->DBLookupComboBox2->setCurrentText(QStringLiteral("Teresina"));
    // QComboBox emits activated() only when a user picks an item. Changing the text from code
    // doesn't, so the signal is sent by hand.
    emit j->DBLookupComboBox2->activated(j->DBLookupComboBox2->currentIndex());
    QCOMPARE(j->lblRegistro->text(), QStringLiteral("2 Registro(s)"));

    j->memMensagemLista->setPlainText(digitado);
    // The answer has to be in the script before the click, because the click runs the whole send,
    // with its question, before it returns.
    m_roteiro->respostas << Dialogos::Botao::Sim;
    QTest::mouseClick(j->Button2, Qt::LeftButton);

    // Only the question before the lot: the queue route ends without a box.
    QCOMPARE(m_roteiro->registros.size(), 1);
    QCOMPARE(m_roteiro->registros.first().texto, pergunta);
    QCOMPARE(j->StatusBar1->currentMessage(), QStringLiteral("2 mensagens colocadas na fila; 0 falharam."));
    QSqlQuery q(m_banco->db());
    QVERIFY(q.exec(
        QStringLiteral("SELECT telefone, Mensagem, Usuario, CodUsuario, Prioridade FROM MensagensToken "
                       "ORDER BY telefone")));
    // Caio's number was stored with ten digits and is queued with eleven. Sorting by phone puts
    // his row before Ana's.
    QList<QVariantList> filas;
    while (q.next())
        filas << QVariantList{q.value(0), q.value(1), q.value(2), q.value(3), q.value(4)};
    // The rows carry the number dialled, in its masked form.
    QCOMPARE(filas, (QList<QVariantList>{{"(86)97733-0005", texto, "DEMO", "2", prioridade},
                                         {"(86)99911-0001", texto, "DEMO", "2", prioridade}}));
    // The file is written too, named after the moment, and no SMS went out.
    const QString arquivo =
        m_ambiente.pastaDeDados() + QStringLiteral("/Orvale/mensagens 20042026143005.txt");
    // The name holds day, month, year, hour, minute and second of kAgora: 20 04 2026 14 30 05.
    QCOMPARE(j->ultimoArquivo(), arquivo);
    // Two recipients give three pieces, because the split leaves an empty one after the last line
    // feed.
    QCOMPARE(conteudo(arquivo).split('\n').size(), 3);
    // Each recipient takes one line, so a line break inside the message is written as a space. In
    // the queue row it stays a line break. The accented rows are compared in Windows-1252 bytes,
    // the encoding of the file.
    QVERIFY(conteudo(arquivo).contains("|" + Windows1252::paraBytes(QString(texto).replace(QLatin1String("\r\n"), QLatin1String(" "))) + "\r\n"));
    // Only the owner may enter the folder or read the file, which holds phone numbers.
    QCOMPARE(modoDoArquivo(m_ambiente.pastaDeDados() + QStringLiteral("/Orvale")), QStringLiteral("700"));
    QCOMPARE(modoDoArquivo(arquivo), QStringLiteral("600"));
    QVERIFY(vm.enviadas().isEmpty());
}

// "Agendar para" on the queue route, in the installation's time zone (14:30:05 in São Paulo):
// a moment past or outside the window is refused before the question, with nothing queued; a
// moment ahead queues the rows for it (in UTC) and the history shows the lot scheduled.
void TstCriarArquivo::agendarPara_data()
{
    QTest::addColumn<QDateTime>("momento");
    QTest::addColumn<QString>("recusa");
    QTest::newRow("passado") << QDateTime(dia(20, 4), QTime(14, 0))
                             << QStringLiteral("A data e a hora de \"Agendar para\" já passaram: escolha um "
                                               "momento futuro.");
    // 21:00 is still ahead of 14:30:05, so only the 08:00-20:00 window can refuse it. The row
    // before is the reverse: 14:00 is inside the window but already past.
    QTest::newRow("fora da janela") << QDateTime(dia(20, 4), QTime(21, 0))
                                    << QStringLiteral("\"Agendar para\" cai fora da janela de envio "
                                                      "(configurações Envio/Janela e Envio/DiasDaSemana): "
                                                      "escolha um momento em que a janela esteja aberta.");
    QTest::newRow("amanhã cedo") << QDateTime(dia(21, 4), QTime(8, 30)) << QString();
}

void TstCriarArquivo::agendarPara()
{
    QFETCH(QDateTime, momento);
    QFETCH(QString, recusa);
    const QTimeZone fuso("America/Sao_Paulo");
    // Takes the date and time of kAgora as São Paulo time, whatever zone the machine is in. The
    // zone is captured by value because this clock stays installed after the function has
    // returned.
    Relogio::definirAgora([fuso] { return QDateTime(kAgora.date(), kAgora.time(), fuso); });
    configuracao().definir("Envio/FusoHorario", QString::fromUtf8(fuso.id()));
    configuracao().definir("Envio/Janela", QStringLiteral("08:00-20:00"));
    const auto semJanela = qScopeGuard([] {
        configuracao().definir("Envio/FusoHorario", QString());
        configuracao().definir("Envio/Janela", QString());
    });
    sessao().UsaToken = QStringLiteral("N");
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectar(vm);
    auto j = abrir(*modem);
    QVERIFY(j);
    QVERIFY(j->chkAgendar->isVisible());
    // The date field opens only once the box is ticked, so it must be ticked before a moment is
    // set.
    QVERIFY(!j->dtAgendar->isEnabled());
    j->chkAgendar->setChecked(true);
    QVERIFY(j->dtAgendar->isEnabled());
    j->dtAgendar->setDateTime(momento);
    j->memMensagemLista->setPlainText(QStringLiteral("Reunião amanhã"));
    if (!recusa.isEmpty()) {
        QTest::mouseClick(j->Button2, Qt::LeftButton);
        QCOMPARE(m_roteiro->textos(), QStringList{recusa});
        QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 0);
        return;
    }
    m_roteiro->respostas << Dialogos::Botao::Sim;
    QTest::mouseClick(j->Button2, Qt::LeftButton);
    QCOMPARE(j->StatusBar1->currentMessage(),
             QStringLiteral("5 mensagens colocadas na fila, agendadas para 21/04/2026 08:30; 0 falharam."));
    // DISTINCT folds equal moments into one, so a single value means that the five rows share it.
    // 08:30 in São Paulo is 11:30 in UTC.
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT GROUP_CONCAT(DISTINCT DATE_FORMAT(EnviarApos, "
                                           "'%Y-%m-%d %H:%i:%s')) FROM MensagensToken"))
                 .toString(),
             QStringLiteral("2026-04-21 11:30:00"));
    // The highest code is the header of the lot just queued. QDateTime compares instants, so the
    // result may come back in any time zone.
    const int cabecalho = m_banco->valor(QStringLiteral("SELECT MAX(codmensagem) FROM cadhistoricomensagem")).toInt();
    QCOMPARE(Historico::AgendadoPara(cabecalho), QDateTime(dia(21, 4), QTime(8, 30), fuso));
}

void TstCriarArquivo::textoRecusado_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("motivo");
    QTest::newRow("vazio") << QString() << QStringLiteral("Informe a mensagem a ser enviada.");
    QTest::newRow("só brancos") << QStringLiteral("  \n ")
                                << QStringLiteral("Informe a mensagem a ser enviada.");
    QTest::newRow("barra vertical") << QStringLiteral("a|b")
                                    << QStringLiteral("A mensagem não pode conter o caractere \"|\", que "
                                                      "separa o número do texto no arquivo de envio.");
}

void TstCriarArquivo::textoRecusado()
{
    QFETCH(QString, texto);
    QFETCH(QString, motivo);
    // The text is checked on both routes. Each pass has its own modem and window, and the dialog
    // record is cleared before the click, so the second pass can't be satisfied by the first one's
    // message.
    for (const QString &token : {QStringLiteral("S"), QStringLiteral("N")}) {
        sessao().UsaToken = token;
        ModemVirtual vm;
        QVERIFY(vm.pronto());
        auto modem = conectar(vm);
        auto j = abrir(*modem);
        QVERIFY(j);
        j->memMensagemLista->setPlainText(texto);
        m_roteiro->limpar();
        QTest::mouseClick(j->Button2, Qt::LeftButton);
        QCOMPARE(m_roteiro->textos(), QStringList{motivo});
        QVERIFY(j->ultimoArquivo().isEmpty());
        // A folder that is missing and one that is empty both count as nothing written.
        QVERIFY(!QDir(m_ambiente.pastaDeDados() + QStringLiteral("/Orvale")).exists() ||
                QDir(m_ambiente.pastaDeDados() + QStringLiteral("/Orvale")).isEmpty());
        QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 0);
        QVERIFY(vm.enviadas().isEmpty());
        // The next abrir() overwrites m_janela, and cleanup() deletes only the window it points to
        // then, so this one has to go here, before its modem leaves scope.
        delete j.data();
    }
}

void TstCriarArquivo::peloModem()
{
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectar(vm);
    auto j = abrir(*modem);
    QVERIFY(j);
    // What the main window's progress handler does with each message of the lot.
    modem->OnProgresso = [](int atual, int total) {
        if (frmProgressoLote)
            frmProgressoLote->MostrarProgresso(atual, total);
    };
    QStringList progresso;
    bool liberado = false;
    bool fechou = false;
    // Runs while the modem works through the lot. It notes the status text, tries to close the
    // window and lets pending events through. The two flags latch: a button enabled or a window
    // closed even once stays recorded until the checks at the end.
    modem->DefinirOcioso([&] {
        progresso << j->StatusBar1->currentMessage();
        liberado = liberado || j->Button2->isEnabled();
        j->close();
        fechou = fechou || !j->isVisible();
        QCoreApplication::processEvents();
    });
    j->memMensagemLista->setPlainText(QStringLiteral("Reunião amanhã\nàs 19h"));
    m_roteiro->respostas << Dialogos::Botao::Sim;
    QTest::mouseClick(j->Button2, Qt::LeftButton);

    // The question was asked here too, yet textos() doesn't list it; registros holds questions as
    // well. Tests that must count the question therefore look at registros.
    QCOMPARE(m_roteiro->textos(), QStringList{QStringLiteral("SMS enviados com sucesso!!!")});
    QCOMPARE(m_roteiro->registros.last().titulo, QStringLiteral("Informação"));
    // The file, byte for byte, in the order of the search; the modem got the same, in order.
    QSqlQuery q(m_banco->db());
    // Built with no filter, like the window's own search, and left unsorted: its row order is the
    // order expected in the file and at the modem.
    const Destinatarios::Consulta c = Destinatarios::consulta({});
    q.prepare(c.sql);
    for (const QVariant &v : c.valores)
        q.addBindValue(v);
    QVERIFY(q.exec());
    QByteArray esperado;
    QStringList numeros;
    while (q.next()) {
        // Every mobile goes out with eleven digits: those stored with ten get their ninth.
        const QString digitos = RegrasTexto::DigitosDiscados(
            q.value(1).toString().remove(QRegularExpression(QStringLiteral("\\D"))), true);
        // For example, (86)7733-0005 without its mask is 8677330005, ten digits, and comes back as
        // 86977330005.
        QCOMPARE(digitos.size(), 11);
        numeros << digitos;
        esperado += digitos.toLatin1() + "|Reuniao amanha as 19h\r\n";
    }
    // The eleven-digit mobile as it is, the four stored with eight local digits with their
    // ninth; the landline and the eleven digits that are no mobile stay out.
    QStringList ordenados = numeros;
    // A copy is sorted, because numeros has to keep the order of the search for the comparison
    // with the sent messages further down.
    ordenados.sort();
    QCOMPARE(ordenados,
             (QStringList{"85999440006", "86977330005", "86988220003", "86999110001", "86999220002"}));
    QCOMPARE(conteudo(j->ultimoArquivo()), esperado);
    const auto enviadas = vm.enviadas();
    QCOMPARE(enviadas.size(), 5);
    for (int i = 0; i < enviadas.size(); ++i) {
        QCOMPARE(enviadas[i].numero, numeros[i]);
        QCOMPARE(enviadas[i].texto, QByteArray("Reuniao amanha as 19h"));
    }
    QCOMPARE(j->StatusBar1->currentMessage(), QStringLiteral("5 de 5"));
    QCOMPARE(j->ProgressBar1->value(), 5);
    QVERIFY(progresso.contains(QStringLiteral("1 de 5")));
    // While the lot ran no second "Enviar" was possible and the window did not close.
    QVERIFY(!liberado);
    QVERIFY(!fechou);
    QVERIFY(j->Button2->isEnabled());
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 0);
}

void TstCriarArquivo::erroNoMeioDoLote()
{
    // The virtual modem fails on the third SMS. With five recipients, the two sent messages also
    // show that the lot stops there and doesn't go on to the fourth and fifth.
    ModemVirtual vm({QStringLiteral("--fault"), QStringLiteral("cms-error@3:SMS:500")});
    QVERIFY(vm.pronto());
    auto modem = conectar(vm);
    auto j = abrir(*modem);
    QVERIFY(j);
    j->memMensagemLista->setPlainText(QStringLiteral("Aviso"));
    m_roteiro->respostas << Dialogos::Botao::Sim;
    QTest::mouseClick(j->Button2, Qt::LeftButton);
    // The two before the failing one went out; the error is shown, the success box is not.
    QCOMPARE(vm.enviadas().size(), 2);
    QCOMPARE(m_roteiro->registros.size(), 2); // the question, then the error
    QCOMPARE(m_roteiro->registros.last().tipo, DialogosRoteirizados::Registro::Tipo::Erro);
    QVERIFY(j->Button2->isEnabled());
}

void TstCriarArquivo::naoNaoEnviaNada_data()
{
    QTest::addColumn<QString>("usaToken");
    // The same refusal must hold on both routes: "S" goes to the modem and "N" to the queue.
    QTest::newRow("modem") << QStringLiteral("S");
    QTest::newRow("fila") << QStringLiteral("N");
}

void TstCriarArquivo::naoNaoEnviaNada()
{
    QFETCH(QString, usaToken);
    sessao().UsaToken = usaToken;
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectar(vm);
    auto j = abrir(*modem);
    QVERIFY(j);
    j->memMensagemLista->setPlainText(QStringLiteral("Aviso"));
    m_roteiro->respostas << Dialogos::Botao::Nao;
    QTest::mouseClick(j->Button2, Qt::LeftButton);
    QCOMPARE(m_roteiro->registros.size(), 1);
    QCOMPARE(m_roteiro->registros.first().tipo, DialogosRoteirizados::Registro::Tipo::Pergunta);
    // No filter is set, so the question counts all five rows of kTodos.
    QCOMPARE(m_roteiro->registros.first().texto, QStringLiteral("Enviar a mensagem para 5 destinatário(s)?"));
    // Nothing written, queued or sent.
    QVERIFY(j->ultimoArquivo().isEmpty());
    QVERIFY(!QDir(m_ambiente.pastaDeDados() + QStringLiteral("/Orvale")).exists() ||
            QDir(m_ambiente.pastaDeDados() + QStringLiteral("/Orvale")).isEmpty());
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 0);
    QVERIFY(vm.enviadas().isEmpty());
    QVERIFY(j->Button2->isEnabled());
}

// The queue route with a send file that cannot be written (its folder is a file): the error is
// shown, and nothing is queued nor kept in the history, which was begun beside the file.
void TstCriarArquivo::arquivoRecusadoPelaFila()
{
    sessao().UsaToken = QStringLiteral("N");
    // Opening the file for writing creates it, and while a plain file has that name no folder can
    // be made there. This blocks the send file whatever rights the test runs with.
    QFile ocupado(m_ambiente.pastaDeDados() + QStringLiteral("/Orvale"));
    QVERIFY(ocupado.open(QIODevice::WriteOnly));
    ocupado.close();
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectar(vm);
    auto j = abrir(*modem);
    QVERIFY(j);
    j->memMensagemLista->setPlainText(QStringLiteral("Aviso"));
    m_roteiro->respostas << Dialogos::Botao::Sim;
    QTest::mouseClick(j->Button2, Qt::LeftButton);
    QCOMPARE(m_roteiro->registros.size(), 2); // the question, then the error
    QCOMPARE(m_roteiro->registros.last().tipo, DialogosRoteirizados::Registro::Tipo::Erro);
    QVERIFY(j->ultimoArquivo().isEmpty());
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 0);
    // All three history tables must be empty, since a header left without its rows would show a
    // lot that was not queued.
    for (const char *tabela : {"cadhistoricomensagem", "cadhistoricomensagemitens", "cadhistoricomensagemenvio"})
        QCOMPARE(m_banco->contar(QString::fromLatin1(tabela)), 0);
    QVERIFY(j->Button2->isEnabled());
}

void TstCriarArquivo::modemDesligado()
{
    // A modem with a model but no connection. No answer is scripted either, as the click should
    // end before the question.
    TModemSMS modem;
    modem.SetModelo(TModemSMSModelo::modGenerico);
    auto j = abrir(modem);
    QVERIFY(j);
    j->memMensagemLista->setPlainText(QStringLiteral("Aviso"));
    QTest::mouseClick(j->Button2, Qt::LeftButton);
    // Said before anything is asked or written.
    QCOMPARE(m_roteiro->textos(), QStringList{Despacho::TextoModemInativo});
    // Also checks the wording of the constant itself, so the message keeps telling the user where
    // to turn the modem on.
    QVERIFY(m_roteiro->textos().first().contains(QLatin1String("Ative o modem no painel abaixo")));
    QVERIFY(j->ultimoArquivo().isEmpty());
}

// Creates the QApplication that the widgets need. The moc output is included below because the
// Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(TstCriarArquivo)
#include "tst_criararquivo.moc"
