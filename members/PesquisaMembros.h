#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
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
    // so that the last screen of a long list costs what the first does.
    QString sqlLinhas(const QStringList &colunas, int quantas = -1,
                      const std::optional<Depois> &depois = std::nullopt) const;
    // The values every statement above binds, in order (sqlLinhas with the same `depois`).
    QVariantList valores(const std::optional<Depois> &depois = std::nullopt) const;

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

// The list grid's model: the total is counted at once, the rows are read a screen at a time
// as the view asks for them (fetchMore), so a list of hundreds of thousands of members opens
// as fast as a short one; each screen begins where the one before ended, and the rows read
// are kept as text, a screen in one block, so that reading the list to its end costs time
// and memory in proportion to its length. Statements go through Conexao::executar.
class ModeloMembros : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit ModeloMembros(QObject *pai = nullptr);

    // The first screen; each one after reads as many rows as the list holds already, up to
    // LinhasPorLeituraMaxima, so that an operator going down a long list waits for few reads
    // and a short look reads little.
    static constexpr int LinhasPorLeitura = 200;
    static constexpr int LinhasPorLeituraMaxima = 20000;

    // Runs the search: counts, then reads the first screen. The former result is emptied
    // first, so that a failing statement (ErroBanco) leaves an empty list.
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
    void fetchMore(const QModelIndex &pai = {}) override;

private:
    // The rows of one screen: the texts of its cells one after another, where each ends, and
    // which are NULL (the member code, column 0, is kept apart as a number).
    struct Tela
    {
        QString texto;
        QList<qint32> fins; // (rows x text columns), the end of each cell in `texto`
        QList<bool> nulos;
    };

    void ler(int quantas);
    QVariant celula(int linha, int coluna) const;

    std::optional<Pesquisa> m_pesquisa;
    QList<Tela> m_telas;
    QList<int> m_inicioDaTela;                // the first row of each screen
    QList<qint64> m_codigos;                  // one per row read
    std::optional<Pesquisa::Depois> m_depois; // where the next screen begins
    int m_colunaDaOrdem = -1;                 // of colunasDaLista()
    qsizetype m_caracteresPorLinha = 160;     // the most of a screen read, on average per row
    int m_total = 0;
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
