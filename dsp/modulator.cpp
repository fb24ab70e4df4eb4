/*
 * Turns 8000 Hz audio into 48000 Hz complex samples for the transmit mode chosen by SetMode.
 * TestSource can fill the audio with noise or a tone, and Equalize runs it through three biquad
 * sections built by SetEqualizer, both under m_Mutex. Modulate forms the baseband for the mode in
 * pieces of at most kChunk inputs through the sideband filter and m_Interpolate. Shift rotates the
 * 48000 Hz result by the mode's offset and scales it to 30000. Tone, sub-tone, FM and shift phases
 * persist across calls and are reset by their setters.
 */
#include "dsp/modulator.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dsp/txfiltertables.h"
#include "protocol/mutexlocker.h"

namespace {

constexpr float kTwoPi = static_cast<float>(K_2PI);
constexpr float kCwStep = 0.09162979f;       // 700 Hz at 48000 Hz
constexpr float kOffsetStep = 1.3089969f;    // 10000 Hz at 48000 Hz
constexpr float kCarrier = 0.707f;           // CW: |(0.707, 0.707)| is about 1
constexpr float kSubToneLevel = 0.15f;
constexpr float kOutputScale = 30000.0f;     // full scale at the sound card
constexpr float kRandMax = static_cast<float>(RAND_MAX);

// Brings a phase that has just passed +-2 pi back by one turn.
inline float Wrap(float phase)
{
    if (phase > kTwoPi)
        phase -= kTwoPi;
    else if (phase < -kTwoPi)
        phase += kTwoPi;
    return phase;
}

} // namespace

CModulator::CModulator()
    : m_Mode(-1)
    , m_EqGain(1.0f)
    , m_TestType(0)
    , m_ToneStep(static_cast<float>(K_2PI * 1000.0 / 8000.0))
    , m_SubToneStep(0.0f)
    , m_FmDevStep(static_cast<float>(K_2PI * 5000.0 / 48000.0))
    , m_ShiftStep(0.0f)
    , m_TonePhase(0.0f)
    , m_SubTonePhase(0.0f)
    , m_FmPhase(0.0f)
    , m_ShiftPhase(0.0f)
{
    // Flat equalizer, 0 dB in every band, and USB until the caller chooses others.
    SetEqualizer(200, 0, 1000, 0, 2000, 0);
    SetMode(1);
}

void CModulator::SetEqualizer(qint16 f1, qint8 g1, qint16 f2, qint8 g2, qint16 f3, qint8 g3)
{
    CMutexLocker lock(&m_Mutex);
    const int freq[3] = {f1, f2, f3};
    const int gain[3] = {g1, g2, g3};
    for (int band = 0; band < 3; ++band) {
        const double w0 = K_2PI * freq[band] / 8000.0;
        const double alpha = std::sin(w0) / 2.828427;   // sin(w0) / (2 sqrt 2)
        // Shelf amplitude factor: g dB gives a = 10^(g/40), so a squared is the band's full gain;
        // 6 dB gives a of about 1.41.
        const double a = std::pow(10.0, gain[band] / 40.0);
        const double c = std::cos(w0);
        const double sa = 2.0 * std::sqrt(a) * alpha;
        double b0, b1, b2, a0, a1, a2;
        if (band == 0) {            // low shelf
            a0 = (a + 1) + (a - 1) * c + sa;
            b0 = a * ((a + 1) - (a - 1) * c + sa);
            b1 = 2 * a * ((a - 1) - (a + 1) * c);
            b2 = a * ((a + 1) - (a - 1) * c - sa);
            a1 = -2 * ((a - 1) + (a + 1) * c);
            a2 = (a + 1) + (a - 1) * c - sa;
        } else if (band == 1) {     // peaking
            a0 = 1 + alpha / a;
            b0 = 1 + alpha * a;
            b1 = -2 * c;
            a1 = -2 * c;
            b2 = 1 - alpha * a;
            a2 = 1 - alpha / a;
        } else {                    // high shelf
            a0 = (a + 1) - (a - 1) * c + sa;
            b0 = a * ((a + 1) + (a - 1) * c + sa);
            b1 = -2 * a * ((a - 1) + (a + 1) * c);
            b2 = a * ((a + 1) + (a - 1) * c - sa);
            a1 = 2 * ((a - 1) - (a + 1) * c);
            a2 = (a + 1) - (a - 1) * c - sa;
        }
        Section& s = m_Eq[band];
        if (freq[band] <= 0 || freq[band] >= 4000) {
            // At 0 Hz and 4000 Hz the poles sit on the unit circle, beyond
            // 4000 Hz outside it: the state would grow without bound. Such a
            // band is left transparent.
            b0 = a0 = 1.0;
            b1 = b2 = a1 = a2 = 0.0;
        }
        // Dividing by a0 leaves a unit leading coefficient, as Equalize's w = x - a1 w1 - a2 w2
        // assumes.
        s.b0 = static_cast<float>(b0 / a0);
        s.b1 = static_cast<float>(b1 / a0);
        s.b2 = static_cast<float>(b2 / a0);
        s.a1 = static_cast<float>(a1 / a0);
        s.a2 = static_cast<float>(a2 / a0);
        s.w1 = s.w2 = 0.0f;
    }
    // Only boosts count: with 6, 0 and 3 dB the sum is 9 dB and m_EqGain is about 0.355; cuts are
    // not made up for.
    const int boost = (g1 > 0 ? g1 : 0) + (g2 > 0 ? g2 : 0) + (g3 > 0 ? g3 : 0);
    m_EqGain = static_cast<float>(1.0 / std::pow(10.0, boost / 20.0));
}

int CModulator::Equalize(int n, const float* in, float* out)
{
    if (n <= 0)
        return 0;
    CMutexLocker lock(&m_Mutex);
    // The states are copied back after the loop, so the filters run on without seams across calls.
    Section s0 = m_Eq[0], s1 = m_Eq[1], s2 = m_Eq[2];
    const float gain = m_EqGain;
    for (int i = 0; i < n; ++i) {
        float x = in[i];
        // Direct form II per section, with w as the section's internal state; low shelf, peaking
        // and high shelf run in series.
        float w = x - s0.a1 * s0.w1 - s0.a2 * s0.w2;
        x = s0.b0 * w + s0.b1 * s0.w1 + s0.b2 * s0.w2;
        s0.w2 = s0.w1;
        s0.w1 = w;
        w = x - s1.a1 * s1.w1 - s1.a2 * s1.w2;
        x = s1.b0 * w + s1.b1 * s1.w1 + s1.b2 * s1.w2;
        s1.w2 = s1.w1;
        s1.w1 = w;
        w = x - s2.a1 * s2.w1 - s2.a2 * s2.w2;
        x = s2.b0 * w + s2.b1 * s2.w1 + s2.b2 * s2.w2;
        s2.w2 = s2.w1;
        s2.w1 = w;
        out[i] = x * gain;
    }
    m_Eq[0] = s0;
    m_Eq[1] = s1;
    m_Eq[2] = s2;
    return n;
}

void CModulator::SetTestSignal(int type, int frequency)
{
    m_TestType = type;
    // Phase step per 8000 Hz sample: 1000 Hz gives 2 pi / 8, about 0.785.
    m_ToneStep = static_cast<float>(K_2PI * frequency / 8000.0);
    m_TonePhase = 0.0f;
}

void CModulator::SetFmSetup(int deviation, int tone)
{
    // With a 48000 Hz sample of 1.0 the FM phase advances by 2 pi deviation / 48000 per sample, a
    // deviation of deviation Hz.
    m_FmDevStep = static_cast<float>(K_2PI * deviation / 48000.0);
    // The sub-tone advances once per 8000 Hz input sample, so this step gives tone / 10 Hz; 885
    // gives 88.5 Hz.
    m_SubToneStep = static_cast<float>(K_2PI * tone / 80000.0);
    m_SubTonePhase = 0.0f;
}

void CModulator::SetMode(int mode)
{
    m_Mode = mode;
    switch (mode) {
    case 0:     // LSB: the Hilbert branch on I mirrors the sideband
        // LSB and USB pass the same two tables in swapped order; DSB passes kTxSidebandP for both.
        m_SidebandFilter.SetTaps(128, kTxSidebandH, kTxSidebandP, 8000.0f);
        m_ShiftStep = 0.0f;
        m_ShiftPhase = 0.0f;
        break;
    case 1:     // USB
        m_SidebandFilter.SetTaps(128, kTxSidebandP, kTxSidebandH, 8000.0f);
        m_ShiftStep = 0.0f;
        m_ShiftPhase = 0.0f;
        break;
    case 2:     // DSB
        m_SidebandFilter.SetTaps(128, kTxSidebandP, kTxSidebandP, 8000.0f);
        m_ShiftStep = 0.0f;
        m_ShiftPhase = 0.0f;
        break;
    case 3:
        // Modes 3 and 4 place the CW tone 700 Hz below or above the centre; Shift makes it from
        // the fixed carrier.
        m_ShiftStep = -kCwStep;
        m_ShiftPhase = 0.0f;
        break;
    case 4:
        m_ShiftStep = kCwStep;
        m_ShiftPhase = 0.0f;
        break;
    case 5:
        // FM restarts its modulation phase as well as the 10000 Hz offset.
        m_ShiftStep = kOffsetStep;
        m_ShiftPhase = 0.0f;
        m_FmPhase = 0.0f;
        break;
    case 6:
    case 7:
        m_ShiftStep = kOffsetStep;
        m_ShiftPhase = 0.0f;
        break;
    default:
        break;
    }
}

void CModulator::TestSource(int n, float* audio)
{
    // Types other than 1 and 2 leave audio as it is.
    if (m_TestType == 1) {
        // Gaussian noise, sigma 0.1, by the polar method (one value per pair).
        // The draws are scaled by RAND_MAX: glibc's rand() reaches 2^31 - 1,
        // and a fixed 32767 would reject nearly every pair.
        for (int i = 0; i < n; ++i) {
            float d, s;
            do {
                d = 1.0f - 2.0f * static_cast<float>(std::rand()) / kRandMax;
                const float e = 1.0f - 2.0f * static_cast<float>(std::rand()) / kRandMax;
                s = d * d + e * e;
            } while (s >= 1.0f || s == 0.0f);
            audio[i] = 0.1f * d * std::sqrt(-2.0f * std::log(s) / s);
        }
    } else if (m_TestType == 2) {
        float phase = m_TonePhase;
        const float step = m_ToneStep;
        for (int i = 0; i < n; ++i) {
            audio[i] = std::sin(phase);
            phase = Wrap(phase + step);
        }
        m_TonePhase = phase;
    }
}

int CModulator::Modulate(int n, const float* audio, CplxSample* out)
{
    if (n <= 0)
        return 0;
    const int mode = m_Mode;
    if (mode == 10) {
        // The PSK generator has no text source here: it stays idle.
        std::memset(out, 0, sizeof(CplxSample) * n);
        return n;
    }
    if (mode < 0 || mode > 7) {
        // Nothing is generated for these modes: send silence rather than
        // whatever the caller's buffer held.
        std::memset(out, 0, sizeof(CplxSample) * CInterpolate::kRatio * n);
        return CInterpolate::kRatio * n;
    }
    int written = 0;
    // Each piece's outputs follow the previous ones, because the count comes back from
    // m_Interpolate.
    for (int done = 0; done < n; done += kChunk) {
        const int c = (n - done < kChunk) ? n - done : kChunk;
        const float* x = audio + done;
        CplxSample* y = out + written;
        switch (mode) {
        case 0:
        case 1:
        case 2:
            for (int i = 0; i < c; ++i)
                m_Cplx[i] = CplxSample{x[i], x[i]};
            m_SidebandFilter.Process(c, m_Cplx, m_Cplx);
            written += m_Interpolate.Process(c, m_Cplx, y);
            break;
        case 3:
        case 4:
            // CW ignores the audio: a constant carrier of magnitude about 1 is interpolated, and
            // Shift turns it into the tone.
            for (int i = 0; i < c; ++i)
                m_Cplx[i] = CplxSample{kCarrier, kCarrier};
            written += m_Interpolate.Process(c, m_Cplx, y);
            break;
        case 5: {
            const float* src = x;
            if (m_SubToneStep != 0.0f) {
                float phase = m_SubTonePhase;
                const float step = m_SubToneStep;
                for (int i = 0; i < c; ++i) {
                    m_Real[i] = x[i] + kSubToneLevel * std::sin(phase);
                    phase = Wrap(phase + step);
                }
                m_SubTonePhase = phase;
                src = m_Real;
            }
            // FM integrates at 48000 Hz, so the real audio is interpolated before the phase is
            // formed; k counts the 48000 Hz samples.
            const int k = m_Interpolate.Process(c, src, m_Real48);
            float phase = m_FmPhase;
            const float dev = m_FmDevStep;
            for (int i = 0; i < k; ++i) {
                phase = Wrap(phase + dev * m_Real48[i]);
                // (cos, -sin) is e^(-j phase), so a positive input lowers the frequency; after the
                // +10000 Hz shift, 1.0 at a 5000 Hz deviation sits at 5000 Hz.
                y[i] = CplxSample{std::cos(phase), -std::sin(phase)};
            }
            m_FmPhase = phase;
            written += k;
            break;
        }
        default:    // AM, SAM
            for (int i = 0; i < c; ++i) {
                // A 0.25 carrier plus the audio at half scale: x = 0 gives 0.25, x = 0.5 gives 0.5
                // and x = -0.5 gives 0.
                const float v = (x[i] + 0.5f) * 0.5f;
                m_Cplx[i] = CplxSample{v, v};
            }
            written += m_Interpolate.Process(c, m_Cplx, y);
            break;
        }
    }
    return written;
}

void CModulator::Shift(int n, CplxSample* samples)
{
    float phase = m_ShiftPhase;
    const float step = m_ShiftStep;
    // After SetMode 0, 1 or 2 the phase is 0, so this is a plain scaling by 30000.
    if (step == 0.0f) {
        // No shift (sideband modes): one rotation for the whole block.
        const float c = kOutputScale * std::cos(phase);
        const float s = kOutputScale * std::sin(phase);
        for (int i = 0; i < n; ++i) {
            const CplxSample z = samples[i];
            samples[i] = CplxSample{z.re * c - z.im * s, z.re * s + z.im * c};
        }
        return;
    }
    // Rotating by e^(j phase), with the phase advancing by step per 48000 Hz sample, moves the
    // spectrum by step * 48000 / (2 pi): about 10000 Hz for kOffsetStep and -700 Hz in mode 3.
    for (int i = 0; i < n; ++i) {
        const float c = kOutputScale * std::cos(phase);
        const float s = kOutputScale * std::sin(phase);
        const CplxSample z = samples[i];
        samples[i] = CplxSample{z.re * c - z.im * s, z.re * s + z.im * c};
        phase = Wrap(phase + step);
    }
    m_ShiftPhase = phase;
}
