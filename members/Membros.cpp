/*
 * Turns requests about members into SQL on cadcliente and its lookup tables, binding values to
 * placeholders and putting only column names and marker lists into the text. The lookups share one
 * local helper and answer a missing row with an empty optional, false or an empty result instead
 * of an error. Saving is the one operation that opens a transaction: the member row goes first,
 * then its loose phone numbers, then the commit.
 */
#include "Membros.h"

#include "Conexao.h"

#include <QSqlError>
#include <QSqlQuery>

namespace Membros {

namespace {

QSqlQuery consultar(const QString &sql, const QVariantList &valores)
{
    return Conexao::consulta(Conexao::Nome, sql, valores, Conexao::Tipo::Leitura);
}

} // namespace

// Column names cannot be bound, so they are joined into the statement; the list must not be empty,
// or the SELECT has nothing to select.
std::optional<QVariantHash> ler(qint64 codcli, const QString &usuario, const QStringList &colunas)
{
    QSqlQuery qry = consultar(QStringLiteral("SELECT %1 FROM cadcliente WHERE codcli = ? AND usuario = ?")
                                  .arg(colunas.join(QStringLiteral(", "))),
                              {codcli, usuario});
    if (!qry.next())
        return std::nullopt;
    QVariantHash membro;
    // Result column i is colunas[i], because the SELECT was built from the same list in the same
    // order.
    for (qsizetype i = 0; i < colunas.size(); ++i)
        membro.insert(colunas.at(i), qry.value(int(i)));
    return membro;
}

// For a new member `usuario` is not written by this function: the INSERT holds just what `colunas`
// brings, so the owner column must be among them.
qint64 gravar(const Colunas &colunas, std::optional<qint64> codigo, const QString &usuario,
              const NumerosSoltos &soltos)
{
    QStringList nomes;
    QVariantList valores;
    for (const auto &[coluna, valor] : colunas) {
        nomes << coluna;
        valores << valor;
    }
    // Begun outside the try, so a transaction that fails to start is not rolled back.
    Conexao::iniciarTransacao();
    try {
        QSqlQuery qry(Conexao::banco());
        qint64 gravado = 0;
        if (!codigo) {
            Conexao::executar(qry,
                              QStringLiteral("INSERT INTO cadcliente (%1) VALUES (%2)")
                                  .arg(nomes.join(QStringLiteral(", ")), Conexao::marcadores(nomes.size())),
                              valores, Conexao::Tipo::Escrita);
            // Read before the phone inserts, which run on queries of their own.
            gravado = qry.lastInsertId().toLongLong();
        } else {
            QStringList pares;
            for (const QString &c : std::as_const(nomes))
                pares << c + QStringLiteral(" = ?");
            // The WHERE values must follow the SET values: columns a and b give "a = ?, b = ?" and
            // the values a, b, codigo, usuario.
            valores << *codigo << usuario;
            Conexao::executar(qry,
                              QStringLiteral("UPDATE cadcliente SET %1 WHERE codcli = ? AND usuario = ?")
                                  .arg(pares.join(QStringLiteral(", "))),
                              valores, Conexao::Tipo::Escrita);
            gravado = *codigo;
        }
        // A number already among the loose ones is refused by its key, which is no fault of
        // the save. Any other refusal (a connection lost inside the transaction above all: the
        // server has undone the member) ends the save.
        for (const QString &numero : soltos.numeros) {
            // A new query for each number, so the error checked below belongs to this insert.
            QSqlQuery t(Conexao::banco());
            try {
                Conexao::executar(t,
                                  QStringLiteral("INSERT INTO Telefone (Telefone, CodCidade, Cidade, UF) "
                                                 "VALUES (?, ?, ?, ?)"),
                                  {numero, soltos.codMunicipio, soltos.cidade, soltos.uf},
                                  Conexao::Tipo::Escrita);
            } catch (const Conexao::ErroBanco &e) {
                // 1062 is MySQL's duplicate-key error. Anything else goes to the outer catch,
                // which undoes the member too.
                if (e.incerto() || t.lastError().nativeErrorCode() != QLatin1String("1062"))
                    throw;
            }
        }
        Conexao::confirmarTransacao();
        return gravado;
    } catch (...) {
        try {
            Conexao::desfazerTransacao();
        } catch (const std::exception &) {
            // the error that ended the save is the one the operator needs to see
        }
        // The inner handler has ended by now, so this rethrows the save's own error, not the
        // rollback's.
        throw;
    }
}

// Removes just the cadcliente row; numbers the member added to Telefone stay.
void excluir(qint64 codcli, const QString &usuario)
{
    QSqlQuery qry(Conexao::banco());
    Conexao::executar(qry, QStringLiteral("DELETE FROM cadcliente WHERE codcli = ? AND usuario = ?"),
                      {codcli, usuario}, Conexao::Tipo::Escrita);
}

bool criticarCampos()
{
    QSqlQuery qry = consultar(QStringLiteral("SELECT CriticaCadCli FROM cadparametos LIMIT 1"), {});
    // No row, NULL or a lowercase "s" all mean no checks.
    return qry.next() && qry.value(0).toString() == QLatin1String("S");
}

bool documentoEmOutroMembro(const QString &usuario, const QString &documento, std::optional<qint64> exceto)
{
    QString sql = QStringLiteral("SELECT codcli FROM cadcliente WHERE usuario = ? AND cnpj = ?");
    QVariantList valores = {usuario, documento};
    // A member being edited must not clash with itself; without `exceto`, as for a new member, any
    // holder of the document counts.
    if (exceto) {
        sql += QStringLiteral(" AND codcli <> ?");
        valores << *exceto;
    }
    return consultar(sql + QStringLiteral(" LIMIT 1"), valores).next();
}

std::optional<Municipio> municipio(qint64 id)
{
    QSqlQuery qry = consultar(
        QStringLiteral("SELECT id, nome, codpais, uf, pais, CEPMU FROM u_nfe_municipios WHERE id = ?"), {id});
    if (!qry.next())
        return std::nullopt;
    Municipio m;
    m.id = qry.value(0).toLongLong();
    m.nome = qry.value(1).toString();
    // Kept as a QVariant, so a NULL country code stays distinguishable; NULL in the text columns
    // becomes an empty string.
    m.codpais = qry.value(2);
    m.uf = qry.value(3).toString();
    m.pais = qry.value(4).toString();
    m.cepmu = qry.value(5).toString();
    return m;
}

// Only the column is upper-cased here, so `nome` must arrive in upper case. Among equal names in a
// state the lowest id wins.
std::optional<qint64> municipioPorNome(const QString &nome, const QString &uf)
{
    QSqlQuery qry =
        consultar(QStringLiteral(
                      "SELECT id FROM u_nfe_municipios WHERE UPPER(nome) = ? AND uf = ? ORDER BY id LIMIT 1"),
                  {nome, uf});
    if (!qry.next())
        return std::nullopt;
    return qry.value(0).toLongLong();
}

QString enderecoDaOrganizacao(const QString &chave)
{
    // cadempresa may hold several organisations: another organisation's address is never
    // taken for this one's.
    if (chave.trimmed().isEmpty())
        return {};
    // Punctuation is stripped from the column alone: a stored "12.345.678/0001-95" matches the key
    // "12345678000195", but a key with punctuation matches nothing.
    QSqlQuery qry =
        consultar(QStringLiteral("SELECT endereco, numero, cidade, uf FROM cadempresa WHERE "
                                 "REPLACE(REPLACE(REPLACE(REPLACE(cnpj, '.', ''), '-', ''), '/', ''), "
                                 "' ', '') = ? LIMIT 1"),
                  {chave.trimmed()});
    if (!qry.next())
        return {};
    // The four parts are joined even when blank, so an empty number still leaves its separators.
    return QStringList{qry.value(0).toString(), qry.value(1).toString(), qry.value(2).toString(),
                       qry.value(3).toString()}
        .join(QStringLiteral(" , "));
}

QStringList cidades(const QString &usuario)
{
    QSqlQuery qry =
        consultar(QStringLiteral("SELECT DISTINCT cidade FROM cadcliente WHERE usuario = ? AND cidade IS "
                                 "NOT NULL ORDER BY cidade"),
                  {usuario});
    QStringList lista;
    while (qry.next())
        lista << qry.value(0).toString();
    return lista;
}

} // namespace Membros
