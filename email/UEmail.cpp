/*
 * Runs the dialog that mails one message to the members registered under the logged-in user.
 * Pesquisar fills qryMembros from the database, and that grid is also the recipient list:
 * EnviarEmail runs the search again and reads the addresses from column 2. AnexarArquivos packs
 * the chosen files into one zip in a temporary folder, which anexo finds and removerAnexo deletes
 * after an attempt to send. Enviar checks the account and asks before EnviarEmail does the work on
 * the calling thread, reporting its steps through mostrarStatus.
 */
#include "UEmail.h"

#include "Acao.h"
#include "ArquivoZip.h"
#include "CaixaDeLetras.h"
#include "Conexao.h"
#include "Configuracao.h"
#include "Dialogos.h"
#include "EntradaWindows1252.h"
#include "EnvioEmail.h"
#include "Erro.h"
#include "Grades.h"
#include "Relogio.h"
#include "Sessao.h"
#include "UModelo.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>

TfrmEmail *frmEmail = nullptr;

namespace {

QPushButton *botao(QWidget *pai, const QString &nome, const QString &texto, int altura)
{
    auto *b = new QPushButton(texto, pai);
    b->setObjectName(nome);
    // Keeps Enter in the subject field from pressing a button, which auto-default buttons in a
    // QDialog would allow.
    b->setAutoDefault(false);
    b->setMinimumHeight(altura);
    return b;
}

QLabel *cabecalho(QWidget *pai, const QString &texto)
{
    auto *l = new QLabel(texto, pai);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

} // namespace

// The hint flags leave a title bar without a close button, so btnSair is there to leave. The first
// city list and search come last because they write into widgets built above.
TfrmEmail::TfrmEmail(QWidget *dono)
    : QDialog(dono, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmEmail"));
    setWindowTitle(QStringLiteral("Enviar E-mail"));
    aplicarDicasDoSistema();

    btnPesquisar = botao(this, QStringLiteral("btnPesquisar"), QStringLiteral("Pesquisar"), 25);
    btnAnexar = botao(this, QStringLiteral("btnAnexar"), QStringLiteral("Anexar Arquivos"), 40);
    btnEnviar = botao(this, QStringLiteral("btnEnviar"), QStringLiteral("Enviar"), 40);
    btnSair = botao(this, QStringLiteral("btnSair"), QStringLiteral("Sair"), 40);
    auto *topo = new QHBoxLayout;
    topo->addWidget(btnPesquisar, 0, Qt::AlignTop);
    topo->addStretch(1);
    for (QPushButton *b : {btnAnexar, btnEnviar, btnSair}) {
        b->setMinimumWidth(110);
        topo->addWidget(b);
    }

    edtAssunto = new QLineEdit(this);
    edtAssunto->setObjectName(QStringLiteral("edtAssunto"));
    converterCaixa(edtAssunto, Caixa::Alta);
    chkFiltrarCidade = new QCheckBox(QStringLiteral("Filtrar por Cidade"), this);
    chkFiltrarCidade->setObjectName(QStringLiteral("chkFiltrarCidade"));
    cbxCidade = new QComboBox(this);
    cbxCidade->setObjectName(QStringLiteral("cbxCidade"));
    cbxCidade->setMinimumWidth(220);
    auto *filtros = new QGridLayout;
    filtros->addWidget(new QLabel(QStringLiteral("Assunto:"), this), 0, 0);
    filtros->addWidget(edtAssunto, 0, 1);
    filtros->addWidget(chkFiltrarCidade, 1, 0);
    filtros->addWidget(cbxCidade, 1, 1, Qt::AlignLeft);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->hide();

    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->verticalHeader()->hide();
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    qryMembros = new QSqlQueryModel(this);
    qryMembros->setObjectName(QStringLiteral("qryMembros"));
    DBGrid1->setModel(qryMembros);

    memMensagem = new QPlainTextEdit(this);
    memMensagem->setObjectName(QStringLiteral("memMensagem"));
    QPalette claro = memMensagem->palette();
    claro.setColor(QPalette::Base, QColor(0xFF, 0xFF, 0xE1));
    memMensagem->setPalette(claro);

    StatusBar1 = new QLabel(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setAutoFillBackground(true);
    QPalette barra = StatusBar1->palette();
    barra.setColor(QPalette::Window, QColor(0x00, 0x00, 0x80));
    barra.setColor(QPalette::WindowText, Qt::white);
    StatusBar1->setPalette(barra);
    QFont negrito = StatusBar1->font();
    negrito.setBold(true);
    StatusBar1->setFont(negrito);
    StatusBar1->setMinimumHeight(22);
    StatusBar1->setContentsMargins(6, 0, 6, 0);
    StatusBar1->setWordWrap(true);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(topo);
    layout->addLayout(filtros);
    layout->addWidget(ProgressBar1);
    layout->addWidget(cabecalho(this, QStringLiteral("Membros")));
    layout->addWidget(DBGrid1, 3);
    layout->addWidget(cabecalho(this, QStringLiteral("Mensagem")));
    layout->addWidget(memMensagem, 2);
    layout->addWidget(StatusBar1);
    restringirEntradasWindows1252(this);
    resize(640, 560);
    setFixedSize(size());
    // Subtracting the form's own centre turns the screen's centre into a top-left corner: with
    // 1920 x 1040 available, (959, 519) minus (319, 279) gives (640, 240).
    if (QScreen *tela = screen())
        move(tela->availableGeometry().center() - rect().center());

    connect(btnPesquisar, &QPushButton::clicked, this,
            [this] { executarAcao(this, [this] { Pesquisar(); }); });
    connect(btnAnexar, &QPushButton::clicked, this,
            [this] { executarAcao(this, [this] { AnexarArquivos(); }); });
    connect(btnEnviar, &QPushButton::clicked, this, [this] { executarAcao(this, [this] { Enviar(); }); });
    connect(btnSair, &QPushButton::clicked, this, &QDialog::reject);
    connect(chkFiltrarCidade, &QCheckBox::toggled, this, [this](bool marcado) {
        executarAcao(this, [this, marcado] {
            cbxCidade->setEnabled(marcado);
            if (marcado && !m_cidadesLidas)
                preencherCidades();
            Pesquisar();
        });
    });
    // activated fires on a choice by the user, not when preencherCidades refills the box, so
    // loading the list starts no search.
    connect(cbxCidade, &QComboBox::activated, this, [this] { executarAcao(this, [this] { Pesquisar(); }); });

    executarAcao(this, [this] {
        preencherCidades();
        Pesquisar();
    });
}

TfrmEmail::~TfrmEmail() = default;

void TfrmEmail::preencherCidades()
{
    // Only the cities of the login's own members: another organisation's register stays
    // unseen.
    QSqlQuery q(Conexao::banco());
    Conexao::executar(
        q,
        QStringLiteral("SELECT DISTINCT cidade FROM cadcliente WHERE usuario = ? AND cidade IS NOT NULL "
                       "AND cidade <> '' ORDER BY cidade"),
        {sessao().UsuarioLogado}, Conexao::Tipo::Leitura);
    cbxCidade->clear();
    while (q.next())
        cbxCidade->addItem(q.value(0).toString());
    // Set last: if the query throws, the flag stays false and ticking the filter tries again.
    m_cidadesLidas = true;
}

// Lists the user's members that have an e-mail value, narrowed to one city when the filter is
// ticked. Bound values must be added in the order of their question marks. Column order matters
// too: the titles and widths below and the address reading in EnviarEmail go by position.
void TfrmEmail::Pesquisar()
{
    QString sql = QStringLiteral(
        "SELECT codcli, cliente, email FROM cadcliente WHERE email IS NOT NULL AND usuario = ?");
    QVariantList valores{sessao().UsuarioLogado};
    if (chkFiltrarCidade->isChecked()) {
        sql += QStringLiteral(" AND cidade = ?");
        valores << cbxCidade->currentText();
    }
    sql += QStringLiteral(" ORDER BY cliente");
    qryMembros->clear();
    Conexao::executar(*qryMembros, sql, valores);
    // The model may load rows in batches; without this loop rowCount could stop at the first batch
    // and EnviarEmail would miss the later members.
    while (qryMembros->canFetchMore())
        qryMembros->fetchMore();
    qryMembros->setHeaderData(0, Qt::Horizontal, QStringLiteral("Código"));
    qryMembros->setHeaderData(1, Qt::Horizontal, QStringLiteral("Membro"));
    qryMembros->setHeaderData(2, Qt::Horizontal, QStringLiteral("E-mail"));
    larguraDeColuna(DBGrid1, 0, 60);
    larguraDeColuna(DBGrid1, 1, 260);
}

// Gives the archive's path, or an empty string when no folder was made or the archive is gone;
// EnviarEmail takes empty as no attachment.
QString TfrmEmail::anexo() const
{
    if (!m_pasta)
        return QString();
    const QString caminho = m_pasta->filePath(NomeAnexo);
    return QFile::exists(caminho) ? caminho : QString();
}

void TfrmEmail::removerAnexo()
{
    if (m_pasta)
        QFile::remove(m_pasta->filePath(NomeAnexo));
    m_nomesAnexados.clear();
}

// Answering Nao or closing the file dialog returns before anything changes, so an earlier
// attachment survives a cancelled attempt.
void TfrmEmail::AnexarArquivos()
{
    if (dialogos().perguntar(this, QStringLiteral("Deseja anexar arquivos?"), QStringLiteral("Atenção"),
                             Dialogos::Icone::Pergunta,
                             {Dialogos::Botao::Sim, Dialogos::Botao::Nao}) != Dialogos::Botao::Sim)
        return;
    const auto arquivos = dialogos().abrirArquivos(this, QStringLiteral("Anexar Arquivos"));
    if (!arquivos || arquivos->isEmpty())
        return;
    if (!m_pasta) {
        m_pasta = std::make_unique<QTemporaryDir>();
        if (!m_pasta->isValid()) {
            // Without the reset a later attempt would find a pointer to an unusable folder and
            // skip creating a new one.
            m_pasta.reset();
            throw Erro(QStringLiteral("Não foi possível criar a pasta temporária do anexo."));
        }
    }
    // Every chosen file goes into a new archive, replacing the one of an earlier attach.
    QString erro;
    // ArquivoZip::criar deletes the old archive before writing, so the old names go first: if it
    // fails, neither names nor archive remain.
    m_nomesAnexados.clear();
    if (!ArquivoZip::criar(m_pasta->filePath(NomeAnexo), *arquivos, &erro))
        throw Erro(erro);
    for (const QString &arquivo : *arquivos)
        m_nomesAnexados << QFileInfo(arquivo).fileName();
}

// Builds the closing status line. With 3 addresses and the files a.pdf and b.pdf it reads "E-Mail
// enviado com Sucesso! 3 endereços; anexos: a.pdf, b.pdf"; a failed send ignores the other
// arguments.
QString TfrmEmail::textoDoResultado(bool enviado, int enderecos, const QStringList &arquivos)
{
    if (!enviado)
        return QStringLiteral("E-Mail não enviado");
    QString texto = QStringLiteral("E-Mail enviado com Sucesso! ") +
                    (enderecos == 1 ? QStringLiteral("1 endereço")
                                    : QStringLiteral("%1 endereços").arg(enderecos));
    texto += arquivos.isEmpty() ? QStringLiteral("; sem anexo")
                                : QStringLiteral("; anexos: ") + arquivos.join(QStringLiteral(", "));
    return texto;
}

void TfrmEmail::Enviar()
{
    // An account that cannot send is said before the question, not after it.
    const QString problema =
        EnvioEmail::problemaDaConta(lerConta(), configuracao().remetenteEmail().trimmed());
    if (!problema.isEmpty()) {
        dialogos().mensagem(this, problema, QStringLiteral("Atenção"), Dialogos::Icone::Aviso);
        return;
    }
    if (dialogos().perguntar(this, QStringLiteral("Deseja enviar e-mail agora?"), QStringLiteral("Pergunta"),
                             Dialogos::Icone::Pergunta,
                             {Dialogos::Botao::Sim, Dialogos::Botao::Nao}) == Dialogos::Botao::Sim)
        EnviarEmail();
}

// Reads the account afresh on each call, so a changed parameter counts from the next send. With no
// row in cadparametos the host stays empty, which problemaDaConta then reports.
EnvioEmail::Conta TfrmEmail::lerConta()
{
    QSqlQuery q(Conexao::banco());
    Conexao::executar(
        q,
        QStringLiteral(
            "SELECT HostEmail, PortaEmail, UsernameEmail, PasswordEmail, SSLEmail FROM cadparametos LIMIT 1"),
        {}, Conexao::Tipo::Leitura);
    EnvioEmail::Conta conta;
    if (q.next()) {
        conta.host = q.value(0).toString().trimmed();
        bool ok = false;
        const int porta = q.value(1).toString().trimmed().toInt(&ok);
        // Text that is not a number, and anything outside 1 to 65535, falls back to 587: "465" is
        // kept, while "abc", "0" and "70000" are not.
        conta.porta = ok && porta > 0 && porta < 65536 ? porta : 587;
        conta.usuario = q.value(2).toString();
        conta.senha = q.value(3).toString();
        // SSLEmail ("S" or not) asks for nothing more: TLS is always required, from the first
        // byte on port 465 and through STARTTLS on every other port (587 above all), as
        // mail servers speak them.
    }
    conta.certificadosCA = configuracao().certificadosEmail();
    return conta;
}

// pausa is in milliseconds and blocks the calling thread; 0 skips it.
void TfrmEmail::mostrarStatus(const QString &texto, int pausa)
{
    StatusBar1->setText(texto);
    // setText only schedules painting, and the blocking send keeps the event loop from running, so
    // the label is redrawn at once.
    StatusBar1->repaint();
    emit statusAlterado(texto);
    if (pausa > 0)
        QThread::msleep(pausa);
}

// Composes, sends and reports in one blocking run. m, erro, resultado and arquivosEnviados are
// declared outside the try, because the closing steps need them after a failure as well as after a
// success.
void TfrmEmail::EnviarEmail()
{
    using namespace EnvioEmail;
    mostrarStatus(QStringLiteral("Preparando para enviar e-mail..."), 4);

    Mensagem m;
    // Read once, so the footer and the Date header show the same moment.
    const QDateTime agora = Relogio::agora();
    QString corpo = memMensagem->toPlainText();
    if (!corpo.isEmpty())
        corpo += QLatin1Char('\n');
    // For the text Olá the body becomes Olá, a line holding one blank, the user name, and the line
    // with date and time; with an empty message it starts at the blank line.
    corpo += QStringLiteral(" \n") + sessao().UsuarioLogado + QStringLiteral("\nEnviado em ") +
             agora.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" às ") +
             agora.toString(QStringLiteral("HH:mm:ss"));
    m.corpo = corpo;
    m.remetente = configuracao().remetenteEmail().trimmed();
    m.data = agora;

    QStringList enderecos;
    QStringList arquivosEnviados;
    QString erro;
    Resultado resultado = Resultado::NaoConectou;
    try {
        // Searches again, so the recipients follow the filter and the register as they are now,
        // not as the grid last showed them.
        Pesquisar();
        const int linhas = qryMembros->rowCount();
        ProgressBar1->setRange(0, linhas);
        ProgressBar1->show();
        for (int linha = 0; linha < linhas; ++linha) {
            enderecos << qryMembros->index(linha, 2).data().toString();
            ProgressBar1->setValue(linha + 1);
            QApplication::processEvents();
        }
        ProgressBar1->hide();
        // The count reported later is of this list, not of the rows: 5 rows with one malformed
        // address and one repeat give 3.
        m.destinatarios = destinatariosValidos(enderecos);
        m.assunto = edtAssunto->text();
        m.nomeRemetente = sessao().UsuarioLogado;
        m.organizacao = Organizacao;

        mostrarStatus(QStringLiteral("Conectando com o servidor..."), 3);
        const Conta conta = lerConta();

        const QString arquivo = anexo();
        if (!arquivo.isEmpty()) {
            QFile f(arquivo);
            if (!f.open(QIODevice::ReadOnly))
                throw Erro(QStringLiteral("Não foi possível ler o anexo: %1").arg(f.errorString()));
            m.anexo = f.readAll();
            m.nomeAnexo = NomeAnexo;
            arquivosEnviados = m_nomesAnexados;
        }

        const Retorno r =
            enviar(conta, m, [this] { mostrarStatus(QStringLiteral("Enviando E-mail..."), 3); });
        resultado = r.resultado;
        erro = r.erro;
        if (resultado == Resultado::Enviado)
            mostrarStatus(QStringLiteral("Enviado com Sucesso..."), 2);
        else if (resultado == Resultado::NaoConectou)
            mostrarStatus(QStringLiteral("Não conectou ao Servidor de E-Mail!"), 5);
    } catch (const std::exception &e) {
        // An exception in the address loop skips the hide above.
        ProgressBar1->hide();
        resultado = Resultado::FalhaNoEnvio;
        erro = QString::fromStdString(e.what());
    }

    // The closing steps run whatever happened above. The result stays in the status bar until
    // the next send.
    mostrarStatus(QStringLiteral("Desconectando..."), 1);
    mostrarStatus(textoDoResultado(resultado == Resultado::Enviado, int(m.destinatarios.size()),
                                   arquivosEnviados),
                  0);
    // The archive goes after a failed send too, so a retry has to attach again.
    removerAnexo();
    if (!erro.isEmpty())
        dialogos().erro(this, erro);
}
