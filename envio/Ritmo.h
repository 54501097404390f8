#pragma once

#include "Conexao.h"
#include "Configuracao.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <functional>

// The pace of sending, so that an operator does not block the SIM card for bulk sending and
// nobody gets an SMS at night: the sending window of the installation (hours and week days in
// its own time zone) and the limits of each modem (per minute and per day). Every moment is
// read from Relogio::agora(), so that tests move the clock.
namespace Ritmo {

// The installation's time zone (Envio/FusoHorario, an IANA name like "America/Sao_Paulo";
// empty: the machine's). Throws ErroConfiguracao for a name the system does not know.
QTimeZone fusoHorario(const Configuracao &cfg);

// The hours and week days in which SMS may leave (Envio/Janela "08:00-20:00", empty: the whole
// day; Envio/DiasDaSemana "seg-sab" or "seg,qua,sex", empty: every day). A window whose end
// comes before its start runs past midnight ("22:00-06:00"), belonging to the day it opens.
class JanelaDeEnvio
{
public:
    // Always open.
    JanelaDeEnvio() = default;
    // Throws ErroConfiguracao naming the key and the value that cannot be read.
    JanelaDeEnvio(const QString &horas, const QString &dias, const QTimeZone &fuso);
    static JanelaDeEnvio daConfiguracao(const Configuracao &cfg);

    bool sempreAberta() const;
    bool aberta(const QDateTime &momento) const;
    // `momento` itself while the window is open, else the next moment it opens.
    QDateTime proximaAbertura(const QDateTime &momento) const;
    // While the window is open, the moment it closes (invalid when it never does).
    QDateTime fechamento(const QDateTime &momento) const;

private:
    bool diaPermitido(const QDate &dia) const;
    QDateTime em(const QDate &dia, int minutos) const;
    // The day whose opening the window open at `momento` belongs to (invalid: closed).
    QDate diaDaAbertura(const QDateTime &momento) const;

    int m_inicio = 0;     // minutes after midnight
    int m_fim = 24 * 60;  // minutes after midnight (exclusive); before m_inicio: the next day
    quint8 m_dias = 0x7f; // bit (dayOfWeek - 1)
    QTimeZone m_fuso = QTimeZone::systemTimeZone();
};

// At most `limite` SMS parts in any 60 seconds (a sliding window) through one modem, kept in
// the memory of the program that sends through it. 0: no limit.
class LimitePorMinuto
{
public:
    explicit LimitePorMinuto(int limite = 0) : m_limite(limite) {}
    int limite() const { return m_limite; }
    // When `partes` more parts may leave: `agora` itself when they may now. A message of more
    // parts than the limit goes alone, once the last 60 seconds saw none.
    QDateTime livreEm(const QDateTime &agora, int partes) const;
    // The parts that may still leave at `agora` (at least one once the last 60 seconds saw
    // none; INT_MAX without a limit).
    int livres(const QDateTime &agora) const;
    void registrar(const QDateTime &momento, int partes);

private:
    struct Envio
    {
        QDateTime momento;
        int partes;
    };
    void esquecerAntesDe(const QDateTime &agora) const;
    int m_limite;
    mutable QList<Envio> m_envios;
};

// The SMS parts a modem (by its IMEI) sent on each calendar day of the installation's time
// zone, kept in the database (`ContagemModem`), so that a restart or a second program on the
// same modem goes on from the same count.
class ContagemDiaria
{
public:
    ContagemDiaria(const QString &imei, int limite, const QTimeZone &fuso,
                   const QString &conexao = Conexao::Nome);
    int limite() const { return m_limite; }
    // Counts `partes` on the day of `agora` if the day's limit allows them (a message of more
    // parts than the limit goes alone on a day without any). False when it does not: nothing
    // is counted. Throws Conexao::ErroBanco.
    bool reservar(const QDateTime &agora, int partes);
    // The parts counted on the day of `agora`.
    int contadas(const QDateTime &agora) const;
    // The start of the day after the one of `agora`.
    QDateTime proximoDia(const QDateTime &agora) const;

private:
    QString m_imei;
    int m_limite;
    QTimeZone m_fuso;
    QString m_conexao;
};

// The two limits of one modem, from the settings (Modem/LimitePorMinuto, Modem/LimitePorDia)
// or given by the caller.
struct Limites
{
    int porMinuto = 0;
    int porDia = 0;
    // Throws ErroConfiguracao for a value that is not a whole number from 0 on.
    static Limites daConfiguracao(const Configuracao &cfg);
};

// Why an SMS cannot leave yet and until when.
struct Espera
{
    enum class Motivo { Nenhum, Minuto, Dia, Janela };
    Motivo motivo = Motivo::Nenhum;
    QDateTime ate; // when to try again (invalid when nothing holds it)
    int limite = 0;
    bool esperar() const { return motivo != Motivo::Nenhum; }
};

// The limits of one modem: an SMS asks reservar() before it leaves.
class LimiteModem
{
public:
    // `imei` keys the daily count; a daily limit without an IMEI throws ErroConfiguracao.
    LimiteModem(const QString &imei, const Limites &limites, const QTimeZone &fuso,
                const QString &conexao = Conexao::Nome);
    bool semLimite() const { return m_minuto.limite() == 0 && m_dia.limite() == 0; }
    // At Relogio::agora(): counts the `partes` of one SMS against both limits and gives an
    // empty Espera, or says which limit holds it and until when (nothing counted). Throws
    // Conexao::ErroBanco.
    Espera reservar(int partes);
    // What both limits still let leave at Relogio::agora(), counting nothing: the parts (INT_MAX
    // without a limit), and while none may, which limit holds them and until when. Reads the
    // day's count when a daily limit is set. Throws Conexao::ErroBanco.
    struct Folga
    {
        int partes = 0;
        Espera espera;
    };
    Folga folga();

private:
    LimitePorMinuto m_minuto;
    ContagemDiaria m_dia;
};

// The limits of the modem for the program's own lots, from the process's settings: one
// per modem for the whole process, so that lot after lot shares its last minute. Null when no
// limit is set. Throws ErroConfiguracao (a bad value; a daily limit without an IMEI).
// `imei` is asked only when a limit is set.
LimiteModem *limiteDoModem(const std::function<QString()> &imei);

// What a lot says while it waits: "Aguardando o limite do modem (10 por minuto)… retoma às
// 14:03:12", or outside the sending window "Fora da janela de envio… retoma às 08:00:00" (the
// time in the installation's time zone, with the date when not today).
QString textoDaEspera(const Espera &espera, const QTimeZone &fuso);

// Waits, with the thread's events processed (windows keep painting, buttons answer), until
// Relogio::agora() reaches `momento`; false when `parar` (may be empty) said so first.
bool esperarAte(const QDateTime &momento, const std::function<bool()> &parar);

// Why a lot cannot be scheduled for `momento` (empty: it can): a moment not ahead of
// Relogio::agora(), or one outside the sending window.
QString recusaDoAgendamento(const QDateTime &momento, const JanelaDeEnvio &janela);

// Why nothing may leave through the modem at Relogio::agora() (empty: the window is open): "Fora
// da janela de envio: nada sai pelo modem até dd/mm/yyyy às hh:mm (configurações Envio/Janela e
// Envio/DiasDaSemana)." (the moment it opens, in `fuso`). A lot waits or stops at the
// window instead (textoDaEspera); this is the word of a single message that does not wait.
QString recusaForaDaJanela(const JanelaDeEnvio &janela, const QTimeZone &fuso);

// Envio/RetomarSozinho: S, a lot that meets the end of the sending window waits for it to open
// again and goes on by itself; otherwise it stops there and the operator resumes it.
bool retomarSozinho(const Configuracao &cfg);

} // namespace Ritmo
