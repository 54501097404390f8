/*
 * Builds the waiting notice and keeps the program's one instance reachable through F_Captcha. The
 * first window constructed registers itself there, its destructor clears the pointer, and
 * janelaCaptcha makes a window when none is registered.
 */
#include "U_Captcha.h"

#include <QLabel>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

TF_Captcha *F_Captcha = nullptr;

// CustomizeWindowHint drops the default title bar buttons and WindowTitleHint brings back the
// title alone, so the notice offers no close button.
TF_Captcha::TF_Captcha(QWidget *dono)
    : QDialog(dono, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("F_Captcha"));
    setWindowTitle(QStringLiteral("Conectando..."));
    setFixedSize(389, 84);
    // A notice: the window that waits keeps the focus.
    setAttribute(Qt::WA_ShowWithoutActivating);
    Label1 = new QLabel(QStringLiteral("Conectado..."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont fonte = Label1->font();
    fonte.setPointSize(20);
    fonte.setBold(true);
    Label1->setFont(fonte);
    Label1->setAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    if (!F_Captcha)
        F_Captcha = this;
}

TF_Captcha::~TF_Captcha()
{
    // Only the registered instance clears the pointer; destroying another one leaves it as it is.
    if (F_Captcha == this)
        F_Captcha = nullptr;
}

// Centred on the screen, frame included, not over its owner.
void TF_Captcha::showEvent(QShowEvent *evento)
{
    QDialog::showEvent(evento);
    if (const QScreen *tela = screen()) {
        // move() takes the corner of the frame, the same one frameGeometry gives, so the title bar
        // needs no correction.
        QRect quadro = frameGeometry();
        quadro.moveCenter(tela->availableGeometry().center());
        move(quadro.topLeft());
    }
}

TF_Captcha &janelaCaptcha()
{
    if (!F_Captcha)
        new TF_Captcha; // registers itself as F_Captcha
    return *F_Captcha;
}
