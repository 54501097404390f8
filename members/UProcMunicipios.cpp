/*
 * Looks municipalities up by the start of their name and hands the picked row to the member
 * window. The constructor builds the controls and ties button, keys and grid to two working steps:
 * Pesquisar fills the one query model behind the grid, and escolher reads the picked row back from
 * that same model, hidden columns included. The Coluna values hold the steps together, because
 * they are positions in the SELECT list: a column moved in the statement must move in the enum
 * too.
 */
#include "UProcMunicipios.h"

#include "Acao.h"
#include "CaixaDeLetras.h"
#include "Conexao.h"
#include "Grades.h"
#include "Navegacao.h"
#include "Teclado.h"
#include "UCadClientes.h"

#include <QApplication>
#include <QColor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QTableView>
#include <QVBoxLayout>

TfrmProcMunicipios *frmProcMunicipios = nullptr;

namespace {
// Columns of the statement: the grid shows the first four.
enum Coluna { Id, IdUf, Nome, Uf, CodPais, Pais };

// The name column stands out on a pale yellow (the colour 12581113 of the system's grids).
class ModeloMunicipios final : public QSqlQueryModel
{
public:
    using QSqlQueryModel::QSqlQueryModel;
    // Answers only the background role of the name column. Every other request goes on to
    // QSqlQueryModel, so the plain data() calls in escolher still get the values of the query.
    QVariant data(const QModelIndex &indice, int papel) const override
    {
        if (papel == Qt::BackgroundRole && indice.column() == Nome)
            return QColor(0xF9, 0xF8, 0xBF);
        return QSqlQueryModel::data(indice, papel);
    }
};
} // namespace

// `cadastro` is kept as a plain pointer and is not owned. It may be null, in which case a pick
// only closes the window; otherwise it must still exist when a row is picked.
TfrmProcMunicipios::TfrmProcMunicipios(QWidget *dono, TfrmCadClientes *cadastro)
    : TfrmModelo(dono), m_cadastro(cadastro)
{
    setObjectName(QStringLiteral("frmProcMunicipios"));
    setWindowTitle(QStringLiteral("Procura de Municípios"));
    resize(613, 407);

    btnPesquisar = new QPushButton(QStringLiteral("Pesquisar <F3>"), Panel1);
    btnPesquisar->setObjectName(QStringLiteral("btnPesquisar"));
    btnSair = new QPushButton(QStringLiteral("Sair <ESC>"), Panel1);
    btnSair->setObjectName(QStringLiteral("btnSair"));
    auto *barra = new QHBoxLayout(Panel1);
    barra->setContentsMargins(4, 4, 4, 4);
    barra->addWidget(btnPesquisar);
    barra->addWidget(btnSair);
    barra->addStretch(1);

    Label1 = new QLabel(QStringLiteral("Digite o nome do Município do Cliente:"), Panel2);
    Label1->setObjectName(QStringLiteral("Label1"));
    edtMunicipio = new QLineEdit(Panel2);
    edtMunicipio->setObjectName(QStringLiteral("edtMunicipio"));
    edtMunicipio->setMaxLength(55);
    converterCaixa(edtMunicipio, Caixa::Alta);
    Label1->setBuddy(edtMunicipio);
    DBGrid1 = gradeDeLinhas(Panel2);
    DBGrid1->horizontalHeader()->setStretchLastSection(false);
    auto *conteudo = new QVBoxLayout(Panel2);
    conteudo->setContentsMargins(4, 4, 4, 4);
    conteudo->addWidget(Label1);
    conteudo->addWidget(edtMunicipio);
    conteudo->addWidget(DBGrid1, 1);

    qryMunicipios = new ModeloMunicipios(this);
    qryMunicipios->setObjectName(QStringLiteral("qryMunicipios"));
    DBGrid1->setModel(qryMunicipios);

    connect(btnPesquisar, &QPushButton::clicked, this,
            [this] { executarAcao(this, [this] { Pesquisar(); }); });
    connect(btnSair, &QPushButton::clicked, this, &QDialog::reject);
    escPressiona(this, btnSair);
    aoAbrirLinha(DBGrid1, [this](const QModelIndex &i) { escolher(i); });
    // The window sees F3 and the down arrow before its controls.
    qApp->installEventFilter(this);
    edtMunicipio->setFocus();
}

// Installed on the application, this filter is offered the events of every object, so the first
// test passes on all but key presses aimed at a widget of this window. isWidgetType has to come
// before the static_cast, since objects that are not widgets get key events as well. Returning
// true keeps the key from the control that had the focus.
bool TfrmProcMunicipios::eventFilter(QObject *alvo, QEvent *evento)
{
    if (evento->type() != QEvent::KeyPress || !alvo->isWidgetType() ||
        static_cast<QWidget *>(alvo)->window() != this)
        return TfrmModelo::eventFilter(alvo, evento);
    const auto *k = static_cast<QKeyEvent *>(evento);
    if (k->key() == Qt::Key_F3) {
        executarAcao(this, [this] { Pesquisar(); });
        return true;
    }
    // When the grid itself is the target the key passes through, so the arrow goes on moving from
    // row to row there.
    if (k->key() == Qt::Key_Down && alvo != DBGrid1) {
        DBGrid1->setFocus();
        // A row already current is kept; otherwise the first one is taken, so that Enter has a row
        // to open at once.
        if (!DBGrid1->currentIndex().isValid() && qryMunicipios->rowCount() > 0)
            DBGrid1->setCurrentIndex(qryMunicipios->index(0, Nome));
        return true;
    }
    return TfrmModelo::eventFilter(alvo, evento);
}

void TfrmProcMunicipios::Pesquisar()
{
    // Every column is read; the grid shows the first four.
    Conexao::executar(*qryMunicipios,
                      QStringLiteral("SELECT id, iduf, nome, uf, codpais, pais FROM u_nfe_municipios "
                                     "WHERE nome LIKE ? ESCAPE '!' ORDER BY nome"),
                      {Conexao::padraoLike(edtMunicipio->text(), Conexao::Like::Comeca)});
    // Titles and hidden columns can be set only after the query has run: until then the model has
    // no columns and the calls would have no effect. That is why they stand here and not in the
    // constructor.
    const char *titulos[] = {"Código", "Cód. UF", "Município", "UF"};
    for (int c = 0; c < 4; ++c)
        qryMunicipios->setHeaderData(c, Qt::Horizontal, QString::fromUtf8(titulos[c]));
    // Hides columns 4 and 5, which are read only for escolher to pass on.
    for (int c = CodPais; c <= Pais; ++c)
        DBGrid1->setColumnHidden(c, true);
    larguraDeColuna(DBGrid1, Uf, 33);
}

void TfrmProcMunicipios::escolher(const QModelIndex &indice)
{
    if (!indice.isValid())
        return;
    const int l = indice.row();
    // Reads a column of the picked row from the model, so it works for the columns the grid hides
    // as well.
    auto valor = [&](int c) { return qryMunicipios->index(l, c).data(); };
    Municipio m;
    m.id = valor(Id).toLongLong();
    m.nome = emCaixa(valor(Nome).toString(), Caixa::Alta);
    m.codpais = valor(CodPais);
    m.uf = valor(Uf).toString();
    m.pais = valor(Pais).toString();
    if (m_cadastro)
        m_cadastro->definirMunicipio(m, false);
    accept();
}
