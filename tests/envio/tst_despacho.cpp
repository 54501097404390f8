// Dispatch and history against the private MariaDB and the virtual modem.

#include "Conexao.h"
#include "Configuracao.h"
#include "Despacho.h"
#include "Historico.h"
#include "ModemConectado.h"
#include "ModemSMS.h"
#include "RegrasTexto.h"
#include "Relogio.h"
#include "Sessao.h"
#include "TestDatabase.h"
#include "Windows1252.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// The test data tables carry values through Qt's metatype system; this lets the "bandeja" column
// of preparacaoDoModem_data hold a tray and QFETCH read it back.
Q_DECLARE_METATYPE(TModemSMSSimCard)

namespace {

// The number as the masked field delivers it, which is also how the history, the queue and
// Telefone store it. kDigitos is the same number without the mask, as the virtual modem receives
// it.
const QString kNumero = QStringLiteral("(86)99912-3456");
const QString kDigitos = QStringLiteral("86999123456");
// Serves both as the priority company in the settings and as a login: the two being equal is what
// raises a queue row to priority 10.
const QString kEmpresa = QStringLiteral("12345678000199");
// The moment init() pins the clock to, so that stored dates, times and file names can be compared
// exactly. Tests that need a later moment install kAgora.addSecs(...).
const QDateTime kAgora(QDate(2026, 5, 14), QTime(9, 30, 15));
// A double quote, a backslash, an apostrophe that would end a quoted value, and statements
// behind it.
const QString kHostil = QStringLiteral("Diga \"oi\" \\ '); DROP TABLE cadhistoricomensagem; -- x");

// The text of the error `f` raised; empty when it raised none.
QString erroDe(const std::function<void()> &f)
{
    try {
        f();
    } catch (const std::exception &e) {
        // Error texts hold accented Portuguese, so the bytes are read as UTF-8 before they are
        // compared. An exception not derived from std::exception passes through and fails the
        // test.
        return QString::fromUtf8(e.what());
    }
    return QString();
}

// A request with the fields the tests share. Tray, message breaking and the progress callback keep
// their defaults unless the test sets them; city and state are what envioPeloModem later looks up
// in Telefone.
Despacho::EnvioIndividual envio(const QString &telefone, const QString &texto)
{
    Despacho::EnvioIndividual e;
    e.telefone = telefone;
    e.texto = texto;
    e.cidade = QStringLiteral("JUAZEIRO DO NORTE");
    e.uf = QStringLiteral("CE");
    return e;
}

// One row of cadhistoricomensagemitens. The header id and the two user columns stay QVariant
// because the tests must tell NULL from zero or an empty text: an item without a header or without
// a user is stored with NULL there.
struct Item
{
    QVariant codmensagem;
    QString mensagem, telefone, status;
    QVariant codUsuario, usuario;
    QTime hora;
};

// Ordered by the item's key, so positions follow the order of insertion: lista[0] is the oldest
// item and last() the one just written. The resend tests depend on this to tell the old item from
// the new.
QList<Item> itens(const TestDatabase &banco)
{
    QList<Item> lista;
    QSqlQuery q(banco.db());
    q.exec(QStringLiteral("SELECT codmensagem, mensagem, telefone, status, CodUsuario, Usuario, hora "
                          "FROM cadhistoricomensagemitens ORDER BY codmensagemitem"));
    while (q.next())
        lista.append({q.value(0), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                      q.value(4), q.value(5), q.value(6).toTime()});
    return lista;
}

} // namespace

// Qt Test runs init() and cleanup() around each data row, not just around each function, so a row
// starts with a fresh demo database, session, settings and clock. A function ending in _data fills
// the table its namesake reads with QFETCH. Configuration, session and clock are global to the
// process: a test may change them freely as long as init() sets the same item again.
class TstDespacho : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void cabecalhoEItens();
    void prioridadeDaFila_data();
    void prioridadeDaFila();
    void envioPeloModem_data();
    void envioPeloModem();
    void envioPelaFila_data();
    void envioPelaFila();
    void falhasAntesDaEntrega_data();
    void falhasAntesDaEntrega();
    void numeroIncompleto_data();
    void numeroIncompleto();
    void modemMudo();
    void mesmoNumeroDuasVezes();
    void preparacaoDoModem_data();
    void preparacaoDoModem();
    void historicoQueNaoGrava_data();
    void historicoQueNaoGrava();
    void reenvio_data();
    void reenvio();
    void reenvioSemHistoricoNaoRegistraFalha();
    void reenvioNaBandejaUm();
    void cortadaEntrePartes_data();
    void cortadaEntrePartes();
    void filaEmLote_data();
    void filaEmLote();
    void filaEmLoteComOutrosNaFila_data();
    void filaEmLoteComOutrosNaFila();
    void idsDoLote_data();
    void idsDoLote();
    void loteCortadoPelaConexao_data();
    void loteCortadoPelaConexao();
    void loteDeTextosHostis_data();
    void loteDeTextosHostis();
    void loteNoLimiteDePacoteDoServidor_data();
    void loteNoLimiteDePacoteDoServidor();

private:
    // Held by pointer so that it can be built and dropped per data row.
    // loteNoLimiteDePacoteDoServidor drops it early to work on another server.
    std::unique_ptr<TestDatabase> m_banco;
    std::unique_ptr<QTemporaryDir> m_pasta; // the data folder
};

// Puts back the shared state that tests change. A new global setting altered by a test must be
// reset here as well, or it would leak into the tests that run after it.
void TstDespacho::init()
{
    // The name is the same for each row. make_unique builds the new database before the assignment
    // would destroy an old one, so cleanup() has to release the previous one first.
    m_banco = std::make_unique<TestDatabase>(QStringLiteral("despacho"), TestDatabase::Conteudo::Demo);
    QVERIFY2(m_banco->ok(), qPrintable(m_banco->erro()));
    // Replacing the pointer deletes the previous row's folder with its files, so reports written
    // by one row are not found by the next.
    m_pasta = std::make_unique<QTemporaryDir>();
    configuracao().definir("Pastas/Dados", m_pasta->path());
    // The values are, in order, the login name, its code and the token flag, then the station. "S"
    // in the third sends single messages through the modem; tests that want the queue change it to
    // "N".
    sessao() = Sessao{
        QStringLiteral("DEMO"), QStringLiteral("2"), QStringLiteral("S"), QStringLiteral("estacao"), {}};
    configuracao().definir("Empresas/EmpresaPrioritaria", QString());
    // reenvio relies on this setting: its row with a ten-digit mobile number expects the ninth
    // digit to be added on sending.
    configuracao().definir("Telefones/NonoDigito", QStringLiteral("S"));
    Relogio::definirAgora([] { return kAgora; });
}

void TstDespacho::cleanup()
{
    // Takes the test's function out of the clock, so that a time moved forward by one test does
    // not stay installed.
    Relogio::definirAgora({});
    m_banco.reset();
}

// Checks the two writers of the history on their own, without a sending. Text is stored without
// accents, the header takes login, code and date from the session and the clock, and the item's
// optional parts become NULL when they are not given.
void TstDespacho::cabecalhoEItens()
{
    const int primeiro = Historico::RegistrarCabecalho(QStringLiteral("Atenção"), 1);
    const int segundo = Historico::RegistrarCabecalho(QStringLiteral("Reunião"), 3);
    QVERIFY(primeiro > 0);
    QVERIFY(segundo > primeiro);

    QSqlQuery q(m_banco->db());
    q.prepare(QStringLiteral("SELECT mensagem, data, hora, codfunc, qtd, usuario FROM cadhistoricomensagem "
                             "WHERE codmensagem = ?"));
    // Reads back the second header, not the first, so that a quantity of 3 and a different text
    // show that the values belong to the id returned.
    q.addBindValue(segundo);
    QVERIFY(q.exec() && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("Reuniao"));
    QCOMPARE(q.value(1).toDate(), kAgora.date());
    QCOMPARE(q.value(2).toTime(), kAgora.time());
    QCOMPARE(q.value(3).toInt(), 2);
    QCOMPARE(q.value(4).toInt(), 3);
    QCOMPARE(q.value(5).toString(), QStringLiteral("DEMO"));
    QCOMPARE(m_banco
                 ->valor(QStringLiteral("SELECT mensagem FROM cadhistoricomensagem WHERE codmensagem = ?"),
                         {primeiro})
                 .toString(),
             QStringLiteral("Atencao"));

    // The last argument says whether the user is recorded with the item: true stores code 2 and
    // DEMO, false leaves both columns NULL, as the second item shows.
    Historico::RegistrarItem(primeiro, QStringLiteral("Atenção"), kNumero, Historico::EstadoItem::Enviado, true);
    Relogio::definirAgora([] { return kAgora.addSecs(7); }); // the item's time is its own
    // Without a header id the item is written with a NULL codmensagem. The untouched phone mask is
    // accepted here and stored as it is.
    Historico::RegistrarItem(std::nullopt, QStringLiteral("D'Ávila"), RegrasTexto::TelefoneVazio,
                             Historico::EstadoItem::Falhou, false);
    const QList<Item> lista = itens(*m_banco);
    QCOMPARE(lista.size(), 2);
    QCOMPARE(lista[0].codmensagem.toInt(), primeiro);
    QCOMPARE(lista[0].mensagem, QStringLiteral("Atencao"));
    QCOMPARE(lista[0].telefone, kNumero);
    QCOMPARE(lista[0].status, QStringLiteral("Enviado"));
    QCOMPARE(lista[0].codUsuario.toString(), QStringLiteral("2"));
    QCOMPARE(lista[0].usuario.toString(), QStringLiteral("DEMO"));
    QCOMPARE(lista[0].hora, kAgora.time());
    QVERIFY(lista[1].codmensagem.isNull());
    // The apostrophe turns into a space and the accented letter loses its accent: "D'Ávila"
    // becomes "D Avila".
    QCOMPARE(lista[1].mensagem, QStringLiteral("D Avila"));
    QCOMPARE(lista[1].telefone, RegrasTexto::TelefoneVazio);
    QCOMPARE(lista[1].status, QStringLiteral("Falhou"));
    QVERIFY(lista[1].codUsuario.isNull());
    QVERIFY(lista[1].usuario.isNull());
    // The clock was moved between the two items: 09:30:15 for the first, 09:30:22 for this one.
    QCOMPARE(lista[1].hora, kAgora.time().addSecs(7));
}

// The rule under test: a login equal to the priority company gets 10 whatever the base is;
// otherwise the base passes through unchanged. The last two rows guard the comparison: the first
// eight digits of the company number are not a match, and an unset company does not match an empty
// login.
void TstDespacho::prioridadeDaFila_data()
{
    QTest::addColumn<QString>("empresa");
    QTest::addColumn<QString>("usuario");
    QTest::addColumn<int>("base");
    QTest::addColumn<int>("prioridade");
    QTest::newRow("individual") << kEmpresa << QStringLiteral("DEMO") << 0 << 0;
    QTest::newRow("arquivo") << kEmpresa << QStringLiteral("DEMO") << 1 << 1;
    QTest::newRow("empresa, individual") << kEmpresa << kEmpresa << 0 << 10;
    QTest::newRow("empresa, arquivo") << kEmpresa << kEmpresa << 1 << 10;
    QTest::newRow("parte do número") << kEmpresa << kEmpresa.left(8) << 0 << 0;
    QTest::newRow("sem empresa, sem login") << QString() << QString() << 0 << 0;
}

void TstDespacho::prioridadeDaFila()
{
    QFETCH(QString, empresa);
    QFETCH(QString, usuario);
    QFETCH(int, base);
    QFETCH(int, prioridade);
    configuracao().definir("Empresas/EmpresaPrioritaria", empresa);
    sessao().UsuarioLogado = usuario;
    // Company and login are read from the global settings and session during this call, so both
    // must be set before it.
    Despacho::EnfileirarMensagem(kNumero, QStringLiteral("Atenção"), base);

    QSqlQuery q(m_banco->db());
    QVERIFY(q.exec(
        QStringLiteral("SELECT telefone, Mensagem, Usuario, CodUsuario, Prioridade FROM MensagensToken")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), kNumero);
    QCOMPARE(q.value(1).toString(), QStringLiteral("Atencao"));
    QCOMPARE(q.value(2).toString(), usuario);
    QCOMPARE(q.value(3).toString(), QStringLiteral("2"));
    QCOMPARE(q.value(4).toInt(), prioridade);
    // One call puts exactly one row in the queue.
    QVERIFY(!q.next());
}

void TstDespacho::envioPeloModem_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("gravado");
    QTest::newRow("acentos") << QStringLiteral("Atenção") << QStringLiteral("Atencao");
    // The expected text comes from the same accent removal the program applies, so the row checks
    // that the modem and the history get identical text and that the statement inside it stays
    // plain data.
    QTest::newRow("aspas, barra, injeção") << kHostil << RegrasTexto::RetiraAcentuacao(kHostil);
}

// Follows one message along the modem route, which the "S" set in init() selects: first what the
// modem received, then the texts shown to the user, then the rows left in the history and in
// Telefone.
void TstDespacho::envioPeloModem()
{
    QFETCH(QString, texto);
    QFETCH(QString, gravado);
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectar(vm);
    QStringList informado;
    Despacho::EnvioIndividual e = envio(kNumero, texto);
    e.informar = [&informado](const QString &t) { informado << t; };

    const Despacho::ResultadoEnvio r = Despacho::EnviarMensagemIndividual(*modem, e);

    const auto enviadas = vm.enviadas();
    QCOMPARE(enviadas.size(), 1);
    QCOMPARE(enviadas[0].numero, kDigitos);
    // The virtual modem keeps raw bytes, so the expected text is encoded in Windows-1252 before
    // the comparison.
    QCOMPARE(enviadas[0].texto, Windows1252::paraBytes(gravado));
    // The reference the modem gave the SMS travels back as Indice. Both texts below are built from
    // it: with reference 1 the last response is "+CMGS: 1", an empty line and "OK".
    QCOMPARE(r.Indice, enviadas[0].referencia);
    QCOMPARE(r.UltimaResposta, QStringLiteral("+CMGS: %1\r\n\r\nOK").arg(r.Indice));
    // One arg() call fills both %1 marks with the reference. The wording is compared letter by
    // letter, so changing the message in the program means changing it here and in reenvio.
    QCOMPARE(r.textoDeSucesso(),
             QStringLiteral("Mensagem envida com sucesso. Indice: %1\r\n\r\nUltima resposta: "
                            "\r\n+CMGS: %1\r\n\r\nOK")
                 .arg(r.Indice));
    // The modem route reports progress once; the queue route adds a second text when the row is
    // stored.
    QCOMPARE(informado, QStringList{QStringLiteral("Enviando a mensagem...")});

    QCOMPARE(m_banco->contar(QStringLiteral("cadhistoricomensagem")), 1);
    // The conditions in the query are checks too: if quantity, login or code were wrong, no row
    // would match and the text would differ from the expected one.
    QCOMPARE(m_banco
                 ->valor(QStringLiteral("SELECT mensagem FROM cadhistoricomensagem WHERE codmensagem = ? "
                                        "AND qtd = 1 AND usuario = 'DEMO' AND codfunc = 2"),
                         {r.cabecalho})
                 .toString(),
             gravado);
    const QList<Item> lista = itens(*m_banco);
    QCOMPARE(lista.size(), 1);
    QCOMPARE(lista[0].codmensagem.toInt(), r.cabecalho);
    QCOMPARE(lista[0].mensagem, gravado);
    QCOMPARE(lista[0].telefone, kNumero);
    QCOMPARE(lista[0].status, QStringLiteral("Enviado"));
    QCOMPARE(lista[0].usuario.toString(), QStringLiteral("DEMO"));
    QCOMPARE(lista[0].codUsuario.toString(), QStringLiteral("2"));
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 0);
    // A number that was sent to is remembered with the city and state of the request.
    QCOMPARE(m_banco
                 ->valor(QStringLiteral("SELECT CONCAT(Cidade, '/', UF) FROM Telefone WHERE Telefone = ?"),
                         {kNumero})
                 .toString(),
             QStringLiteral("JUAZEIRO DO NORTE/CE"));
}

// Single messages go to the queue with base priority 0, so the priority company's login is the
// case that ends at 10.
void TstDespacho::envioPelaFila_data()
{
    QTest::addColumn<QString>("usuario");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<int>("prioridade");
    QTest::newRow("organização comum") << QStringLiteral("DEMO") << QStringLiteral("Atenção") << 0;
    QTest::newRow("empresa prioritária") << kEmpresa << QStringLiteral("Atenção") << 10;
    QTest::newRow("aspas, barra, injeção") << QStringLiteral("DEMO") << kHostil << 0;
}

// The same message on the queue route. The modem object is passed but not activated, and the
// sending still succeeds: with a one-tray model and token flag "N" the modem is not needed.
void TstDespacho::envioPelaFila()
{
    QFETCH(QString, usuario);
    QFETCH(QString, texto);
    QFETCH(int, prioridade);
    configuracao().definir("Empresas/EmpresaPrioritaria", kEmpresa);
    // Replaces the login from init(), and the header, the item's queue row and the priority are
    // all expected to follow it.
    sessao().UsuarioLogado = usuario;
    sessao().UsaToken = QStringLiteral("N");
    TModemSMS modem; // one tray, never activated
    modem.SetModelo(TModemSMSModelo::modGenerico);
    QStringList informado;
    Despacho::EnvioIndividual e = envio(kNumero, texto);
    e.informar = [&informado](const QString &t) { informado << t; };

    const Despacho::ResultadoEnvio r = Despacho::EnviarMensagemIndividual(modem, e);

    const QString gravado = RegrasTexto::RetiraAcentuacao(texto);
    // No SMS has left yet, so there is no reference from the modem to return.
    QVERIFY(r.Indice.isEmpty());
    QCOMPARE(r.textoDeSucesso(), QStringLiteral("Mensagem colocada na fila de envio."));
    QCOMPARE(informado, (QStringList{QStringLiteral("Enviando a mensagem..."),
                                     QStringLiteral("Mensagem colocada na fila de envio.")}));
    QSqlQuery q(m_banco->db());
    QVERIFY(q.exec(
        QStringLiteral("SELECT telefone, Mensagem, Usuario, CodUsuario, Prioridade FROM MensagensToken")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), kNumero);
    QCOMPARE(q.value(1).toString(), gravado);
    QCOMPARE(q.value(2).toString(), usuario);
    QCOMPARE(q.value(4).toInt(), prioridade);
    QVERIFY(!q.next());
    QCOMPARE(m_banco
                 ->valor(QStringLiteral("SELECT mensagem FROM cadhistoricomensagem WHERE codmensagem = ? "
                                        "AND qtd = 1 AND usuario = ?"),
                         {r.cabecalho, usuario})
                 .toString(),
             gravado);
    const QList<Item> lista = itens(*m_banco);
    QCOMPARE(lista.size(), 1);
    QCOMPARE(lista[0].codmensagem.toInt(), r.cabecalho);
    // The item is "Na fila" rather than "Enviado": whether it was delivered is not known at this
    // point.
    QCOMPARE(lista[0].status, QStringLiteral("Na fila"));
    QCOMPARE(lista[0].mensagem, gravado);
    // The item knows its queue row, for the queue sender to decide it.
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM cadhistoricomensagemenvio e JOIN MensagensToken t "
                                           "ON t.id = e.idfila"))
                 .toInt(),
             1);
}

// The expected Telefone counts show the order of the steps. Number and text are checked first,
// then a two-tray model switches its tray, then the number is remembered, then the route is taken.
// An inactive one-tray modem therefore fails with two numbers stored, while an inactive two-tray
// one fails at the switch with the demo's single number.
void TstDespacho::falhasAntesDaEntrega_data()
{
    QTest::addColumn<QString>("telefone");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("usaToken");
    QTest::addColumn<TModemSMSModelo>("modelo");
    QTest::addColumn<QString>("erro");
    QTest::addColumn<int>("telefones"); // rows of Telefone afterwards; the demo has one
    const auto generico = TModemSMSModelo::modGenerico;
    QTest::newRow("número intocado") << RegrasTexto::TelefoneVazio << QStringLiteral("Oi") << "S" << generico
                                     << "Informe o número do telefone." << 1;
    QTest::newRow("número intocado na fila") << RegrasTexto::TelefoneVazio << QStringLiteral("Oi") << "N"
                                             << generico << "Informe o número do telefone." << 1;
    // Spaces, line breaks, tabs and a control character together still count as an empty message.
    QTest::newRow("brancos e quebras") << kNumero << QStringLiteral(" \r\n\t \n \x01 ") << "S" << generico
                                       << "Informe a mensagem a ser enviada." << 1;
    // The number is remembered before the route is taken.
    QTest::newRow("modem inativo") << kNumero << QStringLiteral("Atenção") << "S" << generico
                                   << Despacho::TextoModemInativo << 2;
    // The tray switch runs on both routes, and it needs an active modem.
    QTest::newRow("fila, duas bandejas, modem inativo")
        << kNumero << QStringLiteral("Atenção") << "N" << TModemSMSModelo::modDaruma
        << Despacho::TextoModemInativo << 1;
}

// Whatever stops the attempt, the caller gets the error's text and the history gets one header
// with one "Falhou" item, while the queue stays empty.
void TstDespacho::falhasAntesDaEntrega()
{
    QFETCH(QString, telefone);
    QFETCH(QString, texto);
    QFETCH(QString, usaToken);
    QFETCH(TModemSMSModelo, modelo);
    QFETCH(QString, erro);
    QFETCH(int, telefones);
    sessao().UsaToken = usaToken;
    TModemSMS modem;
    modem.SetModelo(modelo);
    Despacho::EnvioIndividual e = envio(telefone, texto);
    // Asks for the second tray in all rows. It matters just for the two-tray model, which has to
    // switch and cannot while the modem is inactive.
    e.bandeja = TModemSMSSimCard::simCard2;

    QCOMPARE(erroDe([&] { Despacho::EnviarMensagemIndividual(modem, e); }), erro);

    // Recorded as every other sending: under a header of the login, so the history lists it.
    const QList<Item> lista = itens(*m_banco);
    QCOMPARE(lista.size(), 1);
    QCOMPARE(lista[0].codmensagem.toInt(),
             m_banco->valor(QStringLiteral("SELECT codmensagem FROM cadhistoricomensagem WHERE usuario = ? AND qtd = 1"),
                            {sessao().UsuarioLogado})
                 .toInt());
    QCOMPARE(lista[0].status, QStringLiteral("Falhou"));
    QCOMPARE(lista[0].telefone, telefone);
    // Text and number are recorded as they were entered, blank or untouched ones included; the
    // text merely loses its accents.
    QCOMPARE(lista[0].mensagem, RegrasTexto::RetiraAcentuacao(texto));
    QCOMPARE(lista[0].usuario.toString(), sessao().UsuarioLogado);
    QCOMPARE(lista[0].hora, kAgora.time());
    QCOMPARE(m_banco->contar(QStringLiteral("cadhistoricomensagem")), 1);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 0);
    QCOMPARE(m_banco->contar(QStringLiteral("Telefone")), telefones);
}

// Blanks stand where the mask has no digit yet. The last row has all eleven digits but no mask and
// is refused too, so callers must hand over the number in its masked form. An untouched mask is
// another case: falhasAntesDaEntrega expects that one to be recorded as a failure.
void TstDespacho::numeroIncompleto_data()
{
    QTest::addColumn<QString>("telefone");
    QTest::addColumn<QString>("usaToken");
    QTest::newRow("metade do número") << QStringLiteral("(88)9999-    ") << "S";
    QTest::newRow("metade do número na fila") << QStringLiteral("(88)9999-    ") << "N";
    QTest::newRow("falta o último") << QStringLiteral("(88)9999-123 ") << "S";
    QTest::newRow("só a área") << QStringLiteral("(88)    -    ") << "S";
    QTest::newRow("só dígitos") << kDigitos << "S";
}

// A number cut short is refused before anything is sent or recorded: no SMS, no queue row,
// no history, no extra number.
void TstDespacho::numeroIncompleto()
{
    QFETCH(QString, telefone);
    QFETCH(QString, usaToken);
    sessao().UsaToken = usaToken;
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectar(vm);
    // Activating the modem already sent commands. Counting them here lets the check below show
    // that the refusal sent nothing further.
    const int comandosAntes = int(vm.comandos().size());

    QCOMPARE(
        erroDe([&] { Despacho::EnviarMensagemIndividual(*modem, envio(telefone, QStringLiteral("Oi"))); }),
        RegrasTexto::TelefoneIncompleto);

    QCOMPARE(vm.comandos().size(), comandosAntes);
    QVERIFY(vm.enviadas().isEmpty());
    QCOMPARE(m_banco->contar(QStringLiteral("cadhistoricomensagemitens")), 0);
    QCOMPARE(m_banco->contar(QStringLiteral("cadhistoricomensagem")), 0);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 0);
    QCOMPARE(m_banco->contar(QStringLiteral("Telefone")), 1); // the demo's own
}

// The virtual modem is told not to answer AT+CMGS, so the sending ends in a communication error
// after the command is written. No SMS was taken, so the item is "Falhou" and not "Incerto", and
// it still has its header.
void TstDespacho::modemMudo()
{
    ModemVirtual vm({QStringLiteral("--fault"), QStringLiteral("silent:AT+CMGS")});
    QVERIFY(vm.pronto());
    auto modem = conectar(vm);
    const QString erro =
        erroDe([&] { Despacho::EnviarMensagemIndividual(*modem, envio(kNumero, QStringLiteral("Oi"))); });
    QVERIFY2(erro.startsWith(QStringLiteral("Erro de comunicação 9997")), qPrintable(erro));
    QVERIFY(vm.enviadas().isEmpty());
    const QList<Item> lista = itens(*m_banco);
    QCOMPARE(lista.size(), 1);
    QCOMPARE(lista[0].status, QStringLiteral("Falhou"));
    QCOMPARE(lista[0].telefone, kNumero);
    QCOMPARE(m_banco->contar(QStringLiteral("cadhistoricomensagem")), 1);
}

// A number already known is not stored a second time, but the two sendings stay apart in the
// history: two headers, two items, in the order sent.
void TstDespacho::mesmoNumeroDuasVezes()
{
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectar(vm);
    const QString conhecido = QStringLiteral("(86)99400-1122"); // in the demo's extra numbers
    const auto r1 = Despacho::EnviarMensagemIndividual(*modem, envio(conhecido, QStringLiteral("Primeira")));
    const auto r2 = Despacho::EnviarMensagemIndividual(*modem, envio(conhecido, QStringLiteral("Segunda")));
    QVERIFY(r2.cabecalho != r1.cabecalho);
    QCOMPARE(vm.enviadas().size(), 2);
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM Telefone WHERE Telefone = ?"), {conhecido})
                 .toInt(),
             1);
    QCOMPARE(m_banco->contar(QStringLiteral("cadhistoricomensagem")), 2);
    const QList<Item> lista = itens(*m_banco);
    QCOMPARE(lista.size(), 2);
    QCOMPARE(lista[0].codmensagem.toInt(), r1.cabecalho);
    QCOMPARE(lista[1].codmensagem.toInt(), r2.cabecalho);
    QCOMPARE(lista[1].mensagem, QStringLiteral("Segunda"));
}

// "inicio" lists the first commands expected after activation. With two trays, asking for the
// other one puts ATL2 and AT+CIND? ahead of the usual AT; asking for the current one sends no
// switch. A one-tray model ignores the tray asked for.
void TstDespacho::preparacaoDoModem_data()
{
    QTest::addColumn<QStringList>("argumentos");
    QTest::addColumn<TModemSMSModelo>("modelo");
    QTest::addColumn<TModemSMSSimCard>("bandeja");
    QTest::addColumn<bool>("quebrar");
    QTest::addColumn<QStringList>("inicio");
    QTest::addColumn<int>("sms");
    QTest::addColumn<QString>("erro");
    const QString recusa = QStringLiteral(
        "A quantidade máxima permitida de caracteres por mensagem de texto é de 160 caractes.");
    const QStringList daruma{QStringLiteral("--personality"), QStringLiteral("daruma")};
    QTest::newRow("duas bandejas, troca e quebra")
        << daruma << TModemSMSModelo::modDaruma << TModemSMSSimCard::simCard2 << true
        << QStringList{"ATL2", "AT+CIND?", "AT", "AT+CMGF=1"} << 2 << QString();
    // Without message breaking the long text is refused after the first AT, before text mode is
    // even selected, so no SMS leaves.
    QTest::newRow("duas bandejas, a mesma, sem quebra")
        << daruma << TModemSMSModelo::modDaruma << TModemSMSSimCard::simCard1 << false << QStringList{"AT"}
        << 0 << recusa;
    QTest::newRow("uma bandeja não troca")
        << QStringList() << TModemSMSModelo::modGenerico << TModemSMSSimCard::simCard2 << true
        << QStringList{"AT", "AT+CMGF=1"} << 2 << QString();
}

void TstDespacho::preparacaoDoModem()
{
    QFETCH(QStringList, argumentos);
    QFETCH(TModemSMSModelo, modelo);
    QFETCH(TModemSMSSimCard, bandeja);
    QFETCH(bool, quebrar);
    QFETCH(QStringList, inicio);
    QFETCH(int, sms);
    QFETCH(QString, erro);
    ModemVirtual vm(argumentos);
    QVERIFY(vm.pronto());
    auto modem = conectar(vm, modelo);
    // Marks where activation ended, so that the comparison below starts at the first command of
    // the sending itself.
    const qsizetype ativacao = vm.comandos().size(); // the delivery reports asked for
    modem->SetQuebraMensagens(!quebrar); // the attempt sets it itself
    // 100 letters, a space and 70 letters make 171 characters, over the limit of 160: two SMS when
    // breaking is allowed, an error when it is not.
    Despacho::EnvioIndividual e =
        envio(kNumero, QString(100, QLatin1Char('a')) + QLatin1Char(' ') + QString(70, QLatin1Char('b')));
    e.bandeja = bandeja;
    e.quebrarMensagem = quebrar;

    QCOMPARE(erroDe([&] { Despacho::EnviarMensagemIndividual(*modem, e); }), erro);
    // The property was set to the opposite value above, so finding the requested one here shows
    // that the sending applied it.
    QCOMPARE(modem->QuebraMensagens(), quebrar);
    // Compares as many commands as the row lists and leaves the rest of the dialogue open.
    QCOMPARE(vm.comandos().mid(ativacao, inicio.size()), inicio);
    QCOMPARE(vm.enviadas().size(), sms);
    // value(0) gives an empty item when the history has none, so a missing record shows up as a
    // failed comparison instead of an invalid access.
    QCOMPARE(itens(*m_banco).value(0).status,
             erro.isEmpty() ? QStringLiteral("Enviado") : QStringLiteral("Falhou"));
}

// Three places where the database can fail: writing the header after the SMS went, writing the
// queue row, and recording a failure that had already happened. In the third the original error
// comes first and the database's reason is appended to it.
void TstDespacho::historicoQueNaoGrava_data()
{
    QTest::addColumn<QString>("usaToken");
    QTest::addColumn<QString>("removida");
    QTest::addColumn<bool>("ativo");
    QTest::addColumn<QString>("inicioDoErro");
    QTest::addColumn<QString>("motivo"); // part of the database's own reason
    QTest::addColumn<int>("sms");
    QTest::newRow("cabeçalho, depois da entrega")
        << "S"
        << "cadhistoricomensagem" << true
        << QStringLiteral("A mensagem foi enviada (referência 1), mas o histórico não pôde ser gravado: ")
        << "cadhistoricomensagem" << 1;
    // The expected beginning is empty, and any text starts with an empty one, so this row is
    // decided by the reason alone.
    QTest::newRow("fila") << "N"
                          << "MensagensToken" << true << QString() << "MensagensToken" << 0;
    QTest::newRow("itens, antes da entrega")
        << "S"
        << "cadhistoricomensagemitens" << false
        << Despacho::TextoModemInativo +
               QStringLiteral("\r\n\r\nA falha não pôde ser registrada no histórico: ")
        << "cadhistoricomensagemitens" << 0;
}

// Breaks the history by dropping one table. The distinction to keep is whether the SMS had left:
// if so, the user is told it was sent and a file keeps the trace; if not, it is an ordinary
// failure.
void TstDespacho::historicoQueNaoGrava()
{
    QFETCH(QString, usaToken);
    QFETCH(QString, removida);
    QFETCH(bool, ativo);
    QFETCH(QString, inicioDoErro);
    QFETCH(QString, motivo);
    QFETCH(int, sms);
    sessao().UsaToken = usaToken;
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectar(vm);
    if (!ativo)
        modem->Desativar();
    // Dropped after the modem is connected, so the sending is the first to meet the missing table.
    // executar returns the error's text, empty when the statement worked.
    QCOMPARE(m_banco->executar(QStringLiteral("DROP TABLE ") + removida), QString());

    const QString erro =
        erroDe([&] { Despacho::EnviarMensagemIndividual(*modem, envio(kNumero, QStringLiteral("Oi"))); });
    QVERIFY2(erro.startsWith(inicioDoErro), qPrintable(erro));
    // The comparison ignores case because a server may report table names in lower case.
    QVERIFY2(erro.contains(motivo, Qt::CaseInsensitive), qPrintable(erro));
    QCOMPARE(vm.enviadas().size(), sms);
    QFile anotadas(Despacho::ArquivoDeEnviadasSemRegistro());
    if (sms > 0) {
        // It went: no item "Falhou" invites a second sending, and the file of the data folder
        // lists it with its reference.
        QVERIFY(itens(*m_banco).isEmpty());
        QVERIFY2(erro.contains(anotadas.fileName()), qPrintable(erro));
        QVERIFY(anotadas.open(QIODevice::ReadOnly));
        // The file is in Windows-1252. Its line is separated by tabs and ends with the number, the
        // reference and the text, which is enough to find the message again without the database.
        const QString linha = Windows1252::deBytes(anotadas.readAll());
        QVERIFY2(linha.contains(QStringLiteral("\t") + kNumero + QStringLiteral("\treferência 1\tOi")),
                 qPrintable(linha));
    } else {
        // With nothing sent there is nothing to list, so the file must not even be created.
        QVERIFY(!anotadas.exists());
    }
    // Header and item tables are intact in this row, so the failure to queue is recorded as usual,
    // under a header.
    if (removida == QLatin1String("MensagensToken")) {
        const QList<Item> lista = itens(*m_banco);
        QCOMPARE(lista.size(), 1);
        QCOMPARE(lista[0].status, QStringLiteral("Falhou"));
        QVERIFY(!lista[0].codmensagem.isNull());
    }
}

namespace {

// A sending of DEMO under header 50 with one item, as the history window lists it.
Despacho::ItemHistorico itemGravado(TestDatabase &banco, const QString &telefone, const QString &status)
{
    // The header has a fixed id so that the tests can check that a resend joins it. The item's
    // text keeps its accents, in the table and in the value returned, which leaves their removal
    // to the resend.
    banco.executar(
        QStringLiteral("INSERT INTO cadhistoricomensagem (codmensagem, mensagem, data, hora, codfunc, "
                       "qtd, usuario) VALUES (50, 'Reuniao amanha', '20260510', '14:05:00', 2, 1, 'DEMO')"));
    banco.executar(
        QStringLiteral("INSERT INTO cadhistoricomensagemitens (codmensagem, mensagem, telefone, hora, "
                       "status) VALUES (50, ?, ?, '14:05:00', ?)"),
        {QStringLiteral("Reunião amanhã"), telefone, status});
    return {50, QStringLiteral("Reunião amanhã"), telefone, status};
}

} // namespace

// "Enviado" is the one status refused; "Falhou" and a word the program does not use both go out
// again. A refusal made before the attempt, for a message already sent or a number without digits,
// writes no item, whereas an attempt that fails writes a new "Falhou".
void TstDespacho::reenvio_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("telefone");
    QTest::addColumn<bool>("ativo");
    QTest::addColumn<QString>("erro");
    QTest::addColumn<int>("sms");
    QTest::addColumn<QString>("novoStatus"); // empty: nothing written
    QTest::newRow("Enviado recusado") << "Enviado" << kNumero << true << Despacho::TextoJaEnviada << 0 << "";
    QTest::newRow("Falhou reenviado") << "Falhou" << kNumero << true << "" << 1 << "Enviado";
    QTest::newRow("outra palavra") << "Pendente" << kNumero << true << "" << 1 << "Enviado";
    // The resend reports a failed attempt with the bare word "Falhou" as its error, not with the
    // modem's reason as a first sending does.
    QTest::newRow("modem inativo") << "Falhou" << kNumero << false << "Falhou" << 0 << "Falhou";
    // Stored before mobiles took their ninth digit: sent and recorded with it.
    QTest::newRow("guardado com dez dígitos")
        << "Falhou" << QStringLiteral("(86)9912-3456") << true << "" << 1 << "Enviado";
    // Without the refusal the modem would get eleven zeros as the number.
    QTest::newRow("número sem dígitos")
        << "Falhou" << RegrasTexto::TelefoneVazio << true << Despacho::TextoSemDigitos << 0 << "";
}

// A resend adds an item to the old message instead of changing it: the header and its quantity
// stay, the old item keeps its status, and the new item carries the result.
void TstDespacho::reenvio()
{
    QFETCH(QString, status);
    QFETCH(QString, telefone);
    QFETCH(bool, ativo);
    QFETCH(QString, erro);
    QFETCH(int, sms);
    QFETCH(QString, novoStatus);
    sessao().UsaToken = QStringLiteral("N"); // the resend uses the modem whatever the login says
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectar(vm);
    if (!ativo)
        modem->Desativar();
    const Despacho::ItemHistorico item = itemGravado(*m_banco, telefone, status);
    // The new item must show the time of the resend, 09:31:15, and not the 14:05:00 of the stored
    // one.
    Relogio::definirAgora([] { return kAgora.addSecs(60); });

    Despacho::ResultadoEnvio r;
    QCOMPARE(erroDe([&] { r = Despacho::ReenviarItem(*modem, item); }), erro);

    const auto enviadas = vm.enviadas();
    QCOMPARE(enviadas.size(), sms);
    if (sms) {
        // For the ten-digit row this is the visible effect of the ninth digit: (86)9912-3456 goes
        // out as 86999123456.
        QCOMPARE(enviadas[0].numero, kDigitos);
        QCOMPARE(enviadas[0].texto, QByteArray("Reuniao amanha"));
        QCOMPARE(r.Indice, enviadas[0].referencia);
        QCOMPARE(r.textoDeSucesso(),
                 QStringLiteral("Mensagem envida com sucesso. Indice: %1\r\n\r\nUltima resposta: "
                                "\r\n+CMGS: %1\r\n\r\nOK")
                     .arg(r.Indice));
    }
    const QList<Item> lista = itens(*m_banco);
    // One item means that nothing was written; two means the old one followed by the result of the
    // resend.
    QCOMPARE(lista.size(), novoStatus.isEmpty() ? 1 : 2);
    QCOMPARE(lista[0].status, status); // the old item stays as it was
    if (!novoStatus.isEmpty()) {
        QCOMPARE(lista[1].codmensagem.toInt(), 50);
        QCOMPARE(lista[1].mensagem, QStringLiteral("Reuniao amanha"));
        QCOMPARE(lista[1].telefone, kNumero); // the number dialled
        QCOMPARE(lista[1].status, novoStatus);
        QCOMPARE(lista[1].hora, kAgora.time().addSecs(60));
        // Items of a resend carry no user of their own; the login remains on the header.
        QVERIFY(lista[1].usuario.isNull() && lista[1].codUsuario.isNull());
    }
    QCOMPARE(m_banco->contar(QStringLiteral("cadhistoricomensagem")), 1);
    // The quantity counts the recipients of the original message, so a resend must not raise it.
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT qtd FROM cadhistoricomensagem")).toInt(), 1);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 0);
}

// The SMS leaves but its record is refused by the database. The resend then has to report a sent
// message, not a failure, and must not write an item that would offer it for sending again.
void TstDespacho::reenvioSemHistoricoNaoRegistraFalha()
{
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectar(vm);
    const Despacho::ItemHistorico item = itemGravado(*m_banco, kNumero, QStringLiteral("Falhou"));
    // The server refuses every new item "Enviado"; an item "Falhou" would still be taken.
    QCOMPARE(m_banco->executar(QStringLiteral(
                 "CREATE TRIGGER recusaEnviado BEFORE INSERT ON cadhistoricomensagemitens FOR EACH ROW "
                 "IF NEW.status = 'Enviado' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'sem espaco'; "
                 "END IF")),
             QString());

    const QString erro = erroDe([&] { Despacho::ReenviarItem(*modem, item); });
    QVERIFY2(erro.startsWith(
                 QStringLiteral("A mensagem foi enviada (referência 1), mas o histórico não pôde ser gravado: ")),
             qPrintable(erro));
    QVERIFY2(erro.contains(QStringLiteral("sem espaco")), qPrintable(erro));
    QCOMPARE(vm.enviadas().size(), 1);
    QCOMPARE(itens(*m_banco).size(), 1); // no "Falhou" inviting a third sending
}

// The number after @ is the occurrence at which the fault strikes, so the SMS accepted are one
// fewer: a fault at the second leaves 1, at the third 2, at the first 0. One or more accepted
// makes the item "Incerto", none makes it "Falhou". Refusals, silence and both sending modes have
// to follow the same rule.
void TstDespacho::cortadaEntrePartes_data()
{
    QTest::addColumn<bool>("reenvio"); // ReenviarItem, else EnviarMensagemIndividual
    QTest::addColumn<bool>("pdu");     // concatenated in PDU mode, else split in text mode
    QTest::addColumn<QString>("falha"); // of the virtual modem
    QTest::addColumn<int>("aceitas");   // SMS the modem took before it failed
    QTest::addColumn<QString>("estado");
    const QString incerto = Historico::Texto(Historico::EstadoItem::Incerto);
    const QString falhou = Historico::Texto(Historico::EstadoItem::Falhou);
    QTest::newRow("segunda parte recusada") << false << true << "cms-error@2:SMS" << 1 << incerto;
    QTest::newRow("terceira parte sem resposta") << false << true << "silent@3:SMS" << 2 << incerto;
    QTest::newRow("sem prompt na segunda") << false << true << "silent@2:AT+CMGS=" << 1 << incerto;
    QTest::newRow("texto, segunda peça recusada") << false << false << "cms-error@2:SMS" << 1 << incerto;
    QTest::newRow("reenvio, segunda parte recusada") << true << true << "cms-error@2:SMS" << 1 << incerto;
    QTest::newRow("reenvio, texto, terceira peça") << true << false << "error@3:AT+CMGS=" << 2 << incerto;
    // Nothing taken: the message failed.
    QTest::newRow("primeira parte recusada") << false << true << "cms-error@1:SMS" << 0 << falhou;
    QTest::newRow("reenvio, primeira peça recusada") << true << false << "cms-error@1:SMS" << 0 << falhou;
}

// A single message of three SMS that the modem stops taking in between (a refusal, a time-out, no
// prompt) may reach the phone in part: as in a lot, its item is "Incerto" and its reason says how
// many SMS the modem had accepted. Refused at its first SMS it failed.
void TstDespacho::cortadaEntrePartes()
{
    QFETCH(bool, reenvio);
    QFETCH(bool, pdu);
    QFETCH(QString, falha);
    QFETCH(int, aceitas);
    QFETCH(QString, estado);
    ModemVirtual vm({QStringLiteral("--fault"), falha});
    QVERIFY(vm.pronto());
    // Built by hand because time-outs, PDU options and the reference file have to be set before
    // activation.
    auto modem = std::make_unique<TModemSMS>();
    modem->SetModelo(TModemSMSModelo::modGenerico);
    modem->Device().SetPorta(vm.porta());
    // Short time-outs keep the rows with a silent modem from waiting long.
    modem->SetATTimeOut(1000);
    modem->SetTextoTimeOut(1000);
    TOpcoesPdu opcoes;
    opcoes.Concatenar = pdu;
    modem->SetOpcoesPdu(opcoes);
    // The file for concatenation references lies in the row's temporary folder, so no state is
    // carried from one run to the next.
    modem->SetArquivoReferencias(m_pasta->filePath(QStringLiteral("referencias")));
    modem->Ativar();
    // Activation settles the mode. Checking it here keeps a row from passing in the wrong one,
    // where the text would be divided differently.
    QCOMPARE(modem->ModoPdu(), pdu);
    // 390 characters: three concatenated parts of 153, or three pieces of at most 160.
    const QString texto = QStringLiteral("Reuniao de pais no patio da escola as 19h. ").repeated(9).left(390);

    QString erro;
    if (reenvio) {
        // The header and the item are written here instead of through itemGravado because the
        // stored text has to be the long one.
        QCOMPARE(m_banco->executar(QStringLiteral("INSERT INTO cadhistoricomensagem (codmensagem, mensagem, data, "
                                                  "hora, codfunc, qtd, usuario) VALUES (50, ?, '20260510', "
                                                  "'14:05:00', 2, 1, 'DEMO')"),
                                   {texto}),
                 QString());
        QCOMPARE(m_banco->executar(QStringLiteral("INSERT INTO cadhistoricomensagemitens (codmensagem, mensagem, "
                                                  "telefone, hora, status) VALUES (50, ?, ?, '14:05:00', 'Falhou')"),
                                   {texto, kNumero}),
                 QString());
        erro = erroDe([&] {
            // The last argument allows breaking the message in text mode. In PDU mode it is false,
            // and the long text goes as concatenated parts instead.
            Despacho::ReenviarItem(*modem, {50, texto, kNumero, QStringLiteral("Falhou")}, TModemSMSSimCard::simCard1,
                                   !pdu);
        });
        QCOMPARE(erro, QStringLiteral("Falhou"));
    } else {
        Despacho::EnvioIndividual e = envio(kNumero, texto);
        e.quebrarMensagem = !pdu;
        erro = erroDe([&] { Despacho::EnviarMensagemIndividual(*modem, e); });
        QVERIFY(!erro.isEmpty());
    }

    QCOMPARE(vm.enviadas().size(), aceitas);
    const QList<Item> lista = itens(*m_banco);
    QVERIFY(!lista.isEmpty());
    // For a resend the first item is the old "Falhou", so the result has to be read from the last
    // one.
    QCOMPARE(lista.last().status, estado);
    // The reason is kept apart from the item, in cadhistoricomensagemenvio; the highest item key
    // picks the attempt just made.
    const QString motivo =
        m_banco->valor(QStringLiteral("SELECT motivo FROM cadhistoricomensagemenvio ORDER BY codmensagemitem DESC "
                                      "LIMIT 1"))
            .toString();
    // With one SMS accepted the reason ends in "O modem já tinha aceitado 1 de 3 SMS desta
    // mensagem."; the cause of the failure stands before it. With none accepted there is a cause
    // but no such sentence.
    const QString parcial = QStringLiteral("O modem já tinha aceitado %1 de 3 SMS desta mensagem.").arg(aceitas);
    if (aceitas > 0)
        QVERIFY2(motivo.endsWith(QLatin1Char(' ') + parcial), qPrintable(motivo));
    else
        QVERIFY2(!motivo.isEmpty() && !motivo.contains(QStringLiteral("já tinha aceitado")), qPrintable(motivo));
}

// A resend that names no tray uses the first one, even when the modem was left on the second. The
// switch must come before the SMS, or the message would leave through the wrong SIM card.
void TstDespacho::reenvioNaBandejaUm()
{
    ModemVirtual vm({QStringLiteral("--personality"), QStringLiteral("daruma")});
    QVERIFY(vm.pronto());
    auto modem = conectar(vm, TModemSMSModelo::modDaruma);
    modem->TrocarBandeja(TModemSMSSimCard::simCard2);
    // Counted after the move to the second tray, so the commands of that move are not mistaken for
    // the resend's own.
    const int antes = int(vm.comandos().size());

    Despacho::ReenviarItem(*modem, itemGravado(*m_banco, kNumero, QStringLiteral("Falhou")));

    const QStringList comandos = vm.comandos().mid(antes);
    const qsizetype troca = comandos.indexOf(QStringLiteral("ATL1"));
    // Stays -1 when no sending command is found, which fails the check below; otherwise it is the
    // position of the first AT+CMGS.
    qsizetype envio = -1;
    for (qsizetype i = 0; i < comandos.size() && envio < 0; ++i)
        if (comandos[i].startsWith(QStringLiteral("AT+CMGS")))
            envio = i;
    QVERIFY2(troca >= 0 && envio > troca, qPrintable(comandos.join(QLatin1Char(' '))));
    QCOMPARE(modem->SimCard(), TModemSMSSimCard::simCard1);
    QCOMPARE(vm.enviadas().size(), 1);
}

// The sizes are built from LinhasPorComando so that they still cross statement borders if that
// constant changes. The first row makes two full statements and a third of 203 rows.
void TstDespacho::filaEmLote_data()
{
    QTest::addColumn<int>("quantos");
    QTest::addColumn<QList<int>>("recusados"); // positions the table refuses
    QTest::addColumn<QString>("motor");
    constexpr int linhas = Despacho::LinhasPorComando;
    QTest::newRow("vários comandos") << 2 * linhas + 203 << QList<int>{} << "MyISAM";
    // MyISAM keeps the rows before the refused one of a multi-row statement: they must not
    // go in twice.
    QTest::newRow("recusa no meio, MyISAM") << 7 << QList<int>{3} << "MyISAM";
    QTest::newRow("recusa no meio, InnoDB") << 7 << QList<int>{3} << "InnoDB";
    // Refuses the first and the last row of both statements, the positions where an error of one
    // in the counting would show.
    QTest::newRow("recusas em dois comandos")
        << linhas + 600 << QList<int>{0, linhas - 1, linhas, linhas + 599} << "MyISAM";
}

// Queues a lot while a trigger refuses chosen numbers, then compares the whole queue with the list
// given. It catches lost rows, doubled rows and a changed order alike.
void TstDespacho::filaEmLote()
{
    QFETCH(int, quantos);
    QFETCH(QList<int>, recusados);
    QFETCH(QString, motor);
    QCOMPARE(m_banco->executar(QStringLiteral("ALTER TABLE MensagensToken ENGINE=%1").arg(motor)), QString());
    QStringList numeros;
    // The counter is spread over the number's digits so that numbers differ: i = 1234 gives
    // (86)99000-1234 and i = 12345 gives (86)99001-2345.
    for (int i = 0; i < quantos; ++i)
        numeros << QStringLiteral("(86)99%1-%2")
                       .arg(i / 10000, 3, 10, QLatin1Char('0'))
                       .arg(i % 10000, 4, 10, QLatin1Char('0'));
    QStringList recusadosTexto;
    for (int i : recusados)
        recusadosTexto << QStringLiteral("'") + numeros.at(i) + QStringLiteral("'");
    // With nothing to refuse the list would be empty, and IN () is not valid SQL, so the trigger
    // is left out.
    if (!recusados.isEmpty()) {
        QCOMPARE(m_banco->executar(
                     QStringLiteral("CREATE TRIGGER recusa BEFORE INSERT ON MensagensToken FOR EACH ROW "
                                    "IF NEW.telefone IN (%1) THEN SIGNAL SQLSTATE '45000' "
                                    "SET MESSAGE_TEXT = 'recusado'; END IF")
                         .arg(recusadosTexto.join(QLatin1Char(',')))),
                 QString());
    }
    QList<int> avancos;
    const Despacho::ResultadoFila r =
        Despacho::EnfileirarLote(numeros, QStringLiteral("Atenção"), Despacho::PrioridadeArquivo,
                                 [&](int feitas) { avancos << feitas; });
    QCOMPARE(r.inseridas, quantos - int(recusados.size()));
    QCOMPARE(r.falhas, int(recusados.size()));
    // Progress counts rows dealt with, refused ones included, so it ends at the full size of the
    // lot.
    QCOMPARE(avancos.last(), quantos);
    // Every good row once, in the order given.
    QSqlQuery q(m_banco->db());
    QVERIFY(q.exec(
        QStringLiteral("SELECT telefone, Mensagem, Usuario, CodUsuario, Prioridade FROM MensagensToken "
                       "ORDER BY id")));
    QStringList gravados;
    while (q.next()) {
        gravados << q.value(0).toString();
        QCOMPARE(q.value(1).toString(), QStringLiteral("Atencao"));
        QCOMPARE(q.value(2).toString(), QStringLiteral("DEMO"));
        QCOMPARE(q.value(3).toString(), QStringLiteral("2"));
        QCOMPARE(q.value(4).toInt(), Despacho::PrioridadeArquivo);
    }
    QStringList esperados = numeros;
    // Goes from the highest position down: removing a later entry does not shift the earlier ones
    // still to be removed.
    for (auto it = recusados.crbegin(); it != recusados.crend(); ++it)
        esperados.removeAt(*it);
    QCOMPARE(gravados, esperados);
}

namespace {

// The numbers of a lot: (86)99000-0000, (86)99000-0001, ...
QStringList numerosDoLote(int quantos, const QString &area = QStringLiteral("86"))
{
    QStringList numeros;
    for (int i = 0; i < quantos; ++i)
        numeros << QStringLiteral("(%1)99%2-%3")
                       .arg(area)
                       .arg(i / 10000, 3, 10, QLatin1Char('0'))
                       .arg(i % 10000, 4, 10, QLatin1Char('0'));
    return numeros;
}

// Rows of each number in the queue.
QHash<QString, int> linhasPorNumero(const TestDatabase &banco)
{
    QHash<QString, int> contagem;
    QSqlQuery q(banco.db());
    q.exec(QStringLiteral("SELECT telefone, COUNT(*) FROM MensagensToken GROUP BY telefone"));
    while (q.next())
        contagem.insert(q.value(0).toString(), q.value(1).toInt());
    return contagem;
}

// Opens a connection of its own, named `nome`, with the settings `c`.
QSqlDatabase abrirConexao(const QString &nome, const Configuracao &c)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), nome);
    db.setHostName(c.bancoHost());
    db.setPort(c.bancoPorta());
    db.setUserName(c.bancoUsuario());
    db.setPassword(c.bancoSenha());
    db.setDatabaseName(c.bancoNome());
    db.open();
    return db;
}

// A second connection to the test's database, as another workstation or the queue's sender.
class OutraConexao
{
public:
    OutraConexao(const TestDatabase &banco, const QString &nome) : m_nome(nome)
    {
        m_ok = abrirConexao(nome, banco.configuracao()).isOpen();
    }
    ~OutraConexao()
    {
        QSqlDatabase::database(m_nome, false).close();
        QSqlDatabase::removeDatabase(m_nome);
    }
    bool ok() const { return m_ok; }
    QSqlDatabase db() const { return QSqlDatabase::database(m_nome, false); }

private:
    QString m_nome;
    bool m_ok = false;
};

// %1 is the number that sets the trigger off and %2 the statement it runs: an error to refuse the
// row, or a SLEEP to hold the statement up.
const QString kRecusa = QStringLiteral("CREATE TRIGGER recusa BEFORE INSERT ON MensagensToken FOR EACH ROW "
                                       "IF NEW.telefone = '%1' THEN %2; END IF");

} // namespace

// Both engines go through the same three situations: rows leaving the queue, foreign rows
// arriving, and both. A recovery that compared row counts of the table before and after a
// statement would be misled by them.
void TstDespacho::filaEmLoteComOutrosNaFila_data()
{
    QTest::addColumn<QString>("motor");
    QTest::addColumn<bool>("drenar");      // the sender takes (and deletes) 100 of the lot's rows
    QTest::addColumn<bool>("reabastecer"); // another workstation queues 100 rows of the same text
    for (const char *motor : {"MyISAM", "InnoDB"}) {
        QTest::addRow("%s, fila drenada", motor) << QString::fromLatin1(motor) << true << false;
        QTest::addRow("%s, outra estação", motor) << QString::fromLatin1(motor) << false << true;
        QTest::addRow("%s, as duas coisas", motor) << QString::fromLatin1(motor) << true << true;
    }
}

// Others work on the queue between the statements of a lot whose second statement has a row the
// table refuses: every good number goes in once, and the counts are true.
void TstDespacho::filaEmLoteComOutrosNaFila()
{
    QFETCH(QString, motor);
    QFETCH(bool, drenar);
    QFETCH(bool, reabastecer);
    QCOMPARE(m_banco->executar(QStringLiteral("ALTER TABLE MensagensToken ENGINE=%1").arg(motor)), QString());
    // The refused row is in the second statement.
    const int recusado = Despacho::LinhasPorComando + 200;
    const QStringList numeros = numerosDoLote(Despacho::LinhasPorComando + 500);
    const QStringList deOutraEstacao = numerosDoLote(100, QStringLiteral("87"));
    QCOMPARE(
        m_banco->executar(kRecusa.arg(
            numeros.at(recusado), QStringLiteral("SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'recusado'"))),
        QString());
    // A session of its own, so its changes reach the table as another station's would.
    OutraConexao outra(*m_banco, QStringLiteral("outra"));
    QVERIFY(outra.ok());
    QStringList enviados;
    QString erroDaOutra;
    // The lot calls this with the rows done so far. Acting just at LinhasPorComando places the
    // interference between the first statement and the second.
    const auto trabalharNaFila = [&](int feitas) {
        if (feitas != Despacho::LinhasPorComando)
            return;
        QSqlQuery q(outra.db());
        if (drenar) {
            // Notes the numbers before deleting them. Both statements take the 100 lowest ids, so
            // what is noted is what is removed.
            q.exec(QStringLiteral("SELECT telefone FROM MensagensToken ORDER BY id LIMIT 100"));
            while (q.next())
                enviados << q.value(0).toString();
            if (!q.exec(QStringLiteral("DELETE FROM MensagensToken ORDER BY id LIMIT 100")))
                erroDaOutra = q.lastError().text();
        }
        if (reabastecer) {
            // These rows have the same text, login, code and priority as the lot's own; the number
            // and the id are what sets them apart.
            for (const QString &n : deOutraEstacao)
                if (!q.exec(
                        QStringLiteral("INSERT INTO MensagensToken (telefone, Mensagem, Usuario, CodUsuario, "
                                       "Prioridade) VALUES ('%1', 'Atencao', 'DEMO', '2', 1)")
                            .arg(n)))
                    erroDaOutra = q.lastError().text();
        }
    };

    const Despacho::ResultadoFila r = Despacho::EnfileirarLote(numeros, QStringLiteral("Atenção"),
                                                               Despacho::PrioridadeArquivo, trabalharNaFila);
    QCOMPARE(erroDaOutra, QString());
    QCOMPARE(enviados.size(), drenar ? 100 : 0);
    QCOMPARE(r.inseridas, int(numeros.size()) - 1);
    QCOMPARE(r.falhas, 1);
    const QHash<QString, int> linhas = linhasPorNumero(*m_banco);
    for (int i = 0; i < numeros.size(); ++i) {
        // A number taken by the sender still counts as queued, so table and taken rows are added:
        // 1 for a good number, 0 for the refused one. A 2 would mean it was inserted again.
        const int vezes = linhas.value(numeros.at(i)) + int(enviados.count(numeros.at(i)));
        QVERIFY2(vezes == (i == recusado ? 0 : 1),
                 qPrintable(QStringLiteral("%1: %2 vezes").arg(i).arg(vezes)));
    }
    for (const QString &n : deOutraEstacao)
        QCOMPARE(linhas.value(n), reabastecer ? 1 : 0);
}

void TstDespacho::idsDoLote_data()
{
    QTest::addColumn<int>("passo");         // auto_increment_increment of the lot's session
    QTest::addColumn<bool>("outraEscreve"); // another session queues rows while the lot runs
    QTest::newRow("ids seguidos") << 1 << false;
    // A node of a Galera cluster: ids a step apart, offset by the node.
    QTest::newRow("ids de três em três") << 3 << false;
    QTest::newRow("outra estação ao mesmo tempo") << 1 << true;
    QTest::newRow("outro nó ao mesmo tempo") << 3 << true;
}

// An InnoDB queue takes a lot without locking the table: the ids the lot gives back are those
// of its own rows, in its order, when the server steps its ids and when another session draws
// ids between the lot's (the same numbers and text, another login).
void TstDespacho::idsDoLote()
{
    QFETCH(int, passo);
    QFETCH(bool, outraEscreve);
    QCOMPARE(m_banco->executar(QStringLiteral("ALTER TABLE MensagensToken ENGINE=InnoDB")), QString());
    {
        // The step has to be set on the program's own connection, since that is the session that
        // inserts the lot.
        QSqlQuery q(Conexao::banco());
        // With a step of 3 and offset 2 the lot draws ids such as 2, 5, 8, while the other
        // session, with offset 1, draws 1, 4, 7. With a step of 1 both draw from the same run of
        // ids.
        QVERIFY(q.exec(QStringLiteral("SET SESSION auto_increment_increment = %1, auto_increment_offset = %2")
                           .arg(passo)
                           .arg(passo > 1 ? 2 : 1)));
    }
    const QStringList numeros = numerosDoLote(2 * Despacho::LinhasPorComando + 100);
    const Configuracao cfg = m_banco->configuracao();
    // Tells the other thread to stop; escritas tells this one that the writing has begun.
    std::atomic<bool> fim = false;
    std::atomic<int> escritas = 0;
    QString erroDaOutra;
    std::thread outra;
    if (outraEscreve) {
        outra = std::thread([&] {
            {
                QSqlDatabase db = abrirConexao(QStringLiteral("outra"), cfg);
                QSqlQuery q(db);
                if (!q.exec(
                        QStringLiteral("SET SESSION auto_increment_increment = %1, auto_increment_offset = 1")
                            .arg(passo)))
                    erroDaOutra = q.lastError().text();
                // Writes until the lot is done, going round the same numbers two rows at a time,
                // so the login is what distinguishes these rows from the lot's.
                for (int i = 0; !fim && erroDaOutra.isEmpty(); i = (i + 1) % int(numeros.size())) {
                    if (!q.exec(
                            QStringLiteral("INSERT INTO MensagensToken (telefone, Mensagem, Usuario, "
                                           "CodUsuario, Prioridade) VALUES ('%1', 'Atencao', 'OUTRA', '9', "
                                           "1), ('%1', 'Atencao', 'OUTRA', '9', 1)")
                                .arg(numeros.at(i))))
                        erroDaOutra = q.lastError().text();
                    ++escritas;
                }
                db.close();
            }
            // Outside the inner block on purpose: the handle and the query have been destroyed by
            // then, as Qt requires before a connection is removed.
            QSqlDatabase::removeDatabase(QStringLiteral("outra"));
        });
        // Waits for the first foreign insert, so that the two really overlap. An error in the
        // other thread ends the wait as well.
        while (escritas == 0 && erroDaOutra.isEmpty())
            QThread::msleep(5);
    }
    const Despacho::ResultadoFila r =
        Despacho::EnfileirarLote(numeros, QStringLiteral("Atenção"), Despacho::PrioridadeArquivo);
    fim = true;
    // The thread exists just in the rows with another writer; it has to finish before its error
    // text is checked.
    if (outra.joinable())
        outra.join();
    QCOMPARE(erroDaOutra, QString());
    QCOMPARE(r.inseridas, int(numeros.size()));
    QCOMPARE(r.falhas, 0);

    // Maps the ids in the table to their numbers for the lot's login. The loop below then asks for
    // ids.at(i) to lead to numeros.at(i), which a merely correct set of ids in another order would
    // not satisfy.
    QHash<qlonglong, QString> doLote;
    QSqlQuery q(m_banco->db());
    QVERIFY(q.exec(QStringLiteral("SELECT id, telefone FROM MensagensToken WHERE Usuario = 'DEMO'")));
    while (q.next())
        doLote.insert(q.value(0).toLongLong(), q.value(1).toString());
    QCOMPARE(doLote.size(), numeros.size());
    for (int i = 0; i < numeros.size(); ++i)
        QVERIFY2(doLote.value(r.ids.at(i)) == numeros.at(i), qPrintable(QStringLiteral("%1: id %2 é de %3")
                                                                            .arg(numeros.at(i))
                                                                            .arg(r.ids.at(i))
                                                                            .arg(doLote.value(r.ids.at(i)))));
    // Confirms that there was competition, without which the row would prove no more than the
    // quiet one.
    if (outraEscreve)
        QVERIFY(m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM MensagensToken WHERE Usuario = 'OUTRA'"))
                    .toInt() > 0);
}

void TstDespacho::loteCortadoPelaConexao_data()
{
    QTest::addColumn<QString>("motor");
    // The statements are written from their last row down: MyISAM keeps the rows of the cut one
    // after the row it was writing, InnoDB undoes it whole (a load of its rows, there).
    QTest::addColumn<bool>("fimDentro");
    QTest::addColumn<int>("porComando");
    QTest::newRow("MyISAM: guarda o que escreveu")
        << QStringLiteral("MyISAM") << true << Despacho::LinhasPorComando;
    QTest::newRow("InnoDB: desfaz a carga") << QStringLiteral("InnoDB") << false << Despacho::LinhasPorCarga;
}

// The connection falls while the second statement of a lot runs: the error says how many went
// in, and the file it names holds exactly the numbers that did not.
void TstDespacho::loteCortadoPelaConexao()
{
    QFETCH(QString, motor);
    QFETCH(bool, fimDentro);
    QFETCH(int, porComando);
    QCOMPARE(m_banco->executar(QStringLiteral("ALTER TABLE MensagensToken ENGINE=%1").arg(motor)), QString());
    const QStringList numeros = numerosDoLote(porComando + 500);
    // A row of the second statement keeps it busy until the connection is killed.
    const int lenta = porComando + 200;
    // The trigger sleeps for 30 seconds on this row, which leaves the other thread time to find
    // the session and cut it in the middle of the statement.
    QCOMPARE(m_banco->executar(kRecusa.arg(numeros.at(lenta), QStringLiteral("SET @espera = SLEEP(30)"))),
             QString());
    const QString banco = m_banco->nome();
    const Configuracao cfg = m_banco->configuracao();
    std::atomic<bool> matou = false;
    // Looks for the sleeping session in the server's process list about every 20 ms, up to 1000
    // times, or some 20 seconds. It needs its own connection, because the program's is busy with
    // the lot.
    std::thread matador([&] {
        {
            QSqlDatabase db = abrirConexao(QStringLiteral("matador"), cfg);
            if (db.isOpen()) {
                QSqlQuery q(db);
                for (int tentativa = 0; tentativa < 1000 && !matou; ++tentativa) {
                    // Filters by the test's database and by the state a session has during SLEEP,
                    // so that the session killed is the one held by the trigger.
                    q.exec(QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '%1' AND "
                                          "STATE = 'User sleep'")
                               .arg(banco));
                    if (q.next()) {
                        const QString id = q.value(0).toString();
                        q.exec(QStringLiteral("KILL CONNECTION ") + id);
                        matou = true;
                    } else {
                        QThread::msleep(20);
                    }
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("matador"));
    });
    const QString erro = erroDe(
        [&] { Despacho::EnfileirarLote(numeros, QStringLiteral("Atenção"), Despacho::PrioridadeArquivo); });
    // Joined before the result is looked at: matou must be final, and a cut that never happened
    // should fail here with a clear cause.
    matador.join();
    QVERIFY(matou);
    QVERIFY2(erro.startsWith(QStringLiteral("A conexão com o banco de dados caiu no meio do lote: ")),
             qPrintable(erro));

    const QHash<QString, int> linhas = linhasPorNumero(*m_banco);
    // Holds the numbers as bare digits, the form the file uses, so the two sets can be compared.
    QSet<QString> dentro;
    for (int i = 0; i < numeros.size(); ++i) {
        QVERIFY2(linhas.value(numeros.at(i)) <= 1, qPrintable(numeros.at(i)));
        if (linhas.value(numeros.at(i)) == 1)
            dentro << RegrasTexto::SomenteNumeros(numeros.at(i));
    }
    QVERIFY(erro.contains(QStringLiteral(": %1 mensagens foram colocadas na fila.").arg(dentro.size())));
    // Everything before the cut statement is in; of the cut one, what its engine kept.
    for (int i = 0; i < numeros.size(); ++i) {
        // Counted from the start of the second statement, which has 500 rows with the slow one at
        // 200. MyISAM wrote from 499 down to 201 and keeps those 299, so 201 are missing; InnoDB
        // undoes the statement and all 500 are missing.
        const bool esperado = i < porComando || (fimDentro && i > lenta);
        QVERIFY2(dentro.contains(RegrasTexto::SomenteNumeros(numeros.at(i))) == esperado,
                 qPrintable(numeros.at(i)));
    }

    // The name carries the time of the pinned clock, here "nao enfileiradas 20260514093015.txt";
    // caminhoLocal turns the Windows path into the place used on this machine.
    const QString arquivo = configuracao().caminhoLocal(QStringLiteral("C:\\Orvale\\nao enfileiradas ") +
                                                        kAgora.toString(QStringLiteral("yyyyMMddHHmmss")) +
                                                        QStringLiteral(".txt"));
    QVERIFY2(erro.contains(arquivo), qPrintable(erro));
    QFile f(arquivo);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QSet<QString> fora;
    for (const QByteArray &linha : f.readAll().split('\n')) {
        if (linha.trimmed().isEmpty())
            continue;
        // A line is the number in digits, a bar and the text without accents. Trimming removes the
        // line ending before the text is compared.
        QCOMPARE(linha.trimmed().split('|').value(1), QByteArray("Atencao"));
        fora << QString::fromLatin1(linha.split('|').value(0));
    }
    // Each number either went in or is in the file, never both.
    QCOMPARE(fora.size() + dentro.size(), numeros.size());
    QVERIFY(!fora.intersects(dentro));
    f.remove();
}

void TstDespacho::loteDeTextosHostis_data()
{
    QTest::addColumn<QString>("modo"); // added to the session's sql_mode
    QTest::newRow("barra invertida como escape") << QString();
    QTest::newRow("NO_BACKSLASH_ESCAPES") << QStringLiteral("NO_BACKSLASH_ESCAPES");
}

// A lot's statement carries its values as escaped text: quotes, backslashes, statements behind
// them and words that look like placeholders (":ab"), a null value, whatever the server takes a
// backslash for, reach the queue exactly as the single-message route (bound values) writes them.
void TstDespacho::loteDeTextosHostis()
{
    QFETCH(QString, modo);
    if (!modo.isEmpty()) {
        QSqlQuery q(Conexao::banco());
        // Added to the modes already in force, not put in their place, and set on the program's
        // connection, which is where the lot's text is escaped.
        QVERIFY(q.exec(QStringLiteral("SET SESSION sql_mode = CONCAT(@@sql_mode, ',%1')").arg(modo)));
    }
    // The login goes into the statement as well, so it is made as awkward as the message.
    sessao().UsuarioLogado = kHostil;
    // A null QString, which stands for a NULL code: the two routes must agree on NULL and not just
    // on the text.
    sessao().CodUsuarioLogado = QString();
    const QString texto = kHostil + QStringLiteral(" ação\n");
    const QStringList numeros{kNumero, QStringLiteral("(86)9'\\9:ab-1")};
    const Despacho::ResultadoFila r = Despacho::EnfileirarLote(numeros, texto, Despacho::PrioridadeArquivo);
    QCOMPARE(r.inseridas, 2);
    QCOMPARE(r.falhas, 0);
    // The lot went in first, so in id order rows 0 and 1 are the lot's and rows 2 and 3 their
    // counterparts. The loop below therefore pairs i with i + 2.
    for (const QString &n : numeros)
        Despacho::EnfileirarMensagem(n, texto, Despacho::PrioridadeArquivo);

    QSqlQuery q(m_banco->db());
    QVERIFY(q.exec(QStringLiteral(
        "SELECT telefone, Mensagem, Usuario, CodUsuario, Prioridade FROM MensagensToken ORDER BY id")));
    QList<QVariantList> linhas;
    while (q.next())
        linhas.append({q.value(0), q.value(1), q.value(2), q.value(3), q.value(4)});
    QCOMPARE(linhas.size(), 4);
    QCOMPARE(linhas.at(0).at(1).toString(), RegrasTexto::RetiraAcentuacao(texto));
    QCOMPARE(linhas.at(1).at(0).toString(), numeros.at(1));
    for (int i = 0; i < 2; ++i) {
        for (int c = 0; c < 5; ++c) {
            // Compared apart from the text because NULL and an empty text both read as an empty
            // string.
            QCOMPARE(linhas.at(i).at(c).isNull(), linhas.at(i + 2).at(c).isNull());
            QCOMPARE(linhas.at(i).at(c).toString(), linhas.at(i + 2).at(c).toString());
        }
    }
}

void TstDespacho::loteNoLimiteDePacoteDoServidor_data()
{
    QTest::addColumn<QString>("motor");
    QTest::addColumn<bool>("emComandos");
    QTest::newRow("MyISAM: em comandos") << QStringLiteral("MyISAM") << true;
    QTest::newRow("InnoDB: numa carga") << QStringLiteral("InnoDB") << false;
}

// A server that takes statements of 1 MB at most: a lot of long texts goes in statements that
// fit, not in one that the server would refuse, dropping the connection; a load of the same
// rows passes the limit whole.
void TstDespacho::loteNoLimiteDePacoteDoServidor()
{
    QFETCH(QString, motor);
    QFETCH(bool, emComandos);
    // Lets go of the usual database before one on another server is opened. The pointer is then
    // empty, and the reset in cleanup() does nothing.
    m_banco.reset();
    // Declared before the database that lives on it: locals are destroyed in reverse order, so the
    // database goes while its server is still running.
    ServidorPrivado servidor({QStringLiteral("--max-allowed-packet=1M")});
    QVERIFY2(servidor.ok(), qPrintable(servidor.erro()));
    TestDatabase banco(QStringLiteral("despacho_pacote"), TestDatabase::Conteudo::Demo, &servidor);
    QVERIFY2(banco.ok(), qPrintable(banco.erro()));
    // Makes sure that the option took effect; with a larger limit the test would pass without
    // testing anything.
    QCOMPARE(banco.valor(QStringLiteral("SELECT @@max_allowed_packet")).toInt(), 1024 * 1024);
    QCOMPARE(banco.executar(QStringLiteral("ALTER TABLE MensagensToken ENGINE=%1").arg(motor)), QString());
    // Each row holds 1000 characters of text: a full statement would take twice the limit.
    const QString texto = QStringLiteral("Aviso importante. ").repeated(56).left(1000);
    // Exactly the rows of one full statement, so when the lot is divided the reason is its size in
    // bytes and not its number of rows.
    const QStringList numeros = numerosDoLote(Despacho::LinhasPorComando);
    QList<int> avancos;
    const Despacho::ResultadoFila r = Despacho::EnfileirarLote(numeros, texto, Despacho::PrioridadeArquivo,
                                                               [&](int feitas) { avancos << feitas; });
    QCOMPARE(r.inseridas, int(numeros.size()));
    QCOMPARE(r.falhas, 0);
    // One progress call follows each piece sent: several for statements cut to fit the limit, a
    // single one for the load.
    QVERIFY2(emComandos ? avancos.size() > 1 : avancos.size() == 1, qPrintable(QString::number(avancos.size())));
    QCOMPARE(avancos.last(), int(numeros.size()));
    QCOMPARE(banco.contar(QStringLiteral("MensagensToken")), int(numeros.size()));
    // Distinct numbers with the unaltered text: together with the row count above, this shows that
    // dividing the lot neither repeated nor truncated a message.
    QCOMPARE(
        banco
            .valor(QStringLiteral("SELECT COUNT(DISTINCT telefone) FROM MensagensToken WHERE Mensagem = ?"),
                   {texto})
            .toInt(),
        int(numeros.size()));
}

// Supplies main() with a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TstDespacho)
#include "tst_despacho.moc"
