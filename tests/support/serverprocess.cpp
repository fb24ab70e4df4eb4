/*
 * Runs HalvexServer as a child process set up only through an INI file in a temporary directory,
 * with XDG_CONFIG_HOME pointing the child at that directory. The constructor writes the settings,
 * starts the process and records whether it started. Output goes into m_Output whenever readyRead
 * fires or a query calls Collect. Stop ends the process with terminate, falls back to kill after
 * the timeout, and derives the exit code the tests check.
 */
#include "support/serverprocess.h"
#include "support/testpaths.h"
#include "support/waituntil.h"
#include <QDir>
#include <QProcessEnvironment>
#include <QSettings>

ServerProcess::ServerProcess(quint16 sdrPort, const QVariantMap& extra)
{
    // If the temporary directory could not be made, nothing starts and Started() stays false.
    if (!m_Dir.isValid())
        return;
    m_ClientPort = freeTcpPort();
    QDir(m_Dir.path()).mkpath("Talvenor");
    m_SettingsFile = m_Dir.filePath("Talvenor/HalvexServer.conf");
    {
        QSettings store(m_SettingsFile, QSettings::IniFormat);
        store.setValue("MainWindow/SdrIPAdr", 2130706433u);  // 127.0.0.1
        store.setValue("MainWindow/SdrPort", uint(sdrPort));
        store.setValue("MainWindow/Port", uint(m_ClientPort));
        store.setValue("MainWindow/ListServer", QString());
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            store.setValue(it.key().contains('/') ? it.key() : "MainWindow/" + it.key(), it.value());
        // The file is flushed and checked before the process starts, so the server sees it
        // complete; a write failure returns with Started() false.
        store.sync();
        if (store.status() != QSettings::NoError)
            return;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", m_Dir.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    m_Process.setProcessEnvironment(env);
    // Merging the channels lets Collect read stderr along with stdout.
    m_Process.setProcessChannelMode(QProcess::MergedChannels);
    m_Process.setWorkingDirectory(m_Dir.path());  // the connection log, if enabled, stays in here too
    QObject::connect(&m_Process, &QProcess::readyReadStandardOutput, [this] { Collect(); });
    m_Process.start(binDir() + "/HalvexServer", QStringList{});
    m_Started = m_Process.waitForStarted(10000);
}

ServerProcess::~ServerProcess()
{
    Stop();
    m_Process.disconnect();  // the collector writes into members that go first
}

void ServerProcess::Collect()
{
    m_Output += QString::fromLocal8Bit(m_Process.readAllStandardOutput());
}

QString ServerProcess::Output()
{
    Collect();
    return m_Output;
}

int ServerProcess::Count(const QString& text)
{
    return Output().count(text);
}

bool ServerProcess::WaitFor(const QString& text, int timeoutMs, int times)
{
    // Stops waiting as soon as the process has ended, then counts once more, so output collected
    // at the very end still counts.
    return waitUntil([&] { return Count(text) >= times || m_Process.state() == QProcess::NotRunning; }, timeoutMs)
        && Count(text) >= times;
}

bool ServerProcess::Stop(int timeoutMs)
{
    if (!m_Started)
        return false;
    if (m_Process.state() != QProcess::NotRunning) {
        m_Process.terminate();  // this process only, by its id
        if (!waitUntil([this] { return m_Process.state() == QProcess::NotRunning; }, timeoutMs)) {
            m_Killed = true;
            m_Process.kill();
            m_Process.waitForFinished(5000);
        }
    }
    Collect();
    // A crash or a kill gives -1, so Stop returns true only for a normal exit with code 0.
    m_ExitCode = m_Process.exitStatus() == QProcess::NormalExit && !m_Killed ? m_Process.exitCode() : -1;
    return m_ExitCode == 0;
}
