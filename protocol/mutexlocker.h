#pragma once
#include <QMutex>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define HALVEX_TSAN_ACQUIRE(m) __tsan_acquire(m)
#define HALVEX_TSAN_RELEASE(m) __tsan_release(m)
#else
#define HALVEX_TSAN_ACQUIRE(m) ((void)(m))
#define HALVEX_TSAN_RELEASE(m) ((void)(m))
#endif

// Scoped QMutex lock. Debian's Qt is not built for ThreadSanitizer, whose view of
// QMutex would otherwise miss every lock and unlock; the annotations tell it.
class CMutexLocker
{
public:
    explicit CMutexLocker(QMutex* m) : m_pMutex(m)
    {
        m_pMutex->lock();
        HALVEX_TSAN_ACQUIRE(m_pMutex);
    }
    ~CMutexLocker()
    {
        HALVEX_TSAN_RELEASE(m_pMutex);
        m_pMutex->unlock();
    }
    CMutexLocker(const CMutexLocker&) = delete;
    CMutexLocker& operator=(const CMutexLocker&) = delete;

private:
    QMutex* m_pMutex;
};
