#pragma once

// Second-order IIR section (direct form II) with band-pass and notch designs.
// No lock of its own: its users call it under their own locks.
class CBiquad
{
public:
    // f: centre frequency in Hz (0 < f < fs/2); q: quality factor (> 0); fs in Hz.
    // Both designs clear the state.
    void DesignBandPass(float f, float q, float fs); // 0 dB at f
    void DesignNotch(float f, float q, float fs);
    void DesignDefault();                             // DesignNotch(25000, 1000, 100000)

    // Returns count; in and out may be the same buffer.
    int Process(int count, const float* in, float* out);

private:
    // configuration (normalised by a0); zero until the first design, so an
    // undesigned section outputs silence rather than garbage
    float m_A1 = 0.f;
    float m_A2 = 0.f;
    float m_B0 = 0.f;
    float m_B1 = 0.f;
    float m_B2 = 0.f;

    // state
    float m_W1 = 0.f;
    float m_W2 = 0.f;
};
