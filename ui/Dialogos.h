#pragma once

#include "CaixaDeLetras.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

// The application's title: the caption of plain message boxes and of the error box.
inline const QString TituloAplicacao = QStringLiteral("Orvale Sistemas - Gerenciador de SMS Varuno");

// What an input box lets the operator type. Every input box holds only Windows-1252.
struct OpcoesEntrada
{
    int tamanhoMaximo = 0; // 0: no limit
    Caixa caixa = Caixa::Livre;
    bool senha = false; // a bullet for each character

    bool operator==(const OpcoesEntrada &) const = default;
};

// Every message box, question and input box of the system goes through this seam, so that
// tests can read what was shown and answer in place of the operator.
class Dialogos
{
public:
    enum class Icone { Nenhum, Informacao, Aviso, Pergunta, Erro };
    enum class Botao { Ok, Sim, Nao, Cancelar };

    virtual ~Dialogos() = default;

    // A message box with a caption and an icon; an empty caption shows the application's title.
    virtual void mensagem(QWidget *pai, const QString &texto, const QString &titulo = QString(),
                          Icone icone = Icone::Nenhum) = 0;
    // A question; returns the button pressed.
    virtual Botao perguntar(QWidget *pai, const QString &texto, const QString &titulo, Icone icone,
                            const QList<Botao> &botoes) = 0;
    // An input box; nothing when the operator cancels.
    virtual std::optional<QString> entrada(QWidget *pai, const QString &titulo, const QString &prompt,
                                           const QString &inicial = QString(),
                                           const OpcoesEntrada &opcoes = {}) = 0;
    // The application's standard error box: the error of an action that no step caught.
    // `detalhes` (the technical text, such as the driver's own words) is kept out of the text
    // and shown under the box's details when the operator asks for it.
    virtual void erro(QWidget *pai, const QString &texto, const QString &detalhes = QString()) = 0;
    // A file-open dialog: the path of an existing file the operator chose, nothing when the
    // operator cancels. `filtro` as Qt writes it ("Imagens (*.jpg *.bmp)").
    virtual std::optional<QString> abrirArquivo(QWidget *pai, const QString &titulo,
                                                const QString &filtro = QString(),
                                                const QString &pasta = QString()) = 0;
    // The same dialog where the operator may choose several files; nothing when cancelled.
    virtual std::optional<QStringList> abrirArquivos(QWidget *pai, const QString &titulo,
                                                     const QString &filtro = QString(),
                                                     const QString &pasta = QString());
};

// The seam of the process: the real boxes unless another was installed.
Dialogos &dialogos();
// Installs `d` (not owned; nullptr restores the real boxes).
void definirDialogos(Dialogos *d);

// The real boxes, QMessageBox, QInputDialog and QFileDialog; the input box applies its
// options as the operator types.
class DialogosReais final : public Dialogos
{
public:
    void mensagem(QWidget *pai, const QString &texto, const QString &titulo, Icone icone) override;
    Botao perguntar(QWidget *pai, const QString &texto, const QString &titulo, Icone icone,
                    const QList<Botao> &botoes) override;
    std::optional<QString> entrada(QWidget *pai, const QString &titulo, const QString &prompt,
                                   const QString &inicial, const OpcoesEntrada &opcoes) override;
    void erro(QWidget *pai, const QString &texto, const QString &detalhes = QString()) override;
    std::optional<QString> abrirArquivo(QWidget *pai, const QString &titulo, const QString &filtro,
                                        const QString &pasta) override;
    std::optional<QStringList> abrirArquivos(QWidget *pai, const QString &titulo, const QString &filtro,
                                             const QString &pasta) override;
};

// A scripted operator: records every box and answers from queues filled beforehand.
// An unexpected question answers Nao and an unexpected input box is cancelled; both are
// recorded, so a test sees them. A file dialog takes its answer from `arquivos` (an
// unexpected one is cancelled) and is recorded with its title; a dialog of several files
// answers from `listasDeArquivos`, else from `arquivos` with one file.
class DialogosRoteirizados final : public Dialogos
{
public:
    struct Registro
    {
        enum class Tipo { Mensagem, Pergunta, Entrada, Erro, Arquivo } tipo;
        QString titulo;
        QString texto;
        Icone icone = Icone::Nenhum;
        OpcoesEntrada opcoes = {}; // of an input box
        QString detalhes = {};     // of an error box
    };

    DialogosRoteirizados();           // installs itself
    ~DialogosRoteirizados() override; // restores the real boxes

    QList<Registro> registros;
    QList<Botao> respostas;                             // answers to questions, in order
    QList<std::optional<QString>> entradas;             // answers to input boxes, in order
    QList<std::optional<QString>> arquivos;             // answers to file dialogs, in order
    QList<std::optional<QStringList>> listasDeArquivos; // answers to dialogs of several files
    // Called while each box is "up", after it was recorded: a test acts on the window there.
    std::function<void(const Registro &)> aoMostrar;

    // Texts of the messages and errors shown, in order.
    QStringList textos() const;
    QString ultimoTexto() const;
    void limpar();

    void mensagem(QWidget *pai, const QString &texto, const QString &titulo, Icone icone) override;
    Botao perguntar(QWidget *pai, const QString &texto, const QString &titulo, Icone icone,
                    const QList<Botao> &botoes) override;
    std::optional<QString> entrada(QWidget *pai, const QString &titulo, const QString &prompt,
                                   const QString &inicial, const OpcoesEntrada &opcoes) override;
    void erro(QWidget *pai, const QString &texto, const QString &detalhes = QString()) override;
    std::optional<QString> abrirArquivo(QWidget *pai, const QString &titulo, const QString &filtro,
                                        const QString &pasta) override;
    std::optional<QStringList> abrirArquivos(QWidget *pai, const QString &titulo, const QString &filtro,
                                             const QString &pasta) override;
};
