/*
 * Resamples real or complex blocks by a fractional ratio using a windowed-sinc table. Each call is
 * cut into pieces of at most m_MaxInput inputs. A piece is appended after the 28 kept inputs in
 * m_History, and one 28-tap sum is written for every output position whose integer part lies in
 * the piece. Then m_Time is rebased and the last 28 inputs slide to the front. Prepare must run
 * first; until then Usable refuses every call.
 */
#include "dsp/fractresampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Table index of zero time offset, 14 * 1000 = 14000, where the sinc peaks.
constexpr int TABLE_CENTRE = CFractResampler::HISTORY_LEN / 2 * CFractResampler::TABLE_STEPS;

// Table indices of the 28 taps of an output at time t, whose integer part is
// e: tap k weights history[e + 1 + k] by T[(e + 1 + k - t) * 1000].
inline void TapIndices(int e, float t, int* idx)
{
    // For t in [e, e+1) each offset e+1+k-t lies in (k, k+1], so the indices stay within 0..28000;
    // t = 3.25 gives 750 for tap 0 and 14750 for tap 14.
    for (int k = 0; k < CFractResampler::HISTORY_LEN; k++)
        idx[k] = static_cast<int>((static_cast<float>(e + 1 + k) - t) * static_cast<float>(CFractResampler::TABLE_STEPS));
}

}  // namespace

CFractResampler::CFractResampler()
    : m_MaxInput(0)
    , m_Time(0.0f)
{
}

void CFractResampler::Prepare(int maxInput)
{
    m_MaxInput = std::max(maxInput, 1);
    // The 28 leading zeros stand for the inputs before the first call, so the first outputs start
    // from silence.
    m_History.assign(static_cast<size_t>(m_MaxInput) + HISTORY_LEN, CplxSample{0.0f, 0.0f});
    m_Time = 0.0f;

    // T[k] = sinc(pi (k - 14000) / 1000) * Blackman-Harris(k / 28000)
    m_Table.resize(TABLE_LEN);
    const double span = TABLE_LEN - 1;
    for (int k = 0; k < TABLE_LEN; k++) {
        // sin(u)/u is 0/0 here and 1 is its limit; the window is also 1 at the middle, since
        // 0.35875 + 0.48829 + 0.14128 + 0.01168 = 1.
        if (k == TABLE_CENTRE) {
            m_Table[k] = 1.0f;
            continue;
        }
        const float u = static_cast<float>(K_PI * (k - TABLE_CENTRE) / TABLE_STEPS);
        const double window = 0.35875 - 0.48829 * std::cos(K_2PI * k / span)
                              + 0.14128 * std::cos(2.0 * K_2PI * k / span)
                              - 0.01168 * std::cos(3.0 * K_2PI * k / span);
        m_Table[k] = static_cast<float>(std::sin(static_cast<double>(u)) / u * window);
    }
}

bool CFractResampler::Usable(int n, float ratio) const
{
    // A ratio that does not move the time forward would never end the call.
    return m_MaxInput > 0 && n > 0 && std::isfinite(ratio) && ratio >= MIN_RATIO;
}

void CFractResampler::KeepHistory(int n)
{
    // The piece's newest 28 inputs sit at n..n+27; moving them to 0..27 matches m_Time, which the
    // caller has just reduced by n.
    std::memmove(m_History.data(), m_History.data() + n, HISTORY_LEN * sizeof(CplxSample));
}

int CFractResampler::ResampleReal(int n, float ratio, const float* in, qint16* out, float gain)
{
    if (!Usable(n, ratio))
        return 0;
    int written = 0;
    for (int done = 0; done < n;) {
        // A piece no longer than m_MaxInput fits after the kept history in m_History.
        const int piece = std::min(n - done, m_MaxInput);
        written += RealPiece(piece, ratio, in + done, out + written, gain);
        done += piece;
    }
    return written;
}

int CFractResampler::ResampleComplex(int n, float ratio, const CplxSample* in, CplxSample* out)
{
    if (!Usable(n, ratio))
        return 0;
    int written = 0;
    for (int done = 0; done < n;) {
        const int piece = std::min(n - done, m_MaxInput);
        written += ComplexPiece(piece, ratio, in + done, out + written);
        done += piece;
    }
    return written;
}

int CFractResampler::RealPiece(int n, float ratio, const float* in, qint16* out, float gain)
{
    CplxSample* hist = m_History.data();
    for (int i = 0; i < n; i++)
        hist[HISTORY_LEN + i].re = in[i];

    const float* table = m_Table.data();
    float t = m_Time;
    int count = 0;
    int idx[HISTORY_LEN];
    // Outputs are made while the integer part of the position lies inside this piece, so the last
    // tap reads history[e + 28], at most n + 27, the last filled entry; with m_Time 0, n = 10 and
    // ratio 2.5 the positions are 0, 2.5, 5 and 7.5.
    while (static_cast<int>(t) < n) {
        const int e = static_cast<int>(t);
        TapIndices(e, t, idx);
        const CplxSample* h = hist + e + 1;
        // s = sum over the 28 taps, in four independent partial sums
        float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
        // 28 taps split into 7 rounds of 4, so no remainder loop is needed.
        for (int k = 0; k < HISTORY_LEN; k += 4) {
            s0 += h[k].re * table[idx[k]];
            s1 += h[k + 1].re * table[idx[k + 1]];
            s2 += h[k + 2].re * table[idx[k + 2]];
            s3 += h[k + 3].re * table[idx[k + 3]];
        }
        float v = gain * ((s0 + s1) + (s2 + s3));
        v = std::max(-MAX_OUTPUT, std::min(MAX_OUTPUT, v));
        out[count++] = static_cast<qint16>(v);  // truncates toward zero
        t += ratio;
    }
    // Rebases the next position on the history after the slide: in the example t ends at 10 and
    // m_Time becomes 0.
    m_Time = t - static_cast<float>(n);
    KeepHistory(n);
    return count;
}

int CFractResampler::ComplexPiece(int n, float ratio, const CplxSample* in, CplxSample* out)
{
    // All inputs are in the history before the first output is written, so
    // out may share its buffer with in.
    CplxSample* hist = m_History.data();
    std::memmove(hist + HISTORY_LEN, in, static_cast<size_t>(n) * sizeof(CplxSample));

    const float* table = m_Table.data();
    float t = m_Time;
    int count = 0;
    int idx[HISTORY_LEN];
    // Same positions and tap layout as RealPiece, with each weight applied to both components.
    while (static_cast<int>(t) < n) {
        const int e = static_cast<int>(t);
        TapIndices(e, t, idx);
        const CplxSample* h = hist + e + 1;
        float r0 = 0.0f, r1 = 0.0f, r2 = 0.0f, r3 = 0.0f;
        float i0 = 0.0f, i1 = 0.0f, i2 = 0.0f, i3 = 0.0f;
        for (int k = 0; k < HISTORY_LEN; k += 4) {
            const float w0 = table[idx[k]], w1 = table[idx[k + 1]];
            const float w2 = table[idx[k + 2]], w3 = table[idx[k + 3]];
            r0 += h[k].re * w0;
            i0 += h[k].im * w0;
            r1 += h[k + 1].re * w1;
            i1 += h[k + 1].im * w1;
            r2 += h[k + 2].re * w2;
            i2 += h[k + 2].im * w2;
            r3 += h[k + 3].re * w3;
            i3 += h[k + 3].im * w3;
        }
        out[count].re = (r0 + r1) + (r2 + r3);
        out[count].im = (i0 + i1) + (i2 + i3);
        count++;
        t += ratio;
    }
    m_Time = t - static_cast<float>(n);
    KeepHistory(n);
    return count;
}
