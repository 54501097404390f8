#pragma once

#include <QList>
#include <QString>

// The rows an organisation owns through its key (Esquema::colunasDaOrganizacao), and moving
// them with a login whose key changes.
namespace Organizacao {

struct Registros
{
    QString descricao; // "membros"
    qlonglong quantidade = 0;
};

// The rows of the key, per table that has any (tables missing from the database are passed
// over); empty when the key owns nothing.
QList<Registros> registrosDaChave(const QString &chave);

// The counts as the operator reads them: "3 membros, 2 assinaturas".
QString descrever(const QList<Registros> &registros);

// A user's row as the users window writes it.
struct DadosDoUsuario
{
    QString codusur;
    QString login;
    QString perfil;
    QString status;
    QString depto;
};

// Writes the user's row with its new login and moves every row of `chaveAntiga` to the new
// login's key, all or nothing: the tables are locked for the time of the move, the
// transactional ones change in one transaction and the others are put back when a statement
// fails. Refused (ErroBanco, nothing changed) when, under the lock, another user has the new
// key or the new key owns rows. Throws Conexao::ErroBanco.
void mudarComRegistros(const DadosDoUsuario &usuario, const QString &chaveAntiga);

} // namespace Organizacao
