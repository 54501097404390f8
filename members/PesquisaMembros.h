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

    Modo modo() const { return m_modo; }

    // "SELECT COUNT(*) ..." of the members found.
    QString sqlContagem() const;
    // The `colunas` (names of cadcliente, never the operator's) of the members found, in
    // order: all of them, or with `quantas` >= 0 that many from the position `inicio`.
    QString sqlLinhas(const QStringList &colunas, int quantas = -1, int inicio = 0) const;
    // The values every statement above binds, in order.
    QVariantList valores() const;

private:
    struct Parte
    {
        QString condicao;
        QVariantList valores;
        bool materializar = false;
    };
    QString chaves(const Parte &parte) const;

    Modo m_modo;
    QString m_ordem;
    QList<Parte> m_partes; // one, or two that never find the same member ("Telefone")
};

// The columns of the list grid, in order, and their titles.
const QStringList &colunasDaLista();
const QStringList &titulosDaLista();

// The list grid's model: the total is counted at once, the rows are read a screen at a time
// as the view asks for them (fetchMore), so a list of hundreds of thousands of members opens
// as fast as a short one. Statements go through Conexao::executar.
class ModeloMembros : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit ModeloMembros(QObject *pai = nullptr);

    static constexpr int LinhasPorLeitura = 200;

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
    void ler(int quantas);

    std::optional<Pesquisa> m_pesquisa;
    QList<QVariantList> m_linhas;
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
