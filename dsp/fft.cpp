#include "dsp/fft.h"

#include <QMutexLocker>
#include <algorithm>
#include <cmath>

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

// The first forward stage (span N) reading interleaved samples, so no
// separate pass splits them into re and im. The quarters come in as float
// arrays (re at 2j, im at 2j + 1), which the vectoriser handles as one
// interleaved group; every pointer is a restrict parameter so that no
// run-time overlap checks are needed.
inline __attribute__((always_inline)) void Dif4FirstGroup(
    int q, const float* __restrict x0, const float* __restrict x1, const float* __restrict x2,
    const float* __restrict x3, float* __restrict r0, float* __restrict r1, float* __restrict r2,
    float* __restrict r3, float* __restrict i0, float* __restrict i1, float* __restrict i2, float* __restrict i3,
    const float* __restrict tw)
{
    const float* __restrict w1r = tw;
    const float* __restrict w1i = tw + q;
    const float* __restrict w2r = tw + 2 * q;
    const float* __restrict w2i = tw + 3 * q;
    const float* __restrict w3r = tw + 4 * q;
    const float* __restrict w3i = tw + 5 * q;
    for (int j = 0; j < q; j++) {
        const float s02r = x0[2 * j] + x2[2 * j], s02i = x0[2 * j + 1] + x2[2 * j + 1];
        const float d02r = x0[2 * j] - x2[2 * j], d02i = x0[2 * j + 1] - x2[2 * j + 1];
        const float s13r = x1[2 * j] + x3[2 * j], s13i = x1[2 * j + 1] + x3[2 * j + 1];
        const float d13r = x1[2 * j] - x3[2 * j], d13i = x1[2 * j + 1] - x3[2 * j + 1];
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

// The last inverse stage (span N) computing only outputs x2 and x3, i.e.
// samples N/2..N-1. It runs on the exchanged arrays of the inverse (r = im,
// i = re), so it exchanges them back while interleaving into o2 (samples
// N/2..3N/4-1) and o3 (3N/4..N-1), float arrays with re at 2j, im at 2j + 1.
inline __attribute__((always_inline)) void Dit4LastUpperGroup(
    int q, const float* __restrict r0, const float* __restrict r1, const float* __restrict r2,
    const float* __restrict r3, const float* __restrict i0, const float* __restrict i1, const float* __restrict i2,
    const float* __restrict i3, const float* __restrict tw, float* __restrict o2, float* __restrict o3)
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
        o2[2 * j] = ai - ci;
        o2[2 * j + 1] = ar - cr;
        o3[2 * j] = bi - dr;
        o3[2 * j + 1] = br + di;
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
    for (int g = 0; g < n / 4; g++) {
        const int b = 4 * g;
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
    for (int g = 0; g < n / 4; g++) {
        const int b = 4 * g;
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
    for (int g = 0; g < n / 2; g++) {
        const int b = 2 * g;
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

HALVEX_SIMD_CLONES
void DifTransformFrom(const CplxSample* in, float* re, float* im, int n, int log2n, const int* spans,
                      const int* offsets, int numStages, const float* twiddle)
{
    const int q = n / 4;
    Dif4FirstGroup(q, &in[0].re, &in[q].re, &in[2 * q].re, &in[3 * q].re, re, re + q, re + 2 * q, re + 3 * q,
                   im, im + q, im + 2 * q, im + 3 * q, twiddle + offsets[0]);
    for (int s = 1; s < numStages; s++)
        Dif4Stage(re, im, n, spans[s], twiddle + offsets[s]);
    if (log2n & 1)
        Radix2Pass(re, im, n);
    else
        Dif4Last(re, im, n);
}

// The inverse by exchanged parts (see CFft::InverseFromBitReversed): r = im, i = re.
HALVEX_SIMD_CLONES
void DitTransformUpperHalf(float* r, float* i, CplxSample* out, int n, int log2n, const int* spans,
                           const int* offsets, int numStages, const float* twiddle)
{
    if (log2n & 1)
        Radix2Pass(r, i, n);
    else
        Dit4First(r, i, n);
    for (int s = numStages - 1; s >= 1; s--)
        Dit4Stage(r, i, n, spans[s], twiddle + offsets[s]);
    const int q = n / 4;
    Dit4LastUpperGroup(q, r, r + q, r + 2 * q, r + 3 * q, i, i + q, i + 2 * q, i + 3 * q, twiddle + offsets[0],
                       &out[0].re, &out[q].re);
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

void CFft::ForwardToBitReversed(const CplxSample* in, float* re, float* im) const
{
    DifTransformFrom(in, re, im, m_FFTSize, m_Log2Size, m_StageSpan.data(), m_StageOffset.data(),
                     static_cast<int>(m_StageSpan.size()), m_Twiddle.data());
}

void CFft::InverseUpperHalf(float* re, float* im, CplxSample* out) const
{
    DitTransformUpperHalf(im, re, out, m_FFTSize, m_Log2Size, m_StageSpan.data(), m_StageOffset.data(),
                          static_cast<int>(m_StageSpan.size()), m_Twiddle.data());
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

void CFft::SetSampleRate(float fs)
{
    QMutexLocker lock(&m_Mutex);
    if (fs == m_SampleRate || !(fs > 0.0f))
        return;
    m_SampleRate = fs;
    // The bins of the cached line window move with the rate.
    m_LastPoints = 0;
}

float CFft::GetSampleRate()
{
    QMutexLocker lock(&m_Mutex);
    return m_SampleRate;
}

bool CFft::HasNewResult()
{
    QMutexLocker lock(&m_Mutex);
    return m_NewResult;
}

float CFft::GetLevelDb(int i)
{
    QMutexLocker lock(&m_Mutex);
    if (i < 0 || i >= m_FFTSize)
        return 0.0f;
    return 10.0f * m_Level[i];
}

void CFft::PutSpectrumData(int n, const CplxSample* in)
{
    QMutexLocker lock(&m_Mutex);
    const int size = m_FFTSize;
    const int half = size / 2;
    const int count = std::clamp(n, 0, size);
    float* __restrict re = m_Work.data();
    float* __restrict im = m_Work.data() + size;
    const float* __restrict w = m_Window.data();
    // The transform's exponent is positive; exchanging re and im on the way
    // in gives the magnitudes of the negative-exponent transform, so bin k
    // stands for the frequency k fs/N as the display expects.
    for (int j = 0; j < count; j++) {
        re[j] = w[j] * in[j].im;
        im[j] = w[j] * in[j].re;
    }
    for (int j = count; j < size; j++) {
        re[j] = 0.0f;
        im[j] = 0.0f;
    }
    RunDif(re, im);

    m_FrameCount++;
    if (m_AverageCount < m_Averaging)
        m_AverageCount++;
    const bool filling = m_FrameCount <= m_Averaging;
    const float invCount = 1.0f / static_cast<float>(m_AverageCount);
    const int* __restrict rev = m_BitRev.data();
    float* __restrict sum = m_PowerSum.data();
    float* __restrict ave = m_AvePower.data();
    float* __restrict level = m_Level.data();
    const float floor = m_PowerFloor;
    const float offset = m_LevelOffset;
    for (int k = 0; k < size; k++) {
        const int b = rev[k];
        const float p = re[b] * re[b] + im[b] * im[b];
        // Negative frequencies (upper half of the bins) go first.
        const int i = k < half ? k + half : k - half;
        // Once the average is full, each new frame replaces one average
        // frame's worth of the sum: a running mean over about m_Averaging frames.
        sum[i] = filling ? sum[i] + p : sum[i] - ave[i] + p;
        ave[i] = sum[i] * invCount;
        level[i] = std::log10(ave[i] + floor) + offset;
    }
    m_NewResult = true;
}

int CFft::EdgeBin(int hz) const
{
    const int bin = static_cast<int>(static_cast<float>(hz) * static_cast<float>(m_FFTSize) / m_SampleRate)
                    + m_FFTSize / 2;
    return std::clamp(bin, 0, m_FFTSize - 1);
}

bool CFft::WindowOutside(int loHz, int hiHz) const
{
    const float nyquist = m_SampleRate / 2.0f;
    return loHz >= hiHz || std::fabs(static_cast<float>(hiHz)) > nyquist
           || std::fabs(static_cast<float>(loHz)) > nyquist;
}

void CFft::GetSpectrumLine(int points, float maxDb, float minDb, int loHz, int hiHz, quint8* out)
{
    if (points <= 0)
        return;
    points = std::min(points, POINT_MAP_SIZE);
    QMutexLocker lock(&m_Mutex);
    if (WindowOutside(loHz, hiHz)) {
        std::fill(out, out + points, quint8(0));
        m_NewResult = false;
        return;
    }

    // maxDb maps to 0 and minDb to 255. Levels are in bels; the comparison
    // in float also turns a NaN (maxDb == minDb) into 0.
    const float k = -10.0f / (maxDb - minDb);
    const float base = maxDb / 10.0f;
    const float* level = m_Level.data();
    const auto toByte = [&](int bin) -> int {
        const float x = (level[bin] - base) * 255.0f * k + 0.5f;
        if (!(x >= 0.0f))
            return 0;
        if (x >= 255.0f)
            return 255;
        return static_cast<int>(x);
    };

    int* map = m_PointMap.data();
    if (loHz != m_LastLowHz || hiHz != m_LastHighHz || points != m_LastPoints) {
        m_LastLowHz = loHz;
        m_LastHighHz = hiHz;
        m_LastPoints = points;
        m_StartBin = EdgeBin(loHz);
        m_EndBin = EdgeBin(hiHz);
        const int bins = m_EndBin - m_StartBin;
        if (points < bins) {
            // Bin start + j falls on point map[j]. The last bin would land one
            // past the line: it joins the last point.
            for (int j = 0; j <= bins && j < POINT_MAP_SIZE; j++)
                map[j] = std::min(j * points / bins, points - 1);
        } else {
            // Point p shows bin map[p]; 0 marks a point without a bin of its
            // own, filled by interpolation.
            int previous = -1;
            for (int p = 0; p < points; p++) {
                const int b = m_StartBin + bins * p / points;
                map[p] = b != previous ? b : 0;
                previous = b;
            }
            map[points - 1] = m_EndBin;
        }
    }

    const int start = m_StartBin;
    const int end = m_EndBin;
    const int bins = end - start;
    if (points < bins) {
        // Each point shows the strongest (smallest byte) of its bins.
        int current = -1;
        for (int i = start; i <= end; i++) {
            const int j = i - start;
            const int p = j < POINT_MAP_SIZE ? map[j] : std::min(j * points / bins, points - 1);
            const int v = toByte(i);
            if (p != current) {
                current = p;
                out[p] = static_cast<quint8>(v);
            } else if (v < out[p]) {
                out[p] = static_cast<quint8>(v);
            }
        }
    } else {
        int q = 0;
        int u = 0;
        // A first point without a bin of its own starts the line at 0.
        out[0] = 0;
        for (int p = 0; p < points; p++) {
            if (map[p] < 1)
                continue;
            const int v = toByte(map[p]);
            out[p] = static_cast<quint8>(v);
            for (int j = 1; j < p - q; j++)
                out[q + j] = static_cast<quint8>(u + (v - u) * j / (p - q));
            q = p;
            u = v;
        }
        out[points - 1] = static_cast<quint8>(u);
    }
    m_NewResult = false;
}

double CFft::GetPassbandLevel(int loHz, int hiHz)
{
    QMutexLocker lock(&m_Mutex);
    if (WindowOutside(loHz, hiHz))
        return -100.0;
    m_StartBin = EdgeBin(loHz);
    m_EndBin = EdgeBin(hiHz);
    double sum = 0.0;
    for (int i = m_StartBin; i <= m_EndBin; i++)
        sum += 10.0 * static_cast<double>(m_Level[i]);
    return sum / (m_EndBin - m_StartBin + 1);
}
