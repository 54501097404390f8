#pragma once

#include <QString>
#include <functional>

namespace Fila {

class Rota;

// Keeps the program's history in step with what this sender does, on the sender's connection,
// through the history's own functions (Historico::AcompanharFila, Historico::AplicarRelatorios):
//  - items "Na fila" linked to a queue row (its id and content digest) become "Enviado",
//    "Falhou" or "Incerto" as the row is decided; rows without a link are none of its business;
//  - the delivery reports of this sender's modem (Rota::relatorios) are matched to this
//    sender's sent log there, and each matched report is kept here in RelatoriosMensagensToken.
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
