#pragma once

#include <QtGlobal>

// 8-bit linear audio: a 16-bit sample travels as its upper byte (so -1 gives
// 0xFF), and comes back as that byte taken as signed, times 256.
class CLinear8Coder {
public:
    // n samples -> n bytes; returns n (0 when n <= 0).
    static int Encode(const qint16* in, int n, quint8* out);
    // n bytes -> n samples; returns n (0 when n <= 0).
    static int Decode(const quint8* in, int n, qint16* out);

    static quint8 EncodeSample(qint16 x) { return static_cast<quint8>(static_cast<quint16>(x) >> 8); }
    static qint16 DecodeSample(quint8 b) { return static_cast<qint16>(static_cast<qint8>(b) * 256); }
};
