/*
 * Maintains the rows of cadusuario through a details page and a searchable listing. Opening a row
 * copies it from the database into the fields and into m_codusur, m_perfilGravado and
 * m_loginGravado, against which Salvar later compares what was typed. Salvar runs its checks in
 * order, from the fields to the operator's rights to the owner key, and writes after they have
 * passed. A new user is inserted, a login whose key owns rows goes through
 * Organizacao::mudarComRegistros, and other changes are a plain UPDATE. definirEstado keeps the
 * fields, the buttons and the listing in step with the editing state.
 */
#include "UCadastroDeUsuarios.h"

#include "Acao.h"
#include "AcessoPerfil.h"
#include "CaixaDeLetras.h"
#include "Conexao.h"
#include "Configuracao.h"
#include "Dialogos.h"
#include "Grades.h"
#include "Organizacao.h"
#include "Senha.h"
#include "Sessao.h"
#include "Teclado.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

TfrmCadastroUsuario *frmCadastroUsuario = nullptr;

namespace {

// The length limit and the letter case are set at creation, so they hold for what is typed later.
// Without a hint the tooltip stays empty and Qt shows none.
QLineEdit *edicao(QWidget *pai, const QString &nome, int tamanho, Caixa caixa,
                  const QString &dica = QString())
{
    auto *e = new QLineEdit(pai);
    e->setObjectName(nome);
    e->setMaxLength(tamanho);
    e->setToolTip(dica);
    converterCaixa(e, caixa);
    return e;
}

} // namespace

TfrmCadastroUsuario::TfrmCadastroUsuario(QWidget *dono) : TfrmModelo(dono)
{
    setObjectName(QStringLiteral("frmCadastroUsuario"));
    setWindowTitle(QStringLiteral("Cadastro de Usuários"));
    resize(627, 439);

    btnNovo = botaoDeComando(Panel1, QStringLiteral("btnNovo"), QStringLiteral("Novo"),
                             QStringLiteral("Esta opção é para incluir um novo usuário do sistema."));
    btnAlterar = botaoDeComando(Panel1, QStringLiteral("btnAlterar"), QStringLiteral("Alterar"),
                                QStringLiteral("Essa opção serve para alterar um cadastro existente"));
    btnCancelar = botaoDeComando(
        Panel1, QStringLiteral("btnCancelar"), QStringLiteral("Cancelar"),
        QStringLiteral("Essa opção serve para o caso queira cancelar a operação de inclusão ou "
                       "alteração."));
    btnSalvar =
        botaoDeComando(Panel1, QStringLiteral("btnSalvar"), QStringLiteral("Salvar"),
                       QStringLiteral("Essa opção serve para salvar as alterações feitas no cadastro."));
    btnSair = botaoDeComando(Panel1, QStringLiteral("btnSair"), QStringLiteral("Sair"));
    barraDeComandos(Panel1, {btnNovo, btnAlterar, btnCancelar, btnSalvar, btnSair});
    // Cancelar comes before Salvar here, so the flags passed to ligar in definirEstado have to
    // keep this order.
    m_cadastro.definirBotoes({btnNovo, btnAlterar, btnCancelar, btnSalvar, btnSair});

    PageControl1 = paginasDoCadastro(Panel2);

    tsDetalhes = new QWidget;
    tsDetalhes->setObjectName(QStringLiteral("tsDetalhes"));
    edtCodigo = new QLineEdit(tsDetalhes);
    // The code comes from the database on insertion, so this field is for display: definirEstado
    // does not enable it and Salvar does not read it.
    campoDeCodigo(edtCodigo);
    QFont negrito = edtCodigo->font();
    negrito.setBold(true);
    edtCodigo->setFont(negrito);
    QPalette marrom = edtCodigo->palette();
    marrom.setColor(QPalette::Text, QColor(0x80, 0x00, 0x00));
    edtCodigo->setPalette(marrom);
    edtLogin =
        edicao(tsDetalhes, QStringLiteral("edtLogin"), TamanhoLogin, Caixa::Alta,
               QStringLiteral("Aqui deve-se colocar o login do usuário, é interessante colocar somente um "
                              "nome."));
    // Typed as the login's password field types it, so that the password can be typed back.
    edtSenha = edicao(tsDetalhes, QStringLiteral("edtSenha"), Senha::TamanhoMaximo, Caixa::Baixa);
    edtSenha->setEchoMode(QLineEdit::Password);
    // The hint describes a change of an existing user; for a new one Salvar refuses an empty
    // password.
    edtSenha->setPlaceholderText(QStringLiteral("(vazia: mantém a senha atual)"));
    edtPerfil =
        edicao(tsDetalhes, QStringLiteral("edtPerfil"), 11, Caixa::Alta,
               QStringLiteral("Aqui seleciona-se um perfil de usuário para o caso do sistema ter limite "
                              "de acesso por usuário."));
    edtPerfil->setMaximumWidth(90);
    // The combo and edtPerfil show the same value: the items carry the profile code as data, and
    // Salvar reads the code from edtPerfil.
    cbxPerfil = new QComboBox(tsDetalhes);
    cbxPerfil->setObjectName(QStringLiteral("cbxPerfil"));
    cbxPerfil->setToolTip(QStringLiteral("Descrição do Perfil"));
    auto *linhaPerfil = new QHBoxLayout;
    linhaPerfil->addWidget(edtPerfil);
    linhaPerfil->addWidget(new QLabel(QStringLiteral("Descrição do Perfil"), tsDetalhes));
    linhaPerfil->addWidget(cbxPerfil, 1);
    edtDepto = edicao(tsDetalhes, QStringLiteral("edtDepto"), 50, Caixa::Alta,
                      QStringLiteral("Informa-se o departamento do usuário."));
    chkAtivo = new QCheckBox(QStringLiteral("Ativo"), tsDetalhes);
    chkAtivo->setObjectName(QStringLiteral("chkAtivo"));
    auto *detalhes = new QFormLayout(tsDetalhes);
    detalhes->addRow(QStringLiteral("Código:"), edtCodigo);
    detalhes->addRow(QStringLiteral("Login:"), edtLogin);
    detalhes->addRow(QStringLiteral("Senha:"), edtSenha);
    detalhes->addRow(QStringLiteral("Perfil:"), linhaPerfil);
    detalhes->addRow(QStringLiteral("Departamento:"), edtDepto);
    detalhes->addRow(QString(), chkAtivo);
    PageControl1->addTab(tsDetalhes, QStringLiteral("Detalhes"));

    tsListagem = new QWidget;
    tsListagem->setObjectName(QStringLiteral("tsListagem"));
    edtPesquisa = edicao(tsListagem, QStringLiteral("edtPesquisa"), TamanhoLogin, Caixa::Alta);
    DBGrid1 = gradeDeLinhas(tsListagem);
    qryUsuarios = new QSqlQueryModel(this);
    qryUsuarios->setObjectName(QStringLiteral("qryUsuarios"));
    DBGrid1->setModel(qryUsuarios);
    auto *listagem = new QVBoxLayout(tsListagem);
    listagem->addWidget(new QLabel(QStringLiteral("Digite o nome do Usuário desejado:"), tsListagem));
    listagem->addWidget(edtPesquisa);
    listagem->addWidget(DBGrid1, 1);
    PageControl1->addTab(tsListagem, QStringLiteral("Listagem"));

    connect(btnNovo, &QPushButton::clicked, this, [this] { executarAcao(this, [this] { Novo(); }); });
    connect(btnAlterar, &QPushButton::clicked, this, [this] { executarAcao(this, [this] { Alterar(); }); });
    connect(btnCancelar, &QPushButton::clicked, this, [this] { executarAcao(this, [this] { Cancelar(); }); });
    connect(btnSalvar, &QPushButton::clicked, this, [this] { executarAcao(this, [this] { Salvar(); }); });
    connect(btnSair, &QPushButton::clicked, this, &QDialog::reject);
    aoAbrirLinha(DBGrid1,
                 [this](const QModelIndex &i) { executarAcao(this, [this, i] { escolherLinha(i); }); });
    // Runs a query for each change of the text, so the listing follows the operator's typing.
    connect(edtPesquisa, &QLineEdit::textChanged, this,
            [this] { executarAcao(this, [this] { pesquisar(edtPesquisa->text()); }); });
    // activated is emitted when the operator picks an item, not when code sets the index, so the
    // two controls do not call each other in a loop.
    connect(cbxPerfil, &QComboBox::activated, this, [this](int i) {
        if (i >= 0)
            edtPerfil->setText(cbxPerfil->itemData(i).toString());
    });
    // An unknown code makes findData return -1, which leaves the combo without a selection. Both
    // sides are compared as text: " 3" is trimmed and finds profile 3, while "03" does not.
    connect(edtPerfil, &QLineEdit::textChanged, this, [this](const QString &codigo) {
        const QSignalBlocker bloqueio(cbxPerfil);
        cbxPerfil->setCurrentIndex(cbxPerfil->findData(codigo.trimmed()));
    });
    // A profile left empty during editing becomes 0, which Salvar looks up in cadperfil like any
    // other code.
    connect(edtPerfil, &QLineEdit::editingFinished, this, [this] {
        if (m_cadastro.estado() != Estado::Navegando && edtPerfil->text().trimmed().isEmpty())
            edtPerfil->setText(QStringLiteral("0"));
    });

    // The profiles are read first, so that filling edtPerfil finds its item in the combo. The user
    // shown is the first by login, or the fields stay blank when the table is empty.
    executarAcao(this, [this] {
        lerPerfis();
        lerListagem();
        mostrarUsuario(qryUsuarios->rowCount() > 0 ? qryUsuarios->index(0, 0).data().toString() : QString());
    });
    definirEstado(Estado::Navegando);
    // A user is already shown, but changing it waits until escolherLinha opens a row of the
    // listing.
    btnAlterar->setEnabled(false);
    PageControl1->setCurrentWidget(tsDetalhes);
}

void TfrmCadastroUsuario::definirEstado(Estado estado)
{
    m_cadastro.definirEstado(estado);
    const bool editando = m_cadastro.editando();
    m_cadastro.ligar({!editando, false, editando, editando, !editando});
    // The type is spelled out because the controls are of different classes and a plain braced
    // list could not deduce a common one.
    for (QWidget *w :
         std::initializer_list<QWidget *>{edtLogin, edtSenha, edtPerfil, cbxPerfil, edtDepto, chkAtivo})
        w->setEnabled(editando);
    // While a user is open, the listing cannot show another one.
    tsListagem->setEnabled(!editando);
}

// The order by login is the one pesquisar uses, so the first login at or after the typed text is
// also the first such row here.
void TfrmCadastroUsuario::lerListagem()
{
    Conexao::executar(
        *qryUsuarios,
        QStringLiteral("SELECT codusur, login, perfil, status, depto FROM cadusuario ORDER BY login"), {});
    // The remaining batches are loaded so that selecionar can find a user anywhere in the listing.
    while (qryUsuarios->canFetchMore())
        qryUsuarios->fetchMore();
    // The titles go through fromUtf8 because "Código:" has an accented letter. The column titled
    // "Ativo:" shows the stored status, such as "S" or "N", as it is.
    const char *titulos[] = {"Código:", "Login:", "Perfil:", "Ativo:", "Departamento:"};
    for (int c = 0; c < 5; ++c)
        qryUsuarios->setHeaderData(c, Qt::Horizontal, QString::fromUtf8(titulos[c]));
    larguraDeColuna(DBGrid1, 1, 200);
    larguraDeColuna(DBGrid1, 2, 30);
    larguraDeColuna(DBGrid1, 4, 230);
}

// Read again by Novo and Alterar, so a profile created since the window opened can be chosen. The
// items are rebuilt, so the selection is restored from the code in edtPerfil.
void TfrmCadastroUsuario::lerPerfis()
{
    QSqlQuery q(Conexao::banco());
    Conexao::executar(q, QStringLiteral("SELECT codperfil, perfil FROM cadperfil ORDER BY perfil"), {},
                      Conexao::Tipo::Leitura);
    const QSignalBlocker bloqueio(cbxPerfil);
    cbxPerfil->clear();
    while (q.next())
        cbxPerfil->addItem(q.value(1).toString(), q.value(0).toString());
    cbxPerfil->setCurrentIndex(cbxPerfil->findData(edtPerfil->text().trimmed()));
}

// Clears everything before reading, so an empty code or a user removed meanwhile leaves blank
// fields and an empty m_codusur, which Alterar takes as no user. The row comes from the database
// and not from the listing, which may be older. The password is not loaded: an empty edtSenha
// stands for keeping it.
void TfrmCadastroUsuario::mostrarUsuario(const QString &codusur)
{
    m_codusur.clear();
    m_perfilGravado.clear();
    m_loginGravado.clear();
    for (QLineEdit *e : {edtCodigo, edtLogin, edtSenha, edtPerfil, edtDepto})
        e->clear();
    chkAtivo->setChecked(false);
    if (codusur.isEmpty())
        return;
    QSqlQuery q(Conexao::banco());
    Conexao::executar(
        q, QStringLiteral("SELECT codusur, login, perfil, status, depto FROM cadusuario WHERE codusur = ?"),
        {codusur}, Conexao::Tipo::Leitura);
    if (!q.next())
        return;
    m_codusur = q.value(0).toString();
    // Trimmed because Salvar compares it with the trimmed text of edtPerfil; a stray space would
    // otherwise look like a change of profile and ask for the rights to assign one.
    m_perfilGravado = q.value(2).toString().trimmed();
    m_loginGravado = q.value(1).toString();
    edtCodigo->setText(m_codusur);
    edtLogin->setText(q.value(1).toString());
    edtPerfil->setText(q.value(2).toString());
    chkAtivo->setChecked(q.value(3).toString() == QLatin1String("S"));
    edtDepto->setText(q.value(4).toString());
}

// Looks the user up by code, since a changed login may have moved its row. Nothing is selected
// anew when the code is not in the listing.
void TfrmCadastroUsuario::selecionar(const QString &codusur)
{
    for (int linha = 0; linha < qryUsuarios->rowCount(); ++linha) {
        if (qryUsuarios->index(linha, 0).data().toString() == codusur) {
            DBGrid1->selectRow(linha);
            DBGrid1->setCurrentIndex(qryUsuarios->index(linha, 1));
            DBGrid1->scrollTo(qryUsuarios->index(linha, 1));
            return;
        }
    }
}

void TfrmCadastroUsuario::pesquisar(const QString &texto)
{
    // The server's own order and comparison, so the row found is the one the listing shows
    // at that place.
    QSqlQuery q(Conexao::banco());
    // With the logins ANA, CARLOS and DANIEL, typing "B" selects CARLOS. A text after the last
    // login returns no row and leaves the selection where it was.
    Conexao::executar(
        q, QStringLiteral("SELECT codusur FROM cadusuario WHERE login >= ? ORDER BY login LIMIT 1"), {texto},
        Conexao::Tipo::Leitura);
    if (q.next())
        selecionar(q.value(0).toString());
}

// The row opened may belong to a user removed since the listing was read. mostrarUsuario then
// leaves m_codusur empty and Alterar stays off.
void TfrmCadastroUsuario::escolherLinha(const QModelIndex &indice)
{
    if (!indice.isValid() || m_cadastro.estado() != Estado::Navegando)
        return;
    mostrarUsuario(qryUsuarios->index(indice.row(), 0).data().toString());
    PageControl1->setCurrentWidget(tsDetalhes);
    btnAlterar->setEnabled(!m_codusur.isEmpty());
}

void TfrmCadastroUsuario::Novo()
{
    lerPerfis();
    // Kept before mostrarUsuario empties m_codusur, otherwise Cancelar would have no user to go
    // back to.
    m_anterior = m_codusur;
    mostrarUsuario(QString());
    chkAtivo->setChecked(true);
    definirEstado(Estado::Incluindo);
    PageControl1->setCurrentWidget(tsDetalhes);
    edtLogin->setFocus();
}

// The administrator's row is turned away here, and the UPDATE in Salvar excludes codusur 1 as
// well. The password field starts empty, so saving without typing in it keeps the current
// password.
void TfrmCadastroUsuario::Alterar()
{
    if (m_codusur == QLatin1String("1")) {
        dialogos().mensagem(this, QStringLiteral("Não é possível alterar o usuário ADMIN."),
                            QStringLiteral("Atenção!"), Dialogos::Icone::Informacao);
        btnAlterar->setEnabled(false);
        return;
    }
    if (m_codusur.isEmpty())
        return;
    lerPerfis();
    edtSenha->clear();
    definirEstado(Estado::Alterando);
    PageControl1->setCurrentWidget(tsDetalhes);
    edtLogin->setFocus();
}

// Returns false as a convenience for callers that report success; Salvar has no result and
// discards it with void(...).
bool TfrmCadastroUsuario::recusar(const QString &texto)
{
    dialogos().mensagem(this, texto, QStringLiteral("Atenção"), Dialogos::Icone::Informacao);
    return false;
}

// An early return or an exception before the end leaves the window in its editing state with the
// typed values, because definirEstado(Navegando) comes after the writes.
void TfrmCadastroUsuario::Salvar()
{
    if (m_cadastro.estado() == Estado::Navegando)
        return;
    const bool incluindo = m_cadastro.estado() == Estado::Incluindo;
    const QString login = edtLogin->text().trimmed();
    const QString senha = edtSenha->text();
    const QString perfil = edtPerfil->text().trimmed();
    const QString depto = edtDepto->text().trimmed();

    // The password counts as missing for a new user alone; in a change, empty means unchanged.
    if (login.isEmpty() || (incluindo && senha.isEmpty()) || perfil.isEmpty() || depto.isEmpty()) {
        dialogos().mensagem(this,
                            QStringLiteral("Existem campos que faltam ser preenchidos, por favor, verique"),
                            QStringLiteral("Atenção"), Dialogos::Icone::Informacao);
        edtLogin->setFocus();
        for (QLineEdit *e : {edtLogin, edtSenha, edtPerfil, edtDepto}) {
            QPalette p = e->palette();
            p.setColor(QPalette::Base, QColor(0x00, 0xFF, 0xFF));
            e->setPalette(p);
        }
        return;
    }
    if (login.size() > TamanhoLogin)
        return void(recusar(QStringLiteral("O login pode ter no máximo %1 caracteres.").arg(TamanhoLogin)));
    if (!senha.isEmpty()) {
        const QString problema = Senha::problema(senha);
        if (!problema.isEmpty())
            return void(recusar(problema));
    }
    QSqlQuery q(Conexao::banco());
    static const QRegularExpression digitos(QStringLiteral("^[0-9]+$"));
    bool perfilExiste = false;
    // Text is stopped before the query because MySQL, comparing it with a numeric column, reads
    // "3ABC" as 3 and would accept it as profile 3.
    if (digitos.match(perfil).hasMatch()) {
        Conexao::executar(q, QStringLiteral("SELECT COUNT(*) FROM cadperfil WHERE codperfil = ?"), {perfil},
                          Conexao::Tipo::Leitura);
        perfilExiste = q.next() && q.value(0).toInt() > 0;
    }
    if (!perfilExiste)
        return void(
            recusar(QStringLiteral("O perfil %1 não existe: escolha um perfil da lista.").arg(perfil)));
    // Unique on the key that owns the organisation's rows, not only as typed: "DE.MO" would
    // work on DEMO's data.
    const QString alvo = incluindo ? QString() : m_codusur;
    // For a new user `alvo` is empty, so no user is left out of the search; in a change the user's
    // own row is left out and does not clash with itself.
    const QString outro = AcessoPerfil::loginComMesmaChave(login, alvo, false);
    if (!outro.isEmpty()) {
        // Typing "DEMO" when DEMO exists gets the short message. Typing "DE.MO" gets the longer
        // one, as the logins differ but the key does not.
        if (outro == login)
            return void(recusar(QStringLiteral("Já existe um usuário com o login %1.").arg(login)));
        return void(
            recusar(QStringLiteral("O login %1 tem a mesma chave (%2) do usuário %3, e os dois veriam "
                                   "os mesmos dados. Escolha outro login.")
                        .arg(login, AcessoPerfil::chaveDoLogin(login), outro)));
    }
    // Nobody raises its own rights here, nor sets passwords that are not its own to set.
    const QString quem = sessao().CodigoDoLogin;
    // An unchanged profile is not checked, so an operator can correct another field of a user
    // whose profile has flags that the operator's own lacks.
    if (incluindo || perfil != m_perfilGravado) {
        const QString recusa = AcessoPerfil::recusaAoAtribuirPerfil(quem, alvo, perfil);
        if (!recusa.isEmpty())
            return void(recusar(recusa));
    }
    // Concerns the password of an existing user; for a new one the right to create it is decided
    // by recusaPelaOrganizacao below.
    if (!incluindo && !senha.isEmpty()) {
        const QString recusa = AcessoPerfil::recusaAoTrocarSenha(quem, alvo);
        if (!recusa.isEmpty())
            return void(recusar(recusa));
    }
    // Whoever holds a key holds the organisation's rows.
    const QString recusaOrganizacao = AcessoPerfil::recusaPelaOrganizacao(quem, alvo, login);
    if (!recusaOrganizacao.isEmpty())
        return void(recusar(recusaOrganizacao));
    const QString chaveNova = AcessoPerfil::chaveDoLogin(login);
    // Taken from the login as stored, not from the field, which already holds the new one.
    const QString chaveAntiga = incluindo ? QString() : AcessoPerfil::chaveDoLogin(m_loginGravado);
    // Going from "DE.MO" to "DEMO" keeps the key, so the rows stay where they are and a plain
    // UPDATE is enough. Going from "DEMO" to "NOVA" changes it and brings in the checks below.
    const bool novaChave = incluindo || chaveAntiga.compare(chaveNova, Qt::CaseInsensitive) != 0;
    bool moverRegistros = false;
    if (novaChave) {
        // Rows left under a key (by a user renamed or removed elsewhere) keep it taken.
        const QList<Organizacao::Registros> daNova = Organizacao::registrosDaChave(chaveNova);
        if (!daNova.isEmpty())
            return void(recusar(QStringLiteral("A chave %1 do login %2 já tem registros de uma organização (%3): "
                                               "ela não pode ser dada a outro usuário. Escolha outro login.")
                                    .arg(chaveNova, login, Organizacao::descrever(daNova))));
    }
    // Only the first user of a key owns its rows (a later one of the same key never logs in).
    if (!incluindo && novaChave && AcessoPerfil::loginComMesmaChave(m_loginGravado, alvo, true).isEmpty()) {
        // With no rows under the old key there is nothing to move or to ask, and the login changes
        // by the plain UPDATE. Answering no returns before anything is written and leaves the user
        // open for editing.
        const QList<Organizacao::Registros> daAntiga = Organizacao::registrosDaChave(chaveAntiga);
        if (!daAntiga.isEmpty()) {
            const auto resposta = dialogos().perguntar(
                this,
                QStringLiteral("O login %1 é a chave (%2) dos registros da organização: %3.\n\nMudar o login para "
                               "%4 leva todos esses registros para a chave %5. Deseja mudar o login e levar os "
                               "registros?")
                    .arg(m_loginGravado, chaveAntiga, Organizacao::descrever(daAntiga), login, chaveNova),
                QStringLiteral("Pergunta"), Dialogos::Icone::Pergunta, {Dialogos::Botao::Sim, Dialogos::Botao::Nao});
            if (resposta != Dialogos::Botao::Sim)
                return;
            moverRegistros = true;
        }
    }

    const QString status = chkAtivo->isChecked() ? QStringLiteral("S") : QStringLiteral("N");
    const QString chave = configuracao().chaveAES();
    QString codusur = m_codusur;
    if (incluindo) {
        Conexao::executar(
            q,
            QStringLiteral("INSERT INTO cadusuario (login, perfil, status, depto, codcaixa, LiberaPreco) "
                           "VALUES (?, ?, ?, ?, 1, 'N')"),
            {login, perfil, status, depto}, Conexao::Tipo::Escrita);
        // Read before `q` runs the next statement, which would replace the result of the INSERT.
        codusur = q.lastInsertId().toString();
        // The insertion takes several statements without a transaction, so deleting the row takes
        // the place of a rollback when a later one fails.
        try {
            // The user code that the sending windows write is the login row's Serial.
            Conexao::executar(q, QStringLiteral("UPDATE cadusuario SET Serial = codusur WHERE codusur = ?"),
                              {codusur}, Conexao::Tipo::Escrita);
            Senha::gravar(q, codusur, senha, chave);
        } catch (...) {
            // A user without a password could never log in: the row goes.
            try {
                Conexao::executar(q, QStringLiteral("DELETE FROM cadusuario WHERE codusur = ?"), {codusur},
                                  Conexao::Tipo::Escrita);
            } catch (const Conexao::ErroBanco &) {
            }
            // Passes on the first error; one from the DELETE is dropped above so that it does not
            // hide the cause.
            throw;
        }
    } else if (moverRegistros) {
        // Checks the new key again under its table locks, since another session may have taken it
        // while the operator was answering. The password is written after the move, so a move that
        // throws leaves it as it was.
        Organizacao::mudarComRegistros({codusur, login, perfil, status, depto}, chaveAntiga);
        if (!senha.isEmpty())
            Senha::gravar(q, codusur, senha, chave);
    } else {
        // COALESCE gives codcaixa the value 1 where it was null and keeps any value already there.
        Conexao::executar(
            q,
            QStringLiteral("UPDATE cadusuario SET login = ?, perfil = ?, status = ?, depto = ?, "
                           "codcaixa = COALESCE(codcaixa, 1) WHERE codusur = ? AND codusur <> 1"),
            {login, perfil, status, depto, codusur}, Conexao::Tipo::Escrita);
        if (!senha.isEmpty())
            Senha::gravar(q, codusur, senha, chave);
    }
    // The listing is read before selecionar, which searches its rows. mostrarUsuario reads the
    // saved row back, renewing the values for the next comparison and clearing the typed password.
    definirEstado(Estado::Navegando);
    lerListagem();
    mostrarUsuario(codusur);
    selecionar(codusur);
}

// Novo emptied m_codusur, so after an inclusion the user shown before it comes back from
// m_anterior. The state has to be read before definirEstado changes it. Reading the row again
// discards what was typed.
void TfrmCadastroUsuario::Cancelar()
{
    const QString atual = m_cadastro.estado() == Estado::Incluindo ? m_anterior : m_codusur;
    definirEstado(Estado::Navegando);
    mostrarUsuario(atual);
}
