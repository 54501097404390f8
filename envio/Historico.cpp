#include "Historico.h"

#include "Conexao.h"
#include "Configuracao.h"
#include "Despacho.h"
#include "ModemSMS.h"
#include "RegrasTexto.h"
#include "Relogio.h"
#include "Sessao.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QHash>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <deque>
#include <utility>

namespace Historico {

namespace {

using ModemSMSRespostas::TRelatorioEntrega;

const QString kFormatoHora = QStringLiteral("HH:mm:ss");
const QString kSituacaoAndamento = QStringLiteral("A");
const QString kSituacaoInterrompido = QStringLiteral("I");
const QString kSituacaoConcluido = QStringLiteral("C");

QSqlQuery rodar(const QString &sql, const QVariantList &valores, Conexao::Tipo tipo = Conexao::Tipo::Escrita)
{
    QSqlQuery qry(Conexao::banco());
    Conexao::executar(qry, sql, valores, tipo);
    return qry;
}

QString horaAgora()
{
    return Relogio::agora().time().toString(kFormatoHora);
}

// Runs `inicio` ("INSERT ... VALUES ") with `linhas` (each a row's values as SQL text, escaped
// by Conexao::literal), as many rows a statement as a quarter of the server's packet limit
// holds. Thousands of bound values per statement cost the client and the server far more than
// their text; plain multi-row statements run on every MySQL and MariaDB.
void inserirEmBlocos(const QString &inicio, const QStringList &linhas)
{
    QSqlQuery qry = rodar(QStringLiteral("SELECT @@max_allowed_packet"), {}, Conexao::Tipo::Leitura);
    // UTF-8 takes up to three bytes for a character of the text.
    const qlonglong maximo = std::max<qlonglong>(qry.next() ? qry.value(0).toLongLong() / 12 : 0, 1024);
    qry.finish();
    for (qsizetype primeira = 0; primeira < linhas.size();) {
        QString sql = inicio;
        qsizetype i = primeira;
        for (; i < linhas.size() && (i == primeira || sql.size() + linhas.at(i).size() < maximo); ++i) {
            if (i > primeira)
                sql += QLatin1Char(',');
            sql += linhas.at(i);
        }
        Conexao::executarTexto(qry, sql);
        primeira = i;
    }
}

QString literal(const QVariant &valor)
{
    return Conexao::literal(valor);
}

// Writes one item per number under the header, all in `status`; returns their keys in order.
// `textos` holds each item's text, or a single text for all of them.
QList<int> inserirItens(int cabecalho, const QStringList &textos, const QStringList &telefones, const QString &status)
{
    const bool umTexto = textos.size() == 1;
    const QString inicioDaLinha = QLatin1Char('(') + QString::number(cabecalho) + QLatin1Char(',');
    const QString fimDaLinha =
        QLatin1Char(',') + literal(horaAgora()) + QLatin1Char(',') + literal(status) + QLatin1Char(')');
    const QString textoComum = umTexto ? literal(RegrasTexto::RetiraAcentuacao(textos.at(0))) : QString();
    QStringList linhas;
    linhas.reserve(telefones.size());
    for (qsizetype i = 0; i < telefones.size(); ++i)
        linhas << inicioDaLinha + (umTexto ? textoComum : literal(RegrasTexto::RetiraAcentuacao(textos.at(i)))) +
                      QLatin1Char(',') + literal(telefones.at(i)) + fimDaLinha;
    // One statement keeps the order of its rows in their keys.
    inserirEmBlocos(QStringLiteral("INSERT INTO cadhistoricomensagemitens (codmensagem, mensagem, telefone, hora, "
                                   "status) VALUES "),
                    linhas);
    // The header is new: its items are these, in the order of their keys.
    QSqlQuery qry = rodar(QStringLiteral("SELECT codmensagemitem FROM cadhistoricomensagemitens WHERE codmensagem = ? "
                                         "ORDER BY codmensagemitem"),
                          {cabecalho}, Conexao::Tipo::Leitura);
    QList<int> chaves;
    chaves.reserve(telefones.size());
    while (qry.next())
        chaves << qry.value(0).toInt();
    if (chaves.size() != telefones.size())
        throw Despacho::ErroDespacho(QStringLiteral("O banco de dados não gravou os itens do envio."));
    return chaves;
}

// The rows beside the items: the digits of each, and its queue row when it has one (0: none).
void inserirEnvios(const QList<int> &itens, const QStringList &numeros, const QList<qlonglong> &filas = {})
{
    QStringList linhas;
    linhas.reserve(itens.size());
    for (qsizetype i = 0; i < itens.size(); ++i) {
        const qlonglong fila = i < filas.size() ? filas.at(i) : 0;
        linhas << QLatin1Char('(') + QString::number(itens.at(i)) + QLatin1Char(',') + literal(numeros.at(i)) +
                      QLatin1Char(',') + (fila > 0 ? QString::number(fila) : QStringLiteral("NULL")) + QLatin1Char(')');
    }
    inserirEmBlocos(QStringLiteral("INSERT INTO cadhistoricomensagemenvio (codmensagemitem, numero, idfila) VALUES "),
                    linhas);
}

void mudarStatus(int codItem, const QString &status)
{
    rodar(QStringLiteral("UPDATE cadhistoricomensagemitens SET status = ?, hora = ? WHERE codmensagemitem = ?"),
          {status, horaAgora(), codItem});
}

// The items of the header in `de` go to `para`; returns how many.
int mudarStatusDoCabecalho(int cabecalho, const QString &de, const QString &para)
{
    QSqlQuery qry = rodar(QStringLiteral("UPDATE cadhistoricomensagemitens SET status = ? "
                                         "WHERE codmensagem = ? AND status = ?"),
                          {para, cabecalho, de});
    return qry.numRowsAffected();
}

void situacaoDoLote(int cabecalho, const QString &situacao)
{
    rodar(QStringLiteral("UPDATE cadhistoricomensagemlote SET situacao = ? WHERE codmensagem = ?"),
          {situacao, cabecalho});
}

QString textoDoErro(const std::exception &e)
{
    if (const auto *m = dynamic_cast<const Erro *>(&e))
        return m->mensagem();
    return QString::fromUtf8(e.what());
}

// The reference kept for matching reports: the last of a split message, as the modem counts
// (0 to 255).
QVariant referenciaDe(const QString &referencias)
{
    bool ok = false;
    const int r = referencias.section(QLatin1Char(','), -1).trimmed().toInt(&ok);
    return ok && r >= 0 ? QVariant(r % 256) : QVariant(QMetaType::fromType<int>());
}

} // namespace

const QStringList &Estados()
{
    static const QStringList estados = {StatusPendente,         StatusEnviando,  StatusNaFila,
                                        Despacho::StatusEnviado, StatusEntregue,  StatusNaoEntregue,
                                        StatusNaoEnviado,        Despacho::StatusFalhou};
    return estados;
}

Lote AbrirLote(const QString &texto, const QList<Destinatario> &destinatarios)
{
    Lote lote;
    lote.cabecalho = Despacho::RegistrarCabecalho(texto, int(destinatarios.size()));
    rodar(QStringLiteral("INSERT INTO cadhistoricomensagemlote (codmensagem, maquina, usuario, situacao) "
                         "VALUES (?, ?, ?, ?)"),
          {lote.cabecalho, sessao().NomeHostLocal, sessao().UsuarioLogado, kSituacaoAndamento});
    if (destinatarios.isEmpty()) {
        situacaoDoLote(lote.cabecalho, kSituacaoConcluido);
        return lote;
    }
    QStringList telefones;
    QStringList numeros;
    QStringList textos;
    for (const Destinatario &d : destinatarios) {
        telefones << d.telefone;
        numeros << d.numero;
        textos << (d.texto.isNull() ? texto : d.texto);
    }
    const QList<int> chaves = inserirItens(lote.cabecalho, textos, telefones, StatusPendente);
    inserirEnvios(chaves, numeros);
    // The text goes to the modem as it was given; the record keeps it without accents.
    for (qsizetype i = 0; i < chaves.size(); ++i)
        lote.itens.append({chaves.at(i), telefones.at(i), numeros.at(i), textos.at(i)});
    return lote;
}

Lote RetomarLote(int cabecalho)
{
    // Taken in one statement: two workstations resuming the same sending cannot both get it.
    QSqlQuery tomada = rodar(QStringLiteral("UPDATE cadhistoricomensagemlote SET situacao = ?, maquina = ?, usuario = ? "
                                            "WHERE codmensagem = ? AND situacao <> ?"),
                             {kSituacaoAndamento, sessao().NomeHostLocal, sessao().UsuarioLogado, cabecalho,
                              kSituacaoAndamento});
    if (tomada.numRowsAffected() <= 0) {
        QSqlQuery existe = rodar(QStringLiteral("SELECT maquina FROM cadhistoricomensagemlote WHERE codmensagem = ?"),
                                 {cabecalho}, Conexao::Tipo::Leitura);
        if (existe.next())
            throw Despacho::ErroDespacho(
                QStringLiteral("Este envio está em andamento na estação %1.").arg(existe.value(0).toString()));
        rodar(QStringLiteral("INSERT INTO cadhistoricomensagemlote (codmensagem, maquina, usuario, situacao) "
                             "VALUES (?, ?, ?, ?)"),
              {cabecalho, sessao().NomeHostLocal, sessao().UsuarioLogado, kSituacaoAndamento});
    }
    mudarStatusDoCabecalho(cabecalho, StatusNaoEnviado, StatusPendente);
    QSqlQuery qry = rodar(QStringLiteral("SELECT i.codmensagemitem, i.telefone, i.mensagem, e.numero "
                                         "FROM cadhistoricomensagemitens i LEFT JOIN cadhistoricomensagemenvio e "
                                         "ON e.codmensagemitem = i.codmensagemitem "
                                         "WHERE i.codmensagem = ? AND i.status = ? ORDER BY i.codmensagemitem"),
                          {cabecalho, StatusPendente}, Conexao::Tipo::Leitura);
    Lote lote;
    lote.cabecalho = cabecalho;
    while (qry.next()) {
        ItemLote item;
        item.codItem = qry.value(0).toInt();
        item.telefone = qry.value(1).toString();
        item.texto = qry.value(2).toString();
        item.numero = qry.value(3).toString();
        if (item.numero.isEmpty())
            item.numero = RegrasTexto::SomenteNumerosLote(item.telefone);
        lote.itens.append(item);
    }
    if (lote.itens.isEmpty()) {
        situacaoDoLote(cabecalho, kSituacaoConcluido);
        throw Despacho::ErroDespacho(QStringLiteral("Este envio não tem mensagens a retomar."));
    }
    return lote;
}

namespace {

// The record of a lot as it runs. Before an SMS leaves, its item is "Enviando" in the database:
// a program that stops then leaves it so, and a resume never sends it again. Items are marked a
// window at a time and their outcomes written together when the window is used up or a second
// has gone by; the window doubles while the modem is faster than that and halves when it is
// not, so a real modem (seconds per SMS) marks and writes one item at a time, and a crash
// leaves at most about a second of SMS uncertain.
int aplicarRelatorios(const QList<TRelatorioEntrega> &relatorios,
                      const std::function<int(const TRelatorioEntrega &)> &conhecido);

class RegistroDoLote
{
public:
    explicit RegistroDoLote(const Lote &lote) : m_lote(lote) {}

    // Before item `i` goes out.
    void antesDoEnvio(qsizetype i)
    {
        if (i < m_marcadosAte)
            return;
        const bool rapido = m_desde.isValid() && m_desde.elapsed() < kIntervalo;
        gravar();
        m_janela = rapido ? std::min(m_janela * 2, kJanelaMaxima) : std::max(m_janela / 2, 1);
        const qsizetype fim = std::min<qsizetype>(i + m_janela, m_lote.itens.size());
        QVariantList valores{StatusEnviando, horaAgora(), m_lote.cabecalho};
        for (qsizetype k = i; k < fim; ++k)
            valores << m_lote.itens.at(k).codItem;
        rodar(QStringLiteral("UPDATE cadhistoricomensagemitens SET status = ?, hora = ? WHERE codmensagem = ? AND "
                             "codmensagemitem IN (") +
                  marcadores(fim - i) + QLatin1Char(')'),
              valores);
        m_marcadosAte = fim;
        m_desde.start();
    }

    void enviado(qsizetype i, const QString &referencia)
    {
        const ItemLote &item = m_lote.itens.at(i);
        const QVariant ref = referenciaDe(referencia);
        m_desfechos.append({item.codItem, Despacho::StatusEnviado, item.numero, ref, {}});
        if (!ref.isNull())
            m_enviados[ref.toInt()].append({item.codItem, item.numero});
        if (m_desde.elapsed() >= kIntervalo)
            gravar();
    }

    void falhou(qsizetype i, const QString &motivo)
    {
        const ItemLote &item = m_lote.itens.at(i);
        m_desfechos.append({item.codItem, Despacho::StatusFalhou, item.numero,
                            QVariant(QMetaType::fromType<int>()), motivo.left(1000)});
    }

    // Delivery reports read while the lot runs: applied once the outcomes before them are written.
    void relatorios(const QList<TRelatorioEntrega> &lidos) { m_relatorios += lidos; }

    // Writes the outcomes known (the items' states, and beside them the reference or the
    // reason), then applies the reports read meanwhile.
    void gravar()
    {
        gravarDesfechos();
        if (!m_relatorios.isEmpty()) {
            const QList<TRelatorioEntrega> lidos = std::exchange(m_relatorios, {});
            // The SMS of this lot are the most recent sends of their references.
            aplicarRelatorios(lidos, [this](const TRelatorioEntrega &r) {
                const auto it = m_enviados.constFind(r.Referencia % 256);
                if (it == m_enviados.cend())
                    return 0;
                for (auto e = it->crbegin(); e != it->crend(); ++e)
                    if (r.Numero.isEmpty() || ModemSMSRespostas::MesmoNumero(e->second, r.Numero))
                        return e->first;
                return 0;
            });
        }
    }

private:
    void gravarDesfechos()
    {
        if (m_desfechos.isEmpty())
            return;
        const QString hora = horaAgora();
        QString casos;
        QVariantList estados;
        QVariantList chaves;
        QVariantList envios;
        for (const Desfecho &d : std::as_const(m_desfechos)) {
            casos += QStringLiteral(" WHEN ? THEN ?");
            estados << d.codItem << d.status;
            chaves << d.codItem;
            envios << d.codItem << d.numero << d.referencia
                   << (d.status == Despacho::StatusEnviado ? QVariant(Relogio::agora())
                                                           : QVariant(QMetaType::fromType<QDateTime>()))
                   << (d.motivo.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(d.motivo));
        }
        const qsizetype n = m_desfechos.size();
        rodar(QStringLiteral("UPDATE cadhistoricomensagemitens SET status = CASE codmensagemitem") + casos +
                  QStringLiteral(" END, hora = ? WHERE codmensagemitem IN (") + marcadores(n) + QLatin1Char(')'),
              estados + QVariantList{hora} + chaves);
        QStringList linhas(n, QStringLiteral("(?, ?, ?, ?, ?)"));
        rodar(QStringLiteral("INSERT INTO cadhistoricomensagemenvio (codmensagemitem, numero, referencia, enviadoem, "
                             "motivo) VALUES ") +
                  linhas.join(QLatin1Char(',')) +
                  QStringLiteral(" ON DUPLICATE KEY UPDATE numero = VALUES(numero), referencia = VALUES(referencia), "
                                 "enviadoem = VALUES(enviadoem), motivo = VALUES(motivo)"),
              envios);
        m_desfechos.clear();
    }

    struct Desfecho
    {
        int codItem;
        QString status;
        QString numero;
        QVariant referencia;
        QString motivo;
    };
    static constexpr qint64 kIntervalo = 1000;
    static constexpr int kJanelaMaxima = 256;

    static QString marcadores(qsizetype n)
    {
        return QStringList(n, QStringLiteral("?")).join(QLatin1Char(','));
    }

    const Lote &m_lote;
    QList<TRelatorioEntrega> m_relatorios; // read during the lot, applied with the outcomes
    QHash<int, QList<QPair<int, QString>>> m_enviados; // by reference: the items sent (key, digits)
    qsizetype m_marcadosAte = 0; // the items before it are marked or decided
    int m_janela = 1;
    QElapsedTimer m_desde; // since the last window was marked
    QList<Desfecho> m_desfechos;
};

} // namespace

ResultadoLote EnviarLote(TModemSMS &modem, const Lote &lote, const std::function<bool()> &parar)
{
    ResultadoLote resultado;
    TModemSMSMensagens mensagens;
    for (const ItemLote &item : lote.itens) {
        TModemSMSMensagem &m = mensagens.Novo();
        m.Numero = item.numero;
        m.Mensagem = item.texto;
    }
    RegistroDoLote registro(lote);
    int emMaos = -1; // the item the modem is working on
    const auto relatorios = [&] {
        for (const QString &linha : modem.RelatoriosIlegiveis())
            qInfo().noquote() << QStringLiteral("Relatório de entrega ilegível, descartado: ") + linha;
        // A report may concern an SMS whose outcome is not written yet: it waits for it.
        registro.relatorios(modem.LerRelatorios());
    };
    TAcompanhamentoLote acompanhamento;
    acompanhamento.Continuar = [&](int indice) {
        relatorios();
        if (parar && parar()) {
            resultado.parado = true;
            return false;
        }
        registro.antesDoEnvio(indice);
        emMaos = indice;
        return true;
    };
    acompanhamento.Enviada = [&](int indice, const QString &referencia) {
        emMaos = -1;
        registro.enviado(indice, referencia);
        ++resultado.enviadas;
    };
    // The items marked and never sent, with those not reached, become "Não enviado".
    const auto fechar = [&] {
        registro.gravar();
        QSqlQuery qry = rodar(QStringLiteral("UPDATE cadhistoricomensagemitens SET status = ? "
                                             "WHERE codmensagem = ? AND status IN (?, ?)"),
                              {StatusNaoEnviado, lote.cabecalho, StatusPendente, StatusEnviando});
        resultado.naoEnviadas = qry.numRowsAffected();
        situacaoDoLote(lote.cabecalho, kSituacaoConcluido);
    };
    try {
        modem.EnviarLote(mensagens, resultado.indices, acompanhamento);
    } catch (const std::exception &e) {
        // The record of the failure must not hide the failure itself.
        try {
            if (emMaos >= 0)
                registro.falhou(emMaos, textoDoErro(e));
            fechar();
        } catch (const std::exception &) {
        }
        throw;
    }
    fechar();
    relatorios();
    registro.gravar();
    return resultado;
}

QList<LoteInterrompido> FecharLotesInterrompidos()
{
    QSqlQuery qry = rodar(QStringLiteral("SELECT l.codmensagem, h.data, h.hora FROM cadhistoricomensagemlote l "
                                         "LEFT JOIN cadhistoricomensagem h ON h.codmensagem = l.codmensagem "
                                         "WHERE l.maquina = ? AND l.usuario = ? AND l.situacao = ? "
                                         "ORDER BY l.codmensagem"),
                          {sessao().NomeHostLocal, sessao().UsuarioLogado, kSituacaoAndamento},
                          Conexao::Tipo::Leitura);
    QList<LoteInterrompido> lotes;
    while (qry.next()) {
        LoteInterrompido l;
        l.cabecalho = qry.value(0).toInt();
        l.data = qry.value(1).toDate().toString(QStringLiteral("dd/MM/yyyy")) + QLatin1Char(' ') +
                 qry.value(2).toTime().toString(kFormatoHora);
        lotes << l;
    }
    qry.finish();
    for (LoteInterrompido &l : lotes) {
        QSqlQuery emMaos = rodar(QStringLiteral("SELECT codmensagemitem FROM cadhistoricomensagemitens "
                                                "WHERE codmensagem = ? AND status = ?"),
                                 {l.cabecalho, StatusEnviando}, Conexao::Tipo::Leitura);
        QList<int> itens;
        while (emMaos.next())
            itens << emMaos.value(0).toInt();
        for (int item : std::as_const(itens)) {
            mudarStatus(item, Despacho::StatusFalhou);
            GravarMotivo(item, MotivoInterrompido);
        }
        l.naoEnviadas = mudarStatusDoCabecalho(l.cabecalho, StatusPendente, StatusNaoEnviado);
        situacaoDoLote(l.cabecalho, kSituacaoInterrompido);
    }
    return lotes;
}

void GravarEnvio(int codItem, const QString &numero, const QString &referencia)
{
    rodar(QStringLiteral("INSERT INTO cadhistoricomensagemenvio (codmensagemitem, numero, referencia, enviadoem) "
                         "VALUES (?, ?, ?, NOW(3)) ON DUPLICATE KEY UPDATE numero = VALUES(numero), "
                         "referencia = VALUES(referencia), enviadoem = VALUES(enviadoem)"),
          {codItem, numero, referenciaDe(referencia)});
}

void GravarMotivo(int codItem, const QString &motivo)
{
    rodar(QStringLiteral("INSERT INTO cadhistoricomensagemenvio (codmensagemitem, motivo) VALUES (?, LEFT(?, 1000)) "
                         "ON DUPLICATE KEY UPDATE motivo = VALUES(motivo)"),
          {codItem, motivo});
}

void LigarFila(int codItem, qlonglong idFila)
{
    rodar(QStringLiteral("INSERT INTO cadhistoricomensagemenvio (codmensagemitem, idfila) VALUES (?, ?) "
                         "ON DUPLICATE KEY UPDATE idfila = VALUES(idfila)"),
          {codItem, idFila});
}

int RegistrarLoteNaFila(const QString &texto, const QStringList &telefones, const QList<qlonglong> &idsFila)
{
    const int cabecalho = Despacho::RegistrarCabecalho(texto, int(telefones.size()));
    if (telefones.isEmpty())
        return cabecalho;
    // Each item under the number dialled; its row beside it keeps the digits.
    const bool nonoDigito = configuracao().nonoDigito();
    QStringList discados;
    QStringList numeros;
    discados.reserve(telefones.size());
    numeros.reserve(telefones.size());
    QList<qsizetype> semFila;
    for (qsizetype i = 0; i < telefones.size(); ++i) {
        discados << RegrasTexto::MascaradoDiscado(telefones.at(i), nonoDigito);
        numeros << RegrasTexto::SomenteNumeros(discados.last());
        if (i >= idsFila.size() || idsFila.at(i) <= 0)
            semFila << i;
    }
    const QList<int> itens = inserirItens(cabecalho, {texto}, discados, StatusNaFila);
    inserirEnvios(itens, numeros, idsFila);
    for (qsizetype i : std::as_const(semFila)) {
        mudarStatus(itens.at(i), Despacho::StatusFalhou);
        GravarMotivo(itens.at(i), QStringLiteral("A mensagem não pôde ser colocada na fila de envio."));
    }
    return cabecalho;
}

std::optional<QString> StatusDoRelatorio(int status)
{
    switch (ModemSMSRespostas::DesfechoDoStatus(status)) {
    case ModemSMSRespostas::TDesfechoEntrega::Entregue:
        return StatusEntregue;
    case ModemSMSRespostas::TDesfechoEntrega::NaoEntregue:
        return StatusNaoEntregue;
    case ModemSMSRespostas::TDesfechoEntrega::Pendente:
    case ModemSMSRespostas::TDesfechoEntrega::Desconhecido:
        break;
    }
    return std::nullopt;
}

namespace {

// AplicarRelatorios, with the items `conhecido` already knows (a lot knows what it has just
// sent; 0: ask the database).
int aplicarRelatorios(const QList<TRelatorioEntrega> &relatorios,
                      const std::function<int(const TRelatorioEntrega &)> &conhecido)
{
    // Each report's item: the most recent send with its reference and number (references
    // repeat after 255). A later report of the same item takes the place of an earlier one.
    struct Aplicacao
    {
        QString momento;
        int status = 0;
        std::optional<QString> situacao;
    };
    QList<int> itens;
    QHash<int, Aplicacao> porItem;
    QSqlQuery qry(Conexao::banco());
    for (const TRelatorioEntrega &r : relatorios) {
        if (const int item = conhecido ? conhecido(r) : 0; item > 0) {
            if (!porItem.contains(item))
                itens << item;
            porItem[item] = {r.Momento.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), r.Status,
                             StatusDoRelatorio(r.Status)};
            continue;
        }
        Conexao::executar(qry,
                          QStringLiteral("SELECT codmensagemitem, numero FROM cadhistoricomensagemenvio "
                                         "WHERE referencia = ? AND enviadoem IS NOT NULL "
                                         "ORDER BY enviadoem DESC, codmensagemitem DESC LIMIT 50"),
                          {r.Referencia % 256}, Conexao::Tipo::Leitura);
        int item = 0;
        while (qry.next()) {
            if (r.Numero.isEmpty() || ModemSMSRespostas::MesmoNumero(qry.value(1).toString(), r.Numero)) {
                item = qry.value(0).toInt();
                break;
            }
        }
        qry.finish();
        if (item == 0) {
            qInfo().noquote() << QStringLiteral("Relatório de entrega sem mensagem correspondente (referência %1, "
                                                "número terminado em %2, status %3): descartado.")
                                     .arg(r.Referencia)
                                     .arg(RegrasTexto::SomenteNumerosLote(r.Numero).right(4))
                                     .arg(r.Status);
            continue;
        }
        if (!porItem.contains(item))
            itens << item;
        porItem[item] = {r.Momento.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), r.Status,
                         StatusDoRelatorio(r.Status)};
    }
    if (itens.isEmpty())
        return 0;

    // The report kept beside each item, and the item's state, in two statements for the lot.
    QString casosMomento, casosStatus, casosSituacao;
    QVariantList momentos, estados, situacoes, chaves, mudados;
    for (int item : std::as_const(itens)) {
        const Aplicacao &a = porItem[item];
        casosMomento += QStringLiteral(" WHEN ? THEN ?");
        momentos << item << a.momento;
        casosStatus += QStringLiteral(" WHEN ? THEN ?");
        estados << item << a.status;
        chaves << item;
        if (a.situacao) {
            casosSituacao += QStringLiteral(" WHEN ? THEN ?");
            situacoes << item << *a.situacao;
            mudados << item;
        }
    }
    const auto marcadores = [](qsizetype n) { return QStringList(n, QStringLiteral("?")).join(QLatin1Char(',')); };
    rodar(QStringLiteral("UPDATE cadhistoricomensagemenvio SET relatorioem = CASE codmensagemitem") + casosMomento +
              QStringLiteral(" END, statusrelatorio = CASE codmensagemitem") + casosStatus +
              QStringLiteral(" END WHERE codmensagemitem IN (") + marcadores(chaves.size()) + QLatin1Char(')'),
          momentos + estados + chaves);
    if (mudados.isEmpty())
        return 0;
    // Only an item the modem accepted takes a report's word.
    QSqlQuery mudou = rodar(QStringLiteral("UPDATE cadhistoricomensagemitens SET status = CASE codmensagemitem") +
                                casosSituacao + QStringLiteral(" END WHERE codmensagemitem IN (") +
                                marcadores(mudados.size()) + QStringLiteral(") AND status IN (?, ?, ?)"),
                            situacoes + mudados +
                                QVariantList{Despacho::StatusEnviado, StatusEntregue, StatusNaoEntregue});
    return std::max(mudou.numRowsAffected(), 0);
}

} // namespace

int AplicarRelatorios(const QList<TRelatorioEntrega> &relatorios)
{
    return aplicarRelatorios(relatorios, {});
}

int LerRelatorios(TModemSMS &modem)
{
    for (const QString &linha : modem.RelatoriosIlegiveis())
        qInfo().noquote() << QStringLiteral("Relatório de entrega ilegível, descartado: ") + linha;
    const auto relatorios = modem.LerRelatorios();
    return relatorios.isEmpty() ? 0 : AplicarRelatorios(relatorios);
}

QList<QPair<QString, int>> ContagemPorEstado(int cabecalho)
{
    QSqlQuery qry = rodar(QStringLiteral("SELECT status, COUNT(*) FROM cadhistoricomensagemitens WHERE codmensagem = ? "
                                         "GROUP BY status"),
                          {cabecalho}, Conexao::Tipo::Leitura);
    QList<QPair<QString, int>> contagem;
    while (qry.next())
        contagem.append({qry.value(0).toString(), qry.value(1).toInt()});
    const auto ordem = [](const QString &s) {
        const qsizetype i = Estados().indexOf(s);
        return i < 0 ? Estados().size() : i;
    };
    std::stable_sort(contagem.begin(), contagem.end(),
                     [&](const auto &a, const auto &b) { return ordem(a.first) < ordem(b.first); });
    return contagem;
}

QList<ItemParaReenvio> FalhasParaReenvio(int cabecalho)
{
    QSqlQuery qry = rodar(QStringLiteral("SELECT codmensagemitem, mensagem, telefone, status FROM cadhistoricomensagemitens "
                                         "WHERE codmensagem = ? ORDER BY codmensagemitem"),
                          {cabecalho}, Conexao::Tipo::Leitura);
    // The latest item of each number as it is dialled: a resend keeps the dialled form, the
    // item it resends may hold the number as it was stored.
    QList<ItemParaReenvio> ultimos;
    QHash<QString, qsizetype> posicao;
    while (qry.next()) {
        ItemParaReenvio item{qry.value(0).toInt(), qry.value(1).toString(), qry.value(2).toString(),
                             qry.value(3).toString()};
        const QString numero = Despacho::MascaradoDiscado(item.telefone);
        const auto it = posicao.constFind(numero);
        if (it == posicao.cend()) {
            posicao.insert(numero, ultimos.size());
            ultimos.append(item);
        } else {
            ultimos[*it] = item;
        }
    }
    QList<ItemParaReenvio> itens;
    for (const ItemParaReenvio &i : std::as_const(ultimos))
        if (i.status == Despacho::StatusFalhou || i.status == StatusNaoEntregue)
            itens.append(i);
    std::sort(itens.begin(), itens.end(), [](const auto &a, const auto &b) { return a.codItem < b.codItem; });
    return itens;
}

} // namespace Historico
