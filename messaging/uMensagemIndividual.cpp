#include "uMensagemIndividual.h"

#include "Acao.h"
#include "CaixaDeLetras.h"
#include "Conexao.h"
#include "Despacho.h"
#include "Dialogos.h"
#include "EntradaWindows1252.h"
#include "Janelas.h"
#include "ModemSMS.h"
#include "Sessao.h"
#include "uAssinaturas.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQueryModel>
#include <QStyle>
#include <QTableView>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

TfrmMensagemIndividual *frmMensagemIndividual = nullptr;
TfrmPesquisarMensagemIndividual *frmPesquisarMensagemIndividual = nullptr;

namespace {

const QColor kAmareloClaro(255, 255, 225);
const QString kStatus = QStringLiteral("Status");
constexpr int kLimiteMensagem = 160;

void pintarFundo(QWidget *w, const QColor &cor)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, cor);
    w->setPalette(p);
}

QLabel *rotulo(const QString &texto, QWidget *pai, QWidget *campo = nullptr)
{
    auto *l = new QLabel(texto, pai);
    if (campo)
        l->setBuddy(campo);
    return l;
}

// A group of radio buttons under a caption, one item selected at a time; the buttons are
// named after the group with their position.
QButtonGroup *grupoDeOpcoes(QGroupBox *caixa, const QStringList &itens, Qt::Orientation orientacao)
{
    auto *grupo = new QButtonGroup(caixa);
    QBoxLayout *leiaute = orientacao == Qt::Horizontal ? static_cast<QBoxLayout *>(new QHBoxLayout(caixa))
                                                       : static_cast<QBoxLayout *>(new QVBoxLayout(caixa));
    for (int i = 0; i < itens.size(); ++i) {
        auto *botao = new QRadioButton(itens.at(i), caixa);
        botao->setObjectName(caixa->objectName() + QString::number(i));
        grupo->addButton(botao, i);
        leiaute->addWidget(botao);
    }
    leiaute->addStretch(1);
    return grupo;
}

// Enter on the grid picks its current row (the form base has already moved the focus on).
class EnterNaGrade final : public QObject
{
public:
    EnterNaGrade(QTableView *grade, std::function<void()> escolher)
        : QObject(grade), m_escolher(std::move(escolher))
    {
        grade->installEventFilter(this);
    }

    bool eventFilter(QObject *, QEvent *evento) override
    {
        if (evento->type() != QEvent::KeyPress)
            return false;
        const int tecla = static_cast<QKeyEvent *>(evento)->key();
        if (tecla != Qt::Key_Return && tecla != Qt::Key_Enter)
            return false;
        m_escolher();
        return true;
    }

private:
    std::function<void()> m_escolher;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// TfrmMensagemIndividual

TfrmMensagemIndividual::TfrmMensagemIndividual(QWidget *dono, TModemSMS &modem)
    : TfrmModelo(dono), m_modem(modem)
{
    setObjectName(QStringLiteral("frmMensagemIndividual"));
    setWindowTitle(QStringLiteral("Enviar Mensagem Individual"));

    btnEnviar = new QPushButton(QStringLiteral("Enviar"), Panel1);
    btnEnviar->setObjectName(QStringLiteral("btnEnviar"));
    btnEnviar->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
    Button1 = new QPushButton(QStringLiteral("Limpar"), Panel1);
    Button1->setObjectName(QStringLiteral("Button1"));
    btnSair = new QPushButton(QStringLiteral("Sai&r"), Panel1);
    btnSair->setObjectName(QStringLiteral("btnSair"));
    for (QPushButton *b : {btnEnviar, Button1, btnSair})
        b->setAutoDefault(false);
    auto *botoes = new QHBoxLayout(Panel1);
    botoes->setContentsMargins(6, 4, 6, 4);
    botoes->addWidget(btnEnviar);
    botoes->addWidget(Button1);
    botoes->addStretch(1);
    botoes->addWidget(btnSair);

    edtTelefone = new CampoTelefone(Panel2);
    edtTelefone->setObjectName(QStringLiteral("edtTelefone"));
    edtCidade = new QLineEdit(QStringLiteral("JUAZEIRO DO NORTE"), Panel2);
    edtCidade->setObjectName(QStringLiteral("edtCidade"));
    edtCidade->setMaxLength(30); // what the table of extra numbers keeps
    converterCaixa(edtCidade, Caixa::Alta);
    edtUf = new QLineEdit(QStringLiteral("CE"), Panel2);
    edtUf->setObjectName(QStringLiteral("edtUf"));
    edtUf->setMaxLength(2);
    edtUf->setFixedWidth(40);
    converterCaixa(edtUf, Caixa::Alta);
    edtCodMensagem = new QLineEdit(Panel2);
    edtCodMensagem->setObjectName(QStringLiteral("edtCodMensagem"));
    edtCodMensagem->setFixedWidth(80);
    btnAssinatura = new QToolButton(Panel2);
    btnAssinatura->setObjectName(QStringLiteral("btnAssinatura"));
    btnAssinatura->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    btnAssinatura->setToolTip(QStringLiteral("Assinaturas"));

    memMensagem = new MemoMensagem(Panel2);
    memMensagem->setObjectName(QStringLiteral("memMensagem"));
    pintarFundo(memMensagem, kAmareloClaro);
    QFont fonteMemo(QStringLiteral("Tahoma"));
    fonteMemo.setStyleHint(QFont::SansSerif);
    fonteMemo.setPointSize(13);
    memMensagem->setFont(fonteMemo);
    memMensagem->setTabChangesFocus(true);
    lblContador = new QLabel(Panel2);
    lblContador->setObjectName(QStringLiteral("lblContador"));
    lblContador->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    rdgBandeja = new QGroupBox(QStringLiteral("Bandeja"), Panel2);
    rdgBandeja->setObjectName(QStringLiteral("rdgBandeja"));
    m_bandejas =
        grupoDeOpcoes(rdgBandeja, {QStringLiteral("Chip 1"), QStringLiteral("Chip 2")}, Qt::Horizontal);
    m_bandejas->button(0)->setChecked(true);
    rdgBandeja->hide();
    ckbQuebrarMensagem = new QCheckBox(QStringLiteral("Quebrar mensagem grande e enviar em lote."), Panel2);
    ckbQuebrarMensagem->setObjectName(QStringLiteral("ckbQuebrarMensagem"));
    ckbQuebrarMensagem->hide();

    Label6 = new QLabel(kStatus, Panel2);
    Label6->setObjectName(QStringLiteral("Label6"));

    auto *grade = new QGridLayout(Panel2);
    grade->addWidget(rotulo(QStringLiteral("Telefone:"), Panel2, edtTelefone), 0, 0);
    grade->addWidget(edtTelefone, 0, 1);
    grade->addWidget(rotulo(QStringLiteral("Cidade do Celular:"), Panel2, edtCidade), 0, 2);
    grade->addWidget(edtCidade, 0, 3);
    grade->addWidget(rotulo(QStringLiteral("UF Celular:"), Panel2, edtUf), 0, 4);
    grade->addWidget(edtUf, 0, 5);
    auto *linhaCodigo = new QHBoxLayout;
    linhaCodigo->addWidget(edtCodMensagem);
    linhaCodigo->addWidget(btnAssinatura);
    linhaCodigo->addStretch(1);
    grade->addWidget(rotulo(QStringLiteral("Código:"), Panel2, edtCodMensagem), 1, 0);
    grade->addLayout(linhaCodigo, 1, 1, 1, 5);
    grade->addWidget(rotulo(QStringLiteral("Mensagem:"), Panel2, memMensagem), 2, 0, 1, 6);
    grade->addWidget(memMensagem, 3, 0, 1, 6);
    grade->addWidget(lblContador, 4, 0, 1, 6);
    grade->addWidget(rdgBandeja, 5, 0, 1, 3);
    grade->addWidget(ckbQuebrarMensagem, 5, 3, 1, 3);
    grade->addWidget(Label6, 6, 0, 1, 6);
    grade->setRowStretch(3, 1);
    grade->setColumnStretch(3, 1);

    memMensagem->setLimite(kLimiteMensagem);
    ligarContador(memMensagem, lblContador);
    RegraCodigoMensagem::Opcoes codigo;
    codigo.somenteDoUsuario = true;
    codigo.preencherDeUmaVez = true;
    codigo.abrirPesquisa = [this] {
        abrirJanela(this, frmPesquisarMensagemIndividual, edtCodMensagem, memMensagem);
    };
    new RegraCodigoMensagem(edtCodMensagem, memMensagem, codigo);
    ligarBotaoAssinatura(btnAssinatura, [this] { abrirJanela(this, frmPesquisarAssinatura, memMensagem); });

    connect(btnEnviar, &QPushButton::clicked, this, [this] { Enviar(); });
    connect(Button1, &QPushButton::clicked, this, [this] { memMensagem->clear(); });
    connect(btnSair, &QPushButton::clicked, this, &QWidget::close);

    setTabOrder(edtTelefone, edtCidade);
    setTabOrder(edtCidade, edtUf);
    setTabOrder(edtUf, edtCodMensagem);
    setTabOrder(edtCodMensagem, btnAssinatura);
    setTabOrder(btnAssinatura, memMensagem);
    setTabOrder(memMensagem, btnEnviar);
    setTabOrder(btnEnviar, Button1);
    setTabOrder(Button1, btnSair);

    // Opening: the memo starts empty (and the counter says "..." until the operator changes
    // it); the tray is the one the modem is using, a choice only on a modem with two trays.
    rdgBandeja->setEnabled(m_modem.BandejasSimCard() > 1);
    m_bandejas->button(m_modem.SimCard() == TModemSMSSimCard::simCard2 ? 1 : 0)->setChecked(true);

    resize(613, 407);
}

TfrmMensagemIndividual::~TfrmMensagemIndividual() = default;

TModemSMSSimCard TfrmMensagemIndividual::bandejaEscolhida() const
{
    return m_bandejas->checkedId() == 1 ? TModemSMSSimCard::simCard2 : TModemSMSSimCard::simCard1;
}

void TfrmMensagemIndividual::mostrarStatus(const QString &texto)
{
    Label6->setText(texto);
    Label6->repaint();
}

void TfrmMensagemIndividual::travarEntradas(bool travar)
{
    if (!travar) {
        for (const QPointer<QWidget> &w : std::as_const(m_travadas))
            if (w)
                w->setEnabled(true);
        m_travadas.clear();
        return;
    }
    // The code field goes first: should it have the focus, leaving it looks the template up
    // now, before the message is read, as a click on "Enviar" would have done.
    const QList<QWidget *> entradas{edtCodMensagem, edtTelefone,   edtCidade,  edtUf,
                                    memMensagem,    btnAssinatura, rdgBandeja, ckbQuebrarMensagem,
                                    btnEnviar,      Button1,       btnSair};
    for (QWidget *w : entradas) {
        if (w->isEnabled()) {
            m_travadas.append(w);
            w->setEnabled(false);
        }
    }
}

void TfrmMensagemIndividual::closeEvent(QCloseEvent *evento)
{
    // The attempt must end (and be recorded) before the window may go.
    if (m_enviando) {
        evento->ignore();
        return;
    }
    TfrmModelo::closeEvent(evento);
}

void TfrmMensagemIndividual::Enviar()
{
    if (m_enviando)
        return;
    m_enviando = true;
    const QPointer<QWidget> foco = focusWidget();
    travarEntradas(true);

    Despacho::EnvioIndividual envio;
    envio.telefone = edtTelefone->valor();
    envio.texto = textoDoMemo(memMensagem);
    envio.cidade = edtCidade->text();
    envio.uf = edtUf->text();
    envio.bandeja = bandejaEscolhida();
    envio.quebrarMensagem = ckbQuebrarMensagem->isChecked();
    envio.informar = [this](const QString &texto) { mostrarStatus(texto); };
    executarAcao(this, [&] {
        const Despacho::ResultadoEnvio resultado = Despacho::EnviarMensagemIndividual(m_modem, envio);
        dialogos().mensagem(this, resultado.textoDeSucesso());
    });

    // A last glimpse of the final progress text before it goes back to rest.
    QThread::msleep(15);
    mostrarStatus(kStatus);
    travarEntradas(false);
    m_enviando = false;
    if (foco && foco->isEnabled())
        foco->setFocus();
}

// ---------------------------------------------------------------------------------------------
// TfrmPesquisarMensagemIndividual

TfrmPesquisarMensagemIndividual::TfrmPesquisarMensagemIndividual(QWidget *dono, QLineEdit *codigo,
                                                                 QPlainTextEdit *memo)
    : TfrmModelo(dono), m_codigo(codigo), m_memo(memo)
{
    setObjectName(QStringLiteral("frmPesquisarMensagemIndividual"));
    setWindowTitle(QStringLiteral("Pesquisar Mensagens"));

    btnPesquisar = new QPushButton(QStringLiteral("&Pesquisar"), Panel1);
    btnPesquisar->setObjectName(QStringLiteral("btnPesquisar"));
    btnSair = new QPushButton(QStringLiteral("Sai&r"), Panel1);
    btnSair->setObjectName(QStringLiteral("btnSair"));
    for (QPushButton *b : {btnPesquisar, btnSair})
        b->setAutoDefault(false);
    auto *botoes = new QHBoxLayout(Panel1);
    botoes->setContentsMargins(6, 4, 6, 4);
    botoes->addWidget(btnPesquisar);
    botoes->addStretch(1);
    botoes->addWidget(btnSair);

    Label1 = new QLabel(QStringLiteral("Escolha um dos Filtros:"), Panel2);
    Label1->setObjectName(QStringLiteral("Label1"));
    edtLocaliza = new QLineEdit(Panel2);
    edtLocaliza->setObjectName(QStringLiteral("edtLocaliza"));
    pintarFundo(edtLocaliza, kAmareloClaro);
    converterCaixa(edtLocaliza, Caixa::Alta);
    Label1->setBuddy(edtLocaliza);
    rdgFiltro = new QGroupBox(QStringLiteral("Filtro:"), Panel2);
    rdgFiltro->setObjectName(QStringLiteral("rdgFiltro"));
    m_filtros = grupoDeOpcoes(
        rdgFiltro, {QStringLiteral("Código"), QStringLiteral("Título "), QStringLiteral("Mensagem")},
        Qt::Horizontal);

    qryPesquisa = new QSqlQueryModel(this);
    DBGrid1 = new QTableView(Panel2);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setModel(qryPesquisa);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->verticalHeader()->hide();

    auto *leiaute = new QVBoxLayout(Panel2);
    leiaute->addWidget(Label1);
    auto *linha = new QHBoxLayout;
    linha->addWidget(edtLocaliza, 1);
    linha->addWidget(rdgFiltro);
    leiaute->addLayout(linha);
    leiaute->addWidget(DBGrid1, 1);

    connect(m_filtros, &QButtonGroup::idToggled, this, [this](int, bool marcado) {
        if (marcado)
            executarAcao(this, [this] { Pesquisar(); });
    });
    connect(btnPesquisar, &QPushButton::clicked, this,
            [this] { executarAcao(this, [this] { Pesquisar(); }); });
    connect(btnSair, &QPushButton::clicked, this, &QWidget::close);
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &i) { escolher(i); });
    new EnterNaGrade(DBGrid1, [this] { escolher(DBGrid1->currentIndex()); });

    resize(690, 407);
}

TfrmPesquisarMensagemIndividual::~TfrmPesquisarMensagemIndividual() = default;

void TfrmPesquisarMensagemIndividual::showEvent(QShowEvent *evento)
{
    TfrmModelo::showEvent(evento);
    if (m_primeiraVez) {
        m_primeiraVez = false;
        // Opens listing every template of the organisation.
        escolherFiltro(FiltroMensagem);
    }
}

void TfrmPesquisarMensagemIndividual::escolherFiltro(Filtro filtro)
{
    QAbstractButton *botao = m_filtros->button(filtro);
    if (botao->isChecked())
        executarAcao(this, [this] { Pesquisar(); });
    else
        botao->setChecked(true); // the change runs the search
}

void TfrmPesquisarMensagemIndividual::Pesquisar()
{
    const int filtro = m_filtros->checkedId();
    if (filtro < 0)
        return;
    const QString texto = edtLocaliza->text();
    QString sql =
        QStringLiteral("SELECT codmensagem, titulo, mensagem FROM cadmensagemsms WHERE Usuario = ?");
    QVariant valor;
    switch (filtro) {
    case FiltroCodigo: {
        sql += QStringLiteral(" AND codmensagem = ?");
        // A text that is no whole number names no template (the server would read "12x" as 12).
        bool numero = false;
        const qlonglong codigo = texto.trimmed().toLongLong(&numero);
        valor = numero ? QVariant(codigo) : QVariant(QMetaType::fromType<qlonglong>());
        break;
    }
    case FiltroTitulo:
        sql += QStringLiteral(" AND titulo LIKE ? ESCAPE '!' ORDER BY titulo");
        valor = Conexao::padraoLike(texto, Conexao::Like::Contem);
        break;
    default:
        sql += QStringLiteral(" AND mensagem LIKE ? ESCAPE '!' ORDER BY mensagem");
        valor = Conexao::padraoLike(texto, Conexao::Like::Contem);
        break;
    }
    Conexao::executar(*qryPesquisa, sql, {sessao().UsuarioLogado, valor});

    const QStringList titulos{QStringLiteral("Código"), QStringLiteral("Título"), QStringLiteral("Mensagem")};
    const int larguras[] = {50, 151, 441};
    for (int i = 0; i < titulos.size(); ++i) {
        qryPesquisa->setHeaderData(i, Qt::Horizontal, titulos.at(i));
        DBGrid1->setColumnWidth(i, larguras[i]);
    }
}

void TfrmPesquisarMensagemIndividual::escolher(const QModelIndex &indice)
{
    if (!indice.isValid())
        return;
    const int linha = indice.row();
    const QString codigo = qryPesquisa->index(linha, 0).data().toString();
    const QString mensagem = qryPesquisa->index(linha, 2).data().toString();
    if (m_memo)
        m_memo->setPlainText(mensagem);
    if (m_codigo)
        m_codigo->setText(codigo);
    accept();
}
