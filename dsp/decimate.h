#pragma once

#include <QMutex>

#include "dsp/cplxsample.h"

// Brings the receiver's complex I/Q stream down to the processing rate by a
// cascade of decimate-by-2 stages. Each stage is the cheapest filter that
// still keeps aliases out of the band the later blocks use: a 3rd-order
// CIC-type stage while that band is tiny compared with the stage's input
// rate, ever longer half-band FIR filters as it grows toward a sixth of it.
//
// The stages work in place in the caller's buffer and keep their own
// history, so consecutive blocks (of any length, odd ones included) are
// filtered as one continuous stream.
class CDecimate
{
public:
    // Most stages the cascade ever builds; a request that would need more
    // ends after this many (the output rate is then higher than asked for).
    static constexpr int MAX_STAGES = 10;

    // Abstract decimate-by-2 stage.
    class CDec2
    {
    public:
        explicit CDec2(int taps) : m_Taps(taps) {}
        virtual ~CDec2() = default;
        CDec2(const CDec2&) = delete;
        CDec2& operator=(const CDec2&) = delete;

        // Filters n input samples and writes the decimated ones to out; returns
        // their number. in and out may be the same buffer: output i is written
        // only after the inputs up to 2i+1 have been taken into the history.
        virtual int DecimateBlock(int n, CplxSample* in, CplxSample* out) = 0;

        // Length of the stage's impulse response (4 for the CIC stage).
        int Taps() const { return m_Taps; }

    private:
        int m_Taps;
    };

    // Response cos^3(pi f / fs), zeros at half the input rate:
    // y[i] = (x[2i-2] + 3 x[2i-1] + 3 x[2i] + x[2i+1]) / 8.
    class CCicN3DecimateBy2 : public CDec2
    {
    public:
        CCicN3DecimateBy2();
        int DecimateBlock(int n, CplxSample* in, CplxSample* out) override;

    private:
        // state
        CplxSample m_X2;      // x[2i-2] of the next output
        CplxSample m_X1;      // x[2i-1] of the next output
        CplxSample m_Pending; // x[2i] when a block ended between the two inputs of a pair
        bool m_HavePending;
    };

    // Filtering machinery shared by the two half-band stages: the input is
    // split into the even (E) and odd (O) samples of each pair, so that every
    // tap reads a contiguous run and the loops vectorise; with the zero taps
    // skipped and the symmetric pairs added first, an output costs M + 1
    // multiplications per part.
    class CHalfBandCore
    {
    public:
        // Length L = 4M-1 with M = 1..MAX_PAIRS, all L taps (symmetric).
        CHalfBandCore(int length, const float* taps);
        int Run(int n, const CplxSample* in, CplxSample* out);

        // Input pairs filtered per pass; the polyphase buffers stay in L1.
        static constexpr int CHUNK_PAIRS = 1024;
        static constexpr int MAX_PAIRS = 13; // symmetric tap pairs of the 51-tap filter

        typedef void (*KernelFn)(int count, const float* __restrict e, const float* __restrict o,
                                 const float* __restrict g, float centre, float* __restrict y);

    private:
        // configuration
        int m_Pairs;          // M: non-zero taps beside the centre come in M symmetric pairs
        float m_Centre;       // centre tap h[2M-1] (0.5)
        float m_G[MAX_PAIRS]; // h[0], h[2], ... h[2M-2]; h[L-1-2k] == h[2k]
        KernelFn m_Kernel;

        // state: history first (the last 2M-1 E samples, the last M O samples),
        // the samples of the pass after it; complex values as float pairs
        alignas(64) float m_E[2 * (CHUNK_PAIRS + 2 * MAX_PAIRS)];
        alignas(64) float m_O[2 * (CHUNK_PAIRS + MAX_PAIRS)];
        bool m_OPending; // a block ended on an E sample: the next input is its O
    };

    // The 11-tap half-band filter with fixed coefficients:
    // y[i] = sum h[k] x[2i + k - 10], h0 = h10 = 0.0060431031,
    // h2 = h8 = -0.049372517, h4 = h6 = 0.29332945, h5 = 0.5, odd taps 0.
    class CHalfBand11TapDecimateBy2 : public CDec2
    {
    public:
        CHalfBand11TapDecimateBy2();
        int DecimateBlock(int n, CplxSample* in, CplxSample* out) override;

    private:
        CHalfBandCore m_Core; // state: the last 10 inputs
    };

    // Half-band filter of odd length L (11..51) from a table of all L taps:
    // symmetric, centre tap 0.5, zero at every even distance from the centre.
    // y[i] = sum h[k] x[2i + k - (L-1)].
    class CHalfBandDecimateBy2 : public CDec2
    {
    public:
        CHalfBandDecimateBy2(int length, const float* taps);
        int DecimateBlock(int n, CplxSample* in, CplxSample* out) override;

    private:
        CHalfBandCore m_Core; // state: the last L-1 inputs
    };

    CDecimate();
    virtual ~CDecimate();
    CDecimate(const CDecimate&) = delete;
    CDecimate& operator=(const CDecimate&) = delete;

    // Builds the cascade for a signal of the given bandwidth (Hz) and returns
    // the output rate (Hz): halves the rate until it is at most about six
    // times the bandwidth (and above 6500 Hz).
    float SetNarrowRate(float inRate, float bandwidth);

    // Wide-band cascade: 51-tap half-band stages until the rate is at most
    // 400 kHz. target (Hz) only takes part in the unchanged test.
    float SetWideRate(float inRate, float target);

    // Runs n samples through every stage in place in `in`, copies the m
    // resulting samples to out (no copy when out == in) and returns m.
    int Process(int n, CplxSample* in, CplxSample* out);

    // The current cascade, for inspection.
    int GetStageCount();
    int GetStageTaps(int index); // taps of stage index, 0 when there is none

    // The half-band coefficient table of the given length (11, 15, ... 51;
    // all length taps), or nullptr for any other length.
    static const float* HalfBandTaps(int length);

private:
    enum class Setup { None, Narrow, Wide };

    void ClearStages(); // with m_Mutex held

    // configuration
    float m_OutRate;   // Hz, after the last stage
    float m_InRate;    // Hz, last input rate given
    float m_Bandwidth; // Hz, last bandwidth (narrow) or target (wide) given
    Setup m_Setup;     // which setter built the table

    QMutex m_Mutex; // guards the stage table
    // state: the cascade in order of processing; the first null ends it
    CDec2* m_pStages[MAX_STAGES];
};
