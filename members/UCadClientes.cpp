/*
 * Runs the member registration window: a detail page that edits one member and a list page that
 * searches, opens and exports members. A table of fields drives the reading, clearing, enabling
 * and saving of a member, so the four steps work on the same set of columns; values that no field
 * shows travel beside it in m_ocultos. The state in m_cadastro decides whether leaving a field
 * runs its routine, and m_codigo says which member is open, -1 meaning none. Signals are wired
 * once, after both pages are built, and the routines they start run inside executarAcao. The
 * company lookup is the one step that leaves the window's thread; while it runs the window is
 * locked and m_consultandoEmpresa keeps its routines from starting again.
 */
#include "UCadClientes.h"

#include "Acao.h"
#include "CaixaDeLetras.h"
#include "CampoMascarado.h"
#include "CamposMensagem.h"
#include "Configuracao.h"
#include "Dialogos.h"
#include "Documentos.h"
#include "EmpresaConsultar.h"
#include "Erro.h"
#include "Grades.h"
#include "Janelas.h"
#include "Membros.h"
#include "Navegacao.h"
#include "PesquisaMembros.h"
#include "RegrasTexto.h"
#include "Relogio.h"
#include "SegundoPlano.h"
#include "Sessao.h"
#include "TDBEdit.h"
#include "Teclado.h"
#include "UProcMunicipios.h"
#include "U_Captcha.h"
#include "Windows1252.h"
#include "uNaoRecebeSms.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

TfrmCadClientes *frmCadClientes = nullptr;

// The hooks live in a function-local static, so they are built at the first call, whatever the
// order in which other globals start. The caller gets a reference to the one shared object and
// sets or tests a hook on it directly.
GanchosMembros &ganchosMembros()
{
    static GanchosMembros ganchos;
    return ganchos;
}

// A field of the page and the column of cadcliente behind it.
struct TfrmCadClientes::Campo
{
    // Chooses how a field is read and written in lerMembro and gravar. Data and Mascara fields are
    // reached through a static_cast to CampoMascarado, so an edit listed with either kind must be
    // one; Texto and Inteiro use the plain text of the edit.
    enum class Tipo { Texto, Mascara, Data, Inteiro };
    QString coluna;
    QLineEdit *edit;
    Tipo tipo;
    bool soNaInclusao = false; // written when the member is created, never changed after
};

namespace {

const QString kAtencao = QStringLiteral("Atenção");

// A text edit as wide as its column; `caixa` the case it types in.
TDBEdit *texto(QWidget *pai, const QString &nome, int largura, Caixa caixa = Caixa::Alta)
{
    auto *e = new TDBEdit(pai);
    e->setObjectName(nome);
    e->setMaxLength(largura);
    // Livre installs no converter, so the text stays in the case it was typed.
    if (caixa != Caixa::Livre)
        converterCaixa(e, caixa);
    return e;
}

CampoMascarado *mascarado(QWidget *pai, const QString &nome, const QString &mascara)
{
    auto *e = new CampoMascarado(mascara, pai);
    e->setObjectName(nome);
    return e;
}

// A value a routine writes, cut to what the field (its column) holds; a character that
// Windows-1252 lacks is dropped, as typing would.
void colocar(QLineEdit *campo, const QString &valor)
{
    // Filtering comes before cutting, so that dropped characters take no room. With a field of 2,
    // "S→P" becomes "SP" and is kept whole; cut first, it would be left as "S".
    const QString texto = Windows1252::filtrar(valor);
    campo->setText(campo->maxLength() > 0 ? texto.left(campo->maxLength()) : texto);
}

// The company's foundation date as the lookup gives it: "dd/mm/yyyy", or "yyyy-mm-dd".
// Invalid when it is neither.
QDate dataDeFundacao(const QString &texto)
{
    const QString t = texto.trimmed();
    // The second format is tried only when the first gives no valid date, and its own failure
    // gives an invalid QDate, which callers test with isValid().
    const QDate d = dataDeTexto(t);
    return d.isValid() ? d : QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
}

// Anything but an explicit Sim counts as a no.
bool sim(Dialogos::Botao b)
{
    return b == Dialogos::Botao::Sim;
}

Dialogos::Botao perguntar(QWidget *pai, const QString &texto, Dialogos::Icone icone)
{
    return dialogos().perguntar(pai, texto, kAtencao, icone, {Dialogos::Botao::Sim, Dialogos::Botao::Nao});
}

// The chosen name is shown in the phone's operator label and saved from there as it stands, so a
// changed spelling here changes what new saves write, not what members already hold.
const QStringList kOperadoras = {QStringLiteral("Claro"),  QStringLiteral("Embratel"),
                                 QStringLiteral("Nextel"), QStringLiteral("Oi"),
                                 QStringLiteral("TIM"),    QStringLiteral("Vivo")};

} // namespace

// ---------------------------------------------------------------------------------------------
// Building

TfrmCadClientes::TfrmCadClientes(QWidget *dono) : TfrmModelo(dono)
{
    setObjectName(QStringLiteral("frmCadClientes"));
    setWindowTitle(QStringLiteral("Cadastro de Membros"));
    // The design's client area; the layout's minimum wins where this system's fonts need more
    // room, so no field of "Detalhes" is ever squeezed out of sight.
    resize(900, 509 + 41);

    // One order of buttons is shared by this tie, definirBotoes below and the six flags of
    // mostrarBotoes. Moving a button in one of them alone would switch the wrong button on or off.
    std::tie(btnNovo, btnEditar, btnSalvar, btnCancelar, btnExcluir, btnSair) =
        barraDoCadastro(Panel1, /*sairADireita=*/true);
    m_cadastro.definirBotoes({btnNovo, btnEditar, btnSalvar, btnCancelar, btnExcluir, btnSair});

    PageControl1 = paginasDoCadastro(Panel2);

    // Both pages must exist before ligar connects their widgets, and definirEstado below walks
    // m_campos, which montarDetalhes fills at its end.
    montarDetalhes();
    montarListagem();
    ligar();

    definirEstado(Estado::Navegando);
    mostrarBotoes(true, false, false, false, false, true);
    PageControl1->setCurrentWidget(tsDetalhes);
    // "Nome" chosen without searching: showing the window lists the login's members, one
    // search (and at most one error box) for the opening.
    {
        // The blocker silences the group, whose idToggled would start a search. The radio button
        // itself is not blocked, so it still becomes checked and modoDaLista answers 0.
        const QSignalBlocker semPesquisa(rgFiltros);
        rgFiltros->button(0)->setChecked(true);
    }
}

// Defined here, where Campo is a complete type, because destroying m_campos destroys Campo
// objects.
TfrmCadClientes::~TfrmCadClientes() = default;

// Creates the fields, places them on a six-column grid and ends by listing them in m_campos. A new
// field needs its edit, its place in the grid and its row in that table; reading, clearing,
// enabling and saving then follow from the row.
void TfrmCadClientes::montarDetalhes()
{
    tsDetalhes = new QWidget;
    tsDetalhes->setObjectName(QStringLiteral("tsDetalhes"));
    PageControl1->addTab(tsDetalhes, QStringLiteral("Detalhes"));
    QWidget *p = tsDetalhes;

    // The code is no row of m_campos: gravar never writes it as a column, and lerMembro, gravar
    // and limparRegistro each set or clear this edit by hand.
    edtCodigo = texto(p, QStringLiteral("edtCodigo"), 20, Caixa::Livre);
    edtCodigo->setReadOnly(true);
    edtCodigo->setFocusPolicy(Qt::NoFocus);
    edtDtCadastro = mascarado(p, QStringLiteral("edtDtCadastro"), CampoMascarado::MascaraData);
    // Being read-only also keeps the field out of habilitarCampos, so it looks the same in every
    // state. Novo fills it, and gravar writes it only for a new member.
    edtDtCadastro->setReadOnly(true);
    edtDtCadastro->setFocusPolicy(Qt::NoFocus);

    auto *tipo = new QGroupBox(QStringLiteral("Tipo:"), p);
    tipo->setObjectName(QStringLiteral("rgTipo"));
    rbCNPJ = new QRadioButton(QStringLiteral("CNPJ"), tipo);
    rbCNPJ->setObjectName(QStringLiteral("rbCNPJ"));
    rbCPF = new QRadioButton(QStringLiteral("CPF"), tipo);
    rbCPF->setObjectName(QStringLiteral("rbCPF"));
    auto *lt = new QHBoxLayout(tipo);
    lt->addWidget(rbCNPJ);
    lt->addWidget(rbCPF);

    // The field starts with the CNPJ mask, no type chosen.
    edtCnpj = mascarado(p, QStringLiteral("edtCnpj"), CampoMascarado::MascaraCnpj);
    btnReceita = botaoDeComando(p, QStringLiteral("btnReceita"), QStringLiteral("..."));
    btnReceita->setToolTip(QStringLiteral("Abrir site da Receita Federal para consulta de CPF."));
    edtRg = texto(p, QStringLiteral("edtRg"), 20, Caixa::Livre);
    edtOrgExp = texto(p, QStringLiteral("edtOrgExp"), 10);
    edtDtEmissao = mascarado(p, QStringLiteral("edtDtEmissao"), CampoMascarado::MascaraData);
    edtCliente = texto(p, QStringLiteral("edtCliente"), 80);
    edtFantasia = texto(p, QStringLiteral("edtFantasia"), 50);
    edtEndereco = texto(p, QStringLiteral("edtEndereco"), 50);
    edtNumero = texto(p, QStringLiteral("edtNumero"), 8);
    edtComplemento = texto(p, QStringLiteral("edtComplemento"), 70);
    edtPontoReferencia = texto(p, QStringLiteral("edtPontoReferencia"), 40);
    edtBairro = texto(p, QStringLiteral("edtBairro"), 30);
    edtCodMunicipio = texto(p, QStringLiteral("edtCodMunicipio"), 11, Caixa::Livre);
    // At most nine digits can be typed, so the number always fits the 64-bit conversion in gravar
    // and RotinaMunicipio. An empty field is allowed while typing.
    edtCodMunicipio->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,9}")), edtCodMunicipio));
    edtCidade = texto(p, QStringLiteral("edtCidade"), 30);
    edtUf = texto(p, QStringLiteral("edtUf"), 2);
    edtCep = mascarado(p, QStringLiteral("edtCep"), CampoMascarado::MascaraCep);
    btnCorreios = botaoDeComando(p, QStringLiteral("btnCorreios"), QStringLiteral("..."));
    btnCorreios->setToolTip(QStringLiteral("Abrir site dos Correios"));

    // These arrays hold the addresses of the window's members, so the loop below assigns edtTel1,
    // edtTel2 and so on themselves, and the layout further down reaches them the same way.
    CampoTelefone **tels[] = {&edtTel1, &edtTel2, &edtTel3};
    QLabel **ops[] = {&lblOpTel1, &lblOpTel2, &lblOpTel3};
    QPushButton **bts[] = {&btnOpTel1, &btnOpTel2, &btnOpTel3};
    QMenu **mnus[] = {&mnuOpTel1, &mnuOpTel2, &mnuOpTel3};
    QLabel **sms[] = {&lblSmsTel1, &lblSmsTel2, &lblSmsTel3};
    for (int i = 0; i < 3; ++i) {
        const QString n = QString::number(i + 1);
        *tels[i] = new CampoTelefone(p);
        (*tels[i])->setObjectName(QStringLiteral("edtTel") + n);
        *ops[i] = new QLabel(p);
        (*ops[i])->setObjectName(QStringLiteral("lblOpTel") + n);
        (*ops[i])->setStyleSheet(QStringLiteral("color: maroon;"));
        *bts[i] = botaoDeComando(p, QStringLiteral("btnOpTel") + n, QStringLiteral("..."));
        (*bts[i])->setToolTip(QStringLiteral("Selecione uma operadora de telefonia"));
        QMenu *menu = new QMenu(this);
        menu->setObjectName(QStringLiteral("mnuOpTel") + n);
        // The handlers run long after this function's arrays are gone, so they capture the label's
        // pointer by value rather than the array element.
        QLabel *rotulo = *ops[i];
        // Choosing an operator changes only the label. That label is where the value is kept:
        // lerMembro fills it and gravar reads its text back.
        for (const QString &operadora : kOperadoras)
            connect(menu->addAction(operadora), &QAction::triggered, rotulo,
                    [rotulo, operadora] { rotulo->setText(operadora); });
        *mnus[i] = menu;
        *sms[i] = new QLabel(p);
        (*sms[i])->setObjectName(QStringLiteral("lblSmsTel") + n);
        (*sms[i])->setStyleSheet(QStringLiteral("color: red;"));
        // popup returns at once and the choice arrives later through the action's signal, so this
        // handler waits for nothing.
        connect(*bts[i], &QPushButton::clicked, menu, [menu] { menu->popup(QCursor::pos()); });
    }

    edtDtNascimento = mascarado(p, QStringLiteral("edtDtNascimento"), CampoMascarado::MascaraData);
    edtEmail = texto(p, QStringLiteral("edtEmail"), 160, Caixa::Baixa);
    edtContato = texto(p, QStringLiteral("edtContato"), 30);
    edtTelContato = texto(p, QStringLiteral("edtTelContato"), 20, Caixa::Livre);
    edtUsuario = texto(p, QStringLiteral("edtUsuario"), 20, Caixa::Livre);
    // Filled from the session by Novo or from the record by lerMembro, never typed. Like the user
    // code below, it is written only when the member is created.
    edtUsuario->setReadOnly(true);
    edtUsuario->setFocusPolicy(Qt::NoFocus);
    edtCodUsuario = texto(p, QStringLiteral("edtCodUsuario"), 90, Caixa::Livre);
    edtCodUsuario->setReadOnly(true);
    edtCodUsuario->setFocusPolicy(Qt::NoFocus);

    auto *credito = new QGroupBox(QStringLiteral("Gera Crédito:"), p);
    credito->setObjectName(QStringLiteral("rgCredICMS"));
    credito->setToolTip(
        QStringLiteral("Informa se gera crédito de ICMS para ele no momento da emissão da NFe."));
    rbCredICMSSim = new QRadioButton(QStringLiteral("Sim"), credito);
    rbCredICMSSim->setObjectName(QStringLiteral("rbCredICMSSim"));
    rbCredICMSNao = new QRadioButton(QStringLiteral("Não"), credito);
    rbCredICMSNao->setObjectName(QStringLiteral("rbCredICMSNao"));
    auto *lc = new QHBoxLayout(credito);
    lc->addWidget(rbCredICMSSim);
    lc->addWidget(rbCredICMSNao);

    btnNaoRecebeSms =
        botaoDeComando(p, QStringLiteral("btnNaoRecebeSms"), QStringLiteral("Não Recebe SMS..."));
    btnNaoRecebeSms->setToolTip(QStringLiteral("Números que pediram para não receber SMS"));

    btnMapa = botaoDeComando(p, QStringLiteral("btnMapa"), QStringLiteral("Traçar Mapa"));
    btnMapa->setToolTip(QStringLiteral("Veja o mapa para chegar até o cliente"));

    // Cidade and UF are filled only by the lookups.
    edtCidade->setEnabled(false);
    // A disabled edit still gives its text, so both fields are saved through m_campos like the
    // others; habilitarCampos passes over them so that they stay disabled while editing.
    edtUf->setEnabled(false);

    auto *g = new QGridLayout(p);
    // Puts a label in column c and its field in column c + 1, across `colunas` columns. With (3,
    // 0, "Nome:", edtCliente, 3) the label takes column 0 and the field columns 1 to 3, which
    // leaves column 4 for the next label.
    auto linha = [g](int l, int c, const QString &rotulo, QWidget *w, int colunas = 1) {
        auto *r = new QLabel(rotulo);
        r->setBuddy(w);
        g->addWidget(r, l, c);
        g->addWidget(w, l, c + 1, 1, colunas);
    };
    linha(0, 0, QStringLiteral("Código:"), edtCodigo);
    linha(0, 2, QStringLiteral("Data Cadastro:"), edtDtCadastro);
    g->addWidget(tipo, 0, 4, 1, 2);
    linha(1, 0, QStringLiteral("CPF/CNPJ:"), edtCnpj);
    g->addWidget(btnReceita, 1, 2);
    linha(1, 3, QStringLiteral("RG/IE:"), edtRg);
    linha(2, 0, QStringLiteral("Org. Exp. RG:"), edtOrgExp);
    linha(2, 2, QStringLiteral("Emissão RG:"), edtDtEmissao);
    linha(3, 0, QStringLiteral("Nome:"), edtCliente, 3);
    linha(3, 4, QStringLiteral("Apelido:"), edtFantasia);
    linha(4, 0, QStringLiteral("Endereço:"), edtEndereco, 3);
    linha(4, 4, QStringLiteral("Número"), edtNumero);
    linha(5, 0, QStringLiteral("Complemento:"), edtComplemento, 3);
    linha(5, 4, QStringLiteral("Ponto de Referência"), edtPontoReferencia);
    linha(6, 0, QStringLiteral("Bairro:"), edtBairro);
    linha(6, 2, QStringLiteral("Cód. Município"), edtCodMunicipio);
    linha(6, 4, QStringLiteral("Cidade:"), edtCidade);
    linha(7, 0, QStringLiteral("UF"), edtUf);
    linha(7, 2, QStringLiteral("CEP:"), edtCep);
    g->addWidget(btnCorreios, 7, 4);
    // Each phone takes a pair of columns: labels in 0, 2 and 4, fields in 1, 3 and 5. Its operator
    // goes in row 9 and its SMS notice in row 10, both under the field.
    for (int i = 0; i < 3; ++i) {
        linha(8, i * 2, QStringLiteral("Telefone %1:").arg(i + 1), *tels[i]);
        auto *op = new QHBoxLayout;
        op->addWidget(*ops[i]);
        op->addWidget(*bts[i]);
        g->addLayout(op, 9, i * 2 + 1);
        g->addWidget(*sms[i], 10, i * 2 + 1);
    }
    linha(11, 0, QStringLiteral("Dt. Nascimento:"), edtDtNascimento);
    g->addWidget(credito, 11, 2, 1, 2);
    g->addWidget(btnNaoRecebeSms, 11, 4);

    auto *complementares = new QGroupBox(QStringLiteral("Dados Complementares 01"), p);
    complementares->setObjectName(QStringLiteral("tsComplementares"));
    auto *gc = new QGridLayout(complementares);
    // The same label and field pairing as `linha`, but on the inner grid of the group, whose
    // columns are independent of the page's.
    auto linhaC = [gc](int l, int c, const QString &rotulo, QWidget *w) {
        auto *r = new QLabel(rotulo);
        r->setBuddy(w);
        gc->addWidget(r, l, c);
        gc->addWidget(w, l, c + 1);
    };
    linhaC(0, 0, QStringLiteral("E-Mail:"), edtEmail);
    linhaC(0, 2, QStringLiteral("Contato:"), edtContato);
    linhaC(0, 4, QStringLiteral("Tel. Contato:"), edtTelContato);
    linhaC(1, 0, QStringLiteral("Usuário:"), edtUsuario);
    linhaC(1, 2, QStringLiteral("Cód. Usuário:"), edtCodUsuario);
    gc->addWidget(btnMapa, 1, 5);
    g->addWidget(complementares, 12, 0, 1, 6);
    // Row 13 holds nothing and takes all the spare height, so a taller window does not pull the
    // rows of fields apart.
    g->setRowStretch(13, 1);

    using T = Campo::Tipo;
    // The table that lerMembro, gravar, limparRegistro and habilitarCampos loop over. A final
    // `true` marks the columns written only at creation, so that editing a member never changes
    // who registered it or when.
    m_campos = {
        {QStringLiteral("dtcadastro"), edtDtCadastro, T::Data, true},
        {QStringLiteral("cnpj"), edtCnpj, T::Mascara},
        {QStringLiteral("rg"), edtRg, T::Texto},
        {QStringLiteral("orgexp"), edtOrgExp, T::Texto},
        {QStringLiteral("dtemissao"), edtDtEmissao, T::Data},
        {QStringLiteral("cliente"), edtCliente, T::Texto},
        {QStringLiteral("fantasia"), edtFantasia, T::Texto},
        {QStringLiteral("endereco"), edtEndereco, T::Texto},
        {QStringLiteral("numero"), edtNumero, T::Texto},
        {QStringLiteral("complemento"), edtComplemento, T::Texto},
        {QStringLiteral("PontoReferencia"), edtPontoReferencia, T::Texto},
        {QStringLiteral("bairro"), edtBairro, T::Texto},
        {QStringLiteral("codmunicipio"), edtCodMunicipio, T::Inteiro},
        {QStringLiteral("cidade"), edtCidade, T::Texto},
        {QStringLiteral("uf"), edtUf, T::Texto},
        {QStringLiteral("cep"), edtCep, T::Mascara},
        {QStringLiteral("tel1"), edtTel1, T::Mascara},
        {QStringLiteral("tel2"), edtTel2, T::Mascara},
        {QStringLiteral("tel3"), edtTel3, T::Mascara},
        {QStringLiteral("dtnascimento"), edtDtNascimento, T::Data},
        {QStringLiteral("email"), edtEmail, T::Texto},
        {QStringLiteral("contato"), edtContato, T::Texto},
        {QStringLiteral("telcontato"), edtTelContato, T::Texto},
        {QStringLiteral("usuario"), edtUsuario, T::Texto, true},
        {QStringLiteral("codusuario"), edtCodUsuario, T::Texto, true},
    };
}

void TfrmCadClientes::montarListagem()
{
    tsListagem = new QWidget;
    tsListagem->setObjectName(QStringLiteral("tsListagem"));
    PageControl1->addTab(tsListagem, QStringLiteral("Listagem"));
    QWidget *p = tsListagem;

    btnPesquisar = botaoDeComando(p, QStringLiteral("btnPesquisar"), QStringLiteral("&Pesquisar"));
    edtPesquisa = new QLineEdit(p);
    edtPesquisa->setObjectName(QStringLiteral("edtPesquisa"));
    edtPesquisa->setStyleSheet(QStringLiteral("background-color: #ffffe0;"));
    converterCaixa(edtPesquisa, Caixa::Alta);

    auto *filtros = new QGroupBox(QStringLiteral("Filtros"), p);
    filtros->setObjectName(QStringLiteral("gbFiltros"));
    rgFiltros = new QButtonGroup(filtros);
    rgFiltros->setObjectName(QStringLiteral("rgFiltros"));
    auto *lf = new QGridLayout(filtros);
    // The position of a mode is its button id, and Pesquisar casts that id to Modo, so the names
    // must come in the order of the enum. The buttons fill rows of three: id 4 lands in row 1,
    // column 1.
    const QStringList &modos = PesquisaMembros::nomesDosModos();
    for (int i = 0; i < modos.size(); ++i) {
        auto *r = new QRadioButton(modos.at(i), filtros);
        r->setObjectName(QStringLiteral("rgFiltros") + QString::number(i));
        rgFiltros->addButton(r, i);
        lf->addWidget(r, i / 3, i % 3);
    }

    chkFiltrarCidade = new QCheckBox(QStringLiteral("Filtrar por Cidade"), p);
    chkFiltrarCidade->setObjectName(QStringLiteral("chkFiltrarCidade"));
    cbCidades = new QComboBox(p);
    cbCidades->setObjectName(QStringLiteral("cbCidades"));
    lblCidade = new QLabel(p);
    lblCidade->setObjectName(QStringLiteral("lblCidade"));
    lblCidade->setStyleSheet(QStringLiteral("color: maroon; font-weight: bold;"));
    auto *rotuloQuantidade = new QLabel(QStringLiteral("Quantidade:"), p);
    lblQuantidade = new QLabel(p);
    lblQuantidade->setObjectName(QStringLiteral("lblQuantidade"));
    lblQuantidade->setStyleSheet(QStringLiteral("color: maroon; font-weight: bold;"));
    btnExportar = botaoDeComando(p, QStringLiteral("btnExportar"), QStringLiteral("Excel"));
    btnExportar->setToolTip(QStringLiteral("Exportar Clientes para Excel"));
    pbExportacao = new QProgressBar(p);
    pbExportacao->setObjectName(QStringLiteral("pbExportacao"));
    pbExportacao->setValue(0);

    DBGrid1 = gradeDeLinhas(p);
    // The last column keeps its own width instead of growing to the edge of the grid.
    DBGrid1->horizontalHeader()->setStretchLastSection(false);
    // Rows of one height: the view never measures every row of a long list.
    DBGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_lista = new PesquisaMembros::ModeloMembros(this);
    m_lista->setObjectName(QStringLiteral("qryListagem"));
    DBGrid1->setModel(m_lista);
    // The widths can be set only after setModel, since the header has no columns before it has a
    // model.
    ajustarColunasDaLista();

    auto *topo = new QHBoxLayout;
    topo->addWidget(btnPesquisar);
    auto *busca = new QVBoxLayout;
    busca->addWidget(new QLabel(QStringLiteral("Escolha um dos filtros:"), p));
    busca->addWidget(edtPesquisa);
    topo->addLayout(busca, 1);
    topo->addWidget(filtros);
    auto *cidade = new QVBoxLayout;
    cidade->addWidget(chkFiltrarCidade);
    cidade->addWidget(cbCidades);
    cidade->addWidget(lblCidade);
    topo->addLayout(cidade);
    auto *saida = new QVBoxLayout;
    auto *quantidade = new QHBoxLayout;
    quantidade->addWidget(rotuloQuantidade);
    quantidade->addWidget(lblQuantidade);
    saida->addLayout(quantidade);
    saida->addWidget(btnExportar);
    saida->addWidget(pbExportacao);
    topo->addLayout(saida);
    auto *lv = new QVBoxLayout(p);
    lv->addLayout(topo);
    lv->addWidget(DBGrid1, 1);
}

// Connects the widgets of both pages to their routines. It must run once and after both pages are
// built, since it uses their pointers directly.
void TfrmCadClientes::ligar()
{
    // Wraps a routine of this window so that a click runs it inside executarAcao; an Erro thrown
    // by lerMembro or novoArquivoDePlanilha reaches that wrapper before it can reach Qt's event
    // loop.
    auto acao = [this](QPushButton *b, void (TfrmCadClientes::*f)()) {
        connect(b, &QPushButton::clicked, this,
                [this, f] { executarAcao(this, [this, f] { (this->*f)(); }); });
    };
    acao(btnNovo, &TfrmCadClientes::Novo);
    acao(btnEditar, &TfrmCadClientes::Editar);
    acao(btnSalvar, &TfrmCadClientes::Salvar);
    acao(btnCancelar, &TfrmCadClientes::Cancelar);
    acao(btnExcluir, &TfrmCadClientes::Excluir);
    acao(btnPesquisar, &TfrmCadClientes::Pesquisar);
    acao(btnExportar, &TfrmCadClientes::Exportar);
    acao(btnMapa, &TfrmCadClientes::TracarMapa);
    acao(btnNaoRecebeSms, &TfrmCadClientes::NaoRecebeSms);
    // Leaving a phone field refreshes the SMS notices of all three phones, in whatever state the
    // window is, so the labels match the numbers on screen.
    for (QWidget *tel : std::initializer_list<QWidget *>{edtTel1, edtTel2, edtTel3})
        aoSairDoCampo(tel, [this] { executarAcao(this, [this] { mostrarNaoRecebe(); }); });
    connect(btnSair, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnCorreios, &QPushButton::clicked, this,
            [this] { executarAcao(this, [this] { AbrirPagina("Paginas/CEP"); }); });
    connect(btnReceita, &QPushButton::clicked, this,
            [this] { executarAcao(this, [this] { AbrirPagina("Paginas/CPF"); }); });

    // toggled comes both for the button going on and for the one going off; only the one going on
    // sets a mask, so a change of type sets the mask once.
    connect(rbCNPJ, &QRadioButton::toggled, this, [this](bool marcado) {
        if (marcado)
            edtCnpj->setMascara(CampoMascarado::MascaraCnpj);
    });
    connect(rbCPF, &QRadioButton::toggled, this, [this](bool marcado) {
        if (marcado)
            edtCnpj->setMascara(CampoMascarado::MascaraCpf);
    });
    // The document routine may ask questions, query the company lookup and clear the field, so it
    // runs only while a member is being created or changed, not when the focus merely passes
    // through.
    aoSairDoCampo(edtCnpj, [this] {
        if (m_cadastro.estado() != Estado::Navegando)
            executarAcao(this, [this] { RotinaDocumento(); });
    });
    aoSairDoCampo(edtCodMunicipio, [this] {
        if (m_cadastro.estado() != Estado::Navegando)
            executarAcao(this, [this] { RotinaMunicipio(); });
    });

    // A change of filter emits idToggled twice, for the old button and for the new one. Testing
    // `marcado` leaves a single search, made with the new mode.
    connect(rgFiltros, &QButtonGroup::idToggled, this, [this](int, bool marcado) {
        if (marcado)
            executarAcao(this, [this] { Pesquisar(); });
    });
    // The cities are loaded before the search because Pesquisar takes the combo box's current text
    // as its filter. Unticking searches again without a city and leaves the combo box filled.
    connect(chkFiltrarCidade, &QCheckBox::toggled, this, [this](bool marcado) {
        executarAcao(this, [this, marcado] {
            if (marcado)
                preencherCidades();
            Pesquisar();
        });
    });
    // activated comes only from the operator's choice, not from setCurrentIndex, so filling the
    // combo box in preencherCidades does not start a search of its own.
    connect(cbCidades, &QComboBox::activated, this, [this] {
        lblCidade->setText(cbCidades->currentText());
        executarAcao(this, [this] { Pesquisar(); });
    });
    // A search that throws leaves Pesquisar before it reaches its own mostrarQuantidade;
    // refreshing at the model's reset keeps the old count from standing over an emptied list.
    connect(m_lista, &QAbstractItemModel::modelReset, this, [this] {
        mostrarQuantidade();
        ajustarColunasDaLista();
    });
    // The grid row is turned into a member code through the model when the row is opened, so
    // nothing here keeps row numbers, which the next search would make meaningless.
    aoAbrirLinha(DBGrid1, [this](const QModelIndex &i) {
        executarAcao(this, [this, i] { AbrirMembro(m_lista->codigo(i.row())); });
    });
}

void TfrmCadClientes::showEvent(QShowEvent *evento)
{
    TfrmModelo::showEvent(evento);
    // Spontaneous events come from the window system, as when a minimised window is restored. They
    // change neither the page nor the search; a show by the program brings the list forward and
    // runs the search again.
    if (evento->spontaneous())
        return;
    PageControl1->setCurrentWidget(tsListagem);
    executarAcao(this, [this] { Pesquisar(); });
}

// ---------------------------------------------------------------------------------------------
// States

void TfrmCadClientes::mostrarBotoes(bool novo, bool editar, bool salvar, bool cancelar, bool excluir,
                                    bool sair)
{
    m_cadastro.ligar({novo, editar, salvar, cancelar, excluir, sair});
}

void TfrmCadClientes::habilitarCampos(bool sim)
{
    // Cidade, UF and the read-only fields are passed over, so they keep the look given by
    // montarDetalhes. The loop only switches edits; what they hold is left alone.
    for (const Campo &c : std::as_const(m_campos))
        if (c.edit != edtCidade && c.edit != edtUf && !c.edit->isReadOnly())
            c.edit->setEnabled(sim);
    // The operator buttons and the credit options are no rows of m_campos, so they are switched
    // here by name. A new input outside the table has to be added to this list.
    for (QWidget *w :
         std::initializer_list<QWidget *>{btnOpTel1, btnOpTel2, btnOpTel3, rbCredICMSSim, rbCredICMSNao})
        w->setEnabled(sim);
}

// The state changes before the fields are switched off, so that the focus leaving a field
// that is switched off runs no field routine.
void TfrmCadClientes::definirEstado(Estado estado)
{
    m_cadastro.definirEstado(estado);
    habilitarCampos(estado != Estado::Navegando);
    // The map depends on whether a hook is set, not on the state. It is tested again at each
    // change of state, so a hook set after the window was built lights the button at the next
    // change.
    btnMapa->setEnabled(bool(ganchosMembros().tracarMapa));
}

// ---------------------------------------------------------------------------------------------
// The record

void TfrmCadClientes::limparRegistro()
{
    // Empties what the window shows of a member, but leaves m_codigo, the state and the CPF/CNPJ
    // choice to the caller. Novo and lerMembro therefore call it before filling anything in.
    for (const Campo &c : std::as_const(m_campos)) {
        // Masked fields are emptied through setValor, the same way lerMembro fills them; the
        // others through the plain edit.
        if (auto *m = qobject_cast<CampoMascarado *>(c.edit))
            m->setValor(QString());
        else
            c.edit->clear();
    }
    edtCodigo->clear();
    for (QLabel *l : {lblOpTel1, lblOpTel2, lblOpTel3, lblSmsTel1, lblSmsTel2, lblSmsTel3})
        l->clear();
    for (QRadioButton *r : {rbCredICMSSim, rbCredICMSNao}) {
        // Qt does not let the checked button of an exclusive set be unchecked, so exclusivity is
        // lifted for the moment it takes. Without this the credit answer of the former member
        // would remain and be saved with the next one.
        r->setAutoExclusive(false);
        r->setChecked(false);
        r->setAutoExclusive(true);
    }
    // The hidden values belong to the member that was open; kept, they would be written into the
    // next one by gravar.
    m_ocultos.clear();
}

namespace {
// Columns that no field shows. lerMembro puts them in m_ocultos and gravar writes them back, so
// saving a member keeps them; Novo and the municipality and company lookups change some of them on
// the way.
const QStringList kOcultos = {QStringLiteral("codpais"), QStringLiteral("pais"),
                              QStringLiteral("periodicidade"), QStringLiteral("tipovenda"),
                              QStringLiteral("DtFundacao")};
// Position t belongs to phone t + 1. lerMembro and gravar pair this list by index with the three
// operator labels.
const QStringList kOperadorasDosTelefones = {QStringLiteral("OpTel1"), QStringLiteral("OpTel2"),
                                             QStringLiteral("OpTel3")};
} // namespace

// Reads the member first and only then touches the window: a query that fails or finds nothing
// leaves the member shown before, with its m_codigo, in place.
void TfrmCadClientes::lerMembro(qint64 codcli)
{
    QStringList colunas;
    for (const Campo &c : std::as_const(m_campos))
        colunas << c.coluna;
    colunas << kOcultos << kOperadorasDosTelefones << QStringLiteral("CredICMS");
    const std::optional<QVariantHash> membro = Membros::ler(codcli, sessao().UsuarioLogado, colunas);
    // No row means that the member was removed meanwhile or is not one of the logged-in user's.
    if (!membro)
        throw Erro(QStringLiteral("Este membro não existe mais."));
    limparRegistro();
    for (const Campo &c : std::as_const(m_campos)) {
        const QVariant v = membro->value(c.coluna);
        switch (c.tipo) {
        case Campo::Tipo::Data:
            static_cast<CampoMascarado *>(c.edit)->setValor(v.isNull() ? QString() : textoDeData(v.toDate()));
            break;
        case Campo::Tipo::Mascara:
            // The type is chosen before the value goes in, because checking the radio button
            // changes the mask of edtCnpj and the value must meet the mask of its own form.
            if (c.edit == edtCnpj)
                escolherTipoPeloDocumento(v.toString());
            static_cast<CampoMascarado *>(c.edit)->setValor(v.toString());
            break;
        // Texto and Inteiro end here: an integer column is shown as its digits, and null as an
        // empty field.
        default:
            c.edit->setText(v.isNull() ? QString() : v.toString());
        }
    }
    for (const QString &oculto : kOcultos)
        m_ocultos.insert(oculto, membro->value(oculto));
    QLabel *const operadoras[] = {lblOpTel1, lblOpTel2, lblOpTel3};
    for (int t = 0; t < 3; ++t)
        operadoras[t]->setText(membro->value(kOperadorasDosTelefones.at(t)).toString());
    const QString credito = membro->value(QStringLiteral("CredICMS")).toString();
    // Any value other than "S" or "N", null included, leaves both buttons unchecked, as
    // limparRegistro left them; gravar then writes null.
    if (credito == QLatin1String("S"))
        rbCredICMSSim->setChecked(true);
    else if (credito == QLatin1String("N"))
        rbCredICMSNao->setChecked(true);
    m_codigo = codcli;
    edtCodigo->setText(QString::number(codcli));
    // The notices are worked out from the phone fields, so this comes after the loop that fills
    // them.
    mostrarNaoRecebe();
}

// Looks up each phone as it stands in its field and puts the answer in the label under it.
// NaoRecebeSms relies on the text being empty for a number that is not on the list.
void TfrmCadClientes::mostrarNaoRecebe()
{
    const std::pair<CampoTelefone *, QLabel *> telefones[] = {
        {edtTel1, lblSmsTel1}, {edtTel2, lblSmsTel2}, {edtTel3, lblSmsTel3}};
    for (const auto &[tel, rotulo] : telefones)
        rotulo->setText(situacaoDoNumero(sessao().UsuarioLogado, tel->valor()));
}

// A stored document is shown through the mask of its own form, so that saving the member
// untouched writes it back as it was.
void TfrmCadClientes::escolherTipoPeloDocumento(const QString &documento)
{
    // The form is told by length alone, punctuation counted, against the two masks. A document of
    // neither length, such as an empty one, leaves the chosen type and its mask as they were.
    if (documento.size() == CampoMascarado::MascaraCpf.size())
        rbCPF->setChecked(true);
    else if (documento.size() == CampoMascarado::MascaraCnpj.size())
        rbCNPJ->setChecked(true);
}

// Collects every column from the fields, the hidden values and the labels, then hands them over in
// one call. Nothing in the window changes until that call returns, so an error leaves the
// operator's typing intact.
void TfrmCadClientes::gravar()
{
    const bool incluindo = m_cadastro.estado() == Estado::Incluindo;
    Membros::Colunas colunas;
    for (const Campo &c : std::as_const(m_campos)) {
        // For an existing member the creation columns are left out of the list altogether, rather
        // than sent with the values on screen.
        if (c.soNaInclusao && !incluindo)
            continue;
        QVariant valor;
        switch (c.tipo) {
        case Campo::Tipo::Data: {
            const QDate d = dataDeTexto(static_cast<CampoMascarado *>(c.edit)->valor());
            // An empty or unfinished date becomes a null that still carries the type QDate. It is
            // not reported here; whether a date is required is up to CriticarCampos.
            valor = d.isValid() ? QVariant(d) : QVariant(QMetaType(QMetaType::QDate));
            break;
        }
        case Campo::Tipo::Mascara:
            valor = static_cast<CampoMascarado *>(c.edit)->valor();
            break;
        case Campo::Tipo::Inteiro: {
            bool ok = false;
            const qlonglong n = c.edit->text().trimmed().toLongLong(&ok);
            // An empty field does not convert, so it is saved as a typed null and not as 0; a
            // typed "0" is saved as 0.
            valor = ok ? QVariant(n) : QVariant(QMetaType(QMetaType::LongLong));
            break;
        }
        case Campo::Tipo::Texto:
            valor = c.edit->text();
        }
        colunas.append({c.coluna, valor});
    }
    // A name absent from m_ocultos gives an invalid QVariant here, as happens for a new member
    // with no municipality chosen.
    for (const QString &oculto : kOcultos)
        colunas.append({oculto, m_ocultos.value(oculto)});
    QLabel *const operadoras[] = {lblOpTel1, lblOpTel2, lblOpTel3};
    for (int t = 0; t < 3; ++t)
        colunas.append({kOperadorasDosTelefones.at(t), operadoras[t]->text()});
    // Three outcomes for two buttons: "S", "N", or a null string when neither is checked, so a
    // member without an answer is not turned into a no.
    colunas.append({QStringLiteral("CredICMS"), rbCredICMSSim->isChecked() ? QVariant(QStringLiteral("S"))
                                                : rbCredICMSNao->isChecked()
                                                    ? QVariant(QStringLiteral("N"))
                                                    : QVariant(QMetaType(QMetaType::QString))});
    // The date of the last change is set at every save, for new and existing members alike. It
    // comes from Relogio, the same clock Novo uses for the registration date.
    colunas.append({QStringLiteral("dtultalteracao"), Relogio::agora().date()});

    // The member's numbers also go into the table of loose numbers.
    Membros::NumerosSoltos soltos;
    // The contact phone is a plain text field, so its text is taken as typed; the other three are
    // taken through their masks.
    soltos.numeros = {edtTel1->valor(), edtTel2->valor(), edtTel3->valor(), edtTelContato->text()};
    // Text that is no number gives 0 here, whereas the member's own column gets null for the same
    // text.
    soltos.codMunicipio = edtCodMunicipio->text().trimmed().toLongLong();
    soltos.cidade = edtCidade->text();
    soltos.uf = edtUf->text();

    // Without a code a member is created; with one, that member is changed. An exception skips the
    // lines below, so a failed creation leaves m_codigo at -1 and the next try still creates.
    const qint64 codigo = Membros::gravar(colunas, incluindo ? std::nullopt : std::optional<qint64>(m_codigo),
                                          sessao().UsuarioLogado, soltos);
    // From here on a newly created member counts as an existing one: reopening it for editing
    // changes the same record.
    m_codigo = codigo;
    edtCodigo->setText(QString::number(codigo));
}

// ---------------------------------------------------------------------------------------------
// Toolbar

void TfrmCadClientes::Novo()
{
    rbCPF->setChecked(true);
    // Checking the button emits toggled only when it was not checked already, so the mask is also
    // set directly.
    edtCnpj->setMascara(CampoMascarado::MascaraCpf);
    limparRegistro();
    // With no code, Cancelar empties the form instead of reading a member back.
    m_codigo = -1;
    // Mode 1 makes RotinaDocumento look for the document among all the user's members, since a new
    // one has no record of its own to leave out.
    m_modoCadastro = 1;
    definirEstado(Estado::Incluindo);
    mostrarBotoes(false, false, true, true, false, false);
    PageControl1->setCurrentWidget(tsDetalhes);
    // This and the values below must follow limparRegistro, which would wipe the fields and the
    // hidden values again.
    edtDtCadastro->setValor(textoDeData(Relogio::agora().date()));
    edtUsuario->setText(sessao().UsuarioLogado);
    edtCodUsuario->setText(sessao().CodUsuarioLogado);
    // Starting values for columns that no field shows; they are saved with the member like any
    // other hidden value.
    m_ocultos.insert(QStringLiteral("periodicidade"), 30);
    m_ocultos.insert(QStringLiteral("tipovenda"), QStringLiteral("V"));
    // Back to "Nome": choosing it searches again; it searches nothing when already chosen.
    rgFiltros->button(0)->setChecked(true);
    // The focus comes last: a disabled field cannot take it, so definirEstado must have switched
    // the fields on first.
    edtCnpj->setFocus();
}

void TfrmCadClientes::Editar()
{
    // No member is open, so there is nothing to change. Without this test a save would go out with
    // the code -1.
    if (m_codigo < 0)
        return;
    m_modoCadastro = 2;
    definirEstado(Estado::Alterando);
    // Excluir is lit only here, so a member can be deleted only while it is being edited.
    mostrarBotoes(false, false, true, true, true, false);
    PageControl1->setCurrentWidget(tsDetalhes);
}

void TfrmCadClientes::Salvar()
{
    if (!CriticarCampos())
        return;
    // CriticarCampos approves everything when its checks are switched off, so the municipality is
    // tested again. A code of under five digits, such as "3550", goes to the lookup, and the save
    // ends there even when the lookup succeeds: the operator presses Salvar again.
    if (edtCodMunicipio->text().trimmed().size() < 5) {
        RotinaMunicipio();
        return;
    }
    // A failing write leaves the member being edited, with everything typed.
    gravar();
    // Reached only after a successful write. The saved member stays on screen with its fields
    // switched off.
    definirEstado(Estado::Navegando);
    mostrarBotoes(true, false, false, false, false, true);
}

void TfrmCadClientes::Cancelar()
{
    // The state goes back first, so that moving the focus away from the fields runs neither the
    // document nor the municipality routine on values about to be dropped.
    definirEstado(Estado::Navegando);
    mostrarBotoes(true, false, false, false, false, true);
    // An existing member is read again from the database, which discards everything typed, hidden
    // values included.
    if (m_codigo >= 0)
        lerMembro(m_codigo);
    else
        limparRegistro();
}

void TfrmCadClientes::Excluir()
{
    if (!sim(perguntar(this, QStringLiteral("Tem certeza que deseja excluir esse membro?"),
                       Dialogos::Icone::Pergunta))) {
        dialogos().mensagem(this, QStringLiteral("Operação abortada com sucesso."), kAtencao,
                            Dialogos::Icone::Informacao);
        return;
    }
    // A failed deletion throws past the lines below, so the member stays open for editing and no
    // success is announced.
    if (m_codigo >= 0)
        Membros::excluir(m_codigo, sessao().UsuarioLogado);
    definirEstado(Estado::Navegando);
    mostrarBotoes(true, false, false, false, false, true);
    limparRegistro();
    // Forgetting the code keeps a later Editar or Cancelar from going back to the deleted member.
    m_codigo = -1;
    dialogos().mensagem(this, QStringLiteral("Operação concluída com sucesso."), kAtencao,
                        Dialogos::Icone::Informacao);
}

void TfrmCadClientes::AbrirMembro(qint64 codcli)
{
    if (codcli < 0)
        return;
    // lerMembro overwrites every field, so opening another member now would lose what is being
    // typed.
    if (m_cadastro.estado() != Estado::Navegando) {
        dialogos().mensagem(this, QStringLiteral("Salve ou cancele o membro em edição antes de abrir outro."),
                            kAtencao, Dialogos::Icone::Aviso);
        return;
    }
    // Read before the page changes: if the member no longer exists, the error leaves the operator
    // on the list.
    lerMembro(codcli);
    m_modoCadastro = 2;
    PageControl1->setCurrentWidget(tsDetalhes);
    // Each call of mostrarBotoes in this window passes false for Editar, so this line is what
    // makes it available. After a save or a cancel the member has to be opened again from the list
    // to be edited.
    btnEditar->setEnabled(true);
}

// ---------------------------------------------------------------------------------------------
// Routines of the record

bool TfrmCadClientes::CriticarCampos()
{
    if (!Membros::criticarCampos())
        return true;

    // What the field shows, mask literals included, blanks as spaces, trimmed.
    auto t = [](QLineEdit *e) {
        // Masked fields are measured with their literals, so the minimum lengths in the table
        // below are lengths of this trimmed text and not counts of digits.
        if (auto *m = qobject_cast<CampoMascarado *>(e))
            return m->valor().trimmed();
        return e->text().trimmed();
    };
    // Every condition is worked out while the array is built, before the loop looks at any. An RG
    // of 7 characters asks for an issue date and an issuer, while one of 6 asks for neither; the
    // issuer then needs 5 characters, so "SSP" is refused and "SSP/SP" accepted.
    const struct
    {
        bool falha;
        const char *mensagem;
        QLineEdit *foco;
    } checagens[] = {
        {t(edtEndereco).size() < 5, "Campo de Endereço não está preenchido", edtEndereco},
        {t(edtNumero).isEmpty(), "Campo de Número não está preenchido", edtNumero},
        {t(edtCep).size() < 6, "Campo de Cep não está preenchido", edtCep},
        {t(edtCodMunicipio).size() < 5, "Campo de Cidade não está preenchido", edtCodMunicipio},
        {t(edtCliente).isEmpty(), "Campo de Nome não está preenchido", edtCliente},
        {t(edtBairro).isEmpty(), "Campo de Bairro não está preenchido", edtBairro},
        {t(edtTel1).size() < 5, "Campo de Telefone não está preenchido", edtTel1},
        // A company has no birth date: the foundation date the lookup filled stands for it.
        {t(edtCnpj).size() > 6 && t(edtDtNascimento).size() < 5 &&
             !(rbCNPJ->isChecked() && m_ocultos.value(QStringLiteral("DtFundacao")).toDate().isValid()),
         "Campo de Data de Nascimento não está preenchido", edtDtNascimento},
        {t(edtRg).size() > 6 && t(edtDtEmissao).size() < 5,
         "Campo de Data de Emissão do RG não está preenchido", edtDtEmissao},
        {t(edtRg).size() > 6 && t(edtOrgExp).size() < 5, "Campo de Orgão Emissor do RG não está preenchido",
         edtOrgExp},
    };
    // The order of the table is the order of reporting: only the first failure is shown and gets
    // the focus, and the rest come up at later attempts.
    for (const auto &c : checagens) {
        if (!c.falha)
            continue;
        dialogos().mensagem(this, QString::fromUtf8(c.mensagem), kAtencao, Dialogos::Icone::Informacao);
        c.foco->setFocus();
        return false;
    }
    return true;
}

void TfrmCadClientes::RotinaMunicipio()
{
    // An empty code is turned into 0, so that it takes the same path as any other code: a lookup
    // and, when nothing is found, the offer to search.
    if (edtCodMunicipio->text().trimmed().isEmpty())
        edtCodMunicipio->setText(QStringLiteral("0"));
    if (std::optional<Municipio> m = Membros::municipio(edtCodMunicipio->text().trimmed().toLongLong())) {
        // The name is stripped of accents and put in capitals, to match what the city field holds
        // when typed text is converted.
        m->nome = emCaixa(RegrasTexto::RetiraAcentuacao(m->nome), Caixa::Alta);
        definirMunicipio(*m, true);
        return;
    }
    if (sim(perguntar(this, QStringLiteral("Não foi encontrado esse município. Deseja procura-lo agora?"),
                      Dialogos::Icone::Aviso)))
        abrirJanela(this, frmProcMunicipios, this);
}

// Puts a municipality into the form as a whole: city, state, code and the hidden country columns.
// `comCep` false leaves the CEP already in the form alone.
void TfrmCadClientes::definirMunicipio(const Municipio &m, bool comCep)
{
    colocar(edtCidade, m.nome);
    colocar(edtUf, m.uf);
    m_ocultos.insert(QStringLiteral("codpais"), m.codpais);
    // The hidden country has no field whose maxLength would limit it, so it is cut to 20
    // characters here.
    m_ocultos.insert(QStringLiteral("pais"), m.pais.left(20));
    edtCodMunicipio->setText(QString::number(m.id));
    if (comCep)
        edtCep->setValor(m.cepmu);
}

void TfrmCadClientes::definirCodMunicipio(qint64 codigo)
{
    // Sets the code alone. City, state and the hidden country values stay as they are, which suits
    // preencherEmpresa, where city and state came with the company.
    edtCodMunicipio->setText(QString::number(codigo));
}

// Validates the document when its field is left, then looks for it in other members. The outcome
// for a repeated document is the Salvar button, which stays off until the routine runs again and
// reaches another end.
void TfrmCadClientes::RotinaDocumento()
{
    // While the company lookup waits, the routine that started it is still running.
    if (m_consultandoEmpresa)
        return;
    if (rbCNPJ->isChecked()) {
        // A status other than OK only shows its message, and the checks below still run on the
        // document as typed. An exception leaves this routine as well.
        ConsultarEmpresa();
    } else if (!Documentos::CpfValido(edtCnpj->valor())) {
        // Either answer goes on to the checks below: yes keeps the number and returns the focus to
        // it, while no empties the field, which then counts as blank.
        if (sim(perguntar(this, QStringLiteral("O CPF informado está incorreto. Deseja corrigi-lo agora?"),
                          Dialogos::Icone::Pergunta)))
            edtCnpj->setFocus();
        else
            edtCnpj->setValor(QString());
    }

    const QString documento = edtCnpj->valor();
    const QString aparado = documento.trimmed();
    bool procurar = true;
    // An unfilled mask still has its punctuation: "   .   .   -  " trimmed begins with '.', and so
    // does an unfilled CNPJ. Testing for an empty text alone would miss both.
    if (aparado.isEmpty() || aparado.startsWith(QLatin1Char('.'))) {
        if (sim(perguntar(
                this,
                QStringLiteral(
                    "Não foi digitado valores no campo de CPF deseja cadastrar o cliente mesmo assim?"),
                Dialogos::Icone::Pergunta))) {
            btnSalvar->setEnabled(true);
            return;
        }
        procurar = false;
    }
    if (procurar && aparado.size() > 7) {
        // When a member is being changed its own code is passed along, so that its own document is
        // not reported as belonging to another.
        if (Membros::documentoEmOutroMembro(sessao().UsuarioLogado, documento,
                                            m_modoCadastro != 1 ? std::optional<qint64>(m_codigo)
                                                                : std::nullopt)) {
            dialogos().mensagem(
                this,
                QStringLiteral(
                    "Este CPF já está cadastrado em outro cliente, não posso permitir a gravação."),
                kAtencao, Dialogos::Icone::Aviso);
            btnSalvar->setEnabled(false);
            return;
        }
    }
    btnSalvar->setEnabled(true);
}

// The request runs on a worker thread while this window keeps painting, its inputs locked and
// its closing refused; the notice F_Captcha is up meanwhile. An error leaves every field as
// it was and ends the document routine.
void TfrmCadClientes::ConsultarEmpresa()
{
    TEmpresaConsultar empresa;
    // The number is copied while still on the window's thread, because the worker must not touch a
    // widget.
    const QString cnpj = edtCnpj->valor();
    {
        // Leaving the document field, the focus was on its way to this control.
        const QPointer<QWidget> foco = QApplication::focusWidget();
        // Set before any event can be processed below. RotinaDocumento and closeEvent both test
        // it, so neither a second lookup nor a closing can get in between.
        m_consultandoEmpresa = true;
        m_trava.travar({Panel1, PageControl1});
        // Runs on a normal end and on an exception alike. Unlocking comes before the focus is
        // given back, because a locked control would fail the isEnabled test; the QPointer is null
        // if the control was destroyed meanwhile.
        const auto fim = qScopeGuard([&] {
            if (F_Captcha)
                F_Captcha->hide();
            m_trava.destravar();
            m_consultandoEmpresa = false;
            if (foco && foco->isEnabled() && foco->window() == this)
                foco->setFocus(Qt::OtherFocusReason);
            // A platform that let the notice take the activation gives it to no one when the
            // notice goes.
            if (!QApplication::activeWindow())
                activateWindow();
        });
        TF_Captcha &aviso = janelaCaptcha();
        aviso.show();
        // Lets the notice paint itself before the request starts, without letting a click or a key
        // through.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        // The worker uses `empresa` and `cnpj` by reference, so both must outlive it; the result
        // is read only after this call returns.
        emSegundoPlano([&empresa, &cnpj] { empresa.Consultar(cnpj); });
    }
    // The inner block has ended here, so the notice is gone and the window unlocked before a
    // message box opens over it.
    if (empresa.Status != QLatin1String("OK")) {
        dialogos().mensagem(this, empresa.Status);
        return;
    }
    preencherEmpresa(empresa);
}

// Everything the lookup found goes in at once, after the municipality was looked up: a
// failing lookup changes nothing.
void TfrmCadClientes::preencherEmpresa(const TEmpresaConsultar &empresa)
{
    // The only step here that queries the database, and so one that may throw. It stands before
    // the first field is written.
    const std::optional<qint64> municipio =
        Membros::municipioPorNome(empresa.CidadeEmpresa, empresa.UFEmpresa);

    colocar(edtCliente, empresa.RazaoSocial);
    colocar(edtFantasia, empresa.NomeFantasia);
    colocar(edtEndereco, empresa.EnderecoEmpresa);
    colocar(edtNumero, empresa.NumeroEmpresa);
    colocar(edtComplemento, empresa.ComplementoEmpresa);
    edtCep->setValor(empresa.CEPEmpresa);
    colocar(edtBairro, empresa.BairroEmpresa);
    colocar(edtCidade, empresa.CidadeEmpresa);
    colocar(edtUf, empresa.UFEmpresa);
    const QDate fundacao = dataDeFundacao(empresa.DataAbertura);
    // Kept apart from the birth date: CriticarCampos accepts a company without one when this
    // hidden date is valid.
    if (fundacao.isValid())
        m_ocultos.insert(QStringLiteral("DtFundacao"), fundacao);
    // When the name matches no municipality, the code field keeps what it had, while city and
    // state already show the company's.
    if (municipio)
        definirCodMunicipio(*municipio);
}

void TfrmCadClientes::closeEvent(QCloseEvent *evento)
{
    // The company lookup ends before the window may go.
    if (m_consultandoEmpresa) {
        // Refused, not postponed: ConsultarEmpresa is still on the stack and uses this window when
        // it returns, so the operator closes it again afterwards.
        evento->ignore();
        return;
    }
    TfrmModelo::closeEvent(evento);
}

// The page opens in the desktop's browser only as a web address: a setting that holds a
// program or a file is not run.
void TfrmCadClientes::AbrirPagina(const char *chave)
{
    const QString endereco = configuracao().valor(chave).trimmed();
    if (endereco.isEmpty()) {
        dialogos().mensagem(this,
                            QStringLiteral("O endereço desta página não está configurado (%1).")
                                .arg(QString::fromLatin1(chave)),
                            kAtencao, Dialogos::Icone::Aviso);
        return;
    }
    // Strict parsing does not repair a malformed address, so a mistake in the setting shows up as
    // an invalid URL instead of opening some other page.
    const QUrl url(endereco, QUrl::StrictMode);
    const QString esquema = url.scheme().toLower();
    // An address written without its scheme has an empty host and is refused too. "file:" fails by
    // its scheme, and a path such as "C:/x" because its drive letter is taken for one.
    if (!url.isValid() || url.host().isEmpty() ||
        (esquema != QLatin1String("http") && esquema != QLatin1String("https"))) {
        dialogos().mensagem(
            this,
            QStringLiteral("O endereço configurado em %1 não é uma página da web (http ou https).")
                .arg(QString::fromLatin1(chave)),
            kAtencao, Dialogos::Icone::Aviso);
        return;
    }
    QDesktopServices::openUrl(url);
}

// The window opens on the member's first phone that is on the list, else on its first phone.
void TfrmCadClientes::NaoRecebeSms()
{
    QString numero;
    const std::pair<CampoTelefone *, QLabel *> telefones[] = {
        {edtTel1, lblSmsTel1}, {edtTel2, lblSmsTel2}, {edtTel3, lblSmsTel3}};
    // A phone with a notice wins over an earlier one without. If phone 1 is complete and unlisted
    // and phone 2 is listed, `numero` first takes phone 1, then is replaced by phone 2 and the
    // loop ends.
    for (const auto &[tel, rotulo] : telefones) {
        if (!rotulo->text().isEmpty()) {
            numero = tel->valor();
            break;
        }
        // The first complete phone is only remembered, and a later one does not replace it; the
        // loop goes on looking for a listed number.
        if (numero.isEmpty() && tel->completo())
            numero = tel->valor();
    }
    abrirJanela(this, frmNaoRecebeSms, numero);
    // The list may have changed in that window, so the notices are worked out again.
    mostrarNaoRecebe();
}

void TfrmCadClientes::TracarMapa()
{
    if (!ganchosMembros().tracarMapa)
        return;
    if (!InternetConectada()) {
        dialogos().mensagem(this, QStringLiteral("Não há sinal de internet"), kAtencao,
                            Dialogos::Icone::Aviso);
        return;
    }
    // The organisation's own address, or "De" stays empty for the operator: another
    // organisation's address is neither shown nor sent to the geocoder.
    const QString origem = Membros::enderecoDaOrganizacao(sessao().UsuarioLogado);
    // Built from the fields on screen, so unsaved changes count. An empty field keeps its place
    // between the separators.
    const QString destino =
        QStringList{edtEndereco->text(), edtNumero->text(), edtCidade->text(), edtUf->text()}.join(
            QStringLiteral(" , "));
    ganchosMembros().tracarMapa(this, origem, destino);
}

// ---------------------------------------------------------------------------------------------
// The list

int TfrmCadClientes::modoDaLista() const
{
    return rgFiltros->checkedId();
}

void TfrmCadClientes::preencherCidades()
{
    // Read before the combo box is cleared, so a failing query leaves the former cities in it.
    const QStringList cidades = Membros::cidades(sessao().UsuarioLogado);
    cbCidades->clear();
    cbCidades->addItems(cidades);
    // -1 selects nothing when the user has no cities, and the label below is then emptied.
    cbCidades->setCurrentIndex(cidades.isEmpty() ? -1 : 0);
    lblCidade->setText(cbCidades->currentText());
}

void TfrmCadClientes::Pesquisar()
{
    const int modo = rgFiltros->checkedId();
    // checkedId is -1 when no filter is chosen, and that is no value of Modo.
    if (modo < 0)
        return;
    std::optional<QString> cidade;
    // No value means no filter by city. With the box ticked and no city in the list the filter is
    // an empty text, which is not the same as no filter.
    if (chkFiltrarCidade->isChecked())
        cidade = cbCidades->currentText();
    // The text goes in as typed; Pesquisa takes care of '%' and '_' and of binding the values. An
    // empty text lists all members of the user, within the city if one is given.
    m_lista->pesquisar(PesquisaMembros::Pesquisa(PesquisaMembros::Modo(modo), edtPesquisa->text(),
                                                 sessao().UsuarioLogado, cidade));
    mostrarQuantidade();
}

void TfrmCadClientes::ajustarColunasDaLista()
{
    // One width for each of the first eleven columns, in the order of colunasDaLista. A column
    // moved or added there needs its width moved or added here.
    const int larguras[] = {60, 220, 120, 130, 200, 120, 120, 33, 100, 100, 100};
    for (int c = 0; c < int(std::size(larguras)); ++c)
        larguraDeColuna(DBGrid1, c, larguras[c]);
}

void TfrmCadClientes::mostrarQuantidade()
{
    // total is the count made at the start of the search, not the rows read so far, so it is right
    // from the first screen on.
    lblQuantidade->setText(QString::number(m_lista->total()));
}

QString TfrmCadClientes::novoArquivoDePlanilha() const
{
    const QString pasta = configuracao().pastaDados();
    if (!criarPastaPrivada(pasta))
        throw Erro(QStringLiteral("Não foi possível criar a pasta %1.").arg(pasta));
    // The time is written with dots because Windows does not accept a colon in a file name.
    const QString base = pasta + QStringLiteral("/Membros ") +
                         Relogio::agora().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    QString arquivo = base + QStringLiteral(".xlsx");
    // exportarPlanilha needs a file that does not exist yet. A second export within the same
    // second finds the first name taken and gets the same name followed by " (2)".
    for (int n = 2; QFileInfo::exists(arquivo); ++n)
        arquivo = base + QStringLiteral(" (%1).xlsx").arg(n);
    return arquivo;
}

void TfrmCadClientes::Exportar()
{
    // The export is of the whole list, not of the text last searched: clearing it and searching
    // again leaves the city filter, if ticked, as the only restriction, and the chosen mode as the
    // order.
    edtPesquisa->clear();
    Pesquisar();
    // Without a search there is nothing to export, and no file name is made.
    if (!m_lista->pesquisa())
        return;
    const QString arquivo = novoArquivoDePlanilha();
    pbExportacao->setMinimum(0);
    // A maximum of 0 with a minimum of 0 would turn the bar into a busy indicator, so an empty
    // list uses 1.
    pbExportacao->setMaximum(std::max(1, m_lista->total()));
    pbExportacao->setValue(0);
    pbExportacao->setVisible(true);
    // Called every LinhasPorProgresso rows and at the end, on this thread. Processing events lets
    // the bar paint during the writing, and leaving user input out keeps a click from starting
    // another routine in the middle.
    PesquisaMembros::exportarPlanilha(*m_lista->pesquisa(), arquivo, [this](int feitas, int total) {
        pbExportacao->setMaximum(std::max(1, total));
        pbExportacao->setValue(feitas);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    pbExportacao->setVisible(false);
    // Remembered only after the writing succeeded, so it never names a spreadsheet whose export
    // failed.
    m_ultimaPlanilha = arquivo;
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(arquivo)))
        return;
    // No program on this desktop opens spreadsheets: the operator learns where the file is.
    const QString pasta = QFileInfo(arquivo).absolutePath();
    if (dialogos().perguntar(
            this,
            QStringLiteral("A planilha foi gravada em:\n%1\n\nNenhum programa abriu a planilha. "
                           "Deseja abrir a pasta onde ela está?")
                .arg(QDir::toNativeSeparators(arquivo)),
            QStringLiteral("Informação"), Dialogos::Icone::Informacao,
            {Dialogos::Botao::Sim, Dialogos::Botao::Nao}) != Dialogos::Botao::Sim)
        return;
    // The last resort: when not even the folder opens, the message names its path so that the
    // operator can go there by hand.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(pasta)))
        dialogos().mensagem(
            this, QStringLiteral("Não foi possível abrir a pasta %1.").arg(QDir::toNativeSeparators(pasta)),
            QStringLiteral("Atenção"), Dialogos::Icone::Aviso);
}
