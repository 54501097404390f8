#pragma once

#include <QDialog>

class QCheckBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TModemSMS;

// The replies that reached the organisation, caption "Mensagens Recebidas", newest first.
//
// Controls (objectNames as the members): dtpDe and dtpAte (the period, both ends included),
// chkNaoLidas ("Somente não lidas"), edtTexto (a part of the text), btnPesquisar
// ("Pesquisar"), grdRecebidas (columns "Data/Hora", "Número", "Membro", "Mensagem",
// "Em resposta a", "Lida"), btnMarcarLida ("Marcar como lida"), btnResponder ("Responder":
// "Enviar Mensagem Individual" with the number filled). A double click on a row shows the
// whole reply and marks it read. With `semDono` (the administrator) the replies of no
// organisation are listed too.
class TfrmMensagensRecebidas : public QDialog
{
    Q_OBJECT
public:
    TfrmMensagensRecebidas(QWidget *dono, TModemSMS &modem, bool semDono = false);
    ~TfrmMensagensRecebidas() override;

    QDateEdit *dtpDe = nullptr;
    QDateEdit *dtpAte = nullptr;
    QCheckBox *chkNaoLidas = nullptr;
    QLineEdit *edtTexto = nullptr;
    QPushButton *btnPesquisar = nullptr;
    QTableWidget *grdRecebidas = nullptr;
    QPushButton *btnMarcarLida = nullptr;
    QPushButton *btnResponder = nullptr;

private:
    void Pesquisar();
    void MarcarLida(int linha);
    void Abrir(int linha);
    void Responder();

    TModemSMS &m_modem;
    bool m_semDono = false;
};

extern TfrmMensagensRecebidas *frmMensagensRecebidas;
