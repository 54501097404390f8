/*
 * Settings are addressed as "Group/Item" names and looked up in layers: an environment variable
 * first, then the values held in memory, then the default in the key table. The constructor fills
 * the memory layer from an INI file and, outside Windows, throws if that file holds a secret and
 * is open to other users. Typed readers such as the port, the yes/no test and the folders go
 * through the same lookup, so an environment variable overrides them too. Saving one key edits the
 * file's lines in place, then updates memory. One process-wide instance, replaced as a whole,
 * serves the callers.
 */
#include "Configuracao.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <optional>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

// Each row is the key, its default and whether it is secret. The constructor loads only keys found
// here, so a key missing from this table is ignored in the file even when it is written there.
const Configuracao::Chave Configuracao::Chaves[] = {
    {"Banco/Host", "127.0.0.1", false},
    {"Banco/Nome", "varuno", false},
    {"Banco/Usuario", "varuno", false},
    {"Banco/Senha", "", true},
    {"Banco/Porta", "3306", false},
    {"Banco/CertificadosCA", "", false},
    {"Banco/CertificadoCliente", "", false},
    {"Banco/ChaveCliente", "", false},
    {"Banco/ExigirTLS", "N", false},
    {"Banco/PermitirSemTLS", "N", false},
    {"Seguranca/ChaveAES", "", true},
    {"Seguranca/SenhaInicial", "", true},
    {"Fabricante/Site", "", false},
    {"Fabricante/Telefone", "", false},
    {"Atualizacao/Endereco", "", false},
    {"Atualizacao/CertificadosCA", "", false},
    {"Empresas/EmpresaPrioritaria", "", false},
    {"Empresas/EmpresaTelefonesAvulsos", "", false},
    {"Telefones/NonoDigito", "S", false},
    {"Empresas/HostConsulta", "", false},
    {"Empresas/CertificadosCA", "", false},
    {"Imagens/ServidorFTP", "", false},
    {"Imagens/UsuarioFTP", "", false},
    {"Imagens/SenhaFTP", "", true},
    {"Imagens/PortaFTP", "21", false},
    {"Imagens/CertificadosCA", "", false},
    {"Imagens/ServidorWeb", "", false},
    {"Pastas/Dados", "", false},
    {"Pastas/PastaListagem", "", false},
    {"Paginas/CEP", "", false},
    {"Paginas/CPF", "", false},
    {"Email/Remetente", "", false},
    {"Email/CertificadosCA", "", false},
    {"Modem/PortasExtras", "", false},
    {"Mensagens/Acentos", "N", false},
    {"Mensagens/Concatenar", "N", false},
    {"Mensagens/MaximoPartes", "6", false},
    {"Modem/LimitePorMinuto", "0", false},
    {"Modem/LimitePorDia", "0", false},
    {"Envio/Janela", "", false},
    {"Envio/DiasDaSemana", "", false},
    {"Envio/FusoHorario", "", false},
    {"Fila/Tentativas", "5", false},
    {"Fila/Pausa", "60", false},
    {"Fila/Reserva", "300", false},
    {"Gateway/Usuario", "", false},
    {"Gateway/Senha", "", true},
    {"Gateway/SegredoRelatorios", "", true},
    {"Gateway/TokenRecebidas", "", true},
    {"Gateway/Simultaneas", "8", false},
    {"Fila/EsperaTexto", "60", false},
    {"Fila/RepetirIncertas", "N", false},
    {"Fila/EsperaBanco", "120", false},
    {"Escola/PeriodoLista", "2011", false},
    {"Escola/PeriodoAniversariantes", "2013", false},
    {"Mapa/Azulejos", "https://tile.openstreetmap.org/{z}/{x}/{y}.png", false},
    {"Mapa/Geocodificacao", "https://nominatim.openstreetmap.org/search", false},
    {"Mapa/Rotas", "https://router.project-osrm.org/route/v1/driving", false},
    {"Respostas/JanelaDias", "30", false},
    {"Respostas/LoginPadrao", "", false},
    {"Respostas/ConfirmarSaida", "", false},
};

namespace {

// "Banco/Host" becomes VARUNO_BANCO_HOST.
QString variavelDeAmbiente(const QString &chave)
{
    QString nome = QStringLiteral("VARUNO_") + chave.toUpper();
    nome.replace(QLatin1Char('/'), QLatin1Char('_'));
    return nome;
}

std::optional<Configuracao::Chave> chaveConhecida(const QString &nome)
{
    for (const auto &c : Configuracao::Chaves) {
        if (nome == QLatin1String(c.nome))
            return c;
    }
    return std::nullopt;
}

} // namespace

// The first match wins: the path in VARUNO_CONFIG, taken even if no such file exists; then
// varuno.conf beside the executable, only if present; then the user's configuration folder.
QString Configuracao::caminhoPadrao()
{
    const QString explicito = qEnvironmentVariable("VARUNO_CONFIG");
    if (!explicito.isEmpty())
        return explicito;
    // applicationDirPath() needs the application object, so the portable file is skipped when this
    // runs before one is created.
    if (QCoreApplication::instance()) {
        const QString portatil = QCoreApplication::applicationDirPath() + QStringLiteral("/varuno.conf");
        if (QFileInfo::exists(portatil))
            return portatil;
    }
    const QString pasta = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return pasta + QStringLiteral("/varuno/varuno.conf");
}

// A missing file is no error: the lookups then rest on the environment and the defaults.
Configuracao::Configuracao(const QString &caminho) : m_caminho(caminho.isEmpty() ? caminhoPadrao() : caminho)
{
    bool temSegredo = false;
    if (QFileInfo::exists(m_caminho)) {
        QSettings arquivo(m_caminho, QSettings::IniFormat);
        for (const auto &c : Chaves) {
            const QString nome = QLatin1String(c.nome);
            if (!arquivo.contains(nome))
                continue;
            const QString v = arquivo.value(nome).toString();
            m_valores.insert(nome, v);
            // A secret key left empty does not count, so a file without real secrets may stay
            // readable by others.
            if (c.secreta && !v.isEmpty())
                temSegredo = true;
        }
    }
#ifndef Q_OS_WIN
    if (temSegredo) {
        struct stat st
        {
        };
        // Any permission bit for group or others is enough to refuse: mode 0640 throws, 0600
        // passes.
        if (::stat(QFile::encodeName(m_caminho).constData(), &st) == 0 &&
            (st.st_mode & (S_IRWXG | S_IRWXO))) {
            throw ErroConfiguracao(QCoreApplication::translate(
                                       "Configuracao",
                                       "O arquivo de configuração %1 contém uma senha e pode ser lido por "
                                       "outros usuários. Proteja-o com: chmod 600 \"%1\"")
                                       .arg(m_caminho));
        }
    }
#else
    Q_UNUSED(temSegredo);
#endif
}

QString Configuracao::valor(const char *chave) const
{
    const QString nome = QLatin1String(chave);
    const QByteArray ambiente = qgetenv(variavelDeAmbiente(nome).toLatin1().constData());
    // The test is for null, not empty: a variable set to an empty text still overrides the file
    // and the default.
    if (!ambiente.isNull())
        return QString::fromUtf8(ambiente);
    const auto it = m_valores.constFind(nome);
    if (it != m_valores.constEnd())
        return it.value();
    // A key that is not in the table gives a null text.
    const auto c = chaveConhecida(nome);
    return c ? QString::fromUtf8(c->padrao) : QString();
}

// Changes memory only, and an environment variable for the same key still wins in valor().
void Configuracao::definir(const char *chave, const QString &valor)
{
    m_valores.insert(QLatin1String(chave), valor);
}

// Edits the text lines instead of rewriting through QSettings, which keeps the other lines, their
// order and any notes between them. On failure it returns false, fills `erro` if given, and leaves
// the value in memory as it was.
bool Configuracao::gravar(const char *chave, const QString &valor, QString *erro)
{
    const auto falha = [&](const QString &motivo) {
        if (erro)
            *erro = motivo;
        return false;
    };
    const QString nome = QLatin1String(chave);
    const QByteArray grupo = '[' + nome.section(QLatin1Char('/'), 0, 0).toUtf8() + ']';
    const QByteArray item = nome.section(QLatin1Char('/'), 1).toUtf8();
    const QByteArray linhaNova = item + '=' + valor.toUtf8();
    // A line break would make the rest of the value a separate line of the file, readable as
    // another key or group.
    if (valor.contains(QLatin1Char('\n')) || valor.contains(QLatin1Char('\r')))
        return falha(QStringLiteral("o valor tem quebra de linha"));

    QByteArrayList linhas;
    QFile arquivo(m_caminho);
    if (arquivo.exists()) {
        if (!arquivo.open(QIODevice::ReadOnly))
            return falha(arquivo.errorString());
        linhas = arquivo.readAll().split('\n');
        arquivo.close();
        // Splitting "a\nb\n" leaves an empty last piece; it is dropped because the final line
        // break is added again when writing.
        if (!linhas.isEmpty() && linhas.last().isEmpty())
            linhas.removeLast();
    }
    // The key's line in its group is replaced; else the line goes at the end of the group, or
    // a new group at the end of the file.
    qsizetype inicio = -1, fim = linhas.size(), existente = -1;
    // The scan ends at the next group header, so an item of the same name in another group is not
    // touched. If the item is repeated within the group, the last one is replaced.
    for (qsizetype i = 0; i < linhas.size(); ++i) {
        const QByteArray linha = linhas[i].trimmed();
        if (linha.startsWith('[')) {
            if (inicio >= 0) {
                fim = i;
                break;
            }
            if (linha == grupo)
                inicio = i;
        } else if (inicio >= 0 && linha.left(linha.indexOf('=')).trimmed() == item) {
            existente = i;
        }
    }
    if (existente >= 0) {
        linhas[existente] = linhaNova;
    } else if (inicio >= 0) {
        // Steps back over blank lines to keep the gap between groups. With [Banco] at 0, an item
        // at 1, a blank at 2 and [Fila] at 3, `fim` is 3 and the new line goes in at 2.
        qsizetype depois = fim;
        while (depois - 1 > inicio && linhas[depois - 1].trimmed().isEmpty())
            --depois;
        linhas.insert(depois, linhaNova);
    } else {
        if (!linhas.isEmpty() && !linhas.last().trimmed().isEmpty())
            linhas << QByteArray();
        linhas << grupo << linhaNova;
    }

    if (!criarPastaPrivada(QFileInfo(m_caminho).absolutePath()))
        return falha(QStringLiteral("a pasta %1 não pode ser criada").arg(QFileInfo(m_caminho).absolutePath()));
    // QSaveFile writes to a temporary file and replaces the real one at commit(), so a failure
    // midway leaves the old settings whole. commit() also reports an earlier failed write.
    QSaveFile saida(m_caminho);
    if (!saida.open(QIODevice::WriteOnly))
        return falha(saida.errorString());
    // Set before the content is written, so a secret is not exposed in the temporary file
    // meanwhile.
    saida.setPermissions(PermissoesPrivadas);
    saida.write(linhas.join('\n') + '\n');
    if (!saida.commit())
        return falha(saida.errorString());
    QFile::setPermissions(m_caminho, PermissoesPrivadas);
    m_valores.insert(nome, valor);
    return true;
}

// Text that is not a number, zero and negatives fall back to 3306.
int Configuracao::bancoPorta() const
{
    bool ok = false;
    const int porta = valor("Banco/Porta").toInt(&ok);
    return ok && porta > 0 ? porta : 3306;
}

// Case and surrounding spaces are ignored; anything outside the four words, an empty value
// included, means no.
bool Configuracao::sim(const char *chave) const
{
    const QString v = valor(chave).trimmed().toUpper();
    return v == QLatin1String("S") || v == QLatin1String("SIM") || v == QLatin1String("1") ||
           v == QLatin1String("TRUE");
}

QString Configuracao::pastaDados() const
{
    const QString p = valor("Pastas/Dados");
    if (!p.isEmpty())
        return p;
    return QDir::homePath() + QStringLiteral("/Varuno");
}

// Unlike the data folder, this one may be given as a Windows path, which caminhoLocal() maps.
QString Configuracao::pastaListagem() const
{
    const QString p = valor("Pastas/PastaListagem");
    return p.isEmpty() ? pastaDados() : caminhoLocal(p);
}

// Both ';' and ':' separate ports and empty pieces are dropped, but spaces around a name are kept.
QStringList Configuracao::portasExtras() const
{
    static const QRegularExpression separador(QStringLiteral("[;:]"));
    return valor("Modem/PortasExtras").split(separador, Qt::SkipEmptyParts);
}

// Outside Windows, a path with a drive letter is moved under the data folder: "C:\Listas\Hoje"
// becomes "/Listas/Hoje", then "Listas/Hoje", and is joined to pastaDados(). "C:\" alone gives the
// data folder itself; a path without a drive letter is returned unchanged.
QString Configuracao::caminhoLocal(const QString &caminhoWindows) const
{
#ifdef Q_OS_WIN
    return caminhoWindows;
#else
    QString resto = caminhoWindows;
    if (resto.size() >= 2 && resto.at(1) == QLatin1Char(':') && resto.at(0).isLetter())
        resto = resto.mid(2);
    else
        return caminhoWindows;
    resto.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (resto.startsWith(QLatin1Char('/')))
        resto.remove(0, 1);
    QString base = pastaDados();
    if (resto.isEmpty())
        return base;
    return base + QLatin1Char('/') + resto;
#endif
}

// Only the folders created here get the private permissions; those already present keep theirs.
bool criarPastaPrivada(const QString &pasta)
{
    const QString alvo = QDir::cleanPath(QDir(pasta).absolutePath());
    QStringList faltam;
    // Climbs to the nearest existing folder, putting each missing one in front so that parents are
    // made first. With only /a present, /a/b/c gives /a/b, then /a/b/c. A root is its own parent,
    // which ends the climb.
    for (QString p = alvo; !QFileInfo(p).isDir();) {
        faltam.prepend(p);
        const QString acima = QFileInfo(p).absolutePath();
        if (acima == p)
            break;
        p = acima;
    }
    const QDir raiz;
    for (const QString &p : faltam) {
        // The owner's execute bit is added because a folder cannot be entered without it. A failed
        // mkdir is accepted if the folder now exists, as when another process made it in between.
        if (!raiz.mkdir(p, PermissoesPrivadas | QFileDevice::ExeOwner) && !QFileInfo(p).isDir())
            return false;
    }
    return QFileInfo(alvo).isDir();
}

namespace {
Configuracao *g_configuracao = nullptr;
}

// Before definirConfiguracao() is called, this builds an instance on a path meant not to exist,
// leaving the environment and the defaults to answer.
Configuracao &configuracao()
{
    if (!g_configuracao)
        g_configuracao = new Configuracao(QStringLiteral("/nonexistent/varuno.conf"));
    return *g_configuracao;
}

// Stores its own copy and destroys the previous instance, so a reference obtained earlier from
// configuracao() must not be used after this call.
void definirConfiguracao(const Configuracao &c)
{
    delete g_configuracao;
    g_configuracao = new Configuracao(c);
}
