#pragma once

#include <QtGlobal>

// G.711 mu-law for 16-bit linear samples. The encoder treats a negative
// sample's magnitude as its one's complement (-x - 1) before the bias of 132
// is added, the way the ITU-T G.191 reference coder does, so that -1 and 0
// share the smallest level and -32768 does not overflow. The decoder is the
// standard expansion to 16 bits (multiples of 4, at most +-32124).
class CG711 {
public:
    // n samples -> n codes; returns n (0 when n <= 0).
    static int Encode(const qint16* in, int n, quint8* out);
    // n codes -> n samples; returns n (0 when n <= 0).
    static int Decode(const quint8* in, int n, qint16* out);

    static quint8 EncodeSample(qint16 x);
    static qint16 DecodeSample(quint8 code);
};
