#pragma once

#include "dsp/cplxsample.h"

// SSB, DSB and CW detector: the band-pass filter before it has already chosen
// the sideband, so the audio is the real part of the complex baseband.
class CSsbDetector
{
public:
    // out[i] = in[i].re; returns n.
    int Process(int n, const CplxSample* in, float* out);
};
