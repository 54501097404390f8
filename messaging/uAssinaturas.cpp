/*
 * Lets the logged-in operator list, add, change and delete rows of cadassinatura, and lets a
 * message window pick one of them to append to its text. The register reads the same rows twice:
 * into an editable table behind the edits and into a plain query behind the listing, tied together
 * by the code in column 0. Typed text goes from the edit through the mapper into the table's cache
 * and reaches the database only with submitAll. After a change is stored both models are read
 * again before the current signature is looked up by its code. The state held in m_cadastro
 * decides whether a row may be chosen, changed or stored.
 */
#include "uAssinaturas.h"

#include "Acao.h"
#include "CaixaDeLetras.h"
#include "CamposMensagem.h"
#include "Conexao.h"
#include "Dialogos.h"
#include "EntradaWindows1252.h"
#include "Erro.h"
#include "Grades.h"
#include "Sessao.h"
#include "TabelaSql.h"
#include "Teclado.h"

#include <QDataWidgetMapper>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <functional>
#include <utility>

TfrmAssinaturas *frmAssinaturas = nullptr;
TfrmPesquisarAssinatura *frmPesquisarAssinatura = nullptr;
TfrmPesquisarAssinaturaLote *frmPesquisarAssinaturaLote = nullptr;

namespace {

// Only the editable table takes its name from here; the listing and pick-list statements spell it
// out, so a renamed table has to be changed there too.
const QString kTabela = QStringLiteral("cadassinatura");

// Does not return, so the lines after a failed call in lerTabela, Novo, Salvar and Excluir are not
// reached and the state there stays as it was.
[[noreturn]] void falhar(const QSqlError &erro)
{
    throw Erro(erro.text());
}

// The two-column grid of the windows: "Cód." and "Assinatura", one whole row selected.
QTableView *grade(QWidget *pai)
{
    return gradeDeLinhas(pai);
}

// Call this after a query has run: a query model refuses a title for a column it does not have
// yet. The positions 0 and 1 follow the order of the SELECT lists in this file.
void titulosDaGrade(QSqlQueryModel *modelo)
{
    modelo->setHeaderData(0, Qt::Horizontal, QStringLiteral("Cód."));
    modelo->setHeaderData(1, Qt::Horizontal, QStringLiteral("Assinatura"));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Register

TfrmAssinaturas::TfrmAssinaturas(QWidget *dono) : TfrmModelo(dono)
{
    setObjectName(QStringLiteral("frmAssinaturas"));
    setWindowTitle(QStringLiteral("Assinaturas"));
    resize(613, 407);

    std::tie(btnNovo, btnEditar, btnSalvar, btnCancelar, btnExcluir, btnSair) = barraDoCadastro(Panel1);
    // habilitarBotoes passes its flags in this same order, so a button moved here has to be moved
    // there as well.
    m_cadastro.definirBotoes({btnNovo, btnEditar, btnSalvar, btnCancelar, btnExcluir, btnSair});

    PageControl1 = paginasDoCadastro(Panel2);

    tsDetalhes = new QWidget;
    tsDetalhes->setObjectName(QStringLiteral("tsDetalhes"));
    edtCodigo = new TDBEdit(tsDetalhes);
    campoDeCodigo(edtCodigo);
    edtAssinatura = new TDBEdit(tsDetalhes);
    edtAssinatura->setObjectName(QStringLiteral("edtAssinatura"));
    edtAssinatura->setMaxLength(TamanhoAssinatura);
    // Signatures are typed in upper case; a stored one in mixed case is shown as it is and
    // stays so unless the operator changes it.
    converterCaixa(edtAssinatura, Caixa::Alta);
    auto *detalhes = new QFormLayout(tsDetalhes);
    detalhes->addRow(QStringLiteral("Código:"), edtCodigo);
    detalhes->addRow(QStringLiteral("Assinatura"), edtAssinatura);
    PageControl1->addTab(tsDetalhes, QStringLiteral("Detalhes"));

    tsListagem = new QWidget;
    tsListagem->setObjectName(QStringLiteral("tsListagem"));
    DBGrid1 = grade(tsListagem);
    auto *listagem = new QVBoxLayout(tsListagem);
    listagem->addWidget(DBGrid1);
    PageControl1->addTab(tsListagem, QStringLiteral("Listagem"));

    tblAssinatura = new TabelaSql(this, Conexao::banco());
    tblAssinatura->setObjectName(QStringLiteral("tblAssinatura"));
    // Changes wait in the table's cache until submitAll, which is what lets Cancelar and Excluir
    // drop them with revertAll.
    tblAssinatura->setEditStrategy(QSqlTableModel::OnManualSubmit);
    tblAssinatura->setTable(kTabela);
    // The table is shared by every organisation: only the login's rows are read, and every
    // change names the login too.
    tblAssinatura->definirDono(QStringLiteral("usuario"), sessao().UsuarioLogado);
    // Only the text is bound to an edit: the code is the database's to give, so the read-only
    // edit is filled by hand and never written back.
    dsAssinatura = new QDataWidgetMapper(this);
    dsAssinatura->setModel(tblAssinatura);
    // With manual submit, leaving the edit writes nothing; the text enters the table when Salvar
    // calls submit().
    dsAssinatura->setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
    // Has to follow setModel, which clears earlier mappings, and setTable, which loads the columns
    // that fieldIndex searches.
    dsAssinatura->addMapping(edtAssinatura, tblAssinatura->fieldIndex(QStringLiteral("Assinatura")));

    qryAssinatura = new QSqlQueryModel(this);
    qryAssinatura->setObjectName(QStringLiteral("qryAssinatura"));
    DBGrid1->setModel(qryAssinatura);

    connect(btnNovo, &QPushButton::clicked, this, [this] { executarAcao(this, [this] { Novo(); }); });
    connect(btnSalvar, &QPushButton::clicked, this, [this] { executarAcao(this, [this] { Salvar(); }); });
    connect(btnCancelar, &QPushButton::clicked, this, [this] { executarAcao(this, [this] { Cancelar(); }); });
    connect(btnExcluir, &QPushButton::clicked, this, [this] { executarAcao(this, [this] { Excluir(); }); });
    connect(btnSair, &QPushButton::clicked, this, &QDialog::reject);
    connect(DBGrid1, &QTableView::clicked, this, [this](const QModelIndex &i) { tornarAtual(i); });
    aoAbrirLinha(DBGrid1, [this](const QModelIndex &i) { executarAcao(this, [this, i] { abrirLinha(i); }); });

    // The table is read first because posicionar looks the code up there, not in the listing. If
    // the listing starts with code 7, posicionar(7) finds the table row holding 7 and shows it.
    executarAcao(this, [this] {
        lerTabela();
        lerListagem();
        if (qryAssinatura->rowCount() > 0)
            posicionar(qryAssinatura->index(0, 0).data().toInt());
        else
            posicionar(-1);
    });
    definirEstado(Estado::Navegando);
    habilitarBotoes(true, false, false, false, false, true);
    PageControl1->setCurrentWidget(tsListagem);
}

TfrmAssinaturas::~TfrmAssinaturas() = default;

bool TfrmAssinaturas::emEdicao() const
{
    return m_cadastro.estado() != Estado::Navegando;
}

void TfrmAssinaturas::habilitarBotoes(bool novo, bool editar, bool salvar, bool cancelar, bool excluir,
                                      bool sair)
{
    // With Novo's flags (false, false, true, true, false, false) just Salvar and Cancelar can be
    // pressed.
    m_cadastro.ligar({novo, editar, salvar, cancelar, excluir, sair});
}

// Change the state through here and not directly on m_cadastro, or the lock on the edit no longer
// follows it.
void TfrmAssinaturas::definirEstado(Estado estado)
{
    m_cadastro.definirEstado(estado);
    // Outside an insert or a change there is nothing the edit could be typed into.
    edtAssinatura->setReadOnly(estado == Estado::Navegando);
}

// Calling select() discards changes that were not submitted, so this comes after submitAll or
// revertAll.
void TfrmAssinaturas::lerTabela()
{
    if (!tblAssinatura->select())
        falhar(tblAssinatura->lastError());
    // Some drivers do not report the size of a result, and the model then loads it in blocks.
    // Without this loop rowCount() would cover just the first block, and linhaDaTabela would miss
    // the signatures beyond it.
    while (tblAssinatura->canFetchMore())
        tblAssinatura->fetchMore();
}

void TfrmAssinaturas::lerListagem()
{
    Conexao::executar(*qryAssinatura,
                      QStringLiteral("SELECT codassinatura, Assinatura FROM cadassinatura WHERE usuario = ?"),
                      {sessao().UsuarioLogado});
    while (qryAssinatura->canFetchMore())
        qryAssinatura->fetchMore();
    titulosDaGrade(qryAssinatura);
    larguraDeColuna(DBGrid1, 0, 60);
}

// Returns the table row that holds the code, or -1 when there is none. Row numbers change when
// rows are added or removed, so callers keep the code and ask again.
int TfrmAssinaturas::linhaDaTabela(int codigo)
{
    if (codigo < 0)
        return -1;
    const int coluna = tblAssinatura->fieldIndex(QStringLiteral("codassinatura"));
    for (int linha = 0; linha < tblAssinatura->rowCount(); ++linha) {
        const QVariant v = tblAssinatura->index(linha, coluna).data();
        // A row appended but not yet stored can have a null code, which toInt() would turn into 0
        // and so match a search for code 0.
        if (!v.isNull() && v.toInt() == codigo)
            return linha;
    }
    return -1;
}

// Makes the signature of that code the current one and shows it on "Detalhes"; with no such
// signature nothing is current and the edits are empty.
void TfrmAssinaturas::posicionar(int codigo)
{
    const int linha = linhaDaTabela(codigo);
    if (linha < 0) {
        m_codigoAtual = -1;
        edtCodigo->clear();
        edtAssinatura->clear();
        return;
    }
    m_codigoAtual = codigo;
    // Setting the index reloads the edit from the table even when the row is the same one;
    // Cancelar relies on this to bring the stored text back.
    dsAssinatura->setCurrentIndex(linha);
    edtCodigo->setText(QString::number(codigo));
}

// Appends a row in the cache only; the database sees it in Salvar. m_codigoAtual keeps the
// signature that was current before, so Cancelar can go back to it.
void TfrmAssinaturas::Novo()
{
    const int linha = tblAssinatura->rowCount();
    if (!tblAssinatura->insertRow(linha))
        falhar(tblAssinatura->lastError());
    tblAssinatura->setData(
        tblAssinatura->index(linha, tblAssinatura->fieldIndex(QStringLiteral("codusuario"))),
        sessao().CodUsuarioLogado);
    // The listing filters on usuario, so a row stored without it would not appear there.
    tblAssinatura->setData(tblAssinatura->index(linha, tblAssinatura->fieldIndex(QStringLiteral("usuario"))),
                           sessao().UsuarioLogado);
    dsAssinatura->setCurrentIndex(linha);
    edtCodigo->clear();
    edtAssinatura->clear();
    definirEstado(Estado::Incluindo);
    habilitarBotoes(false, false, true, true, false, false);
    PageControl1->setCurrentWidget(tsDetalhes);
    edtAssinatura->setFocus();
}

void TfrmAssinaturas::Salvar()
{
    // While browsing, the mapper may still point at a row for which posicionar has emptied the
    // edit; submitting then would put the empty text into that row.
    if (m_cadastro.estado() != Estado::Navegando)
        dsAssinatura->submit();
    // Read before definirEstado below sets the state back to Navegando, since it decides where the
    // code comes from.
    const bool incluindo = m_cadastro.estado() == Estado::Incluindo;
    // On failure the table keeps the pending row, so the operator can correct it or cancel.
    if (!tblAssinatura->submitAll())
        falhar(tblAssinatura->lastError());
    // A new row gets its code from the database during submitAll; a changed one keeps the code it
    // was opened with.
    const int codigo = incluindo ? tblAssinatura->ultimoCodigo().toInt() : m_codigoAtual;
    definirEstado(Estado::Navegando);
    habilitarBotoes(true, false, false, false, false, true);
    lerTabela();
    lerListagem();
    // Comes last, because the new row can be found by its code only after lerTabela has loaded it.
    posicionar(codigo);
}

// Works for both open states: revertAll removes an appended row or undoes a changed one, and
// posicionar shows the stored signature again, or empty edits when none was current.
void TfrmAssinaturas::Cancelar()
{
    tblAssinatura->revertAll();
    definirEstado(Estado::Navegando);
    habilitarBotoes(true, false, false, false, false, true);
    posicionar(m_codigoAtual);
}

void TfrmAssinaturas::Excluir()
{
    const auto resposta = dialogos().perguntar(
        this, QStringLiteral("Tem certeza que deseja excluir essa Assinatura?"), QStringLiteral("Atenção"),
        Dialogos::Icone::Pergunta, {Dialogos::Botao::Sim, Dialogos::Botao::Nao});
    if (resposta != Dialogos::Botao::Sim) {
        tblAssinatura->revertAll();
        if (m_cadastro.estado() == Estado::Incluindo) {
            // The appended row is gone with the changes; the insert is over.
            definirEstado(Estado::Navegando);
            posicionar(m_codigoAtual);
        } else {
            // The state is left alone here: a signature being changed stays open, with its stored
            // text back in the edit.
            dsAssinatura->revert();
        }
        dialogos().mensagem(this, QStringLiteral("Operação abortada com sucesso."), QStringLiteral("Atenção"),
                            Dialogos::Icone::Informacao);
        return;
    }

    // Deleting what is being inserted only drops it; an open change is dropped before its
    // row goes.
    const bool incluindo = m_cadastro.estado() == Estado::Incluindo;
    tblAssinatura->revertAll();
    definirEstado(Estado::Navegando);
    if (incluindo) {
        posicionar(m_codigoAtual);
        return;
    }
    // Looked up only after revertAll, because dropping pending changes can alter the rows. With no
    // current signature the result is -1 and nothing is deleted.
    const int linha = linhaDaTabela(m_codigoAtual);
    if (linha >= 0) {
        // Under manual submit removeRow only marks the row; submitAll carries out the DELETE.
        if (!tblAssinatura->removeRow(linha) || !tblAssinatura->submitAll()) {
            // The error is copied before the mark on the row is taken back and thrown afterwards,
            // so the table is already free of the failed deletion when the operator reads the
            // message.
            const QSqlError erro = tblAssinatura->lastError();
            tblAssinatura->revertAll();
            falhar(erro);
        }
    }
    lerListagem();
    lerTabela();
    posicionar(-1);
}

// A click on a listing row chooses the signature that Excluir acts on. While a signature is
// open, that one stays the current one.
void TfrmAssinaturas::tornarAtual(const QModelIndex &indice)
{
    if (!indice.isValid())
        return;
    // The code is taken from the listing and not the row number, because listing and table are
    // separate models whose rows need not be in the same order.
    if (m_cadastro.estado() == Estado::Navegando)
        posicionar(qryAssinatura->index(indice.row(), 0).data().toInt());
    btnExcluir->setEnabled(true);
}

void TfrmAssinaturas::abrirLinha(const QModelIndex &indice)
{
    if (!indice.isValid())
        return;
    // Taken before Salvar can run, because Salvar reads the listing again and the index would no
    // longer stand for the row that was opened.
    const int codigo = qryAssinatura->index(indice.row(), 0).data().toInt();
    // What is open is stored before another signature opens, as leaving a record does.
    if (m_cadastro.estado() != Estado::Navegando && codigo != m_codigoAtual)
        Salvar();
    // Reached while browsing and also after the Salvar above, which throws if it fails and so
    // keeps the other signature from opening. Opening the row already being changed skips this
    // block, so the typed text is kept.
    if (m_cadastro.estado() == Estado::Navegando) {
        posicionar(codigo);
        if (m_codigoAtual < 0) // gone since the listing was read
            return;
        definirEstado(Estado::Alterando);
    }
    habilitarBotoes(false, false, true, true, true, false);
    PageControl1->setCurrentWidget(tsDetalhes);
    edtAssinatura->setFocus();
}

// ---------------------------------------------------------------------------------------------
// Pick lists

TfrmPesquisaAssinaturaBase::TfrmPesquisaAssinaturaBase(QWidget *dono, QPlainTextEdit *memo)
    : TfrmModelo(dono), m_memo(memo)
{
    setWindowTitle(QStringLiteral("Pesquisar Assinaturas"));
    resize(520, 360);

    btnSair = botaoDeComando(Panel1, QStringLiteral("btnSair"), QStringLiteral("Sair"));
    auto *barra = new QHBoxLayout(Panel1);
    barra->setContentsMargins(4, 4, 4, 4);
    barra->addWidget(btnSair);
    barra->addStretch(1);

    Label1 = new QLabel(QStringLiteral("Assinatura"), Panel2);
    Label1->setObjectName(QStringLiteral("Label1"));
    edtPesquisa = new QLineEdit(Panel2);
    edtPesquisa->setObjectName(QStringLiteral("edtPesquisa"));
    Label1->setBuddy(edtPesquisa);
    DBGrid1 = grade(Panel2);
    auto *conteudo = new QVBoxLayout(Panel2);
    conteudo->setContentsMargins(4, 4, 4, 4);
    conteudo->addWidget(Label1);
    conteudo->addWidget(edtPesquisa);
    conteudo->addWidget(DBGrid1, 1);

    qryPesquisa = new QSqlQueryModel(this);
    qryPesquisa->setObjectName(QStringLiteral("qryPesquisa"));
    DBGrid1->setModel(qryPesquisa);

    connect(btnSair, &QPushButton::clicked, this, &QDialog::reject);
    escPressiona(this, btnSair);
    // The query runs again at each change of the text, not on a button.
    connect(edtPesquisa, &QLineEdit::textChanged, this,
            [this](const QString &texto) { executarAcao(this, [this, texto] { pesquisar(texto); }); });
    aoAbrirLinha(DBGrid1, [this](const QModelIndex &i) { escolher(i); });

    executarAcao(this, [this] {
        // Only the login's own signatures: a message is never signed with another
        // organisation's name.
        Conexao::executar(
            *qryPesquisa,
            QStringLiteral("SELECT codassinatura, Assinatura FROM cadassinatura WHERE usuario = ?"),
            {sessao().UsuarioLogado});
        titulosDaGrade(qryPesquisa);
    });
    larguraDeColuna(DBGrid1, 0, 60);
    edtPesquisa->setFocus();
}

void TfrmPesquisaAssinaturaBase::pesquisar(const QString &inicio)
{
    if (inicio.isEmpty()) {
        // Every signature of the login, also one stored without text, which no pattern would
        // match.
        Conexao::executar(
            *qryPesquisa,
            QStringLiteral("SELECT codassinatura, Assinatura FROM cadassinatura WHERE usuario = ? "
                           "ORDER BY Assinatura"),
            {sessao().UsuarioLogado});
    } else {
        // Finds texts that begin with what was typed: MAR finds MARIA but not ANA MARIA. The
        // character after ESCAPE has to be the one padraoLike puts before wildcards in the typed
        // text.
        Conexao::executar(
            *qryPesquisa,
            QStringLiteral("SELECT codassinatura, Assinatura FROM cadassinatura "
                           "WHERE usuario = ? AND Assinatura LIKE ? ESCAPE '!' ORDER BY Assinatura"),
            {sessao().UsuarioLogado, Conexao::padraoLike(inicio, Conexao::Like::Comeca)});
    }
    titulosDaGrade(qryPesquisa);
}

void TfrmPesquisaAssinaturaBase::escolher(const QModelIndex &indice)
{
    if (!indice.isValid())
        return;
    const QString assinatura = qryPesquisa->index(indice.row(), 1).data().toString();
    // The list holds a plain pointer and does not own the box, so the box has to outlive it.
    // Without a box the choice just closes the list.
    if (m_memo)
        acrescentarAssinatura(m_memo, assinatura);
    accept();
}

TfrmPesquisarAssinatura::TfrmPesquisarAssinatura(QWidget *dono, QPlainTextEdit *memo)
    : TfrmPesquisaAssinaturaBase(dono, memo)
{
    // The individual and the batch list differ only in their object name; their behaviour is in
    // the base class.
    setObjectName(QStringLiteral("frmPesquisarAssinatura"));
}

TfrmPesquisarAssinaturaLote::TfrmPesquisarAssinaturaLote(QWidget *dono, QPlainTextEdit *memo)
    : TfrmPesquisaAssinaturaBase(dono, memo)
{
    setObjectName(QStringLiteral("frmPesquisarAssinaturaLote"));
}
