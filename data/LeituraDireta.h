#pragma once

#include "Configuracao.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantList>
#include <functional>

// Long reads straight from the client library, on a connection of their own: the rows of a
// statement stream in as the server sends them (the library never stores the whole result)
// and are kept as the bytes they came in, a cell turned into a QString only when it is shown.
namespace LeituraDireta {

// Rows one after another, every cell's bytes (UTF-8) in one array.
class Bloco
{
public:
    explicit Bloco(int colunas = 0) : m_colunas(colunas) {}

    int colunas() const { return m_colunas; }
    int linhas() const { return m_colunas > 0 ? int(m_fins.size() / m_colunas) : 0; }
    qsizetype bytes() const { return m_bytes.size(); }

    // Room for `linhas` rows of about `bytesPorLinha` bytes.
    void reservar(int linhas, qsizetype bytesPorLinha);
    // Gives back what was reserved and not used.
    void ajustar();
    // The cells of a row are added in order, a NULL as a null array.
    void acrescentar(const char *dados, qsizetype tamanho, bool nulo);

    bool nulo(int linha, int coluna) const { return m_fins.at(indice(linha, coluna)) & Nulo; }
    // The cell as text (a null QString for NULL) and as a number (0 for NULL or not a number).
    QString texto(int linha, int coluna) const;
    qint64 numero(int linha, int coluna) const;

private:
    static constexpr quint32 Nulo = 0x80000000u;
    qsizetype indice(int linha, int coluna) const { return qsizetype(linha) * m_colunas + coluna; }
    QByteArrayView celula(int linha, int coluna) const;

    int m_colunas;
    QByteArray m_bytes;
    QList<quint32> m_fins; // where each cell ends in m_bytes; the top bit marks NULL
};

// A connection of its own, opened with `cfg` as Conexao::abrir opens the program's, serving
// the thread that made it only; closed when destroyed. Its name is one no other reader alive
// holds, taken again by a later reader (the connections opened never pile up).
class Leitor
{
public:
    // Throws Conexao::ErroBanco when the connection cannot be opened.
    explicit Leitor(const Configuracao &cfg);
    ~Leitor();
    Leitor(const Leitor &) = delete;
    Leitor &operator=(const Leitor &) = delete;

    // Runs `sql` with `valores` bound in order and hands its rows to `receber` in blocks of
    // up to `porBloco` rows as they arrive; `receber` returns false to stop the reading (the
    // rest is left unread). Throws Conexao::ErroBanco on failure, also after blocks went out.
    void ler(const QString &sql, const QVariantList &valores, int porBloco,
             const std::function<bool(Bloco &&)> &receber);

    // Breaks off a reading running on another thread: its connection is cut at once, and
    // ler() there ends with an error. Safe from any thread while this reader lives.
    void interromper();

private:
    struct Dados;
    Dados *d;
};

} // namespace LeituraDireta
