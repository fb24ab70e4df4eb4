#include "dsp/fft.h"

#include <QMutexLocker>
#include <algorithm>
#include <cmath>

// On x86-64 the transforms are also compiled for AVX2/FMA and the variant is
// picked when the program loads. Builds that already target such a machine
// need no second copy, and the sanitizer build keeps only the baseline one so
// that the tests cover it too (the release tests run the AVX2 one here).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__AVX2__) && !defined(HALVEX_ASAN)
#define HALVEX_SIMD_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define HALVEX_SIMD_CLONES
#endif

namespace {

constexpr int MIN_FFT_SIZE = 512;
constexpr int MAX_FFT_SIZE = 65536;
constexpr int POINT_MAP_SIZE = 8192;

// One radix-4 decimation-in-frequency butterfly group of span L = 4q: the four
// quarters r0..r3 (re) and i0..i3 (im), twiddles tw = W^j, W^2j, W^3j as six
// arrays of q floats. Two radix-2 steps fused, so the quarters come out in the
// order of a radix-2 transform (bins 4k, 4k+2, 4k+1, 4k+3 of the span) and the
// whole transform ends in plain bit-reversed order.
//   y0 = (x0 + x2) + (x1 + x3)
//   y1 = ((x0 + x2) - (x1 + x3)) W^2j
//   y2 = ((x0 - x2) + i (x1 - x3)) W^j
//   y3 = ((x0 - x2) - i (x1 - x3)) W^3j
inline __attribute__((always_inline)) void Dif4Group(int q,
                      float* __restrict r0, float* __restrict r1, float* __restrict r2, float* __restrict r3,
                      float* __restrict i0, float* __restrict i1, float* __restrict i2, float* __restrict i3,
                      const float* __restrict tw)
{
    const float* __restrict w1r = tw;
    const float* __restrict w1i = tw + q;
    const float* __restrict w2r = tw + 2 * q;
    const float* __restrict w2i = tw + 3 * q;
    const float* __restrict w3r = tw + 4 * q;
    const float* __restrict w3i = tw + 5 * q;
    for (int j = 0; j < q; j++) {
        const float s02r = r0[j] + r2[j], s02i = i0[j] + i2[j];
        const float d02r = r0[j] - r2[j], d02i = i0[j] - i2[j];
        const float s13r = r1[j] + r3[j], s13i = i1[j] + i3[j];
        const float d13r = r1[j] - r3[j], d13i = i1[j] - i3[j];
        r0[j] = s02r + s13r;
        i0[j] = s02i + s13i;
        const float tr = s02r - s13r, ti = s02i - s13i;
        r1[j] = tr * w2r[j] - ti * w2i[j];
        i1[j] = tr * w2i[j] + ti * w2r[j];
        const float ur = d02r - d13i, ui = d02i + d13r;
        r2[j] = ur * w1r[j] - ui * w1i[j];
        i2[j] = ur * w1i[j] + ui * w1r[j];
        const float vr = d02r + d13i, vi = d02i - d13r;
        r3[j] = vr * w3r[j] - vi * w3i[j];
        i3[j] = vr * w3i[j] + vi * w3r[j];
    }
}

// The decimation-in-time counterpart (the same stage run backwards), taking
// its quarters in radix-2 order:
//   p1 = y1 W^2j, p2 = y2 W^j, p3 = y3 W^3j
//   x0 = (y0 + p1) + (p2 + p3),   x2 = (y0 + p1) - (p2 + p3)
//   x1 = (y0 - p1) + i (p2 - p3), x3 = (y0 - p1) - i (p2 - p3)
inline __attribute__((always_inline)) void Dit4Group(int q,
                      float* __restrict r0, float* __restrict r1, float* __restrict r2, float* __restrict r3,
                      float* __restrict i0, float* __restrict i1, float* __restrict i2, float* __restrict i3,
                      const float* __restrict tw)
{
    const float* __restrict w1r = tw;
    const float* __restrict w1i = tw + q;
    const float* __restrict w2r = tw + 2 * q;
    const float* __restrict w2i = tw + 3 * q;
    const float* __restrict w3r = tw + 4 * q;
    const float* __restrict w3i = tw + 5 * q;
    for (int j = 0; j < q; j++) {
        const float p1r = r1[j] * w2r[j] - i1[j] * w2i[j];
        const float p1i = r1[j] * w2i[j] + i1[j] * w2r[j];
        const float p2r = r2[j] * w1r[j] - i2[j] * w1i[j];
        const float p2i = r2[j] * w1i[j] + i2[j] * w1r[j];
        const float p3r = r3[j] * w3r[j] - i3[j] * w3i[j];
        const float p3i = r3[j] * w3i[j] + i3[j] * w3r[j];
        const float ar = r0[j] + p1r, ai = i0[j] + p1i;
        const float br = r0[j] - p1r, bi = i0[j] - p1i;
        const float cr = p2r + p3r, ci = p2i + p3i;
        const float dr = p2r - p3r, di = p2i - p3i;
        r0[j] = ar + cr;
        i0[j] = ai + ci;
        r2[j] = ar - cr;
        i2[j] = ai - ci;
        r1[j] = br - di;
        i1[j] = bi + dr;
        r3[j] = br + di;
        i3[j] = bi - dr;
    }
}

// A twiddled radix-4 stage of span L over all n points.
inline __attribute__((always_inline)) void Dif4Stage(float* re, float* im, int n, int span, const float* tw)
{
    const int q = span / 4;
    for (int b = 0; b < n; b += span) {
        float* r = re + b;
        float* i = im + b;
        Dif4Group(q, r, r + q, r + 2 * q, r + 3 * q, i, i + q, i + 2 * q, i + 3 * q, tw);
    }
}

inline __attribute__((always_inline)) void Dit4Stage(float* re, float* im, int n, int span, const float* tw)
{
    const int q = span / 4;
    for (int b = 0; b < n; b += span) {
        float* r = re + b;
        float* i = im + b;
        Dit4Group(q, r, r + q, r + 2 * q, r + 3 * q, i, i + q, i + 2 * q, i + 3 * q, tw);
    }
}

// Span-4 stage: radix-4 butterflies of four neighbours, all twiddles 1.
inline __attribute__((always_inline)) void Dif4Last(float* __restrict re, float* __restrict im, int n)
{
    for (int b = 0; b < n; b += 4) {
        const float s02r = re[b] + re[b + 2], s02i = im[b] + im[b + 2];
        const float d02r = re[b] - re[b + 2], d02i = im[b] - im[b + 2];
        const float s13r = re[b + 1] + re[b + 3], s13i = im[b + 1] + im[b + 3];
        const float d13r = re[b + 1] - re[b + 3], d13i = im[b + 1] - im[b + 3];
        re[b] = s02r + s13r;
        im[b] = s02i + s13i;
        re[b + 1] = s02r - s13r;
        im[b + 1] = s02i - s13i;
        re[b + 2] = d02r - d13i;
        im[b + 2] = d02i + d13r;
        re[b + 3] = d02r + d13i;
        im[b + 3] = d02i - d13r;
    }
}

inline __attribute__((always_inline)) void Dit4First(float* __restrict re, float* __restrict im, int n)
{
    for (int b = 0; b < n; b += 4) {
        const float ar = re[b] + re[b + 1], ai = im[b] + im[b + 1];
        const float br = re[b] - re[b + 1], bi = im[b] - im[b + 1];
        const float cr = re[b + 2] + re[b + 3], ci = im[b + 2] + im[b + 3];
        const float dr = re[b + 2] - re[b + 3], di = im[b + 2] - im[b + 3];
        re[b] = ar + cr;
        im[b] = ai + ci;
        re[b + 2] = ar - cr;
        im[b + 2] = ai - ci;
        re[b + 1] = br - di;
        im[b + 1] = bi + dr;
        re[b + 3] = br + di;
        im[b + 3] = bi - dr;
    }
}

// Span-2 stage (odd powers of two): plain radix-2 butterflies, the same in
// both directions.
inline __attribute__((always_inline)) void Radix2Pass(float* __restrict re, float* __restrict im, int n)
{
    for (int b = 0; b < n; b += 2) {
        const float ar = re[b], ai = im[b];
        re[b] = ar + re[b + 1];
        im[b] = ai + im[b + 1];
        re[b + 1] = ar - re[b + 1];
        im[b + 1] = ai - im[b + 1];
    }
}

// Whole transforms, the unit that gets the AVX2 variant.
HALVEX_SIMD_CLONES
void DifTransform(float* re, float* im, int n, int log2n, const int* spans, const int* offsets,
                  int numStages, const float* twiddle)
{
    for (int s = 0; s < numStages; s++)
        Dif4Stage(re, im, n, spans[s], twiddle + offsets[s]);
    if (log2n & 1)
        Radix2Pass(re, im, n);
    else
        Dif4Last(re, im, n);
}

HALVEX_SIMD_CLONES
void DitTransform(float* re, float* im, int n, int log2n, const int* spans, const int* offsets,
                  int numStages, const float* twiddle)
{
    if (log2n & 1)
        Radix2Pass(re, im, n);
    else
        Dit4First(re, im, n);
    for (int s = numStages - 1; s >= 0; s--)
        Dit4Stage(re, im, n, spans[s], twiddle + offsets[s]);
}

} // namespace

CFft::CFft()
    : m_FFTSize(1024),
      m_AllocSize(0),
      m_Log2Size(10),
      m_Averaging(1),
      m_CalibrationDb(0.0f),
      m_SampleRate(1.0f),
      m_LevelOffset(0.0f),
      m_PowerFloor(0.0f),
      m_FrameCount(0),
      m_AverageCount(0),
      m_NewResult(false),
      m_LastLowHz(0),
      m_LastHighHz(0),
      m_StartBin(0),
      m_EndBin(0),
      m_LastPoints(0)
{
    Configure(2048, 0.0f, false);
}

CFft::~CFft() = default;

void CFft::Configure(int size, float calDb, bool transmit)
{
    {
        QMutexLocker lock(&m_Mutex);
        m_StartBin = 0;
        m_EndBin = 0;
        m_LastLowHz = 0;
        m_LastHighHz = 0;
        m_LastPoints = 0;

        const float cal = transmit ? 0.0f : calDb;
        if (cal != m_CalibrationDb) {
            m_CalibrationDb = cal;
            m_AllocSize = 0;
        }

        // The transform needs a power of two: a size in between takes the
        // next lower one.
        int n = std::clamp(size, MIN_FFT_SIZE, MAX_FFT_SIZE);
        int log2n = 0;
        while ((2 << log2n) <= n)
            log2n++;
        n = 1 << log2n;

        if (n != m_AllocSize) {
            m_AllocSize = n;
            m_FFTSize = n;
            m_Log2Size = log2n;
            m_SplitRe.assign(n, 0.0f);
            m_SplitIm.assign(n, 0.0f);
            m_Window.assign(n, 0.0f);
            m_AvePower.assign(n, 0.0f);
            m_Level.assign(n, 0.0f);
            m_PowerSum.assign(n, 0.0f);
            m_Work.assign(2 * static_cast<size_t>(n), 0.0f);
            m_PointMap.assign(POINT_MAP_SIZE, 0);
            PrepareTransform();

            // Full scale (a 16-bit amplitude through the window's coherent
            // gain N/2) reads 0 dB plus the calibration.
            const double fullScaleDb = 20.0 * std::log10(n * 32767.0 * 0.5);
            m_LevelOffset = static_cast<float>((m_CalibrationDb - fullScaleDb) / 10.0);
            m_PowerFloor = static_cast<float>(std::pow(10.0, (-220.0 - (m_CalibrationDb - fullScaleDb)) / 10.0));
            for (int i = 0; i < n; i++)
                m_Window[i] = static_cast<float>(1.0 - std::cos(K_2PI * i / (n - 1)));
        }
    }
    ResetAveraging();
}

void CFft::PrepareTransform()
{
    const int n = m_FFTSize;
    m_BitRev.assign(n, 0);
    for (int k = 0; k < n; k++) {
        int r = 0;
        for (int b = 0; b < m_Log2Size; b++)
            r |= ((k >> b) & 1) << (m_Log2Size - 1 - b);
        m_BitRev[k] = r;
    }

    // Radix-4 stages from span N down to 8 (odd log2) or 16 (even log2); the
    // span-4 (even) or span-2 (odd) stage that ends the transform is separate.
    m_StageSpan.clear();
    m_StageOffset.clear();
    const int lastSpan = (m_Log2Size & 1) ? 8 : 16;
    size_t total = 0;
    for (int span = n; span >= lastSpan; span /= 4) {
        m_StageSpan.push_back(span);
        m_StageOffset.push_back(static_cast<int>(total));
        total += 6 * static_cast<size_t>(span / 4);
    }
    m_Twiddle.assign(total, 0.0f);
    for (size_t s = 0; s < m_StageSpan.size(); s++) {
        const int span = m_StageSpan[s];
        const int q = span / 4;
        float* tw = m_Twiddle.data() + m_StageOffset[s];
        for (int j = 0; j < q; j++) {
            for (int m = 1; m <= 3; m++) {
                const double a = K_2PI * static_cast<double>(m * j) / span;
                tw[(2 * m - 2) * q + j] = static_cast<float>(std::cos(a));
                tw[(2 * m - 1) * q + j] = static_cast<float>(std::sin(a));
            }
        }
    }
}

void CFft::RunDif(float* re, float* im) const
{
    DifTransform(re, im, m_FFTSize, m_Log2Size, m_StageSpan.data(), m_StageOffset.data(),
                 static_cast<int>(m_StageSpan.size()), m_Twiddle.data());
}

void CFft::RunDit(float* re, float* im) const
{
    DitTransform(re, im, m_FFTSize, m_Log2Size, m_StageSpan.data(), m_StageOffset.data(),
                 static_cast<int>(m_StageSpan.size()), m_Twiddle.data());
}

void CFft::ForwardToBitReversed(float* re, float* im) const
{
    RunDif(re, im);
}

// The inverse is the forward transform with re and im exchanged on the way
// in and out: swapping the parts maps x to i*conj(x), and
// swap(F(swap(X))) = conj-sign transform of X.
void CFft::InverseFromBitReversed(float* re, float* im) const
{
    RunDit(im, re);
}

void CFft::Forward(float* buf)
{
    const int n = m_FFTSize;
    float* __restrict re = m_SplitRe.data();
    float* __restrict im = m_SplitIm.data();
    const int* __restrict rev = m_BitRev.data();
    for (int k = 0; k < n; k++) {
        re[k] = buf[2 * k];
        im[k] = buf[2 * k + 1];
    }
    RunDif(re, im);
    for (int k = 0; k < n; k++) {
        buf[2 * k] = re[rev[k]];
        buf[2 * k + 1] = im[rev[k]];
    }
}

void CFft::Inverse(float* buf)
{
    const int n = m_FFTSize;
    float* __restrict re = m_SplitRe.data();
    float* __restrict im = m_SplitIm.data();
    const int* __restrict rev = m_BitRev.data();
    for (int k = 0; k < n; k++) {
        re[k] = buf[2 * k + 1];
        im[k] = buf[2 * k];
    }
    RunDif(re, im);
    for (int k = 0; k < n; k++) {
        buf[2 * k] = im[rev[k]];
        buf[2 * k + 1] = re[rev[k]];
    }
}

void CFft::SetAveraging(int frames)
{
    {
        QMutexLocker lock(&m_Mutex);
        if (frames == m_Averaging)
            return;
        m_Averaging = std::max(frames, 1);
    }
    ResetAveraging();
}

void CFft::ResetAveraging()
{
    QMutexLocker lock(&m_Mutex);
    std::fill(m_Level.begin(), m_Level.end(), 0.0f);
    std::fill(m_PowerSum.begin(), m_PowerSum.end(), 0.0f);
    m_FrameCount = 0;
    m_AverageCount = 0;
    m_NewResult = false;
}
