/*
 * Starts the simulator on loopback with port 0 and learns the real port by matching its "listening
 * on" line in standard output. It keeps reading for up to 10 s while the process runs. Port stays
 * 0 when no such line appears, and Started reports that. The destructor terminates the process and
 * kills it if it is still running 3 s later.
 */
#include "support/simprocess.h"
#include "support/testpaths.h"
#include <QElapsedTimer>
#include <QRegularExpression>

SimProcess::SimProcess(const QStringList& args)
{
    m_Process.setProgram(binDir() + "/halvex-sim");
    m_Process.setArguments(QStringList{"--address", "127.0.0.1", "--port", "0", "--quiet", "--exit-with-parent"} + args);
    m_Process.start();
    if (!m_Process.waitForStarted(5000))
        return;
    static const QRegularExpression line("listening on 127\\.0\\.0\\.1:(\\d+)");
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000 && m_Process.state() == QProcess::Running) {
        m_Process.waitForReadyRead(100);
        out += m_Process.readAllStandardOutput();
        const auto match = line.match(QString::fromLatin1(out));
        if (match.hasMatch()) {
            m_Port = quint16(match.captured(1).toUInt());
            return;
        }
    }
}

SimProcess::~SimProcess()
{
    if (m_Process.state() != QProcess::NotRunning) {
        m_Process.terminate();
        if (!m_Process.waitForFinished(3000)) {
            m_Process.kill();
            m_Process.waitForFinished(3000);
        }
    }
}
