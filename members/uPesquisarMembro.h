#pragma once

#include "UModelo.h"

#include <QString>
#include <QStringList>
#include <functional>

class QLineEdit;
class QModelIndex;
class QPushButton;
class QTableView;

namespace PesquisaMembros {
class ModeloMembros;
}

// What a sending window takes from a chosen member.
struct CelularDoMembro
{
    QString nome;
    QString telefone; // masked, as stored
    QString cidade;
    QString uf;
};

// The first of `telefones` (tel1, tel2, tel3 in this order) that is a mobile number by the
// recipients' rule (RegrasTexto::CelularPelaMascara); empty when none is.
QString primeiroCelular(const QStringList &telefones);

// The member pick list of a sending window, caption "Pesquisar Membros": the login's members
// whose name begins with the search text (all of them at first), read a screen at a time.
// A double click on a row, or Enter on the grid, hands the member's first mobile number, city
// and state to `escolher` and closes the list; a member without a mobile number among tel1 to
// tel3 is refused with a message and the list stays open. "Sai&r" (or Esc) closes it without
// a choice.
// Controls: edtLocaliza (the name), btnPesquisar, DBGrid1, btnSair.
class TfrmPesquisarMembro : public TfrmModelo
{
    Q_OBJECT
public:
    TfrmPesquisarMembro(QWidget *dono, std::function<void(const CelularDoMembro &)> escolher);

    QLineEdit *edtLocaliza = nullptr;
    QPushButton *btnPesquisar = nullptr;
    QPushButton *btnSair = nullptr;
    QTableView *DBGrid1 = nullptr;

    void Pesquisar();

private:
    void escolherLinha(const QModelIndex &indice);

    PesquisaMembros::ModeloMembros *qryMembros = nullptr;
    std::function<void(const CelularDoMembro &)> m_escolher;
};

// Set while the list is open (abrirJanela keeps it).
extern TfrmPesquisarMembro *frmPesquisarMembro;
