#include "LoteDeArquivo.h"

#include "ArquivoEnvio.h"
#include "Conexao.h"
#include "Configuracao.h"
#include "Despacho.h"
#include "Historico.h"
#include "RegrasTexto.h"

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

} // namespace LoteDeArquivo
