/*
 * Links the F1 key to the operator's guide. An event filter on the application catches the key,
 * takes the top-level window of the widget that received it, and passes it on to be turned into a
 * page name by its class and then into a local file for the desktop's browser. The filter needs a
 * running QApplication, since it is installed on qApp.
 */
#include "Ajuda.h"

#include "Dialogos.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHash>
#include <QKeyEvent>
#include <QUrl>
#include <QWidget>

namespace {

// Sees every key pressed in the application: F1 opens the page of the window it was pressed in.
class TeclaF1 final : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *objeto, QEvent *evento) override
    {
        if (evento->type() != QEvent::KeyPress || static_cast<QKeyEvent *>(evento)->key() != Qt::Key_F1)
            return false;
        // Qt may deliver the key to a native window object before the widget, and an application
        // filter sees both deliveries. Only the one to a widget is acted on. Returning true then
        // stops the key from travelling on to the parent widgets, each of which would pass through
        // here and open the page again.
        auto *widget = qobject_cast<QWidget *>(objeto);
        if (!widget)
            return false;
        Ajuda::abrirPagina(widget->window());
        return true;
    }
};

} // namespace

namespace Ajuda {

QString pastaDoGuia()
{
    // The path is relative to the executable, not to the working directory: a program in /usr/bin
    // reads /usr/share/doc/varuno/guia. Whether the folder exists is checked only when a page is
    // opened.
    return QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/doc/varuno/guia"))
        .absoluteFilePath();
}

QString paginaDaJanela(const QWidget *janela)
{
    // The keys are the exact class names the meta-object reports, so renaming a window class
    // without changing its key here sends its F1 to the index. Several windows may share a page.
    static const QHash<QString, QString> paginas = {
        {QStringLiteral("TLogin"), QStringLiteral("entrar-e-ligar-o-modem.html")},
        {QStringLiteral("TfrmPincipal"), QStringLiteral("entrar-e-ligar-o-modem.html")},
        {QStringLiteral("TfrmMensagemIndividual"), QStringLiteral("enviar-uma-mensagem.html")},
        {QStringLiteral("TfrmPesquisarMensagemIndividual"), QStringLiteral("enviar-uma-mensagem.html")},
        {QStringLiteral("TfrmPesquisarMembro"), QStringLiteral("enviar-uma-mensagem.html")},
        {QStringLiteral("TfrmCriarArquivo"), QStringLiteral("enviar-em-lote.html")},
        {QStringLiteral("TfrmEnviarMensagem"), QStringLiteral("enviar-em-lote.html")},
        {QStringLiteral("TfrmPesquisaMensagemNiver"), QStringLiteral("enviar-em-lote.html")},
        {QStringLiteral("TfrmMensagensEnviadas"), QStringLiteral("enviadas-e-entregas.html")},
        {QStringLiteral("TfrmCadastrarMensagem"), QStringLiteral("modelos-e-assinaturas.html")},
        {QStringLiteral("TfrmPesquisarMensagens"), QStringLiteral("modelos-e-assinaturas.html")},
        {QStringLiteral("TfrmAssinaturas"), QStringLiteral("modelos-e-assinaturas.html")},
        {QStringLiteral("TfrmPesquisarAssinatura"), QStringLiteral("modelos-e-assinaturas.html")},
        {QStringLiteral("TfrmPesquisarAssinaturaLote"), QStringLiteral("modelos-e-assinaturas.html")},
        {QStringLiteral("TfrmCadClientes"), QStringLiteral("membros.html")},
        {QStringLiteral("TfrmProcMunicipios"), QStringLiteral("membros.html")},
        {QStringLiteral("TfrmEmail"), QStringLiteral("e-mails.html")},
        {QStringLiteral("TfrmCadastroUsuario"), QStringLiteral("usuarios-e-perfis.html")},
        {QStringLiteral("TfrmCadPerfil"), QStringLiteral("usuarios-e-perfis.html")},
        {QStringLiteral("TfrmDetPerfil"), QStringLiteral("usuarios-e-perfis.html")},
    };
    // No window also leads to the index, so abrirPagina may be called with null.
    if (!janela)
        return QStringLiteral("index.html");
    return paginas.value(QString::fromLatin1(janela->metaObject()->className()),
                         QStringLiteral("index.html"));
}

void abrirPagina(QWidget *janela)
{
    const QString pagina = pastaDoGuia() + QLatin1Char('/') + paginaDaJanela(janela);
    // Checked first so that a missing guide gets its own message, apart from a browser that fails
    // to start.
    if (!QFileInfo::exists(pagina)) {
        dialogos().erro(janela,
                        QStringLiteral("O guia do operador não foi encontrado em %1.").arg(pastaDoGuia()));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(pagina)))
        dialogos().erro(
            janela,
            QStringLiteral("Não foi possível abrir o navegador com o guia do operador (%1).").arg(pagina));
}

void instalarTeclaF1()
{
    // The pointer outlives the call, so a repeated call finds the filter already installed and
    // adds no second one.
    static TeclaF1 *tecla = nullptr;
    if (tecla)
        return;
    tecla = new TeclaF1(qApp);
    qApp->installEventFilter(tecla);
}

} // namespace Ajuda
