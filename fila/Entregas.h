#pragma once

#include <QString>
#include <functional>

namespace Fila {

class Rota;

// Keeps the program's history in step with what this sender does, on the sender's connection:
//  - items "Na fila" linked to a queue row (cadhistoricomensagemenvio.idfila) become
//    "Enviado" once the row is in the sent log and "Falhou" (with the last error) once it is
//    in the failure log; rows without a link are none of its business;
//  - the delivery reports of this sender's modem (Rota::relatorios) are matched to its sent log by reference and
//    number (the most recent send wins) and kept in RelatoriosMensagensToken; the linked item
//    becomes "Entregue" or "Não entregue". A report that matches nothing is logged and dropped.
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
