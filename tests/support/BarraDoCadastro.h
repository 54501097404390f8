#pragma once

#include <QLatin1Char>
#include <QPushButton>
#include <QString>

// A register's toolbar as one word: E for an enabled button, - for a disabled one, in the
// order Novo, Editar, Salvar, Cancelar, Excluir, Sair.
template <class Janela> QString barraDoCadastro(const Janela &j)
{
    QString s;
    for (const QPushButton *b : {j.btnNovo, j.btnEditar, j.btnSalvar, j.btnCancelar, j.btnExcluir, j.btnSair})
        s += b->isEnabled() ? QLatin1Char('E') : QLatin1Char('-');
    return s;
}

// The words of the three states of a register.
inline const QString kBarraNavegando = QStringLiteral("E----E");
inline const QString kBarraIncluindo = QStringLiteral("--EE--");
inline const QString kBarraAlterando = QStringLiteral("--EEE-");
