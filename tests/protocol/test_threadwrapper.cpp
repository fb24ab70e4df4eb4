/*
 * Tests that a CThreadWrapper subclass runs its ThreadInit and ThreadExit hooks on its own worker
 * thread rather than the caller's, and that destroying the object waits until ThreadExit has
 * finished. SlowWorker writes what each hook sees into an Observations block. The test thread
 * reads that block while the worker writes it, so every field is atomic.
 */
#include "protocol/threadwrapper.h"
#include "support/waituntil.h"
#include <gtest/gtest.h>
#include <atomic>

namespace {

struct Observations {
    std::atomic<QThread*> initThread{nullptr};
    std::atomic<QThread*> exitThread{nullptr};
    std::atomic<int> valueSeenByInit{0};
    std::atomic<bool> exitFinished{false};
};

class SlowWorker : public CThreadWrapper
{
public:
    // StartThread comes last in the derived constructor, so m_Value is already 42 when ThreadInit
    // runs on the worker; the first test checks exactly that.
    SlowWorker(Observations& o, int exitMs) : m_Obs(o), m_Value(42), m_ExitMs(exitMs) { StartThread(); }
    // ExitThread is called here, while m_Obs and m_ExitMs still exist, because ThreadExit reads
    // both and the base destructor could no longer reach this override.
    ~SlowWorker() override { ExitThread(); }
    QThread* Thread() const { return m_pThread; }

    void ThreadInit() override
    {
        m_Obs.initThread = QThread::currentThread();
        m_Obs.valueSeenByInit = m_Value;
    }
    void ThreadExit() override
    {
        m_Obs.exitThread = QThread::currentThread();
        // The sleep makes destruction observably wait: exitFinished can only be true after the
        // block if the destructor blocked for the whole exit.
        QThread::msleep(m_ExitMs);  // longer than any fixed grace period
        m_Obs.exitFinished = true;
    }

private:
    Observations& m_Obs;
    int m_Value;
    int m_ExitMs;
};

TEST(ThreadWrapper, InitAndExitRunInTheWorkerThread)
{
    Observations obs;
    QThread* workerThread = nullptr;
    {
        SlowWorker w(obs, 50);
        workerThread = w.Thread();
        ASSERT_TRUE(waitUntil([&] { return obs.initThread.load() != nullptr; }));
        EXPECT_EQ(obs.initThread.load(), workerThread);
        EXPECT_NE(obs.initThread.load(), QThread::currentThread());
        EXPECT_EQ(obs.valueSeenByInit.load(), 42);  // members set by the derived constructor
        EXPECT_EQ(w.thread(), workerThread);
    }
    // Destruction returned only after the slow exit had finished in its thread.
    EXPECT_TRUE(obs.exitFinished.load());
    EXPECT_EQ(obs.exitThread.load(), workerThread);
}

TEST(ThreadWrapper, ImmediateDestructionStillRunsExit)
{
    Observations obs;
    { SlowWorker w(obs, 0); }
    EXPECT_TRUE(obs.exitFinished.load());
}

} // namespace
