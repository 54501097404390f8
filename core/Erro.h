#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// The root of every error the system raises itself: a message in Portuguese, shown to the
// operator as it is. The errors of each layer (the modem driver, the database, a dispatch
// step, ...) derive from it and go up unchanged, so that a caller catches them by their own
// class or, to show one, by this one.
class Erro : public std::exception
{
public:
    explicit Erro(QString mensagem);
    const QString &mensagem() const noexcept { return m_mensagem; }
    // The message in UTF-8.
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_mensagem;
    QByteArray m_utf8;
};
