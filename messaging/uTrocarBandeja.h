#pragma once

#include <QDialog>

class QButtonGroup;
class QGroupBox;
class QPushButton;
class TModemSMS;

// Switches a modem with two SIM trays to the chosen tray, caption "Trocar a bandeja"; the
// window stays open after a switch and closes through "Cancelar" or Esc.
//
// Controls (objectNames as the members): rdgBandeja (rdgBandeja0 "Sincard 1", chosen at
// every opening, rdgBandeja1 "Sincard 2"), btnTrocarChip ("Trocar chip"), btnCancelar.
//
// While the modem answers the window keeps painting but takes no input and cannot be closed.
class TfrmTrocarBandeja : public QDialog
{
    Q_OBJECT
public:
    TfrmTrocarBandeja(QWidget *dono, TModemSMS &modem);
    ~TfrmTrocarBandeja() override;

    QGroupBox *rdgBandeja = nullptr;
    QPushButton *btnTrocarChip = nullptr;
    QPushButton *btnCancelar = nullptr;

    bool trocando() const { return m_trocando; }

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *evento) override;

private:
    void TrocarChip();

    TModemSMS &m_modem;
    QButtonGroup *m_bandejas = nullptr;
    bool m_trocando = false;
};

extern TfrmTrocarBandeja *frmTrocarBandeja;
