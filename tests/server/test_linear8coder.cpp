/*
 * Checks the 8-bit linear audio coder against fixed tables. Encoding keeps the high byte of a
 * 16-bit sample, and decoding turns a signed byte back into that byte times 256. A block round
 * trip loses only the low byte of each sample.
 */
#include <gtest/gtest.h>

#include "server/linear8coder.h"

struct Linear8Row {
    int x;
    int byte;
};

// Negative samples keep their two's complement high byte: -257 is 0xFEFF, which gives 0xFE.
const Linear8Row kLinear8Rows[] = {
    {0x1200, 0x12}, {0x1234, 0x12}, {0x12FF, 0x12}, {0, 0x00},       {255, 0x00},
    {-1, 0xFF},     {-256, 0xFF},   {-257, 0xFE},   {32767, 0x7F},   {-32768, 0x80},
};

TEST(Linear8Coder, UpperByte)
{
    for (const Linear8Row& r : kLinear8Rows) {
        SCOPED_TRACE(r.x);
        EXPECT_EQ(CLinear8Coder::EncodeSample(static_cast<qint16>(r.x)), r.byte);
    }
}

TEST(Linear8Coder, DecodeIsSignedByteTimes256)
{
    // 0x80 read as a signed byte is -128, and -128 × 256 gives -32768.
    const int rows[][2] = {{0x00, 0}, {0x12, 0x1200}, {0x7F, 32512}, {0x80, -32768}, {0xFF, -256}};
    for (const auto& r : rows)
        EXPECT_EQ(CLinear8Coder::DecodeSample(static_cast<quint8>(r[0])), r[1]) << r[0];
}

TEST(Linear8Coder, BlockRoundTripKeepsUpperByte)
{
    qint16 in[512];
    for (int i = 0; i < 512; i++)
        in[i] = static_cast<qint16>(i * 127 - 32000);
    quint8 bytes[512];
    qint16 back[512];
    ASSERT_EQ(CLinear8Coder::Encode(in, 512, bytes), 512);
    ASSERT_EQ(CLinear8Coder::Decode(bytes, 512, back), 512);
    for (int i = 0; i < 512; i++)
        EXPECT_EQ(back[i], static_cast<qint16>(in[i] & ~0xFF)) << i;
}
