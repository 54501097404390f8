#pragma once

#include "Destinatarios.h"

#include <QString>
#include <QStringList>
#include <functional>

// What "Enviar" of the batch window "Criar Arquivos" does, without the window: the recipients
// read again from the server, the send file with one line per recipient (the digits dialled,
// "|" and the text), and on the queue route every number queued and recorded in the history.
namespace LoteDeArquivo {

// The step a progress report belongs to: the file's lines, then the queue's rows.
enum class Etapa { Arquivo, Fila };

// Told (etapa, feitas, total) as the work goes: (Arquivo, 0, total) once the recipients are
// known, then after lines; (Fila, 0, total) once the file is whole, then after each statement
// of the queue. `feitas` reaches `total` at the end of each step.
using Progresso = std::function<void(Etapa etapa, int feitas, int total)>;

struct Arquivo
{
    QString caminho;
    QStringList telefones; // each line's number as the recipient list shows it, in order
};

// Reads the recipients of `filtro` and writes the send file at `caminho` (ArquivoEnvio::Escritor).
// Throws Erro when the file cannot be written (nothing is left at `caminho`).
Arquivo Gravar(const Destinatarios::Filtro &filtro, const QString &texto, const QString &caminho,
               const Progresso &progresso = {});

// What a lot put into the queue came to, as the window shows it.
struct ResultadoNaFila
{
    int linhas = 0; // of the send file
    int inseridas = 0;
    int falhas = 0;
    int cabecalho = 0; // of its history

    // "N mensagens colocadas na fila; M falharam."
    QString textoDoResultado() const;
};

// The queue route: Gravar, then every number queued (Despacho::EnfileirarLote, priority of a
// send file) and the lot recorded (Historico::RegistrarLoteNaFila). When the file cannot be
// written nothing is queued; a queue or history error goes on to the caller as it came.
ResultadoNaFila EnviarPelaFila(const Destinatarios::Filtro &filtro, const QString &texto,
                               const QString &caminho, const Progresso &progresso = {});

} // namespace LoteDeArquivo
