#pragma once

#include "LeituraDireta.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

// Finding an organisation's members in cadcliente, a screen at a time, and writing what was
// found to a spreadsheet. No widgets: the member window and the benchmarks share it.
namespace PesquisaMembros {

// The search modes, in the order of the "Filtros" group.
enum class Modo { Nome, Cpf, Rg, Cnpj, Ie, Apelido, Telefone, Endereco };
const QStringList &nomesDosModos(); // "Nome", "CPF", ... "Endereço"

// One search, ready to run in any shape: its text and its bound values travel together.
//
// Members are those of `usuario` (and of `cidade` when given) whose column of the mode begins
// with `texto` (typed '%' and '_' stand for themselves); an empty text finds all of them.
// "Telefone" looks at tel1 and tel2, never at tel3, for the digits of the text, whatever the
// mask typed or stored, in the number's form with or without its ninth digit
// (RegrasTexto::InicioDoTelefone). Every shape orders by the mode's column,
// then by the member code, so that screens read one after another never skip or repeat a row.
class Pesquisa
{
public:
    Pesquisa(Modo modo, const QString &texto, const QString &usuario,
             const std::optional<QString> &cidade = std::nullopt);

    // Where a screen begins: after the member of that value of the order column and code
    // (the last member of the screen before).
    struct Depois
    {
        QVariant ordem;
        qint64 codigo = 0;
    };

    Modo modo() const { return m_modo; }
    // The column of cadcliente the members are ordered by (then by codcli).
    const QString &colunaDaOrdem() const { return m_ordem; }

    // "SELECT COUNT(*) ..." of the members found.
    QString sqlContagem() const;
    // The `colunas` (names of cadcliente, never the operator's) of the members found, in
    // order: all of them, or with `quantas` >= 0 the first `quantas` (after `depois`, when
    // given). A screen is found from where the one before ended, through the order's index,
    // so that the last screen of a long list costs what the first does. With `ate` (only
    // when divisivel()), the members up to that one, inclusive.
    QString sqlLinhas(const QStringList &colunas, int quantas = -1,
                      const std::optional<Depois> &depois = std::nullopt,
                      const std::optional<Depois> &ate = std::nullopt) const;
    // The values every statement above binds, in order (sqlLinhas with the same `depois`
    // and `ate`).
    QVariantList valores(const std::optional<Depois> &depois = std::nullopt,
                         const std::optional<Depois> &ate = std::nullopt) const;

    // True when the members found are one range of the order's index, so that the keys alone
    // tell where a part of the list begins, and parts can be read at the same time.
    bool divisivel() const;
    // The order column's value and the code (as Depois) of the member `pular` places after
    // `depois` (after the list's start without it), read from the order's index alone; no
    // row when the list ends before. Only when divisivel(); binds valores(depois).
    QString sqlMarco(int pular, const std::optional<Depois> &depois) const;

private:
    struct Parte
    {
        QString condicao;
        QVariantList valores;
        bool materializar = false;
    };
    QString chaves(const Parte &parte, const std::optional<Depois> &depois) const;

    Modo m_modo;
    QString m_ordem;
    QList<Parte> m_partes; // one, or two that never find the same member ("Telefone")
};

// The columns of the list grid, in order, and their titles.
const QStringList &colunasDaLista();
const QStringList &titulosDaLista();

// The list grid's model. The total is counted at once and the first screen read with it, so
// a list of hundreds of thousands of members opens as fast as a short one. When the view asks
// for more (scrolling past the first screen), the rest of the list is read in the background:
// in up to PartesDaLeitura parts at the same time, each on a connection of its own
// (LeituraDireta), rows streamed as the server sends them and kept as their bytes, a cell
// made text only when the grid shows it. The view gets the rows in order, as many as have
// come each time it asks; the window goes on painting meanwhile. The first screen's
// statements go through Conexao::executar.
class ModeloMembros : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int LinhasPorLeitura = 200;
    // The rest of a list is read in parts of at least `linhasPorParte` rows, at most
    // PartesDaLeitura of them (one only when the search is not divisivel()), handed over in
    // blocks of LinhasPorBloco.
    static constexpr int PartesDaLeitura = 4;
    static constexpr int LinhasPorParte = 20000;
    static constexpr int LinhasPorBloco = 2000;
    // When a part fails, the rest is read on the program's connection in screens as long as
    // the list read so far, up to LinhasPorTela rows.
    static constexpr int LinhasPorTela = 20000;

    explicit ModeloMembros(QObject *pai = nullptr, int linhasPorParte = LinhasPorParte);
    ~ModeloMembros() override;

    // Runs the search: counts, then reads the first screen. The former result (and its
    // reading) is dropped first, so that a failing statement (ErroBanco) leaves an empty list.
    void pesquisar(const Pesquisa &pesquisa);
    void limpar();

    const std::optional<Pesquisa> &pesquisa() const { return m_pesquisa; }
    int total() const { return m_total; }
    // The member code of a row.
    qint64 codigo(int linha) const;

    int rowCount(const QModelIndex &pai = {}) const override;
    int columnCount(const QModelIndex &pai = {}) const override;
    QVariant data(const QModelIndex &indice, int papel = Qt::DisplayRole) const override;
    QVariant headerData(int secao, Qt::Orientation orientacao, int papel = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &pai = {}) const override;
    // Starts the reading of the rest at the first call; hands the view the rows come since
    // the last call, waiting up to 10 ms for the next block when none has come yet (a block
    // that comes later is handed over when it comes).
    void fetchMore(const QModelIndex &pai = {}) override;

private:
    struct Leitura;

    void acrescentar(QList<LeituraDireta::Bloco> &&blocos);
    void iniciarLeitura();
    void lerTela(int quantas);
    void receber(bool esperar);
    void pararLeitura();
    const LeituraDireta::Bloco &blocoDa(int linha, int &linhaNoBloco) const;

    std::optional<Pesquisa> m_pesquisa;
    QList<LeituraDireta::Bloco> m_blocos; // codcli first, then the other columns of the list
    QList<int> m_inicioDoBloco;           // the first row of each block
    int m_linhas = 0;
    std::optional<Pesquisa::Depois> m_depois; // where the reading of the rest begins
    bool m_emTelas = false;   // a part failed: the rest comes in screens on the program's connection
    int m_colunaDaOrdem = -1; // of colunasDaLista()
    int m_total = 0;
    int m_linhasPorParte;
    std::shared_ptr<Leitura> m_leitura; // while the rest is being read
};

// The spreadsheet of the members found: an .xlsx written row by row (constant memory) to
// `arquivo`, which must not exist yet. Header A1:M1 "CNPJ" ... "NASCIMENTO" in Verdana 10
// bold italic, yellow on black; the column widths of the sheet; one row per member, every
// cell a string (a text that looks like a formula stays a text), dates as dd/mm/yyyy.
// `progresso(feitas, total)` is called every few hundred rows and at the end.
// Throws Erro (ErroBanco for the database) when something fails.
// Returns the number of members written.
int exportarPlanilha(const Pesquisa &pesquisa, const QString &arquivo,
                     const std::function<void(int, int)> &progresso = {});

// The header texts and the columns of cadcliente behind them.
const QStringList &titulosDaPlanilha();
const QStringList &colunasDaPlanilha();

// How often the export reports its progress.
inline constexpr int LinhasPorProgresso = 500;

} // namespace PesquisaMembros
