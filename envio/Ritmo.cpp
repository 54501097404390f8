/*
 * Decides when an SMS may leave, from a weekly sending window and from limits per minute and per
 * day. The settings are read into a JanelaDeEnvio and a Limites, and a value that cannot be read
 * raises ErroConfiguracao naming its key. Before a message leaves, LimiteModem::reservar asks the
 * minute window, held in memory, and then the daily count, held in the database, and records the
 * parts only when both agree. A refusal comes back as an Espera, which textoDaEspera puts into
 * words and whose moment esperarAte can wait for. limiteDoModem keeps one LimiteModem per modem
 * and settings, so successive lots share the same last minute.
 */
#include "Ritmo.h"

#include "Relogio.h"

#include <QEventLoop>
#include <QMap>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <memory>

namespace Ritmo {

namespace {

ErroConfiguracao valorInvalido(const char *chave, const QString &valor, const QString &esperado)
{
    // The three texts go in with a single arg() call, so a "%2" typed in the value is shown as it
    // is and not replaced.
    return ErroConfiguracao(QStringLiteral("O valor \"%1\" da configuração %2 não é válido: %3.")
                                .arg(valor, QLatin1String(chave), esperado));
}

// Qt's day of the week (1 Monday ... 7 Sunday) of a Portuguese abbreviation, 0 when unknown.
int diaDaSemana(const QString &nome)
{
    static const QStringList nomes = {QStringLiteral("seg"), QStringLiteral("ter"), QStringLiteral("qua"),
                                      QStringLiteral("qui"), QStringLiteral("sex"), QStringLiteral("sab"),
                                      QStringLiteral("dom")};
    QString n = nome.trimmed().toLower();
    n.replace(QChar(0xe1), QLatin1Char('a')); // "sáb"
    // Three letters decide, so "segunda" reads as "seg"; indexOf gives -1 for an unknown name,
    // which the + 1 turns into 0.
    return int(nomes.indexOf(n.left(3))) + 1;
}

// Builds the mask of m_dias, with Monday in bit 0 and Sunday in bit 6: "seg,qua,sex" gives 1 + 4 +
// 16 = 0x15.
quint8 lerDias(const QString &texto)
{
    if (texto.trimmed().isEmpty())
        return 0x7f;
    quint8 dias = 0;
    for (const QString &parte : texto.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList ponta = parte.split(QLatin1Char('-'));
        const int de = diaDaSemana(ponta.first());
        const int ate = ponta.size() == 2 ? diaDaSemana(ponta.last()) : de;
        if (ponta.size() > 2 || de == 0 || ate == 0)
            throw valorInvalido("Envio/DiasDaSemana", texto,
                                QStringLiteral("escreva dias como \"seg-sab\" ou \"seg,qua,sex\""));
        // Both ends are within 1 to 7 here, so the walk meets `ate` within one turn of the week.
        // "sex-seg" visits 5, 6, 7, 1 and sets 0x71; a single day sets its bit and stops.
        for (int d = de;; d = d % 7 + 1) { // "sex-seg" runs over the weekend
            dias |= quint8(1u << (d - 1));
            if (d == ate)
                break;
        }
    }
    return dias;
}

// Minutes after midnight: "08:30" gives 510. "24:00" is accepted as 1440 so that a window can end
// at midnight. Without a match the captures are empty and the result is 0, the same as "00:00", so
// the caller must look at `ok`.
int lerHora(const QString &texto, bool *ok)
{
    static const QRegularExpression forma(QStringLiteral("^\\s*(\\d{1,2}):(\\d{2})\\s*$"));
    const auto m = forma.match(texto);
    const int h = m.captured(1).toInt();
    const int min = m.captured(2).toInt();
    *ok = m.hasMatch() && min < 60 && (h < 24 || (h == 24 && min == 0));
    return h * 60 + min;
}

const QString Dia = QStringLiteral("yyyy-MM-dd");

} // namespace

QTimeZone fusoHorario(const Configuracao &cfg)
{
    const QString nome = cfg.valor("Envio/FusoHorario").trimmed();
    if (nome.isEmpty())
        return QTimeZone::systemTimeZone();
    const QTimeZone fuso(nome.toUtf8());
    if (!fuso.isValid())
        throw valorInvalido("Envio/FusoHorario", nome,
                            QStringLiteral("escreva um fuso horário como \"America/Sao_Paulo\""));
    return fuso;
}

JanelaDeEnvio::JanelaDeEnvio(const QString &horas, const QString &dias, const QTimeZone &fuso)
    : m_dias(lerDias(dias)), m_fuso(fuso)
{
    // The members keep their defaults, 0 and 1440: the whole day, still subject to the week days
    // already read.
    if (horas.trimmed().isEmpty())
        return;
    const QStringList pontas = horas.split(QLatin1Char('-'));
    bool ok = pontas.size() == 2, okFim = false;
    if (ok) {
        m_inicio = lerHora(pontas.first(), &ok);
        m_fim = lerHora(pontas.last(), &okFim);
    }
    // Equal ends would not tell an empty window from a whole day, and a start at 24:00 belongs to
    // the next day, so both are refused.
    if (!ok || !okFim || m_inicio == m_fim || m_inicio == 24 * 60)
        throw valorInvalido("Envio/Janela", horas,
                            QStringLiteral("escreva o início e o fim como \"08:00-20:00\""));
}

JanelaDeEnvio JanelaDeEnvio::daConfiguracao(const Configuracao &cfg)
{
    return JanelaDeEnvio(cfg.valor("Envio/Janela"), cfg.valor("Envio/DiasDaSemana"), fusoHorario(cfg));
}

bool JanelaDeEnvio::sempreAberta() const
{
    return m_inicio == 0 && m_fim == 24 * 60 && m_dias == 0x7f;
}

bool JanelaDeEnvio::diaPermitido(const QDate &dia) const
{
    return m_dias & (1u << (dia.dayOfWeek() - 1));
}

QDateTime JanelaDeEnvio::em(const QDate &dia, int minutos) const
{
    // `minutos` may run past the day: 1800 on a Monday is Tuesday 06:00, and 1440 is the midnight
    // that ends the Monday.
    return QDateTime(dia.addDays(minutos / (24 * 60)), QTime((minutos % (24 * 60)) / 60, minutos % 60),
                     m_fuso);
}

QDate JanelaDeEnvio::diaDaAbertura(const QDateTime &momento) const
{
    const QDateTime local = momento.toTimeZone(m_fuso);
    const QDate hoje = local.date();
    // Seconds are dropped, so with an end of 20:00 the window is still open at 19:59:59 (minute
    // 1199) and closed at 20:00:00.
    const int minutos = local.time().hour() * 60 + local.time().minute();
    if (m_fim > m_inicio)
        return minutos >= m_inicio && minutos < m_fim && diaPermitido(hoje) ? hoje : QDate();
    // A window past midnight has two pieces: the evening belongs to today, the early hours to
    // yesterday's opening. With "22:00-06:00" and "seg-sab", Sunday 02:00 is open because Saturday
    // is allowed, and Monday 02:00 is closed because Sunday is not.
    if (minutos >= m_inicio && diaPermitido(hoje))
        return hoje;
    const QDate ontem = hoje.addDays(-1);
    return minutos < m_fim && diaPermitido(ontem) ? ontem : QDate();
}

bool JanelaDeEnvio::aberta(const QDateTime &momento) const
{
    return sempreAberta() || diaDaAbertura(momento).isValid();
}

QDateTime JanelaDeEnvio::proximaAbertura(const QDateTime &momento) const
{
    if (aberta(momento))
        return momento;
    const QDate hoje = momento.toTimeZone(m_fuso).date();
    // Day 7 is needed: for a window on Mondays only, asked on a Monday after it closed, the next
    // opening is the same week day one week ahead. Today's opening is passed over when it is
    // already behind `momento`.
    for (int d = 0; d <= 7; ++d) {
        const QDateTime abre = em(hoje.addDays(d), m_inicio);
        if (abre > momento && diaPermitido(abre.date()))
            return abre;
    }
    return {};
}

QDateTime JanelaDeEnvio::fechamento(const QDateTime &momento) const
{
    if (sempreAberta())
        return {};
    QDate dia = diaDaAbertura(momento);
    if (!dia.isValid())
        return {};
    // A whole-day window on consecutive days closes only after the last of them.
    for (int d = 0; d < 7; ++d) {
        // An end on the next day is counted from the opening day: "22:00-06:00" gives 360 + 1440 =
        // 1800.
        const int fim = m_fim > m_inicio ? m_fim : m_fim + 24 * 60;
        // Only a window from 00:00 to 24:00 joins the next day's without a gap. With "seg-sex", a
        // Wednesday walks on to Friday and closes on Saturday at 00:00.
        if (m_inicio != 0 || fim != 24 * 60 || !diaPermitido(dia.addDays(1)))
            return em(dia, fim);
        dia = dia.addDays(1);
    }
    return {};
}

// Dropping from the front relies on m_envios being in order of time. An entry exactly 60 seconds
// old is dropped, which agrees with the addSecs(60) that livreEm answers. It is const because the
// queries prune the list too.
void LimitePorMinuto::esquecerAntesDe(const QDateTime &agora) const
{
    while (!m_envios.isEmpty() && m_envios.first().momento.secsTo(agora) >= 60)
        m_envios.removeFirst();
}

// With a limit of 10 and sends of 4 parts at 12:00:00 and 6 at 12:00:20, 4 more parts may leave at
// 12:01:00, when the first send expires and 6 + 4 fit. 5 parts must wait until 12:01:20. A message
// of 12 parts never fits, so it gets the moment the count reaches 0, also 12:01:20.
QDateTime LimitePorMinuto::livreEm(const QDateTime &agora, int partes) const
{
    if (m_limite <= 0)
        return agora;
    esquecerAntesDe(agora);
    int ocupadas = 0;
    for (const Envio &e : m_envios)
        ocupadas += e.partes;
    // Parts leave the window in the order they were sent: the first moment at which enough of
    // them have.
    for (const Envio &e : m_envios) {
        if (ocupadas + partes <= m_limite)
            break;
        ocupadas -= e.partes;
        if (ocupadas + partes <= m_limite || ocupadas == 0)
            return e.momento.addSecs(60);
    }
    return agora;
}

int LimitePorMinuto::livres(const QDateTime &agora) const
{
    if (m_limite <= 0)
        return std::numeric_limits<int>::max();
    esquecerAntesDe(agora);
    int ocupadas = 0;
    for (const Envio &e : m_envios)
        ocupadas += e.partes;
    // An oversized message that went alone may leave the count above the limit: 12 parts against
    // 10 would give -2, which is held at 0.
    return ocupadas == 0 ? std::max(m_limite, 1) : std::max(m_limite - ocupadas, 0);
}

void LimitePorMinuto::registrar(const QDateTime &momento, int partes)
{
    // Without a limit nothing is kept, since no query would prune the list.
    if (m_limite > 0)
        m_envios.append({momento, partes});
}

ContagemDiaria::ContagemDiaria(const QString &imei, int limite, const QTimeZone &fuso, const QString &conexao)
    : m_imei(imei), m_limite(limite), m_fuso(fuso), m_conexao(conexao)
{
}

bool ContagemDiaria::reservar(const QDateTime &agora, int partes)
{
    if (m_limite <= 0)
        return true;
    const QString dia = agora.toTimeZone(m_fuso).date().toString(Dia);
    // Makes sure the day's row exists, because the UPDATE below can only count on a row that is
    // there. A row already present keeps its count.
    Conexao::consulta(m_conexao,
                      QStringLiteral("INSERT INTO ContagemModem (IMEI, Dia, Partes) VALUES (?, ?, 0) "
                                     "ON DUPLICATE KEY UPDATE Partes = Partes"),
                      {m_imei, dia}, Conexao::Tipo::Escrita);
    // One statement checks and counts, so that two programs on the same modem never both take
    // the last parts of the day.
    const QSqlQuery q = Conexao::consulta(
        m_conexao,
        QStringLiteral("UPDATE ContagemModem SET Partes = Partes + ? WHERE IMEI = ? AND Dia = ? "
                       "AND (Partes + ? <= ? OR Partes = 0)"),
        {partes, m_imei, dia, partes, m_limite}, Conexao::Tipo::Escrita);
    // No row is affected when the condition fails: with a limit of 100 and 98 counted, 2 parts
    // pass and 3 do not. `partes` must be above 0, as an UPDATE that changes nothing may also
    // report no row.
    return q.numRowsAffected() == 1;
}

int ContagemDiaria::contadas(const QDateTime &agora) const
{
    QSqlQuery q = Conexao::consulta(
        m_conexao, QStringLiteral("SELECT Partes FROM ContagemModem WHERE IMEI = ? AND Dia = ?"),
        {m_imei, agora.toTimeZone(m_fuso).date().toString(Dia)}, Conexao::Tipo::Leitura);
    // A day without a row has had nothing reserved yet.
    return q.next() ? q.value(0).toInt() : 0;
}

QDateTime ContagemDiaria::proximoDia(const QDateTime &agora) const
{
    // Adds a calendar day, not 24 hours, because the count is keyed by the local date.
    return QDateTime(agora.toTimeZone(m_fuso).date().addDays(1), QTime(0, 0), m_fuso);
}

Limites Limites::daConfiguracao(const Configuracao &cfg)
{
    const auto ler = [&cfg](const char *chave) {
        const QString texto = cfg.valor(chave).trimmed();
        bool ok = true;
        // An empty setting means no limit; toInt also clears `ok` for a number too large for an
        // int.
        const int n = texto.isEmpty() ? 0 : texto.toInt(&ok);
        if (!ok || n < 0)
            throw valorInvalido(chave, texto, QStringLiteral("escreva um número inteiro (0: sem limite)"));
        return n;
    };
    return {ler("Modem/LimitePorMinuto"), ler("Modem/LimitePorDia")};
}

LimiteModem::LimiteModem(const QString &imei, const Limites &limites, const QTimeZone &fuso,
                         const QString &conexao)
    : m_minuto(limites.porMinuto), m_dia(imei.trimmed(), limites.porDia, fuso, conexao)
{
    // The daily count is stored under the IMEI, so modems without one would all share a single
    // count.
    if (limites.porDia > 0 && imei.trimmed().isEmpty())
        throw ErroConfiguracao(
            QStringLiteral("O limite diário do modem (Modem/LimitePorDia) precisa do IMEI do "
                           "modem, que o modem não informou."));
}

Espera LimiteModem::reservar(int partes)
{
    partes = qMax(1, partes);
    const QDateTime agora = Relogio::agora();
    // The minute limit is asked first because asking it records nothing. Counting the day first
    // would use up daily parts for a message that the minute limit then holds back.
    const QDateTime livre = m_minuto.livreEm(agora, partes);
    if (livre > agora)
        return {Espera::Motivo::Minuto, livre, m_minuto.limite()};
    if (!m_dia.reservar(agora, partes))
        return {Espera::Motivo::Dia, m_dia.proximoDia(agora), m_dia.limite()};
    // Recorded only after the day accepted the parts; a refusal or a database error leaves the
    // minute window as it was.
    m_minuto.registrar(agora, partes);
    return {};
}

LimiteModem::Folga LimiteModem::folga()
{
    const QDateTime agora = Relogio::agora();
    Folga f;
    f.partes = m_minuto.livres(agora);
    // A full minute already answers the question, so the database is not read. Asking for one part
    // gives the earliest moment at which anything may leave.
    if (f.partes == 0) {
        f.espera = {Espera::Motivo::Minuto, m_minuto.livreEm(agora, 1), m_minuto.limite()};
        return f;
    }
    if (m_dia.limite() > 0) {
        // As reservar counts them: a day without any lets one message go, whatever its parts.
        const int contadas = m_dia.contadas(agora);
        const int doDia =
            contadas == 0 ? std::max(m_dia.limite(), 1) : std::max(m_dia.limite() - contadas, 0);
        // The tighter limit wins: 6 parts free in the minute and 97 of 100 counted in the day
        // leave 3.
        f.partes = std::min(f.partes, doDia);
        if (f.partes == 0)
            f.espera = {Espera::Motivo::Dia, m_dia.proximoDia(agora), m_dia.limite()};
    }
    return f;
}

LimiteModem *limiteDoModem(const std::function<QString()> &perguntarImei)
{
    const Limites limites = Limites::daConfiguracao(configuracao());
    if (limites.porMinuto == 0 && limites.porDia == 0)
        return nullptr;
    const QString imei = perguntarImei();
    const QTimeZone fuso = fusoHorario(configuracao());
    // The limits and the time zone are part of the key, so different settings get their own object
    // with an empty minute window, while the daily count goes on from the database.
    const QString chave = QStringLiteral("%1/%2/%3/%4")
                              .arg(imei.trimmed())
                              .arg(limites.porMinuto)
                              .arg(limites.porDia)
                              .arg(QString::fromUtf8(fuso.id()));
    static QMap<QString, std::shared_ptr<LimiteModem>> modems;
    auto &limite = modems[chave];
    // If the constructor throws, the entry stays null and the next call tries again. The map keeps
    // ownership: callers must not delete the pointer.
    if (!limite)
        limite = std::make_shared<LimiteModem>(imei, limites, fuso);
    return limite.get();
}

QString textoDaEspera(const Espera &espera, const QTimeZone &fuso)
{
    const QDateTime ate = espera.ate.toTimeZone(fuso);
    // Both dates are taken in `fuso`, so "today" means the installation's day and not the
    // machine's.
    const QString quando = ate.date() == Relogio::agora().toTimeZone(fuso).date()
                               ? ate.toString(QStringLiteral("HH:mm:ss"))
                               : ate.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    if (espera.motivo == Espera::Motivo::Janela)
        return QStringLiteral("Fora da janela de envio… retoma às %1").arg(quando);
    return QStringLiteral("Aguardando o limite do modem (%1 por %2)… retoma às %3")
        .arg(espera.limite)
        .arg(espera.motivo == Espera::Motivo::Dia ? QStringLiteral("dia") : QStringLiteral("minuto"), quando);
}

bool esperarAte(const QDateTime &momento, const std::function<bool()> &parar)
{
    for (;;) {
        // Asked before the clock, so a stop wins even when the moment has already come.
        if (parar && parar())
            return false;
        const qint64 falta = Relogio::agora().msecsTo(momento);
        if (falta <= 0)
            return true;
        QEventLoop laco;
        // Slices of at most 100 ms let `parar` and a moved clock be noticed soon. The minimum is
        // taken in 64 bits, before the cast, because a wait of weeks in milliseconds does not fit
        // an int.
        QTimer::singleShot(int(std::min<qint64>(falta, 100)), &laco, &QEventLoop::quit);
        laco.exec();
    }
}

QString recusaDoAgendamento(const QDateTime &momento, const JanelaDeEnvio &janela)
{
    // The present moment itself is refused too: the schedule must lie strictly ahead.
    if (!momento.isValid() || momento <= Relogio::agora())
        return QStringLiteral("A data e a hora de \"Agendar para\" já passaram: escolha um momento futuro.");
    if (!janela.aberta(momento))
        return QStringLiteral("\"Agendar para\" cai fora da janela de envio (configurações Envio/Janela e "
                              "Envio/DiasDaSemana): escolha um momento em que a janela esteja aberta.");
    return {};
}

QString recusaForaDaJanela(const JanelaDeEnvio &janela, const QTimeZone &fuso)
{
    const QDateTime agora = Relogio::agora();
    if (janela.aberta(agora))
        return {};
    const QDateTime abre = janela.proximaAbertura(agora).toTimeZone(fuso);
    return QStringLiteral("Fora da janela de envio: nada sai pelo modem até %1 às %2 (configurações "
                          "Envio/Janela e Envio/DiasDaSemana).")
        .arg(abre.toString(QStringLiteral("dd/MM/yyyy")), abre.toString(QStringLiteral("HH:mm")));
}

bool retomarSozinho(const Configuracao &cfg)
{
    // Either case of the letter will do; an empty or different value means no.
    return cfg.valor("Envio/RetomarSozinho").trimmed().compare(QLatin1String("S"), Qt::CaseInsensitive) == 0;
}

} // namespace Ritmo
