#pragma once

#include "Conexao.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

namespace Esquema {

// The schema is a numbered list of migrations (data/Migracoes.cpp) and the database keeps the
// number of each one it has run in the table `VersaoEsquema`. `varuno-db esquema` and the main
// window at start run the ones a database lacks; varuno-fila only reads the version.

// One change of the schema. A migration runs once per database, in the order of its number;
// one cut short (a crash, a lost connection) runs again whole, so every statement must leave a
// database it already changed as it is (IF NOT EXISTS, IF EXISTS, a probe in `passo`).
struct Migracao
{
    int versao = 0;
    QString descricao;
    // Statements run in order (text of the statement, no bound values).
    QStringList comandos;
    // A change that depends on what the database holds: runs after `comandos`, on the
    // connection named, through Conexao::executar. Throws Conexao::ErroBanco.
    std::function<void(const QString &conexao)> passo;
};

// Every migration, by number (1, 2, ...).
const QList<Migracao> &migracoes();

// The number of the last migration: the schema this build reads and writes.
int versaoAtual();

// The highest migration the database on the connection has run (0: none, or no version table).
// Throws Conexao::ErroBanco.
int versaoDoBanco(const QString &conexao = Conexao::Nome);

// What atualizar() did.
struct Atualizacao
{
    int de = 0;         // the database's version before
    int para = 0;       // and after
    QStringList feitas; // "N: descrição" of each migration run
};

// Runs, in order, the migrations the database lacks, under a named lock so that two
// workstations starting at once never run one twice. Throws Conexao::ErroBanco naming the
// migration that failed; the migrations before it stay done.
Atualizacao atualizar(const QString &conexao = Conexao::Nome);

// The tables written inside transactions (the queue sender's, and a reply kept with the change
// it makes to the list of numbers that asked to leave): InnoDB, whatever the database update
// makes of the others.
const QStringList &tabelasTransacionais();

// The tables kept InnoDB whatever the database update makes of the others: the transactional
// ones above, the queue, the record of what was sent, the modems' daily counts, the senders of
// the numbers of a lot and the schema's version. Every workstation and sender writes them at
// once, and a Galera cluster replicates the rows of InnoDB tables only.
const QStringList &tabelasEmInnoDB();

// The digest of a queue row's content as the sender's tables keep it (`Conteudo`): `t` is the
// queue row's table prefix in the statement ("t." or empty).
QString conteudoDaFila(const QString &t);

// The values of a queue row as it is written (CodUsuario a null text: NULL).
struct LinhaDaFila
{
    QString telefone;
    QString mensagem;
    QString usuario;
    QString codUsuario;
    int prioridade = 0;
};
// The same digest computed here, for a row the server stores as given: every text within its
// column's width and in Windows-1252 (the columns' latin1 is the server's Windows-1252). Empty
// when the server would change a value, so that only it can tell the digest.
std::optional<QString> conteudoDaFila(const LinhaDaFila &linha);
// The same for rows that differ in their number alone (a lot): the digest of `linha` with each
// of `telefones`, in order, null where the server would change a value.
QStringList conteudosDaFila(const LinhaDaFila &linha, const QStringList &telefones);

// The user code (cadusuario.Serial) has one width wherever it is stored.
inline constexpr int LarguraCodigoUsuario = 90;
// Every column that stores it, as (table, column).
const QList<std::pair<QString, QString>> &colunasDeCodigoDeUsuario();
// A table whose rows belong to an organisation through its owner key (the login without ".",
// "-" and "/"), and what its rows are called when they are counted for the operator.
struct ColunaDaOrganizacao
{
    QString tabela;
    QString coluna;
    QString descricao; // plural: "membros"
};
// Every such table: members, templates, signatures, history, queue, the queue's logs, the
// replies and the list of numbers that asked to receive nothing. The
// access log (`login`) is a record of the sessions as they were and belongs to nobody's data.
const QList<ColunaDaOrganizacao> &colunasDaOrganizacao();

// Statements of an SQL script: one statement ends at a line ending in ';'; lines starting
// with "--" and blank lines are skipped.
QStringList comandosDoScript(const QString &script);

// Runs each statement of the script once, in order; returns the errors met (empty: all ran).
QStringList executarScript(const QSqlDatabase &db, const QString &script);

// Text of a script shipped with the program: "migracao-001.sql" (the first migration) or
// "demo.sql" (demonstration data).
QString scriptEmbutido(const QString &nome);

// `nome` quoted as a MySQL identifier: a backquote inside doubles, so the name cannot end
// the quoting.
QString identificador(const QString &nome);

} // namespace Esquema
