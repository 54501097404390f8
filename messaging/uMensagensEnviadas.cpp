/*
 * Shows the logged-in user's sending history as two linked grids, the headers and the items of the
 * one chosen, and sends again, resumes or cancels from there. The full listing and the searches go
 * through listarCabecalhos(), which fills the header grid and the chart from the same condition
 * and values. Choosing a header leads through listarItens() to recarregarItens(), with
 * m_cabecalhoAberto holding the choice; the buttons for a whole lot act on that code, while
 * reenviar() takes the current item. Sendings disable the controls first, because the modem lets
 * events through while it works, and a scope guard enables them again. After an action the items
 * are read again, so that the grid shows the new states.
 */
#include "uMensagensEnviadas.h"

#include "Acao.h"
#include "Conexao.h"
#include "Despacho.h"
#include "Dialogos.h"
#include "EnvioEmLote.h"
#include "Erro.h"
#include "Grades.h"
#include "GraficoDeEnvios.h"
#include "Historico.h"
#include "Respostas.h"
#include "Ritmo.h"
#include "Sessao.h"
#include "Teclado.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QItemSelectionModel>
#include <QGridLayout>
#include <QHash>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

TfrmMensagensEnviadas *frmMensagensEnviadas = nullptr;

namespace {

// The header list: the login's own sendings, the employee's name when there is one.
const QString kCabecalhos = QStringLiteral(
    "SELECT h.codmensagem, h.mensagem, f.nome, h.data, h.hora, h.qtd, h.codfunc "
    "FROM cadhistoricomensagem h LEFT JOIN cadfunc f ON h.codfunc = f.codfunc WHERE h.usuario = ?");

// The leading space matters, since a number is put straight in front: "12 Registro(s)".
const QString kRegistros = QStringLiteral(" Registro(s)");

// The row that was current in a grid when the mouse was last pressed on it, before the press
// moved it.
class LinhaAntesDoClique final : public QObject
{
public:
    // Being a child of the grid, this object dies with it, so m_grade does not outlive its target.
    explicit LinhaAntesDoClique(QTableView *grade) : QObject(grade), m_grade(grade)
    {
        // The filter sits on the viewport because that is the widget of a table view that receives
        // the mouse presses.
        grade->viewport()->installEventFilter(this);
    }
    int linha() const { return m_linha; }

protected:
    bool eventFilter(QObject *, QEvent *evento) override
    {
        // The filter runs before the view handles the press, so currentIndex() still gives the old
        // row. With no current row the value is -1, which no clicked row can equal.
        if (evento->type() == QEvent::MouseButtonPress)
            m_linha = m_grade->currentIndex().isValid() ? m_grade->currentIndex().row() : -1;
        // Returning false lets the press go on to the grid, which still has to select the row.
        return false;
    }

private:
    QTableView *m_grade;
    int m_linha = -1;
};

// Dates as the operator reads them everywhere, times with their seconds; the columns named
// are centred.
class FormatoDoHistorico final : public QStyledItemDelegate
{
public:
    FormatoDoHistorico(QObject *pai, QList<int> centradas)
        : QStyledItemDelegate(pai), m_centradas(std::move(centradas))
    {
    }

    void initStyleOption(QStyleOptionViewItem *opcao, const QModelIndex &indice) const override
    {
        // The base call comes first because it fills in the alignment that is replaced below; the
        // other way round the centring would be lost.
        QStyledItemDelegate::initStyleOption(opcao, indice);
        if (m_centradas.contains(indice.column()))
            opcao->displayAlignment = Qt::AlignCenter;
    }

    QString displayText(const QVariant &valor, const QLocale &local) const override
    {
        // The test is on the stored type, so only values that arrive as QDate or QTime are
        // reformatted. A date that arrives as text falls through to the base class.
        if (valor.metaType() == QMetaType::fromType<QDate>())
            return textoDeData(valor.toDate());
        if (valor.metaType() == QMetaType::fromType<QTime>())
            return valor.toTime().toString(QStringLiteral("HH:mm:ss"));
        return QStyledItemDelegate::displayText(valor, local);
    }

private:
    QList<int> m_centradas;
};

// centradas holds column numbers of the grid's model. The view does not take ownership of its
// delegate, so the delegate is made a child of the grid and freed with it.
QTableView *grade(const QString &nome, QWidget *pai, const QList<int> &centradas)
{
    auto *g = gradeDeLinhas(pai, nome);
    // Lets the last column keep the width colunas() gives it.
    g->horizontalHeader()->setStretchLastSection(false);
    g->setItemDelegate(new FormatoDoHistorico(g, centradas));
    return g;
}

// Reads every row (the count label shows them all) and names the visible columns; the
// columns past the titles are hidden.
void colunas(QTableView *g, QSqlQueryModel *modelo, const QList<std::pair<QString, int>> &titulos)
{
    // QSqlQueryModel may load rows in batches. Without this loop, rowCount(), which the count
    // labels use right afterwards, could report just the rows loaded so far.
    while (modelo->canFetchMore())
        modelo->fetchMore();
    for (int i = 0; i < titulos.size(); ++i) {
        modelo->setHeaderData(i, Qt::Horizontal, titulos.at(i).first);
        // A width of 0 means "leave the width alone", not "hide": "Hr. Envio" among the items is
        // such a column.
        if (titulos.at(i).second > 0)
            larguraDeColuna(g, i, titulos.at(i).second);
    }
    // Hiding starts at the first column without a title. The items query returns ten columns and
    // has nine titles, so index 9, the count of delivered SMS, is hidden but can still be read by
    // the model.
    for (int i = int(titulos.size()); i < modelo->columnCount(); ++i)
        g->setColumnHidden(i, true);
}

// The column of the headers' delivered share, after their count.
constexpr int kColunaEntregues = 6;

// The column of the items' status.
constexpr int kColunaStatus = 5;

// The columns of a message's SMS: shown ("3 SMS", "2 de 3 entregues"), then the hidden count
// of its SMS delivered.
constexpr int kColunaPartes = 8;
// These numbers are positions in the SELECT of recarregarItens(); adding or moving a column there
// means changing them too.
constexpr int kColunaEntreguesDasPartes = 9;

// The items with the row painted in the colour of its state.
class ModeloDeItens final : public QSqlQueryModel
{
public:
    using QSqlQueryModel::QSqlQueryModel;

    // The reads name QSqlQueryModel::data explicitly: they need the raw values, and calling this
    // override for the same cell and role would recurse without end.
    QVariant data(const QModelIndex &indice, int papel) const override
    {
        // The text is made from three cells of the row: the number of SMS, how many were
        // delivered, and the status. The delivered cell is NULL for an item of a single SMS, which
        // toInt() turns into 0.
        if (indice.isValid() && indice.column() == kColunaPartes && papel == Qt::DisplayRole)
            return Historico::TextoDasPartes(QSqlQueryModel::data(indice).toInt(),
                                             QSqlQueryModel::data(index(indice.row(), kColunaEntreguesDasPartes)).toInt(),
                                             QSqlQueryModel::data(index(indice.row(), kColunaStatus)).toString());
        // From here on just the background is special; other roles keep the base class's answer.
        if (papel != Qt::BackgroundRole || !indice.isValid())
            return QSqlQueryModel::data(indice, papel);
        const QColor cor = CorDoEstado(QSqlQueryModel::data(index(indice.row(), kColunaStatus)).toString());
        // A status without a colour gives an empty QVariant, and the view then paints its usual
        // background.
        return cor.isValid() ? QVariant(cor) : QVariant();
    }
};

} // namespace

// The keys come from Historico::Texto, the function that also supplies the status text for the
// items query, so a change of wording there carries over to the colours. The table is built at the
// first call; a text not in it returns a default QColor, which is invalid, and callers test for
// that.
QColor CorDoEstado(const QString &status)
{
    using E = Historico::EstadoItem;
    static const QHash<QString, QColor> cores = {
        {Historico::Texto(E::Pendente), QColor(0xE0, 0xE0, 0xE0)},
        {Historico::Texto(E::Enviando), QColor(0xFF, 0xF2, 0xB3)},
        {Historico::Texto(E::NaFila), QColor(0xD6, 0xE6, 0xFF)},
        {Historico::Texto(E::Enviado), QColor(0xE8, 0xF4, 0xFF)},
        {Historico::Texto(E::Entregue), QColor(0xC8, 0xF0, 0xC8)},
        {Historico::Texto(E::NaoEntregue), QColor(0xFF, 0xD8, 0xA8)},
        {Historico::Texto(E::NaoEnviado), QColor(0xEC, 0xDC, 0xF4)},
        {Historico::Texto(E::Falhou), QColor(0xFF, 0xC8, 0xC8)},
        {Historico::Texto(E::Incerto), QColor(0xFF, 0xE0, 0x80)},
    };
    return cores.value(status);
}

// Creates and wires the controls, then lists the user's headers. A cabecalhoARetomar above 0 also
// opens that lot and resumes it; 0 or less just shows the history.
TfrmMensagensEnviadas::TfrmMensagensEnviadas(QWidget *dono, TModemSMS &modem, int cabecalhoARetomar)
    : TfrmModelo(dono), m_modem(modem)
{
    setObjectName(QStringLiteral("frmMensagensEnviadas"));
    setWindowTitle(QStringLiteral("Mensagens Enviadas"));

    btnCancelar = new QPushButton(QStringLiteral("Sair"), Panel1);
    btnCancelar->setObjectName(QStringLiteral("btnCancelar"));
    btnReenviarFalhas = new QPushButton(QStringLiteral("Reenviar falhas"), Panel1);
    btnReenviarFalhas->setObjectName(QStringLiteral("btnReenviarFalhas"));
    btnRetomar = new QPushButton(QStringLiteral("Retomar"), Panel1);
    btnRetomar->setObjectName(QStringLiteral("btnRetomar"));
    btnCancelarAgendamento = new QPushButton(QStringLiteral("Cancelar agendamento"), Panel1);
    btnCancelarAgendamento->setObjectName(QStringLiteral("btnCancelarAgendamento"));
    // Stays off until recarregarItens() finds that the open header is scheduled.
    btnCancelarAgendamento->setEnabled(false);
    // The stop button lives in Panel1, which is why travarEnvio() disables single buttons there
    // and not the whole panel.
    m_parada = new ParadaDeLote(Panel1);
    auto *botoes = new QHBoxLayout(Panel1);
    botoes->addWidget(btnReenviarFalhas);
    botoes->addWidget(btnRetomar);
    botoes->addWidget(btnCancelarAgendamento);
    botoes->addWidget(m_parada->botao());
    botoes->addStretch(1);
    botoes->addWidget(btnCancelar);

    edtLocaliza = new QLineEdit(Panel2);
    edtLocaliza->setObjectName(QStringLiteral("edtLocaliza"));
    RadioGroup1 = new QGroupBox(QStringLiteral("Filtro"), Panel2);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    m_filtros = new QButtonGroup(RadioGroup1);
    auto *opcoes = new QHBoxLayout(RadioGroup1);
    const QStringList nomes{QStringLiteral("Hora"), QStringLiteral("Funcionário"),
                            QStringLiteral("Mensagem")};
    for (int i = 0; i < nomes.size(); ++i) {
        auto *b = new QRadioButton(nomes.at(i), RadioGroup1);
        b->setObjectName(QStringLiteral("RadioGroup1") + QString::number(i));
        // The ids 0, 1 and 2 follow the order of nomes, and pesquisarTexto() compares them with
        // its Filtro constants. Reordering the names without those constants would send a search
        // to the wrong column.
        m_filtros->addButton(b, i);
        opcoes->addWidget(b);
    }
    edtData1 = new QLineEdit(Panel2);
    edtData1->setObjectName(QStringLiteral("edtData1"));
    edtData2 = new QLineEdit(Panel2);
    edtData2->setObjectName(QStringLiteral("edtData2"));
    for (QLineEdit *d : {edtData1, edtData2}) {
        // Each 9 demands a digit and "_" marks an empty place. text() leaves the empty places out,
        // so an untouched field reads "//", which pesquisarPeriodo() relies on.
        d->setInputMask(QStringLiteral("99/99/0000;_"));
        d->setFixedWidth(80);
    }
    Button1 = new QPushButton(QStringLiteral("Pesquisar"), Panel2);
    Button1->setObjectName(QStringLiteral("Button1"));

    // The centred columns are the date, the time, the quantity and the delivered share.
    dbgMensagem = grade(QStringLiteral("dbgMensagem"), Panel2, {3, 4, 5, 6});
    chtEnvios = new GraficoDeEnvios(Panel2);
    lblRegMensagem = new QLabel(QStringLiteral("..."), Panel2);
    lblRegMensagem->setObjectName(QStringLiteral("lblRegMensagem"));
    lblEstados = new QLabel(Panel2);
    lblEstados->setObjectName(QStringLiteral("lblEstados"));
    // Here the same numbers mean the phone, the time, the status and the delivery report.
    dbgMensagensItens = grade(QStringLiteral("dbgMensagensItens"), Panel2, {3, 4, 5, 6});
    lblRegMensagemItens = new QLabel(QStringLiteral("..."), Panel2);
    lblRegMensagemItens->setObjectName(QStringLiteral("lblRegMensagemItens"));

    Reenviar = new QAction(QStringLiteral("Reenviar"), dbgMensagensItens);
    Reenviar->setObjectName(QStringLiteral("Reenviar"));
    dbgMensagensItens->addAction(Reenviar);
    // With this policy Qt builds the right-click menu from the grid's own actions, so adding
    // Reenviar to the grid is enough.
    dbgMensagensItens->setContextMenuPolicy(Qt::ActionsContextMenu);

    rdgBandeja = new QGroupBox(QStringLiteral("Bandeja"), Panel2);
    rdgBandeja->setObjectName(QStringLiteral("rdgBandeja"));
    auto *chip1 = new QRadioButton(QStringLiteral("Chip 1"), rdgBandeja);
    chip1->setObjectName(QStringLiteral("rdgBandeja0"));
    chip1->setChecked(true);
    auto *chip2 = new QRadioButton(QStringLiteral("Chip 2"), rdgBandeja);
    chip2->setObjectName(QStringLiteral("rdgBandeja1"));
    auto *bandejas = new QHBoxLayout(rdgBandeja);
    bandejas->addWidget(chip1);
    bandejas->addWidget(chip2);
    rdgBandeja->hide();
    ckbQuebrarMensagem = new QCheckBox(QStringLiteral("Quebrar mensagem grande e enviar em lote."), Panel2);
    ckbQuebrarMensagem->setObjectName(QStringLiteral("ckbQuebrarMensagem"));
    ckbQuebrarMensagem->hide();

    auto *filtro = new QGridLayout;
    filtro->addWidget(new QLabel(QStringLiteral("Escolha o Filtro:"), Panel2), 0, 0);
    filtro->addWidget(edtLocaliza, 1, 0);
    filtro->addWidget(RadioGroup1, 0, 1, 2, 1);
    filtro->addWidget(new QLabel(QStringLiteral("Período:"), Panel2), 0, 2, 1, 2);
    filtro->addWidget(edtData1, 1, 2);
    filtro->addWidget(edtData2, 1, 3);
    filtro->addWidget(Button1, 1, 4);
    filtro->setColumnStretch(0, 1);
    auto *conteudo = new QVBoxLayout(Panel2);
    conteudo->addLayout(filtro);
    conteudo->addWidget(chtEnvios);
    conteudo->addWidget(dbgMensagem, 1);
    conteudo->addWidget(lblRegMensagem);
    conteudo->addWidget(new QLabel(QStringLiteral("Detalhes do Envio"), Panel2));
    conteudo->addWidget(lblEstados);
    conteudo->addWidget(dbgMensagensItens, 1);
    conteudo->addWidget(lblRegMensagemItens);
    conteudo->addWidget(rdgBandeja);
    conteudo->addWidget(ckbQuebrarMensagem);

    m_cabecalhos = new ModeloComParcela(this, kColunaEntregues);
    m_cabecalhos->setObjectName(QStringLiteral("qryMensagem"));
    // Must come before the connection to selectionModel() below, because setModel() gives the view
    // a new selection model. Later listings replace the query inside this same model, so the
    // connection lasts.
    dbgMensagem->setModel(m_cabecalhos);
    m_itens = new ModeloDeItens(this);
    m_itens->setObjectName(QStringLiteral("qryMensagensItens"));
    dbgMensagensItens->setModel(m_itens);

    connect(btnCancelar, &QPushButton::clicked, this, &QWidget::close);
    escPressiona(this, btnCancelar);
    connect(Button1, &QPushButton::clicked, this,
            [this] { executarAcao(this, [this] { pesquisarPeriodo(); }); });
    // The text search runs at each change of the field, while Button1 serves the period alone.
    connect(edtLocaliza, &QLineEdit::textChanged, this,
            [this](const QString &texto) { executarAcao(this, [this, texto] { pesquisarTexto(texto); }); });
    // The header chosen, by a click or with the keys, shows its items; a click on the header
    // that was already chosen reads them again.
    const auto mostrarItens = [this](const QModelIndex &i) {
        // An invalid index is ignored, so the items already on show stay.
        if (!i.isValid())
            return;
        // Column 0 of the header query is h.codmensagem.
        const int codigo = m_cabecalhos->index(i.row(), 0).data().toInt();
        executarAcao(this, [this, codigo] { listarItens(codigo); });
    };
    connect(dbgMensagem->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [mostrarItens](const QModelIndex &atual) { mostrarItens(atual); });
    // Tells a second click from a first one. With row 2 current, a press on row 5 stores 2, the
    // row change lists the items, and the click finds 5 against 2 and does nothing. The next press
    // on row 5 stores 5, no row changes, and the click reads the items again. Without the
    // comparison a first click would read them twice.
    auto *antesDoClique = new LinhaAntesDoClique(dbgMensagem);
    connect(dbgMensagem, &QTableView::clicked, this, [antesDoClique, mostrarItens](const QModelIndex &i) {
        if (i.isValid() && i.row() == antesDoClique->linha())
            mostrarItens(i);
    });
    // Column 3 is h.data; the number that mostrarSoODia returns replaces the total in the label.
    connect(chtEnvios, &GraficoDeEnvios::diaEscolhidoMudou, this, [this](const QDate &dia) {
        lblRegMensagem->setText(QString::number(mostrarSoODia(dbgMensagem, 3, dia)) + kRegistros);
    });
    connect(Reenviar, &QAction::triggered, this, [this] { executarAcao(this, [this] { reenviar(); }); });
    connect(btnReenviarFalhas, &QPushButton::clicked, this,
            [this] { executarAcao(this, [this] { reenviarFalhas(); }); });
    connect(btnRetomar, &QPushButton::clicked, this, [this] { executarAcao(this, [this] { this->retomar(); }); });
    connect(btnCancelarAgendamento, &QPushButton::clicked, this,
            [this] { executarAcao(this, [this] { cancelarAgendamento(); }); });

    executarAcao(this, [this] { listarTodos(); });
    resize(980, 720);
    if (cabecalhoARetomar > 0) {
        // A lot offered for resume at the start: its items shown, then sent once the window is up.
        executarAcao(this, [this, cabecalhoARetomar] { listarItens(cabecalhoARetomar); });
        // A zero timer fires once control is back in the event loop, after this constructor has
        // returned. Passing this as context drops the call if the window is destroyed first.
        QTimer::singleShot(0, this, [this] { executarAcao(this, [this] { this->retomar(); }); });
    }
}

TfrmMensagensEnviadas::~TfrmMensagensEnviadas() = default;

// condicao is appended to a statement that ends in "WHERE h.usuario = ?", so it must begin with a
// space and then AND or ORDER BY. valores fills its question marks in order, after the user's: a
// period search binds three values, the user, the start and the end.
void TfrmMensagensEnviadas::listarCabecalhos(const QString &condicao, const QVariantList &valores)
{
    QSqlQuery q(Conexao::banco());
    QVariantList todos{sessao().UsuarioLogado};
    todos += valores;
    try {
        Conexao::executar(q, kCabecalhos + condicao, todos, Conexao::Tipo::Leitura);
    } catch (...) {
        // The grid, the count and the chart are emptied together, so that the previous result
        // cannot pass for the answer to this search. The error then goes on to the caller.
        m_cabecalhos->clear();
        lblRegMensagem->setText(QStringLiteral("0") + kRegistros);
        chtEnvios->mostrar({});
        throw;
    }
    // The model takes the executed query over; q must not be used after this.
    m_cabecalhos->setQuery(std::move(q));
    colunas(dbgMensagem, m_cabecalhos,
            {{QStringLiteral("Cód."), 48},
             {QStringLiteral("Mensagem"), 330},
             {QStringLiteral("Usuário"), 233},
             {QStringLiteral("Dt. Envio"), 65},
             {QStringLiteral("Hr. Envio"), 63},
             {QStringLiteral("Qtd."), 37},
             {QStringLiteral("Entregues"), 70}});
    lblRegMensagem->setText(QString::number(m_cabecalhos->rowCount()) + kRegistros);
    // The chart counts the same headers; its summary gives each row its delivered share.
    mostrarSoODia(dbgMensagem, 3, QDate());
    m_cabecalhos->definirLotes(chtEnvios->contar(kCabecalhos + condicao, todos).lotes);
}

void TfrmMensagensEnviadas::listarTodos()
{
    // The code breaks ties between sendings of the same date and time, so their order is stable.
    listarCabecalhos(QStringLiteral(" ORDER BY h.data DESC, h.hora DESC, h.codmensagem DESC"), {});
}

// The two kinds of bad input end differently: an empty field brings a message and keeps the list,
// while text that is no date clears the list and throws. Both ends of the period are included, and
// a start later than the end matches no rows. The dates reach the query as yyyyMMdd text.
void TfrmMensagensEnviadas::pesquisarPeriodo()
{
    // A field left as the mask shows it is a period not given yet: asked for, the list kept.
    for (const auto &[campo, qual] : {std::pair{edtData1, "inicial"}, std::pair{edtData2, "final"}}) {
        // An untouched field gives "//", which becomes empty here. One with just the day typed,
        // "12//", leaves "12" and goes on to the date check.
        if (campo->text().remove(QLatin1Char('/')).trimmed().isEmpty()) {
            dialogos().mensagem(this,
                                QStringLiteral("Informe a data %1 do período (dd/mm/aaaa) para pesquisar.")
                                    .arg(QLatin1String(qual)),
                                QStringLiteral("Atenção"), Dialogos::Icone::Aviso);
            campo->setFocus();
            // Leaves at the first empty field, so two empty fields bring one box, for the start
            // date.
            return;
        }
    }
    const QDate inicio = dataDeTexto(edtData1->text());
    const QDate fim = dataDeTexto(edtData2->text());
    for (const auto &[data, campo] : {std::pair{inicio, edtData1}, std::pair{fim, edtData2}}) {
        if (!data.isValid()) {
            // Same clearing as when a listing fails, done here because the query is never reached.
            m_cabecalhos->clear();
            lblRegMensagem->setText(QStringLiteral("0") + kRegistros);
            chtEnvios->mostrar({});
            throw Erro(QStringLiteral("'") + campo->text() + QStringLiteral("' não é uma data válida."));
        }
    }
    // The newest sending first.
    listarCabecalhos(QStringLiteral(" AND h.data BETWEEN ? AND ? ORDER BY h.data DESC, h.hora DESC, "
                                    "h.codmensagem DESC"),
                     {inicio.toString(QStringLiteral("yyyyMMdd")), fim.toString(QStringLiteral("yyyyMMdd"))});
}

// The pattern matches from the start of the column. The clauses declare "!" as their escape
// character, which has to be the one padraoLike writes, or a "%" typed by the operator would act
// as a wildcard. Results are sorted by the searched column, not by newest first.
void TfrmMensagensEnviadas::pesquisarTexto(const QString &texto)
{
    const QString padrao = Conexao::padraoLike(texto, Conexao::Like::Comeca);
    switch (m_filtros->checkedId()) {
    case FiltroHora:
        listarCabecalhos(QStringLiteral(" AND h.hora LIKE ? ESCAPE '!' ORDER BY h.hora"), {padrao});
        break;
    case FiltroFuncionario:
        // The employee comes from a LEFT JOIN, so a header without one has a NULL name. NULL never
        // satisfies LIKE, and such headers drop out of this search.
        listarCabecalhos(QStringLiteral(" AND f.nome LIKE ? ESCAPE '!' ORDER BY f.nome"), {padrao});
        break;
    case FiltroMensagem:
        listarCabecalhos(QStringLiteral(" AND h.mensagem LIKE ? ESCAPE '!' ORDER BY h.mensagem"), {padrao});
        break;
    default:
        break; // no filter chosen: the search text does nothing
    }
}

void TfrmMensagensEnviadas::listarItens(int codmensagem)
{
    // Stored before the query runs, so the code is already in place for a later reload or action
    // even if this reading fails.
    m_cabecalhoAberto = codmensagem;
    recarregarItens();
}

// Reads the items of m_cabecalhoAberto again, with the labels and the schedule button that depend
// on them. It takes no argument so that the actions can call it when they finish.
void TfrmMensagensEnviadas::recarregarItens()
{
    // An item without a cadhistoricomensagemenvio row counts as one SMS, through COALESCE. With
    // more than one, the subquery counts those delivered: three SMS with two delivered give 3 and
    // 2. The delivered state is bound first because its question mark stands before the header's
    // in the statement.
    QSqlQuery q(Conexao::banco());
    // Beside each item: the time of its delivery report, and the reason of a failure.
    Conexao::executar(q,
                      QStringLiteral("SELECT i.codmensagem, i.codmensagemitem, i.mensagem, i.telefone, i.hora, "
                                     "i.status, e.relatorioem, e.motivo, COALESCE(e.partes, 1), "
                                     "CASE WHEN e.partes > 1 THEN (SELECT COUNT(*) FROM cadhistoricomensagemparte p "
                                     "WHERE p.codmensagemitem = i.codmensagemitem AND p.situacao = ?) END "
                                     "FROM cadhistoricomensagemitens i "
                                     "LEFT JOIN cadhistoricomensagemenvio e ON e.codmensagemitem = i.codmensagemitem "
                                     "WHERE i.codmensagem = ? ORDER BY i.codmensagemitem"),
                      {Historico::Texto(Historico::EstadoItem::Entregue), m_cabecalhoAberto}, Conexao::Tipo::Leitura);
    m_itens->setQuery(std::move(q));
    colunas(dbgMensagensItens, m_itens,
            {{QStringLiteral("Cód. M"), 50},
             {QStringLiteral("Cód. I"), 50},
             {QStringLiteral("Mensagem"), 448},
             {QStringLiteral("Telefone"), 91},
             {QStringLiteral("Hr. Envio"), 0},
             {QStringLiteral("Status"), 89},
             {QStringLiteral("Relatório"), 130},
             {QStringLiteral("Motivo"), 300},
             {QStringLiteral("SMS"), 110}});
    lblRegMensagemItens->setText(QString::number(m_itens->rowCount()) + kRegistros);
    QStringList partes;
    // A scheduled lot says when it goes, until its first SMS.
    const QDateTime agenda = Historico::AgendadoPara(m_cabecalhoAberto);
    // Set at each reload, so the button follows the header on show and not the one opened before
    // it.
    btnCancelarAgendamento->setEnabled(agenda.isValid());
    // The time is converted to the zone of the sending configuration, which need not be the
    // computer's own.
    if (agenda.isValid())
        partes << QStringLiteral("Agendado para ") + agenda.toTimeZone(Ritmo::fusoHorario(configuracao()))
                                                         .toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    // One entry per status, joined by three spaces, as in "Falhou: 2   Incerto: 1". A schedule,
    // when there is one, comes first.
    for (const auto &[status, quantos] : Historico::ContagemPorEstado(m_cabecalhoAberto))
        partes << QStringLiteral("%1: %2").arg(status).arg(quantos);
    lblEstados->setText(partes.join(QStringLiteral("   ")));
}

// Panel1 stays enabled as a whole because the stop button of a running lot is in it. Its buttons
// for sending and leaving are switched one by one.
void TfrmMensagensEnviadas::travarEnvio(bool travar)
{
    Panel2->setEnabled(!travar);
    for (QPushButton *b : {btnReenviarFalhas, btnRetomar, btnCancelar})
        b->setEnabled(!travar);
}

// Sends the failed or undelivered items of the open header again, one at a time, after a question.
// Failures are counted and do not stop the round; a closed sending window does.
void TfrmMensagensEnviadas::reenviarFalhas()
{
    if (m_cabecalhoAberto <= 0)
        return;
    int incertos = 0;
    int deFora = 0;
    // Besides the list, the call fills two counts of items left out of it; both are told to the
    // operator, not acted on.
    const QList<Historico::ItemParaReenvio> falhas =
        Historico::FalhasParaReenvio(m_cabecalhoAberto, &incertos, &deFora);
    // Items the modem may have taken are the operator's to check: never resent unasked.
    QStringList avisos;
    if (incertos > 0)
        avisos << QStringLiteral("%1 incerto(s): confira antes de reenviar.").arg(incertos);
    if (deFora > 0)
        avisos << Respostas::TextoDosDeFora(deFora);
    // Reused in the three boxes below, so the items left out are mentioned even when there is
    // nothing to send.
    const QString deixados = avisos.join(QLatin1Char(' '));
    if (falhas.isEmpty()) {
        dialogos().mensagem(this,
                            QStringLiteral("Este envio não tem mensagens que falharam ou não foram entregues.") +
                                (deixados.isEmpty() ? QString() : QStringLiteral("\r\n\r\n") + deixados),
                            QStringLiteral("Informação"), Dialogos::Icone::Informacao);
        return;
    }
    // Outside the sending window nothing would go: nothing is asked.
    Despacho::ExigirJanelaAberta();
    if (dialogos().perguntar(this,
                             QStringLiteral("Reenviar as %1 mensagem(ns) deste envio que falharam ou não foram "
                                            "entregues?")
                                     .arg(falhas.size()) +
                                 (deixados.isEmpty() ? QString() : QStringLiteral("\r\n\r\n") + deixados),
                             QStringLiteral("Pergunta"), Dialogos::Icone::Pergunta,
                             {Dialogos::Botao::Sim, Dialogos::Botao::Nao}) != Dialogos::Botao::Sim)
        return;
    // Locked only after the question has been answered, so a refusal leaves the controls
    // untouched.
    travarEnvio(true);
    // Unlocks on any way out, including an exception that the loop does not catch.
    const auto liberar = qScopeGuard([this] { travarEnvio(false); });
    int enviadas = 0;
    int falharam = 0;
    QString foraDaJanela;
    for (const Historico::ItemParaReenvio &f : falhas) {
        Despacho::ItemHistorico item;
        item.codmensagem = m_cabecalhoAberto;
        item.mensagem = f.mensagem;
        item.telefone = f.telefone;
        item.status = f.status;
        // Handlers are tried in the order written, so the specific ForaDaJanela stands before the
        // general ErroDespacho: the first ends the round, the second just counts and goes on.
        try {
            Despacho::ReenviarItem(m_modem, item);
            ++enviadas;
        } catch (const Despacho::ForaDaJanela &e) {
            // The window closed meanwhile: the rest keeps its state for a later round.
            foraDaJanela = e.mensagem();
            break;
        } catch (const Despacho::ErroDespacho &) {
            // the item "Falhou" written for it tells the operator
            ++falharam;
        }
    }
    // Read again before the summary, so the grid behind the box already shows the new states.
    recarregarItens();
    QString resumo = QStringLiteral("Reenviadas: %1. Falharam: %2.").arg(enviadas).arg(falharam);
    // The rest is found by subtraction: of 10 items, with 4 sent and 1 failed when the window
    // closes, 10 - 4 - 1 = 5 were not resent, including the one that met the closed window.
    if (!foraDaJanela.isEmpty())
        resumo += QStringLiteral(" Não reenviadas: %1. ").arg(falhas.size() - enviadas - falharam) + foraDaJanela;
    dialogos().mensagem(this, resumo + (deixados.isEmpty() ? QString() : QLatin1Char(' ') + deixados),
                        QStringLiteral("Informação"), Dialogos::Icone::Informacao);
}

// Takes up the unsent items of the open header and sends them as a lot that the operator can stop.
// The checks and the question come first, because RetomarLote is the step that changes the items.
void TfrmMensagensEnviadas::retomar()
{
    if (m_cabecalhoAberto <= 0)
        return;
    // Outside the sending window a resumed lot would stop at once, its items taken back to
    // "Pendente" for nothing: refused before anything changes, unless it is to wait for the window.
    if (!Ritmo::retomarSozinho(configuracao()))
        Despacho::ExigirJanelaAberta();
    // The items the modem may have taken go again only when the operator says so, once for all.
    bool comIncertos = false;
    // With no uncertain items nothing is asked and comIncertos stays false. Any answer other than
    // Sim also leaves them out.
    if (const int incertos = Historico::Incertos(m_cabecalhoAberto); incertos > 0)
        comIncertos =
            dialogos().perguntar(this,
                                 QStringLiteral("%1 mensagem(ns) deste envio estão como \"Incerto\": o modem pode "
                                                "tê-las enviado. Enviá-las de novo também?\r\n\r\n\"Não\" retoma só "
                                                "as que não foram enviadas.")
                                     .arg(incertos),
                                 QStringLiteral("Pergunta"), Dialogos::Icone::Pergunta,
                                 {Dialogos::Botao::Sim, Dialogos::Botao::Nao}) == Dialogos::Botao::Sim;
    travarEnvio(true);
    const auto liberar = qScopeGuard([this] { travarEnvio(false); });
    // Guards run in reverse order of declaration, so the items are read again before the controls
    // are enabled, even when resuming or sending throws.
    const auto recarregar = qScopeGuard([this] { recarregarItens(); });
    const Historico::Lote lote = Historico::RetomarLote(m_cabecalhoAberto, comIncertos);
    const Historico::ResultadoLote r = m_parada->enviar(m_modem, lote);
    // Without this call the box below would open over the old states, since the guard's reload
    // waits until the function ends.
    recarregarItens();
    // The count comes from the lot, not from the sending result: these items were left out before
    // anything was sent.
    const QString fora = Respostas::TextoDosDeFora(lote.deFora);
    dialogos().mensagem(this,
                        (r.parado ? ParadaDeLote::textoDeParada(r)
                                  : QStringLiteral("Envio retomado: %1 mensagem(ns) enviada(s).").arg(r.enviadas)) +
                            (fora.isEmpty() ? QString() : QLatin1Char(' ') + fora),
                        QStringLiteral("Informação"), Dialogos::Icone::Informacao);
}

// Takes a scheduled lot out of the queue after a question; the items stay in the history. The
// button that leads here is enabled only while the open header has a schedule.
void TfrmMensagensEnviadas::cancelarAgendamento()
{
    if (m_cabecalhoAberto <= 0)
        return;
    if (dialogos().perguntar(this,
                             QStringLiteral("Cancelar este envio agendado? Suas mensagens saem da fila e ficam "
                                            "como \"Não enviado\"."),
                             QStringLiteral("Pergunta"), Dialogos::Icone::Pergunta,
                             {Dialogos::Botao::Sim, Dialogos::Botao::Nao}) != Dialogos::Botao::Sim)
        return;
    // Covers both endings: if the cancelling throws, the items are read again on the way out;
    // otherwise that happens once the box below has been closed.
    const auto recarregar = qScopeGuard([this] { recarregarItens(); });
    const int canceladas = Historico::CancelarAgendamento(m_cabecalhoAberto);
    dialogos().mensagem(this, QStringLiteral("Envio agendado cancelado: %1 mensagem(ns) retirada(s) da fila.")
                                  .arg(canceladas),
                        QStringLiteral("Informação"), Dialogos::Icone::Informacao);
}

// Sends the current item of the lower grid again, whatever its status. Unlike the rounds over a
// whole lot, it asks nothing first.
void TfrmMensagensEnviadas::reenviar()
{
    const QModelIndex atual = dbgMensagensItens->currentIndex();
    if (!atual.isValid())
        return;
    const int linha = atual.row();
    Despacho::ItemHistorico item;
    // The numbers are columns of the SELECT in recarregarItens(). The values are copied before the
    // sending, because the reload afterwards replaces the rows they came from.
    item.codmensagem = m_itens->index(linha, 0).data().toInt();
    item.mensagem = m_itens->index(linha, 2).data().toString();
    item.telefone = m_itens->index(linha, 3).data().toString();
    item.status = m_itens->index(linha, 5).data().toString();

    // The modem lets the window paint while it works; nothing else may start meanwhile.
    Panel1->setEnabled(false);
    // Both panels go, not just some buttons as in travarEnvio(): a single message has no use for
    // the stop button.
    Panel2->setEnabled(false);
    // The guard acts when the function ends, so the panels stay disabled until the closing box has
    // been answered.
    const auto liberar = qScopeGuard([this] {
        Panel1->setEnabled(true);
        Panel2->setEnabled(true);
    });
    // Declared outside the try so that the success box can stand after the handlers, all of which
    // return; it is reached only when the sending threw nothing.
    Despacho::ResultadoEnvio resultado;
    try {
        resultado = Despacho::ReenviarItem(m_modem, item);
    } catch (const Despacho::FalhaNoReenvio &e) {
        // As in the other handlers, the grid is brought up to date before the box opens, so the
        // operator reads the message beside the current states.
        recarregarItens();
        dialogos().mensagem(this, e.mensagem());
        return;
    } catch (const Despacho::EnviadaSemRegistro &e) {
        // The message did go out and only its record is missing, hence a warning and not a plain
        // failure: sending it again would deliver it twice.
        recarregarItens();
        dialogos().mensagem(this, e.mensagem(), QStringLiteral("Atenção"), Dialogos::Icone::Aviso);
        return;
    } catch (const Despacho::ErroDespacho &e) {
        recarregarItens();
        dialogos().mensagem(this, e.mensagem());
        return;
    }
    recarregarItens();
    dialogos().mensagem(this, resultado.textoDeSucesso());
}
