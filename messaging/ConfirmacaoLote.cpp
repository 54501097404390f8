#include "ConfirmacaoLote.h"

#include "Dialogos.h"

bool confirmarLote(QWidget *pai, int destinatarios)
{
    if (destinatarios <= 0) {
        dialogos().mensagem(pai, QStringLiteral("Não há destinatários para esta mensagem: nada foi enviado."),
                            QStringLiteral("Atenção"), Dialogos::Icone::Aviso);
        return false;
    }
    return dialogos().perguntar(
               pai, QStringLiteral("Enviar a mensagem para %1 destinatário(s)?").arg(destinatarios),
               QStringLiteral("Pergunta"), Dialogos::Icone::Pergunta,
               {Dialogos::Botao::Sim, Dialogos::Botao::Nao}) == Dialogos::Botao::Sim;
}
