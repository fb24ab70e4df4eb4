// The server's controller against the simulated receiver over loopback:
// the whole start-up, I/Q reaching the data processor, and recovery from a
// receiver that falls silent or closes its link.
#include "app/mainwindow.h"
#include "dsp/dataprocess.h"
#include "receiver/halvex.h"
#include "support/simprocess.h"
#include "support/waituntil.h"
#include <gtest/gtest.h>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

class ReceiverStartup : public ::testing::Test
{
protected:
    // Points the application's settings at the simulator; nothing else is
    // reachable from the test machine anyway, but the defaults are never used.
    void startServer(const SimProcess& sim)
    {
        ASSERT_TRUE(sim.Started());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        QSettings store(QSettings::UserScope, "Talvenor", MainWindow::AppNameFromPath(QCoreApplication::applicationFilePath()));
        store.clear();
        store.setValue("MainWindow/SdrIPAdr", 2130706433u);  // 127.0.0.1
        store.setValue("MainWindow/SdrPort", uint(sim.Port()));
        store.setValue("MainWindow/ListServer", "");
        store.setValue("MainWindow/CenterFrequency", 7100000);
        store.setValue("MainWindow/FrequencySpan", 200000);  // asks for 240000 S/s
        store.sync();
        window = std::make_unique<MainWindow>();
        statuses = std::make_unique<QSignalSpy>(window->Halvex(), &CHalvex::SdrStatusSignal);
    }
    bool reaches(int status, int ms)
    {
        return waitUntil([&] { return window->Halvex()->GetSdrStatus() == status; }, ms);
    }
    QVector<int> statusHistory() const
    {
        QVector<int> h;
        for (const auto& args : *statuses)
            h.append(args.at(0).toInt());
        return h;
    }
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<QSignalSpy> statuses;
};

TEST_F(ReceiverStartup, ReachesRunningAndFeedsTheDataProcessor)
{
    SimProcess sim({"--signal", "am", "--iq-rate", "240000"});
    startServer(sim);
    QSignalSpy blocks(window->DataProcess(), &CDataProcess::GotNewData);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(reaches(Running, 10000));
    // The first attempt waits for the first supervision tick.
    EXPECT_GE(clock.elapsed(), 2800);
    const QVector<int> h = statusHistory();
    const int connected = h.indexOf(Connected);
    ASSERT_GE(connected, 0);
    EXPECT_EQ(h.mid(connected), (QVector<int>{Connected, Starting, Running}));
    EXPECT_EQ(window->Halvex()->SerialNumber(), QString("HXSIM001"));
    EXPECT_EQ(window->Halvex()->Frequency(), 7100000);
    // The simulator, like the receiver, divides its 80 MHz clock by a whole
    // number (333) for the 240000 S/s asked for and answers what it streams.
    EXPECT_EQ(window->Halvex()->IqSampleRate(), 240240u);
    // Blocks arrive from the streamed datagrams: 16384 samples, as the
    // narrow-band chain decimates 240240 S/s by 16.
    EXPECT_TRUE(waitUntil([&] { return blocks.count() >= 3; }, 10000));
    EXPECT_EQ(blocks.at(0).at(0).toInt(), 16384);
}

TEST_F(ReceiverStartup, SilentReceiverIsDroppedAndReconnected)
{
    SimProcess sim({"--fault-silent-after", "1.5"});
    startServer(sim);
    ASSERT_TRUE(reaches(Running, 10000));
    ASSERT_TRUE(reaches(NotConnected, 6000));
    statuses->clear();
    // The next supervision tick connects again; the fault repeats afterwards,
    // so catch the link while it is up once more.
    EXPECT_TRUE(reaches(Running, 8000));
}

TEST_F(ReceiverStartup, ClosedLinkIsReconnected)
{
    SimProcess sim({"--fault-close-after", "1"});
    startServer(sim);
    ASSERT_TRUE(reaches(Running, 10000));
    ASSERT_TRUE(reaches(NotConnected, 4000));
    EXPECT_TRUE(reaches(Running, 8000));
}

TEST_F(ReceiverStartup, WrongSerialNumberNeverStarts)
{
    SimProcess sim({"--serial", "HXSIM0012"});
    startServer(sim);
    ASSERT_TRUE(reaches(Connected, 10000));
    QTest::qWait(2500);  // polls keep the link, but it is never started
    EXPECT_EQ(window->Halvex()->GetSdrStatus(), Connected);
    EXPECT_EQ(window->Halvex()->SerialNumber(), QString("Unknown"));
    EXPECT_FALSE(statusHistory().contains(Starting));
}

} // namespace
