/*
 * Has the modem list its messages and shows them in a table, by filter and, on a modem with two
 * trays, by tray. A click on the button locks the controls, selects the tray, asks the modem for
 * the listing, then parses UltimaResposta() and fills the rows. m_listando marks that run: while
 * it is set, a second click does nothing and both ways of closing the window are refused, because
 * the modem's answer is still awaited.
 */
#include "uListaMensagem.h"

#include "Acao.h"
#include "Configuracao.h"
#include "Grades.h"
#include "ModemSMS.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TfrmListaMensagem *frmListaMensagem = nullptr;

TfrmListaMensagem::TfrmListaMensagem(QWidget *dono, TModemSMS &modem) : QDialog(dono), m_modem(modem)
{
    setObjectName(QStringLiteral("frmListaMensagem"));
    setWindowTitle(QStringLiteral("Lista de mensagens"));

    rdgFiltro = new QGroupBox(QStringLiteral("Filtro"), this);
    rdgFiltro->setObjectName(QStringLiteral("rdgFiltro"));
    // The button ids matter: ListarMensagens takes 1 as read, 2 as unread and anything else as
    // all, so the texts must keep this order.
    m_filtros = grupoDeOpcoes(
        rdgFiltro,
        {QStringLiteral("Todas"), QStringLiteral("Somente lidas"), QStringLiteral("Somente não lidas")},
        Qt::Horizontal);
    m_filtros->button(0)->setChecked(true);

    rdgBandeja = new QGroupBox(QStringLiteral("Bandeja"), this);
    rdgBandeja->setObjectName(QStringLiteral("rdgBandeja"));
    m_bandejas =
        grupoDeOpcoes(rdgBandeja, {QStringLiteral("Sincard 1"), QStringLiteral("Sincard 2")}, Qt::Horizontal);

    btnListarMensagens = new QPushButton(QStringLiteral("Listar mensagens"), this);
    btnListarMensagens->setObjectName(QStringLiteral("btnListarMensagens"));

    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setRootIsDecorated(false);
    ListView1->setHeaderLabels(
        {QStringLiteral("Data/Hora"), QStringLiteral("Número"), QStringLiteral("Mensagem")});
    ListView1->setColumnWidth(0, 150);
    ListView1->setColumnWidth(1, 150);
    ListView1->setColumnWidth(2, 350);

    auto *topo = new QHBoxLayout;
    topo->addWidget(rdgFiltro, 1);
    topo->addWidget(rdgBandeja);
    topo->addWidget(btnListarMensagens, 0, Qt::AlignBottom);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(topo);
    layout->addWidget(ListView1, 1);

    connect(btnListarMensagens, &QPushButton::clicked, this, &TfrmListaMensagem::ListarMensagens);

    // The tray is a choice only on a modem with two; it starts at the one in use.
    ListView1->clear();
    rdgBandeja->setEnabled(m_modem.BandejasSimCard() > 1);
    m_bandejas->button(rdgBandeja->isEnabled() && m_modem.SimCard() == TModemSMSSimCard::simCard2 ? 1 : 0)
        ->setChecked(true);

    setFixedSize(700, 430);
}

TfrmListaMensagem::~TfrmListaMensagem() = default;

QString TfrmListaMensagem::ArquivoListagem()
{
    return QDir(configuracao().pastaListagem()).filePath(QStringLiteral("mensagens.txt"));
}

// Esc goes straight to reject() and the title bar sends a close event, so both are guarded.
void TfrmListaMensagem::reject()
{
    if (!m_listando)
        QDialog::reject();
}

void TfrmListaMensagem::closeEvent(QCloseEvent *evento)
{
    // The modem's answer must have arrived before the window may go.
    if (m_listando) {
        evento->ignore();
        return;
    }
    QDialog::closeEvent(evento);
}

void TfrmListaMensagem::travar(bool travar)
{
    rdgFiltro->setEnabled(!travar);
    // Unlocking must not open the tray choice on a modem with one tray, so the constructor's test
    // is repeated.
    rdgBandeja->setEnabled(!travar && m_modem.BandejasSimCard() > 1);
    btnListarMensagens->setEnabled(!travar);
}

void TfrmListaMensagem::ListarMensagens()
{
    if (m_listando)
        return;
    m_listando = true;
    travar(true);
    // Nothing of an earlier listing stays on show: a listing that fails leaves the list empty.
    ListView1->clear();
    executarAcao(this, [this] {
        // The tray is switched before listing, as the listing call carries the filter and the file
        // path but no tray.
        if (m_modem.BandejasSimCard() > 1)
            m_modem.TrocarBandeja(m_bandejas->checkedId() == 1 ? TModemSMSSimCard::simCard2
                                                               : TModemSMSSimCard::simCard1);
        const int filtro = m_filtros->checkedId();
        const TModemSMSFiltro f = filtro == 1   ? TModemSMSFiltro::fltLidas
                                  : filtro == 2 ? TModemSMSFiltro::fltNaoLidas
                                                : TModemSMSFiltro::fltTodas;
        // The data folder is the program's own: made when missing. A folder named in the
        // settings must exist.
        const Configuracao &c = configuracao();
        if (m_modem.Ativo() && c.pastaListagem() == c.pastaDados())
            criarPastaPrivada(c.pastaDados());
        m_modem.ListarMensagens(f, ArquivoListagem());
        // Reads the answer right after the listing, before another command could replace it.
        mostrar(ModemSMSRespostas::LerListagem(m_modem.UltimaResposta()));
    });
    travar(false);
    m_listando = false;
}

// Appends without clearing; ListarMensagens empties the table first, otherwise two listings would
// add up.
void TfrmListaMensagem::mostrar(const QList<ModemSMSRespostas::TMensagemListada> &mensagens)
{
    for (const ModemSMSRespostas::TMensagemListada &m : mensagens) {
        // A text of several lines shows on one row; the whole text is its hint.
        QString linha = m.Mensagem;
        // "Oi", CR LF, "Tudo bem" shows as "Oi Tudo bem"; a lone CR or LF is not replaced.
        linha.replace(QLatin1String("\r\n"), QLatin1String(" "));
        // The parent passed here adds the row and owns it, so clear() also deletes the items.
        auto *item = new QTreeWidgetItem(ListView1, {m.DataHora, m.Numero, linha});
        item->setToolTip(2, m.Mensagem);
    }
}
