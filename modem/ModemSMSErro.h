#pragma once

#include "Erro.h"

#include <QString>

// How far a send had gone when it failed.
enum class TEtapaEnvio {
    Nenhuma,      // not a send (a query, the listing, the activation), or refused before any byte
    Preparacao,   // "AT", "AT+CMGF=1": nothing of the SMS had reached the modem
    Destinatario, // "AT+CMGS=": the number was given, the text was not
    Texto         // the text was handed over (Ctrl-Z went out): the network may have taken it
};

// What ended the exchange that failed.
enum class TTipoFalha {
    Componente,    // the driver refused on its own (not active, busy, invalid number, long text)
    Erro,          // "ERROR"
    ErroCMS,       // "+CMS ERROR: <n>": a cause of the SMS service (3GPP TS 27.005)
    ErroCME,       // "+CME ERROR: <n>": a cause of the equipment or the SIM (3GPP TS 27.007)
    Chamada,       // "NO CARRIER", "BUSY", "NO DIALTONE", "NO ANSWER": a call crossed the exchange
    Resposta,      // "OK" with an answer that cannot be used (no message reference)
    TempoEsgotado, // no final line within the time limit
    Porta          // the serial port failed (absent, busy, unplugged)
};

// The stage, the kind and the code of a failure of the modem driver.
struct TFalhaModem
{
    TEtapaEnvio Etapa = TEtapaEnvio::Nenhuma;
    TTipoFalha Tipo = TTipoFalha::Componente;
    // The cause of a +CMS or +CME ERROR (-1 when the modem gave words instead of a number), the
    // serial error's code for the time-out and the port; -1 for the other kinds.
    int Codigo = -1;

    bool TextoEntregue() const { return Etapa == TEtapaEnvio::Texto; }
    bool operator==(const TFalhaModem &) const = default;
};

// Every error of the modem driver: its message and what failed.
class EModemSMSException : public Erro
{
public:
    explicit EModemSMSException(const QString &mensagem, TFalhaModem falha = {})
        : Erro(mensagem), m_falha(falha)
    {
    }
    const TFalhaModem &Falha() const noexcept { return m_falha; }
    // A send step marks the error that passes through it with its stage, then lets it go on
    // unchanged; the innermost step's mark stays.
    void MarcarEtapa(TEtapaEnvio etapa) noexcept
    {
        if (m_falha.Etapa == TEtapaEnvio::Nenhuma)
            m_falha.Etapa = etapa;
    }

private:
    TFalhaModem m_falha;
};

// Runs one step of a send: an error of the driver that leaves it carries the step's stage.
template <typename Passo>
auto NaEtapa(TEtapaEnvio etapa, Passo &&passo)
{
    try {
        return passo();
    } catch (EModemSMSException &e) {
        e.MarcarEtapa(etapa);
        throw;
    }
}
