#include "Inicio.h"
#include "uPrincipal.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("varuno"));
    QApplication::setOrganizationName(QStringLiteral("Orvale"));
    return Inicio::executar();
}
