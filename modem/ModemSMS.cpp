/*
 * Drives a GSM modem on a serial port through one object that activates it, sends single texts or
 * whole lots, reads and deletes received SMS and answers status queries. A model object picked by
 * SetModelo carries out the AT exchanges, while the code here decides on splitting, text or PDU
 * mode and the references handed back. Operations that use the port hold a busy guard, so one
 * started from a callback inside another is refused. A model has to be chosen, then Ativar called,
 * before a query or a single message. In PDU mode the length check, the part count and the sending
 * start from the same prepared text.
 */
#include "ModemSMS.h"

#include "Pdu.h"

#include "ModemSMSDaruma.h"
#include "ModemSMSZTE.h"
#include "Windows1252.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <array>

using ModemSMSRespostas::DividirLinhas;

// ---------------------------------------------------------------------------------------
// TModemSMSMensagens

TModemSMSMensagem &TModemSMSMensagens::Novo()
{
    // Entries are held by pointer, so the reference returned stays valid while the vector grows.
    // Clear and CarregarArquivo end it.
    m_itens.push_back(std::make_unique<TModemSMSMensagem>());
    return *m_itens.back();
}

TModemSMSMensagem &TModemSMSMensagens::Items(int indice)
{
    // Indices count from 0. The test is made on the signed value, before the cast would turn -1
    // into a huge position.
    if (indice < 0 || indice >= Count())
        throw EErroLista(indice);
    return *m_itens[static_cast<std::size_t>(indice)];
}

const TModemSMSMensagem &TModemSMSMensagens::Items(int indice) const
{
    // Dropping const only shares the bounds check with the other overload, which changes nothing
    // in the list.
    return const_cast<TModemSMSMensagens *>(this)->Items(indice);
}

void TModemSMSMensagens::CarregarArquivo(const QString &NomeArquivo)
{
    QFile arquivo(NomeArquivo);
    if (!arquivo.exists())
        throw EModemSMSException(QStringLiteral("Arquivo \"") + NomeArquivo +
                                 QStringLiteral("\" não encontrado."));
    if (!arquivo.open(QIODevice::ReadOnly))
        throw Erro(QStringLiteral("Não foi possível abrir o arquivo \"%1\". %2")
                        .arg(NomeArquivo, arquivo.errorString()));
    // The whole file is read before Clear, so a file that is missing or cannot be opened leaves
    // the present list as it was.
    const QStringList linhas = DividirLinhas(Windows1252::deBytes(arquivo.readAll()));

    Clear();
    for (QString linha : linhas) {
        // Turning "|" into a line break lets DividirLinhas do the splitting: "123|Oi" gives "123"
        // and "Oi". A text that itself holds a "|", as in "123|a|b", gives three parts and the
        // line is skipped.
        linha.replace(QLatin1Char('|'), QLatin1String("\r\n"));
        const QStringList partes = DividirLinhas(linha);
        if (partes.size() != 2)
            continue;
        TModemSMSMensagem &mensagem = Novo();
        mensagem.Numero = partes.at(0);
        mensagem.Mensagem = partes.at(1);
    }
}

// ---------------------------------------------------------------------------------------
// Splitting of long texts

namespace ModemSMSTexto {

// Slides a window of `largura` characters over the text and steps back from its end to the last
// separator. With width 5, "abc def" has its window end at "d", steps back to the blank at 4 and
// gives "abc " and "def". Line breaks already in the text are ordinary characters here and count
// in the width.
QString QuebrarTexto(const QString &texto, int largura, QChar separador)
{
    // Positions below count from 1, as the rule is stated; `em(p)` is the character at p.
    const qsizetype tamanho = texto.size();
    const auto em = [&texto](qsizetype p) { return texto.at(p - 1); };
    QString resultado;
    qsizetype i = 1;
    // The body runs once even for an empty text, which comes back as an empty string.
    do {
        if (i > 1)
            resultado += QLatin1String("\r\n");
        qsizetype j = i + largura - 1;
        // When the character after the window is a separator, the last word fits exactly and no
        // stepping back is needed: "abc def" at width 3 gives "abc" at once.
        if (j < tamanho && em(j + 1) != separador) {
            while (em(j) != separador && j > i)
                --j;
        }
        // Back at the start of the window means no usable separator was found, so the word is cut
        // at the width: "abcdefg" at width 3 begins with "abc". Without this the pieces would
        // shrink to a single character.
        if (j == i)
            j = i + largura - 1;
        resultado += texto.mid(i - 1, std::min(j, tamanho) - i + 1);
        i = j + 1;
        // Separators left at the cut are dropped, so the next piece does not start with blanks and
        // trailing blanks add no piece of their own.
        while (i <= tamanho && em(i) == separador)
            ++i;
    } while (i <= tamanho);
    return resultado;
}

QStringList PartesDaMensagem(const QString &texto, int largura)
{
    // Each part is sent trimmed: a blank line, a line break right at the width or a text
    // of blanks would become an empty SMS that members receive and the sender pays for.
    QStringList partes;
    // Wrapping comes first and the split at line ends second, so one pass over the lines yields
    // both the wrapped pieces and the text's own lines. Trimming serves only the blank test: the
    // pieces returned keep their blanks.
    const QStringList linhas = DividirLinhas(QuebrarTexto(texto, largura));
    for (const QString &linha : linhas) {
        if (!ModemSMSRespostas::Aparar(linha).isEmpty())
            partes.append(linha);
    }
    return partes;
}

QString NivelSinal(double nivel, const QLocale &local)
{
    return local.toString(nivel);
}

QString EmLinha(bool emLinha)
{
    return emLinha ? QStringLiteral("SMS em linha") : QStringLiteral("SMS não está em linha.");
}

QString Sincronismo(TModemSMSSincronismo s)
{
    switch (s) {
    case TModemSMSSincronismo::sinSincronizado:
        return QStringLiteral("Sincronizado.");
    case TModemSMSSincronismo::sinNaoSincronizado:
        return QStringLiteral("Não sincronizado.");
    case TModemSMSSincronismo::sinBuscandoRede:
        return QStringLiteral("Buscando rede...");
    // Leaves the switch for the final return, which also serves a value outside the enumeration.
    case TModemSMSSincronismo::sinErro:
        break;
    }
    return QStringLiteral("Erro.");
}

} // namespace ModemSMSTexto

// ---------------------------------------------------------------------------------------
// TModemSMS

namespace {

// The position in this table is the numeric value of TModemSMSModelo, in both directions
// (NomeModelo and ModeloPorNome). A new model needs its name at the matching position.
constexpr std::array<const char *, 4> kNomesModelo = {"modNenhum", "modDaruma", "modZTE", "modGenerico"};
constexpr int kMaximoCaracteres = 160;

// No model and the generic one both get the base class, so m_sms points to an object even before a
// model is chosen and the getters in the header can use it unchecked.
std::unique_ptr<TModemSMSClass> CriarModelo(TModemSMSModelo modelo, TSerialDevice &device)
{
    switch (modelo) {
    case TModemSMSModelo::modDaruma:
        return std::make_unique<TModemSMSDaruma>(device);
    case TModemSMSModelo::modZTE:
        return std::make_unique<TModemSMSZTE>(device);
    case TModemSMSModelo::modNenhum:
    case TModemSMSModelo::modGenerico:
        break;
    }
    return std::make_unique<TModemSMSClass>(device);
}

} // namespace

// Marks the component busy for the length of one operation. The idle callback lets the
// window run while the modem answers, and a click there could start a second exchange in
// the middle of this one (or replace the model object under it): that is refused.
class TModemSMS::TOperacao
{
public:
    explicit TOperacao(TModemSMS &modem) : m_modem(modem)
    {
        // Throwing from the constructor means the destructor does not run for the refused guard,
        // so the flag of the operation already running stays set. For the same reason a guarded
        // method must not call another guarded one.
        if (m_modem.m_ocupado)
            throw EModemSMSException(QStringLiteral(
                "O modem está ocupado com outra operação. Aguarde o término dela e tente novamente."));
        m_modem.m_ocupado = true;
    }
    ~TOperacao() { m_modem.m_ocupado = false; }
    TOperacao(const TOperacao &) = delete;
    TOperacao &operator=(const TOperacao &) = delete;

private:
    TModemSMS &m_modem;
};

// The operation creates its guard inside the callable, so unwinding has released it before the
// handler runs. Errors other than those of the port pass through without the hook being told.
template <class F> auto TModemSMS::Vigiar(F &&operacao) -> decltype(operacao())
{
    try {
        return operacao();
    } catch (const EModemSMSException &e) {
        // The operation is over (its guard gone), so the hook may switch the component off.
        if (OnFalhaDaPorta && e.Falha().Tipo == TTipoFalha::Porta)
            OnFalhaDaPorta(e);
        // Rethrows the same exception object, so its type and failure details reach the caller
        // intact.
        throw;
    }
}

TModemSMS::TModemSMS() : m_device(std::make_unique<TSerialDevice>())
{
    m_device->SetPorta(QStringLiteral("COM1"));
    m_sms = CriarModelo(TModemSMSModelo::modNenhum, *m_device);
}

TModemSMS::~TModemSMS()
{
    // The model was built on a reference to the device, so it is destroyed first.
    m_sms.reset();
    m_device.reset();
}

void TModemSMS::DefinirOcioso(TOcioso ocioso)
{
    // The copy kept here is for the pause between the messages of a lot, the device's own for its
    // waits. It must be taken before the move empties the argument.
    m_ocioso = ocioso;
    m_device->DefinirOcioso(std::move(ocioso));
}

void TModemSMS::ExigirAtivo() const
{
    if (!m_ativo)
        throw EModemSMSException(QStringLiteral("Comunicação ainda não foi ativada."));
}

void TModemSMS::SetAtivo(bool valor)
{
    if (valor)
        Ativar();
    else
        Desativar();
}

void TModemSMS::SetModelo(TModemSMSModelo valor)
{
    // Setting the present model again is accepted even while active or busy, because nothing is
    // replaced.
    if (valor == m_modelo)
        return;
    TOperacao operacao(*this);
    if (m_ativo)
        throw EModemSMSException(QStringLiteral("Não é possível mudar o Modelo com o Modem Ativo"));
    // The timeouts, QuebraMensagens and other settings reached through m_sms go with the old
    // object, so callers set them after choosing the model.
    m_sms.reset();
    m_sms = CriarModelo(valor, *m_device);
    m_modelo = valor;
}

void TModemSMS::Ativar()
{
    if (m_ativo)
        return;
    TOperacao operacao(*this);
    if (m_modelo == TModemSMSModelo::modNenhum)
        throw EModemSMSException(QStringLiteral("Modelo não definido"));
    try {
        m_sms->Ativar();
    } catch (...) {
        // A model that opened the port and then failed (ZTE refusing its start command)
        // would leave the port held while the component is inactive, with no way to close
        // it or to choose another port: a failed activation leaves everything closed.
        m_sms->Desativar();
        throw;
    }
    // Reports are asked for and the message mode settled before m_ativo is set, so these steps
    // call the model directly: ModoPdu() of this class still answers false here.
    m_relatorios = m_sms->PedirRelatorios();
    // PDU mode is decided afresh at each activation: first off, then on only if the options ask
    // for it. A refusal is no error, only a warning, and the activation goes on in text mode.
    m_sms->DesligarModoPdu();
    if (m_opcoesPdu.Pedido() && !m_sms->AtivarModoPdu())
        qWarning("%s", qUtf8Printable(QStringLiteral(
                           "O modem não aceitou o modo PDU (AT+CMGF=0): as mensagens seguem em modo texto, "
                           "sem acentos e sem concatenação.")));
    m_ativo = true;
}

void TModemSMS::Desativar()
{
    if (!m_ativo)
        return;
    TOperacao operacao(*this);
    // If the model throws here, m_ativo stays true and the component still counts as active.
    m_sms->Desativar();
    m_ativo = false;
    m_relatorios = false;
}

QList<ModemSMSRespostas::TRelatorioEntrega> TModemSMS::LerRelatorios()
{
    // Polling while busy or inactive is not an error: passing false hands over what was already
    // read and leaves the port alone. Otherwise the guard is taken, because reading the port is an
    // operation too.
    if (m_ocupado || !m_ativo)
        return m_sms->TomarRelatorios(false);
    TOperacao operacao(*this);
    return m_sms->TomarRelatorios(true);
}

bool TModemSMS::EmLinha()
{
    // The queries from here to Sincronismo share this shape: the guard, then the active check,
    // then the model's answer. A call made during another operation therefore hears "busy" before
    // "not active".
    return Vigiar([this] {
        TOperacao operacao(*this);
        ExigirAtivo();
        return m_sms->EmLinha();
    });
}

QString TModemSMS::IMEI()
{
    return Vigiar([this] {
        TOperacao operacao(*this);
        ExigirAtivo();
        return m_sms->IMEI();
    });
}

QString TModemSMS::IMSI()
{
    return Vigiar([this] {
        TOperacao operacao(*this);
        ExigirAtivo();
        return m_sms->IMSI();
    });
}

QString TModemSMS::Fabricante()
{
    return Vigiar([this] {
        TOperacao operacao(*this);
        ExigirAtivo();
        return m_sms->Fabricante();
    });
}

QString TModemSMS::ModeloModem()
{
    return Vigiar([this] {
        TOperacao operacao(*this);
        ExigirAtivo();
        return m_sms->ModeloModem();
    });
}

QString TModemSMS::Firmware()
{
    return Vigiar([this] {
        TOperacao operacao(*this);
        ExigirAtivo();
        return m_sms->Firmware();
    });
}

QString TModemSMS::Operadora()
{
    return Vigiar([this] {
        TOperacao operacao(*this);
        ExigirAtivo();
        return m_sms->Operadora();
    });
}

double TModemSMS::NivelSinal()
{
    return Vigiar([this] {
        TOperacao operacao(*this);
        ExigirAtivo();
        return m_sms->NivelSinal();
    });
}

TModemSMSSincronismo TModemSMS::Sincronismo()
{
    return Vigiar([this] {
        TOperacao operacao(*this);
        ExigirAtivo();
        return m_sms->Sincronismo();
    });
}

void TModemSMS::EnviarMensagem(const QString &Telefone, const QString &Mensagem, QString &Indice)
{
    Vigiar([&] {
        TOperacao operacao(*this);
        // Cleared after the guard, so a refused nested call does not wipe the count of the running
        // send, and before the checks, so a message refused by them reads as 0 accepted.
        m_sms->TextosAceitos = 0;
        ExigirAtivo();
        TModemSMSClass::ValidarTelefone(Telefone);
        NaEtapa(TEtapaEnvio::Preparacao, [&] {
            if (!m_sms->EmLinha())
                throw m_sms->Recusa(QStringLiteral("SMS não está em linha."), TEtapaEnvio::Preparacao);
        });

        if (m_sms->ModoPdu()) {
            // EnviarEmPdu handles length, splitting and concatenation itself, so the text-mode
            // rules below do not apply.
            Indice = EnviarEmPdu(Telefone, Mensagem);
            return;
        }
        if (!m_sms->QuebraMensagens) {
            if (const QString recusa = TextoRecusado(Mensagem); !recusa.isEmpty())
                throw EModemSMSException(recusa);
            QString referencia;
            m_sms->EnviarTexto(Telefone, Mensagem, referencia);
            Indice = referencia;
            return;
        }

        // Each piece goes as an SMS of its own: no part numbers, no concatenation header.
        QString referencias;
        // A blank text yields no pieces: nothing is sent and Indice comes back empty.
        const QStringList partes = ModemSMSTexto::PartesDaMensagem(Mensagem);
        for (const QString &parte : partes) {
            QString referencia;
            m_sms->EnviarTexto(Telefone, parte, referencia);
            referencias += QLatin1Char(',') + referencia;
        }
        // Removes the leading comma: ",12,13" becomes "12,13". If a piece fails, Indice is left
        // untouched and SmsAceitos tells how many went.
        if (!referencias.isEmpty())
            referencias.remove(0, 1);
        Indice = referencias;
    });
}

namespace {

// The text as it goes in a PDU: trimmed, without Ctrl-Z and ESC (they never reach the modem
// in a PDU, but are no text either), the accents removed unless kept.
QString TextoDoPdu(const QString &Mensagem, const TOpcoesPdu &opcoes)
{
    // The length check, the part count and the sending all prepare the text through here, so they
    // choose the coding from the same characters.
    QString texto = ModemSMSRespostas::Aparar(Mensagem);
    texto.remove(QChar(26));
    texto.remove(QChar(27));
    return opcoes.Acentos ? texto : Pdu::TextoSemAcentos(texto);
}

const QString &LongoDemais(Pdu::TCodificacao codificacao)
{
    // Both branches name strings that live as long as the program, so returning a reference is
    // sound.
    return codificacao == Pdu::TCodificacao::Gsm7 ? ModemSMSTexto::TextoLongoDemais
                                                  : ModemSMSTexto::TextoAcentuadoLongoDemais;
}

int MaximoDePartes(const TOpcoesPdu &opcoes)
{
    // A setting of 0 or less still allows one part, and one above kMaximoDePartes is cut to it.
    return std::clamp(opcoes.MaximoPartes, 1, Pdu::kMaximoDePartes);
}

} // namespace

QString TextoRecusadoEmPdu(const QString &Mensagem, const TOpcoesPdu &opcoes, bool quebrar)
{
    const QString texto = TextoDoPdu(Mensagem, opcoes);
    const Pdu::TCodificacao codificacao = Pdu::CodificacaoDoTexto(texto);
    // Concatenation takes precedence over `quebrar`. With MaximoPartes at 6, a text that needs 7
    // parts is refused and the words name both numbers.
    if (opcoes.Concatenar) {
        const qsizetype partes = Pdu::Dividir(texto, codificacao).size();
        if (partes > MaximoDePartes(opcoes))
            return QStringLiteral("A mensagem precisaria de %1 SMS; o máximo permitido é de %2 partes por mensagem.")
                .arg(partes)
                .arg(MaximoDePartes(opcoes));
        return QString();
    }
    // With `quebrar` the length is no reason to refuse, since the text will be cut into pieces.
    if (!quebrar && Pdu::Comprimento(texto, codificacao) > Pdu::LimiteSozinha(codificacao))
        return LongoDemais(codificacao);
    return QString();
}

QString TModemSMS::TextoRecusado(const QString &Mensagem) const
{
    // While inactive, ModoPdu() is false even if the options ask for PDU, so the text-mode rule
    // answers: 160 characters pass and 161 are refused, unless messages are split.
    if (!ModoPdu())
        return !m_sms->QuebraMensagens && Mensagem.size() > kMaximoCaracteres ? ModemSMSTexto::TextoLongoDemais
                                                                              : QString();
    return TextoRecusadoEmPdu(Mensagem, m_opcoesPdu, m_sms->QuebraMensagens);
}

int PartesEmPdu(const QString &Mensagem, const TOpcoesPdu &opcoes, bool quebrar)
{
    // A blank text can split into no pieces, yet callers are promised at least 1.
    const auto pelo = [](qsizetype n) { return int(std::max<qsizetype>(1, n)); };
    const QString texto = TextoDoPdu(Mensagem, opcoes);
    const Pdu::TCodificacao codificacao = Pdu::CodificacaoDoTexto(texto);
    if (opcoes.Concatenar)
        return pelo(Pdu::Dividir(texto, codificacao).size());
    // Without concatenation or splitting a text goes as one SMS or is refused, so the count is 1
    // whatever its length.
    if (!quebrar)
        return 1;
    return pelo(ModemSMSTexto::PartesDaMensagem(texto, Pdu::LimiteSozinha(codificacao)).size());
}

int TModemSMS::Partes(const QString &Mensagem) const
{
    if (!ModoPdu())
        return m_sms->QuebraMensagens ? int(std::max<qsizetype>(1, ModemSMSTexto::PartesDaMensagem(Mensagem).size()))
                                      : 1;
    return PartesEmPdu(Mensagem, m_opcoesPdu, m_sms->QuebraMensagens);
}

QString TModemSMS::EnviarEmPdu(const QString &Telefone, const QString &Mensagem)
{
    const QString texto = TextoDoPdu(Mensagem, m_opcoesPdu);
    const Pdu::TCodificacao codificacao = Pdu::CodificacaoDoTexto(texto);
    const int limite = Pdu::LimiteSozinha(codificacao);
    // The length is judged before the first SMS, so a text refused here has sent nothing.
    if (const QString recusa = TextoRecusado(Mensagem); !recusa.isEmpty())
        throw EModemSMSException(recusa);
    const auto hex = [](const QList<Pdu::TParte> &partes) {
        QList<QByteArray> h;
        for (const Pdu::TParte &p : partes)
            h.append(p.Hex);
        return h;
    };

    QStringList referencias;
    if (m_opcoesPdu.Concatenar) {
        const QStringList pecas = Pdu::Dividir(texto, codificacao);
        // One reference serves all the parts, which is how the receiving phone joins them. A text
        // that fits one SMS takes 0 and does not use up a number of the counter.
        const int referencia = pecas.size() > 1 ? m_referencias.Proxima() : 0;
        referencias = m_sms->EnviarPdus(
            Telefone, hex(Pdu::SubmissaoDasPartes(Telefone, pecas, codificacao, referencia)));
    } else if (!m_sms->QuebraMensagens) {
        referencias =
            m_sms->EnviarPdus(Telefone, hex(Pdu::SubmissaoDasPartes(Telefone, {texto}, codificacao, 0)));
    } else {
        // Each piece goes as an SMS of its own, as in text mode.
        for (const QString &parte : ModemSMSTexto::PartesDaMensagem(texto, limite)) {
            // Pieces are cut by characters but the limit counts coded units. In GSM 7-bit a
            // character such as "€" takes two septets, so a piece of 160 characters with one "€"
            // needs 161.
            if (Pdu::Comprimento(parte, codificacao) > limite)
                throw EModemSMSException(LongoDemais(codificacao));
            referencias +=
                m_sms->EnviarPdus(Telefone, hex(Pdu::SubmissaoDasPartes(Telefone, {parte}, codificacao, 0)));
        }
    }
    return referencias.join(QLatin1Char(','));
}

// Sends the messages in list order. The hooks receive indices from 0, while OnProgresso counts
// from 1 to the total. Indices is assigned only when the loop ends without an error, so after a
// failure the references are known through Enviada.
void TModemSMS::EnviarLote(TModemSMSMensagens &Mensagens, QString &Indices,
                           const TAcompanhamentoLote &acompanhamento)
{
    Vigiar([&] {
        TOperacao operacao(*this);
        QString referencias;
        const int total = Mensagens.Count();
        int emMaos = -1;
        // The model keeps this callable, which refers to local variables of this call, so it must
        // not outlive them.
        if (acompanhamento.AntesDoTexto)
            m_sms->AntesDoTexto = [&] { acompanhamento.AntesDoTexto(emMaos); };
        // Its destructor unhooks the callable on every way out, exceptions included. Being
        // declared after the variables the callable refers to, it runs while they still exist.
        const struct Desligar {
            TModemSMSClass &sms;
            ~Desligar() { sms.AntesDoTexto = nullptr; }
        } desligar{*m_sms};
        // A bad number anywhere stops the lot before its first message goes out.
        for (int i = 0; i < total; ++i)
            TModemSMSClass::ValidarTelefone(Mensagens.Items(i).Numero);
        // The total was taken once at the start. If a callback shrinks the list meanwhile, Items
        // throws EErroLista rather than reading past the end.
        for (int atual = 1; atual <= total; ++atual) {
            // A copy: the idle callback runs windows while the modem answers, and the list
            // belongs to one of them.
            const TModemSMSMensagem mensagem = Mensagens.Items(atual - 1);
            // Stopping here is a normal end: the references of the messages already sent are still
            // returned.
            if (acompanhamento.Continuar && !acompanhamento.Continuar(atual - 1))
                break;
            // Set before the send, so that AntesDoTexto reports the message now in hand.
            emMaos = atual - 1;
            m_sms->TextosAceitos = 0;
            QString referencia;
            if (m_sms->ModoPdu())
                referencia = EnviarEmPdu(mensagem.Numero, mensagem.Mensagem);
            else
                m_sms->EnviarTexto(mensagem.Numero, mensagem.Mensagem, referencia);
            // In PDU mode one message may bring several references: "7,8" followed by "9" gives
            // "7,8,9". The joined list alone does not tell which belong together; Enviada does.
            referencias += QLatin1Char(',') + referencia;
            if (acompanhamento.Enviada)
                acompanhamento.Enviada(atual - 1, referencia);
            if (m_ocioso)
                m_ocioso();
            if (OnProgresso)
                OnProgresso(atual, total);
        }
        if (!referencias.isEmpty())
            referencias.remove(0, 1);
        Indices = referencias;
    });
}

void TModemSMS::ListarMensagens(TModemSMSFiltro Filtro, const QString &NomeArquivo)
{
    Vigiar([&] {
        TOperacao operacao(*this);
        ExigirAtivo();
        m_sms->ListarMensagens(Filtro, NomeArquivo);
    });
}

QList<ModemSMSRecebidas::TRecebida> TModemSMS::ListarRecebidas()
{
    return Vigiar([&] {
        TOperacao operacao(*this);
        ExigirAtivo();
        // Read once, so that the format command, the listing command and the parser agree.
        const bool pdu = m_sms->ModoPdu();
        // The format is set again before each listing, and a refusal of it skips the listing,
        // whose answer could not be trusted to have the layout the parser expects.
        if (!m_sms->ExecutarComando(pdu ? QStringLiteral("AT+CMGF=0") : QStringLiteral("AT+CMGF=1")) ||
            !m_sms->ExecutarComando(pdu ? QStringLiteral("AT+CMGL=4")
                                        : ModemSMSRespostas::ComandoListagem(TModemSMSFiltro::fltTodas)))
            throw m_sms->Recusa(QStringLiteral("Não foi possível ler as mensagens do SimCard.\r\n") +
                                m_sms->UltimaResposta);
        if (pdu)
            return ModemSMSRecebidas::DaListagemPdu(m_sms->UltimaResposta, QDateTime::currentDateTimeUtc());
        return ModemSMSRecebidas::DaListagemTexto(ModemSMSRespostas::LimparListagem(m_sms->UltimaResposta));
    });
}

QStringList TModemSMS::TomarAnunciadas()
{
    // Same rule as LerRelatorios: no exception while busy or inactive, only what was already read.
    if (m_ocupado || !m_ativo)
        return m_sms->TomarAnunciadas(false);
    TOperacao operacao(*this);
    return m_sms->TomarAnunciadas(true);
}

QList<ModemSMSRespostas::TChegada> TModemSMS::TomarDiretas()
{
    // Takes no guard, so it can be called while an operation runs.
    return m_sms->TomarDiretas();
}

namespace {

// A SIM slot as a listing gives it ("3"): refused unless it is a number from 0.
int PosicaoNoSim(const QString &indice)
{
    bool numero = false;
    // "3" gives 3, while an empty text, "x" or "-1" is refused. Callers build the AT command from
    // the number, so the text received never goes into it.
    const int i = indice.toInt(&numero);
    if (!numero || i < 0)
        throw EModemSMSException(QStringLiteral("Posição de mensagem inválida no SimCard: \"%1\".").arg(indice));
    return i;
}

} // namespace

std::optional<ModemSMSRecebidas::TRecebida> TModemSMS::LerRecebida(const QString &indice)
{
    // The return type is spelled out because the returns below mix std::nullopt and a message,
    // which the compiler could not reduce to one type.
    return Vigiar([&]() -> std::optional<ModemSMSRecebidas::TRecebida> {
        TOperacao operacao(*this);
        ExigirAtivo();
        const int i = PosicaoNoSim(indice);
        const bool pdu = m_sms->ModoPdu();
        if (!m_sms->ExecutarComando(pdu ? QStringLiteral("AT+CMGF=0") : QStringLiteral("AT+CMGF=1")) ||
            !m_sms->ExecutarComando(QStringLiteral("AT+CMGR=%1").arg(i)))
            throw m_sms->Recusa(QStringLiteral("Não foi possível ler a mensagem do SimCard.\r\n") +
                                m_sms->UltimaResposta);
        // The answer read as a listing of that one slot: "+CMGR: " becomes "+CMGL: <index>,".
        const QStringList valores = m_sms->Valores();
        // indexOf with an expression wants the whole line to match, hence the ".*" after the
        // prefix.
        const qsizetype cabecalho = valores.indexOf(QRegularExpression(QStringLiteral("\\+CMGR:.*")));
        if (cabecalho < 0)
            return std::nullopt;
        QStringList listagem = valores.mid(cabecalho);
        // The 6 characters skipped are "+CMGR:". For slot 3, "+CMGR: 1,,25" becomes "+CMGL:
        // 3,1,,25", and the lines after it stay as the body, so the listing parsers serve here
        // too.
        listagem[0] = QStringLiteral("+CMGL: %1,").arg(i) + ModemSMSRespostas::Aparar(listagem.at(0).mid(6));
        const QString texto = listagem.join(QStringLiteral("\r\n"));
        const QList<ModemSMSRecebidas::TRecebida> lidas =
            pdu ? ModemSMSRecebidas::DaListagemPdu(texto, QDateTime::currentDateTimeUtc())
                : ModemSMSRecebidas::DaListagemTexto(texto);
        if (lidas.isEmpty() || lidas.first().Numero.isEmpty())
            return std::nullopt;
        return lidas.first();
    });
}

void TModemSMS::ApagarRecebida(const QString &indice)
{
    Vigiar([&] {
        TOperacao operacao(*this);
        ExigirAtivo();
        const int i = PosicaoNoSim(indice);
        // Deleting goes by slot alone, so no message format is set first.
        if (!m_sms->ExecutarComando(QStringLiteral("AT+CMGD=%1").arg(i)))
            throw m_sms->Recusa(QStringLiteral("Não foi possível apagar a mensagem do SimCard.\r\n") +
                                m_sms->UltimaResposta);
    });
}

void TModemSMS::TrocarBandeja(TModemSMSSimCard ASimCard)
{
    Vigiar([&] {
        TOperacao operacao(*this);
        ExigirAtivo();
        // Checked after the guard and the active check, so an inactive modem is an error even when
        // the tray would not change.
        if (ASimCard == m_sms->SimCard)
            return;
        m_sms->TrocarBandeja(ASimCard);
        // Recorded only once the model has changed trays; if that throws, SimCard still names the
        // previous one.
        m_sms->SimCard = ASimCard;
    });
}

QString TModemSMS::NomeModelo(TModemSMSModelo modelo)
{
    return QString::fromLatin1(kNomesModelo[static_cast<std::size_t>(modelo)]);
}

std::optional<TModemSMSModelo> TModemSMS::ModeloPorNome(const QString &nome)
{
    for (std::size_t i = 0; i < kNomesModelo.size(); ++i) {
        // The comparison is exact, case included: "modZTE" is found, "modzte" gives nothing.
        if (nome == QLatin1String(kNomesModelo[i]))
            return static_cast<TModemSMSModelo>(i);
    }
    return std::nullopt;
}
