#include "dsp/decimate.h"

#include <QDebug>
#include <QMutexLocker>

#include <algorithm>
#include <cstring>

namespace {

// Non-zero taps of each half-band filter at distance d = 1, 3, 5, ... from the
// centre (the same value at -d); centre tap 0.5, taps sum to 1. Each keeps
// aliases at least 133 dB down over the band its selection ratio allows.
const float HB11[] = {0.29332945f, -0.049372517f, 0.0060431031f};
const float HB15[] = {0.300077915f, -0.0616532788f, 0.0130175129f, -0.0014422033f};
const float HB19[] = {0.304492503f, -0.0707400367f, 0.0198956542f, -0.00407173345f, 0.000423665275f};
const float HB23[] = {0.307546824f, -0.0775936991f, 0.0261635222f, -0.00744169438f, 0.00147486338f,
                      -0.00014987652f};
const float HB27[] = {0.309777051f,  -0.0829178616f,   0.0317188874f, -0.0111731514f,
                      0.00315125054f, -0.000619851926f, 6.37304256e-05f};
const float HB31[] = {0.311409682f,   -0.0869986266f,  0.0364066511f,   -0.0148563785f,
                      0.00525390869f, -0.00147703814f, 0.000292719924f, -3.0957337e-05f};
const float HB35[] = {0.312646896f,   -0.0901982263f,  0.0403510034f,     -0.0183257274f, 0.00759274978f,
                      -0.00269161467f, 0.00076219684f, -0.000154250432f, 1.70177173e-05f};
const float HB39[] = {0.313587993f,    -0.0926959515f,   0.0435989648f,    -0.0214335267f, 0.00995791238f,
                      -0.00414684368f, 0.00147725572f,   -0.000423708349f, 8.80364169e-05f, -1.01750829e-05f};
const float HB43[] = {0.314339191f,   -0.0947299004f,   0.046354305f,       -0.0242440514f,
                      0.0122998338f,  -0.0057775192f,   0.0024249875f,      -0.00087481254f,
                      0.000256540749f, -5.52752208e-05f, 6.76667378e-06f};
const float HB47[] = {0.314906746f,    -0.0962911546f,   0.0485386737f,    -0.0265866034f,
                      0.014393786f,    -0.00737943547f,  0.00347920903f,   -0.00146679499f,
                      0.000534078805f, -0.000159347765f, 3.53337055e-05f,  -4.52983159e-06f};
const float HB51[] = {0.31538105f,     -0.0976118967f,   0.0504329242f,     -0.0286972802f, 0.016383674f,
                      -0.00901309773f, 0.00465750322f,   -0.00221183011f,   0.000942391285f,
                      -0.000348907226f, 0.000106777778f, -2.45841547e-05f, 3.33592538e-06f};

struct HalfBandRow {
    int length;
    float limit;      // the stage serves while bandwidth / rate <= limit
    const float* odd; // taps at d = 1, 3, ...
};

// In the order the narrow cascade tries them; the 51-tap filter takes the rest.
const HalfBandRow HB_ROWS[] = {
    {11, 0.025f, HB11},  {15, 0.049f, HB15},  {19, 0.072f, HB19},  {23, 0.091f, HB23},
    {27, 0.108f, HB27},  {31, 0.122f, HB31},  {35, 0.134f, HB35},  {39, 0.144f, HB39},
    {43, 0.153f, HB43},  {47, 0.16f, HB47},   {51, 1.0f, HB51},
};
constexpr int NUM_ROWS = sizeof(HB_ROWS) / sizeof(HB_ROWS[0]);
constexpr float CIC_LIMIT = 0.0015f;
constexpr int MAX_LENGTH = 51;

// All taps of every table, expanded once from the rows above.
struct FullTables {
    float taps[NUM_ROWS][MAX_LENGTH];
    FullTables()
    {
        for (int r = 0; r < NUM_ROWS; ++r) {
            const int len = HB_ROWS[r].length;
            const int c = (len - 1) / 2;
            std::fill(taps[r], taps[r] + MAX_LENGTH, 0.0f);
            taps[r][c] = 0.5f;
            for (int d = 1; d <= c; d += 2) {
                taps[r][c - d] = HB_ROWS[r].odd[d / 2];
                taps[r][c + d] = HB_ROWS[r].odd[d / 2];
            }
        }
    }
};

const FullTables& Tables()
{
    static const FullTables tables;
    return tables;
}

// Output j (re and im as floats 2j, 2j+1) from the E samples j .. j+2M-1 and
// the O sample j; all reads are contiguous in j, so the loop vectorises.
// Outer (small) pairs are added first, the centre term last.
template <int M>
void HalfBandKernel(int count, const float* __restrict e, const float* __restrict o,
                    const float* __restrict g, float centre, float* __restrict y)
{
    float c[M];
    for (int k = 0; k < M; ++k)
        c[k] = g[k];
    const int nf = 2 * count;
    for (int j = 0; j < nf; ++j) {
        float acc = 0.0f;
        for (int k = 0; k < M; ++k)
            acc += c[k] * (e[j + 2 * k] + e[j + 2 * (2 * M - 1 - k)]);
        y[j] = acc + centre * o[j];
    }
}

// Splits pairs of complex samples into the even and the odd ones.
void Deinterleave(int pairs, const float* __restrict src, float* __restrict e, float* __restrict o)
{
    for (int j = 0; j < pairs; ++j) {
        e[2 * j] = src[4 * j];
        e[2 * j + 1] = src[4 * j + 1];
        o[2 * j] = src[4 * j + 2];
        o[2 * j + 1] = src[4 * j + 3];
    }
}

const CDecimate::CHalfBandCore::KernelFn KERNELS[CDecimate::CHalfBandCore::MAX_PAIRS + 1] = {
    nullptr,
    HalfBandKernel<1>, HalfBandKernel<2>, HalfBandKernel<3>,  HalfBandKernel<4>,  HalfBandKernel<5>,
    HalfBandKernel<6>, HalfBandKernel<7>, HalfBandKernel<8>,  HalfBandKernel<9>,  HalfBandKernel<10>,
    HalfBandKernel<11>, HalfBandKernel<12>, HalfBandKernel<13>,
};

} // namespace

const float* CDecimate::HalfBandTaps(int length)
{
    for (int r = 0; r < NUM_ROWS; ++r) {
        if (HB_ROWS[r].length == length)
            return Tables().taps[r];
    }
    return nullptr;
}

////////////////////////////////////////////////////////////////////////////////
// Half-band core

CDecimate::CHalfBandCore::CHalfBandCore(int length, const float* taps)
    : m_Pairs((length + 1) / 4), m_Centre(0.0f), m_Kernel(nullptr), m_OPending(false)
{
    // Lengths other than 4M-1 would put the centre on an even index and the
    // non-zero taps on the other phase; no table has such a length.
    Q_ASSERT(length % 4 == 3 && m_Pairs >= 1 && m_Pairs <= MAX_PAIRS);
    m_Pairs = std::max(1, std::min(m_Pairs, static_cast<int>(MAX_PAIRS)));
    m_Centre = taps[2 * m_Pairs - 1];
    for (int k = 0; k < MAX_PAIRS; ++k)
        m_G[k] = k < m_Pairs ? taps[2 * k] : 0.0f;
    m_Kernel = KERNELS[m_Pairs];
    std::fill(std::begin(m_E), std::end(m_E), 0.0f);
    std::fill(std::begin(m_O), std::end(m_O), 0.0f);
}

int CDecimate::CHalfBandCore::Run(int n, const CplxSample* in, CplxSample* out)
{
    if (n <= 0)
        return 0;
    const float* src = reinterpret_cast<const float*>(in);
    float* dst = reinterpret_cast<float*>(out);
    const int histE = 2 * m_Pairs - 1; // E history, complex samples
    const int histO = m_Pairs;         // O history, complex samples

    if (m_OPending) {
        // Completes the pair whose E sample ended the previous block.
        m_O[2 * (histO - 1)] = src[0];
        m_O[2 * (histO - 1) + 1] = src[1];
        src += 2;
        --n;
        m_OPending = false;
    }

    int produced = 0;
    while (n > 0) {
        const int len = std::min(n, 2 * CHUNK_PAIRS);
        const int pairs = len / 2;
        const bool odd = (len & 1) != 0;
        Deinterleave(pairs, src, m_E + 2 * histE, m_O + 2 * histO);
        if (odd) {
            // A trailing E sample already has every input its output needs.
            m_E[2 * (histE + pairs)] = src[4 * pairs];
            m_E[2 * (histE + pairs) + 1] = src[4 * pairs + 1];
        }
        const int count = pairs + (odd ? 1 : 0);
        // Every input of this pass is in the buffers now, so the outputs may
        // overwrite it (they never reach beyond the inputs already read).
        m_Kernel(count, m_E, m_O, m_G, m_Centre, dst);
        src += 2 * len;
        dst += 2 * count;
        n -= len;
        produced += count;

        std::memmove(m_E, m_E + 2 * count, sizeof(float) * 2 * histE);
        if (!odd) {
            std::memmove(m_O, m_O + 2 * count, sizeof(float) * 2 * histO);
        } else {
            std::memmove(m_O, m_O + 2 * count, sizeof(float) * 2 * (histO - 1));
            m_OPending = true;
        }
    }
    return produced;
}

////////////////////////////////////////////////////////////////////////////////
// Stages

CDecimate::CCicN3DecimateBy2::CCicN3DecimateBy2()
    : CDec2(4), m_X2{0.0f, 0.0f}, m_X1{0.0f, 0.0f}, m_Pending{0.0f, 0.0f}, m_HavePending(false)
{
}

int CDecimate::CCicN3DecimateBy2::DecimateBlock(int n, CplxSample* in, CplxSample* out)
{
    if (n <= 0)
        return 0;
    CplxSample a = m_X2;
    CplxSample b = m_X1;
    int i = 0;
    int o = 0;
    if (m_HavePending) {
        const CplxSample c = m_Pending;
        const CplxSample d = in[0];
        out[o].re = ((a.re + d.re) + 3.0f * (b.re + c.re)) * 0.125f;
        out[o].im = ((a.im + d.im) + 3.0f * (b.im + c.im)) * 0.125f;
        ++o;
        a = c;
        b = d;
        i = 1;
        m_HavePending = false;
    }
    for (; i + 1 < n; i += 2) {
        const CplxSample c = in[i];
        const CplxSample d = in[i + 1];
        out[o].re = ((a.re + d.re) + 3.0f * (b.re + c.re)) * 0.125f;
        out[o].im = ((a.im + d.im) + 3.0f * (b.im + c.im)) * 0.125f;
        ++o;
        a = c;
        b = d;
    }
    if (i < n) {
        // Odd block: the output needs the next input too.
        m_Pending = in[i];
        m_HavePending = true;
    }
    m_X2 = a;
    m_X1 = b;
    return o;
}

CDecimate::CHalfBand11TapDecimateBy2::CHalfBand11TapDecimateBy2()
    : CDec2(11), m_Core(11, Tables().taps[0])
{
    qDebug() << "HalfBand Length = 11";
}

int CDecimate::CHalfBand11TapDecimateBy2::DecimateBlock(int n, CplxSample* in, CplxSample* out)
{
    return m_Core.Run(n, in, out);
}

CDecimate::CHalfBandDecimateBy2::CHalfBandDecimateBy2(int length, const float* taps)
    : CDec2(length), m_Core(length, taps)
{
    qDebug().nospace() << "HalfBand Length = " << length;
}

int CDecimate::CHalfBandDecimateBy2::DecimateBlock(int n, CplxSample* in, CplxSample* out)
{
    return m_Core.Run(n, in, out);
}

////////////////////////////////////////////////////////////////////////////////
// Cascade

CDecimate::CDecimate()
    : m_OutRate(100000.0f), m_InRate(100000.0f), m_Bandwidth(10000.0f), m_Setup(Setup::None)
{
    std::fill(std::begin(m_pStages), std::end(m_pStages), nullptr);
}

CDecimate::~CDecimate()
{
    QMutexLocker lock(&m_Mutex);
    ClearStages();
}

void CDecimate::ClearStages()
{
    for (CDec2*& stage : m_pStages) {
        delete stage;
        stage = nullptr;
    }
}

float CDecimate::SetNarrowRate(float inRate, float bandwidth)
{
    // The setup kind takes part in the test too: otherwise the constructor's
    // values, or a wide cascade built with the same numbers, would pass for
    // a narrow cascade that was never built.
    if (m_Setup == Setup::Narrow && inRate == m_InRate && bandwidth == m_Bandwidth)
        return m_OutRate;
    m_InRate = inRate;
    m_Bandwidth = bandwidth;
    m_Setup = Setup::Narrow;

    int count = 0;
    {
        QMutexLocker lock(&m_Mutex);
        ClearStages();
        // Stop at the first rate at most about six times the bandwidth.
        const double top = bandwidth / 0.167;
        float rate = inRate;
        while (rate > top && rate > 6500.0f && count < MAX_STAGES) {
            CDec2* stage = nullptr;
            if (rate >= bandwidth / static_cast<double>(CIC_LIMIT)) {
                stage = new CCicN3DecimateBy2;
            } else if (rate >= bandwidth / static_cast<double>(HB_ROWS[0].limit)) {
                stage = new CHalfBand11TapDecimateBy2;
            } else {
                int r = 1;
                while (r < NUM_ROWS - 1 && rate < bandwidth / static_cast<double>(HB_ROWS[r].limit))
                    ++r;
                stage = new CHalfBandDecimateBy2(HB_ROWS[r].length, Tables().taps[r]);
            }
            m_pStages[count++] = stage;
            rate = rate * 0.5f;
        }
        m_OutRate = rate;
    }
    qDebug().nospace() << "Filters " << count << " Fin=" << inRate << " BW=" << bandwidth
                       << " Fout=" << m_OutRate;
    return m_OutRate;
}

float CDecimate::SetWideRate(float inRate, float target)
{
    if (m_Setup == Setup::Wide && inRate == m_InRate && target == m_Bandwidth)
        return m_OutRate;
    m_InRate = inRate;
    m_Bandwidth = target;
    m_Setup = Setup::Wide;

    QMutexLocker lock(&m_Mutex);
    ClearStages();
    float rate = inRate;
    int count = 0;
    while (rate > 400000.0f && count < MAX_STAGES) {
        m_pStages[count++] = new CHalfBandDecimateBy2(51, Tables().taps[NUM_ROWS - 1]);
        rate = rate * 0.5f;
    }
    m_OutRate = rate;
    return m_OutRate;
}

int CDecimate::Process(int n, CplxSample* in, CplxSample* out)
{
    if (n <= 0)
        return 0;
    int m = n;
    {
        QMutexLocker lock(&m_Mutex);
        for (int i = 0; i < MAX_STAGES && m_pStages[i] != nullptr; ++i)
            m = m_pStages[i]->DecimateBlock(m, in, in);
    }
    if (m > 0 && out != in)
        std::memmove(out, in, sizeof(CplxSample) * m);
    return m;
}

int CDecimate::GetStageCount()
{
    QMutexLocker lock(&m_Mutex);
    int count = 0;
    while (count < MAX_STAGES && m_pStages[count] != nullptr)
        ++count;
    return count;
}

int CDecimate::GetStageTaps(int index)
{
    QMutexLocker lock(&m_Mutex);
    if (index < 0 || index >= MAX_STAGES || m_pStages[index] == nullptr)
        return 0;
    return m_pStages[index]->Taps();
}
