#pragma once

#include "Dialogos.h"
#include "TestDatabase.h"

#include <QDateTime>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>

// What a test of a window sets up before each case and takes down after it: a database of its
// own on the suite's server, the scripted answers to every box, the session of a login, a data
// folder of its own (Pastas/Dados) and a fixed clock when asked; at the end, the windows a
// failed check left open, before the database they read goes.
class AmbienteDeJanela
{
public:
    struct Opcoes
    {
        TestDatabase::Conteudo conteudo = TestDatabase::Conteudo::Demo;
        QString login = QStringLiteral("DEMO");
        QString codigo = QStringLiteral("2");
        bool pastaDeDados = false;             // a temporary folder as Pastas/Dados
        bool tabelasDeMensagens = false;       // the history's tables, as the main window creates them
        std::optional<QDateTime> agora;        // the clock (Relogio) fixed at this moment
    };

    // Call from init(); a QVERIFY on ok() follows (erro() says why not).
    void preparar(const QString &nome, const Opcoes &opcoes);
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
