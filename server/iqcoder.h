#pragma once

#include <QtGlobal>

#include "dsp/cplxsample.h"

// Reduced-rate 8-bit I/Q for the client: keeps one sample of every
// 'decimation' (no filtering: the I/Q stream is already band-limited to
// 16000 samples/s) and sends each component as the low 8 bits of
// trunc(value / 256), toward zero and without clipping, so values whose
// quotient leaves -128..127 wrap. The phase counter runs on across calls.
class CIqCoder {
public:
    CIqCoder();

    // factor: keep one sample of this many, >= 1 (1, 2, 4, 8, 16 or 32 in
    // the stream formats). Values below 1 are ignored. Does not reset.
    void SetDecimation(int factor);
    int Decimation() const { return m_Decimation; }
    // Phase counter back to 0: the next sample offered is taken.
    void Reset() { m_Phase = 0; }

    // Offers up to n samples; a sample is taken when the counter value before
    // it is a multiple of the decimation. Taken samples go to out as byte
    // pairs I, Q. Stops after maxPairs pairs (the sample that completes them
    // is the last one consumed). Returns the pairs written; *consumed (if
    // given) receives the number of input samples used.
    int Process(int n, const CplxSample* in, quint8* out, int maxPairs, int* consumed = nullptr);

    // One component: low 8 bits of trunc(v / 256).
    static quint8 Reduce(float v);
    // Client side: pairs of signed bytes back to the 16-bit scale (x 256).
    static int Expand(const quint8* in, int pairs, CplxSample* out);

private:
    // configuration
    int m_Decimation;     // 1..
    // state
    quint32 m_Phase;      // samples offered since Reset(), modulo 2^32
};
