/*
 * Turns a Mensagem into MIME text and hands it to an SMTP server through libcurl. enviar first
 * checks the account and the recipients, then builds the whole message in memory with montar, and
 * libcurl pulls it piece by piece through ler, which shares a Leitura with enviar. That shared
 * state records whether the body has begun to flow, which helps decide between NaoConectou and
 * FalhaNoEnvio. Callers filter addresses with destinatariosValidos before filling destinatarios;
 * enviar does not filter them again.
 */
#include "EnvioEmail.h"

#include "Conexao.h"
#include "Download.h"

#include <QHostInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>
#include <QUrl>

namespace EnvioEmail {

namespace {

const QByteArray Crlf = QByteArrayLiteral("\r\n");

bool nomeDeHostValido(const QString &nome)
{
    // The lookahead caps the whole name at 253 characters; each dot-separated label has 1 to 63,
    // starting and ending in a letter or digit. So mail-1 passes, while -mail, mail- and an empty
    // label between two dots do not.
    static const QRegularExpression rotulos(
        QStringLiteral("^(?=.{1,253}$)[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-"
                       "z0-9-]{0,61}[A-Za-z0-9])?)*$"));
    return rotulos.match(nome).hasMatch();
}

// An RFC 2047 encoded text: UTF-8 in base64 words of at most 75 characters, folded. Words
// never split a character.
QByteArray palavraCodificada(const QString &texto)
{
    const QByteArray utf8 = texto.toUtf8();
    QList<QByteArray> palavras;
    int inicio = 0;
    while (inicio < utf8.size()) {
        // 45 bytes become 60 base64 characters, and the 12 of the word's prefix and suffix bring
        // it to 72, under the limit of 75.
        int fim = qMin(inicio + 45, int(utf8.size()));
        // A byte 10xxxxxx continues a character, so the cut moves back to that character's first
        // byte. With 44 ASCII letters before an é, byte 45 is its second half: the word ends at 44
        // and the é opens the next one.
        while (fim < utf8.size() && (quint8(utf8[fim]) & 0xC0) == 0x80)
            --fim;
        palavras << "=?UTF-8?B?" + utf8.mid(inicio, fim - inicio).toBase64() + "?=";
        inicio = fim;
    }
    if (palavras.isEmpty())
        return QByteArray();
    return palavras.join(Crlf + ' ');
}

QByteArray base64EmLinhas(const QByteArray &dados)
{
    const QByteArray b64 = dados.toBase64();
    QByteArray saida;
    // Room for the base64 plus two bytes per line, the extra 2 covering a partial last line: 77
    // characters need 77 + 4 = 81, which is what this yields.
    saida.reserve(b64.size() + b64.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < b64.size(); i += 76)
        saida += b64.mid(i, 76) + Crlf;
    return saida;
}

QByteArray dataRfc5322(const QDateTime &data)
{
    const QDateTime d = data.isValid() ? data : QDateTime::currentDateTime();
    const int desvio = d.offsetFromUtc() / 60;
    // The C locale keeps day and month names in English, as the header requires, whatever the
    // system language.
    const QLocale c(QLocale::C);
    QString texto = c.toString(d, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss "));
    // The sign is written apart so that hours and minutes use absolute values: an offset of -180
    // minutes gives -0300, and 330 gives +0530.
    texto += QStringLiteral("%1%2%3")
                 .arg(desvio < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                 .arg(qAbs(desvio) / 60, 2, 10, QLatin1Char('0'))
                 .arg(qAbs(desvio) % 60, 2, 10, QLatin1Char('0'));
    return texto.toLatin1();
}

QByteArray textoCrlf(const QString &texto)
{
    QString t = texto;
    // CR LF pairs must shrink first; if lone CRs went first, each pair would turn into two line
    // breaks.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t.toUtf8().replace("\n", Crlf);
}

QByteArray fronteira()
{
    // The underscore is not in the base64 alphabet, and both parts are sent in base64, so this
    // mark cannot occur inside their data.
    return "=_varuno_" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + "_" +
           QByteArray::number(QRandomGenerator::global()->generate64(), 16);
}

struct Leitura
{
    QByteArray dados;
    qsizetype posicao = 0;
    bool iniciou = false;
    const std::function<void()> *aoEnviar = nullptr;
};

size_t ler(char *destino, size_t tamanho, size_t n, void *contexto)
{
    auto *l = static_cast<Leitura *>(contexto);
    if (!l->iniciou) {
        // Set before the callback so that it fires once, however many times libcurl asks for data.
        l->iniciou = true;
        if (l->aoEnviar && *l->aoEnviar)
            (*l->aoEnviar)();
    }
    const qsizetype resta = l->dados.size() - l->posicao;
    const qsizetype quanto = qMin(resta, qsizetype(tamanho * n));
    memcpy(destino, l->dados.constData() + l->posicao, size_t(quanto));
    l->posicao += quanto;
    // Zero, once everything has been copied, tells libcurl that the message is complete.
    return size_t(quanto);
}

// Lists the codes that count as failing to reach or enter the server. Some, such as a timeout, can
// also strike in the middle of the message, so enviar combines this with iniciou.
bool falhaDeConexao(CURLcode c)
{
    switch (c) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_USE_SSL_FAILED:
    case CURLE_LOGIN_DENIED:
    case CURLE_AUTH_ERROR:
    case CURLE_GOT_NOTHING:
        return true;
    default:
        return false;
    }
}

} // namespace

bool enderecoValido(const QString &endereco)
{
    // local@domain, as an envelope takes it: no blanks, brackets, quotes or separators.
    static const QRegularExpression forma(
        QStringLiteral("^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@([^@\\s<>()\\[\\],;:\"]+)$"));
    const auto m = forma.match(endereco);
    if (!m.hasMatch() || endereco.size() > 254)
        return false;
    // The pattern lets dots stand anywhere in the local part; a leading, trailing or doubled one
    // is refused here.
    const QString local = endereco.section(QLatin1Char('@'), 0, 0);
    if (local.startsWith(QLatin1Char('.')) || local.endsWith(QLatin1Char('.')) ||
        local.contains(QStringLiteral("..")))
        return false;
    return nomeDeHostValido(m.captured(1));
}

QStringList destinatariosValidos(const QStringList &enderecos)
{
    QStringList validos;
    QSet<QString> vistos;
    for (const QString &bruto : enderecos) {
        const QString e = bruto.trimmed();
        if (!enderecoValido(e))
            continue;
        const QString chave = e.toLower();
        if (vistos.contains(chave))
            continue;
        vistos.insert(chave);
        validos << e;
    }
    return validos;
}

QString nomeDeSaudacao()
{
    const QString local = QHostInfo::localHostName();
    return nomeDeHostValido(local) ? local : QStringLiteral("localhost");
}

QByteArray montar(const Mensagem &m)
{
    const QByteArray remetente = m.remetente.toUtf8();
    QByteArray cab;
    cab += "Date: " + dataRfc5322(m.data) + Crlf;
    cab += "From: " + palavraCodificada(m.nomeRemetente) + " <" + remetente + ">" + Crlf;
    // The members are in the envelope only: none of them sees the others' addresses.
    cab += "To: <" + remetente + ">" + Crlf;
    if (!m.assunto.isEmpty())
        cab += "Subject: " + palavraCodificada(m.assunto) + Crlf;
    else
        cab += "Subject: " + Crlf;
    cab += "Message-ID: <" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + "." +
           QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + "@" + QUrl::toAce(nomeDeSaudacao()) +
           ">" + Crlf;
    if (!m.organizacao.isEmpty())
        cab += "Organization: " + m.organizacao.toUtf8() + Crlf;
    cab += "X-Priority: 1 (Highest)" + Crlf;
    cab += "X-MSMail-Priority: High" + Crlf;
    cab += "Importance: High" + Crlf;
    cab += "MIME-Version: 1.0" + Crlf;

    // These two lines serve as the message's own headers when there is no attachment, and as the
    // first part's headers when there is one.
    const QByteArray cabecalhoTexto =
        "Content-Type: text/plain; charset=UTF-8" + Crlf + "Content-Transfer-Encoding: base64" + Crlf;
    const QByteArray texto = base64EmLinhas(textoCrlf(m.corpo));
    if (m.anexo.isEmpty())
        return cab + cabecalhoTexto + Crlf + texto;

    const QByteArray f = fronteira();
    const QByteArray nome = m.nomeAnexo.toUtf8();
    QByteArray corpo = cab + "Content-Type: multipart/mixed; boundary=\"" + f + "\"" + Crlf + Crlf;
    corpo += "This is a multi-part message in MIME format." + Crlf;
    corpo += "--" + f + Crlf + cabecalhoTexto + Crlf + texto;
    // base64EmLinhas ends its last line with CR LF, so each delimiter starts on a line of its own;
    // the closing one below has two more hyphens.
    corpo += "--" + f + Crlf;
    corpo += "Content-Type: application/zip; name=\"" + nome + "\"" + Crlf;
    corpo += "Content-Transfer-Encoding: base64" + Crlf;
    corpo += "Content-Disposition: attachment; filename=\"" + nome + "\"" + Crlf + Crlf;
    corpo += base64EmLinhas(m.anexo);
    corpo += "--" + f + "--" + Crlf;
    return corpo;
}

QString problemaDaConta(const Conta &conta, const QString &remetente)
{
    if (remetente.trimmed().isEmpty())
        return QStringLiteral(
            "O endereço do remetente do e-mail não está configurado: informe Email/Remetente "
            "no arquivo de configurações do sistema.");
    // The untrimmed text is tested, so a blank at either end is refused; the caller has to trim
    // it.
    if (!enderecoValido(remetente))
        return QStringLiteral("O endereço do remetente (Email/Remetente) não é válido: \"%1\".")
            .arg(remetente);
    if (conta.host.trimmed().isEmpty())
        return QStringLiteral("O servidor de e-mail não está configurado: informe HostEmail na tabela de "
                              "parâmetros (cadparametos).");
    return QString();
}

Retorno enviar(const Conta &conta, const Mensagem &m, const std::function<void()> &aoEnviar)
{
    // Starts as NaoConectou, so the early returns that set only erro report that result.
    Retorno r;
    auto semSegredo = [&conta](const QString &t) { return Conexao::semSegredo(t, conta.senha); };
    r.erro = problemaDaConta(conta, m.remetente);
    if (!r.erro.isEmpty())
        return r;
    if (m.destinatarios.isEmpty()) {
        r.resultado = Resultado::FalhaNoEnvio;
        r.erro = QStringLiteral("Nenhum membro listado tem um endereço de e-mail válido.");
        return r;
    }

    TransferenciaSegura t(conta.certificadosCA);
    CURL *curl = t.curl();
    if (!curl) {
        r.erro = QStringLiteral("Não foi possível iniciar a conexão com o servidor de e-mail.");
        return r;
    }
    const bool implicito = conta.tlsImplicito || conta.porta == 465;
    QString host = conta.host.trimmed();
    // A bare IPv6 host needs brackets, or its colons would run into the one before the port.
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    // The path of an SMTP address is the name the client greets with.
    const QByteArray endereco = QByteArray(implicito ? "smtps://" : "smtp://") + host.toUtf8() + ":" +
                                QByteArray::number(conta.porta) + "/" + QUrl::toAce(nomeDeSaudacao());
    const QByteArray usuario = conta.usuario.toUtf8();
    const QByteArray senha = conta.senha.toUtf8();
    const QByteArray de = "<" + m.remetente.toUtf8() + ">";

    curl_slist *rcpt = nullptr;
    for (const QString &d : m.destinatarios)
        rcpt = curl_slist_append(rcpt, ("<" + d.toUtf8() + ">").constData());

    Leitura leitura;
    leitura.dados = montar(m);
    leitura.aoEnviar = &aoEnviar;

    curl_easy_setopt(curl, CURLOPT_URL, endereco.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, implicito ? "smtps" : "smtp");
    // STARTTLS or nothing: without TLS the client stops before AUTH and before any mail.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    if (!usuario.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, usuario.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, senha.constData());
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, de.constData());
    // libcurl copies the string options but not this list, so it is freed only after executar
    // returns; leitura must outlive the transfer likewise.
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ler);
    curl_easy_setopt(curl, CURLOPT_READDATA, &leitura);
    const CURLcode c = t.executar();
    curl_slist_free_all(rcpt);

    if (c == CURLE_OK) {
        r.resultado = Resultado::Enviado;
        return r;
    }
    const QString detalhe = semSegredo(t.detalhe(c));
    // The same code means different things on each side of the first read: a timeout before it is
    // NaoConectou, a timeout after it FalhaNoEnvio, since by then the server may have received
    // part of the message.
    if (!leitura.iniciou && falhaDeConexao(c)) {
        r.resultado = Resultado::NaoConectou;
        if (c == CURLE_USE_SSL_FAILED)
            r.erro =
                QStringLiteral("O servidor de e-mail não oferece conexão segura (TLS); nada foi enviado.");
        else if (c == CURLE_LOGIN_DENIED || c == CURLE_AUTH_ERROR)
            r.erro = QStringLiteral("O servidor de e-mail recusou o usuário ou a senha.");
        else
            r.erro = QStringLiteral("Não foi possível conectar ao servidor de e-mail %1:%2: %3")
                         .arg(conta.host)
                         .arg(conta.porta)
                         .arg(detalhe);
        return r;
    }
    r.resultado = Resultado::FalhaNoEnvio;
    r.erro = QStringLiteral("O servidor de e-mail não aceitou a mensagem: %1").arg(detalhe);
    return r;
}

} // namespace EnvioEmail
