#include "Entregas.h"

#include "Conexao.h"
#include "Fila.h"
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
    // The items "Na fila" whose row a sender has decided, linked by the row's id and digest: a
    // row that took the id of an older one is not the older one's.
    QList<Historico::Mudanca> mudancas;
    QVariantList enviados, falhas;
    QSqlQuery qry = rodar(m_conexao,
                          QStringLiteral("SELECT e.codmensagemitem, TIME(s.EnviadaEm), s.EnviadaEm FROM "
                                         "cadhistoricomensagemitens i JOIN cadhistoricomensagemenvio e ON "
                                         "e.codmensagemitem = i.codmensagemitem JOIN MensagensTokenEnviadas s ON "
                                         "s.id = e.idfila AND s.Conteudo = e.conteudofila WHERE i.status = ? LIMIT 5000"),
                          {Historico::Texto(Historico::EstadoItem::NaFila)}, Conexao::Tipo::Leitura);
    while (qry.next()) {
        mudancas.append({qry.value(0).toInt(), Historico::EstadoItem::Enviado, qry.value(1).toTime()});
        enviados << qry.value(0);
    }
    qry = rodar(m_conexao,
                QStringLiteral("SELECT e.codmensagemitem, TIME(f.FalhouEm), LEFT(f.UltimoErro, ?) = ? FROM "
                               "cadhistoricomensagemitens i JOIN cadhistoricomensagemenvio e ON "
                               "e.codmensagemitem = i.codmensagemitem JOIN MensagensTokenFalhas f ON "
                               "f.id = e.idfila AND f.Conteudo = e.conteudofila WHERE i.status = ? LIMIT 5000"),
                {MotivoIncerto.size(), MotivoIncerto, Historico::Texto(Historico::EstadoItem::NaFila)},
                Conexao::Tipo::Leitura);
    while (qry.next()) {
        // A row the route may have taken is uncertain, not failed: sending it again may repeat it.
        mudancas.append({qry.value(0).toInt(),
                         qry.value(2).toBool() ? Historico::EstadoItem::Incerto : Historico::EstadoItem::Falhou,
                         qry.value(1).toTime()});
        falhas << qry.value(0);
    }
    qry.finish();
    const auto marcadores = [](qsizetype n) { return QStringList(n, QStringLiteral("?")).join(QLatin1Char(',')); };
    // Beside the items: when the route took the SMS, or why it failed.
    if (!enviados.isEmpty())
        rodar(m_conexao,
              QStringLiteral("UPDATE cadhistoricomensagemenvio e JOIN MensagensTokenEnviadas s ON s.id = e.idfila AND "
                             "s.Conteudo = e.conteudofila SET e.enviadoem = s.EnviadaEm WHERE e.codmensagemitem IN (%1)")
                  .arg(marcadores(enviados.size())),
              enviados, Conexao::Tipo::Escrita);
    if (!falhas.isEmpty())
        rodar(m_conexao,
              QStringLiteral("UPDATE cadhistoricomensagemenvio e JOIN MensagensTokenFalhas f ON f.id = e.idfila AND "
                             "f.Conteudo = e.conteudofila SET e.motivo = f.UltimoErro WHERE e.codmensagemitem IN (%1)")
                  .arg(marcadores(falhas.size())),
              falhas, Conexao::Tipo::Escrita);
    Historico::MudarEstados(mudancas, m_conexao);
}

void Entregas::aplicarRelatorios()
{
    QList<Historico::Relatorio> relatorios;
    for (const ModemSMSRespostas::TRelatorioEntrega &r : m_rota.relatorios())
        relatorios << Historico::DoModem(r, Historico::Relatorio::Origem::ModemDaFila, m_remetente);
    if (relatorios.isEmpty())
        return;
    const int mudados = Historico::AplicarRelatorios(relatorios, m_conexao);
    log(QStringLiteral("%1 relatório(s) de entrega lido(s), %2 item(ns) do histórico atualizado(s)")
            .arg(relatorios.size())
            .arg(mudados));
}

} // namespace Fila
