#pragma once

#include <QtGlobal>

// 4-bit delta coding of a spectrum line (one byte per display point), two
// points per byte: the low nibble codes point 2i, the high nibble point 2i+1.
// A predictor p, 0 at the start of every line, follows the decoder: the code
// of d = point - p (d limited to -128..127) selects a step that moves p,
// limited to 0..255. The step table is deliberately asymmetric (code 0 steps
// by -1, code 10 by -80), so the line drifts down one level where it is flat.
//
// A line with an odd number of points codes its last point a second time in
// the high nibble of the last byte.
class CSpectrumCoder {
public:
    static constexpr int MAX_BYTES = 3000;          // coded bytes per line, at most
    static constexpr int MAX_POINTS = 2 * MAX_BYTES;

    // Codes n points (only the first MAX_POINTS) into (n + 1) / 2 bytes, at
    // most MAX_BYTES; returns the bytes written (0 when n <= 0).
    static int Encode(const quint8* line, int n, quint8* out);
    // Decodes up to 2 * nbytes points, at most maxPoints; returns the points
    // written.
    static int Decode(const quint8* in, int nbytes, quint8* out, int maxPoints);

    // Code of a difference d (-128..127) and the predictor step of a code.
    static int Code(int d);
    static int Step(int code) { return s_Steps[code & 15]; }

private:
    static const int s_Steps[16];
};
