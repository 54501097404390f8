/*
 * Carries the outcome of queued messages into the history, one round per call of acompanhar. A
 * round first updates the items from their queue rows and then applies the delivery reports the
 * route hands over. Both steps use the same connection, and a database error ends the round
 * without leaving acompanhar.
 */
#include "Entregas.h"

#include "Conexao.h"
#include "Fila.h"
#include "Historico.h"
#include "ModemSMS.h"
#include "RegrasTexto.h"
#include "Reservas.h"
#include "Rota.h"

#include <QSqlQuery>
#include <QVariant>

namespace Fila {

Entregas::Entregas(QString conexao, QString remetente, Rota &rota, Registro registrar)
    : m_conexao(std::move(conexao)), m_remetente(std::move(remetente)), m_rota(rota),
      m_registrar(std::move(registrar))
{
}

void Entregas::log(const QString &linha)
{
    // The log function may be empty; the lines are then dropped.
    if (m_registrar)
        m_registrar(linha);
}

void Entregas::acompanhar()
{
    try {
        atualizarItens();
        // Skipped for this round when the step above throws.
        aplicarRelatorios();
    } catch (const Conexao::ErroBanco &e) {
        // One database error is logged in the life of the object; later rounds still try again, in
        // silence.
        if (!m_avisado)
            log(QStringLiteral("histórico: ") + e.mensagem());
        m_avisado = true;
    }
}

void Entregas::atualizarItens()
{
    Historico::AcompanharFila(m_conexao, MotivoIncerto);
}

void Entregas::aplicarRelatorios()
{
    QList<Historico::Relatorio> relatorios;
    for (const ModemSMSRespostas::TRelatorioEntrega &r : m_rota.relatorios())
        relatorios << Historico::DoModem(r, Historico::Relatorio::Origem::ModemDaFila, m_remetente);
    if (relatorios.isEmpty())
        return;
    QList<Historico::RelatorioDaFila> achados;
    // `achados` receives the matched reports, written below; a report for a key already stored
    // replaces its row, and a send without a state yet is stored as Enviado.
    const int mudados = Historico::AplicarRelatorios(relatorios, m_conexao, nullptr, &achados);
    // Each report beside its SMS, and the send as all its SMS make it, in the sender's own record.
    for (const Historico::RelatorioDaFila &a : std::as_const(achados))
        Conexao::consulta(
            m_conexao,
            QStringLiteral("INSERT INTO RelatoriosMensagensToken (codenvio, Situacao, Status, RelatorioEm) "
                           "VALUES (?, ?, ?, ?) ON DUPLICATE KEY UPDATE Situacao = VALUES(Situacao), "
                           "Status = VALUES(Status), RelatorioEm = VALUES(RelatorioEm)"),
            {a.codenvio, Historico::Texto(registrarParte(m_conexao, a).estado.value_or(Historico::EstadoItem::Enviado)),
             a.relatorio.status,
             a.relatorio.momento.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
            Conexao::Tipo::Escrita);
    log(QStringLiteral("%1 relatório(s) de entrega lido(s), %2 item(ns) do histórico atualizado(s)")
            .arg(relatorios.size())
            .arg(mudados));
}

} // namespace Fila
