/*
 * These tests check the UDP worker behind CHalvexIo by overriding its datagram handler with one
 * that records each datagram's length and first byte under a mutex, so the test thread can read
 * what the handler wrote. Before each test the fixture emits StartUdp on a port and pings it until
 * a datagram is recorded, then clears the record. Each test starts with an empty record and a live
 * socket. The tests send datagrams from their own loopback sockets. They then compare the recorded
 * sizes, waiting a little longer so that a datagram that should have been dropped would still show
 * up.
 */
#include "receiver/halvexio.h"
#include "receiver/udp.h"
#include "support/testpaths.h"
#include "support/waituntil.h"
#include <gtest/gtest.h>
#include <QMutex>
#include <QUdpSocket>
#include <QVector>

namespace {

// A link whose datagram handler records what the UDP worker hands it.
class RecordingLink : public CHalvexIo
{
public:
    void HandleDatagram(const quint8* data, qint64 length) override
    {
        QMutexLocker lock(&mutex);
        sizes.append(length);
        // Any datagram that is handed over adds an entry. -1 marks an empty one, a value no byte
        // in 0..255 can take.
        firstBytes.append(length > 0 ? data[0] : -1);
    }
    // Returns a copy taken under the lock, so callers can poll without holding the mutex.
    QVector<qint64> Sizes()
    {
        QMutexLocker lock(&mutex);
        return sizes;
    }
    QMutex mutex;
    QVector<qint64> sizes;
    QVector<int> firstBytes;
};

class UdpWorker : public ::testing::Test
{
protected:
    void SetUp() override
    {
        port = freeTcpPort();
        ASSERT_TRUE(bindWorker());
    }
    // Starts the worker on the port and pings it until a datagram comes
    // through; the ping is then forgotten.
    bool bindWorker()
    {
        const uint self = QHostAddress(QHostAddress::LocalHost).toIPv4Address();
        QElapsedTimer clock;
        clock.start();
        // The start is emitted again on each round, in case the worker is not yet bound or a ping
        // is lost. At 200 ms per wait this allows about 25 tries within 5 s.
        while (clock.elapsed() < 5000) {
            emit link.StartUdp(self, self, port);
            QUdpSocket ping;
            ping.writeDatagram("p", 1, QHostAddress::LocalHost, port);
            if (waitUntil([&] { return !link.Sizes().isEmpty(); }, 200)) {
                // The one-byte "p" ping would otherwise show up as a size of 1 at the head of
                // every test's record.
                QMutexLocker lock(&link.mutex);
                link.sizes.clear();
                link.firstBytes.clear();
                return true;
            }
        }
        return false;
    }
    void sendFrom(const QHostAddress& from, int size, char fill = 'x')
    {
        QUdpSocket sender;
        // Binding to `from` makes it the datagram's source address, which lets a test send from
        // 127.0.0.2. Port 0 lets the system pick the sender port.
        ASSERT_TRUE(sender.bind(from, 0));
        ASSERT_EQ(sender.writeDatagram(QByteArray(size, fill), QHostAddress::LocalHost, port), size);
    }
    RecordingLink link;
    quint16 port = 0;
};

TEST_F(UdpWorker, HandsOverEverySizeUpTo19999AndDropsTheRest)
{
    const QHostAddress self(QHostAddress::LocalHost);
    sendFrom(self, 4, 'a');
    sendFrom(self, 20000, 'b');  // too large: dropped, the loop goes on
    sendFrom(self, 0);           // empty: dropped
    sendFrom(self, 19999, 'c');
    sendFrom(self, 1444, 'd');
    sendFrom(self, 11, 'e');     // not whole samples: still handed over whole
    // Once the four accepted datagrams are in, the extra 100 ms gives a wrongly accepted
    // 20000-byte or empty datagram time to appear in the record.
    ASSERT_TRUE(waitUntil([&] { return link.Sizes().size() >= 4; }));
    QTest::qWait(100);
    EXPECT_EQ(link.Sizes(), (QVector<qint64>{4, 19999, 1444, 11}));
    QMutexLocker lock(&link.mutex);
    EXPECT_EQ(link.firstBytes, (QVector<int>{'a', 'c', 'd', 'e'}));
}

TEST_F(UdpWorker, DropsDatagramsFromAnyoneButTheReceiver)
{
    sendFrom(QHostAddress("127.0.0.2"), 100);
    sendFrom(QHostAddress::LocalHost, 200);
    ASSERT_TRUE(waitUntil([&] { return !link.Sizes().isEmpty(); }));
    QTest::qWait(100);
    EXPECT_EQ(link.Sizes(), QVector<qint64>{200});
}

TEST_F(UdpWorker, StopReleasesThePortAndStartBindsAgain)
{
    // After the stop, a datagram sent to the port must not reach the handler. bindWorker then has
    // to succeed on the same port, showing it was released.
    emit link.StopUdp();
    QTest::qWait(100);
    sendFrom(QHostAddress::LocalHost, 10);
    QTest::qWait(100);
    EXPECT_TRUE(link.Sizes().isEmpty());
    ASSERT_TRUE(bindWorker());
    sendFrom(QHostAddress::LocalHost, 10);
    EXPECT_TRUE(waitUntil([&] { return link.Sizes() == QVector<qint64>{10}; }));
}

} // namespace
