#pragma once
#include <QProcess>
#include <QStringList>

// The bundled simulated receiver, started as a process on a free loopback
// port and ended (only this process, by its id) when the object goes.
class SimProcess
{
public:
    explicit SimProcess(const QStringList& args = {});
    ~SimProcess();
    bool Started() const { return m_Port != 0; }
    quint16 Port() const { return m_Port; }
    QByteArray Log() { return m_Process.readAllStandardError(); }

private:
    QProcess m_Process;
    quint16 m_Port = 0;
};
