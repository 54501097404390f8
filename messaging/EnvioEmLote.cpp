#include "EnvioEmLote.h"

#include "UModelo.h"

#include <QPushButton>

ParadaDeLote::ParadaDeLote(QWidget *pai) : QObject(pai)
{
    m_botao = botaoDeComando(pai, QStringLiteral("btnParar"), QStringLiteral("Parar"),
                             QStringLiteral("Encerra o lote depois da mensagem em envio"));
    m_botao->setEnabled(false);
    connect(m_botao, &QPushButton::clicked, this, [this] {
        m_pedido = true;
        m_botao->setEnabled(false);
    });
}

Historico::ResultadoLote ParadaDeLote::enviar(TModemSMS &modem, const Historico::Lote &lote)
{
    m_pedido = false;
    m_botao->setEnabled(true);
    struct Desligar
    {
        QPushButton *b;
        ~Desligar() { b->setEnabled(false); }
    } desligar{m_botao};
    return Historico::EnviarLote(modem, lote, [this] { return m_pedido; });
}

QString ParadaDeLote::textoDeParada(const Historico::ResultadoLote &resultado)
{
    return QStringLiteral("Envio interrompido: %1 mensagem(ns) enviada(s), %2 não enviada(s).\r\n"
                          "Use \"Retomar\" em \"Mensagens Enviadas\" para enviar as restantes.")
        .arg(resultado.enviadas)
        .arg(resultado.naoEnviadas);
}
