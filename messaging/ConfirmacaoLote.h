#pragma once

class QWidget;

// The question of every batch window before its lot writes, queues or sends anything:
// "Enviar a mensagem para N destinatário(s)?" (Sim/Não). A lot without recipients is not
// asked about: the operator is told there is nobody to send to. True when the lot may go.
// `deFora` numbers that asked to receive nothing were left out of the recipients: both texts
// say so (Respostas::TextoDosDeFora).
bool confirmarLote(QWidget *pai, int destinatarios, int deFora = 0);
