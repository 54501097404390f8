/*
 * Takes the program from its arguments to the event loop. Two steps run before the application
 * object exists, the usage text and the date locale; the rest need it. The main run installs
 * translations and the F1 key, loads the settings, opens the database, plugs in the hooks between
 * windows, and only then builds the main window and asks for the login. A failed connection or a
 * login not completed ends the run before the event loop starts.
 */
#include "Inicio.h"

#include "AcessoPerfil.h"
#include "Ajuda.h"
#include "Conexao.h"
#include "Configuracao.h"
#include "Dialogos.h"
#include "Janelas.h"
#include "MapaGoogle.h"
#include "Sessao.h"
#include "UCadClientes.h"
#include "UEmail.h"
#include "U_Captcha.h"
#include "uMensagemIndividual.h"
#include "uPesquisarMembro.h"
#include "uPrincipal.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTranslator>
#include <cstdio>
#include <cstring>

namespace Inicio {

// Works with plain C strings and stdio because no Qt application exists yet. The search starts at
// 1 to skip the program name, and the option counts at any later position, even among Qt's own
// options.
bool pedidoDeAjuda(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs("Uso: varuno [opções do Qt]\n"
                       "\n"
                       "Gerenciador de SMS Varuno: o operador entra com seu login, liga o modem e envia\n"
                       "SMS a um número ou aos membros escolhidos, pelo modem ou pela fila de envio.\n"
                       "\n"
                       "O banco de dados vem do arquivo de configuração: VARUNO_CONFIG, o varuno.conf ao\n"
                       "lado do programa, ou ~/.config/varuno/varuno.conf (chmod 600 quando guarda senhas).\n"
                       "Cada chave pode ser substituída por VARUNO_<GRUPO>_<CHAVE> (VARUNO_BANCO_HOST).\n"
                       "As tabelas são criadas por: varuno-db esquema\n"
                       "\n"
                       "  -h, --help   mostra este texto e termina\n",
                       stdout);
            return true;
        }
    }
    return false;
}

void prepararLocalidade()
{
    // Changes the environment of this process and of the programs it starts, not the operator's
    // session.
    qputenv("LC_TIME", "pt_BR.UTF-8");
}

bool instalarPortugues()
{
    // The default locale is set before the catalogue is looked for, so dates and numbers keep
    // their Brazilian form even when the translations are missing.
    const QLocale brasil(QLocale::Portuguese, QLocale::Brazil);
    QLocale::setDefault(brasil);
    // "qt_pt_BR" brings the catalogues of every Qt module with it (qtbase: dialogs, menus).
    auto *traducao = new QTranslator(QCoreApplication::instance());
    // Installing is tried only after a successful load. On success the translator stays alive as a
    // child of the application; on either failure it is deleted below.
    if (traducao->load(brasil, QStringLiteral("qt"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(traducao))
        return true;
    delete traducao;
    qWarning("As traduções do Qt para o português (qt6-translations-l10n) não foram encontradas.");
    return false;
}

bool conectar()
{
    try {
        // The settings must be in place before configuracao() is read for the connection. An error
        // in them is shown here and nothing is opened.
        definirConfiguracao(Configuracao());
    } catch (const ErroConfiguracao &e) {
        dialogos().erro(nullptr, e.mensagem());
        return false;
    }
    QString erro;
    if (!Conexao::abrir(configuracao(), &erro)) {
        // An unreachable server: what to check, the driver's words under the details. A
        // refusal or a setting explains itself.
        if (Conexao::faltouServidor())
            dialogos().erro(nullptr,
                            QStringLiteral("Não foi possível conectar ao banco de dados. ") +
                                Conexao::textoSemServidor(configuracao().bancoHost()),
                            erro);
        else
            dialogos().erro(nullptr, QStringLiteral("Não foi possível conectar ao banco de dados.\n\n") + erro);
        return false;
    }
    // The connection is already open at this point; the operator is told and the start goes on.
    if (Conexao::semTLSPermitido()) {
        dialogos().mensagem(
            nullptr,
            QStringLiteral("A conexão com o banco de dados em %1 não é segura (sem TLS): senhas e "
                           "dados passam pela rede sem criptografia. Ela foi permitida por "
                           "Banco/PermitirSemTLS.")
                .arg(configuracao().bancoHost()),
            QStringLiteral("Atenção"), Dialogos::Icone::Aviso);
    }
    return true;
}

// Must run before any window that calls these hooks is used, which is why executar calls it ahead
// of the main window.
void ligarGanchos()
{
    ganchosMembros().tracarMapa = [](QWidget *dono, const QString &origem, const QString &destino) {
        abrirJanela(dono, frmMain, origem, destino);
    };
    // The administrator alone takes a number off the list of those that receive no SMS.
    ganchosMembros().podeRetirarDaLista = [] {
        // Evaluated at each call, so the answer follows the user logged in at that moment, not the
        // one at start-up.
        return sessao().CodigoDoLogin.trimmed() == AcessoPerfil::Administrador;
    };
    // The callback is copied into the inner function, so it remains valid until the search window
    // reports a member, and it receives only the phone, city and state.
    ganchosMensagens().escolherMembro = [](QWidget *dono, GanchosMensagens::Escolha escolher) {
        abrirJanela(dono, frmPesquisarMembro,
                    [escolher](const CelularDoMembro &m) { escolher(m.telefone, m.cidade, m.uf); });
    };
}

int executar()
{
    // Comes first so that even the error boxes of a failed connection have their standard buttons
    // in Portuguese.
    instalarPortugues();
    Ajuda::instalarTeclaF1();
    if (!conectar())
        return 1;
    ligarGanchos();
    int codigo = 0;
    {
        // The block destroys the main window, and with it the two windows it owns, before the exit
        // code is returned; the code is therefore declared outside.
        TfrmPincipal principal;
        // A login that returns false is a normal end, with exit code 0, unlike the 1 of a failed
        // connection.
        if (!principal.MostrarLogin())
            return 0;
        // The e-mail window is also made once at start, hidden, owned by the main window.
        new TfrmEmail(&principal);
        // And the notice of the company lookup, hidden until a lookup runs.
        new TF_Captcha(&principal);
        // Without a window manager, maximising alone does nothing: take the screen's area too.
        if (principal.screen())
            principal.setGeometry(principal.screen()->availableGeometry());
        principal.showMaximized();
        codigo = QApplication::exec();
    }
    return codigo;
}

} // namespace Inicio
