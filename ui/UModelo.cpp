/*
 * Gives the data-entry windows their common look and behaviour, along with the helpers that build
 * command bars, pages and hints. The TfrmModelo constructor lays out the two panels, installs the
 * Enter filter and connects the focus highlight; a derived constructor then fills the panels. The
 * first setVisible finishes the work once those controls exist: it limits the input, sets the date
 * format, fixes the size and centres the window, and showEvent centres it again with its frame.
 * moveEvent keeps the window on its screen, and the destructor cuts the focus signal before the
 * controls are destroyed.
 */
#include "UModelo.h"

#include "Conexao.h"
#include "EntradaWindows1252.h"
#include "RegrasTexto.h"
#include "Teclado.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QPointer>
#include <QProcess>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QTabWidget>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int kPausaDica = 100;
constexpr int kDuracaoDica = 7000;
constexpr int kMaximoExecuta = 1024;

// The only way Qt lets the hint pause be chosen is the style's wake-up delay, so the
// application's own style is wrapped once.
class EstiloDicas final : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption *opcao, const QWidget *widget,
                  QStyleHintReturn *retorno) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return kPausaDica;
        return QProxyStyle::styleHint(hint, opcao, widget, retorno);
    }
};

// Shows every widget's own hint for 7000 ms unless the widget chose a duration itself.
class DuracaoDicas final : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *alvo, QEvent *evento) override
    {
        if (evento->type() == QEvent::ToolTip && alvo->isWidgetType()) {
            auto *w = static_cast<QWidget *>(alvo);
            // A duration of -1 is Qt's default and means the widget chose none; a widget without a
            // hint is left to its normal handling.
            if (!w->toolTip().isEmpty() && w->toolTipDuration() < 0) {
                auto *ajuda = static_cast<QHelpEvent *>(evento);
                QToolTip::showText(ajuda->globalPos(), w->toolTip(), w, QRect(), kDuracaoDica);
                // Stops the event here, since the widget's own handler would show the hint again
                // with its default duration.
                return true;
            }
        }
        return false;
    }
};

// Line edits that stand for themselves; the line edit inside a spin box or a combo box is
// part of that control and keeps its look.
bool ehEdicao(const QWidget *w)
{
    if (!qobject_cast<const QLineEdit *>(w))
        return false;
    // A line edit without a parent counts as standing alone, because a cast of null gives null.
    const QWidget *pai = w->parentWidget();
    return !qobject_cast<const QAbstractSpinBox *>(pai) && !qobject_cast<const QComboBox *>(pai);
}

} // namespace

// An invalid date comes out as an empty text.
QString textoDeData(const QDate &data)
{
    return data.toString(FormatoData);
}

// Spaces around the text are tolerated; a day that does not exist, such as 31/02/2024, gives an
// invalid date.
QDate dataDeTexto(const QString &texto)
{
    return QDate::fromString(texto.trimmed(), FormatoData);
}

QPushButton *botaoDeComando(QWidget *pai, const QString &nome, const QString &texto, const QString &dica)
{
    auto *b = new QPushButton(texto, pai);
    b->setObjectName(nome);
    b->setAutoDefault(false);
    b->setMinimumHeight(29);
    b->setToolTip(dica);
    return b;
}

// `painel` must not have a layout yet, because this one becomes its layout.
QHBoxLayout *barraDeComandos(QWidget *painel, const QList<QPushButton *> &botoes)
{
    auto *barra = new QHBoxLayout(painel);
    barra->setContentsMargins(4, 4, 4, 4);
    for (QPushButton *b : botoes)
        barra->addWidget(b);
    // The stretch takes all the spare width, so a widget added to the returned layout afterwards
    // ends up at the far right; barraDoCadastro places btnSair that way.
    barra->addStretch(1);
    return barra;
}

std::tuple<QPushButton *, QPushButton *, QPushButton *, QPushButton *, QPushButton *, QPushButton *>
barraDoCadastro(QWidget *painel, bool sairADireita)
{
    auto *novo = botaoDeComando(painel, QStringLiteral("btnNovo"), QStringLiteral("&Novo"));
    auto *editar = botaoDeComando(painel, QStringLiteral("btnEditar"), QStringLiteral("&Editar"));
    auto *salvar = botaoDeComando(painel, QStringLiteral("btnSalvar"), QStringLiteral("&Salvar"));
    auto *cancelar = botaoDeComando(painel, QStringLiteral("btnCancelar"), QStringLiteral("&Cancelar"));
    auto *excluir = botaoDeComando(painel, QStringLiteral("btnExcluir"), QStringLiteral("E&xcluir"));
    auto *sair = botaoDeComando(painel, QStringLiteral("btnSair"), QStringLiteral("Sai&r"));
    if (sairADireita)
        barraDeComandos(painel, {novo, editar, salvar, cancelar, excluir})->addWidget(sair);
    else
        barraDeComandos(painel, {novo, editar, salvar, cancelar, excluir, sair});
    return {novo, editar, salvar, cancelar, excluir, sair};
}

// Flags go to buttons by position. With six buttons and the flags {true, false, false}, the first
// is enabled, the next two are disabled and the last three keep their state; flags beyond the last
// button are ignored.
void ComandosDoCadastro::ligar(std::initializer_list<bool> ligados) const
{
    qsizetype i = 0;
    for (const bool ligado : ligados) {
        if (i >= m_botoes.size())
            break;
        // The index advances for a null button too, so a null one uses up its flag and the
        // following buttons keep theirs.
        if (QPushButton *b = m_botoes.at(i++))
            b->setEnabled(ligado);
    }
}

void campoDeCodigo(QLineEdit *campo)
{
    campo->setObjectName(QStringLiteral("edtCodigo"));
    campo->setReadOnly(true);
    // Being read-only does not keep a field from taking the focus; without this, Tab and the Enter
    // that acts as Tab would stop here.
    campo->setFocusPolicy(Qt::NoFocus);
    campo->setMaximumWidth(90);
}

QTabWidget *paginasDoCadastro(QWidget *painel)
{
    auto *paginas = new QTabWidget(painel);
    paginas->setObjectName(QStringLiteral("PageControl1"));
    auto *conteudo = new QVBoxLayout(painel);
    conteudo->setContentsMargins(4, 4, 4, 4);
    conteudo->addWidget(paginas);
    return paginas;
}

// May be called any number of times, and runs for each window built on TfrmModelo: the filter and
// the style are installed only when they are not there yet. Without a QApplication it does
// nothing.
void aplicarDicasDoSistema()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    QPalette p = QToolTip::palette();
    p.setColor(QPalette::ToolTipBase, QColor(Qt::yellow));
    p.setColor(QPalette::ToolTipText, QColor(Qt::black));
    QToolTip::setPalette(p);

    // The filter is a child of the application; the QPointer turns null when it is destroyed, so
    // no dangling pointer is left in the static.
    static QPointer<DuracaoDicas> duracao;
    if (!duracao) {
        duracao = new DuracaoDicas(app);
        app->installEventFilter(duracao);
    }
    if (!dynamic_cast<EstiloDicas *>(QApplication::style())) {
        // A fresh copy of the current style becomes the base; the old one stays with Qt.
        QStyle *base = QStyleFactory::create(QApplication::style()->name());
        // The application takes ownership of the wrapper and the wrapper of `base`, so neither is
        // deleted here.
        QApplication::setStyle(new EstiloDicas(base));
    }
}

// Create it with new, as closing deletes it. Asking for the title hint alone leaves the title bar
// without a close button, so the operator leaves through the window's own buttons.
TfrmModelo::TfrmModelo(QWidget *dono)
    : QDialog(dono, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), qryEu(Conexao::banco())
{
    setAttribute(Qt::WA_DeleteOnClose);
    QFont fonte(QStringLiteral("Tahoma"));
    fonte.setStyleHint(QFont::SansSerif);
    fonte.setPointSize(8);
    setFont(fonte);
    // Only a starting size: a derived constructor may change it, and the first show fixes whatever
    // size is then in force.
    resize(613, 407);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Sunken);
    Panel1->setFixedHeight(41);
    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFrameShape(QFrame::Panel);
    Panel2->setFrameShadow(QFrame::Sunken);
    auto *leiaute = new QVBoxLayout(this);
    leiaute->setContentsMargins(0, 0, 0, 0);
    leiaute->setSpacing(0);
    leiaute->addWidget(Panel1);
    // The stretch gives Panel2 all the height that Panel1 leaves: 407 - 41 = 366 at the starting
    // size.
    leiaute->addWidget(Panel2, 1);

    aplicarDicasDoSistema();

    enterAvancaFoco(this);
    // The signal reports focus changes of the whole application, so destacarEdicao has to sort out
    // those of this window. The connection is kept for the destructor to cut.
    m_foco = connect(qApp, &QApplication::focusChanged, this,
                     [this](QWidget *, QWidget *agora) { destacarEdicao(agora); });
}

TfrmModelo::~TfrmModelo()
{
    // The controls are destroyed after this body, moving the focus as they go; this part of
    // the window must not react to that any more.
    disconnect(m_foco);
}

// The preparation happens here and not in the constructor because findChildren must see the
// controls of the derived window. It runs once; controls added after the first show do not get it.
void TfrmModelo::setVisible(bool visivel)
{
    if (visivel && !m_mostrada) {
        m_mostrada = true;
        // Polishing and activating the layout settle the fonts and minimum sizes first, so that
        // setFixedSize below freezes the final size.
        ensurePolished();
        if (layout())
            layout()->activate();
        restringirEntradasWindows1252(this);
        const auto datas = findChildren<QDateEdit *>();
        for (QDateEdit *d : datas)
            d->setDisplayFormat(FormatoData);
        setFixedSize(size());
        // Placed here, so the dialog does not centre itself over its owner instead; the
        // frame is known only once shown, and showEvent corrects by it.
        if (QScreen *tela = screen()) {
            QRect r = geometry();
            r.moveCenter(tela->availableGeometry().center());
            move(r.topLeft());
        }
        m_centrar = true;
    }
    QDialog::setVisible(visivel);
}

void TfrmModelo::showEvent(QShowEvent *evento)
{
    QDialog::showEvent(evento);
    if (m_centrar) {
        // Cleared before moving, so that a window hidden and shown again stays where the operator
        // left it.
        m_centrar = false;
        if (QScreen *tela = screen()) {
            QRect r = frameGeometry();
            r.moveCenter(tela->availableGeometry().center());
            move(r.topLeft());
        }
    }
}

void TfrmModelo::keyPressEvent(QKeyEvent *evento)
{
    // Enter has already moved the focus; Esc is no way out of a data-entry window.
    if (teclaEnter(evento) || (evento->key() == Qt::Key_Escape && evento->modifiers() == Qt::NoModifier)) {
        // Accepting the key without calling QDialog keeps its default handling away, which would
        // press a default button or reject the dialog.
        evento->accept();
        return;
    }
    QDialog::keyPressEvent(evento);
}

void TfrmModelo::destacarEdicao(QWidget *comFoco)
{
    // When the focus goes to a button, to another window or nowhere, the colours stay as they are;
    // they change when another edit of this window gets the focus.
    if (!comFoco || comFoco->window() != this || !ehEdicao(comFoco))
        return;
    const auto edicoes = findChildren<QLineEdit *>();
    for (QLineEdit *e : edicoes) {
        // findChildren also reaches the edits of dialogs owned by this window; those belong to
        // another window and are passed over.
        if (!ehEdicao(e) || e->window() != this)
            continue;
        QPalette p = e->palette();
        p.setColor(QPalette::Base, e == comFoco ? QColor(Qt::yellow) : QColor(Qt::white));
        e->setPalette(p);
    }
}

void TfrmModelo::moveEvent(QMoveEvent *evento)
{
    QDialog::moveEvent(evento);
    manterNaTela();
}

// Works on the frame, so the title bar counts too. In an area 1920 wide starting at 0, a frame 615
// wide at x = 1500 leaves 1920 - 1500 - 615 = -195, so x becomes 1920 - 615 = 1305.
void TfrmModelo::manterNaTela()
{
    QScreen *tela = screen();
    if (!tela)
        return;
    const QRect area = tela->availableGeometry();
    const QRect janela = frameGeometry();
    int x = janela.x();
    int y = janela.y();
    if (x < area.left())
        x = area.left();
    if (y < area.top())
        y = area.top();
    if (area.x() + area.width() - x - janela.width() < 0)
        x = area.x() + area.width() - janela.width();
    if (area.y() + area.height() - y - janela.height() < 0)
        y = area.y() + area.height() - janela.height();
    // move() raises another moveEvent and so a second pass; moving only when the position differs
    // is what ends that loop.
    if (x != janela.x() || y != janela.y())
        move(x, y);
}

QString TfrmModelo::RetiraAcentuacao(const QString &texto)
{
    return RegrasTexto::RetiraAcentuacao(texto);
}

QString TfrmModelo::SomenteNumeros(const QString &texto)
{
    return RegrasTexto::SomenteNumeros(texto);
}

bool TfrmModelo::InternetConectada()
{
    // instance() is null until a backend has been loaded, and loading fails where the system
    // offers none.
    if (QNetworkInformation::instance() || QNetworkInformation::loadDefaultBackend()) {
        const auto estado = QNetworkInformation::instance()->reachability();
        // Only Online counts as connected, so a reach limited to the local network gives false.
        // Unknown falls through to the interfaces.
        if (estado != QNetworkInformation::Reachability::Unknown)
            return estado == QNetworkInformation::Reachability::Online;
    }
    // No word from the system's network service: an interface that is up, is not the
    // loopback and has an address is the best remaining sign.
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &i : interfaces) {
        const auto f = i.flags();
        if ((f & QNetworkInterface::IsUp) && (f & QNetworkInterface::IsRunning) &&
            !(f & QNetworkInterface::IsLoopBack) && !i.addressEntries().isEmpty())
            return true;
    }
    return false;
}

void TfrmModelo::ExecutaArquivo(const QString &arquivo, const QString &parametros)
{
    const QString alvo = arquivo.left(kMaximoExecuta);
    const QString args = parametros.left(kMaximoExecuta);
    if (alvo.isEmpty())
        return;
    // Parameters mean that `alvo` is a program. splitCommand cuts at spaces outside double quotes:
    // /p "a b.txt" becomes the two arguments /p and a b.txt.
    if (!args.isEmpty()) {
        QProcess::startDetached(alvo, QProcess::splitCommand(args));
        return;
    }
    // A scheme of one letter is a drive ("C:\..."), not a web address.
    const QUrl url(alvo);
    // A plain name such as manual.pdf has no scheme at all and is opened as a local file too.
    QDesktopServices::openUrl(url.scheme().size() > 1 ? url : QUrl::fromLocalFile(alvo));
}
