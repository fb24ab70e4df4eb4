#pragma once

#include "dsp/cplxsample.h"
#include "dsp/firfilter.h"

// Narrow-band FM detector: a second-order phase-locked loop (natural
// frequency 3000 Hz, damping 0.707) whose frequency, less its 1 ms average,
// is the audio (-3 per Hz of deviation), followed by a noise-operated squelch
// that watches the audio above the speech band.
class CFmDetector
{
public:
    static constexpr int kWorkSize = 16384; // largest block that gets squelch and filtering
    static constexpr int kChunk = 1024;     // samples per pass of the block filter

    CFmDetector(); // clears the loop, SetSampleRate(20000), SetSquelch(-160)

    // fs in Hz. Always recomputes gains and limits, redesigns both filters,
    // resets the noise reference (3000 Hz) and average, closes the squelch;
    // the loop keeps its phase, frequency and DC average.
    void SetSampleRate(float fs);
    // thresh: squelch setting in dB, -160 (always open) .. 0 (always closed).
    void SetSquelch(int thresh);

    // noiseRef: centre of the watched noise band in Hz (the noise filter
    // passes above 0.8 × noiseRef). One audio sample per input; returns n.
    // Above kWorkSize samples the squelch and the audio filter are skipped.
    int Process(int n, float noiseRef, const CplxSample* in, float* out);

    // true: mute the block just processed.
    bool IsSquelchClosed() const { return m_SquelchClosed; }

private:
    // The two filters run over whole blocks: their taps, taken from the
    // CFirFilter designs, are applied to a straight run of history and input
    // so that many outputs are summed side by side.
    struct BlockFir {
        int numTaps;                          // 0..CFirFilter::kMaxTaps
        float taps[CFirFilter::kMaxTaps];     // reversed: taps[j] weighs x[i + j]
        float history[CFirFilter::kMaxTaps];  // last numTaps - 1 inputs, oldest first
    };
    // Copies the taps of fir, just designed with numTaps taps, into bf (its
    // impulse response, after which fir is flushed) and clears bf.history.
    static void TakeTaps(int numTaps, CFirFilter& fir, BlockFir& bf);
    // count samples through bf; in and out may be the same buffer.
    void RunBlockFir(BlockFir& bf, int count, const float* in, float* out);

    // configuration
    float m_SampleRate;       // Hz
    float m_OutGain;          // 3·fs/(2π): radians per sample → -3 per Hz
    float m_DcAlpha;          // 1 ms average
    float m_MinFreq;          // radians per sample, -15000 Hz
    float m_MaxFreq;          // radians per sample, +15000 Hz
    float m_Alpha;            // loop phase gain, 2π·4242/fs
    float m_Beta;             // loop frequency gain, α²/1.999396
    float m_SquelchThreshold; // -25 × setting: 0 (closed) .. 4000 (open)
    float m_NoiseAlpha;       // 20 ms average
    float m_NoiseRef;         // Hz
    CFirFilter m_NoiseFilter; // high-pass, pass 0.8 × noiseRef, stop 0.65 × noiseRef
    CFirFilter m_AudioFilter; // low-pass, pass 3000 Hz, stop 4800 Hz
    BlockFir m_Noise;         // taps and history of the noise filter
    BlockFir m_Audio;         // taps and history of the audio filter

    // state
    bool m_SquelchClosed;
    float m_DcAverage;        // radians per sample, average loop frequency
    float m_Phase;            // radians, kept within ±π
    float m_Freq;             // radians per sample
    float m_NoiseAverage;     // averaged magnitude of the noise band
    float m_WorkBuf[kWorkSize]; // noise-filter output
    float m_LinBuf[CFirFilter::kMaxTaps + kChunk]; // history then input of one filter pass
};
