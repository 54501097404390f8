#pragma once

#include <QString>

class QWidget;

// Who may open the windows that maintain the operators and their profiles. Every organisation
// logs in to the same database, so these windows are for the administrator (codusur 1) and for
// users whose profile carries the flag of the window.
namespace AcessoPerfil {

enum class Permissao { CadUsuario, CadPerfil };

// Whether the user `codusur` holds the permission, read from the database now.
bool permite(const QString &codusur, Permissao permissao);

// The same; when refused, tells the operator so and returns false.
bool liberar(QWidget *pai, const QString &codusur, Permissao permissao);

} // namespace AcessoPerfil
