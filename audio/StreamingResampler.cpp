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
    // A row of the phase table is padded to a whole number of vectors; its zero taps read a
    // little past the history's end.
    capacity = 2 * margin + juce::jmax (1, maxInputBlock) + 4 + 8;
    history.setSize (channels, capacity, false, true);
    coefficients.allocate ((size_t) (2 * margin), true);
    phaseTable.allocate ((size_t) ((phases + 1) * strideFor (halfTapsFor (rolloff / maxTableStep))), true);
    buildPhases (rolloff);
    reset();
}

void StreamingResampler::buildPhases (double cutoff)
{
    // Row p holds the taps for a read position p / phases past a sample, normalised so that
    // DC passes at exactly 1, as processDirect() works them out.
    tableHalfTaps = halfTapsFor (cutoff);
    tableStride = strideFor (tableHalfTaps);
    const int taps = 2 * tableHalfTaps;
    const float* table = kernelTable().data();
    constexpr int tableEnd = zeroCrossings * oversampling;
    const double scale = cutoff * oversampling;
    for (int p = 0; p <= phases; ++p)
    {
        float* row = phaseTable.getData() + p * tableStride;
        const double frac = (double) p / phases;
        double sum = 0.0;
        for (int m = 0; m < tableStride; ++m)
        {
            float h = 0.0f;
            if (m < taps)
            {
                const double x = std::abs ((double) (m - tableHalfTaps + 1) * scale - frac * scale);
                const int i = (int) x;
                if (i < tableEnd)
                    h = (float) (table[i] + (x - i) * (table[i + 1] - table[i]));
            }
            row[m] = h;
            sum += h;
        }
        const auto gain = (float) (sum != 0.0 ? 1.0 / sum : 0.0);
        for (int m = 0; m < taps; ++m)
            row[m] *= gain;
    }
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
    numInputs = juce::jlimit (0, capacity - length, numInputs);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::copy (history.getWritePointer (c, length), inputs[c], numInputs);
    length += numInputs;

    int produced = 0;
    if (step <= maxTableStep)
    {
        produced = channels == 2 ? processFromTable<2> (outputs, maxOutputs, step)
                 : channels == 1 ? processFromTable<1> (outputs, maxOutputs, step)
                                 : processDirect (outputs, maxOutputs, step);
    }
    else
    {
        produced = processDirect (outputs, maxOutputs, step);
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

int StreamingResampler::processDirect (float* const* outputs, int maxOutputs, double step) noexcept
{
    const double cutoff = rolloff / juce::jmax (1.0, step);
    const int halfTaps = halfTapsFor (cutoff);
    const int taps = 2 * halfTaps;
    const float* table = kernelTable().data();
    constexpr int tableEnd = zeroCrossings * oversampling;
    const double scale = cutoff * oversampling;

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

    return produced;
}

template <int numChannels>
int StreamingResampler::processFromTable (float* const* outputs, int maxOutputs, double step) noexcept
{
    constexpr int lanes = 8;
    const int halfTaps = tableHalfTaps;
    int produced = 0;
    while (produced < maxOutputs)
    {
        const int centre = (int) position;
        if (centre + halfTaps >= length)
            break;
        const int first = centre - halfTaps + 1;
        float* out[(size_t) numChannels];
        for (int c = 0; c < numChannels; ++c)
            out[c] = outputs[c] + produced;

        if (step == 1.0 && position == (double) centre)
        {
            // Read on the samples themselves: the stream passes as it is.
            for (int c = 0; c < numChannels; ++c)
                *out[c] = history.getReadPointer (c)[centre];
        }
        else
        {
            // Between the rows of the two phases that enclose the read position.
            const double where = (position - centre) * phases;
            const int row = juce::jmin ((int) where, phases - 1);
            const auto t = (float) (where - row);
            const float* below = phaseTable.getData() + row * tableStride;
            const float* above = below + tableStride;
            for (int c = 0; c < numChannels; ++c)
            {
                const float* x = history.getReadPointer (c, first);
                float lo[lanes] {}, hi[lanes] {};
                for (int m = 0; m < tableStride; m += lanes)
                    for (int k = 0; k < lanes; ++k)
                    {
                        lo[k] += x[m + k] * below[m + k];
                        hi[k] += x[m + k] * above[m + k];
                    }
                float a = 0.0f, b = 0.0f;
                for (int k = 0; k < lanes; ++k)
                    a += lo[k], b += hi[k];
                *out[c] = a + t * (b - a);
            }
        }

        position += step;
        ++produced;
    }
    return produced;
}
