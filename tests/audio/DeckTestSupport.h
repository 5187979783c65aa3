#pragma once

#include "audio/Deck.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace decktest
{
/** A decoded track made in memory: sample(channel, frame) for each frame. */
inline std::shared_ptr<LoadedTrack> makeTrack (int frames, double rate, const std::function<float (int, int)>& sample)
{
    auto t = std::make_shared<LoadedTrack>();
    t->buffer.setSize (2, frames);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            t->buffer.setSample (ch, i, sample (ch, i));
    t->sampleRate = rate;
    t->lengthSamples = frames;
    t->lengthSeconds = frames / rate;
    t->title = "test";
    return t;
}

/** A track whose left channel rises by 1e-5 per frame: its value names its position. */
inline std::shared_ptr<LoadedTrack> rampTrack (int frames, double rate = 44100.0)
{
    return makeTrack (frames, rate, [] (int ch, int i) { return (float) i * 1.0e-5f * (ch == 0 ? 1.0f : -1.0f); });
}

/** The frequency of a tone from its upward zero crossings (interpolated) within
    [from, to) samples; a crossing counts only after the signal went below a tenth of its
    peak, so that ripple around zero is not taken for a period. */
inline double measureFrequency (const std::vector<float>& x, double rate, int from, int to)
{
    to = std::min (to, (int) x.size());
    from = std::max (from, 1);
    float peak = 0.0f;
    for (int i = from; i < to; ++i)
        peak = std::max (peak, std::abs (x[(size_t) i]));
    const float h = 0.1f * peak;

    double first = -1.0, last = -1.0;
    int crossings = 0;
    bool armed = false;
    for (int i = from; i < to; ++i)
    {
        const float a = x[(size_t) i - 1], b = x[(size_t) i];
        if (b < -h)
            armed = true;
        if (armed && a < 0.0f && b >= 0.0f)
        {
            const double t = (i - 1) + a / (a - b);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
            armed = false;
        }
    }
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

/** Renders blocks of a deck and keeps what came out. */
struct Renderer
{
    Deck& deck;
    int blockSize = 256;
    std::vector<float> left, right;

    explicit Renderer (Deck& d, int block = 256) : deck (d), blockSize (block), left ((size_t) block), right ((size_t) block) {}

    void block() { deck.renderNextBlock (left.data(), right.data(), blockSize); }

    void blocks (int count)
    {
        for (int i = 0; i < count; ++i)
            block();
    }

    /** Renders about the given seconds of device time, appending the output to `out`. */
    void seconds (double s, double deviceRate, std::vector<float>* outLeft = nullptr, std::vector<float>* outRight = nullptr)
    {
        const int count = (int) std::ceil (s * deviceRate / blockSize);
        for (int i = 0; i < count; ++i)
        {
            block();
            if (outLeft != nullptr)
                outLeft->insert (outLeft->end(), left.begin(), left.end());
            if (outRight != nullptr)
                outRight->insert (outRight->end(), right.begin(), right.end());
        }
    }

    float peak() const
    {
        float p = 0.0f;
        for (size_t i = 0; i < left.size(); ++i)
            p = std::max ({ p, std::abs (left[i]), std::abs (right[i]) });
        return p;
    }
};
} // namespace decktest
