#pragma once
#include <QMutex>
#include <QObject>
#include <QThread>

// Base of every object that works on a thread of its own. The wrapper creates
// the thread and moves itself there; the derived class creates its sockets,
// timers and devices in ThreadInit() and frees them in ThreadExit(), both run
// in that thread.
//
// A derived constructor ends with StartThread(); a derived destructor begins
// with ExitThread(), which returns only after ThreadExit() has run in the
// worker thread, so thread-bound resources are freed where they live.
class CThreadWrapper : public QObject
{
    Q_OBJECT
public:
    CThreadWrapper();
    ~CThreadWrapper() override;

public slots:
    virtual void ThreadInit() = 0;
    virtual void ThreadExit() = 0;

signals:
    void ThreadExitSignal();

protected:
    void StartThread();
    void ExitThread();

    QMutex m_Mutex;
    QThread* m_pThread;

private:
    bool m_Exited = false;
};
