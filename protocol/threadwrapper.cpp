#include "protocol/threadwrapper.h"

CThreadWrapper::CThreadWrapper()
    : QObject(nullptr)
    , m_pThread(new QThread(this))
{
    moveToThread(m_pThread);
    connect(m_pThread, &QThread::started, this, &CThreadWrapper::ThreadInit);
    // Blocking: the destructor may free the object only after its thread has
    // released what it created there.
    connect(this, &CThreadWrapper::ThreadExitSignal, this, &CThreadWrapper::ThreadExit,
            Qt::BlockingQueuedConnection);
}

CThreadWrapper::~CThreadWrapper()
{
    m_pThread->exit(0);
    m_pThread->wait();
    delete m_pThread;
}

void CThreadWrapper::StartThread()
{
    m_pThread->start(QThread::InheritPriority);
}

void CThreadWrapper::ExitThread()
{
    if (m_Exited)
        return;
    m_Exited = true;
    if (m_pThread->isRunning() && QThread::currentThread() != m_pThread) {
        emit ThreadExitSignal();
    } else {
        // Called from the worker thread itself, or its thread has already
        // ended: a blocking hand-off would never return.
        ThreadExit();
    }
}
