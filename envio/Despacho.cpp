#include "Despacho.h"

#include "ArquivoEnvio.h"
#include "Conexao.h"
#include "Configuracao.h"
#include "Esquema.h"
#include "Historico.h"
#include "ModemSMS.h"
#include "RegrasTexto.h"
#include "Relogio.h"
#include "Respostas.h"
#include "Ritmo.h"
#include "Sessao.h"
#include "Windows1252.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>

namespace Despacho {

namespace {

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

// One multi-row statement of a lot and what became of it, on one of two paths chosen by the
// queue's engine; on both, the id of each row is known exactly and a row is taken for a
// position only when it holds that position's values.
//  - A transactional queue (InnoDB, the only engine a Galera cluster replicates, where LOCK
//    TABLES does not hold across nodes): the statement runs in a transaction whose snapshot is
//    taken before it writes, by reading the highest id the queue holds, and gives its rows ids
//    from the table's counter. The rows the snapshot shows above that id are then its own, in
//    its order: a row another session wrote is in the snapshot only when it was committed
//    before it, and then its id is no higher, and the ids this statement draws come after it
//    (the counter only grows, by whatever step, and a row replicated from another node or
//    written with its id moves it too). The ids need not be consecutive (a cluster's nodes draw
//    ids a step apart, and statements running at once interleave theirs). A lot whose every row
//    the queue keeps as given goes by loads (Conexao::carregar) of LinhasPorCarga rows, read back
//    the same way; a load the server changed a row of is undone and its rows go in statements.
//    A statement refused is undone whole and its rows go one at a time in the same transaction;
//    a transaction that lost a conflict (on a cluster: its certification at commit) runs again.
//  - Any other engine (MyISAM keeps no transaction): the table is locked (LOCK TABLES ... WRITE)
//    while the statement and its repairs run, and its rows get ids of their own: a range past
//    every id the table has given, written from the highest down, so that the first row written
//    moves the table's counter past the range, whatever others do meanwhile (a sender deleting
//    what it sent, another workstation queuing the same text).
//
// The statement goes as SQL text, its values escaped by the connection (Conexao::literal):
// bound, its thousands of parameters made each statement half again as slow. It takes up to
// LinhasPorComando rows, fewer when long texts would pass the server's packet limit (a larger
// statement is refused and the connection dropped).
class ComandoDoLote
{
public:
    ComandoDoLote(const QStringList &telefones, qsizetype primeira, qsizetype maximo,
                  const QVariantList &deste, bool transacional, bool carga)
        : m_telefones(telefones), m_primeira(primeira), m_quantas(maximo), m_deste(deste),
          m_transacional(transacional), m_carga(carga), m_entrou(maximo, false), m_ids(maximo, 0),
          m_qry(Conexao::banco())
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
    qlonglong id(qsizetype i) const { return m_ids.at(i); }

private:
    // The values of a position's row: its id first on the locked path, which chooses it.
    QVariantList valoresDaLinha(qsizetype i) const
    {
        QVariantList valores{m_telefones.at(m_primeira + i)};
        valores += m_deste;
        if (!m_transacional)
            valores.prepend(m_ids.at(i));
        return valores;
    }
    QString colunas() const;
    // Leaves the rows that fit in a statement of at most `bytes`.
    void limitarA(qlonglong bytes);
    QString textoDoComando() const;
    // Reads which rows of the statement's ids are in the queue; after the lock or the
    // transaction was lost, also those a sender has already sent or given up (under the lock
    // nobody else touched them, and no other table may be read).
    void conferir(bool semTrava);
    [[noreturn]] void cortado(const QString &erro);
    bool conexaoCaiu(const Conexao::ErroBanco &e);
    void executarTravado();
    void executarEmTransacao();
    // The transaction's work: the statement (or, with `umaAUma`, every row on its own) and the
    // ids of what it wrote.
    void escreverNaTransacao(bool umaAUma);
    // One row on its own; false when the table refused it.
    bool escreverLinha(qsizetype i);
    // The rows in one load (Conexao::carregar); false when the server did not take them all as
    // given (the transaction must then be undone).
    bool carregar();
    // Leaves the rows of one multi-row statement, for a load the server did not take as given.
    void semCarga();

    const QStringList &m_telefones;
    qsizetype m_primeira;
    qsizetype m_quantas;
    QVariantList m_deste; // Mensagem, Usuario, CodUsuario, Prioridade, EnviarApos
    bool m_transacional;
    bool m_carga;
    QList<bool> m_entrou;
    QList<qlonglong> m_ids;
    bool m_conferido = true;
    int m_recusadas = 0;
    quint64 m_abertura = 0; // of the connection that holds the lock
    QSqlQuery m_qry;
};

// The lot stopped because the connection fell: what is known of the statement in hand.
struct LoteCortado
{
    QString erro;
    bool conexao = true; // the connection fell (else the lot stopped at another error)
};

// The rows a transaction's snapshot showed were not those its statement wrote: the statement
// is undone and its rows go one at a time.
struct LeituraDiferente
{
};

// A load the server did not take as given (it changed or skipped a row, as LOAD DATA LOCAL
// does with a warning where an INSERT is refused): undone, its rows go in multi-row statements.
struct CargaDiferente
{
};

const QString kInsercao = QStringLiteral("INSERT INTO MensagensToken (");
const QString kColunasComId =
    QStringLiteral("id, telefone, Mensagem, Usuario, CodUsuario, Prioridade, EnviarApos) VALUES ");
const QString kColunasSemId =
    QStringLiteral("telefone, Mensagem, Usuario, CodUsuario, Prioridade, EnviarApos) VALUES ");

QString ComandoDoLote::colunas() const
{
    return kInsercao + (m_transacional ? kColunasSemId : kColunasComId);
}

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
    qlonglong total = kInsercao.size() + kColunasComId.size() + 64;
    qsizetype cabem = 0;
    for (; cabem < m_quantas; ++cabem) {
        total += fixos + 24 + bytesDoLiteral(m_telefones.at(m_primeira + cabem));
        if (cabem > 0 && total > bytes)
            break;
    }
    m_quantas = cabem;
    m_entrou.resize(cabem);
    m_ids.resize(cabem);
}

QString ComandoDoLote::textoDoComando() const
{
    QString fim;
    for (const QVariant &v : std::as_const(m_deste))
        fim += QLatin1Char(',') + Conexao::literal(v);
    fim += QLatin1Char(')');
    QString sql = colunas();
    sql.reserve(sql.size() + m_quantas * (fim.size() + 40));
    const auto linha = [&](qsizetype i) {
        sql += QLatin1Char('(');
        if (!m_transacional) {
            sql += QString::number(m_ids.at(i));
            sql += QLatin1Char(',');
        }
        sql += Conexao::literal(m_telefones.at(m_primeira + i));
        sql += fim;
    };
    // The locked path writes its range from the highest id down; the counter gives the
    // transactional path's ids in the order of the rows.
    for (qsizetype k = 0; k < m_quantas; ++k) {
        if (k > 0)
            sql += QLatin1Char(',');
        linha(m_transacional ? k : m_quantas - 1 - k);
    }
    return sql;
}

void ComandoDoLote::conferir(bool semTrava)
{
    std::fill(m_entrou.begin(), m_entrou.end(), false);
    QHash<qlonglong, qsizetype> posicoes;
    qlonglong menor = 0, maior = 0;
    for (qsizetype i = 0; i < m_quantas; ++i) {
        const qlonglong id = m_ids.at(i);
        if (id <= 0)
            continue;
        posicoes.insert(id, i);
        menor = menor == 0 ? id : std::min(menor, id);
        maior = std::max(maior, id);
    }
    if (posicoes.isEmpty())
        return;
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
            {menor, maior}, Conexao::Tipo::Leitura);
        while (m_qry.next()) {
            const auto posicao = posicoes.constFind(m_qry.value(0).toLongLong());
            if (posicao == posicoes.cend())
                continue;
            const qsizetype i = *posicao;
            QVariantList esperado{m_telefones.at(m_primeira + i)};
            esperado += m_deste;
            bool igual = true;
            for (int c = 0; c < 5 && igual; ++c)
                igual = m_qry.value(c + 1).toString() == esperado.at(c).toString();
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
    if (m_transacional)
        executarEmTransacao();
    else
        executarTravado();
}

bool ComandoDoLote::escreverLinha(qsizetype i)
{
    try {
        Conexao::executar(m_qry, colunas() + QStringLiteral("(?, ?, ?, ?, ?, ?)"), valoresDaLinha(i),
                          Conexao::Tipo::Escrita);
    } catch (const Conexao::ErroBanco &e) {
        // A conflict undid the whole transaction, and a fall took it: neither is this row's.
        if (e.conflito() || e.incerto() || Conexao::abertura() != m_abertura)
            throw;
        return false;
    }
    m_ids[i] = m_qry.lastInsertId().toLongLong();
    m_entrou[i] = true;
    return true;
}

void ComandoDoLote::escreverNaTransacao(bool umaAUma)
{
    std::fill(m_entrou.begin(), m_entrou.end(), false);
    std::fill(m_ids.begin(), m_ids.end(), 0);
    m_recusadas = 0;
    m_abertura = Conexao::abertura();
    // The snapshot is taken here, before anything is written: the read of the queue below
    // shows no row above its highest id now but this statement's own.
    Conexao::executar(m_qry,
                      QStringLiteral("SELECT @@max_allowed_packet, (SELECT COALESCE(MAX(id), 0) FROM "
                                     "MensagensToken)"),
                      {}, Conexao::Tipo::Leitura);
    if (!m_qry.next())
        throw Conexao::ErroBanco(QStringLiteral("O banco de dados não informou o limite de um comando."));
    const qlonglong antes = m_qry.value(1).toLongLong();
    if (!m_carga)
        limitarA(m_qry.value(0).toLongLong());
    if (!umaAUma) {
        bool escrito = true;
        try {
            if (!m_carga)
                Conexao::executarTexto(m_qry, textoDoComando());
            else if (!carregar())
                throw CargaDiferente{};
        } catch (const Conexao::ErroBanco &e) {
            if (e.conflito() || e.incerto() || Conexao::abertura() != m_abertura)
                throw;
            if (m_carga)
                throw CargaDiferente{};
            escrito = false; // refused and undone whole: its rows go one at a time below
        }
        if (escrito) {
            if (!m_carga && m_qry.numRowsAffected() != m_quantas)
                throw LeituraDiferente{};
            Conexao::executar(
                m_qry,
                QStringLiteral("SELECT id, telefone FROM MensagensToken WHERE id > ? ORDER BY id "
                               "LIMIT ?"),
                {antes, qlonglong(m_quantas)}, Conexao::Tipo::Leitura);
            qsizetype i = 0;
            for (; m_qry.next(); ++i) {
                if (i >= m_quantas || m_qry.value(1).toString() != m_telefones.at(m_primeira + i))
                    throw LeituraDiferente{};
                m_ids[i] = m_qry.value(0).toLongLong();
            }
            if (i != m_quantas)
                throw LeituraDiferente{};
            std::fill(m_entrou.begin(), m_entrou.end(), true);
            return;
        }
    }
    for (qsizetype i = 0; i < m_quantas; ++i)
        if (!escreverLinha(i))
            ++m_recusadas;
}

bool ComandoDoLote::carregar()
{
    Conexao::Carga deste;
    for (qsizetype c = 0; c < m_deste.size(); ++c) {
        const QVariant &v = m_deste.at(c);
        if (v.typeId() == QMetaType::Int)
            deste.numero(v.toInt());
        else
            deste.texto(v.toString());
    }
    Conexao::Carga carga;
    carga.reservar(m_quantas * (deste.dados().size() + 24));
    for (qsizetype i = 0; i < m_quantas; ++i) {
        carga.texto(m_telefones.at(m_primeira + i)).juntar(deste);
        carga.fimDaLinha();
    }
    const Conexao::ResultadoDaCarga r = Conexao::carregar(
        m_qry, QStringLiteral("MensagensToken"),
        QStringLiteral("telefone, Mensagem, Usuario, CodUsuario, Prioridade, EnviarApos"), carga);
    return r.avisos == 0 && r.linhas == m_quantas;
}

void ComandoDoLote::semCarga()
{
    m_carga = false;
    m_quantas = std::min<qsizetype>(m_quantas, LinhasPorComando);
    m_entrou.resize(m_quantas);
    m_ids.resize(m_quantas);
}

void ComandoDoLote::executarEmTransacao()
{
    bool umaAUma = false;
    bool confirmando = false;
    for (;;) {
        try {
            // The snapshot must hold for the whole transaction, whatever the server's default.
            Conexao::executar(m_qry, QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"), {},
                              Conexao::Tipo::Leitura);
            Conexao::emTransacao([&] {
                confirmando = false;
                escreverNaTransacao(umaAUma);
                confirmando = true;
            });
            return;
        } catch (const LeituraDiferente &) {
            // A load read back otherwise goes again in statements, which are read back in turn.
            if (m_carga)
                semCarga();
            else
                umaAUma = true;
        } catch (const CargaDiferente &) {
            semCarga();
        } catch (const Conexao::ErroBanco &e) {
            // A commit cut by the connection's fall may have been made: the ids say.
            if (confirmando && e.incerto())
                cortado(e.mensagem());
            // Anything else undid the transaction: none of this statement's rows is in.
            std::fill(m_entrou.begin(), m_entrou.end(), false);
            m_recusadas = 0;
            throw LoteCortado{e.mensagem(), e.incerto() || Conexao::abertura() != m_abertura ||
                                                Conexao::erroDeConexao(m_qry.lastError().nativeErrorCode())};
        }
    }
}

void ComandoDoLote::executarTravado()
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
        const qlonglong inicio = std::max(m_qry.value(0).toLongLong(), m_qry.value(1).toLongLong());
        limitarA(m_qry.value(2).toLongLong());
        for (qsizetype i = 0; i < m_quantas; ++i)
            m_ids[i] = inicio + i;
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
        // MyISAM keeps what it wrote before the refused row.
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
            Conexao::executar(m_qry, colunas() + QStringLiteral("(?, ?, ?, ?, ?, ?, ?)"), valoresDaLinha(i),
                              Conexao::Tipo::Escrita);
            m_entrou[i] = true;
        } catch (const Conexao::ErroBanco &e) {
            if (conexaoCaiu(e))
                cortado(e.mensagem());
            ++m_recusadas;
        }
    }
}

// True when the queue keeps transactions (InnoDB): its lots go without LOCK TABLES.
bool filaTransacional()
{
    QSqlQuery qry(Conexao::banco());
    try {
        Conexao::executar(qry,
                          QStringLiteral("SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                                         "DATABASE() AND TABLE_NAME = 'MensagensToken'"),
                          {}, Conexao::Tipo::Leitura);
    } catch (const Conexao::ErroBanco &e) {
        throw ErroDespacho(QStringLiteral("O lote não foi colocado na fila: ") + e.mensagem());
    }
    return qry.next() && qry.value(0).toString().compare(QLatin1String("InnoDB"), Qt::CaseInsensitive) == 0;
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

LotePreparado PrepararLote(const QStringList &telefonesMascarados, const QString &texto)
{
    LotePreparado lote;
    lote.textoDoRegistro = RegrasTexto::RetiraAcentuacao(texto);
    lote.texto = OpcoesPdu().Acentos ? texto : lote.textoDoRegistro;
    lote.textoDaLinha = ArquivoEnvio::textoDaLinhaPreparado(lote.texto);
    lote.fimDaLinha = ArquivoEnvio::fimDaLinha(lote.textoDaLinha);
    const bool nonoDigito = configuracao().nonoDigito();
    lote.telefones.reserve(telefonesMascarados.size());
    lote.digitos.reserve(telefonesMascarados.size());
    for (const QString &t : telefonesMascarados) {
        lote.telefones << RegrasTexto::MascaradoDiscado(t, nonoDigito);
        lote.digitos << RegrasTexto::SomenteNumeros(lote.telefones.constLast());
    }
    return lote;
}

ResultadoFila EnfileirarLote(const QStringList &telefonesMascarados, const QString &texto, int prioridadeBase,
                             const std::function<void(int)> &progresso, const QDateTime &enviarApos)
{
    return EnfileirarLote(PrepararLote(telefonesMascarados, texto), prioridadeBase, progresso, enviarApos);
}

ResultadoFila EnfileirarLote(const LotePreparado &lote, int prioridadeBase, const std::function<void(int)> &progresso,
                             const QDateTime &enviarApos)
{
    const QString &texto = lote.texto;
    const int prioridade = PrioridadeDaFila(prioridadeBase);
    // The sender's times are UTC.
    const QVariant apos = enviarApos.isValid()
                              ? QVariant(enviarApos.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                              : QVariant(QMetaType::fromType<QString>());
    const QVariantList deste{texto, sessao().UsuarioLogado, sessao().CodUsuarioLogado, prioridade, apos};
    // Each row goes to the number dialled, as prepared.
    const QStringList &discados = lote.telefones;

    ResultadoFila resultado;
    const qsizetype total = discados.size();
    resultado.ids.fill(0, total);
    if (total == 0)
        return resultado;
    const bool transacional = filaTransacional();
    // The digests of the rows as the sender computes them, for the history's links; a lot whose
    // every row the queue keeps as given goes into a transactional queue by loads.
    const QStringList conteudos = Esquema::conteudosDaFila(
        {QString(), texto, sessao().UsuarioLogado, sessao().CodUsuarioLogado, prioridade}, discados);
    bool porCarga = transacional && std::none_of(conteudos.cbegin(), conteudos.cend(),
                                                 [](const QString &c) { return c.isNull(); });
    if (porCarga) {
        try {
            porCarga = Conexao::cargaPermitida();
        } catch (const Conexao::ErroBanco &e) {
            throw ErroDespacho(QStringLiteral("O lote não foi colocado na fila: ") + e.mensagem());
        }
    }
    for (qsizetype primeira = 0; primeira < total;) {
        ComandoDoLote comando(discados, primeira,
                              std::min<qsizetype>(porCarga ? LinhasPorCarga : LinhasPorComando, total - primeira),
                              deste, transacional, porCarga);
        try {
            comando.executar();
        } catch (const LoteCortado &corte) {
            if (!transacional)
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
        if (!transacional)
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
    // The digests of the rows written.
    resultado.conteudos = conteudos;
    for (qsizetype i = 0; i < total; ++i)
        if (resultado.ids.at(i) <= 0)
            resultado.conteudos[i] = QString();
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

namespace {

// The accents of the sending under way (AcentosDoEnvio); empty: as the setting says.
std::optional<bool> g_acentosDoEnvio;

} // namespace

QString TextoParaEnvio(const QString &texto)
{
    return g_acentosDoEnvio.value_or(OpcoesPdu().Acentos) ? texto : RegrasTexto::RetiraAcentuacao(texto);
}

AcentosDoEnvio::AcentosDoEnvio(TModemSMS &modem, std::optional<bool> manter)
    : m_modem(modem), m_antes(g_acentosDoEnvio), m_modemAntes(modem.OpcoesPdu().Acentos)
{
    if (!manter)
        return;
    g_acentosDoEnvio = manter;
    TOpcoesPdu opcoes = modem.OpcoesPdu();
    opcoes.Acentos = *manter;
    modem.SetOpcoesPdu(opcoes);
}

AcentosDoEnvio::~AcentosDoEnvio()
{
    g_acentosDoEnvio = m_antes;
    TOpcoesPdu opcoes = m_modem.OpcoesPdu();
    opcoes.Acentos = m_modemAntes;
    m_modem.SetOpcoesPdu(opcoes);
}

void ExigirModemAtivo(const TModemSMS &modem)
{
    if (!modem.Ativo())
        throw ErroDespacho(TextoModemInativo);
}

void ExigirJanelaAberta()
{
    const QString recusa = Ritmo::recusaForaDaJanela(Ritmo::JanelaDeEnvio::daConfiguracao(configuracao()),
                                                     Ritmo::fusoHorario(configuracao()));
    if (!recusa.isEmpty())
        throw ForaDaJanela(recusa);
}

void PrepararModem(TModemSMS &modem, TModemSMSSimCard bandeja, bool quebrarMensagem)
{
    if (modem.BandejasSimCard() > 1) {
        ExigirModemAtivo(modem);
        modem.TrocarBandeja(bandeja);
    }
    modem.SetQuebraMensagens(quebrarMensagem);
}

QString EnviarPeloModem(TModemSMS &modem, const QString &telefoneMascarado, const QString &texto, int *aceitas)
{
    if (aceitas)
        *aceitas = 0;
    ExigirModemAtivo(modem);
    QString indice;
    try {
        // In PDU mode the modem keeps or removes the accents as Mensagens/Acentos says.
        modem.EnviarMensagem(DigitosDiscados(telefoneMascarado),
                             modem.ModoPdu() ? texto : RegrasTexto::RetiraAcentuacao(texto), indice);
    } catch (...) {
        if (aceitas)
            *aceitas = modem.SmsAceitos();
        throw;
    }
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
    // "Incerto" when the modem took some of its SMS or never answered to its text.
    const auto registrarFalha = [&](const QString &erro, bool incerto = false) {
        try {
            const int cabecalho = Historico::RegistrarCabecalho(texto, 1);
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
    // Outside the sending window nothing leaves the modem; the queue's sender holds a row itself.
    if (!UsaFila())
        ExigirJanelaAberta();

    // Once the message has gone out, a failure can only be the history's: the operator must
    // not take it for a message that never left and send it again.
    ResultadoEnvio resultado;
    qlonglong idFila = 0;
    bool entregue = false;
    int partes = 1;  // the SMS the message makes on the modem
    int aceitas = 0; // those the modem took before it failed
    try {
        if (envio.telefone == RegrasTexto::TelefoneVazio)
            throw ErroDespacho(QStringLiteral("Informe o número do telefone."));
        if (RegrasTexto::Aparar(envio.texto).isEmpty())
            throw ErroDespacho(QStringLiteral("Informe a mensagem a ser enviada."));

        PrepararModem(modem, envio.bandeja, envio.quebrarMensagem);
        informar(QStringLiteral("Enviando a mensagem..."));
        LembrarTelefone(envio.telefone, envio.cidade, envio.uf);

        if (UsaFila()) {
            // The queue keeps the text as typed when the accents are kept (TextoParaEnvio).
            idFila = EnfileirarMensagem(envio.telefone, envio.texto, PrioridadeIndividual);
            resultado.naFila = true;
            informar(TextoNaFila);
        } else {
            partes = modem.Partes(modem.ModoPdu() ? envio.texto : texto);
            resultado.Indice = EnviarPeloModem(modem, envio.telefone, envio.texto, &aceitas);
        }
        entregue = true;

        resultado.cabecalho = Historico::RegistrarCabecalho(texto, 1);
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
            const Historico::FalhaDaMensagem falha = Historico::DesfechoDaFalha(e, aceitas, partes);
            registrarFalha(falha.motivo, falha.incerto);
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
    // A number that asked to receive nothing is refused before anything is sent or recorded.
    if (const auto entrada = Respostas::Descadastrado(sessao().UsuarioLogado, item.telefone))
        throw ErroDespacho(Respostas::TextoDaRecusa(*entrada));
    ExigirJanelaAberta();

    const QString texto = RegrasTexto::RetiraAcentuacao(item.mensagem);
    const QString discado = MascaradoDiscado(item.telefone);
    ResultadoEnvio resultado;
    resultado.cabecalho = item.codmensagem;
    int partes = 1;
    int aceitas = 0;
    try {
        PrepararModem(modem, bandeja, quebrarMensagem);
        partes = modem.Partes(texto);
        resultado.Indice = EnviarPeloModem(modem, item.telefone, texto, &aceitas);
    } catch (const std::exception &e) {
        const QString erro = Erro::textoDe(e);
        const Historico::FalhaDaMensagem falha = Historico::DesfechoDaFalha(e, aceitas, partes);
        try {
            Historico::GravarMotivo(Historico::RegistrarItem(item.codmensagem, texto, discado,
                                                             falha.incerto ? Historico::EstadoItem::Incerto
                                                                           : Historico::EstadoItem::Falhou,
                                                             false),
                                    falha.motivo);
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
