/*
 * Sends SMS texts and records what became of them. A single message goes through the modem or into
 * the MensagensToken queue, as the session decides; a lot is queued in blocks of rows; a resend
 * goes through the modem. After a single delivery a header row is written first, because its key
 * ties the item row to it, while a failed first attempt leaves an item without a header. Database
 * errors are turned into ErroDespacho, and the sending code tracks whether the message had already
 * left, so that a history failure is not reported as a failed send.
 */
#include "Despacho.h"

#include "Conexao.h"
#include "Configuracao.h"
#include "ModemSMS.h"
#include "RegrasTexto.h"
#include "Relogio.h"
#include "Sessao.h"

#include <QSqlQuery>
#include <QVariant>
#include <algorithm>

namespace Despacho {

namespace {

const QString kFormatoData = QStringLiteral("yyyyMMdd");
const QString kFormatoHora = QStringLiteral("HH:mm:ss");

// A null that still carries its type, so the placeholder is bound as NULL of the expected kind
// instead of as an untyped value.
QVariant nulo(QMetaType tipo)
{
    return QVariant(tipo);
}

QVariant nuloTexto()
{
    return nulo(QMetaType::fromType<QString>());
}

// codfunc is a number; a session without a numeric user code leaves it NULL rather than
// having the server turn the text into 0 or refuse it.
QVariant codigoFuncionario()
{
    bool numero = false;
    // Surrounding blanks are accepted: " 12 " gives 12, while "", "ABC" or a number too large for
    // int clears `numero` and gives NULL.
    const int codigo = sessao().CodUsuarioLogado.trimmed().toInt(&numero);
    return numero ? QVariant(codigo) : nulo(QMetaType::fromType<int>());
}

// Every statement here is a write: a connection found gone is reopened before it runs, and a
// write cut by the connection's fall is reported, never repeated.
void executar(QSqlQuery &qry, const QString &sql, const QVariantList &valores)
{
    // Turns the database layer's error into ErroDespacho, so the functions below that write
    // through here have one error type to catch and show.
    try {
        Conexao::executar(qry, sql, valores, Conexao::Tipo::Escrita);
    } catch (const Conexao::ErroBanco &e) {
        throw ErroDespacho(e.mensagem());
    }
}

// ErroDespacho carries its text as a QString, which is taken as it is; other exceptions offer only
// what(), read here as UTF-8. The test must be by dynamic type because the callers catch
// std::exception.
QString textoDoErro(const std::exception &e)
{
    if (const auto *d = dynamic_cast<const ErroDespacho *>(&e))
        return d->mensagem();
    return QString::fromUtf8(e.what());
}

} // namespace

// Exactly "N" selects the queue. Another value, an empty one included, leaves single messages to
// the modem.
bool UsaFila()
{
    return sessao().UsaToken == QLatin1String("N");
}

// Writes the header of a sending and returns its key, which the caller passes to RegistrarItem. It
// must therefore run before the items of that header.
int RegistrarCabecalho(const QString &texto, int qtd)
{
    // The clock is read once so that date and hour belong to the same instant; two readings around
    // midnight could pair the old day with the new hour.
    const QDateTime agora = Relogio::agora();
    QSqlQuery qry(Conexao::banco());
    executar(qry,
             QStringLiteral("INSERT INTO cadhistoricomensagem (mensagem, data, hora, codfunc, qtd, usuario) "
                            "VALUES (?, ?, ?, ?, ?, ?)"),
             {RegrasTexto::RetiraAcentuacao(texto), agora.date().toString(kFormatoData),
              agora.time().toString(kFormatoHora), codigoFuncionario(), qtd, sessao().UsuarioLogado});
    // The key of this insert on this connection: another workstation inserting at the same
    // moment cannot hand us its key.
    bool ok = false;
    const int chave = qry.lastInsertId().toInt(&ok);
    // An unreadable, zero or negative key is refused, otherwise the items would be tied to a
    // header that does not exist. The header row has already been inserted when this is thrown.
    if (!ok || chave <= 0)
        throw ErroDespacho(QStringLiteral("O banco de dados não informou o código do histórico gravado."));
    return chave;
}

// Adds one item row to the history. Without `codCabecalho` the row stands alone with a NULL
// codmensagem, as failed single sends do; with `preencherUsuario` false both user columns are
// NULL. The phone is stored as given, so the caller passes it already in its dialled form.
void RegistrarItem(std::optional<int> codCabecalho, const QString &texto, const QString &telefoneMascarado,
                   const QString &status, bool preencherUsuario)
{
    QSqlQuery qry(Conexao::banco());
    executar(qry,
             QStringLiteral("INSERT INTO cadhistoricomensagemitens "
                            "(codmensagem, mensagem, telefone, hora, status, CodUsuario, Usuario) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?)"),
             {codCabecalho ? QVariant(*codCabecalho) : nulo(QMetaType::fromType<int>()),
              RegrasTexto::RetiraAcentuacao(texto), telefoneMascarado,
              Relogio::agora().time().toString(kFormatoHora), status,
              preencherUsuario ? QVariant(sessao().CodUsuarioLogado) : nuloTexto(),
              preencherUsuario ? QVariant(sessao().UsuarioLogado) : nuloTexto()});
}

// The priority given by the caller holds unless the logged user is the configured priority
// company, whose messages take PrioridadeEmpresa whatever the base was.
int PrioridadeDaFila(int prioridadeBase)
{
    const QString empresa = configuracao().empresaPrioritaria();
    // The empty test matters: without it, an unset company would match a session without a user
    // name and raise its priority.
    if (!empresa.isEmpty() && sessao().UsuarioLogado == empresa)
        return PrioridadeEmpresa;
    return prioridadeBase;
}

// Digits alone, as the modem gets them. The mask is removed first, and the configured ninth-digit
// setting is then handed to the rule that builds the dialled number.
QString DigitosDiscados(const QString &telefone)
{
    return RegrasTexto::DigitosDiscados(RegrasTexto::SomenteNumeros(telefone), configuracao().nonoDigito());
}

// The masked counterpart of DigitosDiscados, used for the queue and the history. Both read the
// same nonoDigito setting, so the number on record agrees with the one dialled.
QString MascaradoDiscado(const QString &telefone)
{
    return RegrasTexto::MascaradoDiscado(telefone, configuracao().nonoDigito());
}

// Queues one message. The number is converted to its dialled form here, so the caller passes it as
// typed; a failed insert leaves as ErroDespacho.
void EnfileirarMensagem(const QString &telefoneMascarado, const QString &texto, int prioridadeBase)
{
    QSqlQuery qry(Conexao::banco());
    executar(
        qry,
        QStringLiteral("INSERT INTO MensagensToken (telefone, Mensagem, Usuario, CodUsuario, Prioridade) "
                       "VALUES (?, ?, ?, ?, ?)"),
        {MascaradoDiscado(telefoneMascarado), RegrasTexto::RetiraAcentuacao(texto), sessao().UsuarioLogado,
         sessao().CodUsuarioLogado, PrioridadeDaFila(prioridadeBase)});
}

// Queues the same text for many numbers, a block of LinhasPorComando rows per statement. A block
// that fails is finished row by row from the first row not yet stored, so one bad row costs only
// itself. The result separates inserted rows from refused ones; an uncertain failure throws
// instead, and the counts are then lost to the caller. An empty list returns zero counts without
// inserting.
ResultadoFila EnfileirarLote(const QStringList &telefonesMascarados, const QString &texto, int prioridadeBase,
                             const std::function<void(int)> &progresso)
{
    static const QString inicio = QStringLiteral(
        "INSERT INTO MensagensToken (telefone, Mensagem, Usuario, CodUsuario, Prioridade) VALUES ");
    static const QString linha = QStringLiteral("(?, ?, ?, ?, ?)");
    const QString mensagem = RegrasTexto::RetiraAcentuacao(texto);
    const QVariant usuario = sessao().UsuarioLogado;
    const QVariant codigo = sessao().CodUsuarioLogado;
    const QVariant prioridade = PrioridadeDaFila(prioridadeBase);
    // The values that recognise this lot's rows, in the order of the placeholders in jaGravadas:
    // Usuario, CodUsuario, Mensagem. Changing one order requires changing the other.
    const QVariantList deste{usuario, codigo, mensagem};
    // Keeps the positions of `telefonesMascarados`, since the block and the row-by-row loop both
    // index it by the position in the lot.
    QStringList discados;
    discados.reserve(telefonesMascarados.size());
    for (const QString &t : telefonesMascarados)
        discados << MascaradoDiscado(t);

    auto paraDespacho = [](const Conexao::ErroBanco &e) { return ErroDespacho(e.mensagem()); };
    QSqlQuery qry(Conexao::banco());
    // The rows of this lot are those past the last row queued before it. The table is MyISAM
    // as the database update leaves it: a multi-row statement that fails there keeps the rows
    // before the failing one, which must then not go in a second time.
    qlonglong anterior = 0;
    // Must run before the first insert: the highest id found here is the boundary jaGravadas
    // counts from. An empty table gives 0 through COALESCE.
    try {
        Conexao::executar(qry, QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM MensagensToken"), {},
                          Conexao::Tipo::Leitura);
        if (qry.next())
            anterior = qry.value(0).toLongLong();
    } catch (const Conexao::ErroBanco &e) {
        throw paraDespacho(e);
    }
    // Counts the rows of this lot present in the table, from every block so far and not just the
    // current one. It may throw ErroBanco, which its caller has to handle.
    auto jaGravadas = [&]() -> int {
        Conexao::executar(qry,
                          QStringLiteral("SELECT COUNT(*) FROM MensagensToken WHERE id > ? AND Usuario = ? "
                                         "AND CodUsuario = ? AND Mensagem = ?"),
                          QVariantList{anterior} + deste, Conexao::Tipo::Leitura);
        return qry.next() ? qry.value(0).toInt() : 0;
    };

    ResultadoFila resultado;
    const qsizetype total = telefonesMascarados.size();
    for (qsizetype primeira = 0; primeira < total; primeira += LinhasPorComando) {
        // The last block may be shorter: with 250 numbers and blocks of 100, the blocks start at
        // 0, 100 and 200 and hold 100, 100 and 50 rows.
        const qsizetype quantas = std::min<qsizetype>(LinhasPorComando, total - primeira);
        QStringList linhas;
        QVariantList valores;
        linhas.reserve(quantas);
        valores.reserve(quantas * 5);
        for (qsizetype i = primeira; i < primeira + quantas; ++i) {
            linhas << linha;
            // Five values per row, in the column order of `inicio`. This order differs from that
            // of `deste`.
            valores << discados.at(i) << mensagem << usuario << codigo << prioridade;
        }
        qsizetype sozinhas = primeira; // the first row that goes one at a time
        try {
            Conexao::iniciarTransacao();
            Conexao::executar(qry, inicio + linhas.join(QLatin1Char(',')), valores, Conexao::Tipo::Escrita);
            Conexao::confirmarTransacao();
            resultado.inseridas += int(quantas);
            // Points past the block, so the row-by-row loop below has nothing to do.
            sozinhas = primeira + quantas;
        } catch (const Conexao::ErroBanco &e) {
            try {
                // Undone before counting, so that where the table does honour transactions the
                // count shows none of this block and the whole block is tried again.
                Conexao::desfazerTransacao();
            } catch (const Conexao::ErroBanco &) {
                // the connection that failed the statement may fail this too; the count says so
            }
            // When it is not known whether the write took effect, repeating it could queue
            // messages twice, so the lot stops here.
            if (e.incerto())
                throw paraDespacho(e);
            try {
                // The count covers the whole lot, so earlier insertions are subtracted. With
                // blocks of 100, a second block failing after 30 rows gives 130 - 100 = 30, and
                // the single rows resume at position 100 + 30 = 130.
                const int feitas = jaGravadas() - resultado.inseridas;
                resultado.inseridas += feitas;
                sozinhas = primeira + feitas;
            } catch (const Conexao::ErroBanco &erroContagem) {
                throw paraDespacho(erroContagem);
            }
        }
        for (qsizetype i = sozinhas; i < primeira + quantas; ++i) {
            try {
                Conexao::executar(qry, inicio + linha,
                                  {discados.at(i), mensagem, usuario, codigo, prioridade},
                                  Conexao::Tipo::Escrita);
                ++resultado.inseridas;
            } catch (const Conexao::ErroBanco &e) {
                // The same rule for a single row: an uncertain outcome ends the lot, while a
                // definite refusal is counted and the next row is tried.
                if (e.incerto())
                    throw paraDespacho(e);
                ++resultado.falhas;
            }
        }
        // Reports the numbers dealt with so far, refused ones included, so the progress reaches
        // the lot's size even when some rows failed.
        if (progresso)
            progresso(int(primeira + quantas));
    }
    return resultado;
}

// Has to run before the message is handed to the modem, since it sets the SIM tray and the
// splitting of long messages on the modem object itself.
void PrepararModem(TModemSMS &modem, TModemSMSSimCard bandeja, bool quebrarMensagem)
{
    // With a single tray there is nothing to switch, and the requested `bandeja` is ignored.
    if (modem.BandejasSimCard() > 1)
        modem.TrocarBandeja(bandeja);
    modem.SetQuebraMensagens(quebrarMensagem);
}

// Sends through the modem and returns the index the modem fills in. The modem's exceptions pass
// straight through; recording the outcome is left to the caller.
QString EnviarPeloModem(TModemSMS &modem, const QString &telefoneMascarado, const QString &texto)
{
    QString indice;
    modem.EnviarMensagem(DigitosDiscados(telefoneMascarado), RegrasTexto::RetiraAcentuacao(texto), indice);
    return indice;
}

// Keeps the number with its city and state in the Telefone table. A failed insert is swallowed, so
// it cannot stop the sending that called it.
void LembrarTelefone(const QString &telefoneMascarado, const QString &cidade, const QString &uf)
{
    QSqlQuery qry(Conexao::banco());
    try {
        executar(qry, QStringLiteral("INSERT INTO Telefone (Telefone, Cidade, UF) VALUES (?, ?, ?)"),
                 {telefoneMascarado, RegrasTexto::RetiraAcentuacao(cidade), uf});
    } catch (const ErroDespacho &) {
        // a number already known fails on the unique key, which is expected
    }
}

// Trims characters with codes up to 32 from both ends; unlike QString::trimmed, it leaves a
// no-break space (160) in place. For " \tOi\n" the bounds stop at 2 and 4, giving "Oi"; a text of
// blanks alone ends with both bounds equal and comes back empty.
QString Aparado(const QString &texto)
{
    qsizetype inicio = 0;
    qsizetype fim = texto.size();
    while (inicio < fim && texto.at(inicio).unicode() <= 32)
        ++inicio;
    while (fim > inicio && texto.at(fim - 1).unicode() <= 32)
        --fim;
    return texto.mid(inicio, fim - inicio);
}

QString ResultadoEnvio::textoDeSucesso() const
{
    return QStringLiteral("Mensagem envida com sucesso. Indice: ") + Indice + QStringLiteral("\r\n\r\n") +
           QStringLiteral("Ultima resposta: ") + QStringLiteral("\r\n") + UltimaResposta;
}

// Sends one message by queue or modem and writes its history. Failures inside the try block are
// recorded as an item without header before they reach the caller; an incomplete number is refused
// earlier and leaves no record. Success returns the header's key, the modem's last answer and, on
// the modem path, the index.
ResultadoEnvio EnviarMensagemIndividual(TModemSMS &modem, const EnvioIndividual &envio)
{
    const auto informar = [&envio](const QString &texto) {
        if (envio.informar)
            envio.informar(texto);
    };
    const QString texto = RegrasTexto::RetiraAcentuacao(envio.texto);
    const QString discado = MascaradoDiscado(envio.telefone);

    // Replaces the original error only when recording it fails too; otherwise it returns and the
    // caller's handler throws what the operator should see.
    const auto registrarFalha = [&](const QString &erro) {
        try {
            RegistrarItem(std::nullopt, texto, discado, StatusFalhou, false);
        } catch (const std::exception &e) {
            // The operator must learn both: why the message failed, and that the history
            // does not show it.
            throw ErroDespacho(erro +
                               QStringLiteral("\r\n\r\nA falha não pôde ser registrada no histórico: ") +
                               textoDoErro(e));
        }
    };

    // A number cut short would reach the modem as another, shorter number, and the history
    // and the table of extra numbers as a number that does not exist: refused before any of
    // them sees it. (The untouched number is the operator's plain omission, recorded below.)
    if (envio.telefone != RegrasTexto::TelefoneVazio && !RegrasTexto::TelefoneCompleto(envio.telefone))
        throw ErroDespacho(RegrasTexto::TelefoneIncompleto);

    // Once the message has gone out, a failure can only be the history's: the operator must
    // not take it for a message that never left and send it again.
    bool entregue = false;
    try {
        if (envio.telefone == RegrasTexto::TelefoneVazio)
            throw ErroDespacho(QStringLiteral("Informe o número do telefone."));
        if (Aparado(envio.texto).isEmpty())
            throw ErroDespacho(QStringLiteral("Informe a mensagem a ser enviada."));

        PrepararModem(modem, envio.bandeja, envio.quebrarMensagem);
        informar(QStringLiteral("Enviando a mensagem..."));
        // Done before the delivery, so the number is kept even when the sending then fails.
        LembrarTelefone(envio.telefone, envio.cidade, envio.uf);

        ResultadoEnvio resultado;
        if (UsaFila()) {
            EnfileirarMensagem(envio.telefone, texto, PrioridadeIndividual);
            informar(QStringLiteral("Mensagem Enviada com Sucesso..."));
        } else {
            resultado.Indice = EnviarPeloModem(modem, envio.telefone, texto);
        }
        // Set as soon as the queue or modem call returns, ahead of the history writes. Moved below
        // them, a history error would be reported as a message that never left.
        entregue = true;

        resultado.cabecalho = RegistrarCabecalho(texto, 1);
        RegistrarItem(resultado.cabecalho, texto, discado, StatusEnviado, true);
        resultado.UltimaResposta = modem.UltimaResposta();
        return resultado;
    } catch (const std::exception &e) {
        if (!entregue) {
            registrarFalha(textoDoErro(e));
            // Rethrows the original exception with its own type, not a copy reduced to
            // ErroDespacho.
            throw;
        }
        const QString erro =
            QStringLiteral("A mensagem foi enviada, mas o histórico não pôde ser gravado: ") + textoDoErro(e);
        registrarFalha(erro);
        throw ErroDespacho(erro);
    } catch (...) {
        registrarFalha(QStringLiteral("Erro desconhecido."));
        throw;
    }
}

// Tries a history item again, through the modem whatever UsaFila says. The old row is not altered:
// the outcome becomes a new item under the same header, with NULL user columns. FalhaNoReenvio
// means the modem attempt failed and was recorded; the other refusals and history errors leave as
// ErroDespacho.
ResultadoEnvio ReenviarItem(TModemSMS &modem, const ItemHistorico &item, TModemSMSSimCard bandeja,
                            bool quebrarMensagem)
{
    // Refused before the modem is touched, so an item already marked as sent does not go out twice
    // and no new row is written.
    if (item.status == StatusEnviado)
        throw ErroDespacho(TextoJaEnviada);
    if (RegrasTexto::SomenteNumerosLote(item.telefone).isEmpty())
        throw ErroDespacho(TextoSemDigitos);

    const QString texto = RegrasTexto::RetiraAcentuacao(item.mensagem);
    const QString discado = MascaradoDiscado(item.telefone);
    ResultadoEnvio resultado;
    resultado.cabecalho = item.codmensagem;
    try {
        PrepararModem(modem, bandeja, quebrarMensagem);
        resultado.Indice = EnviarPeloModem(modem, item.telefone, texto);
    } catch (const std::exception &e) {
        const QString erro = textoDoErro(e);
        try {
            RegistrarItem(item.codmensagem, texto, discado, StatusFalhou, false);
        } catch (const std::exception &g) {
            throw ErroDespacho(
                QStringLiteral("Falhou\r\n\r\nA falha não pôde ser registrada no histórico: ") +
                textoDoErro(g));
        }
        throw FalhaNoReenvio(erro);
    }
    // Kept apart from the sending's own try block: an error here comes after the message left, and
    // must not be recorded or reported as a failed resend.
    try {
        RegistrarItem(item.codmensagem, texto, discado, StatusEnviado, false);
    } catch (const std::exception &e) {
        throw ErroDespacho(QStringLiteral("A mensagem foi enviada, mas o histórico não pôde ser gravado: ") +
                           textoDoErro(e));
    }
    resultado.UltimaResposta = modem.UltimaResposta();
    return resultado;
}

} // namespace Despacho
