#include "Despacho.h"

#include "ArquivoEnvio.h"
#include "Conexao.h"
#include "Configuracao.h"
#include "Historico.h"
#include "ModemSMS.h"
#include "RegrasTexto.h"
#include "Relogio.h"
#include "Respostas.h"
#include "Sessao.h"
#include "Windows1252.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>

namespace Despacho {

namespace {

const QString kFormatoData = QStringLiteral("yyyyMMdd");
const QString kFormatoHora = QStringLiteral("HH:mm:ss");

QVariant nulo(QMetaType tipo)
{
    return QVariant(tipo);
}

// codfunc is a number; a session without a numeric user code leaves it NULL rather than
// having the server turn the text into 0 or refuse it.
QVariant codigoFuncionario()
{
    bool numero = false;
    const int codigo = sessao().CodUsuarioLogado.trimmed().toInt(&numero);
    return numero ? QVariant(codigo) : nulo(QMetaType::fromType<int>());
}

// Every statement here is a write: a connection found gone is reopened before it runs, and a
// write cut by the connection's fall is reported, never repeated.
void executar(QSqlQuery &qry, const QString &sql, const QVariantList &valores)
{
    Conexao::executar(qry, sql, valores, Conexao::Tipo::Escrita);
}

} // namespace

bool UsaFila()
{
    return sessao().UsaToken == QLatin1String("N");
}

int RegistrarCabecalho(const QString &texto, int qtd)
{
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
    if (!ok || chave <= 0)
        throw ErroDespacho(QStringLiteral("O banco de dados não informou o código do histórico gravado."));
    return chave;
}

int PrioridadeDaFila(int prioridadeBase)
{
    const QString empresa = configuracao().empresaPrioritaria();
    if (!empresa.isEmpty() && sessao().UsuarioLogado == empresa)
        return PrioridadeEmpresa;
    return prioridadeBase;
}

QString DigitosDiscados(const QString &telefone)
{
    return RegrasTexto::DigitosDiscados(RegrasTexto::SomenteNumeros(telefone), configuracao().nonoDigito());
}

QString MascaradoDiscado(const QString &telefone)
{
    return RegrasTexto::MascaradoDiscado(telefone, configuracao().nonoDigito());
}

qlonglong EnfileirarMensagem(const QString &telefoneMascarado, const QString &texto, int prioridadeBase)
{
    QSqlQuery qry(Conexao::banco());
    executar(
        qry,
        QStringLiteral("INSERT INTO MensagensToken (telefone, Mensagem, Usuario, CodUsuario, Prioridade) "
                       "VALUES (?, ?, ?, ?, ?)"),
        {MascaradoDiscado(telefoneMascarado), TextoParaEnvio(texto), sessao().UsuarioLogado,
         sessao().CodUsuarioLogado, PrioridadeDaFila(prioridadeBase)});
    return qry.lastInsertId().toLongLong();
}

namespace {

// One multi-row statement of a lot and what became of it. The table is locked (LOCK TABLES
// ... WRITE) while the statement and its repairs run, and its rows get ids of their own: a
// range past every id the table has given, written from the highest down, so that the first
// row written moves the table's counter past the range. Whatever others do to the queue
// meanwhile (a sender deleting what it sent, another workstation queuing the same text), the
// rows of the range are this statement's, and a row is taken for one of them only when it
// holds that position's values.
//
// The statement goes as SQL text, its values escaped by the connection (Conexao::literal):
// bound, its thousands of parameters made each statement half again as slow. It takes up to
// LinhasPorComando rows, fewer when long texts would pass the server's packet limit (a larger
// statement is refused and the connection dropped).
class ComandoDoLote
{
public:
    ComandoDoLote(const QStringList &telefones, qsizetype primeira, qsizetype maximo,
                  const QVariantList &deste)
        : m_telefones(telefones), m_primeira(primeira), m_quantas(maximo), m_deste(deste),
          m_entrou(maximo, false), m_qry(Conexao::banco())
    {
    }

    // Runs the statement, and one row at a time those it did not keep; throws LoteCortado when
    // the connection fell on the way.
    void executar();
    // The rows the statement takes (up to the maximum given), from the first given on.
    qsizetype quantas() const { return m_quantas; }
    // The positions (0 .. quantas-1) that are in the queue.
    const QList<bool> &entrou() const { return m_entrou; }
    int inseridas() const { return int(std::count(m_entrou.cbegin(), m_entrou.cend(), true)); }
    // Rows the table refused one at a time.
    int recusadas() const { return m_recusadas; }
    // False when the connection's fall left it unknown which rows went in.
    bool conferido() const { return m_conferido; }
    // The queue id of the row at a position that went in.
    qlonglong id(qsizetype i) const { return m_inicio + i; }

private:
    QVariantList valoresDaLinha(qsizetype i) const
    {
        return QVariantList{m_inicio + i, m_telefones.at(m_primeira + i)} + m_deste;
    }
    // Leaves the rows that fit in a statement of at most `bytes`.
    void limitarA(qlonglong bytes);
    QString textoDoComando() const;
    // Reads which rows of the range are in the queue; after the lock was lost, also those a
    // sender has already sent or given up (under the lock nobody else touched them, and no
    // other table may be read).
    void conferir(bool semTrava);
    [[noreturn]] void cortado(const QString &erro);
    bool conexaoCaiu(const Conexao::ErroBanco &e);

    const QStringList &m_telefones;
    qsizetype m_primeira;
    qsizetype m_quantas;
    QVariantList m_deste; // Mensagem, Usuario, CodUsuario, Prioridade
    QList<bool> m_entrou;
    bool m_conferido = true;
    int m_recusadas = 0;
    qlonglong m_inicio = 0;
    quint64 m_abertura = 0; // of the connection that holds the lock
    QSqlQuery m_qry;
};

// The lot stopped because the connection fell: what is known of the statement in hand.
struct LoteCortado
{
    QString erro;
    bool conexao = true; // the connection fell (else the lot stopped at another error)
};

const QString kColunas = QStringLiteral(
    "INSERT INTO MensagensToken (id, telefone, Mensagem, Usuario, CodUsuario, Prioridade) VALUES ");
const QString kLinha = QStringLiteral("(?, ?, ?, ?, ?, ?)");

// The bytes of a value's literal, at most (escaping doubles a byte at worst, UTF-8 takes up to
// three for a character).
qlonglong bytesDoLiteral(const QVariant &valor)
{
    return valor.typeId() == QMetaType::QString ? 2 + 6 * qlonglong(valor.toString().size()) : 24;
}

void ComandoDoLote::limitarA(qlonglong bytes)
{
    qlonglong fixos = 0;
    for (const QVariant &v : std::as_const(m_deste))
        fixos += bytesDoLiteral(v) + 1;
    qlonglong total = kColunas.size() + 64;
    qsizetype cabem = 0;
    for (; cabem < m_quantas; ++cabem) {
        total += fixos + 24 + bytesDoLiteral(m_telefones.at(m_primeira + cabem));
        if (cabem > 0 && total > bytes)
            break;
    }
    m_quantas = cabem;
    m_entrou.resize(cabem);
}

QString ComandoDoLote::textoDoComando() const
{
    QString fim;
    for (const QVariant &v : std::as_const(m_deste))
        fim += QLatin1Char(',') + Conexao::literal(v);
    fim += QLatin1Char(')');
    QString sql = kColunas;
    sql.reserve(sql.size() + m_quantas * (fim.size() + 40));
    for (qsizetype i = m_quantas - 1; i >= 0; --i) {
        sql += QLatin1Char('(');
        sql += QString::number(m_inicio + i);
        sql += QLatin1Char(',');
        sql += Conexao::literal(m_telefones.at(m_primeira + i));
        sql += fim;
        if (i > 0)
            sql += QLatin1Char(',');
    }
    return sql;
}

void ComandoDoLote::conferir(bool semTrava)
{
    std::fill(m_entrou.begin(), m_entrou.end(), false);
    QStringList fontes{QStringLiteral("MensagensToken")};
    // A sender may have sent (and deleted) a row already: its logs keep the queue's id.
    if (semTrava) {
        Conexao::executar(
            m_qry,
            QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                           "DATABASE() AND TABLE_NAME IN ('MensagensTokenEnviadas', "
                           "'MensagensTokenFalhas')"),
            {}, Conexao::Tipo::Leitura);
        while (m_qry.next())
            fontes << m_qry.value(0).toString();
    }
    for (const QString &tabela : std::as_const(fontes)) {
        Conexao::executar(
            m_qry,
            QStringLiteral("SELECT id, telefone, Mensagem, Usuario, CodUsuario, Prioridade FROM ") + tabela +
                QStringLiteral(" WHERE id BETWEEN ? AND ?"),
            {m_inicio, m_inicio + m_quantas - 1}, Conexao::Tipo::Leitura);
        while (m_qry.next()) {
            const qsizetype i = m_qry.value(0).toLongLong() - m_inicio;
            if (i < 0 || i >= m_quantas)
                continue;
            const QVariantList esperado = valoresDaLinha(i);
            bool igual = true;
            for (int c = 1; c < 6 && igual; ++c)
                igual = m_qry.value(c).toString() == esperado.at(c).toString();
            if (igual)
                m_entrou[i] = true;
        }
    }
}

void ComandoDoLote::cortado(const QString &erro)
{
    try {
        conferir(true);
    } catch (const Conexao::ErroBanco &) {
        m_conferido = false; // the server cannot tell now: the statement's rows stay unknown
    }
    throw LoteCortado{erro};
}

// A statement that failed: the connection it ran on, asked again, says whether the lock still
// holds (a fallen connection has been reopened without it).
bool ComandoDoLote::conexaoCaiu(const Conexao::ErroBanco &e)
{
    if (e.incerto())
        return true;
    try {
        Conexao::executar(m_qry, QStringLiteral("DO 0"), {}, Conexao::Tipo::Leitura);
        return Conexao::abertura() != m_abertura;
    } catch (const Conexao::ErroBanco &) {
        return true;
    }
}

void ComandoDoLote::executar()
{
    QString comando;
    try {
        // Taking the lock writes nothing: on a connection found gone it is taken on the new one.
        Conexao::executar(m_qry, QStringLiteral("LOCK TABLES MensagensToken WRITE"), {},
                          Conexao::Tipo::Leitura);
        m_abertura = Conexao::abertura();
        Conexao::executar(m_qry,
                          QStringLiteral("SELECT (SELECT COALESCE(MAX(id), 0) + 1 FROM MensagensToken), "
                                         "(SELECT AUTO_INCREMENT FROM information_schema.TABLES WHERE "
                                         "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'MensagensToken'), "
                                         "@@max_allowed_packet"),
                          {}, Conexao::Tipo::Leitura);
        if (!m_qry.next())
            throw Conexao::ErroBanco(
                QStringLiteral("O banco de dados não informou o próximo código da fila."));
        m_inicio = std::max(m_qry.value(0).toLongLong(), m_qry.value(1).toLongLong());
        limitarA(m_qry.value(2).toLongLong());
        if (Conexao::abertura() != m_abertura)
            throw Conexao::ErroBanco(QStringLiteral("A conexão com o banco de dados caiu."));
        comando = textoDoComando();
    } catch (const Conexao::ErroBanco &e) {
        // Nothing of this statement was written yet.
        throw LoteCortado{e.mensagem(),
                          e.incerto() || Conexao::erroDeConexao(m_qry.lastError().nativeErrorCode()) ||
                              e.mensagem().startsWith(QStringLiteral("A conexão com o banco de dados caiu"))};
    }

    try {
        Conexao::executarTexto(m_qry, comando);
        std::fill(m_entrou.begin(), m_entrou.end(), true);
        return;
    } catch (const Conexao::ErroBanco &e) {
        if (conexaoCaiu(e))
            cortado(e.mensagem());
        // InnoDB kept nothing of the statement; MyISAM what it wrote before the refused row.
        try {
            conferir(false);
        } catch (const Conexao::ErroBanco &erroConferencia) {
            cortado(erroConferencia.mensagem());
        }
    }
    for (qsizetype i = 0; i < m_quantas; ++i) {
        if (m_entrou[i])
            continue;
        try {
            Conexao::executar(m_qry, kColunas + kLinha, valoresDaLinha(i), Conexao::Tipo::Escrita);
            m_entrou[i] = true;
        } catch (const Conexao::ErroBanco &e) {
            if (conexaoCaiu(e))
                cortado(e.mensagem());
            ++m_recusadas;
        }
    }
}

// A file of the lot's numbers in the send-file form, in the send files' folder.
QString gravarNumeros(const QStringList &telefones, const QString &texto, const QString &nome)
{
    const QString caminho = configuracao().caminhoLocal(
        QStringLiteral("C:\\Orvale\\") + nome + QLatin1Char(' ') +
        Relogio::agora().toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral(".txt"));
    ArquivoEnvio::Escritor arquivo(caminho);
    for (const QString &t : telefones)
        arquivo.linha(RegrasTexto::SomenteNumeros(t), texto);
    arquivo.concluir();
    return caminho;
}

// What the operator learns of a lot that the connection's fall cut: how many went in, and the
// files of the numbers that did not (to send them without repeating any) and of those that
// could not be checked.
QString relatarCorte(int inseridas, const QStringList &fora, const QStringList &incertos,
                     const QString &texto, const LoteCortado &corte)
{
    QString relato = (corte.conexao ? QStringLiteral("A conexão com o banco de dados caiu no meio do lote: ")
                                    : QStringLiteral("O lote parou por um erro do banco de dados: ")) +
                     QStringLiteral("%1 mensagens foram colocadas na fila.").arg(inseridas);
    const auto anexar = [&](const QStringList &telefones, const QString &nome, const QString &frase) {
        if (telefones.isEmpty())
            return;
        try {
            relato +=
                QLatin1Char(' ') + frase.arg(telefones.size()).arg(gravarNumeros(telefones, texto, nome));
        } catch (const std::exception &e) {
            relato += QLatin1Char(' ') + frase.arg(telefones.size()).arg(QStringLiteral("(não gravado)")) +
                      QLatin1Char(' ') + QString::fromUtf8(e.what());
        }
    };
    anexar(fora, QStringLiteral("nao enfileiradas"),
           QStringLiteral("As %1 que não entraram estão no arquivo %2: enviá-lo não repete nenhuma."));
    anexar(incertos, QStringLiteral("a conferir"),
           QStringLiteral("Não foi possível saber se %1 entraram (arquivo %2): confira a fila antes de "
                          "enviá-las de novo."));
    return relato + QStringLiteral("\n\n") + corte.erro;
}

void destravar()
{
    try {
        QSqlQuery qry(Conexao::banco());
        Conexao::executar(qry, QStringLiteral("UNLOCK TABLES"), {}, Conexao::Tipo::Leitura);
    } catch (const Conexao::ErroBanco &) {
        // a connection that fell has let go of its locks with it
    }
}

} // namespace

ResultadoFila EnfileirarLote(const QStringList &telefonesMascarados, const QString &texto, int prioridadeBase,
                             const std::function<void(int)> &progresso)
{
    const QString mensagem = TextoParaEnvio(texto);
    const QVariantList deste{mensagem, sessao().UsuarioLogado, sessao().CodUsuarioLogado,
                             PrioridadeDaFila(prioridadeBase)};
    // Each row goes to the number dialled (the ninth digit of a stored ten-digit mobile).
    const bool nonoDigito = configuracao().nonoDigito();
    QStringList discados;
    discados.reserve(telefonesMascarados.size());
    for (const QString &t : telefonesMascarados)
        discados << RegrasTexto::MascaradoDiscado(t, nonoDigito);

    ResultadoFila resultado;
    const qsizetype total = telefonesMascarados.size();
    resultado.ids.fill(0, total);
    for (qsizetype primeira = 0; primeira < total;) {
        ComandoDoLote comando(discados, primeira, std::min<qsizetype>(LinhasPorComando, total - primeira),
                              deste);
        try {
            comando.executar();
        } catch (const LoteCortado &corte) {
            destravar();
            const qsizetype quantas = comando.quantas();
            QStringList fora;
            QStringList incertos;
            for (qsizetype i = 0; i < quantas; ++i) {
                if (!comando.conferido())
                    incertos << discados.at(primeira + i);
                else if (!comando.entrou().at(i))
                    fora << discados.at(primeira + i);
            }
            if (comando.conferido())
                resultado.inseridas += comando.inseridas();
            fora << discados.mid(primeira + quantas);
            throw ErroDespacho(relatarCorte(resultado.inseridas, fora, incertos, texto, corte));
        }
        destravar();
        for (qsizetype i = 0; i < comando.quantas(); ++i)
            if (comando.entrou().at(i))
                resultado.ids[primeira + i] = comando.id(i);
        resultado.inseridas += comando.inseridas();
        resultado.falhas += comando.recusadas();
        primeira += comando.quantas();
        if (progresso)
            progresso(int(primeira));
    }
    return resultado;
}

TOpcoesPdu OpcoesPdu()
{
    const Configuracao &c = configuracao();
    TOpcoesPdu o;
    o.Acentos = c.sim("Mensagens/Acentos");
    o.Concatenar = c.sim("Mensagens/Concatenar");
    bool ok = false;
    const int maximo = c.valor("Mensagens/MaximoPartes").toInt(&ok);
    o.MaximoPartes = ok && maximo > 0 ? maximo : 6;
    return o;
}

QString TextoParaEnvio(const QString &texto)
{
    return OpcoesPdu().Acentos ? texto : RegrasTexto::RetiraAcentuacao(texto);
}

void ExigirModemAtivo(const TModemSMS &modem)
{
    if (!modem.Ativo())
        throw ErroDespacho(TextoModemInativo);
}

void PrepararModem(TModemSMS &modem, TModemSMSSimCard bandeja, bool quebrarMensagem)
{
    if (modem.BandejasSimCard() > 1) {
        ExigirModemAtivo(modem);
        modem.TrocarBandeja(bandeja);
    }
    modem.SetQuebraMensagens(quebrarMensagem);
}

QString EnviarPeloModem(TModemSMS &modem, const QString &telefoneMascarado, const QString &texto)
{
    ExigirModemAtivo(modem);
    QString indice;
    // In PDU mode the modem keeps or removes the accents as Mensagens/Acentos says.
    modem.EnviarMensagem(DigitosDiscados(telefoneMascarado),
                         modem.ModoPdu() ? texto : RegrasTexto::RetiraAcentuacao(texto), indice);
    return indice;
}

void LembrarTelefone(const QString &telefoneMascarado, const QString &cidade, const QString &uf)
{
    QSqlQuery qry(Conexao::banco());
    try {
        executar(qry, QStringLiteral("INSERT INTO Telefone (Telefone, Cidade, UF) VALUES (?, ?, ?)"),
                 {telefoneMascarado, RegrasTexto::RetiraAcentuacao(cidade), uf});
    } catch (const Conexao::ErroBanco &) {
        // a number already known fails on the unique key, which is expected
    }
}

QString ResultadoEnvio::textoDeSucesso() const
{
    // The queue route has no reference and no modem reply to show: the message waits.
    if (naFila)
        return TextoNaFila;
    return QStringLiteral("Mensagem envida com sucesso. Indice: ") + Indice + QStringLiteral("\r\n\r\n") +
           QStringLiteral("Ultima resposta: ") + QStringLiteral("\r\n") + UltimaResposta;
}

QString ArquivoDeEnviadasSemRegistro()
{
    return QDir(configuracao().pastaDados()).filePath(QStringLiteral("enviadas sem registro.txt"));
}

namespace {

// A message that went out without its record: one line in the file of such messages (time,
// number dialled, the modem's reference or the queue row, text), and the operator's text.
QString semRegistro(const QString &discado, const QString &texto, const QString &referencia, const QString &erro)
{
    QString anotado;
    const QString caminho = ArquivoDeEnviadasSemRegistro();
    QFile arquivo(caminho);
    if (criarPastaPrivada(QFileInfo(caminho).absolutePath()) &&
        arquivo.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        arquivo.setPermissions(PermissoesPrivadas);
        const QByteArray linha = Windows1252::paraBytes(
            Relogio::agora().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) + QLatin1Char('\t') + discado +
            QLatin1Char('\t') + referencia + QLatin1Char('\t') + RegrasTexto::ComQuebrasCRLF(texto).replace(
                                                                      QStringLiteral("\r\n"), QStringLiteral(" / ")) +
            QLatin1Char('\n'));
        if (arquivo.write(linha) == linha.size() && arquivo.flush())
            anotado = QStringLiteral("\r\n\r\nO envio foi anotado no arquivo %1 para ser conferido.").arg(caminho);
    }
    if (anotado.isEmpty())
        anotado = QStringLiteral("\r\n\r\nNem o arquivo %1 pôde ser gravado: anote este envio.").arg(caminho);
    return QStringLiteral("A mensagem foi enviada (%1), mas o histórico não pôde ser gravado: ").arg(referencia) +
           erro + anotado;
}

} // namespace

ResultadoEnvio EnviarMensagemIndividual(TModemSMS &modem, const EnvioIndividual &envio)
{
    const auto informar = [&envio](const QString &texto) {
        if (envio.informar)
            envio.informar(texto);
    };
    const QString texto = RegrasTexto::RetiraAcentuacao(envio.texto);
    const QString discado = MascaradoDiscado(envio.telefone);

    // A failed sending is recorded as every other: a header and its item "Falhou", or
    // "Incerto" when the modem took the text and never answered.
    const auto registrarFalha = [&](const QString &erro, bool incerto = false) {
        try {
            const int cabecalho = RegistrarCabecalho(texto, 1);
            Historico::GravarMotivo(
                Historico::RegistrarItem(cabecalho, texto, discado,
                                         incerto ? Historico::EstadoItem::Incerto : Historico::EstadoItem::Falhou,
                                         true),
                erro);
        } catch (const std::exception &e) {
            // The operator must learn both: why the message failed, and that the history
            // does not show it.
            throw ErroDespacho(erro +
                               QStringLiteral("\r\n\r\nA falha não pôde ser registrada no histórico: ") +
                               Erro::textoDe(e));
        }
    };

    // A number cut short would reach the modem as another, shorter number, and the history
    // and the table of extra numbers as a number that does not exist: refused before any of
    // them sees it. (The untouched number is the operator's plain omission, recorded below.)
    if (envio.telefone != RegrasTexto::TelefoneVazio && !RegrasTexto::TelefoneCompleto(envio.telefone))
        throw ErroDespacho(RegrasTexto::TelefoneIncompleto);
    // A number that asked to receive nothing is refused before anything is sent, queued or kept.
    if (envio.telefone != RegrasTexto::TelefoneVazio)
        if (const auto entrada = Respostas::Descadastrado(sessao().UsuarioLogado, envio.telefone))
            throw ErroDespacho(Respostas::TextoDaRecusa(*entrada));

    // Once the message has gone out, a failure can only be the history's: the operator must
    // not take it for a message that never left and send it again.
    ResultadoEnvio resultado;
    qlonglong idFila = 0;
    bool entregue = false;
    try {
        if (envio.telefone == RegrasTexto::TelefoneVazio)
            throw ErroDespacho(QStringLiteral("Informe o número do telefone."));
        if (RegrasTexto::Aparar(envio.texto).isEmpty())
            throw ErroDespacho(QStringLiteral("Informe a mensagem a ser enviada."));

        PrepararModem(modem, envio.bandeja, envio.quebrarMensagem);
        informar(QStringLiteral("Enviando a mensagem..."));
        LembrarTelefone(envio.telefone, envio.cidade, envio.uf);

        if (UsaFila()) {
            idFila = EnfileirarMensagem(envio.telefone, texto, PrioridadeIndividual);
            resultado.naFila = true;
            informar(TextoNaFila);
        } else {
            resultado.Indice = EnviarPeloModem(modem, envio.telefone, envio.texto);
        }
        entregue = true;

        resultado.cabecalho = RegistrarCabecalho(texto, 1);
        const int item = Historico::RegistrarItem(
            resultado.cabecalho, texto, discado,
            resultado.naFila ? Historico::EstadoItem::NaFila : Historico::EstadoItem::Enviado, true);
        if (resultado.naFila)
            Historico::LigarFila(item, idFila);
        else
            Historico::RegistrarEntrega(item, Historico::RotaDoModem(modem), RegrasTexto::SomenteNumeros(discado),
                                        resultado.Indice);
        resultado.UltimaResposta = resultado.naFila ? QString() : modem.UltimaResposta();
        return resultado;
    } catch (const std::exception &e) {
        if (!entregue) {
            registrarFalha(Erro::textoDe(e), Historico::PodeTerSidoEnviada(e));
            throw;
        }
        throw EnviadaSemRegistro(semRegistro(discado, texto,
                                             resultado.naFila
                                                 ? QStringLiteral("na fila de envio, linha %1").arg(idFila)
                                                 : QStringLiteral("referência %1").arg(resultado.Indice),
                                             Erro::textoDe(e)));
    } catch (...) {
        if (!entregue)
            registrarFalha(QStringLiteral("Erro desconhecido."));
        throw;
    }
}

ResultadoEnvio ReenviarItem(TModemSMS &modem, const ItemHistorico &item, TModemSMSSimCard bandeja,
                            bool quebrarMensagem)
{
    if (Historico::EstadoDoTexto(item.status) == Historico::EstadoItem::Enviado)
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
        const QString erro = Erro::textoDe(e);
        try {
            Historico::GravarMotivo(Historico::RegistrarItem(item.codmensagem, texto, discado,
                                                             Historico::PodeTerSidoEnviada(e)
                                                                 ? Historico::EstadoItem::Incerto
                                                                 : Historico::EstadoItem::Falhou,
                                                             false),
                                    erro);
        } catch (const std::exception &g) {
            throw ErroDespacho(
                QStringLiteral("Falhou\r\n\r\nA falha não pôde ser registrada no histórico: ") +
                Erro::textoDe(g));
        }
        throw FalhaNoReenvio(erro);
    }
    try {
        Historico::RegistrarEntrega(
            Historico::RegistrarItem(item.codmensagem, texto, discado, Historico::EstadoItem::Enviado, false),
            Historico::RotaDoModem(modem), RegrasTexto::SomenteNumeros(discado), resultado.Indice);
    } catch (const std::exception &e) {
        throw EnviadaSemRegistro(semRegistro(
            discado, texto, QStringLiteral("referência %1").arg(resultado.Indice), Erro::textoDe(e)));
    }
    resultado.UltimaResposta = modem.UltimaResposta();
    return resultado;
}

} // namespace Despacho
