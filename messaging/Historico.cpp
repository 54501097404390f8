/*
 * Keeps the database record of SMS sendings: a header, its lot row, one item per number and a side
 * row per item with digits, modem reference, queue id and failure reason. A lot is opened or
 * resumed first, then sent through the modem, whose callbacks move each item's status as the
 * sending advances. Delivery reports are matched later by reference and number. A second path
 * records messages handed to the queue table, linking items to queue rows by id. The database is
 * the only state shared between calls, so the order of writes decides what a stopped program
 * leaves behind.
 */
#include "Historico.h"

#include "Conexao.h"
#include "Despacho.h"
#include "ModemSMS.h"
#include "RegrasTexto.h"
#include "Relogio.h"
#include "Sessao.h"

#include <QDebug>
#include <QHash>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <deque>

namespace Historico {

namespace {

using ModemSMSRespostas::TRelatorioEntrega;

// Bounds how many rows, and so how many bound values, one INSERT carries: with 5 values a row, at
// most 2500 placeholders.
constexpr int kLinhasPorComando = 500;
const QString kFormatoHora = QStringLiteral("HH:mm:ss");
// A lot in this state cannot be taken by RetomarLote; the other two states leave it free to be
// resumed. FecharLotesInterrompidos looks for this state to find lots that never reached their
// end.
const QString kSituacaoAndamento = QStringLiteral("A");
const QString kSituacaoInterrompido = QStringLiteral("I");
const QString kSituacaoConcluido = QStringLiteral("C");

// Database errors leave here as ErroDespacho, so callers outside deal with one error type for the
// whole sending. Reads must pass Leitura, as the default is Escrita. The query is returned already
// executed, placed before its first row.
QSqlQuery rodar(const QString &sql, const QVariantList &valores, Conexao::Tipo tipo = Conexao::Tipo::Escrita)
{
    QSqlQuery qry(Conexao::banco());
    try {
        Conexao::executar(qry, sql, valores, tipo);
    } catch (const Conexao::ErroBanco &e) {
        throw Despacho::ErroDespacho(e.mensagem());
    }
    return qry;
}

QString horaAgora()
{
    return Relogio::agora().time().toString(kFormatoHora);
}

// Runs "INSERT ... VALUES" with `linhas` rows of `porLinha` values, kLinhasPorComando rows a
// statement.
void inserirEmBlocos(const QString &inicio, const QString &linha, int porLinha, const QVariantList &valores)
{
    // The size of `valores` must be a multiple of `porLinha`, since the division drops an
    // incomplete last row. For 1200 items of 5 values the loop runs statements of 500, 500 and 200
    // rows, the last one taking values 5000 to 5999. An empty list runs no statement, which would
    // otherwise be an INSERT without rows.
    const qsizetype total = valores.size() / porLinha;
    for (qsizetype primeira = 0; primeira < total; primeira += kLinhasPorComando) {
        const qsizetype quantas = std::min<qsizetype>(kLinhasPorComando, total - primeira);
        QStringList linhas(quantas, linha);
        rodar(inicio + linhas.join(QLatin1Char(',')), valores.mid(primeira * porLinha, quantas * porLinha));
    }
}

// Writes one item per number under the header, all in `status`; returns their keys in order.
// `textos` holds each item's text, or a single text for all of them.
QList<int> inserirItens(int cabecalho, const QStringList &textos, const QStringList &telefones, const QString &status)
{
    // Read once, so the items of one call share the same time even when they span several
    // statements.
    const QString hora = horaAgora();
    QVariantList valores;
    valores.reserve(telefones.size() * 5);
    // `textos` must have either one entry or as many as `telefones`; any other size would index
    // past its end or pair texts with the wrong numbers.
    for (qsizetype i = 0; i < telefones.size(); ++i)
        valores << cabecalho << RegrasTexto::RetiraAcentuacao(textos.size() == 1 ? textos.at(0) : textos.at(i))
                << telefones.at(i) << hora << status;
    inserirEmBlocos(QStringLiteral("INSERT INTO cadhistoricomensagemitens (codmensagem, mensagem, telefone, hora, "
                                   "status) VALUES "),
                    QStringLiteral("(?, ?, ?, ?, ?)"), 5, valores);
    // The header is new: its items are these, in the order of their keys.
    QSqlQuery qry = rodar(QStringLiteral("SELECT codmensagemitem FROM cadhistoricomensagemitens WHERE codmensagem = ? "
                                         "ORDER BY codmensagemitem"),
                          {cabecalho}, Conexao::Tipo::Leitura);
    // Callers pair these keys with their own lists by position, so key order has to equal
    // insertion order and the counts have to agree. A mismatch throws before any side row can be
    // attached to the wrong item.
    QList<int> chaves;
    while (qry.next())
        chaves << qry.value(0).toInt();
    if (chaves.size() != telefones.size())
        throw Despacho::ErroDespacho(QStringLiteral("O banco de dados não gravou os itens do envio."));
    return chaves;
}

// The rows beside the items: the digits of each, and its queue row when it has one.
void inserirEnvios(const QList<int> &itens, const QStringList &numeros, const QList<QVariant> &filas = {})
{
    // `numeros` needs an entry for each item. `filas` may be shorter: positions past its end get a
    // null idfila, which is how AbrirLote, with no queue involved, writes its rows.
    QVariantList valores;
    valores.reserve(itens.size() * 3);
    for (qsizetype i = 0; i < itens.size(); ++i)
        valores << itens.at(i) << numeros.at(i) << (i < filas.size() ? filas.at(i) : QVariant(QMetaType::fromType<int>()));
    inserirEmBlocos(QStringLiteral("INSERT INTO cadhistoricomensagemenvio (codmensagemitem, numero, idfila) VALUES "),
                    QStringLiteral("(?, ?, ?)"), 3, valores);
}

// Also renews the item's time, so it shows when the status last changed through here. The bulk
// change in mudarStatusDoCabecalho and the delivery reports leave the time alone.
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

// Changes nothing when the header has no lot row, as with headers made by RegistrarLoteNaFila.
void situacaoDoLote(int cabecalho, const QString &situacao)
{
    rodar(QStringLiteral("UPDATE cadhistoricomensagemlote SET situacao = ? WHERE codmensagem = ?"),
          {situacao, cabecalho});
}

// The application's own error types are tried first because they carry their message as a QString;
// what() is the fallback for other exceptions and is read as UTF-8.
QString textoDoErro(const std::exception &e)
{
    if (const auto *d = dynamic_cast<const Despacho::ErroDespacho *>(&e))
        return d->mensagem();
    if (const auto *m = dynamic_cast<const EErro *>(&e))
        return m->Mensagem();
    return QString::fromUtf8(e.what());
}

// The reference kept for matching reports: the last of a split message, as the modem counts
// (0 to 255).
QVariant referenciaDe(const QString &referencias)
{
    // For "12,13,14" the last section gives 14, and "300" is stored as 300 % 256 = 44. Text that
    // is empty, not numeric or negative gives a null, which the search in AplicarRelatorios does
    // not match.
    bool ok = false;
    const int r = referencias.section(QLatin1Char(','), -1).trimmed().toInt(&ok);
    return ok && r >= 0 ? QVariant(r % 256) : QVariant(QMetaType::fromType<int>());
}

} // namespace

// The order of this list is the display order used by ContagemPorEstado, so a new status needs a
// place here or it is counted after the known ones.
const QStringList &Estados()
{
    static const QStringList estados = {StatusPendente,         StatusEnviando,  StatusNaFila,
                                        Despacho::StatusEnviado, StatusEntregue,  StatusNaoEntregue,
                                        StatusNaoEnviado,        Despacho::StatusFalhou};
    return estados;
}

// Records the whole lot before anything is sent: header, lot row in progress, items as
// StatusPendente and their side rows. The returned items carry the database keys that EnviarLote
// needs to update them.
Lote AbrirLote(const QString &texto, const QList<Destinatario> &destinatarios)
{
    Lote lote;
    lote.cabecalho = Despacho::RegistrarCabecalho(texto, int(destinatarios.size()));
    rodar(QStringLiteral("INSERT INTO cadhistoricomensagemlote (codmensagem, maquina, usuario, situacao) "
                         "VALUES (?, ?, ?, ?)"),
          {lote.cabecalho, sessao().NomeHostLocal, sessao().UsuarioLogado, kSituacaoAndamento});
    // A lot without recipients is closed at once; left in progress, it would later be taken for an
    // interrupted one.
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
        // Only a null text falls back to the lot's text. An empty but non-null text counts as the
        // recipient's own and is kept empty.
        textos << (d.texto.isNull() ? texto : d.texto);
    }
    const QList<int> chaves = inserirItens(lote.cabecalho, textos, telefones, StatusPendente);
    inserirEnvios(chaves, numeros);
    // The text goes to the modem as it was given; the record keeps it without accents.
    for (qsizetype i = 0; i < chaves.size(); ++i)
        lote.itens.append({chaves.at(i), telefones.at(i), numeros.at(i), textos.at(i)});
    return lote;
}

// Claims a stopped or finished lot for this station and login, puts its unsent items back to
// StatusPendente and returns them for EnviarLote. Items in other states, such as sent, failed or
// still StatusEnviando, are not returned, so they are not sent twice.
Lote RetomarLote(int cabecalho)
{
    // Taken in one statement: two workstations resuming the same sending cannot both get it.
    QSqlQuery tomada = rodar(QStringLiteral("UPDATE cadhistoricomensagemlote SET situacao = ?, maquina = ?, usuario = ? "
                                            "WHERE codmensagem = ? AND situacao <> ?"),
                             {kSituacaoAndamento, sessao().NomeHostLocal, sessao().UsuarioLogado, cabecalho,
                              kSituacaoAndamento});
    // No row changed means either that the lot is in progress, which is refused with the name of
    // its station, or that the header has no lot row yet, in which case one is created already
    // claimed.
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
    // Has to come before the SELECT below, which reads only StatusPendente: items left as
    // StatusNaoEnviado by an earlier stop would be missed.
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
        // The LEFT JOIN gives an empty number for items without a side row; the digits are then
        // taken from the phone as recorded.
        if (item.numero.isEmpty())
            item.numero = RegrasTexto::SomenteNumerosLote(item.telefone);
        lote.itens.append(item);
    }
    // The claim above has already set the lot in progress, so it is closed again before the error;
    // otherwise it would stay blocked for later resumes.
    if (lote.itens.isEmpty()) {
        situacaoDoLote(cabecalho, kSituacaoConcluido);
        throw Despacho::ErroDespacho(QStringLiteral("Este envio não tem mensagens a retomar."));
    }
    return lote;
}

// Sends the lot's items and keeps their status in step with the modem. If `parar` answers true
// before the third of five items, two are sent, three become StatusNaoEnviado and `parado` is
// true. A failure is recorded and then thrown on to the caller, so the result is returned only
// when the lot ended or was stopped.
ResultadoLote EnviarLote(TModemSMS &modem, const Lote &lote, const std::function<bool()> &parar)
{
    ResultadoLote resultado;
    TModemSMSMensagens mensagens;
    // Messages are added in the order of `lote.itens`, because the callbacks use the index they
    // receive as a position in that list.
    for (const ItemLote &item : lote.itens) {
        TModemSMSMensagem &m = mensagens.Novo();
        m.Numero = item.numero;
        m.Mensagem = item.texto;
    }
    int emMaos = -1; // the item the modem is working on
    TAcompanhamentoLote acompanhamento;
    // Asked before each message, so reports that arrived meanwhile are applied during a long lot.
    // The stop is checked before the status is written, which leaves the refused item
    // StatusPendente for `fechar` to turn into StatusNaoEnviado.
    acompanhamento.Continuar = [&](int indice) {
        LerRelatorios(modem);
        if (parar && parar()) {
            resultado.parado = true;
            return false;
        }
        // Written before the SMS leaves: a program that stops now leaves it "Enviando", and a
        // resume does not send it again.
        mudarStatus(lote.itens.at(indice).codItem, StatusEnviando);
        // Set only after the status was written: if that write throws, the message has not been
        // handed over and must not be recorded as failed.
        emMaos = indice;
        return true;
    };
    // `emMaos` is cleared before the database writes. If one of them throws, the catch below then
    // does not mark as failed a message the modem has already sent.
    acompanhamento.Enviada = [&](int indice, const QString &referencia) {
        emMaos = -1;
        const ItemLote &item = lote.itens.at(indice);
        mudarStatus(item.codItem, Despacho::StatusEnviado);
        GravarEnvio(item.codItem, item.numero, referencia);
        ++resultado.enviadas;
    };
    // Used on both the normal and the failing way out. Items not reached become StatusNaoEnviado,
    // the state RetomarLote picks up, and closing the lot lifts the in-progress mark that would
    // refuse a resume.
    const auto fechar = [&] {
        resultado.naoEnviadas = mudarStatusDoCabecalho(lote.cabecalho, StatusPendente, StatusNaoEnviado);
        situacaoDoLote(lote.cabecalho, kSituacaoConcluido);
    };
    try {
        modem.EnviarLote(mensagens, resultado.indices, acompanhamento);
    } catch (const std::exception &e) {
        // The record of the failure must not hide the failure itself.
        try {
            // Only the item being worked on gets the failure and its reason. With an error on the
            // third of five items, two stay sent, the third becomes StatusFalhou and the last two
            // StatusNaoEnviado.
            if (emMaos >= 0) {
                const int codItem = lote.itens.at(emMaos).codItem;
                mudarStatus(codItem, Despacho::StatusFalhou);
                GravarMotivo(codItem, textoDoErro(e));
            }
            fechar();
        } catch (const std::exception &) {
        }
        // Passes on the modem's original exception, even when recording it failed.
        throw;
    }
    // The lot is closed before the last reading of reports, so an error in that reading cannot
    // leave it in progress.
    fechar();
    LerRelatorios(modem);
    return resultado;
}

// Closes the lots that this station and login left in progress and returns them with their count
// of unsent items. The query cannot tell an abandoned lot from one being sent right now, so it
// must not run while this login is sending from this station.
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
    // The rows are already copied into `lotes`; the result is released before the loop runs
    // further statements on the connection.
    qry.finish();
    for (LoteInterrompido &l : lotes) {
        QSqlQuery emMaos = rodar(QStringLiteral("SELECT codmensagemitem FROM cadhistoricomensagemitens "
                                                "WHERE codmensagem = ? AND status = ?"),
                                 {l.cabecalho, StatusEnviando}, Conexao::Tipo::Leitura);
        QList<int> itens;
        while (emMaos.next())
            itens << emMaos.value(0).toInt();
        // An item still StatusEnviando may or may not have left the modem. It is marked failed
        // with a reason instead of returning to the unsent ones, so that a resume does not send it
        // a second time.
        for (int item : std::as_const(itens)) {
            mudarStatus(item, Despacho::StatusFalhou);
            GravarMotivo(item, MotivoInterrompido);
        }
        l.naoEnviadas = mudarStatusDoCabecalho(l.cabecalho, StatusPendente, StatusNaoEnviado);
        // Written last: if an earlier step throws, the lot is still in progress and the next call
        // finds it again.
        situacaoDoLote(l.cabecalho, kSituacaoInterrompido);
    }
    return lotes;
}

// Fills in the side row, or creates it for an item that has none; the queue id and reason of an
// existing row are kept. `enviadoem` makes the item a candidate for delivery reports, and its
// milliseconds help order sends that share a reference.
void GravarEnvio(int codItem, const QString &numero, const QString &referencia)
{
    rodar(QStringLiteral("INSERT INTO cadhistoricomensagemenvio (codmensagemitem, numero, referencia, enviadoem) "
                         "VALUES (?, ?, ?, NOW(3)) ON DUPLICATE KEY UPDATE numero = VALUES(numero), "
                         "referencia = VALUES(referencia), enviadoem = VALUES(enviadoem)"),
          {codItem, numero, referenciaDe(referencia)});
}

// Touches only the reason of an existing side row. The text is cut to its first 1000 characters by
// the database.
void GravarMotivo(int codItem, const QString &motivo)
{
    rodar(QStringLiteral("INSERT INTO cadhistoricomensagemenvio (codmensagemitem, motivo) VALUES (?, LEFT(?, 1000)) "
                         "ON DUPLICATE KEY UPDATE motivo = VALUES(motivo)"),
          {codItem, motivo});
}

// Sets the queue id without disturbing the number, reference or reason already in the side row.
void LigarFila(int codItem, qlonglong idFila)
{
    rodar(QStringLiteral("INSERT INTO cadhistoricomensagemenvio (codmensagemitem, idfila) VALUES (?, ?) "
                         "ON DUPLICATE KEY UPDATE idfila = VALUES(idfila)"),
          {codItem, idFila});
}

// Must be read before the messages are queued: RegistrarLoteNaFila takes only rows with an id
// above this value. An empty queue gives 0.
qlonglong FilaAntes()
{
    QSqlQuery qry = rodar(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM MensagensToken"), {}, Conexao::Tipo::Leitura);
    return qry.next() ? qry.value(0).toLongLong() : 0;
}

// Records a lot that was already put in the queue and links each item to its queue row. `idAntes`
// is the value FilaAntes gave before the queueing. Items for which no row is found are recorded as
// failed.
int RegistrarLoteNaFila(const QString &texto, const QStringList &telefones, qlonglong idAntes)
{
    const int cabecalho = Despacho::RegistrarCabecalho(texto, int(telefones.size()));
    if (telefones.isEmpty())
        return cabecalho;
    QList<int> itens = inserirItens(cabecalho, {texto}, telefones, StatusNaFila);

    // The rows of this lot: past the last row before it, of this login and text, and linked to
    // no item yet. A sender may already have taken some of them: they are in its logs.
    const QString mensagem = RegrasTexto::RetiraAcentuacao(texto);
    // Ids are kept per phone in ascending order, so a number that appears twice in the lot gets
    // two different rows. With rows 11 and 12 for phone A and none for B, the list A, A, B links
    // to 11, 12 and nothing.
    QHash<QString, std::deque<qlonglong>> filas;
    const QVariantList valores{idAntes, sessao().UsuarioLogado, sessao().CodUsuarioLogado, mensagem};
    // Runs the query directly instead of through `rodar`, because a database error is acceptable
    // for the optional tables and has to be told apart here.
    const auto colher = [&](const QString &tabela, bool obrigatoria) {
        try {
            QSqlQuery qry(Conexao::banco());
            Conexao::executar(qry,
                              QStringLiteral("SELECT DISTINCT t.id, t.telefone FROM %1 t LEFT JOIN "
                                             "cadhistoricomensagemenvio e ON e.idfila = t.id WHERE t.id > ? AND "
                                             "t.Usuario = ? AND t.CodUsuario = ? AND t.Mensagem = ? AND "
                                             "e.idfila IS NULL ORDER BY t.id")
                                  .arg(tabela),
                              valores, Conexao::Tipo::Leitura);
            while (qry.next())
                filas[qry.value(1).toString()].push_back(qry.value(0).toLongLong());
        } catch (const Conexao::ErroBanco &e) {
            // the sender's logs exist only where the queue sender was installed
            if (obrigatoria)
                throw Despacho::ErroDespacho(e.mensagem());
        }
    };
    // The queue is read before the logs: a row the sender moves in between then still turns up in
    // a log, while the opposite order could miss it in both.
    colher(QStringLiteral("MensagensToken"), true);
    colher(QStringLiteral("MensagensTokenEnviadas"), false);
    colher(QStringLiteral("MensagensTokenFalhas"), false);

    QList<QVariant> ligacoes;
    QStringList numeros;
    QList<int> semFila;
    for (qsizetype i = 0; i < telefones.size(); ++i) {
        numeros << RegrasTexto::SomenteNumeros(telefones.at(i));
        // The phone must be the same text in the queue as in `telefones`; formatting is not evened
        // out. An unknown phone yields an empty list here, which leads to the failed branch.
        auto &ids = filas[telefones.at(i)];
        if (ids.empty()) {
            ligacoes << QVariant(QMetaType::fromType<int>());
            semFila << itens.at(i);
            continue;
        }
        ligacoes << ids.front();
        ids.pop_front();
    }
    // The side rows are inserted before the failures are recorded, since this is a plain INSERT
    // while GravarMotivo updates a row that already exists.
    inserirEnvios(itens, numeros, ligacoes);
    for (int item : std::as_const(semFila)) {
        mudarStatus(item, Despacho::StatusFalhou);
        GravarMotivo(item, QStringLiteral("A mensagem não pôde ser colocada na fila de envio."));
    }
    return cabecalho;
}

// No value means the report settles nothing: AplicarRelatorios then stores the report but leaves
// the item's status as it was.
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

// Matches each report to an item, stores its time and code, and moves the status when the outcome
// is final. Returns how many status updates took effect, not how many reports were read.
int AplicarRelatorios(const QList<TRelatorioEntrega> &relatorios)
{
    int aplicados = 0;
    for (const TRelatorioEntrega &r : relatorios) {
        // The most recent send with this reference and number: references repeat after 255.
        QSqlQuery qry = rodar(QStringLiteral("SELECT e.codmensagemitem, e.numero FROM cadhistoricomensagemenvio e "
                                             "WHERE e.referencia = ? AND e.enviadoem IS NOT NULL "
                                             "ORDER BY e.enviadoem DESC, e.codmensagemitem DESC LIMIT 50"),
                              {r.Referencia % 256}, Conexao::Tipo::Leitura);
        // Zero stands for no match. The rows come newest first, so the first fitting number wins;
        // a report without a number takes the newest send with its reference.
        int item = 0;
        while (qry.next()) {
            if (r.Numero.isEmpty() || ModemSMSRespostas::MesmoNumero(qry.value(1).toString(), r.Numero)) {
                item = qry.value(0).toInt();
                break;
            }
        }
        qry.finish();
        if (item == 0) {
            // Only the last four digits of the number go to the log.
            qInfo().noquote() << QStringLiteral("Relatório de entrega sem mensagem correspondente (referência %1, "
                                                "número terminado em %2, status %3): descartado.")
                                     .arg(r.Referencia)
                                     .arg(RegrasTexto::SomenteNumerosLote(r.Numero).right(4))
                                     .arg(r.Status);
            continue;
        }
        const auto status = StatusDoRelatorio(r.Status);
        rodar(QStringLiteral("UPDATE cadhistoricomensagemenvio SET relatorioem = ?, statusrelatorio = ? "
                             "WHERE codmensagemitem = ?"),
              {r.Momento.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), r.Status, item});
        if (!status)
            continue;
        // Only an item the modem accepted takes a report's word.
        QSqlQuery mudou = rodar(QStringLiteral("UPDATE cadhistoricomensagemitens SET status = ? "
                                               "WHERE codmensagemitem = ? AND status IN (?, ?, ?)"),
                                {*status, item, Despacho::StatusEnviado, StatusEntregue, StatusNaoEntregue});
        if (mudou.numRowsAffected() > 0)
            ++aplicados;
    }
    return aplicados;
}

// Unreadable reports are only logged. EnviarLote calls this before each message and once after the
// lot, so errors from the database here reach the sending as well.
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
    // A status missing from Estados() gets the list's size as its rank and so sorts after the
    // known ones; the stable sort keeps such statuses in the order the database gave them.
    const auto ordem = [](const QString &s) {
        const qsizetype i = Estados().indexOf(s);
        return i < 0 ? Estados().size() : i;
    };
    std::stable_sort(contagem.begin(), contagem.end(),
                     [&](const auto &a, const auto &b) { return ordem(a.first) < ordem(b.first); });
    return contagem;
}

// Lists a phone only when its newest item in the header failed or was not delivered. If item 10
// failed and item 15 for the same phone was delivered, neither is listed, so a number already
// served by a later attempt is not offered again.
QList<ItemParaReenvio> FalhasParaReenvio(int cabecalho)
{
    QSqlQuery qry = rodar(QStringLiteral("SELECT i.codmensagemitem, i.mensagem, i.telefone, i.status "
                                         "FROM cadhistoricomensagemitens i WHERE i.codmensagem = ? "
                                         "AND i.status IN (?, ?) AND i.codmensagemitem = (SELECT MAX(j.codmensagemitem) "
                                         "FROM cadhistoricomensagemitens j WHERE j.codmensagem = i.codmensagem "
                                         "AND j.telefone = i.telefone) ORDER BY i.codmensagemitem"),
                          {cabecalho, Despacho::StatusFalhou, StatusNaoEntregue}, Conexao::Tipo::Leitura);
    QList<ItemParaReenvio> itens;
    while (qry.next())
        itens.append({qry.value(0).toInt(), qry.value(1).toString(), qry.value(2).toString(), qry.value(3).toString()});
    return itens;
}

} // namespace Historico
