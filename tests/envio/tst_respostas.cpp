// Replies and the list of numbers that asked to receive nothing: the words that ask, the owner
// of a reply by the last SMS sent to its number, and the list's entries with their evidence,
// against the private MariaDB.

#include "Configuracao.h"
#include "Historico.h"
#include "ModemConectado.h"
#include "ModemSMS.h"
#include "Respostas.h"
#include "RegrasTexto.h"
#include "Relogio.h"
#include "Sessao.h"
#include "Windows1252.h"
#include "TestDatabase.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QtTest>
#include <memory>

Q_DECLARE_METATYPE(Respostas::Pedido)

namespace {

const QString kCelular = QStringLiteral("(86)99912-3456");
const QString kRemetente = QStringLiteral("+5586999123456");

QStringList g_registro;

void guardarMensagem(QtMsgType, const QMessageLogContext &, const QString &texto)
{
    g_registro << texto;
}

} // namespace

class TstRespostas : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestDatabase> m_banco;

    // An SMS the modem took `dias` days ago for `usuario`, in the history; returns its item.
    int enviadaPeloModem(const QString &usuario, const QString &telefone, int dias)
    {
        m_banco->executar(
            QStringLiteral("INSERT INTO cadhistoricomensagem (mensagem, data, hora, qtd, usuario) "
                           "VALUES ('Aviso', CURDATE(), CURTIME(), 1, ?)"),
            {usuario});
        const int cabecalho =
            m_banco->valor(QStringLiteral("SELECT MAX(codmensagem) FROM cadhistoricomensagem")).toInt();
        m_banco->executar(
            QStringLiteral("INSERT INTO cadhistoricomensagemitens (codmensagem, mensagem, telefone, "
                           "hora, status) VALUES (?, 'Aviso', ?, CURTIME(), 'Enviado')"),
            {cabecalho, telefone});
        const int item =
            m_banco->valor(QStringLiteral("SELECT MAX(codmensagemitem) FROM cadhistoricomensagemitens"))
                .toInt();
        const QString erro = m_banco->executar(
            QStringLiteral(
                "INSERT INTO cadhistoricomensagemenvio (codmensagemitem, numero, referencia, enviadoem) "
                "VALUES (?, ?, 1, NOW(3) - INTERVAL ? DAY)"),
            {item, telefone, dias});
        if (!erro.isEmpty())
            QTest::qFail(qPrintable(erro), __FILE__, __LINE__);
        return item;
    }

    // An SMS the queue sender sent `dias` days ago for `usuario`, of a row another program put.
    void enviadaPelaFila(const QString &usuario, const QString &telefone, int dias)
    {
        static int id = 1000;
        const QString erro = m_banco->executar(
            QStringLiteral("INSERT INTO MensagensTokenEnviadas (id, Conteudo, telefone, Mensagem, Usuario, "
                           "Prioridade, EnviadaEm, Remetente) VALUES (?, MD5(?), ?, 'Aviso', ?, 1, "
                           "UTC_TIMESTAMP(3) - INTERVAL ? DAY, 'modem')"),
            {++id, id, telefone, usuario, dias});
        if (!erro.isEmpty())
            QTest::qFail(qPrintable(erro), __FILE__, __LINE__);
    }

    int entradas(const QString &condicao = QStringLiteral("1"))
    {
        return m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM caddescadastro WHERE ") + condicao)
            .toInt();
    }

private slots:
    void init()
    {
        m_banco = std::make_unique<TestDatabase>(QStringLiteral("respostas"), TestDatabase::Conteudo::Demo);
        QVERIFY2(m_banco->ok(), qPrintable(m_banco->erro()));
        sessao() = Sessao{
            QStringLiteral("DEMO"), QStringLiteral("2"), QStringLiteral("S"), QStringLiteral("estacao"), {}};
    }
    void cleanup()
    {
        configuracao().definir("Respostas/JanelaDias", QStringLiteral("30"));
        configuracao().definir("Respostas/LoginPadrao", QString());
        configuracao().definir("Respostas/ConfirmarSaida", QString());
        m_banco.reset();
    }

    void pedidoDoTexto_data()
    {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<Respostas::Pedido>("pedido");
        QTest::newRow("SAIR") << QStringLiteral("SAIR") << Respostas::Pedido::Sair;
        QTest::newRow("Sair.") << QStringLiteral("Sair.") << Respostas::Pedido::Sair;
        QTest::newRow("sáir") << QStringLiteral("sáir") << Respostas::Pedido::Sair;
        QTest::newRow("espaçado") << QStringLiteral(" s a i r !\r\n") << Respostas::Pedido::Sair;
        QTest::newRow("PARE") << QStringLiteral("Pare") << Respostas::Pedido::Sair;
        QTest::newRow("PARAR") << QStringLiteral("parar") << Respostas::Pedido::Sair;
        QTest::newRow("CANCELAR") << QStringLiteral("Cancelar!") << Respostas::Pedido::Sair;
        QTest::newRow("DESCADASTRAR") << QStringLiteral("descadastrar") << Respostas::Pedido::Sair;
        QTest::newRow("STOP") << QStringLiteral("stop") << Respostas::Pedido::Sair;
        QTest::newRow("VOLTAR") << QStringLiteral("VOLTAR") << Respostas::Pedido::Voltar;
        QTest::newRow("Voltar.") << QStringLiteral("Voltár.") << Respostas::Pedido::Voltar;
        QTest::newRow("frase") << QStringLiteral("Quero sair") << Respostas::Pedido::Nenhum;
        QTest::newRow("outra palavra") << QStringLiteral("SAIRR") << Respostas::Pedido::Nenhum;
        QTest::newRow("vazio") << QString() << Respostas::Pedido::Nenhum;
        QTest::newRow("resposta") << QStringLiteral("Ok, obrigado") << Respostas::Pedido::Nenhum;
    }
    void pedidoDoTexto()
    {
        QFETCH(QString, texto);
        QFETCH(Respostas::Pedido, pedido);
        QCOMPARE(Respostas::PedidoDoTexto(texto), pedido);
    }

    // The owner is the last sending to the number through either record, in either form of the
    // number, within the window; else the default login's organisation; else none.
    void dono_data()
    {
        QTest::addColumn<int>("diasModem"); // -1: no SMS through the modem
        QTest::addColumn<QString>("telefoneModem");
        QTest::addColumn<int>("diasFila"); // -1: none through the queue
        QTest::addColumn<QString>("telefoneFila");
        QTest::addColumn<QString>("janela");
        QTest::addColumn<QString>("loginPadrao");
        QTest::addColumn<QString>("dono");
        QTest::addColumn<bool>("ligadaAoModem");

        QTest::newRow("a fila por último") << 2 << kCelular << 1 << kCelular << "30"
                                           << ""
                                           << "FILA" << false;
        QTest::newRow("o modem por último") << 1 << kCelular << 3 << kCelular << "30"
                                            << ""
                                            << "DEMO" << true;
        QTest::newRow("sem o nono dígito") << 1 << "(86)9912-3456" << -1 << ""
                                           << "30"
                                           << ""
                                           << "DEMO" << true;
        QTest::newRow("a fila em dígitos") << -1 << "" << 1 << "86999123456"
                                           << "30"
                                           << ""
                                           << "FILA" << false;
        QTest::newRow("fora da janela") << 40 << kCelular << -1 << ""
                                        << "30"
                                        << ""
                                        << "" << false;
        QTest::newRow("janela maior") << 40 << kCelular << -1 << ""
                                      << "60"
                                      << ""
                                      << "DEMO" << true;
        QTest::newRow("fora da janela, login padrão") << 40 << kCelular << -1 << ""
                                                      << "30"
                                                      << "F.I-LA"
                                                      << "FILA" << false;
        QTest::newRow("login padrão inexistente") << -1 << "" << -1 << ""
                                                  << "30"
                                                  << "NINGUEM"
                                                  << "" << false;
        QTest::newRow("outro número") << 1 << "(86)99912-3457" << 1 << "(86)99912-3455"
                                      << "30"
                                      << ""
                                      << "" << false;
    }
    void dono()
    {
        QFETCH(int, diasModem);
        QFETCH(QString, telefoneModem);
        QFETCH(int, diasFila);
        QFETCH(QString, telefoneFila);
        QFETCH(QString, janela);
        QFETCH(QString, loginPadrao);
        QFETCH(QString, dono);
        QFETCH(bool, ligadaAoModem);
        if (!loginPadrao.isEmpty() && loginPadrao != QLatin1String("NINGUEM"))
            QCOMPARE(m_banco->executar(QStringLiteral("UPDATE cadusuario SET login = ? WHERE login = 'FILA'"),
                                       {loginPadrao}),
                     QString());
        configuracao().definir("Respostas/JanelaDias", janela);
        configuracao().definir("Respostas/LoginPadrao", loginPadrao);
        const int item =
            diasModem >= 0 ? enviadaPeloModem(QStringLiteral("DEMO"), telefoneModem, diasModem) : 0;
        if (diasFila >= 0)
            enviadaPelaFila(QStringLiteral("FILA"), telefoneFila, diasFila);

        const Respostas::Gravacao g = Respostas::Gravar(
            {kRemetente, QStringLiteral("Ok"), QDateTime::currentDateTime(), Respostas::RotaModem});
        QVERIFY(g.nova);
        QCOMPARE(g.usuario, dono);
        QCOMPARE(m_banco->valor(QStringLiteral("SELECT COALESCE(usuario, '-') FROM cadmensagemrecebida"))
                     .toString(),
                 dono.isEmpty() ? QStringLiteral("-") : dono);
        QCOMPARE(
            m_banco->valor(QStringLiteral("SELECT COALESCE(codmensagemitem, 0) FROM cadmensagemrecebida"))
                .toInt(),
            ligadaAoModem ? item : 0);
        QCOMPARE(m_banco->valor(QStringLiteral("SELECT telefone FROM cadmensagemrecebida")).toString(),
                 kCelular);
    }

    // Each word that asks puts the number on its owner's list once, with the reply as evidence;
    // VOLTAR takes it off and the entry stays.
    void saidaEVolta_data()
    {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<bool>("jaNaLista");
        QTest::addColumn<bool>("naListaDepois");
        QTest::newRow("SAIR") << QStringLiteral("SAIR") << false << true;
        QTest::newRow("Sair.") << QStringLiteral("Sair.") << false << true;
        QTest::newRow("sáir") << QStringLiteral("sáir") << false << true;
        QTest::newRow("SAIR já na lista") << QStringLiteral("SAIR") << true << true;
        QTest::newRow("VOLTAR") << QStringLiteral("VOLTAR") << true << false;
        QTest::newRow("VOLTAR fora da lista") << QStringLiteral("VOLTAR") << false << false;
        QTest::newRow("outra resposta") << QStringLiteral("Não vou poder ir") << true << true;
    }
    void saidaEVolta()
    {
        QFETCH(QString, texto);
        QFETCH(bool, jaNaLista);
        QFETCH(bool, naListaDepois);
        const QString confirmacao =
            QStringLiteral("Você não receberá mais mensagens. Para voltar, responda VOLTAR.");
        configuracao().definir("Respostas/ConfirmarSaida", confirmacao);
        enviadaPeloModem(QStringLiteral("DEMO"), kCelular, 1);
        if (jaNaLista)
            QVERIFY(Respostas::DescadastrarManual(QStringLiteral("DEMO"), kCelular,
                                                  QStringLiteral("Pediu na secretaria")));

        g_registro.clear();
        const QtMessageHandler anterior = qInstallMessageHandler(guardarMensagem);
        const QDateTime chegada = QDateTime::currentDateTime().addSecs(-60);
        const Respostas::Gravacao g = Respostas::Gravar({kRemetente, texto, chegada, Respostas::RotaModem});
        const Respostas::Gravacao outra =
            Respostas::Gravar({kRemetente, texto, chegada, Respostas::RotaModem});
        qInstallMessageHandler(anterior);
        for (const QString &linha : std::as_const(g_registro))
            QVERIFY2(!linha.contains(texto), "the reply's text went to the log");

        QVERIFY(g.nova);
        QVERIFY(!outra.nova);
        QCOMPARE(outra.codigo, g.codigo);
        QCOMPARE(m_banco->contar(QStringLiteral("cadmensagemrecebida")), 1);
        QCOMPARE(m_banco->valor(QStringLiteral("SELECT texto FROM cadmensagemrecebida")).toString(), texto);

        const auto entrada =
            Respostas::Descadastrado(QStringLiteral("DEMO"), QStringLiteral("(86)9912-3456"));
        QCOMPARE(entrada.has_value(), naListaDepois);
        QVERIFY(!Respostas::Descadastrado(QStringLiteral("FILA"), kCelular));
        const bool entrou = !jaNaLista && naListaDepois;
        QCOMPARE(Respostas::ConfirmacaoDaSaida(g), entrou ? confirmacao : QString());
        QCOMPARE(Respostas::ConfirmacaoDaSaida(outra), QString());
        QCOMPARE(entradas(), (jaNaLista || naListaDepois) ? 1 : 0);
        if (entrou) {
            QCOMPARE(entrada->rota, Respostas::RotaModem);
            QCOMPARE(entrada->motivo, texto);
            QCOMPARE(entrada->desde.toString(Qt::ISODate), chegada.toString(Qt::ISODate));
            QCOMPARE(
                entradas(QStringLiteral("codrecebida = %1 AND telefone = '(86)99912-3456'").arg(g.codigo)),
                1);
        }
        if (jaNaLista && !naListaDepois)
            QCOMPARE(entradas(QStringLiteral("ate IS NOT NULL AND motivo = 'Pediu na secretaria' AND "
                                             "motivosaida = 'VOLTAR' AND codrecebidasaida = %1")
                                  .arg(g.codigo)),
                     1);
    }

    // A reply from a number no organisation sent to is kept for the administrator alone, and its
    // SAIR puts it on nobody's list.
    void semRemetenteNosso()
    {
        enviadaPeloModem(QStringLiteral("DEMO"), QStringLiteral("(86)99912-0000"), 1);
        const Respostas::Gravacao g = Respostas::Gravar(
            {kRemetente, QStringLiteral("SAIR"), QDateTime::currentDateTime(), Respostas::RotaModem});
        QVERIFY(g.nova);
        QCOMPARE(g.pedido, Respostas::Pedido::Sair);
        QCOMPARE(g.usuario, QString());
        QVERIFY(m_banco->valor(QStringLiteral("SELECT usuario FROM cadmensagemrecebida")).isNull());
        QCOMPARE(entradas(), 0);
    }

    // Against the virtual modem: a lot's recipient answers; the reply is kept once with its
    // owner and the item it answers and deleted from the SIM once (each of its parts), and a
    // "Sair." puts the number on the list. A message already in the SIM from a number nobody
    // sent to is kept without owner; a draft the SIM keeps to send stays.
    void lidaDoModem_data()
    {
        QTest::addColumn<bool>("pdu");
        QTest::addColumn<QString>("resposta");
        QTest::addColumn<int>("partes");
        QTest::addColumn<bool>("naLista");
        const QString longa = QStringLiteral(
            "Boa noite, aqui é a mãe do João. Ele não poderá ir à reunião de sexta porque estará "
            "viajando conosco; peço que me enviem o material por aqui. Obrigada pela atenção!");
        QTest::newRow("texto") << false << QStringLiteral("Sair.") << 1 << true;
        QTest::newRow("pdu") << true << QStringLiteral("sáir") << 1 << true;
        QTest::newRow("pdu, em partes") << true << longa << 3 << false;
    }
    void lidaDoModem()
    {
        QFETCH(bool, pdu);
        QFETCH(QString, resposta);
        QFETCH(int, partes);
        QFETCH(bool, naLista);
        QTemporaryDir pasta;
        const QString mensagens = pasta.filePath(QStringLiteral("sim.txt"));
        {
            QFile f(mensagens);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("REC READ|+5511988887777|Bom dia\nSTO UNSENT|86999990000|rascunho\n");
        }
        ModemVirtual vm({QStringLiteral("--reply"), resposta, QStringLiteral("--reply-delay"),
                         QStringLiteral("50"), QStringLiteral("--messages"), mensagens});
        QVERIFY(vm.pronto());
        auto modem = conectar(vm);
        if (pdu) {
            modem->Desativar();
            TOpcoesPdu opcoes;
            opcoes.Acentos = true;
            opcoes.Concatenar = true;
            modem->SetOpcoesPdu(opcoes);
            modem->Ativar();
            QVERIFY(modem->SMS().ModoPdu());
        }
        const Historico::Lote lote = Historico::AbrirLote(QStringLiteral("Reunião amanhã"),
                                                          {{kCelular, QStringLiteral("86999123456"), {}}});
        QCOMPARE(Historico::EnviarLote(*modem, lote).enviadas, 1);

        int novas = 0;
        QElapsedTimer relogio;
        relogio.start();
        while (novas < 2 && relogio.elapsed() < 5000) {
            QTest::qWait(100);
            novas += Respostas::LerDoModem(*modem);
        }
        QCOMPARE(novas, 2);
        QCOMPARE(Respostas::LerDoModem(*modem), 0);
        QCOMPARE(m_banco
                     ->valor(QStringLiteral("SELECT CONCAT(usuario, '|', codmensagemitem, '|', rota) "
                                            "FROM cadmensagemrecebida WHERE telefone = ?"),
                             {kCelular})
                     .toString(),
                 QStringLiteral("DEMO|%1|modem").arg(lote.itens.at(0).codItem));
        QCOMPARE(m_banco
                     ->valor(QStringLiteral("SELECT texto FROM cadmensagemrecebida WHERE telefone = ?"),
                             {kCelular})
                     .toString(),
                 resposta);
        QVERIFY(m_banco
                    ->valor(QStringLiteral("SELECT usuario FROM cadmensagemrecebida WHERE remetente = "
                                           "'+5511988887777'"))
                    .isNull());
        QCOMPARE(m_banco->contar(QStringLiteral("cadmensagemrecebida")), 2);
        QCOMPARE(Respostas::Descadastrado(QStringLiteral("DEMO"), kCelular).has_value(), naLista);
        const QStringList comandos = vm.comandos();
        QCOMPARE(comandos.filter(QStringLiteral("AT+CMGD=")).size(), 1 + partes);
        QVERIFY(!comandos.contains(QStringLiteral("AT+CMGD=2")));
        QVERIFY(comandos.contains(pdu ? QStringLiteral("AT+CMGL=4") : QStringLiteral("AT+CMGL=\"ALL\"")));
    }

    // The reply that put the number on the list is answered once through the modem that read it,
    // after its copy was deleted; a second SAIR is not; with the setting empty nothing is sent.
    void confirmacaoPeloModem_data()
    {
        QTest::addColumn<QString>("confirmacao");
        QTest::newRow("com texto") << QStringLiteral("Pronto: você não receberá mais mensagens.");
        QTest::newRow("sem texto") << QString();
    }
    void confirmacaoPeloModem()
    {
        QFETCH(QString, confirmacao);
        configuracao().definir("Respostas/ConfirmarSaida", confirmacao);
        QTemporaryDir pasta;
        const QString entrada = pasta.filePath(QStringLiteral("entrada.txt"));
        const QString vazio = pasta.filePath(QStringLiteral("sim.txt"));
        for (const QString &arquivo : {entrada, vazio})
            QVERIFY(QFile(arquivo).open(QIODevice::WriteOnly));
        ModemVirtual vm({QStringLiteral("--incoming"), entrada, QStringLiteral("--messages"), vazio});
        QVERIFY(vm.pronto());
        auto modem = conectar(vm);
        const Historico::Lote lote =
            Historico::AbrirLote(QStringLiteral("Reunião amanhã"), {{kCelular, QStringLiteral("86999123456"), {}}});
        QCOMPARE(Historico::EnviarLote(*modem, lote).enviadas, 1);

        const auto chega = [&](const QByteArray &texto) {
            QFile f(entrada);
            QVERIFY(f.open(QIODevice::Append));
            f.write(kRemetente.toLatin1() + '|' + texto + '\n');
            f.close();
            int novas = 0;
            QElapsedTimer relogio;
            relogio.start();
            while (novas < 1 && relogio.elapsed() < 5000) {
                QTest::qWait(100);
                novas += Respostas::LerDoModem(*modem);
            }
            QCOMPARE(novas, 1);
        };
        vm.esquecerComandos();
        chega("SAIR");
        if (QTest::currentTestFailed())
            return;
        QVERIFY(Respostas::Descadastrado(QStringLiteral("DEMO"), kCelular));
        QList<ModemVirtual::Sms> enviadas = vm.enviadas();
        QCOMPARE(enviadas.size(), confirmacao.isEmpty() ? 1 : 2);
        if (!confirmacao.isEmpty()) {
            QCOMPARE(RegrasTexto::DigitosDoTelefone(enviadas.last().numero), QStringLiteral("86999123456"));
            QCOMPARE(Windows1252::deBytes(enviadas.last().texto), confirmacao);
            const QStringList comandos = vm.comandos();
            const auto apagou = comandos.indexOf(QRegularExpression(QStringLiteral("AT\\+CMGD=.*")));
            const auto enviou = comandos.indexOf(QRegularExpression(QStringLiteral("AT\\+CMGS=.*")));
            QVERIFY(apagou >= 0 && enviou > apagou);
        }
        chega("Sair");
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(vm.enviadas().size(), enviadas.size());
    }

    // What the modem announces is acted on without a listing: a "+CMTI:" slot read (AT+CMGR),
    // kept and deleted; a long reply's parts in PDU mode through the listing, joined; a message
    // handed over by "+CMT:" kept as it came, a long one's parts joined.
    void anunciadas_data()
    {
        QTest::addColumn<bool>("pdu");
        QTest::addColumn<bool>("direta"); // AT+CNMI mt 2: "+CMT:" instead of "+CMTI:"
        QTest::addColumn<QString>("texto");
        QTest::addColumn<QStringList>("comandos"); // what the reading sent the modem
        const QString longa = QStringLiteral(
            "Boa noite, aqui é a mãe do João. Ele não poderá ir à reunião de sexta porque estará "
            "viajando conosco; peço que me enviem o material por aqui. Obrigada pela atenção!");
        QTest::newRow("texto") << false << false << QStringLiteral("SAIR")
                               << QStringList{"AT+CMGR=1", "AT+CMGD=1"};
        QTest::newRow("pdu") << true << false << QStringLiteral("sáir")
                             << QStringList{"AT+CMGR=1", "AT+CMGD=1"};
        QTest::newRow("pdu, em partes")
            << true << false << longa
            << QStringList{"AT+CMGR=1", "AT+CMGL=4", "AT+CMGD=1", "AT+CMGD=2", "AT+CMGD=3"};
        QTest::newRow("texto, direta") << false << true << QStringLiteral("Sair.") << QStringList{};
        QTest::newRow("pdu, direta") << true << true << QStringLiteral("SAIR") << QStringList{};
        QTest::newRow("pdu, em partes, direta") << true << true << longa << QStringList{};
    }
    void anunciadas()
    {
        QFETCH(bool, pdu);
        QFETCH(bool, direta);
        QFETCH(QString, texto);
        QFETCH(QStringList, comandos);
        QTemporaryDir pasta;
        const QString entrada = pasta.filePath(QStringLiteral("entrada.txt"));
        const QString vazio = pasta.filePath(QStringLiteral("sim.txt"));
        for (const QString &arquivo : {entrada, vazio})
            QVERIFY(QFile(arquivo).open(QIODevice::WriteOnly));
        ModemVirtual vm({QStringLiteral("--incoming"), entrada, QStringLiteral("--messages"), vazio});
        QVERIFY(vm.pronto());
        auto modem = conectar(vm);
        if (pdu) {
            modem->Desativar();
            TOpcoesPdu opcoes;
            opcoes.Acentos = true;
            modem->SetOpcoesPdu(opcoes);
            modem->Ativar();
            QVERIFY(modem->SMS().ModoPdu());
        }
        if (direta)
            QVERIFY(modem->SMS().ExecutarComando(QStringLiteral("AT+CNMI=2,2,0,1,0")));
        const Historico::Lote lote =
            Historico::AbrirLote(QStringLiteral("Reunião amanhã"), {{kCelular, QStringLiteral("86999123456"), {}}});
        QCOMPARE(Historico::EnviarLote(*modem, lote).enviadas, 1);
        vm.esquecerComandos();
        {
            QFile f(entrada);
            QVERIFY(f.open(QIODevice::Append));
            f.write(kRemetente.toLatin1() + '|' + texto.toUtf8() + '\n');
        }
        int novas = 0;
        QElapsedTimer relogio;
        relogio.start();
        while (novas < 1 && relogio.elapsed() < 5000) {
            QTest::qWait(100);
            novas += Respostas::LerAnunciadas(*modem);
        }
        QCOMPARE(novas, 1);
        QCOMPARE(Respostas::LerAnunciadas(*modem), 0);
        QCOMPARE(m_banco->valor(QStringLiteral("SELECT CONCAT(usuario, '|', codmensagemitem, '|', texto) FROM "
                                               "cadmensagemrecebida"))
                     .toString(),
                 QStringLiteral("DEMO|%1|%2").arg(lote.itens.at(0).codItem).arg(texto));
        // Each slot deleted once; a long reply's parts may come over more than one reading.
        const QStringList vistos = vm.comandos().filter(QRegularExpression(QStringLiteral("^AT\\+CMG[RLD]")));
        QCOMPARE(vistos.filter(QStringLiteral("AT+CMGD=")), comandos.filter(QStringLiteral("AT+CMGD=")));
        for (const QString &c : std::as_const(comandos))
            QVERIFY2(vistos.contains(c), qPrintable(c));
        if (comandos.isEmpty())
            QCOMPARE(vistos, QStringList());
    }

    // A long reply whose last part never came through "+CMT:" is kept with the parts it has a day
    // after its first part arrived, not before; the parts of another message keep waiting.
    void partesQueNaoCompletam()
    {
        ModemVirtual vm;
        QVERIFY(vm.pronto());
        auto modem = conectar(vm);
        const QDateTime agora(QDate(2026, 12, 14), QTime(10, 0));
        Relogio::definirAgora([agora] { return agora; });
        const auto restaurar = qScopeGuard([] { Relogio::definirAgora({}); });
        const QString inserir = QStringLiteral(
            "INSERT INTO cadmensagemrecebidaparte (remetente, referencia, total, sequencia, texto, recebidaem, "
            "chegouem, rota) VALUES (?, ?, 3, ?, ?, ?, ?, 'modem')");
        const QDateTime ontem = agora.addSecs(-24 * 3600);
        for (const QVariantList &parte :
             {QVariantList{kRemetente, 7, 2, QStringLiteral(" da escola."), ontem.addSecs(30), ontem.addSecs(40)},
              QVariantList{kRemetente, 7, 1, QStringLiteral("Reunião"), ontem, ontem},
              QVariantList{kRemetente, 8, 1, QStringLiteral("Outra"), agora.addSecs(-60), agora.addSecs(-60)}})
            QCOMPARE(m_banco->executar(inserir, parte), QString());

        QCOMPARE(Respostas::LerAnunciadas(*modem), 1);
        QCOMPARE(m_banco->valor(QStringLiteral("SELECT CONCAT(texto, '|', DATE_FORMAT(recebidaem, '%Y-%m-%d %H:%i')) "
                                               "FROM cadmensagemrecebida"))
                     .toString(),
                 QStringLiteral("Reunião da escola.|2026-12-13 10:00"));
        QCOMPARE(m_banco->valor(QStringLiteral("SELECT GROUP_CONCAT(referencia) FROM cadmensagemrecebidaparte"))
                     .toString(),
                 QStringLiteral("8"));
        QCOMPARE(Respostas::LerAnunciadas(*modem), 0);
    }

    // By hand: a reason is required both ways, and both are kept with who gave them.
    void maoDoOperador()
    {
        QVERIFY_THROWS_EXCEPTION(
            Respostas::ErroRespostas,
            Respostas::DescadastrarManual(QStringLiteral("DEMO"), kCelular, QStringLiteral("  ")));
        QVERIFY_THROWS_EXCEPTION(
            Respostas::ErroRespostas,
            Respostas::DescadastrarManual(QStringLiteral("DEMO"), QString(), QStringLiteral("x")));
        QCOMPARE(entradas(), 0);
        QVERIFY(Respostas::DescadastrarManual(QStringLiteral("DEMO"), QStringLiteral("86 9912-3456"),
                                              QStringLiteral("Pediu por telefone")));
        QVERIFY(!Respostas::DescadastrarManual(QStringLiteral("DEMO"), kCelular, QStringLiteral("de novo")));
        QCOMPARE(
            entradas(QStringLiteral("rota = 'manual' AND codusuario = '2' AND telefone = '(86)99912-3456'")),
            1);

        QVERIFY_THROWS_EXCEPTION(Respostas::ErroRespostas,
                                 Respostas::Recadastrar(QStringLiteral("DEMO"), kCelular, QString()));
        QVERIFY(Respostas::Descadastrado(QStringLiteral("DEMO"), kCelular));
        QVERIFY(
            Respostas::Recadastrar(QStringLiteral("DEMO"), kRemetente, QStringLiteral("Autorizou de novo")));
        QVERIFY(!Respostas::Descadastrado(QStringLiteral("DEMO"), kCelular));
        QVERIFY(!Respostas::Recadastrar(QStringLiteral("DEMO"), kCelular, QStringLiteral("outra vez")));
        QCOMPARE(entradas(QStringLiteral("ate IS NOT NULL AND motivosaida = 'Autorizou de novo' AND "
                                         "motivo = 'Pediu por telefone'")),
                 1);
    }
};

QTEST_GUILESS_MAIN(TstRespostas)
#include "tst_respostas.moc"
