#pragma once

#include "UModelo.h"

class QFrame;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QSqlQueryModel;
class QTabWidget;
class QTableView;
class QWidget;

// The profiles (cadperfil), caption "Cadastro de Perfis": a grid of the profiles, a small
// entry panel for a new name or a new name of the current profile, and the details window of
// a profile on a double click or Enter.
// Controls: btnNovo, btnAlterar, btnSalvar, btnCancelar, btnSair; PageControl1 with
// tsDescricao (DBGrid1, columns "Código" and "Perfil"); pnlPerfil with lblTituloPerfil,
// edtNomePerfil, btnSalvarPerfil and btnCancelarPerfil.
class TfrmCadPerfil final : public TfrmModelo
{
    Q_OBJECT
public:
    explicit TfrmCadPerfil(QWidget *dono = nullptr);

    QPushButton *btnNovo = nullptr;
    QPushButton *btnAlterar = nullptr;
    QPushButton *btnSalvar = nullptr;
    QPushButton *btnCancelar = nullptr;
    QPushButton *btnSair = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QWidget *tsDescricao = nullptr;
    QTableView *DBGrid1 = nullptr;
    QFrame *pnlPerfil = nullptr;
    QLabel *lblTituloPerfil = nullptr;
    QLineEdit *edtNomePerfil = nullptr;
    QPushButton *btnSalvarPerfil = nullptr;
    QPushButton *btnCancelarPerfil = nullptr;

    void Novo();
    void Alterar();
    void Salvar();
    void Cancelar();
    // The code of the profile current in the grid; 0 for none.
    int perfilAtual() const;

private:
    using Estado = EstadoDoCadastro;

    void definirEstado(Estado estado);
    void lerPerfis();
    void abrirDetalhes(const QModelIndex &indice);
    void selecionar(int codigo);

    QSqlQueryModel *qryPerfis = nullptr;
    // The state and the command buttons.
    ComandosDoCadastro m_cadastro;
    int m_alterando = 0; // the profile being renamed
};

extern TfrmCadPerfil *frmCadPerfil;
