#pragma once

#include <QDate>
#include <QDialog>
#include <QList>
#include <QSqlQuery>
#include <QString>
#include <initializer_list>
#include <tuple>

class QFrame;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QTabWidget;

// The one date format of the application: every date shown to or read from the operator.
// (Dates written to the database use 'yyyyMMdd'.)
inline const QString FormatoData = QStringLiteral("dd/MM/yyyy");
QString textoDeData(const QDate &data);
QDate dataDeTexto(const QString &texto); // invalid when the text is no date of that format

// A command button of a window's panel: reached by `nome`, never pressed by Enter.
QPushButton *botaoDeComando(QWidget *pai, const QString &nome, const QString &texto,
                            const QString &dica = QString());

// The command bar of a window: `botoes` side by side in `painel` (the window's Panel1), from
// the left, the rest of the bar empty. Returns its layout, for a button that goes after.
QHBoxLayout *barraDeComandos(QWidget *painel, const QList<QPushButton *> &botoes);

// The six buttons of a register's command bar in `painel` (its Panel1), in this order:
// btnNovo "&Novo", btnEditar "&Editar", btnSalvar "&Salvar", btnCancelar "&Cancelar",
// btnExcluir "E&xcluir" and btnSair "Sai&r", from the left; btnSair at the far right when
// `sairADireita`. Take them with std::tie.
std::tuple<QPushButton *, QPushButton *, QPushButton *, QPushButton *, QPushButton *, QPushButton *>
barraDoCadastro(QWidget *painel, bool sairADireita = false);

// The three states of a register window: browsing its rows, inserting one, editing one.
enum class EstadoDoCadastro { Navegando, Incluindo, Alterando };

// A register window's state and its command buttons: the window names its buttons once and,
// at each change, says which of them the operator may press.
class ComandosDoCadastro
{
public:
    // The buttons, in the order ligar() takes their flags; a null one is passed over.
    void definirBotoes(const QList<QPushButton *> &botoes) { m_botoes = botoes; }
    // Enables each button as its flag says; a button without a flag stays as it is.
    void ligar(std::initializer_list<bool> ligados) const;

    EstadoDoCadastro estado() const { return m_estado; }
    void definirEstado(EstadoDoCadastro estado) { m_estado = estado; }
    // Inserting or editing.
    bool editando() const { return m_estado != EstadoDoCadastro::Navegando; }

private:
    QList<QPushButton *> m_botoes;
    EstadoDoCadastro m_estado = EstadoDoCadastro::Navegando;
};

// Makes `campo` a register's code field ("edtCodigo"): shown, read-only, never focused.
void campoDeCodigo(QLineEdit *campo);

// The page control of a register window ("PageControl1"), filling `painel` (its Panel2).
QTabWidget *paginasDoCadastro(QWidget *painel);

// Process-wide hint settings: yellow hints that appear after 100 ms and stay 7000 ms.
// The form base applies them; a window that does not derive from it may call this too.
void aplicarDicasDoSistema();

// Base of the data-entry, search and sending windows. It is never shown by itself.
//
// A derived window builds its controls in its own constructor: its command buttons go into
// Panel1 (41 px high, at the top), its content into Panel2. It then inherits:
//  - Enter moves the focus to the next control in tab order (wrapping to the first); the
//    control that had the focus still receives the key (enterAvancaFoco, Teclado.h). Enter
//    never presses a default button and Esc does not close the window: it closes through its
//    own buttons (escPressiona binds Esc to one of them).
//  - The focused line edit is yellow and every other line edit of the window white. Line
//    edits are plain edits, data-aware edits (TDBEdit) and the masked phone field alike.
//  - Whenever the window moves it is brought back inside the available area of its screen.
//  - At the first show: centred on the screen, its size fixed (call setFixedSize again to
//    change it later), every text input limited to Windows-1252 characters and every date
//    edit in FormatoData.
//  - It frees itself when closed (Qt::WA_DeleteOnClose); open it with abrirJanela or keep it
//    in a QPointer.
class TfrmModelo : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmModelo(QWidget *dono = nullptr);
    ~TfrmModelo() override;

    void setVisible(bool visivel) override;

    static QString RetiraAcentuacao(const QString &texto);
    // The digits of the text; eleven zeros when it holds none.
    static QString SomenteNumeros(const QString &texto);
    // Whether the workstation is on the internet, as far as the system can tell.
    static bool InternetConectada();
    // Opens a file, a web address or a program (with parameters) the way the desktop would.
    // Each text is cut at 1024 characters.
    static void ExecutaArquivo(const QString &arquivo, const QString &parametros = QString());

    QFrame *Panel1 = nullptr; // command buttons
    QFrame *Panel2 = nullptr; // content

protected:
    // Free for the derived window's own statements, on the program's connection.
    QSqlQuery qryEu;

    void keyPressEvent(QKeyEvent *evento) override;
    void moveEvent(QMoveEvent *evento) override;
    void showEvent(QShowEvent *evento) override;

private:
    void destacarEdicao(QWidget *comFoco);
    void manterNaTela();

    bool m_mostrada = false;
    bool m_centrar = false;
    QMetaObject::Connection m_foco;
};
