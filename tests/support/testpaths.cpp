/*
 * The two directories come from build-time macros. freeTcpPort binds a probe to port 0 and returns
 * the port the system assigned; the port is released when the probe goes out of scope.
 */
#include "support/testpaths.h"
#include <QTcpServer>

QString binDir() { return QStringLiteral(HALVEX_BIN_DIR); }

QString sharedDir() { return QStringLiteral(HALVEX_SHARED_DIR); }

quint16 freeTcpPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}
