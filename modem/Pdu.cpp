/*
 * Builds and reads SMS PDUs as hex text. For sending, a text is cut into parts that fit one SMS
 * each in the coding chosen for it, and every part is packed behind its header fields. For
 * reading, the hex becomes octets, the service centre field is skipped, and a TLeitor walks
 * through the rest in field order. The reader remembers a read past the end, so a parser can test
 * for it after its last field and give nothing for a broken PDU. No state outlives a call.
 */
#include "Pdu.h"

#include "RegrasTexto.h"

#include <QDate>
#include <QTime>
#include <QTimeZone>
#include <array>
#include <cctype>
#include <cstdlib>
#include <utility>

namespace Pdu {

namespace {

// The default alphabet, by septet value (TS 23.038 6.2.1); 0x1B is the escape to the
// extension table.
const char16_t kAlfabeto[129] =
    u"@\u00A3$\u00A5\u00E8\u00E9\u00F9\u00EC\u00F2\u00C7\n\u00D8\u00F8\r\u00C5\u00E5"
    u"\u0394_\u03A6\u0393\u039B\u03A9\u03A0\u03A8\u03A3\u0398\u039E\u001B\u00C6\u00E6"
    u"\u00DF\u00C9"
    u" !\"#\u00A4%&'()*+,-./0123456789:;<=>?"
    u"\u00A1ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C4\u00D6\u00D1\u00DC\u00A7"
    u"\u00BFabcdefghijklmnopqrstuvwxyz\u00E4\u00F6\u00F1\u00FC\u00E0";

constexpr int kEscape = 0x1B;

// One extended character with the septet that goes after the escape: the euro sign is sent as 0x1B
// 0x65 and so costs two septets.
struct TExtensao
{
    char16_t caractere;
    int codigo;
};

// The extension table's characters that follow the escape (TS 23.038 6.2.1.1).
constexpr std::array<TExtensao, 9> kExtensao = {{
    {u'^', 0x14},
    {u'{', 0x28},
    {u'}', 0x29},
    {u'\\', 0x2F},
    {u'[', 0x3C},
    {u'~', 0x3D},
    {u']', 0x3E},
    {u'|', 0x40},
    {u'\u20AC', 0x65},
}};

int CodigoBasico(QChar c)
{
    // The table holds 0x1B at its own place, so without this test an ESC character in a text would
    // pass as a letter and turn the next septet into an extension code.
    if (c.unicode() == kEscape)
        return -1;
    for (int i = 0; i < 128; ++i) {
        if (kAlfabeto[i] == c.unicode())
            return i;
    }
    return -1;
}

int CodigoEstendido(QChar c)
{
    for (const TExtensao &e : kExtensao) {
        if (e.caractere == c.unicode())
            return e.codigo;
    }
    return -1;
}

// The septets of a text that CodificacaoDoTexto gave as Gsm7.
QList<int> Septetos(const QString &texto)
{
    QList<int> s;
    for (QChar c : texto) {
        const int basico = CodigoBasico(c);
        if (basico >= 0) {
            s.append(basico);
            continue;
        }
        // A character found in neither table is simply left out, which is why the text must have
        // been classified as Gsm7 first.
        const int estendido = CodigoEstendido(c);
        if (estendido >= 0) {
            s.append(kEscape);
            s.append(estendido);
        }
    }
    return s;
}

QString TextoDosSeptetos(const QList<int> &septetos)
{
    QString texto;
    for (qsizetype i = 0; i < septetos.size(); ++i) {
        const int s = septetos.at(i) & 0x7F;
        if (s != kEscape) {
            texto += QChar(kAlfabeto[s]);
            continue;
        }
        if (++i >= septetos.size())
            break; // an escape at the end stands for nothing
        const int codigo = septetos.at(i) & 0x7F;
        QChar c = QChar(kAlfabeto[codigo]);
        for (const TExtensao &e : kExtensao) {
            if (e.codigo == codigo)
                c = QChar(e.caractere);
        }
        // A code the extension table lacks shows as the default alphabet's character.
        texto += c;
    }
    return texto;
}

// Septets packed little-end first after `bitsAntes` bits of header (and their fill bits).
QByteArray Empacotar(const QList<int> &septetos, int bitsAntes)
{
    // Header and fill bits take a whole number of septets. A 6-octet header has 48 bits, so the
    // text starts at bit 49, after one fill bit; with 153 septets the total is 49 + 1071 = 1120
    // bits, or 140 octets, of which 134 are returned here.
    const int inicio = (bitsAntes + 6) / 7 * 7;
    const int bits = inicio + 7 * static_cast<int>(septetos.size());
    QByteArray octetos((bits + 7) / 8 - bitsAntes / 8, '\0');
    for (qsizetype i = 0; i < septetos.size(); ++i) {
        const int posicao = inicio + 7 * static_cast<int>(i) - bitsAntes;
        const int valor = (septetos.at(i) & 0x7F) << (posicao % 8);
        octetos[posicao / 8] =
            static_cast<char>(static_cast<unsigned char>(octetos.at(posicao / 8)) | (valor & 0xFF));
        // A septet that starts at bit 2 or later can spill over. The next octet is still zero at
        // this point, so its low bits are assigned, and the following septet is merged in above
        // them.
        if (valor > 0xFF)
            octetos[posicao / 8 + 1] = static_cast<char>(valor >> 8);
    }
    return octetos;
}

// Inverse of Empacotar, except that `dados` still holds the header: `quantos` counts septets from
// the start of the data, and the first `septetosAntes` are passed over. Short data ends the list
// early.
QList<int> Desempacotar(const QByteArray &dados, int quantos, int septetosAntes)
{
    QList<int> s;
    for (int i = septetosAntes; i < quantos; ++i) {
        const int bit = 7 * i;
        const int octeto = bit / 8;
        if (octeto >= dados.size())
            break;
        int valor = static_cast<unsigned char>(dados.at(octeto)) >> (bit % 8);
        // From bit 2 on, the septet continues in the next octet: septet 1 starts at bit 7, so one
        // bit comes from octet 0 and six from octet 1.
        if (bit % 8 > 1 && octeto + 1 < dados.size())
            valor |= static_cast<unsigned char>(dados.at(octeto + 1)) << (8 - bit % 8);
        s.append(valor & 0x7F);
    }
    return s;
}

// Writes big-endian UTF-16 units, so a surrogate pair takes four octets.
QByteArray Ucs2(const QString &texto)
{
    QByteArray b;
    for (QChar c : texto) {
        b.append(static_cast<char>(c.unicode() >> 8));
        b.append(static_cast<char>(c.unicode() & 0xFF));
    }
    return b;
}

QString DeUcs2(const QByteArray &b)
{
    QString texto;
    for (qsizetype i = 0; i + 1 < b.size(); i += 2)
        texto += QChar(static_cast<char16_t>((static_cast<unsigned char>(b.at(i)) << 8) |
                                             static_cast<unsigned char>(b.at(i + 1))));
    return texto;
}

// Packs two digits per octet, the first in the low half, and fills an odd count with 0xF: "123"
// becomes 0x21 0xF3. Anything but digits must be removed beforehand, as digitValue gives -1 for
// it.
QByteArray Semioctetos(const QString &digitos)
{
    QByteArray b;
    for (qsizetype i = 0; i < digitos.size(); i += 2) {
        const int baixo = digitos.at(i).digitValue();
        const int alto = i + 1 < digitos.size() ? digitos.at(i + 1).digitValue() : 0xF;
        b.append(static_cast<char>((alto << 4) | baixo));
    }
    return b;
}

// Reads a PDU octet by octet; any read past the end marks it broken.
class TLeitor
{
public:
    explicit TLeitor(QByteArray octetos) : m_octetos(std::move(octetos)) {}

    bool Quebrado() const { return m_quebrado; }
    qsizetype Restantes() const { return m_octetos.size() - m_posicao; }

    int Octeto()
    {
        // Past the end it gives 0 and sets the flag for good, so a parser may go on reading and
        // reject the PDU afterwards.
        if (m_posicao >= m_octetos.size()) {
            m_quebrado = true;
            return 0;
        }
        return static_cast<unsigned char>(m_octetos.at(m_posicao++));
    }

    QByteArray Octetos(qsizetype n)
    {
        if (n < 0 || n > Restantes()) {
            m_quebrado = true;
            m_posicao = m_octetos.size();
            return {};
        }
        const QByteArray b = m_octetos.mid(m_posicao, n);
        m_posicao += n;
        return b;
    }

    // An address field (TS 23.040 9.1.2.5): digits as semi-octets, or an alphanumeric name
    // in packed septets.
    QString Endereco(int *tipo = nullptr)
    {
        const int digitos = Octeto();
        const int t = Octeto();
        if (tipo)
            *tipo = t;
        const QByteArray b = Octetos((digitos + 1) / 2);
        // Type of number 5 marks a name. Its length still counts semi-octets of 4 bits: 11 letters
        // are 77 bits in 20 semi-octets, and 20 * 4 / 7 gives 11 back.
        if ((t & 0x70) == 0x50)
            return TextoDosSeptetos(Desempacotar(b, digitos * 4 / 7, 0));
        QString numero;
        for (char octeto : b) {
            for (const int semi :
                 {static_cast<unsigned char>(octeto) & 0xF, static_cast<unsigned char>(octeto) >> 4}) {
                // Ends just the octet in hand. With 3 digits, 0x21 0xF3 gives 1, 2, 3 and the 0xF
                // filler is dropped.
                if (numero.size() >= digitos || semi > 9)
                    break;
                numero += QChar(u'0' + semi);
            }
        }
        return ((t & 0x70) == 0x10 ? QStringLiteral("+") : QString()) + numero;
    }

    // A time stamp (TS 23.040 9.2.3.11): year to second as swapped semi-octets, then the
    // offset from UTC in quarters of an hour.
    QDateTime Momento()
    {
        const QByteArray b = Octetos(7);
        if (b.size() != 7)
            return {};
        const auto valor = [&](int i) {
            const int o = static_cast<unsigned char>(b.at(i));
            return (o & 0xF) * 10 + (o >> 4);
        };
        const int zona = static_cast<unsigned char>(b.at(6));
        // The halves are swapped as in the other fields (0x42 is 24), but bit 3 is the sign: 0x29
        // gives 1 * 10 + 2 = 12 quarters, negative, thus three hours behind UTC.
        const int quartos = ((zona & 0x7) * 10 + (zona >> 4)) * ((zona & 0x8) ? -1 : 1);
        const QDate data(2000 + valor(0), valor(1), valor(2));
        const QTime hora(valor(3), valor(4), valor(5));
        if (!data.isValid() || !hora.isValid())
            return {};
        return QDateTime(data, hora, QTimeZone(quartos * 15 * 60));
    }

private:
    QByteArray m_octetos;
    qsizetype m_posicao = 0;
    bool m_quebrado = false;
};

std::optional<QByteArray> Octetos(const QByteArray &hex)
{
    const QByteArray limpo = hex.trimmed();
    if (limpo.isEmpty() || limpo.size() % 2 != 0)
        return std::nullopt;
    // QByteArray::fromHex skips characters that are not hex digits, which would shift all that
    // follows; checking length and digits first turns a damaged line into a refusal.
    for (char c : limpo) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    return QByteArray::fromHex(limpo);
}

// The TPDU after the service centre field.
std::optional<TLeitor> Tpdu(const QByteArray &hex)
{
    const auto octetos = Octetos(hex);
    if (!octetos)
        return std::nullopt;
    TLeitor leitor(*octetos);
    // The first octet is the service centre field's length; 00 means there is none and nothing
    // more is skipped.
    leitor.Octetos(leitor.Octeto());
    if (leitor.Quebrado())
        return std::nullopt;
    return leitor;
}

TCodificacao CodificacaoDoDcs(int dcs)
{
    // Groups 0 to 7 carry the alphabet in bits 3 and 2: 0x08 gives 2, UCS-2. Group 0xE is UCS-2,
    // group 0xF decides by bit 2, and the rest is read as the default alphabet.
    const int grupo = dcs >> 4;
    if (grupo <= 7) {
        switch ((dcs >> 2) & 3) {
        case 1:
            return TCodificacao::Bits8;
        case 2:
            return TCodificacao::Ucs2;
        default:
            return TCodificacao::Gsm7;
        }
    }
    if (grupo == 0xE)
        return TCodificacao::Ucs2;
    if (grupo == 0xF)
        return (dcs & 4) ? TCodificacao::Bits8 : TCodificacao::Gsm7;
    return TCodificacao::Gsm7;
}

struct TDadosLidos
{
    TConcatenacao Concatenacao;
    QString Texto;
};

// The user data (TP-UDL and TP-UD), with its header when TP-UDHI is set.
std::optional<TDadosLidos> DadosDoUsuario(TLeitor &leitor, TCodificacao codificacao, bool cabecalho)
{
    // TP-UDL counts septets in the default alphabet and octets otherwise: 160 septets take (1120 +
    // 7) / 8 = 140 octets.
    const int comprimento = leitor.Octeto();
    const qsizetype octetos = codificacao == TCodificacao::Gsm7 ? (comprimento * 7 + 7) / 8 : comprimento;
    // A network may leave out trailing octets it had no use for; only what is there is read.
    const QByteArray dados = leitor.Octetos(std::min<qsizetype>(octetos, leitor.Restantes()));
    if (leitor.Quebrado())
        return std::nullopt;
    TDadosLidos lido;
    int octetosCabecalho = 0;
    if (cabecalho) {
        if (dados.isEmpty())
            return std::nullopt;
        octetosCabecalho = 1 + static_cast<unsigned char>(dados.at(0));
        if (octetosCabecalho > dados.size())
            return std::nullopt;
        // Walks the information elements, each an identifier, a length and its data. One that runs
        // past the header voids the PDU; unknown ones are stepped over by their length.
        for (int i = 1; i + 1 < octetosCabecalho;) {
            const int iei = static_cast<unsigned char>(dados.at(i));
            const int tamanho = static_cast<unsigned char>(dados.at(i + 1));
            if (i + 2 + tamanho > octetosCabecalho)
                return std::nullopt;
            const auto o = [&](int k) { return static_cast<unsigned char>(dados.at(i + 2 + k)); };
            if (iei == 0x00 && tamanho == 3)
                lido.Concatenacao = {o(0), o(1), o(2)};
            else if (iei == 0x08 && tamanho == 4)
                lido.Concatenacao = {(o(0) << 8) | o(1), o(2), o(3)};
            i += 2 + tamanho;
        }
    }
    switch (codificacao) {
    case TCodificacao::Gsm7:
        // The text begins on a septet boundary after the header: 6 octets give (48 + 6) / 7 = 7
        // septets to pass over, and none when there is no header.
        lido.Texto = TextoDosSeptetos(Desempacotar(dados, comprimento, (octetosCabecalho * 8 + 6) / 7));
        break;
    case TCodificacao::Ucs2:
        lido.Texto = DeUcs2(dados.mid(octetosCabecalho));
        break;
    case TCodificacao::Bits8:
        lido.Texto = QString::fromLatin1(dados.mid(octetosCabecalho));
        break;
    }
    return lido;
}

} // namespace

int SeptetosDoCaractere(QChar c)
{
    if (CodigoBasico(c) >= 0)
        return 1;
    return CodigoEstendido(c) >= 0 ? 2 : 0;
}

// Every replacement below is in the default alphabet, so CodificacaoDoTexto gives Gsm7 for the
// result. The length may change, as one ellipsis becomes three full stops.
QString TextoSemAcentos(const QString &texto)
{
    QString saida;
    for (QChar c : RegrasTexto::RetiraAcentuacao(texto)) {
        switch (c.unicode()) {
        case u'\u00BA':
            saida += u'o';
            continue;
        case u'\u00AA':
            saida += u'a';
            continue;
        case u'\u201C':
        case u'\u201D':
            saida += u'"';
            continue;
        case u'\u2018':
        case u'\u2019':
            saida += u'\'';
            continue;
        case u'\u2013':
        case u'\u2014':
            saida += u'-';
            continue;
        case u'\u2026':
            saida += QLatin1String("...");
            continue;
        default:
            break;
        }
        saida += SeptetosDoCaractere(c) > 0 ? c : QChar(u'?');
    }
    return saida;
}

// One character outside the alphabet moves the whole text to UCS-2, which cuts the room in a
// single SMS from 160 to 70.
TCodificacao CodificacaoDoTexto(const QString &texto)
{
    for (QChar c : texto) {
        if (SeptetosDoCaractere(c) == 0)
            return TCodificacao::Ucs2;
    }
    return TCodificacao::Gsm7;
}

int Comprimento(const QString &texto, TCodificacao codificacao)
{
    if (codificacao != TCodificacao::Gsm7)
        return static_cast<int>(texto.size());
    int n = 0;
    for (QChar c : texto)
        n += SeptetosDoCaractere(c);
    return n;
}

int LimiteSozinha(TCodificacao codificacao)
{
    return codificacao == TCodificacao::Gsm7 ? 160 : 70;
}

int LimiteDaParte(TCodificacao codificacao)
{
    // The 6-octet concatenation header leaves 134 of 140 octets: with its fill bit it takes 7 of
    // the 160 septets, or 3 of the 70 UCS-2 units.
    return codificacao == TCodificacao::Gsm7 ? 153 : 67;
}

// A text that fits whole comes back as one piece, an empty one too. Otherwise the shorter part
// limit applies to all pieces: 161 plain letters become 153 + 8.
QStringList Dividir(const QString &texto, TCodificacao codificacao)
{
    if (Comprimento(texto, codificacao) <= LimiteSozinha(codificacao))
        return {texto};
    const int limite = LimiteDaParte(codificacao);
    QStringList pecas;
    QString peca;
    int ocupado = 0;
    for (qsizetype i = 0; i < texto.size(); ++i) {
        // A surrogate pair is one unit of the text: it goes whole or not at all.
        const qsizetype n = texto.at(i).isHighSurrogate() && i + 1 < texto.size() ? 2 : 1;
        const int custo =
            codificacao == TCodificacao::Gsm7 ? SeptetosDoCaractere(texto.at(i)) : static_cast<int>(n);
        // The cut falls before a character that does not fit: with 152 septets taken, a euro sign
        // would make 154 and opens the next piece, so its escape and code stay together.
        if (ocupado + custo > limite) {
            pecas.append(std::exchange(peca, QString()));
            ocupado = 0;
        }
        peca += texto.mid(i, n);
        ocupado += custo;
        i += n - 1;
    }
    if (!peca.isEmpty())
        pecas.append(peca);
    return pecas;
}

// Without concatenation the parts carry no header, so 320 plain letters take (320 + 159) / 160 = 2
// SMS; with it they take 3, as 153 + 153 + 14.
int QuantasSms(const QString &texto, TCodificacao codificacao, bool concatenado)
{
    if (texto.isEmpty())
        return 0;
    if (concatenado)
        return int(Dividir(texto, codificacao).size());
    const int limite = LimiteSozinha(codificacao);
    return (Comprimento(texto, codificacao) + limite - 1) / limite;
}

// Lists each such character once, in order of first appearance, with a surrogate pair as one
// entry.
QStringList ForaDoAlfabeto(const QString &texto)
{
    QStringList fora;
    for (qsizetype i = 0; i < texto.size(); ++i) {
        const qsizetype n = texto.at(i).isHighSurrogate() && i + 1 < texto.size() ? 2 : 1;
        const QString c = texto.mid(i, n);
        if ((n == 2 || SeptetosDoCaractere(texto.at(i)) == 0) && !fora.contains(c))
            fora.append(c);
        i += n - 1;
    }
    return fora;
}

QByteArray Endereco(const QString &numero)
{
    const bool mais = numero.startsWith(u'+');
    QString digitos;
    for (QChar c : numero) {
        if (c.isDigit())
            digitos += c;
    }
    // Without a "+", the shape decides: 55 followed by 10 or 11 more digits is marked
    // international (0x91), and any other number goes out as of unknown type (0x81).
    const bool internacional =
        mais || (digitos.startsWith(QLatin1String("55")) && (digitos.size() == 12 || digitos.size() == 13));
    QByteArray b;
    b.append(static_cast<char>(digitos.size()));
    b.append(static_cast<char>(internacional ? 0x91 : 0x81));
    b.append(Semioctetos(digitos));
    return b;
}

namespace {

// The user data of part `i` of `pecas` (with the concatenation header when there is more than
// one) and its TP-UDL.
std::pair<QByteArray, int> DadosDaParte(const QStringList &pecas, qsizetype i, TCodificacao codificacao,
                                        int referencia)
{
    QByteArray cabecalho;
    if (pecas.size() > 1) {
        // UDHL 5: IEI 00 (concatenation, 8-bit reference), length 3, reference, total, sequence.
        cabecalho = QByteArray::fromHex("050003");
        cabecalho.append(static_cast<char>(referencia & 0xFF));
        cabecalho.append(static_cast<char>(pecas.size()));
        cabecalho.append(static_cast<char>(i + 1));
    }
    if (codificacao == TCodificacao::Gsm7) {
        const QList<int> septetos = Septetos(pecas.at(i));
        const int bitsCabecalho = static_cast<int>(cabecalho.size()) * 8;
        // TP-UDL covers the header as well: a full part gives 7 + 153 = 160 septets here, and 6 +
        // 134 = 140 octets in the UCS-2 case below.
        return {cabecalho + Empacotar(septetos, bitsCabecalho),
                (bitsCabecalho + 6) / 7 + static_cast<int>(septetos.size())};
    }
    const QByteArray dados = cabecalho + Ucs2(pecas.at(i));
    return {dados, static_cast<int>(dados.size())};
}

// A service centre time stamp (TP-SCTS) at `momento`'s offset.
QByteArray Carimbo(const QDateTime &momento)
{
    const QDateTime local = momento.toOffsetFromUtc(momento.offsetFromUtc());
    const auto dois = [](int v) { return static_cast<char>(((v % 10) << 4) | (v / 10)); };
    const int quartos = local.offsetFromUtc() / (15 * 60);
    const int q = std::abs(quartos);
    QByteArray carimbo;
    carimbo.append(dois(local.date().year() % 100));
    carimbo.append(dois(local.date().month()));
    carimbo.append(dois(local.date().day()));
    carimbo.append(dois(local.time().hour()));
    carimbo.append(dois(local.time().minute()));
    carimbo.append(dois(local.time().second()));
    // The sign goes in bit 3: three hours behind UTC is 12 quarters, giving 0x20 | 0x01 | 0x08 =
    // 0x29, which TLeitor::Momento reads back.
    carimbo.append(static_cast<char>(((q % 10) << 4) | (q / 10) | (quartos < 0 ? 0x08 : 0)));
    return carimbo;
}

// The service centre field of a PDU the network sends: `centro`'s digits, international.
QByteArray CampoDoCentro(const QString &centro)
{
    QByteArray campo = Semioctetos(centro);
    // The type goes in before the length is taken, because the length counts the type octet
    // together with the digit octets: 12 digits give 7.
    campo.prepend(static_cast<char>(0x91));
    campo.prepend(static_cast<char>(campo.size()));
    return campo;
}

} // namespace

QList<TParte> SubmissaoDasPartes(const QString &numero, const QStringList &pecas, TCodificacao codificacao,
                                 int referencia)
{
    if (pecas.isEmpty() || pecas.size() > kMaximoDePartes)
        return {};
    const bool concatenada = pecas.size() > 1;
    QList<TParte> partes;
    for (qsizetype i = 0; i < pecas.size(); ++i) {
        const auto [dados, comprimento] = DadosDaParte(pecas, i, codificacao, referencia);
        QByteArray tpdu;
        // TP-MTI SMS-SUBMIT, TP-VPF relative, TP-SRR, TP-UDHI when there is a header.
        tpdu.append(static_cast<char>(0x31 | (concatenada ? 0x40 : 0)));
        tpdu.append('\0'); // TP-MR: the modem gives it
        tpdu.append(Endereco(numero));
        tpdu.append('\0'); // TP-PID
        tpdu.append(static_cast<char>(codificacao == TCodificacao::Gsm7 ? 0x00 : 0x08));
        tpdu.append(static_cast<char>(167)); // TP-VP: 167 = one day
        tpdu.append(static_cast<char>(comprimento));
        tpdu.append(dados);
        // The leading 00 is an empty service centre field, for which the modem uses its own
        // setting. The size beside it leaves that octet out, as AT+CMGS=<length> requires.
        partes.append({"00" + tpdu.toHex().toUpper(), static_cast<int>(tpdu.size())});
    }
    return partes;
}

// Builds what the network would hand to a modem, in the layout LerEntrega reads. Unlike a
// submission, it has the service centre field filled in and a time stamp where the validity would
// be.
QList<TParte> Entrega(const QString &centro, const QString &remetente, const QDateTime &momento,
                      const QString &texto, int referencia)
{
    const TCodificacao codificacao = CodificacaoDoTexto(texto);
    const QStringList pecas = Dividir(texto, codificacao);
    if (pecas.isEmpty() || pecas.size() > kMaximoDePartes)
        return {};
    const QByteArray campoDoCentro = CampoDoCentro(centro);
    QList<TParte> partes;
    for (qsizetype i = 0; i < pecas.size(); ++i) {
        const auto [dados, comprimento] = DadosDaParte(pecas, i, codificacao, referencia);
        QByteArray tpdu;
        // TP-MTI SMS-DELIVER, TP-MMS (no more messages waiting), TP-UDHI when there is a header.
        tpdu.append(static_cast<char>(0x04 | (pecas.size() > 1 ? 0x40 : 0)));
        tpdu.append(Endereco(remetente));
        tpdu.append('\0'); // TP-PID
        tpdu.append(static_cast<char>(codificacao == TCodificacao::Gsm7 ? 0x00 : 0x08));
        tpdu.append(Carimbo(momento));
        tpdu.append(static_cast<char>(comprimento));
        tpdu.append(dados);
        partes.append({(campoDoCentro + tpdu).toHex().toUpper(), static_cast<int>(tpdu.size())});
    }
    return partes;
}

QList<TParte> Submissao(const QString &numero, const QString &texto, int referencia)
{
    const TCodificacao codificacao = CodificacaoDoTexto(texto);
    return SubmissaoDasPartes(numero, Dividir(texto, codificacao), codificacao, referencia);
}

std::optional<TSubmissaoLida> LerSubmissao(const QByteArray &hex)
{
    auto leitor = Tpdu(hex);
    if (!leitor)
        return std::nullopt;
    const int primeiro = leitor->Octeto();
    if ((primeiro & 3) != 1)
        return std::nullopt;
    TSubmissaoLida s;
    s.RelatorioPedido = primeiro & 0x20;
    leitor->Octeto(); // TP-MR
    s.Numero = leitor->Endereco(&s.TipoNumero);
    leitor->Octeto(); // TP-PID
    s.Codificacao = CodificacaoDoDcs(leitor->Octeto());
    // Bits 4 and 3 give the validity's form, and so how many octets stand before the user data: 1
    // when relative, 7 for the other two forms, none for 0. A wrong count here would shift the
    // user data.
    switch ((primeiro >> 3) & 3) {
    case 2:
        s.Validade = leitor->Octeto();
        break;
    case 1:
    case 3:
        leitor->Octetos(7);
        break;
    default:
        break;
    }
    const auto dados = DadosDoUsuario(*leitor, s.Codificacao, primeiro & 0x40);
    if (!dados || leitor->Quebrado())
        return std::nullopt;
    s.Concatenacao = dados->Concatenacao;
    s.Texto = dados->Texto;
    return s;
}

std::optional<ModemSMSRespostas::TRelatorioEntrega> LerRelatorio(const QByteArray &hex)
{
    auto leitor = Tpdu(hex);
    if (!leitor)
        return std::nullopt;
    if ((leitor->Octeto() & 3) != 2)
        return std::nullopt;
    ModemSMSRespostas::TRelatorioEntrega r;
    r.Referencia = leitor->Octeto();
    r.Numero = leitor->Endereco();
    // The two stamps have the same layout, so the order of these reads is all that tells
    // acceptance from outcome.
    r.Recebida = leitor->Momento();
    r.Momento = leitor->Momento();
    r.Status = leitor->Octeto();
    if (leitor->Quebrado() || !r.Recebida.isValid() || !r.Momento.isValid())
        return std::nullopt;
    return r;
}

std::optional<TRecebida> LerEntrega(const QByteArray &hex)
{
    auto leitor = Tpdu(hex);
    if (!leitor)
        return std::nullopt;
    const int primeiro = leitor->Octeto();
    if ((primeiro & 3) != 0)
        return std::nullopt;
    TRecebida m;
    m.Remetente = leitor->Endereco();
    leitor->Octeto(); // TP-PID
    m.Codificacao = CodificacaoDoDcs(leitor->Octeto());
    m.Horario = leitor->Momento();
    const auto dados = DadosDoUsuario(*leitor, m.Codificacao, primeiro & 0x40);
    if (!dados || leitor->Quebrado() || !m.Horario.isValid())
        return std::nullopt;
    m.Concatenacao = dados->Concatenacao;
    m.Texto = dados->Texto;
    return m;
}

// Counterpart of LerRelatorio. One moment serves both stamps, so Recebida and Momento read back
// equal.
QByteArray RelatorioDeEstado(const QString &centro, int referencia, const QString &destinatario,
                             const QDateTime &momento, int status)
{
    const QByteArray carimbo = Carimbo(momento);
    QByteArray tpdu;
    tpdu.append('\x06'); // TP-MTI SMS-STATUS-REPORT, no more messages to send
    tpdu.append(static_cast<char>(referencia & 0xFF));
    tpdu.append(Endereco(destinatario));
    tpdu.append(carimbo);
    tpdu.append(carimbo);
    tpdu.append(static_cast<char>(status & 0xFF));
    return (CampoDoCentro(centro) + tpdu).toHex().toUpper();
}

} // namespace Pdu
