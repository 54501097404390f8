#include "Reservas.h"

#include "Esquema.h"
#include "Gateway.h"
#include "Historico.h"
#include "Relatorios.h"

#include <QSet>
#include <QSqlQuery>
#include <QStringList>
#include <utility>

namespace Fila {

namespace {

int inteiro(const QString &conexao, const QString &sql, const QVariantList &valores = {})
{
    QSqlQuery qry = Conexao::consulta(conexao, sql, valores, Conexao::Tipo::Leitura);
    return qry.next() ? qry.value(0).toInt() : 0;
}

// A row is free when its outcome is open, nobody holds it (or the holder's lease ended) and
// no retry pause holds it back: `r.` names the bookkeeping row in a join, the claim's own
// test runs on the row as it stands when the claim writes it, so a claim never takes a row
// another sender took a moment before. Times are the server's clock in UTC, which no
// change of time zone or daylight-saving time moves.
// A queue row whose time has come: rows a lot scheduled for later (`EnviarApos`, UTC) wait
// for it; the rows of other programs leave it empty.
QString vencida()
{
    return QStringLiteral("(t.EnviarApos IS NULL OR t.EnviarApos <= UTC_TIMESTAMP(3))");
}

QString livre(const QString &r)
{
    return QStringLiteral("%1Desfecho IS NULL AND (%1Remetente IS NULL OR %1Validade < UTC_TIMESTAMP(3)) "
                          "AND (%1ProximaTentativa IS NULL OR %1ProximaTentativa <= UTC_TIMESTAMP(3))")
        .arg(r);
}

// The content of a queue row (number, text, login, user code, priority) as a digest: a claim
// holds it, so that a row that took the id of a deleted one (a truncated queue, a restored
// backup) is never taken for the row that was claimed.
QString conteudo(const QString &t)
{
    return Esquema::conteudoDaFila(t);
}

// A claim of another content (or of none) is stale: its row is gone or has been replaced.
QString mesmaLinha(const QString &r, const QString &t)
{
    return QStringLiteral("%1Conteudo = %2").arg(r, conteudo(t));
}

} // namespace

Reservas::Reservas(QString remetente, QString maquina, QString conexao)
    : m_remetente(std::move(remetente)), m_maquina(std::move(maquina)), m_conexao(std::move(conexao))
{
}

void Reservas::soltarVez()
{
    try {
        Conexao::consulta(m_conexao,
                          QStringLiteral("SELECT RELEASE_LOCK(CONCAT('varuno-fila.', DATABASE()))"), {},
                          Conexao::Tipo::Leitura);
    } catch (const Conexao::ErroBanco &) {
        // a connection that fell took the lock with it
    }
}

namespace {

// The lot of a queue row, as a digest: its content without the number.
QString loteDaLinha(const QString &t)
{
    return QStringLiteral(
               "CONVERT(MD5(CONCAT_WS(CHAR(31), IFNULL(%1Mensagem, CHAR(0)), IFNULL(%1Usuario, "
               "CHAR(0)), IFNULL(%1CodUsuario, CHAR(0)), IFNULL(%1Prioridade, CHAR(0)))) USING latin1)")
        .arg(t);
}

// A sender present now, by its row in MensagensTokenRemetentes.
QString presente(const QString &p)
{
    return QStringLiteral("%1Validade >= UTC_TIMESTAMP(3)").arg(p);
}

} // namespace

QList<Candidata> Reservas::candidatas(int quantas, int ateId)
{
    // A plain read, which locks nothing in the queue (an InnoDB queue would otherwise lock its
    // rows against the senders deleting the rows they sent). The index on (Prioridade DESC,
    // id) gives the rows in order: the read stops at the first free ones. With the numbers of
    // a lot kept to their sender, a row whose lot and number another sender present holds is
    // passed over: each row looks up its pair and that sender's presence by their keys.
    const QString numeros =
        m_porNumero
            ? QStringLiteral("LEFT JOIN MensagensTokenNumeros n ON n.Lote = %1 AND n.telefone = t.telefone "
                             "LEFT JOIN MensagensTokenRemetentes p ON p.Remetente = n.Remetente AND %2 ")
                  .arg(loteDaLinha(QStringLiteral("t.")), presente(QStringLiteral("p.")))
            : QString();
    // With the pairs: the row's lot, its number and whether the pair is this sender's, and the
    // rows of pairs held by nobody present or by this sender.
    const QString colunas =
        m_porNumero ? QStringLiteral(", %1, t.telefone, n.Remetente = ? AND p.Remetente IS NOT NULL")
                          .arg(loteDaLinha(QStringLiteral("t.")))
                    : QString();
    const QString dosPares =
        m_porNumero ? QStringLiteral(" AND (n.Remetente IS NULL OR p.Remetente IS NULL OR n.Remetente = ?)")
                    : QString();
    const QVariantList valores =
        m_porNumero ? QVariantList{m_remetente, ateId, m_remetente, quantas} : QVariantList{ateId, quantas};
    QSqlQuery qry = Conexao::consulta(
        m_conexao,
        QStringLiteral("SELECT t.id, %1%5 FROM MensagensToken t "
                       "LEFT JOIN MensagensTokenReservas r ON r.id = t.id %4"
                       "WHERE t.id <= ? AND %3 AND (r.id IS NULL OR NOT (r.Conteudo <=> %1) OR (%2))%6 "
                       "ORDER BY t.Prioridade DESC, t.id LIMIT ?")
            .arg(conteudo(QStringLiteral("t.")), livre(QStringLiteral("r.")), vencida(), numeros, colunas,
                 dosPares),
        valores, Conexao::Tipo::Leitura);
    QList<Candidata> lista;
    while (qry.next()) {
        Candidata c;
        c.id = qry.value(0).toInt();
        c.conteudo = qry.value(1).toString();
        if (m_porNumero) {
            c.lote = qry.value(2).toString();
            c.telefone = qry.value(3).toString();
            c.numeroDeste = qry.value(4).toInt() == 1;
        }
        lista << c;
    }
    return lista;
}

void Reservas::marcarPresenca(int validade, bool ja)
{
    if (!m_porNumero || (!ja && m_presenca.isValid() && !m_presenca.hasExpired(qint64(validade) * 1000 / 3)))
        return;
    Conexao::consulta(
        m_conexao,
        QStringLiteral("INSERT INTO MensagensTokenRemetentes (Remetente, Maquina, Validade) VALUES "
                       "(?, ?, UTC_TIMESTAMP(3) + INTERVAL ? SECOND) ON DUPLICATE KEY UPDATE "
                       "Maquina = VALUES(Maquina), Validade = VALUES(Validade)"),
        {m_remetente, m_maquina, validade}, Conexao::Tipo::Escrita);
    m_presenca.start();
}

void Reservas::tomar(const QList<Candidata> &candidatas, int validade)
{
    if (candidatas.isEmpty())
        return;
    // Each row is tested again as it stands when it is written: a row another sender took (or
    // decided) since the read stays that sender's. A claim of another content belongs to a
    // row that is gone: it starts again from nothing, whoever held it. Assignments run left to
    // right and see the columns already set: the holder is decided on the row's old values,
    // the lease follows the holder, the content is written last.
    const QString r = QStringLiteral("MensagensTokenReservas.");
    const QString outra = QStringLiteral("NOT (%1Conteudo <=> VALUES(Conteudo))").arg(r);
    const QString atualizacao =
        QStringLiteral(" ON DUPLICATE KEY UPDATE "
                       "%3Tentativas = IF(%1, 0, %3Tentativas), "
                       "%3UltimoErro = IF(%1, NULL, %3UltimoErro), "
                       "%3ProximaTentativa = IF(%1, NULL, %3ProximaTentativa), "
                       "%3Desfecho = IF(%1, NULL, %3Desfecho), "
                       "%3Referencia = IF(%1, NULL, %3Referencia), "
                       "%3Quando = IF(%1, NULL, %3Quando), "
                       "%3Maquina = IF(%1 OR (%2), VALUES(Maquina), %3Maquina), "
                       "%3Remetente = IF(%1 OR (%2), VALUES(Remetente), %3Remetente), "
                       "%3Validade = IF(%3Remetente = VALUES(Remetente), VALUES(Validade), %3Validade), "
                       "%3Conteudo = VALUES(Conteudo)")
            .arg(outra, livre(r), r);
    if (!m_porNumero) {
        QStringList linhas;
        QVariantList valores;
        for (const Candidata &c : candidatas) {
            linhas << QStringLiteral("(?, ?, ?, ?, UTC_TIMESTAMP(3) + INTERVAL ? SECOND)");
            valores << c.id << c.conteudo << m_remetente << m_maquina << validade;
        }
        Conexao::consulta(
            m_conexao,
            QStringLiteral("INSERT INTO MensagensTokenReservas (id, Conteudo, Remetente, Maquina, "
                           "Validade) VALUES ") +
                linhas.join(QLatin1Char(',')) + atualizacao,
            valores, Conexao::Tipo::Escrita);
        return;
    }
    // The pairs (lot, number) first: each goes to this sender unless another sender present
    // holds it. The pair's key decides between two senders claiming it at once, and the
    // presence is written before, so that a pair just taken is never seen as left.
    marcarPresenca(validade);
    QStringList pares;
    QVariantList valoresPares;
    QSet<QPair<QString, QString>> vistos;
    for (const Candidata &c : candidatas)
        if (!c.numeroDeste && !vistos.contains({c.lote, c.telefone})) {
            vistos.insert({c.lote, c.telefone});
            pares << QStringLiteral("(?, ?, ?, UTC_TIMESTAMP(3))");
            valoresPares << c.lote << c.telefone << m_remetente;
        }
    if (!pares.isEmpty()) {
        const QString largado =
            QStringLiteral("NOT EXISTS (SELECT 1 FROM MensagensTokenRemetentes p WHERE p.Remetente = "
                           "MensagensTokenNumeros.Remetente AND %1)")
                .arg(presente(QStringLiteral("p.")));
        Conexao::consulta(
            m_conexao,
            QStringLiteral("INSERT INTO MensagensTokenNumeros (Lote, telefone, Remetente, Desde) "
                           "VALUES ") +
                pares.join(QLatin1Char(',')) +
                QStringLiteral(" ON DUPLICATE KEY UPDATE Desde = IF(%1, VALUES(Desde), Desde), "
                               "Remetente = IF(%1, VALUES(Remetente), Remetente)")
                    .arg(largado),
            valoresPares, Conexao::Tipo::Escrita);
    }
    // Then the rows whose pair is this sender's, as read (same id and content).
    QStringList marcas, lidas;
    QVariantList ids, valoresLidas;
    for (const Candidata &c : candidatas) {
        marcas << QStringLiteral("?");
        ids << c.id;
        lidas << QStringLiteral("(?, ?)");
        valoresLidas << c.id << c.conteudo;
    }
    Conexao::consulta(
        m_conexao,
        QStringLiteral("INSERT INTO MensagensTokenReservas (id, Conteudo, Remetente, Maquina, Validade) "
                       "SELECT t.id, %1, ?, ?, UTC_TIMESTAMP(3) + INTERVAL ? SECOND FROM MensagensToken t "
                       "JOIN MensagensTokenNumeros n ON n.Lote = %2 AND n.telefone = t.telefone AND "
                       "n.Remetente = ? WHERE t.id IN (%3) AND (t.id, %1) IN (%4)")
                .arg(conteudo(QStringLiteral("t.")), loteDaLinha(QStringLiteral("t.")),
                     marcas.join(QLatin1Char(',')), lidas.join(QLatin1Char(','))) +
            atualizacao,
        QVariantList{m_remetente, m_maquina, validade, m_remetente} + ids + valoresLidas,
        Conexao::Tipo::Escrita);
}

QList<Mensagem> Reservas::reservar(int quantas, int validade, int ateId)
{
    // The lock only spares the senders from contending for the same first rows; each claim
    // is safe without it (a lost lock, a server that forgot it, a sender that waited two
    // seconds for it and went on).
    Conexao::consulta(m_conexao, QStringLiteral("SELECT GET_LOCK(CONCAT('varuno-fila.', DATABASE()), 2)"), {},
                      Conexao::Tipo::Leitura);
    try {
        tomar(candidatas(quantas, ateId), validade);
    } catch (const Conexao::ErroBanco &e) {
        soltarVez();
        // A claim cut by the connection's fall may have been made: the rows read back below
        // say what this sender holds.
        if (!e.incerto())
            throw;
    }
    soltarVez();
    return minhas();
}

QList<Mensagem> Reservas::minhas()
{
    QSqlQuery qry =
        Conexao::consulta(m_conexao,
                          QStringLiteral("SELECT t.id, t.telefone, t.Mensagem, t.Usuario, t.CodUsuario, "
                                         "t.Prioridade, r.Tentativas, r.Conteudo "
                                         "FROM MensagensTokenReservas r JOIN MensagensToken t ON t.id = r.id "
                                         "AND %1 WHERE r.Remetente = ? AND r.Desfecho IS NULL "
                                         "ORDER BY t.Prioridade DESC, t.id")
                              .arg(mesmaLinha(QStringLiteral("r."), QStringLiteral("t."))),
                          {m_remetente}, Conexao::Tipo::Leitura);
    QList<Mensagem> lista;
    while (qry.next()) {
        Mensagem m;
        m.id = qry.value(0).toInt();
        m.telefone = qry.value(1).toString();
        m.texto = qry.value(2).toString();
        m.usuario = qry.value(3);
        m.codUsuario = qry.value(4);
        m.prioridade = qry.value(5);
        m.tentativas = qry.value(6).toInt();
        m.conteudo = qry.value(7).toString();
        lista << m;
    }
    return lista;
}

namespace {

// The keys of a group of claims: their ids (for the index) and (id, content) pairs.
struct Chaves
{
    QString marcas, pares;
    QVariantList ids, valoresPares;
};

Chaves chavesDe(const QList<Mensagem> &mensagens)
{
    Chaves c;
    for (const Mensagem &m : mensagens) {
        c.pares += c.pares.isEmpty() ? QStringLiteral("(?, ?)") : QStringLiteral(", (?, ?)");
        c.ids << m.id;
        c.valoresPares << m.id << m.conteudo;
    }
    c.marcas = Conexao::marcadores(c.ids.size());
    return c;
}

} // namespace

bool Reservas::confirmarPosse(const Mensagem &m, int validade, bool renovar)
{
    return confirmarPosses({m}, validade, renovar).contains(m.id);
}

QSet<int> Reservas::confirmarPosses(const QList<Mensagem> &grupo, int validade, bool renovar)
{
    QSet<int> minhas;
    if (grupo.isEmpty())
        return minhas;
    const Chaves c = chavesDe(grupo);
    // A sender that sends slowly stays present while it sends the rows of one claim.
    marcarPresenca(validade);
    // The lease may have run out while earlier rows of the claim were sent: the row is still
    // this sender's as long as nobody took it.
    if (renovar)
        Conexao::consulta(
            m_conexao,
            QStringLiteral("UPDATE MensagensTokenReservas SET Validade = UTC_TIMESTAMP(3) + INTERVAL ? "
                           "SECOND WHERE id IN (%1) AND (id, Conteudo) IN (%2) AND Remetente = ? AND "
                           "Desfecho IS NULL")
                .arg(c.marcas, c.pares),
            QVariantList{validade} + c.ids + c.valoresPares + QVariantList{m_remetente},
            Conexao::Tipo::Escrita);
    // The claim is still this sender's and the queue row is still the one claimed.
    QSqlQuery qry = Conexao::consulta(
        m_conexao,
        QStringLiteral(
            "SELECT r.id FROM MensagensTokenReservas r JOIN MensagensToken t ON t.id = r.id AND %1 "
            "WHERE r.id IN (%2) AND (r.id, r.Conteudo) IN (%3) AND r.Remetente = ? AND "
            "r.Desfecho IS NULL")
            .arg(mesmaLinha(QStringLiteral("r."), QStringLiteral("t.")), c.marcas, c.pares),
        c.ids + c.valoresPares + QVariantList{m_remetente}, Conexao::Tipo::Leitura);
    while (qry.next())
        minhas.insert(qry.value(0).toInt());
    qry.finish();
    // The rows that left the queue or changed: their claims still this sender's are dropped at
    // once.
    QList<Mensagem> perdidas;
    for (const Mensagem &m : grupo)
        if (!minhas.contains(m.id))
            perdidas << m;
    if (!perdidas.isEmpty()) {
        const Chaves p = chavesDe(perdidas);
        Conexao::consulta(
            m_conexao,
            QStringLiteral("DELETE FROM MensagensTokenReservas WHERE id IN (%1) AND (id, Conteudo) IN "
                           "(%2) AND Remetente = ? AND Desfecho IS NULL")
                .arg(p.marcas, p.pares),
            p.ids + p.valoresPares + QVariantList{m_remetente}, Conexao::Tipo::Escrita);
    }
    return minhas;
}

Reservas::Registro Reservas::falhaNaTransacao(const Mensagem &m, const QString &erro)
{
    // The outcome and its log row are one transaction, so a written outcome always has its
    // log row; from then on no sender claims the row again. The queue itself takes no part
    // in the transaction: whatever its engine (and an engine may change while senders run),
    // no sender waits for a table lock while it holds row locks. Giving up is only the
    // holder's decision.
    QSqlQuery qry = Conexao::consulta(
        m_conexao,
        QStringLiteral("UPDATE MensagensTokenReservas SET Desfecho = ?, "
                       "UltimoErro = LEFT(?, 1000), Quando = UTC_TIMESTAMP(3), Maquina = ?, "
                       "Tentativas = ? WHERE id = ? AND Conteudo = ? AND Remetente = ? AND "
                       "(Desfecho IS NULL OR Desfecho = ?)"),
        {DesfechoFalhou, erro, m_maquina, m.tentativas + 1, m.id, m.conteudo, m_remetente, DesfechoFalhou},
        Conexao::Tipo::Escrita);
    const Registro registro = qry.numRowsAffected() > 0
                                  ? Registro::Registrada
                                  : jaDecidida(m, QStringLiteral("MensagensTokenFalhas"));
    if (registro == Registro::Registrada)
        Conexao::consulta(
            m_conexao,
            QStringLiteral(
                "INSERT IGNORE INTO MensagensTokenFalhas (id, Conteudo, telefone, Mensagem, Usuario, "
                "CodUsuario, Prioridade, Tentativas, UltimoErro, FalhouEm, Maquina, Remetente) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, LEFT(?, 1000), UTC_TIMESTAMP(3), ?, ?)"),
            {m.id, m.conteudo, m.telefone, m.texto, m.usuario, m.codUsuario, m.prioridade, m.tentativas + 1,
             erro, m_maquina, m_remetente},
            Conexao::Tipo::Escrita);
    return registro;
}

void Reservas::tirarDaFila(const QList<Mensagem> &mensagens)
{
    // Only the rows that were claimed leave the queue: a row that took an id since stays.
    // A sender that stops before this leaves the rows to concluirPendentes.
    if (mensagens.isEmpty())
        return;
    const Chaves c = chavesDe(mensagens);
    Conexao::consulta(m_conexao,
                      QStringLiteral("DELETE FROM MensagensToken WHERE id IN (%1) AND (id, %2) IN (%3)")
                          .arg(c.marcas, conteudo(QString()), c.pares),
                      c.ids + c.valoresPares, Conexao::Tipo::Escrita);
}

void Reservas::registrarFalha(const Mensagem &m, const QString &erro)
{
    Registro registro = Registro::Registrada;
    Conexao::emTransacao([&] { registro = falhaNaTransacao(m, sigilo().aplicar(erro)); }, m_conexao);
    if (registro == Registro::Registrada)
        tirarDaFila({m});
    // The claim row goes with the next concluirPendentes, one statement for many rows.
}

Reservas::Registro Reservas::jaDecidida(const Mensagem &m, const QString &tabela)
{
    // A repetition of this sender's own write (a commit whose answer was lost) finds its own
    // log row, even when another sender has meanwhile finished the row and dropped the claim.
    if (inteiro(m_conexao,
                QStringLiteral("SELECT COUNT(*) FROM %1 WHERE id = ? AND Remetente = ? AND Conteudo = ?")
                    .arg(tabela),
                {m.id, m_remetente, m.conteudo}) > 0)
        return Registro::Registrada;
    return inteiro(m_conexao,
                   QStringLiteral("SELECT COUNT(*) FROM MensagensTokenReservas WHERE id = ? "
                                  "AND Conteudo = ? AND Desfecho IS NOT NULL"),
                   {m.id, m.conteudo}) > 0
               ? Registro::OutroRemetente
               : Registro::ForaDaFila;
}

QList<Reservas::Registro> Reservas::registrarEnvios(const QList<QPair<Mensagem, QString>> &envios)
{
    QList<Registro> registros(envios.size(), Registro::Registrada);
    if (envios.isEmpty())
        return registros;
    // The rows of the group are written by a fixed number of statements, whatever its size:
    // their outcomes in one UPDATE, their log rows in one INSERT, in one transaction, then the
    // queue rows in one DELETE. A group holds each row once (a row is claimed again only
    // after its outcome is written).
    QString referencias;
    QVariantList valoresReferencia;
    QList<Mensagem> mensagens;
    QStringList linhas;
    QVariantList valoresLog;
    for (const auto &[m, referencia] : envios) {
        referencias += QStringLiteral(" WHEN ? THEN ?");
        valoresReferencia << m.id << referencia;
        mensagens << m;
        linhas << QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, UTC_TIMESTAMP(3), ?, ?, ?)");
        valoresLog << m.id << m.conteudo << m.telefone << m.texto << m.usuario << m.codUsuario << m.prioridade
                   << referencia << m_maquina << m_remetente << std::max(m.partes, 1);
    }
    const Chaves c = chavesDe(mensagens);
    // Two senders (on two nodes of a cluster, at its commit) may meet on the same rows: the
    // transaction that lost runs again from its start.
    Conexao::emTransacao(
        [&] {
            registros.fill(Registro::Registrada);
            // A row whose outcome is open, or already this sender's (a repetition), becomes this
            // sender's: its SMS went out, whoever held it since.
            QSqlQuery qry = Conexao::consulta(
                m_conexao,
                QStringLiteral(
                    "UPDATE MensagensTokenReservas SET Desfecho = ?, Referencia = CASE id%1 END, "
                    "Quando = UTC_TIMESTAMP(3), Remetente = ?, Maquina = ? WHERE id IN (%2) AND "
                    "(id, Conteudo) IN (%3) AND (Desfecho IS NULL OR (Desfecho = ? AND Remetente = ?))")
                    .arg(referencias, c.marcas, c.pares),
                QVariantList{DesfechoEnviada} + valoresReferencia + QVariantList{m_remetente, m_maquina} +
                    c.ids + c.valoresPares + QVariantList{DesfechoEnviada, m_remetente},
                Conexao::Tipo::Escrita);
            // Every row changed: all of them are this sender's. Otherwise the rows now this
            // sender's are read back, and each of the others is judged on its own.
            if (qry.numRowsAffected() < envios.size()) {
                QSqlQuery minhas = Conexao::consulta(
                    m_conexao,
                    QStringLiteral(
                        "SELECT id FROM MensagensTokenReservas WHERE id IN (%1) AND (id, Conteudo) IN "
                        "(%2) AND Desfecho = ? AND Remetente = ?")
                        .arg(c.marcas, c.pares),
                    c.ids + c.valoresPares + QVariantList{DesfechoEnviada, m_remetente},
                    Conexao::Tipo::Leitura);
                QSet<int> deste;
                while (minhas.next())
                    deste.insert(minhas.value(0).toInt());
                minhas.finish();
                for (qsizetype i = 0; i < envios.size(); ++i)
                    if (!deste.contains(envios.at(i).first.id))
                        registros[i] =
                            jaDecidida(envios.at(i).first, QStringLiteral("MensagensTokenEnviadas"));
            }
            // The values the sender holds, not the queue row: the log tells what went to the
            // route. The key (id, Remetente, Conteudo) keeps a repeated write single. A row another
            // sender had already sent is logged too: both SMS went out.
            Conexao::consulta(
                m_conexao,
                QStringLiteral("INSERT IGNORE INTO MensagensTokenEnviadas (id, Conteudo, telefone, Mensagem, "
                               "Usuario, CodUsuario, Prioridade, Referencia, EnviadaEm, Maquina, Remetente, "
                               "Partes) VALUES ") +
                    linhas.join(QLatin1Char(',')),
                valoresLog, Conexao::Tipo::Escrita);
        },
        m_conexao);
    QList<Mensagem> registradas;
    for (qsizetype i = 0; i < envios.size(); ++i)
        if (registros.at(i) == Registro::Registrada)
            registradas << envios.at(i).first;
    tirarDaFila(registradas);
    return registros;
}

Reservas::Registro Reservas::registrarEnvio(const Mensagem &m, const QString &referencia)
{
    return registrarEnvios({{m, referencia}}).constFirst();
}

void Reservas::registrarTentativa(const Mensagem &m, const QString &erro, int pausa)
{
    Conexao::consulta(
        m_conexao,
        QStringLiteral(
            "UPDATE MensagensTokenReservas SET Tentativas = ?, UltimoErro = LEFT(?, 1000), "
            "ProximaTentativa = UTC_TIMESTAMP(3) + INTERVAL ? SECOND, Remetente = NULL, "
            "Validade = NULL WHERE id = ? AND Remetente = ? AND Desfecho IS NULL AND Conteudo = ?"),
        {m.tentativas + 1, sigilo().aplicar(erro), pausa, m.id, m_remetente, m.conteudo},
        Conexao::Tipo::Escrita);
}

int Reservas::concluirPendentes()
{
    // A decided row has its log row already (same transaction): what may be left is the
    // queue row (a sender stopped before deleting it) and the claim. Deleting them is safe
    // whoever decided the row, and again. Found by plain reads, deleted by key and content:
    // rows are locked one by one, and a row that took the id of a decided one stays.
    int filas = 0;
    QSqlQuery qry = Conexao::consulta(m_conexao,
                                      QStringLiteral("SELECT r.id, r.Conteudo FROM MensagensTokenReservas r "
                                                     "JOIN MensagensToken t ON t.id = r.id AND %1 "
                                                     "WHERE r.Desfecho IS NOT NULL LIMIT 1000")
                                          .arg(mesmaLinha(QStringLiteral("r."), QStringLiteral("t."))),
                                      {}, Conexao::Tipo::Leitura);
    QList<Candidata> decididas;
    while (qry.next()) {
        Candidata c;
        c.id = qry.value(0).toInt();
        c.conteudo = qry.value(1).toString();
        decididas << c;
    }
    qry.finish();
    for (const Candidata &c : decididas)
        filas +=
            Conexao::consulta(
                m_conexao,
                QStringLiteral("DELETE FROM MensagensToken WHERE id = ? AND %1 = ?").arg(conteudo(QString())),
                {c.id, c.conteudo}, Conexao::Tipo::Escrita)
                .numRowsAffected();
    // Claims whose row is gone or was replaced: decided ones, and undecided ones nobody holds
    // (a sender holding one drops it itself before sending).
    const QString largada = QStringLiteral("(Desfecho IS NOT NULL OR (%1))").arg(livre(QString()));
    qry = Conexao::consulta(
        m_conexao,
        QStringLiteral("SELECT r.id, r.Conteudo FROM MensagensTokenReservas r "
                       "LEFT JOIN MensagensToken t ON t.id = r.id AND %1 "
                       "WHERE t.id IS NULL AND (r.Desfecho IS NOT NULL OR (%2)) LIMIT 1000")
            .arg(mesmaLinha(QStringLiteral("r."), QStringLiteral("t.")), livre(QStringLiteral("r."))),
        {}, Conexao::Tipo::Leitura);
    QStringList marcas;
    QVariantList valores;
    while (qry.next()) {
        marcas << QStringLiteral("(id = ? AND Conteudo <=> ?)");
        valores << qry.value(0) << qry.value(1);
    }
    qry.finish();
    if (!valores.isEmpty())
        Conexao::consulta(m_conexao,
                          QStringLiteral("DELETE FROM MensagensTokenReservas WHERE %1 AND (%2)")
                              .arg(largada, marcas.join(QStringLiteral(" OR "))),
                          valores, Conexao::Tipo::Escrita);
    return filas;
}

int Reservas::liberar()
{
    QSqlQuery qry = Conexao::consulta(
        m_conexao,
        QStringLiteral("UPDATE MensagensTokenReservas SET Remetente = NULL, Validade = NULL "
                       "WHERE Remetente = ? AND Desfecho IS NULL"),
        {m_remetente}, Conexao::Tipo::Escrita);
    const int liberadas = qry.numRowsAffected();
    if (m_porNumero) {
        // A sender that gives its rows back stops sending for a while (stopped, outside the
        // window, at the day's limit, its modem failing): its numbers go to the others now.
        Conexao::consulta(m_conexao,
                          QStringLiteral("DELETE FROM MensagensTokenRemetentes WHERE Remetente = ?"),
                          {m_remetente}, Conexao::Tipo::Escrita);
        Conexao::consulta(m_conexao, QStringLiteral("DELETE FROM MensagensTokenNumeros WHERE Remetente = ?"),
                          {m_remetente}, Conexao::Tipo::Escrita);
        m_presenca.invalidate();
    }
    return liberadas;
}

void Reservas::esquecerNumeros()
{
    if (!m_porNumero)
        return;
    // The pairs of senders no longer present bind nothing: the claim passes over them already.
    Conexao::consulta(
        m_conexao, QStringLiteral("DELETE FROM MensagensTokenRemetentes WHERE Validade < UTC_TIMESTAMP(3)"),
        {}, Conexao::Tipo::Escrita);
    Conexao::consulta(
        m_conexao,
        QStringLiteral("DELETE FROM MensagensTokenNumeros WHERE Remetente NOT IN (SELECT Remetente "
                       "FROM MensagensTokenRemetentes)"),
        {}, Conexao::Tipo::Escrita);
    // An empty queue has no lot left: the pairs taken before it was seen empty go (a plain
    // read first, so that the queue is not locked against the rows of a new lot).
    QSqlQuery qry = Conexao::consulta(
        m_conexao,
        QStringLiteral("SELECT CAST(UTC_TIMESTAMP(3) AS CHAR), EXISTS (SELECT 1 FROM MensagensToken)"), {},
        Conexao::Tipo::Leitura);
    if (!qry.next() || qry.value(1).toInt() != 0)
        return;
    const QVariant momento = qry.value(0);
    qry.finish();
    Conexao::consulta(m_conexao, QStringLiteral("DELETE FROM MensagensTokenNumeros WHERE Desde < ?"),
                      {momento}, Conexao::Tipo::Escrita);
}

int Reservas::versaoDoEsquema()
{
    return Esquema::versaoDoBanco(m_conexao);
}

bool aplicarRelatorio(const QString &conexao, const Relatorio &relatorio)
{
    // Only the reports the sender asks for: delivered, not delivered, SMS-centre failure.
    if ((relatorio.status & StatusRelatorio::Pedidos) == 0)
        return true;
    Historico::Relatorio r;
    r.origem = Historico::Relatorio::Origem::Gateway;
    r.idFila = relatorio.id;
    r.status = relatorio.status;
    r.estado = Historico::EstadoDoTexto(StatusRelatorio::situacao(relatorio.status));
    r.momento = relatorio.hora;
    r.resposta = relatorio.resposta;
    int semEnvio = 0;
    QList<Historico::RelatorioDaFila> achados;
    Historico::AplicarRelatorios({r}, conexao, &semEnvio, &achados);
    // The report in the sent log, on the send it matched: its time and the SMS centre's words
    // (as the column holds them) at once, its status once every SMS of the row is decided.
    for (const Historico::RelatorioDaFila &a : std::as_const(achados)) {
        const DesfechoDasPartes desfecho = registrarParte(conexao, a);
        Conexao::consulta(
            conexao,
            QStringLiteral("UPDATE MensagensTokenEnviadas SET Relatorio = ?, RelatorioEm = ?, "
                           "RelatorioResposta = LEFT(?, 255) WHERE codenvio = ?"),
            {desfecho.status, a.relatorio.momento, Historico::ComoLatin1(a.relatorio.resposta), a.codenvio},
            Conexao::Tipo::Escrita);
    }
    return semEnvio == 0;
}

DesfechoDasPartes registrarParte(const QString &conexao, const Historico::RelatorioDaFila &a)
{
    const Historico::Relatorio &r = a.relatorio;
    Conexao::consulta(
        conexao,
        QStringLiteral(
            "INSERT INTO PartesMensagensTokenEnviadas (codenvio, Parte, Situacao, Status, RelatorioEm) "
            "VALUES (?, ?, ?, ?, ?) ON DUPLICATE KEY UPDATE Situacao = COALESCE(VALUES(Situacao), "
            "Situacao), Status = VALUES(Status), RelatorioEm = VALUES(RelatorioEm)"),
        {a.codenvio, a.parte,
         r.estado ? QVariant(Historico::Texto(*r.estado)) : QVariant(QMetaType::fromType<QString>()),
         r.status, r.momento},
        Conexao::Tipo::Escrita);
    QSqlQuery qry = Conexao::consulta(
        conexao,
        QStringLiteral(
            "SELECT Situacao, Status FROM PartesMensagensTokenEnviadas WHERE codenvio = ? ORDER BY Parte"),
        {a.codenvio}, Conexao::Tipo::Leitura);
    QList<std::optional<Historico::EstadoItem>> situacoes;
    QVariant falha;
    while (qry.next()) {
        situacoes << Historico::EstadoDoTexto(qry.value(0).toString());
        if (situacoes.last() == Historico::EstadoItem::NaoEntregue && falha.isNull())
            falha = qry.value(1);
    }
    DesfechoDasPartes desfecho;
    desfecho.estado = Historico::EstadoDasPartes(situacoes, a.partes);
    if (desfecho.estado == Historico::EstadoItem::NaoEntregue)
        desfecho.status = falha;
    else if (desfecho.estado)
        desfecho.status = r.status;
    else
        desfecho.status = QVariant(QMetaType::fromType<int>());
    return desfecho;
}

int Reservas::semRelatorio()
{
    return inteiro(
        m_conexao,
        QStringLiteral(
            "SELECT COUNT(*) FROM MensagensTokenEnviadas WHERE Remetente = ? AND Relatorio IS NULL"),
        {m_remetente});
}

int Reservas::restantes(int ateId)
{
    return inteiro(m_conexao,
                   QStringLiteral("SELECT COUNT(*) FROM MensagensToken t WHERE t.id <= ? AND ") + vencida(),
                   {ateId});
}

int Reservas::ultimoId()
{
    return inteiro(m_conexao, QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM MensagensToken"));
}

} // namespace Fila
