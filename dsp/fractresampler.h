#pragma once

#include <QtGlobal>
#include <vector>

#include "dsp/cplxsample.h"

// Converts a sample stream from any rate to any other by windowed-sinc
// interpolation with a fractional time step.
//
// Each output is a 28-tap sum over the inputs around its time position, the
// taps read from a sinc table sampled 1000 times per input sample over +-14
// samples and shaped by a 4-term Blackman-Harris window. The time position and
// the last 28 inputs carry over from call to call, so the output runs on
// without seams across blocks and across ratio changes. The kernel centre
// delays the stream by 14 input samples.
class CFractResampler
{
public:
    static constexpr int HISTORY_LEN = 28;       // inputs kept between calls
    static constexpr int TABLE_STEPS = 1000;     // table entries per input sample
    static constexpr int TABLE_LEN = HISTORY_LEN * TABLE_STEPS + 1;
    static constexpr float MAX_OUTPUT = 32700.0f;  // limit of the 16-bit output
    // Smallest ratio accepted: the float time position must still advance by
    // each step at the largest block size (upsampling by at most 64).
    static constexpr float MIN_RATIO = 1.0f / 64.0f;

    CFractResampler();
    virtual ~CFractResampler() = default;

    // Makes room for calls of up to maxInput samples (>= 1), clears the
    // history, computes the interpolation table and restarts the time.
    void Prepare(int maxInput);

    // ratio: input rate / output rate (MIN_RATIO..). Real input to 16-bit
    // output: gain * s limited to +-32700 and truncated toward zero.
    // Returns the number of outputs written. A call before Prepare or with an
    // unusable ratio writes nothing and leaves the state as it is. Longer calls
    // than prepared for are worked through in prepared-size pieces.
    int ResampleReal(int n, float ratio, const float* in, qint16* out, float gain);
    // Complex input and output. in and out may be the same buffer (with room
    // for the outputs) when n is within the prepared size, or when ratio >= 1.
    // Returns the number of outputs written.
    int ResampleComplex(int n, float ratio, const CplxSample* in, CplxSample* out);

private:
    bool Usable(int n, float ratio) const;
    int RealPiece(int n, float ratio, const float* in, qint16* out, float gain);
    int ComplexPiece(int n, float ratio, const CplxSample* in, CplxSample* out);
    // Moves the last HISTORY_LEN entries of a piece of n inputs to the front.
    void KeepHistory(int n);

    // configuration
    int m_MaxInput;                   // samples per call, 0 before Prepare
    std::vector<float> m_Table;       // TABLE_LEN windowed-sinc values

    // state
    float m_Time;                     // next output position, input samples from the history start
    std::vector<CplxSample> m_History;  // HISTORY_LEN past inputs + m_MaxInput new ones
};
