#pragma once

#include "RegrasTexto.h"
#include "Reservas.h"
#include "Rota.h"

#include <QHash>
#include <QList>
#include <QString>

// A route in the test's own process that answers each queue row as its script says: the sender's
// rules (attempts, pauses, a refusing modem, an uncertain text) are then seen without a modem
// or a gateway, on the real database.
class RotaRoteirizada : public Fila::Rota
{
public:
    // The answers to each row's sends, by the row's id, one letter a send: E sent, R refused
    // (judged by the next rows), T an attempt against the row, D refused for good, I uncertain,
    // F the route does not send. A row past its script is sent.
    QHash<int, QString> roteiro;
    bool ativa = true;
    // The rows sent to the route, in order.
    QList<int> chamadas;

    QString nome() const override { return QStringLiteral("modem"); }
    // One SMS, as a gateway takes it.
    QString textoRecusado(const QString &texto) const override
    {
        return texto.size() > RegrasTexto::CaracteresPorMensagem ? QStringLiteral("texto longo demais")
                                                                 : QString();
    }
    bool ativar(QString &erro) override
    {
        if (!ativa)
            erro = QStringLiteral("a porta não abre");
        return ativa;
    }
    bool reativar(QString &erro) override { return ativar(erro); }
    void desativar() override {}

    Fila::Envio enviar(const Fila::Mensagem &m) override
    {
        chamadas << m.id;
        QString &resto = roteiro[m.id];
        const QChar letra = resto.isEmpty() ? QLatin1Char('E') : resto.front();
        if (!resto.isEmpty())
            resto.remove(0, 1);
        using T = Fila::Envio::Tipo;
        const QString erro = QStringLiteral("resposta %1 à linha %2").arg(letra).arg(m.id);
        switch (letra.toLatin1()) {
        case 'R':
            return {T::Recusada, {}, erro};
        case 'T':
            return {T::Tentativa, {}, erro};
        case 'D':
            return {T::Definitiva, {}, erro};
        case 'I':
            return {T::Incerta, {}, erro};
        case 'F':
            return {T::RotaFalhou, {}, erro};
        default:
            return {T::Enviada, QString::number(chamadas.size()), {}};
        }
    }
};
