/*
 * Checks how Configuracao turns a configuration file, environment variables and values set in code
 * into settings, and that a failed login never shows the password. The file tests write a
 * varuno.conf into a temporary folder with chosen permissions and then build a Configuracao on it.
 * The path tests start from a file that does not exist and fill in values with definir. The last
 * test needs the test database server running, since it reads the server's own refusal.
 */
#include "Conexao.h"
#include "Configuracao.h"
#include "TestDatabase.h"

#include <QFile>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>

// Qt Test runs the private slots in order of declaration. A slot ending in _data is not a test
// itself: it supplies the rows for the slot of the same name, which runs once per row.
class TstConfiguracao : public QObject
{
    Q_OBJECT
private slots:
    void leArquivoEAmbienteSobrepoe();
    void recusaSenhaLegivelPorOutros();
    void caminhoLocal_data();
    void caminhoLocal();
    void pastaListagem_data();
    void pastaListagem();
    void falhaDeConexaoNaoMostraSenha();
};

namespace {

// The name within dir is fixed, so a second call on the same folder replaces the first file.
// Permissions are set after writing, which makes the final mode the one asked for, whatever the
// process's umask.
QString gravar(const QTemporaryDir &dir, const QByteArray &conteudo, QFile::Permissions permissoes)
{
    const QString caminho = dir.filePath(QStringLiteral("varuno.conf"));
    QFile f(caminho);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(conteudo);
    f.close();
    f.setPermissions(permissoes);
    return caminho;
}

} // namespace

void TstConfiguracao::leArquivoEAmbienteSobrepoe()
{
    QTemporaryDir dir;
    // Others may read this file because it holds no password; with a Senha the same mode would be
    // refused.
    const QString caminho = gravar(dir, "[Banco]\nHost=db.escola\nPorta=3307\n[Empresas]\nEmpresaPrioritaria=12345678000195\n",
                                   QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    {
        const Configuracao cfg(caminho);
        QCOMPARE(cfg.bancoHost(), QStringLiteral("db.escola"));
        QCOMPARE(cfg.bancoPorta(), 3307);
        // The file has no name for the database, so this is the default.
        QCOMPARE(cfg.bancoNome(), QStringLiteral("varuno"));
        QCOMPARE(cfg.empresaPrioritaria(), QStringLiteral("12345678000195"));
    }
    qputenv("VARUNO_BANCO_HOST", "outro.servidor");
    qputenv("VARUNO_BANCO_PORTA", "abc");
    const Configuracao cfg(caminho);
    // Both values are read before the variables are removed, and compared only afterwards: a
    // failing QCOMPARE returns at once and would leave the variables set for the tests that
    // follow.
    const QString host = cfg.bancoHost();
    const int porta = cfg.bancoPorta();
    qunsetenv("VARUNO_BANCO_HOST");
    qunsetenv("VARUNO_BANCO_PORTA");
    QCOMPARE(host, QStringLiteral("outro.servidor"));
    QCOMPARE(porta, 3306); // not a number: the default port
}

void TstConfiguracao::recusaSenhaLegivelPorOutros()
{
    QTemporaryDir dir;
    const QByteArray conteudo = "[Banco]\nSenha=s3gr3d0\n";
    const QString caminho = gravar(dir, conteudo, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    try {
        Configuracao cfg(caminho);
        QFAIL("um arquivo com senha legível por outros foi aceito");
    } catch (const ErroConfiguracao &e) {
        // The message has to help the user, with the path and the command to run, without
        // repeating the password it complains about.
        QVERIFY(e.mensagem().contains(caminho));
        QVERIFY(e.mensagem().contains(QStringLiteral("chmod 600")));
        QVERIFY(!e.mensagem().contains(QStringLiteral("s3gr3d0")));
    }
    // Same file and contents with only the mode narrowed to the owner, so the refusal above came
    // from the permissions.
    QFile::setPermissions(caminho, QFile::ReadOwner | QFile::WriteOwner);
    const Configuracao cfg(caminho);
    QCOMPARE(cfg.bancoSenha(), QStringLiteral("s3gr3d0"));

    // Without a password the file may be shared.
    const QString semSenha = gravar(dir, "[Banco]\nHost=x\n", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    QCOMPARE(Configuracao(semSenha).bancoHost(), QStringLiteral("x"));
}

void TstConfiguracao::caminhoLocal_data()
{
    QTest::addColumn<QString>("windows");
    QTest::addColumn<QString>("local");
    // The drive letter goes, backslashes become slashes and the rest hangs under Pastas/Dados. A
    // final separator is kept, and a path with no drive comes back unchanged.
    QTest::newRow("arquivo na raiz") << QStringLiteral("C:\\Arquivos.zip") << QStringLiteral("/dados/Arquivos.zip");
    QTest::newRow("subpasta") << QStringLiteral("C:\\Orvale\\x.txt") << QStringLiteral("/dados/Orvale/x.txt");
    QTest::newRow("minuscula") << QStringLiteral("c:\\bkp\\at.txt") << QStringLiteral("/dados/bkp/at.txt");
    QTest::newRow("pasta") << QStringLiteral("C:\\Orvale\\") << QStringLiteral("/dados/Orvale/");
    QTest::newRow("relativo") << QStringLiteral("mensagens.txt") << QStringLiteral("mensagens.txt");
}

void TstConfiguracao::caminhoLocal()
{
    QFETCH(QString, windows);
    QFETCH(QString, local);
    // A missing file is not an error: the object starts from defaults, and definir supplies what
    // the test needs.
    Configuracao cfg(QStringLiteral("/nonexistent/varuno.conf"));
    cfg.definir("Pastas/Dados", QStringLiteral("/dados"));
    QCOMPARE(cfg.caminhoLocal(windows), local);
}

void TstConfiguracao::pastaListagem_data()
{
    QTest::addColumn<QString>("valor");
    QTest::addColumn<QString>("pasta");
    QTest::newRow("sem valor: a pasta de dados") << QString() << QStringLiteral("/dados");
    QTest::newRow("pasta local") << QStringLiteral("/srv/sms") << QStringLiteral("/srv/sms");
    // D: lands in the same data folder as C: does in caminhoLocal, so the drive makes no
    // difference.
    QTest::newRow("pasta escrita para Windows")
        << QStringLiteral("D:\\Projetos\\SMS") << QStringLiteral("/dados/Projetos/SMS");
}

void TstConfiguracao::pastaListagem()
{
    QFETCH(QString, valor);
    QFETCH(QString, pasta);
    Configuracao cfg(QStringLiteral("/nonexistent/varuno.conf"));
    cfg.definir("Pastas/Dados", QStringLiteral("/dados"));
    cfg.definir("Pastas/PastaListagem", valor);
    QCOMPARE(cfg.pastaListagem(), pasta);
}

void TstConfiguracao::falhaDeConexaoNaoMostraSenha()
{
    Configuracao cfg(QStringLiteral("/nonexistent/varuno.conf"));
    cfg.definir("Banco/Host", QStringLiteral("127.0.0.1"));
    cfg.definir("Banco/Porta", QString::number(TestDatabase::porta()));
    cfg.definir("Banco/Usuario", QStringLiteral("sem_acesso"));
    cfg.definir("Banco/Senha", QStringLiteral("sem_acesso"));
    QString erro;
    QVERIFY(!Conexao::abrir(cfg, &erro, QStringLiteral("falha")));
    // "Access denied" shows that the server was reached and refused the login; an unreachable
    // server would give another text and prove nothing about masking.
    QVERIFY2(erro.contains(QStringLiteral("Access denied")), qPrintable(erro));
    // The user name equals the password here, so the server's message names it; masked.
    QVERIFY2(!erro.contains(QStringLiteral("sem_acesso")), qPrintable(erro));
    // Qt keeps named connections in a global registry, so the name is released here.
    QSqlDatabase::removeDatabase(QStringLiteral("falha"));
}

QTEST_GUILESS_MAIN(TstConfiguracao)
#include "tst_configuracao.moc"
