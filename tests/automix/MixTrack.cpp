#include "MixTrack.h"

#include <algorithm>
#include <cmath>

namespace mixtrack
{
namespace
{
constexpr double twoPi = 6.283185307179586;

double noteHz (double midi) { return 440.0 * std::pow (2.0, (midi - 69.0) / 12.0); }

double nearest (const std::vector<double>& times, double t)
{
    double best = 1.0e9;
    for (const double x : times)
        best = std::min (best, std::abs (x - t));
    return best;
}

/** -9 dBFS. */
constexpr float peakLevel = 0.35481339f;
} // namespace

juce::String Spec::keyText() const
{
    static const char* names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return juce::String (names[((keyRoot % 12) + 12) % 12]) + (minor ? "m" : "");
}

juce::AudioBuffer<float> render (const Spec& spec, Parts* parts)
{
    const double rate = spec.sampleRate;
    const int n = (int) std::ceil (spec.lengthSec() * rate);
    std::vector<float> drums ((size_t) n, 0.0f), bass ((size_t) n, 0.0f), pad ((size_t) n, 0.0f);

    const double bar = spec.barSec(), beat = bar / 4.0;
    const int introEnd = spec.introBars, bodyEnd = introEnd + spec.bodyBars, breakEnd = bodyEnd + spec.breakdownBars,
              secondEnd = breakEnd + spec.secondBodyBars, total = spec.totalBars();
    const auto barOf = [&] (double t) { return (int) std::floor ((t - spec.firstBeatSec) / bar); };

    // The pad: the key's triad around middle C, steady from the first beat to the end.
    const int third = spec.minor ? 3 : 4;
    const double chord[] = { noteHz (60 + spec.keyRoot), noteHz (60 + spec.keyRoot + third), noteHz (60 + spec.keyRoot + 7) };
    const double bassHz = noteHz (36 + spec.keyRoot);
    const double end = spec.firstBeatSec + total * bar;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        if (t < spec.firstBeatSec || t >= end)
            continue;
        const double fade = std::min ({ 1.0, (t - spec.firstBeatSec) / 0.05, (end - t) / 0.05 });
        double v = 0.0;
        for (const double f : chord)
            v += std::sin (twoPi * f * t);
        pad[(size_t) i] = (float) (0.14 * fade * v);

        // The bass is struck on every downbeat of the bodies and dies away over the bar.
        const int b = barOf (t);
        if ((b >= introEnd && b < bodyEnd) || (b >= breakEnd && b < secondEnd))
        {
            const double inBar = t - (spec.firstBeatSec + b * bar);
            double env = std::min (1.0, inBar / 0.005) * (0.45 + 0.55 * std::exp (-inBar * 2.5));
            if (spec.bassFadesOut)
                env *= std::min (1.0, (bar - inBar) / 0.005);
            bass[(size_t) i] = (float) (0.5 * env * std::sin (twoPi * bassHz * t));
        }
    }

    // A burst of 40 ms on every beat outside the breakdown.
    for (int k = 0; k < total * 4; ++k)
    {
        const int b = k / 4;
        if ((b >= bodyEnd && b < breakEnd) || (b < introEnd && ! spec.introBursts))
            continue;
        const double t0 = spec.firstBeatSec + k * beat;
        const double hz = k % 4 == 0 ? spec.downbeatHz : spec.beatHz;
        const double gain = k % 4 == 0 ? 0.7 : 0.55;
        const int from = (int) std::ceil (t0 * rate), to = std::min (n, (int) std::ceil ((t0 + 0.04) * rate));
        for (int i = from; i < to; ++i)
        {
            const double u = i / rate - t0;
            const double env = std::min (1.0, u / 0.001) * std::exp (-u / 0.012);
            drums[(size_t) i] += (float) (gain * env * std::sin (twoPi * hz * u));
        }
    }

    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = std::max (peak, std::abs (drums[(size_t) i] + bass[(size_t) i] + pad[(size_t) i]));
    const float scale = peak > 0.0f ? peakLevel / peak : 1.0f;

    juce::AudioBuffer<float> out (2, n);
    for (int i = 0; i < n; ++i)
    {
        const float v = scale * (drums[(size_t) i] + bass[(size_t) i] + pad[(size_t) i]);
        out.setSample (0, i, v);
        out.setSample (1, i, v);
    }
    if (parts != nullptr)
    {
        const auto stereo = [n, scale] (const std::vector<float>& mono)
        {
            juce::AudioBuffer<float> b (2, n);
            for (int i = 0; i < n; ++i)
                b.setSample (0, i, scale * mono[(size_t) i]), b.setSample (1, i, scale * mono[(size_t) i]);
            return b;
        };
        parts->vocals.setSize (2, n);
        parts->vocals.clear();
        parts->drums = stereo (drums);
        parts->bass = stereo (bass);
        parts->other = stereo (pad);
    }
    return out;
}

juce::AudioBuffer<float> stemsOf (const Parts& parts)
{
    const int n = parts.drums.getNumSamples();
    juce::AudioBuffer<float> stems (8, n);
    const juce::AudioBuffer<float>* order[] = { &parts.vocals, &parts.drums, &parts.bass, &parts.other };
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 2; ++c)
            stems.copyFrom (2 * k + c, 0, *order[k], c, 0, n);
    return stems;
}

std::vector<double> burstOnsets (const std::vector<float>& samples, double sampleRate, double hz, size_t from, size_t to,
                                 std::vector<double>* peaks)
{
    // A burst that started before `from` is found where it starts and left out: cut at the
    // range's start it would look like one starting there.
    const auto preRoll = std::min (from, (size_t) (0.06 * sampleRate));
    const double firstSec = (double) from / sampleRate;
    from -= preRoll;
    to = std::min (to, samples.size());
    if (from >= to)
        return {};
    const size_t n = to - from;
    std::vector<double> re (n), im (n);
    for (size_t i = 0; i < n; ++i)
    {
        const double phase = twoPi * hz * (double) (from + i) / sampleRate;
        re[i] = samples[from + i] * std::cos (phase);
        im[i] = -samples[from + i] * std::sin (phase);
    }
    // Four 2 ms moving averages: 53 dB down at 700 Hz, the closest tones of two tracks'
    // bursts. With two the louder track's burst leaked 27 dB down into the other's tone, and
    // as the outgoing track faded its bursts seemed to drift by up to 7 ms.
    const auto smooth = [n] (std::vector<double>& v, size_t width)
    {
        std::vector<double> out (n, 0.0);
        double sum = 0.0;
        for (size_t i = 0; i < n; ++i)
        {
            sum += v[i];
            if (i >= width)
                sum -= v[i - width];
            out[i] = sum / (double) width;
        }
        v.swap (out);
    };
    const auto width = (size_t) std::max (1.0, std::round (0.002 * sampleRate));
    for (auto* v : { &re, &im })
        for (int stage = 0; stage < 4; ++stage)
            smooth (*v, width);
    std::vector<double> envelope (n);
    double loudest = 0.0;
    for (size_t i = 0; i < n; ++i)
        loudest = std::max (loudest, envelope[i] = std::hypot (re[i], im[i]));

    std::vector<double> onsets;
    const auto reach = (size_t) (0.06 * sampleRate);
    for (size_t i = 0; i < n;)
    {
        if (envelope[i] < 0.1 * loudest)
        {
            ++i;
            continue;
        }
        // A burst: its peak is the largest value of the next 60 ms.
        const auto peak = (size_t) (std::max_element (envelope.begin() + (long) i, envelope.begin() + (long) std::min (n, i + reach))
                                    - envelope.begin());
        const double half = 0.5 * envelope[peak];
        size_t k = peak;
        while (k > 0 && envelope[k - 1] >= half)
            --k;
        const double below = k > 0 ? envelope[k - 1] : 0.0;
        const double fraction = envelope[k] > below ? (half - below) / (envelope[k] - below) : 0.0;
        const double onset = ((double) (from + k) - 1.0 + fraction) / sampleRate;
        if (onset >= firstSec)
        {
            onsets.push_back (onset);
            if (peaks != nullptr)
                peaks->push_back (envelope[peak]);
        }
        i = peak + reach;
    }
    return onsets;
}

BeatOffsets beatOffsets (const std::vector<float>& rec, double rate, const Spec& out, const Spec& in,
                         size_t from, size_t to)
{
    // Matched by octaves, a track at half the other's tempo plays bars twice as long: its
    // downbeats fall on the other's downbeats, but so does its third beat. The bursts are
    // therefore taken from the track with the longer bars: its downbeats must meet downbeats,
    // its other beats any burst.
    const bool inLonger = std::log2 (out.bpm / in.bpm) > -0.5;
    const auto& longer = inLonger ? in : out;
    const auto& shorter = inLonger ? out : in;
    const auto onsets = [&] (double hz) { return burstOnsets (rec, rate, hz, from, to); };
    const auto otherBeats = onsets (shorter.beatHz), otherDownbeats = onsets (shorter.downbeatHz);
    BeatOffsets r;
    for (const bool downbeat : { false, true })
        for (const double t : onsets (downbeat ? longer.downbeatHz : longer.beatHz))
        {
            const double anyBurst = std::min (nearest (otherBeats, t), nearest (otherDownbeats, t));
            if (anyBurst > 0.1)
                continue; // the other track is not heard here
            const double d = downbeat ? nearest (otherDownbeats, t) : anyBurst;
            if (d >= r.worst)
                r.worstAt = t;
            r.worst = std::max (r.worst, d);
            r.sum += d;
            ++r.pairs;
            r.within5ms += d <= 0.005 ? 1 : 0;
            if (d > 0.005)
                r.farApart.push_back (t);
        }
    return r;
}

std::vector<double> windowLevelsDb (const std::vector<float>& samples, double sampleRate)
{
    const auto window = (size_t) (0.02 * sampleRate);
    std::vector<double> levels;
    for (size_t start = 0; start + window <= samples.size(); start += window)
    {
        double sum = 0.0;
        for (size_t i = start; i < start + window; ++i)
            sum += (double) samples[i] * samples[i];
        levels.push_back (10.0 * std::log10 (sum / (double) window + 1e-20));
    }
    return levels;
}

double roughness (const std::vector<float>& x, size_t from, size_t to, size_t* where)
{
    double worst = 0.0;
    for (size_t i = std::max<size_t> (from, 3); i < std::min (to, x.size()); ++i)
        if (const double r = std::abs ((double) x[i] - 3.0 * x[i - 1] + 3.0 * x[i - 2] - x[i - 3]); r > worst)
        {
            worst = r;
            if (where != nullptr)
                *where = i;
        }
    return worst;
}
} // namespace mixtrack
