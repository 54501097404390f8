#pragma once

#include "UModelo.h"

class QLabel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QSqlQueryModel;
class QTableView;
class TfrmCadClientes;

// The municipality lookup, caption "Procura de Municípios": finds municipalities by the
// beginning of their name and puts the one picked into the member being edited in `cadastro`
// (name upper-cased with its accents, code, state, country; the CEP stays).
//
// Keys: F3 searches, Esc closes, the down arrow goes to the grid, Enter or a double click on
// the grid picks its row. Enter in the text box moves on, as everywhere.
// Controls: Label1, edtMunicipio, btnPesquisar ("Pesquisar <F3>"), btnSair ("Sair <ESC>"),
// DBGrid1 ("Código", "Cód. UF", "Município", "UF").
class TfrmProcMunicipios : public TfrmModelo
{
    Q_OBJECT
public:
    TfrmProcMunicipios(QWidget *dono, TfrmCadClientes *cadastro);

    QLabel *Label1 = nullptr;
    QLineEdit *edtMunicipio = nullptr;
    QPushButton *btnPesquisar = nullptr;
    QPushButton *btnSair = nullptr;
    QTableView *DBGrid1 = nullptr;

    void Pesquisar();

protected:
    bool eventFilter(QObject *alvo, QEvent *evento) override;

private:
    void escolher(const QModelIndex &indice);

    TfrmCadClientes *m_cadastro;
    QSqlQueryModel *qryMunicipios = nullptr;
};

extern TfrmProcMunicipios *frmProcMunicipios;
