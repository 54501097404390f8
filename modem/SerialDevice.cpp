/*
 * Drives a serial line in two layers: a device object that holds the settings and the active
 * state, and a port object that wraps QSerialPort and turns its errors into exceptions. Setters
 * store a value and push the whole configuration at once when the port is open; otherwise it waits
 * for activation, which resolves the name, checks the path, opens, configures and purges in that
 * order. Sending and receiving block the calling thread, but in short slices with an idle callback
 * between them. Port events are also reported through a status callback. Port listing merges the
 * system's ports with an extra list shared by the whole process.
 */
#include "SerialDevice.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>

namespace {

// Slice of every wait, so that the idle callback runs often enough to keep a window painting.
constexpr int kFatiaEspera = 15;

// What each system error of a port means, in the operator's words; the system's own text
// (in the locale of the machine) for a code the port layer does not raise itself.
QString MensagemDoSistema(int codigo)
{
    switch (codigo) {
    case ENOENT:
        return QStringLiteral("A porta não existe (o cabo ou o adaptador USB pode estar desconectado).");
    case EACCES:
        return QStringLiteral("Permissão negada para abrir a porta (o usuário precisa pertencer ao grupo "
                              "\"dialout\").");
    case EBUSY:
        return QStringLiteral("A porta está ocupada por outro programa.");
    case EBADF:
        return QStringLiteral("A porta não está aberta.");
    case ENOTTY:
        return QStringLiteral("A porta não aceita esta operação.");
    case EIO:
        return QStringLiteral("Erro de entrada e saída na porta (o dispositivo pode ter sido desconectado).");
    default:
        break;
    }
    return QString::fromLocal8Bit(std::strerror(codigo));
}

#ifdef Q_OS_UNIX
// A regular file, a directory or a path that stat() cannot reach gives false; the mode is looked
// at only after stat() succeeded.
bool EhDispositivoDeCaracteres(const QString &caminho)
{
    struct stat info
    {
    };
    // stat() follows links, so a link to a pseudo-terminal counts as well.
    return ::stat(QFile::encodeName(caminho).constData(), &info) == 0 && S_ISCHR(info.st_mode);
}
#endif

// Null means that no list was ever set, which PortasExtras tells apart from a list set to empty.
QStringList *g_portasExtras = nullptr;

} // namespace

// The code decides the failure kind: TimeoutOperacao becomes TempoEsgotado and every other code
// becomes Porta, so a caller can tell a silent device from a broken line without reading the text.
ESerialError::ESerialError(int codigo, const QString &descricao)
    : EModemSMSException(QStringLiteral("Erro de comunicação %1: %2").arg(codigo).arg(descricao),
                         {TEtapaEnvio::Nenhuma,
                          codigo == TimeoutOperacao ? TTipoFalha::TempoEsgotado : TTipoFalha::Porta, codigo})
{
}

EErroLista::EErroLista(int indice)
    : Erro(QStringLiteral("Índice fora dos limites da lista (%1)").arg(indice))
{
}

// Sleeps in slices of at most kFatiaEspera, so 100 ms is about six slices of 15 and a shorter last
// one. Time spent in the callback counts towards the deadline. Zero or a negative value returns at
// once, without calling it.
void AguardarComOcioso(int milissegundos, const TOcioso &ocioso)
{
    QDeadlineTimer prazo(std::max(0, milissegundos));
    while (!prazo.hasExpired()) {
        const qint64 resta = prazo.remainingTime();
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(kFatiaEspera, resta)));
        if (ocioso)
            ocioso();
    }
}

// ---------------------------------------------------------------------------------------
// TSerialPort

TSerialPort::TSerialPort() : m_porta(std::make_unique<QSerialPort>()) {}

TSerialPort::~TSerialPort()
{
    Fechar();
}

void TSerialPort::Avisar(THookSerialReason motivo, const QString &valor)
{
    if (OnStatus)
        OnStatus(motivo, valor);
}

// Always leaves by an exception, so callers need no return after it. It reads the error the port
// holds at that moment, which is why the operations clear the old one before they start. Kinds
// without a case, such as read and write errors, stay EIO.
void TSerialPort::Falhar()
{
    // QSerialPort does not expose errno; its error kinds map back to the system codes
    // that callers know (file not found is 2, as everywhere).
    int codigo = EIO;
    switch (m_porta->error()) {
    case QSerialPort::DeviceNotFoundError:
        codigo = ENOENT;
        break;
    case QSerialPort::PermissionError:
        codigo = EACCES;
        break;
    case QSerialPort::OpenError:
        codigo = EBUSY;
        break;
    case QSerialPort::NotOpenError:
        codigo = EBADF;
        break;
    case QSerialPort::UnsupportedOperationError:
        codigo = ENOTTY;
        break;
    case QSerialPort::TimeoutError:
        Avisar(THookSerialReason::Erro, ESerialError::TextoTempoEsgotado);
        throw ESerialError(ESerialError::TimeoutOperacao, ESerialError::TextoTempoEsgotado);
    default:
        break;
    }
    const QString texto = MensagemDoSistema(codigo);
    Avisar(THookSerialReason::Erro, texto);
    m_porta->clearError();
    throw ESerialError(codigo, texto);
}

// Throws before QSerialPort is touched, so a call on a closed port gives EBADF and no status
// notice.
void TSerialPort::ExigirAberta() const
{
    if (!m_porta->isOpen())
        throw ESerialError(EBADF, MensagemDoSistema(EBADF));
}

void TSerialPort::Abrir(const QString &dispositivo)
{
    // Closing first lets the same object be opened again on another path; on a closed port it only
    // clears the error.
    Fechar();
    Avisar(THookSerialReason::Abrindo, dispositivo);
    if (dispositivo.isEmpty() || !QFileInfo::exists(dispositivo))
        throw ESerialError(ENOENT, MensagemDoSistema(ENOENT));
    m_porta->clearError();
    m_porta->setPortName(dispositivo);
    if (!m_porta->open(QIODevice::ReadWrite))
        Falhar();
    Avisar(THookSerialReason::Aberta, dispositivo);
}

// Can be called repeatedly: the notice goes out only when a port was really open. An exception
// from the OnStatus callback would end the program here, since the function is noexcept.
void TSerialPort::Fechar() noexcept
{
    if (m_porta->isOpen()) {
        m_porta->close();
        Avisar(THookSerialReason::Fechada, m_porta->portName());
    }
    m_porta->clearError();
}

bool TSerialPort::Aberta() const
{
    return m_porta->isOpen();
}

void TSerialPort::Configurar(int baud, int bits, QChar paridade, int stop, bool softFlow, bool hardFlow)
{
    ExigirAberta();
    // An error left by an earlier operation would otherwise be the one Falhar reports if a setting
    // below is refused.
    m_porta->clearError();
    QSerialPort::Parity p = QSerialPort::NoParity;
    switch (paridade.toLatin1()) {
    case 'O':
        p = QSerialPort::OddParity;
        break;
    case 'E':
        p = QSerialPort::EvenParity;
        break;
    case 'M':
        p = QSerialPort::MarkParity;
        break;
    case 'S':
        p = QSerialPort::SpaceParity;
        break;
    default:
        break;
    }
    // The number is a choice, not a count of bits: 0 is one stop bit, 1 is one and a half, 2 is
    // two. It matches what TSerialDevice keeps in m_stop.
    const QSerialPort::StopBits s = stop == 2   ? QSerialPort::TwoStop
                                    : stop == 1 ? QSerialPort::OneAndHalfStop
                                                : QSerialPort::OneStop;
    // Hardware flow control wins when both flags are set.
    const QSerialPort::FlowControl f = hardFlow   ? QSerialPort::HardwareControl
                                       : softFlow ? QSerialPort::SoftwareControl
                                                  : QSerialPort::NoFlowControl;
    if (!m_porta->setBaudRate(baud) || !m_porta->setDataBits(static_cast<QSerialPort::DataBits>(bits)) ||
        !m_porta->setParity(p) || !m_porta->setStopBits(s) || !m_porta->setFlowControl(f))
        Falhar();
}

void TSerialPort::Purgar()
{
    ExigirAberta();
    m_porta->clearError();
    if (!m_porta->clear(QSerialPort::AllDirections))
        Falhar();
}

void TSerialPort::DefinirRTS(bool ligado)
{
    ExigirAberta();
    m_porta->clearError();
    if (!m_porta->setRequestToSend(ligado))
        Falhar();
}

void TSerialPort::DefinirDTR(bool ligado)
{
    ExigirAberta();
    m_porta->clearError();
    if (!m_porta->setDataTerminalReady(ligado))
        Falhar();
}

void TSerialPort::Enviar(const QByteArray &bytes)
{
    ExigirAberta();
    // The bytes are handed over in blocks, and each block must leave the write buffer before the
    // next one goes in.
    m_porta->clearError();
    // With a bandwidth limit the bytes go in tenths of a second's worth.
    const qsizetype bloco = m_maxBandwidth > 0 ? std::max(1, m_maxBandwidth / 10) : bytes.size();
    // One deadline covers the whole transfer, pauses included, not each block.
    QDeadlineTimer prazo(m_limiteEscrita);
    for (qsizetype inicio = 0; inicio < bytes.size(); inicio += bloco) {
        if (m_porta->write(bytes.mid(inicio, bloco)) < 0)
            Falhar();
        while (m_porta->bytesToWrite() > 0) {
            if (prazo.hasExpired())
                throw ESerialError(ESerialError::TimeoutOperacao, ESerialError::TextoTempoEsgotado);
            // A wait that merely ran out of its slice reports TimeoutError, which is normal here;
            // the deadline above decides the real timeout. Any other error ends the transfer.
            if (!m_porta->waitForBytesWritten(kFatiaEspera) &&
                m_porta->error() != QSerialPort::TimeoutError && m_porta->error() != QSerialPort::NoError)
                Falhar();
            if (Ocioso)
                Ocioso();
        }
        // No pause follows the last block, so a short message is not delayed.
        if (m_maxBandwidth > 0 && inicio + bloco < bytes.size())
            AguardarComOcioso(100, Ocioso);
    }
    Avisar(THookSerialReason::Escrita, QString::fromLatin1(bytes));
}

QByteArray TSerialPort::LerDisponivel()
{
    ExigirAberta();
    m_porta->clearError();
    // The zero wait polls the device once without blocking: bytes reach QSerialPort's buffer only
    // through its event loop or a wait call. Finding nothing is not an error, and the result is
    // then empty.
    if (m_porta->bytesAvailable() == 0 && !m_porta->waitForReadyRead(0)) {
        const auto erro = m_porta->error();
        if (erro != QSerialPort::NoError && erro != QSerialPort::TimeoutError)
            Falhar();
        m_porta->clearError();
    }
    const QByteArray lido = m_porta->readAll();
    if (!lido.isEmpty())
        Avisar(THookSerialReason::Leitura, QString::fromLatin1(lido));
    return lido;
}

// Returns as soon as there is at least one byte, with whatever has arrived by then, so a caller
// expecting a full answer has to join several results. Silence until the limit throws a timeout
// instead of returning empty.
QByteArray TSerialPort::Receber(int tempoLimite)
{
    ExigirAberta();
    m_porta->clearError();
    QDeadlineTimer prazo(std::max(0, tempoLimite));
    while (m_porta->bytesAvailable() == 0) {
        const qint64 resta = prazo.remainingTime();
        // The last slice is cut to the time left: a limit of 40 ms waits about 15, 15 and 10. A
        // limit of zero still polls the device once.
        if (!m_porta->waitForReadyRead(
                static_cast<int>(std::min<qint64>(kFatiaEspera, std::max<qint64>(resta, 0))))) {
            const auto erro = m_porta->error();
            if (erro != QSerialPort::NoError && erro != QSerialPort::TimeoutError)
                Falhar();
            m_porta->clearError();
        }
        // Checked before the deadline, so bytes that arrive in the very last slice are returned
        // and not lost to a timeout.
        if (m_porta->bytesAvailable() > 0)
            break;
        if (prazo.hasExpired()) {
            Avisar(THookSerialReason::Erro, ESerialError::TextoTempoEsgotado);
            throw ESerialError(ESerialError::TimeoutOperacao, ESerialError::TextoTempoEsgotado);
        }
        if (Ocioso)
            Ocioso();
    }
    const QByteArray lido = m_porta->readAll();
    Avisar(THookSerialReason::Leitura, QString::fromLatin1(lido));
    return lido;
}

// ---------------------------------------------------------------------------------------
// TSerialDevice

TSerialDevice::TSerialDevice() : m_serial(std::make_unique<TSerialPort>())
{
    RestaurarPadroes();
}

TSerialDevice::~TSerialDevice()
{
    Desativar();
}

// Sets 9600 baud, 8 data bits, no parity and one stop bit (m_stop 0) in the fields alone; an open
// port keeps its settings until ConfigurarPorta runs again.
void TSerialDevice::RestaurarPadroes()
{
    m_hardFlow = false;
    m_softFlow = false;
    m_handShake = THandShake::hsNenhum;
    m_parity = QLatin1Char('N');
    m_data = 8;
    m_baud = 9600;
    m_stop = 0;
}

void TSerialDevice::SetPorta(const QString &valor)
{
    if (valor == m_porta)
        return;
    if (m_ativo)
        throw Erro(QStringLiteral("Não é possível mudar a Porta com o Dispositivo Ativo"));
    // Names starting with COM or LPT are stored in capitals, so "com3" becomes "COM3". Other names
    // keep their case, because Linux paths such as /dev/ttyUSB0 depend on it.
    const QString maiusculo = valor.toUpper();
    m_porta = maiusculo.startsWith(QLatin1String("LPT")) || maiusculo.startsWith(QLatin1String("COM"))
                  ? maiusculo
                  : valor;
}

void TSerialDevice::SetTimeOut(int segundos)
{
    if (segundos == m_timeOut)
        return;
    // Zero and negative values become one second. The port takes milliseconds, so the product is
    // computed in 64 bits and capped at INT_MAX instead of overflowing.
    m_timeOut = segundos <= 0 ? 1 : segundos;
    m_serial->DefinirLimiteEscrita(static_cast<int>(std::min<qint64>(qint64(m_timeOut) * 1000, INT_MAX)));
}

void TSerialDevice::SetBaud(int valor)
{
    if (valor == m_baud)
        return;
    if (valor < 50 || valor > 4000000)
        throw Erro(QStringLiteral("Valor deve estar na faixa de 50 a 4000000.\n"
                                   "Normalmente os equipamentos Seriais utilizam: 9600"));
    m_baud = valor;
    // On a closed port this does nothing, and the stored value takes effect at the next
    // activation.
    ConfigurarPorta();
}

void TSerialDevice::SetData(int valor)
{
    if (valor == m_data)
        return;
    if (valor < 5 || valor > 8)
        throw Erro(QStringLiteral("Valor deve estar na faixa de 5 a 8.\n"
                                   "Normalmente os equipamentos Seriais utilizam: 7 ou 8"));
    m_data = valor;
    ConfigurarPorta();
}

TSerialParity TSerialDevice::Parity() const
{
    switch (m_parity.toLatin1()) {
    case 'O':
        return TSerialParity::pOdd;
    case 'E':
        return TSerialParity::pEven;
    case 'M':
        return TSerialParity::pMark;
    case 'S':
        return TSerialParity::pSpace;
    default:
        return TSerialParity::pNone;
    }
}

void TSerialDevice::SetParity(TSerialParity valor)
{
    if (valor == Parity())
        return;
    // Indexed by the enumerator's value, so the letters must stay in the order of TSerialParity.
    // Parity() and TSerialPort::Configurar read the same letters back.
    static constexpr char kLetras[] = {'N', 'O', 'E', 'M', 'S'};
    m_parity = QLatin1Char(kLetras[static_cast<int>(valor)]);
    ConfigurarPorta();
}

TSerialStop TSerialDevice::Stop() const
{
    return static_cast<TSerialStop>(m_stop);
}

void TSerialDevice::SetStop(TSerialStop valor)
{
    if (valor == Stop())
        return;
    m_stop = static_cast<int>(valor);
    ConfigurarPorta();
}

// The one place that sets the handshake outside the defaults, which keeps both flow flags in step
// with it: at most one is true, and DTR/DSR leaves both false because it is handled by raising DTR
// in ConfigurarPorta.
void TSerialDevice::SetHandShake(THandShake valor)
{
    m_hardFlow = valor == THandShake::hsRTS_CTS;
    m_softFlow = valor == THandShake::hsXON_XOFF;
    m_handShake = valor;
    ConfigurarPorta();
}

void TSerialDevice::SetSoftFlow(bool valor)
{
    if (valor)
        SetHandShake(THandShake::hsXON_XOFF);
    else if (m_handShake == THandShake::hsXON_XOFF)
        SetHandShake(THandShake::hsNenhum);
}

void TSerialDevice::SetHardFlow(bool valor)
{
    if (valor)
        SetHandShake(THandShake::hsRTS_CTS);
    else if (m_handShake == THandShake::hsRTS_CTS)
        SetHandShake(THandShake::hsNenhum);
}

int TSerialDevice::MaxBandwidth() const
{
    return m_serial->MaxBandwidth();
}

void TSerialDevice::SetMaxBandwidth(int bytesPorSegundo)
{
    m_serial->DefinirMaxBandwidth(bytesPorSegundo);
}

void TSerialDevice::ConfigurarPorta()
{
    // Tests the port and not m_ativo, because Ativar calls this after opening but before the
    // device counts as active.
    if (!m_serial->Aberta())
        return;
    m_serial->Configurar(m_baud, m_data, m_parity, m_stop, m_softFlow, m_hardFlow);
    // A pseudo-terminal (the virtual modem, a socat pair) has no modem lines and refuses
    // RTS/DTR; the line is usable all the same, so such a refusal must not stop the port.
    try {
        if (m_handShake == THandShake::hsRTS_CTS)
            m_serial->DefinirRTS(true);
        else if (m_handShake == THandShake::hsDTR_DSR)
            m_serial->DefinirDTR(true);
    } catch (const ESerialError &) {
    }
}

void TSerialDevice::Ativar()
{
    if (m_ativo)
        return;
    if (m_porta.isEmpty())
        throw Erro(QStringLiteral("Porta não definida"));

    // Only a serial device is opened. Any other path is refused as it is: an activation
    // never creates, empties or deletes a file (a missing link of a virtual modem used to
    // become an empty file, and a file given as port lost its contents).
    const QString caminho = CaminhoSistema(m_porta);
    m_serial->Fechar();
    // SetTimeOut skips a value equal to the current one, so a timeout that was never changed
    // reaches the port here.
    m_serial->DefinirLimiteEscrita(static_cast<int>(std::min<qint64>(qint64(m_timeOut) * 1000, INT_MAX)));
    if (!QFileInfo::exists(caminho))
        throw ESerialError(ENOENT, MensagemDoSistema(ENOENT));
#ifdef Q_OS_UNIX
    if (!EhDispositivoDeCaracteres(caminho))
        throw Erro(QStringLiteral("A porta \"%1\" não é um dispositivo serial.").arg(m_porta));
#endif
    // Purging comes last, to drop bytes that arrived before the line was configured. If any step
    // throws, the port is closed again and the caller gets the original exception, with the device
    // still inactive.
    try {
        m_serial->Abrir(caminho);
        ConfigurarPorta();
        m_serial->Purgar();
    } catch (...) {
        m_serial->Fechar();
        throw;
    }
    m_ativo = true;
}

void TSerialDevice::Desativar() noexcept
{
    if (!m_ativo)
        return;
    m_serial->Fechar();
    m_ativo = false;
}

QString TSerialDevice::CaminhoSistema(const QString &nome)
{
    static const QRegularExpression com(QStringLiteral("^COM(\\d+)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    QString resto = nome;
    if (nome.left(4) == QLatin1String("\\\\.\\"))
        resto = nome.mid(4);
    const auto encontrado = com.match(resto);
    if (encontrado.hasMatch()) {
        const int numero = encontrado.captured(1).toInt();
        return QStringLiteral("/dev/ttyS%1").arg(std::max(0, numero - 1));
    }
    if (resto != nome)
        return QStringLiteral("/dev/") + resto;
    return nome;
}

void TSerialDevice::DefinirPortasExtras(const QStringList &portas)
{
    if (!g_portasExtras)
        g_portasExtras = new QStringList;
    *g_portasExtras = portas;
}

QStringList TSerialDevice::PortasExtras()
{
    // A list set by DefinirPortasExtras wins even when it is empty; only without one is the
    // environment variable read, its entries separated by ":" or ";".
    if (g_portasExtras)
        return *g_portasExtras;
    static const QRegularExpression separador(QStringLiteral("[:;]"));
    return QString::fromLocal8Bit(qgetenv("VARUNO_PORTAS_EXTRAS")).split(separador, Qt::SkipEmptyParts);
}

void TSerialDevice::ListarPortas(QStringList &Lista, int Quantidade)
{
    Lista.clear();
    if (Quantidade <= 0)
        return;

    // The ports a Linux user knows: on-board (ttyS), USB adapters (ttyUSB) and USB modems
    // (ttyACM), numbered in natural order.
    static const QRegularExpression nomeSerial(QStringLiteral("^tty(S|USB|ACM)(\\d+)$"));
    struct Encontrada
    {
        int familia;
        int numero;
        QString caminho;
    };
    std::vector<Encontrada> encontradas;
    const auto portas = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : portas) {
        const auto m = nomeSerial.match(info.portName());
        if (!m.hasMatch())
            continue;
        const int familia = m.captured(1) == QLatin1String("S")     ? 0
                            : m.captured(1) == QLatin1String("USB") ? 1
                                                                    : 2;
        encontradas.push_back({familia, m.captured(2).toInt(), info.systemLocation()});
    }
    // Sorting by family and then by numeric value puts ttyS2 before ttyS10, which a text sort
    // would reverse.
    std::sort(encontradas.begin(), encontradas.end(), [](const Encontrada &a, const Encontrada &b) {
        return a.familia != b.familia ? a.familia < b.familia : a.numero < b.numero;
    });
    for (const Encontrada &e : encontradas) {
        // Quantidade limits only the ports found by the system; the extras below are added beyond
        // it.
        if (Lista.size() >= Quantidade)
            break;
        if (!Lista.contains(e.caminho))
            Lista.append(e.caminho);
    }
    const QStringList extras = PortasExtras();
    for (const QString &extra : extras) {
        const QString caminho = extra.trimmed();
        // Extras are listed only when their path exists now, so a virtual modem's link that is
        // gone does not appear, and a path already listed is not repeated.
        if (!caminho.isEmpty() && QFileInfo::exists(caminho) && !Lista.contains(caminho))
            Lista.append(caminho);
    }
}
