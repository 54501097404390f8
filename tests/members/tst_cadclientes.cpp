#include <QtTest>
class TstCadClientes : public QObject { Q_OBJECT };
QTEST_MAIN(TstCadClientes)
#include "tst_cadclientes.moc"
