// The 500 ms supervision, driven tick by tick: the keepalive of a running
// client, the push-to-talk hold, and the A/D overload window.
#include "clientpeer.h"
#include "dsp/dataprocess.h"
#include "server/netinterface.h"
#include "support/testpaths.h"
#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <memory>

namespace {

struct Supervised {
    Supervised()
    {
        net.SupervisionTimer()->stop();
        net.SetTxPassword("kitemulb");
        net.StartListening(freeTcpPort());
        peer = std::make_unique<ClientPeer>(net.Port());
        EXPECT_TRUE(waitUntil([&] { return !peer->messages.isEmpty(); }));
        peer->messages.clear();
    }
    void ticks(int n)
    {
        for (int i = 0; i < n; i++)
            net.OnTimer();
    }
    CDataProcess dp{nullptr};
    CNetInterface net{&dp, nullptr};
    std::unique_ptr<ClientPeer> peer;
};

const QByteArray kRun = controlItem(0, 0x0018, hex("00 02"));

TEST(Supervision, SilentRunningClientFallsBackAfterTwelveTicks)
{
    Supervised s;
    s.net.SetRxPassword("pw");
    s.peer->exchange(controlItem(0, 0x001A, textParam("pw")));
    s.peer->send(kRun);
    ASSERT_TRUE(waitUntil([&] { return s.net.GetServerStatus() == ClientRunning; }));
    // The run item itself arrived before the run state: the watch starts with
    // the next message.
    s.ticks(30);
    EXPECT_EQ(s.net.GetServerStatus(), ClientRunning);
    s.peer->exchange(QByteArray());  // one message (the trailing request)
    EXPECT_EQ(s.net.Keepalive(), 12);
    QSignalSpy status(&s.net, &CNetio::NewNetServerStatus);
    s.ticks(11);
    EXPECT_EQ(s.net.GetServerStatus(), ClientRunning);
    s.ticks(1);
    EXPECT_EQ(s.net.GetServerStatus(), ClientConnected);
    EXPECT_FALSE(s.net.RxOk());
    ASSERT_EQ(status.count(), 1);
    EXPECT_EQ(status.at(0).at(0).toInt(), ClientConnected);
    // The connection stays; the next item other than the password is ignored.
    EXPECT_EQ(s.peer->socket.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(s.peer->exchange(hex("04 20 05 00")), QByteArray());
    EXPECT_EQ(s.peer->exchange(controlItem(0, 0x001A, textParam("pw"))), controlItem(0, 0x001A, textParam("pw")));
}

TEST(Supervision, EveryMessageRenewsTheKeepalive)
{
    Supervised s;
    s.peer->exchange(kRun);
    s.peer->exchange(QByteArray());
    for (int round = 0; round < 5; round++) {
        s.ticks(10);
        s.peer->exchange(QByteArray());
    }
    EXPECT_EQ(s.net.GetServerStatus(), ClientRunning);
    s.ticks(12);
    EXPECT_EQ(s.net.GetServerStatus(), ClientConnected);
}

TEST(Supervision, PushToTalkReleasedFourTicksAfterTheLastRenewal)
{
    Supervised s;
    s.peer->exchange(controlItem(0, 0x011A, textParam("kitemulb")));
    ASSERT_TRUE(s.net.TxOk());
    QSignalSpy ptt(&s.net, &CNetInterface::PttChanged);
    s.peer->exchange(controlItem(0, 0x0118, hex("00 01")));
    s.ticks(2);
    s.peer->exchange(controlItem(0, 0x0118, hex("00 01")));  // renewed
    s.ticks(3);
    ASSERT_EQ(ptt.count(), 2);
    EXPECT_TRUE(s.net.TxOk());
    s.ticks(1);
    ASSERT_EQ(ptt.count(), 3);
    EXPECT_FALSE(ptt.at(2).at(0).toBool());
    EXPECT_FALSE(s.net.TxOk());
    // Locked again: PTT 1 is answered by a release.
    s.peer->exchange(controlItem(0, 0x0118, hex("00 01")));
    ASSERT_EQ(ptt.count(), 4);
    EXPECT_FALSE(ptt.at(3).at(0).toBool());
}

TEST(Supervision, NewClientStartsLocked)
{
    Supervised s;
    s.net.SetRxPassword("pw");
    s.peer->exchange(controlItem(0, 0x001A, textParam("pw")));
    s.peer->exchange(controlItem(0, 0x011A, textParam("kitemulb")));
    ASSERT_TRUE(s.net.RxOk());
    ASSERT_TRUE(s.net.TxOk());
    s.peer->socket.disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return s.net.GetServerStatus() == Listening; }));
    ClientPeer next(s.net.Port());
    ASSERT_TRUE(waitUntil([&] { return !next.messages.isEmpty(); }));
    EXPECT_FALSE(s.net.RxOk());
    EXPECT_FALSE(s.net.TxOk());
    next.messages.clear();
    EXPECT_EQ(next.exchange(hex("04 20 05 00")), QByteArray());
}

// Two overload notices 100 ms apart make one 200 ms window from the first.
TEST(Supervision, OverloadWindowIsNotProlonged)
{
    Supervised s;
    QElapsedTimer clock;
    clock.start();
    s.net.OnSetADOverload();
    EXPECT_TRUE(s.net.AdOverload());
    QTest::qWait(100);
    EXPECT_TRUE(s.net.AdOverload());
    s.net.OnSetADOverload();
    ASSERT_TRUE(waitUntil([&] { return !s.net.AdOverload(); }, 2000));
    const qint64 cleared = clock.elapsed();
    EXPECT_GE(cleared, 195);
    // A restarted window would have run to 300 ms at least.
    EXPECT_LT(cleared, 300);
}

} // namespace
