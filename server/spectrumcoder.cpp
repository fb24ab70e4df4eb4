/*
 * Implements the nibble delta coder. A compile-time table maps each limited difference to its
 * 4-bit code. Encode and Decode move the same clamped predictor through s_Steps, so the encoder
 * codes each point against the value the decoder will rebuild rather than against the true
 * previous point.
 */
#include "server/spectrumcoder.h"

const int CSpectrumCoder::s_Steps[16] = {-1, 7, 15, 26, 42, 63, 91, 127,
                                         -128, -92, -80, -43, -28, -16, -6, -1};

namespace {

// Code of every difference -128..127 (index d + 128), built at compile time
// from the upper ends of the positive and the lower ends of the negative
// ranges.
struct CodeTable {
    quint8 code[256];
    // For d >= 0 the code is the first c whose posTop[c] is not below d, so d = 5 passes 2 and
    // stops at code 1. For d < 0 the loop walks down from 7 to the first negLow[c] that is not
    // above d, then adds 8.
    constexpr CodeTable() : code{}
    {
        constexpr int posTop[8] = {2, 10, 20, 33, 51, 75, 107, 127};          // codes 0..7
        constexpr int negLow[8] = {-128, -107, -75, -51, -33, -20, -10, -2};  // codes 8..15
        for (int d = -128; d < 128; d++) {
            int c = 0;
            if (d >= 0) {
                while (d > posTop[c])
                    c++;
            } else {
                c = 7;
                while (c > 0 && d < negLow[c])
                    c--;
                c += 8;
            }
            code[d + 128] = static_cast<quint8>(c);
        }
    }
};

constexpr CodeTable s_Codes{};

inline int Limit(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

int CSpectrumCoder::Code(int d)
{
    return s_Codes.code[Limit(d, -128, 127) + 128];
}

int CSpectrumCoder::Encode(const quint8* line, int n, quint8* out)
{
    if (n <= 0)
        return 0;
    if (n > MAX_POINTS)
        n = MAX_POINTS;
    const int bytes = (n + 1) / 2;
    int p = 0;
    for (int i = 0; i < bytes; i++) {
        const int k = 2 * i;
        const int first = line[k];
        const int second = k + 1 < n ? line[k + 1] : first;   // odd length: repeat the last point
        const int c0 = s_Codes.code[Limit(first - p, -128, 127) + 128];
        // The predictor takes its step before the second nibble is coded, and it uses the same
        // clamp as Decode, so encoder and decoder hold the same p at every point.
        p = Limit(p + s_Steps[c0], 0, 255);
        const int c1 = s_Codes.code[Limit(second - p, -128, 127) + 128];
        p = Limit(p + s_Steps[c1], 0, 255);
        out[i] = static_cast<quint8>(c0 | (c1 << 4));
    }
    return bytes;
}

int CSpectrumCoder::Decode(const quint8* in, int nbytes, quint8* out, int maxPoints)
{
    int p = 0;
    int n = 0;
    for (int i = 0; i < nbytes && n < maxPoints; i++) {
        p = Limit(p + s_Steps[in[i] & 15], 0, 255);
        out[n++] = static_cast<quint8>(p);
        if (n >= maxPoints)
            break;
        p = Limit(p + s_Steps[in[i] >> 4], 0, 255);
        out[n++] = static_cast<quint8>(p);
    }
    return n;
}
