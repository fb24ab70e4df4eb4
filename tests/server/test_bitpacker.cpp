#include <gtest/gtest.h>

#include <vector>

#include "server/bitpacker.h"

struct PackRow {
    int bits;
    std::vector<quint8> codes;
    std::vector<quint8> bytes;   // worked out by hand, lowest bits first
};

const PackRow kPackRows[] = {
    // 2 bits: c0 + 4 c1 + 16 c2 + 64 c3
    {2, {1, 2, 3, 0, 3, 3, 3, 3}, {0x39, 0xFF}},
    {2, {0, 0, 0, 1}, {0x40}},
    // 3 bits: 001 010 011 100 101 110 111 000 -> bit stream 0x1F58D1
    {3, {1, 2, 3, 4, 5, 6, 7, 0}, {0xD1, 0x58, 0x1F}},
    // 3 bits, c2 straddles bytes 0 and 1: only its top bit set
    {3, {0, 0, 4, 0, 0, 0, 0, 0}, {0x00, 0x01, 0x00}},
    // 4 bits: c0 + 16 c1
    {4, {1, 2, 3, 4, 15, 10}, {0x21, 0x43, 0xAF}},
    // 5 bits: 31 | 1 << 10 | 16 << 15 | 21 << 20 | 10 << 25 | 3 << 30 | 30 << 35
    {5, {31, 0, 1, 16, 21, 10, 3, 30}, {0x1F, 0x04, 0x58, 0xD5, 0xF0}},
};

TEST(BitPacker, ByteImages)
{
    for (const PackRow& r : kPackRows) {
        SCOPED_TRACE(r.bits);
        std::vector<quint8> out(r.bytes.size() + 4, 0xEE);
        const int n = CBitPacker::Pack(r.codes.data(), int(r.codes.size()), r.bits, out.data());
        ASSERT_EQ(n, int(r.bytes.size()));
        for (int i = 0; i < n; i++)
            EXPECT_EQ(out[i], r.bytes[i]) << "byte " << i;
        EXPECT_EQ(out[n], 0xEE) << "wrote past the end";

        std::vector<quint8> codes(r.codes.size() + 4, 0xEE);
        const int m = CBitPacker::Unpack(r.bytes.data(), int(r.bytes.size()), r.bits, codes.data(),
                                         int(codes.size()));
        ASSERT_EQ(m, int(r.codes.size()));
        for (int i = 0; i < m; i++)
            EXPECT_EQ(codes[i], r.codes[i]) << "code " << i;
    }
}

TEST(BitPacker, PartialLastByteAndLeftoverBits)
{
    // three 3-bit codes: 9 bits, the second byte holds one bit
    const quint8 codes[3] = {7, 0, 5};
    quint8 out[2];
    ASSERT_EQ(CBitPacker::Pack(codes, 3, 3, out), 2);
    EXPECT_EQ(out[0], 0x47);   // 111 000 1(0)
    EXPECT_EQ(out[1], 0x01);
    // two bytes at 3 bits hold five whole codes; the sixth bit is dropped
    quint8 back[8];
    EXPECT_EQ(CBitPacker::Unpack(out, 2, 3, back, 8), 5);
    EXPECT_EQ(back[0], 7);
    EXPECT_EQ(back[1], 0);
    EXPECT_EQ(back[2], 5);
    EXPECT_EQ(CBitPacker::Unpack(out, 2, 3, back, 2), 2);   // limited by the room given
}

TEST(BitPacker, FrameSizesFillWholeBytes)
{
    const int rows[][3] = {{5, 768, 480}, {4, 1024, 512}, {3, 1280, 480}, {2, 2048, 512}};
    for (const auto& r : rows) {
        EXPECT_EQ(CBitPacker::PackedBytes(r[1], r[0]), r[2]);
        EXPECT_EQ(CBitPacker::CodesIn(r[2], r[0]), r[1]);
    }
}

TEST(BitPacker, RandomCodesRoundTrip)
{
    unsigned seed = 12345;
    for (int bits = 2; bits <= 5; bits++) {
        quint8 codes[777];
        for (quint8& c : codes) {
            seed = seed * 1103515245u + 12345u;
            c = static_cast<quint8>((seed >> 16) & ((1u << bits) - 1u));
        }
        quint8 bytes[800];
        const int n = CBitPacker::Pack(codes, 777, bits, bytes);
        ASSERT_EQ(n, (777 * bits + 7) / 8);
        quint8 back[777];
        ASSERT_EQ(CBitPacker::Unpack(bytes, n, bits, back, 777), 777);
        for (int i = 0; i < 777; i++)
            ASSERT_EQ(back[i], codes[i]) << "bits " << bits << " code " << i;
    }
}
