/*
 * Designs Kaiser-window FIR filters and runs real, complex and 16-bit sample streams through them.
 * Each tap table holds h twice in a row, so with a circular history whose write index steps
 * downward, every output is one contiguous dot product of n taps. Design and SetTaps clear both
 * histories and the index. Each Process call holds the mutex for its whole block.
 */
#include "dsp/firfilter.h"

#include <QMutexLocker>
#include <cmath>
#include <cstring>

namespace {

// I0(x) by its power series, stopped once a term no longer matters.
double BesselI0(double x)
{
    // Each term is the previous times (x/2k)², so term k equals ((x/2)^k / k!)²; the loop ends
    // when a term falls below 1e-9 of the sum, or after 499 terms.
    const double half = 0.5 * x;
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 500; ++k) {
        const double f = half / k;
        term *= f * f;
        if (term < 1e-9 * sum)
            break;
        sum += term;
    }
    return sum;
}

// Straight run of n multiply-adds. Eight independent sums let the compiler
// keep them in vector registers without reordering a single chain.
inline float Dot(const float* __restrict x, const float* __restrict h, int n)
{
    float acc[8] = {0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f};
    int j = 0;
    for (; j + 8 <= n; j += 8)
        for (int k = 0; k < 8; ++k)
            acc[k] += x[j + k] * h[j + k];
    // Eight partial sums are combined pairwise, then the last n mod 8 products are added; for n =
    // 130, 16 blocks cover 128 taps and the tail adds 2.
    float sum = ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
    for (; j < n; ++j)
        sum += x[j] * h[j];
    return sum;
}

// re is weighted only by hi and im only by hq, with no cross terms: two real filters on the two
// rails, not a complex multiply.
inline void DotCplx(const CplxSample* __restrict x, const float* __restrict hi,
                    const float* __restrict hq, int n, float& re, float& im)
{
    float ar[4] = {0.f, 0.f, 0.f, 0.f};
    float ai[4] = {0.f, 0.f, 0.f, 0.f};
    int j = 0;
    for (; j + 4 <= n; j += 4) {
        for (int k = 0; k < 4; ++k) {
            ar[k] += x[j + k].re * hi[j + k];
            ai[k] += x[j + k].im * hq[j + k];
        }
    }
    float sr = (ar[0] + ar[2]) + (ar[1] + ar[3]);
    float si = (ai[0] + ai[2]) + (ai[1] + ai[3]);
    for (; j < n; ++j) {
        sr += x[j].re * hi[j];
        si += x[j].im * hq[j];
    }
    re = sr;
    im = si;
}

// Limit to the 16-bit range, then truncate toward zero; NaN gives 0.
inline qint16 ToInt16(float y)
{
    // NaN fails every comparison and reaches the final return 0; -32768.7 passes the first test
    // and truncates to -32768.
    if (y < 32768.f && y > -32769.f)
        return static_cast<qint16>(static_cast<int>(y));
    if (y >= 32768.f)
        return 32767;
    if (y <= -32769.f)
        return -32768;
    return 0;
}

} // namespace

CFirFilter::CFirFilter()
    : m_SampleRate(0.f)
    , m_NumTaps(1)
    , m_Index(0)
{
    // With m_NumTaps 1 and zeroed tables, Process before any design reads the zero tap
    // m_RealTaps[1] and outputs zeros.
    std::memset(m_RealTaps, 0, sizeof(m_RealTaps));
    std::memset(m_ITaps, 0, sizeof(m_ITaps));
    std::memset(m_QTaps, 0, sizeof(m_QTaps));
    std::memset(m_RealHistory, 0, sizeof(m_RealHistory));
    std::memset(m_CplxHistory, 0, sizeof(m_CplxHistory));
}

int CFirFilter::DesignLowPass(int taps, float gain, float stopDb, float passHz, float stopHz,
                              float fs)
{
    return Design(false, taps, gain, stopDb, passHz, stopHz, fs);
}

int CFirFilter::DesignHighPass(int taps, float gain, float stopDb, float passHz, float stopHz,
                               float fs)
{
    return Design(true, taps, gain, stopDb, passHz, stopHz, fs);
}

int CFirFilter::Design(bool highPass, int taps, float gain, float stopDb, float passHz,
                       float stopHz, float fs)
{
    QMutexLocker lock(&m_Mutex);
    m_SampleRate = fs;
    const double a = stopDb;
    const double fp = double(passHz) / fs;
    const double fst = double(stopHz) / fs;

    double beta = 0.0;
    // Kaiser's beta formula; below 20.96 dB beta stays 0, I0(0) is 1 and the window is
    // rectangular. For 50 dB, beta = 0.1102 × 41.29 ≈ 4.55.
    if (a >= 50.0)
        beta = 0.1102 * (a - 8.71);
    else if (a >= 20.96)
        beta = 0.5842 * std::pow(a - 20.96, 0.4) + 0.07886 * (a - 20.96);

    // Length estimate; a zero-width transition asks for the longest filter.
    double v = (a - 8.0) / (14.357078426905355 * std::fabs(fst - fp));
    if (!(v < 1000.0)) // also catches NaN
        v = 1000.0;
    // Attenuation below 8 dB makes v negative; clamping keeps the int conversion in range.
    if (v < -1000.0)
        v = -1000.0;
    const int est = static_cast<int>(v) + 1;
    int n;
    if (!highPass) {
        // Worked case: 50 dB, 3000/4800 Hz at 20 kHz gives v = 42 / (14.357 × 0.09) ≈ 32.5, so 33
        // taps.
        n = est < 3 ? 3 : (est > kMaxTaps ? kMaxTaps : est);
    } else if (est > 129) {
        // The noise high-pass at 2400/1950 Hz, 20 kHz, gives v ≈ 130.02 and est 131, limited to
        // 129.
        n = 129;
    } else if (est >= 3) {
        // Forced odd (32 becomes 33), since an even-length symmetric filter has a zero at fs/2.
        n = est | 1;
    } else {
        n = 3;
    }
    if (taps != 0) // the history is sized for 130
        n = taps < 1 ? 1 : (taps > kMaxTaps ? kMaxTaps : taps);

    // The cutoff lies midway between the band edges; c is the centre, so the taps are symmetric
    // about it (n = 33 gives c = 16).
    const double fc = 0.5 * (fp + fst);
    const double c = 0.5 * (n - 1);
    const double i0Beta = BesselI0(beta);
    for (int i = 0; i < n; ++i) {
        const double k = i - c;
        double t;
        if (k == 0.0) {
            // At k = 0 the low-pass term's limit is 2fc. For odd n, k is an integer, so
            // sin(πk)/(πk) vanishes off centre and the high-pass is a delta minus the low-pass.
            t = highPass ? 1.0 - 2.0 * fc : 2.0 * fc;
        } else {
            t = std::sin(K_2PI * fc * k) / (K_PI * k);
            if (highPass)
                t = std::sin(K_PI * k) / (K_PI * k) - t;
        }
        double w = 1.0;
        if (c > 0.0) {
            const double r = k / c;
            // r runs from -1 to 1; q is clamped at 0 against rounding before the square root.
            const double q = 1.0 - r * r;
            w = BesselI0(beta * std::sqrt(q > 0.0 ? q : 0.0)) / i0Beta;
        }
        const float h = static_cast<float>(gain * t * w);
        m_RealTaps[i] = h;
        m_RealTaps[n + i] = h;
    }
    std::memcpy(m_ITaps, m_RealTaps, sizeof(float) * 2 * n);
    std::memcpy(m_QTaps, m_RealTaps, sizeof(float) * 2 * n);
    std::memset(m_RealHistory, 0, sizeof(m_RealHistory));
    std::memset(m_CplxHistory, 0, sizeof(m_CplxHistory));
    m_NumTaps = n;
    m_Index = 0;
    return n;
}

void CFirFilter::SetTaps(int n, const float* iTaps, const float* qTaps, float fs)
{
    QMutexLocker lock(&m_Mutex);
    m_SampleRate = fs;
    if (n > kMaxTaps)
        n = kMaxTaps;
    m_Index = 0;
    if (n < 1) {
        // Nothing to filter with: the outputs are zero (and the history is
        // never written with a negative index).
        m_NumTaps = 0;
        return;
    }
    for (int i = 0; i < n; ++i) {
        m_ITaps[i] = m_ITaps[n + i] = iTaps[i];
        m_QTaps[i] = m_QTaps[n + i] = qTaps[i];
    }
    std::memset(m_RealHistory, 0, sizeof(m_RealHistory));
    std::memset(m_CplxHistory, 0, sizeof(m_CplxHistory));
    m_NumTaps = n;
}

// The new sample goes to the history at the index, the taps are read from
// the doubled table at n - index, and the index steps down with wrap-around:
// every output is Σ h[j]·x[k-j] as one run without index arithmetic.

int CFirFilter::Process(int count, const float* in, float* out)
{
    if (count <= 0)
        return 0;
    QMutexLocker lock(&m_Mutex);
    const int n = m_NumTaps;
    if (n < 1) {
        for (int i = 0; i < count; ++i)
            out[i] = 0.f;
        return count;
    }
    float* hist = m_RealHistory;
    const float* taps = m_RealTaps;
    int idx = m_Index;
    // Trace with n = 3, idx 0: the sample goes to hist[0], taps start at h+3, so the output is
    // h0·hist0 + h1·hist1 + h2·hist2, and idx becomes 2. The next sample goes to hist[2] and taps
    // start at h+1, so it meets h0 while hist0 meets h1.
    for (int i = 0; i < count; ++i) {
        hist[idx] = in[i];
        out[i] = Dot(hist, taps + (n - idx), n);
        idx = (idx == 0) ? n - 1 : idx - 1;
    }
    m_Index = idx;
    return count;
}

int CFirFilter::Process(int count, const CplxSample* in, CplxSample* out)
{
    if (count <= 0)
        return 0;
    QMutexLocker lock(&m_Mutex);
    const int n = m_NumTaps;
    if (n < 1) {
        for (int i = 0; i < count; ++i)
            out[i] = CplxSample{0.f, 0.f};
        return count;
    }
    CplxSample* hist = m_CplxHistory;
    const float* iTaps = m_ITaps;
    const float* qTaps = m_QTaps;
    int idx = m_Index;
    for (int i = 0; i < count; ++i) {
        hist[idx] = in[i];
        float re, im;
        DotCplx(hist, iTaps + (n - idx), qTaps + (n - idx), n, re, im);
        out[i] = CplxSample{re, im};
        idx = (idx == 0) ? n - 1 : idx - 1;
    }
    m_Index = idx;
    return count;
}

int CFirFilter::Process(int count, const qint16* in, qint16* out)
{
    if (count <= 0)
        return 0;
    QMutexLocker lock(&m_Mutex);
    const int n = m_NumTaps;
    if (n < 1) {
        for (int i = 0; i < count; ++i)
            out[i] = 0;
        return count;
    }
    float* hist = m_RealHistory;
    const float* taps = m_RealTaps;
    int idx = m_Index;
    for (int i = 0; i < count; ++i) {
        hist[idx] = static_cast<float>(in[i]);
        // The output is computed in float and only the final sum is converted by ToInt16.
        out[i] = ToInt16(Dot(hist, taps + (n - idx), n));
        idx = (idx == 0) ? n - 1 : idx - 1;
    }
    m_Index = idx;
    return count;
}
