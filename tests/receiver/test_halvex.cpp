/*
 * Tests for the CHalvex receiver controller in two groups. The first group calls its static
 * helpers directly and feeds hand-built answers to HandleMessage, then checks the parsed fields
 * and emitted signals without any network. The HalvexLink fixture connects a controller to a
 * ScriptedReceiver on the local host. Those tests compare the exact byte messages the controller
 * sends, in order, and move its status by having the receiver answer. The last fixture test drives
 * the watchdog with real timers and bounds how late it drops a silent receiver.
 */
#include "dsp/dataprocess.h"
#include "protocol/items.h"
#include "receiver/halvex.h"
#include "support/scriptedreceiver.h"
#include "support/waituntil.h"
#include <gtest/gtest.h>
#include <QSignalSpy>

namespace {

TEST(Halvex, RfGainSteps)
{
    // The cases pin each boundary. -4 still sends 0 while -5 sends -10, and -14 sends -10 while
    // -15 sends -20, so each step of 10 starts halfway to the next one. Anything below -25 stays
    // at -30, and positive requests give 0.
    const struct { int requested, sent; } cases[] = {
        {10, 0}, {0, 0}, {-4, 0}, {-5, -10}, {-14, -10}, {-15, -20}, {-24, -20}, {-25, -30}, {-100, -30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        EXPECT_EQ(CHalvex::QuantizeRfGain(c.requested), c.sent);
    }
}

TEST(Halvex, OffsetAndInversionArithmetic)
{
    // Not inverted, the offset is subtracted: 10000000 with 1000 tunes to 9999000, and a negative
    // offset adds. Inverted, it is added: 10000000 + 1000 = 10001000.
    const struct { qint64 value; qint32 offset; bool inverted; qint64 tuned; } cases[] = {
        {10000000, 1000, false, 9999000},
        {10000000, 1000, true, 10001000},
        {10000000, -1000, false, 10001000},
        {500, 1000, false, -500},                      // kept signed; the low 40 bits go out
        {0xFFFFFFFFll, 1, true, 0x100000000ll},        // no 32-bit wrap
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(CHalvex::ReceiverFrequency(c.value, c.offset, c.inverted), c.tuned);
    }
}

// Copies the raw answer into a message and starts reading after its first four bytes, as a
// received message would be positioned for HandleMessage. The answer must fit in m.buf, since the
// copy is unchecked.
ItemMessage response(const QByteArray& bytes)
{
    ItemMessage m;
    memcpy(m.buf, bytes.constData(), size_t(bytes.size()));
    m.index = 4;
    return m;
}

// Builds the answer with the same ItemMessage encoder the controller uses, so the bytes stay valid
// if the encoding changes. Only Length() bytes are returned.
QByteArray serialAnswer(const QByteArray& serial)
{
    ItemMessage m;
    m.BeginControl(MsgItemResponse, ItemSerialNumber);
    m.AddText(serial);
    return QByteArray(reinterpret_cast<const char*>(m.buf), m.Length());
}

TEST(Halvex, OnlyAnEightCharacterSerialNumberStartsTheReceiver)
{
    const struct { const char* serial; bool starts; } cases[] = {
        {"AB12345", false}, {"AB123456", true}, {"AB1234567", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial);
        // A fresh controller per case, so a serial accepted by one case cannot leak into the next.
        CHalvex halvex(nullptr);
        QSignalSpy status(&halvex, &CHalvex::SdrStatusSignal);
        ItemMessage m = response(serialAnswer(c.serial));
        halvex.HandleMessage(m);
        EXPECT_EQ(halvex.SerialNumber(), c.starts ? QString(c.serial) : QString("Unknown"));
        EXPECT_EQ(halvex.GetSdrStatus(), c.starts ? Starting : NotConnected);
        EXPECT_EQ(status.count(), c.starts ? 1 : 0);
    }
}

TEST(Halvex, ParsesIdentityRangeAndRates)
{
    CHalvex halvex(nullptr);
    const QByteArray answers[] = {
        QByteArray::fromHex("0E 00 01 00") + QByteArray("Halvex X1") + QByteArray(1, 0),
        QByteArray::fromHex("06 00 03 00 34 12"),
        QByteArray::fromHex("08 00 09 00 78 56 34 12"),
        QByteArray::fromHex("07 00 04 00 02 CD AB"),
        QByteArray::fromHex("07 00 04 00 03 FF FF"),  // unknown selector: ignored
        QByteArray::fromHex("0F 40 20 00 00 10 27 00 00 00 80 C3 C9 01 00"),
        QByteArray::fromHex("09 00 B0 00 00 00 B4 C4 04"),
    };
    // All answers go to one controller in turn. The unknown selector must neither fail nor
    // overwrite the set read back below.
    for (const auto& a : answers) {
        ItemMessage m = response(a);
        halvex.HandleMessage(m);
    }
    EXPECT_EQ(halvex.ReceiverName(), QString("Halvex X1"));
    EXPECT_EQ(halvex.Ident16(), 0x1234);
    EXPECT_EQ(halvex.Ident32(), 0x12345678u);
    EXPECT_EQ(halvex.Ident16Set(2), 0xABCD);
    // A set that no answer filled reads 0.
    EXPECT_EQ(halvex.Ident16Set(0), 0);
    EXPECT_EQ(halvex.GetMinFreq(), 10000u);
    EXPECT_EQ(halvex.GetMaxFreq(), 30000000u);
    EXPECT_EQ(halvex.AdSampleRate(), 80000000u);
}

TEST(Halvex, ShortAnswersAreIgnored)
{
    CHalvex halvex(nullptr);
    QSignalSpy freq(&halvex, &CHalvex::GotNewFreq);
    // Each answer is one byte short of what its parser needs, as the trailing notes say. None of
    // them may change a field or emit a signal.
    const QByteArray shortAnswers[] = {
        QByteArray::fromHex("05 00 03 00 34"),                    // ident16 needs 2 bytes
        QByteArray::fromHex("07 00 09 00 78 56 34"),              // ident32 needs 4
        QByteArray::fromHex("08 00 20 00 00 E0 44 A3"),           // frequency needs 6
        QByteArray::fromHex("0E 40 20 00 00 10 27 00 00 00 80 C3 C9 01"),  // range needs 11
        QByteArray::fromHex("08 00 B0 00 00 00 B4 C4"),           // rate needs 5
        QByteArray::fromHex("05 00 18 00 81"),                    // run state needs 4
    };
    for (const auto& a : shortAnswers) {
        ItemMessage m = response(a);
        halvex.HandleMessage(m);
    }
    EXPECT_EQ(halvex.Ident16(), 0);
    EXPECT_EQ(halvex.Ident32(), 0u);
    EXPECT_EQ(freq.count(), 0);
    EXPECT_EQ(halvex.GetMaxFreq(), 30000000u);
    // The full rate answer in the test above gives 80000000, so this unchanged 66666667 shows the
    // short one was dropped.
    EXPECT_EQ(halvex.AdSampleRate(), 66666667u);
    EXPECT_EQ(halvex.GetSdrStatus(), NotConnected);
}

TEST(Halvex, FrequencyAnswerAddsTheOffsetBack)
{
    CHalvex halvex(nullptr);
    halvex.SetFreqOffset(1000);
    QSignalSpy freq(&halvex, &CHalvex::GotNewFreq);
    // With offset 1000, a tuned 9999000 is reported to listeners as 9999000 + 1000 = 10000000.
    ItemMessage m = response(QByteArray::fromHex("0A 00 20 00 00 98 92 98 00 00"));  // 9999000
    halvex.HandleMessage(m);
    ASSERT_EQ(freq.count(), 1);
    EXPECT_EQ(freq.at(0).at(0).toLongLong(), 10000000);
}

TEST(Halvex, OnlyTheOverloadByteRaisesOverload)
{
    CHalvex halvex(nullptr);
    QSignalSpy overload(&halvex, &CHalvex::SetADOverload);
    // These two answers differ only in their last byte, and only the second may emit
    // SetADOverload.
    ItemMessage other = response(QByteArray::fromHex("05 20 05 00 21"));
    halvex.HandleMessage(other);
    EXPECT_EQ(overload.count(), 0);
    ItemMessage report = response(QByteArray::fromHex("05 20 05 00 20"));
    halvex.HandleMessage(report);
    EXPECT_EQ(overload.count(), 1);
}

// A controller connected to a scripted receiver on loopback.
class HalvexLink : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The watchdog's first tick, as it comes before the first connection in
        // the application, gives the link its full count.
        halvex.OnSdrConnectionTimer();
        halvex.ConnectToSdr(QHostAddress::LocalHost, receiver.Port());
        ASSERT_TRUE(waitUntil([&] { return halvex.GetSdrStatus() == Connected && receiver.HasLink(); }));
    }
    // Everything the controller sends until it has been quiet for a moment.
    QVector<QByteArray> sent(int count)
    {
        // Waits up to 3000 ms for at least count messages, then takes and clears them. If fewer
        // arrive, what did arrive is returned, so a comparison fails instead of hanging.
        waitUntil([&] { return receiver.messages.size() >= count; }, 3000);
        QVector<QByteArray> got = receiver.messages;
        receiver.messages.clear();
        return got;
    }
    CHalvex halvex{nullptr};
    ScriptedReceiver receiver;
};

TEST_F(HalvexLink, StartUpRequestsLeaveInOrder)
{
    halvex.RequestReceiverInfo();
    const QVector<QByteArray> expected = {
        QByteArray::fromHex("04 20 01 00"), QByteArray::fromHex("04 20 03 00"), QByteArray::fromHex("04 20 09 00"),
        QByteArray::fromHex("05 20 04 00 00"), QByteArray::fromHex("05 20 04 00 01"), QByteArray::fromHex("05 20 04 00 02"),
        QByteArray::fromHex("04 40 20 00"), QByteArray::fromHex("05 20 B0 00 02"), QByteArray::fromHex("04 20 02 00")};
    // Nine requests, in this fixed order; a reordering fails even if the same set goes out.
    EXPECT_EQ(sent(9), expected);
    EXPECT_EQ(halvex.AdSampleRate(), 80000000u);
}

TEST_F(HalvexLink, TuningSendsOffsetFrequencyOnlyWhenConnectedOrRunning)
{
    halvex.SetFreqOffset(1000);
    halvex.SetFrequency(10000000);
    // While Connected, tuning to 10000000 with offset 1000 sends 9999000, the same bytes the parse
    // test reads back.
    EXPECT_EQ(sent(1), QVector<QByteArray>{QByteArray::fromHex("0A 00 20 00 00 98 92 98 00 00")});

    receiver.Send(serialAnswer("AB123456"));  // -> Starting
    ASSERT_TRUE(waitUntil([&] { return halvex.GetSdrStatus() == Starting; }));
    halvex.SetFrequency(20000000);
    // In Starting the SetFrequency above must send nothing. The poll gives sent(1) a message to
    // stop on, and any frequency message would appear ahead of it.
    halvex.PollStatus();  // a marker: the next message must be the poll
    EXPECT_EQ(sent(1), QVector<QByteArray>{QByteArray::fromHex("04 20 05 00")});
    // The refused tuning also leaves the stored frequency at the earlier 10000000.
    EXPECT_EQ(halvex.Frequency(), 10000000);
}

TEST_F(HalvexLink, RateChangeRetunesAndGainGoesOut)
{
    halvex.SetFrequency(10700000);
    // Discards the first tuning so only the messages caused by the rate and gain calls are
    // compared.
    sent(1);
    halvex.SetIqSampleRate(240000);
    halvex.SetRfGain(-12);
    const QVector<QByteArray> expected = {QByteArray::fromHex("09 00 B8 00 00 80 A9 03 00"),
                                          QByteArray::fromHex("0A 00 20 00 00 E0 44 A3 00 00"),
                                          QByteArray::fromHex("06 00 38 00 00 F6")};
    // A rate change is followed by a frequency message before the gain, and -12 goes out quantized
    // to -10 as in RfGainSteps.
    EXPECT_EQ(sent(3), expected);
}

TEST_F(HalvexLink, SerialPassThrough)
{
    halvex.SerialPortOpen(9600, 1, 0);
    halvex.SerialPortWrite("FA00014200000;", 14);
    halvex.SerialPortClose();
    const QVector<QByteArray> expected = {QByteArray::fromHex("0E 00 00 02 00 02 08 00 01 00 80 25 00 00"),
                                          QByteArray::fromHex("10 C0") + QByteArray("FA00014200000;"),
                                          QByteArray::fromHex("05 00 01 02 00")};
    // Open, write and close each produce one message, in call order, with the 14 text bytes passed
    // through unchanged.
    EXPECT_EQ(sent(3), expected);
}

TEST_F(HalvexLink, RunStateAnswersMoveTheStatus)
{
    QSignalSpy status(&halvex, &CHalvex::SdrStatusSignal);
    halvex.SetRunState(true);
    EXPECT_EQ(sent(1), QVector<QByteArray>{QByteArray::fromHex("08 00 18 00 81 02 80 01")});
    // The receiver echoing the run command moves the status to Running, and the next answer,
    // differing in one byte, moves it back to Connected.
    receiver.Send(QByteArray::fromHex("08 00 18 00 81 02 80 01"));
    ASSERT_TRUE(waitUntil([&] { return halvex.GetSdrStatus() == Running; }));
    receiver.Send(QByteArray::fromHex("08 00 18 00 81 01 80 01"));
    ASSERT_TRUE(waitUntil([&] { return halvex.GetSdrStatus() == Connected; }));
}

TEST_F(HalvexLink, ReconnectAbortsTheOldLinkFirst)
{
    QSignalSpy status(&halvex, &CHalvex::SdrStatusSignal);
    QSignalSpy stop(&halvex, &CHalvex::StopUdp);
    halvex.ConnectToSdr(QHostAddress::LocalHost, receiver.Port());
    // At least two signals, so both at(0) and last() exist. The old link is first reported
    // NotConnected, and the last one is Connecting for the new link.
    ASSERT_GE(status.count(), 2);
    EXPECT_EQ(status.at(0).at(0).toInt(), NotConnected);
    EXPECT_EQ(status.last().at(0).toInt(), Connecting);
    EXPECT_GE(stop.count(), 1);
}

TEST_F(HalvexLink, ClosedLinkDropsToNotConnected)
{
    receiver.CloseLink();
    EXPECT_TRUE(waitUntil([&] { return halvex.GetSdrStatus() == NotConnected; }));
}

TEST_F(HalvexLink, WatchdogDropsASilentReceiverWithinTwoTicks)
{
    // Answer polls for a while, then fall silent.
    int answered = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 lastAnswer = 0;
    // Scans every 20 ms for polls and answers each once with a status reply, since messages are
    // cleared after each scan. It stops after two answers, or after 5000 ms.
    while (answered < 2 && clock.elapsed() < 5000) {
        QTest::qWait(20);
        for (const QByteArray& m : receiver.messages)
            if (m == QByteArray::fromHex("04 20 05 00")) {
                receiver.Send(QByteArray::fromHex("05 00 05 00 00"));
                answered++;
                lastAnswer = clock.elapsed();
            }
        receiver.messages.clear();
    }
    ASSERT_EQ(answered, 2);
    // With no more answers the watchdog must drop the link; 2300 ms allows two ticks plus slack.
    ASSERT_TRUE(waitUntil([&] { return halvex.GetSdrStatus() == NotConnected; }, 4000));
    // Two ticks after the last answer, with a little slack for timer jitter.
    EXPECT_LE(clock.elapsed() - lastAnswer, 2300);
}

} // namespace
