#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// One varuno-virtual-modem process on a pseudo-terminal of its own, for the length of a test.
class ModemVirtual
{
public:
    struct Sms
    {
        QString referencia;
        QString numero;
        QByteArray texto; // the bytes of a text-mode SMS; in PDU mode the part's text in UTF-8
        // PDU mode only: "gsm7", "ucs2" or "8bit", which part of how many, and the
        // concatenation reference (-1 for a single SMS).
        QString codificacao;
        int parte = 1;
        int partes = 1;
        int referenciaConcatenada = -1;
    };

    explicit ModemVirtual(const QStringList &argumentos = {});
    ~ModemVirtual();
    ModemVirtual(const ModemVirtual &) = delete;
    ModemVirtual &operator=(const ModemVirtual &) = delete;

    bool pronto() const { return m_pronto; }
    QString porta() const;
    QString pasta() const { return m_pasta.path(); }
    // Every SMS the modem has sent, in order.
    QList<Sms> enviadas() const;
    // Every command line the modem has received, in order (an SMS text as "SMS <hex>").
    QStringList comandos() const;
    // Empties the command log (the modem appends each line anew).
    void esquecerComandos() const;

    static QString programa(const QString &nome);

private:
    QTemporaryDir m_pasta;
    QProcess m_processo;
    bool m_pronto = false;
};
