/*
 * Shows the program's message boxes, questions, input boxes and file dialogs, or stands in for
 * them with prepared answers. Callers reach the current implementation through dialogos(), which
 * reads one process-wide pointer at each call and falls back to the Qt boxes when it is null. The
 * Qt side builds each box on the stack, runs it modally and turns the outcome into a Botao or an
 * optional. The scripted side installs itself on construction, appends a record for each box, runs
 * the aoMostrar callback if one is set, and then takes the next queued answer.
 */
#include "Dialogos.h"

#include "EntradaWindows1252.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace {

Dialogos *g_dialogos = nullptr;

// The switch has no default, so an Icone added without a case here ends up at NoIcon.
QMessageBox::Icon iconeQt(Dialogos::Icone icone)
{
    switch (icone) {
    case Dialogos::Icone::Informacao:
        return QMessageBox::Information;
    case Dialogos::Icone::Aviso:
        return QMessageBox::Warning;
    case Dialogos::Icone::Pergunta:
        return QMessageBox::Question;
    case Dialogos::Icone::Erro:
        return QMessageBox::Critical;
    case Dialogos::Icone::Nenhum:
        break;
    }
    return QMessageBox::NoIcon;
}

QString tituloOuAplicacao(const QString &titulo)
{
    return titulo.isEmpty() ? TituloAplicacao : titulo;
}

} // namespace

Dialogos &dialogos()
{
    // Built on the first call and kept until the process ends, so a reference to it stays valid
    // between calls. A reference obtained before definirDialogos still points at the earlier
    // implementation; call dialogos() anew for each box.
    static DialogosReais reais;
    return g_dialogos ? *g_dialogos : reais;
}

void definirDialogos(Dialogos *d)
{
    // Only the pointer is kept, so the installed object must stay alive until another one or
    // nullptr replaces it.
    g_dialogos = d;
}

void DialogosReais::mensagem(QWidget *pai, const QString &texto, const QString &titulo, Icone icone)
{
    QMessageBox caixa(iconeQt(icone), tituloOuAplicacao(titulo), texto, QMessageBox::Ok, pai);
    caixa.exec();
}

Dialogos::Botao DialogosReais::perguntar(QWidget *pai, const QString &texto, const QString &titulo,
                                         Icone icone, const QList<Botao> &botoes)
{
    // Starts with no buttons because the loop below adds them one by one, in the caller's order,
    // remembering which Botao each stands for.
    QMessageBox caixa(iconeQt(icone), tituloOuAplicacao(titulo), texto, QMessageBox::NoButton, pai);
    QHash<QAbstractButton *, Botao> mapa;
    for (Botao b : botoes) {
        QMessageBox::StandardButton padrao = QMessageBox::Ok;
        QString rotulo = QStringLiteral("OK");
        switch (b) {
        case Botao::Ok:
            break;
        case Botao::Sim:
            padrao = QMessageBox::Yes;
            rotulo = QStringLiteral("&Sim");
            break;
        case Botao::Nao:
            padrao = QMessageBox::No;
            rotulo = QStringLiteral("&Não");
            break;
        case Botao::Cancelar:
            padrao = QMessageBox::Cancel;
            rotulo = QStringLiteral("Cancelar");
            break;
        }
        QAbstractButton *botao = caixa.addButton(padrao);
        // The standard button keeps its role, which Qt uses for Esc and placement; only its label
        // is replaced. The & marks the letter that works as keyboard shortcut.
        botao->setText(rotulo);
        mapa.insert(botao, b);
    }
    caixa.exec();
    // The answer comes from the button pointer, not from exec()'s result. With no button clicked
    // the pointer is null and not in the map, so the result is Cancelar if it was offered,
    // otherwise Nao.
    if (mapa.contains(caixa.clickedButton()))
        return mapa.value(caixa.clickedButton());
    return botoes.contains(Botao::Cancelar) ? Botao::Cancelar : Botao::Nao;
}

std::optional<QString> DialogosReais::entrada(QWidget *pai, const QString &titulo, const QString &prompt,
                                              const QString &inicial, const OpcoesEntrada &opcoes)
{
    QInputDialog caixa(pai);
    caixa.setObjectName(QStringLiteral("caixaEntrada"));
    caixa.setInputMode(QInputDialog::TextInput);
    caixa.setWindowTitle(titulo);
    caixa.setLabelText(prompt);
    caixa.setTextEchoMode(opcoes.senha ? QLineEdit::Password : QLineEdit::Normal);
    // The dialog offers no hold on its line edit's limits; the line edit is its only one.
    auto *campo = caixa.findChild<QLineEdit *>();
    Q_ASSERT(campo);
    campo->setObjectName(QStringLiteral("edtEntrada"));
    // Zero must not reach setMaxLength, since a line edit with a maximum of 0 accepts no text at
    // all.
    if (opcoes.tamanhoMaximo > 0)
        campo->setMaxLength(opcoes.tamanhoMaximo);
    converterCaixa(campo, opcoes.caixa);
    restringirWindows1252(campo);
    // Set after the limits, so the initial text is held to them as well: with tamanhoMaximo 3,
    // "ABCDE" starts out as "ABC".
    caixa.setTextValue(inicial);
    // Cancelling gives nullopt, while accepting an empty field gives an empty string; callers can
    // tell the two apart.
    if (caixa.exec() != QDialog::Accepted)
        return std::nullopt;
    // The dialog's own value follows textChanged, which the case conversion leaves one step
    // behind; the line edit holds what the operator sees.
    return campo->text();
}

void DialogosReais::erro(QWidget *pai, const QString &texto, const QString &detalhes)
{
    QMessageBox caixa(QMessageBox::Critical, TituloAplicacao, texto, QMessageBox::Ok, pai);
    if (!detalhes.isEmpty())
        caixa.setDetailedText(detalhes);
    caixa.exec();
}

std::optional<QString> DialogosReais::abrirArquivo(QWidget *pai, const QString &titulo, const QString &filtro,
                                                   const QString &pasta)
{
    const QString arquivo = QFileDialog::getOpenFileName(pai, titulo, pasta, filtro);
    if (arquivo.isEmpty())
        return std::nullopt;
    return arquivo;
}

// Default for implementations without multiple selection: it asks the virtual abrirArquivo for one
// path and wraps it in a list of one, passing a cancel on as nullopt.
std::optional<QStringList> Dialogos::abrirArquivos(QWidget *pai, const QString &titulo, const QString &filtro,
                                                   const QString &pasta)
{
    const auto arquivo = abrirArquivo(pai, titulo, filtro, pasta);
    if (!arquivo)
        return std::nullopt;
    return QStringList{*arquivo};
}

std::optional<QStringList> DialogosReais::abrirArquivos(QWidget *pai, const QString &titulo,
                                                        const QString &filtro, const QString &pasta)
{
    const QStringList lista = QFileDialog::getOpenFileNames(pai, titulo, pasta, filtro);
    if (lista.isEmpty())
        return std::nullopt;
    return lista;
}

DialogosRoteirizados::DialogosRoteirizados()
{
    definirDialogos(this);
}

// Resets to the real boxes, not to whatever was installed before, so scripted objects should not
// overlap in lifetime.
DialogosRoteirizados::~DialogosRoteirizados()
{
    definirDialogos(nullptr);
}

QStringList DialogosRoteirizados::textos() const
{
    QStringList lista;
    for (const auto &r : registros) {
        if (r.tipo == Registro::Tipo::Mensagem || r.tipo == Registro::Tipo::Erro)
            lista << r.texto;
    }
    return lista;
}

// Looks only at messages and errors: after message "A" and question "B" it returns "A". With
// neither recorded it returns an empty string.
QString DialogosRoteirizados::ultimoTexto() const
{
    const QStringList lista = textos();
    return lista.isEmpty() ? QString() : lista.last();
}

// Empties the records and the answer queues; aoMostrar stays set and the object stays installed.
void DialogosRoteirizados::limpar()
{
    registros.clear();
    respostas.clear();
    entradas.clear();
    arquivos.clear();
    listasDeArquivos.clear();
}

void DialogosRoteirizados::mensagem(QWidget *, const QString &texto, const QString &titulo, Icone icone)
{
    // The title is recorded as passed, so an empty one stays empty here although the real box
    // would show TituloAplicacao.
    registros.append({Registro::Tipo::Mensagem, titulo, texto, icone});
    if (aoMostrar)
        aoMostrar(registros.last());
}

Dialogos::Botao DialogosRoteirizados::perguntar(QWidget *, const QString &texto, const QString &titulo,
                                                Icone icone, const QList<Botao> &)
{
    registros.append({Registro::Tipo::Pergunta, titulo, texto, icone});
    if (aoMostrar)
        aoMostrar(registros.last());
    // Taken after the callback, so aoMostrar can still queue the answer to the very question it is
    // being shown.
    return respostas.isEmpty() ? Botao::Nao : respostas.takeFirst();
}

std::optional<QString> DialogosRoteirizados::entrada(QWidget *, const QString &titulo, const QString &prompt,
                                                     const QString &, const OpcoesEntrada &opcoes)
{
    // The prompt is stored in the record's texto; the initial value is not recorded.
    registros.append({Registro::Tipo::Entrada, titulo, prompt, Icone::Nenhum, opcoes});
    if (aoMostrar)
        aoMostrar(registros.last());
    // A queued nullopt is a cancel in its place: "A", nullopt, "B" answers the first box, cancels
    // the second and answers the third.
    return entradas.isEmpty() ? std::nullopt : entradas.takeFirst();
}

void DialogosRoteirizados::erro(QWidget *, const QString &texto, const QString &detalhes)
{
    registros.append({Registro::Tipo::Erro, QString(), texto, Icone::Erro, {}, detalhes});
    if (aoMostrar)
        aoMostrar(registros.last());
}

std::optional<QString> DialogosRoteirizados::abrirArquivo(QWidget *, const QString &titulo,
                                                          const QString &filtro, const QString &)
{
    // A file dialog has no message, so texto holds the filter.
    registros.append({Registro::Tipo::Arquivo, titulo, filtro, Icone::Nenhum});
    if (aoMostrar)
        aoMostrar(registros.last());
    return arquivos.isEmpty() ? std::nullopt : arquivos.takeFirst();
}

std::optional<QStringList> DialogosRoteirizados::abrirArquivos(QWidget *pai, const QString &titulo,
                                                               const QString &filtro, const QString &pasta)
{
    // Tested before recording: the base version calls abrirArquivo, which records the dialog
    // itself, so either path leaves exactly one record. A list queued from aoMostrar therefore
    // serves a later dialog.
    if (listasDeArquivos.isEmpty())
        return Dialogos::abrirArquivos(pai, titulo, filtro, pasta);
    registros.append({Registro::Tipo::Arquivo, titulo, filtro, Icone::Nenhum});
    if (aoMostrar)
        aoMostrar(registros.last());
    return listasDeArquivos.takeFirst();
}
