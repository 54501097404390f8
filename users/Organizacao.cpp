/*
 * Counts the rows that an owner key holds in the organisation's tables and moves them, together
 * with the user's row, from one key to another. The operations start from the tables listed in
 * Esquema that exist in this database, and the key is bound as a parameter. The move keeps to one
 * session: autocommit off, tables locked, checks repeated, rows updated, COMMIT, then locks
 * released. When a step throws, the record of what was already begun drives the way back, and the
 * error goes on to the caller with a note on whether anything stayed changed.
 */
#include "Organizacao.h"

#include "AcessoPerfil.h"
#include "Conexao.h"
#include "Esquema.h"

#include <QSqlQuery>
#include <QStringList>

namespace Organizacao {

namespace {

// The owner tables that this database has.
QList<Esquema::ColunaDaOrganizacao> colunasExistentes()
{
    const QStringList tabelas = Conexao::banco().tables();
    QList<Esquema::ColunaDaOrganizacao> existentes;
    for (const Esquema::ColunaDaOrganizacao &c : Esquema::colunasDaOrganizacao())
        if (tabelas.contains(c.tabela, Qt::CaseInsensitive))
            existentes << c;
    return existentes;
}

// Table and column names cannot be bound as parameters, so they are written into the text through
// identificador and the key alone is bound.
qlonglong contar(QSqlQuery &q, const Esquema::ColunaDaOrganizacao &c, const QString &chave)
{
    Conexao::executar(q,
                      QStringLiteral("SELECT COUNT(*) FROM ") + Esquema::identificador(c.tabela) +
                          QStringLiteral(" WHERE ") + Esquema::identificador(c.coluna) + QStringLiteral(" = ?"),
                      {chave}, Conexao::Tipo::Leitura);
    return q.next() ? q.value(0).toLongLong() : 0;
}

// Tables with a count of zero are left out, so callers can test isEmpty() to learn that a key owns
// nothing.
QList<Registros> contarTodos(QSqlQuery &q, const QList<Esquema::ColunaDaOrganizacao> &colunas,
                             const QString &chave)
{
    QList<Registros> registros;
    for (const Esquema::ColunaDaOrganizacao &c : colunas) {
        const qlonglong n = contar(q, c, chave);
        if (n > 0)
            registros.append({c.descricao, n});
    }
    return registros;
}

// The values follow the placeholders, not the parameter list: `para` fills the SET and `de` the
// WHERE. Calling it with the two keys swapped undoes a move.
void mover(QSqlQuery &q, const Esquema::ColunaDaOrganizacao &c, const QString &de, const QString &para)
{
    Conexao::executar(q,
                      QStringLiteral("UPDATE ") + Esquema::identificador(c.tabela) + QStringLiteral(" SET ") +
                          Esquema::identificador(c.coluna) + QStringLiteral(" = ? WHERE ") +
                          Esquema::identificador(c.coluna) + QStringLiteral(" = ?"),
                      {para, de}, Conexao::Tipo::Escrita);
}

} // namespace

QList<Registros> registrosDaChave(const QString &chave)
{
    QSqlQuery q(Conexao::banco());
    return contarTodos(q, colunasExistentes(), chave);
}

QString descrever(const QList<Registros> &registros)
{
    QStringList partes;
    for (const Registros &r : registros)
        partes << QStringLiteral("%1 %2").arg(r.quantidade).arg(r.descricao);
    return partes.join(QStringLiteral(", "));
}

void mudarComRegistros(const DadosDoUsuario &usuario, const QString &chaveAntiga)
{
    const QString chaveNova = AcessoPerfil::chaveDoLogin(usuario.login);
    const QList<Esquema::ColunaDaOrganizacao> colunas = colunasExistentes();
    QSqlQuery q(Conexao::banco());

    // MyISAM tables know no transaction: the lock keeps every other session out of them until
    // the move is done or put back, and the transaction covers the InnoDB ones.
    QStringList travas{QStringLiteral("cadusuario WRITE")};
    // Under LOCK TABLES, MySQL refuses a table that the lock does not name, and a second LOCK
    // TABLES releases the first. The tables used by the checks and updates below must therefore go
    // into this one statement.
    for (const Esquema::ColunaDaOrganizacao &c : colunas)
        travas << Esquema::identificador(c.tabela) + QStringLiteral(" WRITE");
    // START TRANSACTION would release table locks, so the transaction is opened by switching
    // autocommit off before the lock is taken.
    Conexao::executar(q, QStringLiteral("SET autocommit = 0"), {}, Conexao::Tipo::Leitura);
    const quint64 abertura = Conexao::abertura();
    const auto mesmaSessao = [abertura] {
        // The locks belong to the session that took them: a connection opened again has none.
        if (Conexao::abertura() != abertura)
            throw Conexao::ErroBanco(
                QStringLiteral("A conexão com o banco de dados caiu durante a mudança do login."));
    };
    QList<Esquema::ColunaDaOrganizacao> movidas;
    bool usuarioGravado = false;
    QString loginAntigo;
    const auto encerrar = [&q](const QString &comando) {
        try {
            Conexao::executar(q, comando, {}, Conexao::Tipo::Leitura);
        } catch (const Conexao::ErroBanco &) {
            // a connection that fell has let go of its locks and its transaction with it
        }
    };
    try {
        Conexao::executar(q, QStringLiteral("LOCK TABLES ") + travas.join(QStringLiteral(", ")), {},
                          Conexao::Tipo::Leitura);
        mesmaSessao();
        // The stored login is read under the lock: it is what goes back if the move fails, and the
        // user may have been removed since the window showed it.
        Conexao::executar(q, QStringLiteral("SELECT login FROM cadusuario WHERE codusur = ?"), {usuario.codusur},
                          Conexao::Tipo::Leitura);
        if (!q.next())
            throw Conexao::ErroBanco(QStringLiteral("O usuário %1 não existe mais.").arg(usuario.codusur));
        loginAntigo = q.value(0).toString();
        const QString outro = AcessoPerfil::loginComMesmaChave(usuario.login, usuario.codusur, false);
        mesmaSessao();
        if (!outro.isEmpty())
            throw Conexao::ErroBanco(
                QStringLiteral("O usuário %1 já tem a chave %2.").arg(outro, chaveNova));
        // Rows already under the new key would mix with the moved ones, and no condition on the
        // key could separate them again.
        const QList<Registros> daNova = contarTodos(q, colunas, chaveNova);
        mesmaSessao();
        if (!daNova.isEmpty())
            throw Conexao::ErroBanco(
                QStringLiteral("A chave %1 já tem registros (%2).").arg(chaveNova, descrever(daNova)));

        for (const Esquema::ColunaDaOrganizacao &c : colunas) {
            // Noted before the update runs, since a MyISAM update that fails halfway keeps the
            // rows it had changed; the failing table must be put back too. usuarioGravado is set
            // early for the same reason.
            movidas << c;
            mover(q, c, chaveAntiga, chaveNova);
            mesmaSessao();
        }
        usuarioGravado = true;
        Conexao::executar(q,
                          QStringLiteral("UPDATE cadusuario SET login = ?, perfil = ?, status = ?, depto = ?, "
                                         "codcaixa = COALESCE(codcaixa, 1) WHERE codusur = ? AND codusur <> 1"),
                          {usuario.login, usuario.perfil, usuario.status, usuario.depto, usuario.codusur},
                          Conexao::Tipo::Escrita);
        mesmaSessao();
        // A COMMIT on a connection opened again would succeed without confirming this move, hence
        // the session check after it as well.
        Conexao::executar(q, QStringLiteral("COMMIT"), {}, Conexao::Tipo::Escrita);
        mesmaSessao();
    } catch (const Conexao::ErroBanco &e) {
        QString relato = e.mensagem();
        // When a check refused before the first update there is nothing to put back, and the
        // message can say so at once.
        bool devolvidos = movidas.isEmpty() && !usuarioGravado;
        if (!devolvidos && Conexao::abertura() == abertura) {
            // ROLLBACK restores the InnoDB tables, so the reverse updates below find no rows there
            // and act on the MyISAM ones.
            encerrar(QStringLiteral("ROLLBACK"));
            // What the MyISAM tables took goes back: the new key owned nothing before.
            try {
                if (usuarioGravado)
                    Conexao::executar(q, QStringLiteral("UPDATE cadusuario SET login = ? WHERE codusur = ?"),
                                      {loginAntigo, usuario.codusur}, Conexao::Tipo::Escrita);
                for (auto c = movidas.crbegin(); c != movidas.crend(); ++c)
                    mover(q, *c, chaveNova, chaveAntiga);
                encerrar(QStringLiteral("COMMIT"));
                devolvidos = true;
            } catch (const Conexao::ErroBanco &) {
            }
        }
        relato += devolvidos
                      ? QStringLiteral("\n\nNada foi mudado.")
                      : QStringLiteral("\n\nA mudança foi interrompida: parte dos registros pode estar na chave "
                                       "%1 e parte na chave %2. Confira os registros das duas chaves antes de "
                                       "mudar esse login outra vez.")
                            .arg(chaveAntiga, chaveNova);
        encerrar(QStringLiteral("UNLOCK TABLES"));
        encerrar(QStringLiteral("SET autocommit = 1"));
        throw Conexao::ErroBanco(relato, e.incerto());
    }
    // Released after the COMMIT, so that no other session reaches the tables while the change is
    // unconfirmed. Autocommit returns because the rest of the program uses this same connection.
    encerrar(QStringLiteral("UNLOCK TABLES"));
    encerrar(QStringLiteral("SET autocommit = 1"));
}

} // namespace Organizacao
