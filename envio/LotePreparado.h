#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A lot as it leaves the system, prepared once (Despacho::PrepararLote) and handed as it is to
// the send file, the queue, the history and the modem: no step converts its text or its
// numbers again.
struct LotePreparado
{
    // As the queue and the modem take it: accents as Mensagens/Acentos says, line breaks kept.
    QString texto;
    // As the history keeps it: without accents.
    QString textoDoRegistro;
    // As a line of the send file holds it (and the modem gets it from there): `texto` with
    // every line break a blank; `fimDaLinha` is what follows the digits on each line ("|",
    // this text in Windows-1252, CR LF).
    QString textoDaLinha;
    QByteArray fimDaLinha;
    // Each recipient's number dialled, in order: masked (queue rows, history items) and its
    // digits (send file, modem, the history's record of sends).
    QStringList telefones;
    QStringList digitos;

    int quantos() const { return int(telefones.size()); }
};
