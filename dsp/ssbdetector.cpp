/*
 * Copies each complex sample's real part to audio; n <= 0 writes nothing.
 */
#include "dsp/ssbdetector.h"

int CSsbDetector::Process(int n, const CplxSample* in, float* out)
{
    if (n <= 0)
        return 0;
    for (int i = 0; i < n; ++i)
        out[i] = in[i].re;
    return n;
}
