#include "TabelaSql.h"

#include "Conexao.h"
#include "Esquema.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

QSqlError erroDoBanco(const Conexao::ErroBanco &e)
{
    return QSqlError(QString(), e.mensagem(), QSqlError::StatementError);
}

QSqlError nadaAGravar()
{
    return QSqlError(QString(), QStringLiteral("Não há o que gravar nesta linha."),
                     QSqlError::StatementError);
}

} // namespace

TabelaSql::TabelaSql(QObject *pai, const QSqlDatabase &db) : QSqlTableModel(pai, db) {}

bool TabelaSql::garantirConexao()
{
    try {
        QSqlQuery teste(database());
        Conexao::executar(teste, QStringLiteral("DO 1"), {}, Conexao::Tipo::Leitura);
    } catch (const Conexao::ErroBanco &e) {
        setLastError(erroDoBanco(e));
        return false;
    }
    return true;
}

void TabelaSql::setTable(const QString &tabela)
{
    // On a fallen connection the model would take the table for one without columns.
    garantirConexao();
    QSqlTableModel::setTable(tabela);
}

// The session variable through which the owner reaches the model's own reading as a bound
// value (the model runs that statement itself, without values).
const QString kVariavelDono = QStringLiteral("@varuno_dono");

void TabelaSql::definirDono(const QString &coluna, const QVariant &valor)
{
    m_colunaDono = coluna;
    m_dono = valor;
    setFilter(Esquema::identificador(coluna) + QStringLiteral(" = ") + kVariavelDono);
}

QSqlRecord TabelaSql::chaveDaLinha(int linha) const
{
    QSqlRecord chave = primaryValues(linha);
    if (!m_colunaDono.isEmpty()) {
        QSqlField dono(m_colunaDono, m_dono.metaType(), tableName());
        dono.setValue(m_dono);
        chave.append(dono);
    }
    return chave;
}

bool TabelaSql::select()
{
    if (!m_colunaDono.isEmpty()) {
        // Set again before each reading: a reopened connection has lost it (and would then
        // read no row, never another owner's).
        try {
            QSqlQuery q(database());
            Conexao::executar(q, QStringLiteral("SET ") + kVariavelDono + QStringLiteral(" = ?"), {m_dono},
                              Conexao::Tipo::Leitura);
        } catch (const Conexao::ErroBanco &e) {
            setLastError(erroDoBanco(e));
            return false;
        }
    }
    if (QSqlTableModel::select())
        return true;
    // The model runs its reading itself: when it finds the connection gone, the executor
    // reopens it and the reading runs once more.
    if (!Conexao::erroDeConexao(lastError().nativeErrorCode()) || !garantirConexao())
        return false;
    return QSqlTableModel::select();
}

bool TabelaSql::insertRowIntoTable(const QSqlRecord &valores)
{
    QSqlRecord campos = valores;
    emit beforeInsert(campos);
    const QString sql =
        database().driver()->sqlStatement(QSqlDriver::InsertStatement, tableName(), campos, true);
    if (sql.isEmpty()) {
        setLastError(nadaAGravar());
        return false;
    }
    return gravar(sql, campos, QSqlRecord(), &m_ultimoCodigo);
}

bool TabelaSql::updateRowInTable(int linha, const QSqlRecord &valores)
{
    QSqlRecord campos = valores;
    emit beforeUpdate(linha, campos);
    const QSqlRecord chave = chaveDaLinha(linha);
    const QSqlDriver *driver = database().driver();
    const QString sql = driver->sqlStatement(QSqlDriver::UpdateStatement, tableName(), campos, true);
    const QString onde = driver->sqlStatement(QSqlDriver::WhereStatement, tableName(), chave, true);
    if (sql.isEmpty() || onde.isEmpty()) {
        setLastError(nadaAGravar());
        return false;
    }
    return gravar(sql + QLatin1Char(' ') + onde, campos, chave);
}

bool TabelaSql::deleteRowFromTable(int linha)
{
    emit beforeDelete(linha);
    const QSqlRecord chave = chaveDaLinha(linha);
    const QSqlDriver *driver = database().driver();
    const QString sql = driver->sqlStatement(QSqlDriver::DeleteStatement, tableName(), QSqlRecord(), true);
    const QString onde = driver->sqlStatement(QSqlDriver::WhereStatement, tableName(), chave, true);
    // Without a condition the statement would empty the table.
    if (sql.isEmpty() || onde.isEmpty()) {
        setLastError(nadaAGravar());
        return false;
    }
    return gravar(sql + QLatin1Char(' ') + onde, QSqlRecord(), chave);
}

bool TabelaSql::gravar(const QString &sql, const QSqlRecord &campos, const QSqlRecord &chave,
                       QVariant *codigo)
{
    QVariantList valores;
    for (int i = 0; i < campos.count(); ++i) {
        if (campos.isGenerated(i))
            valores << campos.value(i);
    }
    for (int i = 0; i < chave.count(); ++i) {
        if (chave.isGenerated(i) && !chave.isNull(i))
            valores << chave.value(i);
    }
    QSqlQuery qry(database());
    try {
        Conexao::executar(qry, sql, valores, Conexao::Tipo::Escrita);
    } catch (const Conexao::ErroBanco &e) {
        setLastError(erroDoBanco(e));
        return false;
    }
    if (codigo)
        *codigo = qry.lastInsertId();
    return true;
}
