/*
 * Decides what a user may open or change in the registers of users and profiles, from the flags
 * stored in the database. permite and liberar answer for opening a window; the recusa functions
 * return the message that refuses a change, or an empty text when it may go ahead. The
 * administrator passes all of these checks before any query. For other users, rights are compared
 * as lists of column names and organizations by the key of their logins. Nothing is kept between
 * calls, so a changed profile counts from the next check.
 */
#include "AcessoPerfil.h"

#include "Conexao.h"
#include "Dialogos.h"
#include "Sessao.h"
#include "UDetPerfil.h"

#include <QSqlQuery>

namespace AcessoPerfil {

namespace {

bool administrador(const QString &codusur)
{
    return codusur.trimmed() == Administrador;
}

// The login's key computed by the server, for comparisons with the stored logins.
const QString kChaveSql = QStringLiteral("REPLACE(REPLACE(REPLACE(login, '.', ''), '-', ''), '/', '')");

// One row of the user: its profile code and its login; empty when there is no such user.
std::pair<QString, QString> perfilELogin(const QString &codusur)
{
    QSqlQuery q(Conexao::banco());
    Conexao::executar(q, QStringLiteral("SELECT perfil, login FROM cadusuario WHERE codusur = ?"), {codusur},
                      Conexao::Tipo::Leitura);
    if (!q.next())
        return {};
    // The profile code is trimmed because callers compare it with a trimmed code; the login stays
    // as stored and callers reduce it to its key.
    return {q.value(0).toString().trimmed(), q.value(1).toString()};
}

// The rights of the user: every flag for the administrator, else its profile's.
QStringList direitosDoUsuario(const QString &codusur)
{
    if (administrador(codusur))
        return TfrmDetPerfil::Colunas;
    // An unknown user or one without a profile ends up with no rights, so faltantes then reports
    // everything that was asked for.
    const QString perfil = perfilELogin(codusur).first;
    return perfil.isEmpty() ? QStringList() : direitosDoPerfil(perfil);
}

// Lists what `pedidos` has and `tidos` lacks, in the order of `pedidos`: {a, b, c} against {b}
// gives "a, c". An empty text means that nothing is missing, which is what the callers test.
QString faltantes(const QStringList &pedidos, const QStringList &tidos)
{
    QStringList faltam;
    for (const QString &d : pedidos)
        if (!tidos.contains(d))
            faltam << d;
    return faltam.join(QStringLiteral(", "));
}

} // namespace

bool permite(const QString &codusur, Permissao permissao)
{
    if (administrador(codusur))
        return true;
    if (codusur.trimmed().isEmpty())
        return false;
    // A column name cannot be a bound parameter, so it is picked from two fixed texts, while the
    // user's code is bound.
    const QString coluna =
        permissao == Permissao::CadUsuario ? QStringLiteral("p.cadusuario") : QStringLiteral("p.cadperfil");
    QSqlQuery q(Conexao::banco());
    Conexao::executar(
        q,
        QStringLiteral("SELECT ") + coluna +
            QStringLiteral(" FROM cadusuario u INNER JOIN cadperfil p ON u.perfil = p.codperfil "
                           "WHERE u.codusur = ? AND u.status = 'S'"),
        {codusur}, Conexao::Tipo::Leitura);
    // No row means no permission: that covers an unknown user, a status other than 'S' and a
    // profile code that is not in cadperfil.
    return q.next() && q.value(0).toString() == QLatin1String("S");
}

// Same answer as permite, but a refusal is also explained to the operator, so the caller only has
// to stop on false.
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

QString chaveDoLogin(const QString &login)
{
    return Sessao::chaveDoLogin(login);
}

// Returns the login with the lowest codusur among the other users of the same key, or an empty
// text. If users 3, 7 and 9 share a key, asking for 7 gives the login of 3 in both modes; asking
// for 3 gives that of 7, or nothing with `soAnteriores`.
QString loginComMesmaChave(const QString &login, const QString &codusur, bool soAnteriores)
{
    QSqlQuery q(Conexao::banco());
    // A user without a code yet is compared as 0, so the condition on codusur still has a value to
    // work with.
    const QString outro = codusur.trimmed().isEmpty() ? QStringLiteral("0") : codusur.trimmed();
    // The server strips dots, hyphens and slashes from the stored login, so 12.345/6-7 is compared
    // as 1234567; chaveDoLogin has to yield that same form for a match.
    Conexao::executar(q,
                      QStringLiteral("SELECT login FROM cadusuario WHERE ") + kChaveSql +
                          QStringLiteral(" = ? AND codusur ") +
                          (soAnteriores ? QStringLiteral("<") : QStringLiteral("<>")) +
                          QStringLiteral(" ? ORDER BY codusur LIMIT 1"),
                      {chaveDoLogin(login.trimmed()), outro}, Conexao::Tipo::Leitura);
    return q.next() ? q.value(0).toString() : QString();
}

// The query selects the columns in the order of Colunas, so value(i) is the flag of Colunas.at(i).
// A profile that does not exist has no rights.
QStringList direitosDoPerfil(const QString &codperfil)
{
    QSqlQuery q(Conexao::banco());
    Conexao::executar(q,
                      QStringLiteral("SELECT ") + TfrmDetPerfil::Colunas.join(QStringLiteral(", ")) +
                          QStringLiteral(" FROM cadperfil WHERE codperfil = ?"),
                      {codperfil}, Conexao::Tipo::Leitura);
    QStringList direitos;
    if (q.next())
        for (int i = 0; i < TfrmDetPerfil::Colunas.size(); ++i)
            if (q.value(i).toString() == QLatin1String("S"))
                direitos << TfrmDetPerfil::Colunas.at(i);
    return direitos;
}

QString recusaAoAlterarPerfil(const QString &codusur, const QString &codperfil, const QStringList &marcadas)
{
    if (administrador(codusur))
        return {};
    if (perfilELogin(codusur).first == codperfil.trimmed())
        return QStringLiteral("Você não pode alterar o perfil que você mesmo usa. Peça ao administrador do "
                              "sistema.");
    // Only rights being added are checked. If the profile had {a} and {a, b} is marked, the user
    // needs b alone; keeping or removing a right asks for nothing.
    const QStringList antes = direitosDoPerfil(codperfil);
    QStringList novos;
    for (const QString &d : marcadas)
        if (!antes.contains(d))
            novos << d;
    const QString falta = faltantes(novos, direitosDoUsuario(codusur));
    if (!falta.isEmpty())
        return QStringLiteral("Você não pode dar a um perfil direitos que o seu não tem (%1). Peça ao "
                              "administrador do sistema.")
            .arg(falta);
    return {};
}

QString recusaAoAtribuirPerfil(const QString &codusur, const QString &alvo, const QString &codperfil)
{
    if (administrador(codusur))
        return {};
    // An empty `alvo` is a user still being created. Saving one's own record with the profile
    // unchanged passes this test.
    if (!alvo.isEmpty() && alvo.trimmed() == codusur.trimmed() &&
        perfilELogin(alvo).first != codperfil.trimmed())
        return QStringLiteral("Você não pode trocar o seu próprio perfil. Peça ao administrador do sistema.");
    // Unlike a change to a profile, assigning one hands over all its rights, so the user must hold
    // the whole set.
    const QString falta = faltantes(direitosDoPerfil(codperfil), direitosDoUsuario(codusur));
    if (!falta.isEmpty())
        return QStringLiteral(
                   "O perfil %1 tem direitos que o seu não tem (%2): só o administrador do sistema "
                   "pode dá-lo a um usuário.")
            .arg(codperfil.trimmed(), falta);
    return {};
}

QString recusaAoTrocarSenha(const QString &codusur, const QString &alvo)
{
    if (administrador(codusur))
        return {};
    if (administrador(alvo))
        return QStringLiteral("Só o administrador do sistema pode trocar a senha do usuário ADMIN.");
    const QString meu = chaveDoLogin(perfilELogin(codusur).second);
    // The empty test matters: two users without a login key would otherwise compare as equal.
    if (meu.isEmpty() || chaveDoLogin(perfilELogin(alvo).second) != meu)
        return QStringLiteral("Só o administrador do sistema pode trocar a senha de um usuário de outra "
                              "organização.");
    return {};
}

// Compares up to three keys: the user's own, the one stored for `alvo` and the one of the login
// typed. A new user needs the first and the last to match; an existing one needs all three.
QString recusaPelaOrganizacao(const QString &codusur, const QString &alvo, const QString &login)
{
    if (administrador(codusur))
        return {};
    const QString meu = chaveDoLogin(perfilELogin(codusur).second);
    const QString pedido = chaveDoLogin(login.trimmed());
    // An empty key matches nothing, not even another empty one, so a user without a login is
    // refused.
    const auto mesma = [](const QString &a, const QString &b) {
        return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
    };
    if (alvo.isEmpty()) {
        if (!mesma(meu, pedido))
            return QStringLiteral("Você só pode criar usuários da sua organização (chave %1); o login %2 é de "
                                  "outra chave (%3). Peça ao administrador do sistema.")
                .arg(meu, login.trimmed(), pedido);
        return {};
    }
    const QString doAlvo = chaveDoLogin(perfilELogin(alvo).second);
    if (!mesma(meu, doAlvo))
        return QStringLiteral("Você só pode alterar usuários da sua organização (chave %1). Peça ao "
                              "administrador do sistema.")
            .arg(meu);
    // Reached only when the target is of the user's own organization; what remains is to stop a
    // typed login from moving it to another key.
    if (!mesma(doAlvo, pedido))
        return QStringLiteral("Só o administrador do sistema pode mudar a chave de um login (de %1 para %2): "
                              "os registros da organização pertencem a ela.")
            .arg(doAlvo, pedido);
    return {};
}

} // namespace AcessoPerfil
