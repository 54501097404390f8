/*
 * Drives the member window and its list model through Qt Test, clicking, typing and leaving
 * fields, then compares widgets, database rows, opened addresses and exported spreadsheets with
 * fixed expectations. init() prepares the environment before each run with schema, four
 * municipalities, the DEMO login and a frozen clock, and cleanup() undoes it, so a test inserts
 * the other rows it needs itself. Rows that the list must show go in before abrir(), since the
 * window lists them on opening. Message boxes go to a scripted dialog object: answers are queued
 * before the action that asks, and the recorded texts are read after it. Functions ending in _data
 * supply the rows that the function of the same name reads with QFETCH.
 */
#include "AmbienteDeJanela.h"
#include "BarraDoCadastro.h"
#include "CampoMascarado.h"
#include "CamposMensagem.h"
#include "Conexao.h"
#include "Configuracao.h"
#include "Dialogos.h"
#include "Esquema.h"
#include "Permissoes.h"
#include "PesquisaMembros.h"
#include "QuandoAbrir.h"
#include "Relogio.h"
#include "Sessao.h"
#include "TDBEdit.h"
#include "TestDatabase.h"
#include "UCadClientes.h"
#include "UProcMunicipios.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// The texts of every box shown, questions included.
QStringList caixas(const DialogosRoteirizados &roteiro)
{
    QStringList textos;
    for (const auto &r : roteiro.registros)
        textos << r.texto;
    return textos;
}

// Reads column 1, the member's name, from the rows the model holds at this moment. It fetches
// nothing more, which is enough for the few members that membros() inserts.
QStringList nomesDaGrade(const QTableView *grade)
{
    QStringList nomes;
    const QAbstractItemModel *m = grade->model();
    for (int linha = 0; linha < m->rowCount(); ++linha)
        nomes << m->index(linha, 1).data().toString();
    return nomes;
}

// Moves the focus out of the field as Tab would, so that its leave routine runs.
void sair(QWidget *campo, QWidget *proximo)
{
    // The field has to hold the focus first: without it, moving to the next widget would send the
    // field no focus-out event and its leave routine would not run.
    campo->setFocus(Qt::TabFocusReason);
    proximo->setFocus(Qt::TabFocusReason);
}

// Records the addresses the desktop was asked to open.
class Desktop : public QObject
{
    Q_OBJECT
public:
    // While this object lives, QDesktopServices::openUrl() hands addresses of these three schemes
    // to abrir() instead of a real program. The slot is found by its name, so renaming it means
    // changing the string here too.
    Desktop()
    {
        for (const char *esquema : {"file", "http", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(esquema), this, "abrir");
    }
    // URL handlers belong to the whole process, not to a test, so they are taken away with the
    // object and later tests start without them.
    ~Desktop() override
    {
        for (const char *esquema : {"file", "http", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(esquema));
    }
    // Kept in order and with repetitions, so comparing it with a list of one address also proves
    // that nothing was opened twice.
    QList<QUrl> abertos;
public slots:
    void abrir(const QUrl &url) { abertos << url; }
};

// Its check digits hold. With weights 10 to 2 the first nine digits sum to 295, remainder 9 by 11,
// giving 11 - 9 = 2; with weights 11 to 2, the 2 included, they sum to 347, remainder 6, giving 5.
// The invalid CPF of documento_data() is this one with a final 4.
const QString kCpfValido = QStringLiteral("529.982.247-25");
// The moment the frozen clock gives. The registration date shown, the dates saved and the name of
// the exported file are compared with it, so changing it means changing those expected texts as
// well.
const QDateTime kAgora(QDate(2026, 12, 14), QTime(10, 30, 0));

} // namespace

// Qt Test runs the private slots in the order declared, with init() and cleanup() around every
// data row and not just around every function. Methods under plain private are helpers and are not
// run as tests.
class TstCadClientes : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void listaPorModo_data();
    void listaPorModo();
    void listaPorCidadeSoDoLogin();
    void abrirMembroPelaGrade();
    void listaLidaEmTelas_data();
    void listaLidaEmTelas();
    void listaInteiraComPoucasConexoes();
    void outraPesquisaDuranteALeitura();

    void documento_data();
    void documento();
    void duplicadoPorLogin_data();
    void duplicadoPorLogin();
    void documentoAbertoNaMascaraDoSeuFormato_data();
    void documentoAbertoNaMascaraDoSeuFormato();

    void criticarCampos_data();
    void criticarCampos();
    void mascaradoDigitadoDoInicio_data();
    void mascaradoDigitadoDoInicio();

    void salvarGravaMembroETelefones();
    void falhaAoSalvarMantemODigitado_data();
    void falhaAoSalvarMantemODigitado();
    void excluirNaoMantemTudo();
    void excluirSim();

    void codigoDoMunicipio();
    void procuraDeMunicipios();

    void exportar();
    void exportarSemMembros();
    void exportarSemProgramaDizOnde();

    void paginas_data();
    void paginas();
    void operadoras();

    void tracarMapa_data();
    void tracarMapa();

private:
    // Owner of the database and of the scripted dialogs that the two pointers below refer to.
    AmbienteDeJanela m_ambiente;
    // Both pointers are assigned in init() once preparar() is known to have succeeded, so neither
    // may be used before that.
    TestDatabase *m_banco = nullptr;           // m_ambiente's
    DialogosRoteirizados *m_roteiro = nullptr; // m_ambiente's

    void membros();
    // Waits until the window is active, because the focus moves and key presses of the tests
    // depend on it. On a timeout the result is null, and each caller checks it with QVERIFY(j) in
    // its own body, where a failure ends the test itself. The QPointer does not own the window; it
    // only turns null if the window is destroyed.
    QPointer<TfrmCadClientes> abrir()
    {
        QPointer<TfrmCadClientes> j = new TfrmCadClientes;
        j->show();
        if (!QTest::qWaitForWindowActive(j))
            return {};
        return j;
    }
    // A variant that holds no number converts to 0, so the tests take a result above 0 as proof
    // that a member of that name exists.
    qint64 codigoDe(const QString &cliente) const
    {
        return m_banco->valor(QStringLiteral("SELECT codcli FROM cadcliente WHERE cliente = ?"), {cliente})
            .toLongLong();
    }
    // A new member typed with what every check asks for, the document left as it is.
    void preencher(TfrmCadClientes *j)
    {
        j->edtCliente->setText(QStringLiteral("CARLA NOVA"));
        j->edtEndereco->setText(QStringLiteral("RUA DAS FLORES"));
        j->edtNumero->setText(QStringLiteral("12"));
        j->edtBairro->setText(QStringLiteral("CENTRO"));
        // Masked fields are filled through setValor() with the punctuation in place, plain ones
        // through setText().
        j->edtCep->setValor(QStringLiteral("64.000-100"));
        j->edtTel1->setValor(QStringLiteral("(86)99988-7766"));
        // salvarGravaMembroETelefones() puts this same number in Telefone beforehand to see that
        // it is not entered again; change both together.
        j->edtTel2->setValor(QStringLiteral("(86)3222-1111"));
        j->edtDtNascimento->setValor(QStringLiteral("14/03/2012"));
        // One of the codes that init() inserts. With a code that has no municipality, such as 0,
        // saving would stop at the question about searching for one, as codigoDoMunicipio() shows.
        j->edtCodMunicipio->setText(QStringLiteral("2211001"));
    }
};

void TstCadClientes::init()
{
    m_ambiente.preparar(QStringLiteral("cadclientes"), TestDatabase::Conteudo::Esquema,
                        AmbienteDeJanela::PastaDeDados);
    // Checked before the references are taken below. A failure inside init() makes Qt Test skip
    // the test function instead of running it on a half-made environment.
    QVERIFY2(m_ambiente.ok(), qPrintable(m_ambiente.erro()));
    m_banco = &m_ambiente.banco();
    m_roteiro = &m_ambiente.roteiro();
    // A subfolder of the environment's folder, not the folder itself, so that exportar() can check
    // the permissions of the folder created for the export.
    configuracao().definir("Pastas/Dados", m_ambiente.pastaDeDados() + QStringLiteral("/dados"));
    sessao().UsuarioLogado = QStringLiteral("DEMO");
    sessao().CodUsuarioLogado = QStringLiteral("2");
    // From here on, what asks Relogio for the time gets the same instant, which makes dates and
    // file names predictable.
    Relogio::definirAgora([] { return kAgora; });
    // executar() gives an error text, empty on success, so comparing it with QString() prints the
    // database's message when the statement fails. The rows differ on purpose: a CEPMU with and
    // without its dash, accented names, and a name with an underscore, which would be a wildcard
    // in a LIKE.
    QCOMPARE(m_banco->executar(QStringLiteral(
                 "INSERT INTO u_nfe_municipios (id, iduf, nome, uf, codpais, pais, CEPMU) VALUES "
                 "(2211001, 22, 'Teresina', 'PI', 1058, 'Brasil', '64000000'), "
                 "(2207702, 22, 'Parnaíba', 'PI', 1058, 'Brasil', '64200-000'), "
                 "(2111300, 21, 'São Luís', 'MA', 1058, 'Brasil', '65000-000'), "
                 "(2111301, 21, 'São_Teste', 'MA', 1058, 'Brasil', '65000-001')")),
             QString());
}

// Qt Test calls this after a failed test too, so a failure does not leave its environment to the
// next one.
void TstCadClientes::cleanup()
{
    m_ambiente.desfazer();
}

// Three members of DEMO and one of another login that every search would find.
void TstCadClientes::membros()
{
    // Each row serves certain searches. ANALU has a NULL nickname and her only phone in tel2, with
    // eleven digits. BRUNO carries % and _ in his name and one number in tel3 alone. ANA OUTRA
    // repeats ANA's data under another login and must not appear for DEMO. The phones of blanks
    // are the mask with no digit typed, the form in which the window saves them.
    QCOMPARE(
        m_banco->executar(QStringLiteral(
            "INSERT INTO cadcliente (cliente, fantasia, cnpj, rg, endereco, cidade, uf, tel1, tel2, tel3, "
            "dtnascimento, usuario) VALUES "
            "('ANA SOUZA', 'NINA', '111.444.777-35', 'MG1234', 'RUA A', 'TERESINA', 'PI', '(86)9912-0001', "
            "'(  )    -    ', '(  )    -    ', '2012-03-14', 'DEMO'), "
            "('ANALU PAZ', NULL, '12.345.678/0001-95', 'SP999', 'AVENIDA B', 'PARNAIBA', 'PI', "
            "'(  )    -    ', '(86)99912-0002', '(  )    -    ', NULL, 'DEMO'), "
            "('BRUNO 100% _X', 'BR', '529.982.247-25', 'MG5678', 'RUA C', 'ALTOS', 'PI', '(11)3333-0003', "
            "'(  )    -    ', '(86)9912-0003', NULL, 'DEMO'), "
            "('ANA OUTRA', 'NINA', '111.444.777-35', 'MG1234', 'RUA A', 'ABAETE', 'MG', '(86)9912-0009', "
            "'(86)9912-0009', '(86)9912-0009', NULL, 'OUTRO')")),
        QString());
}

void TstCadClientes::listaPorModo_data()
{
    // The number is both the id of a button in rgFiltros and, in listaLidaEmTelas(), the value
    // turned into PesquisaMembros::Modo.
    QTest::addColumn<int>("modo");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QStringList>("nomes");
    const QString ana = QStringLiteral("ANA SOUZA"), analu = QStringLiteral("ANALU PAZ"),
                  bruno = QStringLiteral("BRUNO 100% _X");
    // The text is matched as a beginning: "ANA" finds ANA SOUZA and also ANALU PAZ. ANA OUTRA
    // begins the same way but belongs to another login.
    QTest::newRow("Nome") << 0 << QStringLiteral("ANA") << QStringList{ana, analu};
    QTest::newRow("Nome vazio: todos do login") << 0 << QString() << QStringList{ana, analu, bruno};
    QTest::newRow("CPF") << 1 << QStringLiteral("111") << QStringList{ana};
    // Modes 1 and 3 find the same stored document, as modes 2 and 4 find the same RG, so a CPF
    // also turns up under the CNPJ mode.
    QTest::newRow("CNPJ = CPF") << 3 << QStringLiteral("111") << QStringList{ana};
    QTest::newRow("CNPJ") << 3 << QStringLiteral("12.") << QStringList{analu};
    QTest::newRow("RG") << 2 << QStringLiteral("MG") << QStringList{ana, bruno};
    QTest::newRow("IE = RG") << 4 << QStringLiteral("MG") << QStringList{ana, bruno};
    QTest::newRow("Apelido") << 5 << QStringLiteral("NI") << QStringList{ana};
    // An empty text also finds the member without a nickname.
    QTest::newRow("Apelido vazio") << 5 << QString() << QStringList{analu, bruno, ana};
    // tel1 or tel2, never tel3; ordered by tel1. The digits typed find the number whatever the
    // mask, stored with ten digits (ANA) or eleven (ANALU).
    QTest::newRow("Telefone") << 6 << QStringLiteral("(86)9912") << QStringList{analu, ana};
    // The digits 869912 begin ANA's 8699120001. With a 9 put after the area code they become
    // 8699912, which begins ANALU's 86999120002. ANALU comes first because her tel1 is the blank
    // mask, which sorts before "(86)".
    QTest::newRow("Telefone em dígitos") << 6 << QStringLiteral("869912") << QStringList{analu, ana};
    QTest::newRow("Telefone com branco") << 6 << QStringLiteral("86 9912") << QStringList{analu, ana};
    // The reverse case: 8699912 begins ANALU's number as it stands, and without the 9 after the
    // area code it becomes 869912, which begins ANA's.
    QTest::newRow("Telefone de onze dígitos") << 6 << QStringLiteral("(86)99912") << QStringList{analu, ana};
    // Taking the 9 after the area code out of 86999120001 gives 8699120001, the ten digits of
    // ANA's tel1.
    QTest::newRow("Telefone novo de um número antigo")
        << 6 << QStringLiteral("86999120001") << QStringList{ana};
    // Here the 9 is put in: 8699120002 becomes 86999120002, the digits of ANALU's tel2.
    QTest::newRow("Telefone antigo de um número novo")
        << 6 << QStringLiteral("(86)9912-0002") << QStringList{analu};
    QTest::newRow("Telefone fixo") << 6 << QStringLiteral("1133") << QStringList{bruno};
    // These are the digits of BRUNO's tel3, (86)9912-0003, and no tel1 or tel2 of DEMO begins with
    // them.
    QTest::newRow("Telefone nunca em tel3") << 6 << QStringLiteral("8699120003") << QStringList{};
    // Phones are matched from their first digit, the area code included, so the middle of a number
    // finds nothing.
    QTest::newRow("Telefone do primeiro caractere") << 6 << QStringLiteral("9912") << QStringList{};
    QTest::newRow("Endereço") << 7 << QStringLiteral("RUA") << QStringList{ana, bruno};
    QTest::newRow("% literal") << 0 << QStringLiteral("BRUNO 100% _") << QStringList{bruno};
    // As a wildcard, "A%" would find ANA and ANALU. Taken literally, it asks for a name that
    // begins with A and a percent sign, which nobody has.
    QTest::newRow("% não é curinga") << 0 << QStringLiteral("A%") << QStringList{};
    QTest::newRow("_ não é curinga") << 0 << QStringLiteral("_") << QStringList{};
    // The quotes have to reach the database as part of the text searched for. If they ended the
    // SQL string, the condition after them would hold for every row and the list would not be
    // empty.
    QTest::newRow("aspas") << 0 << QStringLiteral("X' OR '1'='1") << QStringList{};
}

void TstCadClientes::listaPorModo()
{
    QFETCH(int, modo);
    QFETCH(QString, texto);
    QFETCH(QStringList, nomes);
    membros();
    auto j = abrir();
    QVERIFY(j);
    QCOMPARE(j->PageControl1->currentWidget(), j->tsListagem);
    QCOMPARE(j->modoDaLista(), 0);
    // The text goes in before the mode is chosen, because choosing a mode searches at once with
    // whatever the box holds.
    j->edtPesquisa->setText(texto);
    // Mode 0 is already the current one when the window opens, so its search is started by the
    // button and not by a change of mode.
    if (modo == 0)
        j->btnPesquisar->click();
    else
        j->rgFiltros->button(modo)->click(); // choosing a mode searches
    QCOMPARE(nomesDaGrade(j->DBGrid1), nomes);
    QCOMPARE(j->lblQuantidade->text(), QString::number(nomes.size()));
    QVERIFY2(m_roteiro->registros.isEmpty(), qPrintable(m_roteiro->ultimoTexto()));
}

void TstCadClientes::listaPorCidadeSoDoLogin()
{
    membros();
    auto j = abrir();
    QVERIFY(j);
    // Four rows were inserted, but the one of login OUTRO does not count.
    QCOMPARE(nomesDaGrade(j->DBGrid1).size(), 3);
    // Ticking the box fills the list with the login's cities and searches in the first.
    j->chkFiltrarCidade->click();
    QStringList cidades;
    for (int i = 0; i < j->cbCidades->count(); ++i)
        cidades << j->cbCidades->itemText(i);
    QCOMPARE(cidades,
             (QStringList{QStringLiteral("ALTOS"), QStringLiteral("PARNAIBA"), QStringLiteral("TERESINA")}));
    // ALTOS comes first in the alphabetical list. ABAETE would precede it, but only the member of
    // the other login lives there.
    QCOMPARE(nomesDaGrade(j->DBGrid1), QStringList{QStringLiteral("BRUNO 100% _X")});
    QCOMPARE(j->lblCidade->text(), QStringLiteral("ALTOS"));
    // Changing the index in code does not emit activated(), which QComboBox keeps for a choice by
    // the user, so the test emits it itself to start the search.
    j->cbCidades->setCurrentIndex(2);
    emit j->cbCidades->activated(2);
    QCOMPARE(nomesDaGrade(j->DBGrid1), QStringList{QStringLiteral("ANA SOUZA")});
    QCOMPARE(j->lblCidade->text(), QStringLiteral("TERESINA"));
    j->chkFiltrarCidade->click();
    QCOMPARE(nomesDaGrade(j->DBGrid1).size(), 3);
}

void TstCadClientes::listaLidaEmTelas_data()
{
    QTest::addColumn<int>("modo");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<bool>("comCidade");
    QTest::addColumn<int>("achados");
    QTest::addColumn<int>("linhasPorParte");
    // The model's own part size. The rows that pass a smaller number make the same 450 members
    // fall into several parts.
    const int inteira = PesquisaMembros::ModeloMembros::LinhasPorParte;
    QTest::newRow("Nome, nomes iguais") << 0 << QString() << false << 450 << inteira;
    QTest::newRow("Nome na cidade") << 0 << QString() << true << 225 << inteira;
    QTest::newRow("CPF com prefixo") << 1 << QStringLiteral("1") << false << 450 << inteira;
    // 300 by tel1, 150 more by tel2 alone; 150 have both and come once.
    QTest::newRow("Telefone em tel1 ou tel2") << 6 << QStringLiteral("(86)") << false << 450 << inteira;
    // The members with an even number live in ALTOS, which is half of the 450.
    QTest::newRow("Telefone na cidade") << 6 << QStringLiteral("(86)") << true << 225 << inteira;
    // Three quarters without a nickname, more than a screen: they come first, and the screens
    // go on past them.
    QTest::newRow("Apelido vazio, nulos primeiro") << 5 << QString() << false << 450 << inteira;
    // The rest read in parts at the same time, each ending among equal names or nicknames
    // (or NULLs) where the next begins.
    QTest::newRow("Nome em partes") << 0 << QString() << false << 450 << 70;
    QTest::newRow("Nome com prefixo em partes") << 0 << QStringLiteral("IG") << false << 450 << 100;
    QTest::newRow("Apelido vazio em partes, nulos") << 5 << QString() << false << 450 << 60;
    QTest::newRow("Telefone vazio em partes") << 6 << QString() << false << 450 << 80;
}

// More members than a screen, with ties in the order column: reading screen after screen
// gives each member once, in order.
void TstCadClientes::listaLidaEmTelas()
{
    QFETCH(int, modo);
    QFETCH(QString, texto);
    QFETCH(bool, comCidade);
    QFETCH(int, achados);
    QFETCH(int, linhasPorParte);
    // seq_1_to_450 is a virtual table of MariaDB's Sequence engine, giving the numbers 1 to 450
    // with no table to fill. All the names are equal, multiples of 4 get one of five nicknames and
    // the others NULL, and tel1 repeats seven numbers. Every order column thus has ties, which is
    // where a list read in pieces could lose or repeat a member.
    QCOMPARE(m_banco->executar(QStringLiteral(
                 "INSERT INTO cadcliente (cliente, fantasia, cnpj, cidade, tel1, tel2, usuario) "
                 "SELECT 'IGUAL', IF(seq % 4 = 0, CONCAT('F', seq % 5), NULL), CONCAT('1', seq), "
                 "IF(seq % 2 = 0, 'ALTOS', 'SÃO JOÃO DO PIAUÍ'), "
                 "IF(seq % 3 = 0, '(  )    -    ', CONCAT('(86)9', LPAD(seq % 7, 3, '0'), '-0000')), "
                 "IF(seq % 3 = 1, '(  )    -    ', '(86)3000-0000'), 'DEMO' FROM seq_1_to_450")),
             QString());
    // The model is used without a window, so the test decides when the next rows are fetched; in
    // the window a view would ask for them.
    PesquisaMembros::ModeloMembros modelo(nullptr, linhasPorParte);
    modelo.pesquisar(PesquisaMembros::Pesquisa(PesquisaMembros::Modo(modo), texto, QStringLiteral("DEMO"),
                                               comCidade ? std::optional<QString>(QStringLiteral("ALTOS"))
                                                         : std::nullopt));
    QCOMPARE(modelo.total(), achados);
    // The total is known right after the search, while only the first screen of rows has been
    // read.
    QCOMPARE(modelo.rowCount(), std::min(achados, int(PesquisaMembros::ModeloMembros::LinhasPorLeitura)));
    while (modelo.canFetchMore())
        modelo.fetchMore();
    QCOMPARE(modelo.rowCount(), achados);
    // A set of codes: if it ends with as many entries as there are rows, no member came twice.
    QSet<qint64> codigos;
    // The column the mode sorts by. Modes 0 and 1 are both checked by the name.
    const int coluna = modo == 6 ? 8 : modo == 5 ? 2 : 1; // tel1, fantasia, else cliente
    int nulos = 0;
    const QStringList cidades = {QStringLiteral("ALTOS"), QStringLiteral("SÃO JOÃO DO PIAUÍ")};
    for (int l = 0; l < modelo.rowCount(); ++l) {
        codigos << modelo.codigo(l);
        // Both cities are accepted here; the accented one also shows that its text comes back from
        // the database unchanged.
        QVERIFY2(cidades.contains(modelo.index(l, 6).data().toString()), qPrintable(QString::number(l)));
        const QVariant valor = modelo.index(l, coluna).data();
        if (valor.isNull()) {
            QCOMPARE(nulos, l); // a NULL never after a value
            ++nulos;
        }
        // Equal values must have rising codes, so the order is complete even among 450 equal
        // names. That leaves one definite place to go on from after the last row read. A NULL
        // becomes an empty string here and so counts as smaller than "F0".
        if (l > 0) {
            const QString antes = modelo.index(l - 1, coluna).data().toString();
            const QString agora = valor.toString();
            QVERIFY(antes < agora || (antes == agora && modelo.codigo(l - 1) < modelo.codigo(l)));
        }
    }
    // The integer division 450 / 4 gives 112 multiples of 4, the members with a nickname, which
    // leaves 338 NULLs.
    if (modo == 5)
        QCOMPARE(nulos, achados - achados / 4);
    QCOMPARE(codigos.size(), achados);
}

// A server that lets the login hold two connections: the parts that find none are read in
// screens from where the rows stopped, and the list comes whole and in order.
void TstCadClientes::listaInteiraComPoucasConexoes()
{
    QCOMPARE(m_banco->executar(
                 QStringLiteral("INSERT INTO cadcliente (cliente, usuario) "
                                "SELECT CONCAT('MEMBRO ', LPAD(seq, 4, '0')), 'DEMO' FROM seq_1_to_900")),
             QString());
    const QString usuario = QStringLiteral("membros_poucas");
    // Here sair is a scope guard and not the function of that name above. A database user belongs
    // to the server and not to one database, so it is dropped on every way out, a failed check
    // included.
    const auto sair = qScopeGuard(
        [&] { m_banco->executar(QStringLiteral("DROP USER IF EXISTS '%1'@'127.0.0.1'").arg(usuario)); });
    // Clears a user left by an interrupted run; CREATE USER would fail if it already existed.
    QCOMPARE(m_banco->executar(QStringLiteral("DROP USER IF EXISTS '%1'@'127.0.0.1'").arg(usuario)),
             QString());
    // The server refuses a third simultaneous connection of this user, which is what leaves some
    // of the parts without one.
    QCOMPARE(m_banco->executar(QStringLiteral("CREATE USER '%1'@'127.0.0.1' IDENTIFIED BY 'poucas-9' "
                                              "WITH MAX_USER_CONNECTIONS 2")
                                   .arg(usuario)),
             QString());
    // Reading is all the list needs, so this user gets no right to write.
    QCOMPARE(m_banco->executar(QStringLiteral("GRANT SELECT ON %1.* TO '%2'@'127.0.0.1'")
                                   .arg(Esquema::identificador(m_banco->nome()), usuario)),
             QString());
    Configuracao cfg = m_banco->configuracao();
    cfg.definir("Banco/Usuario", usuario);
    cfg.definir("Banco/Senha", QStringLiteral("poucas-9"));
    // Both the current configuration and the open connection change to the limited user, and both
    // are put back at the end of the test.
    definirConfiguracao(cfg);
    QString erro;
    QVERIFY2(Conexao::abrir(cfg, &erro), qPrintable(erro));
    {
        // The inner block destroys the model before the connection is changed back. With 100 rows
        // to a part, the 900 members need more parts than two connections can read at once.
        PesquisaMembros::ModeloMembros modelo(nullptr, 100);
        modelo.pesquisar(
            PesquisaMembros::Pesquisa(PesquisaMembros::Modo::Nome, QString(), QStringLiteral("DEMO")));
        while (modelo.canFetchMore())
            modelo.fetchMore();
        QCOMPARE(modelo.rowCount(), 900);
        // The zeros on the left make the order of the texts equal to that of the numbers, so row l
        // must be member l + 1: row 0 is "MEMBRO 0001" and row 899 is "MEMBRO 0900". A gap, a
        // repetition or a swap shows at the first wrong row.
        for (int l = 0; l < modelo.rowCount(); ++l)
            QCOMPARE(modelo.index(l, 1).data().toString(),
                     QStringLiteral("MEMBRO %1").arg(l + 1, 4, 10, QLatin1Char('0')));
    }
    // The database's own user returns before the scope guard drops the limited one.
    definirConfiguracao(m_banco->configuracao());
    QVERIFY2(Conexao::abrir(m_banco->configuracao(), &erro), qPrintable(erro));
}

// A new search while the rest of a list is on its way: nothing of the former reading reaches
// the new list, and the new one is read whole.
void TstCadClientes::outraPesquisaDuranteALeitura()
{
    // Every third member lives in RUA, 300 of the 900, so the second search has a result that
    // cannot be confused with the first.
    QCOMPARE(m_banco->executar(QStringLiteral(
                 "INSERT INTO cadcliente (cliente, endereco, usuario) "
                 "SELECT CONCAT('MEMBRO ', LPAD(seq, 4, '0')), IF(seq % 3 = 0, 'RUA', 'AVENIDA'), 'DEMO' "
                 "FROM seq_1_to_900")),
             QString());
    using PesquisaMembros::Modo;
    using PesquisaMembros::Pesquisa;
    PesquisaMembros::ModeloMembros modelo(nullptr, 100);
    modelo.pesquisar(Pesquisa(Modo::Nome, QString(), QStringLiteral("DEMO")));
    // Starts the reading of the rest, so that the search below arrives while the first list is
    // still incomplete.
    modelo.fetchMore();
    modelo.pesquisar(Pesquisa(Modo::Endereco, QStringLiteral("RUA"), QStringLiteral("DEMO")));
    QCOMPARE(modelo.total(), 300);
    // Delivers whatever the abandoned reading may still have queued. Without this turn of the
    // event loop, late rows would arrive after the checks and go unnoticed.
    QCoreApplication::processEvents();
    while (modelo.canFetchMore())
        modelo.fetchMore();
    QCoreApplication::processEvents();
    QCOMPARE(modelo.rowCount(), 300);
    QSet<qint64> codigos;
    for (int l = 0; l < modelo.rowCount(); ++l) {
        // Column 4 is the address. A row left from the first search would show AVENIDA here, or
        // raise the count above 300.
        QCOMPARE(modelo.index(l, 4).data().toString(), QStringLiteral("RUA"));
        codigos << modelo.codigo(l);
    }
    QCOMPARE(codigos.size(), 300);
}

void TstCadClientes::abrirMembroPelaGrade()
{
    membros();
    auto j = abrir();
    QVERIFY(j);
    // Row 1 in order of name, after ANA SOUZA.
    const QModelIndex i = j->DBGrid1->model()->index(1, 1);
    QCOMPARE(i.data().toString(), QStringLiteral("ANALU PAZ"));
    j->DBGrid1->setFocus();
    j->DBGrid1->setCurrentIndex(i);
    // Return on the current row opens the member, so the focus and the current index have to be
    // set first.
    QTest::keyClick(j->DBGrid1, Qt::Key_Return);
    QCOMPARE(j->PageControl1->currentWidget(), j->tsDetalhes);
    QCOMPARE(j->ModoCadastro(), 2);
    QCOMPARE(j->edtCliente->text(), QStringLiteral("ANALU PAZ"));
    QCOMPARE(j->edtCodMunicipio->text(), QString()); // no municipality: nothing, not 0
    QCOMPARE(j->edtCnpj->valor(), QStringLiteral("12.345.678/0001-95"));
    QCOMPARE(j->codigoAtual(), codigoDe(QStringLiteral("ANALU PAZ")));
    QCOMPARE(barraDoCadastro(*j), QStringLiteral("EE---E"));
    // An opened member is only shown; its fields accept changes after Editar.
    QVERIFY(!j->edtCliente->isEnabled());
    j->btnEditar->click();
    QCOMPARE(barraDoCadastro(*j), kBarraAlterando);
    QVERIFY(j->edtCliente->isEnabled());
    // The city stays closed even while editing, since it is filled from the municipality code.
    QVERIFY(!j->edtCidade->isEnabled());
}

// The questions of leaving the document field with "CPF" chosen, and where Salvar ends.
void TstCadClientes::documento_data()
{
    // For each row: the digits typed, the answers in the order the boxes ask for them, the texts
    // expected in that same order, what the field ends up holding and whether Salvar is enabled.
    QTest::addColumn<QString>("digitado");
    QTest::addColumn<QList<Dialogos::Botao>>("respostas");
    QTest::addColumn<QStringList>("perguntas");
    QTest::addColumn<QString>("documentoFinal");
    QTest::addColumn<bool>("salvar");
    using B = Dialogos::Botao;
    const QString invalido = QStringLiteral("O CPF informado está incorreto. Deseja corrigi-lo agora?");
    const QString vazio =
        QStringLiteral("Não foi digitado valores no campo de CPF deseja cadastrar o cliente mesmo assim?");
    QTest::newRow("válido") << QStringLiteral("52998224725") << QList<B>{} << QStringList{}
                            << QStringLiteral("529.982.247-25") << true;
    // Yes means the operator will correct it, so the wrong number stays in the field and nothing
    // more is asked.
    QTest::newRow("inválido, corrigir") << QStringLiteral("52998224724") << QList<B>{B::Sim}
                                        << QStringList{invalido} << QStringLiteral("529.982.247-24") << true;
    // No empties the field, and the empty field raises the second question, so two answers are
    // needed. The value expected is the mask with blanks where the digits go.
    QTest::newRow("inválido, não: esvazia e pergunta")
        << QStringLiteral("52998224724") << QList<B>{B::Nao, B::Sim} << QStringList{invalido, vazio}
        << QStringLiteral("   .   .   -  ") << true;
    // An empty document is not a valid CPF either, so it gets the question about the wrong number
    // first and the one about the empty field after.
    QTest::newRow("vazio, sim") << QString() << QList<B>{B::Nao, B::Sim} << QStringList{invalido, vazio}
                                << QStringLiteral("   .   .   -  ") << true;
    // No to both still ends with Salvar enabled: the duplicate search is only skipped.
    QTest::newRow("vazio, não") << QString() << QList<B>{B::Nao, B::Nao} << QStringList{invalido, vazio}
                                << QStringLiteral("   .   .   -  ") << true;
}

void TstCadClientes::documento()
{
    QFETCH(QString, digitado);
    QFETCH(QList<Dialogos::Botao>, respostas);
    QFETCH(QStringList, perguntas);
    QFETCH(QString, documentoFinal);
    QFETCH(bool, salvar);
    auto j = abrir();
    QVERIFY(j);
    j->btnNovo->click();
    QCOMPARE(barraDoCadastro(*j), kBarraIncluindo);
    QVERIFY(j->rbCPF->isChecked());
    QCOMPARE(j->edtCnpj->mascara(), CampoMascarado::MascaraCpf);
    QCOMPARE(j->edtDtCadastro->valor(), QStringLiteral("14/12/2026"));
    QCOMPARE(j->edtUsuario->text(), QStringLiteral("DEMO"));
    // Disabled by hand, so that finding it enabled at the end proves the leave routine did it.
    j->btnSalvar->setEnabled(false);
    // Queued before the field is left, because the boxes appear while sair() is still running.
    m_roteiro->respostas = respostas;
    j->edtCnpj->setFocus();
    // Typing starts at the first position of the mask, so that the eleven digits fill it in order.
    j->edtCnpj->setCursorPosition(0);
    QTest::keyClicks(j->edtCnpj, digitado);
    sair(j->edtCnpj, j->edtRg);
    // The whole lists are compared, so a box too many, one missing or another order all fail.
    QCOMPARE(caixas(*m_roteiro), perguntas);
    for (const auto &r : m_roteiro->registros) {
        QCOMPARE(r.titulo, QStringLiteral("Atenção"));
        QCOMPARE(r.icone, Dialogos::Icone::Pergunta);
    }
    QCOMPARE(j->edtCnpj->valor(), documentoFinal);
    QCOMPARE(j->btnSalvar->isEnabled(), salvar);
}

void TstCadClientes::duplicadoPorLogin_data()
{
    QTest::addColumn<QString>("dono");
    QTest::addColumn<bool>("editandoOProprio");
    QTest::addColumn<bool>("recusado");
    QTest::newRow("mesmo login") << QStringLiteral("DEMO") << false << true;
    QTest::newRow("outro login") << QStringLiteral("OUTRO") << false << false;
    // A member being edited finds its own document in the table, which must not count as a
    // duplicate.
    QTest::newRow("o próprio, ao editar") << QStringLiteral("DEMO") << true << false;
}

void TstCadClientes::duplicadoPorLogin()
{
    QFETCH(QString, dono);
    QFETCH(bool, editandoOProprio);
    QFETCH(bool, recusado);
    QCOMPARE(m_banco->executar(QStringLiteral("INSERT INTO cadcliente (cliente, cnpj, usuario) VALUES "
                                              "('JA EXISTE', '111.444.777-35', ?)"),
                               {dono}),
             QString());
    auto j = abrir();
    QVERIFY(j);
    // When editing, the document is already in the field and it is enough to enter and leave it. A
    // new member has to have it typed.
    if (editandoOProprio) {
        j->AbrirMembro(codigoDe(QStringLiteral("JA EXISTE")));
        j->btnEditar->click();
        QVERIFY(j->rbCPF->isChecked());
        j->edtCnpj->setFocus();
    } else {
        j->btnNovo->click();
        j->edtCnpj->setCursorPosition(0);
        QTest::keyClicks(j->edtCnpj, QStringLiteral("11144477735"));
    }
    sair(j->edtCnpj, j->edtRg);
    const QString aviso =
        QStringLiteral("Este CPF já está cadastrado em outro cliente, não posso permitir a gravação.");
    // The search covers the current login only: the same CPF under OUTRO brings no warning, while
    // under DEMO it brings one and leaves Salvar disabled.
    QCOMPARE(m_roteiro->textos(), recusado ? QStringList{aviso} : QStringList{});
    QCOMPARE(j->btnSalvar->isEnabled(), !recusado);
}

void TstCadClientes::documentoAbertoNaMascaraDoSeuFormato_data()
{
    QTest::addColumn<QString>("guardado");
    QTest::addColumn<bool>("cpf");
    QTest::newRow("CPF") << QStringLiteral("111.444.777-35") << true;
    QTest::newRow("CNPJ") << QStringLiteral("12.345.678/0001-95") << false;
}

// Opening a member shows its document in the mask of its stored form, and saving it
// untouched writes it back as it was, whatever type was chosen before.
void TstCadClientes::documentoAbertoNaMascaraDoSeuFormato()
{
    QFETCH(QString, guardado);
    QFETCH(bool, cpf);
    // The municipality is filled in so that the save further down is not stopped by the question
    // about an unknown code.
    QCOMPARE(m_banco->executar(QStringLiteral("INSERT INTO cadcliente (cliente, cnpj, codmunicipio, usuario) "
                                              "VALUES ('DOC', ?, 2211001, 'DEMO')"),
                               {guardado}),
             QString());
    auto j = abrir();
    QVERIFY(j);
    (cpf ? j->rbCNPJ : j->rbCPF)->setChecked(true);
    j->AbrirMembro(codigoDe(QStringLiteral("DOC")));
    // The test chose the opposite type before opening the member, so this passes only if opening
    // sets the type from the stored document.
    QCOMPARE(j->rbCPF->isChecked(), cpf);
    QCOMPARE(j->edtCnpj->valor(), guardado);
    // Nothing is typed between Editar and Salvar, so a difference in the column afterwards could
    // only come from loading or saving.
    j->btnEditar->click();
    j->btnSalvar->click();
    QCOMPARE(j->estado(), TfrmCadClientes::Estado::Navegando);
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT cnpj FROM cadcliente WHERE cliente = 'DOC'")).toString(),
             guardado);
}

void TstCadClientes::criticarCampos_data()
{
    QTest::addColumn<QString>("critica");
    // The same name finds the field through findChild() and, in the last column, tells which one
    // must hold the focus.
    QTest::addColumn<QString>("campo"); // objectName of the field emptied
    QTest::addColumn<QString>("mensagem");
    QTest::addColumn<QString>("foco");
    // The value stored in CriticaCadCli that turns the checks on. The last row empties the address
    // with "N" instead, and the save goes through.
    const QString s = QStringLiteral("S");
    QTest::newRow("endereço") << s << QStringLiteral("edtEndereco")
                              << QStringLiteral("Campo de Endereço não está preenchido")
                              << QStringLiteral("edtEndereco");
    QTest::newRow("número") << s << QStringLiteral("edtNumero")
                            << QStringLiteral("Campo de Número não está preenchido")
                            << QStringLiteral("edtNumero");
    // The empty CEP keeps its dot and dash: five characters.
    QTest::newRow("cep") << s << QStringLiteral("edtCep")
                         << QStringLiteral("Campo de Cep não está preenchido") << QStringLiteral("edtCep");
    QTest::newRow("município") << s << QStringLiteral("edtCodMunicipio")
                               << QStringLiteral("Campo de Cidade não está preenchido")
                               << QStringLiteral("edtCodMunicipio");
    QTest::newRow("nome") << s << QStringLiteral("edtCliente")
                          << QStringLiteral("Campo de Nome não está preenchido")
                          << QStringLiteral("edtCliente");
    QTest::newRow("bairro") << s << QStringLiteral("edtBairro")
                            << QStringLiteral("Campo de Bairro não está preenchido")
                            << QStringLiteral("edtBairro");
    // The empty phone keeps nine characters after trimming: the check never fails for it.
    QTest::newRow("telefone vazio passa") << s << QStringLiteral("edtTel1") << QString() << QString();
    // The empty document's punctuation is longer than six: the birth date is still asked for.
    QTest::newRow("nascimento") << s << QStringLiteral("edtDtNascimento")
                                << QStringLiteral("Campo de Data de Nascimento não está preenchido")
                                << QStringLiteral("edtDtNascimento");
    QTest::newRow("emissão do RG") << s << QStringLiteral("edtDtEmissao")
                                   << QStringLiteral("Campo de Data de Emissão do RG não está preenchido")
                                   << QStringLiteral("edtDtEmissao");
    QTest::newRow("órgão emissor") << s << QStringLiteral("edtOrgExp")
                                   << QStringLiteral("Campo de Orgão Emissor do RG não está preenchido")
                                   << QStringLiteral("edtOrgExp");
    QTest::newRow("sem crítica") << QStringLiteral("N") << QStringLiteral("edtEndereco") << QString()
                                 << QString();
}

void TstCadClientes::criticarCampos()
{
    QFETCH(QString, critica);
    QFETCH(QString, campo);
    QFETCH(QString, mensagem);
    QFETCH(QString, foco);
    QCOMPARE(
        m_banco->executar(QStringLiteral("INSERT INTO cadparametos (CriticaCadCli) VALUES (?)"), {critica}),
        QString());
    auto j = abrir();
    QVERIFY(j);
    j->btnNovo->click();
    preencher(j);
    // The RG fields are not part of preencher(). Filling them here leaves the field emptied below
    // as the only one missing.
    j->edtRg->setText(QStringLiteral("1234567"));
    j->edtDtEmissao->setValor(QStringLiteral("01/02/2020"));
    j->edtOrgExp->setText(QStringLiteral("SSP PI"));
    auto *alvo = j->findChild<QLineEdit *>(campo);
    QVERIFY(alvo);
    // A masked field is emptied through setValor(), which leaves its punctuation in place, as the
    // operator would find it. A plain field is simply cleared.
    if (auto *m = qobject_cast<CampoMascarado *>(alvo))
        m->setValor(QString());
    else
        alvo->clear();
    j->btnSalvar->click();
    // A row with no message expects the save to succeed: no box, the window back to browsing and
    // one member in the table.
    if (mensagem.isEmpty()) {
        QVERIFY2(m_roteiro->registros.isEmpty(), qPrintable(m_roteiro->textos().join('|')));
        QCOMPARE(j->estado(), TfrmCadClientes::Estado::Navegando);
        QCOMPARE(m_banco->contar(QStringLiteral("cadcliente")), 1);
        return;
    }
    QCOMPARE(m_roteiro->textos(), QStringList{mensagem});
    QCOMPARE(m_roteiro->registros.first().titulo, QStringLiteral("Atenção"));
    QCOMPARE(m_roteiro->registros.first().icone, Dialogos::Icone::Informacao);
    // The focus goes to the field to be filled in, and the window is still including, so the
    // operator can go on typing.
    QCOMPARE(QApplication::focusWidget()->objectName(), foco);
    QCOMPARE(j->estado(), TfrmCadClientes::Estado::Incluindo);
    QCOMPARE(m_banco->contar(QStringLiteral("cadcliente")), 0);
}

void TstCadClientes::mascaradoDigitadoDoInicio_data()
{
    QTest::addColumn<QString>("campo");
    QTest::addColumn<QString>("antes"); // the field's value before the click
    QTest::addColumn<double>("onde");   // where the click falls, as a fraction of the width
    QTest::addColumn<QString>("teclas");
    QTest::addColumn<QString>("valor");
    QTest::newRow("CEP vazio, no meio") << "edtCep" << QString() << 0.5 << "64000100" << "64.000-100";
    QTest::newRow("CEP vazio, no fim") << "edtCep" << QString() << 0.95 << "64000100" << "64.000-100";
    QTest::newRow("CPF vazio, no meio")
        << "edtCnpj" << QString() << 0.5 << "52998224725" << "529.982.247-25";
    QTest::newRow("nascimento vazio, no meio")
        << "edtDtNascimento" << QString() << 0.6 << "14032012" << "14/03/2012";
    QTest::newRow("emissão do RG vazia, no meio")
        << "edtDtEmissao" << QString() << 0.5 << "01022020" << "01/02/2020";
    // Begun: the click past what was typed goes on from there.
    QTest::newRow("data começada, no fim") << "edtDtNascimento" << "14/0" << 0.95 << "32012" << "14/03/2012";
}

// A click anywhere in the untyped part of a masked field, then typing: the digits fill it
// from its first untyped position.
void TstCadClientes::mascaradoDigitadoDoInicio()
{
    QFETCH(QString, campo);
    QFETCH(QString, antes);
    QFETCH(double, onde);
    QFETCH(QString, teclas);
    QFETCH(QString, valor);
    auto j = abrir();
    QVERIFY(j);
    j->btnNovo->click();
    auto *alvo = j->findChild<CampoMascarado *>(campo);
    QVERIFY(alvo);
    alvo->setValor(antes);
    // A hidden or disabled field would not take the mouse click, and the failure would then look
    // like a fault of the mask.
    QVERIFY(alvo->isVisible() && alvo->isEnabled());
    // The point follows the field's real width: at 0.95, a field 200 pixels wide is clicked at
    // 190, well past the place where typing must begin.
    QTest::mouseClick(alvo, Qt::LeftButton, Qt::NoModifier,
                      QPoint(int(alvo->width() * onde), alvo->height() / 2));
    QCOMPARE(QApplication::focusWidget(), alvo);
    QTest::keyClicks(alvo, teclas);
    QCOMPARE(alvo->valor(), valor);
}

void TstCadClientes::salvarGravaMembroETelefones()
{
    // This row has no city code, which is how the check at the end tells it from one written by
    // the save.
    QCOMPARE(m_banco->executar(QStringLiteral("INSERT INTO Telefone (Telefone) VALUES ('(86)3222-1111')")),
             QString());
    auto j = abrir();
    QVERIFY(j);
    j->btnNovo->click();
    preencher(j);
    j->edtTelContato->setText(QStringLiteral("3222-0000"));
    // click() does not give the button the focus, unlike a press of the mouse, so pressing Salvar
    // this way does not in itself leave a field.
    j->btnSalvar->click();
    QCOMPARE(m_roteiro->textos(), QStringList{});
    QCOMPARE(j->estado(), TfrmCadClientes::Estado::Navegando);
    QCOMPARE(barraDoCadastro(*j), kBarraNavegando);
    QSqlQuery q(m_banco->db());
    QVERIFY(q.exec(
        QStringLiteral("SELECT codcli, usuario, codusuario, dtcadastro, dtultalteracao, periodicidade, "
                       "tipovenda, tel1, tel2, tel3, cnpj, dtnascimento, cliente, codmunicipio "
                       "FROM cadcliente")));
    QVERIFY(q.next());
    // The code the database gave is both kept by the window and shown in its field.
    QCOMPARE(q.value(0).toLongLong(), j->codigoAtual());
    QCOMPARE(j->edtCodigo->text(), q.value(0).toString());
    QCOMPARE(q.value(1).toString(), QStringLiteral("DEMO"));
    QCOMPARE(q.value(2).toString(), QStringLiteral("2"));
    QCOMPARE(q.value(3).toDate(), kAgora.date());
    QCOMPARE(q.value(4).toDate(), kAgora.date());
    // The test typed neither this number nor the "V" below: the save itself supplies them for a
    // new member.
    QCOMPARE(q.value(5).toInt(), 30);
    QCOMPARE(q.value(6).toString(), QStringLiteral("V"));
    QCOMPARE(q.value(7).toString(), QStringLiteral("(86)99988-7766"));
    // A phone that was not typed is stored as the empty mask, not as NULL, and the document below
    // likewise.
    QCOMPARE(q.value(9).toString(), QStringLiteral("(  )    -    "));
    QCOMPARE(q.value(10).toString(), QStringLiteral("   .   .   -  "));
    QCOMPARE(q.value(11).toDate(), QDate(2012, 3, 14));
    QCOMPARE(q.value(13).toInt(), 2211001);
    // One save, one row.
    QVERIFY(!q.next());
    // Each number once in Telefone: the one already there stays, the others arrive.
    QVERIFY(
        q.exec(QStringLiteral("SELECT Telefone, COALESCE(CodCidade, '') FROM Telefone ORDER BY Telefone")));
    // Each entry is number/city. The empty mask of tel3 is entered like any number, and the one
    // inserted beforehand keeps its empty city, which shows that it was not rewritten.
    QStringList numeros;
    while (q.next())
        numeros << q.value(0).toString() + QLatin1Char('/') + q.value(1).toString();
    QCOMPARE(numeros,
             (QStringList{QStringLiteral("(  )    -    /2211001"), QStringLiteral("(86)3222-1111/"),
                          QStringLiteral("(86)99988-7766/2211001"), QStringLiteral("3222-0000/2211001")}));
}

void TstCadClientes::falhaAoSalvarMantemODigitado_data()
{
    QTest::addColumn<QString>("tabela"); // where the database refuses the save
    QTest::newRow("membro") << QStringLiteral("cadcliente");
    // A refusal of Telefone other than the duplicate key ends the save: the member, inserted
    // before (InnoDB), is undone with it and no code is shown for it.
    QTest::newRow("Telefone") << QStringLiteral("Telefone");
}

void TstCadClientes::falhaAoSalvarMantemODigitado()
{
    QFETCH(QString, tabela);
    // Undoing the member's insertion needs a table with transactions, so the engine is set here
    // and not left to the schema.
    QCOMPARE(m_banco->executar(QStringLiteral("ALTER TABLE cadcliente ENGINE=InnoDB")), QString());
    // SIGNAL with state 45000 makes every insertion in the chosen table fail with this text, which
    // the test then looks for in the error box.
    QCOMPARE(
        m_banco->executar(QStringLiteral("CREATE TRIGGER recusa BEFORE INSERT ON %1 FOR EACH ROW "
                                         "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'recusado pelo teste'")
                              .arg(tabela)),
        QString());
    auto j = abrir();
    QVERIFY(j);
    j->btnNovo->click();
    preencher(j);
    j->btnSalvar->click();
    QCOMPARE(m_roteiro->registros.size(), 1);
    QCOMPARE(m_roteiro->registros.first().tipo, DialogosRoteirizados::Registro::Tipo::Erro);
    QVERIFY(m_roteiro->ultimoTexto().contains(QStringLiteral("recusado pelo teste")));
    // The window stays as it was before Salvar, with the typed data open to change, so that the
    // operator can try again.
    QCOMPARE(j->estado(), TfrmCadClientes::Estado::Incluindo);
    QCOMPARE(barraDoCadastro(*j), kBarraIncluindo);
    QVERIFY(j->edtCliente->isEnabled());
    QCOMPARE(j->edtCliente->text(), QStringLiteral("CARLA NOVA"));
    QCOMPARE(j->edtTel1->valor(), QStringLiteral("(86)99988-7766"));
    // For the Telefone row the member had been inserted and then undone, so showing its code would
    // point to a member that does not exist.
    QCOMPARE(j->edtCodigo->text(), QString());
    QCOMPARE(m_banco->contar(QStringLiteral("cadcliente")), 0);
    QCOMPARE(m_banco->contar(QStringLiteral("Telefone")), 0);

    // With the cause gone, the same window saves without anything typed again, which proves that
    // the failed attempt left it usable.
    QCOMPARE(m_banco->executar(QStringLiteral("DROP TRIGGER recusa")), QString());
    m_roteiro->limpar();
    j->btnSalvar->click();
    QCOMPARE(m_roteiro->textos(), QStringList{});
    QCOMPARE(j->estado(), TfrmCadClientes::Estado::Navegando);
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT cliente FROM cadcliente")).toString(),
             QStringLiteral("CARLA NOVA"));
    // Only two phones were typed by preencher(); phones left empty are entered in Telefone too.
    QCOMPARE(m_banco->contar(QStringLiteral("Telefone")), 4);
}

void TstCadClientes::excluirNaoMantemTudo()
{
    membros();
    auto j = abrir();
    QVERIFY(j);
    j->AbrirMembro(codigoDe(QStringLiteral("ANA SOUZA")));
    j->btnEditar->click();
    j->edtCliente->setText(QStringLiteral("ANA EDITADA"));
    // One answer for two boxes: the first is the question, the second only informs.
    m_roteiro->respostas = {Dialogos::Botao::Nao};
    j->btnExcluir->click();
    QCOMPARE(m_roteiro->registros.size(), 2);
    QCOMPARE(m_roteiro->registros.at(0).texto, QStringLiteral("Tem certeza que deseja excluir esse membro?"));
    QCOMPARE(m_roteiro->registros.at(0).tipo, DialogosRoteirizados::Registro::Tipo::Pergunta);
    QCOMPARE(m_roteiro->registros.at(1).texto, QStringLiteral("Operação abortada com sucesso."));
    // Answering No goes back to the editing in progress, with the typed name kept on the screen
    // and the old one still in the table.
    QCOMPARE(barraDoCadastro(*j), kBarraAlterando);
    QCOMPARE(j->edtCliente->text(), QStringLiteral("ANA EDITADA"));
    QVERIFY(codigoDe(QStringLiteral("ANA SOUZA")) > 0);
    // ANA was inserted without a municipality, and saving would stop to ask for one.
    j->edtCodMunicipio->setText(QStringLiteral("2211001"));
    j->btnSalvar->click();
    QVERIFY(codigoDe(QStringLiteral("ANA EDITADA")) > 0);
}

void TstCadClientes::excluirSim()
{
    membros();
    auto j = abrir();
    QVERIFY(j);
    const qint64 codigo = codigoDe(QStringLiteral("BRUNO 100% _X"));
    j->AbrirMembro(codigo);
    j->btnEditar->click();
    m_roteiro->respostas = {Dialogos::Botao::Sim};
    j->btnExcluir->click();
    QCOMPARE(m_roteiro->ultimoTexto(), QStringLiteral("Operação concluída com sucesso."));
    QCOMPARE(barraDoCadastro(*j), kBarraNavegando);
    // Looked up by code, so the check does not depend on the name. The count after it shows that
    // the other three of the four members remain.
    QCOMPARE(
        m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM cadcliente WHERE codcli = ?"), {codigo}).toInt(),
        0);
    QCOMPARE(m_banco->contar(QStringLiteral("cadcliente")), 3);
}

void TstCadClientes::codigoDoMunicipio()
{
    auto j = abrir();
    QVERIFY(j);
    j->btnNovo->click();
    j->edtCnpj->setValor(kCpfValido); // leaving the document field asks nothing
    // A CEP unlike that of any municipality, so that its replacement can be seen.
    j->edtCep->setValor(QStringLiteral("11.111-111"));
    j->edtCodMunicipio->setText(QStringLiteral("2111300"));
    // The lookup runs when the code field is left; changing its text alone does nothing that the
    // test relies on.
    sair(j->edtCodMunicipio, j->edtCep);
    // Accents removed, the municipality's CEP in place of the one typed.
    QCOMPARE(j->edtCidade->text(), QStringLiteral("SAO LUIS"));
    QCOMPARE(j->edtUf->text(), QStringLiteral("MA"));
    QCOMPARE(j->edtCep->valor(), QStringLiteral("65.000-000"));
    // A CEPMU of bare digits fills the mask too.
    j->edtCodMunicipio->setText(QStringLiteral("2211001"));
    sair(j->edtCodMunicipio, j->edtCep);
    QCOMPARE(j->edtCidade->text(), QStringLiteral("TERESINA"));
    QCOMPARE(j->edtCep->valor(), QStringLiteral("64.000-000"));
    // A name longer than the member's city column is cut to it.
    QCOMPARE(
        m_banco->executar(QStringLiteral(
            "INSERT INTO u_nfe_municipios (id, iduf, nome, uf, codpais, pais, CEPMU) VALUES "
            "(2299999, 22, 'Município de Nome Comprido Demais Para a Coluna', 'PI', 1058, 'Brasil', '')")),
        QString());
    j->edtCodMunicipio->setText(QStringLiteral("2299999"));
    sair(j->edtCodMunicipio, j->edtCep);
    // Thirty characters: the accent goes and the cut falls inside "Demais", leaving "DEM".
    QCOMPARE(j->edtCidade->text(), QStringLiteral("MUNICIPIO DE NOME COMPRIDO DEM"));
    // Brings TERESINA back, so that the next step has a known city to find unchanged after a code
    // that is not found.
    j->edtCodMunicipio->setText(QStringLiteral("2211001"));
    sair(j->edtCodMunicipio, j->edtCep);
    QVERIFY(m_roteiro->registros.isEmpty());

    // Unknown code, No: nothing else changes; an empty code becomes 0.
    m_roteiro->respostas = {Dialogos::Botao::Nao};
    j->edtCodMunicipio->clear();
    sair(j->edtCodMunicipio, j->edtCep);
    QCOMPARE(caixas(*m_roteiro),
             QStringList{QStringLiteral("Não foi encontrado esse município. Deseja procura-lo agora?")});
    QCOMPARE(m_roteiro->registros.first().icone, Dialogos::Icone::Aviso);
    QCOMPARE(j->edtCodMunicipio->text(), QStringLiteral("0"));
    QCOMPARE(j->edtCidade->text(), QStringLiteral("TERESINA"));
    // The pointer is null while no search window is open, so answering No opened none.
    QVERIFY(!frmProcMunicipios);

    // Saving with a short code ends in the routine, not in a save.
    m_roteiro->limpar();
    m_roteiro->respostas = {Dialogos::Botao::Nao};
    // The code is now 0. The save asks the same question again and, with No, gives up without
    // writing the member.
    j->btnSalvar->click();
    QCOMPARE(caixas(*m_roteiro),
             QStringList{QStringLiteral("Não foi encontrado esse município. Deseja procura-lo agora?")});
    QCOMPARE(j->estado(), TfrmCadClientes::Estado::Incluindo);
    QCOMPARE(m_banco->contar(QStringLiteral("cadcliente")), 0);
}

void TstCadClientes::procuraDeMunicipios()
{
    auto j = abrir();
    QVERIFY(j);
    j->btnNovo->click();
    j->edtCnpj->setValor(kCpfValido); // leaving the document field asks nothing
    j->edtCep->setValor(QStringLiteral("11.111-111"));
    // No municipality has this code, so leaving the field asks the question, and the answer Yes
    // opens the search window.
    j->edtCodMunicipio->setText(QStringLiteral("999"));
    m_roteiro->respostas = {Dialogos::Botao::Sim};
    // Filled while the search window is open and compared after it has closed.
    QStringList todos, comS, literal, titulos;
    bool enterNaCaixaNaoPesquisa = false;
    QColor corDoNome;
    int larguraUf = 0;
    // Registered before the field is left, because sair() opens the window and comes back only
    // when it has closed. The function given here runs in between and has to close it, or the test
    // would not go on.
    quandoAbrir<TfrmProcMunicipios>(frmProcMunicipios, [&](TfrmProcMunicipios *d) {
        QCOMPARE(d->windowTitle(), QStringLiteral("Procura de Municípios"));
        QCOMPARE(d->DBGrid1->model()->rowCount(), 0);
        // Column 2 holds the municipality's name; the grid is read anew at each call, so each
        // search is captured by calling it again.
        auto nomes = [d] {
            QStringList n;
            for (int l = 0; l < d->DBGrid1->model()->rowCount(); ++l)
                n << d->DBGrid1->model()->index(l, 2).data().toString();
            return n;
        };
        // Return in the text box must not search: the grid was empty before and has to be empty
        // after.
        d->edtMunicipio->setFocus();
        QTest::keyClick(d->edtMunicipio, Qt::Key_Return);
        enterNaCaixaNaoPesquisa = d->DBGrid1->model()->rowCount() == 0;
        // F3 with an empty box lists all four municipalities, in order of name.
        QTest::keyClick(d, Qt::Key_F3);
        todos = nomes();
        corDoNome = d->DBGrid1->model()->index(0, 2).data(Qt::BackgroundRole).value<QColor>();
        larguraUf = d->DBGrid1->columnWidth(3);
        for (int c = 0; c < 4; ++c)
            titulos << d->DBGrid1->model()->headerData(c, Qt::Horizontal).toString();
        // As a wildcard, the underscore would match the space of "São Luís" too; taken literally,
        // it leaves only "São_Teste". The text in capitals also shows that case does not matter.
        d->edtMunicipio->setText(QStringLiteral("SÃO_"));
        QTest::keyClick(d->edtMunicipio, Qt::Key_F3);
        literal = nomes();
        // Matched at the beginning of the name: "Teresina" has an s inside and is not listed.
        d->edtMunicipio->setText(QStringLiteral("s"));
        d->btnPesquisar->click();
        comS = nomes();
        d->edtMunicipio->setFocus();
        // Down leaves the text box for the grid, where Return will pick the current row.
        QTest::keyClick(d->edtMunicipio, Qt::Key_Down);
        QCOMPARE(d->focusWidget(), d->DBGrid1);
        d->DBGrid1->setCurrentIndex(d->DBGrid1->model()->index(0, 2));
        // Picks "São Luís", the first of the last search, and closes the window, so nothing here
        // uses d after this line.
        QTest::keyClick(d->DBGrid1, Qt::Key_Return);
    });
    sair(j->edtCodMunicipio, j->edtCep);
    QVERIFY(!frmProcMunicipios);
    QVERIFY(enterNaCaixaNaoPesquisa);
    QCOMPARE(titulos, (QStringList{QStringLiteral("Código"), QStringLiteral("Cód. UF"),
                                   QStringLiteral("Município"), QStringLiteral("UF")}));
    QCOMPARE(todos, (QStringList{QStringLiteral("Parnaíba"), QStringLiteral("São Luís"),
                                 QStringLiteral("São_Teste"), QStringLiteral("Teresina")}));
    // 12581113 is BFF8F9 in hexadecimal; read as blue BF, green F8 and red F9, it gives the colour
    // written here in the order red, green, blue.
    QCOMPARE(corDoNome, QColor(0xF9, 0xF8, 0xBF)); // 12581113, blue-green-red
    QCOMPARE(larguraUf, 33);
    QCOMPARE(literal, QStringList{QStringLiteral("São_Teste")});
    QCOMPARE(comS, (QStringList{QStringLiteral("São Luís"), QStringLiteral("São_Teste")}));
    // The pick keeps the accents, upper-cased, and leaves the CEP alone.
    QCOMPARE(j->edtCidade->text(), QStringLiteral("SÃO LUÍS"));
    QCOMPARE(j->edtUf->text(), QStringLiteral("MA"));
    QCOMPARE(j->edtCodMunicipio->text(), QStringLiteral("2111300"));
    // Unlike leaving the field with a known code, which puts the municipality's CEP in place of
    // the typed one.
    QCOMPARE(j->edtCep->valor(), QStringLiteral("11.111-111"));

    // Esc closes the window without a pick.
    j->edtCodMunicipio->setText(QStringLiteral("998"));
    m_roteiro->respostas = {Dialogos::Botao::Sim};
    quandoAbrir<TfrmProcMunicipios>(frmProcMunicipios, [](TfrmProcMunicipios *d) {
        QTest::keyClick(d->edtMunicipio, Qt::Key_F3);
        QTest::keyClick(d->edtMunicipio, Qt::Key_Escape);
    });
    sair(j->edtCodMunicipio, j->edtCep);
    QVERIFY(!frmProcMunicipios);
    QCOMPARE(j->edtCidade->text(), QStringLiteral("SÃO LUÍS"));
    // The code typed stays although it is unknown, and the city is still that of the former pick.
    QCOMPARE(j->edtCodMunicipio->text(), QStringLiteral("998"));
}

namespace {

// The sheet as the spreadsheet reader sees it: every cell's value and type, the header's
// style and the column widths.
QJsonObject lerPlanilha(const QString &arquivo)
{
    // Run by Python with openpyxl, a reader independent of the program that wrote the file. It
    // prints a single JSON object: data_type is "s" for text and "f" for a formula, and chr(65 +
    // i) goes from column A to column M.
    const char *programa = R"(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.active
h = ws['A1']
print(json.dumps({
  'linhas': [[[c.value, c.data_type] for c in row] for row in ws.iter_rows()],
  'larguras': [ws.column_dimensions[chr(65 + i)].width for i in range(13)],
  'fonte': [h.font.name, h.font.sz, h.font.b, h.font.i, h.font.color.rgb],
  'fundo': [h.fill.fill_type, h.fill.fgColor.rgb],
  'estiloM1': [ws['M1'].font.b, ws['M1'].fill.fgColor.rgb],
}))
)";
    QProcess p;
    // With -c the script comes as an argument, and the file that follows it becomes sys.argv[1].
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(programa), arquivo});
    // A Python that does not start, takes over a minute or ends with an error gives an empty
    // object and its messages in the log; the callers then fail on what they expected to find.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

} // namespace

void TstCadClientes::exportar()
{
    membros();
    // A name that begins with "=" could be stored as a formula, and a CNPJ of "00123" could lose
    // its zeros as a number. Both have to come out exactly as typed.
    QCOMPARE(m_banco->executar(QStringLiteral(
                 "INSERT INTO cadcliente (cliente, cnpj, cpf, endereco, numero, bairro, cidade, uf, cep, "
                 "tel1, tel2, "
                 "tel3, dtnascimento, usuario) VALUES ('=HYPERLINK(\"http://x\",\"y\")', '00123', "
                 "'123.456.789-09', "
                 "'RUA D', '7', 'CENTRO', 'ALTOS', 'PI', '64.000-000', '(86)9000-0000', '(  )    -    ', "
                 "'(  )    -    ', '2001-02-03', 'DEMO')")),
             QString());
    // Created before the export, so that the request to open the spreadsheet lands here and starts
    // no program.
    Desktop desktop;
    auto j = abrir();
    QVERIFY(j);
    j->edtPesquisa->setText(QStringLiteral("ANA")); // the export lists every member of the mode
    j->btnExportar->click();
    QCOMPARE(m_roteiro->textos(), QStringList{});
    QVERIFY(j->edtPesquisa->text().isEmpty());
    QVERIFY(!j->pbExportacao->isVisible());
    const QString arquivo = j->ultimaPlanilha();
    // Only the beginning of the name is compared, as what follows the time may vary to keep names
    // distinct.
    QVERIFY(
        arquivo.startsWith(m_ambiente.pastaDeDados() + QStringLiteral("/dados/Membros 2026-12-14 10.30.00")));
    QCOMPARE(desktop.abertos, QList<QUrl>{QUrl::fromLocalFile(arquivo)});
    // Personal data: the data folder made for it and the spreadsheet are the owner's alone.
    QCOMPARE(modoDoArquivo(m_ambiente.pastaDeDados() + QStringLiteral("/dados")), QStringLiteral("700"));
    QCOMPARE(modoDoArquivo(arquivo), QStringLiteral("600"));

    const QJsonObject planilha = lerPlanilha(arquivo);
    QVERIFY(!planilha.isEmpty());
    // The header and the four members of DEMO.
    const QJsonArray linhas = planilha[QStringLiteral("linhas")].toArray();
    QCOMPARE(linhas.size(), 5);
    QStringList cabecalho;
    for (const auto c : linhas.at(0).toArray())
        cabecalho << c.toArray().at(0).toString();
    QCOMPARE(cabecalho, (QStringList{"CNPJ", "CPF", "CLIENTE", "ENDERECO", "NUMERO", "BAIRRO", "CIDADE", "UF",
                                     "CEP", "TEL1", "TEL2", "TEL3", "NASCIMENTO"}));
    // Gives the texts of one row or, if a filled cell is not text, a single entry with its type,
    // such as "tipo f". The comparison that fails then says what was found instead of text.
    auto linha = [&](int l) {
        QStringList valores;
        for (const auto c : linhas.at(l).toArray()) {
            const QJsonArray celula = c.toArray();
            // Every cell holding something is a string cell, nothing else.
            if (!celula.at(0).isNull() && celula.at(1).toString() != QLatin1String("s"))
                return QStringList{QStringLiteral("tipo ") + celula.at(1).toString()};
            valores << celula.at(0).toString();
        }
        return valores;
    };
    // Ordered by name, as the "Nome" mode lists them.
    QCOMPARE(linha(1), (QStringList{"00123", "123.456.789-09", "=HYPERLINK(\"http://x\",\"y\")", "RUA D", "7",
                                    "CENTRO", "ALTOS", "PI", "64.000-000", "(86)9000-0000", "(  )    -    ",
                                    "(  )    -    ", "03/02/2001"}));
    // "=" sorts before the letters, so the formula-like name took row 1 and ANA follows it.
    QCOMPARE(linha(2).at(2), QStringLiteral("ANA SOUZA"));
    QCOMPARE(linha(2).at(12), QStringLiteral("14/03/2012"));
    QCOMPARE(linha(3).at(2), QStringLiteral("ANALU PAZ"));
    QCOMPARE(linha(4).at(2), QStringLiteral("BRUNO 100% _X"));

    const QJsonArray larguras = planilha[QStringLiteral("larguras")].toArray();
    // One width for each column from A to M, compared with a tolerance of less than one unit
    // instead of exactly.
    const double esperadas[] = {12, 12, 42, 42, 12, 20, 12, 12, 12, 12, 12, 12, 12};
    for (int c = 0; c < 13; ++c)
        QVERIFY2(qAbs(larguras.at(c).toDouble() - esperadas[c]) < 1, qPrintable(QString::number(c)));
    // openpyxl gives colours as alpha, red, green and blue: FFFFFF00 is opaque yellow, and the
    // FF000000 of the background is opaque black.
    QCOMPARE(planilha[QStringLiteral("fonte")].toArray(),
             (QJsonArray{QStringLiteral("Verdana"), 10, true, true, QStringLiteral("FFFFFF00")}));
    QCOMPARE(planilha[QStringLiteral("fundo")].toArray(),
             (QJsonArray{QStringLiteral("solid"), QStringLiteral("FF000000")}));
    // M1 is the last cell of the header, so the style reaches all the way and is not confined to
    // A1.
    QCOMPARE(planilha[QStringLiteral("estiloM1")].toArray(), (QJsonArray{true, QStringLiteral("FF000000")}));

    // A second export goes to a new file.
    j->btnExportar->click();
    // The clock is frozen, so both exports have the same time in their names and something else
    // must tell them apart. The first file has to survive the second export.
    QVERIFY(j->ultimaPlanilha() != arquivo);
    QVERIFY(QFileInfo::exists(arquivo));
}

void TstCadClientes::exportarSemMembros()
{
    membros();
    Desktop desktop;
    auto j = abrir();
    QVERIFY(j);
    // Ticking the box chooses ALTOS, the first city, and that filter remains when the mode changes
    // below.
    j->chkFiltrarCidade->click();
    j->rgFiltros->button(6)->click();
    j->btnExportar->click();
    const QJsonObject planilha = lerPlanilha(j->ultimaPlanilha());
    // ALTOS has one member, found by "Telefone" with an empty text.
    QCOMPARE(planilha[QStringLiteral("linhas")].toArray().size(), 2);
    // The login changes with the window already open, so the next searches must read it anew.
    // Nobody belongs to this one.
    sessao().UsuarioLogado = QStringLiteral("NINGUEM");
    j->chkFiltrarCidade->click();
    j->btnExportar->click();
    QCOMPARE(m_roteiro->textos(), QStringList{});
    QCOMPARE(j->lblQuantidade->text(), QStringLiteral("0"));
    // With no member to list, the file is still written, with the header alone and no box shown.
    QCOMPARE(lerPlanilha(j->ultimaPlanilha())[QStringLiteral("linhas")].toArray().size(), 1);
}

void TstCadClientes::exportarSemProgramaDizOnde()
{
    membros();
    auto j = abrir();
    QVERIFY(j);
    // No program opens the spreadsheet here (no handler on this platform): the operator is told
    // where it went and may open its folder.
    std::unique_ptr<Desktop> desktop;
    m_roteiro->respostas << Dialogos::Botao::Sim;
    // Called as each box is shown. Creating the handler only at the question makes the first
    // request, for the spreadsheet, find nobody to take it, while the second, for the folder, is
    // recorded.
    m_roteiro->aoMostrar = [&](const DialogosRoteirizados::Registro &r) {
        if (r.tipo == DialogosRoteirizados::Registro::Tipo::Pergunta)
            desktop = std::make_unique<Desktop>();
    };
    j->btnExportar->click();
    const QString arquivo = j->ultimaPlanilha();
    QVERIFY(QFileInfo::exists(arquivo));
    QCOMPARE(m_roteiro->registros.size(), 1);
    QCOMPARE(m_roteiro->registros.first().tipo, DialogosRoteirizados::Registro::Tipo::Pergunta);
    QVERIFY2(m_roteiro->registros.first().texto.contains(QDir::toNativeSeparators(arquivo)),
             qPrintable(m_roteiro->registros.first().texto));
    QVERIFY(desktop);
    // Only the folder: the request for the file itself came before the handler existed.
    QCOMPARE(desktop->abertos, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(arquivo).absolutePath())});
    // The function holds references to local variables of this test, so it is removed before they
    // go out of scope.
    m_roteiro->aoMostrar = nullptr;
}

void TstCadClientes::paginas_data()
{
    QTest::addColumn<QString>("botao");
    QTest::addColumn<QString>("chave");
    QTest::addColumn<QString>("endereco");
    // Whether the configured address may be opened. When it may not, a box must name the
    // configuration key that holds it.
    QTest::addColumn<bool>("aberta");
    QTest::newRow("CEP") << QStringLiteral("btnCorreios") << QStringLiteral("Paginas/CEP")
                         << QStringLiteral("https://buscacep.example/") << true;
    QTest::newRow("CPF") << QStringLiteral("btnReceita") << QStringLiteral("Paginas/CPF")
                         << QStringLiteral("http://cpf.example/consulta") << true;
    QTest::newRow("vazia") << QStringLiteral("btnCorreios") << QStringLiteral("Paginas/CEP") << QString()
                           << false;
    // The Desktop object also takes file addresses, so an empty record here means that the window
    // refused the address and not that nobody was listening. The next row does the same with a
    // path that has no scheme.
    QTest::newRow("arquivo") << QStringLiteral("btnReceita") << QStringLiteral("Paginas/CPF")
                             << QStringLiteral("file:///bin/sh") << false;
    QTest::newRow("programa") << QStringLiteral("btnReceita") << QStringLiteral("Paginas/CPF")
                              << QStringLiteral("/usr/bin/xterm") << false;
}

void TstCadClientes::paginas()
{
    QFETCH(QString, botao);
    QFETCH(QString, chave);
    QFETCH(QString, endereco);
    QFETCH(bool, aberta);
    // Set before the window is created. The temporary behind constData() lasts until the end of
    // this statement, so it must not be kept in a variable.
    configuracao().definir(chave.toLatin1().constData(), endereco);
    Desktop desktop;
    auto j = abrir();
    QVERIFY(j);
    j->findChild<QPushButton *>(botao)->click();
    if (aberta) {
        QCOMPARE(desktop.abertos, QList<QUrl>{QUrl(endereco)});
        QCOMPARE(m_roteiro->textos(), QStringList{});
    } else {
        QVERIFY(desktop.abertos.isEmpty());
        QCOMPARE(m_roteiro->registros.size(), 1);
        QVERIFY(m_roteiro->ultimoTexto().contains(chave));
    }
}

void TstCadClientes::operadoras()
{
    auto j = abrir();
    QVERIFY(j);
    // The operator's menu opens only while a member is being included or changed.
    QVERIFY(!j->btnOpTel2->isEnabled());
    j->btnNovo->click();
    QVERIFY(j->btnOpTel2->isEnabled());
    QStringList itens;
    for (QAction *a : j->mnuOpTel2->actions())
        itens << a->text();
    QCOMPARE(itens, (QStringList{"Claro", "Embratel", "Nextel", "Oi", "TIM", "Vivo"}));
    // Position 4 counts from zero, so this is the fifth item of the list above.
    j->mnuOpTel2->actions().at(4)->trigger();
    QCOMPARE(j->lblOpTel2->text(), QStringLiteral("TIM"));
    // Each phone has its own label: choosing for the second leaves the first empty.
    QVERIFY(j->lblOpTel1->text().isEmpty());
    preencher(j);
    j->btnSalvar->click();
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT OpTel2 FROM cadcliente")).toString(),
             QStringLiteral("TIM"));
}

void TstCadClientes::tracarMapa_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("origem");
    const QString segunda = QStringLiteral("Avenida Frei Serafim , 2280 , Teresina , PI");
    // The login is compared with the document by its digits: 12345678000195 finds the row stored
    // as 12.345.678/0001-95.
    QTest::newRow("a organização do login, documento mascarado") << "12345678000195" << segunda;
    QTest::newRow("a organização do login, documento só de dígitos")
        << "23456789000106" << QStringLiteral("Rua Tres , 3 , Picos , PI");
    // Another organisation's address is never the origin: "De" stays for the operator.
    QTest::newRow("login sem organização: vazio") << "99999999000199" << QString();
    // A login that is no CNPJ: the row whose document is its key.
    QTest::newRow("login sem dígitos: a linha da sua chave")
        << "DEMO" << QStringLiteral("Rua Quatro , 4 , Teresina , PI");
    // One row has this word as its trade name, but only the document ties a login to an
    // organisation.
    QTest::newRow("outro login sem dígitos: vazio") << "ESCOLA" << QString();
}

void TstCadClientes::tracarMapa()
{
    QFETCH(QString, login);
    QFETCH(QString, origem);
    // Without a network the window stops at its own warning before asking for a route, so there
    // would be nothing to compare and the test is skipped, not failed.
    if (!TfrmModelo::InternetConectada())
        QSKIP("this machine reports no network, so the window stops at \"Não há sinal de internet\"");
    // The first row is never the expected origin, so a search that simply took the first
    // organisation would fail in every case.
    QCOMPARE(m_banco->executar(QStringLiteral(
                 "INSERT INTO cadempresa (fantasia, cnpj, endereco, numero, cidade, uf) VALUES "
                 "('Primeira', '98.765.432/0001-10', 'Rua Um', '10', 'Parnaíba', 'PI'), "
                 "('Sem documento', '', 'Rua Dois', '2', 'Floriano', 'PI'), "
                 "('Escola', '12.345.678/0001-95', 'Avenida Frei Serafim', '2280', 'Teresina', 'PI'), "
                 "('Terceira', '23456789000106', 'Rua Tres', '3', 'Picos', 'PI'), "
                 "('Demonstração', 'DEMO', 'Rua Quatro', '4', 'Teresina', 'PI')")),
             QString());
    sessao().UsuarioLogado = login;
    QStringList pedidos;
    // Takes the place of drawing the route and keeps the two addresses, origin first.
    ganchosMembros().tracarMapa = [&](QWidget *, const QString &de, const QString &ate) {
        pedidos << de << ate;
    };
    // The hook outlives the test and refers to the local list. Declared after that list, this
    // guard runs before it is destroyed, even when a check fails.
    auto restaurar = qScopeGuard([] { ganchosMembros().tracarMapa = nullptr; });
    auto j = abrir();
    QVERIFY(j);
    QVERIFY(j->btnMapa->isEnabled());
    // The window is only browsing here. setText() works on a disabled field too, and the button
    // builds the destination from what the fields show.
    j->edtEndereco->setText(QStringLiteral("RUA DAS FLORES"));
    j->edtNumero->setText(QStringLiteral("12"));
    j->edtCidade->setText(QStringLiteral("Teresina"));
    j->edtUf->setText(QStringLiteral("PI"));
    j->btnMapa->click();
    QCOMPARE(m_roteiro->textos(), QStringList{});
    // The parts are joined with a space on both sides of each comma. An empty origin is still
    // passed on, for the operator to fill in.
    QCOMPARE(pedidos, (QStringList{origem, QStringLiteral("RUA DAS FLORES , 12 , Teresina , PI")}));
}

// Provides main() with a QApplication, which the windows need. The moc output included after it is
// required because the Q_OBJECT classes are declared in this source and not in a header.
QTEST_MAIN(TstCadClientes)
#include "tst_cadclientes.moc"
