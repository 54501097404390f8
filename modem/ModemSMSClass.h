#pragma once

#include "SerialDevice.h"

#include <QLocale>
#include <QString>
#include <QStringList>

enum class TModemSMSModelo { modNenhum, modDaruma, modZTE, modGenerico };
enum class TModemSMSSimCard { simCard1, simCard2 };
enum class TModemSMSFiltro { fltTodas, fltLidas, fltNaoLidas };
enum class TModemSMSSincronismo { sinErro, sinSincronizado, sinNaoSincronizado, sinBuscandoRede };

// Errors of the modem driver itself (refusals, invalid replies, wrong state).
class EModemSMSException : public EErro
{
public:
    using EErro::EErro;
};

// Reading the modem's replies. Pure functions, so that each rule can be checked on its own.
namespace ModemSMSRespostas {

enum class TFimTrecho { Continua, Sucesso, Falha };

// Where a reply chunk leaves the exchange, judged on that chunk alone.
TFimTrecho ClassificarTrecho(const QString &trecho);

// Removes leading and trailing blanks and control characters.
QString Aparar(const QString &texto);

// The characters before the first "OK", trimmed; empty when there is no "OK".
QString AntesDoPrimeiroOK(const QString &resposta);

// Lines of a text broken at CR, LF or CR LF; a final line end adds no empty line.
QStringList DividirLinhas(const QString &texto);

QString ExtrairOperadora(const QString &resposta);
// The received-signal value read with the decimal separator of `local` (the system's).
double ExtrairNivelSinal(const QString &resposta, const QLocale &local = QLocale::system());
TModemSMSSincronismo ExtrairSincronismo(const QString &resposta);
// Message reference of a +CMGS reply as decimal text, "-1" when it is not a whole number.
QString ExtrairIndice(const QString &resposta);
// Listing as written to the file: the NUL, ENQ, FF and CAN characters dropped, trimmed.
QString LimparListagem(const QString &resposta);
// Third indicator of an AT+CIND? reply ("1" once the SIM has registered); raises the list
// index error when the reply holds fewer than three values.
QString IndicadorDeRede(const QString &resposta);

QString ComandoListagem(TModemSMSFiltro filtro);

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
    int IntervaloEntreMensagens = 0;
    QString UltimaResposta;
    QString UltimoComando;
    bool ATResult = false;

    TSerialDevice &Device() const { return m_device; }
    bool Ativo() const { return m_ativo; }
    int BandejasSimCard() const { return m_bandejasSimCard; }

    // One command and its reply; 0 as the limit means ATTimeOut. Returns ATResult.
    bool ExecutarComando(const QString &Comando, int TempoLimite = 0);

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

protected:
    void Aguardar(int milissegundos);
    QString Consultar(const QString &comando);
    // The generic listing: AT+CMGL for the filter, then the file when the modem agreed.
    void ListarParaArquivo(TModemSMSFiltro Filtro, const QString &NomeArquivo);

    bool m_ativo = false;
    int m_bandejasSimCard = 1;

private:
    TSerialDevice &m_device;
};
