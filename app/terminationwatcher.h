#pragma once
#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a Qt signal, so that a server run as a service
// (stopped by its service manager with SIGTERM) or from a terminal (Ctrl-C)
// closes its window the normal way: the receiver is stopped, the client is let
// go and the settings are written. The handler only writes a byte to a socket
// pair; the rest happens in the event loop.
class CTerminationWatcher : public QObject
{
    Q_OBJECT
public:
    explicit CTerminationWatcher(QObject* parent = nullptr);
    ~CTerminationWatcher() override;

    bool IsInstalled() const { return m_pNotifier != nullptr; }

signals:
    void TerminationRequested(int signalNumber);

private slots:
    void ReadSignal();

private:
    static void Handler(int signalNumber);

    QSocketNotifier* m_pNotifier = nullptr;
};
