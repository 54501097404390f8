/*
 * Gives tests databases and servers that they can change freely. A TestDatabase drops and
 * recreates its database over an administrative connection, points the program's settings and
 * connection at it, and then loads as much schema and data as asked; its destructor undoes this. A
 * ServidorPrivado drives a script that starts and stops a server in a temporary folder, and asks
 * it questions over short-lived connections. Constructors report failure through ok() and erro(),
 * so a test checks ok() before it goes on.
 */
#include "TestDatabase.h"

#include "Conexao.h"
#include "Esquema.h"
#include "Relogio.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>

namespace {
// The port is appended to this, which gives each server an administrative connection of its own.
const QString kAdministracao = QStringLiteral("varuno_teste_admin");
}

QString TestDatabase::pastaServidor()
{
    return qEnvironmentVariable("VARUNO_TEST_DB_DIR");
}

// Gives 0 when the port file is missing or holds no number, which the constructor takes as no
// server.
int TestDatabase::porta()
{
    QFile f(pastaServidor() + QStringLiteral("/port"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().trimmed().toInt();
}

QSqlDatabase TestDatabase::administracao()
{
    return administracao(porta());
}

QSqlDatabase TestDatabase::administracao(int porta)
{
    const QString nome = kAdministracao + QString::number(porta);
    if (QSqlDatabase::contains(nome)) {
        // With false, database() does not try to open the connection itself; the test below
        // decides whether it has to be opened again.
        QSqlDatabase db = QSqlDatabase::database(nome, false);
        // A server restarted by a test leaves this connection dead.
        if (!db.isOpen() || !QSqlQuery(db).exec(QStringLiteral("DO 1"))) {
            db.close();
            db.open();
        }
        return db;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), nome);
    db.setHostName(QStringLiteral("127.0.0.1"));
    db.setPort(porta);
    db.setUserName(QStringLiteral("root"));
    // The result is left for the caller to read from isOpen() and lastError().
    db.open();
    return db;
}

// Without `servidor` the suite's shared server is used. A private server that failed to start has
// port 0 and ends in the error branch below.
TestDatabase::TestDatabase(const QString &nome, Conteudo conteudo, const ServidorPrivado *servidor)
    : TestDatabase(nome, conteudo, servidor ? servidor->porta() : porta())
{
}

TestDatabase::TestDatabase(const QString &nome, Conteudo conteudo, int porta)
    : m_porta(porta), m_nome(QStringLiteral("t_") + nome),
      m_cfg(QStringLiteral("/nonexistent/varuno.conf"))
{
    // The login sets the workstation's clock from the server's; no test may touch the
    // machine's clock.
    Relogio::definirAjuste([](const QDateTime &) {});
    if (m_porta == 0) {
        m_erro = QStringLiteral("servidor de teste não encontrado em %1").arg(pastaServidor());
        return;
    }
    QSqlDatabase adm = administracao(m_porta);
    if (!adm.isOpen()) {
        m_erro = adm.lastError().text();
        return;
    }
    QSqlQuery q(adm);
    // A run that was broken off may have left the database behind. If this drop fails, the CREATE
    // that follows fails too and reports it.
    q.exec(QStringLiteral("DROP DATABASE IF EXISTS ") + Esquema::identificador(m_nome));
    if (!q.exec(QStringLiteral("CREATE DATABASE ") + Esquema::identificador(m_nome) +
                QStringLiteral(" DEFAULT CHARACTER SET latin1"))) {
        m_erro = q.lastError().text();
        return;
    }
    m_cfg.definir("Banco/Host", QStringLiteral("127.0.0.1"));
    m_cfg.definir("Banco/Porta", QString::number(m_porta));
    m_cfg.definir("Banco/Usuario", QStringLiteral("root"));
    m_cfg.definir("Banco/Senha", QString());
    m_cfg.definir("Banco/Nome", m_nome);
    m_cfg.definir("Seguranca/ChaveAES", QStringLiteral("4711"));
    m_cfg.definir("Seguranca/SenhaInicial", QStringLiteral("123"));
    m_cfg.definir("Pastas/Dados", QCoreApplication::applicationDirPath() + QStringLiteral("/dados-") + nome);
    // Handed over before the connection is opened and the schema brought up.
    definirConfiguracao(m_cfg);
    if (!Conexao::abrir(m_cfg, &m_erro))
        return;
    // Demo passes through here as well, since its script needs the tables.
    if (conteudo != Conteudo::Vazio) {
        try {
            Esquema::atualizar();
        } catch (const Conexao::ErroBanco &e) {
            m_erro = e.mensagem();
            return;
        }
    }
    if (conteudo == Conteudo::Demo) {
        // A user variable belongs to its session, so it must be set on the same connection that
        // runs the script; both go through db().
        executar(QStringLiteral("SET @chave = ?"), {m_cfg.chaveAES()});
        const QStringList erros =
            Esquema::executarScript(db(), Esquema::scriptEmbutido(QStringLiteral("demo.sql")));
        if (!erros.isEmpty()) {
            m_erro = erros.join(QLatin1Char('\n'));
            return;
        }
    }
    // Reached only when each step asked for has succeeded; the early returns leave m_ok false and
    // the reason in m_erro.
    m_ok = true;
}

// The inner block ends the local handle before removeDatabase(), which warns about a connection
// still in use. This also runs after a constructor that stopped early, when the connection may not
// exist, hence isValid().
TestDatabase::~TestDatabase()
{
    {
        QSqlDatabase d = QSqlDatabase::database(Conexao::Nome, false);
        if (d.isValid())
            d.close();
    }
    QSqlDatabase::removeDatabase(Conexao::Nome);
    QSqlQuery q(administracao(m_porta));
    q.exec(QStringLiteral("DROP DATABASE IF EXISTS ") + Esquema::identificador(m_nome));
}

QSqlDatabase TestDatabase::db() const
{
    return Conexao::banco();
}

// A failed statement and a result without rows both give an invalid QVariant, so contar() answers
// 0 for a table that cannot be read.
QVariant TestDatabase::valor(const QString &sql, const QVariantList &valores) const
{
    QSqlQuery q(db());
    q.prepare(sql);
    // Values are bound by position: the first one goes to the first "?", index 0.
    for (int i = 0; i < valores.size(); ++i)
        q.bindValue(i, valores[i]);
    if (!q.exec() || !q.next())
        return QVariant();
    return q.value(0);
}

int TestDatabase::contar(const QString &tabela) const
{
    return valor(QStringLiteral("SELECT COUNT(*) FROM ") + Esquema::identificador(tabela)).toInt();
}

QString TestDatabase::executar(const QString &sql, const QVariantList &valores) const
{
    QSqlQuery q(db());
    q.prepare(sql);
    for (int i = 0; i < valores.size(); ++i)
        q.bindValue(i, valores[i]);
    return q.exec() ? QString() : q.lastError().text();
}

namespace {

QString scriptServidor()
{
    return qEnvironmentVariable("VARUNO_SOURCE_DIR") + QStringLiteral("/scripts/mariadb-private");
}

// Writes `erro` only on failure, with the script's own output, so `erro` must not be null and an
// earlier text survives a later success. A script still running after four minutes counts as
// failed, and the QProcess destructor then kills it.
bool rodarScript(const QStringList &argumentos, QString *erro)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(scriptServidor(), argumentos);
    if (!p.waitForFinished(240000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *erro = QStringLiteral("mariadb-private %1: %2")
                    .arg(argumentos.join(QLatin1Char(' ')), QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    return true;
}

} // namespace

ServidorPrivado::ServidorPrivado(const QStringList &opcoes) : m_opcoes(opcoes)
{
    if (!m_pasta.isValid()) {
        m_erro = m_pasta.errorString();
        return;
    }
    // A port away from the range the script hands out, so that a server of another test
    // starting in parallel does not take this one's port while it is being restarted, and
    // below the system's range of ephemeral ports (32768 and up on Linux), which the suite's
    // own client connections take as their local ports. Another try on another port covers a
    // port that happens to be busy all the same.
    bool iniciado = false;
    for (int tentativa = 0; tentativa < 3 && !iniciado; ++tentativa) {
        // bounded(12000) gives 0 to 11999, so the port lies between 20000 and 31999.
        const int sugerida = 20000 + int(QRandomGenerator::global()->bounded(12000));
        iniciado = rodarScript(
            QStringList{QStringLiteral("start"), m_pasta.path(), QString::number(sugerida)} + m_opcoes,
            &m_erro);
    }
    if (!iniciado)
        return;
    // The port the script wrote down counts, not the one suggested to it.
    m_porta = portaEscrita();
    if (m_porta == 0)
        m_erro = QStringLiteral("o servidor privado não informou a porta");
}

int ServidorPrivado::portaEscrita() const
{
    QFile f(m_pasta.filePath(QStringLiteral("port")));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : 0;
}

// The body runs before the members are destroyed, so the folder still exists while the script
// stops the server in it. An error goes to a local, as nobody can ask for m_erro any more.
ServidorPrivado::~ServidorPrivado()
{
    QString erro;
    rodarScript({QStringLiteral("stop"), m_pasta.path()}, &erro);
}

// m_porta keeps its value, which lets iniciar() reuse it; ok() therefore stays true while the
// server is stopped.
bool ServidorPrivado::parar()
{
    return rodarScript({QStringLiteral("stop"), m_pasta.path()}, &m_erro);
}

bool ServidorPrivado::iniciar()
{
    return rodarScript(
        QStringList{QStringLiteral("start"), m_pasta.path(), QString::number(m_porta)} + m_opcoes, &m_erro);
}

namespace {

// Runs `sql` as root on a connection of its own to the server at `porta`; the connection is
// gone again when this returns. Returns the error text (empty on success) and, in `valor`,
// the first column of the first row.
QString consultarComoRoot(int porta, const QString &sql, const QString &banco, QVariant *valor)
{
    QString erro;
    // The name is fixed, so the connection has to be removed before the next call adds it again.
    // The block destroys the query and the handle first, as removeDatabase() requires.
    const QString nome = QStringLiteral("varuno_teste_verificacao");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), nome);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(porta);
        db.setUserName(QStringLiteral("root"));
        db.setDatabaseName(banco);
        if (!db.open()) {
            erro = db.lastError().text();
        } else {
            QSqlQuery q(db);
            if (!q.exec(sql))
                erro = q.lastError().text();
            else if (valor && q.next())
                *valor = q.value(0);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(nome);
    return erro;
}

} // namespace

// The error text is dropped here: a failed query gives an invalid QVariant, like one without rows.
QVariant ServidorPrivado::valor(const QString &sql, const QString &banco) const
{
    QVariant v;
    consultarComoRoot(m_porta, sql, banco, &v);
    return v;
}

QString ServidorPrivado::executar(const QString &sql, const QString &banco) const
{
    return consultarComoRoot(m_porta, sql, banco, nullptr);
}

QProcessEnvironment TestDatabase::ambienteDoPrograma() const
{
    // Starts from the test's own environment, so paths and library settings carry over; the
    // inserts below replace inherited values of the same names.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VARUNO_CONFIG"), QStringLiteral("/nonexistent/varuno.conf"));
    env.insert(QStringLiteral("VARUNO_BANCO_HOST"), m_cfg.bancoHost());
    env.insert(QStringLiteral("VARUNO_BANCO_PORTA"), QString::number(m_cfg.bancoPorta()));
    env.insert(QStringLiteral("VARUNO_BANCO_NOME"), m_cfg.bancoNome());
    env.insert(QStringLiteral("VARUNO_BANCO_USUARIO"), m_cfg.bancoUsuario());
    return env;
}
