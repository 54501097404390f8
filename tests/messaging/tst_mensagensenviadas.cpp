// The sent history window, driven through its controls, against the private MariaDB and the
// virtual modem.

#include "Despacho.h"
#include "Dialogos.h"
#include "GraficoDeEnvios.h"
#include "Historico.h"
#include "ModemConectado.h"
#include "ModemSMS.h"
#include "Relogio.h"
#include "Respostas.h"
#include "Sessao.h"
#include "TestDatabase.h"
#include "uMensagensEnviadas.h"

#include <QAction>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QStackedBarSeries>
#include <QTableView>
#include <QtTest>
#include <memory>

// Registers the enum with Qt's meta-type system, which addColumn<Dialogos::Botao> and QFETCH need
// to carry an answer through a data table. It has to stand at global scope, ahead of the first
// such use.
Q_DECLARE_METATYPE(Dialogos::Botao)

namespace {

// Ten digits on purpose: the resend tests expect this number back with a ninth digit put in,
// (86)99912-3456, so a number already holding eleven digits would prove nothing there.
const QString kNumero = QStringLiteral("(86)9912-3456");

// Column 0 of every row of a grid, as the operator sees it.
QList<int> codigos(const QTableView *g)
{
    QList<int> lista;
    // Walks the model and not the view, so rows hidden by a day chosen on the chart are counted
    // too. Use visiveis() when only the rows on screen matter.
    for (int r = 0; r < g->model()->rowCount(); ++r)
        lista << g->model()->index(r, 0).data().toInt();
    return lista;
}

// Column 0 of the rows a grid shows (a day chosen on the chart hides the others).
QList<int> visiveis(const QTableView *g)
{
    QList<int> lista;
    // Hiding is a property of the view alone: the model keeps the row and its number, so r stays
    // valid for both and the hidden rows are skipped one by one.
    for (int r = 0; r < g->model()->rowCount(); ++r)
        if (!g->isRowHidden(r))
            lista << g->model()->index(r, 0).data().toInt();
    return lista;
}

// The chart as drawn: per day label ("dd/MM"), the value of each bar set in its order.
QMap<QString, QList<int>> barras(GraficoDeEnvios *grafico, QStringList *nomes = nullptr)
{
    // Stays empty when the chart does not hold exactly one stacked series with a category axis
    // below it. A caller expecting no days should therefore also check nomes, which is filled only
    // once the series has been found.
    QMap<QString, QList<int>> dias;
    const auto series = grafico->chart()->series();
    if (series.size() != 1)
        return dias;
    auto *serie = qobject_cast<QStackedBarSeries *>(series.first());
    const auto eixos = grafico->chart()->axes(Qt::Horizontal);
    auto *eixo = eixos.isEmpty() ? nullptr : qobject_cast<QBarCategoryAxis *>(eixos.first());
    if (!serie || !eixo)
        return dias;
    // The outer loop runs over the bar sets and the inner one over the days, so each day's list
    // grows by one value per set and ends in the order of nomes. Value i of a set belongs to
    // category i of the axis; the link between them is position alone.
    for (QBarSet *b : serie->barSets()) {
        if (nomes)
            *nomes << b->label();
        for (int i = 0; i < b->count(); ++i)
            dias[eixo->at(i)] << int(b->at(i));
    }
    return dias;
}

// A history with items in every state a row can hold, each state with its own count so that
// one counted in the wrong group shows: headers 1 (10/05), 2 and 6 (12/05), 3 (14/05), 5
// (15/05), 7 without items and 8 (16/05); the other organisation's header 4 has items too.
QString historicoCompleto(TestDatabase &banco)
{
    // The qtd given here agrees with the items added below where there are some: 3 + 1 = 4 for
    // header 6 and 199 + 1 = 200 for header 8. Header 7 keeps 0 and gets no item.
    QString erro = banco.executar(
        QStringLiteral("INSERT INTO cadhistoricomensagem (codmensagem, mensagem, data, hora, codfunc, qtd, "
                       "usuario) VALUES (6, 'Aviso de prazo', '20260512', '16:00:00', 2, 4, 'DEMO'),"
                       "(7, 'Sem itens', '20260516', '08:00:00', 2, 0, 'DEMO'),"
                       "(8, 'Quase todos', '20260516', '09:00:00', 2, 200, 'DEMO')"));
    // Added to the two items init() gives header 2, these make the day totals, in the order sent,
    // delivered, not delivered, queued: 10/05 is 10, 0, 0, 6; 12/05 is 2, 3, 1, 0; 14/05 is 0, 4,
    // 5, 0; 15/05 is 8, 0, 13, 0; 16/05 is 0, 199, 1, 0. The 9 of header 4 must turn up nowhere.
    const QList<std::tuple<int, QString, int>> itens = {
        {1, QStringLiteral("Pendente"), 1},     {1, QStringLiteral("Enviando"), 2},
        {1, QStringLiteral("Na fila"), 3},      {1, QStringLiteral("Incerto"), 10},
        {3, QStringLiteral("Entregue"), 4},
        {3, QStringLiteral("Não entregue"), 5}, {5, QStringLiteral("Não enviado"), 6},
        {5, QStringLiteral("Falhou"), 7},       {5, QStringLiteral("Enviada"), 8}, // an older program's
        {6, QStringLiteral("Entregue"), 3},     {6, QStringLiteral("Enviado"), 1},
        {8, QStringLiteral("Entregue"), 199},   {8, QStringLiteral("Falhou"), 1},
        {4, QStringLiteral("Entregue"), 9},
    };
    // Both the loop condition and the starting value of erro matter: after a failed insert no
    // other is tried, so the text returned is that of the first failure. Callers compare it with
    // an empty string.
    for (const auto &[cabecalho, status, quantos] : itens)
        for (int n = 0; n < quantos && erro.isEmpty(); ++n)
            erro =
                banco.executar(QStringLiteral("INSERT INTO cadhistoricomensagemitens (codmensagem, mensagem, "
                                              "telefone, hora, status) VALUES (?, 'x', ?, '10:00:00', ?)"),
                               {cabecalho, kNumero, status});
    return erro;
}

// Clicks the middle of a cell as the operator would. Nothing scrolls the cell into view first, so
// the row must already be visible and not hidden; a hidden row has no area to click.
void clicar(QTableView *g, int linha, int coluna = 1)
{
    const QModelIndex i = g->model()->index(linha, coluna);
    // visualRect() answers in viewport coordinates and the viewport is the widget that receives a
    // table's mouse events, so the click goes there and not to the table itself.
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(i).center());
}

} // namespace

// Drives the window from outside: a test puts rows in the database, opens the window, acts on its
// controls and then compares the grids, the labels, the recorded dialogs, the stored rows and what
// the virtual modem received. Tests that send nothing use a bare TModemSMS; those that send
// connect one to a ModemVirtual.
class TstMensagensEnviadas : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs init() and cleanup() around every row of a data table as well as around every
    // plain test, so no row sees the history, dialogs or window left by the one before.
    void init();
    void cleanup();

    void abertura();
    void tecladoMostraOsItens();
    void periodo_data();
    void periodo();
    void periodoVazioPedeAsDatas_data();
    void periodoVazioPedeAsDatas();
    void texto_data();
    void texto();
    void reenviar_data();
    void reenviar();
    void reenviarFalhas();
    void reenvioDeixaDeForaOsDaLista();
    void foraDaJanela_data();
    void foraDaJanela();
    void graficoContaAsLinhasDaGrade_data();
    void graficoContaAsLinhasDaGrade();
    void cliqueNoDiaFiltraAGrade_data();
    void cliqueNoDiaFiltraAGrade();
    void parcelaEntregue_data();
    void parcelaEntregue();
    void incertosSoQuandoPedidos_data();
    void incertosSoQuandoPedidos();
    void cancelarAgendado();
    void partesDaMensagem_data();
    void partesDaMensagem();

private:
    std::unique_ptr<TestDatabase> m_banco;
    // Stands in for the operator at the dialogs: a test puts the answers in respostas beforehand
    // and reads what was asked or said in registros afterwards.
    std::unique_ptr<DialogosRoteirizados> m_roteiro;
    // A QPointer because the window frees itself when closed: the pointer then turns null, which
    // abertura() waits for and which makes the delete in cleanup() harmless.
    QPointer<TfrmMensagensEnviadas> m_janela;

    // Returns null when the window does not appear, and each caller checks that with QVERIFY. The
    // macro cannot be used in here, since on failure it returns without a value. The window reads
    // the history as it opens, so rows a test needs listed must be inserted before this call.
    TfrmMensagensEnviadas *abrir(TModemSMS &modem)
    {
        m_janela = new TfrmMensagensEnviadas(nullptr, modem);
        m_janela->show();
        // Clicks are aimed at positions in the grids and on the chart, so the window has to be on
        // screen and laid out before a test asks where a cell or a day is.
        if (!QTest::qWaitForWindowExposed(m_janela))
            return nullptr;
        return m_janela;
    }
};

void TstMensagensEnviadas::init()
{
    // The demo content brings the employees the user names come from: code 1 is shown as
    // "Administrador" and code 2 as "Operadora de Demonstração". The history headers are added
    // below.
    m_banco = std::make_unique<TestDatabase>(QStringLiteral("enviadas"), TestDatabase::Conteudo::Demo);
    // A failed check in init() makes Qt Test skip the test function, so a database that could not
    // be prepared shows its own error and not a string of misleading ones.
    QVERIFY2(m_banco->ok(), qPrintable(m_banco->erro()));
    // The login name has to match the usuario column of the headers below: the window lists those
    // marked DEMO and leaves out header 4, marked OUTRO.
    sessao() = Sessao{
        QStringLiteral("DEMO"), QStringLiteral("2"), QStringLiteral("S"), QStringLiteral("estacao"), {}};
    // Header 3's user code has no employee row; header 4 belongs to another organisation.
    QCOMPARE(
        m_banco->executar(QStringLiteral("INSERT INTO cadhistoricomensagem (codmensagem, mensagem, data, "
                                         "hora, codfunc, qtd, usuario) VALUES "
                                         "(1, 'Bom dia a todos', '20260510', '09:15:00', 2, 1, 'DEMO'),"
                                         "(2, 'Aviso de reuniao', '20260512', '14:00:00', 1, 2, 'DEMO'),"
                                         "(3, 'Sem funcionario', '20260514', '14:59:59', 99, 1, 'DEMO'),"
                                         "(4, 'Aviso de outra', '20260512', '14:30:00', 2, 1, 'OUTRO'),"
                                         "(5, 'Promocao 100% ja', '20260515', '15:00:00', 2, 1, 'DEMO')")),
        QString());
    // Only header 2 gets items here, the sent one first and the failed one second. Tests count on
    // that order (row 1 is the failed one) and on the other headers being empty until they add
    // items themselves.
    QCOMPARE(m_banco->executar(
                 QStringLiteral(
                     "INSERT INTO cadhistoricomensagemitens (codmensagem, mensagem, telefone, hora, status) "
                     "VALUES (2, 'Aviso de reuniao', ?, '14:00:01', 'Enviado'),"
                     "(2, 'Aviso de reuniao', ?, '14:00:02', 'Falhou')"),
                 {QStringLiteral("(86)9988-7766"), kNumero}),
             QString());
    // The resend tests rest on this setting: a number stored with ten digits is expected to go
    // out, and to be recorded, with eleven.
    configuracao().definir("Telefones/NonoDigito", QStringLiteral("S"));
    m_roteiro = std::make_unique<DialogosRoteirizados>();
}

void TstMensagensEnviadas::cleanup()
{
    // The window goes before the scripted dialogs and the database, the reverse of the order they
    // were set up in, so nothing it still uses disappears under it.
    delete m_janela.data();
    m_roteiro.reset();
    m_banco.reset();
}

// Checks the window as it opens, before any search, and then the shortest way through it: click a
// header, see its items, leave with Esc.
void TstMensagensEnviadas::abertura()
{
    TModemSMS modem;
    auto *j = abrir(modem);
    QVERIFY(j);
    QCOMPARE(j->windowTitle(), QStringLiteral("Mensagens Enviadas"));
    // The login's own sendings, the newest first.
    QCOMPARE(codigos(j->dbgMensagem), (QList<int>{5, 3, 2, 1}));
    QCOMPARE(j->lblRegMensagem->text(), QStringLiteral("4 Registro(s)"));
    const auto *m = j->dbgMensagem->model();
    // Only the first six titles are compared here; the seventh column, the delivered share, has
    // its own check in parcelaEntregue().
    QStringList titulos;
    for (int c = 0; c < 6; ++c)
        titulos << m->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(titulos, (QStringList{"Cód.", "Mensagem", "Usuário", "Dt. Envio", "Hr. Envio", "Qtd."}));
    // The names prove the link to the employees. Header 3 carries employee code 99, which has no
    // row, and must still be listed with an empty name: a join that dropped unmatched rows would
    // lose it from the grid altogether.
    for (int r = 0; r < m->rowCount(); ++r) {
        const int codigo = m->index(r, 0).data().toInt();
        QCOMPARE(m->index(r, 2).data().toString(), codigo == 3 ? QString()
                                                   : codigo == 2
                                                       ? QStringLiteral("Administrador")
                                                       : QStringLiteral("Operadora de Demonstração"));
        if (codigo == 2)
            QCOMPARE(m->index(r, 3).data(Qt::DisplayRole).toDate(), QDate(2026, 5, 12));
    }
    // Opening and filling the window must not raise a single dialog.
    QVERIFY(m_roteiro->registros.isEmpty());
    // The date column shows its dates whole on this system's fonts; the designed 65 px stay the least.
    const int largura = j->dbgMensagem->columnWidth(3);
    QVERIFY(largura >= 65);
    QVERIFY2(largura >= j->dbgMensagem->fontMetrics().horizontalAdvance(QStringLiteral("12/05/2026")),
             qPrintable(QString::number(largura)));

    // A click on a header lists its items; Esc is "Sair".
    clicar(j->dbgMensagem, int(codigos(j->dbgMensagem).indexOf(2)));
    QCOMPARE(j->dbgMensagensItens->model()->rowCount(), 2);
    QCOMPARE(j->lblRegMensagemItens->text(), QStringLiteral("2 Registro(s)"));
    // The key goes to the grid, which has the focus after the click, and not to the window: Esc
    // has to work from there too.
    QTest::keyClick(j->dbgMensagem, Qt::Key_Escape);
    // The window is freed only once events are processed, so this keeps running them until the
    // pointer clears; a plain QVERIFY could look too early. From here on j must not be used.
    QTRY_VERIFY(!m_janela); // closed and freed
}

// Follows the items grid while the chosen header changes by keyboard, then checks that a click
// reads again even when the row does not change.
void TstMensagensEnviadas::tecladoMostraOsItens()
{
    // With this item the headers, in grid order 5, 3, 2, 1, have 1, 0, 2 and 0 items. The empty
    // ones lie between the others, so items left over from the previous header would be noticed.
    QCOMPARE(m_banco->executar(QStringLiteral("INSERT INTO cadhistoricomensagemitens (codmensagem, mensagem, "
                                              "telefone, hora, status) VALUES (5, 'Promocao 100% ja', ?, "
                                              "'15:00:01', 'Enviado')"),
                               {kNumero}),
             QString());
    TModemSMS modem;
    auto *j = abrir(modem);
    QVERIFY(j);
    // Column 0 of the items grid is the code of the header they belong to, so {2, 2} means two
    // items, both of header 2. Being a lambda, it reads the grid afresh at each call.
    const auto itens = [j] { return codigos(j->dbgMensagensItens); };
    clicar(j->dbgMensagem, 0);
    QCOMPARE(itens(), QList<int>{5});
    QCOMPARE(j->lblRegMensagemItens->text(), QStringLiteral("1 Registro(s)"));
    // Each row reached with the arrows shows its own items.
    const struct
    {
        Qt::Key tecla;
        Qt::KeyboardModifiers modificadores;
        QList<int> esperados;
    } passos[] = {{Qt::Key_Down, {}, {}},
                  {Qt::Key_Down, {}, {2, 2}},
                  {Qt::Key_Up, {}, {}},
                  {Qt::Key_Home, Qt::ControlModifier, {5}},
                  {Qt::Key_End, Qt::ControlModifier, {}}};
    // Starting on row 0 (header 5): Down reaches 3, empty; Down reaches 2, two items; Up goes back
    // to 3, empty; Ctrl+Home returns to 5, one item; Ctrl+End lands on 1, empty. The steps depend
    // on each other, so their order cannot be changed.
    for (const auto &p : passos) {
        QTest::keyClick(j->dbgMensagem, p.tecla, p.modificadores);
        QCOMPARE(itens(), p.esperados);
        QCOMPARE(j->lblRegMensagemItens->text(),
                 QString::number(p.esperados.size()) + QStringLiteral(" Registro(s)"));
    }
    // A click on the row already chosen reads its items again.
    QCOMPARE(m_banco->executar(QStringLiteral("INSERT INTO cadhistoricomensagemitens (codmensagem, mensagem, "
                                              "telefone, hora, status) VALUES (1, 'Bom dia a todos', ?, "
                                              "'09:15:01', 'Enviado')"),
                               {kNumero}),
             QString());
    // Row 3 is header 1, where Ctrl+End left the selection. The current row does not change with
    // this click, so the item just inserted appears only if the click itself reads the items
    // again.
    clicar(j->dbgMensagem, 3);
    QCOMPARE(itens(), QList<int>{1});
    QVERIFY(m_roteiro->registros.isEmpty());
}

// Both ends of the period count: 10/05 to 14/05 lists headers 1 and 3, which lie exactly on them.
// A period the wrong way round is no error, it lists nothing; a date that does not exist lists
// nothing and is named in a message.
void TstMensagensEnviadas::periodo_data()
{
    QTest::addColumn<QString>("inicio");
    QTest::addColumn<QString>("fim");
    QTest::addColumn<QList<int>>("listados");
    QTest::addColumn<QString>("erro");
    QTest::newRow("um dia") << "12/05/2026"
                            << "12/05/2026" << QList<int>{2} << "";
    QTest::newRow("ambos incluídos, o mais novo primeiro") << "10/05/2026"
                                                           << "14/05/2026" << QList<int>{3, 2, 1} << "";
    QTest::newRow("invertido") << "14/05/2026"
                               << "10/05/2026" << QList<int>{} << "";
    QTest::newRow("data impossível") << "31/02/2026"
                                     << "14/05/2026" << QList<int>{} << "'31/02/2026' não é uma data válida.";
}

void TstMensagensEnviadas::periodo()
{
    QFETCH(QString, inicio);
    QFETCH(QString, fim);
    QFETCH(QList<int>, listados);
    QFETCH(QString, erro);
    TModemSMS modem;
    auto *j = abrir(modem);
    QVERIFY(j);
    // The slashes are taken out because the field puts them in itself: "12052026" typed reads back
    // as "12/05/2026". The copy is needed since remove() changes the string it is called on.
    QTest::keyClicks(j->edtData1, QString(inicio).remove(QLatin1Char('/')));
    QTest::keyClicks(j->edtData2, QString(fim).remove(QLatin1Char('/')));
    // This holds for 31/02/2026 as well, so the field lets an impossible date be typed and it is
    // the search that refuses it.
    QCOMPARE(j->edtData1->text(), inicio);
    j->Button1->click();
    QCOMPARE(codigos(j->dbgMensagem), listados);
    QCOMPARE(j->lblRegMensagem->text(), QString::number(listados.size()) + QStringLiteral(" Registro(s)"));
    // An empty erro in the table means that no message is expected.
    QCOMPARE(m_roteiro->ultimoTexto(), erro);
}

void TstMensagensEnviadas::periodoVazioPedeAsDatas_data()
{
    QTest::addColumn<QString>("inicio");
    QTest::addColumn<QString>("fim");
    QTest::addColumn<QString>("pedido");
    // With both dates missing only the first is asked for; the second is mentioned only once the
    // first is there.
    QTest::newRow("nenhuma") << ""
                             << ""
                             << "Informe a data inicial do período (dd/mm/aaaa) para pesquisar.";
    QTest::newRow("só a primeira") << "10/05/2026"
                                   << ""
                                   << "Informe a data final do período (dd/mm/aaaa) para pesquisar.";
}

void TstMensagensEnviadas::periodoVazioPedeAsDatas()
{
    QFETCH(QString, inicio);
    QFETCH(QString, fim);
    QFETCH(QString, pedido);
    TModemSMS modem;
    auto *j = abrir(modem);
    QVERIFY(j);
    // An empty string types nothing, which leaves the field as the window opened it.
    QTest::keyClicks(j->edtData1, QString(inicio).remove(QLatin1Char('/')));
    QTest::keyClicks(j->edtData2, QString(fim).remove(QLatin1Char('/')));
    j->Button1->click();
    // Asked for, the list as it was.
    QCOMPARE(m_roteiro->textos(), QStringList{pedido});
    // The size is enough here: a search run with a missing date would have changed the four
    // headers listed at the start.
    QCOMPARE(codigos(j->dbgMensagem).size(), 4);
    QCOMPARE(j->lblRegMensagem->text(), QStringLiteral("4 Registro(s)"));
}

// The number is the position of the option in the group: 0 by time, 1 by employee, 2 by message.
// Where one is chosen the order is checked too, as in "Hora 14", with header 2 (14:00:00) ahead of
// header 3 (14:59:59).
void TstMensagensEnviadas::texto_data()
{
    QTest::addColumn<int>("filtro"); // -1: none chosen
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QList<int>>("listados");
    // 14:30:00 is another organisation's.
    QTest::newRow("Hora 14") << 0 << "14" << QList<int>{2, 3};
    QTest::newRow("Funcionário") << 1 << "Admin" << QList<int>{2};
    QTest::newRow("Mensagem") << 2 << "Aviso" << QList<int>{2};
    QTest::newRow("Mensagem com %") << 2 << "Promocao 100%" << QList<int>{5};
    // Header 5's message has a % in it, after "Promocao 100", and is still not listed. So the sign
    // is taken literally, not as the SQL wildcard, and the typed text has to match from the start
    // of the message.
    QTest::newRow("% sozinho") << 2 << "%" << QList<int>{};
    // The quotes are looked for as plain text. Were they to end the SQL string, the condition
    // would be true for every row and the list full instead of empty.
    QTest::newRow("aspas") << 2 << "' OR '1'='1" << QList<int>{};
    // With no option chosen, typing must leave the list as it opened, though "14" would have
    // narrowed it by time.
    QTest::newRow("sem filtro") << -1 << "14" << QList<int>{1, 2, 3, 5};
}

void TstMensagensEnviadas::texto()
{
    QFETCH(int, filtro);
    QFETCH(QString, texto);
    QFETCH(QList<int>, listados);
    TModemSMS modem;
    auto *j = abrir(modem);
    QVERIFY(j);
    // The option's number is appended to the group's name, so 0 looks up "RadioGroup10" and 2
    // looks up "RadioGroup12".
    if (filtro >= 0)
        j->findChild<QRadioButton *>(QStringLiteral("RadioGroup1") + QString::number(filtro))->click();
    // No button is pressed after this: the list is compared straight after typing, so the search
    // has to follow the keys.
    QTest::keyClicks(j->edtLocaliza, texto);
    QList<int> vistos = codigos(j->dbgMensagem);
    // Without a filter the grid keeps its opening order, 5, 3, 2, 1, while the table gives the
    // codes in rising order. With a filter the order is left alone, as it is part of what is
    // checked.
    if (filtro < 0)
        std::sort(vistos.begin(), vistos.end());
    QCOMPARE(vistos, listados);
    QCOMPARE(j->lblRegMensagem->text(), QString::number(listados.size()) + QStringLiteral(" Registro(s)"));
    QVERIFY(m_roteiro->registros.isEmpty());
}

// Three outcomes of resending one item: refused because it already went, sent, and tried without
// an active modem. The last still leaves a record, a new item marked "Falhou". The dialog texts
// are compared whole, so their wording, line breaks and spelling must match the program's exactly.
void TstMensagensEnviadas::reenviar_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("ativo");
    QTest::addColumn<QString>("caixa");      // %1: the modem's reference
    QTest::addColumn<QString>("novoStatus"); // empty: nothing written
    QTest::newRow("Enviado") << "Enviado" << true << "Esta Mensagem já foi Enviada."
                             << "";
    QTest::newRow("Falhou") << "Falhou" << true
                            << "Mensagem envida com sucesso. Indice: %1\r\n\r\nUltima resposta: \r\n+CMGS: "
                               "%1\r\n\r\nOK"
                            << "Enviado";
    QTest::newRow("modem inativo") << "Falhou" << false << "Falhou"
                                   << "Falhou";
}

void TstMensagensEnviadas::reenviar()
{
    QFETCH(QString, status);
    QFETCH(bool, ativo);
    QFETCH(QString, caixa);
    QFETCH(QString, novoStatus);
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectar(vm, TModemSMSModelo::modGenerico, 1500);
    modem->DefinirOcioso([] { QCoreApplication::processEvents(); });
    // The modem is connected first and switched off afterwards, so this row differs from the
    // "Falhou" row in that one point.
    if (!ativo)
        modem->Desativar();
    auto *j = abrir(*modem);
    QVERIFY(j);
    clicar(j->dbgMensagem, int(codigos(j->dbgMensagem).indexOf(2)));
    auto *itens = j->dbgMensagensItens;
    // Finds the item by the status in column 5 rather than by a fixed row. The -1 is kept when
    // none matches, and the check below stops the test before an invalid row is chosen.
    int linha = -1;
    for (int r = 0; r < itens->model()->rowCount(); ++r)
        if (itens->model()->index(r, 5).data().toString() == status)
            linha = r;
    QVERIFY(linha >= 0);
    // The action is triggered directly, without opening the menu, so the item it works on has to
    // be made the current one first.
    itens->setCurrentIndex(itens->model()->index(linha, 2));
    QCOMPARE(itens->actions().value(0), j->Reenviar);

    j->Reenviar->trigger();

    const auto enviadas = vm.enviadas();
    // Only the row expecting "Enviado" may reach the modem; a refused item and an inactive modem
    // both leave it with nothing.
    QCOMPARE(enviadas.size(), novoStatus == QLatin1String("Enviado") ? 1 : 0);
    QCOMPARE(m_roteiro->registros.size(), 1);
    // value(0) gives a default entry when nothing was sent, where [0] would be out of range. The
    // texts without %1 come through arg() unchanged, so one comparison serves all three rows.
    QCOMPARE(m_roteiro->registros[0].texto, caixa.arg(enviadas.value(0).referencia));
    // A resend adds an item and leaves the old one in place: 2 items become 3, even when the
    // attempt fails. Only the refusal keeps them at 2.
    QCOMPARE(itens->model()->rowCount(), novoStatus.isEmpty() ? 2 : 3);
    QCOMPARE(j->lblRegMensagemItens->text(),
             QString::number(itens->model()->rowCount()) + QStringLiteral(" Registro(s)"));
    if (!novoStatus.isEmpty()) {
        // Stored with ten digits, resent and recorded with the ninth.
        QCOMPARE(itens->model()->index(2, 3).data().toString(), QStringLiteral("(86)99912-3456"));
        if (!enviadas.isEmpty())
            QCOMPARE(enviadas[0].numero, QStringLiteral("86999123456"));
        QCOMPARE(itens->model()->index(2, 5).data().toString(), novoStatus);
    }
    // The header's qtd tells how many the lot was made for, so it stays 2 although three items may
    // now hang from it.
    QCOMPARE(
        m_banco->valor(QStringLiteral("SELECT qtd FROM cadhistoricomensagem WHERE codmensagem = 2")).toInt(),
        2);
}

// "Reenviar falhas": one question naming the count, then each number whose latest item failed
// or was not delivered gets the message again; the counts and colours follow the states.
void TstMensagensEnviadas::reenviarFalhas()
{
    // Gives header 2 a third number, so that it has one item sent, one failed and one not
    // delivered, and the last two have to be counted together.
    QCOMPARE(m_banco->executar(QStringLiteral("INSERT INTO cadhistoricomensagemitens (codmensagem, mensagem, "
                                              "telefone, hora, status) VALUES (2, 'Aviso de reuniao', "
                                              "'(86)9911-0001', '14:00:03', ?)"),
                               {Historico::Texto(Historico::EstadoItem::NaoEntregue)}),
             QString());
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectar(vm, TModemSMSModelo::modGenerico, 1500);
    auto *j = abrir(*modem);
    QVERIFY(j);
    clicar(j->dbgMensagem, int(codigos(j->dbgMensagem).indexOf(2)));
    QCOMPARE(j->lblEstados->text(), QStringLiteral("Enviado: 1   Não entregue: 1   Falhou: 1"));
    auto *itens = j->dbgMensagensItens;
    // Row 1 is the failed item from init(). The comparison after this one is needed as well: if
    // all states shared a colour, this one alone would still pass.
    QCOMPARE(itens->model()->index(1, 2).data(Qt::BackgroundRole).value<QColor>(),
             CorDoEstado(Historico::Texto(Historico::EstadoItem::Falhou)));
    QVERIFY(CorDoEstado(Historico::Texto(Historico::EstadoItem::Falhou)) != CorDoEstado(Historico::Texto(Historico::EstadoItem::Entregue)));

    // Refused first: nothing is sent.
    m_roteiro->respostas = {Dialogos::Botao::Nao};
    QTest::mouseClick(j->btnReenviarFalhas, Qt::LeftButton);
    // Exactly one dialog, the question itself: after "Não" there must be no closing summary.
    QCOMPARE(m_roteiro->registros.size(), 1);
    QCOMPARE(m_roteiro->registros[0].tipo, DialogosRoteirizados::Registro::Tipo::Pergunta);
    QCOMPARE(m_roteiro->registros[0].texto,
             QStringLiteral("Reenviar as 2 mensagem(ns) deste envio que falharam ou não foram entregues?"));
    QVERIFY(vm.enviadas().isEmpty());

    // Cleared so that the second round is judged by its own dialogs and not together with the
    // refused question.
    m_roteiro->registros.clear();
    m_roteiro->respostas = {Dialogos::Botao::Sim};
    QTest::mouseClick(j->btnReenviarFalhas, Qt::LeftButton);
    QCOMPARE(vm.enviadas().size(), 2);
    // The question asked before it is not in this list, which holds the closing message alone;
    // questions are looked up in registros, where each entry has its type.
    QCOMPARE(m_roteiro->textos(), QStringList{QStringLiteral("Reenviadas: 2. Falharam: 0.")});
    // The two resends are new items, so "Enviado" goes from 1 to 3 while the old "Falhou" and "Não
    // entregue" keep their counts.
    QCOMPARE(j->lblEstados->text(), QStringLiteral("Enviado: 3   Não entregue: 1   Falhou: 1"));
    // The numbers now end in "Enviado": a second round has nothing to resend.
    m_roteiro->registros.clear();
    QTest::mouseClick(j->btnReenviarFalhas, Qt::LeftButton);
    // The old failed items are still in the history. They no longer count because the latest item
    // of each number decides, and that one is now "Enviado".
    QCOMPARE(m_roteiro->textos(), QStringList{QStringLiteral(
                                      "Este envio não tem mensagens que falharam ou não foram entregues.")});
    QCOMPARE(vm.enviadas().size(), 2);
}

// A number that asked to receive nothing since is refused by the item's resend and left out of
// "Reenviar falhas", which says how many.
void TstMensagensEnviadas::reenvioDeixaDeForaOsDaLista()
{
    QCOMPARE(m_banco->executar(QStringLiteral("INSERT INTO cadhistoricomensagemitens (codmensagem, mensagem, "
                                              "telefone, hora, status) VALUES (2, 'Aviso de reuniao', "
                                              "'(86)9911-0001', '14:00:03', ?)"),
                               {Historico::Texto(Historico::EstadoItem::NaoEntregue)}),
             QString());
    // Taken off the list with eleven digits, while the item above is stored with ten,
    // "(86)9911-0001". Both have to be recognised as the same number for the refusal to work.
    QVERIFY(Respostas::DescadastrarManual(QStringLiteral("DEMO"), QStringLiteral("86999110001"),
                                          QStringLiteral("Pediu")));
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectar(vm, TModemSMSModelo::modGenerico, 1500);
    auto *j = abrir(*modem);
    QVERIFY(j);
    clicar(j->dbgMensagem, int(codigos(j->dbgMensagem).indexOf(2)));

    m_roteiro->respostas = {Dialogos::Botao::Sim};
    QTest::mouseClick(j->btnReenviarFalhas, Qt::LeftButton);
    // Two numbers ended badly, but the question offers only 1 and mentions the other apart, so the
    // operator knows the real count before answering.
    QCOMPARE(m_roteiro->registros.first().texto,
             QStringLiteral("Reenviar as 1 mensagem(ns) deste envio que falharam ou não foram entregues?\r\n\r\n"
                            "1 número(s) pediram para não receber mensagens e ficam de fora."));
    QCOMPARE(vm.enviadas().size(), 1);
    QVERIFY(vm.enviadas().first().numero != QStringLiteral("86999110001"));

    // The second half skips the window and calls the single resend directly, with an item filled
    // in by hand. The refusal must come from there, as an exception, and not depend on the button
    // having filtered the number.
    const Historico::EstadoItem naoEntregue = Historico::EstadoItem::NaoEntregue;
    Despacho::ItemHistorico item;
    item.codmensagem = 2;
    item.mensagem = QStringLiteral("Aviso de reuniao");
    item.telefone = QStringLiteral("(86)9911-0001");
    item.status = Historico::Texto(naoEntregue);
    QVERIFY_THROWS_EXCEPTION(Despacho::ErroDespacho, Despacho::ReenviarItem(*modem, item));
    // Still the one message from "Reenviar falhas": the refused item never reached the modem.
    QCOMPARE(vm.enviadas().size(), 1);
}

void TstMensagensEnviadas::foraDaJanela_data()
{
    QTest::addColumn<QString>("acao"); // "Reenviar" of the item's menu, or the button's caption
    QTest::addColumn<int>("cabecalho");
    QTest::addColumn<Dialogos::Botao>("resposta"); // to the question once the window is open
    // Each row is set up to send exactly one message once the window is open, so foraDaJanela()
    // can end with the same check for all. Header 2 has one failed item for the first two.
    QTest::newRow("Reenviar") << QStringLiteral("Reenviar") << 2 << Dialogos::Botao::Sim;
    QTest::newRow("Reenviar falhas") << QStringLiteral("Reenviar falhas") << 2 << Dialogos::Botao::Sim;
    // Header 5 gets one uncertain item and one never sent. "Não" leaves the uncertain one behind,
    // so a single message goes out; "Sim" would make it two.
    QTest::newRow("Retomar") << QStringLiteral("Retomar") << 5 << Dialogos::Botao::Nao;
}

// Outside the sending window the resend of an item, "Reenviar falhas" and "Retomar" send nothing
// and change no item (an "Incerto" stays so), saying when the window opens; once it is open the
// same action sends.
void TstMensagensEnviadas::foraDaJanela()
{
    QFETCH(QString, acao);
    QFETCH(int, cabecalho);
    QFETCH(Dialogos::Botao, resposta);
    using E = Historico::EstadoItem;
    QCOMPARE(m_banco->executar(QStringLiteral("INSERT INTO cadhistoricomensagemitens (codmensagem, mensagem, "
                                              "telefone, hora, status) VALUES (5, 'Promocao', '86991100002', "
                                              "'15:00:01', ?), (5, 'Promocao', '86991100003', '15:00:02', ?)"),
                               {Historico::Texto(E::Incerto), Historico::Texto(E::NaoEnviado)}),
             QString());
    // A fixed zone, given to the settings as well as to the pretended time, so the result does not
    // depend on where the tests run.
    const QTimeZone fuso("America/Recife");
    configuracao().definir("Envio/FusoHorario", QString::fromUtf8(fuso.id()));
    configuracao().definir("Envio/Janela", QStringLiteral("08:00-20:00"));
    // 22:30 is past the 20:00 closing, so the next opening is 08:00 of the following day, 15/12,
    // as the expected message says.
    QDateTime agora(QDate(2026, 12, 14), QTime(22, 30), fuso);
    // The clock keeps a reference to agora, so assigning to that variable further down is all it
    // takes to move the time on.
    Relogio::definirAgora([&agora] { return agora; });
    // A failed check returns from the function at once, and the guard still runs then. Without it
    // the clock would go on reading a local variable that is gone, and later tests would inherit
    // the sending window. It is declared after agora and so runs before agora is destroyed.
    const auto restaurar = qScopeGuard([] {
        Relogio::definirAgora({});
        configuracao().definir("Envio/FusoHorario", QString());
        configuracao().definir("Envio/Janela", QString());
    });
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectar(vm, TModemSMSModelo::modGenerico, 1500);
    auto *j = abrir(*modem);
    QVERIFY(j);
    clicar(j->dbgMensagem, int(codigos(j->dbgMensagem).indexOf(cabecalho)));
    // One action for both moments, before and after the opening, so that only the time differs
    // between them. "Reenviar" needs its failed item made current first; the other two are plain
    // button clicks on the whole lot.
    const auto agir = [&] {
        if (acao == QLatin1String("Reenviar")) {
            auto *itens = j->dbgMensagensItens;
            for (int r = 0; r < itens->model()->rowCount(); ++r)
                if (itens->model()->index(r, 5).data().toString() == Historico::Texto(E::Falhou))
                    itens->setCurrentIndex(itens->model()->index(r, 2));
            j->Reenviar->trigger();
        } else {
            QTest::mouseClick(acao == QLatin1String("Retomar") ? j->btnRetomar : j->btnReenviarFalhas,
                              Qt::LeftButton);
        }
    };
    // Taken before acting and compared afterwards: a refused action that had marked an item, or
    // added one, would change these counts.
    const QList<QPair<QString, int>> antes = Historico::ContagemPorEstado(cabecalho);

    agir();
    QCOMPARE(m_roteiro->textos(),
             QStringList{QStringLiteral("Fora da janela de envio: nada sai pelo modem até 15/12/2026 às 08:00 "
                                        "(configurações Envio/Janela e Envio/DiasDaSemana).")});
    QVERIFY(vm.enviadas().isEmpty());
    QCOMPARE(Historico::ContagemPorEstado(cabecalho), antes);

    // Exactly the opening time, not a minute later: 08:00 itself already belongs to the window.
    agora = QDateTime(QDate(2026, 12, 15), QTime(8, 0), fuso);
    m_roteiro->limpar();
    m_roteiro->respostas = {resposta};
    agir();
    QCOMPARE(vm.enviadas().size(), 1);
}

// Covers the chart as it opens, after a search by period, with two headers falling on one day, and
// with nothing listed. Header 4, of the other organisation, is in none of the lists, nor may its
// items show in the bars.
void TstMensagensEnviadas::graficoContaAsLinhasDaGrade_data()
{
    QTest::addColumn<QString>("inicio"); // a period searched; empty: as the window opens
    QTest::addColumn<QString>("fim");
    QTest::addColumn<QString>("mensagem"); // a text searched by "Mensagem"
    QTest::addColumn<QList<int>>("listados");
    QTest::newRow("abertura") << ""
                              << ""
                              << "" << QList<int>{1, 2, 3, 5, 6, 7, 8};
    QTest::newRow("período") << "12/05/2026"
                             << "15/05/2026"
                             << "" << QList<int>{2, 3, 5, 6};
    QTest::newRow("dois envios num dia") << ""
                                         << ""
                                         << "Aviso" << QList<int>{2, 6};
    QTest::newRow("nada listado") << "01/01/2025"
                                  << "31/01/2025"
                                  << "" << QList<int>{};
}

void TstMensagensEnviadas::graficoContaAsLinhasDaGrade()
{
    QFETCH(QString, inicio);
    QFETCH(QString, fim);
    QFETCH(QString, mensagem);
    QFETCH(QList<int>, listados);
    QCOMPARE(historicoCompleto(*m_banco), QString());
    TModemSMS modem;
    auto *j = abrir(modem);
    QVERIFY(j);
    if (!inicio.isEmpty()) {
        QTest::keyClicks(j->edtData1, QString(inicio).remove(QLatin1Char('/')));
        QTest::keyClicks(j->edtData2, QString(fim).remove(QLatin1Char('/')));
        j->Button1->click();
    }
    if (!mensagem.isEmpty()) {
        // "RadioGroup12" is option 2 of the group, the search by message; it has to be chosen
        // before typing, as the text alone filters nothing.
        j->findChild<QRadioButton *>(QStringLiteral("RadioGroup12"))->click();
        QTest::keyClicks(j->edtLocaliza, mensagem);
    }
    QList<int> vistos = codigos(j->dbgMensagem);
    std::sort(vistos.begin(), vistos.end());
    QCOMPARE(vistos, listados);

    // What the chart should draw, from the grid's rows and each one's items read here.
    const QHash<QString, int> grupo = {
        {QStringLiteral("Enviado"), 0},  {QStringLiteral("Enviada"), 0},
        {QStringLiteral("Entregue"), 1}, {QStringLiteral("Não entregue"), 2},
        {QStringLiteral("Falhou"), 2},   {QStringLiteral("Não enviado"), 2},
        {QStringLiteral("Incerto"), 0},      {QStringLiteral("Pendente"), 3}, {QStringLiteral("Enviando"), 3},
        {QStringLiteral("Na fila"), 3},
    };
    // Built from the codes the grid lists and a separate query for each one's items, so chart and
    // grid are held to the same set of headers after any search.
    QMap<QString, QList<int>> esperado;
    const auto *m = j->dbgMensagem->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        QSqlQuery q(m_banco->db());
        QVERIFY(
            q.prepare(QStringLiteral("SELECT status FROM cadhistoricomensagemitens WHERE codmensagem = ?")));
        q.addBindValue(m->index(r, 0).data());
        QVERIFY(q.exec());
        while (q.next()) {
            // The day comes into being with its first item. A header without items, such as 7,
            // adds nothing by itself; 16/05 is there because of header 8.
            QList<int> &dia = esperado[m->index(r, 3).data().toDate().toString(QStringLiteral("dd/MM"))];
            // Makes the four groups exist at zero, so that a group with no items on that day still
            // has its place; for a day already seen it changes nothing.
            dia.resize(4);
            // value() gives 0 for a missing key, so a status not in the table would quietly be
            // counted as sent. This stops the test and shows the status instead.
            QVERIFY2(grupo.contains(q.value(0).toString()), qPrintable(q.value(0).toString()));
            ++dia[grupo.value(q.value(0).toString())];
        }
    }
    QStringList nomes;
    QCOMPARE(barras(j->chtEnvios, &nomes), esperado);
    // The names come in the order of the group numbers 0 to 3 used above. They are checked even
    // with nothing listed, so an empty chart still needs its four bar sets.
    QCOMPARE(nomes, (QStringList{"Enviadas", "Entregues", "Não entregues", "Na fila"}));
    QVERIFY(m_roteiro->registros.isEmpty());
}

void TstMensagensEnviadas::cliqueNoDiaFiltraAGrade_data()
{
    QTest::addColumn<QList<QDate>>("cliques");
    QTest::addColumn<QList<int>>("vistos");
    const QDate dia12(2026, 5, 12), dia14(2026, 5, 14);
    // Headers 2 and 6 were both sent on 12/05, so one click has to leave two rows.
    QTest::newRow("um dia, dois envios") << QList<QDate>{dia12} << QList<int>{2, 6};
    QTest::newRow("outro dia depois") << QList<QDate>{dia12, dia14} << QList<int>{3};
    // A second click on the chosen day undoes the choice, while a click on another day, as in the
    // row before, replaces it.
    QTest::newRow("o mesmo dia de novo: todos")
        << QList<QDate>{dia12, dia12} << QList<int>{1, 2, 3, 5, 6, 7, 8};
}

void TstMensagensEnviadas::cliqueNoDiaFiltraAGrade()
{
    QFETCH(QList<QDate>, cliques);
    QFETCH(QList<int>, vistos);
    QCOMPARE(historicoCompleto(*m_banco), QString());
    TModemSMS modem;
    auto *j = abrir(modem);
    QVERIFY(j);
    for (const QDate &dia : cliques) {
        const QPoint ponto = j->chtEnvios->pontoDoDia(dia);
        // A point outside the visible chart would make the click miss without any error, and the
        // failure would then seem to be in the filter.
        QVERIFY(j->chtEnvios->viewport()->rect().contains(ponto));
        QTest::mouseClick(j->chtEnvios->viewport(), Qt::LeftButton, {}, ponto);
    }
    QList<int> lista = visiveis(j->dbgMensagem);
    std::sort(lista.begin(), lista.end());
    QCOMPARE(lista, vistos);
    // The label counts the rows left on screen, not those in the model, which still holds all
    // seven.
    QCOMPARE(j->lblRegMensagem->text(), QString::number(vistos.size()) + QStringLiteral(" Registro(s)"));
    // The chart keeps every day; a row shown opens its items as before.
    QCOMPARE(barras(j->chtEnvios).size(), 5);
    // Looks for the first row on screen, since row 0 may be hidden and cannot be clicked. The
    // comparison above has already made sure that at least one is shown, so the loop ends.
    int linha = 0;
    while (j->dbgMensagem->isRowHidden(linha))
        ++linha;
    const int codigo = j->dbgMensagem->model()->index(linha, 0).data().toInt();
    clicar(j->dbgMensagem, linha);
    QCOMPARE(j->dbgMensagensItens->model()->index(0, 0).data().toInt(), codigo);
    // A new search lists every row it finds again.
    QTest::keyClicks(j->edtData1, QStringLiteral("10052026"));
    QTest::keyClicks(j->edtData2, QStringLiteral("16052026"));
    j->Button1->click();
    // The period 10/05 to 16/05 takes in every header of this login, so all seven must be back on
    // screen and the day chosen before must be forgotten.
    QCOMPARE(visiveis(j->dbgMensagem).size(), 7);
    QVERIFY(!j->chtEnvios->diaEscolhido().isValid());
    QVERIFY(m_roteiro->registros.isEmpty());
}

void TstMensagensEnviadas::parcelaEntregue_data()
{
    QTest::addColumn<int>("cabecalho");
    QTest::addColumn<QString>("parcela");
    // 3 delivered of 4 items is 75%.
    QTest::newRow("parte") << 6 << "75%";
    // 199 of 200 is 99.5%, shown as 99%: rounding up would announce 100% with a message that
    // failed.
    QTest::newRow("arredondada para baixo") << 8 << "99%";
    // 4 of 9 items is 44.4%, shown as 44%; the undelivered ones count in the total.
    QTest::newRow("com falhas e não entregues") << 3 << "44%";
    // None of the 2 items was delivered, which is a real 0%. The next row has no items to take a
    // share of and shows an empty cell instead.
    QTest::newRow("nenhum entregue") << 2 << "0%";
    QTest::newRow("sem itens") << 7 << "";
}

void TstMensagensEnviadas::parcelaEntregue()
{
    QFETCH(int, cabecalho);
    QFETCH(QString, parcela);
    QCOMPARE(historicoCompleto(*m_banco), QString());
    TModemSMS modem;
    auto *j = abrir(modem);
    QVERIFY(j);
    const auto *m = j->dbgMensagem->model();
    QCOMPARE(m->headerData(6, Qt::Horizontal).toString(), QStringLiteral("Entregues"));
    QVERIFY(!j->dbgMensagem->isColumnHidden(6));
    const int linha = int(codigos(j->dbgMensagem).indexOf(cabecalho));
    QVERIFY(linha >= 0);
    QCOMPARE(m->index(linha, 6).data().toString(), parcela);
    // The share sits after the count, whose column is unchanged.
    QCOMPARE(m->index(linha, 0).data().toInt(), cabecalho);
    QCOMPARE(
        m->index(linha, 5).data().toInt(),
        m_banco
            ->valor(QStringLiteral("SELECT qtd FROM cadhistoricomensagem WHERE codmensagem = ?"), {cabecalho})
            .toInt());
}

// Items the modem may have taken ("Incerto"): "Reenviar falhas" leaves them out and says how
// many; "Retomar" sends the items never handed over and asks once whether the uncertain
// ones go too.
// A lot scheduled through the queue says so above its items, and "Cancelar agendamento" takes
// its rows out of the queue once the operator says yes, its items "Não enviado".
void TstMensagensEnviadas::cancelarAgendado()
{
    const QStringList telefones{QStringLiteral("(86)99911-0001"), QStringLiteral("(86)99911-0002")};
    // Tomorrow by the real clock, so the lot is still in the future whenever the test runs.
    const QDateTime quando(QDate::currentDate().addDays(1), QTime(9, 0));
    const LotePreparado aviso = Despacho::PrepararLote(telefones, QStringLiteral("Aviso"));
    const Despacho::ResultadoFila fila =
        Despacho::EnfileirarLote(aviso, Despacho::PrioridadeArquivo, {}, quando);
    // The lot goes into the queue first because the history needs the ids the queue gave it; they
    // are what ties the header's items to their queue rows.
    const int cabecalho = Historico::RegistrarLoteNaFila(aviso, fila.ids, fila.conteudos, quando);
    TModemSMS modem;
    auto *j = abrir(modem);
    QVERIFY(j);
    clicar(j->dbgMensagem, int(codigos(j->dbgMensagem).indexOf(cabecalho)));
    // The digits and the colon of "09:00" are no date pattern letters, so toString() copies them
    // as they are after the formatted date.
    QCOMPARE(j->lblEstados->text(),
             QStringLiteral("Agendado para %1   Na fila: 2").arg(quando.toString(QStringLiteral("dd/MM/yyyy 09:00"))));
    QVERIFY(j->btnCancelarAgendamento->isEnabled());
    // "Não" leaves it as it was.
    m_roteiro->respostas << Dialogos::Botao::Nao << Dialogos::Botao::Sim;
    QTest::mouseClick(j->btnCancelarAgendamento, Qt::LeftButton);
    // The first answer in the script was "Não": both rows are still waiting in the queue. The
    // second click uses up the "Sim".
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 2);
    QTest::mouseClick(j->btnCancelarAgendamento, Qt::LeftButton);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 0);
    // The "Agendado para" part is gone along with the queue rows, and the two items remain in the
    // history under their new state.
    QCOMPARE(j->lblEstados->text(), QStringLiteral("Não enviado: 2"));
    QVERIFY(!j->btnCancelarAgendamento->isEnabled());
    QCOMPARE(m_roteiro->textos().last(), QStringLiteral("Envio agendado cancelado: 2 mensagem(ns) retirada(s) da fila."));
}

void TstMensagensEnviadas::incertosSoQuandoPedidos_data()
{
    QTest::addColumn<Dialogos::Botao>("resposta");
    QTest::addColumn<QStringList>("retomados"); // numbers the modem gets from "Retomar"
    // The lot has one uncertain item, ending in 0002, and one never sent, ending in 0003. The
    // second goes in either case; the answer decides only about the first.
    QTest::newRow("so os nao enviados") << Dialogos::Botao::Nao << QStringList{QStringLiteral("86991100003")};
    QTest::newRow("com os incertos") << Dialogos::Botao::Sim
                                     << QStringList{QStringLiteral("86991100002"), QStringLiteral("86991100003")};
}

void TstMensagensEnviadas::incertosSoQuandoPedidos()
{
    QFETCH(Dialogos::Botao, resposta);
    QFETCH(QStringList, retomados);
    using E = Historico::EstadoItem;
    QCOMPARE(m_banco->executar(QStringLiteral("INSERT INTO cadhistoricomensagemitens (codmensagem, mensagem, "
                                              "telefone, hora, status) VALUES (5, 'Promocao', '86991100002', "
                                              "'15:00:01', ?), (5, 'Promocao', '86991100003', '15:00:02', ?)"),
                               {Historico::Texto(E::Incerto), Historico::Texto(E::NaoEnviado)}),
             QString());
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectar(vm, TModemSMSModelo::modGenerico, 1500);
    auto *j = abrir(*modem);
    QVERIFY(j);
    clicar(j->dbgMensagem, int(codigos(j->dbgMensagem).indexOf(5)));

    // Neither item of header 5 failed or came back undelivered, so this button has nothing to
    // offer and asks no question; it only mentions the uncertain one.
    QTest::mouseClick(j->btnReenviarFalhas, Qt::LeftButton);
    QCOMPARE(m_roteiro->textos(),
             QStringList{QStringLiteral("Este envio não tem mensagens que falharam ou não foram entregues.\r\n\r\n"
                                        "1 incerto(s): confira antes de reenviar.")});
    QVERIFY(vm.enviadas().isEmpty());

    m_roteiro->registros.clear();
    // Just one answer is given, because "Retomar" is to ask just once.
    m_roteiro->respostas = {resposta};
    QTest::mouseClick(j->btnRetomar, Qt::LeftButton);
    // Counts the questions alone, as registros also holds the plain messages shown along the way.
    const auto perguntas = [&] {
        int n = 0;
        for (const auto &r : std::as_const(m_roteiro->registros))
            n += r.tipo == DialogosRoteirizados::Registro::Tipo::Pergunta ? 1 : 0;
        return n;
    };
    QCOMPARE(perguntas(), 1);
    QVERIFY2(m_roteiro->registros[0].texto.startsWith(QStringLiteral("1 mensagem(ns) deste envio estão como \"Incerto\"")),
             qPrintable(m_roteiro->registros[0].texto));
    QStringList numeros;
    for (const auto &sms : vm.enviadas())
        numeros << sms.numero;
    // The order is compared as well: with "Sim" the uncertain number goes first, as its item comes
    // first in the lot.
    QCOMPARE(numeros, retomados);
}


// A message of several SMS shows how many it went as, and while its reports come how many of
// them were delivered; one SMS shows nothing there.
void TstMensagensEnviadas::partesDaMensagem_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("partes");
    // One entry per part in order, an empty one standing for a part whose report has not come. The
    // list may be shorter than partes, in which case the remaining parts have no row at all.
    QTest::addColumn<QStringList>("situacoes");
    QTest::addColumn<QString>("mostrado");
    QTest::newRow("uma SMS") << "Entregue" << 1 << QStringList{"Entregue"} << "";
    QTest::newRow("sem relatórios") << "Enviado" << 3 << QStringList{} << "3 SMS";
    QTest::newRow("chegando") << "Enviado" << 3 << QStringList{"Entregue", "", "Entregue"} << "2 de 3 entregues";
    // One part has failed and one has no report yet, so the item stays "Enviado" and the cell goes
    // on counting the delivered ones, 1 of 3.
    QTest::newRow("uma não entregue ainda não decide") << "Enviado" << 3 << QStringList{"Entregue", "Não entregue"}
                                                       << "1 de 3 entregues";
    // Once the item itself has a final state the progress is no longer shown, only the number of
    // SMS; the same goes for the undelivered one below.
    QTest::newRow("todas entregues") << "Entregue" << 3 << QStringList{"Entregue", "Entregue", "Entregue"}
                                     << "3 SMS";
    QTest::newRow("não entregue") << "Não entregue" << 2 << QStringList{"Entregue", "Não entregue"} << "2 SMS";
}

void TstMensagensEnviadas::partesDaMensagem()
{
    QFETCH(QString, status);
    QFETCH(int, partes);
    QFETCH(QStringList, situacoes);
    QFETCH(QString, mostrado);
    // The item gets a fixed id, 900, because the sending and the parts inserted next refer to it
    // and the row is later found by it.
    QCOMPARE(m_banco->executar(QStringLiteral("INSERT INTO cadhistoricomensagemitens (codmensagemitem, codmensagem, "
                                              "mensagem, telefone, hora, status) VALUES (900, 1, 'Longa', ?, "
                                              "'09:15:01', ?)"),
                               {kNumero, status}),
             QString());
    QCOMPARE(m_banco->executar(QStringLiteral("INSERT INTO cadhistoricomensagemenvio (codmensagemitem, numero, "
                                              "referencia, enviadoem, partes) VALUES (900, '86991234567', 7, "
                                              "NOW(3), ?)"),
                               {partes}),
             QString());
    // Parts are numbered from 1 and take references 7, 8, 9 in turn, the first being that of the
    // sending above. NULLIF turns an empty situation into NULL, a part without a report.
    for (int parte = 0; parte < situacoes.size(); ++parte)
        QCOMPARE(m_banco->executar(QStringLiteral("INSERT INTO cadhistoricomensagemparte (codmensagemitem, parte, "
                                                  "referencia, situacao) VALUES (900, ?, ?, NULLIF(?, ''))"),
                                   {parte + 1, 7 + parte, situacoes.at(parte)}),
                 QString());
    TModemSMS modem;
    auto *j = abrir(modem);
    QVERIFY(j);
    clicar(j->dbgMensagem, int(codigos(j->dbgMensagem).indexOf(1)));
    const auto *m = j->dbgMensagensItens->model();
    QCOMPARE(m->headerData(8, Qt::Horizontal).toString(), QStringLiteral("SMS"));
    QVERIFY(!j->dbgMensagensItens->isColumnHidden(8));
    // Column 9 is in the model but must stay out of the operator's sight.
    QVERIFY(j->dbgMensagensItens->isColumnHidden(9));
    // Column 1 holds the item's own id, unlike column 0, which codigos() reads and which repeats
    // the header's code on every row.
    const QList<int> itens = [m] {
        QList<int> l;
        for (int r = 0; r < m->rowCount(); ++r)
            l << m->index(r, 1).data().toInt();
        return l;
    }();
    const int linha = int(itens.indexOf(900));
    QVERIFY(linha >= 0);
    QCOMPARE(m->index(linha, 8).data().toString(), mostrado);
    // The parts are shown in their own column and must not alter the item's state, for instance
    // while only some of them are delivered.
    QCOMPARE(m->index(linha, 5).data().toString(), status);
}

// Supplies main() with the application object the widgets need and runs the private slots. The moc
// file is included after it because a class with Q_OBJECT declared in a .cpp has no header for
// moc's output to be built from.
QTEST_MAIN(TstMensagensEnviadas)
#include "tst_mensagensenviadas.moc"
