#include "PesquisaMembros.h"

#include "Conexao.h"
#include "Erro.h"
#include "RegrasTexto.h"

#include <QDate>
#include <QFile>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <memory>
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
    QStringList busca;
    switch (modo) {
    case Modo::Nome:
        busca = {QStringLiteral("cliente")};
        m_ordem = QStringLiteral("cliente");
        break;
    case Modo::Cpf:
    case Modo::Cnpj:
        busca = {QStringLiteral("cnpj")};
        m_ordem = QStringLiteral("cliente");
        break;
    case Modo::Rg:
    case Modo::Ie:
        busca = {QStringLiteral("rg")};
        m_ordem = QStringLiteral("cliente");
        break;
    case Modo::Apelido:
        busca = {QStringLiteral("fantasia")};
        m_ordem = QStringLiteral("fantasia");
        break;
    case Modo::Telefone:
        busca = {QStringLiteral("tel1"), QStringLiteral("tel2")};
        m_ordem = QStringLiteral("tel1");
        break;
    case Modo::Endereco:
        busca = {QStringLiteral("endereco")};
        m_ordem = QStringLiteral("endereco");
        break;
    }
    Parte base;
    base.condicao = QStringLiteral("usuario = ?");
    base.valores = {usuario};
    if (cidade) {
        base.condicao += QStringLiteral(" AND cidade = ?");
        base.valores << *cidade;
    }
    // What the column must begin with. A phone is looked for by the digits typed, whatever
    // the mask: the beginnings of its masked forms, with and without the ninth digit.
    QVariantList padroes;
    if (modo == Modo::Telefone) {
        for (const QString &inicio : RegrasTexto::InicioDoTelefone(RegrasTexto::DigitosDoTelefone(texto)))
            padroes << Conexao::padraoLike(inicio, Conexao::Like::Comeca);
    } else if (!texto.isEmpty()) {
        padroes << Conexao::padraoLike(texto, Conexao::Like::Comeca);
    }
    // An empty text (or a phone without a digit) puts no condition on the column: a LIKE '%'
    // would leave out the members whose column is empty (NULL).
    if (padroes.isEmpty()) {
        // With a city the server would rather walk the order's index reading every member of
        // the login to find those of the city; the city's own members are few.
        base.materializar = cidade.has_value();
        m_partes = {base};
        return;
    }
    QString antes; // the alternatives already taken, so that no member comes twice
    QVariantList valoresAntes;
    for (const QString &coluna : busca) {
        // Several beginnings are ranges of the same index.
        QStringList comeca;
        for (qsizetype i = 0; i < padroes.size(); ++i)
            comeca << QStringLiteral("%1 LIKE ? ESCAPE '!'").arg(coluna);
        Parte p = base;
        p.condicao +=
            QStringLiteral(" AND ") +
            (comeca.size() == 1 ? comeca.first()
                                : QLatin1Char('(') + comeca.join(QStringLiteral(" OR ")) + QLatin1Char(')'));
        p.valores << padroes;
        if (!antes.isEmpty()) {
            p.condicao += antes;
            p.valores << valoresAntes;
        }
        // A prefix on another column than the order's, or within a city: the few members
        // found are read first and sorted, instead of walking the order's index.
        p.materializar = cidade.has_value() || coluna != m_ordem;
        if (comeca.size() == 1)
            antes += QStringLiteral(" AND (%1 IS NULL OR %1 NOT LIKE ? ESCAPE '!')").arg(coluna);
        else
            antes += QStringLiteral(" AND (%1 IS NULL OR NOT (%2))")
                         .arg(coluna, comeca.join(QStringLiteral(" OR ")));
        valoresAntes << padroes;
        m_partes << p;
    }
}

namespace {

// The members after `depois` in the order (column, codcli): NULLs come first, as the index
// and ORDER BY put them. Written as ranges of the order's index.
QString condicaoDepois(const QString &coluna, const Pesquisa::Depois &depois)
{
    if (depois.ordem.isNull())
        return QStringLiteral(" AND ((%1 IS NULL AND codcli > ?) OR %1 IS NOT NULL)").arg(coluna);
    return QStringLiteral(" AND (%1 > ? OR (%1 = ? AND codcli > ?))").arg(coluna);
}

QVariantList valoresDepois(const Pesquisa::Depois &depois)
{
    if (depois.ordem.isNull())
        return {depois.codigo};
    return {depois.ordem, depois.ordem, depois.codigo};
}

} // namespace

QString Pesquisa::chaves(const Parte &parte, const std::optional<Depois> &depois) const
{
    return QStringLiteral("SELECT codcli, %1 AS o FROM cadcliente WHERE %2%3")
        .arg(m_ordem, parte.condicao, depois ? condicaoDepois(m_ordem, *depois) : QString());
}

QVariantList Pesquisa::valores(const std::optional<Depois> &depois) const
{
    QVariantList v;
    for (const Parte &p : m_partes) {
        v << p.valores;
        if (depois)
            v << valoresDepois(*depois);
    }
    return v;
}

QString Pesquisa::sqlContagem() const
{
    QStringList contagens;
    for (const Parte &p : m_partes)
        contagens << QStringLiteral("(SELECT COUNT(*) FROM cadcliente WHERE %1)").arg(p.condicao);
    return QStringLiteral("SELECT ") + contagens.join(QStringLiteral(" + "));
}

QString Pesquisa::sqlLinhas(const QStringList &colunas, int quantas,
                            const std::optional<Depois> &depois) const
{
    QStringList selecao;
    for (const QString &c : colunas)
        selecao << QStringLiteral("c.") + c;
    const QString lista = selecao.join(QStringLiteral(", "));
    const QString ordem = QStringLiteral(" ORDER BY o, codcli");
    if (quantas < 0) {
        if (m_partes.size() == 1)
            return QStringLiteral("SELECT %1 FROM cadcliente c WHERE %2%3 ORDER BY %4, codcli")
                .arg(lista, m_partes.first().condicao, depois ? condicaoDepois(m_ordem, *depois) : QString(),
                     m_ordem);
        QStringList partes;
        for (const Parte &p : m_partes)
            partes << chaves(p, depois);
        return QStringLiteral(
                   "SELECT %1 FROM (%2) k JOIN cadcliente c ON c.codcli = k.codcli ORDER BY k.o, k.codcli")
            .arg(lista, partes.join(QStringLiteral(" UNION ALL ")));
    }
    // The keys of one screen come from the indexes; only that screen's rows are read.
    // Page sizes are the program's own numbers, written into the text.
    const QString limite = QStringLiteral(" LIMIT %1").arg(quantas);
    QString interno;
    if (m_partes.size() == 1) {
        const Parte &p = m_partes.first();
        // The order's index gives the screen's members as they are: read straight.
        if (!p.materializar)
            return QStringLiteral("SELECT %1 FROM cadcliente c WHERE %2%3 ORDER BY %4, codcli%5")
                .arg(lista, p.condicao, depois ? condicaoDepois(m_ordem, *depois) : QString(), m_ordem,
                     limite);
        // A derived table with a LIMIT is read on its own, never merged into the sort.
        interno =
            QStringLiteral("SELECT codcli, o FROM (%1 LIMIT 18446744073709551615) m").arg(chaves(p, depois)) +
            ordem + limite;
    } else {
        // Each alternative gives at most a screen, in order.
        QStringList partes;
        for (const Parte &p : m_partes)
            partes << QStringLiteral("(%1%2%3)").arg(chaves(p, depois), ordem, limite);
        interno =
            QStringLiteral("SELECT codcli, o FROM (%1) u").arg(partes.join(QStringLiteral(" UNION ALL "))) +
            ordem + limite;
    }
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
    m_telas.clear();
    m_inicioDaTela.clear();
    m_codigos.clear();
    m_depois.reset();
    m_colunaDaOrdem = -1;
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
    m_colunaDaOrdem = int(colunasDaLista().indexOf(pesquisa.colunaDaOrdem()));
    m_total = total;
    endResetModel();
    if (total > 0)
        ler(LinhasPorLeitura);
}

void ModeloMembros::ler(int quantas)
{
    QSqlQuery qry(Conexao::banco());
    qry.setForwardOnly(true);
    Conexao::executar(qry, m_pesquisa->sqlLinhas(colunasDaLista(), quantas, m_depois),
                      m_pesquisa->valores(m_depois), Conexao::Tipo::Leitura);
    const int colunas = int(colunasDaLista().size());
    Tela tela;
    tela.fins.reserve(quantas * (colunas - 1));
    tela.nulos.reserve(quantas * (colunas - 1));
    // As long as the rows read so far: the screen's text is written once, never moved.
    tela.texto.reserve(quantas * (m_caracteresPorLinha + m_caracteresPorLinha / 8 + 8));
    QList<qint64> codigos;
    codigos.reserve(quantas);
    QVariant ordem; // the last row's
    while (qry.next()) {
        codigos << qry.value(0).toLongLong();
        for (int c = 1; c < colunas; ++c) {
            const QVariant valor = qry.value(c);
            tela.nulos << valor.isNull();
            tela.texto += valor.toString();
            tela.fins << qint32(tela.texto.size());
            if (c == m_colunaDaOrdem)
                ordem = valor;
        }
    }
    // Fewer rows than counted: members deleted since; the list ends where the rows do.
    const int lidas = int(m_codigos.size());
    if (codigos.size() < quantas)
        m_total = int(lidas + codigos.size());
    if (codigos.isEmpty())
        return;
    m_caracteresPorLinha = std::max<qsizetype>(m_caracteresPorLinha, tela.texto.size() / codigos.size());
    // A screen shorter than asked (the last one) gives back what it did not use.
    if (tela.texto.capacity() > tela.texto.size() + tela.texto.size() / 4)
        tela.texto.squeeze();
    if (codigos.size() < quantas) {
        tela.fins.squeeze();
        tela.nulos.squeeze();
    }
    beginInsertRows({}, lidas, int(lidas + codigos.size() - 1));
    m_inicioDaTela << lidas;
    m_telas << std::move(tela);
    m_codigos << codigos;
    m_depois = Pesquisa::Depois{ordem, m_codigos.last()};
    endInsertRows();
}

QVariant ModeloMembros::celula(int linha, int coluna) const
{
    if (coluna == 0)
        return m_codigos.at(linha);
    const auto depois = std::upper_bound(m_inicioDaTela.cbegin(), m_inicioDaTela.cend(), linha);
    const qsizetype t = depois - m_inicioDaTela.cbegin() - 1;
    const Tela &tela = m_telas.at(t);
    const qsizetype texto = (linha - m_inicioDaTela.at(t)) * (colunasDaLista().size() - 1) + coluna - 1;
    if (tela.nulos.at(texto))
        return {};
    const qint32 inicio = texto == 0 ? 0 : tela.fins.at(texto - 1);
    return tela.texto.mid(inicio, tela.fins.at(texto) - inicio);
}

qint64 ModeloMembros::codigo(int linha) const
{
    if (linha < 0 || linha >= m_codigos.size())
        return -1;
    return m_codigos.at(linha);
}

int ModeloMembros::rowCount(const QModelIndex &pai) const
{
    return pai.isValid() ? 0 : int(m_codigos.size());
}

int ModeloMembros::columnCount(const QModelIndex &pai) const
{
    return pai.isValid() ? 0 : int(colunasDaLista().size());
}

QVariant ModeloMembros::data(const QModelIndex &indice, int papel) const
{
    if (!indice.isValid() || papel != Qt::DisplayRole || indice.row() >= m_codigos.size() ||
        indice.column() >= colunasDaLista().size())
        return {};
    return celula(indice.row(), indice.column());
}

QVariant ModeloMembros::headerData(int secao, Qt::Orientation orientacao, int papel) const
{
    if (orientacao == Qt::Horizontal && papel == Qt::DisplayRole)
        return titulosDaLista().value(secao);
    return QAbstractTableModel::headerData(secao, orientacao, papel);
}

bool ModeloMembros::canFetchMore(const QModelIndex &pai) const
{
    return !pai.isValid() && m_pesquisa && m_codigos.size() < m_total;
}

void ModeloMembros::fetchMore(const QModelIndex &pai)
{
    if (!canFetchMore(pai))
        return;
    try {
        ler(std::clamp(int(m_codigos.size()), LinhasPorLeitura, LinhasPorLeituraMaxima));
    } catch (const std::exception &) {
        // The view asks again on its next scroll; a list that cannot grow ends here.
        m_total = int(m_codigos.size());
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
        throw Erro(QStringLiteral("Erro ao gravar a planilha (%1): %2")
                       .arg(QString::fromUtf8(onde), QString::fromUtf8(lxw_strerror(erro))));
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
        throw Erro(QStringLiteral("O arquivo %1 já existe.").arg(arquivo));

    QSqlQuery contagem(Conexao::banco());
    Conexao::executar(contagem, pesquisa.sqlContagem(), pesquisa.valores(), Conexao::Tipo::Leitura);
    const int total = contagem.next() ? contagem.value(0).toInt() : 0;
    contagem.finish();

    // Members' personal data: the file is made its owner's alone (0600) before a byte goes in;
    // the writer keeps the mode of the file it fills. A failed export leaves no file.
    {
        QFile privado(arquivo);
        if (!privado.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
            !privado.setPermissions(PermissoesPrivadas))
            throw Erro(QStringLiteral("Não foi possível criar a planilha %1: %2")
                           .arg(arquivo, privado.errorString()));
    }
    auto remover = qScopeGuard([&arquivo] { QFile::remove(arquivo); });

    lxw_workbook_options opcoes = {};
    opcoes.constant_memory = LXW_TRUE;
    const QByteArray caminho = QFile::encodeName(arquivo);
    std::unique_ptr<lxw_workbook, FecharPasta> pasta(workbook_new_opt(caminho.constData(), &opcoes));
    if (!pasta)
        throw Erro(QStringLiteral("Não foi possível criar a planilha %1.").arg(arquivo));
    lxw_worksheet *folha = workbook_add_worksheet(pasta.get(), nullptr);
    if (!folha)
        throw Erro(QStringLiteral("Não foi possível criar a folha da planilha."));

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
    Conexao::executar(qry, pesquisa.sqlLinhas(colunasDaPlanilha()), pesquisa.valores(),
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
        throw Conexao::erroDoDriver(qry.lastError());
    if (progresso)
        progresso(feitas, std::max(total, feitas));
    verificar(workbook_close(pasta.release()), "fechamento");
    remover.dismiss();
    return feitas;
}

} // namespace PesquisaMembros
