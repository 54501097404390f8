#pragma once

#include "Configuracao.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

// A database of its own on the suite's private MariaDB, created fresh and dropped at the end.
// The program's connection ("mySQLDatabase1") is opened on it, so code under test finds it
// where it always looks.
class TestDatabase
{
public:
    enum class Conteudo { Vazio, Esquema, Demo };

    explicit TestDatabase(const QString &nome, Conteudo conteudo = Conteudo::Esquema);
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    bool ok() const { return m_ok; }
    QString erro() const { return m_erro; }
    QString nome() const { return m_nome; }
    const Configuracao &configuracao() const { return m_cfg; }
    QSqlDatabase db() const;

    // First column of the first row of a query with bound values, for assertions.
    QVariant valor(const QString &sql, const QVariantList &valores = {}) const;
    int contar(const QString &tabela) const;
    // Runs a statement with bound values; returns its error text (empty on success).
    QString executar(const QString &sql, const QVariantList &valores = {}) const;

    static QString pastaServidor();
    static int porta();
    // A connection to the server that is no database of a test (for CREATE/DROP DATABASE).
    static QSqlDatabase administracao();

private:
    QString m_nome;
    Configuracao m_cfg;
    bool m_ok = false;
    QString m_erro;
};
