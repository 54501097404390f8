#pragma once

#include "ModemSMSErro.h"
#include "RegrasTexto.h"
#include "SerialDevice.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

enum class TModemSMSModelo { modNenhum, modDaruma, modZTE, modGenerico };
enum class TModemSMSSimCard { simCard1, simCard2 };
enum class TModemSMSFiltro { fltTodas, fltLidas, fltNaoLidas };
enum class TModemSMSSincronismo { sinErro, sinSincronizado, sinNaoSincronizado, sinBuscandoRede };

// Reading the modem's replies. Pure functions, so that each rule can be checked on its own.
namespace ModemSMSRespostas {

enum class TEstadoResposta { Continua, Sucesso, Falha };

// A line read as the end of an exchange.
struct TResultadoFinal
{
    TEstadoResposta Estado = TEstadoResposta::Continua;
    // For Falha: the kind of the final line and its cause (the number after "+CMS ERROR:" or
    // "+CME ERROR:"; -1 when there is none, or words in its place).
    TTipoFalha Tipo = TTipoFalha::Componente;
    int Codigo = -1;

    bool operator==(const TResultadoFinal &) const = default;
};

// Whether a whole line (blanks around it ignored) is a final result line, and which: Sucesso,
// Falha with its kind and code, or Continua when the line ends nothing.
TResultadoFinal LerResultadoFinal(const QString &linha);
TEstadoResposta ResultadoFinal(const QString &linha);

// A line the modem sends on its own (a call, a new message, a network or signal report),
// as opposed to an answer to `comando`.
bool NaoSolicitada(const QString &linha, const QString &comando);

// In PDU mode "+CDS: <length>", "+CMT: [<alpha>],<length>" and "+CBM: <length>" announce
// that the next line is the PDU of what they report.
bool CabecalhoDePdu(const QString &linha);

// One AT exchange as the modem answers it: the bytes that arrive (in any pieces) are split
// into complete lines, the echo of what was sent is dropped, unsolicited lines are set
// apart, and the exchange ends at a final result line, or at the "> " prompt for AT+CMGS.
// `enviado` is what went to the modem without its line end: a command, or an SMS text
// ended by Ctrl-Z (its echo may hold a new "> " after each CR of the text).
class TRespostaAT
{
public:
    explicit TRespostaAT(const QString &enviado);

    // Takes the next piece of the reply; returns the state after it. Once the exchange has
    // ended, further text is ignored.
    TEstadoResposta Receber(const QString &trecho);

    TEstadoResposta Estado() const { return m_estado; }
    // The AT+CMGS step ended at the prompt.
    bool Prompt() const { return m_prompt; }
    // The answer's own lines: no echo, no blank line, no unsolicited line, no final line.
    const QStringList &Valores() const { return m_valores; }
    // The value lines joined by CR LF.
    QString Valor() const;
    const QStringList &NaoSolicitadas() const { return m_naoSolicitadas; }
    const QString &LinhaFinal() const { return m_final; }
    // What the modem said apart from the echo, trimmed.
    QString Resposta() const;

private:
    enum class TPasso { Comando, Destinatario, Texto, Listagem };

    bool ConsumirEco(QChar c);
    void Anotar(QChar c);
    void FecharLinha();

    TPasso m_passo = TPasso::Comando;
    QString m_enviado;
    TEstadoResposta m_estado = TEstadoResposta::Continua;
    bool m_prompt = false;
    // Echo of an SMS text, matched character by character while it lasts.
    bool m_ecoDoTexto = false;
    qsizetype m_posicaoEco = 0;
    // Echo of a command: a whole line equal to it, before any answer line.
    bool m_ecoDoComandoVisto = false;
    bool m_respostaComecou = false;
    bool m_depoisDeCabecalho = false; // the previous line was a +CMGL or +CMGR header
    bool m_linhaDePdu = false;        // the previous line announced a PDU on the next
    QString m_bruto;
    qsizetype m_inicioLinha = 0;
    QString m_linha;
    bool m_ultimoFoiCR = false;
    QStringList m_valores;
    QStringList m_naoSolicitadas;
    QString m_final;
};

// Removes leading and trailing blanks and control characters.
using RegrasTexto::Aparar;

// Lines of a text broken at CR, LF or CR LF; a final line end adds no empty line.
QStringList DividirLinhas(const QString &texto);

// Readers of the value lines of the queries.
QString ExtrairOperadora(const QString &valor);
// The modem gives the signal as "+CSQ: rssi,ber"; its comma is the decimal separator,
// whatever the system's, so "17,99" reads as 17.99. 0 when unreadable.
double ExtrairNivelSinal(const QString &valor);
TModemSMSSincronismo ExtrairSincronismo(const QString &valor);
// Message reference of the "+CMGS:" value line as decimal text, "-1" when there is none.
QString ExtrairIndice(const QStringList &valores);
// Listing as written to the file: the NUL, ENQ, FF and CAN characters dropped, trimmed.
QString LimparListagem(const QString &resposta);
// Third indicator of an AT+CIND? answer ("1" once the SIM has registered); raises the list
// index error when the answer holds fewer than three values.
QString IndicadorDeRede(const QString &valor);

QString ComandoListagem(TModemSMSFiltro filtro);

// One message of a text-mode listing.
struct TMensagemListada
{
    QString Indice;   // its place in the modem's store
    QString Estado;   // "REC READ", "REC UNREAD", "STO SENT", ...
    QString Numero;   // the sender (or the destination of a stored message)
    QString Nome;     // the phonebook name the modem gives for the number, if any
    QString DataHora; // the service centre's time stamp as "dd/MM/yyyy HH:mm:ss", as the modem
                      // wrote it when it has another form, empty when there is none
    QString Mensagem; // the text, its lines joined by CR LF

    bool operator==(const TMensagemListada &) const = default;
};

// The messages of a listing as the modem answered AT+CMGL in text mode (the listing file's
// text): each "+CMGL:" header with the lines after it up to the next header as its text.
// What comes before the first header and the final OK are not messages; blank lines around
// a text are dropped.
QList<TMensagemListada> LerListagem(const QString &listagem);

// A status report of a sent SMS as a text-mode modem routes it (AT+CNMI with ds=1):
// "+CDS: <fo>,<mr>,[<ra>],[<tora>],<scts>,<dt>,<st>" (3GPP TS 27.005).
struct TRelatorioEntrega
{
    int Referencia = -1; // mr: the reference the modem gave at AT+CMGS
    QString Numero;      // ra: the recipient as the network writes it (may be empty)
    QDateTime Recebida;  // scts: when the service centre took the SMS
    QDateTime Momento;   // dt: when it was delivered, or the network's last word on it
    int Status = -1;     // st: the TP-Status of 3GPP TS 23.040

    bool operator==(const TRelatorioEntrega &) const = default;
};

// What a TP-Status says about the SMS.
enum class TDesfechoEntrega {
    Entregue,    // 0-31: the phone received it
    Pendente,    // 32-63: the network still tries
    NaoEntregue, // 64-127: the network gave it up
    Desconhecido // any other value
};

// The report of one "+CDS:" line; nothing when the line is not one a modem could send.
std::optional<TRelatorioEntrega> LerRelatorio(const QString &linha);
TDesfechoEntrega DesfechoDoStatus(int status);
// Whether two forms of a number name the same line: the same digits once the shorter is
// compared with the end of the longer (a network writes +55 and the area code; the modem got
// the national digits). Numbers of fewer than eight digits match only when equal.
bool MesmoNumero(const QString &a, const QString &b);

// A message that the modem handed over on its own with "+CMT:" (in PDU mode one part of a long
// message is one such message, with its concatenation header; a text-mode modem shows none).
struct TChegada
{
    QString Numero;
    QDateTime Horario;
    QString Texto;
    // Of a part of a long message (Total > 1): the concatenation reference, the count of parts
    // and this one's place (from 1), as Pdu::TConcatenacao reads them.
    int Referencia = -1;
    int Total = 0;
    int Sequencia = 0;

    bool operator==(const TChegada &) const = default;
};

// Picks the "+CDS:" lines (in PDU mode: the PDU line after "+CDS: <length>") out of whatever
// the modem sends, in pieces of any size: the
// reports readable in them wait in Pendentes, the lines that cannot be read in Ilegiveis.
// It also keeps what the modem says of the SMS that arrive: the SIM slot of each
// "+CMTI: <mem>,<index>" and the message of each "+CMT:" (its PDU on the next line in PDU mode;
// in text mode its sender and time stamp, the text on the next line).
class TColetorRelatorios
{
public:
    void Receber(const QString &trecho);
    // The reports and unreadable lines gathered so far; both lists start empty again.
    QList<TRelatorioEntrega> Tomar();
    QStringList TomarIlegiveis();
    // The slots announced and the messages handed over whole, as Tomar.
    QStringList TomarAnunciadas();
    QList<TChegada> TomarDiretas();

private:
    QString m_linha;
    QString m_cabecalhoPdu; // the "+CDS: <length>" (or +CMT, +CBM) whose PDU comes next
    QString m_cabecalhoTexto; // a text-mode "+CMT:" whose text comes next
    QList<TRelatorioEntrega> m_pendentes;
    QStringList m_ilegiveis;
    QStringList m_anunciadas;
    QList<TChegada> m_diretas;
};

} // namespace ModemSMSRespostas

// The generic GSM modem in text mode; the vendor variants derive from it.
class TModemSMSClass
{
public:
    explicit TModemSMSClass(TSerialDevice &device);
    virtual ~TModemSMSClass();
    TModemSMSClass(const TModemSMSClass &) = delete;
    TModemSMSClass &operator=(const TModemSMSClass &) = delete;

    bool RecebeConfirmacao = false;
    TModemSMSSimCard SimCard = TModemSMSSimCard::simCard1;
    bool QuebraMensagens = false;
    int ATTimeOut = 10000;
    // The wait for the answer to a text (after Ctrl-Z): networks take far longer to accept an
    // SMS than a modem takes to answer a command.
    int TextoTimeOut = 60000;
    int IntervaloEntreMensagens = 0;
    QString UltimaResposta;
    QString UltimoComando;
    bool ATResult = false;
    // Called at the prompt of each SMS, just before its text (or PDU) goes to the modem. An
    // exception it throws leaves the text entry (ESC) and reaches the caller as it is: the
    // modem got nothing of that SMS.
    std::function<void()> AntesDoTexto;
    // The SMS the modem accepted (gave a reference for) since the owner last set it to 0: its
    // owner does so before each message, so that a message cut between its SMS tells how many
    // of them went.
    int TextosAceitos = 0;

    TSerialDevice &Device() const { return m_device; }
    // The longest a successful or failed EnviarTexto can take, in milliseconds.
    qint64 EnvioMaisLongo() const;
    bool Ativo() const { return m_ativo; }
    int BandejasSimCard() const { return m_bandejasSimCard; }

    // One command and its reply; 0 as the limit means ATTimeOut. Each wait for bytes lasts
    // at most the limit, the whole exchange at most `TempoTotal` (0: four times the limit).
    // Returns ATResult.
    bool ExecutarComando(const QString &Comando, int TempoLimite = 0, int TempoTotal = 0);
    // The answer lines of the last exchange (see ModemSMSRespostas::TRespostaAT::Valores).
    const QStringList &Valores() const { return m_valores; }
    // The error of a refusal in the last exchange: `mensagem`, the kind and the code of the
    // final line, the stage given.
    EModemSMSException Recusa(const QString &mensagem, TEtapaEnvio etapa = TEtapaEnvio::Nenhuma) const;

    // Refuses a destination that is not digits with an optional leading "+": the number
    // goes inside the AT+CMGS line, where a quote or a semicolon would add commands.
    static void ValidarTelefone(const QString &Telefone);

    virtual void Ativar();
    virtual void Desativar();
    virtual bool EmLinha();
    virtual QString IMEI();
    virtual QString IMSI();
    virtual double NivelSinal();
    virtual QString Operadora();
    virtual QString Fabricante();
    virtual QString ModeloModem();
    virtual QString Firmware();
    virtual TModemSMSSincronismo Sincronismo();
    virtual void TrocarBandeja(TModemSMSSimCard ASimCard);
    virtual void EnviarTexto(const QString &Telefone, const QString &Mensagem, QString &Indice);
    virtual void ListarMensagens(TModemSMSFiltro Filtro, const QString &NomeArquivo);

    // PDU mode (AT+CMGF=0), where a text goes as SMS-SUBMIT PDUs (Pdu.h). Returns whether
    // the modem took it; one that refuses stays in text mode.
    bool AtivarModoPdu();
    bool ModoPdu() const { return m_modoPdu; }
    void DesligarModoPdu() { m_modoPdu = false; }
    // Sends the PDUs of one message (hex, service centre field first) in order: AT+CMGF=0,
    // then AT+CMGS=<length>, the PDU and Ctrl-Z for each. Returns the parts' references; once
    // a part was handed over, any error carries the text stage.
    QStringList EnviarPdus(const QString &Telefone, const QList<QByteArray> &Pdus);

    // Asks the modem for a status report of every SMS (AT+CSMP with the report bit of the
    // first octet) routed as "+CDS:" lines (AT+CNMI). Returns whether it agreed to both; a
    // modem that refuses or does not answer works on without reports.
    bool PedirRelatorios();
    // The status reports the modem has sent so far (read also between and during exchanges),
    // with `lerPorta` after a look at the bytes waiting on the port; each is handed over once.
    QList<ModemSMSRespostas::TRelatorioEntrega> TomarRelatorios(bool lerPorta = true);
    // The "+CDS:" lines that could not be read since the last call.
    QStringList TomarRelatoriosIlegiveis() { return m_coletor.TomarIlegiveis(); }
    // The SIM slots announced by "+CMTI:" and the messages handed over by "+CMT:" since the
    // last call, as TomarRelatorios.
    QStringList TomarAnunciadas(bool lerPorta = true);
    QList<ModemSMSRespostas::TChegada> TomarDiretas() { return m_coletor.TomarDiretas(); }

protected:
    void Aguardar(int milissegundos);
    QString Consultar(const QString &comando);
    // The generic listing: AT+CMGL for the filter, then the file when the modem agreed.
    void ListarParaArquivo(TModemSMSFiltro Filtro, const QString &NomeArquivo);
    // Leaves the SMS text entry (ESC), in case the modem is in it or is about to enter it.
    void CancelarTexto();
    // The AT+CMGS step (`comando`: AT+CMGS="number" or AT+CMGS=<length>) and, after its
    // prompt, `corpo` ended by Ctrl-Z. Returns the reference the modem gave.
    QString EnviarAposPrompt(const QString &comando, const QString &corpo);
    // Reads and drops the answer to a text that came too late, so that it is not taken for
    // the answer to the next command.
    void DescartarRespostaTardia();

    bool m_ativo = false;
    bool m_modoPdu = false;
    // Until when the answer to a text that ran out of time may still arrive (expired: none).
    QDeadlineTimer m_respostaTardia;
    QStringList m_valores;
    ModemSMSRespostas::TResultadoFinal m_final;
    int m_bandejasSimCard = 1;

private:
    // Reads what waits on the port without waiting, for the reports in it.
    void ColherPendentes();

    TSerialDevice &m_device;
    ModemSMSRespostas::TColetorRelatorios m_coletor;
};
