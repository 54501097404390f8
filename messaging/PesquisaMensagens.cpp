/*
 * Searches the login's message templates and lets the user pick one for the window that opened the
 * list. Clicks, and typing where the form asks for it, lead to one search function that builds the
 * statement, fills the model and dresses the grid. Opening a row copies its code and text to the
 * opener's fields and accepts the dialog. A derived window varies the behaviour only through the
 * `Forma` it passes to the constructor.
 */
#include "PesquisaMensagens.h"

#include "Acao.h"
#include "CaixaDeLetras.h"
#include "Conexao.h"
#include "Grades.h"
#include "Sessao.h"
#include "Teclado.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QTableView>
#include <QVBoxLayout>

// The condition and its bound value are added together in each case, so placeholders and `valores`
// stay in step. The login is always the first value.
void pesquisarMensagens(QSqlQueryModel &modelo, QTableView *grade, int filtro, const QString &texto,
                        bool codigoContem, Conexao::Like comoTexto)
{
    using Filtro = TfrmPesquisaMensagemBase::Filtro;
    QString sql =
        QStringLiteral("SELECT codmensagem, titulo, mensagem FROM cadmensagemsms WHERE Usuario = ?");
    QVariantList valores{sessao().UsuarioLogado};
    switch (filtro) {
    case Filtro::FiltroCodigo:
        if (codigoContem) {
            sql += QStringLiteral(" AND CAST(codmensagem AS CHAR) LIKE ? ESCAPE '!'");
            // With "1" this finds codes 1, 10 and 21, as the code is compared as text.
            valores << Conexao::padraoLike(texto.trimmed(), Conexao::Like::Contem);
        } else {
            sql += QStringLiteral(" AND codmensagem = ?");
            // A text that is no whole number names no template (the server would read "12x"
            // as 12).
            bool numero = false;
            const qlonglong codigo = texto.trimmed().toLongLong(&numero);
            // An SQL comparison with null is never true, so a text such as "12x" gives an empty
            // list without a special case.
            valores << (numero ? QVariant(codigo) : QVariant(QMetaType::fromType<qlonglong>()));
        }
        break;
    case Filtro::FiltroTitulo:
        sql += QStringLiteral(" AND titulo LIKE ? ESCAPE '!' ORDER BY titulo");
        // Unlike the code, the text is not trimmed: spaces typed at either end are part of the
        // search.
        valores << Conexao::padraoLike(texto, comoTexto);
        break;
    case Filtro::FiltroMensagem:
        sql += QStringLiteral(" AND mensagem LIKE ? ESCAPE '!' ORDER BY mensagem");
        valores << Conexao::padraoLike(texto, comoTexto);
        break;
    default: // every template of the login
        break;
    }
    Conexao::executar(modelo, sql, valores);
    // QSqlQueryModel can load a large result in batches; fetching to the end gives the grid all
    // rows at once.
    while (modelo.canFetchMore())
        modelo.fetchMore();

    // Set after the query, because the model refuses headers for columns it does not have yet.
    // `larguras` needs an entry for each title.
    const QStringList titulos{QStringLiteral("Código"), QStringLiteral("Título"), QStringLiteral("Mensagem")};
    const int larguras[] = {50, 151, 441};
    for (int i = 0; i < titulos.size(); ++i) {
        modelo.setHeaderData(i, Qt::Horizontal, titulos.at(i));
        larguraDeColuna(grade, i, larguras[i]);
    }
}

TfrmPesquisaMensagemBase::TfrmPesquisaMensagemBase(QWidget *dono, QLineEdit *codigo, QPlainTextEdit *memo,
                                                   const Forma &forma)
    : TfrmModelo(dono), m_forma(forma), m_codigo(codigo), m_memo(memo)
{
    setWindowTitle(QStringLiteral("Pesquisar Mensagens"));

    btnPesquisar = new QPushButton(QStringLiteral("&Pesquisar"), Panel1);
    btnPesquisar->setObjectName(QStringLiteral("btnPesquisar"));
    btnSair = new QPushButton(QStringLiteral("Sai&r"), Panel1);
    btnSair->setObjectName(QStringLiteral("btnSair"));
    // In a dialog, Enter would otherwise click an auto-default button instead of serving only the
    // field or grid that has the focus.
    for (QPushButton *b : {btnPesquisar, btnSair})
        b->setAutoDefault(false);
    auto *botoes = new QHBoxLayout(Panel1);
    botoes->setContentsMargins(6, 4, 6, 4);
    botoes->addWidget(btnPesquisar);
    botoes->addStretch(1);
    botoes->addWidget(btnSair);

    Label1 = new QLabel(QStringLiteral("Escolha um dos Filtros:"), Panel2);
    Label1->setObjectName(QStringLiteral("Label1"));
    edtLocaliza = new QLineEdit(Panel2);
    edtLocaliza->setObjectName(QStringLiteral("edtLocaliza"));
    pintarFundo(edtLocaliza, AmareloClaro);
    converterCaixa(edtLocaliza, Caixa::Alta);
    Label1->setBuddy(edtLocaliza);
    rdgFiltro = new QGroupBox(forma.legendaFiltro, Panel2);
    rdgFiltro->setObjectName(QStringLiteral("rdgFiltro"));
    // The button ids are used as `Filtro` values, so the items in `itensFiltro` must follow the
    // order of that enum.
    m_filtros = grupoDeOpcoes(rdgFiltro, forma.itensFiltro, Qt::Horizontal);

    qryPesquisa = new QSqlQueryModel(this);
    DBGrid1 = gradeDeLinhas(Panel2);
    DBGrid1->setModel(qryPesquisa);

    auto *leiaute = new QVBoxLayout(Panel2);
    leiaute->addWidget(Label1);
    auto *linha = new QHBoxLayout;
    linha->addWidget(edtLocaliza, 1);
    linha->addWidget(rdgFiltro);
    leiaute->addLayout(linha);
    leiaute->addWidget(DBGrid1, 1);

    // Any click on an item searches, also on the item already selected.
    connect(m_filtros, &QButtonGroup::idClicked, this,
            [this](int) { executarAcao(this, [this] { Pesquisar(); }); });
    connect(btnPesquisar, &QPushButton::clicked, this,
            [this] { executarAcao(this, [this] { Pesquisar(); }); });
    connect(btnSair, &QPushButton::clicked, this, &QWidget::close);
    if (forma.pesquisarAoDigitar)
        connect(edtLocaliza, &QLineEdit::textChanged, this,
                [this] { executarAcao(this, [this] { Pesquisar(); }); });
    aoAbrirLinha(DBGrid1, [this](const QModelIndex &i) { escolher(i); });

    resize(690, 407);
}

// Only the first showing starts a search; showing the window again keeps the list and filter as
// they were. Without an initial filter, -1 lists all templates of the login.
void TfrmPesquisaMensagemBase::showEvent(QShowEvent *evento)
{
    TfrmModelo::showEvent(evento);
    if (m_primeiraVez) {
        m_primeiraVez = false;
        if (m_forma.filtroInicial)
            escolherFiltro(*m_forma.filtroInicial);
        else
            executarAcao(this, [this] { pesquisarMensagens(*qryPesquisa, DBGrid1, -1, QString(), false); });
    }
}

// setChecked does not emit idClicked, so the search has to be started here. The filter must have
// an item in the group, as its button is used without a check.
void TfrmPesquisaMensagemBase::escolherFiltro(Filtro filtro)
{
    m_filtros->button(filtro)->setChecked(true);
    executarAcao(this, [this] { Pesquisar(); });
}

// With no filter selected checkedId gives -1 and nothing runs, so the full list from the first
// showing stays until an item is chosen.
void TfrmPesquisaMensagemBase::Pesquisar()
{
    const int filtro = m_filtros->checkedId();
    if (filtro >= 0)
        pesquisarMensagens(*qryPesquisa, DBGrid1, filtro, edtLocaliza->text(),
                           m_forma.codigo == BuscaPorCodigo::Contem, m_forma.comoTexto);
}

// Columns 0 and 2 follow the SELECT in pesquisarMensagens and must change with it. Either target
// may be null, if none was given or if its window was destroyed meanwhile, and is then skipped.
void TfrmPesquisaMensagemBase::escolher(const QModelIndex &indice)
{
    if (!indice.isValid())
        return;
    const int linha = indice.row();
    const QString codigo = qryPesquisa->index(linha, 0).data().toString();
    const QString mensagem = qryPesquisa->index(linha, 2).data().toString();
    if (m_memo)
        m_memo->setPlainText(mensagem);
    if (m_codigo)
        m_codigo->setText(codigo);
    accept();
}
