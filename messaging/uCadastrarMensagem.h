#pragma once

#include "PesquisaMensagens.h"
#include "UModelo.h"

#include <QDateTime>
#include <QString>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QSqlQueryModel;
class QTabWidget;
class QTableView;
class QWebEngineView;
class MemoMensagem;

// Message templates: reusable SMS texts kept in cadmensagemsms, each owned by the login that
// created it. Every statement of these windows names the login as a bound value, so no
// organisation lists, changes or deletes another's templates.

// The register, caption "Cadastrar Mensagens".
// Controls (objectNames as the members): the toolbar btnNovo, btnEditar, btnSalvar,
// btnCancelar, btnExcluir, btnSair; PageControl1 with the pages tsDetalhes and tsListagem.
// "Detalhes": edtCodigo (read-only), edtTitulo (upper case, 40), memMensagem (160 typed),
// lblContador ("%d Caracteres Restantes"), lblLinkImagem (the public address of the last
// picture; a double click appends it to the text), imgFoto (the chosen picture), WebBrowser1
// (opens the address; created on the first address to show), btnEnviarFoto.
// "Listagem": edtLocaliza (upper case), rdgFiltro (rdgFiltro0 "Código", rdgFiltro1 "Título",
// rdgFiltro2 "Mensagem"), btnPesquisar, DBGrid1 (columns "Código", "Título", "Mensagem").
class TfrmCadastrarMensagem : public TfrmModelo
{
    Q_OBJECT
public:
    explicit TfrmCadastrarMensagem(QWidget *dono = nullptr);
    ~TfrmCadastrarMensagem() override;

    // The longest text the table keeps, picture address included.
    static constexpr int TamanhoMensagem = 200;
    static constexpr int TamanhoTitulo = 40;

    QPushButton *btnNovo = nullptr;
    QPushButton *btnEditar = nullptr;
    QPushButton *btnSalvar = nullptr;
    QPushButton *btnCancelar = nullptr;
    QPushButton *btnExcluir = nullptr;
    QPushButton *btnSair = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QWidget *tsDetalhes = nullptr;
    QWidget *tsListagem = nullptr;
    QLineEdit *edtCodigo = nullptr;
    QLineEdit *edtTitulo = nullptr;
    MemoMensagem *memMensagem = nullptr;
    QLabel *lblContador = nullptr;
    QLabel *lblLinkImagem = nullptr;
    QLabel *imgFoto = nullptr;
    QWidget *pnlNavegador = nullptr;
    QWebEngineView *WebBrowser1 = nullptr; // nullptr until an address was opened
    QPushButton *btnEnviarFoto = nullptr;
    QLineEdit *edtLocaliza = nullptr;
    QGroupBox *rdgFiltro = nullptr;
    QPushButton *btnPesquisar = nullptr;
    QTableView *DBGrid1 = nullptr;

    enum Filtro { FiltroCodigo = 0, FiltroTitulo = 1, FiltroMensagem = 2 };
    // Selects a filter item; like a click on it, this runs the search.
    void escolherFiltro(Filtro filtro);

    // Whether a new or changed template is open and not yet stored.
    bool emEdicao() const;
    // Whether a picture is being uploaded.
    bool enviandoFoto() const { return m_enviandoFoto; }

    // The name of an uploaded picture: "img" + ddMMyyyyhhmmss + "_" + `sorteio` (0..999,
    // without leading zeros) + ".jpg".
    static QString nomeDaImagem(const QDateTime &momento, int sorteio);
    // The public address of the picture `nome` of the login (an empty name gives the login's
    // folder, ending in "/").
    static QString enderecoDaImagem(const QString &nome);
    // Why a picture cannot go up with the settings as they are (the picture server or its web
    // address missing); empty when both are set.
    static QString servidorNaoConfigurado();

protected:
    void closeEvent(QCloseEvent *evento) override;
    bool eventFilter(QObject *alvo, QEvent *evento) override;

private:
    using Estado = EstadoDoCadastro;

    void Novo();
    void Editar();
    void Salvar();
    void Cancelar();
    void Excluir();
    void Pesquisar();
    void abrirLinha(const QModelIndex &indice);
    void EnviarFoto();
    void acrescentarEndereco();

    // Appends the address after a blank (when the text does not end in one); false, with the
    // operator told, when the text would pass TamanhoMensagem.
    bool cabeEndereco(const QString &endereco);
    QString textoComEndereco(const QString &endereco) const;
    void abrirNoNavegador(const QString &endereco);

    void posicionar(int codigo);
    void definirEstado(Estado estado);
    void habilitarBotoes(bool novo, bool editar, bool salvar, bool cancelar, bool excluir, bool sair,
                         bool enviarFoto);
    void navegar();

    QSqlQueryModel *qryMensagem = nullptr; // the listing
    QButtonGroup *m_filtros = nullptr;
    // The state and the command buttons.
    ComandosDoCadastro m_cadastro;
    int m_codigoAtual = -1; // code of the current template, -1 for none
    bool m_enviandoFoto = false;
};

// The pick list of the batch windows: opens with the filter "Título" (every template of the
// login by title); "Código" finds every template whose code contains the typed digits.
class TfrmPesquisarMensagens : public TfrmPesquisaMensagemBase
{
    Q_OBJECT
public:
    TfrmPesquisarMensagens(QWidget *dono, QLineEdit *codigo, QPlainTextEdit *memo);
};

// Set while the window is open (abrirJanela keeps them).
extern TfrmCadastrarMensagem *frmCadastrarMensagem;
extern TfrmPesquisarMensagens *frmPesquisarMensagens;
