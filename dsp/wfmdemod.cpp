#include "dsp/wfmdemod.h"

#include <QDebug>
#include <QString>
#include <cmath>

#include "dsp/decimate.h"
#include "dsp/fastmath.h"
#include "dsp/halfbandfilter.h"

namespace {

// A stage is built for every threshold the input rate exceeds; the highest
// input rates get the shortest filters, since there the audio band is a tiny
// fraction of the stage's rate.
struct StageRow {
    float threshold; // Hz
    int length;      // taps of the half-band table
};
const StageRow kStages[CWFmDemod::kMaxStages] = {
    {1024000.f, 23}, {512000.f, 27}, {256000.f, 31}, {128000.f, 35},
    {64000.f, 39},   {32000.f, 43},  {16000.f, 51},
};

constexpr float kDiscriminatorGain = 5000.f; // audio units per radian per sample

// out[i] = gain * angle(in[i] * conj(in[i-1])) for i = 1..count-1.
void Discriminate(int count, const CplxSample* __restrict in, float* __restrict out)
{
    for (int i = 1; i < count; ++i) {
        const float pr = in[i - 1].re, pi = in[i - 1].im;
        const float sr = in[i].re, si = in[i].im;
        out[i] = kDiscriminatorGain * FastAtan2(pr * si - sr * pi, pr * sr + pi * si);
    }
}

} // namespace

CWFmDemod::CWFmDemod(float sampleRate)
    : m_InRate(0.f)
    , m_OutRate(0.f)
    , m_Alpha(0.f)
    , m_StageCount(0)
    , m_Prev{0.f, 0.f}
    , m_DeemphY(0.f)
{
    for (CHalfBandFilter*& p : m_pStages)
        p = nullptr;
    SetSampleRate(sampleRate, true);
}

CWFmDemod::~CWFmDemod()
{
    DeleteStages();
}

void CWFmDemod::DeleteStages()
{
    for (CHalfBandFilter*& p : m_pStages) {
        delete p;
        p = nullptr;
    }
    m_StageCount = 0;
}

float CWFmDemod::SetSampleRate(float sampleRate, bool us)
{
    DeleteStages();
    m_InRate = sampleRate;
    m_OutRate = sampleRate;
    for (const StageRow& row : kStages) {
        if (m_InRate > row.threshold) {
            CHalfBandFilter* stage = new CHalfBandFilter;
            stage->Init(row.length, CDecimate::HalfBandTaps(row.length));
            m_pStages[m_StageCount++] = stage;
            m_OutRate /= 2.f;
        }
    }
    qDebug().noquote().nospace() << "WFW Rates = " << QString::number(double(m_InRate), 'g', 10)
                                 << ' ' << QString::number(double(m_OutRate), 'g', 10) << ' '
                                 << m_StageCount;

    // One-pole low-pass with the time constant of the broadcast pre-emphasis.
    const double tau = us ? 75e-6 : 50e-6;
    m_Alpha = float(1.0 - std::exp(-1.0 / (double(m_OutRate) * tau)));
    m_DeemphY = 0.f;
    return m_OutRate;
}

int CWFmDemod::Process(int count, const CplxSample* in, float* out)
{
    if (count <= 0)
        return 0;

    // Discriminator: the angle of s * conj(p) is the phase step per sample;
    // the first sample pairs with the last one of the previous call.
    {
        const float pr = m_Prev.re, pi = m_Prev.im;
        const float sr = in[0].re, si = in[0].im;
        out[0] = kDiscriminatorGain * FastAtan2(pr * si - sr * pi, pr * sr + pi * si);
    }
    Discriminate(count, in, out);
    m_Prev = in[count - 1];

    int n = count;
    for (int s = 0; s < m_StageCount; ++s)
        n = m_pStages[s]->Process(n, out, out);

    // De-emphasis y = (1 - a) y + a x; the factor 2 restores the level lost to it.
    const float a = m_Alpha;
    const float b = 1.f - a;
    float y = m_DeemphY;
    for (int i = 0; i < n; ++i) {
        y = b * y + a * out[i];
        out[i] = 2.f * y;
    }
    m_DeemphY = y;
    return n;
}
