/*
 * Streams the result of a prepared statement through the MariaDB client library, over a connection
 * that Qt opens and closes. A reader takes a connection name from a shared pool, opens the
 * connection under it and borrows the driver's native handle; its destructor undoes this in
 * reverse. Each read binds the values, fetches row by row into fixed buffers and appends the cells
 * to a block, which is moved to the receiver when full. A block keeps its cells end to end in one
 * byte array beside a list of end offsets, and decodes a cell only when asked.
 */
#include "LeituraDireta.h"

#include "BibliotecaCliente.h"
#include "Conexao.h"

#include <QMutex>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <algorithm>
#include <mysql.h>
#include <vector>

namespace LeituraDireta {

// ---------------------------------------------------------------------------------------------
// Bloco

void Bloco::reservar(int linhas, qsizetype bytesPorLinha)
{
    m_bytes.reserve(linhas * bytesPorLinha);
    m_fins.reserve(qsizetype(linhas) * m_colunas);
}

void Bloco::ajustar()
{
    // Squeezing copies the array, so it is done only when the spare room passes an eighth of what
    // is used: with 800 bytes held, a capacity of 900 stays and one of 901 is cut.
    if (m_bytes.capacity() > m_bytes.size() + m_bytes.size() / 8)
        m_bytes.squeeze();
    if (m_fins.capacity() > m_fins.size() + m_fins.size() / 8)
        m_fins.squeeze();
}

void Bloco::acrescentar(const char *dados, qsizetype tamanho, bool nulo)
{
    if (!nulo)
        m_bytes.append(dados, tamanho);
    // The low 31 bits hold the end offset and the top bit marks NULL, so a block's bytes must stay
    // below 2 GiB. The cells "ab", NULL, "c" give the ends 2, 2 with the bit set, and 3.
    m_fins.append(quint32(m_bytes.size()) | (nulo ? Nulo : 0u));
}

QByteArrayView Bloco::celula(int linha, int coluna) const
{
    const qsizetype i = indice(linha, coluna);
    // A cell starts where the one before it ends, even across rows, so the NULL bit of that
    // neighbour must be masked off too. Only the very first cell has no neighbour and starts at 0.
    const quint32 inicio = i == 0 ? 0 : m_fins.at(i - 1) & ~Nulo;
    return QByteArrayView(m_bytes.constData() + inicio, qsizetype((m_fins.at(i) & ~Nulo) - inicio));
}

QString Bloco::texto(int linha, int coluna) const
{
    // NULL has to be asked first: its cell is as empty as that of an empty text, and only the bit
    // tells them apart.
    if (nulo(linha, coluna))
        return {};
    const QByteArrayView c = celula(linha, coluna);
    // An empty cell is an empty text, never a null one.
    return c.isEmpty() ? QString(QLatin1String("")) : QString::fromUtf8(c);
}

qint64 Bloco::numero(int linha, int coluna) const
{
    if (nulo(linha, coluna))
        return 0;
    // The whole cell must be an integer: "42" gives 42, but "12.50" gives 0.
    return celula(linha, coluna).toByteArray().toLongLong();
}

// ---------------------------------------------------------------------------------------------
// Leitor

struct Leitor::Dados
{
    QString nome;
    QString host;
    // Belongs to the Qt connection's driver, so it is never closed here; null once the destructor
    // has begun.
    MYSQL *mysql = nullptr;
    QMutex trava; // interromper() against the end of the reader
};

namespace {

Conexao::ErroBanco erroDaBiblioteca(unsigned int codigo, const char *texto, const QString &host)
{
    // Library errors are dressed as a Qt driver error so that they pass through the same
    // translation as those of ordinary queries.
    const QSqlError e(QStringLiteral("Unable to read the rows"), QString::fromUtf8(texto),
                      QSqlError::StatementError, QString::number(codigo));
    Conexao::ErroBanco erro = Conexao::erroDoDriver(e, host);
    return erro.comConflito(Conexao::erroDeConflito(e.nativeErrorCode()));
}

// The widest a cell's buffer starts; a longer value is fetched whole on its own.
constexpr unsigned long kMaiorBuffer = 4096;

// The connection names of the readers: those of readers gone are given again.
struct Nomes
{
    QMutex trava;
    QStringList livres;
    int criados = 0;

    QString tomar()
    {
        QMutexLocker t(&trava);
        // The counter grows only when no name is free: two readers at once hold numbers 1 and 2,
        // and once the first is gone the next reader gets 1 again.
        return livres.isEmpty() ? QStringLiteral("leitura-direta-%1").arg(++criados) : livres.takeLast();
    }
    void devolver(const QString &nome)
    {
        QMutexLocker t(&trava);
        livres << nome;
    }
};

Nomes &nomes()
{
    static Nomes n;
    return n;
}

} // namespace

Leitor::Leitor(const Configuracao &cfg) : d(new Dados)
{
    d->nome = nomes().tomar();
    d->host = cfg.bancoHost();
    const QString &nome = d->nome;
    // A constructor that throws never reaches the destructor, so until the dismiss at the end this
    // guard removes the connection, returns the name and frees the data.
    auto desfazer = qScopeGuard([this] {
        QSqlDatabase::removeDatabase(d->nome);
        nomes().devolver(d->nome);
        delete d;
    });
    QString erro;
    if (!Conexao::abrir(cfg, &erro, nome))
        throw Conexao::ErroBanco(
            QStringLiteral("Não foi possível abrir mais uma conexão com o banco de dados. ") +
                Conexao::textoSemServidor(d->host),
            erro);
    d->mysql = Conexao::alcaDaBiblioteca(QSqlDatabase::database(nome, false).driver());
    if (!d->mysql) {
        QSqlDatabase::database(nome, false).close();
        throw Conexao::ErroBanco(QStringLiteral("O driver do banco de dados não dá acesso à sua conexão."));
    }
    // The cells are kept as UTF-8 bytes; a server too old for utf8mb4 has utf8.
    if (mysql_set_character_set(d->mysql, "utf8mb4") != 0 && mysql_set_character_set(d->mysql, "utf8") != 0) {
        // The error is copied before the close, because its number and text are read from the
        // handle that the close ends.
        const Conexao::ErroBanco e = erroDaBiblioteca(mysql_errno(d->mysql), mysql_error(d->mysql), d->host);
        QSqlDatabase::database(nome, false).close();
        throw e;
    }
    desfazer.dismiss();
}

Leitor::~Leitor()
{
    {
        // Waits for a cancel in progress; a later one finds the null handle and does nothing. The
        // inner scope releases the mutex before the data holding it is deleted.
        QMutexLocker trava(&d->trava);
        d->mysql = nullptr;
    }
    QSqlDatabase::database(d->nome, false).close();
    QSqlDatabase::removeDatabase(d->nome);
    // The name goes back only after the connection is removed, or another reader could take it
    // while it is still registered.
    nomes().devolver(d->nome);
    delete d;
}

void Leitor::interromper()
{
    QMutexLocker trava(&d->trava);
    if (d->mysql)
        mariadb_cancel(d->mysql);
}

void Leitor::ler(const QString &sql, const QVariantList &valores, int porBloco,
                 const std::function<bool(Bloco &&)> &receber)
{
    MYSQL_STMT *s = mysql_stmt_init(d->mysql);
    if (!s)
        throw erroDaBiblioteca(mysql_errno(d->mysql), mysql_error(d->mysql), d->host);
    auto fechar = qScopeGuard([s] { mysql_stmt_close(s); });
    const auto falha = [&] { return erroDaBiblioteca(mysql_stmt_errno(s), mysql_stmt_error(s), d->host); };
    const QByteArray texto = sql.toUtf8();
    if (mysql_stmt_prepare(s, texto.constData(), texto.size()) != 0)
        throw falha();
    // The library reads one bind entry per marker, so a shorter list would make it read past the
    // end of the array.
    if (mysql_stmt_param_count(s) != unsigned(valores.size()))
        throw Conexao::ErroBanco(QStringLiteral("A leitura tem %1 valores para %2 marcadores.")
                                     .arg(valores.size())
                                     .arg(mysql_stmt_param_count(s)));

    // The values: texts as UTF-8, whole numbers as numbers, NULL as NULL.
    std::vector<MYSQL_BIND> parametros(valores.size());
    // Sized once and never resized: the binds point into these elements until the statement has
    // run.
    std::vector<QByteArray> textos(valores.size());
    std::vector<long long> numeros(valores.size());
    std::vector<unsigned long> tamanhos(valores.size());
    for (qsizetype i = 0; i < valores.size(); ++i) {
        const QVariant &v = valores.at(i);
        MYSQL_BIND &b = parametros[i];
        b = {};
        if (v.isNull()) {
            b.buffer_type = MYSQL_TYPE_NULL;
        } else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong ||
                   v.typeId() == QMetaType::UInt || v.typeId() == QMetaType::Short) {
            numeros[i] = v.toLongLong();
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = &numeros[i];
        } else {
            // Any other type, such as a double or a date, travels as its text and the server
            // converts it.
            textos[i] = v.toString().toUtf8();
            tamanhos[i] = textos[i].size();
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = textos[i].data();
            b.buffer_length = tamanhos[i];
            b.length = &tamanhos[i];
        }
    }
    if (!parametros.empty() && mysql_stmt_bind_param(s, parametros.data()) != 0)
        throw falha();
    if (mysql_stmt_execute(s) != 0)
        throw falha();

    MYSQL_RES *meta = mysql_stmt_result_metadata(s);
    if (!meta)
        throw falha();
    const unsigned int colunas = mysql_num_fields(meta);
    const MYSQL_FIELD *campos = mysql_fetch_fields(meta);
    // Every cell as text, into a buffer as wide as its column (up to kMaiorBuffer).
    std::vector<MYSQL_BIND> celulas(colunas);
    std::vector<QByteArray> buffers(colunas);
    std::vector<unsigned long> comprimentos(colunas);
    std::vector<my_bool> nulos(colunas), cortados(colunas);
    for (unsigned int c = 0; c < colunas; ++c) {
        // A column reported as 4000 bytes wide gets 4001, one of 65535 gets 4097; the extra byte
        // leaves room for a terminator.
        const unsigned long largura = std::clamp<unsigned long>(campos[c].length, 1, kMaiorBuffer);
        buffers[c].resize(qsizetype(largura) + 1);
        MYSQL_BIND &b = celulas[c];
        b = {};
        b.buffer_type = MYSQL_TYPE_STRING;
        b.buffer = buffers[c].data();
        b.buffer_length = largura + 1;
        b.length = &comprimentos[c];
        b.is_null = &nulos[c];
        b.error = &cortados[c];
    }
    mysql_free_result(meta);
    if (mysql_stmt_bind_result(s, celulas.data()) != 0)
        throw falha();

    // The rows as they come: nothing is stored by the library (no mysql_stmt_store_result).
    // Each block is reserved as long as the rows before were, on average.
    qsizetype porLinha = 12 * qsizetype(colunas);
    Bloco bloco{int(colunas)};
    // With no rows seen yet, 12 bytes a cell are assumed: 3 columns and 500 rows reserve 18000
    // bytes and 1500 ends.
    bloco.reservar(porBloco, porLinha);
    QByteArray longo;
    for (;;) {
        const int r = mysql_stmt_fetch(s);
        if (r == MYSQL_NO_DATA)
            break;
        if (r == 1)
            throw falha();
        for (unsigned int c = 0; c < colunas; ++c) {
            // Truncation is reported for the row as a whole, so each cell's own flag tells which
            // ones to fetch again, from offset 0, at their real length.
            if (r == MYSQL_DATA_TRUNCATED && cortados[c] && !nulos[c]) {
                longo.resize(qsizetype(comprimentos[c]));
                MYSQL_BIND inteiro = {};
                inteiro.buffer_type = MYSQL_TYPE_STRING;
                inteiro.buffer = longo.data();
                inteiro.buffer_length = comprimentos[c];
                if (mysql_stmt_fetch_column(s, &inteiro, c, 0) != 0)
                    throw falha();
                bloco.acrescentar(longo.constData(), longo.size(), false);
                continue;
            }
            // For a NULL the length may be left from an earlier row; it does no harm, since a null
            // cell's bytes are not added.
            bloco.acrescentar(buffers[c].constData(), qsizetype(comprimentos[c]), nulos[c]);
        }
        if (bloco.linhas() == porBloco) {
            // The average row plus a sixteenth plus 4: 10000 bytes in 100 rows give 100 + 6 + 4 =
            // 110. It is taken before the block is handed over and replaced by an empty one.
            porLinha = bloco.bytes() / porBloco + bloco.bytes() / porBloco / 16 + 4;
            bloco.ajustar();
            if (!receber(std::exchange(bloco, Bloco{int(colunas)}))) {
                // The rows left would all be read to close the statement: the connection is
                // cut instead, and this reader is done.
                mariadb_cancel(d->mysql);
                return;
            }
            bloco.reservar(porBloco, porLinha);
        }
    }
    // The last, shorter block. Its answer is ignored because nothing is left to stop, and a result
    // without rows never calls the receiver.
    if (bloco.linhas() > 0) {
        bloco.ajustar();
        receber(std::move(bloco));
    }
}

} // namespace LeituraDireta
