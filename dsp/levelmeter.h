#pragma once

#include "dsp/cplxsample.h"

// Signal level in dB relative to a complex full-scale sample (32767): rises
// with a 10 ms time constant and falls with 100 ms.
class CLevelMeter
{
public:
    CLevelMeter();

    // fs: rate of these samples in Hz; a new rate recomputes the averaging.
    void Process(int n, const CplxSample* in, float fs);
    // dB, calibration included.
    float GetLevel() const { return m_Level + m_Calibration; }
    // dB added to the reading.
    void SetCalibration(float calDb) { m_Calibration = calDb; }

private:
    // configuration
    float m_SampleRate;  // Hz, rate of the last call
    float m_FastAlpha;   // 10 ms
    float m_SlowAlpha;   // 100 ms
    float m_Calibration; // dB

    // state
    float m_Level;       // dB, without calibration
    float m_FastAverage; // dB
    float m_SlowAverage; // dB
};
