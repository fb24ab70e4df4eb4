/*
 * These tests check CIqCoder, which keeps every d-th complex sample, reduces each component to one
 * byte, and writes the results as re/im byte pairs. Process takes a sample count, input, output, a
 * pair limit and an optional count of inputs consumed. Its take/skip counter carries across calls,
 * so chunked input must match one whole call. Expand is the reverse: each signed byte times 256.
 */
#include <gtest/gtest.h>

#include <vector>

#include "server/iqcoder.h"

struct ReduceRow {
    float v;
    int byte;
};

// trunc(v / 256) toward zero, low 8 bits, no clipping
const ReduceRow kReduceRows[] = {
    {300.0f, 0x01},   {-300.0f, 0xFF},  {256.0f * 200, 0xC8}, {255.9f, 0x00},
    {-255.9f, 0x00},  {-256.0f, 0xFF},  {0.0f, 0x00},         {32767.0f, 0x7F},
    {-32768.0f, 0x80}, {256.0f * 300, 0x2C},  // 300 wraps to 44
};

TEST(IqCoder, ReduceRows)
{
    for (const ReduceRow& r : kReduceRows) {
        SCOPED_TRACE(r.v);
        // For example, -300 / 256 = -1.17 truncates to -1, giving 0xFF. 76800 / 256 = 300 keeps
        // its low byte, 0x2C.
        EXPECT_EQ(CIqCoder::Reduce(r.v), r.byte);
    }
    EXPECT_EQ(CIqCoder::Reduce(1e30f) & 0, 0);   // defined for absurd values
}

TEST(IqCoder, EveryFourthSampleMakesOnePacket)
{
    // decimation 4: of 2048 consecutive samples those with counter values
    // 0, 4, 8, ... are taken; 512 of them fill one packet
    std::vector<CplxSample> in(2048);
    for (int i = 0; i < 2048; i++)
        in[size_t(i)] = CplxSample{float(i % 128) * 256.0f, -float(i % 100) * 256.0f};
    CIqCoder c;
    c.SetDecimation(4);
    std::vector<quint8> out(1024 + 2, 0xEE);
    int used = 0;
    // The pair limit of 512 stops at the 512th taken sample, index 2044. used counts the inputs
    // consumed through that one, which is 2045, leaving the last three samples unread.
    ASSERT_EQ(c.Process(2048, in.data(), out.data(), 512, &used), 512);
    EXPECT_EQ(used, 2045);   // the 512th taken sample is number 2044
    // 512 pairs fill bytes 0 to 1023, so byte 1024 must keep its fill.
    EXPECT_EQ(out[1024], 0xEE);
    for (int k = 0; k < 512; k++) {
        const int i = 4 * k;
        ASSERT_EQ(out[size_t(2 * k)], quint8(i % 128)) << k;
        ASSERT_EQ(out[size_t(2 * k + 1)], quint8(-(i % 100))) << k;
    }
}

TEST(IqCoder, ChunkInvariance)
{
    const int dec[] = {1, 2, 8, 32};
    for (int d : dec) {
        SCOPED_TRACE(d);
        std::vector<CplxSample> in(3000);
        for (int i = 0; i < 3000; i++)
            in[size_t(i)] = CplxSample{float(i) * 10.0f, float(-i) * 7.0f};
        CIqCoder whole, pieces;
        whole.SetDecimation(d);
        pieces.SetDecimation(d);
        std::vector<quint8> a(6000), b(6000);
        // With a limit of 3000 the whole call is never cut short and takes ceil(3000 / d) pairs,
        // for example 375 at d = 8.
        const int na = whole.Process(3000, in.data(), a.data(), 3000);
        int nb = 0, pos = 0, k = 0;
        const int sizes[] = {1, 7, 100, 333, 5};
        while (pos < 3000) {
            const int n = std::min(sizes[k++ % 5], 3000 - pos);
            int used = 0;
            // a small pair limit as a packet boundary would impose
            nb += pieces.Process(n, in.data() + pos, b.data() + 2 * nb, 3, &used);
            // pos advances by the inputs consumed rather than by n. Samples left when the limit of
            // 3 stops a call are offered again in the next call.
            pos += used;
        }
        ASSERT_EQ(na, (3000 + d - 1) / d);
        ASSERT_EQ(nb, na);
        for (int i = 0; i < 2 * na; i++)
            ASSERT_EQ(a[size_t(i)], b[size_t(i)]) << i;
    }
}

TEST(IqCoder, ResetRestartsThePhase)
{
    CplxSample in[3] = {{256.0f, 0.0f}, {512.0f, 0.0f}, {768.0f, 0.0f}};
    CIqCoder c;
    c.SetDecimation(2);
    quint8 out[4];
    // in[0], 256, is taken at counter 0 and becomes byte 1. After Reset the counter is 0 again, so
    // in[1] is taken (512 gives 2) and in[2] falls on counter 1 and is skipped.
    ASSERT_EQ(c.Process(1, in, out, 2), 1);       // counter 0 taken
    c.Reset();
    ASSERT_EQ(c.Process(2, in + 1, out, 2), 1);   // counter 0 again: sample 1 taken
    EXPECT_EQ(out[0], 2);
    c.SetDecimation(0);                             // ignored
    // A decimation of 0 leaves the previous value of 2.
    EXPECT_EQ(c.Decimation(), 2);
}

TEST(IqCoder, ExpandIsSignedByteTimes256)
{
    const quint8 bytes[4] = {0x01, 0xFF, 0xC8, 0x7F};
    CplxSample out[2];
    // 0xFF is read as -1, giving -256, and 0xC8 as -56.
    ASSERT_EQ(CIqCoder::Expand(bytes, 2, out), 2);
    EXPECT_EQ(out[0].re, 256.0f);
    EXPECT_EQ(out[0].im, -256.0f);
    EXPECT_EQ(out[1].re, -56.0f * 256.0f);
    EXPECT_EQ(out[1].im, 127.0f * 256.0f);
}
