#pragma once

#include "UModelo.h"

#include <QString>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QSqlQueryModel;
class QTabWidget;
class QTableView;
class QWidget;

// The operators who may log in (cadusuario), caption "Cadastro de Usuários".
// The password edit never shows the stored password: it is empty whenever a user is shown;
// typed, it becomes the user's password (with the login field's rules); left empty while
// altering, the stored password stays. The administrator (codusur 1) is never altered here.
// Controls: btnNovo, btnAlterar, btnCancelar, btnSalvar, btnSair; PageControl1 with tsDetalhes
// (edtCodigo, edtLogin, edtSenha, edtPerfil, cbxPerfil, edtDepto, chkAtivo) and tsListagem
// (edtPesquisa, DBGrid1).
class TfrmCadastroUsuario final : public TfrmModelo
{
    Q_OBJECT
public:
    explicit TfrmCadastroUsuario(QWidget *dono = nullptr);

    // The login field's length.
    static constexpr int TamanhoLogin = 20;

    QPushButton *btnNovo = nullptr;
    QPushButton *btnAlterar = nullptr;
    QPushButton *btnCancelar = nullptr;
    QPushButton *btnSalvar = nullptr;
    QPushButton *btnSair = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QWidget *tsDetalhes = nullptr;
    QWidget *tsListagem = nullptr;
    QLineEdit *edtCodigo = nullptr;
    QLineEdit *edtLogin = nullptr;
    QLineEdit *edtSenha = nullptr;
    QLineEdit *edtPerfil = nullptr;
    QComboBox *cbxPerfil = nullptr;
    QLineEdit *edtDepto = nullptr;
    QCheckBox *chkAtivo = nullptr;
    QLineEdit *edtPesquisa = nullptr;
    QTableView *DBGrid1 = nullptr;

    void Novo();
    void Alterar();
    void Salvar();
    void Cancelar();

private:
    using Estado = EstadoDoCadastro;

    void definirEstado(Estado estado);
    void lerListagem();
    void lerPerfis();
    void mostrarUsuario(const QString &codusur);
    void escolherLinha(const QModelIndex &indice);
    void pesquisar(const QString &texto);
    void selecionar(const QString &codusur);
    bool recusar(const QString &texto);

    QSqlQueryModel *qryUsuarios = nullptr;
    // The state and the command buttons.
    ComandosDoCadastro m_cadastro;
    QString m_codusur;       // the user shown; empty for none
    QString m_anterior;      // the user shown before Novo, shown again by Cancelar
    QString m_perfilGravado; // the stored profile of the user shown
    QString m_loginGravado;  // the stored login of the user shown
};

extern TfrmCadastroUsuario *frmCadastroUsuario;
