#pragma once

#include <QDialog>
#include <QSqlQuery>

class QLabel;
class QLineEdit;
class QPushButton;
class TfrmPincipal;

// The login window: authenticates the operator, sets the session values, writes the entry
// row of the access log, greets on the main window and activates the modem.
class TLogin final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TLogin)

public:
    // How the window ended: a login, Cancel (the application ends with the exit row), or Esc
    // (the application ends at once, without a row).
    enum Resultado { Cancelado = QDialog::Rejected, Entrou = QDialog::Accepted, Encerrado = 2 };

    TLogin(QWidget *dono, TfrmPincipal *principal);

    // The greeting for the time of day: "Bom dia", "Boa tarde" or "Boa noite usuário ...".
    static QString Saudacao(const QTime &hora, const QString &usuario);
    // The login without ".", "-" and "/".
    static QString LoginSemPontuacao(const QString &login);

    QSqlQuery my;
    QLineEdit *ValorNome = nullptr;
    QLineEdit *ValorSenha = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QPushButton *BitBtn2 = nullptr;

    void Entrar();   // "Entrar"
    void Cancelar(); // Cancel

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *objeto, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void ajustarRelogio();
    void voltarAoLogin();
    void trocarSenha(const QString &codusur);

    TfrmPincipal *m_principal;
    QLabel *m_site = nullptr;
    bool m_entrando = false;
};

extern TLogin *Login;
