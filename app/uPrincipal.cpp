/*
 * Builds the main window and connects its buttons and menu entries to the windows they open, and
 * keeps the access log in step with logins and exits. Buttons and entries are tied to their routes
 * by object name, so the pieces must exist before ligarJanelas() looks them up. MostrarLogin(),
 * Logoff() and closeEvent() share m_semRegistroDeSaida, which tells whether closing still has an
 * exit row to write. Who is logged in comes from the session that TLogin fills.
 */
#include "uPrincipal.h"

#include "Acao.h"
#include "AcessoPerfil.h"
#include "Ajuda.h"
#include "AtualizacaoBanco.h"
#include "Conexao.h"
#include "Configuracao.h"
#include "EnderecoLocal.h"
#include "Esquema.h"
#include "Janelas.h"
#include "ModemSMS.h"
#include "ProgressoLote.h"
#include "Relogio.h"
#include "Sessao.h"
#include "UCadastroDePerfis.h"
#include "UCadastroDeUsuarios.h"
#include "UEmail.h"
#include "UCadClientes.h"
#include "frmLogin.h"
#include "uAssinaturas.h"
#include "uCadastrarMensagem.h"
#include "uCriarArquivo.h"
#include "uEnviarMensagem.h"
#include "uListaMensagem.h"
#include "uMensagemIndividual.h"
#include "uMensagensRecebidas.h"
#include "uMensagensEnviadas.h"
#include "uNaoRecebeSms.h"
#include "uTrocarBandeja.h"

#include <QTimer>
#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

// Set at the start of the constructor and cleared by the destructor, so it is null whenever no
// main window exists.
TfrmPincipal *frmPincipal = nullptr;

TfrmPincipal::TfrmPincipal(QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      QueryLogin(Conexao::banco()), qryLog(Conexao::banco()), qryTables(Conexao::banco()),
      qryCorrigeEstoque(Conexao::banco()), qryInsert(Conexao::banco())
{
    frmPincipal = this;
    setObjectName(QStringLiteral("frmPincipal"));
    setWindowTitle(Caption);
    setFont(QFont(QStringLiteral("Tahoma"), 8));

    // The order matters: the toolbar and the menu fetch the actions created here with findChild()
    // and use them at once, so montarAcoes() has to run first.
    montarAcoes();
    montarBarraDeFerramentas();
    montarMenu();
    montarBarraDeStatus();

    auto *centro = new QWidget(this);
    auto *layout = new QVBoxLayout(centro);
    Label1 = new QLabel(centro);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label15 = new QLabel(centro);
    Label15->setObjectName(QStringLiteral("Label15"));
    layout->addWidget(Label1);
    layout->addWidget(Label15);
    // The stretch takes up the spare height and keeps the modem panel at the bottom of the window.
    layout->addStretch(1);
    layout->addWidget(montarPainelModem());
    setCentralWidget(centro);

    prepararPainelModem();
    // Runs once everything is built; an entry created after this call would show but open nothing.
    ligarJanelas();
}

// Holds one table of routes, each with the object names that lead to a window and the function
// that opens it. To add an entry, give the button or action an object name and list that name
// here; a name that matches nothing is skipped without a message.
void TfrmPincipal::ligarJanelas()
{
    // Each entry opens its window modally, owned by the main window; the window is freed when
    // it closes, also when it fails while opening.
    const struct
    {
        // Object names of tool buttons or actions; several may lead to the same window.
        QStringList entradas;
        std::function<void()> abrir;
    } rotas[] = {
        {{QStringLiteral("AdvGlowButton4"), QStringLiteral("mnuIndividual"),
          QStringLiteral("mnuEnviarIndividual")},
         [this] { abrirJanela(this, frmMensagemIndividual, *ModemSMS1); }},
        {{QStringLiteral("btnContatos"), QStringLiteral("mnuLote")},
         [this] { abrirJanela(this, frmCriarArquivo, *ModemSMS1); }},
        {{QStringLiteral("AdvGlowButton1"), QStringLiteral("mnuMensagens")},
         [this] { abrirJanela(this, frmCadastrarMensagem); }},
        {{QStringLiteral("AdvGlowButton7"), QStringLiteral("mnuAssinaturas")},
         [this] { abrirJanela(this, frmAssinaturas); }},
        {{QStringLiteral("AdvGlowButton5"), QStringLiteral("mnuEnviadas")},
         [this] { abrirJanela(this, frmMensagensEnviadas, *ModemSMS1); }},
        {{QStringLiteral("AdvGlowButton6"), QStringLiteral("mnuRecebidas")},
         [this] {
             // The replies of no organisation are the administrator's alone.
             abrirJanela(this, frmMensagensRecebidas, *ModemSMS1, administrador());
             // The window is modal, so this runs only after it has closed.
             MostrarRecebidas();
         }},
        {{QStringLiteral("mnuEnviarEmLote")}, [this] { abrirJanela(this, frmEnviarMensagem, *ModemSMS1); }},
        {{QStringLiteral("mnuListarMensagens")}, [this] { abrirJanela(this, frmListaMensagem, *ModemSMS1); }},
        {{QStringLiteral("mnuTrocarBandeja")}, [this] { abrirJanela(this, frmTrocarBandeja, *ModemSMS1); }},
        {{QStringLiteral("Emails")}, [this] { abrirJanela(this, frmEmail); }},
        // The users table holds every organisation's login: only the administrator and the
        // profiles that carry the flag reach these two.
        {{QStringLiteral("CadUsuario")},
         [this] {
             // The user is read at the click and not when the route is connected, so the check
             // follows whoever logged in last. Users and profiles have separate permissions: a
             // profile may reach one window and be refused the other.
             if (AcessoPerfil::liberar(this, usuarioDaSessao(), AcessoPerfil::Permissao::CadUsuario))
                 abrirJanela(this, frmCadastroUsuario);
         }},
        {{QStringLiteral("CadPefil")},
         [this] {
             if (AcessoPerfil::liberar(this, usuarioDaSessao(), AcessoPerfil::Permissao::CadPerfil))
                 abrirJanela(this, frmCadPerfil);
         }},
        // One action behind the "Membros" button and the "Cadastros" entry.
        {{QStringLiteral("CadCliente")}, [this] { abrirJanela(this, frmCadClientes); }},
        {{QStringLiteral("mnuNaoRecebeSms")}, [this] { abrirJanela(this, frmNaoRecebeSms); }},
    };
    // Buttons built on an action, such as "btnCadCli" on "CadCliente", are left out of the table
    // on purpose: their click already triggers the action, and a route of their own would open the
    // window twice.
    for (const auto &rota : rotas) {
        for (const QString &nome : rota.entradas) {
            // The function is copied into the lambda because the table is local and gone when this
            // method returns, long before the first click.
            auto abrir = [this, f = rota.abrir] { executarAcao(this, f); };
            if (auto *b = findChild<QToolButton *>(nome))
                connect(b, &QToolButton::clicked, this, abrir);
            else if (auto *a = findChild<QAction *>(nome))
                connect(a, &QAction::triggered, this, abrir);
        }
    }
}

// Compares the trimmed code, as Entrar() does, so padding around the stored value makes no
// difference. After a cancelled login the code is empty.
bool TfrmPincipal::administrador() const
{
    return usuarioDaSessao().trimmed() == AcessoPerfil::Administrador;
}

QString TfrmPincipal::usuarioDaSessao() const
{
    // Kept at login. The login row held in QueryLogin is no reliable source: the driver answers
    // its columns only while the connection's last statement succeeded.
    return sessao().CodigoDoLogin;
}

TfrmPincipal::~TfrmPincipal()
{
    // An exception that left a destructor would end the program abruptly, so a failure to switch
    // the modem off is caught here.
    try {
        ModemSMS1->Desativar();
    } catch (const std::exception &) {
        // the port is going away with the program; nothing to tell the operator
    }
    // Clears the global only if it still points to this window, so a newer instance would keep its
    // own pointer.
    if (frmPincipal == this)
        frmPincipal = nullptr;
}

// Creates the actions that the toolbar and the "Cadastros" menu share. As children of the window
// they can be found by object name, and a change of icon or state in one of them shows wherever it
// is used.
void TfrmPincipal::montarAcoes()
{
    const struct
    {
        const char *nome;
        const char *texto;
    } acoes[] = {
        {"CadUsuario", "Usuários"}, {"CadPefil", "Perfis"}, {"CadCliente", "Membros"}, {"Emails", "E-mails"}};
    for (const auto &a : acoes) {
        auto *acao = new QAction(QString::fromUtf8(a.texto), this);
        acao->setObjectName(QString::fromUtf8(a.nome));
    }
}

// With an action the button takes its text, icon and tooltip from it and `texto` is ignored;
// without one the caller sets the icon and the click.
QToolButton *TfrmPincipal::botao(const QString &nome, const QString &texto, QAction *acao)
{
    auto *b = new QToolButton(this);
    b->setObjectName(nome);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    b->setMinimumWidth(72);
    if (acao)
        b->setDefaultAction(acao);
    else
        b->setText(texto);
    return b;
}

void TfrmPincipal::montarBarraDeFerramentas()
{
    auto *barra = new QToolBar(QStringLiteral("Panel1"), this);
    barra->setObjectName(QStringLiteral("Panel1"));
    barra->setMovable(false);
    barra->setFloatable(false);
    barra->setIconSize(QSize(32, 32));
    addToolBar(Qt::TopToolBarArea, barra);

    auto *cadCliente = findChild<QAction *>(QStringLiteral("CadCliente"));
    auto *emails = findChild<QAction *>(QStringLiteral("Emails"));
    // The icon goes on the action rather than on the button, so the menu entry bound to the same
    // action gets it too.
    cadCliente->setIcon(style()->standardIcon(QStyle::SP_DirIcon));
    emails->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));

    // Enabled and visible are independent: "AdvGlowButton9" is enabled but hidden,
    // "AdvGlowButton8" is neither.
    const struct
    {
        const char *nome;
        const char *texto;
        bool habilitado;
        bool visivel;
        QStyle::StandardPixmap icone;
        QAction *acao;
    } botoes[] = {
        {"btnCadCli", "Membros", true, true, QStyle::SP_DirIcon, cadCliente},
        {"AdvGlowButton4", "Individual", true, true, QStyle::SP_FileIcon, nullptr},
        {"btnContatos", "Em Lote", true, true, QStyle::SP_FileDialogListView, nullptr},
        {"AdvGlowButton1", "Mensagens", true, true, QStyle::SP_FileDialogDetailedView, nullptr},
        {"AdvGlowButton7", "Assinaturas", true, true, QStyle::SP_DialogApplyButton, nullptr},
        {"AdvGlowButton5", "Enviadas", true, true, QStyle::SP_ArrowForward, nullptr},
        {"AdvGlowButton6", "Recebidas", true, true, QStyle::SP_ArrowBack, nullptr},
        {"AdvGlowButton10", "E-mails", true, true, QStyle::SP_DialogSaveButton, emails},
        {"AdvGlowButton8", "Relatório", false, false, QStyle::SP_FileDialogContentsView, nullptr},
        {"AdvGlowButton9", ".txt", true, false, QStyle::SP_FileIcon, nullptr},
    };
    for (const auto &d : botoes) {
        QToolButton *b = botao(QString::fromUtf8(d.nome), QString::fromUtf8(d.texto), d.acao);
        // When there is an action, its icon is already on the button and the table's `icone` is
        // not read.
        if (!d.acao)
            b->setIcon(style()->standardIcon(d.icone));
        b->setEnabled(d.habilitado);
        // A hidden button stays a child of the bar with its own enabled state; only the
        // visible ones take a place in it.
        b->setParent(barra);
        if (d.visivel)
            barra->addWidget(b);
        else
            b->hide();
    }

    // An empty widget that expands, pushing Logoff and Sair to the right end of the bar.
    auto *espaco = new QWidget(barra);
    espaco->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    barra->addWidget(espaco);

    // Kept in a member because Entrar() rewrites the text with the name of the logged-in user.
    btnLogoff = botao(QStringLiteral("btnLogoff"), QStringLiteral("Logoff"));
    btnLogoff->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    connect(btnLogoff, &QToolButton::clicked, this, [this] { executarAcao(this, [this] { Logoff(); }); });
    barra->addWidget(btnLogoff);

    QToolButton *sair = botao(QStringLiteral("btnSair"), QStringLiteral("Sair"));
    sair->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    // Closes by way of closeEvent(), which writes the exit row; the "Sair" of the "Menu" menu
    // skips that row.
    connect(sair, &QToolButton::clicked, this, &QWidget::close);
    barra->addWidget(sair);
}

void TfrmPincipal::montarMenu()
{
    QMenuBar *barra = menuBar();
    barra->setObjectName(QStringLiteral("MainMenu1"));
    // Names each entry as it is created, since ligarJanelas() finds it by that name.
    auto item = [](QMenu *menu, const QString &nome, const QString &texto) {
        QAction *a = menu->addAction(texto);
        a->setObjectName(nome);
        return a;
    };

    QMenu *cadastros = barra->addMenu(QStringLiteral("Cadastros"));
    cadastros->setObjectName(QStringLiteral("mnuCadastros"));
    // These are the same action objects the toolbar uses, not copies, so one route serves both
    // places.
    cadastros->addAction(findChild<QAction *>(QStringLiteral("CadUsuario")));
    cadastros->addAction(findChild<QAction *>(QStringLiteral("CadPefil")));
    cadastros->addAction(findChild<QAction *>(QStringLiteral("CadCliente")));
    connect(item(cadastros, QStringLiteral("mnuCadastrosSair"), QStringLiteral("Sair")), &QAction::triggered,
            this, &QWidget::close);

    QMenu *menu = barra->addMenu(QStringLiteral("Menu"));
    menu->setObjectName(QStringLiteral("mnuMenu"));
    item(menu, QStringLiteral("mnuLote"), QStringLiteral("Lote"));
    item(menu, QStringLiteral("mnuIndividual"), QStringLiteral("Individual"));
    item(menu, QStringLiteral("mnuEnviadas"), QStringLiteral("Enviadas"));
    item(menu, QStringLiteral("mnuRecebidas"), QStringLiteral("Recebidas"));
    QMenu *cadastro = menu->addMenu(QStringLiteral("Cadastro"));
    cadastro->setObjectName(QStringLiteral("mnuCadastro"));
    item(cadastro, QStringLiteral("mnuAssinaturas"), QStringLiteral("Assinaturas"));
    item(cadastro, QStringLiteral("mnuMensagens"), QStringLiteral("Mensagens"));
    item(cadastro, QStringLiteral("mnuNaoRecebeSms"), QStringLiteral("Não Recebe SMS"));
    // Kept so that Entrar() can put the user's name in the entry.
    acaoLogoff = item(menu, QStringLiteral("mnuLogoff"), QStringLiteral("Logoff"));
    connect(acaoLogoff, &QAction::triggered, this, [this] { executarAcao(this, [this] { Logoff(); }); });
    connect(item(menu, QStringLiteral("mnuMenuSair"), QStringLiteral("Sair")), &QAction::triggered, this,
            &TfrmPincipal::SairSemRegistro);

    QMenu *informacoes = barra->addMenu(QStringLiteral("Informações"));
    informacoes->setObjectName(QStringLiteral("mnuInformacoes"));
    const char *consultas[] = {"Em linha?",      "Sincronismo", "IMEI",   "IMSI",    "Operadora",
                               "Nível de Sinal", "Fabricante",  "Modelo", "Firmware"};
    // The numbers follow the order of the array, from 1 for "Em linha?" to 9 for "Firmware", and
    // MostrarInformacao() receives them. Moving or inserting a text changes what every later entry
    // asks for.
    int n = 0;
    for (const char *texto : consultas) {
        // Each lambda captures its own constant; a reference to `n` would be dangling by the time
        // an entry is clicked.
        const int numero = ++n;
        QAction *a = item(informacoes, QStringLiteral("mnuInfo%1").arg(numero), QString::fromUtf8(texto));
        connect(a, &QAction::triggered, this,
                [this, numero] { executarAcao(this, [this, numero] { MostrarInformacao(numero); }); });
    }

    QMenu *metodos = barra->addMenu(QStringLiteral("Métodos"));
    metodos->setObjectName(QStringLiteral("mnuMetodos"));
    m_trocarBandeja = item(metodos, QStringLiteral("mnuTrocarBandeja"), QStringLiteral("Trocar bandeja"));
    // Starts hidden, but ligarJanelas() still finds and connects it, so showing it is enough to
    // make it work.
    m_trocarBandeja->setVisible(false);
    item(metodos, QStringLiteral("mnuEnviarEmLote"), QStringLiteral("Enviar em Lote"));
    item(metodos, QStringLiteral("mnuEnviarIndividual"), QStringLiteral("Enviar Individual"));
    item(metodos, QStringLiteral("mnuListarMensagens"), QStringLiteral("Listar mensagens"));

    QMenu *sobre = barra->addMenu(QStringLiteral("Sobre"));
    sobre->setObjectName(QStringLiteral("mnuSobre"));
    connect(item(sobre, QStringLiteral("mnuAtualizacao"), QStringLiteral("Atualização do Banco de Dados")),
            &QAction::triggered, this, [this] { executarAcao(this, [this] { AtualizarBancoDeDados(); }); });

    // The operator's guide, also opened by F1 in every window (Ajuda::instalarTeclaF1).
    QMenu *ajuda = barra->addMenu(QStringLiteral("Ajuda"));
    ajuda->setObjectName(QStringLiteral("mnuAjuda"));
    QAction *guia = item(ajuda, QStringLiteral("mnuGuia"), QStringLiteral("Guia do operador"));
    guia->setShortcut(QKeySequence(Qt::Key_F1));
    guia->setShortcutContext(Qt::WidgetShortcut); // shown in the menu; F1 itself is seen by the filter
    connect(guia, &QAction::triggered, this, [this] { Ajuda::abrirPagina(this); });

    // "Ajuda" is in neither list, so code that walks them does not touch the guide.
    m_menus = {cadastros, menu, informacoes, metodos, sobre};
    m_menusDoModem = {informacoes, metodos};
    // "Sobre" (the database update) stays hidden.
    sobre->menuAction()->setVisible(false);
}

void TfrmPincipal::montarBarraDeStatus()
{
    QStatusBar *barra = statusBar();
    barra->setObjectName(QStringLiteral("StatusBar1"));
    barra->setSizeGripEnabled(false);
    // One width for each pass of the loop below; a new panel needs both the array and the limit
    // changed.
    const int larguras[] = {250, 50, 50};
    for (int i = 0; i < 3; ++i) {
        auto *painel = new QLabel(barra);
        painel->setObjectName(QStringLiteral("StatusBar1_%1").arg(i));
        painel->setFrameShape(QFrame::Panel);
        painel->setFrameShadow(QFrame::Sunken);
        painel->setFixedWidth(larguras[i]);
        barra->addWidget(painel);
        StatusBar1 << painel;
    }
    const QString servidor = QStringLiteral("Servidor: ");
    StatusBar1[2]->setText(servidor + configuracao().bancoHost());
    // Estimates 7 pixels for each character in place of the 50 set above: "Servidor: localhost"
    // has 19 characters and gets 133 pixels.
    StatusBar1[2]->setFixedWidth(7 * int(StatusBar1[2]->text().size()));
}

// Acts only on shows made by the program, not on those from the window system, such as restoring a
// minimised window. The schema is brought up to date at each such show, while the interrupted
// batches are offered only once.
void TfrmPincipal::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous()) {
        // The message tables and every other change of the schema the database lacks; as with
        // the tables' creation, a failure does not stop the program.
        try {
            Esquema::atualizar();
        } catch (const Conexao::ErroBanco &e) {
            qWarning("%s", qPrintable(e.mensagem()));
        }
        if (!m_lotesVerificados) {
            m_lotesVerificados = true;
            // A zero timer waits until the current event has been dealt with, so the offer does
            // not run inside showEvent(). With `this` as context it is dropped if the window is
            // destroyed first.
            QTimer::singleShot(0, this, [this] { OferecerLotesInterrompidos(); });
        }
    }
}

void TfrmPincipal::closeEvent(QCloseEvent *event)
{
    // The activation in progress ends first (it is never longer than the modem's time limit).
    if (m_conectando) {
        // The close request is discarded rather than postponed: the operator has to close again
        // once the activation has ended.
        event->ignore();
        return;
    }
    // The flag is set when the exit is to go unrecorded or when MostrarLogin() has already dealt
    // with the row; otherwise the exit is recorded here, while the session still holds the user.
    if (!m_semRegistroDeSaida)
        executarAcao(this, [this] { RegistrarSaida(); });
    event->accept();
}

void TfrmPincipal::SairSemRegistro()
{
    // Must come before close(), which calls closeEvent() before it returns.
    m_semRegistroDeSaida = true;
    close();
}

// Writes one row of the access log for the user now in the session, so callers must fill the
// session before an entry and leave it alone until the exit is written. TLogin::Entrar() passes
// "E" for an entry.
void TfrmPincipal::RegistrarAcesso(const QString &tipo)
{
    // Read once for both columns: two readings around midnight could pair the old date with
    // 00:00:00. The time comes from Relogio, so it follows the server's clock when the login
    // window has set it.
    const QDateTime agora = Relogio::agora();
    const QString ip = EnderecoLocal();
    Conexao::executar(qryLog,
                      QStringLiteral("INSERT INTO login (data, hora, codusuario, usuario, tipo, ip, host) "
                                     "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                      {agora.toString(QStringLiteral("yyyyMMdd")), agora.toString(QStringLiteral("HH:mm:ss")),
                       sessao().CodUsuarioLogado, sessao().UsuarioLogado, tipo, ip, sessao().NomeHostLocal},
                      Conexao::Tipo::Escrita);
    qryLog.finish();
}

// The exit row comes first, while the session still names the user who is leaving; the next login
// overwrites those values. The result of MostrarLogin() is not needed, as it closes the window
// itself when nobody logs in.
void TfrmPincipal::Logoff()
{
    RegistrarSaida();
    // Lets go of the previous user's row and statement before Entrar() runs its query on the same
    // object.
    QueryLogin.finish();
    QueryLogin.clear();
    MostrarLogin();
}

// Returns true only after a login. Cancel writes an exit row here and Esc writes none; in both
// cases the flag then keeps closeEvent() from adding another.
bool TfrmPincipal::MostrarLogin()
{
    const int resultado = abrirJanela(this, Login, this);
    if (resultado == TLogin::Entrou)
        return true;
    if (resultado == TLogin::Cancelado)
        executarAcao(this, [this] { RegistrarSaida(); });
    m_semRegistroDeSaida = true;
    // A window not yet shown has nothing to close; the false returned tells the caller that nobody
    // logged in.
    if (isVisible())
        close();
    return false;
}

// Reached from the "Sobre" menu, which montarMenu() keeps hidden. The update gets the window as
// its first argument and works with three of the queries created in the constructor.
void TfrmPincipal::AtualizarBancoDeDados()
{
    AtualizacaoBanco::executar(this, configuracao(), {qryTables, qryCorrigeEstoque, qryInsert});
}
