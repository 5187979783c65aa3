#include "audio/StreamingResampler.h"

#include "core/Bessel.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// The kernel: a sinc with this many zero crossings either side, Kaiser-windowed, sampled
// this finely between crossings. 16 crossings and beta 8 give about 80 dB of stop band with
// a transition two fifths of the band wide, at half the cost of twice the crossings: key lock
// runs one per deck, and Rubber Band behind it leaves more than that in its output anyway;
// rolloff puts the cut-off just below Nyquist.
constexpr int zeroCrossings = 16;
constexpr int oversampling = 512;
constexpr double kaiserBeta = 8.0;
constexpr double rolloff = 0.94;

const std::vector<float>& kernelTable()
{
    static const std::vector<float> table = []
    {
        const int size = zeroCrossings * oversampling;
        std::vector<float> t ((size_t) size + 2, 0.0f);
        const double norm = besselI0 (kaiserBeta);
        for (int i = 0; i < size; ++i)
        {
            const double x = (double) i / oversampling;
            const double r = x / zeroCrossings;
            const double window = besselI0 (kaiserBeta * std::sqrt (1.0 - r * r)) / norm;
            const double sinc = i == 0 ? 1.0 : std::sin (juce::MathConstants<double>::pi * x) / (juce::MathConstants<double>::pi * x);
            t[(size_t) i] = (float) (sinc * window);
        }
        return t;
    }();
    return table;
}
} // namespace

int StreamingResampler::halfTapsFor (double cutoff) const noexcept
{
    return (int) std::ceil (zeroCrossings / cutoff);
}

void StreamingResampler::prepare (int numChannels, int maxInputBlock)
{
    kernelTable();   // built here, never first on the audio thread

    channels = juce::jmax (1, numChannels);
    margin = halfTapsFor (rolloff / maxStep) + 1;
    capacity = 2 * margin + juce::jmax (1, maxInputBlock) + 4;
    history.setSize (channels, capacity, false, true);
    coefficients.allocate ((size_t) (2 * margin), true);
    reset();
}

void StreamingResampler::reset() noexcept
{
    history.clear();
    length = margin;
    position = (double) margin;
}

int StreamingResampler::process (const float* const* inputs, int numInputs, float* const* outputs, int maxOutputs, double step) noexcept
{
    if (channels == 0)
        return 0;

    step = juce::jlimit (minStep, maxStep, step);
    const double cutoff = rolloff / juce::jmax (1.0, step);
    const int halfTaps = halfTapsFor (cutoff);
    const int taps = 2 * halfTaps;
    const float* table = kernelTable().data();
    constexpr int tableEnd = zeroCrossings * oversampling;
    const double scale = cutoff * oversampling;

    numInputs = juce::jlimit (0, capacity - length, numInputs);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::copy (history.getWritePointer (c, length), inputs[c], numInputs);
    length += numInputs;

    int produced = 0;
    while (produced < maxOutputs)
    {
        const int centre = (int) position;
        if (centre + halfTaps >= length)
            break;
        const double frac = position - centre;

        // Tap m reads history[first + m], at distance (m - halfTaps + 1 - frac) from the
        // read position; the weights are normalised so that DC passes at exactly 1.
        float sum = 0.0f;
        const auto fracScaled = (float) (frac * scale), tapScale = (float) scale;
        for (int m = 0; m < taps; ++m)
        {
            const float x = std::abs ((float) (m - halfTaps + 1) * tapScale - fracScaled);
            const int i = (int) x;
            float h = 0.0f;
            if (i < tableEnd)
            {
                const float t = x - (float) i;
                h = table[i] + t * (table[i + 1] - table[i]);
            }
            coefficients[m] = h;
            sum += h;
        }
        const float gain = sum != 0.0f ? 1.0f / sum : 0.0f;

        const int first = centre - halfTaps + 1;
        for (int c = 0; c < channels; ++c)
        {
            const float* x = history.getReadPointer (c, first);
            float acc = 0.0f;
            for (int m = 0; m < taps; ++m)
                acc += x[m] * coefficients[m];
            outputs[c][produced] = acc * gain;
        }

        position += step;
        ++produced;
    }

    // Keep only what later outputs can still reach. The read position never runs past
    // the input by more than a step, and the margin is wider than any step.
    const int keepFrom = juce::jmin ((int) position - margin, length);
    if (keepFrom > 0)
    {
        length -= keepFrom;
        for (int c = 0; c < channels; ++c)
        {
            float* h = history.getWritePointer (c);
            std::memmove (h, h + keepFrom, sizeof (float) * (size_t) length);
        }
        position -= keepFrom;
    }
    return produced;
}
