/*
 * Decides whether a user may open a maintenance window by joining the user's row to its profile
 * and reading one flag column. The variant that warns the operator relies on the same check, so
 * both give one answer.
 */
#include "AcessoPerfil.h"

#include "Conexao.h"
#include "Dialogos.h"

#include <QSqlQuery>

namespace AcessoPerfil {

bool permite(const QString &codusur, Permissao permissao)
{
    if (codusur.trimmed() == QLatin1String("1"))
        return true;
    if (codusur.trimmed().isEmpty())
        return false;
    // A column name cannot be bound as a parameter, so it comes from these two fixed literals; the
    // user code is bound.
    const QString coluna =
        permissao == Permissao::CadUsuario ? QStringLiteral("p.cadusuario") : QStringLiteral("p.cadperfil");
    QSqlQuery q(Conexao::banco());
    Conexao::executar(
        q,
        QStringLiteral("SELECT ") + coluna +
            QStringLiteral(" FROM cadusuario u INNER JOIN cadperfil p ON u.perfil = p.codperfil "
                           "WHERE u.codusur = ?"),
        {codusur}, Conexao::Tipo::Leitura);
    // An unknown user, a missing profile, NULL or a lowercase "s" all refuse.
    return q.next() && q.value(0).toString() == QLatin1String("S");
}

bool liberar(QWidget *pai, const QString &codusur, Permissao permissao)
{
    if (permite(codusur, permissao))
        return true;
    const QString janela = permissao == Permissao::CadUsuario ? QStringLiteral("o cadastro de usuários")
                                                              : QStringLiteral("o cadastro de perfis");
    dialogos().mensagem(
        pai, QStringLiteral("Seu perfil não permite abrir %1. Peça ao administrador do sistema.").arg(janela),
        QStringLiteral("Atenção"), Dialogos::Icone::Aviso);
    return false;
}

} // namespace AcessoPerfil
