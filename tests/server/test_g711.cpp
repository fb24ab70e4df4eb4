#include <gtest/gtest.h>

#include "server/g711.h"

namespace {

// The G.191 reference definition, written out with its segment search in the
// 14-bit domain: magnitude of a negative sample as its one's complement,
// bias 33, limit 0x1FFF, eight segments, four mantissa bits, inverted code
// with the sign bit set for non-negative samples.
int ReferenceCompress(int x)
{
    int absno = x < 0 ? ((~x) >> 2) + 33 : (x >> 2) + 33;
    if (absno > 0x1FFF)
        absno = 0x1FFF;
    static const int segEnd[8] = {64, 128, 256, 512, 1024, 2048, 4096, 8192};
    int seg = 0;
    while (absno >= segEnd[seg])
        seg++;
    const int mant = (absno >> (seg + 1)) & 0xF;
    int out = ((7 - seg) << 4) | (15 - mant);
    if (x >= 0)
        out |= 0x80;
    return out;
}

// The G.191 expansion: sign x ((0x80 << exp) + step x mant + step / 2 - 4 x 33).
int ReferenceExpand(int code)
{
    const int sign = code < 0x80 ? -1 : 1;
    const int m = ~code;
    const int exponent = (m >> 4) & 7;
    const int mant = m & 0xF;
    const int step = 4 << (exponent + 1);
    return sign * ((0x80 << exponent) + step * mant + step / 2 - 4 * 33);
}

} // namespace

TEST(G711, EncoderMatchesReferenceForEveryInput)
{
    int mismatches = 0;
    for (int x = -32768; x <= 32767; x++) {
        const int got = CG711::EncodeSample(static_cast<qint16>(x));
        const int want = ReferenceCompress(x);
        if (got != want && ++mismatches <= 5)
            ADD_FAILURE() << "x=" << x << " got " << got << " want " << want;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(G711, DecoderMatchesReferenceForEveryCode)
{
    for (int c = 0; c < 256; c++)
        EXPECT_EQ(CG711::DecodeSample(static_cast<quint8>(c)), ReferenceExpand(c)) << "code " << c;
}

struct MuLawRow {
    int x;
    int code;
};

// Hand-derived: 16-bit magnitude (one's complement for negatives) + 132,
// segment from the leading one, mantissa the next four bits, inverted.
const MuLawRow kEdgeRows[] = {
    {0, 0xFF},     {-1, 0x7F},     {1, 0xFF},      {3, 0xFF},      {4, 0xFE},
    {-4, 0x7F},    {-5, 0x7E},     // -4 shares the zero level: one's complement magnitude 3
    {123, 0xF0},   {124, 0xEF},    {-124, 0x70},   {-125, 0x6F},   // first segment boundary
    {16251, 0x90}, {16252, 0x8F},  {-16252, 0x10}, {-16253, 0x0F}, // last segment boundary
    {31611, 0x81}, {31612, 0x80},  {-31612, 0x01}, {-31613, 0x00}, // top level
    {32767, 0x80}, {-32768, 0x00}, // limited, no overflow
};

TEST(G711, EdgeRows)
{
    for (const MuLawRow& r : kEdgeRows) {
        SCOPED_TRACE(r.x);
        EXPECT_EQ(CG711::EncodeSample(static_cast<qint16>(r.x)), r.code);
    }
    EXPECT_EQ(CG711::DecodeSample(0xFF), 0);
    EXPECT_EQ(CG711::DecodeSample(0x7F), 0);
    EXPECT_EQ(CG711::DecodeSample(0xFE), 8);
    EXPECT_EQ(CG711::DecodeSample(0xEF), 132);
    EXPECT_EQ(CG711::DecodeSample(0x80), 32124);
    EXPECT_EQ(CG711::DecodeSample(0x00), -32124);
}

TEST(G711, SecondRoundTripChangesNothing)
{
    for (int c = 0; c < 256; c++) {
        const qint16 once = CG711::DecodeSample(static_cast<quint8>(c));
        const qint16 twice = CG711::DecodeSample(CG711::EncodeSample(once));
        EXPECT_EQ(twice, once) << "code " << c;
    }
    // from any input: the level reached once is kept (codes too, except that
    // the negative zero level 0x7F comes back as 0xFF)
    for (int x = -32768; x <= 32767; x++) {
        const quint8 c = CG711::EncodeSample(static_cast<qint16>(x));
        const qint16 y = CG711::DecodeSample(c);
        const quint8 c2 = CG711::EncodeSample(y);
        ASSERT_EQ(CG711::DecodeSample(c2), y) << "x=" << x;
        ASSERT_EQ(c2, c == 0x7F ? 0xFF : c) << "x=" << x;
    }
}

TEST(G711, BlockCallsEqualSampleCalls)
{
    qint16 in[300];
    for (int i = 0; i < 300; i++)
        in[i] = static_cast<qint16>(i * 219 - 32768);
    quint8 codes[300];
    qint16 back[300];
    EXPECT_EQ(CG711::Encode(in, 300, codes), 300);
    EXPECT_EQ(CG711::Decode(codes, 300, back), 300);
    for (int i = 0; i < 300; i++) {
        EXPECT_EQ(codes[i], CG711::EncodeSample(in[i]));
        EXPECT_EQ(back[i], CG711::DecodeSample(codes[i]));
    }
    EXPECT_EQ(CG711::Encode(in, 0, codes), 0);
}
