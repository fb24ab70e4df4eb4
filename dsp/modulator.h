#pragma once

#include <QMutex>
#include <QtGlobal>

#include "dsp/cplxsample.h"
#include "dsp/firfilter.h"
#include "dsp/interpolate.h"

// Transmit modulator: 8000 Hz audio (full scale +-1) to I/Q at 48000 Hz for
// the sound card. Per block the worker calls TestSource, Equalize, Modulate
// and Shift in that order. Modes are numbered as the receive modes: 0 LSB,
// 1 USB, 2 DSB, 3 CWL, 4 CWU, 5 FM, 6 AM, 7 SAM (sent as AM), 10 PSK (idle
// generator: zeros); any other mode sends silence.
//
// The equaliser and the interpolator also serve the monitor path while not
// transmitting. All calls come with the worker's mutex held; SetEqualizer and
// Equalize also take this object's own lock.
class CModulator
{
public:
    static constexpr int kChunk = 1024;           // inputs per internal pass

    CModulator();
    virtual ~CModulator() = default;

    // Three bands (low shelf, peaking, high shelf), each a frequency in Hz
    // (0 < f < 4000; a band outside that range is transparent) and a gain in
    // dB. Clears the equaliser state.
    void SetEqualizer(qint16 f1, qint8 g1, qint16 f2, qint8 g2, qint16 f3, qint8 g3);
    // n samples at 8000 Hz; in and out may be the same buffer. Returns n.
    int Equalize(int n, const float* in, float* out);
    // type: 0 none, 1 noise, 2 tone of frequency Hz. Restarts the tone.
    void SetTestSignal(int type, int frequency);
    // deviation in Hz; tone: sub-audible tone in 0.1 Hz, 0 for none.
    void SetFmSetup(int deviation, int tone);
    void SetMode(int mode);
    // Replaces the n samples by the test signal when one is selected.
    void TestSource(int n, float* audio);
    // n samples at 8000 Hz to I/Q at 48000 Hz; out must hold 6n samples.
    // Returns the number written (see CInterpolate for the count; n in PSK).
    int Modulate(int n, const float* audio, CplxSample* out);
    // Final frequency shift and scaling to the sound card's 16-bit range.
    void Shift(int n, CplxSample* samples);

    CInterpolate* Interpolator() { return &m_Interpolate; }

    // Inspection.
    int Mode() const { return m_Mode; }
    float EqualizerGain() const { return m_EqGain; }

private:
    struct Section {
        float b0, b1, b2, a1, a2;   // normalised by a0
        float w1, w2;               // direct form II state
    };

    // configuration
    int m_Mode;                     // transmit mode, see above
    Section m_Eq[3];                // low shelf, peaking, high shelf at 8000 Hz
    float m_EqGain;                 // keeps boosts from raising the peak level
    int m_TestType;                 // 0 none, 1 noise, 2 tone
    float m_ToneStep;               // rad per 8000 Hz sample
    float m_SubToneStep;            // rad per 8000 Hz sample, 0 = off
    float m_FmDevStep;              // rad per 48000 Hz sample at full scale
    float m_ShiftStep;              // rad per 48000 Hz sample

    // state
    float m_TonePhase;              // rad
    float m_SubTonePhase;           // rad
    float m_FmPhase;                // rad
    float m_ShiftPhase;             // rad
    CFirFilter m_SidebandFilter;    // loaded for LSB, USB or DSB
    CInterpolate m_Interpolate;
    QMutex m_Mutex;                 // equaliser

    // scratch
    CplxSample m_Cplx[kChunk];
    float m_Real[kChunk];
    float m_Real48[CInterpolate::kRatio * kChunk];
};
