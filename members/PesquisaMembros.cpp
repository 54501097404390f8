#include "PesquisaMembros.h"

#include "Conexao.h"
#include "Configuracao.h"
#include "Erro.h"
#include "RegrasTexto.h"

#include <QDate>
#include <QFile>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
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

// The members up to `ate` in the same order, inclusive; the same values as valoresDepois.
QString condicaoAte(const QString &coluna, const Pesquisa::Depois &ate)
{
    if (ate.ordem.isNull())
        return QStringLiteral(" AND (%1 IS NULL AND codcli <= ?)").arg(coluna);
    return QStringLiteral(" AND (%1 IS NULL OR %1 < ? OR (%1 = ? AND codcli <= ?))").arg(coluna);
}

} // namespace

QString Pesquisa::chaves(const Parte &parte, const std::optional<Depois> &depois) const
{
    return QStringLiteral("SELECT codcli, %1 AS o FROM cadcliente WHERE %2%3")
        .arg(m_ordem, parte.condicao, depois ? condicaoDepois(m_ordem, *depois) : QString());
}

QVariantList Pesquisa::valores(const std::optional<Depois> &depois, const std::optional<Depois> &ate) const
{
    QVariantList v;
    for (const Parte &p : m_partes) {
        v << p.valores;
        if (depois)
            v << valoresDepois(*depois);
        if (ate)
            v << valoresDepois(*ate);
    }
    return v;
}

bool Pesquisa::divisivel() const
{
    return m_partes.size() == 1 && !m_partes.first().materializar;
}

QString Pesquisa::sqlMarco(int pular, const std::optional<Depois> &depois) const
{
    Q_ASSERT(divisivel());
    return QStringLiteral(
               "SELECT %1, codcli FROM cadcliente WHERE %2%3 ORDER BY %1, codcli LIMIT 1 OFFSET %4")
        .arg(m_ordem, m_partes.first().condicao, depois ? condicaoDepois(m_ordem, *depois) : QString())
        .arg(pular);
}

QString Pesquisa::sqlContagem() const
{
    QStringList contagens;
    for (const Parte &p : m_partes)
        contagens << QStringLiteral("(SELECT COUNT(*) FROM cadcliente WHERE %1)").arg(p.condicao);
    return QStringLiteral("SELECT ") + contagens.join(QStringLiteral(" + "));
}

QString Pesquisa::sqlLinhas(const QStringList &colunas, int quantas, const std::optional<Depois> &depois,
                            const std::optional<Depois> &ate) const
{
    Q_ASSERT(!ate || divisivel());
    const QString limites = (depois ? condicaoDepois(m_ordem, *depois) : QString()) +
                            (ate ? condicaoAte(m_ordem, *ate) : QString());
    QStringList selecao;
    for (const QString &c : colunas)
        selecao << QStringLiteral("c.") + c;
    const QString lista = selecao.join(QStringLiteral(", "));
    const QString ordem = QStringLiteral(" ORDER BY o, codcli");
    if (quantas < 0) {
        if (m_partes.size() == 1)
            return QStringLiteral("SELECT %1 FROM cadcliente c WHERE %2%3 ORDER BY %4, codcli")
                .arg(lista, m_partes.first().condicao, limites, m_ordem);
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
                .arg(lista, p.condicao, limites, m_ordem, limite);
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

// The reading of the rest of a list: one thread per part, each with its own connection. Part
// i begins after the member where part i-1 ends; each part but the last finds where the next
// one begins (sqlMarco) before it reads its own rows, so the parts start one after the other
// and then run at the same time. Everything below `trava` is shared with those threads.
struct ModeloMembros::Leitura
{
    struct Parte
    {
        bool temInicio = false; // `inicio` is known (or the list ended before the part)
        bool vazia = false;     // the list ends before this part
        std::optional<Pesquisa::Depois> inicio;
        std::deque<LeituraDireta::Bloco> prontos;
        bool fim = false;
        std::exception_ptr erro;
        LeituraDireta::Leitor *leitor = nullptr;
    };

    std::mutex trava;
    std::condition_variable sinal;
    std::vector<Parte> partes;
    qsizetype atual = 0; // the part the model takes rows from
    bool parar = false;
    // Set by the model when it asked for rows and got none: the next block is announced.
    std::atomic<bool> pedido = false;
    std::vector<std::thread> linhas;

    void ler(int parte, const Configuracao &cfg, const Pesquisa &pesquisa, int linhasPorParte,
             const std::function<void()> &avisar);
    // Under `trava`: the parts after `parte` that wait for their beginning get none.
    void semInicioDepois(qsizetype parte);
};

void ModeloMembros::Leitura::semInicioDepois(qsizetype parte)
{
    for (qsizetype j = parte + 1; j < qsizetype(partes.size()); ++j) {
        if (!partes[j].temInicio) {
            partes[j].temInicio = true;
            partes[j].vazia = true;
        }
    }
    sinal.notify_all();
}

void ModeloMembros::Leitura::ler(int parte, const Configuracao &cfg, const Pesquisa &pesquisa,
                                 int linhasPorParte, const std::function<void()> &avisar)
{
    try {
        LeituraDireta::Leitor leitor(cfg);
        // Unknown to pararLeitura() before the reader goes, however this part ends.
        const auto solto = qScopeGuard([&] {
            std::lock_guard t(trava);
            partes[parte].leitor = nullptr;
        });
        std::optional<Pesquisa::Depois> inicio;
        {
            std::unique_lock t(trava);
            if (parar)
                throw Erro(QStringLiteral("Leitura interrompida."));
            partes[parte].leitor = &leitor;
            sinal.wait(t, [&] { return parar || partes[parte].temInicio; });
            if (parar || partes[parte].vazia) {
                partes[parte].fim = true;
                semInicioDepois(parte);
                return;
            }
            inicio = partes[parte].inicio;
        }
        // The next part begins after the last member of this one.
        std::optional<Pesquisa::Depois> ate;
        if (parte + 1 < qsizetype(partes.size())) {
            std::optional<Pesquisa::Depois> marco;
            leitor.ler(pesquisa.sqlMarco(linhasPorParte - 1, inicio), pesquisa.valores(inicio), 1,
                       [&](LeituraDireta::Bloco &&b) {
                           marco = Pesquisa::Depois{b.nulo(0, 0) ? QVariant() : QVariant(b.texto(0, 0)),
                                                    b.numero(0, 1)};
                           return true;
                       });
            std::lock_guard t(trava);
            if (marco) {
                ate = marco;
                partes[parte + 1].inicio = marco;
                partes[parte + 1].temInicio = true;
                sinal.notify_all();
            } else {
                semInicioDepois(parte);
            }
        }
        leitor.ler(pesquisa.sqlLinhas(colunasDaLista(), -1, inicio, ate), pesquisa.valores(inicio, ate),
                   LinhasPorBloco, [&](LeituraDireta::Bloco &&b) {
                       {
                           std::lock_guard t(trava);
                           if (parar)
                               return false;
                           partes[parte].prontos.push_back(std::move(b));
                           sinal.notify_all();
                       }
                       if (pedido.exchange(false))
                           avisar();
                       return true;
                   });
        std::lock_guard t(trava);
        partes[parte].fim = true;
        sinal.notify_all();
    } catch (...) {
        std::lock_guard t(trava);
        partes[parte].leitor = nullptr;
        partes[parte].erro = std::current_exception();
        partes[parte].fim = true;
        semInicioDepois(parte);
    }
    if (pedido.exchange(false))
        avisar();
}

ModeloMembros::ModeloMembros(QObject *pai, int linhasPorParte)
    : QAbstractTableModel(pai), m_linhasPorParte(std::max(1, linhasPorParte))
{
}

ModeloMembros::~ModeloMembros()
{
    pararLeitura();
}

void ModeloMembros::pararLeitura()
{
    if (!m_leitura)
        return;
    {
        std::lock_guard t(m_leitura->trava);
        m_leitura->parar = true;
        for (Leitura::Parte &p : m_leitura->partes)
            if (p.leitor)
                p.leitor->interromper();
        m_leitura->sinal.notify_all();
    }
    for (std::thread &l : m_leitura->linhas)
        l.join();
    m_leitura.reset();
}

void ModeloMembros::limpar()
{
    pararLeitura();
    beginResetModel();
    m_pesquisa.reset();
    m_blocos.clear();
    m_inicioDoBloco.clear();
    m_linhas = 0;
    m_depois.reset();
    m_emTelas = false;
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
    if (total == 0)
        return;
    lerTela(LinhasPorLeitura);
}

void ModeloMembros::lerTela(int quantas)
{
    QSqlQuery qry(Conexao::banco());
    qry.setForwardOnly(true);
    Conexao::executar(qry, m_pesquisa->sqlLinhas(colunasDaLista(), quantas, m_depois),
                      m_pesquisa->valores(m_depois), Conexao::Tipo::Leitura);
    const int colunas = int(colunasDaLista().size());
    LeituraDireta::Bloco tela(colunas);
    tela.reservar(quantas, 128);
    QVariant ordem; // the last row's
    while (qry.next()) {
        for (int c = 0; c < colunas; ++c) {
            const QVariant valor = qry.value(c);
            const QByteArray bytes = valor.toString().toUtf8();
            tela.acrescentar(bytes.constData(), bytes.size(), valor.isNull());
            if (c == m_colunaDaOrdem)
                ordem = valor;
        }
    }
    tela.ajustar();
    const int lidas = tela.linhas();
    // Fewer rows than asked: members deleted since; the list ends where the rows do.
    if (lidas < quantas)
        m_total = m_linhas + lidas;
    if (lidas == 0)
        return;
    m_depois = Pesquisa::Depois{ordem, tela.numero(lidas - 1, 0)};
    QList<LeituraDireta::Bloco> blocos;
    blocos << std::move(tela);
    acrescentar(std::move(blocos));
}

void ModeloMembros::acrescentar(QList<LeituraDireta::Bloco> &&blocos)
{
    int linhas = 0;
    for (const LeituraDireta::Bloco &b : std::as_const(blocos))
        linhas += b.linhas();
    if (linhas == 0)
        return;
    beginInsertRows({}, m_linhas, m_linhas + linhas - 1);
    for (LeituraDireta::Bloco &b : blocos) {
        m_inicioDoBloco << m_linhas;
        m_linhas += b.linhas();
        m_blocos << std::move(b);
    }
    endInsertRows();
}

void ModeloMembros::iniciarLeitura()
{
    auto leitura = std::make_shared<Leitura>();
    const bool divisivel = m_pesquisa->divisivel();
    const int resto = std::max(0, m_total - m_linhas);
    const int partes = divisivel ? std::clamp(resto / m_linhasPorParte, 1, int(PartesDaLeitura)) : 1;
    // Rows added since the count go to the last part, which has no end.
    const int porParte = resto / partes + 1;
    leitura->partes.resize(partes);
    leitura->partes[0].temInicio = true;
    leitura->partes[0].inicio = m_depois;
    m_leitura = leitura;
    const Configuracao cfg = configuracao();
    const std::weak_ptr<Leitura> fraca = leitura;
    // A block come while the model waits for one: handed over in the model's own thread.
    const auto avisar = [this, fraca] {
        QMetaObject::invokeMethod(
            this,
            [this, fraca] {
                if (m_leitura && m_leitura == fraca.lock())
                    receber(false);
            },
            Qt::QueuedConnection);
    };
    for (int i = 0; i < partes; ++i)
        leitura->linhas.emplace_back([l = leitura.get(), i, cfg, pesquisa = *m_pesquisa, porParte, avisar] {
            l->ler(i, cfg, pesquisa, porParte, avisar);
        });
}

void ModeloMembros::receber(bool esperar)
{
    QList<LeituraDireta::Bloco> blocos;
    bool acabou = false;
    bool falhou = false;
    {
        Leitura &l = *m_leitura;
        std::unique_lock t(l.trava);
        const auto algo = [&l] {
            for (qsizetype p = l.atual; p < qsizetype(l.partes.size()); ++p) {
                if (!l.partes[p].prontos.empty())
                    return true;
                if (!l.partes[p].fim)
                    return false;
            }
            return true;
        };
        if (esperar)
            l.sinal.wait_for(t, std::chrono::milliseconds(10), algo);
        while (l.atual < qsizetype(l.partes.size())) {
            Leitura::Parte &p = l.partes[l.atual];
            while (!p.prontos.empty()) {
                blocos << std::move(p.prontos.front());
                p.prontos.pop_front();
            }
            if (!p.fim)
                break;
            if (p.erro) {
                falhou = true;
                break;
            }
            ++l.atual;
        }
        acabou = falhou || l.atual == qsizetype(l.partes.size());
        if (!acabou && blocos.isEmpty())
            l.pedido = true;
    }
    acrescentar(std::move(blocos));
    if (!acabou)
        return;
    pararLeitura();
    if (falhou) {
        // A part that failed (its connection refused by a server that allows few, or lost):
        // the rest comes a screen at a time on the program's connection, from the last row
        // shown, as the view asks for it.
        m_emTelas = true;
        int l = 0;
        const LeituraDireta::Bloco &b = blocoDa(m_linhas - 1, l);
        m_depois = Pesquisa::Depois{
            b.nulo(l, m_colunaDaOrdem) ? QVariant() : QVariant(b.texto(l, m_colunaDaOrdem)), b.numero(l, 0)};
        m_total = std::max(m_total, m_linhas + 1);
        return;
    }
    // The list ends where its rows do: members deleted or added since the count.
    m_total = m_linhas;
}

const LeituraDireta::Bloco &ModeloMembros::blocoDa(int linha, int &linhaNoBloco) const
{
    const auto depois = std::upper_bound(m_inicioDoBloco.cbegin(), m_inicioDoBloco.cend(), linha);
    const qsizetype b = depois - m_inicioDoBloco.cbegin() - 1;
    linhaNoBloco = linha - m_inicioDoBloco.at(b);
    return m_blocos.at(b);
}

qint64 ModeloMembros::codigo(int linha) const
{
    if (linha < 0 || linha >= m_linhas)
        return -1;
    int l = 0;
    const LeituraDireta::Bloco &b = blocoDa(linha, l);
    return b.numero(l, 0);
}

int ModeloMembros::rowCount(const QModelIndex &pai) const
{
    return pai.isValid() ? 0 : m_linhas;
}

int ModeloMembros::columnCount(const QModelIndex &pai) const
{
    return pai.isValid() ? 0 : int(colunasDaLista().size());
}

QVariant ModeloMembros::data(const QModelIndex &indice, int papel) const
{
    if (!indice.isValid() || papel != Qt::DisplayRole || indice.row() >= m_linhas ||
        indice.column() >= colunasDaLista().size())
        return {};
    int l = 0;
    const LeituraDireta::Bloco &b = blocoDa(indice.row(), l);
    if (indice.column() == 0)
        return b.numero(l, 0);
    if (b.nulo(l, indice.column()))
        return {};
    return b.texto(l, indice.column());
}

QVariant ModeloMembros::headerData(int secao, Qt::Orientation orientacao, int papel) const
{
    if (orientacao == Qt::Horizontal && papel == Qt::DisplayRole)
        return titulosDaLista().value(secao);
    return QAbstractTableModel::headerData(secao, orientacao, papel);
}

bool ModeloMembros::canFetchMore(const QModelIndex &pai) const
{
    return !pai.isValid() && m_pesquisa && (m_leitura || m_linhas < m_total);
}

void ModeloMembros::fetchMore(const QModelIndex &pai)
{
    if (!canFetchMore(pai))
        return;
    if (m_emTelas) {
        try {
            lerTela(std::clamp(m_linhas, int(LinhasPorLeitura), LinhasPorTela));
        } catch (const std::exception &) {
            // The view asks again on its next scroll; a list that cannot grow ends here.
            m_total = m_linhas;
        }
        return;
    }
    if (!m_leitura)
        iniciarLeitura();
    receber(true);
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
