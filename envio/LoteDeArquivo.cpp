/*
 * Builds lots of SMS from a recipient filter, a send file on disk or a list of phones, and hands
 * them to the queue or the modem. The filter routes share `gravar`, which reads the recipients,
 * prepares one LotePreparado and writes the file from it; the queue or the modem lot then takes
 * that same object. Lots from a file or from phones are first checked against the opt-out list of
 * the logged-in user. A modem lot is only data until EnviarPeloModem records and sends it.
 */
#include "LoteDeArquivo.h"

#include "ArquivoEnvio.h"
#include "Conexao.h"
#include "Configuracao.h"
#include "Despacho.h"
#include "Historico.h"
#include "ModemSMS.h"
#include "RegrasTexto.h"
#include "Respostas.h"
#include "Ritmo.h"
#include "Sessao.h"

#include <QSqlQuery>
#include <algorithm>
#include <functional>
#include <optional>

namespace LoteDeArquivo {

namespace {

// Reads the recipients of `filtro`, prepares them into `lote` (Despacho::PrepararLote), tells
// `preparado` (when given) and writes the send file at `caminho`.
void gravar(LotePreparado &lote, const Destinatarios::Filtro &filtro, const QString &texto, const QString &caminho,
            const Progresso &progresso, QStringList *mostrados = nullptr,
            const std::function<void()> &preparado = {})
{
    // Calling an empty std::function throws, so a caller without a progress callback is handled
    // here once for both reports below.
    const auto informar = [&](Etapa etapa, int feitas, int total) {
        if (progresso)
            progresso(etapa, feitas, total);
    };
    // The recipients as they are now, read again from the server.
    const Destinatarios::Consulta c = Destinatarios::consulta(filtro);
    QSqlQuery q(Conexao::banco());
    q.setForwardOnly(true);
    Conexao::executar(q, c.sql, c.valores, Conexao::Tipo::Leitura);
    // size() is -1 when the driver cannot tell the row count; zero keeps reserve and the progress
    // total from going negative.
    const int total = std::max(q.size(), 0);
    informar(Etapa::Arquivo, 0, total);
    QStringList telefones;
    telefones.reserve(total);
    while (q.next())
        telefones << q.value(1).toString();
    // The result set is let go before `preparado` runs, since an open forward-only result can
    // block other statements on the same connection.
    q.finish();

    // `lote` has to be complete before `preparado` is called: the queue route starts its history
    // record from it there.
    lote = Despacho::PrepararLote(telefones, texto);
    if (preparado)
        preparado();
    ArquivoEnvio::Escritor escritor(caminho);
    // The ending is the same for the whole lot: digits 11900000000 with the text "Oi" give
    // 11900000000|Oi and CR LF.
    for (qsizetype i = 0; i < lote.digitos.size(); ++i) {
        escritor.linha(lote.digitos.at(i), lote.fimDaLinha);
        informar(Etapa::Arquivo, int(i + 1), total);
    }
    escritor.concluir();
    if (mostrados)
        *mostrados = telefones;
}

} // namespace

Arquivo Gravar(const Destinatarios::Filtro &filtro, const QString &texto, const QString &caminho,
               const Progresso &progresso)
{
    Arquivo arquivo{caminho, {}};
    LotePreparado lote;
    // The prepared lot is dropped here; the caller gets the numbers as the query returned them,
    // not as they are dialled.
    gravar(lote, filtro, texto, caminho, progresso, &arquivo.telefones);
    return arquivo;
}

QString ResultadoNaFila::textoDoResultado() const
{
    // The moment is converted to the time zone of the sending rules, so the text doesn't depend on
    // the zone `agendadoPara` was given in.
    if (agendadoPara.isValid())
        return QStringLiteral("%1 mensagens colocadas na fila, agendadas para %2; %3 falharam.")
            .arg(inseridas)
            .arg(agendadoPara.toTimeZone(Ritmo::fusoHorario(configuracao()))
                     .toString(QStringLiteral("dd/MM/yyyy HH:mm")))
            .arg(falhas);
    return QStringLiteral("%1 mensagens colocadas na fila; %2 falharam.").arg(inseridas).arg(falhas);
}

ResultadoNaFila EnviarPelaFila(const Destinatarios::Filtro &filtro, const QString &texto,
                               const QString &caminho, const Progresso &progresso, const QDateTime &agendadoPara)
{
    LotePreparado lote;
    // The record is written beside the send file and the queue, from the moment the lot is
    // prepared, and kept only once the queue has taken the lot: a file that cannot be written
    // undoes it with the rest.
    std::optional<Historico::RegistroNaFila> registro;
    // The record needs a prepared lot to be built, hence the optional filled from inside `gravar`.
    // Once `gravar` returns, `registro` holds a value, which the call to `ligar` relies on.
    gravar(lote, filtro, texto, caminho, progresso, nullptr, [&] { registro.emplace(lote, agendadoPara); });
    const int total = lote.quantos();
    if (progresso)
        progresso(Etapa::Fila, 0, total);
    const Despacho::ResultadoFila fila =
        Despacho::EnfileirarLote(lote, Despacho::PrioridadeArquivo, [&](int feitas) {
            if (progresso)
                progresso(Etapa::Fila, feitas, total);
        },
        agendadoPara);
    ResultadoNaFila r;
    r.linhas = total;
    r.inseridas = fila.inseridas;
    r.falhas = fila.falhas;
    r.agendadoPara = agendadoPara;
    // Linking needs the ids and contents the queue gave back, so it comes last; an exception from
    // the queue skips it.
    r.cabecalho = registro->ligar(fila.ids, fila.conteudos);
    return r;
}

LoteDoModem LerArquivo(const QString &caminho)
{
    TModemSMSMensagens mensagens;
    mensagens.CarregarArquivo(caminho);
    const Respostas::ListaDeSaida saida(sessao().UsuarioLogado);
    LoteDoModem lote;
    lote.destinatarios.reserve(mensagens.Count());
    for (int i = 0; i < mensagens.Count(); ++i) {
        const TModemSMSMensagem &m = mensagens.Items(i);
        // Five lines with two numbers on the list give three recipients and deFora 2.
        if (saida.contem(m.Numero))
            ++lote.deFora;
        else
            lote.destinatarios.append({m.Numero, m.Numero, m.Mensagem});
    }
    // The first line kept, not the first of the file; with no line kept the text stays empty.
    if (!lote.destinatarios.isEmpty())
        lote.texto = lote.destinatarios.first().texto;
    return lote;
}

LoteDoModem DosTelefones(const QStringList &telefones, const QString &texto)
{
    const Respostas::ListaDeSaida saida(sessao().UsuarioLogado);
    LoteDoModem lote;
    QStringList celulares;
    for (const QString &telefone : telefones) {
        const QString digitos = RegrasTexto::SomenteNumerosLote(telefone);
        // Numbers that aren't mobiles are dropped without being counted, so deFora holds just
        // those on the opt-out list.
        if (!RegrasTexto::CelularPelosDigitos(digitos))
            continue;
        if (saida.contem(digitos))
            ++lote.deFora;
        else
            celulares << telefone;
    }
    // The numbers as a lot prepares them; the text goes as given.
    const LotePreparado preparado = Despacho::PrepararLote(celulares, texto);
    lote.texto = texto;
    lote.destinatarios.reserve(preparado.quantos());
    // `telefones` and `digitos` run in parallel: the same index is the same recipient.
    for (qsizetype i = 0; i < preparado.telefones.size(); ++i)
        lote.destinatarios.append({preparado.telefones.at(i), preparado.digitos.at(i), texto});
    return lote;
}

Historico::ResultadoLote EnviarPeloModem(TModemSMS &modem, const LoteDoModem &lote, const Controle &controle)
{
    // The history header and items are opened before the first SMS goes, so the sending has a
    // record to write to.
    return Historico::EnviarLote(modem, Historico::AbrirLote(lote.texto, lote.destinatarios), controle.parar,
                                 controle.aguardando);
}

LoteDoModem GravarParaOModem(const Destinatarios::Filtro &filtro, const QString &texto, const QString &caminho,
                             const Progresso &progresso)
{
    // Each line as the file has it: the number dialled and the text of a line.
    LotePreparado preparado;
    gravar(preparado, filtro, texto, caminho, progresso);
    LoteDoModem lote;
    // The header takes the text without accents, while the recipients below carry the text of the
    // file's lines.
    lote.texto = preparado.textoDoRegistro;
    lote.destinatarios.reserve(preparado.quantos());
    for (qsizetype i = 0; i < preparado.telefones.size(); ++i)
        lote.destinatarios.append({preparado.telefones.at(i), preparado.digitos.at(i), preparado.textoDaLinha});
    return lote;
}

} // namespace LoteDeArquivo
