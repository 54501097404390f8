#pragma once

#include "ModemVirtual.h"
#include "TestDatabase.h"

#include <QHash>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// One varuno-fila process on a virtual modem, on a test's database, for the length of a test.
// `ajustes` are environment variables for its settings (VARUNO_FILA_RESERVA, ...).
class RemetenteFila
{
public:
    RemetenteFila(const TestDatabase &banco, const ModemVirtual &modem, const QStringList &opcoes = {},
                  const QHash<QString, QString> &ajustes = {});
    // Any route: `argumentos` is the whole command line (--gateway URL ...).
    RemetenteFila(const TestDatabase &banco, const QStringList &argumentos, const QHash<QString, QString> &ajustes);
    ~RemetenteFila();
    RemetenteFila(const RemetenteFila &) = delete;
    RemetenteFila &operator=(const RemetenteFila &) = delete;

    // Waits for the end; returns the exit status (-1: still running after `ms`, or crashed).
    int terminar(int ms = 120000);
    // Everything it has written so far.
    QString saida();
    QProcess &processo() { return m_processo; }

private:
    // Its output goes to a file: a pipe that nobody reads while the test waits for another
    // sender would fill up and stop this one.
    QTemporaryDir m_pasta;
    QProcess m_processo;
};
