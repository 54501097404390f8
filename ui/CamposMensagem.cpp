#include "CamposMensagem.h"

#include "Acao.h"
#include "Conexao.h"
#include "Dialogos.h"
#include "ModemSMS.h"
#include "Pdu.h"
#include "RegrasTexto.h"
#include "Sessao.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QSqlQuery>
#include <QTextCursor>
#include <QTextDocument>
#include <QValidator>
#include <algorithm>

// Every edit of the operator passes here: the text becomes the digits it holds in their mask,
// and the cursor stays after the same digit.
class CampoTelefone::Validador : public QValidator
{
public:
    explicit Validador(CampoTelefone *campo) : QValidator(campo), m_campo(campo) {}

    State validate(QString &entrada, int &posicao) const override
    {
        if (m_campo->m_definindo)
            return Acceptable;
        QString digitos = RegrasTexto::SomenteNumerosLote(entrada);
        qsizetype antesDoCursor = RegrasTexto::SomenteNumerosLote(entrada.left(posicao)).size();
        // More than one digit arriving at once is a paste or a drop: a country code goes.
        if (RegrasTexto::SomenteNumerosLote(chegou(m_campo->m_textoAntes, entrada)).size() > 1) {
            const QString semPais = RegrasTexto::DigitosDoTelefone(digitos);
            antesDoCursor = std::max<qsizetype>(0, antesDoCursor - (digitos.size() - semPais.size()));
            digitos = semPais;
        }
        if (digitos.size() > RegrasTexto::DigitosCelular)
            return Invalid;
        entrada = RegrasTexto::TelefoneEmDigitacao(digitos);
        posicao = 0;
        for (qsizetype vistos = 0; vistos < antesDoCursor && posicao < entrada.size(); ++posicao)
            if (entrada.at(posicao).isDigit())
                ++vistos;
        return digitos.size() >= RegrasTexto::DigitosFixo ? Acceptable : Intermediate;
    }

private:
    // What an edit put in: the new text without what it kept of the old one at both ends.
    static QString chegou(const QString &antes, const QString &depois)
    {
        qsizetype inicio = 0;
        while (inicio < antes.size() && inicio < depois.size() && antes.at(inicio) == depois.at(inicio))
            ++inicio;
        qsizetype fim = 0;
        while (fim < antes.size() - inicio && fim < depois.size() - inicio &&
               antes.at(antes.size() - 1 - fim) == depois.at(depois.size() - 1 - fim))
            ++fim;
        return depois.mid(inicio, depois.size() - inicio - fim);
    }

    CampoTelefone *m_campo;
};

CampoTelefone::CampoTelefone(QWidget *pai) : CampoMascarado(QString(), pai)
{
    setValidator(new Validador(this));
    connect(this, &QLineEdit::textChanged, this, [this](const QString &texto) { m_textoAntes = texto; });
}

QString CampoTelefone::valor() const
{
    const QString texto = text();
    const QString digitos = RegrasTexto::SomenteNumerosLote(texto);
    if (texto != RegrasTexto::TelefoneEmDigitacao(digitos))
        return texto; // a stored value the field keeps as it came
    return RegrasTexto::TelefoneMascarado(digitos);
}

void CampoTelefone::setValor(const QString &texto)
{
    const QString digitos = RegrasTexto::DigitosDoTelefone(texto);
    // A number without its area code has no form here; it stays as it is.
    const bool semArea = texto.startsWith(QLatin1String("(  )")) && !digitos.isEmpty();
    const QScopedValueRollback<bool> guarda(m_definindo, true);
    if (semArea || digitos.size() > RegrasTexto::DigitosCelular)
        setText(texto);
    else
        setText(RegrasTexto::TelefoneEmDigitacao(digitos));
}

bool CampoTelefone::vazio() const
{
    return RegrasTexto::SomenteNumerosLote(text()).isEmpty();
}

bool CampoTelefone::completo() const
{
    return RegrasTexto::TelefoneCompleto(valor());
}

void CampoTelefone::keyPressEvent(QKeyEvent *evento)
{
    // Erasing a literal would change no digit: the erasure reaches the digit beside it.
    const bool apagarAtras = evento->key() == Qt::Key_Backspace;
    const bool apagarAFrente = evento->key() == Qt::Key_Delete;
    if ((apagarAtras || apagarAFrente) && !hasSelectedText() &&
        (evento->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        const QString texto = text();
        int p = cursorPosition();
        if (apagarAtras)
            while (p > 0 && !texto.at(p - 1).isDigit())
                --p;
        else
            while (p < texto.size() && !texto.at(p).isDigit())
                ++p;
        setCursorPosition(p);
    }
    CampoMascarado::keyPressEvent(evento);
}

QString textoDoMemo(const QPlainTextEdit *memo)
{
    return RegrasTexto::ComQuebrasCRLF(memo->toPlainText());
}

namespace {

int tamanhoNaSaida(const QString &texto)
{
    return int(RegrasTexto::ComQuebrasCRLF(texto).size());
}

bool ehQuebra(QChar c)
{
    return c == u'\r' || c == u'\n' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}

// The head of `texto` that takes at most `espaco` characters as it leaves (RegrasTexto::
// ComQuebrasCRLF: any line break two, a CR LF one break). A CR LF or a surrogate pair is
// never cut in half.
QString cabecaQueCabe(const QString &texto, int espaco)
{
    qsizetype i = 0;
    int usado = 0;
    while (i < texto.size()) {
        const QChar c = texto.at(i);
        const bool temProximo = i + 1 < texto.size();
        qsizetype passo = 1;
        int peso = ehQuebra(c) ? 2 : 1;
        if (temProximo && ((c == u'\r' && texto.at(i + 1) == u'\n') ||
                           (c.isHighSurrogate() && texto.at(i + 1).isLowSurrogate())))
            passo = 2;
        if (usado + peso > espaco)
            break;
        usado += peso;
        i += passo;
    }
    return texto.left(i);
}

// What a key types into a plain-text edit: Enter and Shift+Enter a line break, a key with
// printable text that text. Moves, deletions and shortcuts type nothing.
QString textoDaTecla(QKeyEvent *tecla)
{
    if (tecla == QKeySequence::InsertParagraphSeparator || tecla == QKeySequence::InsertLineSeparator)
        return QStringLiteral("\n");
    const QString texto = tecla->text();
    if (!texto.isEmpty() && texto.at(0).isPrint())
        return texto;
    return QString();
}

} // namespace

MemoMensagem::MemoMensagem(QWidget *pai) : QPlainTextEdit(pai) {}

void MemoMensagem::setLimite(int limite)
{
    m_limite = limite;
}

int MemoMensagem::espacoLivre() const
{
    // A text the program made longer than the limit may keep its length, never grow; what
    // is selected goes when the input arrives.
    const int atual = tamanhoNaSaida(toPlainText());
    const int selecionado = tamanhoNaSaida(textCursor().selectedText());
    return std::max(m_limite, atual) - (atual - selecionado);
}

void MemoMensagem::keyPressEvent(QKeyEvent *evento)
{
    // Undo and redo only bring back texts the memo already held.
    if (m_limite <= 0 || evento == QKeySequence::Undo || evento == QKeySequence::Redo) {
        QPlainTextEdit::keyPressEvent(evento);
        return;
    }
    // What does not fit is kept out before it arrives, so the undo history never holds it.
    const QString texto = textoDaTecla(evento);
    if (!texto.isEmpty()) {
        const QString cabe = cabecaQueCabe(texto, espacoLivre());
        if (cabe.isEmpty()) {
            evento->accept();
            return;
        }
        if (cabe.size() < texto.size()) {
            QKeyEvent copia(evento->type(), evento->key(), evento->modifiers(), cabe, evento->isAutoRepeat(),
                            ushort(evento->count()));
            doOperador([&] { QPlainTextEdit::keyPressEvent(&copia); });
            evento->setAccepted(copia.isAccepted());
            return;
        }
    }
    doOperador([&] { QPlainTextEdit::keyPressEvent(evento); });
}

void MemoMensagem::inputMethodEvent(QInputMethodEvent *evento)
{
    doOperador([&] { QPlainTextEdit::inputMethodEvent(evento); });
}

void MemoMensagem::insertFromMimeData(const QMimeData *origem)
{
    // Every paste (keyboard, context menu, selection) and every drop arrives here, with the
    // cursor where the text goes.
    if (m_limite <= 0 || !origem || !origem->hasText()) {
        QPlainTextEdit::insertFromMimeData(origem);
        return;
    }
    const QString texto = origem->text();
    const QString cabe = cabecaQueCabe(texto, espacoLivre());
    if (cabe.size() == texto.size()) {
        doOperador([&] { QPlainTextEdit::insertFromMimeData(origem); });
        return;
    }
    if (cabe.isEmpty())
        return;
    QMimeData parte;
    parte.setText(cabe);
    doOperador([&] { QPlainTextEdit::insertFromMimeData(&parte); });
}

template <class Entrada> void MemoMensagem::doOperador(Entrada &&entrada)
{
    if (m_limite <= 0 || m_emEntrada) {
        entrada();
        return;
    }
    const QString antes = toPlainText();
    {
        const QScopedValueRollback<bool> guarda(m_emEntrada, true);
        entrada();
    }
    conterExcesso(antes);
}

void MemoMensagem::conterExcesso(const QString &antes)
{
    // Input that got past the checks above (an input method's text, a tab) is cut back here.
    const QString agora = toPlainText();
    int excesso = tamanhoNaSaida(agora) - std::max(m_limite, tamanhoNaSaida(antes));
    if (excesso <= 0)
        return;
    // The new text ends at the cursor: what follows it is as it was. What does not fit is the
    // tail of the new text; the text around it, before the cursor as after it, stays.
    const qsizetype menor = std::min(antes.size(), agora.size());
    qsizetype prefixo = 0;
    while (prefixo < menor && antes.at(prefixo) == agora.at(prefixo))
        ++prefixo;
    qsizetype fim = textCursor().position();
    qsizetype sufixo = agora.size() - fim;
    if (sufixo < 0 || sufixo > antes.size() ||
        QStringView(agora).mid(fim) != QStringView(antes).right(sufixo)) {
        sufixo = 0;
        while (sufixo < menor - prefixo &&
               antes.at(antes.size() - 1 - sufixo) == agora.at(agora.size() - 1 - sufixo))
            ++sufixo;
        fim = agora.size() - sufixo;
    }
    const qsizetype inicio = std::min({prefixo, antes.size() - sufixo, fim});
    qsizetype corte = fim;
    while (corte > inicio && excesso > 0) {
        excesso -= agora.at(corte - 1) == u'\n' ? 2 : 1;
        --corte;
    }
    if (corte > inicio && agora.at(corte - 1).isHighSurrogate())
        --corte;
    if (corte == fim)
        return;
    QTextCursor c(document());
    // One undo takes back the input and this cut together.
    c.joinPreviousEditBlock();
    c.setPosition(int(corte));
    c.setPosition(int(fim), QTextCursor::KeepAnchor);
    c.removeSelectedText();
    c.endEditBlock();
}

void ligarContador(QPlainTextEdit *memo, QLabel *rotulo)
{
    rotulo->setText(RegrasTexto::ContadorInicial);
    QObject::connect(memo, &QPlainTextEdit::textChanged, rotulo, [memo, rotulo] {
        rotulo->setText(RegrasTexto::CaracteresRestantes(int(textoDoMemo(memo).size())));
    });
}

namespace {

// The text as the modem would send it, and its SMS.
int smsDoTexto(const QString &texto, bool manterAcentos, bool concatenado)
{
    const QString saida = manterAcentos ? texto : Pdu::TextoSemAcentos(texto);
    return Pdu::QuantasSms(saida, Pdu::CodificacaoDoTexto(saida), concatenado);
}

} // namespace

void ligarContador(QPlainTextEdit *memo, QLabel *rotulo, const TOpcoesPdu &opcoes, QCheckBox *acentos)
{
    if (!opcoes.Pedido()) {
        if (acentos)
            acentos->hide();
        ligarContador(memo, rotulo);
        return;
    }
    const bool concatenado = opcoes.Concatenar;
    const bool acentosDaConfiguracao = opcoes.Acentos;
    const auto contar = [memo, rotulo, acentos, concatenado, acentosDaConfiguracao] {
        const QString texto = textoDoMemo(memo);
        const bool manter = acentos ? acentos->isChecked() : acentosDaConfiguracao;
        const int semAcentos = smsDoTexto(texto, false, concatenado);
        const int comAcentos = smsDoTexto(texto, true, concatenado);
        QString contagem = QStringLiteral("%1 caracteres · %2 SMS")
                               .arg(texto.size())
                               .arg(manter ? comAcentos : semAcentos);
        if (manter) {
            const QStringList fora = Pdu::ForaDoAlfabeto(texto);
            if (!fora.isEmpty())
                contagem += QStringLiteral(" · %1: 70 caracteres por SMS").arg(fora.join(QStringLiteral(", ")));
        }
        rotulo->setText(contagem);
        if (acentos)
            acentos->setToolTip(
                QStringLiteral("%1 SMS sem acentos · %2 SMS com acentos").arg(semAcentos).arg(comAcentos));
    };
    contar();
    QObject::connect(memo, &QPlainTextEdit::textChanged, rotulo, contar);
    if (acentos)
        QObject::connect(acentos, &QCheckBox::toggled, rotulo, contar);
}

QCheckBox *caixaAcentos(QWidget *pai, const TOpcoesPdu &opcoes)
{
    auto *caixa = new QCheckBox(QStringLiteral("Manter acentos"), pai);
    caixa->setObjectName(QStringLiteral("chkAcentos"));
    caixa->setChecked(opcoes.Acentos);
    return caixa;
}

std::optional<bool> acentosEscolhidos(const QCheckBox *acentos, const TOpcoesPdu &opcoes)
{
    if (!opcoes.Pedido() || !acentos)
        return std::nullopt;
    return acentos->isChecked();
}

std::optional<int> smsDaMensagem(const QString &texto, const TOpcoesPdu &opcoes, const QCheckBox *acentos)
{
    if (!opcoes.Pedido())
        return std::nullopt;
    return smsDoTexto(texto, acentos ? acentos->isChecked() : opcoes.Acentos, opcoes.Concatenar);
}

int limiteDoMemo(const TOpcoesPdu &opcoes)
{
    if (!opcoes.Concatenar)
        return RegrasTexto::CaracteresPorMensagem;
    const int partes = std::clamp(opcoes.MaximoPartes, 1, Pdu::kMaximoDePartes);
    return std::clamp(partes * Pdu::LimiteDaParte(Pdu::TCodificacao::Gsm7), RegrasTexto::CaracteresPorMensagem,
                      RegrasTexto::TamanhoTextoGuardado);
}

RegraCodigoMensagem::RegraCodigoMensagem(QLineEdit *codigo, QPlainTextEdit *memo, Opcoes opcoes)
    : QObject(codigo), m_codigo(codigo), m_memo(memo), m_opcoes(std::move(opcoes))
{
    codigo->installEventFilter(this);
}

bool RegraCodigoMensagem::eventFilter(QObject *alvo, QEvent *evento)
{
    if (alvo == m_codigo && evento->type() == QEvent::FocusOut) {
        // Leaving the field means moving to another control of the window; the window losing
        // the focus to another window or to a menu is no exit.
        const Qt::FocusReason motivo = static_cast<QFocusEvent *>(evento)->reason();
        if (motivo != Qt::ActiveWindowFocusReason && motivo != Qt::PopupFocusReason &&
            motivo != Qt::MenuBarFocusReason)
            aplicar();
    }
    return false;
}

void RegraCodigoMensagem::aplicar()
{
    if (m_emCurso)
        return;
    const QScopedValueRollback<bool> guarda(m_emCurso, true);
    executarAcao(m_codigo->window(), [this] {
        // No code typed: nothing to look for, and what the memo holds stays.
        if (m_codigo->text().trimmed().isEmpty())
            return;

        // A code that is no number names no template; it is never handed to the server.
        bool numero = false;
        const qlonglong codigo = m_codigo->text().trimmed().toLongLong(&numero);
        bool achou = false;
        QString codigoAchado;
        QString texto;
        if (numero) {
            QSqlQuery qry(Conexao::banco());
            QString sql =
                QStringLiteral("SELECT codmensagem, mensagem FROM cadmensagemsms WHERE codmensagem = ?");
            if (m_opcoes.somenteDoUsuario)
                sql += QStringLiteral(" AND Usuario = ?");
            QVariantList valores{codigo};
            if (m_opcoes.somenteDoUsuario)
                valores << sessao().UsuarioLogado;
            Conexao::executar(qry, sql, valores, Conexao::Tipo::Leitura);
            if (qry.next()) {
                achou = true;
                codigoAchado = qry.value(0).toString();
                texto = qry.value(1).toString();
            }
        }

        if (achou) {
            if (m_opcoes.preencherDeUmaVez)
                m_codigo->setText(codigoAchado);
            m_memo->setPlainText(texto);
            return;
        }
        // A code that names no template leaves the memo as the operator typed it.
        if (m_opcoes.preencherDeUmaVez)
            m_codigo->clear();

        const auto resposta = dialogos().perguntar(
            m_codigo->window(),
            QStringLiteral(
                "Não foi encontrada essa mensagem em nossos registros. Deseja procurar em uma lista?"),
            QStringLiteral("Atenção"), Dialogos::Icone::Pergunta,
            {Dialogos::Botao::Sim, Dialogos::Botao::Nao});
        if (resposta == Dialogos::Botao::Sim && m_opcoes.abrirPesquisa)
            m_opcoes.abrirPesquisa();
    });
}

void ligarBotaoAssinatura(QAbstractButton *botao, std::function<void()> abrirSeletor)
{
    QObject::connect(
        botao, &QAbstractButton::clicked, botao,
        [botao, abrirSeletor = std::move(abrirSeletor)] { executarAcao(botao->window(), abrirSeletor); });
}

void acrescentarAssinatura(QPlainTextEdit *memo, const QString &assinatura)
{
    QTextCursor c(memo->document());
    c.movePosition(QTextCursor::End);
    c.insertText(QLatin1Char(' ') + assinatura);
}
