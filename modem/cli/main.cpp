// varuno-modem: talks to a modem through the same driver the program uses, so an
// installer can check model, port and speed from a shell.

#include "ModemSMS.h"
#include "Windows1252.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <optional>

namespace {

// Printed on stdout for --help and on stderr by ErroDeUso. The options listed here are matched one
// by one in LerOpcoes and the commands in Executar, so a new one has to be added in both places.
const char *const kUso =
    "Uso: varuno-modem --model MODELO --port PORTA [--baud N] [--timeout MS] [--interval MS] [--split]\n"
    "                  [--pdu] [--acentos] [--concatenar] COMANDO [ARGUMENTOS]\n"
    "\n"
    "MODELO: modGenerico, modZTE ou modDaruma.\n"
    "  --timeout MS    tempo limite de cada resposta (ATTimeOut)\n"
    "  --interval MS   pausa antes de cada SMS (IntervaloEntreMensagens)\n"
    "  --split         divide textos com mais de 160 caracteres (QuebraMensagens)\n"
    "  --pdu           envia em modo PDU (AT+CMGF=0), sem acentos\n"
    "  --acentos       modo PDU mantendo os acentos (UCS-2 quando algum caractere pede)\n"
    "  --concatenar    modo PDU: um texto longo vai como uma mensagem de várias partes\n"
    "                  (no máximo 6); send mostra as referências das partes\n"
    "\n"
    "Comandos:\n"
    "  info                               estado, sinal, operadora e identificação do modem\n"
    "  send NUMERO TEXTO                  envia um SMS e mostra o índice\n"
    "  lot ARQUIVO                        envia um lote (linhas NUMERO|TEXTO)\n"
    "  list todas|lidas|naolidas ARQUIVO  grava as mensagens do modem em ARQUIVO\n"
    "  tray 1|2                           troca a bandeja do SIM (Daruma)\n";

// Adds the line end and flushes at once, so the progress lines of a lot show up as they happen
// even when stdout is a pipe or a file.
void Escrever(std::FILE *saida, const QString &texto)
{
    const QByteArray bytes = texto.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), saida);
    std::fputc('\n', saida);
    std::fflush(saida);
}

// Ends the process with status 1, the same status main returns for a modem failure. std::exit does
// not unwind the stack, so main's modem is not destroyed and its closing calls do not run; for
// that reason Executar makes each of its usage checks before modem.Ativar().
[[noreturn]] void ErroDeUso(const QString &texto)
{
    Escrever(stderr, texto);
    std::fputs(kUso, stderr);
    std::exit(1);
}

// Arguments come from the shell as UTF-8; the modem gets Windows-1252, so a character that
// has no byte there becomes '?' now, as it would when sent.
QString TextoDoModem(const QString &argumento)
{
    return Windows1252::deBytes(Windows1252::paraBytes(argumento));
}

int Inteiro(const QString &opcao, const QString &valor)
{
    // toInt accepts the text only when all of it is a decimal number: "9600" gives 9600, while
    // "9600x" and an empty text end in the usage error. A negative number passes, since no range
    // is checked here.
    bool ok = false;
    const int numero = valor.toInt(&ok);
    if (!ok)
        ErroDeUso(QStringLiteral("Valor inválido para %1: %2").arg(opcao, valor));
    return numero;
}

struct Opcoes
{
    QString modelo;
    QString porta;
    // Empty means the option was not given, which differs from a given 0: Executar then leaves the
    // value that choosing the model has set.
    std::optional<int> baud, timeout, interval;
    bool split = false;
    TOpcoesPdu pdu;
    QStringList comando;
};

// The first argument that is neither an option nor an option's value starts the command, and from
// there on everything belongs to it, even words beginning with "--". Options must therefore come
// before the command: in "send 123 --pdu" the last word is the text to send.
Opcoes LerOpcoes(const QStringList &args)
{
    Opcoes o;
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        // Moves i on to the value, so the loop continues after it, while a still refers to the
        // option and can be named in the error. The next argument is taken whatever it looks like:
        // "--port --split" makes "--split" the port.
        const auto valor = [&]() -> QString {
            if (i + 1 >= args.size())
                ErroDeUso(QStringLiteral("Falta o valor de %1").arg(a));
            return args.at(++i);
        };
        if (!o.comando.isEmpty())
            o.comando << a;
        else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            // Leaves with status 0 before the required options are checked, so --help works alone.
            // After the command has begun it is an ordinary argument.
            std::fputs(kUso, stdout);
            std::exit(0);
        } else if (a == QLatin1String("--model"))
            o.modelo = valor();
        else if (a == QLatin1String("--port"))
            o.porta = valor();
        else if (a == QLatin1String("--baud"))
            o.baud = Inteiro(a, valor());
        else if (a == QLatin1String("--timeout"))
            o.timeout = Inteiro(a, valor());
        else if (a == QLatin1String("--interval"))
            o.interval = Inteiro(a, valor());
        else if (a == QLatin1String("--split"))
            o.split = true;
        else if (a == QLatin1String("--pdu"))
            o.pdu.Pdu = true;
        else if (a == QLatin1String("--acentos"))
            o.pdu.Acentos = true;
        else if (a == QLatin1String("--concatenar"))
            o.pdu.Concatenar = true;
        else if (a.startsWith(QLatin1String("--")))
            ErroDeUso(QStringLiteral("Opção desconhecida: %1").arg(a));
        else
            o.comando << a;
    }
    // Guarantees that the command has at least one element, which Executar relies on when it takes
    // at(0).
    if (o.modelo.isEmpty() || o.porta.isEmpty() || o.comando.isEmpty())
        ErroDeUso(QStringLiteral("Informe --model, --port e o comando."));
    return o;
}

// Needs the port already open. Each line is written before the next value is asked for, so when a
// query raises an error the lines obtained so far have been printed.
void Info(TModemSMS &modem)
{
    Escrever(stdout, ModemSMSTexto::EmLinha(modem.EmLinha()));
    Escrever(stdout, QStringLiteral("Sincronismo Atual: ") + ModemSMSTexto::Sincronismo(modem.Sincronismo()));
    Escrever(stdout, QStringLiteral("Nível de Sinal: ") + ModemSMSTexto::NivelSinal(modem.NivelSinal()));
    Escrever(stdout, QStringLiteral("Operadora: ") + modem.Operadora());
    Escrever(stdout, QStringLiteral("Fabricante: ") + modem.Fabricante());
    Escrever(stdout, QStringLiteral("Modelo modem: ") + modem.ModeloModem());
    Escrever(stdout, QStringLiteral("Firmware: ") + modem.Firmware());
    Escrever(stdout, QStringLiteral("IMEI: ") + modem.IMEI());
    Escrever(stdout, QStringLiteral("IMSI: ") + modem.IMSI());
}

// Works in three stages: check the whole command line, pass the settings to the modem, then open
// the port and run the command. Failures raised as Erro are left to main, which prints them and
// closes the port.
int Executar(TModemSMS &modem, const Opcoes &o)
{
    const std::optional<TModemSMSModelo> modelo = TModemSMS::ModeloPorNome(o.modelo);
    if (!modelo || *modelo == TModemSMSModelo::modNenhum)
        ErroDeUso(QStringLiteral("Modelo inválido: %1").arg(o.modelo));
    const QString &comando = o.comando.at(0);
    const QStringList args = o.comando.mid(1);
    // The count must match exactly, so a text with spaces has to be quoted in the shell: send 123
    // bom dia brings three arguments and is refused.
    const auto exigir = [&](int quantos) {
        if (args.size() != quantos)
            ErroDeUso(QStringLiteral("Número de argumentos errado para %1").arg(comando));
    };
    // Checked before the argument count, and the later branches depend on it: the last else of the
    // count can only be lot or tray, and the last else of the execution only tray.
    static const QStringList conhecidos = {QStringLiteral("info"), QStringLiteral("send"),
                                           QStringLiteral("lot"), QStringLiteral("list"),
                                           QStringLiteral("tray")};
    if (!conhecidos.contains(comando))
        ErroDeUso(QStringLiteral("Comando desconhecido: %1").arg(comando));
    if (comando == QLatin1String("info"))
        exigir(0);
    else if (comando == QLatin1String("send") || comando == QLatin1String("list"))
        exigir(2);
    else
        exigir(1);

    // The model first: choosing it resets the line settings and the model's own.
    modem.SetModelo(*modelo);
    modem.Device().SetPorta(o.porta);
    if (o.baud)
        modem.Device().SetBaud(*o.baud);
    if (o.timeout)
        modem.SetATTimeOut(*o.timeout);
    if (o.interval)
        modem.SetIntervaloEntreMensagens(*o.interval);
    if (o.split)
        modem.SetQuebraMensagens(true);
    // Passed on every run, also when no PDU option was given. The send branch asks modem.ModoPdu()
    // afterwards to decide how the text is converted.
    modem.SetOpcoesPdu(o.pdu);

    // Must be refused here, because the choice of filter further down treats any word other than
    // lidas and naolidas as todas.
    if (comando == QLatin1String("list")) {
        static const QStringList filtros = {QStringLiteral("todas"), QStringLiteral("lidas"),
                                            QStringLiteral("naolidas")};
        if (!filtros.contains(args.at(0)))
            ErroDeUso(QStringLiteral("Filtro inválido: %1").arg(args.at(0)));
    }
    // Same reason: the execution branch takes anything other than "1" as the second tray.
    if (comando == QLatin1String("tray") && args.at(0) != QLatin1String("1") &&
        args.at(0) != QLatin1String("2"))
        ErroDeUso(QStringLiteral("Bandeja inválida: %1").arg(args.at(0)));

    // From here on a failure has to travel as an exception, not through ErroDeUso, so that main
    // still gets to close the port.
    modem.Ativar();

    if (comando == QLatin1String("info")) {
        Info(modem);
    } else if (comando == QLatin1String("send")) {
        QString indice;
        // In PDU mode the text goes as typed: UCS-2 carries any character.
        modem.EnviarMensagem(TextoDoModem(args.at(0)),
                             modem.ModoPdu() ? args.at(1) : TextoDoModem(args.at(1)), indice);
        Escrever(stdout, indice);
    } else if (comando == QLatin1String("lot")) {
        TModemSMSMensagens lote;
        lote.CarregarArquivo(args.at(0));
        // Has to be set before EnviarLote, which runs the whole lot in one call. A call with 2 and
        // 5 prints "2 de 5".
        modem.OnProgresso = [](int atual, int total) {
            Escrever(stdout, QStringLiteral("%1 de %2").arg(atual).arg(total));
        };
        QString indices;
        modem.EnviarLote(lote, indices);
        // Reached only when EnviarLote returns normally; after an error the output has just the
        // progress lines.
        Escrever(stdout, QStringLiteral("Enviadas: ") + indices);
    } else if (comando == QLatin1String("list")) {
        const QString &filtro = args.at(0);
        const TModemSMSFiltro f = filtro == QLatin1String("lidas")      ? TModemSMSFiltro::fltLidas
                                  : filtro == QLatin1String("naolidas") ? TModemSMSFiltro::fltNaoLidas
                                                                        : TModemSMSFiltro::fltTodas;
        modem.ListarMensagens(f, args.at(1));
    } else {
        modem.TrocarBandeja(args.at(0) == QLatin1String("1") ? TModemSMSSimCard::simCard1
                                                             : TModemSMSSimCard::simCard2);
        Escrever(stdout, QStringLiteral("Pronto."));
        Escrever(stdout, modem.UltimaResposta());
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const Opcoes opcoes = LerOpcoes(QCoreApplication::arguments());
    // Declared outside the try block so that it still exists for the closing calls after a
    // failure.
    TModemSMS modem;
    // Stays 1 unless Executar returns, so an Erro caught below gives a failing exit status.
    int status = 1;
    try {
        status = Executar(modem, opcoes);
    } catch (const Erro &erro) {
        Escrever(stderr, erro.mensagem());
    }
    // Whatever happened, the port is given back.
    try {
        // An error while closing is dropped: it neither hides the message already printed nor
        // changes the status. The device's own Desativar, which is noexcept, follows outside the
        // try and so runs even when this call raised.
        modem.Desativar();
    } catch (const Erro &) {
    }
    modem.Device().Desativar();
    return status;
}
