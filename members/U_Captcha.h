#pragma once

#include <QDialog>

class QLabel;

// The notice "Conectando..." shown while the company lookup waits for its answer: a small
// dialog-bordered window (client area 389 × 84) centred on the screen, holding one label
// "Conectado..." in large bold type, with nothing to operate. One instance lives from the
// start of the program to its end; it is only shown and hidden.
class TF_Captcha : public QDialog
{
    Q_OBJECT
public:
    explicit TF_Captcha(QWidget *dono = nullptr);
    ~TF_Captcha() override;

    QLabel *Label1 = nullptr;

protected:
    void showEvent(QShowEvent *evento) override;
};

// The program's instance, made at start (nullptr before, and after it was destroyed).
extern TF_Captcha *F_Captcha;

// The program's instance; made here, without an owner, when the start did not make one (a
// member window opened by itself, as in the tests).
TF_Captcha &janelaCaptcha();
