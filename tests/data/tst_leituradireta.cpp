#include "Conexao.h"
#include "LeituraDireta.h"
#include "TestDatabase.h"

#include <QtTest>

// Reads streamed straight from the client library on a connection of their own, against the
// suite's server: what comes back is what the server sent, cell by cell.
class TstLeituraDireta : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void celulasEmBlocos();
    void pararNoMeio();
    void erroDoServidor();

private:
    std::unique_ptr<TestDatabase> m_banco;
};

namespace {

// Five rows: a NULL and an empty text apart, a cell far longer than a column's buffer, the
// values bound echoed back, texts outside ASCII.
const QString kSql =
    QStringLiteral("SELECT seq, IF(seq = 2, NULL, IF(seq = 3, '', CONCAT('ação ', seq))), "
                   "IF(seq = 4, REPEAT('é', 6000), 'x'), ? FROM seq_1_to_5 WHERE seq >= ? ORDER BY seq");

} // namespace

void TstLeituraDireta::initTestCase()
{
    m_banco = std::make_unique<TestDatabase>(QStringLiteral("leituradireta"), TestDatabase::Conteudo::Vazio);
    QVERIFY2(m_banco->ok(), qPrintable(m_banco->erro()));
}

void TstLeituraDireta::cleanupTestCase()
{
    m_banco.reset();
}

void TstLeituraDireta::celulasEmBlocos()
{
    LeituraDireta::Leitor leitor(m_banco->configuracao());
    QList<LeituraDireta::Bloco> blocos;
    leitor.ler(kSql, {QStringLiteral("São Luís"), 1}, 2, [&](LeituraDireta::Bloco &&b) {
        blocos << std::move(b);
        return true;
    });
    QCOMPARE(blocos.size(), 3);
    QCOMPARE(blocos.at(0).linhas(), 2);
    QCOMPARE(blocos.at(2).linhas(), 1);
    QStringList nomes;
    int linha = 0;
    for (const LeituraDireta::Bloco &b : std::as_const(blocos)) {
        QCOMPARE(b.colunas(), 4);
        for (int l = 0; l < b.linhas(); ++l, ++linha) {
            QCOMPARE(b.numero(l, 0), qint64(linha + 1));
            nomes << (b.nulo(l, 1) ? QStringLiteral("<NULL>") : b.texto(l, 1));
            QCOMPARE(b.texto(l, 2), linha == 3 ? QString(6000, QChar(0xe9)) : QStringLiteral("x"));
            QCOMPARE(b.texto(l, 3), QStringLiteral("São Luís"));
        }
    }
    QCOMPARE(nomes, (QStringList{QStringLiteral("ação 1"), QStringLiteral("<NULL>"), QString(),
                                 QStringLiteral("ação 4"), QStringLiteral("ação 5")}));
    QVERIFY(blocos.at(0).texto(1, 1).isNull());
    QVERIFY(!blocos.at(1).texto(0, 1).isNull()); // empty, never NULL
    // The same reader runs the next statement; a bound NULL finds nothing.
    int linhas = 0;
    leitor.ler(kSql, {QStringLiteral("x"), QVariant()}, 10, [&](LeituraDireta::Bloco &&b) {
        linhas += b.linhas();
        return true;
    });
    QCOMPARE(linhas, 0);
}

void TstLeituraDireta::pararNoMeio()
{
    LeituraDireta::Leitor leitor(m_banco->configuracao());
    int blocos = 0;
    leitor.ler(kSql, {QString(), 1}, 2, [&](LeituraDireta::Bloco &&) { return ++blocos < 1; });
    QCOMPARE(blocos, 1);
    // The rest was left unread by cutting the connection: the reader is done.
    QVERIFY_THROWS_EXCEPTION(Conexao::ErroBanco,
                             leitor.ler(kSql, {QString(), 1}, 2, [](auto &&) { return true; }));
}

void TstLeituraDireta::erroDoServidor()
{
    LeituraDireta::Leitor leitor(m_banco->configuracao());
    try {
        leitor.ler(QStringLiteral("SELECT coluna_que_nao_existe FROM seq_1_to_2"), {}, 10,
                   [](auto &&) { return true; });
        QFAIL("no error");
    } catch (const Conexao::ErroBanco &e) {
        QVERIFY2(e.detalhes().contains(QStringLiteral("coluna_que_nao_existe")), qPrintable(e.detalhes()));
    }
}

QTEST_GUILESS_MAIN(TstLeituraDireta)
#include "tst_leituradireta.moc"
