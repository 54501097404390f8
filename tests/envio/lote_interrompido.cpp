// A program that sends one lot through the modem and records it, for the test that kills it in
// the middle of the lot.
//
//   lote-interrompido PORTA-DO-BANCO BANCO PORTA-DO-MODEM NUMERO...

#include "Configuracao.h"
#include "Conexao.h"
#include "Historico.h"
#include "ModemSMS.h"
#include "Sessao.h"

#include <QCoreApplication>
#include <cstdio>

// Arguments come in the order database port, database name, modem port, then the numbers. The exit
// code tells the caller how it went: 2 for missing arguments, 1 when the connection fails or an
// exception ends the lot, 0 once EnviarLote has returned.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program's own name counts as args.at(0), so three fixed arguments and at least one
    // number make five.
    if (args.size() < 5) {
        std::fprintf(stderr, "uso: lote-interrompido PORTA BANCO MODEM NUMERO...\n");
        return 2;
    }
    Configuracao cfg(QStringLiteral("/nonexistent/varuno.conf"));
    cfg.definir("Banco/Host", QStringLiteral("127.0.0.1"));
    cfg.definir("Banco/Porta", args.at(1));
    cfg.definir("Banco/Usuario", QStringLiteral("root"));
    cfg.definir("Banco/Senha", QString());
    cfg.definir("Banco/Nome", args.at(2));
    definirConfiguracao(cfg);
    QString erro;
    if (!Conexao::abrir(cfg, &erro)) {
        std::fprintf(stderr, "%s\n", qPrintable(erro));
        return 1;
    }
    sessao() = Sessao{QStringLiteral("DEMO"), QStringLiteral("2"), QStringLiteral("S"), QStringLiteral("estacao"), {}};
    try {
        TModemSMS modem;
        modem.SetModelo(TModemSMSModelo::modGenerico);
        modem.Device().SetPorta(args.at(3));
        modem.Ativar();
        QList<Historico::Destinatario> destinatarios;
        for (const QString &n : args.mid(4))
            destinatarios.append({n, n, {}});
        // AbrirLote runs first, because its result is an argument here: the lot is opened before
        // EnviarLote starts.
        Historico::EnviarLote(modem, Historico::AbrirLote(QStringLiteral("Aviso de teste"), destinatarios));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
