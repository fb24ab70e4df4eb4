/*
 * Checks that CSsbDetector writes the real part of each complex input sample as its output and
 * returns the count it was given.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dsp/ssbdetector.h"

TEST(SsbDetector, OutputIsTheRealPart)
{
    const struct {
        CplxSample in;
        float out;
    } rows[] = {{{3.f, 4.f}, 3.f}, {{-1.f, 0.f}, -1.f}, {{0.f, 32767.f}, 0.f}, {{-32768.f, -5.f}, -32768.f}};
    std::vector<CplxSample> in;
    for (const auto& r : rows)
        in.push_back(r.in);
    // The extra slot, preset to 99, shows that nothing is written past the requested count.
    std::vector<float> out(in.size() + 1, 99.f);
    CSsbDetector det;
    EXPECT_EQ(det.Process(int(in.size()), in.data(), out.data()), int(in.size()));
    for (size_t i = 0; i < in.size(); ++i)
        EXPECT_EQ(out[i], rows[i].out) << i;
    EXPECT_EQ(out[in.size()], 99.f);
}
