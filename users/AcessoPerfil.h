#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Who may open the windows that maintain the operators and their profiles, and what they may
// change there. Every organisation logs in to the same database, so these windows are for the
// administrator (codusur 1) and for active users whose profile carries the flag of the window;
// a user other than the administrator never raises its own rights through them.
namespace AcessoPerfil {

inline const QString Administrador = QStringLiteral("1");

enum class Permissao { CadUsuario, CadPerfil };

// Whether the user `codusur` holds the permission, read from the database now: the
// administrator always, anyone else while active (status "S") with the flag in its profile.
bool permite(const QString &codusur, Permissao permissao);

// The same; when refused, tells the operator so and returns false.
bool liberar(QWidget *pai, const QString &codusur, Permissao permissao);

// The owner key of a login: the login without ".", "-" and "/", wherever they occur.
QString chaveDoLogin(const QString &login);

// The login of a user other than `codusur` whose key is the key of `login` ("DE.MO" and
// "DEMO"); with `soAnteriores` only users created before `codusur` (the key belongs to the
// first). Empty when there is none.
QString loginComMesmaChave(const QString &login, const QString &codusur, bool soAnteriores);

// The flags (columns of cadperfil) that profile `codperfil` has as "S".
QStringList direitosDoPerfil(const QString &codperfil);

// Why `codusur` may not give profile `codperfil` the flags `marcadas` (those ticked); empty
// when it may. Nobody but the administrator changes the profile it holds, nor ticks a flag
// that the profile lacked and its own profile lacks.
QString recusaAoAlterarPerfil(const QString &codusur, const QString &codperfil, const QStringList &marcadas);

// Why `codusur` may not give the user `alvo` (empty: a new user) the profile `codperfil`;
// empty when it may. Nobody but the administrator moves itself to another profile or gives
// anyone a profile with a flag that its own profile lacks.
QString recusaAoAtribuirPerfil(const QString &codusur, const QString &alvo, const QString &codperfil);

// Why `codusur` may not set the password of the user `alvo`; empty when it may. Only the
// administrator sets the administrator's password and those of another organisation's users
// (another key).
QString recusaAoTrocarSenha(const QString &codusur, const QString &alvo);

// Why `codusur` may not create (`alvo` empty) or change the user `alvo` with the login `login`;
// empty when it may. The key owns the organisation's rows, so anyone but the administrator
// works only on users of its own key and changes no user's key.
QString recusaPelaOrganizacao(const QString &codusur, const QString &alvo, const QString &login);

} // namespace AcessoPerfil
