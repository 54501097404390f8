/*
 * Keeps the operator's message templates in cadmensagemsms and uploads pictures whose web address
 * is then added to a template's text. The listing supplies only a code: posicionar reads that row
 * afresh, Editar opens the fields, and Salvar writes them with a direct INSERT or UPDATE before
 * the window returns to browsing. Nothing is written to the table while typing, so cancelling just
 * reads the row again. EnviarFoto checks the settings and the room left in the text before it
 * sends anything, and the address it appends is stored only with the next Salvar. The pick list at
 * the end hands its choices to a shared base class.
 */
#include "uCadastrarMensagem.h"

#include "Acao.h"
#include "CaixaDeLetras.h"
#include "CamposMensagem.h"
#include "Conexao.h"
#include "Configuracao.h"
#include "Despacho.h"
#include "Dialogos.h"
#include "EnvioFTP.h"
#include "Grades.h"
#include "RegrasTexto.h"
#include "Relogio.h"
#include "SegundoPlano.h"
#include "Sessao.h"
#include "Teclado.h"

#include <QBuffer>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <QWebEngineView>

TfrmCadastrarMensagem *frmCadastrarMensagem = nullptr;
TfrmPesquisarMensagens *frmPesquisarMensagens = nullptr;

namespace {

const QString kFalhaImagem =
    QStringLiteral("Erro ao enviar a imagem, verifique sua conexão com a internet e tente outra vez!");
const QString kAtencao = QStringLiteral("Atenção");

// The bytes that go up: a JPEG as it is, a bitmap converted to JPEG (it is published under
// a ".jpg" name). Empty when the file cannot be read.
QByteArray conteudoDaImagem(const QString &arquivo)
{
    // The suffix decides, not the content, and FOTO.BMP counts as well as foto.bmp. A file with
    // any other suffix goes up byte for byte.
    if (QFileInfo(arquivo).suffix().compare(QStringLiteral("bmp"), Qt::CaseInsensitive) == 0) {
        const QImage imagem(arquivo, "BMP");
        if (imagem.isNull())
            return {};
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        // 90 is the JPEG quality on a scale of 0 to 100. A failed conversion returns empty bytes,
        // as an unreadable file does.
        if (!imagem.save(&buffer, "JPG", 90))
            return {};
        return jpeg;
    }
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // An empty file gives the same result as one that cannot be opened, and EnviarFoto tells the
    // operator that the picture could not be read in both cases.
    return f.readAll();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Register

TfrmCadastrarMensagem::TfrmCadastrarMensagem(QWidget *dono) : TfrmModelo(dono)
{
    setObjectName(QStringLiteral("frmCadastrarMensagem"));
    setWindowTitle(QStringLiteral("Cadastrar Mensagens"));
    resize(720, 520);

    std::tie(btnNovo, btnEditar, btnSalvar, btnCancelar, btnExcluir, btnSair) = barraDoCadastro(Panel1);

    PageControl1 = paginasDoCadastro(Panel2);

    // "Detalhes"
    tsDetalhes = new QWidget;
    tsDetalhes->setObjectName(QStringLiteral("tsDetalhes"));
    edtCodigo = new QLineEdit(tsDetalhes);
    campoDeCodigo(edtCodigo);
    edtTitulo = new QLineEdit(tsDetalhes);
    edtTitulo->setObjectName(QStringLiteral("edtTitulo"));
    edtTitulo->setMaxLength(TamanhoTitulo);
    converterCaixa(edtTitulo, Caixa::Alta);
    memMensagem = new MemoMensagem(tsDetalhes);
    memMensagem->setObjectName(QStringLiteral("memMensagem"));
    // A template holds what one message may hold, counted as the settings code it.
    const TOpcoesPdu pdu = Despacho::OpcoesPdu();
    memMensagem->setLimite(limiteDoMemo(pdu));
    memMensagem->setTabChangesFocus(true);
    lblContador = new QLabel(tsDetalhes);
    lblContador->setObjectName(QStringLiteral("lblContador"));
    ligarContador(memMensagem, lblContador, pdu, nullptr);
    auto *rotuloLink = new QLabel(QStringLiteral("Link da Imagem:"), tsDetalhes);
    lblLinkImagem = new QLabel(tsDetalhes);
    lblLinkImagem->setObjectName(QStringLiteral("lblLinkImagem"));
    lblLinkImagem->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A QLabel has no signal for a double click, so eventFilter catches it for this label.
    lblLinkImagem->installEventFilter(this);
    imgFoto = new QLabel(tsDetalhes);
    imgFoto->setObjectName(QStringLiteral("imgFoto"));
    imgFoto->setFixedSize(160, 120);
    imgFoto->setFrameShape(QFrame::StyledPanel);
    imgFoto->setAlignment(Qt::AlignCenter);
    // Stays empty until the first picture has gone up; abrirNoNavegador then places the web view
    // in its layout.
    pnlNavegador = new QWidget(tsDetalhes);
    pnlNavegador->setObjectName(QStringLiteral("pnlNavegador"));
    pnlNavegador->setMinimumSize(320, 120);
    auto *navegador = new QVBoxLayout(pnlNavegador);
    navegador->setContentsMargins(0, 0, 0, 0);
    btnEnviarFoto =
        botaoDeComando(tsDetalhes, QStringLiteral("btnEnviarFoto"), QStringLiteral("Enviar Foto"));
    // Has to come after btnEnviarFoto is created, since the list copies the pointers as they are
    // now. habilitarBotoes passes its seven flags in this order.
    m_cadastro.definirBotoes(
        {btnNovo, btnEditar, btnSalvar, btnCancelar, btnExcluir, btnSair, btnEnviarFoto});

    auto *detalhes = new QVBoxLayout(tsDetalhes);
    auto *campos = new QFormLayout;
    campos->addRow(QStringLiteral("Código:"), edtCodigo);
    campos->addRow(QStringLiteral("Título:"), edtTitulo);
    campos->addRow(QStringLiteral("Mensagem:"), memMensagem);
    campos->addRow(QString(), lblContador);
    detalhes->addLayout(campos);
    detalhes->addWidget(rotuloLink);
    detalhes->addWidget(lblLinkImagem);
    auto *foto = new QHBoxLayout;
    foto->addWidget(imgFoto);
    foto->addWidget(pnlNavegador, 1);
    detalhes->addLayout(foto, 1);
    auto *linhaFoto = new QHBoxLayout;
    linhaFoto->addWidget(btnEnviarFoto);
    linhaFoto->addStretch(1);
    detalhes->addLayout(linhaFoto);
    PageControl1->addTab(tsDetalhes, QStringLiteral("Detalhes"));

    // "Listagem"
    tsListagem = new QWidget;
    tsListagem->setObjectName(QStringLiteral("tsListagem"));
    edtLocaliza = new QLineEdit(tsListagem);
    edtLocaliza->setObjectName(QStringLiteral("edtLocaliza"));
    converterCaixa(edtLocaliza, Caixa::Alta);
    rdgFiltro = new QGroupBox(QStringLiteral("Filtro"), tsListagem);
    rdgFiltro->setObjectName(QStringLiteral("rdgFiltro"));
    // The ids of these buttons have to agree with Filtro: Pesquisar passes the checked id on as
    // the filter, and the constructor picks a button by FiltroMensagem.
    m_filtros = grupoDeOpcoes(
        rdgFiltro, {QStringLiteral("Código"), QStringLiteral("Título"), QStringLiteral("Mensagem")},
        Qt::Horizontal);
    btnPesquisar = botaoDeComando(tsListagem, QStringLiteral("btnPesquisar"), QStringLiteral("&Pesquisar"));
    DBGrid1 = gradeDeLinhas(tsListagem);
    qryMensagem = new QSqlQueryModel(this);
    qryMensagem->setObjectName(QStringLiteral("qryMensagem"));
    DBGrid1->setModel(qryMensagem);
    auto *listagem = new QVBoxLayout(tsListagem);
    auto *busca = new QHBoxLayout;
    busca->addWidget(edtLocaliza, 1);
    busca->addWidget(rdgFiltro);
    busca->addWidget(btnPesquisar);
    listagem->addLayout(busca);
    listagem->addWidget(DBGrid1, 1);
    PageControl1->addTab(tsListagem, QStringLiteral("Listagem"));

    connect(btnNovo, &QPushButton::clicked, this, [this] { executarAcao(this, [this] { Novo(); }); });
    connect(btnEditar, &QPushButton::clicked, this, [this] { executarAcao(this, [this] { Editar(); }); });
    connect(btnSalvar, &QPushButton::clicked, this, [this] { executarAcao(this, [this] { Salvar(); }); });
    connect(btnCancelar, &QPushButton::clicked, this, [this] { executarAcao(this, [this] { Cancelar(); }); });
    connect(btnExcluir, &QPushButton::clicked, this, [this] { executarAcao(this, [this] { Excluir(); }); });
    // Uses close() so that closeEvent can refuse while a template is open or a picture is going
    // up.
    connect(btnSair, &QPushButton::clicked, this, &QWidget::close);
    connect(btnPesquisar, &QPushButton::clicked, this,
            [this] { executarAcao(this, [this] { Pesquisar(); }); });
    // idClicked comes from the operator's clicks and not from setChecked, so code that checks a
    // button has to run the search itself.
    connect(m_filtros, &QButtonGroup::idClicked, this,
            [this](int) { executarAcao(this, [this] { Pesquisar(); }); });
    connect(btnEnviarFoto, &QPushButton::clicked, this,
            [this] { executarAcao(this, [this] { EnviarFoto(); }); });
    aoAbrirLinha(DBGrid1, [this](const QModelIndex &i) { executarAcao(this, [this, i] { abrirLinha(i); }); });

    navegar();
    // Set before the first search, because Pesquisar does nothing while no filter is checked.
    m_filtros->button(FiltroMensagem)->setChecked(true);
    executarAcao(this, [this] {
        Pesquisar();
        posicionar(qryMensagem->rowCount() > 0 ? qryMensagem->index(0, 0).data().toInt() : -1);
    });
    PageControl1->setCurrentWidget(tsListagem);
}

TfrmCadastrarMensagem::~TfrmCadastrarMensagem() = default;

bool TfrmCadastrarMensagem::emEdicao() const
{
    return m_cadastro.estado() != Estado::Navegando;
}

// Joins the time to the second and the drawn number, which is not padded: at 14:07:09 with a draw
// of 42 the name ends in 140709_42.jpg. The suffix is fixed because bitmaps are converted before
// they go up.
QString TfrmCadastrarMensagem::nomeDaImagem(const QDateTime &momento, int sorteio)
{
    return QStringLiteral("img") + momento.toString(QStringLiteral("ddMMyyyyHHmmss")) + QLatin1Char('_') +
           QString::number(sorteio) + QStringLiteral(".jpg");
}

// The part from /imagensup/ on has to match the folder EnviarFoto uploads to, /www/imagensup/ plus
// the login; changing one alone breaks the links. An empty name yields the address of the login's
// folder.
QString TfrmCadastrarMensagem::enderecoDaImagem(const QString &nome)
{
    return configuracao().valor("Imagens/ServidorWeb") + QStringLiteral("/imagensup/") +
           sessao().UsuarioLogado + QLatin1Char('/') + nome;
}

// Lets other code choose the filter as a click would. The value has to be the id of one of the
// group's buttons, since button() returns null for an unknown id.
void TfrmCadastrarMensagem::escolherFiltro(Filtro filtro)
{
    m_filtros->button(filtro)->setChecked(true);
    executarAcao(this, [this] { Pesquisar(); });
}

void TfrmCadastrarMensagem::closeEvent(QCloseEvent *evento)
{
    // Only a browsing register closes: an open template is stored or dropped first, and an
    // upload in progress ends first.
    if (emEdicao() || m_enviandoFoto) {
        evento->ignore();
        return;
    }
    TfrmModelo::closeEvent(evento);
}

bool TfrmCadastrarMensagem::eventFilter(QObject *alvo, QEvent *evento)
{
    if (alvo == lblLinkImagem && evento->type() == QEvent::MouseButtonDblClick) {
        executarAcao(this, [this] { acrescentarEndereco(); });
        // The double click ends here and is not passed on to the label, also when
        // acrescentarEndereco finds no open template and adds nothing.
        return true;
    }
    return TfrmModelo::eventFilter(alvo, evento);
}

void TfrmCadastrarMensagem::habilitarBotoes(bool novo, bool editar, bool salvar, bool cancelar, bool excluir,
                                            bool sair, bool enviarFoto)
{
    m_cadastro.ligar({novo, editar, salvar, cancelar, excluir, sair, enviarFoto});
}

// The two fields are locked in different ways: the memo is disabled as a whole, while the title
// turns read-only and can still be selected and copied.
void TfrmCadastrarMensagem::definirEstado(Estado estado)
{
    m_cadastro.definirEstado(estado);
    const bool editando = estado != Estado::Navegando;
    memMensagem->setEnabled(editando);
    edtTitulo->setReadOnly(!editando);
}

// Browsing: the toolbar after opening, Salvar and Cancelar.
void TfrmCadastrarMensagem::navegar()
{
    definirEstado(Estado::Navegando);
    habilitarBotoes(true, false, false, false, false, true, false);
}

void TfrmCadastrarMensagem::Pesquisar()
{
    // checkedId() is -1 when no button is checked; the listing then stays as it is.
    const int filtro = m_filtros->checkedId();
    if (filtro >= 0)
        pesquisarMensagens(*qryMensagem, DBGrid1, filtro, edtLocaliza->text(), false);
}

// Makes the login's template of that code the current one and shows it on "Detalhes"; with
// no such template nothing is current and the fields are empty.
void TfrmCadastrarMensagem::posicionar(int codigo)
{
    QSqlQuery q(Conexao::banco());
    bool achou = false;
    if (codigo >= 0) {
        // Read from the database and not from the listing, so a template deleted meanwhile is
        // noticed. The condition on Usuario keeps a template of another login from becoming
        // current even when its code is known.
        Conexao::executar(q,
                          QStringLiteral("SELECT codmensagem, titulo, mensagem FROM cadmensagemsms "
                                         "WHERE codmensagem = ? AND Usuario = ?"),
                          {codigo, sessao().UsuarioLogado}, Conexao::Tipo::Leitura);
        achou = q.next();
    }
    // From here on m_codigoAtual is either the code of a row just found or -1, which Editar and
    // abrirLinha test to learn whether there is something to open.
    m_codigoAtual = achou ? codigo : -1;
    edtCodigo->setText(achou ? QString::number(codigo) : QString());
    edtTitulo->setText(achou ? q.value(1).toString() : QString());
    memMensagem->setPlainText(achou ? q.value(2).toString() : QString());
}

// Creates no row: the INSERT waits for Salvar. m_codigoAtual still names the template shown
// before, and Cancelar returns to it.
void TfrmCadastrarMensagem::Novo()
{
    lblLinkImagem->clear();
    imgFoto->clear();
    edtCodigo->clear();
    edtTitulo->clear();
    memMensagem->clear();
    definirEstado(Estado::Incluindo);
    habilitarBotoes(false, false, true, true, false, false, true);
    PageControl1->setCurrentWidget(tsDetalhes);
    edtTitulo->setFocus();
}

// Opens what posicionar made current, so the position has to be set first; with nothing current it
// does nothing.
void TfrmCadastrarMensagem::Editar()
{
    if (m_codigoAtual < 0)
        return;
    definirEstado(Estado::Alterando);
    habilitarBotoes(false, false, true, true, true, false, true);
    PageControl1->setCurrentWidget(tsDetalhes);
    memMensagem->setFocus();
}

void TfrmCadastrarMensagem::Salvar()
{
    const QString titulo = edtTitulo->text();
    const QString mensagem = textoDoMemo(memMensagem);
    // The code to show afterwards: the current one, unless an INSERT below replaces it with the
    // new row's.
    int codigo = m_codigoAtual;
    QSqlQuery q(Conexao::banco());
    // A refused statement throws: the template stays open with what was typed.
    if (m_cadastro.estado() == Estado::Incluindo) {
        Conexao::executar(q,
                          QStringLiteral("INSERT INTO cadmensagemsms (titulo, mensagem, Usuario, CodUsuario) "
                                         "VALUES (?, ?, ?, ?)"),
                          {titulo, mensagem, sessao().UsuarioLogado, sessao().CodUsuarioLogado},
                          Conexao::Tipo::Escrita);
        // Asked of the same query object that ran the INSERT, before anything else is executed on
        // it.
        codigo = q.lastInsertId().toInt();
    } else if (m_cadastro.estado() == Estado::Alterando) {
        Conexao::executar(q,
                          QStringLiteral("UPDATE cadmensagemsms SET titulo = ?, mensagem = ? "
                                         "WHERE codmensagem = ? AND Usuario = ?"),
                          {titulo, mensagem, m_codigoAtual, sessao().UsuarioLogado}, Conexao::Tipo::Escrita);
    }
    // Reached only when the statement was accepted. The state goes back to browsing before the
    // fields are filled again.
    navegar();
    // The listing is read again with the search text still in the box, so the stored template may
    // not appear in it; posicionar shows it all the same, because it reads by code.
    Pesquisar();
    posicionar(codigo);
}

// Nothing has to be undone in the table. Reading the current row again overwrites what was typed,
// and after a cancelled insert with nothing current the fields end up empty.
void TfrmCadastrarMensagem::Cancelar()
{
    navegar();
    posicionar(m_codigoAtual);
}

void TfrmCadastrarMensagem::Excluir()
{
    const auto resposta =
        dialogos().perguntar(this, QStringLiteral("Tem certeza que deseja excluir essa Mensagem?"), kAtencao,
                             Dialogos::Icone::Pergunta, {Dialogos::Botao::Sim, Dialogos::Botao::Nao});
    if (resposta != Dialogos::Botao::Sim) {
        // Answering no also closes the open template and drops what was typed, as the Cancelar
        // button does.
        Cancelar();
        dialogos().mensagem(this, QStringLiteral("Operação abortada com sucesso."), kAtencao,
                            Dialogos::Icone::Informacao);
        return;
    }
    // Only a template opened for changing has a stored row to delete; in any other state the
    // statement is skipped and the window just returns to browsing.
    if (m_cadastro.estado() == Estado::Alterando && m_codigoAtual >= 0) {
        QSqlQuery q(Conexao::banco());
        Conexao::executar(q,
                          QStringLiteral("DELETE FROM cadmensagemsms WHERE codmensagem = ? AND Usuario = ?"),
                          {m_codigoAtual, sessao().UsuarioLogado}, Conexao::Tipo::Escrita);
    }
    // The deleted template is no longer there to be saved: back to browsing.
    navegar();
    Pesquisar();
    // The code that was current is no longer valid, so nothing is current until another row is
    // opened.
    posicionar(-1);
}

void TfrmCadastrarMensagem::abrirLinha(const QModelIndex &indice)
{
    if (!indice.isValid())
        return;
    // Taken before Salvar, which runs the listing's query again and so makes the index useless.
    const int codigo = qryMensagem->index(indice.row(), 0).data().toInt();
    // What is open is stored before another template opens, as leaving a record does.
    if (m_cadastro.estado() != Estado::Navegando && codigo != m_codigoAtual)
        Salvar();
    // True while browsing and after the Salvar above; if Salvar throws, the other template is not
    // opened. For the template already being changed this is skipped, so posicionar does not
    // overwrite the typed text and Editar just brings the page forward.
    if (m_cadastro.estado() == Estado::Navegando) {
        posicionar(codigo);
        if (m_codigoAtual < 0) // gone since the listing was read
            return;
    }
    Editar();
}

// Only builds the text and leaves the memo alone, so cabeEndereco can measure the very text that
// is set later.
QString TfrmCadastrarMensagem::textoComEndereco(const QString &endereco) const
{
    const QString texto = memMensagem->toPlainText();
    // The empty test comes first because back() must not be called on an empty string. OLA gets a
    // blank before the address, while OLA followed by a line break gets none.
    if (texto.isEmpty() || texto.back().isSpace())
        return texto + endereco;
    // A link glued to the last word is no link on the phone.
    return texto + QLatin1Char(' ') + endereco;
}

// Tells the operator itself when the address does not fit, so callers only have to stop.
bool TfrmCadastrarMensagem::cabeEndereco(const QString &endereco)
{
    // Measured with line breaks as CRLF, two characters each: 100 characters including two breaks
    // count 102, and with a blank and an address of 50 the total is 153. A text of exactly
    // TamanhoMensagem still fits.
    if (RegrasTexto::ComQuebrasCRLF(textoComEndereco(endereco)).size() <= TamanhoMensagem)
        return true;
    dialogos().mensagem(this,
                        QStringLiteral("A mensagem com o endereço da imagem passaria de %1 caracteres. "
                                       "Encurte o texto e envie a foto outra vez.")
                            .arg(TamanhoMensagem),
                        kAtencao, Dialogos::Icone::Aviso);
    return false;
}

void TfrmCadastrarMensagem::abrirNoNavegador(const QString &endereco)
{
    // The web view is created with the first address and reused for later ones, so a window used
    // without pictures does not start the web engine.
    if (!WebBrowser1) {
        WebBrowser1 = new QWebEngineView(pnlNavegador);
        WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
        pnlNavegador->layout()->addWidget(WebBrowser1);
    }
    WebBrowser1->load(QUrl(endereco));
}

// Returns the message to show, or an empty string when both settings are present, so an empty
// result is the good case.
QString TfrmCadastrarMensagem::servidorNaoConfigurado()
{
    QStringList faltam;
    for (const char *chave : {"Imagens/ServidorFTP", "Imagens/ServidorWeb"}) {
        // A value made only of blanks counts as not given. With both absent the message names the
        // two keys joined by " e ".
        if (configuracao().valor(chave).trimmed().isEmpty())
            faltam << QString::fromLatin1(chave);
    }
    if (faltam.isEmpty())
        return QString();
    return QStringLiteral("O servidor de imagens não está configurado.\n\nInforme %1 no arquivo de "
                          "configurações do sistema.")
        .arg(faltam.join(QStringLiteral(" e ")));
}

void TfrmCadastrarMensagem::EnviarFoto()
{
    // The window still handles events while a picture goes up, so a second upload is refused here,
    // as is one without an open template to take the address.
    if (m_cadastro.estado() == Estado::Navegando || m_enviandoFoto)
        return;
    // Without a server there is nothing to try: the operator learns that, not a network fault.
    const QString semServidor = servidorNaoConfigurado();
    if (!semServidor.isEmpty()) {
        dialogos().mensagem(this, semServidor, kAtencao, Dialogos::Icone::Aviso);
        return;
    }
    const std::optional<QString> arquivo = dialogos().abrirArquivo(
        this, QStringLiteral("Enviar Foto"), QStringLiteral("JPG (*.jpg);;BMP (*.bmp)"));
    if (!arquivo)
        return;
    imgFoto->setPixmap(
        QPixmap(*arquivo).scaled(imgFoto->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));

    // A name not used before in this run, also by two uploads within the same second.
    static QSet<QString> usados;
    QString nome;
    // Each turn takes the time again and draws a number from 0 to 999. The comparison with
    // NomeImagem also covers the last picture noted in the session, which this set may not hold.
    do
        nome = nomeDaImagem(Relogio::agora(), int(QRandomGenerator::global()->bounded(1000)));
    while (usados.contains(nome) || nome == sessao().NomeImagem);
    const QString endereco = enderecoDaImagem(nome);
    // Checked before the upload, so a picture whose address has no room in the text is not sent at
    // all.
    if (!cabeEndereco(endereco))
        return;

    const QByteArray conteudo = conteudoDaImagem(*arquivo);
    bool enviado = false;
    QString erro;
    if (!conteudo.isEmpty()) {
        const Configuracao &cfg = configuracao();
        EnvioFTP::Servidor servidor;
        servidor.host = cfg.valor("Imagens/ServidorFTP");
        // A port that is absent or not a number becomes 0.
        servidor.porta = cfg.valor("Imagens/PortaFTP").toInt();
        servidor.usuario = cfg.valor("Imagens/UsuarioFTP");
        servidor.senha = cfg.valor("Imagens/SenhaFTP");
        servidor.certificadosCA = cfg.valor("Imagens/CertificadosCA");
        // The server's side of the address that enderecoDaImagem builds; both carry the same login
        // and name.
        const QString pasta = QStringLiteral("/www/imagensup/") + sessao().UsuarioLogado + QLatin1Char('/');

        // The window keeps painting while the picture goes up; nothing else can be pressed.
        m_enviandoFoto = true;
        // Disabling both panels also keeps the memo as cabeEndereco measured it, so the text set
        // after the upload still fits.
        Panel1->setEnabled(false);
        PageControl1->setEnabled(false);
        // The lambda uses this method's local variables by reference, so they have to live until
        // the work is done; the call hands back its result only then.
        enviado =
            emSegundoPlano([&] { return EnvioFTP::enviarSeguro(servidor, pasta, nome, conteudo, &erro); });
        Panel1->setEnabled(true);
        PageControl1->setEnabled(true);
        m_enviandoFoto = false;
    } else {
        // Not the network's fault either: the file itself.
        dialogos().mensagem(this, QStringLiteral("Não foi possível ler a imagem %1.").arg(*arquivo), kAtencao,
                            Dialogos::Icone::Erro);
        return;
    }
    if (!enviado) {
        // The technical reason goes to the log, while the operator gets the general message.
        qWarning().noquote() << erro;
        dialogos().mensagem(this, kFalhaImagem, kAtencao, Dialogos::Icone::Erro);
        return;
    }

    // Noted only after a successful upload, so the name of a failed one may be drawn again.
    usados.insert(nome);
    // acrescentarEndereco builds its address from this name, so it changes only when the picture
    // is really on the server.
    sessao().NomeImagem = nome;
    dialogos().mensagem(this, QStringLiteral("Imagem enviada com sucesso"), kAtencao,
                        Dialogos::Icone::Informacao);
    lblLinkImagem->setText(endereco);
    abrirNoNavegador(endereco);
    // Changes just the memo; the address becomes part of the stored template with Salvar.
    memMensagem->setPlainText(textoComEndereco(endereco));
}

// A double click on the address appends it once more: the last picture of this login, or its
// folder when none went up yet.
void TfrmCadastrarMensagem::acrescentarEndereco()
{
    // The label still takes double clicks while browsing, when the text is not open for changes.
    if (m_cadastro.estado() == Estado::Navegando)
        return;
    const QString endereco = enderecoDaImagem(sessao().NomeImagem);
    // The room is checked each time, since every further address makes the text longer.
    if (cabeEndereco(endereco))
        memMensagem->setPlainText(textoComEndereco(endereco));
}

// ---------------------------------------------------------------------------------------------
// Pick list

TfrmPesquisarMensagens::TfrmPesquisarMensagens(QWidget *dono, QLineEdit *codigo, QPlainTextEdit *memo)
    : TfrmPesquisaMensagemBase(
          dono, codigo, memo,
          {QStringLiteral("Filtro"),
           {QStringLiteral("Código"), QStringLiteral("Título"), QStringLiteral("Mensagem")},
           FiltroTitulo,
           BuscaPorCodigo::Contem})
{
    // This class adds only its object name; the filter captions and the choices passed above tell
    // the base class how to search.
    setObjectName(QStringLiteral("frmPesquisarMensagens"));
}
