// varuno-fila: sends the rows of the queue table MensagensToken through one modem or an SMS
// gateway. Run one per modem (or as many as the gateway takes), on as many machines as
// needed; they share the queue through the database of the settings file.

#include "Conexao.h"
#include "Despacho.h"
#include "Configuracao.h"
#include "Fila.h"
#include "Gateway.h"
#include "ModemSMS.h"
#include "Recebidas.h"
#include "Relatorios.h"
#include "Remetente.h"
#include "Rota.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QThread>
#include <QRandomGenerator>
#include <QSysInfo>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

// Printed in two cases: --help sends it to stdout and ends with status 0, and erroDeUso sends it
// to stderr and ends with status 2. The listening address and the gateway batch of 200 that it
// quotes are set in main, so a change there needs the same change here.
const char *const kUso =
    "Uso: varuno-fila --model MODELO --port PORTA [--baud N] [--interval MS] [--timeout MS]\n"
    "                 [--limite-minuto N] [--limite-dia N] [--lote N] [--uma-vez] [--maquina NOME]\n"
    "     varuno-fila --gateway URL [--conta NOME] [--escuta HOST:PORTA]\n"
    "                 [--lote N] [--uma-vez] [--maquina NOME]\n"
    "\n"
    "Envia as mensagens da fila MensagensToken pelo modem ou por um gateway de SMS (Kannel),\n"
    "na ordem de Prioridade (a maior primeiro) e de chegada. Vários remetentes, em uma ou\n"
    "várias máquinas, dividem a mesma fila pelo banco de dados de varuno.conf; cada mensagem\n"
    "é enviada uma vez.\n"
    "\n"
    "MODELO: modGenerico, modZTE ou modDaruma.\n"
    "  --interval MS   pausa antes de cada SMS (IntervaloEntreMensagens)\n"
    "  --timeout MS    tempo limite de cada resposta do modem (ATTimeOut)\n"
    "  --limite-minuto N  no máximo N SMS por minuto neste modem (Modem/LimitePorMinuto; 0: sem)\n"
    "  --limite-dia N  no máximo N SMS por dia neste modem, contados no banco pelo IMEI\n"
    "                  (Modem/LimitePorDia; 0: sem)\n"
    "  --gateway URL   o smsbox do Kannel (http://gateway:13013); usuário e senha em\n"
    "                  varuno.conf (Gateway/Usuario, Gateway/Senha), nunca na linha de comando\n"
    "  --conta NOME    a conta (account) das mensagens no Kannel\n"
    "  --escuta H:P    onde receber os relatórios de entrega (127.0.0.1:13080)\n"
    "  --lote N        mensagens reservadas de cada vez (10 no modem, 200 no gateway)\n"
    "  --uma-vez       envia o que está na fila e termina\n"
    "  --maquina NOME  nome desta máquina nos registros (o nome do computador)\n"
    "\n"
    "Fora da janela de envio (Envio/Janela, Envio/DiasDaSemana) o remetente espera a janela\n"
    "abrir; com --uma-vez, termina.\n"
    "\n"
    "SIGTERM ou SIGINT: termina a mensagem em andamento, devolve as reservadas e mostra o resumo.\n"
    "Saída 0: terminou; 1: erro (modem ou banco com --uma-vez, configuração); 2: uso.\n";

// The one link between the signal handler and the normal code: Remetente::executar receives it,
// and the wait for delivery reports at the end of main tests it. It is atomic because a signal can
// arrive at any point and on any thread.
std::atomic<bool> g_parar{false};
// The report listener writes from its own thread.
QMutex g_saida;

// Only stores the flag, since very little is permitted inside a signal handler. Finishing the
// current message, releasing rows and printing the summary are left to the code that sees the
// flag.
extern "C" void aoSinal(int)
{
    g_parar = true;
}

void escrever(std::FILE *saida, const QString &texto)
{
    // Held until the flush, so the text and its line break stay together when the sender and the
    // report listener write at the same moment.
    const QMutexLocker trava(&g_saida);
    // Masking comes before the conversion to bytes, so every line written through here passes the
    // filter that definirSigilo sets up in main.
    const QByteArray bytes = Fila::sigilo().aplicar(texto).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), saida);
    std::fputc('\n', saida);
    std::fflush(saida);
}

// Ends the process instead of returning, which lets callers go on as if the value were good.
// std::exit does not destroy main's local objects, so this is for the argument checks only, before
// the database or a modem is in use.
[[noreturn]] void erroDeUso(const QString &texto)
{
    escrever(stderr, texto);
    std::fputs(kUso, stderr);
    std::exit(2);
}

int inteiro(const QString &opcao, const QString &valor, int minimo)
{
    bool ok = false;
    const int numero = valor.toInt(&ok);
    // toInt clears ok for empty text, for text that is not a whole number and for a number too
    // large for int. With a minimum of 1, "--lote 0" ends the program with status 2, while
    // "--interval 0" passes because its minimum is 0.
    if (!ok || numero < minimo)
        erroDeUso(QStringLiteral("Valor inválido para %1: %2").arg(opcao, valor));
    return numero;
}

// A whole-number setting of varuno.conf.
int ajuste(const Configuracao &cfg, const char *chave, int minimo)
{
    bool ok = false;
    const int numero = cfg.valor(chave).toInt(&ok);
    // Throws where inteiro exits: the catch in main prints the message and returns 1, keeping
    // status 2 for mistakes on the command line. Fila/Tentativas set to 0, for instance, fails its
    // minimum of 1.
    if (!ok || numero < minimo)
        throw ErroConfiguracao(QStringLiteral("Valor inválido para %1: %2 (o mínimo é %3)")
                                   .arg(QLatin1String(chave), cfg.valor(chave))
                                   .arg(minimo));
    return numero;
}

} // namespace

// Runs in a fixed order: arguments, settings, database, route, sending, then the wait for reports.
// Wrong usage is therefore reported before the settings are read, and a bad setting before the
// database is opened.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QString modelo, porta, gateway, conta;
    QString escuta = QStringLiteral("127.0.0.1:13080");
    std::optional<int> lote;
    // Optional, so that an option not given differs from one given as 0: "--interval 0" still
    // counts as a modem option and still replaces the configured pause.
    std::optional<int> baud, intervalo, tempo, limiteMinuto, limiteDia;
    Fila::Ajustes ajustes;
    ajustes.maquina = QSysInfo::machineHostName();
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        // Takes the argument after the option and moves i onto it, so the loop's own increment
        // lands on the next option. The value is taken as it stands, even when it begins with
        // dashes.
        const auto valor = [&]() -> QString {
            if (i + 1 >= args.size())
                erroDeUso(QStringLiteral("Falta o valor de %1").arg(a));
            return args.at(++i);
        };
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(kUso, stdout);
            return 0;
        } else if (a == QLatin1String("--model"))
            modelo = valor();
        else if (a == QLatin1String("--port"))
            porta = valor();
        else if (a == QLatin1String("--baud"))
            baud = inteiro(a, valor(), 1);
        else if (a == QLatin1String("--interval"))
            intervalo = inteiro(a, valor(), 0);
        else if (a == QLatin1String("--timeout"))
            tempo = inteiro(a, valor(), 1);
        else if (a == QLatin1String("--limite-minuto"))
            limiteMinuto = inteiro(a, valor(), 0);
        else if (a == QLatin1String("--limite-dia"))
            limiteDia = inteiro(a, valor(), 0);
        else if (a == QLatin1String("--lote"))
            lote = inteiro(a, valor(), 1);
        else if (a == QLatin1String("--gateway"))
            gateway = valor();
        else if (a == QLatin1String("--conta"))
            conta = valor();
        else if (a == QLatin1String("--escuta"))
            escuta = valor();
        else if (a == QLatin1String("--uma-vez")) {
            ajustes.umaVez = true;
            // A single run waits only for rows that others hold: it looks more often.
            ajustes.espera = 200;
        }
        else if (a == QLatin1String("--maquina"))
            ajustes.maquina = valor();
        else
            erroDeUso(QStringLiteral("Opção desconhecida: %1").arg(a));
    }
    const bool peloGateway = !gateway.isEmpty();
    // Tests whether the options are present, not their values, so "--limite-dia 0" together with
    // --gateway is refused too.
    const bool peloModem =
        !modelo.isEmpty() || !porta.isEmpty() || baud || intervalo || tempo || limiteMinuto || limiteDia;
    if (peloGateway && peloModem)
        erroDeUso(QStringLiteral("Informe --gateway ou --model e --port, não os dois."));
    std::optional<TModemSMSModelo> tipo;
    std::optional<Fila::EnderecoEscuta> enderecoEscuta;
    if (peloGateway) {
        QString erro;
        // Parsed here rather than when the listener starts, so a malformed address is a usage
        // error with status 2; failing to listen on a well-formed one returns 1 later.
        enderecoEscuta = Fila::lerEnderecoEscuta(escuta, &erro);
        if (!enderecoEscuta)
            erroDeUso(QStringLiteral("Valor inválido para --escuta: %1").arg(erro));
        // Many rows per claim: the gateway takes hundreds a second.
        ajustes.lote = lote.value_or(200);
    } else {
        if (!conta.isEmpty())
            erroDeUso(QStringLiteral("--conta só vale com --gateway."));
        if (modelo.isEmpty() || porta.isEmpty())
            erroDeUso(QStringLiteral("Informe --gateway, ou --model e --port."));
        tipo = TModemSMS::ModeloPorNome(modelo);
        if (!tipo || *tipo == TModemSMSModelo::modNenhum)
            erroDeUso(QStringLiteral("Modelo inválido: %1").arg(modelo));
        ajustes.lote = lote.value_or(ajustes.lote);
    }
    // Cut before remetente is built, so the holder's identifier and the name given to Reservas
    // carry the same shortened text.
    ajustes.maquina = ajustes.maquina.left(60);

    QString remetente;
    int esperaTexto = 60;
    int simultaneas = 1;
    std::optional<Fila::Gateway::Acesso> acesso;
    QByteArray segredoRelatorios;
    QByteArray tokenRecebidas;
    try {
        Configuracao cfg;
        ajustes.tentativas = ajuste(cfg, "Fila/Tentativas", 1);
        ajustes.pausa = ajuste(cfg, "Fila/Pausa", 0);
        ajustes.validade = ajuste(cfg, "Fila/Reserva", 1);
        esperaTexto = ajuste(cfg, "Fila/EsperaTexto", 1);
        ajustes.esperaBanco = ajuste(cfg, "Fila/EsperaBanco", 1);
        ajustes.repetirIncertas = cfg.sim("Fila/RepetirIncertas");
        ajustes.fuso = Ritmo::fusoHorario(cfg);
        ajustes.janela = Ritmo::JanelaDeEnvio::daConfiguracao(cfg);
        if (!peloGateway) {
            // The limits are a modem's: a gateway's throughput is its own setting.
            ajustes.limites = Ritmo::Limites::daConfiguracao(cfg);
            // The command line wins over the settings, including with 0: a configured daily limit
            // of 100 and "--limite-dia 0" give 0, which means no limit.
            ajustes.limites.porMinuto = limiteMinuto.value_or(ajustes.limites.porMinuto);
            ajustes.limites.porDia = limiteDia.value_or(ajustes.limites.porDia);
        }
        if (peloGateway) {
            simultaneas = ajuste(cfg, "Gateway/Simultaneas", 1);
            if (simultaneas > Fila::Gateway::MaximoSimultaneas)
                throw ErroConfiguracao(QStringLiteral("Valor inválido para Gateway/Simultaneas: %1 (o máximo é %2)")
                                           .arg(simultaneas)
                                           .arg(Fila::Gateway::MaximoSimultaneas));
            acesso = Fila::Gateway::acessoDaConfiguracao(cfg, gateway, conta);
            // From here on no text the sender writes holds the password, in any form.
            Fila::definirSigilo(acesso->senha);
            QString aviso;
            segredoRelatorios = Fila::segredoDeRelatorios(cfg, &aviso);
            if (!aviso.isEmpty())
                escrever(stderr, aviso);
            // Cleared so that a warning about the report secret is not printed again as one about
            // the token.
            aviso.clear();
            tokenRecebidas = Fila::tokenDeRecebidas(cfg, &aviso);
            if (!aviso.isEmpty())
                escrever(stderr, aviso);
        }
        // Publishes the settings for the code that calls configuracao(), such as the construction
        // of the report listener below.
        definirConfiguracao(cfg);
        QString erro;
        // A failed first connection ends the program with or without --uma-vez.
        if (!Conexao::abrir(cfg, &erro)) {
            escrever(stderr, QStringLiteral("Não foi possível conectar ao banco: ") + erro);
            return 1;
        }
    } catch (const ErroConfiguracao &e) {
        escrever(stderr, e.mensagem());
        return 1;
    }
    // Who holds a row: this machine, this process, and a random part that a later process
    // with the same number cannot repeat.
    remetente = QStringLiteral("%1:%2:%3")
                    .arg(ajustes.maquina)
                    .arg(QCoreApplication::applicationPid())
                    .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));

    // Until this point a signal has its default effect and ends the process at once; from here on
    // it only raises g_parar.
    std::signal(SIGTERM, aoSinal);
    std::signal(SIGINT, aoSinal);

    const auto saida = [](const QString &linha) { escrever(stdout, linha); };
    // The order of these declarations matters: locals are destroyed in reverse, so rota goes
    // before the client, the listener and the modem it was built on.
    TModemSMS modem;
    std::unique_ptr<Fila::Gateway> cliente;
    std::unique_ptr<Fila::ServicoDeRelatorios> relatorios;
    std::unique_ptr<Fila::Rota> rota;
    QString onde;
    if (peloGateway) {
        // The listener first: the gateway is told where to call back with each message.
        relatorios = std::make_unique<Fila::ServicoDeRelatorios>(configuracao(), segredoRelatorios, saida);
        // The SMS that reach the gateway come to the same listener (/recebida).
        relatorios->definirRecebidas(tokenRecebidas,
                                     Fila::confirmacaoPeloGateway(*acesso, Despacho::OpcoesPdu().Acentos, saida));
        QString erro;
        if (!relatorios->iniciar(*enderecoEscuta, &erro)) {
            escrever(stderr, QStringLiteral("Não foi possível receber relatórios em %1: %2").arg(escuta, erro));
            return 1;
        }
        cliente = std::make_unique<Fila::Gateway>(*acesso, relatorios->endereco());
        if (const QString invalido = cliente->erro(); !invalido.isEmpty()) {
            escrever(stderr, invalido);
            return 1;
        }
        const TOpcoesPdu opcoes = Despacho::OpcoesPdu();
        cliente->definirAcentos(opcoes.Acentos);
        // Kept under its concrete type until definirSimultaneas has been called, then moved into
        // the general Rota pointer that the sender uses.
        auto rotaGateway = std::make_unique<Fila::RotaGateway>(*cliente, segredoRelatorios, opcoes);
        rotaGateway->definirSimultaneas(simultaneas);
        rota = std::move(rotaGateway);
        onde = QStringLiteral("no gateway %1 (relatórios em %2)").arg(cliente->enderecoEnvio(), relatorios->endereco());
    } else {
        // The model first: choosing it resets the line settings and the model's own.
        modem.SetModelo(*tipo);
        modem.Device().SetPorta(porta);
        // Only options that were given are applied, so the rest keep what SetModelo put in place.
        if (baud)
            modem.Device().SetBaud(*baud);
        if (tempo)
            modem.SetATTimeOut(*tempo);
        if (intervalo)
            modem.SetIntervaloEntreMensagens(*intervalo);
        // The setting is in seconds and the modem takes milliseconds: 60 becomes 60000.
        modem.SetTextoTimeOut(esperaTexto * 1000);
        modem.SetOpcoesPdu(Despacho::OpcoesPdu());
        // A lease shorter than a send would let another sender take the row while it goes out.
        const qint64 minimo = (modem.SMS().EnvioMaisLongo() + 999) / 1000;
        // Both sides are in seconds, and the minimum was rounded up: a longest send of 120001 ms
        // needs a lease of 121 s, not 120.
        if (ajustes.validade < minimo) {
            escrever(stderr, QStringLiteral("Fila/Reserva (%1 s) é menor que o envio mais longo possível neste modem: "
                                            "o mínimo é %2 s (duas vezes Fila/EsperaTexto, mais quatro vezes "
                                            "--timeout por comando, mais --interval).")
                                 .arg(ajustes.validade)
                                 .arg(minimo));
            return 1;
        }
        rota = std::make_unique<Fila::RotaModem>(modem);
        onde = QStringLiteral("no modem %1").arg(porta);
    }

    Fila::Reservas reservas(remetente, ajustes.maquina);
    // The sender sees only the Rota interface, so the same queue loop serves a modem and a
    // gateway.
    Fila::Remetente envio(*rota, ajustes, reservas, saida);
    escrever(stdout, QStringLiteral("varuno-fila %1 %2").arg(remetente, onde));
    const int status = envio.executar(g_parar);
    escrever(stdout, envio.textoDoResumo());
    rota->desativar();
    // Only the gateway path creates relatorios, so a modem run skips the wait, as does a run that
    // ended with an error.
    if (relatorios && ajustes.umaVez && status == 0) {
        // A single run stays for the delivery reports of what it sent, while they keep coming
        // (at most 30 s without a new one).
        int faltam = -1;
        QElapsedTimer semNovo;
        semNovo.start();
        while (!g_parar && !semNovo.hasExpired(30000)) {
            try {
                // The initial -1 matches no count, so the first reading restarts the timer. With
                // readings of 5, 5 and 3 it restarts at the first 5 and at the 3; if 3 then stays
                // for 30 s, the wait ends.
                const int agora = reservas.semRelatorio();
                if (agora != faltam)
                    semNovo.start();
                faltam = agora;
                if (agora == 0)
                    break;
            } catch (const Conexao::ErroBanco &) {
            }
            // Also reached after a database error, which leaves the timer running, so a lasting
            // outage ends the wait too. The pause limits the queries to about five a second and
            // delays the response to a signal by little.
            QThread::msleep(200);
        }
        // Still -1 when no count could be read, in which case nothing is printed.
        if (faltam > 0)
            escrever(stdout, QStringLiteral("%1 mensagens ainda sem relatório de entrega.").arg(faltam));
    }
    // Stopped last, so that reports could still come in during the wait above.
    if (relatorios)
        relatorios->parar();
    // The sender's own status; reports that never came do not change it.
    return status;
}
