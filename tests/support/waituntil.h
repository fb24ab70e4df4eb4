#pragma once
#include <QElapsedTimer>
#include <QTest>
#include <functional>

// Runs the event loop until the predicate holds or the time runs out.
// Returns the predicate's last value, so a test asserts on it.
inline bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeoutMs)
            return pred();
        QTest::qWait(5);
    }
    return true;
}
