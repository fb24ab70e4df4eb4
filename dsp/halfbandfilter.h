#pragma once

#include <vector>

#include "dsp/cplxsample.h"

// Decimate-by-2 half-band FIR filter for real samples with a long history, for
// the wide-band demodulators. The tap table is the user's: symmetric, odd
// length, zero at every even distance from the centre but the centre itself.
// No lock of its own: its users call it under their own locks.
class CHalfBandFilter
{
public:
    static constexpr int kHistorySize = 64000;

    CHalfBandFilter();

    // length: number of taps L (odd, 3..64000); taps: L floats, not owned,
    // must outlive the filter. Allocates and zeroes the histories.
    void Init(int length, const float* taps);

    // Output i is centred on input 2i - (L-1)/2 of this call, so every call
    // starts a new output phase at its first input. Returns (count-1)/2 + 1
    // outputs; a block shorter than the filter is logged and gives count/2
    // without writing. in and out may be the same buffer.
    int Process(int count, const float* in, float* out);

private:
    int ProcessChunk(int count, const float* in, float* out);

    // configuration
    int m_Length;          // L, taps
    const float* m_pTaps;  // not owned

    // state
    std::vector<float> m_History;          // last L-1 inputs, then the current block
    std::vector<CplxSample> m_CplxHistory; // kept beside the real one, zeroed by Init
};
