// The generic modem's PDU mode: the texts go as the SMS-SUBMIT PDUs of Pdu.h.

#include "ModemSMSClass.h"

#include <algorithm>

using namespace ModemSMSRespostas;

bool TModemSMSClass::AtivarModoPdu()
{
    try {
        m_modoPdu = ExecutarComando(QStringLiteral("AT+CMGF=0"), std::min(ATTimeOut, 3000));
    } catch (const EModemSMSException &) {
        m_modoPdu = false;
    }
    return m_modoPdu;
}

QStringList TModemSMSClass::EnviarPdus(const QString &Telefone, const QList<QByteArray> &Pdus)
{
    ValidarTelefone(Telefone);
    if (IntervaloEntreMensagens > 0)
        Aguardar(IntervaloEntreMensagens);

    // A listing or the report request in between left the modem in text mode.
    NaEtapa(TEtapaEnvio::Preparacao, [&] {
        if (!ExecutarComando(QStringLiteral("AT+CMGF=0")))
            throw Recusa(QStringLiteral("Não foi possível inicializar o envio da mensagem.\r\n") + UltimaResposta);
    });
    QStringList referencias;
    for (const QByteArray &pdu : Pdus) {
        // The length counts the octets after the service centre field (its own length first).
        const QByteArray campo = QByteArray::fromHex(pdu.left(2));
        const int centro = campo.isEmpty() ? 0 : static_cast<unsigned char>(campo.at(0));
        const int comprimento = static_cast<int>(pdu.size() / 2) - 1 - centro;
        try {
            referencias << EnviarAposPrompt(QStringLiteral("AT+CMGS=%1").arg(comprimento), QString::fromLatin1(pdu));
        } catch (const EModemSMSException &e) {
            if (referencias.isEmpty())
                throw;
            // The parts already taken may reach the phone: the message is no longer unsent.
            throw EModemSMSException(e.mensagem(), {TEtapaEnvio::Texto, e.Falha().Tipo, e.Falha().Codigo});
        }
    }
    return referencias;
}
