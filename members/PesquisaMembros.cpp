#include "PesquisaMembros.h"

#include "Conexao.h"

#include <QDate>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <xlsxwriter.h>

namespace PesquisaMembros {

const QStringList &nomesDosModos()
{
    static const QStringList nomes = {QStringLiteral("Nome"),     QStringLiteral("CPF"),
                                      QStringLiteral("RG"),       QStringLiteral("CNPJ"),
                                      QStringLiteral("IE"),       QStringLiteral("Apelido"),
                                      QStringLiteral("Telefone"), QStringLiteral("Endereço")};
    return nomes;
}

const QStringList &colunasDaLista()
{
    static const QStringList colunas = {
        QStringLiteral("codcli"), QStringLiteral("cliente"),  QStringLiteral("fantasia"),
        QStringLiteral("cnpj"),   QStringLiteral("endereco"), QStringLiteral("bairro"),
        QStringLiteral("cidade"), QStringLiteral("uf"),       QStringLiteral("tel1"),
        QStringLiteral("tel2"),   QStringLiteral("tel3")};
    return colunas;
}

const QStringList &titulosDaLista()
{
    static const QStringList titulos = {
        QStringLiteral("Código"),   QStringLiteral("Cliente"),  QStringLiteral("Fantasia"),
        QStringLiteral("CPF/CNPJ"), QStringLiteral("Endereço"), QStringLiteral("Bairro"),
        QStringLiteral("Cidade"),   QStringLiteral("UF"),       QStringLiteral("Tel 1"),
        QStringLiteral("Tel 2"),    QStringLiteral("Tel 3")};
    return titulos;
}

const QStringList &titulosDaPlanilha()
{
    static const QStringList titulos = {
        QStringLiteral("CNPJ"),      QStringLiteral("CPF"),    QStringLiteral("CLIENTE"),
        QStringLiteral("ENDERECO"),  QStringLiteral("NUMERO"), QStringLiteral("BAIRRO"),
        QStringLiteral("CIDADE"),    QStringLiteral("UF"),     QStringLiteral("CEP"),
        QStringLiteral("TEL1"),      QStringLiteral("TEL2"),   QStringLiteral("TEL3"),
        QStringLiteral("NASCIMENTO")};
    return titulos;
}

const QStringList &colunasDaPlanilha()
{
    static const QStringList colunas = {
        QStringLiteral("cnpj"),        QStringLiteral("cpf"),    QStringLiteral("cliente"),
        QStringLiteral("endereco"),    QStringLiteral("numero"), QStringLiteral("bairro"),
        QStringLiteral("cidade"),      QStringLiteral("uf"),     QStringLiteral("cep"),
        QStringLiteral("tel1"),        QStringLiteral("tel2"),   QStringLiteral("tel3"),
        QStringLiteral("dtnascimento")};
    return colunas;
}

// ---------------------------------------------------------------------------------------------
// Statements

Pesquisa::Pesquisa(Modo modo, const QString &texto, const QString &usuario,
                   const std::optional<QString> &cidade)
    : m_modo(modo)
{
    switch (modo) {
    case Modo::Nome:
        m_colunasBusca = {QStringLiteral("cliente")};
        m_ordem = QStringLiteral("cliente");
        break;
    case Modo::Cpf:
    case Modo::Cnpj:
        m_colunasBusca = {QStringLiteral("cnpj")};
        m_ordem = QStringLiteral("cliente");
        break;
    case Modo::Rg:
    case Modo::Ie:
        m_colunasBusca = {QStringLiteral("rg")};
        m_ordem = QStringLiteral("cliente");
        break;
    case Modo::Apelido:
        m_colunasBusca = {QStringLiteral("fantasia")};
        m_ordem = QStringLiteral("fantasia");
        break;
    case Modo::Telefone:
        m_colunasBusca = {QStringLiteral("tel1"), QStringLiteral("tel2")};
        m_ordem = QStringLiteral("tel1");
        break;
    case Modo::Endereco:
        m_colunasBusca = {QStringLiteral("endereco")};
        m_ordem = QStringLiteral("endereco");
        break;
    }
    m_condicaoBase = QStringLiteral("usuario = ?");
    m_valoresBase = {usuario};
    if (cidade) {
        m_condicaoBase += QStringLiteral(" AND cidade = ?");
        m_valoresBase << *cidade;
    }
    // An empty text puts no condition on the column: a LIKE '%' would leave out the members
    // whose column is empty (NULL).
    if (!texto.isEmpty())
        m_padrao = Conexao::padraoLike(texto, Conexao::Like::Comeca);
    else
        m_colunasBusca = m_colunasBusca.mid(0, 1);
}

// Two conditions joined by OR would read every member of the login; each alternative alone
// runs on its own index, and UNION drops the member that both find.
QString Pesquisa::chaves() const
{
    QStringList partes;
    for (const QString &coluna : m_colunasBusca) {
        QString parte =
            QStringLiteral("SELECT codcli, %1 AS o FROM cadcliente WHERE %2").arg(m_ordem, m_condicaoBase);
        if (!m_padrao.isEmpty())
            parte += QStringLiteral(" AND %1 LIKE ? ESCAPE '!'").arg(coluna);
        partes << parte;
    }
    return partes.join(QStringLiteral(" UNION "));
}

QVariantList Pesquisa::valores() const
{
    QVariantList v;
    for (qsizetype i = 0; i < m_colunasBusca.size(); ++i) {
        v << m_valoresBase;
        if (!m_padrao.isEmpty())
            v << m_padrao;
    }
    return v;
}

QString Pesquisa::sqlContagem() const
{
    return QStringLiteral("SELECT COUNT(*) FROM (%1) u").arg(chaves());
}

QString Pesquisa::sqlLinhas(const QStringList &colunas, bool paginada) const
{
    QStringList selecao;
    for (const QString &c : colunas)
        selecao << QStringLiteral("c.") + c;
    const QString lista = selecao.join(QStringLiteral(", "));
    if (m_colunasBusca.size() == 1 && !paginada) {
        QString sql = QStringLiteral("SELECT %1 FROM cadcliente c WHERE %2").arg(lista, m_condicaoBase);
        if (!m_padrao.isEmpty())
            sql += QStringLiteral(" AND %1 LIKE ? ESCAPE '!'").arg(m_colunasBusca.first());
        return sql + QStringLiteral(" ORDER BY %1, codcli").arg(m_ordem);
    }
    // The keys of one screen come from the index alone; only that screen's rows are read.
    QString interno = QStringLiteral("SELECT codcli, o FROM (%1) u ORDER BY o, codcli").arg(chaves());
    if (paginada)
        interno += QStringLiteral(" LIMIT ? OFFSET ?");
    return QStringLiteral(
               "SELECT %1 FROM (%2) k JOIN cadcliente c ON c.codcli = k.codcli ORDER BY k.o, k.codcli")
        .arg(lista, interno);
}

// ---------------------------------------------------------------------------------------------
// The list's model

ModeloMembros::ModeloMembros(QObject *pai) : QAbstractTableModel(pai) {}

void ModeloMembros::limpar()
{
    beginResetModel();
    m_pesquisa.reset();
    m_linhas.clear();
    m_total = 0;
    endResetModel();
}

void ModeloMembros::pesquisar(const Pesquisa &pesquisa)
{
    limpar();
    QSqlQuery qry(Conexao::banco());
    Conexao::executar(qry, pesquisa.sqlContagem(), pesquisa.valores(), Conexao::Tipo::Leitura);
    const int total = qry.next() ? qry.value(0).toInt() : 0;
    beginResetModel();
    m_pesquisa = pesquisa;
    m_total = total;
    endResetModel();
    if (total > 0)
        ler(LinhasPorLeitura);
}

void ModeloMembros::ler(int quantas)
{
    QSqlQuery qry(Conexao::banco());
    qry.setForwardOnly(true);
    QVariantList valores = m_pesquisa->valores();
    valores << quantas << int(m_linhas.size());
    Conexao::executar(qry, m_pesquisa->sqlLinhas(colunasDaLista(), true), valores, Conexao::Tipo::Leitura);
    QList<QVariantList> novas;
    const int colunas = int(colunasDaLista().size());
    while (qry.next()) {
        QVariantList linha;
        linha.reserve(colunas);
        for (int c = 0; c < colunas; ++c)
            linha << qry.value(c);
        novas << linha;
    }
    // Fewer rows than counted: members deleted since; the list ends where the rows do.
    if (novas.size() < quantas)
        m_total = int(m_linhas.size() + novas.size());
    if (novas.isEmpty())
        return;
    beginInsertRows({}, int(m_linhas.size()), int(m_linhas.size() + novas.size() - 1));
    m_linhas << novas;
    endInsertRows();
}

qint64 ModeloMembros::codigo(int linha) const
{
    if (linha < 0 || linha >= m_linhas.size())
        return -1;
    return m_linhas.at(linha).at(0).toLongLong();
}

int ModeloMembros::rowCount(const QModelIndex &pai) const
{
    return pai.isValid() ? 0 : int(m_linhas.size());
}

int ModeloMembros::columnCount(const QModelIndex &pai) const
{
    return pai.isValid() ? 0 : int(colunasDaLista().size());
}

QVariant ModeloMembros::data(const QModelIndex &indice, int papel) const
{
    if (!indice.isValid() || papel != Qt::DisplayRole || indice.row() >= m_linhas.size())
        return {};
    return m_linhas.at(indice.row()).value(indice.column());
}

QVariant ModeloMembros::headerData(int secao, Qt::Orientation orientacao, int papel) const
{
    if (orientacao == Qt::Horizontal && papel == Qt::DisplayRole)
        return titulosDaLista().value(secao);
    return QAbstractTableModel::headerData(secao, orientacao, papel);
}

bool ModeloMembros::canFetchMore(const QModelIndex &pai) const
{
    return !pai.isValid() && m_pesquisa && m_linhas.size() < m_total;
}

void ModeloMembros::fetchMore(const QModelIndex &pai)
{
    if (!canFetchMore(pai))
        return;
    try {
        ler(LinhasPorLeitura);
    } catch (const std::exception &) {
        // The view asks again on its next scroll; a list that cannot grow ends here.
        m_total = int(m_linhas.size());
    }
}

// ---------------------------------------------------------------------------------------------
// The spreadsheet

namespace {

struct FecharPasta
{
    void operator()(lxw_workbook *w) const
    {
        if (w)
            workbook_close(w);
    }
};

void verificar(lxw_error erro, const char *onde)
{
    if (erro != LXW_NO_ERROR)
        throw std::runtime_error(std::string("Erro ao gravar a planilha (") + onde +
                                 "): " + lxw_strerror(erro));
}

QByteArray textoDaCelula(const QVariant &valor)
{
    if (valor.isNull())
        return {};
    if (valor.typeId() == QMetaType::QDate)
        return valor.toDate().toString(QStringLiteral("dd/MM/yyyy")).toUtf8();
    return valor.toString().toUtf8();
}

} // namespace

int exportarPlanilha(const Pesquisa &pesquisa, const QString &arquivo,
                     const std::function<void(int, int)> &progresso)
{
    if (QFile::exists(arquivo))
        throw std::runtime_error(QStringLiteral("O arquivo %1 já existe.").arg(arquivo).toStdString());

    QSqlQuery contagem(Conexao::banco());
    Conexao::executar(contagem, pesquisa.sqlContagem(), pesquisa.valores(), Conexao::Tipo::Leitura);
    const int total = contagem.next() ? contagem.value(0).toInt() : 0;
    contagem.finish();

    lxw_workbook_options opcoes = {};
    opcoes.constant_memory = LXW_TRUE;
    const QByteArray caminho = QFile::encodeName(arquivo);
    std::unique_ptr<lxw_workbook, FecharPasta> pasta(workbook_new_opt(caminho.constData(), &opcoes));
    if (!pasta)
        throw std::runtime_error(
            QStringLiteral("Não foi possível criar a planilha %1.").arg(arquivo).toStdString());
    lxw_worksheet *folha = workbook_add_worksheet(pasta.get(), nullptr);
    if (!folha)
        throw std::runtime_error("Não foi possível criar a folha da planilha.");

    lxw_format *cabecalho = workbook_add_format(pasta.get());
    format_set_font_name(cabecalho, "Verdana");
    format_set_font_size(cabecalho, 10);
    format_set_bold(cabecalho);
    format_set_italic(cabecalho);
    format_set_font_color(cabecalho, 0xFFFF00);
    format_set_pattern(cabecalho, LXW_PATTERN_SOLID);
    format_set_bg_color(cabecalho, LXW_COLOR_BLACK);

    // Widths in the spreadsheet's character units: A B 12, C D 42, E 12, F 20, G to M 12.
    const double larguras[] = {12, 12, 42, 42, 12, 20, 12, 12, 12, 12, 12, 12, 12};
    for (lxw_col_t c = 0; c < 13; ++c)
        verificar(worksheet_set_column(folha, c, c, larguras[c], nullptr), "largura");

    const QStringList &titulos = titulosDaPlanilha();
    for (int c = 0; c < titulos.size(); ++c)
        verificar(
            worksheet_write_string(folha, 0, lxw_col_t(c), titulos.at(c).toUtf8().constData(), cabecalho),
            "cabeçalho");

    QSqlQuery qry(Conexao::banco());
    qry.setForwardOnly(true);
    Conexao::executar(qry, pesquisa.sqlLinhas(colunasDaPlanilha(), false), pesquisa.valores(),
                      Conexao::Tipo::Leitura);
    int feitas = 0;
    const int colunas = int(colunasDaPlanilha().size());
    while (qry.next()) {
        const auto linha = lxw_row_t(feitas + 1);
        for (int c = 0; c < colunas; ++c) {
            const QByteArray texto = textoDaCelula(qry.value(c));
            if (texto.isEmpty())
                continue;
            // Always a string: a member named "=HYPERLINK(...)" stays a name.
            verificar(worksheet_write_string(folha, linha, lxw_col_t(c), texto.constData(), nullptr),
                      "linha");
        }
        ++feitas;
        if (progresso && feitas % LinhasPorProgresso == 0)
            progresso(feitas, std::max(total, feitas));
    }
    if (qry.lastError().isValid())
        throw Conexao::ErroBanco(qry.lastError().text());
    if (progresso)
        progresso(feitas, std::max(total, feitas));
    verificar(workbook_close(pasta.release()), "fechamento");
    return feitas;
}

} // namespace PesquisaMembros
