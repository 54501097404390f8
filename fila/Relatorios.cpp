#include "Relatorios.h"

#include "Conexao.h"
#include "Configuracao.h"
#include "Fila.h"
#include "Gateway.h"
#include "Windows1252.h"

#include <QThread>
#include <future>

#include <QPointer>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace Fila {

namespace {

constexpr qsizetype kLimiteCabecalho = 8192;
constexpr qint64 kLimiteCorpo = 65536;
constexpr int kMaximoConexoes = 256;
constexpr int kOcioso = 30000;
constexpr qsizetype kLimiteTextoResposta = 1000;

const QByteArray kCaminho = QByteArrayLiteral("/relatorio");

Pedido recusado(const QString &erro)
{
    Pedido p;
    p.erro = erro;
    return p;
}

// A whole number of at most `digitos` digits, nothing else.
std::optional<qint64> numero(const QByteArray &texto, int digitos)
{
    if (texto.isEmpty() || texto.size() > digitos)
        return std::nullopt;
    for (const char c : texto) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    return texto.toLongLong();
}

// A value of the query: '+' is a blank, %XX a byte.
QByteArray decodificar(QByteArray valor)
{
    valor.replace('+', ' ');
    return QByteArray::fromPercentEncoding(valor);
}

QString textoDaResposta(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString texto = utf8.decode(bytes);
    if (utf8.hasError())
        texto = Windows1252::deBytes(bytes);
    return texto.left(kLimiteTextoResposta);
}

bool nomeDeCabecalho(const QByteArray &nome)
{
    if (nome.isEmpty())
        return false;
    for (const char c : nome) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

Pedido lerPedido(const QByteArray &cabecalho)
{
    if (cabecalho.size() > kLimiteCabecalho)
        return recusado(QStringLiteral("Cabeçalho grande demais."));
    QList<QByteArray> linhas = cabecalho.split('\n');
    for (QByteArray &linha : linhas) {
        if (linha.endsWith('\r'))
            linha.chop(1);
    }
    const QList<QByteArray> partes = linhas.value(0).split(' ');
    if (partes.size() != 3)
        return recusado(QStringLiteral("Linha de pedido malformada."));
    const QByteArray &metodo = partes[0];
    const QByteArray &alvo = partes[1];
    const QByteArray &versao = partes[2];
    if (versao != "HTTP/1.1" && versao != "HTTP/1.0")
        return recusado(QStringLiteral("Versão de HTTP não suportada."));
    if (metodo != "GET")
        return recusado(QStringLiteral("Método não suportado."));

    Pedido pedido;
    bool fechar = false, manter = false;
    for (qsizetype i = 1; i < linhas.size(); ++i) {
        const QByteArray &linha = linhas[i];
        const qsizetype doisPontos = linha.indexOf(':');
        if (doisPontos <= 0 || !nomeDeCabecalho(linha.left(doisPontos)))
            return recusado(QStringLiteral("Cabeçalho malformado."));
        const QByteArray nome = linha.left(doisPontos).toLower();
        const QByteArray valor = linha.mid(doisPontos + 1).trimmed();
        if (nome == "content-length") {
            const std::optional<qint64> tamanho = numero(valor, 12);
            if (!tamanho || *tamanho > kLimiteCorpo)
                return recusado(QStringLiteral("Content-Length inválido."));
            pedido.tamanhoCorpo = *tamanho;
        } else if (nome == "transfer-encoding") {
            return recusado(QStringLiteral("Transfer-Encoding não suportado."));
        } else if (nome == "connection") {
            const QByteArray v = valor.toLower();
            fechar = fechar || v.contains("close");
            manter = manter || v.contains("keep-alive");
        }
    }

    const qsizetype interrogacao = alvo.indexOf('?');
    if (alvo.left(interrogacao) != kCaminho)
        return recusado(QStringLiteral("Endereço desconhecido."));
    QHash<QByteArray, QByteArray> valores;
    if (interrogacao >= 0) {
        for (const QByteArray &par : alvo.mid(interrogacao + 1).split('&')) {
            if (par.isEmpty())
                continue;
            const qsizetype igual = par.indexOf('=');
            const QByteArray chave = decodificar(par.left(igual));
            if (chave != "id" && chave != "status" && chave != "hora" && chave != "resposta")
                continue;
            if (valores.contains(chave))
                return recusado(QStringLiteral("Parâmetro repetido: %1.").arg(QString::fromLatin1(chave)));
            valores.insert(chave, igual < 0 ? QByteArray() : decodificar(par.mid(igual + 1)));
        }
    }

    Relatorio r;
    const std::optional<qint64> id = numero(valores.value("id"), 18);
    if (!id || *id <= 0)
        return recusado(QStringLiteral("Parâmetro id ausente ou inválido."));
    r.id = *id;
    const std::optional<qint64> status = numero(valores.value("status"), 2);
    if (!status || !StatusRelatorio::valido(int(*status)))
        return recusado(QStringLiteral("Parâmetro status ausente ou inválido."));
    r.status = int(*status);
    const std::optional<qint64> hora = numero(valores.value("hora"), 12);
    if (!hora)
        return recusado(QStringLiteral("Parâmetro hora ausente ou inválido."));
    r.hora = QDateTime::fromSecsSinceEpoch(*hora, Qt::UTC);
    r.resposta = textoDaResposta(valores.value("resposta"));

    pedido.relatorio = r;
    pedido.manterConexao = versao == "HTTP/1.1" ? !fechar : manter && !fechar;
    return pedido;
}

std::optional<EnderecoEscuta> lerEnderecoEscuta(const QString &texto, QString *erro)
{
    auto falha = [&](const QString &motivo) -> std::optional<EnderecoEscuta> {
        if (erro)
            *erro = QStringLiteral("Endereço de escuta inválido: %1 (%2; use HOST:PORTA).").arg(texto, motivo);
        return std::nullopt;
    };
    QString host = QStringLiteral("127.0.0.1");
    QString porta = texto;
    const qsizetype doisPontos = texto.lastIndexOf(QLatin1Char(':'));
    if (doisPontos >= 0) {
        host = texto.left(doisPontos);
        porta = texto.mid(doisPontos + 1);
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
            host = host.mid(1, host.size() - 2);
        else if (host.contains(QLatin1Char(':')))
            return falha(QStringLiteral("um endereço IPv6 vai entre colchetes"));
        if (host.isEmpty())
            host = QStringLiteral("127.0.0.1");
    }
    bool ok = false;
    const uint numero = porta.toUInt(&ok);
    if (!ok || numero == 0 || numero > 65535 || porta.startsWith(QLatin1Char('+')))
        return falha(QStringLiteral("a porta vai de 1 a 65535"));
    EnderecoEscuta e;
    if (host == QLatin1String("localhost"))
        e.host = QHostAddress(QHostAddress::LocalHost);
    else if (!e.host.setAddress(host))
        return falha(QStringLiteral("o host deve ser um endereço IP"));
    e.porta = quint16(numero);
    return e;
}

EscutaRelatorios::EscutaRelatorios(Receptor receptor, QObject *dono)
    : QObject(dono), m_receptor(std::move(receptor)), m_servidor(new QTcpServer(this))
{
    m_servidor->setMaxPendingConnections(64);
    connect(m_servidor, &QTcpServer::newConnection, this, &EscutaRelatorios::aceitar);
}

EscutaRelatorios::~EscutaRelatorios() = default;

bool EscutaRelatorios::iniciar(const QHostAddress &host, quint16 porta, QString *erro)
{
    if (m_servidor->listen(host, porta))
        return true;
    if (erro)
        *erro = QStringLiteral("Não foi possível escutar em %1:%2: %3")
                    .arg(host.toString())
                    .arg(porta)
                    .arg(m_servidor->errorString());
    return false;
}

quint16 EscutaRelatorios::porta() const
{
    return m_servidor->serverPort();
}

QString EscutaRelatorios::endereco(const QString &hostPublico) const
{
    const QHostAddress host = m_servidor->serverAddress();
    QString nome = host.toString();
    if (host == QHostAddress::AnyIPv4 || host == QHostAddress::AnyIPv6 || host == QHostAddress::Any)
        nome = hostPublico.isEmpty() ? QStringLiteral("127.0.0.1") : hostPublico;
    else if (host.protocol() == QAbstractSocket::IPv6Protocol)
        nome = QLatin1Char('[') + nome + QLatin1Char(']');
    return QStringLiteral("http://%1:%2%3").arg(nome).arg(porta()).arg(QString::fromLatin1(kCaminho));
}

void EscutaRelatorios::aceitar()
{
    while (QTcpSocket *socket = m_servidor->nextPendingConnection()) {
        if (findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly).size() > kMaximoConexoes) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setParent(this);
        auto *ocioso = new QTimer(socket);
        ocioso->setObjectName(QStringLiteral("ocioso"));
        ocioso->setSingleShot(true);
        ocioso->start(kOcioso);
        connect(ocioso, &QTimer::timeout, socket, &QTcpSocket::abort);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { ler(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::errorOccurred, socket, &QObject::deleteLater);
    }
}

void EscutaRelatorios::ler(QTcpSocket *socket)
{
    if (auto *ocioso = socket->findChild<QTimer *>(QStringLiteral("ocioso")))
        ocioso->start(kOcioso);
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    qint64 pular = socket->property("pular").toLongLong();
    QPointer<QTcpSocket> vivo(socket);
    while (vivo && socket->state() == QAbstractSocket::ConnectedState) {
        if (pular > 0) {
            const qint64 n = std::min<qint64>(pular, buffer.size());
            buffer.remove(0, n);
            pular -= n;
            if (pular > 0)
                break;
        }
        qsizetype fim = buffer.indexOf("\r\n\r\n");
        qsizetype separador = 4;
        const qsizetype fimLf = buffer.indexOf("\n\n");
        if (fimLf >= 0 && (fim < 0 || fimLf < fim)) {
            fim = fimLf;
            separador = 2;
        }
        if (fim < 0) {
            if (buffer.size() > kLimiteCabecalho)
                responder(socket, 400, "Cabeçalho grande demais.", false);
            break;
        }
        const Pedido pedido = lerPedido(buffer.left(fim));
        buffer.remove(0, fim + separador);
        if (!pedido.relatorio) {
            responder(socket, 400, pedido.erro.toUtf8(), false);
            break;
        }
        pular = pedido.tamanhoCorpo;
        const bool gravado = m_receptor ? m_receptor(*pedido.relatorio) : true;
        if (!vivo)
            break;
        if (gravado)
            responder(socket, 200, "OK", pedido.manterConexao);
        else
            responder(socket, 503, "Relatório não gravado; tente de novo.", pedido.manterConexao);
        if (!pedido.manterConexao)
            break;
    }
    if (vivo) {
        socket->setProperty("buffer", buffer);
        socket->setProperty("pular", pular);
    }
}

void EscutaRelatorios::responder(QTcpSocket *socket, int codigo, const QByteArray &texto, bool manter)
{
    ++m_respostas[codigo];
    const char *frase = codigo == 200 ? "OK" : codigo == 400 ? "Bad Request" : "Service Unavailable";
    QByteArray resposta = "HTTP/1.1 " + QByteArray::number(codigo) + ' ' + frase +
                          "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                          QByteArray::number(texto.size()) + "\r\nConnection: " +
                          (manter ? "keep-alive" : "close") + "\r\n\r\n" + texto;
    socket->write(resposta);
    if (!manter)
        socket->disconnectFromHost();
}

} // namespace Fila

namespace Fila {

class ServicoDeRelatorios::Linha : public QThread
{
public:
    Linha(const Configuracao &cfg, Registro registrar, QString conexao)
        : m_cfg(cfg), m_registrar(std::move(registrar)), m_conexao(std::move(conexao))
    {
    }

    EnderecoEscuta endereco;
    std::promise<QString> pronto; // empty text: listening
    QString enderecoPublico;

protected:
    void run() override
    {
        QString erro;
        if (!Conexao::abrir(m_cfg, &erro, m_conexao)) {
            pronto.set_value(QStringLiteral("Não foi possível conectar ao banco: ") + erro);
            return;
        }
        {
            EscutaRelatorios escuta([this](const Relatorio &r) { return receber(r); });
            if (!escuta.iniciar(endereco.host, endereco.porta, &erro)) {
                pronto.set_value(erro.isEmpty() ? QStringLiteral("Não foi possível escutar.") : erro);
            } else {
                enderecoPublico = escuta.endereco();
                pronto.set_value(QString());
                exec();
            }
        }
        Conexao::banco(m_conexao).close();
    }

private:
    bool receber(const Relatorio &r)
    {
        const auto log = [&](const QString &texto) {
            if (m_registrar)
                m_registrar(QStringLiteral("%1 %2 relatório: %3")
                                .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                                .arg(r.id)
                                .arg(texto));
        };
        try {
            // A report may overtake the sender's write of the sent row (the gateway answers the
            // send and the SMS centre reports within milliseconds): the row is waited for a
            // moment before the gateway is asked to bring the report again.
            bool aplicado = aplicarRelatorio(m_conexao, r);
            for (int espera = 0; !aplicado && espera < 5000; espera += 100) {
                QThread::msleep(100);
                aplicado = aplicarRelatorio(m_conexao, r);
            }
            if (aplicado) {
                if (r.status & StatusRelatorio::Pedidos)
                    log(StatusRelatorio::situacao(r.status) +
                        (r.resposta.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(emUmaLinha(r.resposta))));
                return true;
            }
            log(QStringLiteral("ainda sem envio registrado; o gateway o trará outra vez"));
        } catch (const Conexao::ErroBanco &e) {
            log(QStringLiteral("não registrado (banco: %1); o gateway o trará outra vez").arg(emUmaLinha(e.mensagem())));
        }
        return false;
    }

    Configuracao m_cfg;
    Registro m_registrar;
    QString m_conexao;
};

ServicoDeRelatorios::ServicoDeRelatorios(const Configuracao &cfg, Registro registrar, QString conexao)
    : m_linha(std::make_unique<Linha>(cfg, std::move(registrar), std::move(conexao)))
{
}

ServicoDeRelatorios::~ServicoDeRelatorios()
{
    parar();
}

bool ServicoDeRelatorios::iniciar(const EnderecoEscuta &endereco, QString *erro)
{
    m_linha->endereco = endereco;
    std::future<QString> pronto = m_linha->pronto.get_future();
    m_linha->start();
    const QString falha = pronto.get();
    if (falha.isEmpty())
        return true;
    m_linha->wait();
    if (erro)
        *erro = falha;
    return false;
}

QString ServicoDeRelatorios::endereco() const
{
    return m_linha->enderecoPublico;
}

void ServicoDeRelatorios::parar()
{
    if (m_linha->isRunning()) {
        m_linha->quit();
        m_linha->wait();
    }
}

} // namespace Fila
