/*
 * Lets the user choose one of two SIM trays and tells the modem to change to it. TrocarChip raises
 * m_trocando for the length of the switch, and both reject and closeEvent consult it, so neither
 * Esc, the cancel button nor the window frame closes the dialog meanwhile.
 */
#include "uTrocarBandeja.h"

#include "Acao.h"
#include "Dialogos.h"
#include "Grades.h"
#include "ModemSMS.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

TfrmTrocarBandeja *frmTrocarBandeja = nullptr;

TfrmTrocarBandeja::TfrmTrocarBandeja(QWidget *dono, TModemSMS &modem) : QDialog(dono), m_modem(modem)
{
    setObjectName(QStringLiteral("frmTrocarBandeja"));
    setWindowTitle(QStringLiteral("Trocar a bandeja"));

    rdgBandeja = new QGroupBox(QStringLiteral("Bandeja"), this);
    rdgBandeja->setObjectName(QStringLiteral("rdgBandeja"));
    // The code relies on the button ids following this order: 0 for the first tray, 1 for the
    // second.
    m_bandejas =
        grupoDeOpcoes(rdgBandeja, {QStringLiteral("Sincard 1"), QStringLiteral("Sincard 2")}, Qt::Vertical);
    m_bandejas->button(0)->setChecked(true);

    btnTrocarChip = new QPushButton(QStringLiteral("Trocar chip"), this);
    btnTrocarChip->setObjectName(QStringLiteral("btnTrocarChip"));
    btnCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    btnCancelar->setObjectName(QStringLiteral("btnCancelar"));
    // Keeps Enter from triggering this button when it has the focus; a QDialog makes its push
    // buttons auto-default otherwise.
    btnCancelar->setAutoDefault(false);

    auto *botoes = new QHBoxLayout;
    botoes->addStretch(1);
    botoes->addWidget(btnTrocarChip);
    botoes->addWidget(btnCancelar);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(rdgBandeja);
    layout->addLayout(botoes);

    connect(btnTrocarChip, &QPushButton::clicked, this, &TfrmTrocarBandeja::TrocarChip);
    connect(btnCancelar, &QPushButton::clicked, this, &TfrmTrocarBandeja::reject);

    setFixedSize(260, 150);
}

TfrmTrocarBandeja::~TfrmTrocarBandeja() = default;

void TfrmTrocarBandeja::reject()
{
    if (!m_trocando)
        QDialog::reject();
}

void TfrmTrocarBandeja::closeEvent(QCloseEvent *evento)
{
    // A switch waits for the new SIM to register; the window stays until it has ended.
    if (m_trocando) {
        evento->ignore();
        return;
    }
    QDialog::closeEvent(evento);
}

void TfrmTrocarBandeja::TrocarChip()
{
    // Stops a second switch from starting if events are handled while the first is running.
    if (m_trocando)
        return;
    m_trocando = true;
    const QList<QWidget *> controles{rdgBandeja, btnTrocarChip, btnCancelar};
    for (QWidget *w : controles)
        w->setEnabled(false);
    executarAcao(this, [this] {
        // Checked before any switch: a modem reporting 1 tray ends here with the exception, and
        // TrocarBandeja is not called.
        if (m_modem.BandejasSimCard() < 2)
            throw EModemSMSException(QStringLiteral("Este modelo possui somente uma bandeja de SimCard."));
        // Id 1 selects simCard2; any other value, including 0, selects simCard1.
        m_modem.TrocarBandeja(m_bandejas->checkedId() == 1 ? TModemSMSSimCard::simCard2
                                                           : TModemSMSSimCard::simCard1);
        dialogos().mensagem(this,
                            QStringLiteral("Pronto.\r\n\r\nÚltima resposta:\r\n") + m_modem.UltimaResposta());
    });
    // Reached only when executarAcao returns normally, so an exception that got out of it would
    // leave the controls disabled and the window unable to close.
    for (QWidget *w : controles)
        w->setEnabled(true);
    m_trocando = false;
}
