/*
 * SetSampleRate builds a chain of half-band decimators, one for each threshold the input rate
 * exceeds, and each one halves the output rate. Process takes the envelope magnitude, removes its
 * DC with a leaky integrator, then runs the samples through the chain in place. The stages are
 * owned on the heap and freed on each rebuild and on destruction.
 */
#include "dsp/wamdemod.h"

#include <QDebug>
#include <QString>
#include <cmath>

#include "dsp/decimate.h"
#include "dsp/halfbandfilter.h"

namespace {

const float kThresholds[CWAmDemod::kMaxStages] = {512000.f, 256000.f, 128000.f,
                                                  64000.f,  32000.f,  16000.f};
constexpr int kTaps = 47;          // every stage uses the same half-band table
constexpr double kDcPole = 0.999;  // DC blocker pole

} // namespace

CWAmDemod::CWAmDemod(float sampleRate)
    : m_InRate(0.f)
    , m_OutRate(0.f)
    , m_StageCount(0)
    , m_DcState(0.f)
{
    for (CHalfBandFilter*& p : m_pStages)
        p = nullptr;
    SetSampleRate(sampleRate);
}

CWAmDemod::~CWAmDemod()
{
    DeleteStages();
}

void CWAmDemod::DeleteStages()
{
    for (CHalfBandFilter*& p : m_pStages) {
        delete p;
        p = nullptr;
    }
    m_StageCount = 0;
}

float CWAmDemod::SetSampleRate(float sampleRate)
{
    // Old stages are freed first, so m_StageCount restarts at 0 before the chain is refilled.
    DeleteStages();
    m_DcState = 0.f;
    m_InRate = sampleRate;
    m_OutRate = sampleRate;
    // For 192000 Hz, the thresholds 128000, 64000, 32000 and 16000 are exceeded: four stages, and
    // 192000 / 16 = 12000 Hz audio.
    for (float threshold : kThresholds) {
        if (m_InRate > threshold) {
            CHalfBandFilter* stage = new CHalfBandFilter;
            stage->Init(kTaps, CDecimate::HalfBandTaps(kTaps));
            m_pStages[m_StageCount++] = stage;
            m_OutRate /= 2.f;
        }
    }
    qDebug().noquote().nospace() << "WAM Rates = " << QString::number(double(m_InRate), 'g', 10)
                                 << ' ' << QString::number(double(m_OutRate), 'g', 10) << ' '
                                 << m_StageCount;
    return m_OutRate;
}

int CWAmDemod::Process(int count, const CplxSample* in, float* out)
{
    if (count <= 0)
        return 0;

    // e = m + 0.999 e_prev; out = e - e_prev = m - 0.001 e_prev: the envelope
    // less its slowly followed mean. The integrator is summed in double and
    // kept as a float.
    float e = m_DcState;
    for (int i = 0; i < count; ++i) {
        const float m = std::sqrt(in[i].re * in[i].re + in[i].im * in[i].im);
        const float next = float(double(m) + kDcPole * double(e));
        out[i] = next - e;
        e = next;
    }
    m_DcState = e;

    int n = count;
    // Each stage runs in place on out, and its returned count is the input count of the next.
    for (int s = 0; s < m_StageCount; ++s)
        n = m_pStages[s]->Process(n, out, out);
    return n;
}
