#pragma once

#include <QString>

// The reference (0-255) that the concatenation header of the next long message carries. A
// phone joins the parts of one sender that share a reference, so every message takes the
// next value: from one counter kept in a file, shared by every run and every process of the
// user (a run goes on where the last one stopped, never from where it started). Without a
// readable counter the first value is drawn at random, then counted in memory.
class TReferenciaConcatenada
{
public:
    // `arquivo` empty: "referencia-concatenada" in the user's application data folder.
    explicit TReferenciaConcatenada(QString arquivo = QString());

    const QString &Arquivo() const { return m_arquivo; }
    int Proxima();

private:
    QString m_arquivo;
    int m_memoria = -1;
};
