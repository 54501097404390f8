// varuno-db: prepares the database named in the settings file.
//   varuno-db esquema   runs the schema's migrations that the database lacks (a new database
//                       gets every table; an older one is brought up to date in place)
//   varuno-db demo      loads the demonstration data when the database has no user yet
//   varuno-db nono-digito [LOGIN] [--aplicar]
//                       lists the stored ten-digit mobiles of the login (or of all logins) and
//                       the eleven-digit number each becomes; --aplicar rewrites them
// The settings file is the program's own (VARUNO_CONFIG or the usual place).
#include "Conexao.h"
#include "Configuracao.h"
#include "Esquema.h"
#include "RegrasTexto.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <optional>

namespace {

const char *const kAjuda =
    "Uso: varuno-db esquema\n"
    "     varuno-db demo\n"
    "     varuno-db nono-digito [LOGIN] [--aplicar]\n"
    "\n"
    "Prepara o banco de dados do arquivo de configuração (VARUNO_CONFIG, ou\n"
    "~/.config/varuno/varuno.conf).\n"
    "\n"
    "  esquema      aplica as migrações do esquema que faltam ao banco: um banco novo\n"
    "               recebe todas as tabelas, um existente é atualizado sem perder linhas\n"
    "  demo         carrega os dados de demonstração num banco sem usuários\n"
    "  nono-digito  lista os celulares de dez dígitos guardados do LOGIN (de todos, sem\n"
    "               LOGIN) e o número de onze dígitos de cada um; --aplicar os reescreve\n"
    "\n"
    "Saída 0: terminou; 1: erro do banco ou da configuração; 2: uso.\n";

// A stored number to rewrite: its table and column, the row's key, its owner and both forms.
struct Mudanca
{
    QString tabela, coluna;
    QVariant chave;
    QString dono, de, para;
};

// A ten-digit mobile stored in its masked form, and the number it becomes.
std::optional<QString> comNonoDigito(const QString &numero)
{
    if (numero.size() != 13 || !RegrasTexto::TelefoneCompleto(numero))
        return std::nullopt;
    const QString novo = RegrasTexto::MascaradoDiscado(numero, true);
    if (novo == numero)
        return std::nullopt; // a landline
    return novo;
}

// The stored ten-digit mobiles of `login` (every login when empty): the members' numbers and,
// for every login or for the login of the extra numbers, the table of extra numbers.
QList<Mudanca> levantar(const Configuracao &cfg, const QString &login)
{
    QList<Mudanca> mudancas;
    QSqlQuery qry(Conexao::banco());
    const QStringList colunas = {QStringLiteral("tel1"), QStringLiteral("tel2"), QStringLiteral("tel3"),
                                 QStringLiteral("resp_celular")};
    for (const QString &coluna : colunas) {
        QString sql = QStringLiteral("SELECT codcli, usuario, %1 FROM cadcliente WHERE CHAR_LENGTH(%1) = 13")
                          .arg(coluna);
        QVariantList valores;
        if (!login.isEmpty()) {
            sql += QStringLiteral(" AND usuario = ?");
            valores << login;
        }
        sql += QStringLiteral(" ORDER BY codcli");
        Conexao::executar(qry, sql, valores, Conexao::Tipo::Leitura);
        while (qry.next())
            if (const auto novo = comNonoDigito(qry.value(2).toString()))
                mudancas.append({QStringLiteral("cadcliente"), coluna, qry.value(0), qry.value(1).toString(),
                                 qry.value(2).toString(), *novo});
    }
    if (login.isEmpty() || login == cfg.empresaTelefonesAvulsos()) {
        Conexao::executar(qry,
                          QStringLiteral("SELECT Telefone FROM Telefone WHERE CHAR_LENGTH(Telefone) = 13 "
                                         "ORDER BY Telefone"),
                          {}, Conexao::Tipo::Leitura);
        while (qry.next())
            if (const auto novo = comNonoDigito(qry.value(0).toString()))
                mudancas.append({QStringLiteral("Telefone"), QStringLiteral("Telefone"), qry.value(0),
                                 QString(), qry.value(0).toString(), *novo});
    }
    return mudancas;
}

// Rewrites the numbers of one table in one transaction; a number whose eleven-digit form is
// already in the table of extra numbers (its key is unique) stays as it is. Returns the
// numbers changed.
int aplicar(const QList<Mudanca> &mudancas, QTextStream &out)
{
    QSqlQuery qry(Conexao::banco());
    int feitas = 0;
    Conexao::iniciarTransacao();
    try {
        for (const Mudanca &m : mudancas) {
            if (m.tabela == QLatin1String("Telefone")) {
                Conexao::executar(qry, QStringLiteral("SELECT COUNT(*) FROM Telefone WHERE Telefone = ?"),
                                  {m.para}, Conexao::Tipo::Leitura);
                if (qry.next() && qry.value(0).toInt() > 0) {
                    out << "  " << m.de << ": " << m.para << " já está na tabela; fica como está\n";
                    continue;
                }
                Conexao::executar(qry, QStringLiteral("UPDATE Telefone SET Telefone = ? WHERE Telefone = ?"),
                                  {m.para, m.de}, Conexao::Tipo::Escrita);
            } else {
                // Only while the row still holds the number read: a number changed since stays.
                Conexao::executar(qry,
                                  QStringLiteral("UPDATE cadcliente SET %1 = ? WHERE codcli = ? AND %1 = ?")
                                      .arg(Esquema::identificador(m.coluna)),
                                  {m.para, m.chave, m.de}, Conexao::Tipo::Escrita);
            }
            feitas += qry.numRowsAffected() > 0 ? 1 : 0;
        }
        Conexao::confirmarTransacao();
    } catch (...) {
        try {
            Conexao::desfazerTransacao();
        } catch (const std::exception &) {
            // the error that stopped the rewrite is the one to show
        }
        throw;
    }
    return feitas;
}

int nonoDigito(const Configuracao &cfg, const QString &login, bool gravar)
{
    QTextStream out(stdout);
    const QList<Mudanca> mudancas = levantar(cfg, login);
    QStringList tabelas;
    for (const Mudanca &m : mudancas)
        if (!tabelas.contains(m.tabela))
            tabelas << m.tabela;
    QString coluna;
    for (const Mudanca &m : mudancas) {
        const QString atual = m.tabela + QLatin1Char('.') + m.coluna;
        if (atual != coluna) {
            coluna = atual;
            out << coluna << ":\n";
        }
        out << "  " << m.de << " -> " << m.para;
        if (m.tabela == QLatin1String("cadcliente"))
            out << "  (membro " << m.chave.toString() << ", " << m.dono << ")";
        out << '\n';
    }
    if (mudancas.isEmpty()) {
        out << "Nenhum celular de dez dígitos"
            << (login.isEmpty() ? QString() : QStringLiteral(" de ") + login) << ".\n";
        return 0;
    }
    if (!gravar) {
        out << mudancas.size() << " celular(es) de dez dígitos. Nada foi alterado; use --aplicar para "
            << "gravar.\n";
        return 0;
    }
    int total = 0;
    for (const QString &tabela : std::as_const(tabelas)) {
        QList<Mudanca> daTabela;
        for (const Mudanca &m : mudancas)
            if (m.tabela == tabela)
                daTabela << m;
        const int feitas = aplicar(daTabela, out);
        out << tabela << ": " << feitas << " número(s) alterado(s).\n";
        total += feitas;
    }
    out << total << " número(s) alterado(s) para onze dígitos.\n";
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments().mid(1);
    if (!args.isEmpty() && (args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h"))) {
        QTextStream(stdout) << kAjuda;
        return 0;
    }
    const bool nono = !args.isEmpty() && args[0] == QLatin1String("nono-digito");
    QString login;
    bool gravar = false;
    bool usoCerto =
        args.size() == 1 && (args[0] == QLatin1String("esquema") || args[0] == QLatin1String("demo"));
    if (nono) {
        usoCerto = true;
        for (const QString &a : args.mid(1)) {
            if (a == QLatin1String("--aplicar") && !gravar)
                gravar = true;
            else if (!a.startsWith(QLatin1Char('-')) && login.isEmpty())
                login = QString(a).remove(QLatin1Char('.')).remove(QLatin1Char('-')).remove(QLatin1Char('/'));
            else
                usoCerto = false;
        }
    }
    if (!usoCerto) {
        err << "uso: varuno-db esquema|demo|nono-digito [LOGIN] [--aplicar]\n";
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
        if (nono)
            return nonoDigito(cfg, login, gravar);
        if (args[0] == QLatin1String("esquema")) {
            QTextStream out(stdout);
            const Esquema::Atualizacao feito = Esquema::atualizar();
            for (const QString &migracao : feito.feitas)
                out << "migração " << migracao << '\n';
            if (feito.de == feito.para)
                out << "O esquema do banco já está na versão " << feito.para << "; nada foi alterado.\n";
            else
                out << "Esquema do banco atualizado da versão " << feito.de << " para a " << feito.para
                    << ".\n";
            return 0;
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
        // The members and users, then a week of sent history for the sent messages' window.
        QStringList erros = Esquema::executarScript(db, Esquema::scriptEmbutido(QStringLiteral("demo.sql")));
        if (erros.isEmpty())
            erros = Esquema::executarScript(db, Esquema::scriptEmbutido(QStringLiteral("demo-historico.sql")));
        for (const QString &e : erros)
            err << e << '\n';
        return erros.isEmpty() ? 0 : 1;
    } catch (const ErroConfiguracao &e) {
        err << e.mensagem() << '\n';
        return 1;
    } catch (const Conexao::ErroBanco &e) {
        err << e.mensagem() << '\n';
        return 1;
    }
}
