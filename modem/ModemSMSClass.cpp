#include "ModemSMSClass.h"

#include "Windows1252.h"

#include <QSaveFile>

#include <array>

namespace ModemSMSRespostas {

namespace {

enum class TComparacao { Contem, ComecaCom };

struct TPalavraFinal
{
    const char *palavra;
    TComparacao comparacao;
    TFimTrecho fim;
};

// The words that end an exchange, in the order they are looked for: success first, so a
// chunk holding both a prompt and a failure word counts as success. "+CMS ERROR" and
// "+CME ERROR" end in failure through "ERROR".
constexpr std::array<TPalavraFinal, 7> kPalavrasFinais = {{
    {"OK", TComparacao::Contem, TFimTrecho::Sucesso},
    {">", TComparacao::Contem, TFimTrecho::Sucesso},
    {"CONNECT", TComparacao::ComecaCom, TFimTrecho::Sucesso},
    {"ERROR", TComparacao::Contem, TFimTrecho::Falha},
    {"NO CARRIER", TComparacao::Contem, TFimTrecho::Falha},
    {"BUSY", TComparacao::Contem, TFimTrecho::Falha},
    {"NO DIALTONE", TComparacao::Contem, TFimTrecho::Falha},
}};

QString DepoisDosDoisPontos(const QString &texto)
{
    const qsizetype pos = texto.indexOf(QLatin1Char(':'));
    return Aparar(pos < 0 ? texto : texto.mid(pos + 1));
}

} // namespace

TFimTrecho ClassificarTrecho(const QString &trecho)
{
    for (const TPalavraFinal &p : kPalavrasFinais) {
        const QLatin1String palavra(p.palavra);
        const bool achou = p.comparacao == TComparacao::Contem ? trecho.contains(palavra) : trecho.startsWith(palavra);
        if (achou)
            return p.fim;
    }
    return TFimTrecho::Continua;
}

QString Aparar(const QString &texto)
{
    qsizetype inicio = 0;
    qsizetype fim = texto.size();
    while (inicio < fim && texto.at(inicio).unicode() <= u' ')
        ++inicio;
    while (fim > inicio && texto.at(fim - 1).unicode() <= u' ')
        --fim;
    return texto.mid(inicio, fim - inicio);
}

QString AntesDoPrimeiroOK(const QString &resposta)
{
    const qsizetype pos = resposta.indexOf(QLatin1String("OK"));
    return pos < 0 ? QString() : Aparar(resposta.left(pos));
}

QStringList DividirLinhas(const QString &texto)
{
    QStringList linhas;
    qsizetype inicio = 0;
    const qsizetype n = texto.size();
    while (inicio < n) {
        qsizetype fim = inicio;
        while (fim < n && texto.at(fim) != u'\r' && texto.at(fim) != u'\n')
            ++fim;
        linhas.append(texto.mid(inicio, fim - inicio));
        if (fim < n && texto.at(fim) == u'\r' && fim + 1 < n && texto.at(fim + 1) == u'\n')
            ++fim;
        inicio = fim + 1;
    }
    return linhas;
}

QString ExtrairOperadora(const QString &resposta)
{
    const QString valor = AntesDoPrimeiroOK(resposta);
    const qsizetype abre = valor.indexOf(QLatin1Char('"'));
    if (abre < 0)
        return QString();
    const qsizetype fecha = valor.indexOf(QLatin1Char('"'), abre + 1);
    if (fecha < 0)
        return QString();
    return valor.mid(abre + 1, fecha - abre - 1);
}

double ExtrairNivelSinal(const QString &resposta, const QLocale &local)
{
    const QString valor = DepoisDosDoisPontos(AntesDoPrimeiroOK(resposta.toUpper()));
    QLocale leitura = local;
    // Only the decimal separator counts: "17,99" is 17.99 or nothing, never 1799.
    leitura.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double numero = leitura.toDouble(valor, &ok);
    return ok ? numero : 0.0;
}

TModemSMSSincronismo ExtrairSincronismo(const QString &resposta)
{
    const QString estado = DepoisDosDoisPontos(AntesDoPrimeiroOK(resposta));
    if (estado == QLatin1String("0,1"))
        return TModemSMSSincronismo::sinSincronizado;
    if (estado == QLatin1String("0,2"))
        return TModemSMSSincronismo::sinBuscandoRede;
    return TModemSMSSincronismo::sinNaoSincronizado;
}

QString ExtrairIndice(const QString &resposta)
{
    const qsizetype pos = resposta.indexOf(QLatin1String("CMGS:"));
    const QString resto = Aparar(pos < 0 ? resposta.mid(4) : resposta.mid(pos + 5));
    const QString numero = AntesDoPrimeiroOK(resto);
    bool ok = false;
    const int valor = numero.toInt(&ok, 10);
    return ok ? QString::number(valor) : QStringLiteral("-1");
}

QString LimparListagem(const QString &resposta)
{
    QString limpa;
    limpa.reserve(resposta.size());
    for (QChar c : resposta) {
        const char16_t u = c.unicode();
        if (u != 0 && u != 5 && u != 12 && u != 24)
            limpa.append(c);
    }
    return Aparar(limpa);
}

QString IndicadorDeRede(const QString &resposta)
{
    // The six characters of "+CIND:" go in front, the line end and "OK" at the back.
    const qsizetype tamanho = resposta.size();
    const qsizetype quantos = tamanho - 3 - 7 + 1;
    QString valores = quantos > 0 ? Aparar(resposta.mid(6, quantos)) : QString();
    valores.replace(QLatin1Char(','), QLatin1String("\r\n"));
    const QStringList linhas = DividirLinhas(valores);
    if (linhas.size() < 3)
        throw EErroLista(2);
    return linhas.at(2);
}

QString ComandoListagem(TModemSMSFiltro filtro)
{
    switch (filtro) {
    case TModemSMSFiltro::fltLidas: return QStringLiteral("AT+CMGL=\"REC READ\"");
    case TModemSMSFiltro::fltNaoLidas: return QStringLiteral("AT+CMGL=\"REC UNREAD\"");
    case TModemSMSFiltro::fltTodas: break;
    }
    return QStringLiteral("AT+CMGL=\"ALL\"");
}

} // namespace ModemSMSRespostas

using namespace ModemSMSRespostas;

TModemSMSClass::TModemSMSClass(TSerialDevice &device)
    : m_device(device)
{
    // Every new model object starts from the plain line: 9600 8N1 without flow control.
    m_device.RestaurarPadroes();
    m_device.SetTimeOut(10000);
}

TModemSMSClass::~TModemSMSClass() = default;

void TModemSMSClass::Aguardar(int milissegundos)
{
    AguardarComOcioso(milissegundos, m_device.Serial().Ocioso);
}

bool TModemSMSClass::ExecutarComando(const QString &Comando, int TempoLimite)
{
    if (TempoLimite == 0)
        TempoLimite = ATTimeOut;
    UltimaResposta.clear();
    UltimoComando = Comando;
    ATResult = false;

    TSerialPort &serial = m_device.Serial();
    serial.Purgar();
    serial.Enviar(Windows1252::paraBytes(Comando + QLatin1String("\r\n")));
    for (;;) {
        Aguardar(100);
        const QString trecho = Windows1252::deBytes(serial.Receber(TempoLimite));
        // A modem with echo on may send the command back alone; that chunk is no reply.
        if (trecho != Comando)
            UltimaResposta += trecho;
        const TFimTrecho fim = ClassificarTrecho(trecho);
        if (fim == TFimTrecho::Sucesso) {
            ATResult = true;
            break;
        }
        if (fim == TFimTrecho::Falha)
            break;
    }
    UltimaResposta = Aparar(UltimaResposta);
    return ATResult;
}

void TModemSMSClass::Ativar()
{
    if (m_ativo)
        return;
    if (!m_device.Porta().isEmpty())
        m_device.Ativar();
    m_ativo = true;
}

void TModemSMSClass::Desativar()
{
    if (!m_ativo)
        return;
    if (!m_device.Porta().isEmpty())
        m_device.Desativar();
    m_ativo = false;
}

bool TModemSMSClass::EmLinha()
{
    return ExecutarComando(QStringLiteral("AT"));
}

QString TModemSMSClass::Consultar(const QString &comando)
{
    return ExecutarComando(comando) ? AntesDoPrimeiroOK(UltimaResposta) : QString();
}

QString TModemSMSClass::IMEI()
{
    return Consultar(QStringLiteral("AT+CGSN"));
}

QString TModemSMSClass::IMSI()
{
    return Consultar(QStringLiteral("AT+CIMI"));
}

QString TModemSMSClass::Fabricante()
{
    return Consultar(QStringLiteral("AT+CGMI"));
}

QString TModemSMSClass::ModeloModem()
{
    return Consultar(QStringLiteral("AT+CGMM"));
}

QString TModemSMSClass::Firmware()
{
    return Consultar(QStringLiteral("AT+CGMR"));
}

QString TModemSMSClass::Operadora()
{
    return ExecutarComando(QStringLiteral("AT+COPS?")) ? ExtrairOperadora(UltimaResposta) : QString();
}

double TModemSMSClass::NivelSinal()
{
    return ExecutarComando(QStringLiteral("AT+CSQ")) ? ExtrairNivelSinal(UltimaResposta) : 0.0;
}

TModemSMSSincronismo TModemSMSClass::Sincronismo()
{
    return ExecutarComando(QStringLiteral("AT+CREG?")) ? ExtrairSincronismo(UltimaResposta)
                                                       : TModemSMSSincronismo::sinErro;
}

void TModemSMSClass::TrocarBandeja(TModemSMSSimCard)
{
    throw EModemSMSException(QStringLiteral("Dispositivo não possui suporte para a troca de bandejas SimCard."));
}

void TModemSMSClass::EnviarTexto(const QString &Telefone, const QString &Mensagem, QString &Indice)
{
    static const QString kQuebra = QStringLiteral("\r\n");
    if (IntervaloEntreMensagens > 0)
        Aguardar(IntervaloEntreMensagens);

    if (!ExecutarComando(QStringLiteral("AT+CMGF=1")))
        throw EModemSMSException(QStringLiteral("Não foi possível inicializar o envio da mensagem.") + kQuebra
                                 + UltimaResposta);

    bool destinatarioAceito = false;
    try {
        destinatarioAceito = ExecutarComando(QStringLiteral("AT+CMGS=\"") + Telefone + QLatin1Char('"'));
    } catch (const EErro &) {
        // The prompt may still come after the time limit: leave the text entry with ESC,
        // or the next commands would be taken as this message's text and sent with it.
        try {
            m_device.Serial().Enviar(QByteArray(1, '\x1b'));
        } catch (const EErro &) {
        }
        throw;
    }
    if (!destinatarioAceito)
        throw EModemSMSException(QStringLiteral("Falha ao definir o número de telefone do destinatário.") + kQuebra
                                 + UltimaResposta);

    // Ctrl-Z ends the text and ESC cancels it: inside the text either would cut the message
    // and hand the rest to the modem as commands.
    QString texto = Aparar(Mensagem);
    texto.remove(QChar(26));
    texto.remove(QChar(27));
    if (!ExecutarComando(texto + QChar(26)))
        throw EModemSMSException(QStringLiteral("Não foi possível enviar a mensagem de texto.") + kQuebra
                                 + UltimaResposta);

    Indice = ExtrairIndice(UltimaResposta);
    if (Indice == QLatin1String("-1"))
        throw EModemSMSException(QStringLiteral("Indice retornado inválido, mensagem não foi enviada.") + kQuebra
                                 + UltimaResposta);
}

void TModemSMSClass::ListarParaArquivo(TModemSMSFiltro Filtro, const QString &NomeArquivo)
{
    if (!ExecutarComando(ComandoListagem(Filtro)))
        return;
    UltimaResposta = LimparListagem(UltimaResposta);

    // Written aside and put in place at once, so no other writer can mix into the listing.
    QSaveFile arquivo(NomeArquivo);
    if (!arquivo.open(QIODevice::WriteOnly)
        || arquivo.write(Windows1252::paraBytes(UltimaResposta + QLatin1String("\r\n"))) < 0 || !arquivo.commit())
        throw EErro(QStringLiteral("Cannot create file \"%1\". %2").arg(NomeArquivo, arquivo.errorString()));
}

void TModemSMSClass::ListarMensagens(TModemSMSFiltro Filtro, const QString &NomeArquivo)
{
    ListarParaArquivo(Filtro, NomeArquivo);
}
