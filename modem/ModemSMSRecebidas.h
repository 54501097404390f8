#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// The SMS that arrived, as the SIM's listing gives them: pure readings of AT+CMGL's answer.
namespace ModemSMSRecebidas {

// One message: the SIM slots it fills (one per part), its sender as the network wrote it, the
// service centre's time of its first part and its text.
struct TRecebida
{
    QStringList Indices;
    QString Numero;
    QDateTime Horario;
    QString Texto;

    bool operator==(const TRecebida &) const = default;
};

// A text-mode listing (AT+CMGL="ALL"), read by ModemSMSRespostas::LerListagem: the messages
// received ("REC READ", "REC UNREAD"), one per slot; the text mode shows no concatenation
// header, so each part is a message of its own. A time stamp without an offset is local time.
QList<TRecebida> DaListagemTexto(const QString &resposta);

// A PDU-mode listing (AT+CMGL=4): "+CMGL: <index>,<stat>,[<alpha>],<length>" and the PDU on
// the next line. The received ones (stat 0 and 1) are read as SMS-DELIVER (Pdu::LerEntrega);
// the parts of a concatenated message (sender, reference and count alike) are joined in their
// order. A message whose parts are not all there yet is held (left out) until its first part is
// `espera` seconds older than `agora`; it then comes with the parts it has. A PDU that cannot be
// read comes as its slot alone with an empty number, so that the caller can drop it.
QList<TRecebida> DaListagemPdu(const QString &resposta, const QDateTime &agora, qint64 espera = 24 * 3600);

} // namespace ModemSMSRecebidas
