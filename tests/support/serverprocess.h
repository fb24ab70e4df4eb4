#pragma once
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

// HalvexServer as a process of its own, pointed at a receiver on loopback
// through a private settings folder (never the default receiver address, no
// list server), serving clients on a free loopback port. Its debug output is
// collected while the test's event loop runs. The destructor asks it to stop
// and ends it by its id if it does not.
class ServerProcess
{
public:
    // sdrPort: the receiver's control port. extra: further settings, a bare
    // key meaning the "MainWindow" group, "Group/Key" any other.
    explicit ServerProcess(quint16 sdrPort, const QVariantMap& extra = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool Started() const { return m_Started; }
    bool Running() const { return m_Process.state() == QProcess::Running; }
    qint64 Pid() const { return m_Process.processId(); }
    quint16 ClientPort() const { return m_ClientPort; }
    QString SettingsFile() const { return m_SettingsFile; }

    // Everything the server wrote so far, stdout and stderr in one.
    QString Output();
    // How often a text occurs in the output so far.
    int Count(const QString& text);
    // Runs the event loop until the text has occurred at least `times` times.
    bool WaitFor(const QString& text, int timeoutMs, int times = 1);

    // Asks the server to stop (SIGTERM) and waits for it; kills it after the
    // wait. True when it went by itself with exit code 0 (also when it had
    // already ended that way).
    bool Stop(int timeoutMs = 30000);
    int ExitCode() const { return m_ExitCode; }

private:
    void Collect();

    QTemporaryDir m_Dir;
    QProcess m_Process;
    QString m_SettingsFile;
    QString m_Output;
    quint16 m_ClientPort = 0;
    bool m_Started = false;
    bool m_Killed = false;
    int m_ExitCode = -1;
};
