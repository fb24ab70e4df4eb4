// The main window following the client session: the connection time limit,
// the session state it shows, the values it remembers, against the simulated
// receiver and a client over loopback.
#include "../server/clientpeer.h"
#include "app/mainwindow.h"
#include "receiver/halvex.h"
#include "server/netinterface.h"
#include "support/simprocess.h"
#include "support/testpaths.h"
#include <gtest/gtest.h>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Time left and drop, tick by tick: 20 ticks of 3 s per minute.
TEST(SessionWindow, TimeLimitArithmetic)
{
    // Each case calls TimeLimitTick the given number of times from zero; at 1 minute, tick 1
    // leaves 60 - 3 = 57 s and tick 20 reaches 0 and asks for the drop.
    const struct {
        int minutes;
        int tick;      // ticks counted in the run state, 1 = first
        int left;      // seconds
        bool drop;
    } cases[] = {{1, 1, 57, false}, {1, 2, 54, false}, {1, 19, 3, false}, {1, 20, 0, true},
                 {2, 1, 117, false}, {2, 39, 3, false}, {2, 40, 0, true},
                 {255, 1, 255 * 60 - 3, false}, {255, 5100, 0, true}, {0, 1, 0, false}, {0, 500, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minutes << " min, tick " << c.tick);
        qint32 ticks = 0;
        quint16 left = 9999;
        bool drop = false;
        for (int t = 0; t < c.tick; t++) {
            // A drop reported before the case's last tick fails the case, so the drop can come
            // only on that last tick.
            ASSERT_FALSE(drop);
            drop = MainWindow::TimeLimitTick(c.minutes, ticks, left);
        }
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(drop, c.drop);
        // The tick counter goes back to 0 after a drop and stays 0 when there is no limit;
        // otherwise it equals the number of ticks given.
        EXPECT_EQ(ticks, c.drop || c.minutes == 0 ? 0 : c.tick);
    }
}

class SessionWindowLive : public ::testing::Test
{
protected:
    // Seeds the settings store in a temporary directory with the simulator's loopback address and
    // a free client port, builds the window, waits for it to listen and connects a client.
    void start(int limitMinutes)
    {
        ASSERT_TRUE(sim.Started());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        QSettings store(QSettings::UserScope, "Talvenor",
                        MainWindow::AppNameFromPath(QCoreApplication::applicationFilePath()));
        store.clear();
        store.setValue("MainWindow/SdrIPAdr", 2130706433u);  // 127.0.0.1
        store.setValue("MainWindow/SdrPort", uint(sim.Port()));
        store.setValue("MainWindow/Port", uint(freeTcpPort()));
        store.setValue("MainWindow/ListServer", "");
        store.setValue("MainWindow/TcpTimeLimit", limitMinutes);
        store.setValue("MainWindow/FrequencySpan", 20000);
        store.sync();
        window = std::make_unique<MainWindow>();
        ASSERT_TRUE(waitUntil([&] { return window->NetInterface()->GetServerStatus() == Listening; }, 15000));
        // The test gives the supervision ticks itself from here on.
        window->findChild<QTimer*>()->stop();
        EXPECT_EQ(window->NetInterface()->Port(), window->Settings().Port);
        peer = std::make_unique<ClientPeer>(window->Settings().Port);
        // The connecting client first receives messages unprompted; they are cleared so later
        // exchanges see only their own replies.
        ASSERT_TRUE(waitUntil([&] { return !peer->messages.isEmpty(); }));
        peer->messages.clear();
    }
    // Called from the window's own thread, this runs the OnTimer slot at once, standing in for one
    // supervision tick of the stopped timer.
    void tick() { QMetaObject::invokeMethod(window.get(), "OnTimer"); }
    // The reply holds the seconds left as a little-endian 16-bit value after the item header: 39
    // 00 is 57.
    QByteArray timeLeft() { return peer->exchange(hex("04 20 90 00")); }

    SimProcess sim;
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<ClientPeer> peer;
};

TEST_F(SessionWindowLive, ClientDroppedWhenItsMinuteIsUp)
{
    start(1);
    EXPECT_EQ(window->StatusText(), QString("Connected To 127.0.0.1"));
    // Item 0x0018 with 02 puts the session into ClientRunning, where the limit counts; with 01 it
    // leaves that state.
    peer->exchange(controlItem(0, 0x0018, hex("00 02")));
    ASSERT_EQ(window->NetInterface()->GetServerStatus(), ClientRunning);
    tick();
    EXPECT_EQ(hexText(timeLeft()), "06 00 90 00 39 00");  // 57 s
    for (int t = 2; t <= 19; t++)
        tick();
    EXPECT_EQ(hexText(timeLeft()), "06 00 90 00 03 00");
    // The 20th tick uses up the minute: the client is disconnected and the server listens again.
    tick();
    EXPECT_EQ(window->NetInterface()->GetServerStatus(), Listening);
    EXPECT_TRUE(waitUntil([&] { return peer->socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(window->StatusText().contains(" Running On Port "));
}

TEST_F(SessionWindowLive, StoppingTheRunStartsAFreshLimit)
{
    start(1);
    peer->exchange(controlItem(0, 0x0018, hex("00 02")));
    for (int t = 0; t < 15; t++)
        tick();
    peer->exchange(controlItem(0, 0x0018, hex("00 01")));
    // A tick outside the run state restarts the count, so 19 ticks after restarting leave 3 s
    // instead of the drop that 15 + 19 = 34 ticks would give.
    tick();  // not running: the count restarts
    peer->exchange(controlItem(0, 0x0018, hex("00 02")));
    for (int t = 0; t < 19; t++)
        tick();
    EXPECT_EQ(window->NetInterface()->GetServerStatus(), ClientRunning);
    EXPECT_EQ(hexText(timeLeft()), "06 00 90 00 03 00");
}

TEST_F(SessionWindowLive, NoLimitKeepsTimeLeftZero)
{
    start(0);
    peer->exchange(controlItem(0, 0x0018, hex("00 02")));
    for (int t = 0; t < 100; t++)
        tick();
    EXPECT_EQ(window->NetInterface()->GetServerStatus(), ClientRunning);
    // With limit 0 the value stays 0 even after 100 ticks, that is 300 s.
    EXPECT_EQ(hexText(timeLeft()), "06 00 90 00 00 00");
}

// The client's settings are remembered for the next start.
TEST_F(SessionWindowLive, ClientValuesAreRemembered)
{
    start(0);
    // Values are little-endian: 18 FC is -1000, E8 03 is 1000 and F4 01 is 500.
    peer->exchange(controlItem(0, 0x0058, hex("00 18 FC E8 03 F4 01")));
    // B0 read as a signed byte is -80, and 2C 01 is 300.
    peer->exchange(controlItem(0, 0x0050, hex("00 B0 03 2C 01")));
    peer->exchange(controlItem(0, 0x0080, hex("00 9C FF")));
    peer->exchange(controlItem(0, 0x0038, hex("00 EC")));
    peer->exchange(controlItem(0, 0x0028, hex("00 05")));
    peer->exchange(controlItem(0, 0x002A, hex("00 01")));
    peer->exchange(controlItem(0, 0x0400, hex("40 0D 03 00 00 02 9C FF 00 00 01 05")));
    const CSettings& st = window->Settings();
    EXPECT_EQ((std::vector<int>{st.LowCut, st.HiCut, st.FrequencyOffset}), (std::vector<int>{-1000, 1000, 500}));
    EXPECT_EQ((std::vector<int>{st.AgcThresh, st.AgcSlope, st.AgcDecay}), (std::vector<int>{-80, 3, 300}));
    EXPECT_EQ(st.SquelchThresh, -100);
    EXPECT_EQ(st.RfGain, -20);
    EXPECT_EQ(st.DemodMode, 5);
    EXPECT_EQ(st.DigitalMode, 1);
    // The span comes from the 0x0400 item, where 40 0D 03 00 is 200000, not from the 20000 seeded
    // in start.
    EXPECT_EQ(st.FrequencySpan, 200000);
}

} // namespace
