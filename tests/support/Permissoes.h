#pragma once

#include <QFile>
#include <QString>
#include <sys/stat.h>

// The permission bits of `caminho` in octal ("600", "700"); empty when it cannot be read.
inline QString modoDoArquivo(const QString &caminho)
{
    struct stat s = {};
    if (::stat(QFile::encodeName(caminho).constData(), &s) != 0)
        return QString();
    return QString::number(s.st_mode & 0777, 8);
}
