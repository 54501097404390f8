#pragma once

#include <QString>
#include <functional>

namespace Fila {

class Rota;

// Keeps the program's history in step with what this sender does, on the sender's connection:
//  - items "Na fila" linked to a queue row (its id and content digest) become "Enviado" once
//    the row is in the sent log, and "Falhou" (with the last error) once it is in the failure
//    log, or "Incerto" when it went there because the route may have taken it; rows without a
//    link are none of its business;
//  - the delivery reports of this sender's modem (Rota::relatorios) go to
//    Historico::AplicarRelatorios, which matches them to this sender's sent log.
class Entregas
{
public:
    using Registro = std::function<void(const QString &linha)>;

    Entregas(QString conexao, QString remetente, Rota &rota, Registro registrar);

    // One round of both; a database without these tables is reported once and skipped.
    void acompanhar();

private:
    void atualizarItens();
    void aplicarRelatorios();
    void log(const QString &linha);

    QString m_conexao;
    QString m_remetente;
    Rota &m_rota;
    Registro m_registrar;
    bool m_avisado = false;
};

} // namespace Fila
