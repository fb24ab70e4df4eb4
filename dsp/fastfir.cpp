#include "dsp/fastfir.h"

#include <QDebug>
#include <QMutexLocker>
#include <algorithm>
#include <cmath>
#include <cstring>

CFastFIR::CFastFIR()
    : m_LowEdge(-1.0f),
      m_HighEdge(1.0f),
      m_Offset(1.0f),
      m_SampleRate(1.0f),
      m_InputPos(STEP)
{
    // w[i] = 0.3635819 - 0.4891775 cos(2 pi i/512) + 0.1365995 cos(4 pi i/512)
    //        - 0.0106411 cos(6 pi i/512)
    const double len = NUM_TAPS - 1;
    for (int i = 0; i < NUM_TAPS; i++) {
        m_Window[i] = static_cast<float>(0.3635819 - 0.4891775 * std::cos(K_2PI * i / len)
                                         + 0.1365995 * std::cos(2.0 * K_2PI * i / len)
                                         - 0.0106411 * std::cos(3.0 * K_2PI * i / len));
    }
    std::fill(m_RespRe, m_RespRe + FFT_SIZE, 0.0f);
    std::fill(m_RespIm, m_RespIm + FFT_SIZE, 0.0f);
    std::fill(m_BlockRe, m_BlockRe + FFT_SIZE, 0.0f);
    std::fill(m_BlockIm, m_BlockIm + FFT_SIZE, 0.0f);
    std::fill(m_WorkBlock, m_WorkBlock + FFT_SIZE, CplxSample{0.0f, 0.0f});
    m_Fft.Configure(FFT_SIZE, 0.0f, false);
}

CFastFIR::~CFastFIR() = default;

void CFastFIR::SetSampleRate(float fs)
{
    QMutexLocker lock(&m_Mutex);
    if (fs == m_SampleRate)
        return;
    m_SampleRate = fs;
    Design();
}

void CFastFIR::SetBand(float loCut, float hiCut, float offset)
{
    QMutexLocker lock(&m_Mutex);
    const float lo = loCut + offset;
    const float hi = hiCut + offset;
    if (offset == m_Offset && lo == m_LowEdge && hi == m_HighEdge)
        return;
    m_Offset = offset;
    m_LowEdge = lo;
    m_HighEdge = hi;
    Design();
}

void CFastFIR::Design()
{
    const float fs = m_SampleRate;
    const float lo = m_LowEdge;
    const float hi = m_HighEdge;
    // Written so that a NaN anywhere fails as well.
    const bool valid = lo < hi && -fs / 2 < lo && lo < fs / 2 && -fs / 2 < hi && hi < fs / 2;
    if (!valid) {
        qDebug() << "Filter Parameter error";
        return;
    }

    const float m = (hi / fs - lo / fs) / 2.0f;            // half the bandwidth, fraction of fs
    const float w0 = static_cast<float>(K_PI) * (lo + hi) / fs;   // centre, radians per sample

    // Low-pass windowed sinc of cut-off m shifted to w0; the 1/1024 scale
    // makes up for the unnormalised transform pair. Taps 513..1023 are 0.
    std::fill(m_RespRe, m_RespRe + FFT_SIZE, 0.0f);
    std::fill(m_RespIm, m_RespIm + FFT_SIZE, 0.0f);
    const int centre = (NUM_TAPS - 1) / 2;
    for (int i = 0; i < NUM_TAPS; i++) {
        const int r = i - centre;
        const double t = (r == 0) ? 2.0 * m
                                  : std::sin(K_2PI * m * r) / (K_PI * r) * m_Window[i];
        m_RespRe[i] = static_cast<float>(t * std::cos(r * static_cast<double>(w0)) / FFT_SIZE);
        m_RespIm[i] = static_cast<float>(t * std::sin(r * static_cast<double>(w0)) / FFT_SIZE);
    }
    m_Fft.ForwardToBitReversed(m_RespRe, m_RespIm);
}

int CFastFIR::Process(int n, const CplxSample* in, CplxSample* out)
{
    if (n <= 0)
        return 0;
    QMutexLocker lock(&m_Mutex);
    int pos = m_InputPos;
    int written = 0;
    int i = 0;
    while (i < n) {
        const int k = std::min(n - i, FFT_SIZE - pos);
        std::memcpy(m_WorkBlock + pos, in + i, k * sizeof(CplxSample));
        pos += k;
        i += k;
        if (pos == FFT_SIZE) {
            FilterBlock(out + written);
            written += STEP;
            pos = FFT_SIZE - STEP;
        }
    }
    m_InputPos = pos;
    return written;
}

namespace {

// Element-by-element complex product x *= h over split arrays.
HALVEX_SIMD_CLONES
void MultiplySpectra(int n, float* __restrict re, float* __restrict im,
                     const float* __restrict hr, const float* __restrict hi)
{
    for (int k = 0; k < n; k++) {
        const float xr = re[k];
        const float xi = im[k];
        re[k] = xr * hr[k] - xi * hi[k];
        im[k] = xr * hi[k] + xi * hr[k];
    }
}

} // namespace

// Overlap-save step: the work block holds the previous 512 inputs followed by
// 512 new ones. Only entries 512..1023 of the circular convolution are the
// linear convolution with the 513 taps; the first half is wrapped and not even
// computed. The transforms run out of place, so the work block still holds the
// inputs afterwards and its newest half simply moves down.
void CFastFIR::FilterBlock(CplxSample* out)
{
    m_Fft.ForwardToBitReversed(m_WorkBlock, m_BlockRe, m_BlockIm);
    // Both spectra are in the same (bit-reversed) bin order, so the product
    // is element by element as in natural order.
    MultiplySpectra(FFT_SIZE, m_BlockRe, m_BlockIm, m_RespRe, m_RespIm);
    m_Fft.InverseUpperHalf(m_BlockRe, m_BlockIm, out);
    std::memcpy(m_WorkBlock, m_WorkBlock + STEP, (FFT_SIZE - STEP) * sizeof(CplxSample));
}
