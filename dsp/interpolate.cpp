#include "dsp/interpolate.h"

#include <cstring>

#include "dsp/txfiltertables.h"

const float CInterpolate::kStage2[kStage2Taps] = {
    1.9843415e-05f, -0.00037834898f, -0.0022151552f, -0.0052054296f, -0.0045859409f,
    0.0069986195f,  0.027632659f,    0.034535225f,   -0.003728939f,  -0.084671266f,
    -0.13688128f,   -0.049631279f,   0.228811f,      0.60719842f,    0.8817572f,
    0.8817572f,     0.60719842f,     0.228811f,      -0.049631279f,  -0.13688128f,
    -0.084671266f,  -0.003728939f,   0.034535225f,   0.027632659f,   0.0069986195f,
    -0.0045859409f, -0.0052054296f,  -0.0022151552f, -0.00037834898f, 1.9843415e-05f,
};

namespace {

float DotReal(const float* __restrict line, const float* __restrict taps, int len)
{
    float a0 = 0.f, a1 = 0.f;
    int i = 0;
    for (; i + 1 < len; i += 2) {
        a0 += line[i] * taps[i];
        a1 += line[i + 1] * taps[i + 1];
    }
    if (i < len)
        a0 += line[i] * taps[i];
    return a0 + a1;
}

CplxSample DotCplx(const CplxSample* __restrict line, const float* __restrict taps, int len)
{
    // Same pairing as DotReal, so each component equals the real path's result.
    float r0 = 0.f, r1 = 0.f, i0 = 0.f, i1 = 0.f;
    int i = 0;
    for (; i + 1 < len; i += 2) {
        r0 += line[i].re * taps[i];
        i0 += line[i].im * taps[i];
        r1 += line[i + 1].re * taps[i + 1];
        i1 += line[i + 1].im * taps[i + 1];
    }
    if (i < len) {
        r0 += line[i].re * taps[i];
        i0 += line[i].im * taps[i];
    }
    return CplxSample{r0 + r1, i0 + i1};
}

} // namespace

CInterpolate::CInterpolate()
{
    for (int r = 0; r < 2; ++r)
        for (int j = 0; j < 2 * kLen1; ++j)
            m_Phase1[r][j] = kTxInterpStage1Taps[2 * (j % kLen1) + r];
    for (int r = 0; r < 3; ++r)
        for (int j = 0; j < 2 * kLen2; ++j)
            m_Phase2[r][j] = kStage2[3 * (j % kLen2) + r];
    Reset();
}

void CInterpolate::Reset()
{
    m_K = 0;
    m_Index1 = 40;
    m_Index2 = 9;
    std::memset(m_Line1, 0, sizeof(m_Line1));
    std::memset(m_Line2, 0, sizeof(m_Line2));
    std::memset(m_CLine1, 0, sizeof(m_CLine1));
    std::memset(m_CLine2, 0, sizeof(m_CLine2));
}

// Stage 1 runs on every third output, stage 2 on every output. For write
// position index i (newest sample at i / s in a line of L), the tap of line
// entry m is T[(s m - i) mod sL] = T[s ((m - p) mod L) + r] with p = ceil(i / s)
// and r = s p - i, that is m_Phase[r][m - p + L].
template <typename T, typename Dot1, typename Dot2>
int CInterpolate::Run(int n, const T* in, T* out, T* line1, T* line2, Dot1 dot1, Dot2 dot2)
{
    if (n <= 0)
        return 0;
    int k = m_K;
    int index1 = m_Index1;
    int index2 = m_Index2;
    int used = 0;
    int written = 0;
    for (;;) {
        if (k == 0) {
            if (used >= n)
                break;
            line1[index1 / 2] = in[used++];
        }
        if (k == 0 || k == 3) {
            int p = (index1 + 1) / 2;
            const int r = 2 * p - index1;
            if (p == kLen1)
                p = 0;
            line2[index2 / 3] = dot1(line1, &m_Phase1[r][kLen1 - p], kLen1);
            index1 = (index1 == 0) ? kStage1Taps - 1 : index1 - 1;
        }
        int q = (index2 + 2) / 3;
        const int r = 3 * q - index2;
        if (q == kLen2)
            q = 0;
        out[written++] = dot2(line2, &m_Phase2[r][kLen2 - q], kLen2);
        index2 = (index2 == 0) ? kStage2Taps - 1 : index2 - 1;
        k = (k == kRatio - 1) ? 0 : k + 1;
        if (k == 1 && used >= n)
            break;   // the output that took the last input is out
    }
    m_K = k;
    m_Index1 = index1;
    m_Index2 = index2;
    return written;
}

int CInterpolate::Process(int n, const float* in, float* out)
{
    return Run(n, in, out, m_Line1, m_Line2, DotReal, DotReal);
}

int CInterpolate::Process(int n, const CplxSample* in, CplxSample* out)
{
    return Run(n, in, out, m_CLine1, m_CLine2, DotCplx, DotCplx);
}
