#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QThread>
#include <atomic>

class Kannel;

namespace Fila {
class EscutaRelatorios;
}

// What the benchmarks of the gateway route share: the floor (what Kannel alone takes) and a
// listener that counts the delivery reports.

// One message as the floor client posts it.
struct MensagemCrua
{
    qint64 id = 0;       // the queue row the report will name
    QByteArray para;     // international form: "55" and the dialled digits
    QByteArray corpo;    // the text as it leaves the system (Windows-1252)
};

// Posts the messages one after another with a plain libcurl client on one kept connection, the
// same requests as the sender's gateway client (headers, delivery reports asked for to
// `relatorios`); returns the seconds taken. Ends the program when Kannel refuses one.
double postarCru(const Kannel &kannel, const QString &relatorios, const QList<MensagemCrua> &mensagens);
// The same messages shared among `clientes` such clients posting at once, each on its own kept
// connection, as that many senders post them; returns the seconds until the last one is done.
double postarCruEmParalelo(const Kannel &kannel, const QString &relatorios, const QList<MensagemCrua> &mensagens,
                           int clientes);

// A report listener on a thread of its own, as in the sender, that only counts.
class ContadorDeRelatorios
{
public:
    ContadorDeRelatorios();
    ~ContadorDeRelatorios();
    ContadorDeRelatorios(const ContadorDeRelatorios &) = delete;
    ContadorDeRelatorios &operator=(const ContadorDeRelatorios &) = delete;

    QString endereco() const { return m_endereco; }
    int recebidos() const { return m_recebidos; }

private:
    QThread m_linha;
    QObject *m_contexto = nullptr;
    Fila::EscutaRelatorios *m_escuta = nullptr;
    QString m_endereco;
    std::atomic<int> m_recebidos{0};
};
