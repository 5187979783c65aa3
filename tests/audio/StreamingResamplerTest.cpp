#include "audio/StreamingResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Streams a signal through in 256-sample blocks at one step, the same on each of the given
// channels; returns every output of the last channel.
std::vector<float> resample (const std::vector<float>& input, double step, int channels = 1)
{
    StreamingResampler r;
    r.prepare (channels, 256);
    std::vector<float> out, block ((size_t) (channels * StreamingResampler::maxOutputsFor (256)));
    for (size_t i = 0; i + 256 <= input.size(); i += 256)
    {
        const float* in[2] = { input.data() + i, input.data() + i };
        float* o[2] = { block.data(), block.data() + block.size() / 2 };
        const int n = r.process (in, 256, o, StreamingResampler::maxOutputsFor (256), step);
        out.insert (out.end(), o[channels - 1], o[channels - 1] + n);
    }
    return out;
}

double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (to - from));
}
} // namespace

TEST (StreamingResampler, ImpulsesLandWhereTheStepPutsThem)
{
    // Output j sits at input time j * step: an impulse at input i peaks at output i / step,
    // with no shift and no drift over ten seconds.
    std::vector<float> input (10 * 48000, 0.0f);
    for (size_t i = 12000; i < input.size(); i += 12000)
        input[i] = 1.0f;
    for (double step : { 0.5, 0.96875, 1.0, 1.37, 2.0 })
    {
        SCOPED_TRACE (step);
        const auto out = resample (input, step);
        for (size_t i = 12000; i + 12000 < input.size(); i += 12000)
        {
            const double want = (double) i / step;
            size_t best = (size_t) want - 8;
            for (size_t j = best; j <= (size_t) want + 8; ++j)
                if (out[j] > out[best])
                    best = j;
            EXPECT_LE (std::abs ((double) best - want), 0.5) << "impulse at " << i;
        }
    }
}

TEST (StreamingResampler, PassesTheBandAndKeepsAliasesOut)
{
    struct Case
    {
        double step, frequency;
        bool passes;   // below the output's band edge: kept at unity; above: removed
    };
    const Case cases[] = {
        { 1.0, 1000.0, true },
        { 0.75, 15000.0, true },
        { 1.5, 10000.0, true },     // becomes 15 kHz
        { 1.5, 20000.0, false },    // would fold back to 18 kHz
        { 2.0, 14000.0, false },    // would fold back to 20 kHz
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.frequency);
        std::vector<float> input (2 * 48000);
        for (size_t i = 0; i < input.size(); ++i)
            input[i] = 0.5f * (float) std::sin (2.0 * M_PI * c.frequency * (double) i / 48000.0);
        const auto out = resample (input, c.step);
        const double level = rms (out, 4000, out.size() - 4000) / (0.5 / std::sqrt (2.0));
        if (c.passes)
            EXPECT_NEAR (20.0 * std::log10 (level), 0.0, 0.1);
        else
            EXPECT_LT (20.0 * std::log10 (level), -60.0);
    }
}

TEST (StreamingResampler, ResetStartsFromSilence)
{
    StreamingResampler r;
    r.prepare (2, 256);
    std::vector<float> loud (256, 0.9f), out0 (1024), out1 (1024);
    const float* in[2] = { loud.data(), loud.data() };
    float* o[2] = { out0.data(), out1.data() };
    r.process (in, 256, o, 1024, 1.0);
    r.reset();
    std::vector<float> quiet (256, 0.0f);
    const float* q[2] = { quiet.data(), quiet.data() };
    const int n = r.process (q, 256, o, 1024, 1.0);
    ASSERT_GT (n, 0);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ (out0[(size_t) i], 0.0f);
}

TEST (StreamingResampler, AToneComesOutCleanAtEveryStep)
{
    // Output j of a tone sits at input time j * step, so it must match the tone drawn there; what
    // differs is the filter's error, far below anything heard. Steps near 1 as key lock sets them,
    // and raised by up to the largest transposition, which narrows the band.
    for (const double step : { 0.5, 0.9259, 0.96, 1.0, 1.04, 1.3, 1.5, 2.0 })
      for (const int channels : { 1, 2 })
    {
        SCOPED_TRACE (juce::String (step) + " on " + juce::String (channels));
        const double frequency = 3000.0 / step;
        std::vector<float> input (2 * 48000);
        for (size_t i = 0; i < input.size(); ++i)
            input[i] = 0.5f * (float) std::sin (2.0 * M_PI * frequency * (double) i / 48000.0);
        const auto out = resample (input, step, channels);
        double error = 0.0, signal = 0.0;
        int compared = 0;
        for (size_t j = 4000; j + 4000 < out.size(); ++j, ++compared)
        {
            const double want = 0.5 * std::sin (2.0 * M_PI * frequency * (double) j * step / 48000.0);
            error += (out[j] - want) * (out[j] - want);
            signal += want * want;
        }
        ASSERT_GT (compared, 10000);
        EXPECT_LT (10.0 * std::log10 (error / signal), -70.0);
    }
}
