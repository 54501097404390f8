#pragma once

#include <QString>

// Values of the session, set at each login and kept until the next one.
struct Sessao
{
    QString UsuarioLogado;    // login without ".", "-", "/": the owner key of every row
    QString CodUsuarioLogado; // user code of the login row
    QString UsaToken;         // "N": messages go through the queue table
    QString NomeHostLocal;    // the workstation's host name
    QString NomeImagem;       // name of the last picture uploaded by this login ("": none yet)
    // codusur of the login row: who is logged in, for the access checks.
    QString CodigoDoLogin = {};

    // The owner key of a login: the login without ".", "-" and "/".
    static QString chaveDoLogin(const QString &login);
};

Sessao &sessao();
