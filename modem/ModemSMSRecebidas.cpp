/*
 * Turns the modem's answer to a listing into received messages, in two independent readings. The
 * text reading filters what LerListagem gives; the PDU reading pairs each header with the line
 * after it, decodes that line, and either emits the message at once or puts it in a group of
 * parts. Groups are joined after the whole answer has been read, so joined messages follow the
 * single ones in the result.
 */
#include "ModemSMSRecebidas.h"

#include "ModemSMSClass.h"
#include "Pdu.h"

#include <QMap>
#include <QRegularExpression>
#include <algorithm>

namespace ModemSMSRecebidas {

QList<TRecebida> DaListagemTexto(const QString &resposta)
{
    QList<TRecebida> recebidas;
    for (const ModemSMSRespostas::TMensagemListada &m : ModemSMSRespostas::LerListagem(resposta)) {
        if (!m.Estado.startsWith(QLatin1String("REC")))
            continue;
        // A time stamp in any other form makes fromString give an invalid QDateTime, so Horario
        // may be invalid here.
        recebidas.append({{m.Indice},
                          m.Numero,
                          QDateTime::fromString(m.DataHora, QStringLiteral("dd/MM/yyyy HH:mm:ss")),
                          m.Mensagem});
    }
    return recebidas;
}

QList<TRecebida> DaListagemPdu(const QString &resposta, const QDateTime &agora, qint64 espera)
{
    struct Parte
    {
        QString indice;
        Pdu::TRecebida pdu;
    };
    QList<TRecebida> recebidas;
    QMap<QString, QList<Parte>> emPartes; // sender, reference and count → the parts there
    const QStringList linhas =
        resposta.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < linhas.size(); ++i) {
        const QString cabecalho = linhas.at(i).trimmed();
        if (!cabecalho.startsWith(QLatin1String("+CMGL:")))
            continue;
        const QStringList campos = cabecalho.mid(6).split(QLatin1Char(','));
        const QString indice = campos.value(0).trimmed();
        const int estado = campos.value(1).trimmed().toInt();
        if (i + 1 >= linhas.size())
            break;
        // Advancing i consumes the PDU line, even for a stored message that is then skipped, so
        // the loop resumes at the next header.
        const QByteArray hex = linhas.at(++i).trimmed().toLatin1();
        if (estado != 0 && estado != 1)
            continue;
        const auto pdu = Pdu::LerEntrega(hex);
        if (!pdu) {
            recebidas.append({{indice}, {}, {}, {}});
            continue;
        }
        if (pdu->Concatenacao.Total <= 1) {
            recebidas.append({{indice}, pdu->Remetente, pdu->Horario, pdu->Texto});
            continue;
        }
        emPartes[QStringLiteral("%1|%2|%3")
                     .arg(pdu->Remetente)
                     .arg(pdu->Concatenacao.Referencia)
                     .arg(pdu->Concatenacao.Total)]
            .append({indice, *pdu});
    }
    for (QList<Parte> partes : std::as_const(emPartes)) {
        std::sort(partes.begin(), partes.end(), [](const Parte &a, const Parte &b) {
            return a.pdu.Concatenacao.Sequencia < b.pdu.Concatenacao.Sequencia;
        });
        QList<int> sequencias;
        TRecebida m;
        m.Numero = partes.first().pdu.Remetente;
        for (const Parte &p : std::as_const(partes)) {
            // Noted before the duplicate test, so a repeated part's slot is listed too.
            m.Indices << p.indice;
            if (!m.Horario.isValid() || p.pdu.Horario < m.Horario)
                m.Horario = p.pdu.Horario;
            // A part the SIM holds twice is taken once.
            if (sequencias.contains(p.pdu.Concatenacao.Sequencia))
                continue;
            sequencias << p.pdu.Concatenacao.Sequencia;
            m.Texto += p.pdu.Texto;
        }
        // Counts distinct parts: with 3 announced and places 1, 1 and 3 held, 2 < 3, so the
        // message waits until `espera` seconds have passed.
        const bool completa = sequencias.size() >= partes.first().pdu.Concatenacao.Total;
        if (completa || m.Horario.secsTo(agora) >= espera)
            recebidas.append(m);
    }
    return recebidas;
}

} // namespace ModemSMSRecebidas
