#pragma once

#include "UModelo.h"

#include <QColor>

class QAction;
class QButtonGroup;
class GraficoDeEnvios;
class ModeloComParcela;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QSqlQueryModel;
class QTableView;
class ParadaDeLote;
class TModemSMS;

// The colour of an item's row in the history grid, by its state (invalid: none).
QColor CorDoEstado(const QString &status);

// The history of the sendings of the login, caption "Mensagens Enviadas": the headers in the
// upper grid, the items (one per number, with its status) of the clicked header in the lower
// one, and the resend of an item through the modem from the item grid's pop-up menu.
//
// Only the login's own sendings are listed, in the opening list and in every search; a
// sending whose user code has no employee row is listed with an empty "Usuário".
//
// Controls (objectNames as the members): edtLocaliza (the search text), RadioGroup1 (the
// filter; its buttons RadioGroup10 "Hora", RadioGroup11 "Funcionário", RadioGroup12
// "Mensagem"), edtData1, edtData2 (the period, dd/mm/yyyy), Button1 ("Pesquisar"),
// btnCancelar ("Sair", also Esc), dbgMensagem, lblRegMensagem, dbgMensagensItens,
// lblRegMensagemItens, Reenviar (the pop-up menu's action), rdgBandeja and
// ckbQuebrarMensagem (hidden: the first tray, no splitting).
//
// Above the headers, chtEnvios charts their items per day (GraficoDeEnvios): a click on a day
// shows only that day's headers, a click on it again all of them. Each header's row shows the
// share of its items delivered ("Entregues").
//
// Each item's row has the colour of its state; lblEstados, above the items, counts the
// chosen sending's items per state. "Reenviar falhas" (btnReenviarFalhas) resends, after one
// question naming their count, the items whose number's last item is "Falhou" or "Não
// entregue"; "Retomar" (btnRetomar) sends the items the modem never accepted, and "Parar"
// (btnParar) ends that resume after the SMS in hand. `retomar` > 0 opens the window on that
// sending and resumes it at once.
class TfrmMensagensEnviadas : public TfrmModelo
{
    Q_OBJECT
public:
    TfrmMensagensEnviadas(QWidget *dono, TModemSMS &modem, int retomar = 0);
    ~TfrmMensagensEnviadas() override;

    QLineEdit *edtLocaliza = nullptr;
    QGroupBox *RadioGroup1 = nullptr;
    QLineEdit *edtData1 = nullptr;
    QLineEdit *edtData2 = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *btnCancelar = nullptr;
    QTableView *dbgMensagem = nullptr;
    QLabel *lblRegMensagem = nullptr;
    QTableView *dbgMensagensItens = nullptr;
    QLabel *lblRegMensagemItens = nullptr;
    QAction *Reenviar = nullptr;
    QLabel *lblEstados = nullptr;
    GraficoDeEnvios *chtEnvios = nullptr;
    QPushButton *btnReenviarFalhas = nullptr;
    QPushButton *btnRetomar = nullptr;
    // Enabled while the chosen lot is scheduled and has not begun: takes it out of the queue.
    QPushButton *btnCancelarAgendamento = nullptr;
    QGroupBox *rdgBandeja = nullptr;
    QCheckBox *ckbQuebrarMensagem = nullptr;

    // The filters of the text search, in the order of RadioGroup1.
    enum Filtro { FiltroHora = 0, FiltroFuncionario = 1, FiltroMensagem = 2 };

private:
    void listarTodos();
    void pesquisarPeriodo();
    void pesquisarTexto(const QString &texto);
    void listarCabecalhos(const QString &condicao, const QVariantList &valores);
    void listarItens(int codmensagem);
    void recarregarItens();
    void reenviar();
    void reenviarFalhas();
    void retomar();
    void cancelarAgendamento();
    void travarEnvio(bool travar);

    TModemSMS &m_modem;
    QButtonGroup *m_filtros = nullptr;
    ParadaDeLote *m_parada = nullptr;
    ModeloComParcela *m_cabecalhos = nullptr;
    QSqlQueryModel *m_itens = nullptr;
    int m_cabecalhoAberto = -1; // header whose items are shown
};

extern TfrmMensagensEnviadas *frmMensagensEnviadas;
