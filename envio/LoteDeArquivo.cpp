#include "LoteDeArquivo.h"

#include "ArquivoEnvio.h"
#include "Conexao.h"
#include "Configuracao.h"
#include "Despacho.h"
#include "Historico.h"
#include "ModemSMS.h"
#include "RegrasTexto.h"
#include "Respostas.h"
#include "Sessao.h"

#include <QSqlQuery>
#include <algorithm>

namespace LoteDeArquivo {

Arquivo Gravar(const Destinatarios::Filtro &filtro, const QString &texto, const QString &caminho,
               const Progresso &progresso)
{
    const auto informar = [&](Etapa etapa, int feitas, int total) {
        if (progresso)
            progresso(etapa, feitas, total);
    };
    // The recipients as they are now, read again from the server.
    const Destinatarios::Consulta c = Destinatarios::consulta(filtro);
    QSqlQuery q(Conexao::banco());
    q.setForwardOnly(true);
    Conexao::executar(q, c.sql, c.valores, Conexao::Tipo::Leitura);
    const int total = std::max(q.size(), 0);
    informar(Etapa::Arquivo, 0, total);

    Arquivo arquivo{caminho, {}};
    arquivo.telefones.reserve(total);
    ArquivoEnvio::Escritor escritor(caminho);
    // Each line to the number dialled (Despacho::DigitosDiscados, the setting read once).
    const bool nonoDigito = configuracao().nonoDigito();
    while (q.next()) {
        const QString mascarado = q.value(1).toString();
        escritor.linha(RegrasTexto::DigitosDiscados(RegrasTexto::SomenteNumeros(mascarado), nonoDigito),
                       texto);
        arquivo.telefones << mascarado;
        informar(Etapa::Arquivo, int(arquivo.telefones.size()), total);
    }
    escritor.concluir();
    return arquivo;
}

QString ResultadoNaFila::textoDoResultado() const
{
    return QStringLiteral("%1 mensagens colocadas na fila; %2 falharam.").arg(inseridas).arg(falhas);
}

ResultadoNaFila EnviarPelaFila(const Destinatarios::Filtro &filtro, const QString &texto,
                               const QString &caminho, const Progresso &progresso)
{
    const Arquivo arquivo = Gravar(filtro, texto, caminho, progresso);
    const int total = int(arquivo.telefones.size());
    if (progresso)
        progresso(Etapa::Fila, 0, total);
    const Despacho::ResultadoFila fila =
        Despacho::EnfileirarLote(arquivo.telefones, texto, Despacho::PrioridadeArquivo, [&](int feitas) {
            if (progresso)
                progresso(Etapa::Fila, feitas, total);
        });
    ResultadoNaFila r;
    r.linhas = total;
    r.inseridas = fila.inseridas;
    r.falhas = fila.falhas;
    r.cabecalho = Historico::RegistrarLoteNaFila(texto, arquivo.telefones, fila.ids);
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
        if (saida.contem(m.Numero))
            ++lote.deFora;
        else
            lote.destinatarios.append({m.Numero, m.Numero, m.Mensagem});
    }
    if (!lote.destinatarios.isEmpty())
        lote.texto = lote.destinatarios.first().texto;
    return lote;
}

LoteDoModem DosTelefones(const QStringList &telefones, const QString &texto)
{
    const bool nonoDigito = configuracao().nonoDigito();
    const Respostas::ListaDeSaida saida(sessao().UsuarioLogado);
    LoteDoModem lote;
    lote.texto = texto;
    for (const QString &telefone : telefones) {
        const QString digitos = RegrasTexto::SomenteNumerosLote(telefone);
        if (!RegrasTexto::CelularPelosDigitos(digitos))
            continue;
        if (saida.contem(digitos)) {
            ++lote.deFora;
            continue;
        }
        lote.destinatarios.append({RegrasTexto::MascaradoDiscado(telefone, nonoDigito),
                                   RegrasTexto::DigitosDiscados(digitos, nonoDigito), texto});
    }
    return lote;
}

Historico::ResultadoLote EnviarPeloModem(TModemSMS &modem, const LoteDoModem &lote, const Controle &controle)
{
    return Historico::EnviarLote(modem, Historico::AbrirLote(lote.texto, lote.destinatarios), controle.parar,
                                 controle.aguardando);
}

LoteDoModem GravarParaOModem(const Destinatarios::Filtro &filtro, const QString &texto,
                             const QString &caminho, const Progresso &progresso)
{
    const Arquivo arquivo = Gravar(filtro, texto, caminho, progresso);
    // Each line as the file has it: the number dialled and the text of a line.
    const bool nonoDigito = configuracao().nonoDigito();
    const QString linha = ArquivoEnvio::textoDaLinha(texto);
    LoteDoModem lote;
    lote.texto = texto;
    lote.destinatarios.reserve(arquivo.telefones.size());
    for (const QString &t : arquivo.telefones)
        lote.destinatarios.append({RegrasTexto::MascaradoDiscado(t, nonoDigito),
                                   RegrasTexto::DigitosDiscados(RegrasTexto::SomenteNumeros(t), nonoDigito),
                                   linha});
    return lote;
}

} // namespace LoteDeArquivo
