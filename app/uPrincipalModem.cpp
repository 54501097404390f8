// The modem panel of the main window: model, port and speed lists, the activation toggle,
// the information labels and menu, the local settings file and the lot progress handler.
#include "Acao.h"
#include "Configuracao.h"
#include "Despacho.h"
#include "Dialogos.h"
#include "Erro.h"
#include "Historico.h"
#include "Sessao.h"
#include "Janelas.h"
#include "ModemSMS.h"
#include "ProgressoLote.h"
#include "Respostas.h"
#include "uMensagensEnviadas.h"
#include "uPrincipal.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QDebug>
#include <QToolBar>
#include <QToolButton>
#include <array>
#include <functional>

QString TfrmPincipal::ArquivoIni()
{
    // Named like the executable; beside it when that folder is writable (a portable
    // install), else in the user's configuration folder.
    const QFileInfo exe(QApplication::applicationFilePath());
    const QString nome = exe.completeBaseName() + QStringLiteral(".ini");
    if (QFileInfo(exe.absolutePath()).isWritable())
        return exe.absolutePath() + QLatin1Char('/') + nome;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/varuno/") + nome;
}

QWidget *TfrmPincipal::montarPainelModem()
{
    auto *painel = new QWidget(this);
    painel->setObjectName(QStringLiteral("pnlModem"));
    auto *linha = new QHBoxLayout(painel);

    auto *config = new QGroupBox(QStringLiteral("Configurações"), painel);
    auto *grade = new QGridLayout(config);
    cbxModelo = new QComboBox(config);
    cbxModelo->setObjectName(QStringLiteral("cbxModelo"));
    cbxPorta = new QComboBox(config);
    cbxPorta->setObjectName(QStringLiteral("cbxPorta"));
    cbxVelocidade = new QComboBox(config);
    cbxVelocidade->setObjectName(QStringLiteral("cbxVelocidade"));
    cbxVelocidade->setEditable(true);
    cbxVelocidade->addItems({QStringLiteral("9600"), QStringLiteral("115200")});
    btnAtivar = new QPushButton(QStringLiteral("Ativar"), config);
    btnAtivar->setObjectName(QStringLiteral("btnAtivar"));
    grade->addWidget(new QLabel(QStringLiteral("Modelo"), config), 0, 0);
    grade->addWidget(cbxModelo, 1, 0);
    grade->addWidget(new QLabel(QStringLiteral("Porta"), config), 0, 1);
    grade->addWidget(cbxPorta, 1, 1);
    grade->addWidget(new QLabel(QStringLiteral("Velocidade"), config), 0, 2);
    grade->addWidget(cbxVelocidade, 1, 2);
    grade->addWidget(btnAtivar, 1, 3);
    // What the panel is doing while the modem is asked; empty at rest.
    lblEstadoModem = new QLabel(config);
    lblEstadoModem->setObjectName(QStringLiteral("lblEstadoModem"));
    lblEstadoModem->setMinimumHeight(lblEstadoModem->fontMetrics().height());
    lblEstadoModem->setWordWrap(true);
    grade->addWidget(lblEstadoModem, 2, 0, 1, 4);
    connect(btnAtivar, &QPushButton::clicked, this, [this] {
        btnAtivar->setEnabled(false);
        executarAcao(this, [this] { AtivarDesativar(); });
        btnAtivar->setEnabled(true);
    });

    auto *info = new QGroupBox(QStringLiteral("Informações"), painel);
    auto *gradeInfo = new QGridLayout(info);
    const struct
    {
        const char *legenda;
        const char *nome;
        bool mostrado; // shown while the modem is active; the others stay hidden
    } valores[] = {{"Em linha........:", "lblEmlinha", true},  {"Sincronismo..:", "lblSincronismo", true},
                   {"Nível do Sinal:", "lblNivelSinal", true}, {"Operadora.....:", "lblOperadora", true},
                   {"Firmware..:", "lblfirmware", false},      {"Modelo....:", "lblModelo", false},
                   {"Fabricante:", "lblFabricante", false},    {"IMEI.........:", "lblIMEI", false}};
    int n = 0;
    for (const auto &v : valores) {
        auto *legenda = new QLabel(QString::fromUtf8(v.legenda), info);
        auto *valor = new QLabel(info);
        valor->setObjectName(QString::fromUtf8(v.nome));
        valor->setVisible(false);
        legenda->setVisible(v.mostrado);
        gradeInfo->addWidget(legenda, n % 4, (n / 4) * 2);
        gradeInfo->addWidget(valor, n % 4, (n / 4) * 2 + 1);
        m_rotulosInfo.insert(QString::fromUtf8(v.nome), valor);
        if (v.mostrado)
            m_valoresVisiveis << valor;
        ++n;
    }
    gradeInfo->setColumnStretch(4, 1); // values stay beside their captions
    linha->addWidget(config);
    linha->addWidget(info, 1);
    return painel;
}

void TfrmPincipal::prepararPainelModem()
{
    ModemSMS1 = std::make_unique<TModemSMS>();
    // The stored values of the component; they hold until a model is chosen.
    ModemSMS1->SetATTimeOut(30000);
    ModemSMS1->SetATResult(true);
    ModemSMS1->SetIntervaloEntreMensagens(5000);
    ModemSMS1->SetRecebeConfirmacao(true);
    ModemSMS1->SetQuebraMensagens(false);
    ModemSMS1->SetOpcoesPdu(Despacho::OpcoesPdu());
    ModemSMS1->OnProgresso = [this](int atual, int total) { ModemSMS1Progresso(atual, total); };
    ModemSMS1->OnFalhaDaPorta = [this](const EModemSMSException &erro) { PortaPerdida(erro); };
    // While the modem answers, the windows keep painting; a window that sends disables its
    // own controls for that time.
    ModemSMS1->DefinirOcioso([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); });

    cbxModelo->clear();
    for (auto m : {TModemSMSModelo::modNenhum, TModemSMSModelo::modDaruma, TModemSMSModelo::modZTE,
                   TModemSMSModelo::modGenerico})
        cbxModelo->addItem(TModemSMS::NomeModelo(m));

    TSerialDevice::DefinirPortasExtras(configuracao().portasExtras());
    QStringList portas;
    TSerialDevice::ListarPortas(portas, 64);
    cbxPorta->clear();
    cbxPorta->addItems(portas);

    QSettings ini(ArquivoIni(), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("CONFIG"));
    cbxModelo->setCurrentIndex(
        cbxModelo->findText(ini.value(QStringLiteral("Modelo"), QStringLiteral("modNenhum")).toString()));
    cbxPorta->setCurrentIndex(
        cbxPorta->findText(ini.value(QStringLiteral("Porta"), QStringLiteral("COM1")).toString()));
    cbxVelocidade->setCurrentText(
        ini.value(QStringLiteral("Velocidade"), QStringLiteral("115200")).toString());

    mostrarEstadoModem(false);

    // The modem's delivery reports are read while it is active, whatever window is open; a
    // lot reads them itself between its SMS. The SMS that arrived are read from the SIM as soon
    // as the modem is active and then every minute while it is idle.
    auto *relatorios = new QTimer(this);
    relatorios->setObjectName(QStringLiteral("tmrRelatorios"));
    connect(relatorios, &QTimer::timeout, this, [this] {
        if (!ModemSMS1->Ativo()) {
            m_leituraDoSim.invalidate();
            return;
        }
        if (ModemSMS1->Ocupado())
            return;
        try {
            Historico::LerRelatorios(*ModemSMS1);
        } catch (const std::exception &e) {
            qInfo().noquote() << QStringLiteral("Relatórios de entrega não aplicados: ") +
                                     QString::fromUtf8(e.what());
        }
        const bool leitura = !m_leituraDoSim.isValid() || m_leituraDoSim.elapsed() >= 60000;
        if (leitura)
            m_leituraDoSim.start();
        int novas = 0;
        try {
            // What the modem announced goes at once; the whole SIM every minute.
            novas = Respostas::LerAnunciadas(*ModemSMS1);
            if (leitura)
                novas += Respostas::LerDoModem(*ModemSMS1);
        } catch (const std::exception &) {
            // The messages stay in the SIM for the next reading; the error's text may quote them.
            qInfo().noquote() << QStringLiteral("Mensagens recebidas não lidas do SimCard.");
        }
        if (leitura || novas > 0)
            MostrarRecebidas();
    });
    relatorios->start(2000);
}

void TfrmPincipal::MostrarRecebidas()
{
    auto *botao = findChild<QToolButton *>(QStringLiteral("AdvGlowButton6"));
    if (!botao || sessao().UsuarioLogado.isEmpty())
        return;
    int naoLidas = 0;
    try {
        naoLidas = Respostas::NaoLidas(sessao().UsuarioLogado, administrador());
    } catch (const std::exception &) {
        // a database without the replies' table (not updated yet) has none
    }
    botao->setText(naoLidas > 0 ? QStringLiteral("Recebidas (%1)").arg(naoLidas) : QStringLiteral("Recebidas"));
}

void TfrmPincipal::OferecerLotesInterrompidos()
{
    // A lot that the program left running on this workstation ended with it: its items are
    // closed as such and each lot is offered for resume.
    if (sessao().UsuarioLogado.isEmpty())
        return;
    QList<Historico::LoteInterrompido> lotes;
    try {
        lotes = Historico::FecharLotesInterrompidos();
    } catch (const std::exception &e) {
        // a database without the lot table (not updated yet) has no lots to offer
        qInfo().noquote() << QStringLiteral("Lotes interrompidos não verificados: ") + QString::fromUtf8(e.what());
        return;
    }
    for (const Historico::LoteInterrompido &l : lotes) {
        if (l.naoEnviadas <= 0 && l.incertos <= 0)
            continue;
        const auto resposta = dialogos().perguntar(
            this,
            QStringLiteral("O envio em lote de %1 foi interrompido antes do fim: %2 mensagem(ns) não "
                           "foram enviadas.%3\r\n\r\nDeseja retomá-lo agora?")
                .arg(l.data)
                .arg(l.naoEnviadas)
                .arg(l.incertos > 0 ? QStringLiteral(" %1 incerta(s): o modem pode tê-la(s) enviado.").arg(l.incertos)
                                    : QString()),
            QStringLiteral("Pergunta"), Dialogos::Icone::Pergunta, {Dialogos::Botao::Sim, Dialogos::Botao::Nao});
        if (resposta == Dialogos::Botao::Sim)
            executarAcao(this, [this, &l] { abrirJanela(this, frmMensagensEnviadas, *ModemSMS1, l.cabecalho); });
    }
}

void TfrmPincipal::mostrarEstadoModem(bool ativo)
{
    btnAtivar->setText(ativo ? QStringLiteral("Desativar") : QStringLiteral("Ativar"));
    for (QMenu *m : m_menusDoModem) {
        m->setEnabled(ativo);
        m->menuAction()->setEnabled(ativo);
    }
    for (QLabel *l : std::as_const(m_valoresVisiveis))
        l->setVisible(ativo);
    // An inactive modem shows nothing of the last one: its values belong to a modem that is
    // not there any more, or never answered.
    if (!ativo) {
        for (QLabel *l : std::as_const(m_rotulosInfo))
            l->clear();
    }
}

QString TfrmPincipal::FalhaNaAtivacao(const QString &porta, const Erro &erro)
{
    const auto *serial = dynamic_cast<const ESerialError *>(&erro);
    if (!serial)
        return erro.mensagem();
    const QString causa = serial->Codigo() == ESerialError::TimeoutOperacao
                              ? QStringLiteral("O modem não respondeu na porta \"%1\".").arg(porta)
                              : QStringLiteral("Não foi possível ativar o modem na porta \"%1\": %2")
                                    .arg(porta, serial->mensagem());
    return causa + QStringLiteral("\n\nVerifique se o cabo do modem está bem conectado, se a porta "
                                  "escolhida é a do modem e se o modem está ligado.");
}

void TfrmPincipal::PortaPerdida(const EModemSMSException &erro)
{
    // During an activation its own failure path tells the operator.
    if (m_conectando || !ModemSMS1->Ativo())
        return;
    const QString porta = ModemSMS1->Device().Porta();
    try {
        ModemSMS1->Desativar();
    } catch (const Erro &) {
        // the port is closed all the same
        ModemSMS1->Device().Desativar();
    }
    mostrarEstadoModem(false);
    lblEstadoModem->setText(QStringLiteral("O modem foi desativado: a porta \"%1\" falhou (%2). Reconecte o "
                                           "modem e clique em \"Ativar\".")
                                .arg(porta, erro.mensagem()));
}

void TfrmPincipal::AtivarDesativar()
{
    if (ModemSMS1->Ativo()) {
        ModemSMS1->Desativar();
        mostrarEstadoModem(false);
        return;
    }
    // The model first: choosing it resets the line settings.
    const int posicao = cbxModelo->currentIndex();
    ModemSMS1->SetModelo(posicao < 0 ? TModemSMSModelo::modNenhum : static_cast<TModemSMSModelo>(posicao));
    ModemSMS1->Device().SetPorta(cbxPorta->currentText());
    bool ok = false;
    const int velocidade = cbxVelocidade->currentText().toInt(&ok);
    if (!ok)
        throw Erro(QStringLiteral("'%1' não é um valor inteiro válido").arg(cbxVelocidade->currentText()));
    ModemSMS1->Device().SetBaud(velocidade);
    const QString porta = cbxPorta->currentText();
    {
        // The window keeps painting while the modem is asked, but nothing here opens another
        // window meanwhile: the answer (or the error) is shown as soon as it comes.
        m_conectando = true;
        EntradasTravadas trava;
        trava.travar({findChild<QToolBar *>(QStringLiteral("Panel1")), menuBar(), cbxModelo, cbxPorta,
                      cbxVelocidade, btnAtivar});
        lblEstadoModem->setText(QStringLiteral("Conectando ao modem…"));
        const auto fim = qScopeGuard([&] {
            lblEstadoModem->clear();
            trava.destravar();
            m_conectando = false;
        });
        try {
            ModemSMS1->Ativar();
            // An open port says nothing of the modem behind it: the activation holds once the
            // modem has answered the information refresh.
            AtualizarInformacoes();
        } catch (...) {
            ModemSMS1->Desativar();
            mostrarEstadoModem(false);
            try {
                throw;
            } catch (const Erro &e) {
                throw Erro(FalhaNaAtivacao(porta, e));
            }
        }
    }

    mostrarEstadoModem(true);
    QSettings ini(ArquivoIni(), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("CONFIG"));
    ini.setValue(QStringLiteral("Modelo"), cbxModelo->currentText());
    ini.setValue(QStringLiteral("Porta"), cbxPorta->currentText());
    ini.setValue(QStringLiteral("Velocidade"), cbxVelocidade->currentText());
    ini.endGroup();
    ini.sync();
    m_trocarBandeja->setVisible(ModemSMS1->BandejasSimCard() > 1);
}

void TfrmPincipal::AtualizarInformacoes()
{
    m_rotulosInfo.value(QStringLiteral("lblEmlinha"))->setText(ModemSMSTexto::EmLinha(ModemSMS1->EmLinha()));
    m_rotulosInfo.value(QStringLiteral("lblSincronismo"))
        ->setText(ModemSMSTexto::Sincronismo(ModemSMS1->Sincronismo()));
    m_rotulosInfo.value(QStringLiteral("lblNivelSinal"))
        ->setText(QStringLiteral("Nível de Sinal: ") + ModemSMSTexto::NivelSinal(ModemSMS1->NivelSinal()));
    m_rotulosInfo.value(QStringLiteral("lblOperadora"))->setText(ModemSMS1->Operadora());
    m_rotulosInfo.value(QStringLiteral("lblfirmware"))->setText(ModemSMS1->Firmware());
    m_rotulosInfo.value(QStringLiteral("lblFabricante"))->setText(ModemSMS1->Fabricante());
    m_rotulosInfo.value(QStringLiteral("lblModelo"))->setText(ModemSMS1->ModeloModem());
    m_rotulosInfo.value(QStringLiteral("lblIMEI"))->setText(ModemSMS1->IMEI());
}

void TfrmPincipal::MostrarInformacao(int item)
{
    QString texto;
    if (item == 1) {
        texto = ModemSMSTexto::EmLinha(ModemSMS1->EmLinha());
    } else if (item == 2) {
        texto = QStringLiteral("Sincronismo Atual: ") + ModemSMSTexto::Sincronismo(ModemSMS1->Sincronismo());
    } else {
        // The values shown under their caption, a blank line between them.
        struct Valor
        {
            const char *titulo;
            std::function<QString(TModemSMS &)> ler;
        };
        static const std::array<Valor, 7> valores = {{
            {"IMEI: ", [](TModemSMS &m) { return m.IMEI(); }},
            {"IMSI: ", [](TModemSMS &m) { return m.IMSI(); }},
            {"Operadora: ", [](TModemSMS &m) { return m.Operadora(); }},
            {"Nível de Sinal: ", [](TModemSMS &m) { return ModemSMSTexto::NivelSinal(m.NivelSinal()); }},
            {"Fabricante: ", [](TModemSMS &m) { return m.Fabricante(); }},
            {"Modelo modem: ", [](TModemSMS &m) { return m.ModeloModem(); }},
            {"Firmware: ", [](TModemSMS &m) { return m.Firmware(); }},
        }};
        const int indice = item - 3;
        if (indice < 0 || indice >= int(valores.size()))
            return;
        const Valor &v = valores[std::size_t(indice)];
        texto = QString::fromUtf8(v.titulo) + QStringLiteral("\r\n\r\n") + v.ler(*ModemSMS1);
    }
    dialogos().mensagem(this, texto);
}

void TfrmPincipal::ModemSMS1Progresso(int AAtual, int ATotal)
{
    if (!frmProgressoLote)
        return;
    frmProgressoLote->MostrarProgresso(AAtual, ATotal);
    QCoreApplication::processEvents();
}
