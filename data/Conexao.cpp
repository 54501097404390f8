#include "Conexao.h"
#include "BibliotecaCliente.h"

#include <QElapsedTimer>
#include <QThread>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>

#include <errmsg.h>
#include <mysql.h>

namespace Conexao {

namespace {

// What the connection needs to be opened again the same way, and what it became.
struct Estado
{
    QString host;
    QString senha;
    bool tlsNecessario = false;
    bool permitirSemTLS = false;
    bool tls = false;
    bool semTLSPermitido = false;
    bool emTransacao = false;
    // The last opening failed because the server could not be reached.
    bool semServidor = false;
    // The thread that opened it: a connection serves that thread only.
    QThread *linha = nullptr;
    // Of the opening that made the connection what it is now (abertura()).
    quint64 abertura = 0;
    // Since the last statement that got through; invalid before the first and after an
    // error, when the connection is checked before the next write.
    QElapsedTimer ultimoUso;
};

// A connection idle for longer is checked before a write (a server restart or a network
// drop may have taken it meanwhile).
constexpr qint64 kOciosoMs = 10000;

// The states of every connection of the process. Threads open and use connections of their own
// (the history's lot writer, the reports' listener) while others run theirs, so the table is
// reached under its lock only. An entry is held by pointer: a thread keeps using its connection's
// state while another thread's opening grows the table, and an opening again replaces the entry
// rather than changing the one in use. The fields of a state belong to the thread that owns the
// connection; other threads read only what never changes once it is in the table (host,
// password, thread).
struct Tabela
{
    QMutex trava;
    QHash<QString, std::shared_ptr<Estado>> estados;
};

Tabela &tabela()
{
    static Tabela t;
    return t;
}

// The state of `nome`, or none when it was never opened.
std::shared_ptr<Estado> estadoDe(const QString &nome)
{
    Tabela &t = tabela();
    QMutexLocker trava(&t.trava);
    return t.estados.value(nome);
}

// The state of `nome`, made empty when it was never opened.
std::shared_ptr<Estado> estadoCriado(const QString &nome)
{
    Tabela &t = tabela();
    QMutexLocker trava(&t.trava);
    std::shared_ptr<Estado> &e = t.estados[nome];
    if (!e)
        e = std::make_shared<Estado>();
    return e;
}

// Every password of the connections opened, for cleaning a driver's text.
QStringList senhas()
{
    Tabela &t = tabela();
    QMutexLocker trava(&t.trava);
    QStringList todas;
    for (const std::shared_ptr<Estado> &e : std::as_const(t.estados))
        todas << e->senha;
    return todas;
}

const QString kSemTLS = QStringLiteral("Banco/PermitirSemTLS");

bool mesmaMaquina(const QString &host)
{
    const QString h = host.trimmed();
    if (h.isEmpty() || h.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Loopback addresses: 127.0.0.0/8 and ::1.
    static const QRegularExpression ipv4(QStringLiteral("^127(\\.\\d{1,3}){3}$"));
    static const QRegularExpression ipv6(QStringLiteral("^\\[?(0{0,4}:){2,7}0{0,3}1\\]?$"));
    return ipv4.match(h).hasMatch() || ipv6.match(h).hasMatch();
}

// Without Banco/CertificadosCA the system's own list of authorities is used where the
// platform keeps one in a file.
QString certificadosDoSistema()
{
    for (const char *caminho :
         {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt", "/etc/ssl/cert.pem"}) {
        if (QFileInfo::exists(QLatin1String(caminho)))
            return QLatin1String(caminho);
    }
    return QString();
}

// The connect options hold "KEY=value" pairs separated by ';'.
bool arquivoValido(const QString &chave, const QString &caminho, QString *erro)
{
    if (caminho.contains(QLatin1Char(';')) || caminho.contains(QLatin1Char('='))) {
        *erro = QStringLiteral("O caminho de %1 não pode conter \";\" nem \"=\": %2").arg(chave, caminho);
        return false;
    }
    if (!QFileInfo(caminho).isReadable()) {
        *erro =
            QStringLiteral("O arquivo de %1 não foi encontrado ou não pode ser lido: %2").arg(chave, caminho);
        return false;
    }
    return true;
}

QString textoDoErro(const QSqlError &e, const Estado *estado)
{
    QString texto = e.text();
    if (estado)
        texto = semSegredo(texto, estado->senha);
    return texto;
}

QString cifraDaSessao(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SHOW STATUS LIKE 'Ssl_cipher'")) || !q.next())
        return QString();
    return q.value(1).toString();
}


// The rows of the load under way, as the client library reads them from the handler.
struct Leitura
{
    const QByteArray *dados = nullptr;
    qsizetype lidos = 0;
};

// The handler the client library asks for the file of LOAD DATA LOCAL: it serves the rows of the
// load under way (its `userdata`) and never opens the file the server names; with no load under
// way it refuses.
int iniciarLeitura(void **ptr, const char *, void *userdata)
{
    *ptr = userdata;
    return userdata ? 0 : 1;
}

int lerLeitura(void *ptr, char *buf, unsigned int tamanho)
{
    auto *leitura = static_cast<Leitura *>(ptr);
    const qsizetype n = std::min<qsizetype>(tamanho, leitura->dados->size() - leitura->lidos);
    std::memcpy(buf, leitura->dados->constData() + leitura->lidos, size_t(n));
    leitura->lidos += n;
    return int(n);
}

void fimDaLeitura(void *) {}

int erroDaLeitura(void *, char *mensagem, unsigned int tamanho)
{
    std::snprintf(mensagem, tamanho, "%s", "this client sends no file to the server");
    return CR_UNKNOWN_ERROR;
}

void servirLeitura(MYSQL *alca, Leitura *leitura)
{
    mysql_set_local_infile_handler(alca, iniciarLeitura, lerLeitura, fimDaLeitura, erroDaLeitura, leitura);
}

// Opens `db` (already configured) and checks that it runs over TLS when it must. The
// client library falls back to a plain connection when the server offers no TLS; that is
// caught here and the connection closed before any statement of the system runs on it.
bool conectar(QSqlDatabase &db, Estado &estado, QString *erro)
{
    if (!db.open()) {
        const QSqlError e = db.lastError();
        estado.semServidor = erroDeConexao(e.nativeErrorCode());
        QString texto = textoDoErro(e, &estado);
        if (e.nativeErrorCode() == QLatin1String("2026"))
            texto = QStringLiteral("O certificado do servidor de banco de dados %1 não foi aceito; confira "
                                   "Banco/CertificadosCA.\n")
                        .arg(estado.host) +
                    texto;
        *erro = texto;
        return false;
    }
    estado.semServidor = false;
    // No file of this machine goes to the server: a load serves its rows from memory (carregar).
    if (MYSQL *alca = alcaDaBiblioteca(db.driver()))
        servirLeitura(alca, nullptr);
    static std::atomic<quint64> aberturas = 0;
    estado.abertura = ++aberturas;
    estado.tls = !cifraDaSessao(db).isEmpty();
    estado.semTLSPermitido = false;
    if (estado.tlsNecessario && !estado.tls) {
        if (!estado.permitirSemTLS) {
            db.close();
            *erro =
                QStringLiteral("O servidor de banco de dados %1 não ofereceu uma conexão segura (TLS), e a "
                               "conexão foi recusada. Para aceitar um servidor antigo sem TLS, ative %2.")
                    .arg(estado.host, kSemTLS);
            return false;
        }
        estado.semTLSPermitido = true;
    }
    return true;
}

// The name of the connection `qry` runs on, among those opened by abrir().
QString nomeDaConexao(const QSqlQuery &qry)
{
    QStringList daLinha;
    {
        Tabela &t = tabela();
        QMutexLocker trava(&t.trava);
        for (auto it = t.estados.cbegin(); it != t.estados.cend(); ++it) {
            if ((*it)->linha == QThread::currentThread())
                daLinha << it.key();
        }
    }
    for (const QString &nome : std::as_const(daLinha)) {
        const QSqlDatabase db = QSqlDatabase::database(nome, false);
        if (db.isValid() && db.driver() == qry.driver())
            return nome;
    }
    return QString();
}

const QString kCaiuNaTransacao =
    QStringLiteral("A conexão com o banco de dados caiu no meio de uma operação, e o servidor desfez o que "
                   "ela já tinha gravado. Confira os dados e repita a operação.");

void reabrir(const QString &nome, Estado &estado)
{
    QSqlDatabase db = QSqlDatabase::database(nome, false);
    db.close();
    QString erro;
    if (!conectar(db, estado, &erro))
        throw ErroBanco(QStringLiteral("A conexão com o banco de dados caiu e não pôde ser refeita. ") +
                            textoSemServidor(estado.host),
                        erro);
}

// The sessions that met in a conflict would meet again at once: each waits a little, more
// each time, and at random, so that they run one after the other.
void pausaDeConflito(int vez)
{
    const int teto = std::min(5 << std::min(vez, 6), 320);
    QThread::msleep(1 + QRandomGenerator::global()->bounded(teto));
}

// A connection found gone inside a transaction: the server has undone the transaction's work.
// The connection is reopened for what comes next and the loss reported.

[[noreturn]] void perderTransacao(const QString &nome, Estado &estado, bool incerto)
{
    estado.emTransacao = false;
    reabrir(nome, estado);
    throw ErroBanco(kCaiuNaTransacao, incerto);
}

// A connection left closed (a reopen that failed while the server was away) is opened
// again before the next statement.
void garantirAberta(const QString &nome, Estado &estado)
{
    if (QSqlDatabase::database(nome, false).isOpen())
        return;
    estado.ultimoUso.invalidate();
    if (estado.emTransacao)
        perderTransacao(nome, estado, false);
    reabrir(nome, estado);
}

// Before a write on a connection that was idle or met an error: a cheap statement tells
// whether it still stands. A connection in steady use needs no check: a write found gone
// before it ran (its preparation failed) is run again on a new connection. Inside a
// transaction, checked when it began, no check either: a connection gone cannot be replaced
// there, and the write's preparation finds that out just as well.
void garantirConexao(const QString &nome, Estado &estado)
{
    garantirAberta(nome, estado);
    if (estado.emTransacao || (estado.ultimoUso.isValid() && !estado.ultimoUso.hasExpired(kOciosoMs)))
        return;
    QSqlQuery teste(QSqlDatabase::database(nome, false));
    if (teste.exec(QStringLiteral("DO 1")) || !erroDeConexao(teste.lastError().nativeErrorCode())) {
        estado.ultimoUso.start();
        return;
    }
    teste.finish();
    if (estado.emTransacao)
        perderTransacao(nome, estado, false);
    reabrir(nome, estado);
}

// A write is always prepared first, so that a connection found gone then leaves no doubt:
// the statement never ran. A statement the server cannot prepare runs as it is, and so does a
// write given `comoTexto` (executarTexto).
bool rodar(QSqlQuery &qry, const QString &sql, const QVariantList &valores, Tipo tipo, bool comoTexto,
           bool *preparado)
{
    qry.finish();
    *preparado = true;
    if (valores.isEmpty() && (tipo == Tipo::Leitura || comoTexto))
        return qry.exec(sql);
    if (!qry.prepare(sql)) {
        if (valores.isEmpty() && qry.lastError().nativeErrorCode() == QLatin1String("1295")) {
            qry.finish();
            return qry.exec(sql);
        }
        *preparado = false;
        return false;
    }
    for (int i = 0; i < valores.size(); ++i)
        qry.bindValue(i, valores.at(i));
    return qry.exec();
}

} // namespace

MYSQL *alcaDaBiblioteca(const QSqlDriver *driver)
{
    if (!driver || !driver->isOpen())
        return nullptr;
    const QVariant alca = driver->handle();
    // Qt's driver names the handle's type by the client library's structure.
    if (!alca.isValid() ||
        (qstrcmp(alca.typeName(), "MYSQL*") != 0 && qstrcmp(alca.typeName(), "st_mysql*") != 0))
        return nullptr;
    return *static_cast<MYSQL *const *>(alca.constData());
}

QString semSegredo(const QString &texto, const QString &segredo)
{
    if (segredo.isEmpty())
        return texto;
    QString limpo = texto;
    limpo.replace(segredo, QStringLiteral("****"));
    return limpo;
}

QString textoSemServidor(const QString &host)
{
    const QString onde = host.trimmed().isEmpty() ? QString() : QStringLiteral(" (%1)").arg(host.trimmed());
    return QStringLiteral("Verifique se o servidor de banco de dados%1 está ligado e em funcionamento e se a "
                          "rede até ele está funcionando; depois repita a operação.")
        .arg(onde);
}

ErroBanco erroDoDriver(const QSqlError &erro, const QString &host)
{
    QString detalhes = erro.text();
    for (const QString &senha : senhas())
        detalhes = semSegredo(detalhes, senha);
    if (erroDeConexao(erro.nativeErrorCode()))
        return ErroBanco(QStringLiteral("Não foi possível falar com o servidor de banco de dados. ") +
                             textoSemServidor(host),
                         detalhes);
    if (erroDeConflito(erro.nativeErrorCode()))
        return ErroBanco(
                   QStringLiteral("O banco de dados desfez a operação por um conflito com outra estação "
                                  "ou outro servidor do cluster. Repita a operação."),
                   detalhes)
            .comConflito(true);
    // A refusal raised on purpose on the server (a trigger's SIGNAL) words its own reason.
    if (erro.nativeErrorCode() == QLatin1String("1644"))
        return ErroBanco(QStringLiteral("O banco de dados recusou a operação: ") + erro.databaseText(), detalhes);
    return ErroBanco(QStringLiteral("O banco de dados não aceitou a operação. Se o erro se repetir, informe o "
                                    "suporte técnico com o texto de \"Detalhes\"."),
                     detalhes);
}

bool emCluster(const QString &nome)
{
    // Asked of information_schema: a server without the variable (MySQL) is no such node.
    QSqlQuery qry = consulta(nome,
                             QStringLiteral("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_VARIABLES "
                                            "WHERE VARIABLE_NAME = 'WSREP_ON'"),
                             {}, Tipo::Leitura);
    return qry.next() && qry.value(0).toString().compare(QLatin1String("ON"), Qt::CaseInsensitive) == 0;
}

bool erroDeConflito(const QString &codigoNativo)
{
    return codigoNativo.trimmed() == QLatin1String("1213");
}

bool erroDeConexao(const QString &codigoNativo)
{
    // 2002/2003: cannot reach the server; 2006: server gone away; 2013/2055: lost during a
    // statement; 1053: server shutting down; 1927: connection killed; 4031: idle time-out.
    static const QStringList codigos = {
        QStringLiteral("2002"), QStringLiteral("2003"), QStringLiteral("2006"), QStringLiteral("2013"),
        QStringLiteral("2055"), QStringLiteral("1053"), QStringLiteral("1927"), QStringLiteral("4031")};
    return codigos.contains(codigoNativo.trimmed());
}

bool abrir(const Configuracao &cfg, QString *erro, const QString &nome)
{
    QString semErro;
    if (!erro)
        erro = &semErro;
    QSqlDatabase db = QSqlDatabase::contains(nome)
                          ? QSqlDatabase::database(nome, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), nome);
    if (!db.isValid()) {
        *erro = QStringLiteral("O driver QMYSQL do Qt não está instalado.");
        return false;
    }
    db.close();
    if (const std::shared_ptr<Estado> antes = estadoDe(nome))
        antes->semServidor = false;
    auto novo = std::make_shared<Estado>();
    Estado &estado = *novo;
    estado.host = cfg.bancoHost();
    estado.senha = cfg.bancoSenha();
    estado.tlsNecessario = !mesmaMaquina(estado.host) || cfg.bancoExigirTLS();
    estado.permitirSemTLS = cfg.bancoPermitirSemTLS();

    // The time-outs of reads and writes end a statement cut by a network drop instead of
    // leaving the window hanging on a dead socket.
    QStringList opcoes = {QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=30"),
                          QStringLiteral("MYSQL_OPT_READ_TIMEOUT=120"),
                          QStringLiteral("MYSQL_OPT_WRITE_TIMEOUT=60"), QStringLiteral("CLIENT_COMPRESS")};
    if (estado.tlsNecessario) {
        QString ca = cfg.bancoCertificadosCA();
        if (ca.isEmpty())
            ca = certificadosDoSistema();
        if (ca.isEmpty() && !estado.permitirSemTLS) {
            *erro = QStringLiteral(
                        "O servidor de banco de dados %1 não está nesta máquina: a conexão precisa de TLS. "
                        "Informe em Banco/CertificadosCA o arquivo da autoridade que assina o "
                        "certificado do servidor.")
                        .arg(estado.host);
            return false;
        }
        if (!ca.isEmpty()) {
            if (!arquivoValido(QStringLiteral("Banco/CertificadosCA"), ca, erro))
                return false;
            opcoes << QStringLiteral("SSL_CA=") + ca;
        }
        const QString certificado = cfg.bancoCertificadoCliente();
        const QString chave = cfg.bancoChaveCliente();
        if (certificado.isEmpty() != chave.isEmpty()) {
            *erro =
                QStringLiteral("Banco/CertificadoCliente e Banco/ChaveCliente vão juntos: informe os dois.");
            return false;
        }
        if (!certificado.isEmpty()) {
            if (!arquivoValido(QStringLiteral("Banco/CertificadoCliente"), certificado, erro) ||
                !arquivoValido(QStringLiteral("Banco/ChaveCliente"), chave, erro))
                return false;
            opcoes << QStringLiteral("SSL_CERT=") + certificado << QStringLiteral("SSL_KEY=") + chave;
        }
    }
    db.setHostName(estado.host);
    db.setDatabaseName(cfg.bancoNome());
    db.setUserName(cfg.bancoUsuario());
    db.setPassword(cfg.bancoSenha());
    db.setPort(cfg.bancoPorta());
    db.setConnectOptions(opcoes.join(QLatin1Char(';')));
    const bool ok = conectar(db, estado, erro);
    estado.linha = QThread::currentThread();
    {
        Tabela &t = tabela();
        QMutexLocker trava(&t.trava);
        t.estados.insert(nome, std::move(novo));
    }
    return ok;
}

QSqlDatabase banco(const QString &nome)
{
    return QSqlDatabase::database(nome, false);
}

quint64 abertura(const QString &nome)
{
    const std::shared_ptr<Estado> e = estadoDe(nome);
    return e ? e->abertura : 0;
}

QString literal(const QVariant &valor, const QString &nome)
{
    const bool texto = valor.typeId() == QMetaType::QString;
    if (valor.isNull() || (texto && valor.toString().isNull()))
        return QStringLiteral("NULL");
    const QSqlDriver *driver = banco(nome).driver();
    if (!driver || !driver->isOpen())
        throw ErroBanco(QStringLiteral("A conexão com o banco de dados não está aberta."));
    // The driver escapes bytes through the client library (mysql_real_escape_string), which
    // knows the connection's character set and whether the server takes backslashes as escapes;
    // the text goes as UTF-8, the character set the driver gives the connection.
    QSqlField campo(QString(), texto ? QMetaType::fromType<QByteArray>() : valor.metaType());
    campo.setValue(texto ? QVariant(valor.toString().toUtf8()) : valor);
    return driver->formatValue(campo);
}

bool faltouServidor(const QString &nome)
{
    const std::shared_ptr<Estado> e = estadoDe(nome);
    return e && e->semServidor;
}

bool semTLSPermitido(const QString &nome)
{
    const std::shared_ptr<Estado> e = estadoDe(nome);
    return e && e->semTLSPermitido;
}

bool usaTLS(const QString &nome)
{
    const std::shared_ptr<Estado> e = estadoDe(nome);
    return e && e->tls;
}

namespace {

void executar(QSqlQuery &qry, const QString &sql, const QVariantList &valores, Tipo tipo, bool comoTexto,
              const std::function<void()> &antes = {})
{
    const QString nome = nomeDaConexao(qry);
    const std::shared_ptr<Estado> dono = nome.isEmpty() ? nullptr : estadoDe(nome);
    Estado *estado = dono.get();
    if (estado) {
        if (tipo == Tipo::Escrita)
            garantirConexao(nome, *estado);
        else
            garantirAberta(nome, *estado);
    }
    for (int tentativa = 0;; ++tentativa) {
        bool preparado = true;
        if (antes)
            antes();
        if (rodar(qry, sql, valores, tipo, comoTexto, &preparado)) {
            if (estado)
                estado->ultimoUso.start();
            return;
        }
        const QSqlError e = qry.lastError();
        const QString texto = textoDoErro(e, estado);
        if (estado)
            estado->ultimoUso.invalidate();
        if (!estado || !erroDeConexao(e.nativeErrorCode()))
            throw ErroBanco(erroDoDriver(e, estado ? estado->host : QString()).resumo(), texto)
                .comConflito(erroDeConflito(e.nativeErrorCode()));
        // A statement that was only being prepared never ran: it may go again.
        const bool rodou = preparado;
        qry.finish();
        if (estado->emTransacao)
            perderTransacao(nome, *estado, tipo == Tipo::Escrita && rodou);
        if (tipo == Tipo::Escrita && rodou)
            throw ErroBanco(
                QStringLiteral("A conexão com o banco de dados caiu durante uma gravação, e não se sabe "
                               "se ela foi feita. Confira antes de repetir a operação."),
                texto, true);
        if (tentativa > 0)
            throw ErroBanco(QStringLiteral("A conexão com o banco de dados caiu outra vez. ") +
                                textoSemServidor(estado->host),
                            texto);
        reabrir(nome, *estado);
    }
}

} // namespace

void executar(QSqlQuery &qry, const QString &sql, const QVariantList &valores, Tipo tipo)
{
    executar(qry, sql, valores, tipo, false);
}

QSqlQuery consulta(const QString &nome, const QString &sql, const QVariantList &valores, Tipo tipo)
{
    QSqlQuery qry(banco(nome));
    executar(qry, sql, valores, tipo);
    return qry;
}

void executarTexto(QSqlQuery &qry, const QString &sql)
{
    executar(qry, sql, {}, Tipo::Escrita, true);
}

Carga &Carga::texto(const QString &valor)
{
    if (valor.isNull())
        return nulo();
    separar();
    const QByteArray bytes = valor.toUtf8();
    for (const char c : bytes) {
        switch (c) {
        case '\\':
            m_dados += "\\\\";
            break;
        case '\t':
            m_dados += "\\t";
            break;
        case '\n':
            m_dados += "\\n";
            break;
        case '\r':
            m_dados += "\\r";
            break;
        case '\0':
            m_dados += "\\0";
            break;
        default:
            m_dados += c;
        }
    }
    return *this;
}

Carga &Carga::numero(qlonglong valor)
{
    separar();
    m_dados += QByteArray::number(valor);
    return *this;
}

Carga &Carga::nulo()
{
    separar();
    m_dados += "\\N";
    return *this;
}

Carga &Carga::juntar(const Carga &partes)
{
    if (partes.m_dados.isEmpty() && partes.m_noInicio)
        return *this;
    separar();
    m_dados += partes.m_dados;
    return *this;
}

void Carga::separar()
{
    if (!m_noInicio)
        m_dados += '\t';
    m_noInicio = false;
}

void Carga::fimDaLinha()
{
    m_dados += '\n';
    ++m_linhas;
    m_noInicio = true;
}

ResultadoDaCarga carregar(QSqlQuery &qry, const QString &tabela, const QString &colunas, const Carga &carga)
{
    // The separators as the statement's literals, escaped for the server's mode as any value.
    QString nome = nomeDaConexao(qry);
    if (nome.isEmpty())
        nome = Nome;
    const QString sql =
        QStringLiteral("LOAD DATA LOCAL INFILE 'varuno' INTO TABLE %1 CHARACTER SET utf8mb4 FIELDS TERMINATED BY "
                       "%2 ESCAPED BY %3 LINES STARTING BY '' TERMINATED BY %4 (%5)")
            .arg(tabela, literal(QStringLiteral("\t"), nome), literal(QStringLiteral("\\"), nome),
                 literal(QStringLiteral("\n"), nome), colunas);
    Leitura leitura{&carga.dados(), 0};
    // Served on the connection as it is when the statement goes (a connection found gone is
    // reopened first), and refused again once it has gone: the rows live no longer than this.
    const auto servir = [&] {
        MYSQL *alca = alcaDaBiblioteca(qry.driver());
        if (!alca)
            throw ErroBanco(QStringLiteral("A conexão com o banco de dados não aceita cargas de linhas."));
        leitura.lidos = 0;
        servirLeitura(alca, &leitura);
    };
    const auto recusar = [&] {
        if (MYSQL *alca = alcaDaBiblioteca(qry.driver()))
            servirLeitura(alca, nullptr);
    };
    try {
        executar(qry, sql, {}, Tipo::Escrita, true, servir);
    } catch (...) {
        recusar();
        throw;
    }
    ResultadoDaCarga r;
    r.linhas = qry.numRowsAffected();
    if (MYSQL *alca = alcaDaBiblioteca(qry.driver()))
        r.avisos = mysql_warning_count(alca);
    recusar();
    return r;
}

bool cargaPermitida(const QString &nome)
{
    QSqlQuery qry = consulta(nome, QStringLiteral("SELECT @@local_infile"), {}, Tipo::Leitura);
    return alcaDaBiblioteca(qry.driver()) && qry.next() && qry.value(0).toInt() == 1;
}

void executar(QSqlQueryModel &modelo, const QString &sql, const QVariantList &valores, const QString &nome)
{
    QSqlQuery qry(banco(nome));
    executar(qry, sql, valores, Tipo::Leitura);
    modelo.setQuery(std::move(qry));
    if (modelo.lastError().isValid()) {
        const std::shared_ptr<Estado> estado = estadoDe(nome);
        const Estado *e = estado.get();
        throw ErroBanco(erroDoDriver(modelo.lastError(), e ? e->host : QString()).resumo(),
                        textoDoErro(modelo.lastError(), e));
    }
}

void iniciarTransacao(const QString &nome)
{
    const std::shared_ptr<Estado> dono = estadoCriado(nome);
    Estado &estado = *dono;
    garantirConexao(nome, estado);
    QSqlDatabase db = banco(nome);
    if (!db.transaction()) {
        estado.ultimoUso.invalidate();
        throw ErroBanco(erroDoDriver(db.lastError(), estado.host).resumo(),
                        textoDoErro(db.lastError(), &estado));
    }
    estado.emTransacao = true;
    estado.ultimoUso.start();
}

void confirmarTransacao(const QString &nome)
{
    const std::shared_ptr<Estado> dono = estadoCriado(nome);
    Estado &estado = *dono;
    estado.emTransacao = false;
    QSqlDatabase db = banco(nome);
    if (db.commit())
        return;
    estado.ultimoUso.invalidate();
    const QSqlError e = db.lastError();
    if (erroDeConexao(e.nativeErrorCode()))
        throw ErroBanco(kCaiuNaTransacao, textoDoErro(e, &estado), true);
    throw ErroBanco(erroDoDriver(e, estado.host).resumo(), textoDoErro(e, &estado))
        .comConflito(erroDeConflito(e.nativeErrorCode()));
}

void desfazerTransacao(const QString &nome)
{
    estadoCriado(nome)->emTransacao = false;
    banco(nome).rollback(); // a connection already gone has undone the work itself
}

void emTransacao(const std::function<void()> &trabalho, const QString &nome)
{
    for (int vez = 1;; ++vez) {
        iniciarTransacao(nome);
        try {
            trabalho();
            confirmarTransacao(nome);
            return;
        } catch (const ErroBanco &e) {
            desfazerTransacao(nome);
            if (!e.conflito() || vez >= VezesNoConflito)
                throw;
        } catch (...) {
            desfazerTransacao(nome);
            throw;
        }
        pausaDeConflito(vez);
    }
}

QString padraoLike(const QString &texto, Like forma)
{
    QString padrao;
    padrao.reserve(texto.size() * 2 + 2);
    if (forma == Like::Contem)
        padrao += QLatin1Char('%');
    for (const QChar c : texto) {
        if (c == QLatin1Char('!') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            padrao += QLatin1Char('!');
        padrao += c;
    }
    padrao += QLatin1Char('%');
    return padrao;
}

QString marcadores(qsizetype n)
{
    return QStringList(n, QStringLiteral("?")).join(QLatin1Char(','));
}

} // namespace Conexao
