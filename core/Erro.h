#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// The root of every error the system raises itself: a message in Portuguese, shown to the
// operator as it is. The errors of each layer (the modem driver, the database, a dispatch
// step, ...) derive from it and go up unchanged, so that a caller catches them by their own
// class or, to show one, by this one.
//
// An error may carry details: the technical text underneath (a driver's own words). The
// operator's box then shows the summary alone and keeps the details under its "Detalhes";
// the message (for logs) holds both, a blank line between.
class Erro : public std::exception
{
public:
    explicit Erro(QString mensagem);
    Erro(QString resumo, QString detalhes);
    const QString &mensagem() const noexcept { return m_mensagem; }
    // The operator's words: the message without the details.
    const QString &resumo() const noexcept { return m_resumo; }
    const QString &detalhes() const noexcept { return m_detalhes; }
    // The message in UTF-8.
    const char *what() const noexcept override { return m_utf8.constData(); }

    // The words of any exception: an Erro's message, another's what() read as UTF-8.
    static QString textoDe(const std::exception &e);

private:
    QString m_resumo;
    QString m_detalhes;
    QString m_mensagem;
    QByteArray m_utf8;
};
