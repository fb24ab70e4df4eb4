#include "dsp/halfbandfilter.h"

#include <QDebug>
#include <cstring>

namespace {
constexpr int kOutBlock = 128; // outputs accumulated together, kept in L1
}

CHalfBandFilter::CHalfBandFilter()
    : m_Length(0)
    , m_pTaps(nullptr)
{
}

void CHalfBandFilter::Init(int length, const float* taps)
{
    // A table that cannot fit the history with room for a block is refused;
    // the filter then produces nothing.
    if (taps == nullptr || length < 1 || length > kHistorySize / 2) {
        m_Length = 0;
        m_pTaps = nullptr;
        return;
    }
    m_Length = length;
    m_pTaps = taps;
    m_History.assign(kHistorySize, 0.f);
    m_CplxHistory.assign(kHistorySize, CplxSample{0.f, 0.f});
}

int CHalfBandFilter::Process(int count, const float* in, float* out)
{
    if (m_pTaps == nullptr)
        return 0;
    if (count < m_Length) {
        qDebug().nospace() << "InLength = " << count;
        return count > 0 ? count / 2 : 0;
    }
    // Blocks larger than the history are split at even sizes, which filters
    // them exactly as one block. In place, outputs never overtake the inputs
    // still to be read: chunk k writes from done/2 on and reads from done on.
    const int maxChunk = (kHistorySize - (m_Length - 1)) & ~1;
    int done = 0;
    int produced = 0;
    while (count - done > maxChunk) {
        produced += ProcessChunk(maxChunk, in + done, out + produced);
        done += maxChunk;
    }
    produced += ProcessChunk(count - done, in + done, out + produced);
    return produced;
}

int CHalfBandFilter::ProcessChunk(int count, const float* in, float* out)
{
    const int len = m_Length;
    const int centre = (len - 1) / 2;
    const float* taps = m_pTaps;
    float* b = m_History.data();
    std::memcpy(b + (len - 1), in, sizeof(float) * count);

    // Only the even-indexed taps and the centre are multiplied; the other
    // taps of a half-band table are zero. When the centre index is itself
    // even it is already among them.
    const bool centreApart = (centre & 1) != 0;
    const int nOut = (count - 1) / 2 + 1;
    for (int i0 = 0; i0 < nOut; i0 += kOutBlock) {
        const int m = (nOut - i0) < kOutBlock ? (nOut - i0) : kOutBlock;
        const float* bp = b + 2 * i0;
        float acc[kOutBlock];
        if (centreApart) {
            const float tc = taps[centre];
            const float* bc = bp + centre;
            for (int i = 0; i < m; ++i)
                acc[i] = tc * bc[2 * i];
        } else {
            for (int i = 0; i < m; ++i)
                acc[i] = 0.f;
        }
        for (int k = 0; k < len; k += 2) {
            const float t = taps[k];
            const float* bk = bp + k;
            for (int i = 0; i < m; ++i)
                acc[i] += t * bk[2 * i];
        }
        for (int i = 0; i < m; ++i)
            out[i0 + i] = acc[i];
    }

    std::memmove(b, b + count, sizeof(float) * (len - 1));
    return nOut;
}
