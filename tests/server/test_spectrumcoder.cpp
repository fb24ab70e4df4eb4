/*
 * Checks CSpectrumCoder's 4-bit delta coding of spectrum lines against a reference built here from
 * its tables. Each point's difference from a running predictor picks one of 16 codes, and that
 * code's step moves the predictor, which is kept in 0..255. Two codes pack into one byte. Fixed
 * examples pin exact bytes and decoded values. Random lines of many lengths are compared byte by
 * byte and predictor by predictor, including odd lengths and the 3000-byte output cap.
 */
#include <gtest/gtest.h>

#include <vector>

#include "server/spectrumcoder.h"

namespace {

// The coder written out from its tables: difference ranges per code and the
// predictor steps, predictor 0 at the start, odd lines repeat the last point.
struct Range {
    // An inclusive difference range lo..hi and the 4-bit code it maps to.
    int lo, hi, code;
};
// The ranges cover -128..127 with no gaps or overlaps, so every clamped difference finds exactly
// one code; positive differences get codes 0..7 and negative ones 8..15.
const Range kRanges[] = {
    {0, 2, 0},       {3, 10, 1},      {11, 20, 2},     {21, 33, 3},
    {34, 51, 4},     {52, 75, 5},     {76, 107, 6},    {108, 127, 7},
    {-128, -108, 8}, {-107, -76, 9},  {-75, -52, 10},  {-51, -34, 11},
    {-33, -21, 12},  {-20, -11, 13},  {-10, -3, 14},   {-2, -1, 15},
};
// Predictor change per code, indexed by code; code 0 steps down by 1, so an exact match still
// lowers the predictor.
const int kSteps[16] = {-1, 7, 15, 26, 42, 63, 91, 127, -128, -92, -80, -43, -28, -16, -6, -1};

int RefCode(int d)
{
    // Clamping comes first, so a point of 255 against a predictor of 0 counts as 127 and gets code
    // 7.
    d = std::max(-128, std::min(127, d));
    for (const Range& r : kRanges)
        if (d >= r.lo && d <= r.hi)
            return r.code;
    // Not reached for clamped input, since the ranges cover all of -128..127.
    return -1;
}

std::vector<quint8> RefEncode(const std::vector<quint8>& line, std::vector<int>* predictor)
{
    std::vector<quint8> out;
    int p = 0;
    const size_t n = line.size();
    // Each pass emits one byte for two points, and output stops at 3000 bytes, so a 7000-point
    // line yields 3000 bytes.
    for (size_t i = 0; 2 * i < n && out.size() < 3000; i++) {
        int codes[2];
        for (int k = 0; k < 2; k++) {
            // For an odd length the last pair reuses index n-1: with n=3 the points read are 0, 1,
            // 2, 2.
            const size_t idx = std::min(2 * i + size_t(k), n - 1);
            codes[k] = RefCode(line[idx] - p);
            // The predictor is updated after every point and clamped to 0..255; the recorded value
            // is what the decoder must output for that point.
            p = std::max(0, std::min(255, p + kSteps[codes[k]]));
            if (predictor)
                predictor->push_back(p);
        }
        // The first code goes in the low nibble: codes 7 then 5 give 0x57.
        out.push_back(quint8(codes[0] + 16 * codes[1]));
    }
    return out;
}

} // namespace

TEST(SpectrumCoder, WorkedExample)
{
    // 0, 0: codes 0 and 0, the predictor stays at 0 (-1 limited);
    // 255, 255: codes 7 and 7, the predictor goes to 127, then 254
    const quint8 line[4] = {0, 0, 255, 255};
    // The 0xEE sentinels show that Encode writes only the two bytes it reports.
    quint8 out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    ASSERT_EQ(CSpectrumCoder::Encode(line, 4, out), 2);
    EXPECT_EQ(out[0], 0x00);
    EXPECT_EQ(out[1], 0x77);
    EXPECT_EQ(out[2], 0xEE);
    quint8 back[4];
    ASSERT_EQ(CSpectrumCoder::Decode(out, 2, back, 4), 4);
    EXPECT_EQ(back[0], 0);
    EXPECT_EQ(back[1], 0);
    EXPECT_EQ(back[2], 127);
    EXPECT_EQ(back[3], 254);
}

TEST(SpectrumCoder, CodeTableEdges)
{
    // Sweeping past -128..127 also checks that out-of-range differences clamp to the end codes.
    for (int d = -200; d <= 200; d++)
        EXPECT_EQ(CSpectrumCoder::Code(d), RefCode(d)) << "d=" << d;
    for (int c = 0; c < 16; c++)
        EXPECT_EQ(CSpectrumCoder::Step(c), kSteps[c]) << c;
}

TEST(SpectrumCoder, FlatLineDriftsDownAndCode10StepsBy80)
{
    // steady 100: the predictor climbs, then hovers; code 0 steps by -1
    const quint8 flat[6] = {200, 200, 200, 200, 200, 200};
    quint8 out[3];
    ASSERT_EQ(CSpectrumCoder::Encode(flat, 6, out), 3);
    // 200-0: 7 (127); 73: 5 (190); 10: 1 (197); 3: 1 (204); -4: 14 (198); 2: 0 (197)
    EXPECT_EQ(out[0], 0x57);
    EXPECT_EQ(out[1], 0x11);
    EXPECT_EQ(out[2], 0x0E);
    // from 254 down to 190: d = -64 -> code 10, predictor 174
    const quint8 drop[4] = {255, 255, 190, 190};
    quint8 o2[2], back[4];
    ASSERT_EQ(CSpectrumCoder::Encode(drop, 4, o2), 2);
    // The low nibble of the second byte is the code of point 2 (190 against predictor 254).
    EXPECT_EQ(o2[1] & 15, 10);
    CSpectrumCoder::Decode(o2, 2, back, 4);
    EXPECT_EQ(back[2], 174);
}

TEST(SpectrumCoder, RandomLinesAgainstReference)
{
    unsigned seed = 99;
    // The lengths cover one point, odd and even counts, and lines that hit the cap: 6001 and 7000
    // points both give 3000 bytes.
    const int lengths[] = {1, 2, 3, 7, 512, 1023, 2048, 6000, 6001, 7000};
    for (int n : lengths) {
        SCOPED_TRACE(n);
        std::vector<quint8> line(static_cast<size_t>(n));
        int level = 128;
        for (quint8& v : line) {   // a spectrum-like random walk with peaks
            // A linear congruential step with a fixed seed makes every run identical; the level
            // moves by -20..20 per point, jumps by 120 now and then, and is clamped to 0..255.
            seed = seed * 1103515245u + 12345u;
            level += int((seed >> 16) % 41) - 20;
            if ((seed >> 8) % 97 == 0)
                level += 120;
            level = std::max(0, std::min(255, level));
            v = quint8(level);
        }
        std::vector<int> pred;
        const std::vector<quint8> want = RefEncode(line, &pred);
        // Room for one byte beyond the largest output, prefilled with 0xEE, so any write past the
        // reported count shows up.
        std::vector<quint8> got(3001, 0xEE);
        const int bytes = CSpectrumCoder::Encode(line.data(), n, got.data());
        ASSERT_EQ(bytes, int(want.size()));
        // (n+1)/2 rounds odd counts up, so n=7 gives 4 bytes.
        ASSERT_EQ(bytes, std::min((n + 1) / 2, 3000));
        EXPECT_EQ(got[size_t(bytes)], 0xEE);
        for (int i = 0; i < bytes; i++)
            ASSERT_EQ(got[size_t(i)], want[size_t(i)]) << "byte " << i;
        // the decoder reproduces the encoder's predictor, which stays in 0..255
        std::vector<quint8> back(static_cast<size_t>(2 * bytes));
        ASSERT_EQ(CSpectrumCoder::Decode(got.data(), bytes, back.data(), 2 * bytes), 2 * bytes);
        for (int i = 0; i < 2 * bytes; i++)
            ASSERT_EQ(int(back[size_t(i)]), pred[size_t(i)]) << "point " << i;
        // a point count limit stops the decoder mid-byte
        EXPECT_EQ(CSpectrumCoder::Decode(got.data(), bytes, back.data(), n < 6000 ? n : 5999),
                  n < 6000 ? n : 5999);
    }
}

TEST(SpectrumCoder, OddLineRepeatsLastPoint)
{
    const quint8 odd[3] = {50, 60, 200};
    const quint8 even[4] = {50, 60, 200, 200};
    quint8 a[2], b[2];
    // With n=3 the encoder reads 50, 60, 200, 200, so both lines give the same two bytes.
    ASSERT_EQ(CSpectrumCoder::Encode(odd, 3, a), 2);
    ASSERT_EQ(CSpectrumCoder::Encode(even, 4, b), 2);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[1], b[1]);
    // A zero-length line produces no bytes.
    EXPECT_EQ(CSpectrumCoder::Encode(odd, 0, a), 0);
}
