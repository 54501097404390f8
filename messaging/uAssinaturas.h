#pragma once

#include "TDBEdit.h"
#include "UModelo.h"

#include <QString>

class QDataWidgetMapper;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPlainTextEdit;
class QPushButton;
class QSqlQueryModel;
class QTabWidget;
class QTableView;
class QWidget;
class TabelaSql;

// Signatures: short closing texts (a name, a greeting) that operators append to a message.
// They live in cadassinatura, one row per signature, owned by the login that created it.

// The register, caption "Assinaturas". Its listing holds only the signatures of the logged-in
// operator; a double click or Enter on a row opens it for editing on the page "Detalhes".
// Controls (objectNames as the members): btnNovo, btnEditar, btnSalvar, btnCancelar,
// btnExcluir, btnSair; PageControl1 with the pages tsDetalhes and tsListagem; edtCodigo
// (read-only), edtAssinatura; DBGrid1 (columns "Cód." and "Assinatura").
class TfrmAssinaturas : public TfrmModelo
{
    Q_OBJECT
public:
    explicit TfrmAssinaturas(QWidget *dono = nullptr);
    ~TfrmAssinaturas() override;

    // The longest signature the table keeps.
    static constexpr int TamanhoAssinatura = 60;

    QPushButton *btnNovo = nullptr;
    QPushButton *btnEditar = nullptr;
    QPushButton *btnSalvar = nullptr;
    QPushButton *btnCancelar = nullptr;
    QPushButton *btnExcluir = nullptr;
    QPushButton *btnSair = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QWidget *tsDetalhes = nullptr;
    QWidget *tsListagem = nullptr;
    TDBEdit *edtCodigo = nullptr;
    TDBEdit *edtAssinatura = nullptr;
    QTableView *DBGrid1 = nullptr;

    // Whether a new or changed signature is open and not yet stored.
    bool emEdicao() const;

private:
    using Estado = EstadoDoCadastro;

    void Novo();
    void Salvar();
    void Cancelar();
    void Excluir();
    void abrirLinha(const QModelIndex &indice);
    void tornarAtual(const QModelIndex &indice);

    void lerTabela();
    void lerListagem();
    int linhaDaTabela(int codigo);
    void posicionar(int codigo);
    void definirEstado(Estado estado);
    void habilitarBotoes(bool novo, bool editar, bool salvar, bool cancelar, bool excluir, bool sair);

    TabelaSql *tblAssinatura = nullptr;        // the login's rows of the table, edited in place
    QSqlQueryModel *qryAssinatura = nullptr;   // the listing: the operator's own signatures
    QDataWidgetMapper *dsAssinatura = nullptr; // the current row of the table in the edits
    // The state and the command buttons.
    ComandosDoCadastro m_cadastro;
    int m_codigoAtual = -1; // code of the current signature, -1 for none
};

// The pick list, caption "Pesquisar Assinaturas": every operator's signatures, narrowed as
// the search box changes to those that begin with its text. A double click or Enter on a row
// appends a blank and the signature to `memo` (the message box of the window that opened
// it) and closes the list; "Sair" (or Esc) closes it without changing anything.
// Controls: Label1 ("Assinatura"), edtPesquisa, DBGrid1 (columns "Cód." and "Assinatura"),
// btnSair.
class TfrmPesquisaAssinaturaBase : public TfrmModelo
{
    Q_OBJECT
public:
    QLabel *Label1 = nullptr;
    QLineEdit *edtPesquisa = nullptr;
    QTableView *DBGrid1 = nullptr;
    QPushButton *btnSair = nullptr;

protected:
    TfrmPesquisaAssinaturaBase(QWidget *dono, QPlainTextEdit *memo);

private:
    void pesquisar(const QString &inicio);
    void escolher(const QModelIndex &indice);

    QPlainTextEdit *m_memo;
    QSqlQueryModel *qryPesquisa = nullptr;
};

// Serves the individual sending window's message box.
class TfrmPesquisarAssinatura : public TfrmPesquisaAssinaturaBase
{
    Q_OBJECT
public:
    TfrmPesquisarAssinatura(QWidget *dono, QPlainTextEdit *memo);
};

// Serves the message box of the batch window or of the recipient-file window.
class TfrmPesquisarAssinaturaLote : public TfrmPesquisaAssinaturaBase
{
    Q_OBJECT
public:
    TfrmPesquisarAssinaturaLote(QWidget *dono, QPlainTextEdit *memo);
};

// Set while the window is open (abrirJanela keeps them).
extern TfrmAssinaturas *frmAssinaturas;
extern TfrmPesquisarAssinatura *frmPesquisarAssinatura;
extern TfrmPesquisarAssinaturaLote *frmPesquisarAssinaturaLote;
