#include "Conexao.h"

#include <QSqlError>

namespace Conexao {

QString semSegredo(const QString &texto, const QString &segredo)
{
    if (segredo.isEmpty())
        return texto;
    QString limpo = texto;
    limpo.replace(segredo, QStringLiteral("****"));
    return limpo;
}

bool abrir(const Configuracao &cfg, QString *erro, const QString &nome)
{
    QSqlDatabase db = QSqlDatabase::contains(nome) ? QSqlDatabase::database(nome, false)
                                                   : QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), nome);
    if (!db.isValid()) {
        if (erro)
            *erro = QStringLiteral("O driver QMYSQL do Qt não está instalado.");
        return false;
    }
    db.setHostName(cfg.bancoHost());
    db.setDatabaseName(cfg.bancoNome());
    db.setUserName(cfg.bancoUsuario());
    db.setPassword(cfg.bancoSenha());
    db.setPort(cfg.bancoPorta());
    db.setConnectOptions(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=30;CLIENT_COMPRESS"));
    if (db.open())
        return true;
    if (erro)
        *erro = semSegredo(db.lastError().text(), cfg.bancoSenha());
    return false;
}

QSqlDatabase banco(const QString &nome)
{
    return QSqlDatabase::database(nome, false);
}

} // namespace Conexao
