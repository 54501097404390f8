#include "ModemSMSClass.h"
#include "ModemSMSRecebidas.h"

#include "Pdu.h"

#include "Windows1252.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTime>
#include <QTimeZone>
#include <algorithm>
#include <array>
#include <utility>

namespace ModemSMSRespostas {

namespace {

struct TPalavraFinal
{
    const char *texto;
    bool prefixo; // "+CMS ERROR: n" and "+CME ERROR: n" carry a cause after the words
    TEstadoResposta fim;
    TTipoFalha tipo; // of a failure
};

// The final result lines of an exchange (3GPP TS 27.007 and 27.005, verbose form): the one
// table that says which line ends an exchange, how, and what kind of failure it is.
constexpr std::array<TPalavraFinal, 8> kLinhasFinais = {{
    {"OK", false, TEstadoResposta::Sucesso, TTipoFalha::Componente},
    {"ERROR", false, TEstadoResposta::Falha, TTipoFalha::Erro},
    {"+CMS ERROR:", true, TEstadoResposta::Falha, TTipoFalha::ErroCMS},
    {"+CME ERROR:", true, TEstadoResposta::Falha, TTipoFalha::ErroCME},
    {"NO CARRIER", false, TEstadoResposta::Falha, TTipoFalha::Chamada},
    {"BUSY", false, TEstadoResposta::Falha, TTipoFalha::Chamada},
    {"NO DIALTONE", false, TEstadoResposta::Falha, TTipoFalha::Chamada},
    {"NO ANSWER", false, TEstadoResposta::Falha, TTipoFalha::Chamada},
}};

// Reports that modems send on their own. A line with one of these prefixes is the answer
// only when it names the command that was sent (AT+CSQ is answered by "+CSQ:").
constexpr std::array<const char *, 24> kPrefixosNaoSolicitados = {
    "+CRING:", "+CMTI:", "+CMT:",  "+CDS:",  "+CDSI:",  "+CBM:",   "+CBMI:",   "+CLIP:",
    "+CCWA:",  "+CUSD:", "+CIEV:", "+CGEV:", "+CSQ:",   "+CREG:",  "+CGREG:",  "+CEREG:",
    "^RSSI:",  "^HCSQ:", "^MODE:", "^BOOT:", "^SRVST:", "^SIMST:", "+ZUSIMR:", "+ZDONR:",
};

constexpr QChar kCtrlZ(26);

QString DepoisDosDoisPontos(const QString &texto)
{
    const qsizetype pos = texto.indexOf(QLatin1Char(':'));
    return Aparar(pos < 0 ? texto : texto.mid(pos + 1));
}

// "AT+CREG?" → "+CREG": the name its answers carry.
QString NomeDoComando(const QString &comando)
{
    const QString c = Aparar(comando).toUpper();
    if (!c.startsWith(QLatin1String("AT")))
        return QString();
    qsizetype fim = 2;
    while (fim < c.size() && c.at(fim) != u'=' && c.at(fim) != u'?' && c.at(fim) != u';')
        ++fim;
    return c.mid(2, fim - 2);
}

} // namespace

bool CabecalhoDePdu(const QString &linha)
{
    const QString t = Aparar(linha);
    const bool umCampo = t.startsWith(QLatin1String("+CDS:")) || t.startsWith(QLatin1String("+CBM:"));
    if (!umCampo && !t.startsWith(QLatin1String("+CMT:")))
        return false;
    const QStringList campos = t.mid(5).split(QLatin1Char(','));
    if (campos.size() != (umCampo ? 1 : 2))
        return false;
    bool numero = false;
    Aparar(campos.last()).toInt(&numero);
    return numero;
}

TResultadoFinal LerResultadoFinal(const QString &linha)
{
    const QString t = Aparar(linha);
    for (const TPalavraFinal &f : kLinhasFinais) {
        const QLatin1String texto(f.texto);
        if (!(f.prefixo ? t.startsWith(texto) : t == texto))
            continue;
        TResultadoFinal r{f.fim, f.tipo, -1};
        if (f.prefixo) {
            // A modem set to verbose causes (AT+CMEE=2) gives words: no code then.
            bool ok = false;
            const int causa = Aparar(t.mid(texto.size())).toInt(&ok, 10);
            if (ok && causa >= 0)
                r.Codigo = causa;
        }
        return r;
    }
    return {};
}

TEstadoResposta ResultadoFinal(const QString &linha)
{
    return LerResultadoFinal(linha).Estado;
}

bool NaoSolicitada(const QString &linha, const QString &comando)
{
    const QString t = Aparar(linha);
    if (t == QLatin1String("RING"))
        return true;
    const QString nomeDoComando = NomeDoComando(comando);
    for (const char *prefixo : kPrefixosNaoSolicitados) {
        const QLatin1String p(prefixo);
        if (!t.startsWith(p))
            continue;
        const QString nome = QString(p).chopped(1);
        if (nomeDoComando != nome)
            return true;
        // The registration query answers "n,stat"; the report carries the state alone.
        if (nome.endsWith(QLatin1String("REG")))
            return !t.mid(p.size()).contains(QLatin1Char(','));
        return false;
    }
    return false;
}

TRespostaAT::TRespostaAT(const QString &enviado) : m_enviado(enviado)
{
    if (enviado.endsWith(kCtrlZ)) {
        m_passo = TPasso::Texto;
        m_ecoDoTexto = true;
        return;
    }
    const QString comando = Aparar(enviado).toUpper();
    if (comando.startsWith(QLatin1String("AT+CMGS=")))
        m_passo = TPasso::Destinatario;
    else if (comando.startsWith(QLatin1String("AT+CMGL")) || comando.startsWith(QLatin1String("AT+CMGR")))
        m_passo = TPasso::Listagem;
}

TEstadoResposta TRespostaAT::Receber(const QString &trecho)
{
    for (const QChar c : trecho) {
        if (m_estado != TEstadoResposta::Continua)
            break;
        if (m_ecoDoTexto && ConsumirEco(c))
            continue;
        Anotar(c);
    }
    return m_estado;
}

bool TRespostaAT::ConsumirEco(QChar c)
{
    if (m_posicaoEco < m_enviado.size() && c == m_enviado.at(m_posicaoEco)) {
        if (++m_posicaoEco == m_enviado.size())
            m_ecoDoTexto = false;
        return true;
    }
    if (m_posicaoEco == 0) {
        // The text is trimmed, so its echo starts with a visible character. A LF or a blank
        // left over from the prompt may come first; a modem without echo starts its answer
        // with CR LF.
        if (c != u'\n' && c != u' ')
            m_ecoDoTexto = false;
        return false;
    }
    // Inside the echo the modem shows a new "> " after each CR of the text; the Ctrl-Z
    // at the end is echoed by some modems and not by others.
    if (c == u'\r' || c == u'\n' || c == u'>' || c == u' ')
        return true;
    m_ecoDoTexto = false;
    return false;
}

void TRespostaAT::Anotar(QChar c)
{
    m_bruto += c;
    if (c == u'\n' && m_ultimoFoiCR) {
        // The LF of a CR LF: the line ended at the CR.
        m_ultimoFoiCR = false;
        m_inicioLinha = m_bruto.size();
        return;
    }
    m_ultimoFoiCR = c == u'\r';
    if (c == u'\r' || c == u'\n') {
        FecharLinha();
        m_inicioLinha = m_bruto.size();
        return;
    }
    m_linha += c;
    // The prompt has no line end after it.
    if (m_passo == TPasso::Destinatario && Aparar(m_linha) == QLatin1String(">")) {
        m_prompt = true;
        m_estado = TEstadoResposta::Sucesso;
    }
}

void TRespostaAT::FecharLinha()
{
    const QString linha = Aparar(m_linha);
    m_linha.clear();
    if (m_passo == TPasso::Listagem && m_depoisDeCabecalho) {
        // The line after a +CMGL header is the message's text, whatever it says ("OK" is
        // a common reply to an SMS).
        m_depoisDeCabecalho = false;
        m_valores.append(linha);
        return;
    }
    if (linha.isEmpty())
        return;
    if (std::exchange(m_linhaDePdu, false) && ResultadoFinal(linha) == TEstadoResposta::Continua) {
        // The PDU of a report or message the modem sent on its own in PDU mode.
        m_naoSolicitadas.append(linha);
        return;
    }
    if (m_passo != TPasso::Texto && !m_ecoDoComandoVisto && !m_respostaComecou &&
        linha.compare(Aparar(m_enviado), Qt::CaseInsensitive) == 0) {
        m_ecoDoComandoVisto = true;
        m_bruto.truncate(m_inicioLinha);
        return;
    }
    const TEstadoResposta fim = ResultadoFinal(linha);
    if (fim != TEstadoResposta::Continua) {
        m_final = linha;
        m_estado = fim;
        return;
    }
    if (m_passo == TPasso::Texto && linha == QLatin1String(">")) {
        // The prompt shown again after a CR of the text, by a modem without echo: part of
        // the text entry, like an echo.
        m_bruto.truncate(m_inicioLinha);
        return;
    }
    if (NaoSolicitada(linha, m_enviado)) {
        m_naoSolicitadas.append(linha);
        // The PDU of a report, or the PDU or text of a message handed over, is the next line.
        m_linhaDePdu = CabecalhoDePdu(linha) || linha.startsWith(QLatin1String("+CMT:"));
        return;
    }
    m_respostaComecou = true;
    m_valores.append(linha);
    if (m_passo == TPasso::Listagem)
        m_depoisDeCabecalho = linha.startsWith(QLatin1String("+CMGL:")) || linha.startsWith(QLatin1String("+CMGR:"));
}

QString TRespostaAT::Valor() const
{
    return m_valores.join(QLatin1String("\r\n"));
}

QString TRespostaAT::Resposta() const
{
    return Aparar(m_bruto);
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

QString ExtrairOperadora(const QString &valor)
{
    const qsizetype abre = valor.indexOf(QLatin1Char('"'));
    if (abre < 0)
        return QString();
    const qsizetype fecha = valor.indexOf(QLatin1Char('"'), abre + 1);
    if (fecha < 0)
        return QString();
    return valor.mid(abre + 1, fecha - abre - 1);
}

double ExtrairNivelSinal(const QString &valor)
{
    QString numero = DepoisDosDoisPontos(valor);
    numero.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double nivel = QLocale::c().toDouble(numero, &ok);
    return ok ? nivel : 0.0;
}

TModemSMSSincronismo ExtrairSincronismo(const QString &valor)
{
    const QString estado = DepoisDosDoisPontos(valor);
    if (estado == QLatin1String("0,1"))
        return TModemSMSSincronismo::sinSincronizado;
    if (estado == QLatin1String("0,2"))
        return TModemSMSSincronismo::sinBuscandoRede;
    return TModemSMSSincronismo::sinNaoSincronizado;
}

QString ExtrairIndice(const QStringList &valores)
{
    for (const QString &linha : valores) {
        if (!linha.startsWith(QLatin1String("+CMGS:")))
            continue;
        // "+CMGS: <mr>", with the service centre's time stamp after a comma on some modems.
        QString numero = linha.mid(6);
        const qsizetype virgula = numero.indexOf(QLatin1Char(','));
        if (virgula >= 0)
            numero.truncate(virgula);
        bool ok = false;
        const int valor = Aparar(numero).toInt(&ok, 10);
        return ok ? QString::number(valor) : QStringLiteral("-1");
    }
    return QStringLiteral("-1");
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

QString IndicadorDeRede(const QString &valor)
{
    const QStringList valores = DepoisDosDoisPontos(valor).split(QLatin1Char(','));
    if (valores.size() < 3)
        throw EErroLista(2);
    return Aparar(valores.at(2));
}

QString ComandoListagem(TModemSMSFiltro filtro)
{
    switch (filtro) {
    case TModemSMSFiltro::fltLidas:
        return QStringLiteral("AT+CMGL=\"REC READ\"");
    case TModemSMSFiltro::fltNaoLidas:
        return QStringLiteral("AT+CMGL=\"REC UNREAD\"");
    case TModemSMSFiltro::fltTodas:
        break;
    }
    return QStringLiteral("AT+CMGL=\"ALL\"");
}

namespace {

// The fields of a header line after its "+CMGL:", split at the commas outside double
// quotes (a name or a time stamp may hold commas), without their quotes.
QStringList CamposDoCabecalho(const QString &linha, qsizetype inicio = 6)
{
    QStringList campos;
    QString campo;
    bool entreAspas = false;
    for (QChar c : QStringView(linha).mid(inicio)) {
        if (c == u'"')
            entreAspas = !entreAspas;
        else if (c == u',' && !entreAspas)
            campos.append(Aparar(std::exchange(campo, QString())));
        else
            campo.append(c);
    }
    campos.append(Aparar(campo));
    return campos;
}

// "yy/MM/dd,hh:mm:ss" with the time zone in quarters of an hour after it.
const QRegularExpression &CarimboDeTempo()
{
    static const QRegularExpression re(
        QStringLiteral(R"(^(\d\d)/(\d\d)/(\d\d),(\d\d):(\d\d):(\d\d)([+-]\d+)?$)"));
    return re;
}

QString DataHoraDoCarimbo(const QRegularExpressionMatch &m)
{
    const QDate data(2000 + m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime hora(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!data.isValid() || !hora.isValid())
        return m.captured(0);
    return data.toString(QStringLiteral("dd/MM/yyyy")) + QLatin1Char(' ') +
           hora.toString(QStringLiteral("HH:mm:ss"));
}

TMensagemListada MensagemDoCabecalho(const QString &linha)
{
    const QStringList campos = CamposDoCabecalho(linha);
    TMensagemListada m;
    m.Indice = campos.value(0);
    m.Estado = campos.value(1);
    m.Numero = campos.value(2);
    // After the number: the name (often empty, left out by some modems), then the time
    // stamp, which a stored unsent message does not have.
    for (qsizetype i = 3; i < campos.size(); ++i) {
        const QRegularExpressionMatch carimbo = CarimboDeTempo().match(campos.at(i));
        if (carimbo.hasMatch()) {
            m.DataHora = DataHoraDoCarimbo(carimbo);
            if (i > 3)
                m.Nome = campos.at(3);
            break;
        }
    }
    return m;
}

QString TextoDasLinhas(QStringList linhas)
{
    while (!linhas.isEmpty() && Aparar(linhas.constFirst()).isEmpty())
        linhas.removeFirst();
    while (!linhas.isEmpty() && Aparar(linhas.constLast()).isEmpty())
        linhas.removeLast();
    return linhas.join(QLatin1String("\r\n"));
}

} // namespace

QList<TMensagemListada> LerListagem(const QString &listagem)
{
    QStringList linhas = DividirLinhas(listagem);
    while (!linhas.isEmpty() && Aparar(linhas.constLast()).isEmpty())
        linhas.removeLast();
    // Only the last line can be the final OK: a message may say "OK" too.
    if (!linhas.isEmpty() && ResultadoFinal(linhas.constLast()) == TEstadoResposta::Sucesso)
        linhas.removeLast();

    QList<TMensagemListada> mensagens;
    QStringList texto;
    const auto fechar = [&] {
        if (!mensagens.isEmpty())
            mensagens.last().Mensagem = TextoDasLinhas(std::exchange(texto, QStringList()));
    };
    const QString comando = QStringLiteral("AT+CMGL");
    for (const QString &linha : std::as_const(linhas)) {
        if (Aparar(linha).startsWith(QLatin1String("+CMGL:"))) {
            fechar();
            mensagens.append(MensagemDoCabecalho(Aparar(linha)));
        } else if (mensagens.isEmpty()) {
            continue;
        } else if (texto.isEmpty() || !NaoSolicitada(linha, comando)) {
            // The line after a header is the text whatever it says; a report the modem
            // slipped in later is not part of it.
            texto.append(linha);
        }
    }
    fechar();
    return mensagens;
}

namespace {

// A time stamp of a report as a moment: its time zone is in quarters of an hour.
std::optional<QDateTime> MomentoDoCarimbo(const QString &texto)
{
    const QRegularExpressionMatch m = CarimboDeTempo().match(texto);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate data(2000 + m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime hora(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!data.isValid() || !hora.isValid())
        return std::nullopt;
    const int quartos = m.captured(7).isEmpty() ? 0 : m.captured(7).toInt();
    if (quartos < -96 || quartos > 96)
        return std::nullopt;
    return QDateTime(data, hora, QTimeZone(quartos * 15 * 60));
}

std::optional<int> Inteiro(const QString &texto, int minimo, int maximo)
{
    bool ok = false;
    const int valor = texto.toInt(&ok, 10);
    if (!ok || valor < minimo || valor > maximo)
        return std::nullopt;
    return valor;
}

QString Digitos(const QString &texto)
{
    QString d;
    for (QChar c : texto) {
        if (c.isDigit())
            d += c;
    }
    return d;
}

} // namespace

std::optional<TRelatorioEntrega> LerRelatorio(const QString &linha)
{
    static const QLatin1String prefixo("+CDS:");
    const QString t = Aparar(linha);
    if (!t.startsWith(prefixo))
        return std::nullopt;
    // The time stamps carry a comma inside their quotes; the fields are split outside them.
    QStringList campos = CamposDoCabecalho(t, prefixo.size());
    // A modem that leaves out the recipient and its type drops their commas too.
    if (campos.size() == 5)
        campos = {campos.at(0), campos.at(1), QString(), QString(), campos.at(2), campos.at(3), campos.at(4)};
    if (campos.size() != 7)
        return std::nullopt;
    const auto primeiroOcteto = Inteiro(campos.at(0), 0, 255);
    const auto referencia = Inteiro(campos.at(1), 0, 255);
    const auto status = Inteiro(campos.at(6), 0, 255);
    const auto recebida = MomentoDoCarimbo(campos.at(4));
    const auto momento = MomentoDoCarimbo(campos.at(5));
    if (!primeiroOcteto || !referencia || !status || !recebida || !momento)
        return std::nullopt;
    TRelatorioEntrega r;
    r.Referencia = *referencia;
    r.Numero = campos.at(2);
    r.Recebida = *recebida;
    r.Momento = *momento;
    r.Status = *status;
    return r;
}

TDesfechoEntrega DesfechoDoStatus(int status)
{
    if (status >= 0 && status <= 31)
        return TDesfechoEntrega::Entregue;
    if (status >= 32 && status <= 63)
        return TDesfechoEntrega::Pendente;
    if (status >= 64 && status <= 127)
        return TDesfechoEntrega::NaoEntregue;
    return TDesfechoEntrega::Desconhecido;
}

bool MesmoNumero(const QString &a, const QString &b)
{
    const QString da = Digitos(a);
    const QString db = Digitos(b);
    if (da.isEmpty() || db.isEmpty())
        return false;
    if (da.size() < 8 || db.size() < 8)
        return da == db;
    return da.size() >= db.size() ? da.endsWith(db) : db.endsWith(da);
}

void TColetorRelatorios::Receber(const QString &trecho)
{
    for (QChar c : trecho) {
        if (c != u'\r' && c != u'\n') {
            // A line that never ends is no report; it must not grow without bound.
            if (m_linha.size() < 512)
                m_linha += c;
            continue;
        }
        const QString linha = Aparar(std::exchange(m_linha, QString()));
        if (linha.isEmpty())
            continue;
        if (m_cabecalhoPdu.startsWith(QLatin1String("+CMT:"))) {
            m_cabecalhoPdu.clear();
            if (const auto pdu = Pdu::LerEntrega(linha.toLatin1()))
                m_diretas.append({pdu->Remetente, pdu->Horario, pdu->Texto, pdu->Concatenacao.Referencia,
                                  pdu->Concatenacao.Total, pdu->Concatenacao.Sequencia});
            continue;
        }
        if (!m_cabecalhoTexto.isEmpty()) {
            // The header's fields read as a listing's: "+CMT: <oa>,[<alpha>],<scts>".
            const QString cabecalho = std::exchange(m_cabecalhoTexto, QString());
            const QList<ModemSMSRecebidas::TRecebida> lida = ModemSMSRecebidas::DaListagemTexto(
                QStringLiteral("+CMGL: 0,\"REC UNREAD\",") + Aparar(cabecalho.mid(5)) + QStringLiteral("\r\n") +
                linha + QStringLiteral("\r\nOK"));
            if (!lida.isEmpty() && !lida.first().Numero.isEmpty())
                m_diretas.append({lida.first().Numero, lida.first().Horario, lida.first().Texto});
            continue;
        }
        if (linha.startsWith(QLatin1String("+CMTI:"))) {
            bool numero = false;
            const QString indice = Aparar(linha.mid(linha.lastIndexOf(QLatin1Char(',')) + 1));
            if (indice.toInt(&numero) >= 0 && numero)
                m_anunciadas.append(indice);
            continue;
        }
        if (linha.startsWith(QLatin1String("+CMT:")) && !CabecalhoDePdu(linha)) {
            m_cabecalhoTexto = linha;
            continue;
        }
        if (m_cabecalhoPdu.startsWith(QLatin1String("+CDS:"))) {
            // In PDU mode the report is the line after "+CDS: <length>".
            m_cabecalhoPdu.clear();
            if (const auto relatorio = Pdu::LerRelatorio(linha.toLatin1()))
                m_pendentes.append(*relatorio);
            else
                m_ilegiveis.append(QStringLiteral("+CDS: ") + linha);
            continue;
        }
        m_cabecalhoPdu = CabecalhoDePdu(linha) ? linha : QString();
        if (!m_cabecalhoPdu.isEmpty() || !linha.startsWith(QLatin1String("+CDS:")))
            continue;
        if (const auto relatorio = LerRelatorio(linha))
            m_pendentes.append(*relatorio);
        else
            m_ilegiveis.append(linha);
    }
}

QList<TRelatorioEntrega> TColetorRelatorios::Tomar()
{
    return std::exchange(m_pendentes, {});
}

QStringList TColetorRelatorios::TomarIlegiveis()
{
    return std::exchange(m_ilegiveis, {});
}

QStringList TColetorRelatorios::TomarAnunciadas()
{
    return std::exchange(m_anunciadas, {});
}

QList<TChegada> TColetorRelatorios::TomarDiretas()
{
    return std::exchange(m_diretas, {});
}

} // namespace ModemSMSRespostas

using namespace ModemSMSRespostas;

TModemSMSClass::TModemSMSClass(TSerialDevice &device) : m_device(device)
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

bool TModemSMSClass::ExecutarComando(const QString &Comando, int TempoLimite, int TempoTotal)
{
    if (TempoLimite == 0)
        TempoLimite = ATTimeOut;
    if (TempoTotal == 0)
        TempoTotal = 4 * std::max(TempoLimite, 0);
    UltimaResposta.clear();
    UltimoComando = Comando;
    ATResult = false;
    m_valores.clear();
    m_final = {};

    TSerialPort &serial = m_device.Serial();
    // The echo comes back as the bytes went out, so it is compared with those.
    const QByteArray bytes = Windows1252::paraBytes(Comando);
    TRespostaAT resposta(Windows1252::deBytes(bytes));
    const auto guardar = [&] {
        UltimaResposta = resposta.Resposta();
        m_valores = resposta.Valores();
    };
    try {
        if (!m_respostaTardia.hasExpired())
            DescartarRespostaTardia();
        // The reports that came since the last exchange would go with the purge.
        ColherPendentes();
        serial.Purgar();
        serial.Enviar(bytes + "\r\n");

        // Each wait lasts at most the time limit; the whole exchange at most four times it, so
        // that a modem sending report after report cannot hold the operation forever.
        QDeadlineTimer prazo(std::max<qint64>(TempoTotal, 0));
        while (resposta.Estado() == TEstadoResposta::Continua) {
            const qint64 resta = prazo.remainingTime();
            if (resta <= 0)
                throw ESerialError(ESerialError::TimeoutOperacao, ESerialError::TextoTempoEsgotado);
            const QString texto =
                Windows1252::deBytes(serial.Receber(static_cast<int>(std::min<qint64>(TempoLimite, resta))));
            m_coletor.Receber(texto);
            resposta.Receber(texto);
        }
    } catch (const EModemSMSException &e) {
        // The port's failure or the time-out ended the exchange: it is its final word.
        guardar();
        m_final = {TEstadoResposta::Falha, e.Falha().Tipo, e.Falha().Codigo};
        throw;
    }
    guardar();
    m_final = LerResultadoFinal(resposta.LinhaFinal());
    ATResult = resposta.Estado() == TEstadoResposta::Sucesso;
    return ATResult;
}

EModemSMSException TModemSMSClass::Recusa(const QString &mensagem, TEtapaEnvio etapa) const
{
    return EModemSMSException(mensagem, {etapa, m_final.Tipo, m_final.Codigo});
}

void TModemSMSClass::ColherPendentes()
{
    if (!m_device.Ativo())
        return;
    try {
        m_coletor.Receber(Windows1252::deBytes(m_device.Serial().LerDisponivel()));
    } catch (const EModemSMSException &) {
        // a port in trouble says so at the next exchange
    }
}

bool TModemSMSClass::PedirRelatorios()
{
    // Short limits: a modem that stays silent must not hold the activation long.
    const int limite = std::min(ATTimeOut, 3000);
    try {
        // First octet 49: SMS-SUBMIT, relative validity (167: one day) and the status
        // report request. Routing 2,1,0,1,0: new messages announced as +CMTI, reports sent
        // at once as +CDS.
        return ExecutarComando(QStringLiteral("AT+CMGF=1"), limite) &&
               ExecutarComando(QStringLiteral("AT+CSMP=49,167,0,0"), limite) &&
               ExecutarComando(QStringLiteral("AT+CNMI=2,1,0,1,0"), limite);
    } catch (const EModemSMSException &) {
        return false;
    }
}

QStringList TModemSMSClass::TomarAnunciadas(bool lerPorta)
{
    if (lerPorta)
        ColherPendentes();
    return m_coletor.TomarAnunciadas();
}

QList<TRelatorioEntrega> TModemSMSClass::TomarRelatorios(bool lerPorta)
{
    if (lerPorta)
        ColherPendentes();
    return m_coletor.Tomar();
}

void TModemSMSClass::Ativar()
{
    if (m_ativo)
        return;
    if (m_device.Porta().isEmpty())
        throw EModemSMSException(QStringLiteral("Porta não definida."));
    m_device.Ativar();
    m_ativo = true;
}

void TModemSMSClass::Desativar()
{
    if (!m_ativo)
        return;
    m_device.Desativar();
    m_ativo = false;
}

bool TModemSMSClass::EmLinha()
{
    return ExecutarComando(QStringLiteral("AT"));
}

QString TModemSMSClass::Consultar(const QString &comando)
{
    return ExecutarComando(comando) ? m_valores.join(QLatin1String("\r\n")) : QString();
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
    return ExtrairOperadora(Consultar(QStringLiteral("AT+COPS?")));
}

double TModemSMSClass::NivelSinal()
{
    return ExtrairNivelSinal(Consultar(QStringLiteral("AT+CSQ")));
}

TModemSMSSincronismo TModemSMSClass::Sincronismo()
{
    return ExecutarComando(QStringLiteral("AT+CREG?"))
               ? ExtrairSincronismo(m_valores.join(QLatin1String("\r\n")))
               : TModemSMSSincronismo::sinErro;
}

void TModemSMSClass::TrocarBandeja(TModemSMSSimCard)
{
    throw EModemSMSException(
        QStringLiteral("Dispositivo não possui suporte para a troca de bandejas SimCard."));
}

void TModemSMSClass::ValidarTelefone(const QString &Telefone)
{
    static const QRegularExpression numero(QStringLiteral("^\\+?[0-9]+$"));
    if (!numero.match(Telefone).hasMatch())
        throw EModemSMSException(QStringLiteral("Número de telefone inválido: \"%1\".\r\n"
                                                "Informe somente dígitos, com um \"+\" opcional no início.")
                                     .arg(Telefone));
}

void TModemSMSClass::CancelarTexto()
{
    try {
        m_device.Serial().Enviar(QByteArray(1, '\x1b'));
    } catch (const EModemSMSException &) {
    }
}

void TModemSMSClass::DescartarRespostaTardia()
{
    const QDeadlineTimer prazo = std::exchange(m_respostaTardia, QDeadlineTimer());
    TSerialPort &serial = m_device.Serial();
    QString recebido;
    while (!prazo.hasExpired()) {
        try {
            recebido += Windows1252::deBytes(
                serial.Receber(static_cast<int>(std::clamp<qint64>(prazo.remainingTime(), 1, 1000))));
        } catch (const ESerialError &e) {
            if (e.Codigo() != ESerialError::TimeoutOperacao)
                throw;
            continue;
        }
        // Only whole lines: the last one may still be arriving.
        const QStringList linhas = DividirLinhas(recebido.left(recebido.lastIndexOf(QLatin1Char('\n')) + 1));
        for (const QString &linha : linhas)
            if (ResultadoFinal(linha) != TEstadoResposta::Continua) {
                // A delivery report may have come with the late answer.
                m_coletor.Receber(recebido);
                return;
            }
    }
    m_coletor.Receber(recebido);
}

void TModemSMSClass::EnviarTexto(const QString &Telefone, const QString &Mensagem, QString &Indice)
{
    ValidarTelefone(Telefone);
    if (IntervaloEntreMensagens > 0)
        Aguardar(IntervaloEntreMensagens);

    NaEtapa(TEtapaEnvio::Preparacao, [&] {
        if (!ExecutarComando(QStringLiteral("AT+CMGF=1")))
            throw Recusa(QStringLiteral("Não foi possível inicializar o envio da mensagem.\r\n") + UltimaResposta);
    });

    // Ctrl-Z ends the text and ESC cancels it: inside the text either would cut the message
    // and hand the rest to the modem as commands.
    QString texto = Aparar(Mensagem);
    texto.remove(QChar(26));
    texto.remove(QChar(27));
    Indice = EnviarAposPrompt(QStringLiteral("AT+CMGS=\"") + Telefone + QLatin1Char('"'), texto);
}

QString TModemSMSClass::EnviarAposPrompt(const QString &comando, const QString &corpo)
{
    static const QString kQuebra = QStringLiteral("\r\n");
    // Whenever this step ends without the prompt (a refusal, a call's NO CARRIER, silence)
    // the modem may still be in the text entry or enter it late: ESC leaves it, or the next
    // commands would be taken as this message's text and sent with it.
    NaEtapa(TEtapaEnvio::Destinatario, [&] {
        bool destinatarioAceito = false;
        try {
            destinatarioAceito = ExecutarComando(comando);
        } catch (const EModemSMSException &) {
            CancelarTexto();
            throw;
        }
        if (!destinatarioAceito) {
            CancelarTexto();
            throw Recusa(QStringLiteral("Falha ao definir o número de telefone do destinatário.") + kQuebra +
                         UltimaResposta);
        }
        if (AntesDoTexto) {
            try {
                AntesDoTexto();
            } catch (...) {
                CancelarTexto();
                throw;
            }
        }
    });

    // From here on the network may take the message whatever the modem answers, or if it
    // answers too late: every error says so by its stage.
    return NaEtapa(TEtapaEnvio::Texto, [&] {
        bool aceito = false;
        try {
            aceito = ExecutarComando(corpo + QChar(26), TextoTimeOut, TextoTimeOut);
        } catch (const EModemSMSException &e) {
            // The network may still answer: its answer is awaited (as long again) before the
            // next command.
            if (e.Falha().Tipo == TTipoFalha::TempoEsgotado)
                m_respostaTardia.setRemainingTime(std::max(TextoTimeOut, 0));
            throw;
        }
        if (!aceito)
            throw Recusa(QStringLiteral("Não foi possível enviar a mensagem de texto.") + kQuebra + UltimaResposta);

        const QString indice = ExtrairIndice(m_valores);
        if (indice == QLatin1String("-1"))
            throw EModemSMSException(QStringLiteral("Indice retornado inválido, mensagem não foi enviada.") +
                                         kQuebra + UltimaResposta,
                                     {TEtapaEnvio::Texto, TTipoFalha::Resposta, -1});
        ++TextosAceitos;
        return indice;
    });
}

qint64 TModemSMSClass::EnvioMaisLongo() const
{
    // The pause, the late answer to an earlier text read first, AT (on line), AT+CMGF=1 and
    // AT+CMGS, each at most four times ATTimeOut, then the text.
    return qint64(std::max(IntervaloEntreMensagens, 0)) + 3 * 4 * qint64(std::max(ATTimeOut, 0)) +
           2 * qint64(std::max(TextoTimeOut, 0));
}

void TModemSMSClass::ListarParaArquivo(TModemSMSFiltro Filtro, const QString &NomeArquivo)
{
    // Only a listing that reached its final OK is written: a refused or cut one would
    // replace the file with part of the messages (and the unread ones are marked read).
    bool completa = false;
    try {
        completa = ExecutarComando(ComandoListagem(Filtro));
    } catch (const ESerialError &e) {
        if (e.Codigo() != ESerialError::TimeoutOperacao)
            throw;
    }
    if (!completa)
        throw Recusa(QStringLiteral("Não foi possível ler as mensagens do SimCard.\r\n") + UltimaResposta);
    UltimaResposta = LimparListagem(UltimaResposta);

    // Written aside and put in place at once, so no other writer can mix into the listing.
    // The numbers and texts of the SIM are its owner's alone to read (0600).
    QSaveFile arquivo(NomeArquivo);
    if (!arquivo.open(QIODevice::WriteOnly) ||
        !arquivo.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        arquivo.write(Windows1252::paraBytes(UltimaResposta + QLatin1String("\r\n"))) < 0 ||
        !arquivo.commit())
        throw Erro(QStringLiteral("Não foi possível criar o arquivo \"%1\". %2")
                        .arg(NomeArquivo, arquivo.errorString()));
}

void TModemSMSClass::ListarMensagens(TModemSMSFiltro Filtro, const QString &NomeArquivo)
{
    // The listing is read in text mode; a modem just switched on is in PDU mode, where the
    // text filters of AT+CMGL are refused.
    if (!ExecutarComando(QStringLiteral("AT+CMGF=1")))
        throw Recusa(QStringLiteral("Não foi possível inicializar o envio da mensagem.\r\n") + UltimaResposta);
    ListarParaArquivo(Filtro, NomeArquivo);
}
