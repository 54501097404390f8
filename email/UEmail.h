#pragma once

#include "EnvioEmail.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSqlQueryModel;
class QTableView;
class QTemporaryDir;

// The bulk e-mail, caption "Enviar E-mail": one message to the members of the login that have
// an e-mail address (optionally of one city), with an optional zip archive of files.
// The archive is the window's own: it is built in a temporary folder of the window when the
// operator attaches, sent with the next message, and gone when the window closes.
// Controls: btnPesquisar, btnAnexar, btnEnviar, btnSair, edtAssunto, chkFiltrarCidade,
// cbxCidade, ProgressBar1, DBGrid1 (columns "Código", "Membro", "E-mail"), memMensagem,
// StatusBar1.
class TfrmEmail final : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmEmail(QWidget *dono = nullptr);
    ~TfrmEmail() override;

    static inline const QString NomeAnexo = QStringLiteral("Arquivos.zip");
    static inline const QString Organizacao = QStringLiteral(" Orvale - Sistemas");

    QPushButton *btnPesquisar = nullptr;
    QPushButton *btnAnexar = nullptr;
    QPushButton *btnEnviar = nullptr;
    QPushButton *btnSair = nullptr;
    QLineEdit *edtAssunto = nullptr;
    QCheckBox *chkFiltrarCidade = nullptr;
    QComboBox *cbxCidade = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QTableView *DBGrid1 = nullptr;
    QPlainTextEdit *memMensagem = nullptr;
    QLabel *StatusBar1 = nullptr;

    void Pesquisar();
    void AnexarArquivos(); // asks, lets the operator choose files and builds the archive
    void Enviar();         // checks the account, asks, then EnviarEmail
    void EnviarEmail();

    // The archive that the next send attaches; empty when there is none.
    QString anexo() const;

    // What the status bar keeps saying after a send: the result, how many addresses the
    // message went to and the names of the files it carried.
    static QString textoDoResultado(bool enviado, int enderecos, const QStringList &arquivos);

signals:
    // Each text the status bar shows during a send, in order (the empty one at the end too).
    void statusAlterado(const QString &texto);

private:
    void preencherCidades();
    // The account of the parameters row (cadparametos, first row) and Email/CertificadosCA.
    static EnvioEmail::Conta lerConta();
    void mostrarStatus(const QString &texto, int pausa);
    void removerAnexo();

    QSqlQueryModel *qryMembros = nullptr;
    std::unique_ptr<QTemporaryDir> m_pasta;
    QStringList m_nomesAnexados; // the names of the files inside the archive
    bool m_cidadesLidas = false;
};

// Set while the window opened from the main window is open.
extern TfrmEmail *frmEmail;
