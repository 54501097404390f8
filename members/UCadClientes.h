#pragma once

#include "Acao.h"
#include "Membros.h"
#include "UModelo.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <functional>

class CampoMascarado;
class CampoTelefone;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableView;
class TDBEdit;
namespace PesquisaMembros {
class ModeloMembros;
}

class TEmpresaConsultar;

// What other parts of the system plug into the member window, set by the program at start.
// Left empty (as in tests of the window alone), the window does without them ("Traçar Mapa"
// stays disabled).
struct GanchosMembros
{
    // "Traçar Mapa": shows, modally, the road route between the organisation's address and the
    // member's, each as "Endereço , Número , Cidade , UF".
    std::function<void(QWidget *dono, const QString &origem, const QString &destino)> tracarMapa;
    // Whether the session's user may take a number off the list of those that receive no SMS
    // (the administrator). Left empty, nobody may.
    std::function<bool()> podeRetirarDaLista;
};
GanchosMembros &ganchosMembros();

// The member register, caption "Cadastro de Membros": the login's members in cadcliente.
//
// Page "Detalhes" (tsDetalhes) edits one member, read by its code; page "Listagem"
// (tsListagem) finds the login's members by one of eight modes, opens one (double click or
// Enter) and exports them to a spreadsheet. The window opens on the list.
//
// Controls (objectNames as the members): the toolbar btnNovo, btnEditar, btnSalvar,
// btnCancelar, btnExcluir, btnSair; PageControl1; the fields below; the list's btnPesquisar,
// edtPesquisa, rgFiltros (radio buttons rgFiltros0..7), chkFiltrarCidade, cbCidades,
// lblCidade, lblQuantidade, btnExportar, pbExportacao and DBGrid1. Beside each phone of
// "Detalhes", lblSmsTel1..3 say when the number is on the list of those that receive no SMS;
// btnNaoRecebeSms opens that list's window.
class TfrmCadClientes : public TfrmModelo
{
    Q_OBJECT
public:
    explicit TfrmCadClientes(QWidget *dono = nullptr);
    ~TfrmCadClientes() override;

    using Estado = EstadoDoCadastro;
    Estado estado() const { return m_cadastro.estado(); }
    // 0 when the window opens, 1 after Novo, 2 after Editar or opening a member.
    int ModoCadastro() const { return m_modoCadastro; }
    // The code of the member shown, -1 for none (a new member before it is saved).
    qint64 codigoAtual() const { return m_codigo; }

    // Opens the member of that code (of this login) on "Detalhes".
    void AbrirMembro(qint64 codcli);
    // Puts a municipality into the member: with `comCep` its CEPMU replaces the CEP (the
    // municipality code routine), without it the CEP stays (the lookup window's pick).
    void definirMunicipio(const Municipio &m, bool comCep);
    // Puts a municipality code into its field, as the company lookup does.
    void definirCodMunicipio(qint64 codigo);
    // True while the company lookup waits for its answer.
    bool consultandoEmpresa() const { return m_consultandoEmpresa; }
    // Runs the list's search (also what the Pesquisar button does).
    void Pesquisar();

    // The search mode of the list.
    int modoDaLista() const;

    // Toolbar
    QPushButton *btnNovo = nullptr;
    QPushButton *btnEditar = nullptr;
    QPushButton *btnSalvar = nullptr;
    QPushButton *btnCancelar = nullptr;
    QPushButton *btnExcluir = nullptr;
    QPushButton *btnSair = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QWidget *tsDetalhes = nullptr;
    QWidget *tsListagem = nullptr;

    // "Detalhes"
    TDBEdit *edtCodigo = nullptr;
    CampoMascarado *edtDtCadastro = nullptr;
    QRadioButton *rbCNPJ = nullptr; // "Tipo:"
    QRadioButton *rbCPF = nullptr;
    CampoMascarado *edtCnpj = nullptr;
    TDBEdit *edtRg = nullptr;
    TDBEdit *edtOrgExp = nullptr;
    CampoMascarado *edtDtEmissao = nullptr;
    TDBEdit *edtCliente = nullptr;
    TDBEdit *edtFantasia = nullptr;
    TDBEdit *edtEndereco = nullptr;
    TDBEdit *edtNumero = nullptr;
    TDBEdit *edtComplemento = nullptr;
    TDBEdit *edtPontoReferencia = nullptr;
    TDBEdit *edtBairro = nullptr;
    TDBEdit *edtCodMunicipio = nullptr;
    TDBEdit *edtCidade = nullptr;
    TDBEdit *edtUf = nullptr;
    CampoMascarado *edtCep = nullptr;
    CampoTelefone *edtTel1 = nullptr;
    CampoTelefone *edtTel2 = nullptr;
    CampoTelefone *edtTel3 = nullptr;
    QLabel *lblOpTel1 = nullptr;
    QLabel *lblOpTel2 = nullptr;
    QLabel *lblOpTel3 = nullptr;
    QPushButton *btnOpTel1 = nullptr;
    QPushButton *btnOpTel2 = nullptr;
    QPushButton *btnOpTel3 = nullptr;
    QMenu *mnuOpTel1 = nullptr;
    QMenu *mnuOpTel2 = nullptr;
    QMenu *mnuOpTel3 = nullptr;
    // Beside a phone on the organisation's list: "Não recebe SMS (pediu SAIR em dd/mm/yyyy)".
    QLabel *lblSmsTel1 = nullptr;
    QLabel *lblSmsTel2 = nullptr;
    QLabel *lblSmsTel3 = nullptr;
    // "Não Recebe SMS...": the list's window (TfrmNaoRecebeSms) on the member's number.
    QPushButton *btnNaoRecebeSms = nullptr;
    CampoMascarado *edtDtNascimento = nullptr;
    TDBEdit *edtEmail = nullptr;
    TDBEdit *edtContato = nullptr;
    TDBEdit *edtTelContato = nullptr;
    TDBEdit *edtUsuario = nullptr;
    TDBEdit *edtCodUsuario = nullptr;
    QRadioButton *rbCredICMSSim = nullptr;
    QRadioButton *rbCredICMSNao = nullptr;
    QPushButton *btnMapa = nullptr;
    QPushButton *btnCorreios = nullptr;
    QPushButton *btnReceita = nullptr;

    // "Listagem"
    QPushButton *btnPesquisar = nullptr;
    QLineEdit *edtPesquisa = nullptr;
    QButtonGroup *rgFiltros = nullptr;
    QCheckBox *chkFiltrarCidade = nullptr;
    QComboBox *cbCidades = nullptr;
    QLabel *lblCidade = nullptr;
    QLabel *lblQuantidade = nullptr;
    QPushButton *btnExportar = nullptr;
    QProgressBar *pbExportacao = nullptr;
    QTableView *DBGrid1 = nullptr;

    // The spreadsheet written by the last export (empty before one).
    QString ultimaPlanilha() const { return m_ultimaPlanilha; }

protected:
    void showEvent(QShowEvent *evento) override;
    void closeEvent(QCloseEvent *evento) override;

private:
    struct Campo;

    void montarDetalhes();
    void montarListagem();
    void ligar();

    void Novo();
    void Editar();
    void Salvar();
    void Cancelar();
    void Excluir();
    void Exportar();

    bool CriticarCampos();
    void RotinaMunicipio();
    void RotinaDocumento();
    void ConsultarEmpresa();
    void preencherEmpresa(const TEmpresaConsultar &empresa);
    void AbrirPagina(const char *chave);
    void TracarMapa();
    void NaoRecebeSms();

    void lerMembro(qint64 codcli);
    void limparRegistro();
    void gravar();
    void definirEstado(Estado estado);
    void habilitarCampos(bool sim);
    void mostrarBotoes(bool novo, bool editar, bool salvar, bool cancelar, bool excluir, bool sair);
    void escolherTipoPeloDocumento(const QString &documento);
    // The state of each phone on the organisation's list, beside it.
    void mostrarNaoRecebe();
    void preencherCidades();
    void mostrarQuantidade();
    // The list's columns at their designed widths, wider where the rows read need it.
    void ajustarColunasDaLista();
    QString novoArquivoDePlanilha() const;

    QList<Campo> m_campos;
    QHash<QString, QVariant> m_ocultos; // codpais, pais, periodicidade, tipovenda, DtFundacao
    PesquisaMembros::ModeloMembros *m_lista = nullptr;
    // The state and the command buttons.
    ComandosDoCadastro m_cadastro;
    int m_modoCadastro = 0;
    qint64 m_codigo = -1;
    QString m_ultimaPlanilha;
    bool m_consultandoEmpresa = false;
    EntradasTravadas m_trava; // what the company lookup disabled while it runs
};

extern TfrmCadClientes *frmCadClientes;
