#pragma once

#include <QSaveFile>
#include <QString>

// The send file of the batch windows: Windows-1252 text, lines ending in CR LF, no header;
// each line the destination's digits, "|" and the message text. The modem's lot loader reads
// it back and keeps only lines that split at "|" into exactly two parts.
namespace ArquivoEnvio {

inline const QString MensagemVazia = QStringLiteral("Informe a mensagem a ser enviada.");
inline const QString MensagemComSeparador =
    QStringLiteral("A mensagem não pode conter o caractere \"|\", que separa o número do texto no arquivo "
                   "de envio.");

// Why a text cannot go out as a lot (empty after trimming, or holding "|"); empty when it can.
QString motivoRecusa(const QString &texto);

// The text as a line of the file takes it: accents removed unless kept (Despacho::
// TextoParaEnvio) and every line break a blank, so
// that the whole text stays on its line.
QString textoDaLinha(const QString &texto);
// The same for a text whose accents are already as it leaves (Despacho::TextoParaEnvio):
// only the line breaks become blanks.
QString textoDaLinhaPreparado(const QString &texto);
// What follows the digits on a line of `textoDaLinha`: "|", the text in Windows-1252, CR LF.
QByteArray fimDaLinha(const QString &textoDaLinha);

// Writes a send file. The file appears whole at `caminho` only when `concluir` succeeds
// (its folder is created when missing); dropped unfinished otherwise.
class Escritor
{
public:
    explicit Escritor(const QString &caminho);
    Escritor(const Escritor &) = delete;
    Escritor &operator=(const Escritor &) = delete;

    // digits + "|" + textoDaLinha(texto) + CR LF.
    void linha(const QString &digitos, const QString &texto);
    // digits + `fim` (fimDaLinha of a prepared lot's text).
    void linha(const QString &digitos, const QByteArray &fim);
    // A line with nothing on it (the loader skips it).
    void linhaVazia();
    // Throws Erro with the reason when the file could not be written.
    void concluir();

    QString caminho() const { return m_caminho; }

private:
    void escrever(const QByteArray &bytes);

    QString m_caminho;
    QSaveFile m_arquivo;
    QString m_erro;
    // The last text given and its form on a line ("|" included): a lot gives every line one text.
    QString m_ultimoTexto;
    QByteArray m_ultimaLinha;
};

} // namespace ArquivoEnvio
