#pragma once

#include <QDialog>
#include <QString>

class CampoTelefone;
class QLabel;
class QLineEdit;
class QPushButton;

// The organisation's numbers that receive no SMS, caption "Não Recebe SMS": one number at a
// time, its state on the list, and the two changes an operator makes by hand, each with the
// reason that the list keeps beside the entry.
//
// Controls (objectNames as the members): edtNumero (the number, masked as the register's
// phones), lblSituacao (the number's state: "Não recebe SMS (pediu SAIR em dd/mm/yyyy)" or
// "Recebe SMS."), edtMotivo (the reason), btnIncluir ("Incluir na Lista": a member who asked
// in person), btnRetirar ("Retirar da Lista": the administrator only, see
// GanchosMembros::podeRetirarDaLista), btnFechar.
class TfrmNaoRecebeSms : public QDialog
{
    Q_OBJECT
public:
    // Opens on `numero` (empty: none yet).
    explicit TfrmNaoRecebeSms(QWidget *dono = nullptr, const QString &numero = QString());
    ~TfrmNaoRecebeSms() override;

    CampoTelefone *edtNumero = nullptr;
    QLabel *lblSituacao = nullptr;
    QLineEdit *edtMotivo = nullptr;
    QPushButton *btnIncluir = nullptr;
    QPushButton *btnRetirar = nullptr;
    QPushButton *btnFechar = nullptr;

private:
    void Incluir();
    void Retirar();
    void mostrarSituacao();
    // The complete number typed; tells the operator and returns empty otherwise.
    QString numeroDigitado();
};

extern TfrmNaoRecebeSms *frmNaoRecebeSms;

// The text the member register shows beside a phone that is on the organisation's list
// ("Não recebe SMS (pediu SAIR em dd/mm/yyyy)"); empty when the number receives SMS or is not
// a complete number.
QString situacaoDoNumero(const QString &usuario, const QString &numero);
