/*
 * Encoder side of the reduced-rate 8-bit I/Q stream. Process() walks the input with a phase
 * counter kept in the object, so decimation continues across calls, and writes each kept sample
 * through Reduce() as an I, Q byte pair. Expand() maps received pairs back to the 16-bit scale.
 * SetDecimation() leaves the phase as it is; only Reset() restarts the pattern.
 */
#include "server/iqcoder.h"

CIqCoder::CIqCoder()
    : m_Decimation(32)
    , m_Phase(0)
{
}

void CIqCoder::SetDecimation(int factor)
{
    if (factor < 1 || factor == m_Decimation)
        return;
    m_Decimation = factor;
}

quint8 CIqCoder::Reduce(float v)
{
    float q = v / 256.0f;
    // keep the conversion defined for absurd values (and NaN); anything this
    // large wraps meaninglessly anyway
    q = q < -1.0e9f ? -1.0e9f : q;
    q = q > 1.0e9f ? 1.0e9f : q;
    if (!(q == q))
        q = 0.0f;
    return static_cast<quint8>(static_cast<int>(q) & 0xFF);   // int conversion truncates toward zero
}

int CIqCoder::Process(int n, const CplxSample* in, quint8* out, int maxPairs, int* consumed)
{
    const quint32 dec = static_cast<quint32>(m_Decimation);
    quint32 phase = m_Phase;
    int pairs = 0;
    int i = 0;
    while (i < n && pairs < maxPairs) {
        // The counter value before this sample decides. With dec 4 and phase 6, counts 8 and 12
        // fall on the 3rd and 7th samples, and those are taken.
        const quint32 count = phase++;
        if (count % dec == 0) {
            out[2 * pairs] = Reduce(in[i].re);
            out[2 * pairs + 1] = Reduce(in[i].im);
            pairs++;
        }
        i++;
    }
    m_Phase = phase;
    if (consumed)
        *consumed = i;
    return pairs;
}

int CIqCoder::Expand(const quint8* in, int pairs, CplxSample* out)
{
    for (int k = 0; k < pairs; k++) {
        // The qint8 cast makes bytes 0x80..0xFF negative, so 0xFF gives -256.0 and 0x80 gives
        // -32768.0.
        out[k].re = static_cast<float>(static_cast<qint8>(in[2 * k]) * 256);
        out[k].im = static_cast<float>(static_cast<qint8>(in[2 * k + 1]) * 256);
    }
    return pairs > 0 ? pairs : 0;
}
