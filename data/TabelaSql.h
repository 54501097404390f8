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

    QVariant m_ultimoCodigo;
};
