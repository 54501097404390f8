#pragma once

#include "Erro.h"
#include "ModemSMSErro.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QSerialPort;

// Error of the serial port itself: "Erro de comunicação %d: %s". A failure of the driver like
// any other: of the kind TempoEsgotado for TimeoutOperacao, else Porta, the code as its code.
class ESerialError : public EModemSMSException
{
public:
    ESerialError(int codigo, const QString &descricao);
    int Codigo() const noexcept { return Falha().Codigo; }

    static constexpr int TimeoutOperacao = 9997; // nothing arrived within the time limit
    static constexpr int SemResposta = 9995;
    static constexpr int PortaOcupada = 9991;
    // The description of TimeoutOperacao.
    static inline const QString TextoTempoEsgotado =
        QStringLiteral("O tempo de espera pela resposta do modem terminou.");
};

// Index error of a list lookup ("Índice fora dos limites da lista (%d)").
class EErroLista : public Erro
{
public:
    explicit EErroLista(int indice);
};

// Called regularly while the serial layer waits, so that a window can keep painting.
using TOcioso = std::function<void()>;

// Sleeps for the given time in small slices, calling the idle callback between them.
void AguardarComOcioso(int milissegundos, const TOcioso &ocioso);

enum class THookSerialReason { Abrindo, Aberta, Fechada, Escrita, Leitura, Erro };
using THookSerialStatus = std::function<void(THookSerialReason, const QString &)>;

// The platform serial port object: open by name, configure, purge, write, read what has
// arrived with a time limit, RTS/DTR control. Every failure raises ESerialError.
class TSerialPort
{
public:
    TSerialPort();
    ~TSerialPort();
    TSerialPort(const TSerialPort &) = delete;
    TSerialPort &operator=(const TSerialPort &) = delete;

    // `dispositivo` is the system path of the port (for example /dev/ttyUSB0).
    void Abrir(const QString &dispositivo);
    void Fechar() noexcept;
    bool Aberta() const;

    // Parity as a letter N, O, E, M, S; stop as the code 0 (1 bit), 1 (1.5), 2 (2 bits).
    void Configurar(int baud, int bits, QChar paridade, int stop, bool softFlow, bool hardFlow);
    void Purgar();
    void DefinirRTS(bool ligado);
    void DefinirDTR(bool ligado);

    void Enviar(const QByteArray &bytes);
    // What has arrived; when nothing has, waits up to `tempoLimite` ms for bytes and returns
    // what came. Raises the 9997 timeout when still nothing has arrived.
    QByteArray Receber(int tempoLimite);
    // What has arrived, without waiting (empty when nothing has).
    QByteArray LerDisponivel();

    int LimiteEscrita() const { return m_limiteEscrita; }
    void DefinirLimiteEscrita(int milissegundos) { m_limiteEscrita = milissegundos; }
    int MaxBandwidth() const { return m_maxBandwidth; }
    void DefinirMaxBandwidth(int bytesPorSegundo) { m_maxBandwidth = bytesPorSegundo; }

    TOcioso Ocioso;
    THookSerialStatus OnStatus;

private:
    [[noreturn]] void Falhar();
    void Avisar(THookSerialReason motivo, const QString &valor);
    void ExigirAberta() const;

    std::unique_ptr<QSerialPort> m_porta;
    int m_limiteEscrita = 3000;
    int m_maxBandwidth = 0;
};

enum class TSerialParity { pNone, pOdd, pEven, pMark, pSpace };
enum class TSerialStop { s1, s1eMeio, s2 };
enum class THandShake { hsNenhum, hsXON_XOFF, hsRTS_CTS, hsDTR_DSR };

using TSerialDeviceHookEnviaString = std::function<void(const QString &cmd)>;
using TSerialDeviceHookLeString = std::function<void(int NumBytes, int ATimeOut, QString &Retorno)>;

// The port object owned by the SMS component: port name, line settings, open and close.
class TSerialDevice
{
public:
    TSerialDevice();
    ~TSerialDevice();
    TSerialDevice(const TSerialDevice &) = delete;
    TSerialDevice &operator=(const TSerialDevice &) = delete;

    const QString &Porta() const { return m_porta; }
    void SetPorta(const QString &valor);
    int TimeOut() const { return m_timeOut; }
    void SetTimeOut(int segundos);
    int Baud() const { return m_baud; }
    void SetBaud(int valor);
    int Data() const { return m_data; }
    void SetData(int valor);
    TSerialParity Parity() const;
    void SetParity(TSerialParity valor);
    TSerialStop Stop() const;
    void SetStop(TSerialStop valor);
    THandShake HandShake() const { return m_handShake; }
    void SetHandShake(THandShake valor);
    bool SoftFlow() const { return m_softFlow; }
    void SetSoftFlow(bool valor);
    bool HardFlow() const { return m_hardFlow; }
    void SetHardFlow(bool valor);
    int MaxBandwidth() const;
    void SetMaxBandwidth(int bytesPorSegundo);
    // Stored only: ports are serial devices, written through the serial port object.
    int SendBytesCount = 0;
    int SendBytesInterval = 0;
    bool ProcessMessages = true;
    THookSerialStatus OnStatus() const { return m_serial->OnStatus; }
    void SetOnStatus(THookSerialStatus hook) { m_serial->OnStatus = std::move(hook); }
    TSerialDeviceHookEnviaString HookEnviaString;
    TSerialDeviceHookLeString HookLeString;

    bool Ativo() const { return m_ativo; }
    TSerialPort &Serial() { return *m_serial; }

    void RestaurarPadroes();
    void ConfigurarPorta();
    // Opens the port. A path that does not exist fails with the serial error 2 (file not
    // found); one that is not a character device is refused; no file is ever written.
    void Ativar();
    void Desativar() noexcept;

    // Idle callback used by every wait on this device's port.
    void DefinirOcioso(TOcioso ocioso) { m_serial->Ocioso = std::move(ocioso); }

    // Fills `Lista` with the serial ports present (at most `Quantidade`), then the extra
    // ports configured (see DefinirPortasExtras) that exist.
    static void ListarPortas(QStringList &Lista, int Quantidade);
    // Extra ports (for example the link of a virtual modem). When never set, they come
    // from the environment variable VARUNO_PORTAS_EXTRAS, paths separated by ':' or ';'.
    static void DefinirPortasExtras(const QStringList &portas);
    static QStringList PortasExtras();

    // System path that a port name opens: COMn is /dev/ttyS(n-1), "\\.\NAME" is /dev/NAME.
    static QString CaminhoSistema(const QString &nome);

private:
    QString m_porta;
    int m_timeOut = 3;
    int m_baud = 9600;
    int m_data = 8;
    QChar m_parity = QLatin1Char('N');
    int m_stop = 0;
    THandShake m_handShake = THandShake::hsNenhum;
    bool m_softFlow = false;
    bool m_hardFlow = false;
    bool m_ativo = false;
    std::unique_ptr<TSerialPort> m_serial;
};
