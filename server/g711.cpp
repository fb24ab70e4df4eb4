#include "server/g711.h"

namespace {

// Expansion of every code, built at compile time.
struct MuLawTable {
    qint16 value[256];
    constexpr MuLawTable() : value{}
    {
        for (int c = 0; c < 256; c++) {
            const int u = ~c & 0xFF;                       // codes travel inverted
            const int exponent = (u >> 4) & 7;
            const int mantissa = u & 15;
            // middle of the quantisation interval, bias removed
            const int mag = (((mantissa << 3) + 132) << exponent) - 132;
            value[c] = static_cast<qint16>((u & 0x80) ? -mag : mag);
        }
    }
};

constexpr MuLawTable s_Expand{};

} // namespace

quint8 CG711::EncodeSample(qint16 x)
{
    int sign = 0;
    int mag = x;
    if (x < 0) {
        sign = 0x80;
        mag = ~x;                  // -x - 1: 0..32767, never overflows
    }
    mag += 132;                    // bias: every segment starts at a power of two
    if (mag > 0x7FFF)
        mag = 0x7FFF;
    // segment = position of the leading one above bit 7 (0..7)
    const int exponent = 31 - __builtin_clz(static_cast<unsigned>(mag)) - 7;
    const int mantissa = (mag >> (exponent + 3)) & 15;
    return static_cast<quint8>(~(sign | (exponent << 4) | mantissa));
}

qint16 CG711::DecodeSample(quint8 code)
{
    return s_Expand.value[code];
}

int CG711::Encode(const qint16* __restrict in, int n, quint8* __restrict out)
{
    for (int i = 0; i < n; i++)
        out[i] = EncodeSample(in[i]);
    return n > 0 ? n : 0;
}

int CG711::Decode(const quint8* __restrict in, int n, qint16* __restrict out)
{
    for (int i = 0; i < n; i++)
        out[i] = s_Expand.value[in[i]];
    return n > 0 ? n : 0;
}
