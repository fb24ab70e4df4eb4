// Driven by plain threads so ThreadSanitizer sees every access: the lock
// annotations must make a QMutex-guarded counter race-free to it, and the
// count must come out exact.
#include "protocol/mutexlocker.h"
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

TEST(MutexLocker, GuardsSharedDataAcrossPlainThreads)
{
    QMutex mutex;
    long long counter = 0;  // deliberately not atomic: the lock must guard it
    std::vector<long long> log;
    const int perThread = 20000;
    auto work = [&](int id) {
        for (int i = 0; i < perThread; i++) {
            CMutexLocker lock(&mutex);
            counter++;
            if (i % 1000 == 0)
                log.push_back(id);
        }
    };
    std::thread a(work, 1), b(work, 2), c(work, 3);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(counter, 3LL * perThread);
    EXPECT_EQ(log.size(), 3u * perThread / 1000);
}

} // namespace
