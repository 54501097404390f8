#include "Fila.h"

#include "Despacho.h"
#include "Entregas.h"
#include "Historico.h"
#include "Esquema.h"
#include "Gateway.h"
#include "ModemSMS.h"
#include "RegrasTexto.h"
#include "Relatorios.h"
#include "Rota.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QThread>
#include <algorithm>
#include <utility>

namespace Fila {

namespace {

// Statements on the sender's connection; `Escrita` ones are never repeated blindly.
QSqlQuery rodar(const QString &conexao, const QString &sql, const QVariantList &valores, Conexao::Tipo tipo)
{
    QSqlQuery qry(Conexao::banco(conexao));
    Conexao::executar(qry, sql, valores, tipo);
    return qry;
}

int inteiro(const QString &conexao, const QString &sql, const QVariantList &valores = {})
{
    QSqlQuery qry = rodar(conexao, sql, valores, Conexao::Tipo::Leitura);
    return qry.next() ? qry.value(0).toInt() : 0;
}

// A row is free when its outcome is open, nobody holds it (or the holder's lease ended) and
// no retry pause holds it back: `r.` names the bookkeeping row in a join, the claim's own
// test runs on the row as it stands when the claim writes it, so a claim never takes a row
// another sender took a moment before. Times are the server's clock in UTC, which no
// change of time zone or daylight-saving time moves.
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

QString emUmaLinha(const QString &texto)
{
    QString linha = RegrasTexto::ComQuebrasCRLF(texto);
    linha.replace(QStringLiteral("\r\n"), QStringLiteral(" / "));
    return linha.simplified();
}

QString Mascarado(const QString &telefone)
{
    const QString digitos = RegrasTexto::SomenteNumerosLote(telefone);
    return QStringLiteral("****") + digitos.right(4);
}

Reservas::Reservas(QString remetente, QString maquina, QString conexao)
    : m_remetente(std::move(remetente)), m_maquina(std::move(maquina)), m_conexao(std::move(conexao))
{
}

void Reservas::soltarVez()
{
    try {
        rodar(m_conexao, QStringLiteral("SELECT RELEASE_LOCK(CONCAT('varuno-fila.', DATABASE()))"), {},
              Conexao::Tipo::Leitura);
    } catch (const Conexao::ErroBanco &) {
        // a connection that fell took the lock with it
    }
}

QList<Candidata> Reservas::candidatas(int quantas, int ateId)
{
    // A plain read, which locks nothing in the queue (an InnoDB queue would otherwise lock its
    // rows against the senders deleting the rows they sent). The index on (Prioridade DESC,
    // id) gives the rows in order: the read stops at the first free ones.
    QSqlQuery qry = rodar(m_conexao,
                          QStringLiteral("SELECT t.id, %1 FROM MensagensToken t "
                                         "LEFT JOIN MensagensTokenReservas r ON r.id = t.id "
                                         "WHERE t.id <= ? AND (r.id IS NULL OR NOT (r.Conteudo <=> %1) OR (%2)) "
                                         "ORDER BY t.Prioridade DESC, t.id LIMIT ?")
                              .arg(conteudo(QStringLiteral("t.")), livre(QStringLiteral("r."))),
                          {ateId, quantas}, Conexao::Tipo::Leitura);
    QList<Candidata> lista;
    while (qry.next())
        lista << Candidata{qry.value(0).toInt(), qry.value(1).toString()};
    return lista;
}

void Reservas::tomar(const QList<Candidata> &candidatas, int validade)
{
    if (candidatas.isEmpty())
        return;
    QStringList linhas;
    QVariantList valores;
    for (const Candidata &c : candidatas) {
        linhas << QStringLiteral("(?, ?, ?, ?, UTC_TIMESTAMP(3) + INTERVAL ? SECOND)");
        valores << c.id << c.conteudo << m_remetente << m_maquina << validade;
    }
    // Each row is tested again as it stands when it is written: a row another sender took (or
    // decided) since the read stays that sender's. A claim of another content belongs to a
    // row that is gone: it starts again from nothing, whoever held it. Assignments run left to
    // right and see the columns already set: the holder is decided on the row's old values,
    // the lease follows the holder, the content is written last.
    const QString outra = QStringLiteral("NOT (Conteudo <=> VALUES(Conteudo))");
    rodar(m_conexao,
          QStringLiteral("INSERT INTO MensagensTokenReservas (id, Conteudo, Remetente, Maquina, Validade) VALUES ") +
              linhas.join(QLatin1Char(',')) +
              QStringLiteral(" ON DUPLICATE KEY UPDATE "
                             "Tentativas = IF(%1, 0, Tentativas), "
                             "UltimoErro = IF(%1, NULL, UltimoErro), "
                             "ProximaTentativa = IF(%1, NULL, ProximaTentativa), "
                             "Desfecho = IF(%1, NULL, Desfecho), "
                             "Referencia = IF(%1, NULL, Referencia), "
                             "Quando = IF(%1, NULL, Quando), "
                             "Maquina = IF(%1 OR (%2), VALUES(Maquina), Maquina), "
                             "Remetente = IF(%1 OR (%2), VALUES(Remetente), Remetente), "
                             "Validade = IF(Remetente = VALUES(Remetente), VALUES(Validade), Validade), "
                             "Conteudo = VALUES(Conteudo)")
                  .arg(outra, livre(QString())),
          valores, Conexao::Tipo::Escrita);
}

QList<Mensagem> Reservas::reservar(int quantas, int validade, int ateId)
{
    // The lock only spares the senders from contending for the same first rows; each claim
    // is safe without it (a lost lock, a server that forgot it, a sender that waited two
    // seconds for it and went on).
    rodar(m_conexao, QStringLiteral("SELECT GET_LOCK(CONCAT('varuno-fila.', DATABASE()), 2)"), {},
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
    QSqlQuery qry = rodar(m_conexao,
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

bool Reservas::confirmarPosse(const Mensagem &m, int validade, bool renovar)
{
    // The lease may have run out while earlier rows of the claim were sent: the row is still
    // this sender's as long as nobody took it.
    if (renovar)
        rodar(m_conexao,
              QStringLiteral("UPDATE MensagensTokenReservas SET Validade = UTC_TIMESTAMP(3) + INTERVAL ? SECOND "
                             "WHERE id = ? AND Remetente = ? AND Desfecho IS NULL AND Conteudo = ?"),
              {validade, m.id, m_remetente, m.conteudo}, Conexao::Tipo::Escrita);
    // The claim is still this sender's and the queue row is still the one claimed.
    if (inteiro(m_conexao,
                QStringLiteral("SELECT COUNT(*) FROM MensagensTokenReservas r JOIN MensagensToken t "
                               "ON t.id = r.id AND %1 WHERE r.id = ? AND r.Remetente = ? AND "
                               "r.Desfecho IS NULL AND r.Conteudo = ?")
                    .arg(mesmaLinha(QStringLiteral("r."), QStringLiteral("t."))),
                {m.id, m_remetente, m.conteudo}) > 0)
        return true;
    // The row left the queue or changed: a claim still this sender's is dropped at once.
    rodar(m_conexao,
          QStringLiteral("DELETE FROM MensagensTokenReservas WHERE id = ? AND Remetente = ? AND "
                         "Desfecho IS NULL AND Conteudo = ?"),
          {m.id, m_remetente, m.conteudo}, Conexao::Tipo::Escrita);
    return false;
}

Reservas::Registro Reservas::desfechoNaTransacao(const Mensagem &m, const QString &desfecho, const QString &texto)
{
    const bool enviada = desfecho == DesfechoEnviada;
    const QString tabela =
        enviada ? QStringLiteral("MensagensTokenEnviadas") : QStringLiteral("MensagensTokenFalhas");
    Registro registro = Registro::Registrada;
    // The outcome and its log row are one transaction, so a written outcome always has its
    // log row; from then on no sender claims the row again. The queue itself takes no part
    // in the transaction: whatever its engine (and an engine may change while senders run),
    // no sender waits for a table lock while it holds row locks.
    QSqlQuery qry = rodar(
        m_conexao,
        enviada ? QStringLiteral("UPDATE MensagensTokenReservas SET Desfecho = ?, Referencia = ?, "
                                 "Quando = UTC_TIMESTAMP(3), Remetente = ?, Maquina = ? WHERE id = ? AND "
                                 "Conteudo = ? AND (Desfecho IS NULL OR (Desfecho = ? AND Remetente = ?))")
                // Giving up is only the holder's decision.
                : QStringLiteral("UPDATE MensagensTokenReservas SET Desfecho = ?, "
                                 "UltimoErro = LEFT(?, 1000), Quando = UTC_TIMESTAMP(3), Maquina = ?, "
                                 "Tentativas = ? WHERE id = ? AND Conteudo = ? AND Remetente = ? AND "
                                 "(Desfecho IS NULL OR Desfecho = ?)"),
        enviada ? QVariantList{desfecho, texto, m_remetente, m_maquina, m.id, m.conteudo, desfecho,
                               m_remetente}
                : QVariantList{desfecho, texto, m_maquina, m.tentativas + 1, m.id, m.conteudo,
                               m_remetente, desfecho},
        Conexao::Tipo::Escrita);
    if (qry.numRowsAffected() == 0) {
        // A repetition of this sender's own write (a commit whose answer was lost) finds
        // its own log row, even when another sender has meanwhile finished the row and
        // dropped the claim.
        const QVariantList chave{m.id, m_remetente, m.conteudo};
        if (inteiro(m_conexao,
                    QStringLiteral("SELECT COUNT(*) FROM %1 WHERE id = ? AND Remetente = ? AND Conteudo = ?")
                        .arg(tabela),
                    chave) == 0)
            registro = inteiro(m_conexao,
                               QStringLiteral("SELECT COUNT(*) FROM MensagensTokenReservas WHERE id = ? "
                                              "AND Conteudo = ? AND Desfecho IS NOT NULL"),
                               {m.id, m.conteudo}) > 0
                           ? Registro::OutroRemetente
                           : Registro::ForaDaFila;
    }
    // The values the sender holds, not the queue row: the log tells what went to the
    // modem. The key (id, Remetente, Conteudo) keeps a repeated write single. A row another
    // sender had already sent is logged too: both SMS went out.
    if (enviada)
        rodar(m_conexao,
              QStringLiteral("INSERT IGNORE INTO MensagensTokenEnviadas (id, Conteudo, telefone, Mensagem, "
                             "Usuario, CodUsuario, Prioridade, Referencia, EnviadaEm, Maquina, Remetente) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, UTC_TIMESTAMP(3), ?, ?)"),
              {m.id, m.conteudo, m.telefone, m.texto, m.usuario, m.codUsuario, m.prioridade, texto,
               m_maquina, m_remetente},
              Conexao::Tipo::Escrita);
    else if (registro == Registro::Registrada)
        rodar(m_conexao,
              QStringLiteral(
                  "INSERT IGNORE INTO MensagensTokenFalhas (id, Conteudo, telefone, Mensagem, Usuario, "
                  "CodUsuario, Prioridade, Tentativas, UltimoErro, FalhouEm, Maquina, Remetente) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, LEFT(?, 1000), UTC_TIMESTAMP(3), ?, ?)"),
              {m.id, m.conteudo, m.telefone, m.texto, m.usuario, m.codUsuario, m.prioridade,
               m.tentativas + 1, texto, m_maquina, m_remetente},
              Conexao::Tipo::Escrita);
    return registro;
}

void Reservas::tirarDaFila(const Mensagem &m)
{
    // Only the row that was claimed leaves the queue: a row that took its id since stays.
    // A sender that stops before this leaves the row to concluirPendentes.
    rodar(m_conexao, QStringLiteral("DELETE FROM MensagensToken WHERE id = ? AND %1 = ?").arg(conteudo(QString())),
          {m.id, m.conteudo}, Conexao::Tipo::Escrita);
}

Reservas::Registro Reservas::registrarDesfecho(const Mensagem &m, const QString &desfecho, const QString &texto)
{
    Conexao::iniciarTransacao(m_conexao);
    Registro registro = Registro::Registrada;
    try {
        registro = desfechoNaTransacao(m, desfecho, texto);
        Conexao::confirmarTransacao(m_conexao);
    } catch (...) {
        Conexao::desfazerTransacao(m_conexao);
        throw;
    }
    if (registro == Registro::Registrada)
        tirarDaFila(m);
    // The claim row goes with the next concluirPendentes, one statement for many rows.
    return registro;
}

QList<Reservas::Registro> Reservas::registrarEnvios(const QList<QPair<Mensagem, QString>> &envios)
{
    QList<Registro> registros;
    Conexao::iniciarTransacao(m_conexao);
    try {
        for (const auto &[m, referencia] : envios)
            registros << desfechoNaTransacao(m, DesfechoEnviada, referencia);
        Conexao::confirmarTransacao(m_conexao);
    } catch (...) {
        Conexao::desfazerTransacao(m_conexao);
        throw;
    }
    for (qsizetype i = 0; i < envios.size(); ++i)
        if (registros.at(i) == Registro::Registrada)
            tirarDaFila(envios.at(i).first);
    return registros;
}

Reservas::Registro Reservas::registrarEnvio(const Mensagem &m, const QString &referencia)
{
    return registrarDesfecho(m, DesfechoEnviada, referencia);
}

void Reservas::registrarTentativa(const Mensagem &m, const QString &erro, int pausa)
{
    rodar(m_conexao,
          QStringLiteral("UPDATE MensagensTokenReservas SET Tentativas = ?, UltimoErro = LEFT(?, 1000), "
                         "ProximaTentativa = UTC_TIMESTAMP(3) + INTERVAL ? SECOND, Remetente = NULL, "
                         "Validade = NULL WHERE id = ? AND Remetente = ? AND Desfecho IS NULL AND Conteudo = ?"),
          {m.tentativas + 1, sigilo().aplicar(erro), pausa, m.id, m_remetente, m.conteudo}, Conexao::Tipo::Escrita);
}

void Reservas::registrarFalha(const Mensagem &m, const QString &erro)
{
    registrarDesfecho(m, DesfechoFalhou, sigilo().aplicar(erro));
}

int Reservas::concluirPendentes()
{
    // A decided row has its log row already (same transaction): what may be left is the
    // queue row (a sender stopped before deleting it) and the claim. Deleting them is safe
    // whoever decided the row, and again. Found by plain reads, deleted by key and content:
    // rows are locked one by one, and a row that took the id of a decided one stays.
    int filas = 0;
    QSqlQuery qry = rodar(m_conexao,
                          QStringLiteral("SELECT r.id, r.Conteudo FROM MensagensTokenReservas r "
                                         "JOIN MensagensToken t ON t.id = r.id AND %1 "
                                         "WHERE r.Desfecho IS NOT NULL LIMIT 1000")
                              .arg(mesmaLinha(QStringLiteral("r."), QStringLiteral("t."))),
                          {}, Conexao::Tipo::Leitura);
    QList<Candidata> decididas;
    while (qry.next())
        decididas << Candidata{qry.value(0).toInt(), qry.value(1).toString()};
    qry.finish();
    for (const Candidata &c : decididas)
        filas += rodar(m_conexao,
                       QStringLiteral("DELETE FROM MensagensToken WHERE id = ? AND %1 = ?").arg(conteudo(QString())),
                       {c.id, c.conteudo}, Conexao::Tipo::Escrita)
                     .numRowsAffected();
    // Claims whose row is gone or was replaced: decided ones, and undecided ones nobody holds
    // (a sender holding one drops it itself before sending).
    const QString largada = QStringLiteral("(Desfecho IS NOT NULL OR (%1))").arg(livre(QString()));
    qry = rodar(m_conexao,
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
        rodar(m_conexao,
              QStringLiteral("DELETE FROM MensagensTokenReservas WHERE %1 AND (%2)")
                  .arg(largada, marcas.join(QStringLiteral(" OR "))),
              valores, Conexao::Tipo::Escrita);
    return filas;
}

int Reservas::liberar()
{
    QSqlQuery qry =
        rodar(m_conexao,
              QStringLiteral("UPDATE MensagensTokenReservas SET Remetente = NULL, Validade = NULL "
                             "WHERE Remetente = ? AND Desfecho IS NULL"),
              {m_remetente}, Conexao::Tipo::Escrita);
    return qry.numRowsAffected();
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
    // The report in the sent log, on the send it matched; the SMS centre's words as the
    // column holds them.
    for (const Historico::RelatorioDaFila &a : std::as_const(achados))
        rodar(conexao,
              QStringLiteral("UPDATE MensagensTokenEnviadas SET Relatorio = ?, RelatorioEm = ?, "
                             "RelatorioResposta = LEFT(?, 255) WHERE codenvio = ?"),
              {a.relatorio.status, a.relatorio.momento, Historico::ComoLatin1(a.relatorio.resposta), a.codenvio},
              Conexao::Tipo::Escrita);
    return semEnvio == 0;
}

int Reservas::semRelatorio()
{
    return inteiro(m_conexao,
                   QStringLiteral("SELECT COUNT(*) FROM MensagensTokenEnviadas WHERE Remetente = ? AND Relatorio IS NULL"),
                   {m_remetente});
}

int Reservas::restantes(int ateId)
{
    return inteiro(m_conexao, QStringLiteral("SELECT COUNT(*) FROM MensagensToken WHERE id <= ?"), {ateId});
}

int Reservas::ultimoId()
{
    return inteiro(m_conexao, QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM MensagensToken"));
}

Remetente::Remetente(Rota &rota, const Ajustes &ajustes, Reservas &reservas, Registro registrar)
    : m_rota(rota), m_ajustes(ajustes), m_reservas(reservas), m_registrar(std::move(registrar))
{
}

void Remetente::log(const Mensagem &m, const QString &resultado)
{
    if (m_registrar)
        m_registrar(QStringLiteral("%1 %2 %3 %4")
                        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                        .arg(m.id)
                        .arg(Mascarado(m.telefone), resultado));
}

void Remetente::dormir(int ms, const std::atomic<bool> &parar)
{
    for (int passado = 0; passado < ms && !parar; passado += 50)
        QThread::msleep(std::min(50, ms - passado));
}

namespace {

const QString &kIncerto = MotivoIncerto;

// The outcomes of the messages a fast route takes within this time share one write.
constexpr qint64 kAgruparMs = 100;
constexpr qsizetype kPendentesMax = 50;

} // namespace

Remetente::Resultado Remetente::enviar(const Mensagem &m, QString &referencia, QString &erro)
{
    // Refusals that no retry can change go to the failure log at once.
    if (RegrasTexto::SomenteNumerosLote(m.telefone).isEmpty())
        return contarTentativa(m, QStringLiteral("O número desta mensagem não tem dígitos."), true);
    if (const QString recusa = m_rota.textoRecusado(m.texto); !recusa.isEmpty())
        return contarTentativa(m, recusa, true);

    const Envio envio = m_rota.enviar(m);
    erro = envio.erro;
    switch (envio.tipo) {
    case Envio::Tipo::Enviada:
        referencia = envio.referencia;
        return Resultado::Enviada;
    case Envio::Tipo::Incerta: {
        // Sent again, a member could get it twice: the row is decided here and never
        // retried on its own.
        const QString motivo = kIncerto + QStringLiteral(" (") + emUmaLinha(erro) + QLatin1Char(')');
        if (m_ajustes.repetirIncertas) {
            contarTentativa(m, motivo, false);
        } else {
            m_reservas.registrarFalha(m, motivo);
            ++m_resumo.desistidas;
            log(m, motivo);
        }
        return Resultado::Incerta;
    }
    case Envio::Tipo::RotaFalhou:
        log(m, erro);
        return Resultado::ModemFalhou;
    case Envio::Tipo::Tentativa:
        return contarTentativa(m, erro, false);
    case Envio::Tipo::Definitiva:
        return contarTentativa(m, erro, true);
    case Envio::Tipo::Recusada:
        break;
    }
    log(m, QStringLiteral("recusada pelo %1: %2").arg(m_rota.nome(), emUmaLinha(erro)));
    return Resultado::Recusada;
}

Remetente::Resultado Remetente::contarTentativa(const Mensagem &m, const QString &erro, bool definitivo)
{
    if (definitivo || m.tentativas + 1 >= m_ajustes.tentativas) {
        m_reservas.registrarFalha(m, erro);
        ++m_resumo.desistidas;
        log(m, QStringLiteral("falhou de vez (tentativa %1): %2").arg(m.tentativas + 1).arg(emUmaLinha(erro)));
        return Resultado::Desistida;
    }
    const int pausa =
        int(std::min<qint64>(qint64(m_ajustes.pausa) << std::min(m.tentativas, 20), m_ajustes.pausaMaxima));
    m_reservas.registrarTentativa(m, erro, pausa);
    ++m_resumo.tentativasFalhas;
    log(m, QStringLiteral("falhou (tentativa %1 de %2; nova em %3 s): %4")
               .arg(m.tentativas + 1)
               .arg(m_ajustes.tentativas)
               .arg(pausa)
               .arg(emUmaLinha(erro)));
    return Resultado::Tentativa;
}

void Remetente::contarRecusas(QList<Recusa> &recusas)
{
    const QList<Recusa> lista = std::exchange(recusas, {});
    for (const Recusa &r : lista)
        contarTentativa(r.m, r.erro, false);
}

QString Remetente::textoDoResumo() const
{
    return QStringLiteral("Resumo: %1 enviadas, %2 tentativas falhas, %3 movidas para as falhas, %4 enviadas "
                          "também por outro remetente, %5 liberadas.")
        .arg(m_resumo.enviadas)
        .arg(m_resumo.tentativasFalhas)
        .arg(m_resumo.desistidas)
        .arg(m_resumo.duplicadas)
        .arg(m_resumo.liberacoes);
}

bool Remetente::gravarEnvios(const std::atomic<bool> &parar)
{
    if (m_pendentes.isEmpty())
        return true;
    // The SMS have left: until their outcomes are written another sender could send them again
    // once the lease ends, so the write is tried until it gets through (a single run gives up
    // after Fila/EsperaBanco).
    QElapsedTimer desde;
    desde.start();
    for (int pausa = 1000;; pausa = std::min(pausa * 2, 30000)) {
        try {
            const QList<Reservas::Registro> registros = m_reservas.registrarEnvios(m_pendentes);
            for (qsizetype i = 0; i < m_pendentes.size(); ++i) {
                const auto &[m, referencia] = m_pendentes.at(i);
                ++m_resumo.enviadas;
                switch (registros.at(i)) {
                case Reservas::Registro::Registrada:
                    log(m, QStringLiteral("enviada (referência %1)").arg(referencia));
                    break;
                case Reservas::Registro::OutroRemetente:
                    ++m_resumo.duplicadas;
                    log(m, QStringLiteral("enviada (referência %1), mas outro remetente já a tinha enviado")
                               .arg(referencia));
                    break;
                case Reservas::Registro::ForaDaFila:
                    log(m, QStringLiteral("enviada (referência %1), mas a linha saiu da fila ou mudou durante o envio")
                               .arg(referencia));
                    break;
                }
            }
            m_pendentes.clear();
            return true;
        } catch (const Conexao::ErroBanco &e) {
            for (const auto &[m, referencia] : std::as_const(m_pendentes))
                log(m, QStringLiteral("enviada (referência %1), registro pendente: %2")
                           .arg(referencia, emUmaLinha(e.mensagem())));
            const bool desistir = m_ajustes.umaVez && desde.hasExpired(qint64(m_ajustes.esperaBanco) * 1000);
            if (parar || desistir) {
                for (const auto &[m, referencia] : std::as_const(m_pendentes))
                    log(m, QStringLiteral("enviada e não registrada: pode ser enviada outra vez"));
                m_pendentes.clear();
                return !desistir;
            }
        }
        dormir(pausa, parar);
    }
}

bool Remetente::aguardarRota(const std::atomic<bool> &parar, int &pausa, qint64 limite)
{
    QElapsedTimer desde;
    desde.start();
    while (!parar) {
        if (limite > 0 && desde.elapsed() + pausa > limite)
            return false;
        dormir(pausa, parar);
        pausa = std::min(pausa * 2, 60000);
        if (parar)
            break;
        QString erro;
        if (m_rota.reativar(erro))
            return true;
        if (m_registrar && !erro.isEmpty())
            m_registrar(m_rota.nome() + QStringLiteral(": ") + emUmaLinha(erro));
    }
    return false;
}

bool Remetente::aguardarEsquema(const std::atomic<bool> &parar)
{
    // The schema is varuno-db's to change: a database of an older one is waited for, never
    // altered here.
    int pausa = 1000;
    QElapsedTimer desde;
    desde.start();
    int avisada = -1;
    while (!parar) {
        const int versao = m_reservas.versaoDoEsquema();
        if (versao >= Esquema::versaoAtual())
            return true;
        if (versao != avisada && m_registrar)
            m_registrar(QStringLiteral("o banco de dados está na versão %1 do esquema e este remetente precisa da "
                                       "versão %2: rode \"varuno-db esquema\" para atualizá-lo; esperando")
                            .arg(versao)
                            .arg(Esquema::versaoAtual()));
        avisada = versao;
        if (m_ajustes.umaVez && desde.elapsed() + pausa > qint64(m_ajustes.esperaBanco) * 1000)
            return false;
        dormir(pausa, parar);
        pausa = std::min(pausa * 2, 30000);
    }
    return false;
}

int Remetente::executar(const std::atomic<bool> &parar)
{
    int pausaModem = 1000;
    int pausaBanco = 1000;
    // Since the database began failing (invalid while it works).
    QElapsedTimer semBanco;
    int status = 0;
    const auto aviso = [this](const QString &texto) {
        if (m_registrar)
            m_registrar(texto);
    };
    int limite = std::numeric_limits<int>::max();
    try {
        if (!aguardarEsquema(parar))
            return parar ? 0 : 1;
        if (m_ajustes.umaVez)
            limite = m_reservas.ultimoId();
        m_reservas.concluirPendentes();
    } catch (const Conexao::ErroBanco &e) {
        aviso(QStringLiteral("banco: ") + emUmaLinha(e.mensagem()));
        return 1;
    }
    if (QString erro; !m_rota.ativar(erro)) {
        aviso(m_rota.nome() + QStringLiteral(": ") + emUmaLinha(erro));
        if (m_ajustes.umaVez || !aguardarRota(parar, pausaModem))
            return 1;
    }

    // The program's history follows the queue: linked items and the modem's delivery reports.
    Entregas entregas(m_reservas.conexao(), m_reservas.remetente(), m_rota, m_registrar);
    const auto acompanhar = qScopeGuard([&] { entregas.acompanhar(); });
    QList<Mensagem> lote;
    // Refused rows not yet counted: refusals of several rows in a row are the modem's.
    QList<Recusa> recusas;
    QElapsedTimer desdeReserva;
    bool desistiu = false;
    // The modem's failure: the rows in hand go back without an attempt counted (the outcomes
    // of those sent are written first).
    const auto devolverTudo = [&] {
        if (!gravarEnvios(parar))
            status = 1;
        lote.clear();
        recusas.clear();
        const int liberadas = m_reservas.liberar();
        m_resumo.liberacoes += liberadas;
        return liberadas;
    };
    while (!parar && !desistiu) {
        try {
            // Outcomes waiting longer than a tenth of a second are written before the next SMS.
            if (!m_pendentes.isEmpty() && m_desdePendente.hasExpired(kAgruparMs) && !gravarEnvios(parar)) {
                status = 1;
                desistiu = true;
                continue;
            }
            if (lote.isEmpty()) {
                // A claim comes after the outcomes of every row sent.
                if (!gravarEnvios(parar)) {
                    status = 1;
                    desistiu = true;
                    continue;
                }
                entregas.acompanhar();
                // No row left to tell a refusing modem from a refused row: the refusals count.
                contarRecusas(recusas);
                m_reservas.concluirPendentes();
                desdeReserva.start();
                lote = m_reservas.reservar(m_ajustes.lote, m_ajustes.validade, limite);
                semBanco.invalidate();
                pausaBanco = 1000;
                if (lote.isEmpty()) {
                    if (m_ajustes.umaVez && m_reservas.restantes(limite) == 0)
                        break;
                    dormir(m_ajustes.espera, parar);
                    continue;
                }
            }
            const Mensagem m = lote.takeFirst();
            // Within the first half of the lease the row is this sender's for sure; later its
            // lease is renewed before it goes. The queue row is checked every time: it may
            // have been deleted or replaced since the claim.
            if (!m_reservas.confirmarPosse(m, m_ajustes.validade,
                                           desdeReserva.elapsed() > qint64(m_ajustes.validade) * 500)) {
                log(m, QStringLiteral("tomada por outro remetente, ou saiu da fila ou mudou"));
                continue;
            }
            QString referencia, erro;
            QElapsedTimer envio;
            envio.start();
            switch (enviar(m, referencia, erro)) {
            case Resultado::Enviada:
                pausaModem = 1000;
                // The modem sends: the refusals before were about their rows.
                contarRecusas(recusas);
                if (m_pendentes.isEmpty())
                    m_desdePendente.start();
                m_pendentes.append({m, referencia});
                if ((!m_rota.agrupaRegistros() || envio.hasExpired(kAgruparMs) ||
                     m_pendentes.size() >= kPendentesMax || m_desdePendente.hasExpired(kAgruparMs)) &&
                    !gravarEnvios(parar)) {
                    status = 1;
                    lote.clear();
                    recusas.clear();
                    desistiu = true;
                }
                break;
            case Resultado::Recusada:
                recusas << Recusa{m, erro};
                if (recusas.size() >= m_ajustes.recusasDoModem) {
                    const qsizetype seguidas = recusas.size();
                    const int liberadas = devolverTudo();
                    aviso(QStringLiteral("o modem recusou %1 mensagens seguidas, para destinos diferentes: "
                                         "falha do modem ou do chip (crédito, bloqueio); %2 reservas "
                                         "liberadas sem contar tentativa")
                              .arg(seguidas)
                              .arg(liberadas));
                    if (m_ajustes.umaVez)
                        return 1;
                    if (!aguardarRota(parar, pausaModem))
                        continue;
                }
                break;
            case Resultado::Incerta:
                // The row is decided; the driver reads the late answer, if it comes, before
                // the next command.
                break;
            case Resultado::ModemFalhou: {
                const int liberadas = devolverTudo();
                aviso(QStringLiteral("%1 sem resposta: %2 reservas liberadas").arg(m_rota.nome()).arg(liberadas));
                if (m_ajustes.umaVez)
                    return 1;
                if (!aguardarRota(parar, pausaModem))
                    continue;
                break;
            }
            case Resultado::Tentativa:
            case Resultado::Desistida:
                break;
            }
            pausaBanco = 1000;
            semBanco.invalidate();
        } catch (const Conexao::ErroBanco &e) {
            // The rows in hand stay claimed: each is checked again before it is sent.
            aviso(QStringLiteral("banco: ") + emUmaLinha(e.mensagem()));
            // A deadlock between senders or a short drop passes; the connection is opened
            // again at the next statement, after a growing pause. A database that stays away
            // ends a single run.
            if (!semBanco.isValid())
                semBanco.start();
            if (m_ajustes.umaVez && semBanco.hasExpired(qint64(m_ajustes.esperaBanco) * 1000)) {
                status = 1;
                break;
            }
            dormir(pausaBanco, parar);
            pausaBanco = std::min(pausaBanco * 2, 30000);
        }
    }
    // The outcomes of the rows sent, then the rows not yet sent go back to the queue at once
    // rather than after the lease.
    if (!gravarEnvios(parar))
        status = 1;
    try {
        m_resumo.liberacoes += m_reservas.liberar();
        m_reservas.concluirPendentes();
    } catch (const Conexao::ErroBanco &e) {
        aviso(QStringLiteral("banco: ") + emUmaLinha(e.mensagem()));
    }
    return status;
}

} // namespace Fila
