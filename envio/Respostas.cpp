/*
 * Keeps the replies that come in by SMS and, per login, the list of numbers that asked to receive
 * no more messages. Replies reach it from the modem's storage, from announced slots or handed over
 * directly, perhaps in parts, and these paths meet in Gravar, which finds the owner, stores the
 * reply once by a hash of its content and applies its request in the same transaction. The modem's
 * copy is deleted and the confirmation sent only after Gravar returns. An opt-out entry is open
 * while `ate` is null, and the checks, the SQL filter and the manual changes rest on that.
 */
#include "Respostas.h"

#include "Conexao.h"
#include "Configuracao.h"
#include "ModemSMS.h"
#include "RegrasTexto.h"
#include "Relogio.h"
#include "Sessao.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>

namespace Respostas {

namespace {

// Defaults to a write on the main connection. Code that works inside a transaction on another
// connection has to pass `conexao` along, or its statement would run outside that transaction.
QSqlQuery rodar(const QString &sql, const QVariantList &valores, Conexao::Tipo tipo = Conexao::Tipo::Escrita,
                const QString &conexao = Conexao::Nome)
{
    return Conexao::consulta(conexao, sql, valores, tipo);
}


// Gives one bound value per string, so the count matches Conexao::marcadores called with the size
// of the same list.
QVariantList comoValores(const QStringList &textos)
{
    QVariantList valores;
    for (const QString &t : textos)
        valores << t;
    return valores;
}

// Typed nulls, bound as SQL NULL. A reply without owner is stored with a NULL `usuario`, which the
// `semDono` conditions look for with IS NULL.
const QVariant kTextoNulo{QMetaType::fromType<QString>()};
const QVariant kInteiroNulo{QMetaType::fromType<int>()};

// How far back a send may lie and still claim a reply. " 45 " gives 45; a missing, non-numeric,
// zero or negative setting gives 30.
int janelaEmDias()
{
    bool ok = false;
    const int dias = configuracao().valor("Respostas/JanelaDias").trimmed().toInt(&ok);
    return ok && dias > 0 ? dias : 30;
}

// The most recent SMS to the number in one record: its owner, its history item and how many
// seconds before the server's now it went.
struct Envio
{
    QString usuario;
    // Empty when the send has no history item linked to it.
    std::optional<int> codItem;
    qlonglong haSegundos = 0;
};

// Reads by position, so both queries of DonoDaResposta must select owner, history item and age in
// seconds in this order.
std::optional<Envio> primeiro(QSqlQuery qry)
{
    if (!qry.next())
        return std::nullopt;
    Envio e;
    e.usuario = qry.value(0).toString();
    // toInt would turn a NULL into item 0, so the null is tested first and kept as "no item".
    if (!qry.value(1).isNull())
        e.codItem = qry.value(1).toInt();
    e.haSegundos = qry.value(2).toLongLong();
    return e;
}

// The organisation of the login named by Respostas/LoginPadrao, when that login exists.
QString donoPadrao(const QString &conexao)
{
    const QString login = configuracao().valor("Respostas/LoginPadrao").trimmed();
    if (login.isEmpty())
        return {};
    // The login is looked up rather than trusted from the setting: a misspelled one gives no
    // owner, and the key is built from the spelling in the table.
    QSqlQuery qry = rodar(QStringLiteral("SELECT login FROM cadusuario WHERE login = ? LIMIT 1"), {login},
                          Conexao::Tipo::Leitura, conexao);
    return qry.next() ? Sessao::chaveDoLogin(qry.value(0).toString()) : QString();
}

// The newest open entry of a number for one login, whatever form the number was stored in. An
// empty login or a number without forms gives no entry and runs no query.
std::optional<Descadastro> entradaAberta(const QString &usuario, const QString &numero,
                                         const QString &conexao = Conexao::Nome)
{
    const QStringList formas = FormasDoNumero(numero);
    if (usuario.isEmpty() || formas.isEmpty())
        return std::nullopt;
    // The login comes first and the forms after it, in the order of the placeholders.
    QVariantList valores{usuario};
    valores << comoValores(formas);
    QSqlQuery qry = rodar(QStringLiteral("SELECT coddescadastro, desde, rota, motivo FROM caddescadastro "
                                         "WHERE usuario = ? AND telefone IN (%1) AND ate IS NULL "
                                         "ORDER BY desde DESC, coddescadastro DESC LIMIT 1")
                              .arg(Conexao::marcadores(formas.size())),
                          valores, Conexao::Tipo::Leitura, conexao);
    if (!qry.next())
        return std::nullopt;
    return Descadastro{qry.value(0).toInt(), qry.value(1).toDateTime(), qry.value(2).toString(),
                       qry.value(3).toString()};
}

// Opens an entry. One that comes from a reply carries the reply's code and a null user; one made
// by hand carries the user and a null reply. The server cuts the reason at 1000 characters.
void inserirEntrada(const QString &usuario, const QString &numero, const QDateTime &desde,
                    const QString &rota, const QVariant &codRecebida, const QString &motivo,
                    const QVariant &codUsuario, const QString &conexao = Conexao::Nome)
{
    rodar(QStringLiteral("INSERT INTO caddescadastro (usuario, telefone, desde, rota, codrecebida, motivo, "
                         "codusuario) VALUES (?, ?, ?, ?, ?, LEFT(?, 1000), ?)"),
          {usuario, NumeroDoRegistro(numero), desde, rota, codRecebida, motivo, codUsuario},
          Conexao::Tipo::Escrita, conexao);
}

// Closes an entry by filling `ate`; the row stays as history. The condition `ate IS NULL` makes a
// second closing match no row, so the first date and reason are kept.
void fecharEntrada(int codigo, const QDateTime &ate, const QVariant &codRecebida, const QString &motivo,
                   const QVariant &codUsuario, const QString &conexao = Conexao::Nome)
{
    rodar(QStringLiteral(
              "UPDATE caddescadastro SET ate = ?, codrecebidasaida = ?, motivosaida = LEFT(?, 1000), "
              "codusuariosaida = ? WHERE coddescadastro = ? AND ate IS NULL"),
          {ate, codRecebida, motivo, codUsuario, codigo}, Conexao::Tipo::Escrita, conexao);
}

// Returns the reason trimmed. A blank one throws, and both callers ask for it before they write.
QString motivoExigido(const QString &motivo)
{
    const QString m = motivo.trimmed();
    if (m.isEmpty())
        throw ErroRespostas(QStringLiteral("Informe o motivo."));
    return m;
}

// The identity of a reply: sender, time to the second and text. Character 31 between the fields
// keeps their borders apart, so "ab" + "c" and "a" + "bc" give different keys. The route is not
// part of it, so the same message read through two routes counts as one.
QString conteudoDe(const Recebida &r, const QDateTime &quando)
{
    const QString chave = QStringList{r.remetente, quando.toString(Qt::ISODate), r.texto}.join(QChar(31));
    return QString::fromLatin1(QCryptographicHash::hash(chave.toUtf8(), QCryptographicHash::Md5).toHex());
}

// Gravar asks this twice: before it starts a transaction, and again when its insert was ignored
// because the reply was already there.
std::optional<std::pair<qlonglong, QString>> jaGuardada(const QString &conteudo, const QString &conexao)
{
    QSqlQuery qry =
        rodar(QStringLiteral("SELECT codrecebida, usuario FROM cadmensagemrecebida WHERE conteudo = ?"),
              {conteudo}, Conexao::Tipo::Leitura, conexao);
    if (!qry.next())
        return std::nullopt;
    return std::make_pair(qry.value(0).toLongLong(), qry.value(1).toString());
}

// Sends a reply's confirmation, if it has one, to the number it came from.
void responder(TModemSMS &modem, const QString &numero, const Gravacao &g)
{
    const QString texto = ConfirmacaoDaSaida(g);
    // Empty for a reply already stored, for one that put no number on the list and when no
    // confirmation text is configured.
    if (texto.isEmpty())
        return;
    try {
        QString referencia;
        modem.EnviarMensagem(numero, texto, referencia);
    } catch (const Erro &e) {
        // Once: the number is on the list, and the reading goes on. The number stays out of the log.
        qInfo().noquote() << QStringLiteral("Confirmação de saída não enviada: ") + e.mensagem();
    }
}

// How long the parts of a long reply wait for the rest, as on the SIM: a day after the first.
constexpr qint64 kEsperaDasPartes = 24 * 3600;

// A part of a long reply handed over by "+CMT:" waits in its table for the others (a part the
// modem hands over twice is kept once).
void guardarParte(const ModemSMSRespostas::TChegada &m, const QDateTime &quando, const QString &rota)
{
    // `recebidaem` is the time of the message and `chegouem` the moment it was handed over. The
    // wait of a day counts from the second, the time of the joined reply comes from the first.
    rodar(QStringLiteral("INSERT IGNORE INTO cadmensagemrecebidaparte (remetente, referencia, total, sequencia, "
                         "texto, recebidaem, chegouem, rota) VALUES (LEFT(?, 40), ?, ?, ?, ?, ?, ?, ?)"),
          {m.Numero, m.Referencia, m.Total, m.Sequencia, m.Texto, quando, Relogio::agora(), rota});
}

// The long replies of `rota` whose parts all came, or whose first part came a day ago: each
// kept whole (its parts in their order, the time of the earliest) and answered as any reply;
// its parts go only once the reply is committed (a reply kept twice is kept once).
int juntarPartes(TModemSMS &modem, const QString &rota)
{
    // Distinct sequences are counted, so a repeated part doesn't complete a reply: with a total of
    // 3, parts 1, 2, 2 count as 2 and go on waiting, and 1, 2, 3 are joined. After a day, 1 and 2
    // are joined without the third.
    QSqlQuery grupos = rodar(
        QStringLiteral("SELECT remetente, referencia, total FROM cadmensagemrecebidaparte WHERE rota = ? "
                       "GROUP BY remetente, referencia, total "
                       "HAVING COUNT(DISTINCT sequencia) >= total OR MIN(chegouem) <= ?"),
        {rota, Relogio::agora().addSecs(-kEsperaDasPartes)}, Conexao::Tipo::Leitura);
    // The groups are copied first, because the loop below runs its own queries, deletes and whole
    // transactions.
    QList<QVariantList> prontos;
    while (grupos.next())
        prontos.append({grupos.value(0), grupos.value(1), grupos.value(2)});
    int novas = 0;
    for (const QVariantList &grupo : std::as_const(prontos)) {
        QSqlQuery partes = rodar(QStringLiteral("SELECT codparte, sequencia, texto, recebidaem FROM "
                                                "cadmensagemrecebidaparte WHERE rota = ? AND remetente = ? AND "
                                                "referencia = ? AND total = ? ORDER BY sequencia, codparte"),
                                 QVariantList{rota} + grupo, Conexao::Tipo::Leitura);
        QVariantList codigos;
        QList<int> sequencias;
        QString texto;
        QDateTime quando;
        while (partes.next()) {
            codigos << partes.value(0);
            const QDateTime recebida = partes.value(3).toDateTime();
            if (!quando.isValid() || recebida < quando)
                quando = recebida;
            // A repeated sequence adds no text, but its code is already in `codigos`, so its row
            // is deleted with the others instead of staying behind as a group of its own.
            if (sequencias.contains(partes.value(1).toInt()))
                continue;
            sequencias << partes.value(1).toInt();
            texto += partes.value(2).toString();
        }
        if (codigos.isEmpty())
            continue; // joined meanwhile by another reader of the same route
        const QString remetente = grupo.at(0).toString();
        const Gravacao g = Gravar({remetente, texto, quando, rota});
        if (g.nova)
            ++novas;
        // Deletes by the codes read above, not by group, so a part that arrived in the meantime is
        // left in the table.
        rodar(QStringLiteral("DELETE FROM cadmensagemrecebidaparte WHERE codparte IN (%1)")
                  .arg(Conexao::marcadores(codigos.size())),
              codigos);
        responder(modem, remetente, g);
    }
    return novas;
}

} // namespace

// The whole text has to be the word. Accents, blanks and punctuation go and the rest is put in
// capitals: " Sair! " becomes SAIR, while "quero sair" becomes QUEROSAIR and is compared as that
// one word.
Pedido PedidoDoTexto(const QString &texto)
{
    QString palavra;
    for (const QChar c : RegrasTexto::RetiraAcentuacao(texto))
        if (c.isLetterOrNumber())
            palavra += c.toUpper();
    if (PalavrasDeSaida.contains(palavra))
        return Pedido::Sair;
    if (palavra == PalavraDeVolta)
        return Pedido::Voltar;
    return Pedido::Nenhum;
}

// The spellings under which a number may be stored, for use in IN lists and set lookups. Each
// complete number that InicioDoTelefone derives counts twice, masked and as digits. A number of
// another length, such as a short code, has its digits as the one form; without digits there is
// none.
QStringList FormasDoNumero(const QString &numero)
{
    const QString digitos = RegrasTexto::DigitosDoTelefone(numero);
    if (digitos.size() != RegrasTexto::DigitosFixo && digitos.size() != RegrasTexto::DigitosCelular)
        return digitos.isEmpty() ? QStringList() : QStringList{digitos};
    QStringList formas;
    for (const QString &inicio : RegrasTexto::InicioDoTelefone(digitos))
        if (RegrasTexto::TelefoneCompleto(inicio))
            formas << inicio << RegrasTexto::SomenteNumeros(inicio);
    return formas;
}

// The single form written to the tables: masked, with the ninth digit as configured, or bare
// digits when the length is neither landline nor mobile. Searches should go through FormasDoNumero
// instead of comparing with this.
QString NumeroDoRegistro(const QString &numero)
{
    const QString digitos = RegrasTexto::DigitosDoTelefone(numero);
    if (digitos.size() != RegrasTexto::DigitosFixo && digitos.size() != RegrasTexto::DigitosCelular)
        return digitos;
    return RegrasTexto::MascaradoDiscado(RegrasTexto::TelefoneMascarado(digitos),
                                         configuracao().nonoDigito());
}

// A reply belongs to whoever last wrote to the number within the window, by modem or by queue;
// failing that, to the default login, and its owner may still be empty.
Dono DonoDaResposta(const QString &numero, const QDateTime &quando, const QString &conexao)
{
    const QStringList formas = FormasDoNumero(numero);
    if (!formas.isEmpty()) {
        // The window counts back from the reply's arrival. Each record keeps its times on the
        // server's clock (the history in the server's local time, the queue's log in UTC), so
        // the limit goes to each as seconds before the server's now.
        const qlonglong atraso = std::max<qlonglong>(0, quando.secsTo(Relogio::agora()));
        // A reply that came an hour ago with a window of 30 days gives 3600 + 2592000 = 2595600
        // seconds. The product is taken in 64 bits, as 25000 days would already pass the range of
        // an int.
        const qlonglong limite = atraso + qlonglong(janelaEmDias()) * 24 * 3600;
        QVariantList valores = comoValores(formas);
        valores << limite;
        const QString lista = Conexao::marcadores(formas.size());
        // The item's own user counts first, and the header's when that is null or blank.
        const std::optional<Envio> peloModem = primeiro(rodar(
            QStringLiteral("SELECT COALESCE(NULLIF(i.Usuario, ''), h.usuario), i.codmensagemitem, "
                           "TIMESTAMPDIFF(SECOND, e.enviadoem, NOW(3)) FROM cadhistoricomensagemitens i "
                           "JOIN cadhistoricomensagemenvio e ON e.codmensagemitem = i.codmensagemitem "
                           "LEFT JOIN cadhistoricomensagem h ON h.codmensagem = i.codmensagem "
                           "WHERE i.telefone IN (%1) AND e.enviadoem >= NOW(3) - INTERVAL ? SECOND "
                           "ORDER BY e.enviadoem DESC, i.codmensagemitem DESC LIMIT 1")
                .arg(lista),
            valores, Conexao::Tipo::Leitura, conexao));
        // The join is a left one, so a queued send without a history record still tells the owner,
        // just without an item.
        const std::optional<Envio> pelaFila = primeiro(
            rodar(QStringLiteral(
                      "SELECT s.Usuario, e.codmensagemitem, TIMESTAMPDIFF(SECOND, s.EnviadaEm, "
                      "UTC_TIMESTAMP(3)) FROM MensagensTokenEnviadas s LEFT JOIN cadhistoricomensagemenvio e "
                      "ON e.idfila = s.id AND e.conteudofila = s.Conteudo WHERE s.telefone IN (%1) AND "
                      "s.EnviadaEm >= UTC_TIMESTAMP(3) - "
                      "INTERVAL ? SECOND ORDER BY s.EnviadaEm DESC, s.codenvio DESC LIMIT 1")
                      .arg(lista),
                  valores, Conexao::Tipo::Leitura, conexao));
        std::optional<Envio> ultimo = peloModem;
        // Ages are compared, not times, because the two records use different clocks. A modem send
        // 7200 seconds ago loses to a queued one 600 seconds ago; on a tie the modem's stays.
        if (pelaFila && (!ultimo || pelaFila->haSegundos < ultimo->haSegundos))
            ultimo = pelaFila;
        // When the latest send has no owner the default applies; the older send of the other
        // record is not tried.
        if (ultimo && !ultimo->usuario.isEmpty())
            return Dono{ultimo->usuario, ultimo->codItem};
    }
    return Dono{donoPadrao(conexao), std::nullopt};
}

// Stores a reply once and applies its request. `nova` is set only by the call that inserted the
// row, and the callers count new replies and send confirmations by it.
Gravacao Gravar(const Recebida &recebida, const QString &conexao)
{
    Gravacao g;
    // The time is fixed once, since the hash, the owner's window, the row and the opt-out entry
    // must agree on it.
    const QDateTime quando = recebida.recebidaEm.isValid() ? recebida.recebidaEm : Relogio::agora();
    const QString conteudo = conteudoDe(recebida, quando);
    // A reply seen before ends here with its code and owner, without a transaction and without
    // applying its request again.
    if (const auto ja = jaGuardada(conteudo, conexao)) {
        g.codigo = ja->first;
        g.usuario = ja->second;
        return g;
    }

    const Dono dono = DonoDaResposta(recebida.remetente, quando, conexao);
    Conexao::iniciarTransacao(conexao);
    // Rolls back if a statement below throws, so a reply is not stored without its request; the
    // next reading then finds it as new.
    auto desfazer = qScopeGuard([&conexao] { Conexao::desfazerTransacao(conexao); });
    // IGNORE turns a duplicate key into zero affected rows instead of an error, which is what the
    // test below reads.
    QSqlQuery ins = rodar(
        QStringLiteral(
            "INSERT IGNORE INTO cadmensagemrecebida (usuario, telefone, remetente, texto, recebidaem, "
            "gravadaem, rota, codmensagemitem, conteudo) VALUES (?, ?, LEFT(?, 40), ?, ?, ?, ?, ?, ?)"),
        {dono.usuario.isEmpty() ? kTextoNulo : QVariant(dono.usuario), NumeroDoRegistro(recebida.remetente),
         recebida.remetente, recebida.texto, quando, Relogio::agora(), recebida.rota,
         dono.codItem ? QVariant(*dono.codItem) : kInteiroNulo, conteudo},
        Conexao::Tipo::Escrita, conexao);
    if (ins.numRowsAffected() <= 0) {
        // Another workstation kept the same message a moment ago: that one applied its request.
        desfazer.dismiss();
        Conexao::desfazerTransacao(conexao);
        if (const auto ja = jaGuardada(conteudo, conexao)) {
            g.codigo = ja->first;
            g.usuario = ja->second;
        }
        return g;
    }
    g.codigo = ins.lastInsertId().toLongLong();
    g.nova = true;
    g.usuario = dono.usuario;
    g.pedido = PedidoDoTexto(recebida.texto);

    // The list is kept per login, so a reply without owner is stored but changes no list.
    if (!dono.usuario.isEmpty() && g.pedido != Pedido::Nenhum) {
        const std::optional<Descadastro> aberta = entradaAberta(dono.usuario, recebida.remetente, conexao);
        // A second request to leave while an entry is open adds nothing and leaves `entrouNaLista`
        // unset, so it gets no second confirmation. A request to return without an open entry
        // changes nothing either.
        if (g.pedido == Pedido::Sair && !aberta) {
            inserirEntrada(dono.usuario, recebida.remetente, quando, recebida.rota, g.codigo, recebida.texto,
                           kTextoNulo, conexao);
            g.entrouNaLista = true;
        } else if (g.pedido == Pedido::Voltar && aberta) {
            fecharEntrada(aberta->codigo, quando, g.codigo, recebida.texto, kTextoNulo, conexao);
        }
    }
    desfazer.dismiss();
    Conexao::confirmarTransacao(conexao);
    return g;
}

QString ConfirmacaoDaSaida(const Gravacao &gravacao)
{
    // Leaving the setting blank switches confirmations off.
    if (!gravacao.nova || !gravacao.entrouNaLista)
        return {};
    return configuracao().valor("Respostas/ConfirmarSaida").trimmed();
}

int LerDoModem(TModemSMS &modem, const QString &rota)
{
    // The listing takes every slot the modem announced so far.
    modem.TomarAnunciadas();
    int novas = 0;
    for (const ModemSMSRecebidas::TRecebida &m : modem.ListarRecebidas()) {
        // A message that cannot be read stays in the SIM, where the SIM tools still show it.
        if (m.Numero.isEmpty())
            continue;
        const QDateTime quando = m.Horario.isValid() ? m.Horario.toLocalTime() : Relogio::agora();
        const Gravacao g = Gravar({m.Numero, m.Texto, quando, rota});
        if (g.nova)
            ++novas;
        // A long message fills several slots, and each is freed. This comes after Gravar has
        // committed: if it fails before that, the message is still in the modem for the next
        // reading.
        for (const QString &indice : m.Indices)
            modem.ApagarRecebida(indice);
        responder(modem, m.Numero, g);
    }
    return novas;
}

// Works in order: replies handed over directly, long replies now complete, announced slots and, if
// one of those could not be read, a full listing. Returns how many replies were new.
int LerAnunciadas(TModemSMS &modem, const QString &rota)
{
    int novas = 0;
    for (const ModemSMSRespostas::TChegada &m : modem.TomarDiretas()) {
        if (m.Numero.isEmpty())
            continue;
        const QDateTime quando = m.Horario.isValid() ? m.Horario.toLocalTime() : Relogio::agora();
        if (m.Total > 1) {
            guardarParte(m, quando, rota);
            continue;
        }
        const Gravacao g = Gravar({m.Numero, m.Texto, quando, rota});
        if (g.nova)
            ++novas;
        responder(modem, m.Numero, g);
    }
    // Runs after the loop, so a reply whose last part came just now is stored in this call. It
    // runs without new parts too, since a waiting group may have reached its day.
    novas += juntarPartes(modem, rota);
    bool listar = false;
    for (const QString &indice : modem.TomarAnunciadas()) {
        std::optional<ModemSMSRecebidas::TRecebida> m;
        try {
            m = modem.LerRecebida(indice);
        } catch (const EModemSMSException &) {
            // a slot already emptied (by a listing, or another program): the listing says
        }
        // Empty both when the reading threw and when the slot gave no message. One listing after
        // the loop serves all such slots, however many there are.
        if (!m) {
            listar = true;
            continue;
        }
        const QDateTime quando = m->Horario.isValid() ? m->Horario.toLocalTime() : Relogio::agora();
        const Gravacao g = Gravar({m->Numero, m->Texto, quando, rota});
        if (g.nova)
            ++novas;
        modem.ApagarRecebida(indice);
        responder(modem, m->Numero, g);
    }
    if (listar)
        novas += LerDoModem(modem, rota);
    return novas;
}

// The latest replies of a login, at most 1000. Conditions and values are added in step, so the
// order of `valores` must stay that of the question marks.
QList<Linha> Listar(const QString &usuario, const Filtro &filtro)
{
    // The parentheses keep the optional OR inside the owner's test; without them the filters added
    // below would bind to its second half alone.
    QString sql = QStringLiteral("SELECT r.codrecebida, r.recebidaem, r.telefone, r.texto, i.mensagem, r.lida, "
                                 "r.usuario FROM cadmensagemrecebida r LEFT JOIN cadhistoricomensagemitens i "
                                 "ON i.codmensagemitem = r.codmensagemitem WHERE (r.usuario = ?%1)")
                      .arg(filtro.semDono ? QStringLiteral(" OR r.usuario IS NULL") : QString());
    QVariantList valores{usuario};
    if (filtro.de.isValid()) {
        sql += QStringLiteral(" AND r.recebidaem >= ?");
        valores << filtro.de.startOfDay();
    }
    if (filtro.ate.isValid()) {
        sql += QStringLiteral(" AND r.recebidaem < ?");
        // An open upper limit at the start of the next day takes in the whole last day: up to 10
        // March means before 11 March at 00:00.
        valores << filtro.ate.addDays(1).startOfDay();
    }
    if (filtro.soNaoLidas)
        sql += QStringLiteral(" AND r.lida = 'N'");
    if (!filtro.texto.trimmed().isEmpty()) {
        // The character after ESCAPE has to be the one padraoLike puts before wildcards in the
        // search text.
        sql += QStringLiteral(" AND r.texto LIKE ? ESCAPE '!'");
        valores << Conexao::padraoLike(filtro.texto.trimmed(), Conexao::Like::Contem);
    }
    sql += QStringLiteral(" ORDER BY r.recebidaem DESC, r.codrecebida DESC LIMIT 1000");
    QSqlQuery qry = rodar(sql, valores, Conexao::Tipo::Leitura);
    QList<Linha> linhas;
    // Runs parallel to `linhas`: the owner is needed for the names below but is not part of a
    // line.
    QList<QString> donos;
    while (qry.next()) {
        linhas.append({qry.value(0).toLongLong(), qry.value(1).toDateTime(), qry.value(2).toString(),
                       QString(), qry.value(3).toString(), qry.value(4).toString(),
                       qry.value(5).toString() == QLatin1String("S")});
        donos << qry.value(6).toString();
    }
    // The member of the reply's organisation with that number, in either form of a mobile.
    QHash<QString, QString> nomes;
    for (qsizetype i = 0; i < linhas.size(); ++i) {
        if (donos.at(i).isEmpty())
            continue;
        const QString chave = donos.at(i) + QLatin1Char('|') + linhas.at(i).telefone;
        // A name is looked up once per owner and number, so forty replies from one number cost one
        // query. An empty name is kept as well, which spares repeating a search that found nobody.
        if (!nomes.contains(chave)) {
            const QStringList formas = FormasDoNumero(linhas.at(i).telefone);
            QString nome;
            if (!formas.isEmpty()) {
                QVariantList v{donos.at(i)};
                // The list of markers appears three times in the query, so the forms are bound
                // three times: four forms make 1 + 12 = 13 values.
                for (int t = 0; t < 3; ++t)
                    v << comoValores(formas);
                const QString lista = Conexao::marcadores(formas.size());
                QSqlQuery membro = rodar(QStringLiteral("SELECT cliente FROM cadcliente WHERE usuario = ? AND "
                                                        "(tel1 IN (%1) OR tel2 IN (%1) OR tel3 IN (%1)) "
                                                        "ORDER BY codcli LIMIT 1")
                                             .arg(lista),
                                         v, Conexao::Tipo::Leitura);
                if (membro.next())
                    nome = membro.value(0).toString();
            }
            nomes.insert(chave, nome);
        }
        linhas[i].nome = nomes.value(chave);
    }
    return linhas;
}

// Asking for `lida = 'N'` keeps the time of the first reading when a reply is opened again. The
// owner's test makes the code of another login's reply match no row.
void MarcarLida(qlonglong codigo, const QString &usuario, bool semDono)
{
    rodar(QStringLiteral("UPDATE cadmensagemrecebida SET lida = 'S', lidaem = ? WHERE codrecebida = ? AND "
                         "lida = 'N' AND (usuario = ?%1)")
              .arg(semDono ? QStringLiteral(" OR usuario IS NULL") : QString()),
          {Relogio::agora(), codigo, usuario});
}

int NaoLidas(const QString &usuario, bool semDono)
{
    // Uses the same owner's test as Listar, so with the same `semDono` the count refers to the
    // replies that list can show.
    QSqlQuery qry = rodar(QStringLiteral("SELECT COUNT(*) FROM cadmensagemrecebida WHERE (usuario = ?%1) AND "
                                         "lida = 'N'")
                              .arg(semDono ? QStringLiteral(" OR usuario IS NULL") : QString()),
                          {usuario}, Conexao::Tipo::Leitura);
    return qry.next() ? qry.value(0).toInt() : 0;
}

std::optional<Descadastro> Descadastrado(const QString &usuario, const QString &numero, const QString &conexao)
{
    return entradaAberta(usuario, numero, conexao);
}

// Answers for many pairs with one query. The result holds positions in `numeros`, so a pair that
// appears twice is reported at both places.
QSet<qsizetype> Descadastrados(const QList<QPair<QString, QString>> &numeros, const QString &conexao)
{
    // The open entries of every login and form asked for, matched to each pair here.
    QSet<QString> usuarios, todas;
    QList<QStringList> formas;
    for (const auto &[usuario, numero] : numeros) {
        // A pair without login gets an empty list rather than being skipped, which keeps `formas`
        // aligned with `numeros`.
        formas << (usuario.isEmpty() ? QStringList() : FormasDoNumero(numero));
        if (!formas.last().isEmpty())
            usuarios.insert(usuario);
        for (const QString &f : std::as_const(formas.last()))
            todas.insert(f);
    }
    QSet<qsizetype> achados;
    // With no usable pair the IN lists would have no markers, which is not valid SQL.
    if (usuarios.isEmpty())
        return achados;
    QVariantList valores;
    for (const QString &u : std::as_const(usuarios))
        valores << u;
    for (const QString &f : std::as_const(todas))
        valores << f;
    // The query crosses the logins with the numbers, so it may return a number open for a login
    // that was paired with another one; the keys below sort that out.
    QSqlQuery qry = rodar(QStringLiteral("SELECT DISTINCT usuario, telefone FROM caddescadastro WHERE usuario IN (%1) "
                                         "AND telefone IN (%2) AND ate IS NULL")
                              .arg(Conexao::marcadores(usuarios.size()), Conexao::marcadores(todas.size())),
                          valores, Conexao::Tipo::Leitura, conexao);
    // The login compared as the column's collation does: without case and trailing blanks.
    const auto chave = [](const QString &usuario, const QString &telefone) {
        // "loja " and "LOJA" give the same key.
        QString u = usuario.toUpper();
        while (u.endsWith(QLatin1Char(' ')))
            u.chop(1);
        return u + QChar(31) + telefone;
    };
    QSet<QString> abertas;
    while (qry.next())
        abertas.insert(chave(qry.value(0).toString(), qry.value(1).toString()));
    for (qsizetype i = 0; i < numeros.size(); ++i)
        for (const QString &f : std::as_const(formas.at(i)))
            if (abertas.contains(chave(numeros.at(i).first, f))) {
                achados.insert(i);
                // One matching form is enough to settle the pair.
                break;
            }
    return achados;
}

QString TextoDaRecusa(const Descadastro &entrada)
{
    return QStringLiteral("Este número pediu para não receber mensagens (SAIR em %1).")
        .arg(entrada.desde.date().toString(QStringLiteral("dd/MM/yyyy")));
}

// Loads the open entries of a login once, so checking a lot needs no query per number. Entries
// opened or closed later are not seen by this object. An empty login gives an empty list.
ListaDeSaida::ListaDeSaida(const QString &usuario)
{
    if (usuario.isEmpty())
        return;
    QSqlQuery qry = rodar(QStringLiteral("SELECT DISTINCT telefone FROM caddescadastro WHERE usuario = ? AND "
                                         "ate IS NULL"),
                          {usuario}, Conexao::Tipo::Leitura);
    while (qry.next())
        for (const QString &forma : FormasDoNumero(qry.value(0).toString()))
            if (!m_conjunto.contains(forma)) {
                m_conjunto.insert(forma);
                m_formas << forma;
            }
}

bool ListaDeSaida::contem(const QString &numero) const
{
    if (m_conjunto.isEmpty())
        return false;
    // The number is expanded too, so either side may be masked or bare digits.
    const QStringList formas = FormasDoNumero(numero);
    return std::any_of(formas.cbegin(), formas.cend(), [this](const QString &f) { return m_conjunto.contains(f); });
}

// Returns an SQL condition and appends its values to `valores`. The caller has to place it after
// the conditions whose values are already there. `coluna` goes into the text as it is, so it must
// be a column name, not input.
QString ListaDeSaida::condicao(const QString &coluna, bool naLista, QVariantList &valores) const
{
    // An empty IN list is not valid SQL. With nobody on the list, "on it" holds for no row and
    // "not on it" for every row.
    if (m_formas.isEmpty())
        return naLista ? QStringLiteral("FALSE") : QStringLiteral("TRUE");
    // A statement takes 65,535 bound values in all: a long list goes as one value, a JSON array
    // of its forms that the server reads as a table (MariaDB 10.6 and later).
    constexpr qsizetype kFormasComoValores = 10000;
    // 300 forms go as 300 markers; 12000 go as a single value. The limit leaves room for the other
    // values of the caller's statement.
    if (m_formas.size() > kFormasComoValores) {
        valores << QString::fromUtf8(
            QJsonDocument(QJsonArray::fromStringList(m_formas)).toJson(QJsonDocument::Compact));
        return QStringLiteral("%1 %2 (SELECT f.forma FROM JSON_TABLE(?, '$[*]' COLUMNS (forma VARCHAR(25) "
                              "CHARACTER SET latin1 PATH '$')) f)")
            .arg(coluna, naLista ? QStringLiteral("IN") : QStringLiteral("NOT IN"));
    }
    for (const QString &f : m_formas)
        valores << f;
    return QStringLiteral("%1 %2 (%3)")
        .arg(coluna, naLista ? QStringLiteral("IN") : QStringLiteral("NOT IN"), Conexao::marcadores(m_formas.size()));
}

QString TextoDosDeFora(int deFora)
{
    // Zero gives an empty text, so a caller can show the result without testing the count.
    if (deFora <= 0)
        return {};
    return QStringLiteral("%1 número(s) pediram para não receber mensagens e ficam de fora.").arg(deFora);
}

// Puts a number on the list by hand. Returns false, leaving the existing entry and its reason as
// they are, when one is already open; a number without forms or a blank reason throws.
bool DescadastrarManual(const QString &usuario, const QString &numero, const QString &motivo)
{
    if (FormasDoNumero(numero).isEmpty())
        throw ErroRespostas(QStringLiteral("Informe o número do telefone."));
    const QString m = motivoExigido(motivo);
    if (entradaAberta(usuario, numero))
        return false;
    inserirEntrada(usuario, numero, Relogio::agora(), RotaManual, kInteiroNulo, m, sessao().CodUsuarioLogado);
    return true;
}

// Takes a number off the list by closing its newest open entry. The reason is checked first, so a
// blank one throws even when there is nothing to close; false means no entry was open.
bool Recadastrar(const QString &usuario, const QString &numero, const QString &motivo)
{
    const QString m = motivoExigido(motivo);
    const std::optional<Descadastro> aberta = entradaAberta(usuario, numero);
    if (!aberta)
        return false;
    fecharEntrada(aberta->codigo, Relogio::agora(), kInteiroNulo, m, sessao().CodUsuarioLogado);
    return true;
}

} // namespace Respostas
