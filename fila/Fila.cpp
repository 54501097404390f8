#include "Fila.h"

#include "Despacho.h"
#include "Entregas.h"
#include "Esquema.h"
#include "ModemSMS.h"
#include "RegrasTexto.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QThread>
#include <algorithm>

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
// another sender took a moment before.
QString livre(const QString &r)
{
    return QStringLiteral("%1Desfecho IS NULL AND (%1Remetente IS NULL OR %1Validade < NOW(3)) "
                          "AND (%1ProximaTentativa IS NULL OR %1ProximaTentativa <= NOW(3))")
        .arg(r);
}

// The error as one line of the log.
QString emUmaLinha(const QString &texto)
{
    QString linha = RegrasTexto::ComQuebrasCRLF(texto);
    linha.replace(QStringLiteral("\r\n"), QStringLiteral(" / "));
    return linha.simplified();
}

} // namespace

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

QVariantList Reservas::candidatas(int quantas, int ateId)
{
    // A plain read, which locks nothing in the queue (an InnoDB queue would otherwise lock its
    // rows against the senders deleting the rows they sent).
    QSqlQuery qry = rodar(m_conexao,
                          QStringLiteral("SELECT t.id FROM MensagensToken t "
                                         "LEFT JOIN MensagensTokenReservas r ON r.id = t.id "
                                         "WHERE t.id <= ? AND (r.id IS NULL OR (%1)) "
                                         "ORDER BY t.Prioridade DESC, t.id LIMIT ?")
                              .arg(livre(QStringLiteral("r."))),
                          {ateId, quantas}, Conexao::Tipo::Leitura);
    QVariantList ids;
    while (qry.next())
        ids << qry.value(0);
    return ids;
}

void Reservas::tomar(const QVariantList &ids, int validade)
{
    if (ids.isEmpty())
        return;
    QStringList linhas;
    QVariantList valores;
    for (const QVariant &id : ids) {
        linhas << QStringLiteral("(?, ?, ?, NOW(3) + INTERVAL ? SECOND)");
        valores << id << m_remetente << m_maquina << validade;
    }
    // Each row is tested again as it stands when it is written: a row another sender took (or
    // decided) since the read stays that sender's. Assignments run left to right and see the
    // columns already set: the holder is decided on the row's old values, the lease follows
    // the holder.
    rodar(m_conexao,
          QStringLiteral("INSERT INTO MensagensTokenReservas (id, Remetente, Maquina, Validade) VALUES ") +
              linhas.join(QLatin1Char(',')) +
              QStringLiteral(" ON DUPLICATE KEY UPDATE "
                             "Maquina = IF(%1, VALUES(Maquina), Maquina), "
                             "Remetente = IF(%1, VALUES(Remetente), Remetente), "
                             "Validade = IF(Remetente = VALUES(Remetente), VALUES(Validade), Validade)")
                  .arg(livre(QString())),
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
                                         "t.Prioridade, r.Tentativas "
                                         "FROM MensagensTokenReservas r JOIN MensagensToken t ON t.id = r.id "
                                         "WHERE r.Remetente = ? AND r.Desfecho IS NULL "
                                         "ORDER BY t.Prioridade DESC, t.id"),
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
        lista << m;
    }
    return lista;
}

bool Reservas::confirmarPosse(int id, int validade)
{
    // The lease may have run out while earlier rows of the claim were sent: the row is still
    // this sender's as long as nobody took it.
    const QString condicao = QStringLiteral("id = ? AND Remetente = ? AND Desfecho IS NULL");
    QSqlQuery qry = rodar(m_conexao,
                          QStringLiteral("UPDATE MensagensTokenReservas SET Validade = NOW(3) + INTERVAL ? "
                                         "SECOND WHERE ") +
                              condicao,
                          {validade, id, m_remetente}, Conexao::Tipo::Escrita);
    if (qry.numRowsAffected() > 0)
        return true;
    // An update that changed nothing (the same lease twice in one millisecond) also reads 0.
    return inteiro(m_conexao, QStringLiteral("SELECT COUNT(*) FROM MensagensTokenReservas WHERE ") + condicao,
                   {id, m_remetente}) > 0;
}

bool Reservas::filaTransacional()
{
    if (!m_filaTransacional) {
        QSqlQuery qry =
            rodar(m_conexao,
                  QStringLiteral("SELECT ENGINE FROM information_schema.TABLES "
                                 "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'MensagensToken'"),
                  {}, Conexao::Tipo::Leitura);
        m_filaTransacional =
            qry.next() && qry.value(0).toString().compare(QLatin1String("InnoDB"), Qt::CaseInsensitive) == 0;
    }
    return *m_filaTransacional;
}

bool Reservas::registrarDesfecho(const Mensagem &m, const QString &desfecho, const QString &texto)
{
    const bool transacional = filaTransacional();
    bool primeiro = false;
    // The outcome and its log row are one transaction, so a written outcome always has its
    // log row; from then on no sender claims the row again.
    Conexao::iniciarTransacao(m_conexao);
    try {
        // A repetition of this sender's own write (a commit whose answer was lost) finds the
        // outcome already there and counts as its own.
        QSqlQuery qry = rodar(
            m_conexao,
            desfecho == DesfechoEnviada
                ? QStringLiteral("UPDATE MensagensTokenReservas SET Desfecho = ?, Referencia = ?, "
                                 "Quando = NOW(3), Remetente = ?, Maquina = ? WHERE id = ? AND "
                                 "(Desfecho IS NULL OR (Desfecho = ? AND Remetente = ?))")
                // Giving up is only the holder's decision.
                : QStringLiteral("UPDATE MensagensTokenReservas SET Desfecho = ?, "
                                 "UltimoErro = LEFT(?, 1000), Quando = NOW(3), Maquina = ?, "
                                 "Tentativas = ? WHERE id = ? AND Remetente = ? AND "
                                 "(Desfecho IS NULL OR Desfecho = ?)"),
            desfecho == DesfechoEnviada
                ? QVariantList{desfecho, texto, m_remetente, m_maquina, m.id, desfecho, m_remetente}
                : QVariantList{desfecho, texto, m_maquina, m.tentativas + 1, m.id, m_remetente, desfecho},
            Conexao::Tipo::Escrita);
        primeiro = qry.numRowsAffected() > 0;
        // The values the sender holds, not the queue row: the log tells what went to the
        // modem. The key (id, Remetente) keeps a repeated write single. A row another sender
        // had already sent is logged too: both SMS went out.
        if (desfecho == DesfechoEnviada)
            rodar(
                m_conexao,
                QStringLiteral("INSERT IGNORE INTO MensagensTokenEnviadas (id, telefone, Mensagem, Usuario, "
                               "CodUsuario, Prioridade, Referencia, EnviadaEm, Maquina, Remetente) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, NOW(3), ?, ?)"),
                {m.id, m.telefone, m.texto, m.usuario, m.codUsuario, m.prioridade, texto, m_maquina,
                 m_remetente},
                Conexao::Tipo::Escrita);
        else if (primeiro)
            rodar(m_conexao,
                  QStringLiteral(
                      "INSERT IGNORE INTO MensagensTokenFalhas (id, telefone, Mensagem, Usuario, "
                      "CodUsuario, Prioridade, Tentativas, UltimoErro, FalhouEm, Maquina, Remetente) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?, LEFT(?, 1000), NOW(3), ?, ?)"),
                  {m.id, m.telefone, m.texto, m.usuario, m.codUsuario, m.prioridade, m.tentativas + 1, texto,
                   m_maquina, m_remetente},
                  Conexao::Tipo::Escrita);
        // An InnoDB queue loses the row in the same step. A MyISAM queue would lose it at
        // once, even if the transaction never got through: it waits for the commit.
        if (primeiro && transacional)
            rodar(m_conexao, QStringLiteral("DELETE FROM MensagensToken WHERE id = ?"), {m.id},
                  Conexao::Tipo::Escrita);
        Conexao::confirmarTransacao(m_conexao);
    } catch (...) {
        Conexao::desfazerTransacao(m_conexao);
        throw;
    }
    if (primeiro && !transacional)
        rodar(m_conexao, QStringLiteral("DELETE FROM MensagensToken WHERE id = ?"), {m.id},
              Conexao::Tipo::Escrita);
    // The claim row goes with the next concluirPendentes, one statement for many rows.
    return primeiro;
}

bool Reservas::registrarEnvio(const Mensagem &m, const QString &referencia)
{
    return registrarDesfecho(m, DesfechoEnviada, referencia);
}

void Reservas::registrarTentativa(const Mensagem &m, const QString &erro, int pausa)
{
    rodar(m_conexao,
          QStringLiteral("UPDATE MensagensTokenReservas SET Tentativas = ?, UltimoErro = LEFT(?, 1000), "
                         "ProximaTentativa = NOW(3) + INTERVAL ? SECOND, Remetente = NULL, Validade = NULL "
                         "WHERE id = ? AND Remetente = ? AND Desfecho IS NULL"),
          {m.tentativas + 1, erro, pausa, m.id, m_remetente}, Conexao::Tipo::Escrita);
}

void Reservas::registrarFalha(const Mensagem &m, const QString &erro)
{
    registrarDesfecho(m, DesfechoFalhou, erro);
}

int Reservas::concluirPendentes()
{
    // A decided row has its log row already (same transaction): what may be left is the
    // queue row (a sender stopped before deleting it; an InnoDB queue lost it with the
    // decision) and the claim. Deleting them is safe whoever decided the row, and again.
    int filas = 0;
    if (!filaTransacional()) {
        QSqlQuery qry = rodar(m_conexao,
                              QStringLiteral("DELETE t FROM MensagensToken t JOIN MensagensTokenReservas r "
                                             "ON r.id = t.id WHERE r.Desfecho IS NOT NULL"),
                              {}, Conexao::Tipo::Escrita);
        filas = qry.numRowsAffected();
    }
    // Found by a plain read, deleted by key: the claims table's rows are locked one by one,
    // never the queue's.
    QSqlQuery qry = rodar(m_conexao,
                          QStringLiteral("SELECT r.id FROM MensagensTokenReservas r "
                                         "LEFT JOIN MensagensToken t ON t.id = r.id "
                                         "WHERE r.Desfecho IS NOT NULL AND t.id IS NULL LIMIT 1000"),
                          {}, Conexao::Tipo::Leitura);
    QStringList marcas;
    QVariantList ids;
    while (qry.next()) {
        marcas << QStringLiteral("?");
        ids << qry.value(0);
    }
    qry.finish();
    if (!ids.isEmpty())
        rodar(m_conexao,
              QStringLiteral("DELETE FROM MensagensTokenReservas WHERE Desfecho IS NOT NULL AND id IN (%1)")
                  .arg(marcas.join(QLatin1Char(','))),
              ids, Conexao::Tipo::Escrita);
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

QStringList Reservas::restaurarMotor()
{
    QSqlQuery qry =
        rodar(m_conexao,
              QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES "
                             "WHERE TABLE_SCHEMA = DATABASE() AND ENGINE <> 'InnoDB' AND TABLE_NAME IN "
                             "('MensagensTokenReservas', 'MensagensTokenEnviadas', "
                             "'MensagensTokenFalhas')"),
              {}, Conexao::Tipo::Leitura);
    QStringList tabelas;
    while (qry.next())
        tabelas << qry.value(0).toString();
    qry.finish();
    for (const QString &tabela : tabelas)
        rodar(m_conexao,
              QStringLiteral("ALTER TABLE ") + Esquema::identificador(tabela) +
                  QStringLiteral(" ENGINE = InnoDB"),
              {}, Conexao::Tipo::Escrita);
    return tabelas;
}

void Reservas::limparOrfas()
{
    rodar(m_conexao,
          QStringLiteral("DELETE r FROM MensagensTokenReservas r LEFT JOIN MensagensToken t ON t.id = r.id "
                         "WHERE t.id IS NULL AND ") +
              livre(QStringLiteral("r.")),
          {}, Conexao::Tipo::Escrita);
}

int Reservas::restantes(int ateId)
{
    return inteiro(m_conexao, QStringLiteral("SELECT COUNT(*) FROM MensagensToken WHERE id <= ?"), {ateId});
}

int Reservas::ultimoId()
{
    return inteiro(m_conexao, QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM MensagensToken"));
}

Remetente::Remetente(TModemSMS &modem, const Ajustes &ajustes, Reservas &reservas, Registro registrar)
    : m_modem(modem), m_ajustes(ajustes), m_reservas(reservas), m_registrar(std::move(registrar))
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

Remetente::Resultado Remetente::enviar(const Mensagem &m, QString &referencia)
{
    const QString texto = RegrasTexto::RetiraAcentuacao(m.texto);
    // Refusals that no retry can change go to the failure log at once.
    QString definitivo;
    if (RegrasTexto::SomenteNumerosLote(m.telefone).isEmpty())
        definitivo = QStringLiteral("O número desta mensagem não tem dígitos.");
    const bool longa = !m_modem.QuebraMensagens() && texto.size() > RegrasTexto::CaracteresPorMensagem;

    QString erro;
    if (definitivo.isEmpty()) {
        try {
            referencia = Despacho::EnviarPeloModem(m_modem, m.telefone, texto);
            return Resultado::Enviada;
        } catch (const ESerialError &e) {
            erro = e.Mensagem();
            log(m, QStringLiteral("modem sem resposta: ") + emUmaLinha(erro));
            return Resultado::ModemFalhou;
        } catch (const EErro &e) {
            erro = e.Mensagem();
            // The modem refused its own state (not on line, no text mode): every row would
            // fail the same way, so it is the modem's failure, not this row's.
            const QString comando = m_modem.UltimoComando();
            if (!m_modem.ATResult() &&
                (comando == QLatin1String("AT") || comando == QLatin1String("AT+CMGF=1"))) {
                log(m, QStringLiteral("modem recusou: ") + emUmaLinha(erro));
                return Resultado::ModemFalhou;
            }
        }
        if (longa)
            definitivo = erro;
    }
    if (!definitivo.isEmpty() || m.tentativas + 1 >= m_ajustes.tentativas) {
        const QString motivo = definitivo.isEmpty() ? erro : definitivo;
        m_reservas.registrarFalha(m, motivo);
        ++m_resumo.desistidas;
        log(m,
            QStringLiteral("falhou de vez (tentativa %1): %2").arg(m.tentativas + 1).arg(emUmaLinha(motivo)));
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

void Remetente::registrarEnvioComInsistencia(const Mensagem &m, const QString &referencia,
                                             const std::atomic<bool> &parar)
{
    // The SMS has left: until its outcome is written another sender could send it again once
    // the lease ends, so the write is tried until it gets through.
    for (int pausa = 1000;; pausa = std::min(pausa * 2, 30000)) {
        try {
            const bool primeiro = m_reservas.registrarEnvio(m, referencia);
            ++m_resumo.enviadas;
            if (primeiro) {
                log(m, QStringLiteral("enviada (referência %1)").arg(referencia));
            } else {
                ++m_resumo.duplicadas;
                log(m, QStringLiteral("enviada (referência %1), mas outro remetente já a tinha enviado")
                           .arg(referencia));
            }
            return;
        } catch (const Conexao::ErroBanco &e) {
            log(m, QStringLiteral("enviada (referência %1), registro pendente: %2")
                       .arg(referencia, emUmaLinha(e.mensagem())));
            if (parar) {
                log(m, QStringLiteral("enviada e não registrada: pode ser enviada outra vez"));
                return;
            }
        }
        dormir(pausa, parar);
    }
}

bool Remetente::aguardarModem(const std::atomic<bool> &parar, int &pausa)
{
    while (!parar) {
        dormir(pausa, parar);
        pausa = std::min(pausa * 2, 60000);
        if (parar)
            break;
        try {
            m_modem.Desativar();
            m_modem.Ativar();
            if (m_modem.EmLinha())
                return true;
        } catch (const EErro &e) {
            if (m_registrar)
                m_registrar(QStringLiteral("modem: ") + emUmaLinha(e.Mensagem()));
        }
    }
    return false;
}

int Remetente::executar(const std::atomic<bool> &parar)
{
    int pausaModem = 1000;
    int pausaBanco = 1000;
    int errosSeguidos = 0;
    int status = 0;
    const auto aviso = [this](const QString &texto) {
        if (m_registrar)
            m_registrar(texto);
    };
    int limite = std::numeric_limits<int>::max();
    try {
        if (m_ajustes.umaVez)
            limite = m_reservas.ultimoId();
        // The program's database update turns every table into MyISAM; the outcome and its
        // log row need a transaction.
        for (const QString &tabela : m_reservas.restaurarMotor())
            aviso(QStringLiteral("%1 voltou a ser InnoDB").arg(tabela));
        m_reservas.limparOrfas();
    } catch (const Conexao::ErroBanco &e) {
        aviso(QStringLiteral("banco: ") + emUmaLinha(e.mensagem()));
        return 1;
    }
    try {
        m_modem.Ativar();
    } catch (const EErro &e) {
        aviso(QStringLiteral("modem: ") + emUmaLinha(e.Mensagem()));
        if (m_ajustes.umaVez || !aguardarModem(parar, pausaModem))
            return 1;
    }

    // The program's history follows the queue: linked items and the modem's delivery reports.
    Entregas entregas(m_reservas.conexao(), m_reservas.remetente(), m_modem, m_registrar);
    const auto acompanhar = qScopeGuard([&] { entregas.acompanhar(); });
    QList<Mensagem> lote;
    QElapsedTimer desdeReserva;
    while (!parar) {
        try {
            if (lote.isEmpty()) {
                entregas.acompanhar();
                m_reservas.concluirPendentes();
                desdeReserva.start();
                lote = m_reservas.reservar(m_ajustes.lote, m_ajustes.validade, limite);
                if (lote.isEmpty()) {
                    if (m_ajustes.umaVez && m_reservas.restantes(limite) == 0)
                        break;
                    dormir(m_ajustes.espera, parar);
                    continue;
                }
            }
            const Mensagem m = lote.takeFirst();
            // Within the first half of the lease the row is this sender's for sure; later it
            // is renewed and checked before it goes.
            if (desdeReserva.elapsed() > qint64(m_ajustes.validade) * 500 &&
                !m_reservas.confirmarPosse(m.id, m_ajustes.validade)) {
                log(m, QStringLiteral("tomada por outro remetente"));
                continue;
            }
            QString referencia;
            switch (enviar(m, referencia)) {
            case Resultado::Enviada:
                pausaModem = 1000;
                registrarEnvioComInsistencia(m, referencia, parar);
                break;
            case Resultado::ModemFalhou: {
                lote.clear();
                const int liberadas = m_reservas.liberar();
                m_resumo.liberacoes += liberadas;
                aviso(QStringLiteral("modem sem resposta: %1 reservas liberadas").arg(liberadas));
                if (m_ajustes.umaVez)
                    return 1;
                if (!aguardarModem(parar, pausaModem))
                    continue;
                break;
            }
            case Resultado::Tentativa:
            case Resultado::Desistida:
                break;
            }
            pausaBanco = 1000;
            errosSeguidos = 0;
        } catch (const Conexao::ErroBanco &e) {
            // The rows in hand stay claimed: each is checked again before it is sent.
            aviso(QStringLiteral("banco: ") + emUmaLinha(e.mensagem()));
            // A deadlock between senders or a short drop passes; a database that stays away
            // ends a single run.
            if (m_ajustes.umaVez && ++errosSeguidos >= 5) {
                status = 1;
                break;
            }
            dormir(pausaBanco, parar);
            pausaBanco = std::min(pausaBanco * 2, 30000);
        }
    }
    // Rows not yet sent go back to the queue at once rather than after the lease.
    try {
        m_resumo.liberacoes += m_reservas.liberar();
        m_reservas.concluirPendentes();
    } catch (const Conexao::ErroBanco &e) {
        aviso(QStringLiteral("banco: ") + emUmaLinha(e.mensagem()));
    }
    return status;
}

} // namespace Fila
