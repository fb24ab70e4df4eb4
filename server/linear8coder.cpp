/*
 * Applies the per-sample 8-bit linear conversion to a buffer in each direction, one byte per
 * sample, with no state kept.
 */
#include "server/linear8coder.h"

int CLinear8Coder::Encode(const qint16* __restrict in, int n, quint8* __restrict out)
{
    for (int i = 0; i < n; i++)
        out[i] = EncodeSample(in[i]);
    return n > 0 ? n : 0;
}

int CLinear8Coder::Decode(const quint8* __restrict in, int n, qint16* __restrict out)
{
    for (int i = 0; i < n; i++)
        out[i] = DecodeSample(in[i]);
    return n > 0 ? n : 0;
}
