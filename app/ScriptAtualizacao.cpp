/*
 * Decodes the script's bytes, splits them at LF and keeps the non-empty lines; trimming also
 * removes the CR of a CR LF ending.
 */
#include "ScriptAtualizacao.h"

#include "Windows1252.h"

namespace ScriptAtualizacao {

QStringList comandos(const QByteArray &conteudo)
{
    QStringList resultado;
    const QStringList linhas = Windows1252::deBytes(conteudo).split(QLatin1Char('\n'));
    for (const QString &linha : linhas) {
        const QString comando = linha.trimmed();
        if (!comando.isEmpty())
            resultado << comando;
    }
    return resultado;
}

} // namespace ScriptAtualizacao
