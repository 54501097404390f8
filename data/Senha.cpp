/*
 * Vets a password against what the login field can reproduce, and writes its encrypted form to the
 * user's row. gravar does not call problema, so the caller has to ask it first.
 */
#include "Senha.h"

#include "Conexao.h"
#include "Windows1252.h"

#include <QSqlQuery>

namespace Senha {

QString problema(const QString &senha)
{
    // Exactly 20 characters pass; 21 are refused.
    if (senha.size() > TamanhoMaximo)
        return QStringLiteral("A senha pode ter no máximo %1 caracteres.").arg(TamanhoMaximo);
    if (!Windows1252::representavel(senha))
        return QStringLiteral("A senha tem caracteres que o campo de senha do login não aceita.");
    // "Abc1" differs from its lower-case "abc1" and is refused; digits have no case.
    if (senha != senha.toLower())
        return QStringLiteral(
            "A senha não pode ter letras maiúsculas: o campo de senha do login as digita em "
            "minúsculas.");
    return QString();
}

QVariantList valoresCifrada(const QString &senha, const QString &chave)
{
    // Bytes, not text: the server encrypts exactly these, whatever the connection's
    // character set.
    return {Windows1252::paraBytes(senha), chave};
}

void gravar(QSqlQuery &qry, const QString &codusur, const QString &senha, const QString &chave)
{
    QVariantList valores = valoresCifrada(senha, chave);
    // Values bind by position: password and key fill Cifrada's places, so codusur must come last,
    // for the WHERE.
    valores << codusur;
    Conexao::executar(qry,
                      QStringLiteral("UPDATE cadusuario SET senha = ") + Cifrada +
                          QStringLiteral(" WHERE codusur = ?"),
                      valores, Conexao::Tipo::Escrita);
}

} // namespace Senha
