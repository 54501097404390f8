#pragma once

#include "Acao.h"
#include "Historico.h"
#include "LoteDeArquivo.h"

#include <QList>
#include <QObject>
#include <functional>

class IProgressoLote;
class QLabel;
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
    // "lblAguardando": while the lot waits for the modem's limit, why and until when.
    QLabel *rotuloAguardando() const { return m_aguardando; }

    // Runs a lot through the modem with the button enabled meanwhile: `envio` gets the
    // button's stop and the waiting label's text.
    using Envio = std::function<Historico::ResultadoLote(const LoteDeArquivo::Controle &)>;
    Historico::ResultadoLote enviar(const Envio &envio);
    // Sends a recorded lot (Historico::EnviarLote) so.
    Historico::ResultadoLote enviar(TModemSMS &modem, const Historico::Lote &lote);

    // What the window says when a lot was stopped.
    static QString textoDeParada(const Historico::ResultadoLote &resultado);

private:
    QPushButton *m_botao = nullptr;
    QLabel *m_aguardando = nullptr;
    bool m_pedido = false;
};

// What a window that runs lots shares ("Criar Arquivos", "Enviar Mensagem"): one action that
// may send at a time, the window's inputs locked meanwhile (it keeps painting), "Parar" for a
// lot through the modem, and the window as the progress display of lots while it is open.
// The window refuses to close while enviando() (closeEvent, reject).
class JanelaDeLote : public QObject
{
    Q_OBJECT
public:
    // `entradas` gives the inputs to lock, in order (a template-code field first: losing the
    // focus, it looks its template up before the action reads it). "Parar" is made a child
    // of `paiDoBotao`.
    JanelaDeLote(QWidget *janela, IProgressoLote *progresso, TModemSMS &modem, QWidget *paiDoBotao,
                 std::function<QList<QWidget *>()> entradas);
    ~JanelaDeLote() override;

    TModemSMS &modem() const { return m_modem; }
    bool enviando() const { return m_enviando; }
    QPushButton *botaoParar() const { return m_parada->botao(); }
    QLabel *rotuloAguardando() const { return m_parada->rotuloAguardando(); }

    // Runs an operator's action that may send (through executarAcao): not while another runs;
    // the inputs locked, and the focus given back, around it.
    void executar(const std::function<void()> &acao);
    // Records and sends a lot through the modem (LoteDeArquivo::EnviarPeloModem) with "Parar"
    // enabled meanwhile.
    Historico::ResultadoLote enviarLote(const LoteDeArquivo::LoteDoModem &lote);

private:
    QWidget *m_janela;
    IProgressoLote *m_progresso;
    IProgressoLote *m_progressoAnterior;
    TModemSMS &m_modem;
    ParadaDeLote *m_parada;
    std::function<QList<QWidget *>()> m_entradas;
    EntradasTravadas m_trava;
    bool m_enviando = false;
};
