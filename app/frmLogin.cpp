/*
 * Checks the typed login and password against the database and, when they match, fills the session
 * and dresses the main window for that user. Enter in the password field and the "Entrar" button
 * both lead to Entrar(), which reads the user's row through the main window's QueryLogin, applies
 * the refusals, may ask for a new password, sets the session and only then has the entry row
 * written, because that row is built from session values. The code given to done() or accept() is
 * what TfrmPincipal::MostrarLogin() acts on. The constructor also sets the program's clock from
 * the database server.
 */
#include "frmLogin.h"

#include "Acao.h"
#include "AcessoPerfil.h"
#include "CaixaDeLetras.h"
#include "Conexao.h"
#include "Configuracao.h"
#include "Dialogos.h"
#include "EntradaWindows1252.h"
#include "ModemSMS.h"
#include "Relogio.h"
#include "Senha.h"
#include "Sessao.h"
#include "uPrincipal.h"

#include <QAction>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSqlRecord>
#include <QStatusBar>
#include <QToolButton>
#include <QUrl>

// MostrarLogin() hands this pointer to abrirJanela(), which opens the window.
TLogin *Login = nullptr;

namespace {

// The password field's rules; the new-password boxes apply the same, so that what the
// operator chooses there is what the field can type back.
const OpcoesEntrada kCampoSenha{Senha::TamanhoMaximo, Caixa::Baixa, true};

// The parent owns the label, so callers may drop the pointer. The text is white because
// paintEvent() fills the window with a dark gradient; on a light background it would vanish.
QLabel *rotulo(QWidget *pai, const QString &texto, int x, int y, int largura, int altura = 16)
{
    auto *l = new QLabel(texto, pai);
    l->setGeometry(x, y, largura, altura);
    l->setStyleSheet(QStringLiteral("color: white;"));
    return l;
}

} // namespace

// Every control is placed by absolute coordinates inside the fixed 393 x 170 area, so a new
// control or a longer text needs its geometry worked out by hand.
TLogin::TLogin(QWidget *dono, TfrmPincipal *principal)
    : QDialog(dono, Qt::Dialog | Qt::FramelessWindowHint), my(Conexao::banco()), m_principal(principal)
{
    setObjectName(QStringLiteral("Login"));
    setWindowTitle(QStringLiteral("Orvale - Sistema de Gerenciamento Escolar"));
    setFixedSize(393, 170);
    setFont(QFont(QStringLiteral("Tahoma"), 8));

    auto *titulo = rotulo(this, QStringLiteral("Login do Sistema"), 20, 10, 250, 24);
    QFont fonteTitulo = titulo->font();
    fonteTitulo.setPointSize(12);
    fonteTitulo.setBold(true);
    titulo->setFont(fonteTitulo);

    rotulo(this, QStringLiteral("Usuário:"), 20, 48, 60);
    ValorNome = new QLineEdit(this);
    ValorNome->setObjectName(QStringLiteral("ValorNome"));
    ValorNome->setGeometry(85, 45, 150, 21);
    ValorNome->setToolTip(QStringLiteral("Digite seu nome de login"));
    ValorNome->setMaxLength(20);
    // The login is turned to upper case and the password to lower case while typing. Entrar()
    // sends the converted text to the query, so what is stored has to match in that form.
    converterCaixa(ValorNome, Caixa::Alta);

    rotulo(this, QStringLiteral("Senha:"), 20, 78, 60);
    ValorSenha = new QLineEdit(this);
    ValorSenha->setObjectName(QStringLiteral("ValorSenha"));
    ValorSenha->setGeometry(85, 75, 150, 21);
    ValorSenha->setToolTip(
        QStringLiteral("Digite a sua senha (no máximo %1 caracteres)").arg(kCampoSenha.tamanhoMaximo));
    // Limit, case and tooltip come from kCampoSenha, the same constant the new-password boxes get;
    // change them there, or a new password might not fit this field.
    ValorSenha->setMaxLength(kCampoSenha.tamanhoMaximo);
    ValorSenha->setEchoMode(QLineEdit::Password);
    converterCaixa(ValorSenha, kCampoSenha.caixa);

    m_site = rotulo(this, configuracao().siteFabricante(), 20, 120, 300);
    m_site->setObjectName(QStringLiteral("lblSite"));
    m_site->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal of its own for plain text, so hovering and clicking on the
    // address are picked up in eventFilter().
    m_site->installEventFilter(this);
    rotulo(this, QStringLiteral("Telefone:") + configuracao().telefoneFabricante(), 20, 140, 300)
        ->setObjectName(QStringLiteral("lblTelefone"));

    // The login is submitted by "Entrar" or by Enter in the password field, never by leaving
    // a field, so the operator may go back to mend the login.
    BitBtn1 = new QPushButton(QStringLiteral("Entrar"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(250, 44, 80, 23);
    // With autoDefault a focused button takes Enter as a click. Without it the key would climb to
    // keyPressEvent(), which only moves the focus on.
    BitBtn1->setAutoDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Cancelar"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(250, 74, 80, 23);
    BitBtn2->setAutoDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &TLogin::Entrar);
    connect(BitBtn2, &QPushButton::clicked, this, &TLogin::Cancelar);

    // The filter sees Enter and Esc before the fields do, which lets the same key act differently
    // in each of them.
    ValorNome->installEventFilter(this);
    ValorSenha->installEventFilter(this);
    setTabOrder(ValorNome, ValorSenha);
    setTabOrder(ValorSenha, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);

    restringirEntradasWindows1252(this);
    ajustarRelogio();
}

// Logins that differ only in punctuation share one key: "ANA.SILVA" and "ANA-SILVA" both become
// "ANASILVA". Entrar() stores this key in the session, and therefore refuses a login whose key
// already belongs to another user.
QString TLogin::LoginSemPontuacao(const QString &login)
{
    return AcessoPerfil::chaveDoLogin(login);
}

// The evening test comes last and overrides the noon one. 11:59:59 gives "Bom dia", 12:00:00 and
// 18:00:00 give "Boa tarde", 18:00:01 gives "Boa noite"; after midnight it is "Bom dia" again.
QString TLogin::Saudacao(const QTime &hora, const QString &usuario)
{
    QString saudacao =
        hora >= QTime(12, 0, 0) ? QStringLiteral("Boa tarde usuário ") : QStringLiteral("Bom dia usuário ");
    if (hora > QTime(18, 0, 0))
        saudacao = QStringLiteral("Boa noite usuário ");
    return saudacao + usuario + QStringLiteral(" !!!");
}

// Sets the program's clock from the database server. With "localhost" the server shares this
// machine's clock, so there is nothing to fetch. An error, an empty result or an invalid value
// leaves the clock untouched, and the login can still go on.
void TLogin::ajustarRelogio()
{
    if (configuracao().bancoHost() == QLatin1String("localhost"))
        return;
    try {
        // Time and date come from one statement, so they belong to the same moment even around
        // midnight.
        Conexao::executar(my, QStringLiteral("Select Current_Time,Current_date"), {}, Conexao::Tipo::Leitura);
    } catch (const Conexao::ErroBanco &) {
        return; // the clock stays as it is
    }
    if (!my.next())
        return;
    const QTime hora = my.value(0).toTime();
    const QDate data = my.value(1).toDate();
    // Both values are already copied, so the result can be released; trocarSenha() uses this same
    // query object later.
    my.finish();
    if (!hora.isValid() || !data.isValid())
        return;
    // The fraction of a second is dropped: 14:05:09.750 becomes 14:05:09.000.
    Relogio::ajustar(QDateTime(data, QTime(hora.hour(), hora.minute(), hora.second(), 0)));
}

void TLogin::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for instance on restoring the window; only
    // a show made by the program centres it.
    if (!event->spontaneous() && screen()) {
        const QRect area = screen()->availableGeometry();
        // Subtracting the window's own centre turns a centre point into a top-left corner. On a
        // 1920 x 1040 area the centres are (959, 519) and (196, 84), so the window goes to (763,
        // 435).
        move(area.center() - rect().center());
    }
    ValorNome->setFocus(Qt::OtherFocusReason);
}

// Gets the keys that the focused control left unused; those of the two text fields are caught
// earlier by eventFilter(). Esc must not reach QDialog, whose own handling is reject(): that code
// equals Cancelado, and MostrarLogin() would then write an exit row.
void TLogin::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        done(Encerrado);
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        focusNextChild();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TLogin::eventFilter(QObject *objeto, QEvent *event)
{
    if (objeto == m_site) {
        if (event->type() == QEvent::Enter)
            m_site->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
        else if (event->type() == QEvent::Leave)
            m_site->setStyleSheet(QStringLiteral("color: white;"));
        else if (event->type() == QEvent::MouseButtonRelease && !m_site->text().isEmpty())
            QDesktopServices::openUrl(QUrl::fromUserInput(m_site->text()));
        // The label still handles the event itself; the filter only watches it.
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        auto *tecla = static_cast<QKeyEvent *>(event);
        if (tecla->key() == Qt::Key_Escape) {
            done(Encerrado);
            return true;
        }
        if (tecla->key() == Qt::Key_Return || tecla->key() == Qt::Key_Enter) {
            // Enter in the login field moves on to the password; in the password it submits.
            if (objeto == ValorSenha)
                Entrar();
            else
                focusNextChild();
            // Consuming the key keeps it from travelling on through the field to keyPressEvent(),
            // which would move the focus a second time.
            return true;
        }
    }
    return QDialog::eventFilter(objeto, event);
}

void TLogin::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QLinearGradient fundo(0, 0, 0, height());
    fundo.setColorAt(0, QColor(0x1f, 0x4e, 0x79));
    fundo.setColorAt(1, QColor(0x0b, 0x23, 0x3b));
    p.fillRect(rect(), fundo);
}

// Runs the whole login as one sequence: find the row, refuse inactive users and duplicated keys,
// offer the password change, fill the session, write the entry row, update the main window,
// accept. A status other than "S" after trimming, NULL included, counts as inactive. Each refusal
// returns from the lambda before the session is touched.
void TLogin::Entrar()
{
    // One submission at a time: focus moving while a box is up must not submit again.
    if (m_entrando)
        return;
    m_entrando = true;
    // The guard clears the flag on every way out, including an exception, so a refused attempt can
    // be followed by another.
    auto liberar = qScopeGuard([this] { m_entrando = false; });

    executarAcao(this, [this] {
        const Configuracao &cfg = configuracao();
        const QString loginDigitado = ValorNome->text();
        const QString senha = ValorSenha->text();
        QSqlQuery &q = m_principal->QueryLogin;
        // The password is compared inside the SQL: Senha::Cifrada supplies the expression and
        // valoresCifrada() its values, which must follow the login because the placeholders are
        // bound by position. The inner join also means that a user whose profile has no row in
        // cadperfil finds no match.
        Conexao::executar(q,
                          QStringLiteral("SELECT u.*, p.perfil AS nomeperfil FROM cadusuario u "
                                         "INNER JOIN cadperfil p ON u.perfil = p.codperfil "
                                         "WHERE u.login = ? AND u.senha = ") +
                              Senha::Cifrada,
                          QVariantList{loginDigitado} + Senha::valoresCifrada(senha, cfg.chaveAES()),
                          Conexao::Tipo::Leitura);
        // An unknown login, a wrong password and a user without a profile row all end here, with
        // the same message.
        if (!q.next()) {
            dialogos().mensagem(this, QStringLiteral("Senha ou login errado."), QStringLiteral("Informação"),
                                Dialogos::Icone::Aviso);
            ValorSenha->clear();
            voltarAoLogin();
            return;
        }
        const QString codusur = q.value(QStringLiteral("codusur")).toString();
        // Refusals that leave no session and no entry row: the window stays for another try.
        const auto recusar = [this](const QString &motivo) {
            dialogos().mensagem(this, motivo, QStringLiteral("Login não autorizado"), Dialogos::Icone::Aviso);
            ValorSenha->clear();
            voltarAoLogin();
        };
        // "Ativo" unticked locks the user out; the administrator, whom no window can change,
        // always gets in.
        if (codusur.trimmed() != AcessoPerfil::Administrador &&
            q.value(QStringLiteral("status")).toString().trimmed() != QLatin1String("S"))
            return recusar(QStringLiteral("O usuário %1 está inativo e não pode entrar no sistema. Peça ao "
                                          "administrador do sistema que o reative.")
                               .arg(loginDigitado));
        // The key owns every row of the organisation: it belongs to the first user that had it.
        const QString dono = AcessoPerfil::loginComMesmaChave(loginDigitado, codusur, true);
        // A non-empty result names the user who already holds the key. Letting the second one in
        // would give both the same UsuarioLogado.
        if (!dono.isEmpty())
            return recusar(QStringLiteral("O login %1 tem a mesma chave (%2) que o usuário %3, dono desses "
                                          "dados: ele não pode entrar. Peça ao administrador do sistema que "
                                          "troque o login.")
                               .arg(loginDigitado, LoginSemPontuacao(loginDigitado), dono));
        // An empty initial password in the configuration turns this step off. When trocarSenha()
        // returns without saving, the login goes on with the password just used.
        if (!cfg.senhaInicial().isEmpty() && senha == cfg.senhaInicial())
            trocarSenha(codusur);

        // The session has to be complete before RegistrarAcesso() runs, since it takes the user
        // from here. CodUsuarioLogado (the Serial column) goes into the log row, while
        // CodigoDoLogin (codusur) is what the main window checks permissions with.
        Sessao &s = sessao();
        s.UsuarioLogado = LoginSemPontuacao(loginDigitado);
        s.CodUsuarioLogado = q.value(QStringLiteral("Serial")).toString();
        s.CodigoDoLogin = codusur;
        s.UsaToken = q.value(QStringLiteral("UsaToken")).toString();
        // The previous login's picture is not this one's to append.
        s.NomeImagem.clear();
        m_principal->Label15->setText(QStringLiteral("Usa Token Próprio: ") + s.UsaToken);

        m_principal->RegistrarAcesso(QStringLiteral("E"));

        // Uses the clock set by ajustarRelogio() and the login's key, whereas the status bar below
        // shows the login as typed.
        m_principal->Label1->setText(Saudacao(Relogio::agora().time(), s.UsuarioLogado));
        QFont fonte = m_principal->Label1->font();
        fonte.setBold(true);
        fonte.setPointSize(10);
        m_principal->Label1->setFont(fonte);

        // Takes the place of the "Servidor: ..." text that montarBarraDeStatus() put in this
        // panel.
        m_principal->StatusBar1[2]->setText(QStringLiteral(" Usuário:") + loginDigitado);
        const QString logoff = QStringLiteral("Logoff de: ") + s.UsuarioLogado;
        // The toolbar button is not bound to this action, so both texts have to be set here.
        m_principal->acaoLogoff->setText(logoff);
        m_principal->acaoLogoff->setToolTip(logoff);
        m_principal->acaoLogoff->setStatusTip(logoff);
        m_principal->btnLogoff->setText(logoff);

        // A modem already on (the previous session's) stays on.
        try {
            if (!m_principal->ModemSMS1->Ativo())
                m_principal->AtivarDesativar();
        } catch (const std::exception &) {
            // The panel stays inactive; the operator activates the modem when ready.
        }
        // Comes last, so a refusal or an exception before it leaves the window without an accepted
        // result.
        accept();
    });
}

void TLogin::voltarAoLogin()
{
    // The login typed is selected, so that typing replaces it.
    ValorNome->setFocus(Qt::OtherFocusReason);
    ValorNome->selectAll();
}

// Asks twice and saves only when both answers agree and Senha::problema() has no objection.
// Cancelling or leaving a box blank ends it silently; a mismatch or a broken rule is reported.
// Without a save the stored password stays as it was.
void TLogin::trocarSenha(const QString &codusur)
{
    const QString titulo = QStringLiteral("NOVA SENHA");
    const auto primeira =
        dialogos().entrada(this, titulo, QStringLiteral("Digite uma nova senha"), QString(), kCampoSenha);
    if (!primeira || primeira->trimmed().isEmpty())
        return;
    const auto segunda =
        dialogos().entrada(this, titulo, QStringLiteral("Repita a nova senha"), QString(), kCampoSenha);
    if (!segunda || segunda->trimmed().isEmpty())
        return;
    if (primeira->trimmed() != segunda->trimmed()) {
        dialogos().mensagem(this, QStringLiteral("Mudança de senha não realizada."),
                            QStringLiteral("Atenção"), Dialogos::Icone::Informacao);
        return;
    }
    // The boxes keep to the field's rules as the operator types; whatever still breaks them
    // is refused, as it would lock the operator out.
    const QString problema = Senha::problema(*primeira);
    if (!problema.isEmpty()) {
        dialogos().mensagem(this, problema + QStringLiteral("\nMudança de senha não realizada."),
                            QStringLiteral("Atenção"), Dialogos::Icone::Aviso);
        return;
    }
    // Uses the same AES key as the query in Entrar(), so that the next login's comparison matches
    // what is stored here.
    Senha::gravar(my, codusur, *primeira, configuracao().chaveAES());
    my.finish();
}

// The session is overwritten before done(), because MostrarLogin() writes the exit row as soon as
// the window has closed; that row then carries this text and code "0" instead of an earlier
// user's. Clearing CodigoDoLogin leaves the permission checks with an empty code.
void TLogin::Cancelar()
{
    sessao().UsuarioLogado = QStringLiteral("Operação Cancelada");
    sessao().CodUsuarioLogado = QStringLiteral("0");
    sessao().NomeImagem.clear();
    sessao().CodigoDoLogin.clear();
    done(Cancelado);
}
