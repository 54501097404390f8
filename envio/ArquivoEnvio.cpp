/*
 * Builds the text file of a lot, from the check of the message to the finished file on disk. A
 * text is flattened to one line, encoded once with its separator and line end, and appended after
 * each number's digits. The writer keeps its first failure in m_erro instead of throwing: later
 * writes then do nothing, and concluir, which must come last, raises it.
 */
#include "ArquivoEnvio.h"

#include "Configuracao.h"
#include "Despacho.h"
#include "Erro.h"
#include "RegrasTexto.h"
#include "Windows1252.h"

#include <QDir>
#include <QFileInfo>

namespace ArquivoEnvio {

QString motivoRecusa(const QString &texto)
{
    if (texto.trimmed().isEmpty())
        return MensagemVazia;
    if (texto.contains(QLatin1Char('|')))
        return MensagemComSeparador;
    return {};
}

QString textoDaLinha(const QString &texto)
{
    return textoDaLinhaPreparado(Despacho::TextoParaEnvio(texto));
}

QString textoDaLinhaPreparado(const QString &texto)
{
    // The replacement below matches only the CR LF pair, so breaks are brought to that form first;
    // "a\r\nb" becomes "a b", with one blank.
    QString t = RegrasTexto::ComQuebrasCRLF(texto);
    t.replace(QLatin1String("\r\n"), QLatin1String(" "));
    return t;
}

QByteArray fimDaLinha(const QString &textoDaLinha)
{
    return Windows1252::paraBytes(QLatin1Char('|') + textoDaLinha) + "\r\n";
}

Escritor::Escritor(const QString &caminho) : m_caminho(caminho), m_arquivo(caminho)
{
    if (!criarPastaPrivada(QFileInfo(caminho).absolutePath()))
        m_erro = QStringLiteral("Não foi possível criar a pasta %1.").arg(QFileInfo(caminho).absolutePath());
    else if (!m_arquivo.open(QIODevice::WriteOnly))
        m_erro =
            QStringLiteral("Não foi possível criar o arquivo %1: %2").arg(caminho, m_arquivo.errorString());
    // Numbers and texts of members: the file (still aside, empty) is its owner's alone, also
    // when it replaces an older one that others could read.
    else if (!m_arquivo.setPermissions(PermissoesPrivadas))
        m_erro = QStringLiteral("Não foi possível proteger o arquivo %1: %2")
                     .arg(caminho, m_arquivo.errorString());
}

void Escritor::escrever(const QByteArray &bytes)
{
    // A short write counts as a failure too, and the first error is never overwritten by a later
    // one.
    if (m_erro.isEmpty() && m_arquivo.write(bytes) != bytes.size())
        m_erro = QStringLiteral("Não foi possível gravar o arquivo %1: %2")
                     .arg(m_caminho, m_arquivo.errorString());
}

void Escritor::linha(const QString &digitos, const QString &texto)
{
    // The null test covers the first call: an empty text would equal the initial m_ultimoTexto and
    // go out without its "|" and CR LF.
    if (m_ultimaLinha.isNull() || texto != m_ultimoTexto) {
        m_ultimoTexto = texto;
        m_ultimaLinha = fimDaLinha(textoDaLinha(texto));
    }
    linha(digitos, m_ultimaLinha);
}

void Escritor::linha(const QString &digitos, const QByteArray &fim)
{
    escrever(Windows1252::paraBytes(digitos) + fim);
}

void Escritor::linhaVazia()
{
    escrever("\r\n");
}

void Escritor::concluir()
{
    if (m_erro.isEmpty() && !m_arquivo.commit())
        m_erro = QStringLiteral("Não foi possível gravar o arquivo %1: %2")
                     .arg(m_caminho, m_arquivo.errorString());
    if (!m_erro.isEmpty()) {
        // Discards the temporary file, so an older file at the path stays as it was.
        m_arquivo.cancelWriting();
        throw Erro(m_erro);
    }
}

} // namespace ArquivoEnvio
