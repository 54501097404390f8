#pragma once

#include <QString>
#include <QVariantList>

class QSqlQuery;

// Operators' passwords. The login field takes at most 20 characters, turns typing into lower
// case and holds only Windows-1252; the stored form is AES_ENCRYPT of the password's
// Windows-1252 bytes with the installation's numeric key, as the other clients of the same
// database write it.
namespace Senha {

inline constexpr int TamanhoMaximo = 20;

// Why the login field could never type `senha` back; empty when it can.
QString problema(const QString &senha);

// The stored form in a statement, with two bound places: the password and the key.
inline const QString Cifrada = QStringLiteral("AES_ENCRYPT(?, ?)");
// The two values for those places.
QVariantList valoresCifrada(const QString &senha, const QString &chave);

// Stores `senha` as the password of the user `codusur`, through `qry`. Throws
// Conexao::ErroBanco.
void gravar(QSqlQuery &qry, const QString &codusur, const QString &senha, const QString &chave);

} // namespace Senha
