/*
 * Tests CIqSequenceCheck, which tracks sequence numbers on I/Q datagrams. A table of step lists
 * gives the expected taken, missing, gap, late, short and stream counts, and the summary line is
 * checked as text. The last two tests run the check inside a CHalvexIo UDP worker thread. They
 * capture Qt debug output to read the summary it logs when StopUdp arrives, and show it stays
 * silent unless HALVEX_IQ_SEQUENCE_CHECK is set when the link is built.
 */
#include "receiver/halvexio.h"
#include "receiver/iqsequencecheck.h"
#include "receiver/udp.h"
#include "support/testpaths.h"
#include "support/waituntil.h"
#include <gtest/gtest.h>
#include <QMutex>
#include <QRegularExpression>
#include <QStringList>
#include <QUdpSocket>
#include <atomic>
#include <cctype>
#include <vector>

namespace {

// Steps fed to the check: a sequence number, or one of these.
constexpr qint64 kShort = -1;   // a datagram of 3 bytes
// Both markers are negative, so neither can equal a real sequence number of 0 to 0xFFFFFFFF.
constexpr qint64 kRebind = -2;  // the socket is bound again

// For example, upTo(3, {1}) gives {0, 1, 2, 1}.
std::vector<qint64> upTo(qint64 end, std::vector<qint64> tail = {})
{
    std::vector<qint64> v;
    for (qint64 s = 0; s < end; s++)
        v.push_back(s);
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
}

// A four-byte little-endian sequence number followed by 6 bytes per sample of filler. Sequence
// 0x01020304 begins 04 03 02 01, and the default two samples make 16 bytes.
QByteArray datagram(quint32 seq, int samples = 2)
{
    QByteArray d(4 + 6 * samples, '\x11');
    d[0] = char(seq & 0xFF);
    d[1] = char((seq >> 8) & 0xFF);
    d[2] = char((seq >> 16) & 0xFF);
    d[3] = char(seq >> 24);
    return d;
}

struct SequenceCase {
    const char* name;
    std::vector<qint64> steps;
    quint64 taken, missing, gaps, outOfOrder, shortOnes, streams;
};

// Columns are taken, missing, gaps, out of order, short, streams. In "two gaps", 1 is lost between
// 0 and 2 and 4 to 6 between 3 and 7, giving 4 in 2 gaps. Numbers below the first seen count as
// missing: {3, 4, 5} misses 3, and the wrap case misses 0xFFFFFFFD. In "late within the window",
// 4100 after 3999 misses 100, then the late 4000 brings that down to 99. A late number keeps its
// gap counted.
const SequenceCase kSequenceCases[] = {
    {"in order", {0, 1, 2, 3, 4}, 5, 0, 0, 0, 0, 1},
    {"one gap of two", {0, 1, 4, 5}, 4, 2, 1, 0, 0, 1},
    {"two gaps", {0, 2, 3, 7}, 4, 4, 2, 0, 0, 1},
    {"large jump", {0, 1, 1001}, 3, 999, 1, 0, 0, 1},
    {"first ones lost", {3, 4, 5}, 3, 3, 1, 0, 0, 1},
    {"wrap at 2^32 stays one stream", {0xFFFFFFFDLL, 0xFFFFFFFELL, 0xFFFFFFFFLL, 0, 1}, 5, 0xFFFFFFFDull, 1, 0, 0, 1},
    {"gap across the wrap", {0xFFFFFFFELL, 1}, 2, 0xFFFFFFFEull + 2, 2, 0, 0, 1},
    {"restart from 0", {0, 1, 2, 3, 0, 1, 2}, 7, 0, 0, 0, 0, 2},
    {"restart after a short stream", {0, 1, 0, 1}, 4, 0, 0, 0, 0, 2},
    {"restart with its first one lost", upTo(5000, {1, 2}), 5002, 1, 1, 0, 0, 2},
    {"swapped pair", {0, 1, 3, 2, 4}, 5, 0, 1, 1, 0, 1},
    {"late by three", {0, 2, 3, 4, 1, 5}, 6, 0, 1, 1, 0, 1},
    {"late zero", {1, 0, 2}, 3, 0, 1, 1, 0, 1},
    {"late within the window", upTo(4000, {4100, 4000}), 4002, 99, 1, 1, 0, 1},
    {"short ones are counted, not read", {0, kShort, 1, kShort, 2}, 5, 0, 0, 0, 2, 1},
    {"only short ones", {kShort, kShort}, 2, 0, 0, 0, 2, 0},
    {"rebind starts a stream", {0, 1, 2, kRebind, 0, 1}, 5, 0, 0, 0, 0, 2},
    {"rebind, first two of the new stream lost", {0, 1, 2, kRebind, 2, 3}, 5, 2, 1, 0, 0, 2},
};

class SequenceTable : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(SequenceTable, CountsTakenMissingAndLate)
{
    const SequenceCase& c = GetParam();
    CIqSequenceCheck check;
    for (qint64 step : c.steps) {
        if (step == kRebind) {
            check.NewStream();
        } else if (step == kShort) {
            const quint8 tiny[3] = {0, 0, 0};
            check.Take(tiny, 3);
        } else {
            const QByteArray d = datagram(quint32(step));
            check.Take(reinterpret_cast<const quint8*>(d.constData()), d.size());
        }
    }
    EXPECT_EQ(check.Taken(), c.taken);
    EXPECT_EQ(check.Missing(), c.missing);
    EXPECT_EQ(check.Gaps(), c.gaps);
    EXPECT_EQ(check.OutOfOrder(), c.outOfOrder);
    EXPECT_EQ(check.Short(), c.shortOnes);
    EXPECT_EQ(check.Streams(), c.streams);
}

// Test names may hold only letters, digits and underscores, so "in order" becomes "in_order". The
// cast keeps isalnum defined for negative char values.
INSTANTIATE_TEST_SUITE_P(Cases, SequenceTable, ::testing::ValuesIn(kSequenceCases),
                         [](const ::testing::TestParamInfo<SequenceCase>& info) {
                             std::string n;
                             for (const char* p = info.param.name; *p; p++)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

TEST(SequenceCheck, SummaryNamesEveryCount)
{
    CIqSequenceCheck check;
    // 3 before 2 counts one gap, 2 arriving late fills it and counts as out of order, and 6 after
    // 3 misses 4 and 5. That leaves 2 missing in 2 gaps. With the one-byte datagram, 6 are taken.
    for (quint32 s : {0u, 1u, 3u, 2u, 6u}) {
        const QByteArray d = datagram(s);
        check.Take(reinterpret_cast<const quint8*>(d.constData()), d.size());
    }
    const quint8 tiny[1] = {0};
    check.Take(tiny, 1);
    EXPECT_EQ(check.Summary(), "Udp datagrams 6, missing 2 in 2 gaps, out of order 1, short 1, streams 1");
}

// Debug lines from any thread, kept for the test to read.
class DebugCapture
{
public:
    // Only one capture may live at a time, since the handler reaches it through the static s_Self.
    DebugCapture()
    {
        s_Self = this;
        m_Previous = qInstallMessageHandler(&DebugCapture::Handler);
    }
    ~DebugCapture()
    {
        // The handler is restored before s_Self is cleared, so no message can reach Handler while
        // s_Self is null.
        qInstallMessageHandler(m_Previous);
        s_Self = nullptr;
    }
    QStringList Lines(const QString& prefix)
    {
        QMutexLocker lock(&m_Mutex);
        // The prefix is escaped so that quotes and dots in it match themselves, and only lines
        // beginning with it are returned.
        return m_Lines.filter(QRegularExpression("^" + QRegularExpression::escape(prefix)));
    }

private:
    // The UDP worker logs from its own thread, so lines are appended under the mutex. Each message
    // is still passed on to the previous handler.
    static void Handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        {
            QMutexLocker lock(&s_Self->m_Mutex);
            s_Self->m_Lines.append(text);
        }
        s_Self->m_Previous(type, context, text);
    }
    static DebugCapture* s_Self;
    QtMessageHandler m_Previous;
    QMutex m_Mutex;
    QStringList m_Lines;
};
DebugCapture* DebugCapture::s_Self = nullptr;

class CountingLink : public CHalvexIo
{
public:
    // Counted atomically because the worker thread increments while the test thread polls.
    void HandleDatagram(const quint8*, qint64) override { count++; }
    std::atomic<int> count{0};
};

// Binds the link's worker on a free port; returns the port, 0 on failure. The
// worker connects the link's signals once its thread runs, so the request is
// repeated until the worker answers it.
quint16 bindWorker(CHalvexIo& link, DebugCapture& capture)
{
    const uint self = QHostAddress(QHostAddress::LocalHost).toIPv4Address();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 5000) {
        // Each attempt takes a new port and waits up to 200 ms for the exact bind line naming that
        // port.
        const quint16 port = freeTcpPort();
        const QString bound = QStringLiteral("Udp Bind ok \"127.0.0.1\" %1").arg(port);
        emit link.StartUdp(self, self, port);
        if (waitUntil([&] { return capture.Lines(bound).contains(bound); }, 200))
            return port;
    }
    return 0;
}

void sendAll(quint16 port, const QList<QByteArray>& datagrams)
{
    QUdpSocket sender;
    // A failed ASSERT here returns only from sendAll; the calling test then fails on its own wait
    // for the datagram count.
    ASSERT_TRUE(sender.bind(QHostAddress(QHostAddress::LocalHost), 0));
    for (const QByteArray& d : datagrams)
        ASSERT_EQ(sender.writeDatagram(d, QHostAddress::LocalHost, port), d.size());
}

TEST(SequenceCheckInWorker, ReportsWhenTheLinkStopsIt)
{
    DebugCapture capture;
    // The variable is set only around constructing the link, so later tests start without it.
    qputenv("HALVEX_IQ_SEQUENCE_CHECK", "1");
    CountingLink link;  // its UDP worker reads the environment now
    qunsetenv("HALVEX_IQ_SEQUENCE_CHECK");
    const quint16 port = bindWorker(link, capture);
    ASSERT_NE(port, 0);
    // 0, 1, 2 and 4 miss 3 in one gap, and the two-byte datagram counts as short.
    sendAll(port, {datagram(0), datagram(1), datagram(2), datagram(4), QByteArray(2, 'x')});
    ASSERT_TRUE(waitUntil([&] { return link.count == 5; }));
    emit link.StopUdp();
    ASSERT_TRUE(waitUntil([&] { return !capture.Lines("Udp datagrams").isEmpty(); }));
    // constLast takes the newest summary in case an earlier stop logged one too.
    EXPECT_EQ(capture.Lines("Udp datagrams").constLast(),
              "Udp datagrams 5, missing 1 in 1 gaps, out of order 0, short 1, streams 1");
}

TEST(SequenceCheckInWorker, OffWithoutTheEnvironmentVariable)
{
    DebugCapture capture;
    qunsetenv("HALVEX_IQ_SEQUENCE_CHECK");
    CountingLink link;
    const quint16 port = bindWorker(link, capture);
    ASSERT_NE(port, 0);
    // The jump from 0 to 5 would report a gap if the check were on, so the lack of any summary
    // shows it is off.
    sendAll(port, {datagram(0), datagram(5)});
    ASSERT_TRUE(waitUntil([&] { return link.count == 2; }));
    emit link.StopUdp();
    // Queued behind the stop: once its line is out, the stop has run in full.
    emit link.SendUdpKeepalive();
    ASSERT_TRUE(waitUntil([&] { return !capture.Lines("SendUdpKeepalive").isEmpty(); }));
    EXPECT_TRUE(capture.Lines("Udp datagrams").isEmpty());
}

} // namespace
