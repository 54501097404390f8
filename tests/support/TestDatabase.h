#pragma once

#include "Configuracao.h"

#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

// A MariaDB server of a test's own (scripts/mariadb-private in a temporary folder), for tests
// that stop, restart or reconfigure a server: the suite's shared server is never disturbed.
class ServidorPrivado
{
public:
    // Starts the server; `opcoes` go to mariadbd (for TLS: --ssl-ca=..., --ssl-cert=...).
    explicit ServidorPrivado(const QStringList &opcoes = {});
    ~ServidorPrivado();
    ServidorPrivado(const ServidorPrivado &) = delete;
    ServidorPrivado &operator=(const ServidorPrivado &) = delete;

    bool ok() const { return m_porta > 0; }
    QString erro() const { return m_erro; }
    int porta() const { return m_porta; }
    bool parar();
    // Starts it again on the same port and folder.
    bool iniciar();

    // A new connection as root, for assertions that must not lean on the system's connection.
    QVariant valor(const QString &sql, const QString &banco = QString()) const;
    // Runs a statement as root on a new connection; returns its error text (empty on success).
    QString executar(const QString &sql, const QString &banco = QString()) const;

private:
    int portaEscrita() const;

    QTemporaryDir m_pasta;
    QStringList m_opcoes;
    int m_porta = 0;
    QString m_erro;
};

// A database of its own on the suite's private MariaDB, created fresh and dropped at the end.
// The program's connection ("mySQLDatabase1") is opened on it, so code under test finds it
// where it always looks.
class TestDatabase
{
public:
    enum class Conteudo { Vazio, Esquema, Demo };

    // On the suite's shared server, or on `servidor` when given.
    explicit TestDatabase(const QString &nome, Conteudo conteudo = Conteudo::Esquema,
                          const ServidorPrivado *servidor = nullptr);
    // On the server listening on `porta` of this machine (a node of a test's cluster).
    TestDatabase(const QString &nome, Conteudo conteudo, int porta);
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    bool ok() const { return m_ok; }
    QString erro() const { return m_erro; }
    QString nome() const { return m_nome; }
    const Configuracao &configuracao() const { return m_cfg; }
    // The environment of a program of ours (varuno-fila, varuno-db) that works on this database:
    // no settings file, the database named through the VARUNO_BANCO_* variables.
    QProcessEnvironment ambienteDoPrograma() const;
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
    static QSqlDatabase administracao(int porta);

private:
    int m_porta = 0;
    QString m_nome;
    Configuracao m_cfg;
    bool m_ok = false;
    QString m_erro;
};
