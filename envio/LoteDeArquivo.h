#pragma once

#include "Destinatarios.h"
#include "Historico.h"
#include "Ritmo.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

class TModemSMS;

// What the batch windows do with a lot, without the windows: "Enviar" of "Criar Arquivos"
// (the recipients read again from the server, the send file with one line per recipient, the
// digits dialled, "|" and the text; then every number queued and recorded in the history, or
// the lot recorded and sent through the modem) and the lots of "Enviar Mensagem" (a send file
// chosen on disk, the birthdays' list) recorded and sent through the modem.
namespace LoteDeArquivo {

// The step a progress report belongs to: the file's lines, then the queue's rows.
enum class Etapa { Arquivo, Fila };

// Told (etapa, feitas, total) as the work goes: (Arquivo, 0, total) once the recipients are
// known, then after lines; (Fila, 0, total) once the file is whole, then after each statement
// of the queue. `feitas` reaches `total` at the end of each step.
using Progresso = std::function<void(Etapa etapa, int feitas, int total)>;

// How a window steers a lot through the modem: `parar` (may be empty) is asked before each
// SMS and true ends the lot there; `aguardando` (may be empty) hears why and until when the
// modem's limits hold an SMS back (an empty Espera once it goes).
struct Controle
{
    std::function<bool()> parar;
    std::function<void(const Ritmo::Espera &)> aguardando;
};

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
    QDateTime agendadoPara; // when scheduled

    // "N mensagens colocadas na fila; M falharam." (with the moment of a scheduled lot)
    QString textoDoResultado() const;
};

// The queue route: Gravar, then every number queued (Despacho::EnfileirarLote, priority of a
// send file) and the lot recorded (Historico::RegistroNaFila, begun once the lot is prepared,
// beside the file and the queue). When the file cannot be written nothing is queued nor
// recorded; a queue or history error goes on to the caller as it came.
// With `agendadoPara` (valid) the lot is scheduled: its rows leave the queue from then on.
ResultadoNaFila EnviarPelaFila(const Destinatarios::Filtro &filtro, const QString &texto,
                               const QString &caminho, const Progresso &progresso = {},
                               const QDateTime &agendadoPara = {});

// A lot for the modem as it is recorded and sent: the header's text and each recipient (the
// number as the history shows it, the digits dialled, the text as it goes).
struct LoteDoModem
{
    QString texto;
    QList<Historico::Destinatario> destinatarios;
    int deFora = 0; // numbers on the login's list left out (Respostas::ListaDeSaida)

    int quantos() const { return int(destinatarios.size()); }
};

// A send file chosen on disk, as the modem's lot loader reads it (TModemSMSMensagens::
// CarregarArquivo): each line that splits at "|" into exactly two parts, its number as
// the file gives it, except the numbers on the login's list (counted in deFora); the header
// takes the first line's text. Throws Erro when the file is missing or cannot be read.
LoteDoModem LerArquivo(const QString &caminho);

// `texto` to the mobiles among `telefones` (masked, as a list shows them; RegrasTexto::
// CelularPelosDigitos on their digits) that are not on the login's list (counted in deFora), in
// order: each recorded under the number dialled, masked, and dialled with its digits. `texto`
// goes as given.
LoteDoModem DosTelefones(const QStringList &telefones, const QString &texto);

// Records the lot in the history (Historico::AbrirLote) and sends it (Historico::EnviarLote);
// a modem error goes on to the caller once the record says what went.
Historico::ResultadoLote EnviarPeloModem(TModemSMS &modem, const LoteDoModem &lote,
                                         const Controle &controle = {});

// The modem route of "Criar Arquivos" up to the modem: Gravar, and the file's lines as the lot
// to send (EnviarPeloModem), each recipient recorded under the number dialled, masked. Throws
// as Gravar does.
LoteDoModem GravarParaOModem(const Destinatarios::Filtro &filtro, const QString &texto,
                             const QString &caminho, const Progresso &progresso = {});

} // namespace LoteDeArquivo
