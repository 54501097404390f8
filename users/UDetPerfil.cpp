/*
 * Shows the S/N permission columns of one cadperfil row as check boxes and writes them back. The
 * constructor builds one box per entry of Colunas, and from then on the index ties column, caption
 * and box together in reading, checking and saving. ler fills the boxes from the database, and
 * definirEdicao switches between viewing and editing. The first show goes straight into editing;
 * Salvar or Cancelar ends it, and Alterar starts it again.
 */
#include "UDetPerfil.h"

#include "Acao.h"
#include "AcessoPerfil.h"
#include "Conexao.h"
#include "Dialogos.h"
#include "Sessao.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QVBoxLayout>

TfrmDetPerfil *frmDetPerfil = nullptr;

// The position matters as well as the name: captions, pages and query results all follow this
// order. The names are joined into the SQL text as identifiers, which cannot be bound as
// parameters, so they must be real columns of cadperfil.
const QStringList TfrmDetPerfil::Colunas = {
    QStringLiteral("cadclient"),           QStringLiteral("cadperfil"),
    QStringLiteral("cadusuario"),          QStringLiteral("OpGeraNotaFiscal"),
    QStringLiteral("OpDigBlocoSerieD"),    QStringLiteral("OpEmissaoNfe"),
    QStringLiteral("OpRelPedFunc"),        QStringLiteral("OpConsultaPortador"),
    QStringLiteral("OpFichaProducaoNova"),
};

TfrmDetPerfil::TfrmDetPerfil(QWidget *dono, int codperfil) : TfrmModelo(dono), m_codperfil(codperfil)
{
    setObjectName(QStringLiteral("frmDetPerfil"));
    setWindowTitle(QStringLiteral("Detalhes do Perfil"));
    resize(630, 561);

    btnAlterar = botaoDeComando(Panel1, QStringLiteral("btnAlterar"), QStringLiteral("Alterar"));
    btnSalvar = botaoDeComando(Panel1, QStringLiteral("btnSalvar"), QStringLiteral("Salvar"));
    btnCancelar = botaoDeComando(Panel1, QStringLiteral("btnCancelar"), QStringLiteral("Cancelar"));
    btnSair = botaoDeComando(Panel1, QStringLiteral("btnSair"), QStringLiteral("Sair"));
    lblPerfil = new QLabel(Panel1);
    lblPerfil->setObjectName(QStringLiteral("lblPerfil"));
    QFont negrito = lblPerfil->font();
    negrito.setBold(true);
    lblPerfil->setFont(negrito);
    QPalette marrom = lblPerfil->palette();
    marrom.setColor(QPalette::WindowText, QColor(0x80, 0x00, 0x00));
    lblPerfil->setPalette(marrom);
    auto *barra = new QHBoxLayout(Panel1);
    barra->setContentsMargins(4, 4, 4, 4);
    for (QPushButton *b : {btnAlterar, btnSalvar, btnCancelar, btnSair})
        barra->addWidget(b);
    barra->addSpacing(16);
    barra->addWidget(new QLabel(QStringLiteral("Perfil:"), Panel1));
    barra->addWidget(lblPerfil);
    barra->addStretch(1);

    PageControl1 = paginasDoCadastro(Panel2);
    auto pagina = [this](const QString &nome, const QString &titulo) {
        auto *p = new QWidget;
        p->setObjectName(nome);
        // The layout installs itself on the page, so p->layout() and the cast to QVBoxLayout
        // further down rely on this line.
        new QVBoxLayout(p);
        PageControl1->addTab(p, titulo);
        return p;
    };
    tsCadastros = pagina(QStringLiteral("tsCadastros"), QStringLiteral("Cadastros"));
    tsOperacoes = pagina(QStringLiteral("tsOperacoes"), QStringLiteral("Operações"));
    tsOperacoes2 = pagina(QStringLiteral("tsOperacoes2"), QStringLiteral("Operações"));
    tsRelatorios = pagina(QStringLiteral("tsRelatorios"), QStringLiteral("Relatórios"));

    // Same order and count as Colunas. The loop below runs to Colunas.size(), so a column added
    // there without a caption here would read past the end of this array.
    const QString legendas[] = {
        QStringLiteral("Cadastro de Clientes"),
        QStringLiteral("Cadastro de Perfil"),
        QStringLiteral("Cadastro de Usuários"),
        QStringLiteral("Gera Nota Fiscal"),
        QStringLiteral("Digitação do Bloco Série \"D\""),
        QStringLiteral("Emissão da NF-e"),
        QStringLiteral("Relação de Pedidos de Funcionários"),
        QStringLiteral("Consulta Portador do Título"),
        QStringLiteral("Ficha de Produção - Nova"),
    };
    // Indexes 0 to 2 go to tsCadastros, 3 to 8 to tsOperacoes; a column inserted among the first
    // three shifts that split.
    for (int i = 0; i < Colunas.size(); ++i) {
        QWidget *p = i < 3 ? tsCadastros : tsOperacoes;
        auto *c = new QCheckBox(legendas[i], p);
        c->setObjectName(QStringLiteral("chk") + Colunas[i]);
        p->layout()->addWidget(c);
        caixas << c;
    }
    // Added after the boxes, so the stretch takes the spare height below them and keeps them at
    // the top.
    for (QWidget *p : {tsCadastros, tsOperacoes, tsOperacoes2, tsRelatorios})
        static_cast<QVBoxLayout *>(p->layout())->addStretch(1);

    connect(btnAlterar, &QPushButton::clicked, this, [this] { executarAcao(this, [this] { Alterar(); }); });
    connect(btnSalvar, &QPushButton::clicked, this, [this] { executarAcao(this, [this] { Salvar(); }); });
    connect(btnCancelar, &QPushButton::clicked, this, [this] { executarAcao(this, [this] { Cancelar(); }); });
    connect(btnSair, &QPushButton::clicked, this, &QDialog::reject);

    // Needs the boxes and lblPerfil to exist already, since it fills them.
    executarAcao(this, [this] { ler(); });
    definirEdicao(false);
    tsOperacoes2->setEnabled(true);
    PageControl1->setCurrentWidget(tsCadastros);
}

// Qt can send more than one show event to the same window. m_abriu lets only the first start
// editing, so a later show does not reopen a profile already saved or cancelled.
void TfrmDetPerfil::showEvent(QShowEvent *evento)
{
    TfrmModelo::showEvent(evento);
    if (!m_abriu) {
        m_abriu = true;
        Alterar();
    }
}

// Column 0 is the profile name, so box i reads value i + 1: cadperfil, at index 1, comes from
// value 2. Only an exact "S" ticks a box; NULL or other text leaves it clear. With no row, the
// name is emptied and every box cleared.
void TfrmDetPerfil::ler()
{
    QSqlQuery q(Conexao::banco());
    Conexao::executar(q,
                      QStringLiteral("SELECT perfil, ") + Colunas.join(QStringLiteral(", ")) +
                          QStringLiteral(" FROM cadperfil WHERE codperfil = ?"),
                      {m_codperfil}, Conexao::Tipo::Leitura);
    const bool achou = q.next();
    lblPerfil->setText(achou ? q.value(0).toString() : QString());
    for (int i = 0; i < caixas.size(); ++i)
        caixas[i]->setChecked(achou && q.value(i + 1).toString() == QLatin1String("S"));
}

// Disabling a page also disables the boxes inside it, so the ticks can change only while editing.
void TfrmDetPerfil::definirEdicao(bool editando)
{
    btnAlterar->setEnabled(!editando);
    btnSalvar->setEnabled(editando);
    btnCancelar->setEnabled(editando);
    btnSair->setEnabled(!editando);
    for (QWidget *p : {tsCadastros, tsOperacoes, tsOperacoes2, tsRelatorios})
        p->setEnabled(editando);
}

void TfrmDetPerfil::Alterar()
{
    definirEdicao(true);
}

void TfrmDetPerfil::Salvar()
{
    // Nobody but the administrator raises the rights of a profile through its own.
    QStringList marcadas;
    for (int i = 0; i < caixas.size(); ++i)
        if (caixas[i]->isChecked())
            marcadas << Colunas[i];
    // Decided before anything is written. A refusal returns with editing still on and the ticks
    // untouched, so the user can correct them.
    const QString recusa =
        AcessoPerfil::recusaAoAlterarPerfil(sessao().CodigoDoLogin, QString::number(m_codperfil), marcadas);
    if (!recusa.isEmpty()) {
        dialogos().mensagem(this, recusa, QStringLiteral("Atenção"), Dialogos::Icone::Aviso);
        return;
    }
    // Values are bound by position: the nine flags in the order of Colunas, then m_codperfil for
    // the WHERE. Unticked boxes are written as "N", not skipped, so a right can be withdrawn.
    QStringList atribuicoes;
    QVariantList valores;
    for (int i = 0; i < caixas.size(); ++i) {
        atribuicoes << Colunas[i] + QStringLiteral(" = ?");
        valores << (caixas[i]->isChecked() ? QStringLiteral("S") : QStringLiteral("N"));
    }
    valores << m_codperfil;
    QSqlQuery q(Conexao::banco());
    Conexao::executar(q,
                      QStringLiteral("UPDATE cadperfil SET ") + atribuicoes.join(QStringLiteral(", ")) +
                          QStringLiteral(" WHERE codperfil = ?"),
                      valores, Conexao::Tipo::Escrita);
    definirEdicao(false);
}

// Reading the row again discards the unsaved ticks.
void TfrmDetPerfil::Cancelar()
{
    ler();
    definirEdicao(false);
}
