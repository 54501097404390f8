/*
 * Runs lots through the modem on behalf of a window, with a stop button and a waiting label.
 * JanelaDeLote guards against a second action, locks the inputs and puts its window in the global
 * progress pointer; its ParadaDeLote hands the lot two callbacks, one read to learn of a stop
 * request and one that shows the current wait.
 */
#include "EnvioEmLote.h"

#include "ProgressoLote.h"
#include "UModelo.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>

ParadaDeLote::ParadaDeLote(QWidget *pai) : QObject(pai)
{
    m_botao = botaoDeComando(pai, QStringLiteral("btnParar"), QStringLiteral("Parar"),
                             QStringLiteral("Encerra o lote depois da mensagem em envio"));
    m_botao->setEnabled(false);
    m_aguardando = new QLabel(pai);
    m_aguardando->setObjectName(QStringLiteral("lblAguardando"));
    m_aguardando->hide();
    connect(m_botao, &QPushButton::clicked, this, [this] {
        m_pedido = true;
        // Disabled at once to show the request was taken; the lot itself ends when it next asks
        // `parar`.
        m_botao->setEnabled(false);
    });
}

Historico::ResultadoLote ParadaDeLote::enviar(TModemSMS &modem, const Historico::Lote &lote)
{
    return enviar([&](const LoteDeArquivo::Controle &c) {
        return Historico::EnviarLote(modem, lote, c.parar, c.aguardando);
    });
}

Historico::ResultadoLote ParadaDeLote::enviar(const Envio &envio)
{
    // A stop left from the previous lot must be cleared first, or the new one would end at its
    // first check.
    m_pedido = false;
    m_botao->setEnabled(true);
    // Disables the button when the function is left, by an exception too.
    struct Desligar
    {
        QPushButton *b;
        ~Desligar() { b->setEnabled(false); }
    } desligar{m_botao};
    const QTimeZone fuso = Ritmo::fusoHorario(configuracao());
    const auto esconder = qScopeGuard([this] { m_aguardando->hide(); });
    LoteDeArquivo::Controle controle;
    controle.parar = [this] { return m_pedido; };
    // Holds `fuso` by reference, so the callbacks are valid only during this call; `envio` must
    // not keep them for later.
    controle.aguardando = [this, &fuso](const Ritmo::Espera &espera) {
        m_aguardando->setText(espera.esperar() ? Ritmo::textoDaEspera(espera, fuso) : QString());
        m_aguardando->setVisible(espera.esperar());
    };
    return envio(controle);
}

QString ParadaDeLote::textoDeParada(const Historico::ResultadoLote &resultado)
{
    // A valid `retomaEm` means the sending window closed, so the text tells when to resume,
    // converted to the configured time zone. Otherwise the lot was interrupted.
    if (resultado.retomaEm.isValid()) {
        const QDateTime abre = resultado.retomaEm.toTimeZone(Ritmo::fusoHorario(configuracao()));
        return QStringLiteral("A janela de envio fechou: %1 mensagem(ns) enviada(s), %2 pendente(s).\r\n"
                              "O envio pode continuar em %3 às %4: use \"Retomar\" em \"Mensagens "
                              "Enviadas\" a partir de então.")
            .arg(resultado.enviadas)
            .arg(resultado.pendentes)
            .arg(abre.toString(QStringLiteral("dd/MM/yyyy")), abre.toString(QStringLiteral("HH:mm")));
    }
    return QStringLiteral("Envio interrompido: %1 mensagem(ns) enviada(s), %2 não enviada(s).\r\n"
                          "Use \"Retomar\" em \"Mensagens Enviadas\" para enviar as restantes.")
        .arg(resultado.enviadas)
        .arg(resultado.naoEnviadas);
}

JanelaDeLote::JanelaDeLote(QWidget *janela, IProgressoLote *progresso, TModemSMS &modem, QWidget *paiDoBotao,
                           std::function<QList<QWidget *>()> entradas)
    : QObject(janela), m_janela(janela), m_progresso(progresso), m_progressoAnterior(frmProgressoLote),
      m_modem(modem), m_parada(new ParadaDeLote(paiDoBotao)), m_entradas(std::move(entradas))
{
    // The previous display was saved in the initialiser list, before this line replaces it.
    frmProgressoLote = progresso;
}

JanelaDeLote::~JanelaDeLote()
{
    // Restored only if this window is still the current display; otherwise a later window's
    // pointer would be overwritten.
    if (frmProgressoLote == m_progresso)
        frmProgressoLote = m_progressoAnterior;
}

void JanelaDeLote::executar(const std::function<void()> &acao)
{
    // A second action started while one runs is dropped, not queued.
    if (m_enviando)
        return;
    m_enviando = true;
    // Read before the inputs are locked, since disabling a widget takes its focus. QPointer
    // becomes null if the action destroys that widget.
    const QPointer<QWidget> foco = m_janela->focusWidget();
    m_trava.travar(m_entradas());
    executarAcao(m_janela, acao);
    m_trava.destravar();
    m_enviando = false;
    if (foco && foco->isEnabled())
        foco->setFocus();
}

Historico::ResultadoLote JanelaDeLote::enviarLote(const LoteDeArquivo::LoteDoModem &lote)
{
    return m_parada->enviar(
        [&](const LoteDeArquivo::Controle &c) { return LoteDeArquivo::EnviarPeloModem(m_modem, lote, c); });
}
