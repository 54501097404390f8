#pragma once

#include "LoteDeArquivo.h"

#include <optional>

class QCheckBox;

class QWidget;

// The question of every batch window before its lot writes, queues or sends anything:
// "Enviar a mensagem para N destinatário(s)?" (Sim/Não), followed by " (M SMS)" when the lot
// goes in PDU mode and `sms` says what it costs in SMS (the parts of every message counted).
// A lot without recipients is not asked about: the operator is told there is nobody to send to.
// True when the lot may go. `deFora` numbers that asked to receive nothing were left out of the
// recipients: both texts say so (Respostas::TextoDosDeFora).
bool confirmarLote(QWidget *pai, int destinatarios, int deFora = 0, std::optional<int> sms = std::nullopt);

// What a modem lot costs in SMS in PDU mode: each recipient's message counted as
// smsDaMensagem counts it, with the accents of the window's "Manter acentos" (`acentos`; null:
// as Mensagens/Acentos says). Nothing without PDU mode.
std::optional<int> smsDoLote(const LoteDeArquivo::LoteDoModem &lote, const QCheckBox *acentos);
