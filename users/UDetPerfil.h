#pragma once

#include "UModelo.h"

#include <QList>

class QCheckBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QWidget;

// The permission flags of one profile, caption "Detalhes do Perfil". It opens ready to change
// them; "Salvar" writes only the flags it shows, every other column of the profile stays as
// it is.
// Controls: btnAlterar, btnSalvar, btnCancelar, btnSair, lblPerfil; PageControl1 with
// tsCadastros, tsOperacoes, tsOperacoes2, tsRelatorios; one check box per flag, named "chk"
// and the column (chkcadclient, chkOpGeraNotaFiscal...).
class TfrmDetPerfil final : public TfrmModelo
{
    Q_OBJECT
public:
    TfrmDetPerfil(QWidget *dono, int codperfil);

    // The columns shown, in the order of the check boxes.
    static const QStringList Colunas;

    QPushButton *btnAlterar = nullptr;
    QPushButton *btnSalvar = nullptr;
    QPushButton *btnCancelar = nullptr;
    QPushButton *btnSair = nullptr;
    QLabel *lblPerfil = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QWidget *tsCadastros = nullptr;
    QWidget *tsOperacoes = nullptr;
    QWidget *tsOperacoes2 = nullptr;
    QWidget *tsRelatorios = nullptr;
    QList<QCheckBox *> caixas; // in the order of Colunas

    void Alterar();
    void Salvar();
    void Cancelar();

protected:
    void showEvent(QShowEvent *evento) override;

private:
    void ler();
    void definirEdicao(bool editando);

    int m_codperfil;
    bool m_abriu = false;
};

extern TfrmDetPerfil *frmDetPerfil;
