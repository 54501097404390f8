/*
 * Asks the operator to confirm a lot, naming its recipients, those left out and, when known, the
 * number of SMS. smsDoLote works out that number in the form confirmarLote takes, with nullopt for
 * no number.
 */
#include "ConfirmacaoLote.h"

#include "CamposMensagem.h"
#include "Despacho.h"
#include "Dialogos.h"
#include "Respostas.h"

#include <QHash>

// True only when the operator answers Sim. Without recipients there is no question, just a notice
// and false. With 12 recipients and `sms` 24 the question ends in "12 destinatário(s)? (24 SMS)";
// with nullopt the parentheses are left out.
bool confirmarLote(QWidget *pai, int destinatarios, int deFora, std::optional<int> sms)
{
    const QString foraTexto = Respostas::TextoDosDeFora(deFora);
    const QString fora = foraTexto.isEmpty() ? QString() : QStringLiteral("\r\n\r\n") + foraTexto;
    if (destinatarios <= 0) {
        dialogos().mensagem(pai, QStringLiteral("Não há destinatários para esta mensagem: nada foi enviado.") + fora,
                            QStringLiteral("Atenção"), Dialogos::Icone::Aviso);
        return false;
    }
    const QString custo = sms ? QStringLiteral(" (%1 SMS)").arg(*sms) : QString();
    return dialogos().perguntar(
               pai, QStringLiteral("Enviar a mensagem para %1 destinatário(s)?").arg(destinatarios) + custo + fora,
               QStringLiteral("Pergunta"), Dialogos::Icone::Pergunta,
               {Dialogos::Botao::Sim, Dialogos::Botao::Nao}) == Dialogos::Botao::Sim;
}

std::optional<int> smsDoLote(const LoteDeArquivo::LoteDoModem &lote, const QCheckBox *acentos)
{
    const TOpcoesPdu opcoes = Despacho::OpcoesPdu();
    if (!opcoes.Pedido())
        return std::nullopt;
    // A lot's recipients mostly share one text: each text is counted once.
    QHash<QString, int> porTexto;
    // Three recipients sharing a text of 2 SMS and one with a text of 1 give 3 × 2 + 1 = 7, from
    // two counts. A text for which smsDaMensagem gives no number counts as 1.
    int total = 0;
    for (const Historico::Destinatario &d : lote.destinatarios) {
        auto it = porTexto.constFind(d.texto);
        if (it == porTexto.constEnd())
            it = porTexto.insert(d.texto, smsDaMensagem(d.texto, opcoes, acentos).value_or(1));
        total += *it;
    }
    return total;
}
