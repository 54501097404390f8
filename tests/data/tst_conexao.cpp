/*
 * Drives Conexao against two real database servers and checks what a caller sees when things go
 * wrong. The tests break the connection in several ways and then look at the tables through the
 * server object's own access, so a lost or repeated write shows up independently of the connection
 * under test. Further tests cover the TLS settings, connections used from several threads at once,
 * bulk loads and requests for local files. Both servers and their accounts are created once in
 * initTestCase, and most tests make a database of their own on the plain one.
 */
#include "Conexao.h"
#include "TestDatabase.h"

#include <QMutex>
#include <QProcess>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QThread>
#include <QtTest>

// The connection against servers of the test's own: one plain, restarted at will, and one
// that speaks TLS with a certificate of a test authority.
class TstConexao : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void sessaoSobreviveAQuedaDaConexao_data();
    void sessaoSobreviveAQuedaDaConexao();
    void servidorAusenteAlemDeUmaReabertura();
    void gravacaoCortadaEAvisadaENaoSeRepete();
    void transacaoCortadaEAvisada();
    void tls_data();
    void tls();
    void conexoesDeVariasLinhas();
    void cargaDeLinhas();
    void nenhumArquivoVaiAoServidor();

private:
    // Both servers stay null until initTestCase has created the certificates the second one needs,
    // and cleanupTestCase destroys them.
    std::unique_ptr<ServidorPrivado> m_plano;
    std::unique_ptr<ServidorPrivado> m_tls;
    // Holds the authority that signed the TLS server's certificate, together with the client's
    // certificate and key. The directory below comes from a separate run of the same script, so
    // its ca.pem does not vouch for that server.
    QTemporaryDir m_certificados;
    QTemporaryDir m_outraAutoridade;
};

namespace {

const QString kSenha = QStringLiteral("Segr3do-do-banco");

// Asks the server for the id of the current connection, which the tests compare before and after a
// fall. The query goes through Conexao::executar as a read, so on a lost connection it is itself
// enough to open a new one; call it after the statement under test, not before. Returns 0 when no
// row comes, which the caller can tell from a real id.
int idDaConexao()
{
    QSqlQuery q(Conexao::banco());
    Conexao::executar(q, QStringLiteral("SELECT CONNECTION_ID()"), {}, Conexao::Tipo::Leitura);
    return q.next() ? q.value(0).toInt() : 0;
}

// Kills connection `id` after `atraso` seconds, from outside the process, while this test
// waits for a statement.
void derrubarDepois(QProcess &processo, const ServidorPrivado &servidor, int id, double atraso)
{
    // Each arg() fills the lowest marker left, so the order is delay, port, id. With 0.5 and id 12
    // the shell runs "sleep 0.5" and then "KILL CONNECTION 12". The call returns as soon as the
    // process has started; the caller keeps the QProcess alive and waits for its end.
    processo.start(
        QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("sleep %1; mariadb --no-defaults -h127.0.0.1 -P%2 -uroot "
                                              "-e 'KILL CONNECTION %3'")
                                   .arg(atraso)
                                   .arg(servidor.porta())
                                   .arg(id)});
    QVERIFY(processo.waitForStarted());
}

} // namespace

void TstConexao::initTestCase()
{
    // VARUNO_SOURCE_DIR has to name the source tree, since the certificate script is found
    // relative to it. The script runs twice with different target directories, and a non-zero exit
    // code from either run stops the setup.
    const QString scripts = qEnvironmentVariable("VARUNO_SOURCE_DIR") + QStringLiteral("/tests/data/");
    QCOMPARE(QProcess::execute(scripts + QStringLiteral("certificados-banco.sh"), {m_certificados.path()}),
             0);
    QCOMPARE(QProcess::execute(scripts + QStringLiteral("certificados-banco.sh"), {m_outraAutoridade.path()}),
             0);
    m_plano = std::make_unique<ServidorPrivado>();
    QVERIFY2(m_plano->ok(), qPrintable(m_plano->erro()));
    m_tls = std::make_unique<ServidorPrivado>(
        QStringList{QStringLiteral("--ssl-ca=") + m_certificados.filePath(QStringLiteral("ca.pem")),
                    QStringLiteral("--ssl-cert=") + m_certificados.filePath(QStringLiteral("servidor.pem")),
                    QStringLiteral("--ssl-key=") + m_certificados.filePath(QStringLiteral("servidor.key"))});
    QVERIFY2(m_tls->ok(), qPrintable(m_tls->erro()));
    // The accounts exist on both servers because a row of tls() may pick either of them. An empty
    // return from executar means success, otherwise it is the error text. REQUIRE X509 makes the
    // server turn the second account away unless the client presents a valid certificate, even
    // when the password is right.
    for (auto *s : {m_plano.get(), m_tls.get()}) {
        QCOMPARE(s->executar(QStringLiteral("CREATE USER 'varuno'@'%' IDENTIFIED BY '%1'").arg(kSenha)),
                 QString());
        QCOMPARE(
            s->executar(
                QStringLiteral("CREATE USER 'certificado'@'%' IDENTIFIED BY '%1' REQUIRE X509").arg(kSenha)),
            QString());
    }
}

void TstConexao::cleanupTestCase()
{
    // The server goes before its certificates: members are destroyed in reverse order of
    // declaration, so without this reset the temporary directories would disappear while the
    // server still ran.
    m_tls.reset();
    m_plano.reset();
}

void TstConexao::sessaoSobreviveAQuedaDaConexao_data()
{
    QTest::addColumn<QString>("queda");
    QTest::addColumn<bool>("escrita");
    // Three kinds of fall, each tried with a read and with a write, give six rows. The test
    // chooses its branch by the beginning of this text, and a text it does not recognise takes the
    // last branch, which kills the connection; change both places together.
    for (const char *queda : {"reinício do servidor", "tempo ocioso do servidor", "conexão derrubada"}) {
        QTest::addRow("%s, leitura", queda) << QString::fromUtf8(queda) << false;
        QTest::addRow("%s, gravação", queda) << QString::fromUtf8(queda) << true;
    }
}

void TstConexao::sessaoSobreviveAQuedaDaConexao()
{
    QFETCH(QString, queda);
    QFETCH(bool, escrita);
    TestDatabase banco(QStringLiteral("conexao_queda"), TestDatabase::Conteudo::Vazio, m_plano.get());
    QVERIFY2(banco.ok(), qPrintable(banco.erro()));
    QCOMPARE(banco.executar(QStringLiteral("CREATE TABLE t (v int) ENGINE=InnoDB")), QString());
    const int antes = idDaConexao();
    QVERIFY(antes > 0);

    if (queda.startsWith(QStringLiteral("reinício"))) {
        QVERIFY2(m_plano->parar(), qPrintable(m_plano->erro()));
        QVERIFY2(m_plano->iniciar(), qPrintable(m_plano->erro()));
    } else if (queda.startsWith(QStringLiteral("tempo ocioso"))) {
        QSqlQuery q(Conexao::banco());
        // The timeout holds for this session only, so the connection opened afterwards does not
        // inherit it. Sleeping three seconds against a limit of one leaves the server time to
        // close the idle connection.
        Conexao::executar(q, QStringLiteral("SET SESSION wait_timeout = 1"), {}, Conexao::Tipo::Leitura);
        QThread::sleep(3);
    } else {
        QCOMPARE(m_plano->executar(QStringLiteral("KILL CONNECTION %1").arg(antes)), QString());
    }

    QSqlQuery q(Conexao::banco());
    if (escrita) {
        Conexao::executar(q, QStringLiteral("INSERT INTO t (v) VALUES (?)"), {7}, Conexao::Tipo::Escrita);
        // Exactly one row: 0 would mean the write was lost with the old connection, 2 that it ran
        // twice.
        QCOMPARE(m_plano->valor(QStringLiteral("SELECT COUNT(*) FROM t"), banco.nome()).toInt(), 1);
    } else {
        // The table name carries no database, so the query can only succeed if the new connection
        // has the same database selected as the old one. The table is empty, hence a count of 0.
        Conexao::executar(q, QStringLiteral("SELECT COUNT(*) FROM t WHERE v = ?"), {7},
                          Conexao::Tipo::Leitura);
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
    }
    QVERIFY(idDaConexao() != antes);
}

// The server stays away through several statements, each of which tries to open the
// connection again and fails with a clear error; once it is back, the next statement (a read
// or a write) runs on a new connection.
void TstConexao::servidorAusenteAlemDeUmaReabertura()
{
    TestDatabase banco(QStringLiteral("conexao_ausente"), TestDatabase::Conteudo::Vazio, m_plano.get());
    QVERIFY2(banco.ok(), qPrintable(banco.erro()));
    QCOMPARE(banco.executar(QStringLiteral("CREATE TABLE t (v int) ENGINE=InnoDB")), QString());
    const int antes = idDaConexao();
    QVERIFY2(m_plano->parar(), qPrintable(m_plano->erro()));
    // Reads and writes alternate so that each kind is also tried after an earlier reopening has
    // failed. A failed attempt must leave the connection in a state from which the next statement
    // can try again.
    for (const Conexao::Tipo tipo :
         {Conexao::Tipo::Leitura, Conexao::Tipo::Escrita, Conexao::Tipo::Leitura, Conexao::Tipo::Escrita}) {
        QSqlQuery q(Conexao::banco());
        try {
            Conexao::executar(q,
                              tipo == Conexao::Tipo::Leitura ? QStringLiteral("SELECT COUNT(*) FROM t")
                                                             : QStringLiteral("INSERT INTO t (v) VALUES (?)"),
                              tipo == Conexao::Tipo::Leitura ? QVariantList{} : QVariantList{1}, tipo);
            QFAIL("um comando passou com o servidor parado");
        } catch (const Conexao::ErroBanco &e) {
            // What to check in the operator's words; the driver's under the details.
            QVERIFY2(e.resumo().startsWith(
                         QStringLiteral("A conexão com o banco de dados caiu e não pôde ser refeita. Verifique se "
                                        "o servidor de banco de dados (127.0.0.1) está ligado")) &&
                         e.resumo().contains(QStringLiteral("rede")),
                     qPrintable(e.resumo()));
            QVERIFY2(e.detalhes().contains(QStringLiteral("Can't connect")), qPrintable(e.detalhes()));
            // The full message is the summary, a blank line and the details, so callers may show
            // the parts separately or together without losing text.
            QCOMPARE(e.mensagem(), e.resumo() + QStringLiteral("\n\n") + e.detalhes());
        }
    }
    QVERIFY2(m_plano->iniciar(), qPrintable(m_plano->erro()));

    QSqlQuery q(Conexao::banco());
    // The write comes first, so it is the one that has to reopen the connection. A sum of 5 also
    // shows that neither of the two inserts of 1 attempted during the absence left a row, as the
    // sum would then be 6 or 7.
    Conexao::executar(q, QStringLiteral("INSERT INTO t (v) VALUES (?)"), {5}, Conexao::Tipo::Escrita);
    Conexao::executar(q, QStringLiteral("SELECT SUM(v) FROM t"), {}, Conexao::Tipo::Leitura);
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 5);
    QVERIFY(idDaConexao() != antes);
}

void TstConexao::gravacaoCortadaEAvisadaENaoSeRepete()
{
    TestDatabase banco(QStringLiteral("conexao_cortada"), TestDatabase::Conteudo::Vazio, m_plano.get());
    QVERIFY2(banco.ok(), qPrintable(banco.erro()));
    QCOMPARE(banco.executar(QStringLiteral("CREATE TABLE t (v int) ENGINE=InnoDB")), QString());
    QProcess derrubada;
    // Has to start before the insert, which blocks this thread until it ends. The id is read here,
    // while the connection is still the one that will run the insert. The kill comes about half a
    // second into a ten-second statement.
    derrubarDepois(derrubada, *m_plano, idDaConexao(), 0.5);

    // The insert takes ten seconds; the connection falls in the middle of it. Run again
    // on a new connection it would complete and leave a row.
    QSqlQuery q(Conexao::banco());
    try {
        Conexao::executar(q, QStringLiteral("INSERT INTO t (v) SELECT SLEEP(10)"), {},
                          Conexao::Tipo::Escrita);
        QFAIL("a gravação cortada passou por concluída");
    } catch (const Conexao::ErroBanco &e) {
        // A write cut after it was sent may or may not have taken effect, and the client cannot
        // know which. This flag lets a caller tell that case from a plain failure, and it is why
        // the statement is reported instead of being run again.
        QVERIFY(e.incerto());
        QVERIFY2(e.mensagem().startsWith(
                     QStringLiteral("A conexão com o banco de dados caiu durante uma gravação, e "
                                    "não se sabe se ela foi feita. Confira antes de repetir")),
                 qPrintable(e.mensagem()));
    }
    QVERIFY(derrubada.waitForFinished());
    // The cut insert was rolled back by InnoDB and not run a second time, so the table is still
    // empty.
    QCOMPARE(m_plano->valor(QStringLiteral("SELECT COUNT(*) FROM t"), banco.nome()).toInt(), 0);

    // The next write finds the connection gone, reopens it and runs.
    Conexao::executar(q, QStringLiteral("INSERT INTO t (v) VALUES (?)"), {1}, Conexao::Tipo::Escrita);
    QCOMPARE(m_plano->valor(QStringLiteral("SELECT COUNT(*) FROM t"), banco.nome()).toInt(), 1);
}

void TstConexao::transacaoCortadaEAvisada()
{
    TestDatabase banco(QStringLiteral("conexao_transacao"), TestDatabase::Conteudo::Vazio, m_plano.get());
    QVERIFY2(banco.ok(), qPrintable(banco.erro()));
    QCOMPARE(banco.executar(QStringLiteral("CREATE TABLE t (v int) ENGINE=InnoDB")), QString());
    QSqlQuery q(Conexao::banco());
    Conexao::iniciarTransacao();
    Conexao::executar(q, QStringLiteral("INSERT INTO t (v) VALUES (?)"), {1}, Conexao::Tipo::Escrita);
    // The id is read inside the transaction, on the connection that holds it. Killing that
    // connection makes the server roll back the insert of 1, although the client was already told
    // it had succeeded.
    QCOMPARE(m_plano->executar(QStringLiteral("KILL CONNECTION %1").arg(idDaConexao())), QString());

    // The second write of the transaction must not run alone on a new connection.
    try {
        Conexao::executar(q, QStringLiteral("INSERT INTO t (v) VALUES (?)"), {2}, Conexao::Tipo::Escrita);
        QFAIL("a transação cortada seguiu numa conexão nova");
    } catch (const Conexao::ErroBanco &e) {
        QVERIFY2(e.mensagem().startsWith(
                     QStringLiteral("A conexão com o banco de dados caiu no meio de uma operação")),
                 qPrintable(e.mensagem()));
    }
    // Nothing remains of the transaction: the insert of 1 was rolled back and the insert of 2 was
    // refused. Had the second run on a new connection, it would have been stored without the
    // first.
    QCOMPARE(m_plano->valor(QStringLiteral("SELECT COUNT(*) FROM t"), banco.nome()).toInt(), 0);
    // Reporting the error also ends the transaction on the client's side, so this write runs
    // normally on a new connection. The server's own access already sees it, which means it was
    // committed; the sum is 3 because no earlier row survived.
    Conexao::executar(q, QStringLiteral("INSERT INTO t (v) VALUES (?)"), {3}, Conexao::Tipo::Escrita);
    QCOMPARE(m_plano->valor(QStringLiteral("SELECT SUM(v) FROM t"), banco.nome()).toInt(), 3);
}

void TstConexao::tls_data()
{
    // The first seven columns are input: which server to use, how to reach it, which authority the
    // client trusts, whether it presents a certificate, and the two settings as S or N. The last
    // three are the expected outcome; usaTLS is compared only in rows that connect, and erro only
    // in rows that do not.
    QTest::addColumn<bool>("servidorTLS");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("usuario");
    QTest::addColumn<bool>("outraAutoridade");
    QTest::addColumn<bool>("certificadoCliente");
    QTest::addColumn<QString>("exigir");
    QTest::addColumn<QString>("permitirSemTLS");
    QTest::addColumn<bool>("conecta");
    QTest::addColumn<bool>("usaTLS");
    QTest::addColumn<QString>("erro"); // start of the error, when it does not connect

    const QString h = QStringLiteral("127.0.0.1");
    const QString sim = QStringLiteral("S");
    const QString nao = QStringLiteral("N");
    const QString u = QStringLiteral("varuno");
    const QString cert = QStringLiteral("certificado");
    const QString certificadoRecusado =
        QStringLiteral("O certificado do servidor de banco de dados 127.0.0.1 não foi "
                       "aceito; confira Banco/CertificadosCA.");
    const QString semTLS =
        QStringLiteral("O servidor de banco de dados 127.0.0.1 não ofereceu uma conexão segura (TLS), "
                       "e a conexão foi recusada. Para aceitar um servidor antigo sem TLS, ative "
                       "Banco/PermitirSemTLS.");
    QTest::newRow("TLS verificado") << true << h << u << false << false << sim << nao << true << true
                                    << QString();
    QTest::newRow("autoridade não confiável")
        << true << h << u << true << false << sim << nao << false << false << certificadoRecusado;
    // Permission to go without TLS covers a server that offers none. It must not turn a
    // certificate that failed the check into a plain connection, so the error is the same as in
    // the row above.
    QTest::newRow("não confiável, nem com sem TLS permitido")
        << true << h << u << true << false << sim << sim << false << false << certificadoRecusado;
    QTest::newRow("servidor sem TLS recusado")
        << false << h << u << false << false << sim << nao << false << false << semTLS;
    QTest::newRow("servidor sem TLS permitido")
        << false << h << u << false << false << sim << sim << true << false << QString();
    QTest::newRow("certificado de cliente apresentado")
        << true << h << cert << false << true << sim << nao << true << true << QString();
    // The refusal comes from the server here, because the account demands a client certificate;
    // the text is therefore the server's own and not one composed by Conexao.
    QTest::newRow("certificado de cliente exigido e ausente")
        << true << h << cert << false << false << sim << nao << false << false
        << QStringLiteral("Access denied");
    // The server could speak TLS, but with ExigirTLS at N the connection is expected to be plain.
    QTest::newRow("mesma máquina, sem exigir TLS")
        << true << h << u << false << false << nao << nao << true << false << QString();
}

void TstConexao::tls()
{
    QFETCH(bool, servidorTLS);
    QFETCH(QString, host);
    QFETCH(QString, usuario);
    QFETCH(bool, outraAutoridade);
    QFETCH(bool, certificadoCliente);
    QFETCH(QString, exigir);
    QFETCH(QString, permitirSemTLS);
    QFETCH(bool, conecta);
    QFETCH(bool, usaTLS);
    QFETCH(QString, erro);

    const ServidorPrivado &servidor = servidorTLS ? *m_tls : *m_plano;
    const QTemporaryDir &autoridade = outraAutoridade ? m_outraAutoridade : m_certificados;
    // The path names no real file, so a configuration installed on the machine does not enter the
    // test.
    Configuracao cfg(QStringLiteral("/nonexistent/varuno.conf"));
    cfg.definir("Banco/Host", host);
    cfg.definir("Banco/Porta", QString::number(servidor.porta()));
    cfg.definir("Banco/Usuario", usuario);
    cfg.definir("Banco/Senha", kSenha);
    cfg.definir("Banco/Nome", QString());
    cfg.definir("Banco/CertificadosCA", autoridade.filePath(QStringLiteral("ca.pem")));
    if (certificadoCliente) {
        // The client's pair comes from the directory of the TLS server's own authority, whichever
        // ca.pem the client was given to trust, since it is the server that checks it.
        cfg.definir("Banco/CertificadoCliente", m_certificados.filePath(QStringLiteral("cliente.pem")));
        cfg.definir("Banco/ChaveCliente", m_certificados.filePath(QStringLiteral("cliente.key")));
    }
    cfg.definir("Banco/ExigirTLS", exigir);
    cfg.definir("Banco/PermitirSemTLS", permitirSemTLS);

    const QString nome = QStringLiteral("tls");
    QString texto;
    const bool abriu = Conexao::abrir(cfg, &texto, nome);
    QCOMPARE(abriu, conecta);
    // The password must not reach the text shown to the user, whether the opening succeeded or
    // not, so this stands before the branch.
    QVERIFY2(!texto.contains(kSenha), qPrintable(texto));
    if (conecta) {
        QCOMPARE(Conexao::usaTLS(nome), usaTLS);
        // True only for a concession: TLS was asked for and the connection went on without it. The
        // row with S on the plain server gives true, while the one with N gives false, as nothing
        // was given up there.
        QCOMPARE(Conexao::semTLSPermitido(nome), exigir == QLatin1String("S") && !usaTLS);
        // What the server itself sees.
        QSqlQuery q(Conexao::banco(nome));
        // The result has the variable's name in column 0 and its value in column 1. The value is
        // empty on a connection without TLS.
        QVERIFY(q.exec(QStringLiteral("SHOW STATUS LIKE 'Ssl_version'")) && q.next());
        QCOMPARE(!q.value(1).toString().isEmpty(), usaTLS);
    } else {
        QVERIFY2(texto.contains(erro), qPrintable(texto));
        QVERIFY(!Conexao::banco(nome).isOpen());
    }
    Conexao::banco(nome).close();
}

// Threads open connections of their own and run statements on them at the same time, while
// others keep opening theirs (and failing to, against a port where nothing listens): each
// statement finds its own connection, and every opening is told apart.
void TstConexao::conexoesDeVariasLinhas()
{
    // Listening with no port given makes the system pick a free one. The inner block then destroys
    // the QTcpServer, which closes the port again, so connecting to it is refused.
    int portaFechada = 0;
    {
        QTcpServer livre;
        QVERIFY(livre.listen(QHostAddress::LocalHost));
        portaFechada = livre.serverPort();
    }
    // Guards the two lists below, which the eight threads share. The threads only record failures,
    // and the checks run on the test's own thread after they have ended; "return falhou(...)"
    // notes the text and ends that thread's work.
    QMutex trava;
    QStringList falhas;
    QList<quint64> aberturas;
    const auto falhou = [&](const QString &texto) {
        QMutexLocker l(&trava);
        falhas << texto;
    };
    const auto trabalho = [&](int linha) {
        const auto configuracao = [&](int porta) {
            auto cfg = std::make_unique<Configuracao>(QStringLiteral("/nonexistent/varuno.conf"));
            cfg->definir("Banco/Host", QStringLiteral("127.0.0.1"));
            cfg->definir("Banco/Porta", QString::number(porta));
            cfg->definir("Banco/Usuario", QStringLiteral("varuno"));
            cfg->definir("Banco/Senha", kSenha);
            cfg->definir("Banco/Nome", QString());
            return cfg;
        };
        const auto aberta = configuracao(m_plano->porta());
        const auto fechada = configuracao(portaFechada);
        // Each round makes twelve failed openings, one good one and twenty queries. The name
        // combines thread and round, as in linha3_7, so no two threads or rounds use the same
        // connection name.
        for (int i = 0; i < 20; ++i) {
            const QString nome = QStringLiteral("linha%1_%2").arg(linha).arg(i);
            QString erro;
            for (int k = 0; k < 12; ++k) {
                if (Conexao::abrir(*fechada, &erro, nome + QStringLiteral("_fechada%1").arg(k)))
                    return falhou(QStringLiteral("abriu numa porta fechada"));
            }
            if (!Conexao::abrir(*aberta, &erro, nome))
                return falhou(erro);
            {
                QMutexLocker l(&trava);
                aberturas << Conexao::abertura(nome);
            }
            try {
                for (int k = 0; k < 20; ++k) {
                    QSqlQuery q = Conexao::consulta(nome, QStringLiteral("SELECT CAST(? AS SIGNED)"), {k},
                                                    Conexao::Tipo::Leitura);
                    // The query sends back its own parameter, so an answer other than k would mean
                    // that the result belongs to another statement.
                    if (!q.next() || q.value(0).toInt() != k)
                        return falhou(QStringLiteral("%1: resposta errada (%2)")
                                          .arg(nome, q.isValid() ? q.value(0).toString() : q.lastError().text()));
                }
                // The error is the expected outcome here. The inner try keeps it from the outer
                // catch, which counts an error as a failure; within this one, only a message that
                // shows the password fails.
                try {
                    Conexao::consulta(nome, QStringLiteral("SELECT * FROM tabela_que_nao_existe"), {},
                                      Conexao::Tipo::Leitura);
                    return falhou(QStringLiteral("%1: comando errado aceito").arg(nome));
                } catch (const Conexao::ErroBanco &e) {
                    if (e.mensagem().contains(kSenha))
                        return falhou(e.mensagem());
                }
            } catch (const Conexao::ErroBanco &e) {
                return falhou(e.mensagem());
            }
            Conexao::banco(nome).close();
        }
    };
    // QThread::create runs nothing yet. All eight threads exist before the first one starts, which
    // makes their work overlap as much as possible.
    std::vector<std::unique_ptr<QThread>> linhas;
    for (int l = 0; l < 8; ++l)
        linhas.emplace_back(QThread::create(trabalho, l));
    for (auto &l : linhas)
        l->start();
    for (auto &l : linhas)
        QVERIFY(l->wait(120000));
    // Checked before the counts: a thread that stopped early also leaves openings out, and its own
    // text explains more than a wrong total.
    QVERIFY2(falhas.isEmpty(), qPrintable(falhas.join(QLatin1Char('\n'))));
    QCOMPARE(aberturas.size(), 8 * 20);
    // A set drops duplicates, so equal sizes mean that the 160 openings got 160 different numbers,
    // even across threads.
    QCOMPARE(QSet<quint64>(aberturas.cbegin(), aberturas.cend()).size(), aberturas.size());
}

// Every value comes back from a load as it went, whatever bytes it holds; a value the table had
// to change is told as a warning.
void TstConexao::cargaDeLinhas()
{
    TestDatabase banco(QStringLiteral("conexao_carga"), TestDatabase::Conteudo::Vazio, m_plano.get());
    QVERIFY2(banco.ok(), qPrintable(banco.erro()));
    // The server's latin1 is really Windows-1252, so the euro sign fits the column. The automatic
    // id records the order of insertion, which the query below uses to match rows with the list.
    QCOMPARE(banco.executar(QStringLiteral("CREATE TABLE t (id int NOT NULL AUTO_INCREMENT PRIMARY KEY, "
                                           "a varchar(40), b int, c varchar(40)) ENGINE=InnoDB "
                                           "DEFAULT CHARSET=latin1")),
             QString());
    // Tab, newline and backslash have a meaning in the text format of LOAD DATA, and a backslash
    // followed by N stands for NULL there. As values they have to arrive as plain characters, and
    // the word NULL as four letters. The null QString at the end is the one that must become a
    // real NULL.
    const QStringList textos = {QStringLiteral("tab\tno meio"),
                                QStringLiteral("linha\nquebrada\r\n"),
                                QStringLiteral("\\"),
                                QStringLiteral("\\N"),
                                QStringLiteral("NULL"),
                                QString::fromUtf8("ação, € e ü"),
                                QStringLiteral("aspas ' \" ; DROP TABLE t; --"),
                                QString(QChar(0)) + QStringLiteral("nul"),
                                QStringLiteral(""),
                                QString()};
    // A piece built once and joined to each row as its last column. The tab inside it shows that
    // joining keeps the value whole and does not split it into two columns.
    Conexao::Carga comum;
    comum.texto(QStringLiteral("fim\tcomum"));
    Conexao::Carga carga;
    for (qsizetype i = 0; i < textos.size(); ++i) {
        // Odd rows carry a number next to the lowest an int column holds, even rows their own
        // index: 0, -2147483647, 2, -2147483647 and so on.
        carga.texto(textos.at(i)).numero(i % 2 ? -2147483647 : i).juntar(comum);
        carga.fimDaLinha();
    }
    QSqlQuery q(Conexao::banco());
    const Conexao::ResultadoDaCarga r = Conexao::carregar(q, QStringLiteral("t"), QStringLiteral("a, b, c"), carga);
    QCOMPARE(r.linhas, textos.size());
    QCOMPARE(r.avisos, 0u);
    Conexao::executar(q, QStringLiteral("SELECT a, b, c FROM t ORDER BY id"), {}, Conexao::Tipo::Leitura);
    for (qsizetype i = 0; i < textos.size(); ++i) {
        QVERIFY(q.next());
        // Compared separately because QString treats a null and an empty string as equal, so the
        // next line alone would not tell them apart.
        QCOMPARE(q.value(0).isNull(), textos.at(i).isNull());
        QCOMPARE(q.value(0).toString(), textos.at(i));
        QCOMPARE(q.value(1).toInt(), i % 2 ? -2147483647 : int(i));
        QCOMPARE(q.value(2).toString(), QStringLiteral("fim\tcomum"));
    }
    QVERIFY(!q.next());

    Conexao::Carga larga;
    // Forty-one characters for a column of forty, so the value cannot be stored as it is.
    larga.texto(QString(41, QLatin1Char('x'))).numero(1).nulo();
    larga.fimDaLinha();
    QVERIFY(Conexao::carregar(q, QStringLiteral("t"), QStringLiteral("a, b, c"), larga).avisos > 0);
}

// The server may ask the client for a file at any statement: the connection never sends one.
void TstConexao::nenhumArquivoVaiAoServidor()
{
    TestDatabase banco(QStringLiteral("conexao_arquivo"), TestDatabase::Conteudo::Vazio, m_plano.get());
    QVERIFY2(banco.ok(), qPrintable(banco.erro()));
    // Loads must be allowed on this connection, otherwise the refusal further down would say
    // nothing about the file itself.
    QVERIFY(Conexao::cargaPermitida());
    QCOMPARE(banco.executar(QStringLiteral("CREATE TABLE t (a varchar(200)) ENGINE=InnoDB")), QString());
    QTemporaryDir pasta;
    // The file exists, is readable and is closed before use, so the statement cannot fail merely
    // for lack of a file or of its contents.
    QFile arquivo(pasta.filePath(QStringLiteral("segredo.txt")));
    QVERIFY(arquivo.open(QIODevice::WriteOnly));
    arquivo.write("segredo\n");
    arquivo.close();
    // A load that went before leaves no rows to serve either.
    Conexao::Carga carga;
    carga.texto(QStringLiteral("carregada"));
    carga.fimDaLinha();
    QSqlQuery q(Conexao::banco());
    QCOMPARE(Conexao::carregar(q, QStringLiteral("t"), QStringLiteral("a"), carga).linhas, 1);
    QVERIFY_THROWS_EXCEPTION(
        Conexao::ErroBanco,
        Conexao::executarTexto(q, QStringLiteral("LOAD DATA LOCAL INFILE '%1' INTO TABLE t").arg(arquivo.fileName())));
    // Only the row loaded first is there. The file's contents would give a second entry with
    // segredo, and rows left over from the earlier load would give carregada twice.
    QCOMPARE(m_plano->valor(QStringLiteral("SELECT GROUP_CONCAT(a) FROM t"), banco.nome()).toString(),
             QStringLiteral("carregada"));
}

QTEST_GUILESS_MAIN(TstConexao)
#include "tst_conexao.moc"
