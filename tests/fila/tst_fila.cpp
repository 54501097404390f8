// The queue sender: varuno-fila processes on virtual modems draining MensagensToken on the
// private MariaDB.

#include "Conexao.h"
#include "Configuracao.h"
#include "Despacho.h"
#include "Esquema.h"
#include "Fila.h"
#include "Historico.h"
#include "ModemVirtual.h"
#include "Relatorios.h"
#include "Relogio.h"
#include "Remetente.h"
#include "Rota.h"
#include "Reservas.h"
#include "RemetenteFila.h"
#include "Sessao.h"
#include "TestDatabase.h"
#include "Windows1252.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>
#include <QScopeGuard>
#include <atomic>
#include <csignal>
#include <memory>

Q_DECLARE_METATYPE(Historico::EstadoItem)

namespace {

// The number of row `i` (1-based), unique per row: (86)99XXX-XXXX.
QString numero(int i)
{
    return QStringLiteral("(86)99%1-%2")
        .arg(i / 10000, 3, 10, QLatin1Char('0'))
        .arg(i % 10000, 4, 10, QLatin1Char('0'));
}

QString digitos(int i)
{
    QString n = numero(i);
    n.remove(QRegularExpression(QStringLiteral("[^0-9]")));
    return n;
}

int prioridade(int i)
{
    static const int prioridades[] = {0, 1, 10};
    return prioridades[i % 3];
}

// Queues rows desde..desde+n-1 (ids 1..n on a fresh table) with the priorities above.
QString enfileirar(const TestDatabase &banco, int n, int desde = 1, const QString &texto = QStringLiteral("Aviso"))
{
    for (int inicio = desde; inicio < desde + n; inicio += 500) {
        QStringList linhas;
        QVariantList valores;
        for (int i = inicio; i < inicio + 500 && i < desde + n; ++i) {
            linhas << QStringLiteral("(?, ?, 'ESCOLA', '7', ?)");
            valores << numero(i) << QStringLiteral("%1 %2").arg(texto).arg(i) << prioridade(i);
        }
        const QString erro = banco.executar(
            QStringLiteral("INSERT INTO MensagensToken (telefone, Mensagem, Usuario, CodUsuario, Prioridade) "
                           "VALUES ") +
                linhas.join(QLatin1Char(',')),
            valores);
        if (!erro.isEmpty())
            return erro;
    }
    return QString();
}

// Every SMS of the modems as row numbers (from the recorded destination).
QList<int> linhasEnviadas(const ModemVirtual &modem, const QHash<QString, int> &porNumero)
{
    QList<int> linhas;
    for (const ModemVirtual::Sms &sms : modem.enviadas())
        linhas << porNumero.value(sms.numero, -1);
    return linhas;
}

QHash<QString, int> indice(int n)
{
    QHash<QString, int> h;
    for (int i = 1; i <= n; ++i)
        h.insert(digitos(i), i);
    return h;
}

// How many times each row went out, over all the modems.
QHash<int, int> vezesPorLinha(const std::vector<const ModemVirtual *> &modems, int n)
{
    const QHash<QString, int> porNumero = indice(n);
    QHash<int, int> vezes;
    for (const ModemVirtual *m : modems)
        for (int l : linhasEnviadas(*m, porNumero))
            ++vezes[l];
    return vezes;
}

// Waits until `condicao` holds or `ms` pass; returns whether it held.
template <typename F>
bool aguardar(F condicao, int ms)
{
    QDeadlineTimer prazo(ms);
    while (!condicao()) {
        if (prazo.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

} // namespace

class TstFila : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void reservaDisputada_data();
    void reservaDisputada();
    void numeroDoLoteDisputado_data();
    void numeroDoLoteDisputado();
    void quatroModensDividemUmLote();
    void tresRemetentes_data();
    void tresRemetentes();
    void remetenteMorto();
    void errosDoModem_data();
    void errosDoModem();
    void modemMudoLiberaReservas_data();
    void modemMudoLiberaReservas();
    void sigtermTerminaAMensagem();
    void filaDoPrograma();
    void itensDoHistorico();
    void idsReusadosPorOutraEscola();
    void filaDeOutroPrograma_data();
    void filaDeOutroPrograma();
    void descadastradoNaoSai_data();
    void descadastradoNaoSai();
    void ritmoDoModem_data();
    void ritmoDoModem();
    void agendadaSaiNaSuaHora();
    void loteAgendadoDoPrograma();
    void cancelarAgendado_data();
    void cancelarAgendado();

    void servidorReiniciadoSobRemetentes();
    void umaVezDesisteDoBancoAusente();
    void textoRespondidoTarde_data();
    void textoRespondidoTarde();
    void filaTruncadaERecheada_data();
    void filaTruncadaERecheada();
    void chipQueRecusaTudo();
    void motorTrocadoDuranteOEnvio();
    void fusoHorarioDoServidorMudado();
    void confirmacaoPerdidaAchaOProprioEnvio();
    void grupoDeEnviosEmQuatroEstados();
    void reservaAbaixoDoMinimo();
    void esquemaAntigoEsperaOVarunoDb();
    void modemEmModoPdu_data();
    void modemEmModoPdu();
    void partesDeUmaLinha_data();
    void partesDeUmaLinha();
    void respostasDoModem_data();
    void respostasDoModem();

private:
    // A server of the tests' own, for those that stop it or change its global settings.
    void usarServidorPrivado();

    std::unique_ptr<TestDatabase> m_banco;
    std::unique_ptr<ServidorPrivado> m_servidor;
};

void TstFila::usarServidorPrivado()
{
    if (!m_servidor) {
        m_servidor = std::make_unique<ServidorPrivado>();
        QVERIFY2(m_servidor->ok(), qPrintable(m_servidor->erro()));
    }
    m_banco.reset();
    m_banco = std::make_unique<TestDatabase>(QStringLiteral("fila_privado"), TestDatabase::Conteudo::Esquema,
                                             m_servidor.get());
    QVERIFY2(m_banco->ok(), qPrintable(m_banco->erro()));
}

void TstFila::init()
{
    m_banco = std::make_unique<TestDatabase>(QStringLiteral("fila"));
    QVERIFY2(m_banco->ok(), qPrintable(m_banco->erro()));
}

void TstFila::cleanup()
{
    m_banco.reset();
}

void TstFila::reservaDisputada_data()
{
    QTest::addColumn<QString>("entre");     // what happens to the rows between B's read and B's claim
    QTest::addColumn<int>("deB");           // rows B holds after its claim
    QTest::addColumn<QString>("remetente"); // holder of the rows in the end

    QTest::newRow("A claims them") << QStringLiteral("A") << 0 << QStringLiteral("A");
    QTest::newRow("A claims them, its lease ends")
        << QStringLiteral("A;UPDATE MensagensTokenReservas SET Validade = UTC_TIMESTAMP(3) - INTERVAL 1 SECOND") << 5
        << QStringLiteral("B");
    QTest::newRow("A sends them")
        << QStringLiteral(
               "A;UPDATE MensagensTokenReservas SET Desfecho = 'E', Validade = UTC_TIMESTAMP(3) - INTERVAL 1 SECOND")
        << 0 << QStringLiteral("A");
    QTest::newRow("A is refused, the retry waits")
        << QStringLiteral("A;UPDATE MensagensTokenReservas SET Remetente = NULL, Validade = NULL, "
                          "ProximaTentativa = UTC_TIMESTAMP(3) + INTERVAL 1 HOUR")
        << 0 << QString();
    QTest::newRow("nothing") << QString() << 5 << QStringLiteral("B");
}

// Two senders read the same free rows, then claim them one after the other: the second claim
// takes only rows that are still free as it writes.
void TstFila::reservaDisputada()
{
    QFETCH(QString, entre);
    QFETCH(int, deB);
    QFETCH(QString, remetente);
    QCOMPARE(enfileirar(*m_banco, 5), QString());
    QString erro;
    QVERIFY2(Conexao::abrir(m_banco->configuracao(), &erro, QStringLiteral("remetenteB")), qPrintable(erro));
    {
        Fila::Reservas a(QStringLiteral("A"), QStringLiteral("maquina-a"));
        Fila::Reservas b(QStringLiteral("B"), QStringLiteral("maquina-b"), QStringLiteral("remetenteB"));
        const QList<Fila::Candidata> lidas = b.candidatas(5);
        QList<int> ids;
        for (const Fila::Candidata &c : lidas)
            ids << c.id;
        QCOMPARE(ids, QList<int>({2, 5, 1, 4, 3})); // priority 10, then 1, then 0
        for (const QString &passo : entre.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            if (passo == QLatin1String("A"))
                QCOMPARE(a.reservar(5, 300).size(), 5);
            else
                QCOMPARE(m_banco->executar(passo), QString());
        }
        b.tomar(lidas, 300);
        QCOMPARE(b.minhas().size(), deB);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("remetenteB"));
    QSqlQuery q(m_banco->db());
    QVERIFY(q.exec(QStringLiteral("SELECT DISTINCT COALESCE(Remetente, '') FROM MensagensTokenReservas")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), remetente);
    QVERIFY(!q.next());
}

void TstFila::numeroDoLoteDisputado_data()
{
    QTest::addColumn<QStringList>("entre"); // what happens between B's read and B's claim
    QTest::addColumn<QList<int>>("deB");    // rows B holds after its claim

    // Rows 1 and 3 of the lot go to one number: whoever has one of them has the other.
    QTest::newRow("A takes row 1") << QStringList{"A"} << QList<int>{2, 4};
    QTest::newRow("A sent row 1") << QStringList{"A", "enviada"} << QList<int>{2, 4};
    QTest::newRow("A gone: its lease and its presence ended")
        << QStringList{"A", "UPDATE MensagensTokenReservas SET Validade = UTC_TIMESTAMP(3) - INTERVAL 1 SECOND",
                       "UPDATE MensagensTokenRemetentes SET Validade = UTC_TIMESTAMP(3) - INTERVAL 1 SECOND"}
        << QList<int>{1, 2, 3, 4};
    QTest::newRow("A gave its rows back") << QStringList{"A", "devolveu"} << QList<int>{1, 2, 3, 4};
    QTest::newRow("nothing") << QStringList{} << QList<int>{1, 2, 3, 4};
}

// Two modems' senders read the same free rows of a lot in which one number comes twice, then
// claim one after the other: the second never takes a row of a number the first holds while
// the first is present, and takes it once the first is gone or gave it back.
void TstFila::numeroDoLoteDisputado()
{
    QFETCH(QStringList, entre);
    QFETCH(QList<int>, deB);
    for (const char *n : {"(86)99000-0001", "(86)99000-0002", "(86)99000-0001", "(86)99000-0004"})
        QCOMPARE(m_banco->executar(QStringLiteral("INSERT INTO MensagensToken (telefone, Mensagem, Usuario, "
                                                  "CodUsuario, Prioridade) VALUES (?, 'Reuniao de pais', 'ESCOLA', '7', 0)"),
                                   {QLatin1String(n)}),
                 QString());
    QString erro;
    QVERIFY2(Conexao::abrir(m_banco->configuracao(), &erro, QStringLiteral("remetenteB")), qPrintable(erro));
    {
        Fila::Reservas a(QStringLiteral("A"), QStringLiteral("maquina-a"));
        Fila::Reservas b(QStringLiteral("B"), QStringLiteral("maquina-b"), QStringLiteral("remetenteB"));
        a.definirNumerosPorRemetente(true);
        b.definirNumerosPorRemetente(true);
        const QList<Fila::Candidata> deA = a.candidatas(1);
        const QList<Fila::Candidata> lidas = b.candidatas(4);
        QCOMPARE(lidas.size(), 4);
        for (const QString &passo : std::as_const(entre)) {
            if (passo == QLatin1String("A")) {
                a.tomar(deA, 300);
                QCOMPARE(a.minhas().size(), 1);
            } else if (passo == QLatin1String("enviada")) {
                QCOMPARE(a.registrarEnvio(a.minhas().constFirst(), QStringLiteral("1")),
                         Fila::Reservas::Registro::Registrada);
            } else if (passo == QLatin1String("devolveu")) {
                QCOMPARE(a.liberar(), 1);
            } else {
                QCOMPARE(m_banco->executar(passo), QString());
            }
        }
        b.tomar(lidas, 300);
        QList<int> ids;
        for (const Fila::Mensagem &m : b.minhas())
            ids << m.id;
        std::sort(ids.begin(), ids.end());
        QCOMPARE(ids, deB);
        // A's next claim takes what B left, its number's other row included, and nothing twice.
        QList<int> deA2;
        for (const Fila::Mensagem &m : a.reservar(4, 300))
            deA2 << m.id;
        QList<int> resto;
        for (int id = 1; id <= 4; ++id)
            if (!deB.contains(id) && !(id == 1 && entre.contains(QStringLiteral("enviada"))))
                resto << id;
        QCOMPARE(deA2, resto);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("remetenteB"));
}

namespace {

// The modem route of a varuno-fila in a thread of the test's own, with its own connection and
// the clock the test moves.
class ModemEmThread : public QThread
{
public:
    ModemEmThread(const TestDatabase &banco, const ModemVirtual &vm, int indice, int porMinuto,
                  const std::atomic<bool> &parar)
        : m_banco(banco), m_vm(vm), m_indice(indice), m_porMinuto(porMinuto), m_parar(parar)
    {
    }
    int status = -1;
    QString erro;
    QStringList log;

protected:
    void run() override
    {
        const QString conexao = QStringLiteral("modem%1").arg(m_indice);
        if (!Conexao::abrir(m_banco.configuracao(), &erro, conexao))
            return;
        {
            TModemSMS modem;
            modem.SetModelo(TModemSMSModelo::modGenerico);
            modem.Device().SetPorta(m_vm.porta());
            Fila::RotaModem rota(modem);
            Fila::Ajustes ajustes;
            ajustes.maquina = QStringLiteral("teste");
            ajustes.umaVez = true;
            ajustes.espera = 50;
            ajustes.esperaBanco = 30;
            ajustes.limites.porMinuto = m_porMinuto;
            Fila::Reservas reservas(QStringLiteral("modem%1:1").arg(m_indice), ajustes.maquina, conexao);
            Fila::Remetente remetente(rota, ajustes, reservas, [this](const QString &linha) { log << linha; });
            status = remetente.executar(m_parar);
            rota.desativar();
        }
        QSqlDatabase::removeDatabase(conexao);
    }

private:
    const TestDatabase &m_banco;
    const ModemVirtual &m_vm;
    int m_indice;
    int m_porMinuto;
    const std::atomic<bool> &m_parar;
};

} // namespace

// Four modems with limits of 1, 2, 3 and 4 SMS a minute share one lot of 40 rows, in which
// four parents' numbers come twice (in the first minute and in the second): each claims no more than its limit lets leave now, so the
// lot leaves in about four minutes of the clock the test moves, in shares that follow the
// limits; every row goes once, and each repeated number through one modem.
void TstFila::quatroModensDividemUmLote()
{
    const QList<int> limites{1, 2, 3, 4};
    const int total = 40;
    QHash<QString, int> repetidos; // digits -> times queued
    for (int i = 1; i <= total; ++i) {
        const int n = i >= 11 && i <= 14 ? i - 10 : i; // rows 11..14 go to the numbers of rows 1..4 again
        QCOMPARE(m_banco->executar(QStringLiteral("INSERT INTO MensagensToken (telefone, Mensagem, Usuario, "
                                                  "CodUsuario, Prioridade) VALUES (?, 'Reuniao de pais', 'ESCOLA', '7', 0)"),
                                   {numero(n)}),
                 QString());
        ++repetidos[digitos(n)];
    }
    std::atomic<qint64> agora{QDateTime::currentMSecsSinceEpoch()};
    Relogio::definirAgora([&agora] { return QDateTime::fromMSecsSinceEpoch(agora.load(), QTimeZone::utc()); });
    const auto relogioReal = qScopeGuard([] { Relogio::definirAgora({}); });
    // SIMs without messages: the replies the senders would keep are not this test's.
    QTemporaryFile vazia;
    QVERIFY(vazia.open());
    std::vector<std::unique_ptr<ModemVirtual>> modems;
    for (qsizetype i = 0; i < limites.size(); ++i) {
        modems.push_back(std::make_unique<ModemVirtual>(
            QStringList{QStringLiteral("--no-echo"), QStringLiteral("--messages"), vazia.fileName()}));
        QVERIFY(modems.back()->pronto());
    }
    std::atomic<bool> parar{false};
    std::vector<std::unique_ptr<ModemEmThread>> remetentes;
    for (qsizetype i = 0; i < limites.size(); ++i) {
        remetentes.push_back(std::make_unique<ModemEmThread>(*m_banco, *modems[i], int(i), limites[i], parar));
        remetentes.back()->start();
    }
    const auto enviadas = [&] {
        int n = 0;
        for (const auto &m : modems)
            n += int(m->enviadas().size());
        return n;
    };
    const auto terminaram = [&] {
        return std::all_of(remetentes.begin(), remetentes.end(), [](const auto &r) { return r->isFinished(); });
    };
    // A minute passes once the modems have sent all their limits let go (ten), or have sent
    // nothing more for a while (the last rows of the lot).
    int minutos = 0;
    while (!terminaram() && minutos < 12) {
        const int antes = enviadas();
        int ultima = antes;
        QElapsedTimer parado;
        parado.start();
        while (!terminaram() && enviadas() - antes < 10 && !parado.hasExpired(3000)) {
            QTest::qWait(20);
            if (const int agoraEnviadas = enviadas(); agoraEnviadas != ultima) {
                ultima = agoraEnviadas;
                parado.start();
            }
        }
        if (terminaram())
            break;
        agora += 60000;
        ++minutos;
    }
    parar = true;
    for (const auto &r : remetentes) {
        QVERIFY(r->wait(60000));
        QVERIFY2(r->status == 0, qPrintable(r->erro + r->log.join(QLatin1Char('\n'))));
    }
    QVERIFY2(minutos <= 4, qPrintable(QStringLiteral("%1 minutos").arg(minutos)));

    QHash<QString, QSet<int>> modemsDoNumero;
    QHash<QString, int> vezes;
    QList<int> partes;
    for (std::size_t i = 0; i < modems.size(); ++i) {
        partes << int(modems[i]->enviadas().size());
        for (const ModemVirtual::Sms &sms : modems[i]->enviadas()) {
            modemsDoNumero[sms.numero].insert(int(i));
            ++vezes[sms.numero];
        }
    }
    // Every row once, and each number as many times as it was queued, through one modem.
    QCOMPARE(enviadas(), total);
    QCOMPARE(vezes, repetidos);
    for (auto it = modemsDoNumero.cbegin(); it != modemsDoNumero.cend(); ++it)
        QVERIFY2(it.value().size() == 1, qPrintable(it.key()));
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT COUNT(DISTINCT id) FROM MensagensTokenEnviadas")).toInt(), total);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensTokenEnviadas")), total);
    // Each minute every modem sent what its limit let go, so each took its limit's share: the
    // rows a repeated number kept for its modem came to it within its own limit.
    QList<int> esperadas;
    for (const int limite : limites)
        esperadas << total * limite / 10;
    QCOMPARE(partes, esperadas);
    // The senders gave everything back as they ended.
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensTokenRemetentes")), 0);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensTokenNumeros")), 0);
}

void TstFila::tresRemetentes_data()
{
    QTest::addColumn<QString>("motor");
    QTest::addColumn<int>("linhas");
    // MyISAM is what the database update leaves; InnoDB must behave the same.
    QTest::newRow("MyISAM") << QStringLiteral("MyISAM") << 3000;
    QTest::newRow("InnoDB") << QStringLiteral("InnoDB") << 900;
}

// Every row is sent by exactly one modem, once, and each sender sends in priority order.
void TstFila::tresRemetentes()
{
    QFETCH(QString, motor);
    QFETCH(int, linhas);
    QCOMPARE(m_banco->executar(QStringLiteral("ALTER TABLE MensagensToken ENGINE=") + motor), QString());
    QCOMPARE(enfileirar(*m_banco, linhas), QString());

    std::vector<std::unique_ptr<ModemVirtual>> modems;
    std::vector<std::unique_ptr<RemetenteFila>> remetentes;
    for (int i = 0; i < 3; ++i) {
        modems.push_back(std::make_unique<ModemVirtual>(QStringList{QStringLiteral("--no-echo")}));
        QVERIFY(modems.back()->pronto());
    }
    for (int i = 0; i < 3; ++i)
        remetentes.push_back(
            std::make_unique<RemetenteFila>(*m_banco, *modems[i], QStringList{QStringLiteral("--uma-vez")}));
    for (auto &r : remetentes)
        QVERIFY2(r->terminar(240000) == 0, qPrintable(r->saida().right(3000)));

    const QHash<QString, int> porNumero = indice(linhas);
    QHash<int, int> vezes;
    for (const auto &m : modems) {
        const QList<int> enviadas = linhasEnviadas(*m, porNumero);
        QVERIFY2(!enviadas.isEmpty(), "every sender takes a share");
        for (qsizetype k = 0; k < enviadas.size(); ++k) {
            ++vezes[enviadas[k]];
            if (k > 0) {
                const int a = enviadas[k - 1], b = enviadas[k];
                QVERIFY2(prioridade(a) > prioridade(b) || (prioridade(a) == prioridade(b) && a < b),
                         qPrintable(QStringLiteral("linha %1 depois de %2").arg(b).arg(a)));
            }
        }
    }
    QCOMPARE(vezes.size(), linhas);
    for (auto it = vezes.cbegin(); it != vezes.cend(); ++it)
        QVERIFY2(it.key() > 0 && it.value() == 1,
                 qPrintable(QStringLiteral("linha %1: %2 vezes").arg(it.key()).arg(it.value())));

    QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 0);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensTokenReservas")), 0);
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT COUNT(DISTINCT id) FROM MensagensTokenEnviadas")).toInt(),
             linhas);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensTokenEnviadas")), linhas);
}

// A sender killed in the middle: the others send its rows once its lease ends. Nothing is
// lost; only the message in the killed sender's hands may go twice.
void TstFila::remetenteMorto()
{
    const int linhas = 300;
    QCOMPARE(enfileirar(*m_banco, linhas), QString());
    // The shortest lease these modem settings allow: a second for the text's answer and one
    // for a late answer to the text before, four times 500 ms for each of the three commands.
    const QHash<QString, QString> curta{{QStringLiteral("VARUNO_FILA_RESERVA"), QStringLiteral("8")},
                                        {QStringLiteral("VARUNO_FILA_ESPERATEXTO"), QStringLiteral("1")}};
    // The killed one is slow, so that it dies holding rows.
    ModemVirtual lento(
        {QStringLiteral("--no-echo"), QStringLiteral("--fault"), QStringLiteral("delay:SMS:40")});
    ModemVirtual a({QStringLiteral("--no-echo")}), b({QStringLiteral("--no-echo")});
    QVERIFY(lento.pronto() && a.pronto() && b.pronto());

    auto vitima = std::make_unique<RemetenteFila>(
        *m_banco, lento, QStringList{QStringLiteral("--lote"), QStringLiteral("20")}, curta);
    QDeadlineTimer prazo(30000);
    while (lento.enviadas().size() < 5 && !prazo.hasExpired())
        QTest::qWait(10);
    QVERIFY(lento.enviadas().size() >= 5);
    ::kill(pid_t(vitima->processo().processId()), SIGKILL);
    vitima->processo().waitForFinished(5000);
    const int seguras = m_banco
                            ->valor(QStringLiteral("SELECT COUNT(*) FROM MensagensTokenReservas "
                                                   "WHERE Remetente IS NOT NULL AND Desfecho IS NULL"))
                            .toInt();
    QVERIFY2(seguras > 0, "the killed sender held rows");

    RemetenteFila r1(*m_banco, a, {QStringLiteral("--uma-vez")}, curta);
    RemetenteFila r2(*m_banco, b, {QStringLiteral("--uma-vez")}, curta);
    QVERIFY2(r1.terminar() == 0, qPrintable(r1.saida()));
    QVERIFY2(r2.terminar() == 0, qPrintable(r2.saida()));

    const QHash<QString, int> porNumero = indice(linhas);
    QHash<int, int> vezes;
    for (const ModemVirtual *m : {&lento, &a, &b})
        for (int l : linhasEnviadas(*m, porNumero))
            ++vezes[l];
    QCOMPARE(vezes.size(), linhas);
    int duplicadas = 0;
    for (auto it = vezes.cbegin(); it != vezes.cend(); ++it) {
        QVERIFY(it.key() > 0 && it.value() <= 2);
        if (it.value() == 2) {
            ++duplicadas;
            // Only the killed sender's last message can be the one sent twice.
            QCOMPARE(linhasEnviadas(lento, porNumero).last(), it.key());
        }
    }
    QVERIFY(duplicadas <= 1);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 0);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensTokenReservas")), 0);
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT COUNT(DISTINCT id) FROM MensagensTokenEnviadas")).toInt(),
             linhas);
}

void TstFila::errosDoModem_data()
{
    QTest::addColumn<QStringList>("falhas"); // faults of the virtual modem, meeting row 2
    QTest::addColumn<QString>("telefone");   // row 2's number
    QTest::addColumn<QString>("texto");      // row 2's text
    QTest::addColumn<bool>("enviada");
    QTest::addColumn<int>("destinatarios"); // AT+CMGS commands for row 2
    QTest::addColumn<QString>("erro");      // in the failure log

    const QString n = numero(2);
    const QString cmgs = QStringLiteral(":AT+CMGS=\"") + digitos(2);
    QTest::newRow("refused every time")
        << QStringList{QStringLiteral("cms-error") + cmgs} << n << QStringLiteral("Aviso") << false << 3
        << QStringLiteral("+CMS ERROR: 500");
    QTest::newRow("refused once") << QStringList{QStringLiteral("cms-error@1") + cmgs} << n
                                  << QStringLiteral("Aviso") << true << 2 << QString();
    QTest::newRow("text refused every time")
        // The texts go in the order rows 1, 2, 3, then row 2's retries.
        << QStringList{QStringLiteral("error@2:SMS"), QStringLiteral("error@4:SMS"),
                       QStringLiteral("error@5:SMS")}
        << n << QStringLiteral("Aviso") << false << 3
        << QStringLiteral("Não foi possível enviar a mensagem de texto.");
    QTest::newRow("too long, no retry") << QStringList() << n << QString(161, QLatin1Char('x')) << false << 0
                                        << QStringLiteral("160 caractes");
    QTest::newRow("no digits, no retry")
        << QStringList() << QStringLiteral("(  )    -    ") << QStringLiteral("Aviso") << false << 0
        << QStringLiteral("não tem dígitos");
}

// A refused row is retried after a growing pause and, after Fila/Tentativas attempts, moves
// to the failure log with the modem's error; the other rows go on.
void TstFila::errosDoModem()
{
    QFETCH(QStringList, falhas);
    QFETCH(QString, telefone);
    QFETCH(QString, texto);
    QFETCH(bool, enviada);
    QFETCH(int, destinatarios);
    QFETCH(QString, erro);
    for (int i = 1; i <= 3; ++i)
        QCOMPARE(m_banco->executar(QStringLiteral("INSERT INTO MensagensToken (telefone, Mensagem, Usuario, "
                                                  "CodUsuario, Prioridade) VALUES (?, ?, 'ESCOLA', '7', 0)"),
                                   {i == 2 ? telefone : numero(i), i == 2 ? texto : QStringLiteral("Aviso")}),
                 QString());
    QStringList opcoes{QStringLiteral("--no-echo")};
    for (const QString &f : falhas)
        opcoes << QStringLiteral("--fault") << f;
    ModemVirtual modem(opcoes);
    QVERIFY(modem.pronto());
    QElapsedTimer relogio;
    relogio.start();
    RemetenteFila r(*m_banco, modem, {QStringLiteral("--uma-vez")},
                    {{QStringLiteral("VARUNO_FILA_TENTATIVAS"), QStringLiteral("3")}});
    QVERIFY2(r.terminar() == 0, qPrintable(r.saida()));

    int vezes = 0;
    for (const QString &c : modem.comandos())
        vezes += c.startsWith(QStringLiteral("AT+CMGS=\"") + digitos(2)) ? 1 : 0;
    QCOMPARE(vezes, destinatarios);
    // Pauses of 1 s, then 2 s, between the three attempts.
    if (destinatarios == 3)
        QVERIFY(relogio.elapsed() >= 3000);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 0);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensTokenReservas")), 0);
    QCOMPARE(
        m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM MensagensTokenEnviadas WHERE id <> 2")).toInt(),
        2);
    QCOMPARE(
        m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM MensagensTokenEnviadas WHERE id = 2")).toInt(),
        enviada ? 1 : 0);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensTokenFalhas")), enviada ? 0 : 1);
    if (!enviada) {
        QSqlQuery q(m_banco->db());
        QVERIFY(q.exec(QStringLiteral(
                    "SELECT id, telefone, Mensagem, Tentativas, UltimoErro FROM MensagensTokenFalhas")) &&
                q.next());
        QCOMPARE(q.value(0).toInt(), 2);
        QCOMPARE(q.value(1).toString(), telefone);
        QCOMPARE(q.value(2).toString(), texto);
        QCOMPARE(q.value(3).toInt(), std::max(destinatarios, 1));
        QVERIFY2(q.value(4).toString().contains(erro), qPrintable(q.value(4).toString()));
    }
}

void TstFila::modemMudoLiberaReservas_data()
{
    QTest::addColumn<QString>("falha"); // of the virtual modem
    QTest::addColumn<QString>("linha"); // in the sender's log
    QTest::newRow("mudo") << "silent:AT" << "modem sem resposta: Erro de comunicação 9997";
    QTest::newRow("fora de linha") << "error:AT" << "modem recusou: SMS não está em linha.";
    QTest::newRow("modo texto recusado")
        << "cme-error:AT+CMGF:3" << "modem recusou: Não foi possível inicializar o envio da mensagem. / +CME ERROR: 3";
}

// A modem that stops answering, or refuses to start a send: the sender gives its rows back
// untouched (no attempt counted) instead of failing them one after another.
void TstFila::modemMudoLiberaReservas()
{
    QFETCH(QString, falha);
    QFETCH(QString, linha);
    QCOMPARE(enfileirar(*m_banco, 30), QString());
    ModemVirtual mudo({QStringLiteral("--no-echo"), QStringLiteral("--fault"), falha});
    QVERIFY(mudo.pronto());
    RemetenteFila r(*m_banco, mudo, {QStringLiteral("--uma-vez")});
    QCOMPARE(r.terminar(), 1);
    QVERIFY2(r.saida().contains(QStringLiteral("reservas liberadas")), qPrintable(r.saida()));
    QVERIFY2(r.saida().contains(linha), qPrintable(r.saida()));
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 30);
    QCOMPARE(
        m_banco
            ->valor(QStringLiteral("SELECT COUNT(*) FROM MensagensTokenReservas WHERE Remetente IS NOT NULL "
                                   "OR Tentativas > 0 OR Desfecho IS NOT NULL"))
            .toInt(),
        0);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensTokenFalhas")), 0);

    // Another sender on a modem that answers takes them at once.
    ModemVirtual bom({QStringLiteral("--no-echo")});
    QVERIFY(bom.pronto());
    RemetenteFila outro(*m_banco, bom, {QStringLiteral("--uma-vez")});
    QVERIFY2(outro.terminar() == 0, qPrintable(outro.saida()));
    QCOMPARE(bom.enviadas().size(), 30);
}

// SIGTERM: the message in hand is finished and recorded, the other rows go back at once, the
// summary is printed; each message's line shows only the number's last four digits.
void TstFila::sigtermTerminaAMensagem()
{
    QCOMPARE(enfileirar(*m_banco, 20), QString());
    ModemVirtual lento(
        {QStringLiteral("--no-echo"), QStringLiteral("--fault"), QStringLiteral("delay:SMS:300")});
    QVERIFY(lento.pronto());
    RemetenteFila r(*m_banco, lento);
    QDeadlineTimer prazo(30000);
    // The SMS is recorded before the modem answers: the sender is inside the message then.
    while (lento.enviadas().isEmpty() && !prazo.hasExpired())
        QTest::qWait(10);
    QVERIFY(!lento.enviadas().isEmpty());
    r.processo().terminate();
    QCOMPARE(r.terminar(10000), 0);

    const QString saida = r.saida();
    QVERIFY2(saida.contains(QStringLiteral("Resumo: %1 enviadas").arg(lento.enviadas().size())),
             qPrintable(saida));
    const QHash<QString, int> porNumero = indice(20);
    for (int linha : linhasEnviadas(lento, porNumero)) {
        QVERIFY2(saida.contains(QStringLiteral(" %1 ****%2 enviada").arg(linha).arg(digitos(linha).right(4))),
                 qPrintable(saida));
        QVERIFY(!saida.contains(digitos(linha)));
    }
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensTokenEnviadas")), int(lento.enviadas().size()));
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 20 - int(lento.enviadas().size()));
    QCOMPARE(
        m_banco
            ->valor(QStringLiteral("SELECT COUNT(*) FROM MensagensTokenReservas WHERE Remetente IS NOT NULL "
                                   "AND Desfecho IS NULL"))
            .toInt(),
        0);
}

// What the program's queue route puts in (one message, a lot) is what the modem sends: the
// number's digits and the text as queued.
void TstFila::filaDoPrograma()
{
    sessao() = Sessao{
        QStringLiteral("FILA"), QStringLiteral("3"), QStringLiteral("N"), QStringLiteral("estacao"), {}};
    const QString individual = QStringLiteral("Reunião às 19h\r\nTraga o caderno");
    const QString lote = QStringLiteral("Atenção: não haverá aula amanhã");
    Despacho::EnfileirarMensagem(QStringLiteral("(88)9912-3456"), individual, Despacho::PrioridadeIndividual);
    const Despacho::ResultadoFila r =
        Despacho::EnfileirarLote({QStringLiteral("(86)9911-0001"), QStringLiteral("(86)9911-0002")}, lote,
                                 Despacho::PrioridadeArquivo);
    QCOMPARE(r.inseridas, 2);

    ModemVirtual modem({QStringLiteral("--no-echo")});
    QVERIFY(modem.pronto());
    RemetenteFila rem(*m_banco, modem, {QStringLiteral("--uma-vez")});
    QVERIFY2(rem.terminar() == 0, qPrintable(rem.saida()));

    const QList<ModemVirtual::Sms> sms = modem.enviadas();
    QCOMPARE(sms.size(), 3);
    // The lot first: its priority is higher.
    // Queued with the ninth digit the stored numbers lacked.
    QCOMPARE(sms[0].numero, QStringLiteral("86999110001"));
    QCOMPARE(sms[1].numero, QStringLiteral("86999110002"));
    QCOMPARE(sms[2].numero, QStringLiteral("88999123456"));
    QCOMPARE(sms[0].texto, Windows1252::paraBytes(QStringLiteral("Atencao: nao havera aula amanha")));
    QCOMPARE(sms[2].texto, Windows1252::paraBytes(QStringLiteral("Reuniao as 19h\r\nTraga o caderno")));

    QSqlQuery q(m_banco->db());
    QVERIFY(q.exec(
        QStringLiteral("SELECT telefone, Mensagem, Usuario, CodUsuario, Prioridade, Referencia, Maquina "
                       "FROM MensagensTokenEnviadas ORDER BY id")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("(88)99912-3456"));
    QCOMPARE(q.value(1).toString(), QStringLiteral("Reuniao as 19h\r\nTraga o caderno"));
    QCOMPARE(q.value(2).toString(), QStringLiteral("FILA"));
    QCOMPARE(q.value(3).toString(), QStringLiteral("3"));
    QCOMPARE(q.value(4).toInt(), 0);
    QCOMPARE(q.value(5).toString(), sms[2].referencia);
    QVERIFY(!q.value(6).toString().isEmpty());
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensTokenEnviadas")), 3);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 0);
}

// The program's items "Na fila" follow their rows: sent ones become "Enviado" and then, by the
// modem's reports, "Entregue" or "Não entregue"; a row given up makes its item "Falhou". A row
// queued by another program has no item and is sent all the same.
void TstFila::itensDoHistorico()
{
    sessao() = Sessao{
        QStringLiteral("FILA"), QStringLiteral("3"), QStringLiteral("N"), QStringLiteral("estacao"), {}};
    const QStringList telefones{QStringLiteral("(86)99911-0001"), QStringLiteral("(86)99911-0002"),
                                QStringLiteral("(86)99911-0003")};
    const LotePreparado lote = Despacho::PrepararLote(telefones, QStringLiteral("Aviso"));
    const Despacho::ResultadoFila fila = Despacho::EnfileirarLote(lote, Despacho::PrioridadeArquivo);
    const int cabecalho = Historico::RegistrarLoteNaFila(lote, fila.ids, fila.conteudos);
    QCOMPARE(m_banco->executar(QStringLiteral("INSERT INTO MensagensToken (telefone, Mensagem, Usuario, CodUsuario, "
                                              "Prioridade) VALUES ('(86)99911-0009', 'Outro', 'X', '1', 0)")),
             QString());

    ModemVirtual modem({QStringLiteral("--report-delay"), QStringLiteral("0"), QStringLiteral("--report-fail"),
                        QStringLiteral("86999110003"), QStringLiteral("--fault"),
                        QStringLiteral("cms-error:AT+CMGS=\"86999110002:38")});
    QVERIFY(modem.pronto());
    RemetenteFila rem(*m_banco, modem, {QStringLiteral("--uma-vez")},
                      {{QStringLiteral("VARUNO_FILA_TENTATIVAS"), QStringLiteral("1")}});
    QVERIFY2(rem.terminar() == 0, qPrintable(rem.saida()));
    QCOMPARE(modem.enviadas().size(), 3);

    QSqlQuery q(m_banco->db());
    QVERIFY(q.exec(QStringLiteral("SELECT status FROM cadhistoricomensagemitens WHERE codmensagem = %1 "
                                  "ORDER BY codmensagemitem")
                       .arg(cabecalho)));
    QStringList estados;
    while (q.next())
        estados << q.value(0).toString();
    QCOMPARE(estados, (QStringList{Historico::Texto(Historico::EstadoItem::Entregue), Historico::Texto(Historico::EstadoItem::Falhou), Historico::Texto(Historico::EstadoItem::NaoEntregue)}));
    QVERIFY(m_banco->valor(QStringLiteral("SELECT motivo FROM cadhistoricomensagemenvio WHERE motivo IS NOT NULL"))
                .toString()
                .contains(QStringLiteral("+CMS ERROR: 38")));
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT GROUP_CONCAT(Situacao ORDER BY codenvio) FROM RelatoriosMensagensToken"))
                 .toString(),
             QStringLiteral("Entregue,Não entregue,Entregue"));
}

// School A's lot is delivered, the queue is emptied (TRUNCATE) and school B's lot takes the
// same ids: B's history is written, its rows reach its items only, and neither the modem's
// nor the gateway's reports of B's rows touch A's items. The gateway's words outside
// Latin-1 are kept as the column holds them, with the report's status.
void TstFila::idsReusadosPorOutraEscola()
{
    const QStringList telefones{QStringLiteral("(86)99911-0001"), QStringLiteral("(86)99911-0002"),
                                QStringLiteral("(86)99911-0003")};
    QList<int> cabecalhos;
    for (const char *escola : {"ESCOLAA", "ESCOLAB"}) {
        sessao() = Sessao{QString::fromLatin1(escola), QStringLiteral("3"), QStringLiteral("N"),
                          QStringLiteral("estacao"), {}};
        const LotePreparado lote = Despacho::PrepararLote(telefones, QStringLiteral("Aviso"));
        const Despacho::ResultadoFila fila = Despacho::EnfileirarLote(lote, Despacho::PrioridadeArquivo);
        QCOMPARE(fila.ids, (QList<qlonglong>{1, 2, 3}));
        cabecalhos << Historico::RegistrarLoteNaFila(lote, fila.ids, fila.conteudos);
        // School B's modem fails the second number; A's delivered all three.
        ModemVirtual modem({QStringLiteral("--report-delay"), QStringLiteral("0"), QStringLiteral("--report-fail"),
                            cabecalhos.size() == 2 ? QStringLiteral("86999110002") : QStringLiteral("0")});
        QVERIFY(modem.pronto());
        RemetenteFila rem(*m_banco, modem, {QStringLiteral("--uma-vez")});
        QVERIFY2(rem.terminar() == 0, qPrintable(rem.saida()));
        QCOMPARE(m_banco->executar(QStringLiteral("TRUNCATE TABLE MensagensToken")), QString());
    }
    const auto estados = [&](int cabecalho) {
        QSqlQuery q(m_banco->db());
        q.exec(QStringLiteral("SELECT status FROM cadhistoricomensagemitens WHERE codmensagem = %1 "
                              "ORDER BY codmensagemitem")
                   .arg(cabecalho));
        QStringList lista;
        while (q.next())
            lista << q.value(0).toString();
        return lista;
    };
    const QString ok = Historico::Texto(Historico::EstadoItem::Entregue);
    const QString nao = Historico::Texto(Historico::EstadoItem::NaoEntregue);
    QCOMPARE(estados(cabecalhos[0]), (QStringList{ok, ok, ok}));
    QCOMPARE(estados(cabecalhos[1]), (QStringList{ok, nao, ok}));

    // The gateway reports row 3 not delivered, in words of the SMS centre outside Latin-1.
    Fila::Relatorio r;
    r.id = 3;
    r.status = 2;
    r.hora = QDateTime::currentDateTimeUtc();
    r.resposta = QStringLiteral("NACK/你好 😀 ação");
    QVERIFY(Fila::aplicarRelatorio(Conexao::Nome, r));
    QCOMPARE(estados(cabecalhos[0]), (QStringList{ok, ok, ok}));
    QCOMPARE(estados(cabecalhos[1]), (QStringList{ok, nao, nao}));
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT CONCAT(Relatorio, ' ', RelatorioResposta) FROM "
                                           "MensagensTokenEnviadas WHERE id = 3 AND Usuario = 'ESCOLAB'"))
                 .toString(),
             QStringLiteral("2 NACK/?? ? ação"));
    // A report of a row nobody sent waits for its send.
    r.id = 9;
    QVERIFY(!Fila::aplicarRelatorio(Conexao::Nome, r));
}

// The server stops for a few seconds under four running senders: each opens its connection
// again once the server is back and the four drain the queue, each row once (at most each
// sender's message in hand twice).
void TstFila::servidorReiniciadoSobRemetentes()
{
    usarServidorPrivado();
    if (QTest::currentTestFailed())
        return;
    const int linhas = 400;
    QCOMPARE(enfileirar(*m_banco, linhas), QString());
    std::vector<std::unique_ptr<ModemVirtual>> modems;
    std::vector<std::unique_ptr<RemetenteFila>> remetentes;
    for (int i = 0; i < 4; ++i) {
        modems.push_back(std::make_unique<ModemVirtual>(
            QStringList{QStringLiteral("--no-echo"), QStringLiteral("--fault"), QStringLiteral("delay:SMS:100")}));
        QVERIFY(modems.back()->pronto());
    }
    for (auto &m : modems)
        remetentes.push_back(std::make_unique<RemetenteFila>(*m_banco, *m));
    const auto enviadas = [&] {
        qsizetype n = 0;
        for (const auto &m : modems)
            n += m->enviadas().size();
        return n;
    };
    QVERIFY(aguardar([&] { return enviadas() >= 40; }, 60000));
    QVERIFY2(m_servidor->parar(), qPrintable(m_servidor->erro()));
    QTest::qWait(4000);
    QList<qsizetype> naVolta;
    for (const auto &m : modems)
        naVolta << m->enviadas().size();
    QVERIFY2(m_servidor->iniciar(), qPrintable(m_servidor->erro()));

    const bool esvaziou = aguardar(
        [&] {
            return m_servidor->valor(QStringLiteral("SELECT COUNT(*) FROM MensagensToken"), m_banco->nome()) ==
                   QVariant(0);
        },
        120000);
    QString saidas;
    for (auto &r : remetentes) {
        r->processo().terminate();
        QCOMPARE(r->terminar(30000), 0);
        saidas += r->saida().right(1500);
    }
    QVERIFY2(esvaziou, qPrintable(saidas));
    // Every sender went on after the restart.
    for (std::size_t i = 0; i < modems.size(); ++i)
        QVERIFY2(modems[i]->enviadas().size() > naVolta[int(i)], qPrintable(remetentes[i]->saida().right(1500)));

    std::vector<const ModemVirtual *> todos;
    for (const auto &m : modems)
        todos.push_back(m.get());
    const QHash<int, int> vezes = vezesPorLinha(todos, linhas);
    QCOMPARE(vezes.size(), linhas);
    int duplicadas = 0;
    for (auto it = vezes.cbegin(); it != vezes.cend(); ++it) {
        QVERIFY(it.key() > 0 && it.value() <= 2);
        duplicadas += it.value() - 1;
    }
    QVERIFY(duplicadas <= 4);
    QCOMPARE(
        m_servidor->valor(QStringLiteral("SELECT COUNT(DISTINCT id) FROM MensagensTokenEnviadas"), m_banco->nome())
            .toInt(),
        linhas);
}

// A single run gives up on a database that stays away (Fila/EsperaBanco) with status 1, its
// log saying why.
void TstFila::umaVezDesisteDoBancoAusente()
{
    usarServidorPrivado();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(enfileirar(*m_banco, 100), QString());
    ModemVirtual modem({QStringLiteral("--no-echo"), QStringLiteral("--fault"), QStringLiteral("delay:SMS:100")});
    QVERIFY(modem.pronto());
    RemetenteFila r(*m_banco, modem, {QStringLiteral("--uma-vez")},
                    {{QStringLiteral("VARUNO_FILA_ESPERABANCO"), QStringLiteral("3")}});
    QVERIFY(aguardar([&] { return modem.enviadas().size() >= 5; }, 30000));
    QVERIFY2(m_servidor->parar(), qPrintable(m_servidor->erro()));
    const int status = r.terminar(60000);
    QVERIFY2(m_servidor->iniciar(), qPrintable(m_servidor->erro()));
    QVERIFY2(status == 1, qPrintable(r.saida()));
    QVERIFY2(r.saida().contains(QStringLiteral("banco: A conexão com o banco de dados caiu")), qPrintable(r.saida()));
}

void TstFila::textoRespondidoTarde_data()
{
    QTest::addColumn<QString>("esperaTexto"); // Fila/EsperaTexto, seconds
    QTest::addColumn<QString>("repetir");     // Fila/RepetirIncertas
    QTest::addColumn<int>("vezes");           // SMS of the late row
    QTest::addColumn<bool>("falhou");         // the late row is in the failure log

    // The modem answers the first text after 1.5 s.
    QTest::newRow("within the text's wait") << QStringLiteral("10") << QStringLiteral("N") << 1 << false;
    QTest::newRow("after the wait") << QStringLiteral("1") << QStringLiteral("N") << 1 << true;
    QTest::newRow("after the wait, retry asked") << QStringLiteral("1") << QStringLiteral("S") << 2 << false;
}

// A modem that answers a text late: within the text's own wait it is an ordinary send; past
// it the row is uncertain and never sent again on its own (unless the installation asks), and
// the other rows go out once each.
void TstFila::textoRespondidoTarde()
{
    QFETCH(QString, esperaTexto);
    QFETCH(QString, repetir);
    QFETCH(int, vezes);
    QFETCH(bool, falhou);
    const int linhas = 5;
    const int tardia = 2; // the highest priority: the first text
    QCOMPARE(enfileirar(*m_banco, linhas), QString());
    ModemVirtual modem(
        {QStringLiteral("--no-echo"), QStringLiteral("--fault"), QStringLiteral("delay@1:SMS:1500")});
    QVERIFY(modem.pronto());
    RemetenteFila r(*m_banco, modem, {QStringLiteral("--uma-vez")},
                    {{QStringLiteral("VARUNO_FILA_ESPERATEXTO"), esperaTexto},
                     {QStringLiteral("VARUNO_FILA_REPETIRINCERTAS"), repetir}});
    QVERIFY2(r.terminar() == 0, qPrintable(r.saida()));

    const QHash<int, int> enviadas = vezesPorLinha({&modem}, linhas);
    QCOMPARE(enviadas.size(), linhas);
    for (auto it = enviadas.cbegin(); it != enviadas.cend(); ++it)
        QCOMPARE(it.value(), it.key() == tardia ? vezes : 1);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 0);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensTokenReservas")), 0);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensTokenEnviadas")), falhou ? linhas - 1 : linhas);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensTokenFalhas")), falhou ? 1 : 0);
    if (falhou) {
        QCOMPARE(m_banco->valor(QStringLiteral("SELECT id FROM MensagensTokenFalhas")).toInt(), tardia);
        const QString erro = m_banco->valor(QStringLiteral("SELECT UltimoErro FROM MensagensTokenFalhas")).toString();
        QVERIFY2(erro.startsWith(QStringLiteral("resultado incerto: a operadora pode ter entregue")), qPrintable(erro));
    }
}

void TstFila::filaTruncadaERecheada_data()
{
    QTest::addColumn<QString>("motor");
    QTest::newRow("MyISAM") << QStringLiteral("MyISAM");
    QTest::newRow("InnoDB") << QStringLiteral("InnoDB");
}

// The queue is emptied (TRUNCATE) while a sender holds its rows, and refilled: the new rows
// take the old ids. No cancelled row goes out (but the one in hand), every new row goes out
// once and is in the sent log with its own text.
void TstFila::filaTruncadaERecheada()
{
    QFETCH(QString, motor);
    QCOMPARE(m_banco->executar(QStringLiteral("ALTER TABLE MensagensToken ENGINE=") + motor), QString());
    QCOMPARE(enfileirar(*m_banco, 20), QString());
    ModemVirtual lento({QStringLiteral("--no-echo"), QStringLiteral("--fault"), QStringLiteral("delay:SMS:300")});
    ModemVirtual rapido({QStringLiteral("--no-echo")});
    QVERIFY(lento.pronto() && rapido.pronto());
    RemetenteFila a(*m_banco, lento, {QStringLiteral("--lote"), QStringLiteral("20")});
    QVERIFY(aguardar([&] { return lento.enviadas().size() >= 3; }, 30000));
    QCOMPARE(m_banco->executar(QStringLiteral("TRUNCATE TABLE MensagensToken")), QString());
    const qsizetype antes = lento.enviadas().size();
    QCOMPARE(enfileirar(*m_banco, 30, 101, QStringLiteral("Novo")), QString());
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT MIN(id) FROM MensagensToken")).toInt(), 1);

    RemetenteFila b(*m_banco, rapido, {QStringLiteral("--uma-vez")});
    QVERIFY2(b.terminar() == 0, qPrintable(b.saida()));
    QVERIFY(aguardar([&] { return m_banco->contar(QStringLiteral("MensagensToken")) == 0; }, 60000));
    a.processo().terminate();
    QCOMPARE(a.terminar(20000), 0);

    const QHash<QString, int> porNumero = indice(130);
    int velhasDepois = 0;
    const QList<int> doLento = linhasEnviadas(lento, porNumero);
    for (qsizetype k = antes; k < doLento.size(); ++k)
        velhasDepois += doLento[k] <= 20 ? 1 : 0;
    QVERIFY2(velhasDepois <= 1, qPrintable(a.saida()));
    const QHash<int, int> vezes = vezesPorLinha({&lento, &rapido}, 130);
    for (int i = 101; i <= 130; ++i)
        QVERIFY2(vezes.value(i) == 1, qPrintable(QStringLiteral("linha %1: %2 vezes").arg(i).arg(vezes.value(i))));
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM MensagensTokenEnviadas WHERE Mensagem LIKE 'Novo%'"))
                 .toInt(),
             30);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensTokenReservas")), 0);
}

// A SIM that refuses every text beside three healthy modems: its refusals are blamed on it,
// its rows go back uncounted, and the healthy modems send every row once; none reaches the
// failure log.
void TstFila::chipQueRecusaTudo()
{
    const int linhas = 200;
    QCOMPARE(enfileirar(*m_banco, linhas), QString());
    ModemVirtual recusa({QStringLiteral("--no-echo"), QStringLiteral("--fault"), QStringLiteral("cms-error:SMS")});
    QVERIFY(recusa.pronto());
    RemetenteFila r(*m_banco, recusa, {QStringLiteral("--uma-vez")});
    QVERIFY(aguardar(
        [&] { return !recusa.comandos().filter(QRegularExpression(QStringLiteral("^SMS "))).isEmpty(); }, 30000));
    std::vector<std::unique_ptr<ModemVirtual>> bons;
    std::vector<std::unique_ptr<RemetenteFila>> remetentes;
    for (int i = 0; i < 3; ++i) {
        bons.push_back(std::make_unique<ModemVirtual>(
            QStringList{QStringLiteral("--no-echo"), QStringLiteral("--fault"), QStringLiteral("delay:SMS:20")}));
        QVERIFY(bons.back()->pronto());
        remetentes.push_back(
            std::make_unique<RemetenteFila>(*m_banco, *bons.back(), QStringList{QStringLiteral("--uma-vez")}));
    }
    QVERIFY2(r.terminar() == 1, qPrintable(r.saida()));
    QVERIFY2(r.saida().contains(QStringLiteral("o modem recusou 3 mensagens seguidas")), qPrintable(r.saida()));
    for (auto &rem : remetentes)
        QVERIFY2(rem->terminar() == 0, qPrintable(rem->saida()));

    std::vector<const ModemVirtual *> todos{&recusa};
    for (const auto &m : bons)
        todos.push_back(m.get());
    const QHash<int, int> vezes = vezesPorLinha(todos, linhas);
    QCOMPARE(vezes.size(), linhas);
    for (auto it = vezes.cbegin(); it != vezes.cend(); ++it)
        QCOMPARE(it.value(), 1);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensTokenFalhas")), 0);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 0);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensTokenReservas")), 0);
}

// The queue turns from InnoDB into MyISAM (the program's database update) while two senders
// run, and a third starts after: the queue drains, each row once.
void TstFila::motorTrocadoDuranteOEnvio()
{
    const int linhas = 600;
    QCOMPARE(m_banco->executar(QStringLiteral("ALTER TABLE MensagensToken ENGINE=InnoDB")), QString());
    QCOMPARE(enfileirar(*m_banco, linhas), QString());
    std::vector<std::unique_ptr<ModemVirtual>> modems;
    for (int i = 0; i < 3; ++i) {
        modems.push_back(std::make_unique<ModemVirtual>(
            QStringList{QStringLiteral("--no-echo"), QStringLiteral("--fault"), QStringLiteral("delay:SMS:20")}));
        QVERIFY(modems.back()->pronto());
    }
    RemetenteFila a(*m_banco, *modems[0], {QStringLiteral("--uma-vez")});
    RemetenteFila b(*m_banco, *modems[1], {QStringLiteral("--uma-vez")});
    QVERIFY(aguardar([&] { return modems[0]->enviadas().size() + modems[1]->enviadas().size() >= 100; }, 60000));
    QCOMPARE(m_banco->executar(QStringLiteral("ALTER TABLE MensagensToken ENGINE=MyISAM")), QString());
    RemetenteFila c(*m_banco, *modems[2], {QStringLiteral("--uma-vez")});
    for (RemetenteFila *r : {&a, &b, &c})
        QVERIFY2(r->terminar() == 0, qPrintable(r->saida()));

    const QHash<int, int> vezes = vezesPorLinha({modems[0].get(), modems[1].get(), modems[2].get()}, linhas);
    QCOMPARE(vezes.size(), linhas);
    for (auto it = vezes.cbegin(); it != vezes.cend(); ++it)
        QCOMPARE(it.value(), 1);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 0);
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT COUNT(DISTINCT id) FROM MensagensTokenEnviadas")).toInt(), linhas);
}

// The server's time zone changes while a sender holds rows: a sender started after it (its
// session in the new zone) does not take them for expired.
void TstFila::fusoHorarioDoServidorMudado()
{
    usarServidorPrivado();
    if (QTest::currentTestFailed())
        return;
    const int linhas = 20;
    QCOMPARE(enfileirar(*m_banco, linhas), QString());
    ModemVirtual lento({QStringLiteral("--no-echo"), QStringLiteral("--fault"), QStringLiteral("delay:SMS:300")});
    ModemVirtual outro({QStringLiteral("--no-echo")});
    QVERIFY(lento.pronto() && outro.pronto());
    RemetenteFila a(*m_banco, lento, {QStringLiteral("--lote"), QStringLiteral("20")});
    QVERIFY(aguardar([&] { return !lento.enviadas().isEmpty(); }, 30000));
    QCOMPARE(m_servidor->executar(QStringLiteral("SET GLOBAL time_zone = '+10:00'")), QString());
    RemetenteFila b(*m_banco, outro, {QStringLiteral("--uma-vez")});
    const int status = b.terminar();
    QCOMPARE(m_servidor->executar(QStringLiteral("SET GLOBAL time_zone = 'SYSTEM'")), QString());
    QVERIFY2(status == 0, qPrintable(b.saida()));
    a.processo().terminate();
    QCOMPARE(a.terminar(20000), 0);

    QVERIFY2(outro.enviadas().isEmpty(), qPrintable(b.saida()));
    const QHash<int, int> vezes = vezesPorLinha({&lento, &outro}, linhas);
    QCOMPARE(vezes.size(), linhas);
    for (auto it = vezes.cbegin(); it != vezes.cend(); ++it)
        QCOMPARE(it.value(), 1);
}

// A commit whose answer was lost: another sender finishes the row meanwhile (queue row and
// claim gone); the write tried again finds this sender's own row in the sent log and counts
// it as its own, without a second log row.
void TstFila::confirmacaoPerdidaAchaOProprioEnvio()
{
    QCOMPARE(enfileirar(*m_banco, 3), QString());
    QString erro;
    QVERIFY2(Conexao::abrir(m_banco->configuracao(), &erro, QStringLiteral("remetenteB")), qPrintable(erro));
    {
        Fila::Reservas a(QStringLiteral("A"), QStringLiteral("maquina-a"));
        Fila::Reservas b(QStringLiteral("B"), QStringLiteral("maquina-b"), QStringLiteral("remetenteB"));
        const QList<Fila::Mensagem> lote = a.reservar(3, 300);
        QCOMPARE(lote.size(), 3);
        const Fila::Mensagem m = lote.first();
        QCOMPARE(a.registrarEnvio(m, QStringLiteral("7")), Fila::Reservas::Registro::Registrada);
        b.concluirPendentes();
        QCOMPARE(m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM MensagensTokenReservas WHERE id = ?"), {m.id})
                     .toInt(),
                 0);
        QCOMPARE(a.registrarEnvio(m, QStringLiteral("7")), Fila::Reservas::Registro::Registrada);
        // Another sender that sent the same row is told so.
        const Fila::Mensagem n = lote.at(1);
        QCOMPARE(a.registrarEnvio(n, QStringLiteral("8")), Fila::Reservas::Registro::Registrada);
        QCOMPARE(b.registrarEnvio(n, QStringLiteral("9")), Fila::Reservas::Registro::OutroRemetente);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("remetenteB"));
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM MensagensTokenEnviadas WHERE Remetente = 'A'")).toInt(),
             2);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensTokenEnviadas")), 3);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 1);
}

// The outcomes of a group of sent rows are written together, and each row still gets its
// own answer: an open claim, a row another sender decided, a row changed in the queue since
// the claim (its claim dropped), and this sender's own write repeated after its claim was dropped.
void TstFila::grupoDeEnviosEmQuatroEstados()
{
    QCOMPARE(enfileirar(*m_banco, 4), QString());
    Fila::Reservas a(QStringLiteral("A"), QStringLiteral("maquina-a"));
    const QList<Fila::Mensagem> lote = a.reservar(4, 300);
    QCOMPARE(lote.size(), 4);
    const Fila::Mensagem &aberta = lote.at(0), &deOutro = lote.at(1), &mudada = lote.at(2), &repetida = lote.at(3);
    QCOMPARE(m_banco->executar(QStringLiteral("UPDATE MensagensTokenReservas SET Desfecho = 'E', Remetente = 'B' "
                                              "WHERE id = ?"),
                               {deOutro.id}),
             QString());
    // The row changed in the queue and its claim was dropped for it.
    QCOMPARE(m_banco->executar(QStringLiteral("UPDATE MensagensToken SET Mensagem = 'outra' WHERE id = ?"), {mudada.id}),
             QString());
    QCOMPARE(m_banco->executar(QStringLiteral("DELETE FROM MensagensTokenReservas WHERE id = ?"), {mudada.id}),
             QString());
    QCOMPARE(a.registrarEnvio(repetida, QStringLiteral("4")), Fila::Reservas::Registro::Registrada);
    QCOMPARE(m_banco->executar(QStringLiteral("DELETE FROM MensagensTokenReservas WHERE id = ?"), {repetida.id}),
             QString());

    const QList<Fila::Reservas::Registro> registros = a.registrarEnvios(
        {{aberta, QStringLiteral("1")}, {deOutro, QStringLiteral("2")}, {mudada, QStringLiteral("3")},
         {repetida, QStringLiteral("4")}});
    using R = Fila::Reservas::Registro;
    QCOMPARE(registros, (QList<R>{R::Registrada, R::OutroRemetente, R::ForaDaFila, R::Registrada}));
    QCOMPARE(m_banco
                 ->valor(QStringLiteral("SELECT CONCAT(Desfecho, Remetente, Referencia) FROM MensagensTokenReservas "
                                        "WHERE id = ?"),
                         {aberta.id})
                 .toString(),
             QStringLiteral("EA1"));
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT Remetente FROM MensagensTokenReservas WHERE id = ?"), {deOutro.id})
                 .toString(),
             QStringLiteral("B"));
    // Every SMS that left is in the log once, with what was sent; the queue keeps the row
    // another sender decided (its own write takes it) and the changed row.
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT GROUP_CONCAT(Referencia ORDER BY Referencia) FROM MensagensTokenEnviadas "
                                           "WHERE Remetente = 'A'"))
                 .toString(),
             QStringLiteral("1,2,3,4"));
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM MensagensToken")).toString(),
             QStringLiteral("%1,%2").arg(std::min(deOutro.id, mudada.id)).arg(std::max(deOutro.id, mudada.id)));
}

// A lease shorter than the longest send is refused at start, with the minimum.
void TstFila::reservaAbaixoDoMinimo()
{
    QCOMPARE(enfileirar(*m_banco, 3), QString());
    ModemVirtual modem({QStringLiteral("--no-echo")});
    QVERIFY(modem.pronto());
    // 60 s for the text and as long for a late answer to the one before, four times 500 ms
    // for each of three commands.
    RemetenteFila r(*m_banco, modem, {QStringLiteral("--uma-vez")},
                    {{QStringLiteral("VARUNO_FILA_RESERVA"), QStringLiteral("125")}});
    QCOMPARE(r.terminar(), 1);
    QVERIFY2(r.saida().contains(QStringLiteral("Fila/Reserva (125 s) é menor que o envio mais longo possível")) &&
                 r.saida().contains(QStringLiteral("o mínimo é 126 s")),
             qPrintable(r.saida()));
    QVERIFY(modem.enviadas().isEmpty());
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 3);
}

// On a database of an older schema the sender says which command brings it up and waits,
// changing nothing (its claims table stays as the older program left it); it sends once
// `varuno-db esquema` has run. With --uma-vez it gives up after Fila/EsperaBanco.
void TstFila::esquemaAntigoEsperaOVarunoDb()
{
    QCOMPARE(enfileirar(*m_banco, 2), QString());
    QCOMPARE(m_banco->executar(QStringLiteral("DELETE FROM VersaoEsquema")), QString());
    QCOMPARE(m_banco->executar(QStringLiteral("ALTER TABLE MensagensTokenReservas ENGINE = MyISAM")), QString());
    const auto motor = [this] {
        return m_banco
            ->valor(QStringLiteral("SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
                                   "AND TABLE_NAME = 'MensagensTokenReservas'"))
            .toString();
    };
    const QString aviso = QStringLiteral("rode \"varuno-db esquema\" para atualizá-lo");
    ModemVirtual modem({QStringLiteral("--no-echo")});
    QVERIFY(modem.pronto());
    {
        RemetenteFila r(*m_banco, modem, {QStringLiteral("--uma-vez")},
                        {{QStringLiteral("VARUNO_FILA_ESPERABANCO"), QStringLiteral("2")}});
        QCOMPARE(r.terminar(), 1);
        QVERIFY2(r.saida().contains(aviso), qPrintable(r.saida()));
    }

    RemetenteFila r(*m_banco, modem, {QStringLiteral("--uma-vez")});
    QTRY_VERIFY_WITH_TIMEOUT(r.saida().contains(aviso), 30000);
    QVERIFY(modem.enviadas().isEmpty());
    QCOMPARE(motor(), QStringLiteral("MyISAM"));
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensTokenReservas")), 0);

    QProcess db;
    db.setProcessEnvironment(m_banco->ambienteDoPrograma());
    db.setProcessChannelMode(QProcess::MergedChannels);
    db.start(ModemVirtual::programa(QStringLiteral("varuno-db")), {QStringLiteral("esquema")});
    QVERIFY(db.waitForFinished(60000));
    QVERIFY2(db.exitCode() == 0, db.readAll().constData());

    QVERIFY2(r.terminar() == 0, qPrintable(r.saida()));
    QCOMPARE(modem.enviadas().size(), 2);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 0);
    QCOMPARE(motor(), QStringLiteral("InnoDB"));
}

void TstFila::filaDeOutroPrograma_data()
{
    QTest::addColumn<QString>("nonoDigito"); // Telefones/NonoDigito of the sender
    QTest::addColumn<QStringList>("discados");
    QTest::newRow("nono dígito") << "S"
                                 << QStringList{QStringLiteral("86991113333"), QStringLiteral("86991113334"),
                                                QStringLiteral("8632214567"), QStringLiteral("86999123456")};
    QTest::newRow("como guardados") << "N"
                                    << QStringList{QStringLiteral("8691113333"), QStringLiteral("8691113334"),
                                                   QStringLiteral("8632214567"),
                                                   QStringLiteral("86999123456")};
}

// Rows another program queued with ten-digit mobiles (masked or in digits) reach the modem
// with the ninth digit; a landline and an eleven-digit mobile go as they are.
void TstFila::filaDeOutroPrograma()
{
    QFETCH(QString, nonoDigito);
    QFETCH(QStringList, discados);
    const QStringList guardados = {QStringLiteral("(86)9111-3333"), QStringLiteral("8691113334"),
                                   QStringLiteral("(86)3221-4567"), QStringLiteral("(86)99912-3456")};
    for (const QString &t : guardados)
        QCOMPARE(
            m_banco->executar(QStringLiteral("INSERT INTO MensagensToken (telefone, Mensagem, Usuario, "
                                             "CodUsuario, Prioridade) VALUES (?, 'Aviso', 'OUTRO', '9', 0)"),
                              {t}),
            QString());
    ModemVirtual modem({QStringLiteral("--no-echo")});
    QVERIFY(modem.pronto());
    RemetenteFila rem(*m_banco, modem, {QStringLiteral("--uma-vez")},
                      {{QStringLiteral("VARUNO_TELEFONES_NONODIGITO"), nonoDigito}});
    QVERIFY2(rem.terminar() == 0, qPrintable(rem.saida()));
    QStringList numeros;
    for (const ModemVirtual::Sms &sms : modem.enviadas())
        numeros << sms.numero;
    QCOMPARE(numeros, discados);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 0);
}

void TstFila::descadastradoNaoSai_data()
{
    QTest::addColumn<QString>("lista");   // the number on the list
    QTest::addColumn<QString>("dono");    // whose list holds it
    QTest::addColumn<bool>("saiu");       // the entry was closed (VOLTAR)
    QTest::addColumn<QString>("na_fila"); // the row as the other program queued it
    QTest::addColumn<bool>("enviada");
    QTest::newRow("same form") << "(86)99111-3333" << "OUTRO" << false << "(86)99111-3333" << false;
    QTest::newRow("queued without the ninth digit")
        << "(86)99111-3333" << "OUTRO" << false << "(86)9111-3333" << false;
    QTest::newRow("queued in digits") << "(86)99111-3333" << "OUTRO" << false << "8691113333" << false;
    QTest::newRow("another organisation's list")
        << "(86)99111-3333" << "ESCOLA" << false << "(86)99111-3333" << true;
    QTest::newRow("came back") << "(86)99111-3333" << "OUTRO" << true << "(86)99111-3333" << true;
}

// A row whose number is on its organisation's list leaves the queue for the failure log,
// unsent, whoever queued it and in whatever form; the rows after it go on.
void TstFila::descadastradoNaoSai()
{
    QFETCH(QString, lista);
    QFETCH(QString, dono);
    QFETCH(bool, saiu);
    QFETCH(QString, na_fila);
    QFETCH(bool, enviada);
    QCOMPARE(m_banco->executar(QStringLiteral("INSERT INTO caddescadastro (usuario, telefone, desde, rota, motivo, "
                                              "ate) VALUES (?, ?, NOW() - INTERVAL 2 DAY, 'modem', 'SAIR', ?)"),
                               {dono, lista, saiu ? QVariant(QDateTime::currentDateTime()) : QVariant(QMetaType::fromType<QDateTime>())}),
             QString());
    for (const QString &t : {na_fila, QStringLiteral("(86)3221-4567")})
        QCOMPARE(
            m_banco->executar(QStringLiteral("INSERT INTO MensagensToken (telefone, Mensagem, Usuario, "
                                             "CodUsuario, Prioridade) VALUES (?, 'Aviso', 'OUTRO', '9', 0)"),
                              {t}),
            QString());
    ModemVirtual modem({QStringLiteral("--no-echo")});
    QVERIFY(modem.pronto());
    RemetenteFila rem(*m_banco, modem, {QStringLiteral("--uma-vez")},
                      {{QStringLiteral("VARUNO_TELEFONES_NONODIGITO"), QStringLiteral("S")}});
    QVERIFY2(rem.terminar() == 0, qPrintable(rem.saida()));

    QStringList numeros;
    for (const ModemVirtual::Sms &sms : modem.enviadas())
        numeros << sms.numero;
    QStringList esperados{QStringLiteral("8632214567")};
    if (enviada)
        esperados.prepend(QStringLiteral("86991113333"));
    QCOMPARE(numeros, esperados);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 0);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensTokenReservas")), 0);
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT GROUP_CONCAT(CONCAT(telefone, ' ', UltimoErro)) FROM "
                                           "MensagensTokenFalhas"))
                 .toString(),
             enviada ? QString() : na_fila + QStringLiteral(" descadastrado"));
}

// With Mensagens/Acentos or Mensagens/Concatenar the sender's modem speaks PDU mode: a row of
// another program keeps its accents or goes as one concatenated message, and a text too long
// for the coding is given up at once.
void TstFila::modemEmModoPdu_data()
{
    QTest::addColumn<QString>("chave");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("codificacao");
    QTest::addColumn<int>("partes");
    QTest::addColumn<QString>("recebido");
    QTest::addColumn<QString>("falha");

    const QString til = QString::fromUtf8("ã");
    QTest::newRow("accents kept") << "VARUNO_MENSAGENS_ACENTOS" << QString::fromUtf8("Reunião às 19h") << "ucs2" << 1
                                  << QString::fromUtf8("Reunião às 19h") << "";
    QTest::newRow("concatenated without accents")
        << "VARUNO_MENSAGENS_CONCATENAR" << til.repeated(200) << "gsm7" << 2 << QStringLiteral("a").repeated(200) << "";
    QTest::newRow("accented over 70") << "VARUNO_MENSAGENS_ACENTOS" << til.repeated(71) << "" << 0 << ""
                                      << ModemSMSTexto::TextoAcentuadoLongoDemais;
}

void TstFila::modemEmModoPdu()
{
    QFETCH(QString, chave);
    QFETCH(QString, texto);
    QFETCH(QString, codificacao);
    QFETCH(int, partes);
    QFETCH(QString, recebido);
    QFETCH(QString, falha);

    QCOMPARE(m_banco->executar(QStringLiteral("INSERT INTO MensagensToken (telefone, Mensagem, Usuario, CodUsuario, "
                                              "Prioridade) VALUES (?, ?, 'ESCOLA', '7', 0)"),
                               {numero(1), texto}),
             QString());
    ModemVirtual modem({QStringLiteral("--no-echo")});
    QVERIFY(modem.pronto());
    QTemporaryDir dados;
    RemetenteFila rem(*m_banco, modem, {QStringLiteral("--uma-vez")},
                      {{chave, QStringLiteral("S")}, {QStringLiteral("XDG_DATA_HOME"), dados.path()}});
    QVERIFY2(rem.terminar() == 0, qPrintable(rem.saida()));

    const QList<ModemVirtual::Sms> sms = modem.enviadas();
    QCOMPARE(sms.size(), partes);
    QString junto;
    QStringList referencias;
    for (const ModemVirtual::Sms &s : sms) {
        QCOMPARE(s.codificacao, codificacao);
        junto += QString::fromUtf8(s.texto);
        referencias << s.referencia;
    }
    QCOMPARE(junto, recebido);
    if (falha.isEmpty()) {
        QCOMPARE(m_banco->valor(QStringLiteral("SELECT Referencia FROM MensagensTokenEnviadas")).toString(),
                 referencias.join(QLatin1Char(',')));
        QCOMPARE(m_banco->contar(QStringLiteral("MensagensTokenFalhas")), 0);
    } else {
        QCOMPARE(m_banco->valor(QStringLiteral("SELECT UltimoErro FROM MensagensTokenFalhas")).toString(), falha);
        QCOMPARE(m_banco->contar(QStringLiteral("MensagensTokenEnviadas")), 0);
    }
}

// A long accented row of the program's queue goes as one message of three UCS-2 SMS: its item
// and its sent row keep every reference, each SMS's report counts for that SMS, and both are
// "Entregue" once all three are, "Não entregue" when one is given up.
void TstFila::partesDeUmaLinha_data()
{
    QTest::addColumn<QString>("falha");
    QTest::addColumn<QString>("situacoes");
    QTest::addColumn<Historico::EstadoItem>("estado");
    QTest::newRow("todas entregues") << "" << QString::fromUtf8("Entregue,Entregue,Entregue")
                                     << Historico::EstadoItem::Entregue;
    QTest::newRow("terceira parte falha") << "86999110001/3" << QString::fromUtf8("Entregue,Entregue,Não entregue")
                                          << Historico::EstadoItem::NaoEntregue;
}

void TstFila::partesDeUmaLinha()
{
    QFETCH(QString, falha);
    QFETCH(QString, situacoes);
    QFETCH(Historico::EstadoItem, estado);
    sessao() = Sessao{
        QStringLiteral("FILA"), QStringLiteral("3"), QStringLiteral("N"), QStringLiteral("estacao"), {}};
    const QString texto = QString::fromUtf8("Atenção: reunião às 19h. ").repeated(6).trimmed();
    // The queue keeps the accents typed when they are kept.
    configuracao().definir("Mensagens/Acentos", QStringLiteral("S"));
    const auto semAcentos = qScopeGuard([] { configuracao().definir("Mensagens/Acentos", QStringLiteral("N")); });
    const QStringList telefones{QStringLiteral("(86)99911-0001")};
    const LotePreparado lote = Despacho::PrepararLote(telefones, texto);
    const Despacho::ResultadoFila fila = Despacho::EnfileirarLote(lote, Despacho::PrioridadeArquivo);
    const int cabecalho = Historico::RegistrarLoteNaFila(lote, fila.ids, fila.conteudos);

    QStringList opcoes{QStringLiteral("--report-delay"), QStringLiteral("0")};
    if (!falha.isEmpty())
        opcoes << QStringLiteral("--report-fail") << falha;
    ModemVirtual modem(opcoes);
    QVERIFY(modem.pronto());
    QTemporaryDir dados;
    RemetenteFila rem(*m_banco, modem, {QStringLiteral("--uma-vez")},
                      {{QStringLiteral("VARUNO_MENSAGENS_ACENTOS"), QStringLiteral("S")},
                       {QStringLiteral("VARUNO_MENSAGENS_CONCATENAR"), QStringLiteral("S")},
                       {QStringLiteral("XDG_DATA_HOME"), dados.path()}});
    QVERIFY2(rem.terminar() == 0, qPrintable(rem.saida()));

    const QList<ModemVirtual::Sms> sms = modem.enviadas();
    QCOMPARE(sms.size(), 3);
    QStringList referencias;
    QString junto;
    for (const ModemVirtual::Sms &s : sms) {
        referencias << s.referencia;
        junto += QString::fromUtf8(s.texto);
    }
    QCOMPARE(junto, texto);
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT CONCAT(Referencia, '/', Partes) FROM MensagensTokenEnviadas"))
                 .toString(),
             referencias.join(QLatin1Char(',')) + QStringLiteral("/3"));
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT GROUP_CONCAT(Situacao ORDER BY Parte) FROM "
                                           "PartesMensagensTokenEnviadas"))
                 .toString(),
             situacoes);
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT Situacao FROM RelatoriosMensagensToken")).toString(),
             Historico::Texto(estado));
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT GROUP_CONCAT(i.status, '/', e.partes) FROM "
                                           "cadhistoricomensagemitens i JOIN cadhistoricomensagemenvio e ON "
                                           "e.codmensagemitem = i.codmensagemitem WHERE i.codmensagem = ?"),
                            {cabecalho})
                 .toString(),
             Historico::Texto(estado) + QStringLiteral("/3"));
}

// The sender reads its modem's SIM as the desktop does: what waited there at start, then a
// reply announced while it runs (+CMTI, long before the next minute's listing). The SAIR to a
// row of another program lands on that row's organisation's list with the queue route as its
// evidence, each slot is deleted once, and the next row to that number is given up. With
// Respostas/ConfirmarSaida the SAIR is answered through the modem once:
// the member's second SAIR (to that answer) gets none.
void TstFila::respostasDoModem_data()
{
    QTest::addColumn<QString>("chave"); // a setting that puts the modem in PDU mode, or none
    QTest::addColumn<QString>("listagem");
    QTest::addColumn<QString>("confirmacao");
    QTest::newRow("text mode") << QString() << QStringLiteral("AT+CMGL=\"ALL\"") << QString();
    QTest::newRow("PDU mode") << QStringLiteral("VARUNO_MENSAGENS_ACENTOS") << QStringLiteral("AT+CMGL=4")
                              << QString();
    QTest::newRow("answered") << QString() << QStringLiteral("AT+CMGL=\"ALL\"")
                              << QStringLiteral("Pronto, voce nao recebera mais mensagens.");
}

void TstFila::respostasDoModem()
{
    QFETCH(QString, chave);
    QFETCH(QString, listagem);
    QFETCH(QString, confirmacao);
    const auto enfileirarPara = [this](const QString &telefone) {
        return m_banco->executar(QStringLiteral("INSERT INTO MensagensToken (telefone, Mensagem, Usuario, "
                                                "CodUsuario, Prioridade) VALUES (?, 'Aviso', 'OUTRO', '9', 0)"),
                                 {telefone});
    };
    QCOMPARE(enfileirarPara(numero(1)), QString());
    QTemporaryDir pasta;
    const QString sim = pasta.filePath(QStringLiteral("sim.txt"));
    {
        QFile f(sim);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("REC UNREAD|+5511988887777|Bom dia\n");
    }
    ModemVirtual modem({QStringLiteral("--no-echo"), QStringLiteral("--messages"), sim, QStringLiteral("--reply"),
                        QStringLiteral("Sair."), QStringLiteral("--reply-delay"), QStringLiteral("300")});
    QVERIFY(modem.pronto());
    QHash<QString, QString> ajustes{{QStringLiteral("XDG_DATA_HOME"), pasta.path()}};
    if (!chave.isEmpty())
        ajustes.insert(chave, QStringLiteral("S"));
    if (!confirmacao.isEmpty())
        ajustes.insert(QStringLiteral("VARUNO_RESPOSTAS_CONFIRMARSAIDA"), confirmacao);
    RemetenteFila rem(*m_banco, modem, {}, ajustes);
    const auto naLista = [this] {
        return m_banco->contar(QStringLiteral("caddescadastro")) > 0;
    };
    QVERIFY2(aguardar(naLista, 20000), qPrintable(rem.saida()));
    QCOMPARE(enfileirarPara(numero(1)), QString());
    QVERIFY2(aguardar([this] { return m_banco->contar(QStringLiteral("MensagensTokenFalhas")) > 0; }, 20000),
             qPrintable(rem.saida()));
    // The answer, when there is one, is itself answered with a SAIR.
    const int recebidas = confirmacao.isEmpty() ? 2 : 3;
    QVERIFY2(aguardar([&] { return m_banco->contar(QStringLiteral("cadmensagemrecebida")) == recebidas; }, 20000),
             qPrintable(rem.saida()));
    QTest::qWait(500);
    rem.processo().terminate();
    QVERIFY2(rem.terminar() == 0, qPrintable(rem.saida()));

    const QList<ModemVirtual::Sms> sms = modem.enviadas();
    QCOMPARE(sms.size(), confirmacao.isEmpty() ? 1 : 2);
    if (!confirmacao.isEmpty()) {
        QVERIFY2(sms.at(1).numero.endsWith(digitos(1)), qPrintable(sms.at(1).numero));
        QCOMPARE(QString::fromUtf8(sms.at(1).texto), confirmacao);
    }
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT CONCAT(usuario, ' ', telefone, ' ', rota, ' ', motivo) FROM "
                                           "caddescadastro WHERE ate IS NULL"))
                 .toString(),
             QStringLiteral("OUTRO (86)99000-0001 fila Sair."));
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT GROUP_CONCAT(CONCAT(COALESCE(usuario, '-'), ' ', telefone, ' ', "
                                           "rota, ' ', texto) ORDER BY codrecebida SEPARATOR '; ') FROM "
                                           "cadmensagemrecebida"))
                 .toString(),
             QStringLiteral("- (11)98888-7777 fila Bom dia; OUTRO (86)99000-0001 fila Sair.") +
                 (confirmacao.isEmpty() ? QString() : QStringLiteral("; OUTRO (86)99000-0001 fila Sair.")));
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT CONCAT(telefone, ' ', UltimoErro) FROM MensagensTokenFalhas"))
                 .toString(),
             numero(1) + QStringLiteral(" descadastrado"));
    const QStringList comandos = modem.comandos();
    QVERIFY(comandos.contains(listagem));
    // One delete a message (the reply may take the slot the first one left).
    QCOMPARE(comandos.filter(QStringLiteral("AT+CMGD=")).size(), recebidas);
    // The text is the member's: it is in the database and nowhere in the sender's output.
    QVERIFY(!rem.saida().contains(QStringLiteral("Bom dia")));
}

// The modem's daily limit, counted in the database with what another program already sent
// through it today, the command line over the settings, and a closed sending window: a single
// run sends what it may, says why it stops, and leaves the rest in the queue.
void TstFila::ritmoDoModem_data()
{
    QTest::addColumn<QStringList>("opcoes");
    QTest::addColumn<QStringList>("ajustes");
    QTest::addColumn<int>("jaContadas"); // by another program on the same modem today
    QTest::addColumn<int>("enviadas");
    QTest::addColumn<QString>("aviso");

    const QString dia = QStringLiteral("o modem chegou ao limite do dia (%1 por dia)");
    QTest::newRow("limite do dia dividido com outro programa")
        << QStringList{QStringLiteral("--limite-dia"), QStringLiteral("4")} << QStringList{} << 2 << 2
        << dia.arg(4);
    QTest::newRow("a linha de comando vale sobre a configuração")
        << QStringList{QStringLiteral("--limite-dia"), QStringLiteral("3")}
        << QStringList{QStringLiteral("VARUNO_MODEM_LIMITEPORDIA=1")} << 0 << 3 << dia.arg(3);
    QTest::newRow("limite do dia da configuração")
        << QStringList{} << QStringList{QStringLiteral("VARUNO_MODEM_LIMITEPORDIA=1")} << 0 << 1
        << dia.arg(1);
    // A window of an hour starting two hours from now never holds the present.
    const QTime agora = QDateTime::currentDateTime().toTimeZone(QTimeZone("America/Recife")).time();
    const QString fechada = agora.addSecs(2 * 3600).toString(QStringLiteral("HH:mm")) + QLatin1Char('-') +
                            agora.addSecs(3 * 3600).toString(QStringLiteral("HH:mm"));
    QTest::newRow("janela fechada") << QStringList{}
                                    << QStringList{QStringLiteral("VARUNO_ENVIO_JANELA=") + fechada} << 0 << 0
                                    << QStringLiteral("fora da janela de envio (Envio/Janela)");
}

void TstFila::ritmoDoModem()
{
    QFETCH(QStringList, opcoes);
    QFETCH(QStringList, ajustes);
    QFETCH(int, jaContadas);
    QFETCH(int, enviadas);
    QFETCH(QString, aviso);
    const QTimeZone fuso("America/Recife");
    const QString hoje = QDateTime::currentDateTime().toTimeZone(fuso).date().toString(Qt::ISODate);
    QCOMPARE(
        m_banco->executar(QStringLiteral("INSERT INTO ContagemModem (IMEI, Dia, Partes) VALUES (?, ?, ?)"),
                          {QStringLiteral("356938035643809"), hoje, jaContadas}),
        QString());
    QCOMPARE(enfileirar(*m_banco, 5), QString());
    QHash<QString, QString> ambiente{
        {QStringLiteral("VARUNO_ENVIO_FUSOHORARIO"), QStringLiteral("America/Recife")}};
    for (const QString &a : ajustes)
        ambiente.insert(a.section(QLatin1Char('='), 0, 0), a.section(QLatin1Char('='), 1));
    ModemVirtual modem({QStringLiteral("--no-echo")});
    QVERIFY(modem.pronto());
    RemetenteFila rem(*m_banco, modem, opcoes + QStringList{QStringLiteral("--uma-vez")}, ambiente);
    QVERIFY2(rem.terminar() == 0, qPrintable(rem.saida()));
    QVERIFY2(rem.saida().contains(aviso), qPrintable(rem.saida()));
    QCOMPARE(modem.enviadas().size(), enviadas);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 5 - enviadas);
    QCOMPARE(
        m_banco
            ->valor(QStringLiteral("SELECT COUNT(*) FROM MensagensTokenReservas WHERE Remetente IS NOT NULL "
                                   "AND Desfecho IS NULL"))
            .toInt(),
        0);
    if (aviso.startsWith(QStringLiteral("o modem")))
        QCOMPARE(m_banco
                     ->valor(QStringLiteral("SELECT Partes FROM ContagemModem WHERE IMEI = ? AND Dia = ?"),
                             {QStringLiteral("356938035643809"), hoje})
                     .toInt(),
                 jaContadas + enviadas);
}

// A row of a lot scheduled for later stays in the queue until its time (the server's clock in
// UTC); rows without one, and rows whose time has passed, go at once.
void TstFila::agendadaSaiNaSuaHora()
{
    QCOMPARE(enfileirar(*m_banco, 3), QString());
    QCOMPARE(m_banco->executar(
                 QStringLiteral("UPDATE MensagensToken SET EnviarApos = UTC_TIMESTAMP() + INTERVAL 1 "
                                "HOUR WHERE id = 2")),
             QString());
    QCOMPARE(m_banco->executar(
                 QStringLiteral("UPDATE MensagensToken SET EnviarApos = UTC_TIMESTAMP() - INTERVAL 1 "
                                "MINUTE WHERE id = 3")),
             QString());
    ModemVirtual modem({QStringLiteral("--no-echo")});
    QVERIFY(modem.pronto());
    const QHash<QString, int> porNumero = indice(3);
    {
        RemetenteFila rem(*m_banco, modem, {QStringLiteral("--uma-vez")});
        QVERIFY2(rem.terminar() == 0, qPrintable(rem.saida()));
    }
    QCOMPARE(linhasEnviadas(modem, porNumero), (QList<int>{1, 3}));
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT GROUP_CONCAT(id) FROM MensagensToken")).toString(),
             QStringLiteral("2"));
    // Its time comes.
    QCOMPARE(m_banco->executar(
                 QStringLiteral("UPDATE MensagensToken SET EnviarApos = UTC_TIMESTAMP() - INTERVAL 1 "
                                "SECOND WHERE id = 2")),
             QString());
    RemetenteFila rem(*m_banco, modem, {QStringLiteral("--uma-vez")});
    QVERIFY2(rem.terminar() == 0, qPrintable(rem.saida()));
    QCOMPARE(linhasEnviadas(modem, porNumero), (QList<int>{1, 3, 2}));
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 0);
}

// A lot the program schedules four seconds ahead: the history shows it "Agendado para" while the
// sender leaves its rows; once its time has come they go, and the items follow them.
void TstFila::loteAgendadoDoPrograma()
{
    sessao() = Sessao{
        QStringLiteral("FILA"), QStringLiteral("3"), QStringLiteral("N"), QStringLiteral("estacao"), {}};
    const QStringList telefones{QStringLiteral("(86)99911-0001"), QStringLiteral("(86)99911-0002")};
    const QDateTime quando =
        QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + 4, QTimeZone::utc());
    const LotePreparado aviso = Despacho::PrepararLote(telefones, QStringLiteral("Aviso"));
    const Despacho::ResultadoFila fila =
        Despacho::EnfileirarLote(aviso, Despacho::PrioridadeArquivo, {}, quando);
    const int cabecalho = Historico::RegistrarLoteNaFila(aviso, fila.ids, fila.conteudos, quando);
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM MensagensToken WHERE EnviarApos = ?"),
                            {quando.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))})
                 .toInt(),
             2);
    QCOMPARE(Historico::AgendadoPara(cabecalho).toSecsSinceEpoch(), quando.toSecsSinceEpoch());

    ModemVirtual modem({QStringLiteral("--no-echo")});
    QVERIFY(modem.pronto());
    {
        RemetenteFila rem(*m_banco, modem, {QStringLiteral("--uma-vez")});
        QVERIFY2(rem.terminar() == 0, qPrintable(rem.saida()));
    }
    if (QDateTime::currentDateTimeUtc() < quando) {
        QCOMPARE(modem.enviadas().size(), 0);
        QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 2);
    }
    QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentDateTimeUtc() > quando.addSecs(1), 5000);
    RemetenteFila rem(*m_banco, modem, {QStringLiteral("--uma-vez")});
    QVERIFY2(rem.terminar() == 0, qPrintable(rem.saida()));
    QCOMPARE(modem.enviadas().size(), 2);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 0);
    QVERIFY(!Historico::AgendadoPara(cabecalho).isValid());
    const QList<QPair<QString, int>> enviados{{Historico::Texto(Historico::EstadoItem::Enviado), 2}};
    QCOMPARE(Historico::ContagemPorEstado(cabecalho), enviados);
}

// A scheduled lot cancelled before its time leaves the queue, its items "Não enviado"; once
// its time has come the cancel is refused and the lot stays as it was.
void TstFila::cancelarAgendado_data()
{
    QTest::addColumn<int>("segundos");
    QTest::addColumn<bool>("cancelado");
    QTest::newRow("antes da hora") << 3600 << true;
    QTest::newRow("hora chegada") << -1 << false;
}

void TstFila::cancelarAgendado()
{
    QFETCH(int, segundos);
    QFETCH(bool, cancelado);
    sessao() = Sessao{
        QStringLiteral("FILA"), QStringLiteral("3"), QStringLiteral("N"), QStringLiteral("estacao"), {}};
    const QStringList telefones{QStringLiteral("(86)99911-0001"), QStringLiteral("(86)99911-0002"),
                                QStringLiteral("(86)99911-0003")};
    // A lot of another time beside it, which the cancel leaves alone.
    const LotePreparado lote = Despacho::PrepararLote(telefones, QStringLiteral("Outro"));
    const Despacho::ResultadoFila outro = Despacho::EnfileirarLote(lote, Despacho::PrioridadeArquivo, {},
                                                                   QDateTime::currentDateTimeUtc().addSecs(3600));
    Historico::RegistrarLoteNaFila(lote, outro.ids, outro.conteudos, QDateTime::currentDateTimeUtc().addSecs(3600));
    const QDateTime quando = QDateTime::currentDateTimeUtc().addSecs(3600);
    const LotePreparado aviso = Despacho::PrepararLote(telefones, QStringLiteral("Aviso"));
    const Despacho::ResultadoFila fila =
        Despacho::EnfileirarLote(aviso, Despacho::PrioridadeArquivo, {}, quando);
    const int cabecalho = Historico::RegistrarLoteNaFila(aviso, fila.ids, fila.conteudos, quando);
    if (segundos < 0)
        QCOMPARE(m_banco->executar(QStringLiteral(
                     "UPDATE MensagensToken SET EnviarApos = UTC_TIMESTAMP() - INTERVAL 1 SECOND WHERE Mensagem = 'Aviso'")),
                 QString());
    const auto estados = [&] { return Historico::ContagemPorEstado(cabecalho); };
    if (cancelado) {
        QCOMPARE(Historico::CancelarAgendamento(cabecalho), 3);
        QCOMPARE(estados(), (QList<QPair<QString, int>>{{Historico::Texto(Historico::EstadoItem::NaoEnviado), 3}}));
        QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 3);
        QVERIFY(!Historico::AgendadoPara(cabecalho).isValid());
        QVERIFY_THROWS_EXCEPTION(Despacho::ErroDespacho, Historico::CancelarAgendamento(cabecalho));
        return;
    }
    QVERIFY_THROWS_EXCEPTION(Despacho::ErroDespacho, Historico::CancelarAgendamento(cabecalho));
    QCOMPARE(estados(), (QList<QPair<QString, int>>{{Historico::Texto(Historico::EstadoItem::NaFila), 3}}));
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 6);
}

QTEST_GUILESS_MAIN(TstFila)
#include "tst_fila.moc"
