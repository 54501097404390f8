#pragma once

#include "Configuracao.h"
#include "Erro.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <functional>

class QSqlError;
class QSqlQuery;
class QSqlQueryModel;

// The one database connection of the system, "mySQLDatabase1".
namespace Conexao {

inline const QString Nome = QStringLiteral("mySQLDatabase1");

// Opens the connection with the settings given (connect time-out 30 s, client compression).
// A server on another machine is reached over TLS with its certificate checked against
// Banco/CertificadosCA (Banco/ExigirTLS asks the same of a server on this machine); a server
// that answers without TLS is refused unless Banco/PermitirSemTLS allows it.
// On failure returns false and fills `erro` with a message that never holds the password.
bool abrir(const Configuracao &cfg, QString *erro, const QString &nome = Nome);

// True when the last abrir() of `nome` failed because the server could not be reached (not
// running, no network), as opposed to a refusal or a setting.
bool faltouServidor(const QString &nome = Nome);

// The open connection of the process.
QSqlDatabase banco(const QString &nome = Nome);

// True when the connection was opened without TLS although it should have had it, because
// Banco/PermitirSemTLS allowed a legacy server: the operator is told once at start.
bool semTLSPermitido(const QString &nome = Nome);

// True when the connection runs over TLS.
bool usaTLS(const QString &nome = Nome);

// The text of an error with every occurrence of the password removed.
QString semSegredo(const QString &texto, const QString &segredo);

// A failed statement: the operator's words (what happened and what to do) and, as details,
// the driver's own text (Erro). `incerto` is set when the connection fell while a write was
// running: the server may or may not have done it, so it must not be repeated blindly.
class ErroBanco : public Erro
{
public:
    ErroBanco(const QString &mensagem, bool incerto = false) : Erro(mensagem), m_incerto(incerto) {}
    ErroBanco(const QString &resumo, const QString &detalhes, bool incerto = false)
        : Erro(resumo, detalhes), m_incerto(incerto)
    {
    }
    bool incerto() const { return m_incerto; }
    // The server undid the whole transaction (or the statement run on its own) because it lost
    // a conflict with another session's: a deadlock, or on a Galera cluster a write set that
    // another node's commit made fail certification. Nothing of it was kept: it may run again.
    bool conflito() const { return m_conflito; }
    ErroBanco &comConflito(bool conflito)
    {
        m_conflito = conflito;
        return *this;
    }

private:
    bool m_incerto;
    bool m_conflito = false;
};

// What the operator is told when the server cannot be reached: what to check.
QString textoSemServidor(const QString &host);

// The error the driver reported for a statement, in the operator's words (a connection that
// cannot be reached says what to check), the driver's text as the details.
ErroBanco erroDoDriver(const QSqlError &erro, const QString &host = QString());

// What a statement does, which decides whether it may run again after the connection was
// found gone: a read is repeated once on a new connection; a write never is.
enum class Tipo { Leitura, Escrita };

// The one way statements reach the server, so the session survives a server restart, a
// network drop or the server's idle time-out.
//
// Prepares `sql` on `qry`, binds `valores` in order (an empty list runs the text as it is)
// and runs it.
//  - Leitura: when the connection turns out to be gone, it is reopened and the statement
//    runs once more.
//  - Escrita: the connection is checked first (and reopened when gone); then the statement
//    runs once. If the connection falls while it runs, ErroBanco with `incerto` reports it.
// A connection lost inside a transaction is reported, never reopened silently: the part of
// the transaction already done was undone by the server. A conflict lost (ErroBanco::conflito)
// goes up as it is: the statement may belong to a transaction the server undid whole, which
// only its start can repeat (emTransacao).
// Throws ErroBanco on failure; on success `qry` holds the result.
void executar(QSqlQuery &qry, const QString &sql, const QVariantList &valores, Tipo tipo);

// executar() on a new query of the connection `nome`, returned holding the result.
QSqlQuery consulta(const QString &nome, const QString &sql, const QVariantList &valores, Tipo tipo);

// A write whose values are already in its text (literal()): checked and reported like an
// Escrita, but sent as the text it is, never prepared, since the driver's preparation would take
// a word after ':' in the data for a placeholder of its own. A connection lost while it is sent
// leaves it uncertain (`incerto`).
void executarTexto(QSqlQuery &qry, const QString &sql);

// A read whose rows a grid shows: runs like a Leitura above, on the connection `nome`, and
// hands the result to `modelo`. Throws ErroBanco.
void executar(QSqlQueryModel &modelo, const QString &sql, const QVariantList &valores,
              const QString &nome = Nome);

// A number that changes whenever the connection `nome` is opened again (no two openings in
// the process share one): two statements that saw the same number ran on the same server
// session, so a lock the first took still held for the second.
quint64 abertura(const QString &nome = Nome);

// `valor` as a literal of SQL text, escaped by the connection's client library for its
// character set and the server's escaping mode; a null value (a null text too, as a bound
// value would be) gives NULL. For a statement of thousands of values, which cost far more as
// bound values; the values are still never pasted in unescaped. Such a statement runs through
// executarTexto. Throws ErroBanco when the connection is not open (only an open connection knows
// how to escape).
QString literal(const QVariant &valor, const QString &nome = Nome);

// The rows of a load (carregar) as LOAD DATA reads them back: tab-separated values, one row a
// line, each text in UTF-8 (the connection's character set) with the escape character, tabs,
// line breaks and NUL bytes escaped, a null as \N. Nothing in them is ever read as SQL.
class Carga
{
public:
    // A value of the row under way; a null text gives NULL.
    Carga &texto(const QString &valor);
    Carga &numero(qlonglong valor);
    Carga &nulo();
    // The values of `partes` (a run of values written once and shared by many rows, its own
    // rows never ended), as the next values of the row under way.
    Carga &juntar(const Carga &partes);
    void fimDaLinha();
    const QByteArray &dados() const { return m_dados; }
    qsizetype linhas() const { return m_linhas; }
    void reservar(qsizetype bytes) { m_dados.reserve(bytes); }

private:
    void separar();

    QByteArray m_dados;
    qsizetype m_linhas = 0;
    bool m_noInicio = true;
};

// What a load came to: the rows the server wrote and the warnings it gave. LOAD DATA LOCAL
// takes a value the table had to change, or a row it refused (a duplicate key), as a warning
// and goes on: any warning means the rows are not all as they were given.
struct ResultadoDaCarga
{
    qlonglong linhas = 0;
    unsigned avisos = 0;
};

// Writes the rows of `carga` into `tabela` (its `colunas`, names of the statement's own text)
// in one LOAD DATA LOCAL INFILE, far cheaper for the server than the same rows in INSERT
// statements. The rows go from memory through this connection's own handler: the client reads
// no file, whatever name the server asks for, and answers any other request of a file with an
// error. Checked and reported as an Escrita run through executarTexto. Throws ErroBanco (a server
// that takes no loads from its clients refuses it: cargaPermitida says so beforehand).
ResultadoDaCarga carregar(QSqlQuery &qry, const QString &tabela, const QString &colunas, const Carga &carga);

// True when the server of `nome` takes LOAD DATA LOCAL from its clients (@@local_infile) and its
// driver lets this process serve the rows. Throws ErroBanco.
bool cargaPermitida(const QString &nome = Nome);

// A transaction on the connection through which executar() knows that a reopened
// connection would lose work.
void iniciarTransacao(const QString &nome = Nome);
void confirmarTransacao(const QString &nome = Nome);
void desfazerTransacao(const QString &nome = Nome);

// How many times work that lost a conflict (ErroBanco::conflito) runs, the first included.
inline constexpr int VezesNoConflito = 6;

// Runs `trabalho` inside a transaction on the connection `nome` and commits it; any error
// undoes the transaction and goes up. A transaction that lost a conflict, at any statement or
// at the commit (where a Galera cluster certifies it), is run again from its start after a
// short pause, up to VezesNoConflito times in all: `trabalho` must start from nothing each time.
void emTransacao(const std::function<void()> &trabalho, const QString &nome = Nome);

// True when the server of the connection `nome` is a node of a Galera cluster (wsrep_on),
// which replicates the rows of InnoDB tables only and holds LOCK TABLES and GET_LOCK on its
// own node only. Throws ErroBanco.
bool emCluster(const QString &nome = Nome);

// True for the server's code of a conflict lost (ER_LOCK_DEADLOCK, 1213, which a Galera
// cluster also gives for a failed certification).
bool erroDeConflito(const QString &codigoNativo);

// How a LIKE pattern built by padraoLike matches the operator's text.
enum class Like { Comeca, Contem };

// The operator's text as a LIKE pattern (a bound value): '%', '_' and '!' typed by the
// operator stand for themselves. The statement must say ESCAPE '!' after the pattern; the
// character needs no escaping in SQL text itself.
QString padraoLike(const QString &texto, Like forma);

// "?,?,?": the placeholders of a list of `n` bound values (an IN list).
QString marcadores(qsizetype n);

// True for the client and server error codes that mean the connection is gone.
bool erroDeConexao(const QString &codigoNativo);

} // namespace Conexao
