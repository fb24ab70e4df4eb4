#include "dsp/pskdemod.h"

#include <QDebug>
#include <cmath>

#include "dsp/pskcharsink.h"
#include "dsp/varicode.h"

namespace {

constexpr float kTwoPi = float(K_2PI);
constexpr float kToneHz = 700.f;     // audio tone of the listening output
constexpr float kTargetRate = 500.f; // Hz, processing rate of everything after the decimation
constexpr float kMaxCorrection = 20.f; // Hz, either way
constexpr float kQualityGate = 0.7f;

struct DecodeTableData {
    quint8 table[CPskDemod::kDecodeTableSize] = {};
    DecodeTableData()
    {
        // Index: the word without its final 1 bit. Character 0 stays 0 (none),
        // as does every index no word reaches.
        for (int ch = 1; ch < 256; ++ch) {
            const CVaricode::Word w = CVaricode::Encode(ch);
            table[w.bits >> 1] = quint8(ch);
        }
    }
};

} // namespace

const quint8* CPskDemod::DecodeTable()
{
    static const DecodeTableData data;
    return data.table;
}

CPskDemod::CPskDemod(CPskCharSink* sink, QObject* parent)
    : QObject(parent)
    , m_pSink(sink)
    , m_InRate(0.f)
    , m_Decimation(1)
    , m_PskRate(0.f)
    , m_Baud(31.25f)
    , m_ToneCos(1.f)
    , m_ToneSin(0.f)
    , m_DecimCount(0)
    , m_NcoPhase(0.f)
    , m_NcoStep(0.f)
    , m_ToneRe(1.f)
    , m_ToneIm(0.f)
    , m_LevelAvg(0.f)
    , m_CoarseErr(0.f)
    , m_FineErr(0.f)
    , m_Integral(0.f)
    , m_LoopP1{0.f, 0.f}
    , m_LoopP2{0.f, 0.f}
    , m_PrevMag(0.f)
    , m_PrevSlope(0.f)
    , m_PrevItem{0.f, 0.f}
    , m_PrevSymbol{0.f, 0.f}
    , m_Quality(0.f)
    , m_BitHistory(0)
    , m_VaricodeReg(0)
{
    DecodeTable(); // built now rather than in the first block
    Configure(8000.f, 31.25f, false); // usable before the worker sets its rate
}

void CPskDemod::SetRates(float rate, float baud, int flag)
{
    Q_UNUSED(flag);
    Configure(rate, baud, true);
}

void CPskDemod::Configure(float rate, float baud, bool log)
{
    m_InRate = rate;
    m_Baud = baud;
    // A rate below 250 Hz would give no decimation at all; keep g at least 1.
    m_Decimation = qMax(1, int(rate / kTargetRate + 0.5f));
    m_PskRate = rate / float(m_Decimation);
    m_DecimCount = 0;
    if (log) {
        qDebug() << "InSample rate = " << rate;
        qDebug() << "PSKSample rate = " << m_PskRate;
    }

    const int dataTaps = m_DataFilter.DesignLowPass(0, 1.f, 60.f, baud / 2.f, baud, m_PskRate);
    const int loopTaps = m_LoopFilter.DesignLowPass(0, 1.f, 30.f, baud, 2.f * baud, m_PskRate);
    if (log) {
        qDebug() << "PSK Bit rate, taps = " << baud << dataTaps;
        qDebug() << "Freq FIR taps = " << loopTaps;
    }
    m_ClockFilter.DesignBandPass(baud, 150.f, m_PskRate);

    const float step = kTwoPi * kToneHz / rate;
    m_ToneCos = std::cos(step);
    m_ToneSin = std::sin(step);
    m_ToneRe = 1.f;
    m_ToneIm = 0.f;

    m_NcoPhase = 0.f;
    m_NcoStep = 0.f;
    m_LevelAvg = 0.f;
    m_CoarseErr = 0.f;
    m_FineErr = 0.f;
    m_Integral = 0.f;
    m_LoopP1 = CplxSample{0.f, 0.f};
    m_LoopP2 = CplxSample{0.f, 0.f};
    m_PrevMag = 0.f;
    m_PrevSlope = 0.f;
    m_PrevSymbol = CplxSample{0.f, 0.f};
    m_Quality = 0.f;
}

float CPskDemod::GetCorrectionHz() const
{
    return -m_NcoStep * m_InRate / kTwoPi;
}

int CPskDemod::Process(int n, CplxSample* in, float* out)
{
    if (n <= 0) {
        // The frequency loop runs once per call even without samples.
        FrequencyLoop(0, in);
        return n < 0 ? 0 : n;
    }
    // A slice of 128 g input samples yields at most 128 decimated samples
    // whatever the decimation counter holds, so the work buffers never
    // overflow and no sample is skipped.
    const int slice = kMaxDecimated * m_Decimation;
    for (int done = 0; done < n;) {
        const int len = qMin(slice, n - done);
        ProcessSlice(len, in + done, out + done);
        done += len;
    }
    return n;
}

void CPskDemod::ProcessSlice(int n, CplxSample* in, float* out)
{
    // Per input sample: carrier correction, audio tone, decimation.
    const int g = m_Decimation;
    const float step = m_NcoStep;
    const float lc = m_ToneCos, ls = m_ToneSin;
    float phase = m_NcoPhase;
    float t = m_ToneRe, u = m_ToneIm;
    float level = m_LevelAvg;
    int count = m_DecimCount;
    int k = 0;
    for (int i = 0; i < n; ++i) {
        const float c = std::cos(phase), s = std::sin(phase);
        const float xr = in[i].re * c - in[i].im * s;
        const float xi = in[i].re * s + in[i].im * c;
        phase = std::fmod(phase + step, kTwoPi);

        // The oscillator's magnitude is pulled toward sqrt(0.95) at every
        // step, so rounding never lets it drift.
        const float v = t * lc - u * ls;
        const float w = t * ls + u * lc;
        out[i] = xr * v - xi * w;
        const float norm = 1.95f - (t * t + u * u);
        t = v * norm;
        u = w * norm;

        if (++count >= g) {
            count = 0;
            level = 0.99f * level + 0.01f * std::sqrt(xr * xr + xi * xi);
            // Decimated samples go to the front of in, over inputs already used.
            if (level > 0.f)
                in[k] = CplxSample{xr / level, xi / level};
            else
                in[k] = CplxSample{0.f, 0.f}; // nothing received yet
            ++k;
        }
    }
    m_NcoPhase = phase;
    m_ToneRe = t;
    m_ToneIm = u;
    m_LevelAvg = level;
    m_DecimCount = count;

    FrequencyLoop(k, in);

    // Data filter, then the symbol clock: |re| + |im| dips at every phase
    // reversal; its component at the baud rate peaks mid-symbol.
    m_DataFilter.Process(k, in, in);
    for (int i = 0; i < k; ++i)
        m_Mag[i] = std::fabs(in[i].re) + std::fabs(in[i].im);
    m_ClockFilter.Process(k, m_Mag, m_Mag);

    float prevMag = m_PrevMag, prevSlope = m_PrevSlope;
    CplxSample prevItem = m_PrevItem;
    for (int i = 0; i < k; ++i) {
        const float c = m_Mag[i] - prevMag;
        if (c < 0.f && prevSlope >= 0.f)
            DecideSymbol(prevItem); // the clock peaked at the previous sample
        prevMag = m_Mag[i];
        prevSlope = c;
        prevItem = in[i];
    }
    m_PrevMag = prevMag;
    m_PrevSlope = prevSlope;
    m_PrevItem = prevItem;
}

void CPskDemod::FrequencyLoop(int k, const CplxSample* in)
{
    // Coarse error: rotation between samples two apart of the loop-filtered
    // signal, about 1 per Hz of offset, followed with a slew-limited average.
    m_LoopFilter.Process(k, in, m_LoopBuf);
    CplxSample p1 = m_LoopP1, p2 = m_LoopP2;
    float e = m_CoarseErr;
    for (int i = 0; i < k; ++i) {
        const CplxSample s = m_LoopBuf[i];
        const float d = 38.5f * ((s.im - p2.im) * p1.re - (s.re - p2.re) * p1.im);
        float v;
        if (d > 16.f)
            v = 0.032f;
        else if (d < -16.f)
            v = -0.032f;
        else
            v = 0.002f * d;
        e = 0.998f * e + v;
        p2 = p1;
        p1 = s;
    }
    m_LoopP1 = p1;
    m_LoopP2 = p2;
    m_CoarseErr = e;

    // The coarse error steers until it is small; then the finer error from the
    // symbol decisions takes over. Proportional plus integral, both limited.
    const float x = std::fabs(e) > 2.f ? e : m_FineErr;
    const float integral = m_Integral + 0.1f * x;
    const float y = x + integral;
    m_Integral = qBound(-kMaxCorrection, integral, kMaxCorrection);
    const float yl = qBound(-kMaxCorrection, y, kMaxCorrection);
    m_NcoStep = -kTwoPi * yl / m_InRate;
}

void CPskDemod::DecideSymbol(CplxSample s)
{
    const CplxSample p = m_PrevSymbol;
    const float m = s.re * p.re + s.im * p.im;
    const int bit = m >= 0.f ? 1 : 0; // 0: phase reversal
    m_Quality = 0.95f * m_Quality + 0.05f * std::fabs(m);

    // Fine error: the residual rotation between symbols, sign-corrected for
    // reversals.
    float o = 4.7f * (p.re * s.im - s.re * p.im);
    if (m < 0.f)
        o = -o;
    float v;
    if (o > 3.f)
        v = 0.03f;
    else if (o < -3.f)
        v = -0.03f;
    else
        v = 0.01f * o;
    m_FineErr = 0.99f * m_FineErr + v;

    // Two 0 bits end a word; the register then holds the word, its final 1
    // and the two 0 bits.
    quint8 ch = 0;
    bool haveChar = false;
    quint16 r = quint16((m_VaricodeReg << 1) + bit);
    if ((r & 3u) == 0 && r != 0) {
        ch = DecodeTable()[(r >> 3) & 0x7FF];
        haveChar = true;
        r = 0;
    }
    m_VaricodeReg = r;

    m_BitHistory = quint16((m_BitHistory << 1) + bit);
    m_PrevSymbol = s;

    // Gate: idle reversals open it at once, an unmodulated carrier closes it,
    // otherwise the decision quality decides.
    bool pass;
    if (m_BitHistory == 0) {
        m_Quality = 5.f;
        pass = true;
    } else if (m_BitHistory == 0xFFFF) {
        m_Quality = 0.f;
        pass = false;
    } else {
        pass = m_Quality >= kQualityGate;
    }
    if (pass && haveChar && ch != 0 && m_pSink != nullptr)
        m_pSink->SendPskChar(ch);
}
