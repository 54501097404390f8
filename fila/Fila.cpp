#include "Fila.h"

#include "Despacho.h"
#include "ModemSMS.h"
#include "RegrasTexto.h"

#include <QDateTime>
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

// The claims table's own columns, where the claim's join also names them.
const QString kReservas = QStringLiteral("MensagensTokenReservas.");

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

QList<Mensagem> Reservas::reservar(int quantas, int validade, int ateId)
{
    // The lock only spares the senders from contending for the same first rows; each claim
    // is safe without it (a lost lock, a server that forgot it, a sender that timed out).
    rodar(m_conexao, QStringLiteral("SELECT GET_LOCK(CONCAT('varuno-fila.', DATABASE()), 10)"), {},
          Conexao::Tipo::Leitura);
    try {
        rodar(m_conexao,
              QStringLiteral("INSERT INTO MensagensTokenReservas (id, Remetente, Maquina, Validade) "
                             "SELECT t.id, ?, ?, NOW(3) + INTERVAL ? SECOND "
                             "FROM MensagensToken t LEFT JOIN MensagensTokenReservas r ON r.id = t.id "
                             "WHERE t.id <= ? AND (r.id IS NULL OR (%1)) "
                             "ORDER BY t.Prioridade DESC, t.id LIMIT ? "
                             // Assignments run left to right and see the columns already set: the holder
                             // is decided on the row's old values, the lease follows the holder.
                             "ON DUPLICATE KEY UPDATE "
                             "Maquina = IF(%2, VALUES(Maquina), %3Maquina), "
                             "Remetente = IF(%2, VALUES(Remetente), %3Remetente), "
                             "Validade = IF(%3Remetente = VALUES(Remetente), VALUES(Validade), %3Validade)")
                  .arg(livre(QStringLiteral("r.")), livre(kReservas), kReservas),
              {m_remetente, m_maquina, validade, ateId, quantas}, Conexao::Tipo::Escrita);
    } catch (const Conexao::ErroBanco &e) {
        // A claim cut by the connection's fall may have been made: the rows read back below
        // say what this sender holds.
        if (!e.incerto())
            throw;
    }
    try {
        rodar(m_conexao, QStringLiteral("SELECT RELEASE_LOCK(CONCAT('varuno-fila.', DATABASE()))"), {},
              Conexao::Tipo::Leitura);
    } catch (const Conexao::ErroBanco &) {
        // a connection that fell took the lock with it
    }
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

bool Reservas::registrarEnvio(const Mensagem &m, const QString &referencia, int validade)
{
    // The outcome first: once it is written no sender claims the row again, whatever happens
    // to the steps below (concluirPendentes finishes them).
    QSqlQuery qry =
        rodar(m_conexao,
              QStringLiteral("UPDATE MensagensTokenReservas SET Desfecho = ?, Referencia = ?, "
                             "Quando = NOW(3), Remetente = ?, Maquina = ?, "
                             "Validade = NOW(3) + INTERVAL ? SECOND "
                             "WHERE id = ? AND Desfecho IS NULL"),
              {DesfechoEnviada, referencia, m_remetente, m_maquina, validade, m.id}, Conexao::Tipo::Escrita);
    const bool primeiro = qry.numRowsAffected() > 0;
    registrarNoLog(m, DesfechoEnviada, referencia);
    if (primeiro)
        concluir(m.id, DesfechoEnviada, false);
    return primeiro;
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
    QSqlQuery qry =
        rodar(m_conexao,
              QStringLiteral("UPDATE MensagensTokenReservas SET Desfecho = ?, Tentativas = ?, "
                             "UltimoErro = LEFT(?, 1000), Quando = NOW(3), Maquina = ? "
                             "WHERE id = ? AND Remetente = ? AND Desfecho IS NULL"),
              {DesfechoFalhou, m.tentativas + 1, erro, m_maquina, m.id, m_remetente}, Conexao::Tipo::Escrita);
    if (qry.numRowsAffected() == 0)
        return; // no longer this sender's row
    registrarNoLog(m, DesfechoFalhou, erro);
    concluir(m.id, DesfechoFalhou, false);
}

void Reservas::registrarNoLog(const Mensagem &m, const QString &desfecho, const QString &texto)
{
    // The values the sender holds, not the queue row: the log tells what went to the modem.
    // The key (id, Remetente) makes a second write of the same outcome do nothing.
    if (desfecho == DesfechoEnviada)
        rodar(
            m_conexao,
            QStringLiteral("INSERT IGNORE INTO MensagensTokenEnviadas (id, telefone, Mensagem, Usuario, "
                           "CodUsuario, Prioridade, Referencia, EnviadaEm, Maquina, Remetente) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, NOW(3), ?, ?)"),
            {m.id, m.telefone, m.texto, m.usuario, m.codUsuario, m.prioridade, texto, m_maquina, m_remetente},
            Conexao::Tipo::Escrita);
    else
        rodar(m_conexao,
              QStringLiteral("INSERT IGNORE INTO MensagensTokenFalhas (id, telefone, Mensagem, Usuario, "
                             "CodUsuario, Prioridade, Tentativas, UltimoErro, FalhouEm, Maquina, Remetente) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, LEFT(?, 1000), NOW(3), ?, ?)"),
              {m.id, m.telefone, m.texto, m.usuario, m.codUsuario, m.prioridade, m.tentativas + 1, texto,
               m_maquina, m_remetente},
              Conexao::Tipo::Escrita);
}

void Reservas::concluir(int id, const QString &desfecho, bool deOutro)
{
    if (deOutro) {
        // The log row from the queue row and the outcome written by the sender that stopped.
        if (desfecho == DesfechoEnviada)
            rodar(
                m_conexao,
                QStringLiteral("INSERT IGNORE INTO MensagensTokenEnviadas (id, telefone, Mensagem, "
                               "Usuario, CodUsuario, Prioridade, Referencia, EnviadaEm, Maquina, Remetente) "
                               "SELECT t.id, t.telefone, t.Mensagem, t.Usuario, t.CodUsuario, t.Prioridade, "
                               "r.Referencia, r.Quando, r.Maquina, r.Remetente "
                               "FROM MensagensTokenReservas r JOIN MensagensToken t ON t.id = r.id "
                               "WHERE r.id = ? AND r.Desfecho = ?"),
                {id, desfecho}, Conexao::Tipo::Escrita);
        else
            rodar(m_conexao,
                  QStringLiteral(
                      "INSERT IGNORE INTO MensagensTokenFalhas (id, telefone, Mensagem, Usuario, "
                      "CodUsuario, Prioridade, Tentativas, UltimoErro, FalhouEm, Maquina, Remetente) "
                      "SELECT t.id, t.telefone, t.Mensagem, t.Usuario, t.CodUsuario, t.Prioridade, "
                      "r.Tentativas, r.UltimoErro, r.Quando, r.Maquina, r.Remetente "
                      "FROM MensagensTokenReservas r JOIN MensagensToken t ON t.id = r.id "
                      "WHERE r.id = ? AND r.Desfecho = ?"),
                  {id, desfecho}, Conexao::Tipo::Escrita);
    }
    // On InnoDB the three statements are one step. On a MyISAM queue the log row and the
    // queue's delete are each their own; the outcome kept until the end lets any sender
    // finish them.
    Conexao::iniciarTransacao(m_conexao);
    try {
        rodar(m_conexao, QStringLiteral("DELETE FROM MensagensToken WHERE id = ?"), {id},
              Conexao::Tipo::Escrita);
        rodar(m_conexao, QStringLiteral("DELETE FROM MensagensTokenReservas WHERE id = ? AND Desfecho = ?"),
              {id, desfecho}, Conexao::Tipo::Escrita);
        Conexao::confirmarTransacao(m_conexao);
    } catch (...) {
        Conexao::desfazerTransacao(m_conexao);
        throw;
    }
}

int Reservas::concluirPendentes()
{
    QSqlQuery qry =
        rodar(m_conexao,
              QStringLiteral("SELECT id, Desfecho, Remetente = ? FROM MensagensTokenReservas "
                             "WHERE Desfecho IS NOT NULL AND (Remetente = ? OR Validade < NOW(3)) "
                             "LIMIT 100"),
              {m_remetente, m_remetente}, Conexao::Tipo::Leitura);
    QList<std::pair<int, QString>> pendentes;
    while (qry.next())
        pendentes.append({qry.value(0).toInt(), qry.value(1).toString()});
    for (const auto &[id, desfecho] : pendentes)
        concluir(id, desfecho, true);
    return int(pendentes.size());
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
            const bool primeiro = m_reservas.registrarEnvio(m, referencia, m_ajustes.validade);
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
    int status = 0;
    const auto aviso = [this](const QString &texto) {
        if (m_registrar)
            m_registrar(texto);
    };
    int limite = std::numeric_limits<int>::max();
    try {
        if (m_ajustes.umaVez)
            limite = m_reservas.ultimoId();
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

    QList<Mensagem> lote;
    while (!parar) {
        try {
            if (lote.isEmpty()) {
                m_reservas.concluirPendentes();
                lote = m_reservas.reservar(m_ajustes.lote, m_ajustes.validade, limite);
                if (lote.isEmpty()) {
                    if (m_ajustes.umaVez && m_reservas.restantes(limite) == 0)
                        break;
                    dormir(m_ajustes.espera, parar);
                    continue;
                }
            }
            const Mensagem m = lote.takeFirst();
            if (!m_reservas.confirmarPosse(m.id, m_ajustes.validade)) {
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
        } catch (const Conexao::ErroBanco &e) {
            // The rows in hand stay claimed: each is checked again before it is sent.
            aviso(QStringLiteral("banco: ") + emUmaLinha(e.mensagem()));
            if (m_ajustes.umaVez) {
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
    } catch (const Conexao::ErroBanco &e) {
        aviso(QStringLiteral("banco: ") + emUmaLinha(e.mensagem()));
    }
    return status;
}

} // namespace Fila
