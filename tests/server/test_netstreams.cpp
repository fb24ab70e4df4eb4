// The packets the session sends while the client runs: audio in every format,
// reduced-rate I/Q, spectrum lines, PSK characters and the level, and the
// hand-over of packet buffers to the socket's thread.
#include "clientpeer.h"
#include "dsp/dataprocess.h"
#include "server/g711.h"
#include "server/g726.h"
#include "server/linear8coder.h"
#include "server/netinterface.h"
#include <gtest/gtest.h>
#include <cmath>
#include <thread>

namespace {

struct Streams {
    Streams()
    {
        net.SupervisionTimer()->stop();
        // Copies each packet when it reaches the GUI thread, as the socket would.
        QObject::connect(&dp, &CDataProcess::SendTcpDataSig, &net,
                         [this](char* p, int n) { packets.append(QByteArray(p, n)); });
        run(true);
    }
    void run(bool on)
    {
        ItemMessage m = asMessage(controlItem(0, 0x0018, hex(on ? "00 02" : "00 01")));
        net.ProcessClientMessage(m);
    }
    CDataProcess dp{nullptr};
    CNetInterface net{&dp, nullptr};
    QVector<QByteArray> packets;
};

std::vector<qint16> tone(int n, int start = 0)
{
    std::vector<qint16> v(static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        v[size_t(i)] = qint16(std::lrint(12000.0 * std::sin(0.37 * (i + start)) + 3000.0 * std::sin(0.051 * (i + start))));
    return v;
}

struct AudioFormat {
    int index;
    int frame;
    int length;  // total packet bytes
    int bits;    // G.726 code size, 0 for 1 and 2
};

class AudioPackets : public ::testing::TestWithParam<AudioFormat>
{
};

// Three frames fed in uneven pieces give three packets whose payloads are the
// coding of the whole signal with one continuing coder state.
TEST_P(AudioPackets, FramesInUnevenPieces)
{
    const AudioFormat f = GetParam();
    Streams s;
    s.net.SetAudioCompression(f.index);
    const std::vector<qint16> x = tone(3 * f.frame);
    const int cuts[] = {1, 333, f.frame - 1, f.frame + 2, 2 * f.frame, 3 * f.frame};
    int pos = 0;
    for (int cut : cuts) {
        s.net.PutAudio(x.data() + pos, cut - pos, false);
        pos = cut;
        // Nothing goes out before a frame is full.
        EXPECT_EQ(s.packets.size(), pos / f.frame);
    }
    ASSERT_EQ(s.packets.size(), 3);
    CG726 g726(f.bits ? f.bits : 4);
    g726.Reset();
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        const QByteArray& p = s.packets.at(k);
        ASSERT_EQ(p.size(), f.length);
        EXPECT_EQ(quint8(p[0]) | (quint8(p[1]) << 8), 0x8000 + f.length);
        EXPECT_EQ(int(p[4]), f.index);
        QByteArray want(f.length - 5, '\0');
        auto* out = reinterpret_cast<quint8*>(want.data());
        const qint16* frame = x.data() + k * f.frame;
        if (f.index == 1)
            CLinear8Coder::Encode(frame, f.frame, out);
        else if (f.index == 2)
            CG711::Encode(frame, f.frame, out);
        else
            EXPECT_EQ(g726.Encode(frame, f.frame, out), f.length - 5);
        EXPECT_EQ(p.mid(5), want);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, AudioPackets,
                         ::testing::Values(AudioFormat{1, 512, 517, 0}, AudioFormat{2, 512, 517, 0},
                                           AudioFormat{3, 768, 485, 5}, AudioFormat{4, 1024, 517, 4},
                                           AudioFormat{5, 1280, 485, 3}, AudioFormat{6, 2048, 517, 2}),
                         [](const auto& info) { return "index" + std::to_string(info.param.index); });

TEST(NetStreams, LinearSampleIsItsUpperByte)
{
    Streams s;
    s.net.SetAudioCompression(1);
    std::vector<qint16> x(512, qint16(0x12FF));
    x[1] = 0x1200;
    x[2] = -1;
    x[3] = -32768;
    s.net.PutAudio(x.data(), 512, false);
    ASSERT_EQ(s.packets.size(), 1);
    EXPECT_EQ(hexText(s.packets[0].mid(5, 5)), "12 12 FF 80 12");
}

TEST(NetStreams, SquelchedFrameIsItsCount)
{
    Streams s;
    s.net.SetAudioCompression(3);
    const std::vector<qint16> x = tone(768);
    s.net.PutAudio(x.data(), 700, false);
    s.net.PutAudio(x.data() + 700, 68, true);  // the block that completes it decides
    ASSERT_EQ(s.packets.size(), 1);
    const QByteArray& p = s.packets[0];
    EXPECT_EQ(hexText(p.left(2)), "07 80");
    EXPECT_EQ(hexText(p.mid(4)), "03 00 03");
}

TEST(NetStreams, NothingUnlessRunningAndFormatSet)
{
    Streams s;
    const std::vector<qint16> x = tone(4096);
    const quint8 line[4] = {1, 2, 3, 4};
    s.net.PutAudio(x.data(), 4096, false);  // index 0
    s.net.PutSpectrumLine(line, 4);         // video index 0
    s.net.SetAudioCompression(1);
    s.net.SetVideoCompression(3);            // no payload defined
    s.net.PutSpectrumLine(line, 4);
    s.run(false);
    s.net.SetVideoCompression(1);
    s.net.PutAudio(x.data(), 4096, false);
    s.net.PutSpectrumLine(line, 4);
    s.net.PutPskChar('A');
    s.net.SendPassbandLevel(-50.0);
    EXPECT_TRUE(s.packets.isEmpty());
}

TEST(NetStreams, IqKeepsEveryFourthSampleAtIndex9)
{
    Streams s;
    s.net.SetAudioCompression(9);
    std::vector<CplxSample> x(2048);
    for (int k = 0; k < 2048; k++)
        x[size_t(k)] = {256.0f * float(k % 97) + 100.0f, -256.0f * float(k % 61) - 100.0f};
    s.net.PutIq(x.data(), 1000, false);
    s.net.PutIq(x.data() + 1000, 1048, false);
    ASSERT_EQ(s.packets.size(), 1);
    const QByteArray& p = s.packets[0];
    ASSERT_EQ(p.size(), 1029);
    EXPECT_EQ(hexText(p.left(2)), "05 84");
    EXPECT_EQ(int(p[4]), 9);
    for (int j = 0; j < 512; j++) {
        const int k = 4 * j;
        ASSERT_EQ(quint8(p[5 + 2 * j]), quint8(k % 97)) << j;
        ASSERT_EQ(quint8(p[6 + 2 * j]), quint8(-(k % 61))) << j;
    }
}

TEST(NetStreams, IqComponentValues)
{
    Streams s;
    s.net.SetAudioCompression(7);
    const struct {
        float v;
        quint8 byte;
    } cases[] = {{300.0f, 0x01}, {-300.0f, 0xFF}, {256.0f * 200.0f, 0xC8}, {255.9f, 0x00}, {-255.9f, 0x00},
                 {-32768.0f, 0x80}, {32767.0f, 0x7F}};
    std::vector<CplxSample> x(512, CplxSample{0.0f, 0.0f});
    for (size_t i = 0; i < std::size(cases); i++)
        x[i] = {cases[i].v, -cases[i].v};
    s.net.PutIq(x.data(), 512, false);
    ASSERT_EQ(s.packets.size(), 1);
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].v);
        EXPECT_EQ(quint8(s.packets[0][int(5 + 2 * i)]), cases[i].byte);
    }
    s.net.PutIq(x.data(), 512, true);
    ASSERT_EQ(s.packets.size(), 2);
    EXPECT_EQ(hexText(s.packets[1]).substr(0, 5), "07 80");
    EXPECT_EQ(hexText(s.packets[1].mid(4)), "07 00 02");
}

TEST(NetStreams, SpectrumLines)
{
    Streams s;
    const quint8 line[5] = {0, 0, 255, 255, 255};
    s.net.SetVideoCompression(2);
    s.net.PutSpectrumLine(line, 4);
    s.net.PutSpectrumLine(line, 3);  // odd: the last point is coded twice
    s.net.SetVideoCompression(1);
    s.net.PutSpectrumLine(line, 5);
    ASSERT_EQ(s.packets.size(), 3);
    EXPECT_EQ(hexText(s.packets[0]), "05 A0 02 00 77");
    EXPECT_EQ(hexText(s.packets[1]), "05 A0 02 00 77");
    EXPECT_EQ(hexText(s.packets[2]), "08 A0 01 00 00 FF FF FF");
}

TEST(NetStreams, PskCharacterAndLevel)
{
    Streams s;
    s.net.PutPskChar('A');
    s.net.SendPassbandLevel(-73.456);
    s.net.SendPassbandLevel(12.349);
    ASSERT_EQ(s.packets.size(), 3);
    EXPECT_EQ(hexText(s.packets[0]), "04 E0 00 41");
    EXPECT_EQ(hexText(s.packets[1]), "06 00 06 04 4F E3");  // -7345
    EXPECT_EQ(hexText(s.packets[2]), "06 00 06 04 D2 04");  // 1234
}

TEST(NetStreams, OverloadMarksTheLevel)
{
    Streams s;
    s.net.SetAudioCompression(1);
    const std::vector<qint16> x = tone(512);
    s.net.OnSetADOverload();
    s.net.PutAudio(x.data(), 512, false);
    ASSERT_TRUE(waitUntil([&] { return !s.net.AdOverload(); }, 2000));
    s.net.PutAudio(x.data(), 512, false);
    ASSERT_EQ(s.packets.size(), 2);
    EXPECT_EQ(hexText(s.packets[0].mid(2, 2)), "E8 03");
    EXPECT_NE(hexText(s.packets[1].mid(2, 2)), "E8 03");
}

// A worker thread far ahead of the GUI thread: no buffer is reused before its
// packet was delivered; what finds every buffer in flight is dropped and counted.
TEST(NetStreams, BuffersInFlightAreNeverRewritten)
{
    Streams s;
    s.net.SetAudioCompression(1);
    const int buffers = CNetInterface::STREAM_BUFFERS;
    const int frames = buffers + 2;
    std::vector<qint16> x(size_t(frames) * 512);
    for (int k = 0; k < frames; k++)
        std::fill(x.begin() + k * 512, x.begin() + (k + 1) * 512, qint16(((k % 100) + 1) << 8));
    std::thread worker([&] { s.net.PutAudio(x.data(), int(x.size()), false); });
    worker.join();
    EXPECT_EQ(s.net.DroppedPackets(), 2);
    ASSERT_TRUE(waitUntil([&] { return s.packets.size() == buffers; }));
    for (int k = 0; k < buffers; k++)
        EXPECT_EQ(s.packets[k].mid(5), QByteArray(512, char((k % 100) + 1))) << k;
    // Delivered buffers are free again.
    std::thread more([&] { s.net.PutAudio(x.data(), 512, false); });
    more.join();
    EXPECT_TRUE(waitUntil([&] { return s.packets.size() == buffers + 1; }));
    EXPECT_EQ(s.net.DroppedPackets(), 2);
}

// The worker hands over all the packets of one processing block at once; at
// the full I/Q rate that is up to 17 (2048 samples at the lowest processing
// rate, 3800 Hz, resampled to 16000 pairs/s). With the GUI thread not yet
// scheduled, two such blocks still go out whole: a dropped I/Q packet is a
// jump in the client's signal.
TEST(NetStreams, TwoBlocksOfFullRateIqGoOutWithoutLoss)
{
    Streams s;
    s.net.SetAudioCompression(7);
    const int pairs = 2 * (2048 * 16000 / 3800);
    std::vector<CplxSample> x(size_t(pairs), CplxSample{1000.0f, -1000.0f});
    std::thread worker([&] { s.net.PutIq(x.data(), pairs, false); });
    worker.join();
    EXPECT_EQ(s.net.DroppedPackets(), 0);
    EXPECT_TRUE(waitUntil([&] { return s.packets.size() == pairs / 512; }));
}

} // namespace
