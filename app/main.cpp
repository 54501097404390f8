#include "Inicio.h"
#include "uPrincipal.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    if (Inicio::pedidoDeAjuda(argc, argv))
        return 0;
    // The embedded web pages share their GL contexts with the windows; set before the
    // application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    Inicio::prepararLocalidade();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("varuno"));
    QApplication::setOrganizationName(QStringLiteral("Orvale"));
    return Inicio::executar();
}
