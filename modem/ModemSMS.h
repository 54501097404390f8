#pragma once

#include "ModemSMSClass.h"
#include "ModemSMSRecebidas.h"
#include "ReferenciaConcatenada.h"
#include "SerialDevice.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One message of a lot.
class TModemSMSMensagem
{
public:
    QString Mensagem;
    QString Numero;
};

// A lot of messages; owns its entries.
class TModemSMSMensagens
{
public:
    TModemSMSMensagem &Novo();
    TModemSMSMensagem &Items(int indice);
    const TModemSMSMensagem &Items(int indice) const;
    int Count() const { return static_cast<int>(m_itens.size()); }
    void Clear() { m_itens.clear(); }

    // Loads a lot file: one message a line, the number, "|", the text (Windows-1252).
    // Lines that do not split into exactly those two parts are skipped.
    void CarregarArquivo(const QString &NomeArquivo);

private:
    std::vector<std::unique_ptr<TModemSMSMensagem>> m_itens;
};

using TModemSMSProgresso = std::function<void(int AAtual, int ATotal)>;

// Who follows a lot message by message (each member may be empty). Indices count from 0.
struct TAcompanhamentoLote
{
    // Before each message: false ends the lot there, with nothing more sent.
    std::function<bool(int indice)> Continuar;
    // At the prompt, just before the message's text goes to the modem (before each SMS of a
    // message that goes in several): an exception ends the lot with nothing of the message
    // handed over, and reaches the caller as it is.
    std::function<void(int indice)> AntesDoTexto;
    // The modem accepted the message and gave this reference.
    std::function<void(int indice, const QString &referencia)> Enviada;
};

namespace ModemSMSTexto {

// The refusal of a text longer than one SMS holds (without splitting).
inline const QString TextoLongoDemais =
    QStringLiteral("A quantidade máxima permitida de caracteres por mensagem de texto é de 160 caractes.");
// The same for a text that keeps its accents and so goes in 70-character SMS.
inline const QString TextoAcentuadoLongoDemais =
    QStringLiteral("A quantidade máxima permitida de caracteres por mensagem de texto com acentos é de 70 "
                   "caracteres.");


// Breaks `texto` into pieces of at most `largura` characters, after the last separator
// inside each window (or hard at the width), joined by CR LF.
QString QuebrarTexto(const QString &texto, int largura = 160, QChar separador = QLatin1Char(' '));

// The SMS a long text becomes: the wrapped pieces, also broken at the text's own line ends;
// pieces that are blank once trimmed are left out.
QStringList PartesDaMensagem(const QString &texto, int largura = 160);

// The words the operator reads for the on-line state and the synchronisation.
QString EmLinha(bool emLinha);
// The signal level as the operator reads it, with the decimal separator of `local`.
QString NivelSinal(double nivel, const QLocale &local = QLocale());
QString Sincronismo(TModemSMSSincronismo s);

} // namespace ModemSMSTexto

// How texts go in PDU mode (settings Mensagens/Acentos, Mensagens/Concatenar,
// Mensagens/MaximoPartes). Either of the first two asks for PDU mode.
struct TOpcoesPdu
{
    // Accents kept: GSM 7-bit when every character fits, else UCS-2. Otherwise they are
    // removed (Pdu::TextoSemAcentos).
    bool Acentos = false;
    // A long text goes as one concatenated message of at most MaximoPartes parts; otherwise
    // as the text mode does (refused over one SMS, or split with QuebraMensagens).
    bool Concatenar = false;
    int MaximoPartes = 6;
    // PDU mode with the accents removed and no concatenation.
    bool Pdu = false;

    bool Pedido() const { return Pdu || Acentos || Concatenar; }
};

// Why a text would be refused for its length when it goes as `opcoes` say (accents kept or
// removed, concatenated or not, split when `quebrar`): one SMS holds 160 septets or 70 UCS-2
// characters, a concatenated message at most MaximoPartes parts. Empty when it goes. The
// driver in PDU mode and a gateway that codes and joins as the settings say both refuse so.
QString TextoRecusadoEmPdu(const QString &Mensagem, const TOpcoesPdu &opcoes, bool quebrar = false);
// How many SMS a text makes when it goes as `opcoes` say (the parts of a concatenated message,
// the pieces of a split one when `quebrar`; at least 1).
int PartesEmPdu(const QString &Mensagem, const TOpcoesPdu &opcoes, bool quebrar = false);

// The one object through which the rest of the system uses the GSM modem.
class TModemSMS
{
public:
    TModemSMS();
    ~TModemSMS();
    TModemSMS(const TModemSMS &) = delete;
    TModemSMS &operator=(const TModemSMS &) = delete;

    bool Ativo() const { return m_ativo; }
    void SetAtivo(bool valor);
    TSerialDevice &Device() { return *m_device; }
    TModemSMSClass &SMS() { return *m_sms; }
    TModemSMSModelo Modelo() const { return m_modelo; }
    void SetModelo(TModemSMSModelo valor);

    TModemSMSSimCard SimCard() const { return m_sms->SimCard; }
    int ATTimeOut() const { return m_sms->ATTimeOut; }
    void SetATTimeOut(int valor) { m_sms->ATTimeOut = valor; }
    int TextoTimeOut() const { return m_sms->TextoTimeOut; }
    void SetTextoTimeOut(int valor) { m_sms->TextoTimeOut = valor; }
    bool ATResult() const { return m_sms->ATResult; }
    void SetATResult(bool valor) { m_sms->ATResult = valor; }
    int IntervaloEntreMensagens() const { return m_sms->IntervaloEntreMensagens; }
    void SetIntervaloEntreMensagens(int valor) { m_sms->IntervaloEntreMensagens = valor; }
    bool RecebeConfirmacao() const { return m_sms->RecebeConfirmacao; }
    void SetRecebeConfirmacao(bool valor) { m_sms->RecebeConfirmacao = valor; }
    int BandejasSimCard() const { return m_sms->BandejasSimCard(); }
    bool QuebraMensagens() const { return m_sms->QuebraMensagens; }
    void SetQuebraMensagens(bool valor) { m_sms->QuebraMensagens = valor; }
    QString UltimaResposta() const { return m_sms->UltimaResposta; }
    QString UltimoComando() const { return m_sms->UltimoComando; }

    TModemSMSProgresso OnProgresso;

    // Called when an operation has ended in an error of the serial port itself (the port
    // gone, broken or closed under the component; not a modem that is slow to answer),
    // after the operation let the port go and before the error reaches its caller. The
    // component stays active: its owner decides what to do (Desativar may be called here).
    // Such an error is one whose kind is TTipoFalha::Porta.
    std::function<void(const EModemSMSException &)> OnFalhaDaPorta;

    // Called regularly while an operation waits for the modem (and after each message of a
    // lot), so that a window can keep painting. Operations still block their caller; one
    // started from inside the callback is refused.
    void DefinirOcioso(TOcioso ocioso);

    void Ativar();
    void Desativar();

    bool EmLinha();
    QString IMEI();
    QString IMSI();
    QString Fabricante();
    QString ModeloModem();
    QString Firmware();
    QString Operadora();
    double NivelSinal();
    TModemSMSSincronismo Sincronismo();

    void EnviarMensagem(const QString &Telefone, const QString &Mensagem, QString &Indice);
    // Why EnviarMensagem would refuse the text for its length before sending anything (one SMS
    // holds 160 characters, 70 with accents kept in PDU mode; a concatenated message at most
    // MaximoPartes parts); empty when it goes.
    QString TextoRecusado(const QString &Mensagem) const;
    // How many SMS EnviarMensagem makes of the text (the parts of a concatenated message, the
    // pieces of a split one; at least 1).
    int Partes(const QString &Mensagem) const;
    // How many SMS of the last message handed over (by EnviarMensagem, or the one in hand in
    // EnviarLote) the modem accepted: every one when it went, fewer when an error cut it between
    // its SMS.
    int SmsAceitos() const { return m_sms->TextosAceitos; }
    // Sends the lot in order; an error ends it at the failing message and goes on to the
    // caller. `acompanhamento` hears of each message (see TAcompanhamentoLote).
    void EnviarLote(TModemSMSMensagens &Mensagens, QString &Indices,
                    const TAcompanhamentoLote &acompanhamento = {});

    // Takes effect at the next activation.
    void SetOpcoesPdu(const TOpcoesPdu &opcoes) { m_opcoesPdu = opcoes; }
    const TOpcoesPdu &OpcoesPdu() const { return m_opcoesPdu; }
    // PDU mode was asked for and the modem took it at activation; one that refused works in
    // text mode (said once, as a warning, at the activation).
    bool ModoPdu() const { return m_ativo && m_sms->ModoPdu(); }
    // Where the concatenation reference is counted (see TReferenciaConcatenada).
    void SetArquivoReferencias(const QString &arquivo) { m_referencias = TReferenciaConcatenada(arquivo); }

    // Whether the modem agreed at activation to send a status report of every SMS.
    bool RelatoriosDeEntrega() const { return m_relatorios; }
    // The status reports that arrived since the last call (during exchanges too). While an
    // operation runs only those already read are handed over; the port is left to it.
    QList<ModemSMSRespostas::TRelatorioEntrega> LerRelatorios();
    // The "+CDS:" lines that could not be read since the last call.
    QStringList RelatoriosIlegiveis() { return m_sms->TomarRelatoriosIlegiveis(); }
    // An operation is running (the idle callback runs inside it).
    bool Ocupado() const { return m_ocupado; }
    void ListarMensagens(TModemSMSFiltro Filtro, const QString &NomeArquivo);
    // The SMS that arrived and wait in the SIM until ApagarRecebida: AT+CMGL="ALL" in text
    // mode, AT+CMGL=4 in PDU mode, where the parts of a long message come joined
    // (ModemSMSRecebidas). Refused or cut: EModemSMSException.
    QList<ModemSMSRecebidas::TRecebida> ListarRecebidas();
    // The SIM slots that "+CMTI:" announced since the last call, and the SMS that "+CMT:" handed
    // over whole (not kept in the SIM; in PDU mode each part of a long message as it came), read
    // also between and during exchanges. While an operation runs only those already read are
    // handed over.
    QStringList TomarAnunciadas();
    QList<ModemSMSRespostas::TChegada> TomarDiretas();
    // The SMS received in the slot `indice` (AT+CMGR). Nothing when the slot holds no received
    // message that can be read, and in PDU mode for a part of a long message: ListarRecebidas
    // joins those. Refused: EModemSMSException.
    std::optional<ModemSMSRecebidas::TRecebida> LerRecebida(const QString &indice);
    // Deletes the message at `indice` of the SIM (AT+CMGD).
    void ApagarRecebida(const QString &indice);
    void TrocarBandeja(TModemSMSSimCard ASimCard);

    static QString NomeModelo(TModemSMSModelo modelo);
    static std::optional<TModemSMSModelo> ModeloPorNome(const QString &nome);

private:
    class TOperacao;
    void ExigirAtivo() const;
    // Runs one operation, telling OnFalhaDaPorta of a port that failed under it.
    template <class F> auto Vigiar(F &&operacao) -> decltype(operacao());
    // One message in PDU mode; the references of its SMS joined by commas.
    QString EnviarEmPdu(const QString &Telefone, const QString &Mensagem);

    std::unique_ptr<TSerialDevice> m_device;
    std::unique_ptr<TModemSMSClass> m_sms;
    TModemSMSModelo m_modelo = TModemSMSModelo::modNenhum;
    bool m_ativo = false;
    bool m_ocupado = false;
    bool m_relatorios = false;
    TOcioso m_ocioso;
    TOpcoesPdu m_opcoesPdu;
    TReferenciaConcatenada m_referencias;
};
