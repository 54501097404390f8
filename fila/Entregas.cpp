#include "Entregas.h"

#include "Conexao.h"
#include "Despacho.h"
#include "Historico.h"
#include "ModemSMS.h"
#include "Rota.h"
#include "RegrasTexto.h"

#include <QSqlQuery>
#include <QVariant>

namespace Fila {

namespace {

QSqlQuery rodar(const QString &conexao, const QString &sql, const QVariantList &valores, Conexao::Tipo tipo)
{
    QSqlQuery qry(Conexao::banco(conexao));
    Conexao::executar(qry, sql, valores, tipo);
    return qry;
}

} // namespace

Entregas::Entregas(QString conexao, QString remetente, Rota &rota, Registro registrar)
    : m_conexao(std::move(conexao)), m_remetente(std::move(remetente)), m_rota(rota),
      m_registrar(std::move(registrar))
{
}

void Entregas::log(const QString &linha)
{
    if (m_registrar)
        m_registrar(linha);
}

void Entregas::acompanhar()
{
    try {
        atualizarItens();
        aplicarRelatorios();
    } catch (const Conexao::ErroBanco &e) {
        if (!m_avisado)
            log(QStringLiteral("histórico: ") + e.mensagem());
        m_avisado = true;
    }
}

void Entregas::atualizarItens()
{
    rodar(m_conexao,
          QStringLiteral("UPDATE cadhistoricomensagemitens i JOIN cadhistoricomensagemenvio e "
                         "ON e.codmensagemitem = i.codmensagemitem JOIN MensagensTokenEnviadas s ON s.id = e.idfila "
                         "SET i.status = ?, i.hora = TIME(s.EnviadaEm), e.enviadoem = s.EnviadaEm WHERE i.status = ?"),
          {Despacho::StatusEnviado, Historico::StatusNaFila}, Conexao::Tipo::Escrita);
    rodar(m_conexao,
          QStringLiteral("UPDATE cadhistoricomensagemitens i JOIN cadhistoricomensagemenvio e "
                         "ON e.codmensagemitem = i.codmensagemitem JOIN MensagensTokenFalhas f ON f.id = e.idfila "
                         "SET i.status = ?, i.hora = TIME(f.FalhouEm), e.motivo = f.UltimoErro WHERE i.status = ?"),
          {Despacho::StatusFalhou, Historico::StatusNaFila}, Conexao::Tipo::Escrita);
}

void Entregas::aplicarRelatorios()
{
    const auto relatorios = m_rota.relatorios();
    for (const ModemSMSRespostas::TRelatorioEntrega &r : relatorios) {
        // The most recent send of this sender with that reference (as the modem counts it, 0 to
        // 255) and number.
        QSqlQuery qry = rodar(m_conexao,
                              QStringLiteral("SELECT codenvio, id, telefone FROM MensagensTokenEnviadas "
                                             "WHERE Remetente = ? AND CAST(Referencia AS UNSIGNED) % 256 = ? "
                                             "ORDER BY EnviadaEm DESC, codenvio DESC LIMIT 50"),
                              {m_remetente, r.Referencia % 256}, Conexao::Tipo::Leitura);
        int codenvio = 0;
        int id = 0;
        while (qry.next()) {
            if (r.Numero.isEmpty() || ModemSMSRespostas::MesmoNumero(qry.value(2).toString(), r.Numero)) {
                codenvio = qry.value(0).toInt();
                id = qry.value(1).toInt();
                break;
            }
        }
        qry.finish();
        if (codenvio == 0) {
            log(QStringLiteral("relatório de entrega sem mensagem correspondente (referência %1, ****%2, status "
                               "%3): descartado")
                    .arg(r.Referencia)
                    .arg(RegrasTexto::SomenteNumerosLote(r.Numero).right(4))
                    .arg(r.Status));
            continue;
        }
        const auto status = Historico::StatusDoRelatorio(r.Status);
        const QString momento = r.Momento.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        rodar(m_conexao,
              QStringLiteral("INSERT INTO RelatoriosMensagensToken (codenvio, Situacao, Status, RelatorioEm) "
                             "VALUES (?, ?, ?, ?) ON DUPLICATE KEY UPDATE Situacao = VALUES(Situacao), "
                             "Status = VALUES(Status), RelatorioEm = VALUES(RelatorioEm)"),
              {codenvio, status.value_or(Despacho::StatusEnviado), r.Status, momento}, Conexao::Tipo::Escrita);
        rodar(m_conexao,
              QStringLiteral("UPDATE cadhistoricomensagemenvio SET relatorioem = ?, statusrelatorio = ? WHERE idfila = ?"),
              {momento, r.Status, id}, Conexao::Tipo::Escrita);
        if (status)
            rodar(m_conexao,
                  QStringLiteral("UPDATE cadhistoricomensagemitens i JOIN cadhistoricomensagemenvio e "
                                 "ON e.codmensagemitem = i.codmensagemitem SET i.status = ? "
                                 "WHERE e.idfila = ? AND i.status IN (?, ?, ?)"),
                  {*status, id, Despacho::StatusEnviado, Historico::StatusEntregue, Historico::StatusNaoEntregue},
                  Conexao::Tipo::Escrita);
        log(QStringLiteral("%1 relatório de entrega: %2").arg(id).arg(status.value_or(QStringLiteral("pendente"))));
    }
}

} // namespace Fila
