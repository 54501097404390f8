#pragma once

#include <QSqlTableModel>
#include <QVariant>

// A table model edited in place whose statements reach the server as every other statement
// does, through Conexao::executar: a read that finds the connection gone reopens it and reads
// once more; each change is written once, on a connection checked just before, and a change
// cut by the connection's fall is reported, never repeated.
// The model's own error (lastError) carries the executor's message.
class TabelaSql : public QSqlTableModel
{
    Q_OBJECT
public:
    explicit TabelaSql(QObject *pai, const QSqlDatabase &db);

    // The columns are read from the server here: the connection is checked first.
    void setTable(const QString &tabela) override;
    bool select() override;

    // Limits the model to the rows of one owner: every reading filters on `coluna` equal to
    // `valor`, which reaches the server as a bound value, and every change and deletion has
    // both in its key, so no other owner's row is ever read or written. Call before select().
    void definirDono(const QString &coluna, const QVariant &valor);

    // The key the server gave the last row this model inserted.
    QVariant ultimoCodigo() const { return m_ultimoCodigo; }

protected:
    bool insertRowIntoTable(const QSqlRecord &valores) override;
    bool updateRowInTable(int linha, const QSqlRecord &valores) override;
    bool deleteRowFromTable(int linha) override;

private:
    // A statement of the executor finds a fallen connection and reopens it; false (with the
    // error kept) when it cannot be reopened.
    bool garantirConexao();
    // Runs one change: the generated fields of `campos`, then the non-null values of `chave`,
    // bound in that order.
    bool gravar(const QString &sql, const QSqlRecord &campos, const QSqlRecord &chave,
                QVariant *codigo = nullptr);

    // The key of row `linha` with the owner added (when there is one).
    QSqlRecord chaveDaLinha(int linha) const;

    QVariant m_ultimoCodigo;
    QString m_colunaDono;
    QVariant m_dono;
};
