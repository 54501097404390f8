#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Debian's SMS gateway engine Kannel on private ports in a temporary folder, for the length of
// a test or a bench: `bearerbox` with two SMS-centre links, `smsbox` with one sendsms-user,
// and the fake SMS centre of kannel-extras (`fakesmsc`).
//
//  - Link "central" (smsc = fake): fakesmsc takes every message, Kannel reports it taken by
//    the SMS centre (8) and then delivered (1).
//  - Link "recusa" (smsc = http, system-type kannel): numbers that begin with
//    prefixoRecusado() go there, to a send interface that refuses them (this same smsbox,
//    with a user it does not know). The smsbox has already answered "0: Accepted for
//    delivery"; the refusal comes back as an SMS-centre failure report (16, "NACK/…").
class Kannel
{
public:
    struct Opcoes
    {
        QString usuario = QStringLiteral("varuno");
        QString senha = QStringLiteral("s3nh4-d0-g4t3w4y");
        // Kannel's log level in its files: 0 debug (which also lists Kannel's own settings,
        // passwords included, at start), 1 info, 2 warning.
        int nivelRegistro = 1;
        // Without the fake SMS centre, messages wait in Kannel ("3: Queued for later delivery").
        bool comCentral = true;
        // The get-url of the smsbox's one sms-service (keyword default, no reply of its own);
        // empty: none.
        QString urlRecebidas;
    };

    Kannel();
    explicit Kannel(const Opcoes &opcoes);
    ~Kannel();
    Kannel(const Kannel &) = delete;
    Kannel &operator=(const Kannel &) = delete;

    // True once the smsbox answers and the SMS centre is connected.
    bool pronto() const { return m_erro.isEmpty(); }
    QString erro() const { return m_erro; }

    // The smsbox ("http://127.0.0.1:PORT"), its user and password.
    QString endereco() const;
    const QString &usuario() const { return m_opcoes.usuario; }
    const QString &senha() const { return m_opcoes.senha; }
    QString pasta() const { return m_pasta.path(); }

    // Numbers (international form) that go to the refusing link.
    static QString prefixoRecusado() { return QStringLiteral("5500"); }

    // What the SMS centre got, one entry a message: "SENDER RECEIVER text TEXT" (or "data"
    // with the bytes URL-encoded when they are not plain ASCII), as fakesmsc prints it.
    QStringList recebidas() const;
    // Waits until the SMS centre has got `quantas` messages; returns how many it has.
    int aguardarRecebidas(int quantas, int ms) const;

    // An SMS from `de` to `para` arrives at Kannel as if from the network: through the link
    // "recusa", whose HTTP interface also takes incoming messages. Returns that interface's
    // answer ("Sent." when Kannel took it).
    QByteArray entregar(const QString &de, const QString &para, const QString &texto) const;

    // Everything Kannel wrote to its logs so far (bearerbox, smsbox, access log).
    QByteArray registros() const;
    // The command lines of the Kannel processes, arguments separated by blanks.
    QStringList linhasDeComando() const;

    // The bearerbox status page (admin interface).
    QByteArray estado() const;

private:
    bool iniciarProcesso(QProcess &processo, const QString &programa, const QStringList &argumentos,
                         const QString &saida);
    void parar(QProcess &processo);

    Opcoes m_opcoes;
    QTemporaryDir m_pasta;
    int m_portaAdmin = 0;
    int m_portaBox = 0;
    int m_portaEnvio = 0;
    int m_portaCentral = 0;
    int m_portaRecusa = 0;
    QProcess m_bearerbox;
    QProcess m_smsbox;
    QProcess m_central;
    QString m_erro;
};
