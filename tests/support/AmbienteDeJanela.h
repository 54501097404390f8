#pragma once

#include "Dialogos.h"
#include "TestDatabase.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

// What a test of a window sets up before each case and takes down after it: a database of its
// own on the suite's server, the scripted answers to every box, the session of a login, a data
// folder of its own (Pastas/Dados); at the end, the windows a failed check left open (before
// the database they read goes) and the clock if the test fixed it.
class AmbienteDeJanela
{
public:
    // What a test may add: a temporary folder as Pastas/Dados.
    enum Extra { PastaDeDados = 1 };

    // Call from init(); a QVERIFY on ok() follows (erro() says why not).
    // The session is the login DEMO (user code 2).
    void preparar(const QString &nome, TestDatabase::Conteudo conteudo, int extras = 0);
    bool ok() const { return m_erro.isEmpty(); }
    QString erro() const { return m_erro; }
    // Call from cleanup().
    void desfazer();

    TestDatabase &banco() { return *m_banco; }
    DialogosRoteirizados &roteiro() { return *m_roteiro; }
    QString pastaDeDados() const { return m_dados ? m_dados->path() : QString(); }

private:
    std::unique_ptr<TestDatabase> m_banco;
    std::unique_ptr<DialogosRoteirizados> m_roteiro;
    std::unique_ptr<QTemporaryDir> m_dados;
    QString m_erro;
};
