#include "AmbienteDeJanela.h"

#include "Configuracao.h"
#include "Relogio.h"
#include "Sessao.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QWidget>

void AmbienteDeJanela::preparar(const QString &nome, TestDatabase::Conteudo conteudo, int extras)
{
    m_erro.clear();
    m_banco = std::make_unique<TestDatabase>(nome, conteudo);
    if (!m_banco->ok()) {
        m_erro = m_banco->erro();
        return;
    }
    sessao().UsuarioLogado = QStringLiteral("DEMO");
    sessao().CodUsuarioLogado = QStringLiteral("2");
    if (extras & PastaDeDados) {
        m_dados = std::make_unique<QTemporaryDir>();
        if (!m_dados->isValid()) {
            m_erro = QStringLiteral("pasta temporária: ") + m_dados->errorString();
            return;
        }
        configuracao().definir("Pastas/Dados", m_dados->path());
    }
    m_roteiro = std::make_unique<DialogosRoteirizados>();
}

void AmbienteDeJanela::desfazer()
{
    // A window left open by a failed check must not outlive the database it reads. A window
    // may own another: each is deleted only while it still exists. Menus are top-level widgets
    // too, and go with their window.
    QList<QPointer<QWidget>> janelas;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog *>(w))
            janelas << w;
    for (const QPointer<QWidget> &w : std::as_const(janelas))
        delete w.data();
    Relogio::definirAgora({});
    m_roteiro.reset();
    m_banco.reset();
    m_dados.reset();
}
