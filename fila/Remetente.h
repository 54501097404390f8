#pragma once

#include "Reservas.h"
#include "Ritmo.h"

#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace Fila {

class Entregas;
class Rota;
struct Envio;

struct Ajustes
{
    QString maquina;
    int lote = 10;                // rows per claim
    int validade = 300;           // lease, seconds (Fila/Reserva)
    int tentativas = 5;           // attempts before the failure log (Fila/Tentativas)
    int pausa = 60;               // pause after the first failed attempt, doubled after each (Fila/Pausa)
    int pausaMaxima = 3600;       // the longest pause between attempts
    int espera = 2000;            // ms between looks at an empty queue
    bool umaVez = false;          // drain the rows present at start, then return
    int esperaBanco = 120;        // with umaVez: seconds without the database before giving up
    bool repetirIncertas = false; // a text without answer is tried again (Fila/RepetirIncertas)
    int recusasDoModem = 3;       // refusals in a row, on different rows, that blame the modem
    Ritmo::Limites limites;       // the modem's limits (Modem/LimitePorMinuto, Modem/LimitePorDia)
    Ritmo::JanelaDeEnvio janela;  // the hours in which SMS leave (Envio/Janela, Envio/DiasDaSemana)
    QTimeZone fuso = QTimeZone::systemTimeZone(); // Envio/FusoHorario
};

// What a run did.
struct Resumo
{
    int enviadas = 0;
    int tentativasFalhas = 0;
    int desistidas = 0;
    int duplicadas = 0;
    int liberacoes = 0;
};

// One sender on one route (a modem or a gateway; executar activates it). Its run is a
// sequence of steps (Passo), each of which does one thing and names the next.
class Remetente
{
public:
    using Registro = std::function<void(const QString &linha)>;

    Remetente(Rota &rota, const Ajustes &ajustes, Reservas &reservas, Registro registrar);
    ~Remetente();

    // Runs until `parar` is set (checked between messages; the message in hand is finished)
    // or, with umaVez, until the rows present at start have left the queue. Returns 0, or 1
    // when umaVez ends early because the modem or the database failed.
    int executar(const std::atomic<bool> &parar);

    const Resumo &resumo() const { return m_resumo; }
    QString textoDoResumo() const;

private:
    enum class Passo {
        Esquema,  // waits for the schema this build needs, takes the rows a stopped run left
        Ativar,   // makes the route ready (waiting for it unless umaVez)
        Seguir,   // between two messages: the outcomes due, then the next row or a claim
        Reservar, // the outcomes of the rows sent, the refusals kept aside, then a claim
        Enviar,   // the next row in hand: its lease, the route, its outcome
        Devolver, // the route is at fault: the rows in hand go back uncounted, the route is
                  // waited for
        Encerrar, // the outcomes of the rows sent, the rows left go back; the run ends
        Sair      // the run ends where it stands
    };
    enum class Resultado { Enviada, Tentativa, Desistida, ModemFalhou, Recusada, Incerta };
    enum class Ritmado { Enviar, Devolvidas, Encerrar };
    struct Recusa
    {
        Mensagem m;
        QString erro;
    };

    Passo esquema(const std::atomic<bool> &parar);
    Passo ativar(const std::atomic<bool> &parar);
    Passo seguir(const std::atomic<bool> &parar);
    Passo reservar(const std::atomic<bool> &parar);
    Passo enviarProxima(const std::atomic<bool> &parar);
    Passo devolver(const std::atomic<bool> &parar);
    void encerrar(const std::atomic<bool> &parar);
    // The database failed during `passo`: before the first claim the run ends; later the
    // sender waits (a growing pause) and goes on, or a single run gives up after esperaBanco.
    Passo semBanco(Passo passo, const Conexao::ErroBanco &e, const std::atomic<bool> &parar);

    // Refusals that no retry can change, decided before the row goes (the row then counts
    // them); none when it goes.
    std::optional<Resultado> antesDeEnviar(const Mensagem &m);
    // What the route's answer makes of the row.
    Resultado julgar(const Mensagem &m, const Envio &envio, QString &referencia, QString &erro);
    // The row's outcome taken in (a sent row waits in m_pendentes for its write); the step
    // that follows it: Seguir, or Devolver when the route is at fault.
    Passo desfecho(const Mensagem &m, Resultado resultado, const QString &referencia, const QString &erro);
    // A failed attempt that counts against the row: another try after a pause, or the failure
    // log once its attempts are spent (at once when `definitivo`).
    Resultado contarTentativa(const Mensagem &m, const QString &erro, bool definitivo);
    // Refusals kept aside until the modem showed whether it sends at all: each counts
    // against its row.
    void contarRecusas(QList<Recusa> &recusas);
    // Waits (growing `pausa`) and tries the route again until it answers; false when
    // stopped, or when `limite` ms (0: none) passed first.
    bool aguardarRota(const std::atomic<bool> &parar, int &pausa, qint64 limite = 0);
    // Waits (growing pause) while the database's schema is older than this build's, saying
    // once per version which command brings it up; false when stopped, or with umaVez after
    // `esperaBanco` seconds.
    bool aguardarEsquema(const std::atomic<bool> &parar);
    // Writes the outcomes of the sent messages not written yet, trying until it gets through;
    // false when a single run gave up on the database.
    bool gravarEnvios(const std::atomic<bool> &parar);
    // The outcomes of those sent are written, then every row in hand goes back to the queue
    // without an attempt counted; returns how many.
    int devolverTudo(const std::atomic<bool> &parar);
    // The row about to be sent is still this sender's (its lease renewed past its half), and
    // its number's place on its login's list is in m_descadastradas.
    bool conferir(const Mensagem &m);
    // Before an SMS leaves: outside the sending window, or at the modem's daily limit, the rows
    // in hand go back and the sender sleeps until it may send again (a single run ends
    // instead); at the per-minute limit it waits holding them.
    Ritmado aguardarRitmo(const Mensagem &m, const std::atomic<bool> &parar);
    // A limit of the modem holds the SMS (`espera`): at the per-minute limit the sender waits
    // (Enviar once it may); at the day's, the rows in hand go back and it sleeps until the next
    // day (Devolvidas), or a single run ends (Encerrar).
    Ritmado esperarLimite(const Ritmo::Espera &espera, const std::atomic<bool> &parar);
    // Sleeps until Relogio::agora() reaches `momento`, or `parar`.
    void dormirAte(const QDateTime &momento, const std::atomic<bool> &parar);
    // The SMS that arrived on the route: listed at the first claim and then every minute,
    // read between those as soon as the route announces one (Rota::lerRecebidas).
    void lerRecebidas();
    void log(const Mensagem &m, const QString &resultado);
    void aviso(const QString &texto);
    void dormir(int ms, const std::atomic<bool> &parar);

    Rota &m_rota;
    Ajustes m_ajustes;
    Reservas &m_reservas;
    Registro m_registrar;
    Resumo m_resumo;
    // Messages the route took whose outcome is not written yet. A gateway's share one write
    // among the messages of a tenth of a second (at most 50; Rota::agrupaRegistros); a modem's
    // are written one by one. They are written before any claim is given back or taken, and at
    // the end.
    QList<QPair<Mensagem, QString>> m_pendentes;
    QElapsedTimer m_desdePendente;

    // The run's state (executar sets it up).
    int m_status = 0;
    int m_limite = std::numeric_limits<int>::max(); // with umaVez: the last row present at start
    int m_pausaModem = 1000;
    int m_pausaBanco = 1000;
    QElapsedTimer m_semBanco;        // since the database began failing (invalid while it works)
    QElapsedTimer m_desdeReserva;    // since the last claim
    QElapsedTimer m_desdeRecebidas;  // since the route's store was last listed
    QElapsedTimer m_desdeEsquecidos; // since the numbers of lots that are over were last forgotten
    QList<Mensagem> m_lote;          // the claimed rows not yet sent
    // The last check of the rows in hand (conferir): those found still this sender's and not
    // sent since, those whose number is on its login's list, when, and whether it renewed
    // their lease; the rows a gateway's check takes.
    QSet<int> m_conferidas, m_descadastradas;
    QElapsedTimer m_desdeConferencia;
    bool m_renovadas = false;
    qsizetype m_grupo = 8;
    // Refused rows not yet counted: refusals of several rows in a row are the modem's.
    QList<Recusa> m_recusas;
    // Why the rows go back (Passo::Devolver): the refusals in a row that blamed the modem, or
    // 0 when the route did not answer.
    qsizetype m_recusasSeguidas = 0;
    // The program's history follows the queue from the first claim on.
    std::unique_ptr<Entregas> m_entregas;
    std::optional<Ritmo::LimiteModem> m_limiteModem;
};

} // namespace Fila
