/*
 * Lets the operator pick a member by name and passes the member's mobile number, name, city and
 * state to the function given at construction. Typing or the button runs Pesquisar, which refills
 * the model behind the grid; opening a row runs escolherLinha, which picks the number with
 * primeiroCelular, calls the function and closes the window. The Coluna values must agree with the
 * column order of the member list, because both the grid's layout and the reading of a row depend
 * on them.
 */
#include "uPesquisarMembro.h"

#include "Acao.h"
#include "CaixaDeLetras.h"
#include "Dialogos.h"
#include "Grades.h"
#include "PesquisaMembros.h"
#include "RegrasTexto.h"
#include "Sessao.h"
#include "Teclado.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

TfrmPesquisarMembro *frmPesquisarMembro = nullptr;

namespace {

// Columns of the member list (PesquisaMembros::colunasDaLista) shown here.
enum Coluna { Codigo = 0, Cliente = 1, Cidade = 6, Uf = 7, Tel1 = 8, Tel2 = 9, Tel3 = 10 };

} // namespace

// The order of the list decides: if tel1 is not a mobile number, tel2 equals TelefoneVazio and
// tel3 is a mobile number, tel3 is returned. The text comes back unchanged, mask included.
QString primeiroCelular(const QStringList &telefones)
{
    for (const QString &telefone : telefones) {
        if (telefone != RegrasTexto::TelefoneVazio && RegrasTexto::CelularPelaMascara(telefone))
            return telefone;
    }
    return QString();
}

TfrmPesquisarMembro::TfrmPesquisarMembro(QWidget *dono, std::function<void(const CelularDoMembro &)> escolher)
    : TfrmModelo(dono), m_escolher(std::move(escolher))
{
    setObjectName(QStringLiteral("frmPesquisarMembro"));
    setWindowTitle(QStringLiteral("Pesquisar Membros"));

    btnPesquisar = new QPushButton(QStringLiteral("&Pesquisar"), Panel1);
    btnPesquisar->setObjectName(QStringLiteral("btnPesquisar"));
    btnSair = new QPushButton(QStringLiteral("Sai&r"), Panel1);
    btnSair->setObjectName(QStringLiteral("btnSair"));
    auto *botoes = new QHBoxLayout(Panel1);
    botoes->setContentsMargins(6, 4, 6, 4);
    botoes->addWidget(btnPesquisar);
    botoes->addStretch(1);
    botoes->addWidget(btnSair);

    auto *rotulo = new QLabel(QStringLiteral("Nome do membro:"), Panel2);
    edtLocaliza = new QLineEdit(Panel2);
    edtLocaliza->setObjectName(QStringLiteral("edtLocaliza"));
    edtLocaliza->setMaxLength(80);
    pintarFundo(edtLocaliza, AmareloClaro);
    converterCaixa(edtLocaliza, Caixa::Alta);
    rotulo->setBuddy(edtLocaliza);

    qryMembros = new PesquisaMembros::ModeloMembros(this);
    qryMembros->setObjectName(QStringLiteral("qryMembros"));
    DBGrid1 = gradeDeLinhas(Panel2);
    DBGrid1->setModel(qryMembros);
    // Hides columns 2 to 5 and shows the rest. The test `c < Tel1` leaves everything from column 8
    // on visible, so a column added after Tel3 would show up here too. The loop needs the model to
    // report its columns before the first search.
    for (int c = 0; c < qryMembros->columnCount(); ++c)
        DBGrid1->setColumnHidden(c, c != Codigo && c != Cliente && c != Cidade && c != Uf && c < Tel1);
    // Tel3 is visible but has no entry, so its width stays as the grid sets it.
    const struct
    {
        int coluna;
        int largura;
    } larguras[] = {{Codigo, 50}, {Cliente, 220}, {Cidade, 120}, {Uf, 30}, {Tel1, 100}, {Tel2, 100}};
    for (const auto &l : larguras)
        DBGrid1->setColumnWidth(l.coluna, l.largura);

    auto *leiaute = new QVBoxLayout(Panel2);
    leiaute->addWidget(rotulo);
    leiaute->addWidget(edtLocaliza);
    leiaute->addWidget(DBGrid1, 1);

    connect(btnPesquisar, &QPushButton::clicked, this,
            [this] { executarAcao(this, [this] { Pesquisar(); }); });
    // Each change of the text searches again, so the button is needed only to repeat a search with
    // the same text.
    connect(edtLocaliza, &QLineEdit::textChanged, this,
            [this] { executarAcao(this, [this] { Pesquisar(); }); });
    connect(btnSair, &QPushButton::clicked, this, &QWidget::close);
    escPressiona(this, btnSair);
    aoAbrirLinha(DBGrid1, [this](const QModelIndex &i) { escolherLinha(i); });

    // The box is still empty and no textChanged has fired, so the first list has to be asked for
    // here.
    executarAcao(this, [this] { Pesquisar(); });
    resize(800, 420);
}

void TfrmPesquisarMembro::Pesquisar()
{
    qryMembros->pesquisar(
        PesquisaMembros::Pesquisa(PesquisaMembros::Modo::Nome, edtLocaliza->text(), sessao().UsuarioLogado));
    // Makes the first row current so that Enter on the grid has a row to open. This does not move
    // the focus, so the operator can go on typing in the box.
    if (qryMembros->rowCount() > 0)
        DBGrid1->setCurrentIndex(qryMembros->index(0, Cliente));
}

void TfrmPesquisarMembro::escolherLinha(const QModelIndex &indice)
{
    if (!indice.isValid())
        return;
    const auto valor = [&](int coluna) { return qryMembros->index(indice.row(), coluna).data().toString(); };
    CelularDoMembro membro;
    membro.nome = valor(Cliente);
    membro.telefone = primeiroCelular({valor(Tel1), valor(Tel2), valor(Tel3)});
    membro.cidade = valor(Cidade);
    membro.uf = valor(Uf);
    // The refusal comes before the call to m_escolher, so the receiver never gets an empty number.
    if (membro.telefone.isEmpty()) {
        dialogos().mensagem(this,
                            QStringLiteral("%1 não tem um número de celular em Tel 1, Tel 2 ou Tel 3.")
                                .arg(membro.nome.trimmed()),
                            QStringLiteral("Atenção"), Dialogos::Icone::Aviso);
        return;
    }
    // An empty function is allowed: the pick then just closes the list. Otherwise it runs before
    // accept(), while the list is still open.
    if (m_escolher)
        m_escolher(membro);
    accept();
}
