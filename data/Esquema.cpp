#include "Esquema.h"

#include <QFile>
#include <QSqlError>

namespace Esquema {

const QStringList &tabelasDeMensagens()
{
    static const QStringList comandos = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS `cadmensagemsms` (\n"
                       "  `codmensagem` int(10) NOT NULL AUTO_INCREMENT,\n"
                       "  `titulo` varchar(40) DEFAULT NULL,\n"
                       "  `mensagem` varchar(200) DEFAULT NULL,\n"
                       "  `Usuario` varchar(60) DEFAULT NULL,\n"
                       "  `CodUsuario` varchar(90) DEFAULT NULL,\n"
                       "  PRIMARY KEY (`codmensagem`)\n"
                       ") ENGINE=MyISAM DEFAULT CHARSET=latin1"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS `cadhistoricomensagem` (\n"
                       "  `codmensagem` int(10) NOT NULL AUTO_INCREMENT,\n"
                       "  `mensagem` varchar(220) DEFAULT NULL,\n"
                       "  `data` date DEFAULT NULL,\n"
                       "  `hora` time DEFAULT NULL,\n"
                       "  `codfunc` int(10) DEFAULT NULL,\n"
                       "  `qtd` int(10) DEFAULT NULL,\n"
                       "  `usuario` varchar(60) DEFAULT NULL,\n"
                       "  PRIMARY KEY (`codmensagem`)\n"
                       ") ENGINE=MyISAM AUTO_INCREMENT=1 DEFAULT CHARSET=latin1"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS `cadassinatura` (\n"
                       "  `codassinatura` int(10) NOT NULL AUTO_INCREMENT,\n"
                       "  `Assinatura` varchar(60) DEFAULT NULL,\n"
                       "  `usuario` varchar(60) DEFAULT NULL,\n"
                       "  `codusuario` varchar(90) DEFAULT NULL,\n"
                       "  PRIMARY KEY (`codassinatura`)\n"
                       ") ENGINE=MyISAM DEFAULT CHARSET=latin1"),
    };
    return comandos;
}

void criarTabelasDeMensagens(QSqlQuery &qry)
{
    for (const QString &comando : tabelasDeMensagens()) {
        qry.finish();
        // An existing table is left as it is, without an error: Qt's MySQL driver reads the
        // columns of every open result of the connection only while its last statement
        // succeeded, so a failed statement here would blank the login row held for the session.
        qry.exec(comando);
    }
    qry.finish();
}

const QList<std::pair<QString, QString>> &colunasDeCodigoDeUsuario()
{
    static const QList<std::pair<QString, QString>> colunas = {
        {QStringLiteral("cadusuario"), QStringLiteral("Serial")},
        {QStringLiteral("login"), QStringLiteral("codusuario")},
        {QStringLiteral("cadcliente"), QStringLiteral("codusuario")},
        {QStringLiteral("cadmensagemsms"), QStringLiteral("CodUsuario")},
        {QStringLiteral("cadassinatura"), QStringLiteral("codusuario")},
        {QStringLiteral("cadhistoricomensagemitens"), QStringLiteral("CodUsuario")},
        {QStringLiteral("MensagensToken"), QStringLiteral("CodUsuario")},
    };
    return colunas;
}

const QList<ColunaDaOrganizacao> &colunasDaOrganizacao()
{
    static const QList<ColunaDaOrganizacao> colunas = {
        {QStringLiteral("cadcliente"), QStringLiteral("usuario"), QStringLiteral("membros")},
        {QStringLiteral("cadmensagemsms"), QStringLiteral("Usuario"), QStringLiteral("modelos de mensagem")},
        {QStringLiteral("cadassinatura"), QStringLiteral("usuario"), QStringLiteral("assinaturas")},
        {QStringLiteral("cadhistoricomensagem"), QStringLiteral("usuario"), QStringLiteral("envios do histórico")},
        {QStringLiteral("cadhistoricomensagemitens"), QStringLiteral("Usuario"),
         QStringLiteral("itens do histórico")},
        {QStringLiteral("cadhistoricomensagemlote"), QStringLiteral("usuario"), QStringLiteral("lotes enviados")},
        {QStringLiteral("MensagensToken"), QStringLiteral("Usuario"), QStringLiteral("mensagens na fila")},
        {QStringLiteral("MensagensTokenEnviadas"), QStringLiteral("Usuario"),
         QStringLiteral("mensagens enviadas pela fila")},
        {QStringLiteral("MensagensTokenFalhas"), QStringLiteral("Usuario"),
         QStringLiteral("mensagens que a fila não enviou")},
    };
    return colunas;
}

QStringList alargarCodigoDeUsuario(const QSqlDatabase &db)
{
    QStringList erros;
    QSqlQuery qry(db);
    for (const auto &[tabela, coluna] : colunasDeCodigoDeUsuario()) {
        qry.prepare(QStringLiteral("SELECT CHARACTER_MAXIMUM_LENGTH FROM information_schema.COLUMNS "
                                   "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? AND COLUMN_NAME = ?"));
        qry.addBindValue(tabela);
        qry.addBindValue(coluna);
        if (!qry.exec()) {
            erros << qry.lastError().text();
            continue;
        }
        // A table that is not there yet, or already wide enough, stays as it is.
        const bool estreita = qry.next() && qry.value(0).toInt() < LarguraCodigoUsuario;
        qry.finish();
        if (!estreita)
            continue;
        if (!qry.exec(QStringLiteral("ALTER TABLE %1 MODIFY %2 varchar(%3) DEFAULT NULL")
                          .arg(identificador(tabela), identificador(coluna))
                          .arg(LarguraCodigoUsuario)))
            erros << qry.lastError().text();
        qry.finish();
    }
    return erros;
}

QStringList comandosDoScript(const QString &script)
{
    QStringList comandos;
    QString atual;
    const QStringList linhas = script.split(QLatin1Char('\n'));
    for (QString linha : linhas) {
        if (linha.endsWith(QLatin1Char('\r')))
            linha.chop(1);
        const QString limpa = linha.trimmed();
        if (atual.isEmpty() && (limpa.isEmpty() || limpa.startsWith(QStringLiteral("--"))))
            continue;
        if (!atual.isEmpty())
            atual += QLatin1Char('\n');
        atual += linha;
        if (limpa.endsWith(QLatin1Char(';'))) {
            atual = atual.trimmed();
            atual.chop(1);
            comandos << atual;
            atual.clear();
        }
    }
    if (!atual.trimmed().isEmpty())
        comandos << atual.trimmed();
    return comandos;
}

QStringList executarScript(const QSqlDatabase &db, const QString &script)
{
    QStringList erros;
    QSqlQuery qry(db);
    for (const QString &comando : comandosDoScript(script)) {
        if (!qry.exec(comando))
            erros << qry.lastError().text();
        qry.finish();
    }
    return erros;
}

QString scriptEmbutido(const QString &nome)
{
    QFile f(QStringLiteral(":/varuno/sql/") + nome);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

QString identificador(const QString &nome)
{
    QString q = nome;
    q.replace(QLatin1Char('`'), QStringLiteral("``"));
    return QLatin1Char('`') + q + QLatin1Char('`');
}

} // namespace Esquema
