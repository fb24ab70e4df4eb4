/*
 * Drives a receiver controller against a scripted receiver on loopback. It checks the exact
 * messages the controller sends when an external radio is configured, opened, tuned and closed
 * through the receiver's own serial port. Each case configures a row of the radio list, calls the
 * controller or its radio, then compares the collected traffic with hex images. Other cases feed
 * answers straight into HandleMessage and read back the reported frequency, range or I/Q
 * inversion. The fixture's Sent helper keeps each comparison exact by flushing the link with a
 * marker poll.
 */
#include "extradio/extradioctrl.h"
#include "protocol/items.h"
#include "receiver/halvex.h"
#include "support/scriptedreceiver.h"
#include "support/simprocess.h"
#include "support/waituntil.h"
#include <gtest/gtest.h>
#include <QFile>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>

// The radio behind the receiver's own serial port ("Tarnix"), and how the
// receiver controller tunes, reads answers and reports ranges with a radio.

namespace {

// The status request the watchdog sends. Sent both drops it from the collected traffic and waits
// for it as the end marker.
const QByteArray POLL = QByteArray::fromHex("04 20 05 00");

// Settings for one row of the radio list, with IcomAdr 0x94 and 9600 baud. The default port name
// is the exact spelling that is routed through the receiver; any other spelling is opened as an
// ordinary device.
ExtRadioSettings Radio(int index, const QString& port = "Tarnix", qint32 parity = QSerialPort::NoParity)
{
    ExtRadioSettings s;
    s.ExtRadioIndex = index;
    s.IcomAdr = 0x94;
    s.PortName = port;
    s.PortRate = 9600;
    s.Parity = parity;
    return s;
}

// Copies raw bytes into a received message and sets the read position past the four bytes a
// control message starts with. This lets tests call HandleMessage as if the link had delivered the
// bytes.
ItemMessage Response(const QByteArray& bytes)
{
    ItemMessage m;
    memcpy(m.buf, bytes.constData(), size_t(bytes.size()));
    m.index = 4;
    return m;
}

// A controller connected to a scripted receiver on loopback.
class TarnixLink : public ::testing::Test
{
protected:
    void SetUp() override
    {
        halvex.OnSdrConnectionTimer();  // full watchdog count, as before a first connection
        halvex.ConnectToSdr(QHostAddress::LocalHost, receiver.Port());
        // Waits for both sides, so later Sent calls see every message from the first one on.
        ASSERT_TRUE(waitUntil([&] { return halvex.GetSdrStatus() == Connected && receiver.HasLink(); }));
        // radio() dereferences this pointer unchecked, so the test stops here if it is missing.
        ASSERT_NE(halvex.ExtRadio(), nullptr);
    }
    CExtRadioCtrl& radio() { return *halvex.ExtRadio(); }
    // Messages sent (watchdog polls left out), once `count` are in; then a
    // poll sent as a marker must come next, so nothing else is on its way.
    QVector<QByteArray> Sent(int count)
    {
        QVector<QByteArray> got;
        auto collect = [&] {
            for (const QByteArray& m : receiver.messages)
                if (m != POLL)
                    got.append(m);
            receiver.messages.clear();
        };
        // Phase one gathers non-poll messages until count arrive or 3 s pass. With count 0 the
        // predicate is true at once and no time is spent here.
        waitUntil([&] { collect(); return got.size() >= count; }, 3000);
        // Phase two: everything that arrives before the marker poll is appended too. A test that
        // expects too few messages therefore fails instead of passing on a prefix.
        halvex.PollStatus();
        waitUntil([&] {
            for (const QByteArray& m : receiver.messages) {
                if (m == POLL)
                    return true;
                got.append(m);
            }
            receiver.messages.clear();
            return false;
        }, 3000);
        // Drops the marker and anything after it, so the next Sent starts clean.
        receiver.messages.clear();
        return got;
    }
    // Turns readable hex strings into whole-message byte arrays for comparison with Sent; fromHex
    // skips the spaces.
    static QVector<QByteArray> Hex(std::initializer_list<const char*> list)
    {
        QVector<QByteArray> v;
        for (const char* h : list)
            v.append(QByteArray::fromHex(h));
        return v;
    }
    // Declared first, so it is constructed before the scripted receiver and destroyed after it.
    CHalvex halvex{nullptr};
    ScriptedReceiver receiver;
};

TEST_F(TarnixLink, Ar5000SessionThroughTheReceiver)
{
    radio().Configure(Radio(1));
    // By the images below, the offset is added to the IF for 14200000 and subtracted for
    // 1400000001, where the IF turns upright.
    halvex.SetFreqOffset(1000);
    radio().OpenPort();
    halvex.SetFrequency(14200000);
    // One hertz above 1400000000, the frequency at which inversion flips (see
    // IqSwappedOnlyWhileTheIfIsInverted).
    halvex.SetFrequency(1400000001);
    radio().ClosePort();
    // The eight messages are: setup, greeting, then for each tuning the radio command followed by
    // the receiver's IF, then the closing text and the port close.
    EXPECT_EQ(Sent(8), Hex({
        // setup: 0, 2, 8 data bits, no parity, 2 stop bits, 0, 9600 baud
        "0E 00 00 02 00 02 08 00 02 00 80 25 00 00",
        "07 C0 56 41 0D 0A 00",                                   // VA CR LF NUL
        "10 C0 56 41 30 30 31 34 32 30 30 30 30 30 0D 0A",        // VA0014200000 CR LF
        "0A 00 20 00 00 C8 48 A3 00 00",                          // IF 10700000 + 1000 (inverted)
        "10 C0 56 41 31 34 30 30 30 30 30 30 30 31 0D 0A",        // VA1400000001 CR LF
        "0A 00 20 00 00 F8 40 A3 00 00",                          // IF 10700000 - 1000 (upright)
        "07 C0 45 58 0D 0A 00",                                   // EX CR LF NUL
        "05 00 01 02 00",                                         // close
    }));
    // The controller reports the radio frequency, not the IF it tuned the receiver to.
    EXPECT_EQ(halvex.Frequency(), 1400000001);
}

TEST_F(TarnixLink, SetupCarriesParityAndStopBits)
{
    // Row 1 expects two stop bits and every other row one. Odd and even parity are carried, while
    // mark and space produce the same byte as no parity.
    const struct { int index; qint32 parity; const char* setup; } cases[] = {
        {2, QSerialPort::NoParity, "0E 00 00 02 00 02 08 00 01 00 80 25 00 00"},
        {2, QSerialPort::OddParity, "0E 00 00 02 00 02 08 01 01 00 80 25 00 00"},
        {3, QSerialPort::EvenParity, "0E 00 00 02 00 02 08 02 01 00 80 25 00 00"},
        {4, QSerialPort::MarkParity, "0E 00 00 02 00 02 08 00 01 00 80 25 00 00"},
        {5, QSerialPort::SpaceParity, "0E 00 00 02 00 02 08 00 01 00 80 25 00 00"},
        {1, QSerialPort::OddParity, "0E 00 00 02 00 02 08 01 02 00 80 25 00 00"},
    };
    // The port is reopened on each pass without a close. Sent(1) still collects everything up to
    // the marker, so row 1's greeting appears as a second message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        SCOPED_TRACE(c.parity);
        radio().Configure(Radio(c.index, "Tarnix", c.parity));
        radio().OpenPort();
        const QVector<QByteArray> got = Sent(1);
        ASSERT_GE(got.size(), 1);
        // Compared as spaced hex, so a failure prints readable bytes.
        EXPECT_EQ(got.at(0).toHex(' '), QByteArray::fromHex(c.setup).toHex(' '));
        EXPECT_EQ(got.size(), c.index == 1 ? 2 : 1);  // only row 1 greets the radio
    }
}

TEST_F(TarnixLink, TrackingOnlyRadioLeavesTheReceiverOnTheFrequency)
{
    // Row 5 has no IF from any setting: it gets its command, the receiver is
    // tuned to f - offset and its answers are read as without a radio.
    radio().Configure(Radio(5));
    halvex.SetFreqOffset(1000);
    halvex.SetFrequency(14200000);
    // Row 5's own command goes out, then the receiver is tuned to 14200000 - 1000 = 14199000.
    EXPECT_EQ(Sent(2), Hex({"07 C0 00 00 42 01 0A", "0A 00 20 00 00 D8 A8 D8 00 00"}));  // 14199000

    QSignalSpy freq(&halvex, &CHalvex::GotNewFreq);
    ItemMessage answer = Response(QByteArray::fromHex("0A 00 20 00 00 98 92 98 00 00"));  // 9999000
    halvex.HandleMessage(answer);
    ASSERT_EQ(freq.count(), 1);
    // The receiver answer of 9999000 comes out as 9999000 + 1000 = 10000000, the offset added
    // back.
    EXPECT_EQ(freq.at(0).at(0).toLongLong(), 10000000);
}

TEST_F(TarnixLink, CommandsAreDroppedUnlessConnectedOrRunning)
{
    radio().Configure(Radio(1));
    // A serial-number answer arriving while Connected moves the status to Starting.
    ItemMessage serial = Response(QByteArray::fromHex("0D 00 02 00") + QByteArray("AB123456") + QByteArray(1, 0));
    halvex.HandleMessage(serial);
    ASSERT_EQ(halvex.GetSdrStatus(), Starting);
    radio().OpenPort();
    radio().SetRadioFrequency(14200000);
    radio().ClosePort();
    // With Sent(0) the only wait is for the marker, so anything the three calls had queued would
    // show up here.
    EXPECT_TRUE(Sent(0).isEmpty());

    // Running again: the same calls go out.
    ItemMessage run = Response(QByteArray::fromHex("08 00 18 00 81 02 80 01"));
    halvex.HandleMessage(run);
    ASSERT_EQ(halvex.GetSdrStatus(), Running);
    radio().SetRadioFrequency(14200000);
    // Only the frequency command goes out: the OpenPort dropped earlier is not sent now.
    EXPECT_EQ(Sent(1), Hex({"10 C0 56 41 30 30 31 34 32 30 30 30 30 30 0D 0A"}));
}

TEST_F(TarnixLink, NoneSendsNoCommandButStillClosesThePassThrough)
{
    radio().Configure(Radio(0));
    radio().OpenPort();
    halvex.SetFrequency(14200000);
    radio().ClosePort();
    // Row 0 tunes the receiver to the frequency itself. ClosePort still sends the close because
    // the port is the pass-through.
    EXPECT_EQ(Sent(2), Hex({"0A 00 20 00 00 C0 AC D8 00 00", "05 00 01 02 00"}));  // 14200000 itself
}

TEST_F(TarnixLink, OtherLetterCaseIsNotThePassThrough)
{
    // The name differs only in letter case, so it is not routed through the receiver.
    radio().Configure(Radio(6, "tarnix"));
    radio().OpenPort();  // an ordinary device name, which does not exist here
    EXPECT_FALSE(radio().IsPortOpen());
    radio().SetRadioFrequency(14200000);
    radio().ClosePort();
    // Nothing reaches the receiver: no setup, no frequency command and no close.
    EXPECT_TRUE(Sent(0).isEmpty());
}

TEST_F(TarnixLink, FrequencyAnswersAreNotReadWhileARadioIfIsTuned)
{
    radio().Configure(Radio(2));
    halvex.SetFrequency(14200000);
    // Discards the radio command and the IF tuning, so the spy sees only the answer below.
    Sent(2);
    QSignalSpy freq(&halvex, &CHalvex::GotNewFreq);
    ItemMessage answer = Response(QByteArray::fromHex("0A 00 20 00 00 E0 44 A3 00 00"));  // 10700000
    halvex.HandleMessage(answer);
    ASSERT_EQ(freq.count(), 1);
    // The IF answer does not replace the radio frequency; the signal repeats 14200000.
    EXPECT_EQ(freq.at(0).at(0).toLongLong(), 14200000);
    EXPECT_EQ(halvex.Frequency(), 14200000);
}

TEST(ExtRadioReceiver, RangeIsTheRadiosWhileItsIfIsTuned)
{
    // No connection is made; range answers go straight to HandleMessage.
    CHalvex halvex(nullptr);
    // Receiver range 10000 to 30000000 Hz.
    ItemMessage range = Response(QByteArray::fromHex("0F 40 20 00 00 10 27 00 00 00 80 C3 C9 01 00"));
    // Rows with an IF report the radio's limits. Tracking-only row 5, row 0 and row -1 fall back
    // to the receiver's own 10000 to 30000000.
    const struct { int index; quint32 fmin, fmax; } cases[] = {
        {3, 40000000, 1500000000},
        {1, 100000, 3000000000u},
        {5, 10000, 30000000},        // tracking only: the receiver's own range
        {0, 10000, 30000000},        // back to none: the receiver's range again
        {-1, 10000, 30000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        halvex.ExtRadio()->Configure(Radio(c.index));
        // Reading advances index, so it is reset before each reuse of the message.
        range.index = 4;
        halvex.HandleMessage(range);
        EXPECT_EQ(halvex.GetMinFreq(), c.fmin);
        EXPECT_EQ(halvex.GetMaxFreq(), c.fmax);
    }
}

TEST(ExtRadioReceiver, IqSwappedOnlyWhileTheIfIsInverted)
{
    CHalvex halvex(nullptr);
    CExtRadioCtrl& radio = *halvex.ExtRadio();
    EXPECT_FALSE(halvex.IqInverted());
    radio.Configure(Radio(1));
    EXPECT_TRUE(halvex.IqInverted());
    // Row 1 switches inversion by frequency: 1400000001 is upright and 1400000000 inverted.
    radio.BuildFrequencyCommand(1400000001);
    EXPECT_FALSE(halvex.IqInverted());
    radio.BuildFrequencyCommand(1400000000);
    EXPECT_TRUE(halvex.IqInverted());
    // Row 0 has no IF, so inversion clears.
    radio.Configure(Radio(0));
    EXPECT_FALSE(halvex.IqInverted());
    ExtRadioSettings tracking = Radio(7);
    tracking.IfInverted = true;  // no IF in the path: nothing to reverse
    radio.Configure(tracking);
    EXPECT_FALSE(halvex.IqInverted());
}

TEST(ExtRadioSim, PassThroughReachesTheReceiversSerialPort)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath("serial.bin");
    // The simulator writes every byte it receives for its serial port into this file.
    SimProcess sim({"--serial-out", out});
    ASSERT_TRUE(sim.Started());
    CHalvex halvex(nullptr);
    halvex.OnSdrConnectionTimer();
    halvex.ConnectToSdr(QHostAddress::LocalHost, sim.Port());
    ASSERT_TRUE(waitUntil([&] { return halvex.GetSdrStatus() == Connected; }));

    halvex.ExtRadio()->Configure(Radio(1));
    halvex.ExtRadio()->OpenPort();
    halvex.SetFrequency(14200000);
    halvex.ExtRadio()->ClosePort();
    // Only the payload of each serial data message reaches the port, without its two leading
    // bytes. The setup, IF tuning and close messages are not written.
    const QByteArray want = QByteArray::fromHex(
        "56 41 0D 0A 00"
        "56 41 30 30 31 34 32 30 30 30 30 30 0D 0A"
        "45 58 0D 0A 00");
    QByteArray got;
    // Polls the file until enough bytes are there; the file may not exist at first.
    waitUntil([&] {
        QFile f(out);
        if (f.open(QIODevice::ReadOnly))
            got = f.readAll();
        return got.size() >= want.size();
    });
    EXPECT_EQ(got.toHex(' '), want.toHex(' '));
}

} // namespace
