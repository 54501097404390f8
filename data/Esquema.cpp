/*
 * Keeps knowledge of the database's tables in one place, with helpers for running SQL scripts. The
 * table and column lists are built on first use and shared by reference afterwards. A queue row's
 * digest exists twice, as an SQL expression for the server and as a computation here, and the two
 * must agree byte for byte: field order, separator, null mark and encoding change together or not
 * at all. Scripts are read from the embedded resources, split into commands and run one by one by
 * separate functions.
 */
#include "Esquema.h"

#include "Windows1252.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

namespace Esquema {

// tabelasEmInnoDB starts from this list, so a table added here joins both.
const QStringList &tabelasTransacionais()
{
    static const QStringList tabelas = {
        QStringLiteral("MensagensTokenReservas"), QStringLiteral("MensagensTokenEnviadas"),
        QStringLiteral("MensagensTokenFalhas"),   QStringLiteral("RelatoriosMensagensToken"),
        QStringLiteral("cadmensagemrecebida"),    QStringLiteral("caddescadastro"),
        QStringLiteral("PartesMensagensTokenEnviadas"), QStringLiteral("cadmensagemrecebidaparte")};
    return tabelas;
}

const QStringList &tabelasEmInnoDB()
{
    static const QStringList tabelas = tabelasTransacionais() +
                                       QStringList{QStringLiteral("MensagensToken"),
                                                   QStringLiteral("cadhistoricomensagem"),
                                                   QStringLiteral("cadhistoricomensagemitens"),
                                                   QStringLiteral("cadhistoricomensagemenvio"),
                                                   QStringLiteral("cadhistoricomensagemlote"),
                                                   QStringLiteral("cadhistoricomensagemparte"),
                                                   QStringLiteral("cadhistoricomensagemagenda"),
                                                   QStringLiteral("ContagemModem"),
                                                   QStringLiteral("MensagensTokenNumeros"),
                                                   QStringLiteral("MensagensTokenRemetentes"),
                                                   QStringLiteral("VersaoEsquema")};
    return tabelas;
}

// `t` goes before each column name as it stands: "q." gives q.telefone, an empty text the bare
// column. CONCAT_WS skips NULLs, which would let different rows produce the same text, so a NULL
// becomes CHAR(0) and stays distinct from an empty value. Telephone 11, message "oi", NULL user,
// code 5 and priority 1 are hashed as 11, oi, CHAR(0), 5 and 1 with CHAR(31) between them.
QString conteudoDaFila(const QString &t)
{
    // In the claims table's character set, so that the two compare.
    return QStringLiteral("CONVERT(MD5(CONCAT_WS(CHAR(31), IFNULL(%1telefone, CHAR(0)), IFNULL(%1Mensagem, "
                          "CHAR(0)), IFNULL(%1Usuario, CHAR(0)), IFNULL(%1CodUsuario, CHAR(0)), "
                          "IFNULL(%1Prioridade, CHAR(0)))) USING latin1)")
        .arg(t);
}

namespace {

// A text column's part of the digest (its bytes and the separator); empty when the server
// would change the value.
std::optional<QByteArray> parteDoConteudo(const QString &texto, qsizetype largura)
{
    // Each character of Windows-1252 is one UTF-16 unit and one byte, so size() can be compared
    // with the column's width in characters.
    if (texto.size() > largura || !Windows1252::representavel(texto))
        return std::nullopt;
    // A null QString stands for SQL NULL and gives the same zero byte as the SQL expression; an
    // empty one gives no bytes.
    QByteArray bytes = texto.isNull() ? QByteArray(1, '\0') : Windows1252::paraBytes(texto);
    bytes += char(31);
    return bytes;
}

// The widths of MensagensToken's text columns.
constexpr qsizetype kLarguraTelefone = 20;

// What follows the number in the digest of `linha`; empty when the server would change a value.
std::optional<QByteArray> restoDoConteudo(const LinhaDaFila &linha)
{
    QByteArray bytes;
    // The order is that of the SQL expression, and each number is the column's width in
    // characters.
    const std::pair<const QString *, qsizetype> textos[] = {
        {&linha.mensagem, 1000}, {&linha.usuario, 60}, {&linha.codUsuario, 90}};
    for (const auto &[texto, largura] : textos) {
        const std::optional<QByteArray> parte = parteDoConteudo(*texto, largura);
        // One unusable column leaves the whole row without a digest.
        if (!parte)
            return std::nullopt;
        bytes += *parte;
    }
    // Last field, so no separator follows, just as CONCAT_WS puts none at the end.
    bytes += QByteArray::number(linha.prioridade);
    return bytes;
}

QString digesto(const QByteArray &bytes)
{
    // toHex gives lower-case digits, as the server's MD5() does; the digests are compared as text.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

} // namespace

// An empty result means the digest cannot be foretold from these values, not that the row is
// invalid.
std::optional<QString> conteudoDaFila(const LinhaDaFila &linha)
{
    const std::optional<QByteArray> telefone = parteDoConteudo(linha.telefone, kLarguraTelefone);
    const std::optional<QByteArray> resto = restoDoConteudo(linha);
    if (!telefone || !resto)
        return std::nullopt;
    return digesto(*telefone + *resto);
}

// Computes the digests of one message for many numbers, doing the part after the number once.
// `linha.telefone` is not used. The result has one entry per number, in the same order.
QStringList conteudosDaFila(const LinhaDaFila &linha, const QStringList &telefones)
{
    QStringList conteudos;
    conteudos.reserve(telefones.size());
    const std::optional<QByteArray> resto = restoDoConteudo(linha);
    QByteArray bytes;
    for (const QString &t : telefones) {
        // When the shared part failed, no number can have a digest and each entry is null.
        const std::optional<QByteArray> telefone = resto ? parteDoConteudo(t, kLarguraTelefone) : std::nullopt;
        if (!telefone) {
            // A null entry holds the place, so indexes still match those of `telefones`.
            conteudos << QString();
            continue;
        }
        bytes = *telefone;
        bytes += *resto;
        conteudos << digesto(bytes);
    }
    return conteudos;
}

// Each pair is a table and its column, in that order.
const QList<std::pair<QString, QString>> &colunasDeCodigoDeUsuario()
{
    static const QList<std::pair<QString, QString>> colunas = {
        {QStringLiteral("cadusuario"), QStringLiteral("Serial")},
        {QStringLiteral("login"), QStringLiteral("codusuario")},
        {QStringLiteral("cadcliente"), QStringLiteral("codusuario")},
        {QStringLiteral("cadmensagemsms"), QStringLiteral("CodUsuario")},
        {QStringLiteral("cadassinatura"), QStringLiteral("codusuario")},
        {QStringLiteral("cadhistoricomensagemitens"), QStringLiteral("CodUsuario")},
        {QStringLiteral("MensagensToken"), QStringLiteral("CodUsuario")},
    };
    return colunas;
}

// Each entry gives the table, the column and a Portuguese plural for its rows, fit for a message
// to the user.
const QList<ColunaDaOrganizacao> &colunasDaOrganizacao()
{
    static const QList<ColunaDaOrganizacao> colunas = {
        {QStringLiteral("cadcliente"), QStringLiteral("usuario"), QStringLiteral("membros")},
        {QStringLiteral("cadmensagemsms"), QStringLiteral("Usuario"), QStringLiteral("modelos de mensagem")},
        {QStringLiteral("cadassinatura"), QStringLiteral("usuario"), QStringLiteral("assinaturas")},
        {QStringLiteral("cadhistoricomensagem"), QStringLiteral("usuario"),
         QStringLiteral("envios do histórico")},
        {QStringLiteral("cadhistoricomensagemitens"), QStringLiteral("Usuario"),
         QStringLiteral("itens do histórico")},
        {QStringLiteral("cadhistoricomensagemlote"), QStringLiteral("usuario"),
         QStringLiteral("lotes enviados")},
        {QStringLiteral("MensagensToken"), QStringLiteral("Usuario"), QStringLiteral("mensagens na fila")},
        {QStringLiteral("MensagensTokenEnviadas"), QStringLiteral("Usuario"),
         QStringLiteral("mensagens enviadas pela fila")},
        {QStringLiteral("MensagensTokenFalhas"), QStringLiteral("Usuario"),
         QStringLiteral("mensagens que a fila não enviou")},
        {QStringLiteral("cadmensagemrecebida"), QStringLiteral("usuario"),
         QStringLiteral("mensagens recebidas")},
        {QStringLiteral("caddescadastro"), QStringLiteral("usuario"),
         QStringLiteral("números que pediram para sair")},
    };
    return colunas;
}

// A command ends at a line whose last visible character is a semicolon. "A;" followed by the lines
// "B" and "C;" gives "A" and "B\nC". Two commands on one line stay together, and a line ending in
// a semicolon inside a quoted text would be cut there, so scripts must be laid out accordingly.
QStringList comandosDoScript(const QString &script)
{
    QStringList comandos;
    QString atual;
    const QStringList linhas = script.split(QLatin1Char('\n'));
    for (QString linha : linhas) {
        if (linha.endsWith(QLatin1Char('\r')))
            linha.chop(1);
        const QString limpa = linha.trimmed();
        // Blank and comment lines are dropped only between commands; inside one they are kept, as
        // they may belong to a quoted text.
        if (atual.isEmpty() && (limpa.isEmpty() || limpa.startsWith(QStringLiteral("--"))))
            continue;
        if (!atual.isEmpty())
            atual += QLatin1Char('\n');
        atual += linha;
        if (limpa.endsWith(QLatin1Char(';'))) {
            // Trimming first makes the semicolon the last character, which chop then removes.
            atual = atual.trimmed();
            atual.chop(1);
            comandos << atual;
            atual.clear();
        }
    }
    // The last command may come without its semicolon.
    if (!atual.trimmed().isEmpty())
        comandos << atual.trimmed();
    return comandos;
}

// A failed command does not stop the ones after it, and no transaction is opened here, so earlier
// effects remain. The errors come in script order; an empty list means that all commands ran.
QStringList executarScript(const QSqlDatabase &db, const QString &script)
{
    QStringList erros;
    QSqlQuery qry(db);
    for (const QString &comando : comandosDoScript(script)) {
        if (!qry.exec(comando))
            erros << qry.lastError().text();
        // Releases the result before the same query object runs the next command.
        qry.finish();
    }
    return erros;
}

// A missing resource gives a null text, so callers can test isEmpty().
QString scriptEmbutido(const QString &nome)
{
    QFile f(QStringLiteral(":/varuno/sql/") + nome);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// Quotes one name for use in SQL, doubling the backticks inside it: a`b becomes `a``b`. A table
// and its column must be quoted separately, since a dot inside the quotes is part of the name.
QString identificador(const QString &nome)
{
    QString q = nome;
    q.replace(QLatin1Char('`'), QStringLiteral("``"));
    return QLatin1Char('`') + q + QLatin1Char('`');
}

} // namespace Esquema
