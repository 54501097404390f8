#pragma once

#include <QString>

// The queue sender: takes the rows of MensagensToken and sends them through one modem or an
// SMS gateway. Any number of senders, on any number of machines, drain the same queue; the
// database is their only meeting point. Its parts:
//  - Reservas (Reservas.h): the claims of queue rows, their leases and outcomes, and every
//    statement of the sender's bookkeeping;
//  - Remetente (Remetente.h): the sender's loop, which claims, sends and decides each row;
//  - Rota (Rota.h): the way the messages leave (a modem or a gateway);
//  - Entregas (Entregas.h): the program's history kept in step with the queue.
namespace Fila {

// The start of the reason kept for a row the route may have taken (no answer after the text).
inline const QString MotivoIncerto = QStringLiteral("resultado incerto: a operadora pode ter entregue");

// The number as a log line may show it: only its last four digits.
QString Mascarado(const QString &telefone);

// An error as one line of the log.
QString emUmaLinha(const QString &texto);

} // namespace Fila
