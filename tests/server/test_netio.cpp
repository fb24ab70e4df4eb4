// The client TCP server over loopback: greeting, the busy newcomer, the
// socket options, departures and the next client, and no residue.
#include "clientpeer.h"
#include "server/netinterface.h"
#include "support/testpaths.h"
#include <gtest/gtest.h>
#include <QSignalSpy>
#include <memory>

namespace {

// A server listening on a free loopback port with version 1, its supervision timer stopped so no
// tick runs during a test.
struct Server {
    Server()
    {
        net.SupervisionTimer()->stop();
        net.SetServerVersion(1);
        net.StartListening(freeTcpPort());
    }
    // Returns once the greeting is in, keeping it in messages for the test to inspect.
    std::unique_ptr<ClientPeer> accept()
    {
        auto peer = std::make_unique<ClientPeer>(net.Port());
        EXPECT_TRUE(waitUntil([&] { return !peer->messages.isEmpty(); }));
        return peer;
    }
    CNetInterface net{nullptr, nullptr};
};

TEST(NetServer, GreetsWithIdleStatusFirst)
{
    Server s;
    // The spy exists before the connection, so it sees the single change to ClientConnected.
    QSignalSpy status(&s.net, &CNetio::NewNetServerStatus);
    auto peer = s.accept();
    // The first two bytes are little-endian, with the length in the low 13 bits and the type above
    // them, so 05 20 is a 5-byte type-1 message for item 0x0005.
    EXPECT_EQ(hexText(peer->messages.value(0)), "05 20 05 00 0B");
    EXPECT_EQ(s.net.GetServerStatus(), ClientConnected);
    ASSERT_EQ(status.count(), 1);
    EXPECT_EQ(status.at(0).at(0).toInt(), ClientConnected);
    // TolerantConversion also accepts loopback written as an IPv4-mapped IPv6 address.
    EXPECT_TRUE(s.net.PeerAddress().isEqual(QHostAddress(QHostAddress::LocalHost), QHostAddress::TolerantConversion));
}

TEST(NetServer, BusyNewcomerIsRefusedAndFirstClientUnaffected)
{
    Server s;
    auto first = s.accept();
    // The first client is halfway through a message when the newcomer arrives.
    first->send(hex("05 20 04 00"));
    // Waits until the four bytes have left the client and the server holds no complete message.
    ASSERT_TRUE(waitUntil([&] { return s.net.MessageCount() == 0 && first->socket.bytesToWrite() == 0; }));
    QTcpSocket second;
    QByteArray got;
    QObject::connect(&second, &QTcpSocket::readyRead, [&] { got += second.readAll(); });
    second.connectToHost(QHostAddress::LocalHost, s.net.Port());
    // The newcomer gets one status message and is then closed by the server.
    ASSERT_TRUE(waitUntil([&] { return second.state() == QAbstractSocket::UnconnectedState && !got.isEmpty(); }));
    EXPECT_EQ(hexText(got), "05 20 05 00 0C");
    EXPECT_EQ(s.net.GetServerStatus(), ClientConnected);
    // The rest of the first client's message completes it.
    EXPECT_EQ(hexText(first->exchange(hex("01"))), "07 00 04 00 01 01 00");
    EXPECT_EQ(hexText(first->exchange(hex("04 20 05 00"))), "05 00 05 00 0B");
}

// With Nagle on, the client socket's low-delay option is 0; with it off, the option is 1.
TEST(NetServer, NagleSettingGivesLowDelayOption)
{
    for (bool nagle : {true, false}) {
        SCOPED_TRACE(nagle);
        Server s;
        s.net.SetUseNagle(nagle);
        auto peer = s.accept();
        const QVariant v = s.net.ClientLowDelay();
        EXPECT_EQ(v.toInt(), nagle ? 0 : 1);
    }
}

TEST(NetServer, DepartureReturnsToListeningAndNextClientServed)
{
    Server s;
    // Three rounds check that each departure restores listening for the next client.
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        auto peer = s.accept();
        peer->exchange(controlItem(0, 0x0018, hex("00 02")));
        EXPECT_EQ(s.net.GetServerStatus(), ClientRunning);
        peer->socket.disconnectFromHost();
        EXPECT_TRUE(waitUntil([&] { return s.net.GetServerStatus() == Listening; }));
    }
}

TEST(NetServer, StopListeningClosesARunningClient)
{
    Server s;
    auto peer = s.accept();
    peer->exchange(controlItem(0, 0x0018, hex("00 02")));
    // Because it is created after the run-state change, the spy sees only what StopListening
    // emits.
    QSignalSpy status(&s.net, &CNetio::NewNetServerStatus);
    s.net.StopListening();
    EXPECT_EQ(s.net.GetServerStatus(), NotListening);
    ASSERT_GE(status.count(), 1);
    EXPECT_EQ(status.last().at(0).toInt(), NotListening);
    EXPECT_TRUE(waitUntil([&] { return peer->socket.state() == QAbstractSocket::UnconnectedState; }));
}

TEST(NetServer, DropClientKeepsListening)
{
    Server s;
    auto peer = s.accept();
    s.net.DropClient();
    EXPECT_EQ(s.net.GetServerStatus(), Listening);
    EXPECT_TRUE(waitUntil([&] { return peer->socket.state() == QAbstractSocket::UnconnectedState; }));
    auto next = s.accept();
    EXPECT_EQ(hexText(next->messages.value(0)), "05 20 05 00 0B");
}

// Hundreds of clients, served and refused, leave no socket objects behind.
TEST(NetServer, ManyConnectionsLeaveNoResidue)
{
    Server s;
    // The kept client holds the session, so each of the 150 connections is refused.
    auto keeper = s.accept();
    for (int i = 0; i < 150; i++) {
        QTcpSocket refused;
        refused.connectToHost(QHostAddress::LocalHost, s.net.Port());
        ASSERT_TRUE(waitUntil([&] { return refused.state() == QAbstractSocket::UnconnectedState; }));
    }
    keeper->socket.disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return s.net.GetServerStatus() == Listening; }));
    for (int i = 0; i < 150; i++) {
        auto peer = s.accept();
        peer->socket.disconnectFromHost();
        ASSERT_TRUE(waitUntil([&] { return s.net.GetServerStatus() == Listening; }));
    }
    // Closed sockets are deleted later through the event loop, so the count is awaited rather than
    // read at once.
    EXPECT_TRUE(waitUntil([&] { return s.net.ClientSocketCount() == 0; }));
}

} // namespace
