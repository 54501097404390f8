/*
 * Lists the rows of cadperfil in a grid and lets the operator add a profile, rename the current
 * one or open its details. definirEstado switches the buttons, the grid and the floating entry
 * panel together: Novo and Alterar enter editing, Salvar and Cancelar leave it. After a save, or
 * once the details call returns, the list is read again and the row is found by its code, because
 * its position may have changed.
 */
#include "UCadastroDePerfis.h"

#include "Acao.h"
#include "CaixaDeLetras.h"
#include "Conexao.h"
#include "Dialogos.h"
#include "Grades.h"
#include "Janelas.h"
#include "Teclado.h"
#include "UDetPerfil.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

TfrmCadPerfil *frmCadPerfil = nullptr;

TfrmCadPerfil::TfrmCadPerfil(QWidget *dono) : TfrmModelo(dono)
{
    setObjectName(QStringLiteral("frmCadPerfil"));
    setWindowTitle(QStringLiteral("Cadastro de Perfis"));
    resize(613, 407);

    btnNovo = botaoDeComando(Panel1, QStringLiteral("btnNovo"), QStringLiteral("Novo"));
    btnAlterar = botaoDeComando(Panel1, QStringLiteral("btnAlterar"), QStringLiteral("Alterar"));
    btnSalvar = botaoDeComando(Panel1, QStringLiteral("btnSalvar"), QStringLiteral("Salvar"));
    btnCancelar = botaoDeComando(Panel1, QStringLiteral("btnCancelar"), QStringLiteral("Cancelar"));
    btnSair = botaoDeComando(Panel1, QStringLiteral("btnSair"), QStringLiteral("Sair"));
    barraDeComandos(Panel1, {btnNovo, btnAlterar, btnSalvar, btnCancelar, btnSair});
    m_cadastro.definirBotoes({btnNovo, btnAlterar, btnSalvar, btnCancelar, btnSair});

    PageControl1 = paginasDoCadastro(Panel2);
    tsDescricao = new QWidget;
    tsDescricao->setObjectName(QStringLiteral("tsDescricao"));
    DBGrid1 = gradeDeLinhas(tsDescricao);
    qryPerfis = new QSqlQueryModel(this);
    qryPerfis->setObjectName(QStringLiteral("qryPerfis"));
    DBGrid1->setModel(qryPerfis);
    auto *descricao = new QVBoxLayout(tsDescricao);
    descricao->addWidget(DBGrid1);
    PageControl1->addTab(tsDescricao, QStringLiteral("Descrição"));

    // The entry panel floats over the grid while a name is typed.
    pnlPerfil = new QFrame(tsDescricao);
    pnlPerfil->setObjectName(QStringLiteral("pnlPerfil"));
    pnlPerfil->setFrameShape(QFrame::Panel);
    pnlPerfil->setFrameShadow(QFrame::Raised);
    // A child widget paints no background of its own by default, so without this the grid would
    // show through the panel. The title label needs the same for its dark blue to appear.
    pnlPerfil->setAutoFillBackground(true);
    lblTituloPerfil = new QLabel(pnlPerfil);
    lblTituloPerfil->setObjectName(QStringLiteral("lblTituloPerfil"));
    lblTituloPerfil->setAutoFillBackground(true);
    QPalette titulo = lblTituloPerfil->palette();
    titulo.setColor(QPalette::Window, QColor(0x00, 0x00, 0x80));
    titulo.setColor(QPalette::WindowText, Qt::white);
    lblTituloPerfil->setPalette(titulo);
    edtNomePerfil = new QLineEdit(pnlPerfil);
    edtNomePerfil->setObjectName(QStringLiteral("edtNomePerfil"));
    edtNomePerfil->setMaxLength(50);
    converterCaixa(edtNomePerfil, Caixa::Alta);
    btnSalvarPerfil = botaoDeComando(pnlPerfil, QStringLiteral("btnSalvarPerfil"), QStringLiteral("Salvar"));
    btnCancelarPerfil =
        botaoDeComando(pnlPerfil, QStringLiteral("btnCancelarPerfil"), QStringLiteral("Cancelar"));
    auto *painel = new QVBoxLayout(pnlPerfil);
    painel->addWidget(lblTituloPerfil);
    painel->addWidget(new QLabel(QStringLiteral("Nome do Perfil:"), pnlPerfil));
    painel->addWidget(edtNomePerfil);
    auto *botoesPainel = new QHBoxLayout;
    botoesPainel->addStretch(1);
    botoesPainel->addWidget(btnSalvarPerfil);
    botoesPainel->addWidget(btnCancelarPerfil);
    painel->addLayout(botoesPainel);
    // The panel belongs to no layout, which is what lets it lie over the grid; its place and size
    // are therefore set by hand.
    pnlPerfil->setGeometry(120, 80, 340, 140);
    pnlPerfil->hide();

    // The command bar and the panel each have a save and a cancel button, and both pairs share
    // these two handlers.
    auto salvar = [this] { executarAcao(this, [this] { Salvar(); }); };
    auto cancelar = [this] { executarAcao(this, [this] { Cancelar(); }); };
    connect(btnNovo, &QPushButton::clicked, this, [this] { executarAcao(this, [this] { Novo(); }); });
    connect(btnAlterar, &QPushButton::clicked, this, [this] { executarAcao(this, [this] { Alterar(); }); });
    connect(btnSalvar, &QPushButton::clicked, this, salvar);
    connect(btnSalvarPerfil, &QPushButton::clicked, this, salvar);
    connect(btnCancelar, &QPushButton::clicked, this, cancelar);
    connect(btnCancelarPerfil, &QPushButton::clicked, this, cancelar);
    connect(btnSair, &QPushButton::clicked, this, &QDialog::reject);
    aoAbrirLinha(DBGrid1,
                 [this](const QModelIndex &i) { executarAcao(this, [this, i] { abrirDetalhes(i); }); });

    executarAcao(this, [this] { lerPerfis(); });
    definirEstado(Estado::Navegando);
    PageControl1->setCurrentWidget(tsDescricao);
}

void TfrmCadPerfil::definirEstado(Estado estado)
{
    m_cadastro.definirEstado(estado);
    const bool editando = m_cadastro.editando();
    // The flags follow the order given to definirBotoes: Novo, Alterar, Salvar, Cancelar, Sair.
    // Browsing gives true, false, false, false, true. Alterar is off in both states; abrirDetalhes
    // turns it on after a profile has been opened.
    m_cadastro.ligar({!editando, false, editando, editando, !editando});
    // With the grid disabled the operator cannot move to another row while a name is being typed.
    DBGrid1->setEnabled(!editando);
    pnlPerfil->setVisible(editando);
    if (editando) {
        pnlPerfil->raise();
        edtNomePerfil->setFocus();
    }
}

void TfrmCadPerfil::lerPerfis()
{
    Conexao::executar(*qryPerfis,
                      QStringLiteral("SELECT codperfil, perfil FROM cadperfil ORDER BY codperfil"), {});
    // With a driver that does not report the size of a result, the model loads rows in batches and
    // rowCount() covers just those loaded. selecionar would then miss a profile further down.
    while (qryPerfis->canFetchMore())
        qryPerfis->fetchMore();
    qryPerfis->setHeaderData(0, Qt::Horizontal, QStringLiteral("Código"));
    qryPerfis->setHeaderData(1, Qt::Horizontal, QStringLiteral("Perfil"));
}

// Reads column 0 of the current row, whichever column is current. Alterar relies on 0 meaning that
// there is no profile to rename.
int TfrmCadPerfil::perfilAtual() const
{
    const QModelIndex i = DBGrid1->currentIndex();
    return i.isValid() ? qryPerfis->index(i.row(), 0).data().toInt() : 0;
}

// Searches by code, as row numbers do not survive a new reading. A code that is no longer listed
// leaves the selection as it is.
void TfrmCadPerfil::selecionar(int codigo)
{
    for (int linha = 0; linha < qryPerfis->rowCount(); ++linha) {
        if (qryPerfis->index(linha, 0).data().toInt() == codigo) {
            DBGrid1->setCurrentIndex(qryPerfis->index(linha, 1));
            DBGrid1->selectRow(linha);
            return;
        }
    }
}

// m_alterando keeps its earlier value here: when including, Salvar replaces it with the code of
// the inserted row.
void TfrmCadPerfil::Novo()
{
    lblTituloPerfil->setText(QStringLiteral("Inclusão de Perfil"));
    edtNomePerfil->clear();
    definirEstado(Estado::Incluindo);
}

// The code is fixed when the editing starts, and Salvar writes to that profile rather than asking
// the grid again.
void TfrmCadPerfil::Alterar()
{
    m_alterando = perfilAtual();
    if (m_alterando <= 0)
        return;
    lblTituloPerfil->setText(QStringLiteral("Alteração de Perfil"));
    edtNomePerfil->setText(qryPerfis->index(DBGrid1->currentIndex().row(), 1).data().toString());
    definirEstado(Estado::Alterando);
}

void TfrmCadPerfil::Salvar()
{
    if (m_cadastro.estado() == Estado::Navegando)
        return;
    const QString nome = edtNomePerfil->text().trimmed();
    // The text is already trimmed, so a name made of spaces is refused too, and the panel stays
    // open.
    if (nome.isEmpty()) {
        dialogos().mensagem(this, QStringLiteral("Informe o nome do perfil."), QStringLiteral("Atenção"),
                            Dialogos::Icone::Informacao);
        edtNomePerfil->setFocus();
        return;
    }
    // A failure reaches the operator and leaves the panel open with the name typed.
    QSqlQuery q(Conexao::banco());
    int codigo = m_alterando;
    if (m_cadastro.estado() == Estado::Incluindo) {
        Conexao::executar(q, QStringLiteral("INSERT INTO cadperfil (perfil) VALUES (?)"), {nome},
                          Conexao::Tipo::Escrita);
        // The generated code is taken from the query that ran the INSERT; it lets the new profile
        // be selected after the list is read again.
        codigo = q.lastInsertId().toInt();
    } else {
        Conexao::executar(q, QStringLiteral("UPDATE cadperfil SET perfil = ? WHERE codperfil = ?"),
                          {nome, m_alterando}, Conexao::Tipo::Escrita);
    }
    // Reached when the write has not thrown. The list must be read before selecionar, which
    // searches the rows held by the model.
    definirEstado(Estado::Navegando);
    lerPerfis();
    selecionar(codigo);
}

// The typed name stays in the hidden field without effect, because Novo clears it and Alterar
// overwrites it before the panel is shown again.
void TfrmCadPerfil::Cancelar()
{
    definirEstado(Estado::Navegando);
}

void TfrmCadPerfil::abrirDetalhes(const QModelIndex &indice)
{
    if (!indice.isValid() || m_cadastro.estado() != Estado::Navegando)
        return;
    // The code is kept instead of the index, since the new reading resets the model and an old
    // index no longer points to this profile.
    const int codigo = qryPerfis->index(indice.row(), 0).data().toInt();
    abrirJanela(this, frmDetPerfil, codigo);
    lerPerfis();
    selecionar(codigo);
    btnAlterar->setEnabled(true);
}
