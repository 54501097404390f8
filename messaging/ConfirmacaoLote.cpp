#include "ConfirmacaoLote.h"

#include "Dialogos.h"
#include "Respostas.h"

bool confirmarLote(QWidget *pai, int destinatarios, int deFora)
{
    const QString foraTexto = Respostas::TextoDosDeFora(deFora);
    const QString fora = foraTexto.isEmpty() ? QString() : QStringLiteral("\r\n\r\n") + foraTexto;
    if (destinatarios <= 0) {
        dialogos().mensagem(pai, QStringLiteral("Não há destinatários para esta mensagem: nada foi enviado.") + fora,
                            QStringLiteral("Atenção"), Dialogos::Icone::Aviso);
        return false;
    }
    return dialogos().perguntar(
               pai, QStringLiteral("Enviar a mensagem para %1 destinatário(s)?").arg(destinatarios) + fora,
               QStringLiteral("Pergunta"), Dialogos::Icone::Pergunta,
               {Dialogos::Botao::Sim, Dialogos::Botao::Nao}) == Dialogos::Botao::Sim;
}
