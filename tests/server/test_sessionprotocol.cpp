// The client session's message handler over a real loopback connection: the
// byte image of every reply, the password rules and the run state.
#include "clientpeer.h"
#include "dsp/dataprocess.h"
#include "receiver/halvex.h"
#include "server/netinterface.h"
#include "support/testpaths.h"
#include <gtest/gtest.h>
#include <QSignalSpy>
#include <memory>

namespace {

// Owns the processing object, an optional receiver and the interface. halvex is declared before
// net because net is initialized with halvex.get().
struct Session {
    explicit Session(bool withReceiver = true)
        : halvex(withReceiver ? std::make_unique<CHalvex>(&dp) : nullptr)
        , net(&dp, halvex.get())
    {
        net.SupervisionTimer()->stop();  // tests drive the ticks themselves
        net.SetServerVersion(1);
    }
    // Listens on a free port and connects one client, which gets the idle status.
    std::unique_ptr<ClientPeer> connect()
    {
        net.StartListening(freeTcpPort());
        auto peer = std::make_unique<ClientPeer>(net.Port());
        const bool greeted = waitUntil([&] { return !peer->messages.isEmpty(); });
        EXPECT_TRUE(greeted);
        // takeFirst removes the greeting, so later exchanges see only replies.
        if (greeted)
            EXPECT_EQ(hexText(peer->messages.takeFirst()), "05 20 05 00 0B");
        return peer;
    }
    CDataProcess dp{nullptr};
    std::unique_ptr<CHalvex> halvex;
    CNetInterface net;
};

// Item 0x0018 with 00 02 starts the run state. Item codes go low byte first, as 18 00.
const QByteArray kRun = controlItem(0, 0x0018, hex("00 02"));

// One row of the reply table. Both passwords are set before connecting and the messages in before
// are sent in order. reply is then compared byte for byte with the answer to request.
struct ReplyCase {
    const char* name;
    const char* rxPassword;
    const char* txPassword;
    QVector<QByteArray> before;  // sent first, replies not looked at
    QByteArray request;
    QByteArray reply;            // empty: no reply at all
};

// A set item is answered with a copy of itself.
ReplyCase echoCase(const char* name, const QByteArray& m) { return {name, "", "", {}, m, m}; }

// The frequency set item serves as a probe: it is echoed when the session accepts it and gets no
// reply when locked.
const QByteArray kFreq = controlItem(0, 0x0020, hex("00 40 42 0F 00 00"));
// The password holds é as the two UTF-8 bytes C3 A9; the cases compare it with an uppercase S and
// with a plain e.
const QByteArray kRightPw = controlItem(0, 0x001A, textParam("s\xC3\xA9same"));

// With a receive password configured, requests and set items get no reply until the right password
// was sent. A wrong password is answered with 06 00 1A 00 FF 00 and locks again, as do a run stop
// and 80 02. Short or malformed messages and types 3, 5 and 6 get no reply.
std::vector<ReplyCase> replyCases()
{
    return {
        {"status first, no password", "", "", {}, hex("04 20 05 00"), hex("05 00 05 00 0B")},
        {"status while running", "", "", {kRun}, hex("04 20 05 00"), hex("05 00 05 00 0C")},
        {"frequency before the password", "s\xC3\xA9same", "", {}, kFreq, {}},
        {"request before the password", "s\xC3\xA9same", "", {}, hex("04 20 05 00"), {}},
        {"right password echoed", "s\xC3\xA9same", "", {}, kRightPw, kRightPw},
        {"frequency after the password", "s\xC3\xA9same", "", {kRightPw}, kFreq, kFreq},
        {"password differs in case", "s\xC3\xA9same", "", {}, controlItem(0, 0x001A, textParam("S\xC3\xA9same")),
         hex("06 00 1A 00 FF 00")},
        {"password differs in one accent", "s\xC3\xA9same", "", {}, controlItem(0, 0x001A, textParam("sesame")),
         hex("06 00 1A 00 FF 00")},
        {"wrong password locks again", "s\xC3\xA9same", "", {kRightPw, controlItem(0, 0x001A, textParam("x"))},
         kFreq, {}},
        {"run stop clears the password", "s\xC3\xA9same", "", {kRightPw, kRun, controlItem(0, 0x0018, hex("00 01"))},
         kFreq, {}},
        {"run 80 02 clears the password", "s\xC3\xA9same", "", {kRightPw, controlItem(0, 0x0018, hex("80 02"))},
         kFreq, {}},
        echoCase("run state on", kRun),
        echoCase("squelch -200", controlItem(0, 0x0080, hex("00 38 FF"))),
        echoCase("unknown set item", controlItem(0, 0x0999, hex("01 02 03"))),
        echoCase("client name", controlItem(0, 0x000D, textParam("tester"))),
        echoCase("iq sample rate", controlItem(0, 0x00B8, hex("00"))),
        echoCase("tx mode", controlItem(0, 0x0128, hex("00 02"))),
        echoCase("tx test signal", controlItem(0, 0x0130, hex("02 E8 03"))),
        echoCase("tx equalizer", controlItem(0, 0x0144, hex("00 03 C8 00 FD E8 03 06 D0 07"))),
        echoCase("tx fm setup", controlItem(0, 0x015A, hex("00 C4 09 B0 04"))),
        {"tx equalizer short", "", "", {}, controlItem(0, 0x0144, hex("00 03 C8 00 FD E8 03 06 D0")), {}},
        echoCase("ptt without transmit unlock", controlItem(0, 0x0118, hex("00 01"))),
        {"squelch one byte short", "", "", {}, hex("06 00 80 00 00 38"), {}},
        {"filter one byte short", "", "", {}, controlItem(0, 0x0058, hex("00 01 00 02 00 03")), {}},
        {"three-byte message", "", "", {}, hex("03 00 05"), {}},
        {"two-byte message", "", "", {}, hex("02 00"), {}},
        {"type 3", "", "", {}, hex("04 60 05 00"), {}},
        {"type 5", "", "", {}, hex("04 A0 05 00"), {}},
        {"type 6", "", "", {}, hex("04 C0 05 00"), {}},
        {"unlisted request", "", "", {}, hex("04 20 30 00"), hex("04 00 30 00")},
        {"serial number not yet known", "", "", {}, hex("04 20 02 00"), hex("05 00 02 00 00")},
        {"server version", "", "", {}, hex("05 20 04 00 01"), hex("07 00 04 00 01 01 00")},
        {"unknown selector", "", "", {}, hex("05 20 04 00 05"), hex("05 00 04 00 05")},
        {"selector missing", "", "", {}, hex("04 20 04 00"), {}},
        {"time left", "", "", {}, hex("04 20 90 00"), hex("06 00 90 00 00 00")},
        {"spectrum ranges", "", "", {}, hex("04 20 04 04"),
         hex("14 00 04 04 E8 03 00 00 40 42 0F 00 E8 03 00 00 40 9C 00 00")},
        {"passband level answered later", "", "", {}, hex("04 20 06 04"), {}},
        {"range of another item", "", "", {}, hex("04 40 38 00"), hex("05 40 38 00 00")},
        {"data item 3 while running", "", "", {kRun}, hex("04 E0 00 41"), hex("04 E0 01 41")},
        {"data item 3 not running", "", "", {}, hex("04 E0 00 41"), {}},
        {"data item 3 other selector", "", "", {kRun}, hex("04 E0 01 41"), {}},
        {"transmit audio outside transmit", "", "", {kRun}, hex("07 80 01 10 20 30 40"), {}},
        {"tx password with none configured", "", "", {}, controlItem(0, 0x011A, textParam("kitemulb")),
         hex("05 00 1A 01 00")},
        {"empty tx password text", "", "", {}, controlItem(0, 0x011A, textParam("")), hex("05 00 1A 01 00")},
        {"tx password differs in case", "", "kitemulb", {}, controlItem(0, 0x011A, textParam("KITEMULB")),
         hex("05 00 1A 01 00")},
        {"tx password matches", "", "kitemulb", {}, controlItem(0, 0x011A, textParam("kitemulb")),
         controlItem(0, 0x011A, textParam("kitemulb"))},
    };
}

class SessionReplies : public ::testing::TestWithParam<ReplyCase>
{
};

TEST_P(SessionReplies, ByteImage)
{
    const ReplyCase& c = GetParam();
    Session s;
    s.net.SetRxPassword(QString::fromUtf8(c.rxPassword));
    s.net.SetTxPassword(QString::fromUtf8(c.txPassword));
    auto peer = s.connect();
    // exchange reads and discards the replies to the setup messages.
    for (const QByteArray& m : c.before)
        peer->exchange(m);
    // Comparing hex text makes a failing case print readable bytes.
    EXPECT_EQ(hexText(peer->exchange(c.request)), hexText(c.reply));
}

INSTANTIATE_TEST_SUITE_P(Table, SessionReplies, ::testing::ValuesIn(replyCases()),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // spaces, hyphens and commas become underscores.
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

TEST(SessionProtocol, TargetNameWithoutReceiver)
{
    // Without a receiver, the target name falls back to HalvexServer.
    Session s(false);
    auto peer = s.connect();
    EXPECT_EQ(peer->exchange(hex("04 20 01 00")), controlItem(0, 0x0001, textParam("HalvexServer")));
}

TEST(SessionProtocol, FrequencyRangeFromTheReceiver)
{
    Session s;
    auto peer = s.connect();
    // 10 40 is a 16-byte type-2 reply for item 0x0020. Four little-endian bytes and a zero are
    // added for the minimum and again for the maximum: 6 + 5 + 5 = 16.
    QByteArray expected = hex("10 40 20 00 00 01");
    const quint32 lo = s.halvex->GetMinFreq(), hi = s.halvex->GetMaxFreq();
    for (quint32 v : {lo, hi}) {
        for (int k = 0; k < 4; k++)
            expected.append(char((v >> (8 * k)) & 0xFF));
        expected.append('\0');
    }
    EXPECT_EQ(hexText(peer->exchange(hex("04 40 20 00"))), hexText(expected));
}

// Descriptions too long for one reply are cut, still ended by the zero byte.
TEST(SessionProtocol, LongTextCutToFit)
{
    Session s;
    // 9000 characters are more than one reply can carry.
    s.net.SetSdrDesc(QString(9000, 'A'));
    auto peer = s.connect();
    const QByteArray reply = peer->exchange(hex("04 20 08 00"));
    // 8191 is 0x1FFF, the largest 13-bit length, hence FF 1F. The reply holds 4 header bytes, 8186
    // characters and the ending zero.
    ASSERT_EQ(reply.size(), 8191);
    EXPECT_EQ(hexText(reply.left(4)), "FF 1F 08 00");
    EXPECT_EQ(reply.mid(4, 8186), QByteArray(8186, 'A'));
    EXPECT_EQ(reply.at(8190), '\0');
}

// A set item, the signal it must raise exactly once (given as a SIGNAL() signature string) and the
// arguments expected.
struct SignalCase {
    const char* name;
    QByteArray item;
    const char* signal;
    QVariantList args;
};

class SessionSignals : public ::testing::TestWithParam<SignalCase>
{
};

TEST_P(SessionSignals, AppliedAndSignalled)
{
    const SignalCase& c = GetParam();
    Session s;
    auto peer = s.connect();
    // QSignalSpy accepts the signature string that SIGNAL() produces.
    QSignalSpy spy(&s.net, c.signal);
    EXPECT_EQ(peer->exchange(c.item), c.item);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0), c.args);
}

// Squelch takes a little-endian signed value: FF38 is -200 and arrives as -160, 5 arrives as 0,
// and -100 passes. Single bytes are signed too, EC giving -20, and the filter's FC18, 03E8 and
// 01F4 give -1000, 1000 and 500. PTT without unlock signals false.
INSTANTIATE_TEST_SUITE_P(Table, SessionSignals,
    ::testing::Values(
        SignalCase{"squelch_below", controlItem(0, 0x0080, hex("00 38 FF")), SIGNAL(GotNewSquelch(int)), {-160}},
        SignalCase{"squelch_above", controlItem(0, 0x0080, hex("00 05 00")), SIGNAL(GotNewSquelch(int)), {0}},
        SignalCase{"squelch_inside", controlItem(0, 0x0080, hex("00 9C FF")), SIGNAL(GotNewSquelch(int)), {-100}},
        SignalCase{"demod", controlItem(0, 0x0028, hex("00 05")), SIGNAL(GotNewDemod(int)), {5}},
        SignalCase{"digital", controlItem(0, 0x002A, hex("00 01")), SIGNAL(GotNewDigitalMode(int)), {1}},
        SignalCase{"rfgain", controlItem(0, 0x0038, hex("00 EC")), SIGNAL(GotNewRfGain(int)), {-20}},
        SignalCase{"agc", controlItem(0, 0x0050, hex("00 B0 03 2C 01")), SIGNAL(GotNewAgc(int,int,int)),
                   {-80, 3, 300}},
        SignalCase{"filter", controlItem(0, 0x0058, hex("00 18 FC E8 03 F4 01")), SIGNAL(GotNewFilter(int,int,int)),
                   {-1000, 1000, 500}},
        SignalCase{"audio_compression", controlItem(0, 0x0084, hex("00 04")), SIGNAL(GotNewAudioCompression(int)),
                   {4}},
        SignalCase{"video_compression", controlItem(0, 0x0408, hex("00 02")), SIGNAL(GotNewVideoCompression(int)),
                   {2}},
        SignalCase{"spectrum", controlItem(0, 0x0400, hex("40 0D 03 00 00 02 9C FF 00 00 01 05")),
                   SIGNAL(GotNewSpanFreq(int)), {200000}},
        SignalCase{"ptt_locked", controlItem(0, 0x0118, hex("00 01")), SIGNAL(PttChanged(bool)), {false}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SessionProtocol, RunStateMovesTheStatus)
{
    Session s;
    auto peer = s.connect();
    // 00 02 runs and 00 01 stops; 80 02 and 01 02 also leave the client merely connected, so of
    // these steps only 00 02 runs.
    const struct {
        const char* bytes;
        int status;
        bool rxOk;
    } steps[] = {{"00 02", ClientRunning, true}, {"00 01", ClientConnected, false}, {"00 02", ClientRunning, true},
                 {"80 02", ClientConnected, false}, {"01 02", ClientConnected, false}};
    for (const auto& st : steps) {
        SCOPED_TRACE(st.bytes);
        peer->exchange(controlItem(0, 0x0018, hex(st.bytes)));
        EXPECT_EQ(s.net.GetServerStatus(), st.status);
        // The answer to the trailing request set it again when no password is configured.
        EXPECT_TRUE(s.net.RxOk());
    }
    // Seen directly, without the trailing request:
    ItemMessage stop = asMessage(controlItem(0, 0x0018, hex("80 02")));
    // Processed directly, there is no trailing request to grant access again, so 80 02 leaves RxOk
    // false.
    s.net.ProcessClientMessage(stop);
    EXPECT_FALSE(s.net.RxOk());
}

TEST(SessionProtocol, TransmitUnlockRule)
{
    Session s;
    // Only the transmit password is set, so the receive side is open from the start.
    s.net.SetTxPassword("kitemulb");
    auto peer = s.connect();
    QSignalSpy ptt(&s.net, &CNetInterface::PttChanged);
    // Matching the configured transmit password unlocks transmit.
    peer->exchange(controlItem(0, 0x011A, textParam("kitemulb")));
    EXPECT_TRUE(s.net.TxOk());
    peer->exchange(controlItem(0, 0x0118, hex("00 01")));
    // PTT on sets a hold count of 4 and PTT off clears it; each raises PttChanged.
    EXPECT_EQ(s.net.PttHold(), 4);
    peer->exchange(controlItem(0, 0x0118, hex("00 00")));
    EXPECT_EQ(s.net.PttHold(), 0);
    ASSERT_EQ(ptt.count(), 2);
    EXPECT_TRUE(ptt.at(0).at(0).toBool());
    EXPECT_FALSE(ptt.at(1).at(0).toBool());
    // A run-state stop locks transmit again.
    peer->exchange(kRun);
    // A stop after running locks transmit again.
    peer->exchange(controlItem(0, 0x0018, hex("00 01")));
    EXPECT_FALSE(s.net.TxOk());
}

} // namespace

namespace {

// Transmit audio is taken only while transmitting and only in the audio
// formats; more than one decode buffer's worth goes over in pieces.
TEST(SessionProtocol, TransmitAudioRules)
{
    Session s;
    auto peer = s.connect();
    peer->exchange(kRun);
    const QByteArray big(1000, char(0x5A));  // 4000 samples at 2 bits
    // Builds a type-4 message. 1003 bytes is 0x3EB, sent as EB and 0x80 | 0x03 = 83, followed by
    // the format index and the payload.
    auto audio = [&](int index) {
        QByteArray m;
        const int length = 3 + big.size();
        m.append(char(length & 0xFF));
        m.append(char(0x80 | (length >> 8)));
        m.append(char(index));
        return m + big;
    };
    // Without PTT the audio is ignored: no reply, and the hold count and format are untouched.
    EXPECT_EQ(peer->exchange(audio(6)), QByteArray());  // not transmitting
    EXPECT_EQ(s.net.PttHold(), 0);
    EXPECT_EQ(s.net.AudioCompression(), 0);
    s.dp.SetPtt(true);
    // Indices outside 1 to 6 are ignored even while transmitting.
    for (int index : {0, 7, 12, 200}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(peer->exchange(audio(index)), QByteArray());
        EXPECT_EQ(s.net.PttHold(), 0);
        EXPECT_EQ(s.net.AudioCompression(), 0);
    }
    // Each audio format is taken, setting the hold count to 4 and the audio compression to its
    // index.
    for (int index = 1; index <= 6; index++) {
        SCOPED_TRACE(index);
        EXPECT_EQ(peer->exchange(audio(index)), QByteArray());
        EXPECT_EQ(s.net.PttHold(), 4);
        EXPECT_EQ(s.net.AudioCompression(), index);
    }
    // PTT is switched off so the processing object ends the test not transmitting.
    s.dp.SetPtt(false);
}

} // namespace

namespace {

// Collects every Qt log message while the handler is installed.
QStringList g_Log;
void captureLog(QtMsgType, const QMessageLogContext&, const QString& text) { g_Log << text; }

// The debug lines about passwords keep their text but never the password.
TEST(SessionProtocol, PasswordsNeverLogged)
{
    Session s;
    s.net.SetRxPassword("rx-Secret-1");
    s.net.SetTxPassword("tx-Secret-2");
    auto peer = s.connect();
    g_Log.clear();
    // The previous handler is kept and restored before any check, so later tests log normally.
    const QtMessageHandler old = qInstallMessageHandler(captureLog);
    peer->exchange(controlItem(0, 0x001A, textParam("rx-Guess-3")));
    peer->exchange(controlItem(0, 0x001A, textParam("rx-Secret-1")));
    peer->exchange(controlItem(0, 0x011A, textParam("tx-Guess-4")));
    peer->exchange(controlItem(0, 0x011A, textParam("tx-Secret-2")));
    qInstallMessageHandler(old);
    const QString all = g_Log.join('\n');
    // The log lines themselves must appear, proving the messages were seen.
    for (const char* line : {"Rx PW Mismatch=", "Rx PW=", "Tx PW Mismatch="})
        EXPECT_TRUE(all.contains(line)) << line;
    // Every password and guess contains Secret or Guess, so neither word may show up anywhere in
    // the log.
    for (const char* secret : {"Secret", "Guess"})
        EXPECT_FALSE(all.contains(secret)) << all.toStdString();
}

} // namespace
