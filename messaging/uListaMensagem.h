#pragma once

#include "ModemSMSClass.h"

#include <QDialog>

class QButtonGroup;
class QGroupBox;
class QPushButton;
class QTreeWidget;
class TModemSMS;

// The messages stored in the modem, caption "Lista de mensagens": by read state and, on a
// modem with two SIM trays, from the chosen tray. The listing is written to "mensagens.txt"
// in the listing folder and shown in the list; a listing that fails leaves the list empty.
//
// Controls (objectNames as the members): rdgFiltro (its buttons rdgFiltro0 "Todas",
// rdgFiltro1 "Somente lidas", rdgFiltro2 "Somente não lidas"), rdgBandeja (rdgBandeja0
// "Sincard 1", rdgBandeja1 "Sincard 2"; enabled only on a two-tray modem),
// btnListarMensagens, ListView1 (columns "Data/Hora", "Número", "Mensagem").
//
// While the modem answers the window keeps painting but takes no input and cannot be closed.
class TfrmListaMensagem : public QDialog
{
    Q_OBJECT
public:
    TfrmListaMensagem(QWidget *dono, TModemSMS &modem);
    ~TfrmListaMensagem() override;

    QGroupBox *rdgFiltro = nullptr;
    QGroupBox *rdgBandeja = nullptr;
    QPushButton *btnListarMensagens = nullptr;
    QTreeWidget *ListView1 = nullptr;

    // Where the listing goes: "mensagens.txt" in the listing folder.
    static QString ArquivoListagem();

    bool listando() const { return m_listando; }

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *evento) override;

private:
    void ListarMensagens();
    void mostrar(const QList<ModemSMSRespostas::TMensagemListada> &mensagens);
    void travar(bool travar);

    TModemSMS &m_modem;
    QButtonGroup *m_filtros = nullptr;
    QButtonGroup *m_bandejas = nullptr;
    bool m_listando = false;
};

extern TfrmListaMensagem *frmListaMensagem;
