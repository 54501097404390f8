#pragma once

#include "Historico.h"

#include <QObject>

class QPushButton;
class QWidget;
class TModemSMS;

// The "Parar" button ("btnParar") of a window that sends lots through the modem: enabled only
// while a lot runs; a click ends the lot after the SMS in hand.
class ParadaDeLote : public QObject
{
    Q_OBJECT
public:
    explicit ParadaDeLote(QWidget *pai);

    QPushButton *botao() const { return m_botao; }

    // Sends the recorded lot (Historico::EnviarLote) with the button enabled meanwhile.
    Historico::ResultadoLote enviar(TModemSMS &modem, const Historico::Lote &lote);

    // What the window says when a lot was stopped.
    static QString textoDeParada(const Historico::ResultadoLote &resultado);

private:
    QPushButton *m_botao = nullptr;
    bool m_pedido = false;
};
