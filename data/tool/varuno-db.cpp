// varuno-db: prepares the database named in the settings file.
//   varuno-db esquema   creates the tables the system expects and the three message tables,
//                       and widens the user-code columns of an older database
//   varuno-db demo      loads the demonstration data when the database has no user yet
// The settings file is the program's own (VARUNO_CONFIG or the usual place).
#include "Conexao.h"
#include "Configuracao.h"
#include "Esquema.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 1 || (args[0] != QLatin1String("esquema") && args[0] != QLatin1String("demo"))) {
        err << "uso: varuno-db esquema|demo\n";
        return 2;
    }
    try {
        const Configuracao cfg;
        QString erro;
        if (!Conexao::abrir(cfg, &erro)) {
            err << "Não foi possível conectar ao banco: " << erro << '\n';
            return 1;
        }
        QSqlDatabase db = Conexao::banco();
        if (args[0] == QLatin1String("esquema")) {
            QStringList erros =
                Esquema::executarScript(db, Esquema::scriptEmbutido(QStringLiteral("esquema.sql")));
            QSqlQuery qry(db);
            Esquema::criarTabelasDeMensagens(qry);
            erros << Esquema::alargarCodigoDeUsuario(db);
            for (const QString &e : erros)
                err << e << '\n';
            return erros.isEmpty() ? 0 : 1;
        }
        QSqlQuery qry(db);
        if (!qry.exec(QStringLiteral("SELECT COUNT(*) FROM cadusuario")) || !qry.next()) {
            err << qry.lastError().text() << '\n';
            return 1;
        }
        if (qry.value(0).toInt() > 0) {
            QTextStream(stdout) << "O banco já tem dados; nada foi carregado.\n";
            return 0;
        }
        qry.prepare(QStringLiteral("SET @chave = :chave"));
        qry.bindValue(QStringLiteral(":chave"), cfg.chaveAES());
        if (!qry.exec()) {
            err << qry.lastError().text() << '\n';
            return 1;
        }
        const QStringList erros =
            Esquema::executarScript(db, Esquema::scriptEmbutido(QStringLiteral("demo.sql")));
        for (const QString &e : erros)
            err << e << '\n';
        return erros.isEmpty() ? 0 : 1;
    } catch (const ErroConfiguracao &e) {
        err << e.mensagem() << '\n';
        return 1;
    }
}
