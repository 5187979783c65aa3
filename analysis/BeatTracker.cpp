#include "analysis/BeatTracker.h"
#include "analysis/BeatTrackerDetail.h"
#include "analysis/BulkAllocator.h"
#include "analysis/LibrosaBeatTracker.h"
#include "analysis/FastMath.h"
#include "analysis/Lanes.h"
#include "analysis/RealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <numeric>
#include <optional>

BeatTracker::Onset::~Onset() = default;

namespace beattracker
{
namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// Long loops poll the cancel check only every so many iterations: a std::function call per
// frame would cost more than the frame's own arithmetic in the cheaper loops.
constexpr int cancelPollInterval = 1024;

// Where an attack lies relative to the onset record's frame k, in samples: the log-spectral
// flux of a 2048-sample window rises while the attack is still in the window's leading half
// and peaks one hop before the attack reaches the window centre (sample 256 k + 1024). The
// record's times carry that hop, so that its peaks, the beats followed on them and the grid
// fitted through those sit on the attacks.
constexpr double onsetLead = 1024.0 + 256.0;

bool cancelled (const BeatTracker::CancelCheck& shouldCancel)
{
    return shouldCancel && shouldCancel();
}

/** A per-frame curve of the onset record read at a time, linearly interpolated; 0 outside. */
double valueAt (const std::vector<float>& curve, const std::vector<float>& times, double t)
{
    if (times.size() < 2 || curve.size() < 2)
        return 0.0;
    const double pos = (t - (double) times[0]) / ((double) times[1] - (double) times[0]);
    const double i = std::floor (pos);
    if (! (i >= 0.0 && i < (double) curve.size() - 1.0))
        return 0.0;
    const auto k = (std::size_t) i;
    const double f = pos - i;
    return (double) curve[k] * (1.0 - f) + (double) curve[k + 1] * f;
}

/** Copies `length` samples starting at `start` (may lie outside the signal) into dest,
    reflecting at both ends without repeating the edge samples, as a padded copy would:
    index -j reads x[j], index n - 1 + j reads x[n - 1 - j]. Saves copying a whole track to
    pad a few thousand samples. */
void reflectedSlice (const float* x, long long n, long long start, int length, float* dest)
{
    if (start >= 0 && start + length <= n)
    {
        std::copy (x + start, x + start + length, dest);
        return;
    }
    for (int i = 0; i < length; ++i)
    {
        long long idx = start + i;
        if (idx < 0)
            idx = -idx;
        if (idx >= n)
            idx = 2 * n - 2 - idx;
        dest[i] = idx >= 0 && idx < n ? x[idx] : 0.0f;
    }
}

double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}
} // namespace

double percentile (std::vector<float> values, double q)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    const double pos = q * (double) (n - 1);
    const auto i = (std::size_t) std::max (0.0, std::floor (pos));
    const double f = pos - (double) i;
    return (double) values[std::min (i, n - 1)] * (1.0 - f) + (double) values[std::min (n - 1, i + 1)] * f;
}

std::vector<float> adaptiveNovelty (const std::vector<float>& x, int halfWindow)
{
    const auto n = x.size();
    if (n == 0)
        return {};

    std::vector<float> s (n);
    double running = 0.0;
    for (std::size_t j = 0; j < n; ++j)
    {
        running += (double) x[j];
        if (j >= 3)
            running -= (double) x[j - 3];
        s[j] = (float) (running / (double) std::min<std::size_t> (j + 1, 3));
    }

    std::vector<double> cum (n + 1, 0.0);
    for (std::size_t j = 0; j < n; ++j)
        cum[j + 1] = cum[j] + (double) s[j];

    std::vector<float> out (n);
    const auto h = (std::ptrdiff_t) halfWindow;
    for (std::size_t k = 0; k < n; ++k)
    {
        const auto a = (std::size_t) std::max<std::ptrdiff_t> (0, (std::ptrdiff_t) k - h);
        const auto b = (std::size_t) std::min<std::ptrdiff_t> ((std::ptrdiff_t) n, (std::ptrdiff_t) k + h + 1);
        const double mean = (cum[b] - cum[a]) / (double) (b - a);
        const double v = (double) s[k] - 1.12 * mean;
        out[k] = v > 0.0 ? (float) v : 0.0f;
    }

    // Long curves take the scale from a subsample so that an hour-long track does not sort
    // a quarter of a million values.
    const std::size_t step = n >= 40000 ? n / 20000 : 1;
    std::vector<float> sampled;
    sampled.reserve (n / step + 1);
    for (std::size_t k = 0; k < n; k += step)
        sampled.push_back (out[k]);
    double p = percentile (std::move (sampled), 0.97);
    if (p <= 0.0)
        p = 1.0;

    for (auto& v : out)
        v = (float) std::clamp ((double) v / p, 0.0, 4.0);
    return out;
}

std::vector<int> peakPick (const std::vector<float>& x, int preMax, int postMax, int preAvg, int postAvg, float delta, int wait)
{
    std::vector<int> peaks;
    const int n = (int) x.size();
    int last = -1;
    bool havePeak = false;
    for (int k = 0; k < n; ++k)
    {
        // A silent frame is no onset, although a flat run of zeros passes both tests below;
        // taken as a peak it would hide every real onset of the next `wait` frames.
        if (! (x[(size_t) k] > 0.0f))
            continue;
        const int maxFrom = std::max (0, k - preMax), maxTo = std::min (n - 1, k + postMax);
        float m = x[(size_t) maxFrom];
        for (int i = maxFrom + 1; i <= maxTo; ++i)
            m = std::max (m, x[(size_t) i]);
        if (m > x[(size_t) k])
            continue;

        const int avgFrom = std::max (0, k - preAvg), avgTo = std::min (n - 1, k + postAvg);
        double sum = 0.0;
        for (int i = avgFrom; i <= avgTo; ++i)
            sum += (double) x[(size_t) i];
        const double a = sum / (double) (avgTo - avgFrom + 1);
        if (a + (double) delta > (double) x[(size_t) k])
            continue;

        if (! havePeak || k - last > wait)
        {
            peaks.push_back (k);
            last = k;
            havePeak = true;
        }
    }
    return peaks;
}

KickBase computeKickBase (const float* samples, int count, double sampleRate, const BeatTracker::CancelCheck& shouldCancel)
{
    KickBase result;
    if (samples == nullptr || count < (int) sampleRate || count < 8192 || ! (sampleRate > 0.0))
        return result;

    constexpr int fftSize = 2048, hop = 256, pad = 1024, bins = fftSize / 2 + 1, mels = 128;
    const int n = count;

    std::vector<float> window (fftSize);
    for (int i = 0; i < fftSize; ++i)
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (twoPi * i / fftSize));

    const int frames = n / hop + 1;
    const double binWidth = sampleRate / fftSize;
    const int lowTop = std::min ((int) std::floor (130.0 / binWidth), bins - 1);

    const auto weights = LibrosaBeatTracker::slaneyMelFilterbank (sampleRate, fftSize, mels, 11025.0);
    std::vector<int> spanFrom (mels, 0), spanTo (mels, -1);
    for (int m = 0; m < mels; ++m)
    {
        const float* row = weights.data() + (size_t) m * bins;
        for (int b = 0; b < bins; ++b)
            if (row[b] != 0.0f)
            {
                if (spanTo[(size_t) m] < 0)
                    spanFrom[(size_t) m] = b;
                spanTo[(size_t) m] = b;
            }
    }

    // Bins above the highest band are read by nothing.
    const int topBin = std::max (0, *std::max_element (spanTo.begin(), spanTo.end()));

    // Frame-major so that the flux reads both frames of a pair from neighbouring memory.
    // This matrix is the tracker's largest allocation: 512 bytes per 256 input samples.
    BulkVector<float> db ((size_t) frames * mels);
    std::vector<float> low ((size_t) frames);
    float maxDb = -std::numeric_limits<float>::infinity();

    RealFft spectrum (11);
    std::vector<float> frame (fftSize), magnitude (bins);
    std::vector<double> power (bins), bandPower (mels);
    for (int f = 0; f < frames; ++f)
    {
        if (f % cancelPollInterval == 0 && cancelled (shouldCancel))
            return {};

        reflectedSlice (samples, n, (long long) f * hop - pad, fftSize, frame.data());
        for (int i = 0; i < fftSize; ++i)
            frame[(size_t) i] *= window[(size_t) i];
        spectrum.magnitudes (frame.data(), magnitude.data());

        double lowSum = 0.0;
        for (int b = 0; b <= lowTop; ++b)
            lowSum += (double) magnitude[(size_t) b];
        low[(size_t) f] = (float) lowSum;

        for (int b = 0; b <= topBin; ++b)
            power[(size_t) b] = (double) magnitude[(size_t) b] * (double) magnitude[(size_t) b];

        for (int m = 0; m < mels; ++m)
        {
            double p = 0.0;
            if (spanTo[(size_t) m] >= 0)
            {
                const float* row = weights.data() + (size_t) m * bins;
                for (int b = spanFrom[(size_t) m]; b <= spanTo[(size_t) m]; ++b)
                    p += (double) row[b] * power[(size_t) b];
            }
            bandPower[(size_t) m] = p > 1e-10 ? p : 1e-10;
        }
        fastmath::log10 (bandPower.data(), bandPower.data(), mels);
        float* out = db.data() + (size_t) f * mels;
        for (int m = 0; m < mels; ++m)
        {
            out[m] = (float) (10.0 * bandPower[(size_t) m]);
            maxDb = std::max (maxDb, out[m]);
        }
    }

    const double ref = (double) maxDb - 80.0;
    std::vector<float> envelope ((size_t) frames, 0.0f);
    std::vector<double> rises (mels);
    for (int i = 0; i + 1 < frames; ++i)
    {
        const int l = i + 5;
        if (l >= frames)
            break;
        const float* a = db.data() + (size_t) i * mels;
        const float* b = a + mels;
        // The mean of the two middle rises. Most bands do not rise at all, so the zeros are
        // counted rather than sorted: only the rising bands need ordering, and only when the
        // middle reaches them.
        int zeros = 0, rising = 0;
        for (int m = 0; m < mels; ++m)
        {
            const double r = std::max (0.0, std::max (ref, (double) b[m]) - std::max (ref, (double) a[m]));
            rises[(size_t) rising] = r; // kept only when it is a rise: written over otherwise
            rising += r > 0.0 ? 1 : 0;
        }
        zeros = mels - rising;
        constexpr int middle = mels / 2; // the ranks middle - 1 and middle, counted from 0
        double lower = 0.0, upper = 0.0;
        if (zeros <= middle)
        {
            const auto begin = rises.begin(), end = rises.begin() + rising;
            const auto at = begin + (middle - zeros);
            std::nth_element (begin, at, end);
            upper = *at;
            if (zeros < middle)
                lower = *std::max_element (begin, at);
        }
        envelope[(size_t) l] = (float) (0.5 * (lower + upper));
    }
    BulkVector<float>().swap (db);

    const double frameRate = sampleRate / hop;
    if (frames < 32 || ! (frameRate > 0.0))
        return result;

    const int wait = std::max (1, (int) std::lround (frameRate * 0.25));
    const auto peaks = peakPick (envelope, 3, 3, 5, 5, 0.0f, wait);
    if (peaks.empty())
        return result;

    std::vector<int> minima { 0 };
    for (int l = 1; l + 1 < frames; ++l)
        if (envelope[(size_t) l] <= envelope[(size_t) l - 1] && envelope[(size_t) l] < envelope[(size_t) l + 1])
            minima.push_back (l);

    result.frames.reserve (peaks.size());
    result.strengths.reserve (peaks.size());
    for (int p : peaks)
    {
        const auto it = std::upper_bound (minima.begin(), minima.end(), p);
        const int minimum = *(it - 1);
        result.frames.push_back (minimum);
        result.strengths.push_back (minimum >= 0 && minimum < frames ? low[(size_t) minimum] : 0.0f);
    }
    result.frameRate = frameRate;
    return result;
}

std::vector<double> gateKicks (const KickBase& kickBase, double quantile)
{
    std::vector<double> times;
    if (kickBase.frames.empty() || ! (kickBase.frameRate > 0.0))
        return times;
    const double threshold = percentile (kickBase.strengths, std::clamp (quantile, 0.0, 0.98));
    for (std::size_t i = 0; i < kickBase.frames.size(); ++i)
        if ((double) kickBase.strengths[i] >= threshold)
            times.push_back ((double) kickBase.frames[i] / kickBase.frameRate);
    return times;
}

std::size_t lowerBound (const std::vector<double>& values, double x)
{
    return (std::size_t) (std::lower_bound (values.begin(), values.end(), x) - values.begin());
}

std::vector<double> followPulse (double start, int direction, const std::vector<double>& times,
                                 const std::vector<double>& strengths, double bpm, double duration)
{
    std::vector<double> beats { start };
    const double nominal = 60.0 / bpm;
    double period = nominal;
    double previous = start;
    const auto steps = (long long) std::ceil (duration / (60.0 / 220.0)) + 32;

    for (long long step = 0; step < steps; ++step)
    {
        period = 0.76 * period + 0.24 * nominal;
        const double expected = previous + direction * period;
        if (expected < 0.0 || expected > duration)
            break;

        const double w = std::min (0.28 * period, 0.16);
        const auto from = lowerBound (times, expected - w), to = lowerBound (times, expected + w);
        double chosen = expected, best = -0.28;
        for (auto i = from; i < to; ++i)
        {
            const double z = (times[i] - expected) / w;
            const double s = strengths[i] - 1.6 * z * z;
            if (s > best)
            {
                best = s;
                chosen = times[i];
            }
        }

        if (step > 0)
        {
            const double d = std::abs (chosen - previous);
            if (d > 0.68 * period && d < 1.32 * period)
                period = 0.16 * d + 0.84 * period;
        }
        beats.push_back (chosen);
        previous = chosen;
    }
    return beats;
}

std::vector<double> trackBeats (const BeatTracker::Onset& onset, double bpm, double duration,
                                const BeatTracker::CancelCheck& shouldCancel)
{
    const auto& env = onset.envelope;
    const int frames = (int) env.size();
    if (frames <= 4 || ! (bpm > 0.0))
        return {};

    const int minDist = std::max (1, (int) std::lround (0.055 * onset.frameRate));
    std::vector<int> peaks;
    for (int j = 2; j <= frames - 3; ++j)
    {
        const float v = env[(size_t) j];
        if (! (v >= 0.055f && v >= env[(size_t) j - 1] && v >= env[(size_t) j + 1]))
            continue;
        if (peaks.empty() || j - peaks.back() >= minDist)
            peaks.push_back (j);
        else if (v > env[(size_t) peaks.back()])
            peaks.back() = j;
    }
    if (peaks.size() <= 3)
        return {};

    std::vector<double> peakTime, peakStrength;
    for (int p : peaks)
    {
        peakTime.push_back ((double) onset.times[(size_t) p]);
        peakStrength.push_back ((double) env[(size_t) p]);
    }
    const auto count = peaks.size();

    std::vector<std::size_t> early;
    const double earlyLimit = std::min (28.0, duration);
    for (std::size_t k = 0; k < count; ++k)
        if (peakTime[k] < earlyLimit)
            early.push_back (k);
    // Equal strengths keep time order, so the earlier of two equal peaks is tried first.
    std::stable_sort (early.begin(), early.end(), [&] (auto a, auto b) { return peakStrength[a] > peakStrength[b]; });
    if (early.size() > 36)
        early.resize (36);

    std::vector<std::size_t> candidates;
    std::vector<bool> used (count, false);
    for (auto k : early)
        if (! used[k])
        {
            used[k] = true;
            candidates.push_back (k);
        }
    const std::size_t step = count > 47 ? count / 24 : 1;
    for (std::size_t k = 0; k < count; k += step)
        if (! used[k])
        {
            used[k] = true;
            candidates.push_back (k);
        }

    const double period = 60.0 / bpm;
    std::vector<double> winner;
    double bestScore = -std::numeric_limits<double>::infinity();
    for (auto c : candidates)
    {
        if (cancelled (shouldCancel))
            return {};

        const auto forward = followPulse (peakTime[c], +1, peakTime, peakStrength, bpm, duration);
        const auto backward = followPulse (peakTime[c], -1, peakTime, peakStrength, bpm, duration);
        std::vector<double> seq (backward.rbegin(), backward.rend() - 1);
        seq.insert (seq.end(), forward.begin(), forward.end());
        const auto n = seq.size();
        if (n <= 3)
            continue;

        double support = 0.0;
        for (double b : seq)
            support += std::min (2.5, valueAt (env, onset.times, b));
        support /= (double) n;

        double drift = 0.0;
        for (std::size_t k = 1; k < n; ++k)
        {
            const double l = std::log ((seq[k] - seq[k - 1]) / period);
            drift += l * l;
        }
        drift = 5.5 * drift / (double) (n - 1);

        const double coverage = 0.8 * (seq.back() - seq.front()) / std::max (1.0, duration);
        const double score = support - drift + coverage;
        if (score > bestScore)
        {
            bestScore = score;
            winner = std::move (seq);
        }
    }
    if (winner.size() < 4)
        return {};

    const auto n = winner.size();
    const double w = std::min (0.2 * period, 0.11);
    std::vector<double> offsets (n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const double b = winner[i];
        double stay = 0.7 * valueAt (env, onset.times, b);
        double chosen = b;
        for (auto k = lowerBound (peakTime, b - w), to = lowerBound (peakTime, b + w); k < to; ++k)
        {
            const double z = (peakTime[k] - b) / w;
            const double s = peakStrength[k] - 1.35 * z * z;
            if (s > stay)
            {
                stay = s;
                chosen = peakTime[k];
            }
        }
        offsets[i] = chosen - b;
    }

    std::vector<double> smoothed (n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const auto from = i >= 2 ? i - 2 : 0, to = std::min (n - 1, i + 2);
        const double shift = median (std::vector<double> (offsets.begin() + (std::ptrdiff_t) from, offsets.begin() + (std::ptrdiff_t) to + 1));
        smoothed[i] = winner[i] + std::clamp (shift, -0.075, 0.075);
    }

    std::vector<double> repaired { smoothed[0] };
    double last = smoothed[0];
    for (std::size_t i = 1; i < n; ++i)
    {
        const double b = smoothed[i];
        if (b - last < 0.55 * period)
            continue;
        while (b - last > 1.55 * period)
        {
            last += period;
            repaired.push_back (last);
        }
        repaired.push_back (b);
        last = b;
    }

    std::vector<double> beats;
    for (double b : repaired)
        if (b >= 0.0 && b <= duration)
            beats.push_back (b);
    return beats;
}

std::vector<int> calculateBeats (const std::vector<float>& curve, double period, const BeatTracker::CancelCheck& shouldCancel)
{
    const int n = (int) curve.size();
    if (n <= 3 || ! (period > 1.0))
        return {};

    const int lo = (int) (-2.0 * period);
    const int hi = (int) std::round (-period / 2.0);
    const int width = hi - lo + 1;
    const double d = std::round (2.0 * period);
    std::vector<double> weight ((size_t) std::max (0, width));
    for (int j = 0; j < width; ++j)
    {
        const double l = 4.0 * std::log ((d - j) / period);
        weight[(size_t) j] = std::exp (-0.5 * l * l);
    }

    std::vector<double> score ((size_t) n);
    std::vector<int> back ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        if (i % (16 * cancelPollInterval) == 0 && cancelled (shouldCancel))
            return {};
        double best = 0.0;
        int bestJ = 0;
        for (int j = std::max (0, -(i + lo)); j < width; ++j)
        {
            const double v = weight[(size_t) j] * score[(size_t) (i + lo + j)];
            if (v > best)
            {
                best = v;
                bestJ = j;
            }
        }
        back[(size_t) i] = i + lo + bestJ;
        score[(size_t) i] = 0.1 * (double) curve[(size_t) i] + 0.9 * best;
    }

    int end = std::max (0, n - (int) period);
    for (int i = end + 1; i < n; ++i)
        if (score[(size_t) i] > score[(size_t) end])
            end = i;

    std::vector<int> beats { end };
    for (int current = end;;)
    {
        const int link = back[(size_t) current];
        if (link == current || link <= 0)
            break;
        beats.push_back (link);
        current = link;
    }
    std::reverse (beats.begin(), beats.end());
    return beats;
}
} // namespace beattracker

using namespace beattracker;

BeatTracker::Onset BeatTracker::computeOnset (const float* samples, int count, double sampleRate, const CancelCheck& shouldCancel)
{
    Onset onset;
    constexpr int fftSize = 2048, hop = 256, half = fftSize / 2;
    if (samples == nullptr || count <= 2815 || ! (sampleRate > 0.0))
        return onset;

    std::vector<float> window (fftSize);
    for (int i = 0; i < fftSize; ++i)
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (twoPi * i / (fftSize - 1)));

    const int frames = (count - fftSize) / hop + 1;
    const double binWidth = sampleRate / fftSize;
    const int lo = std::max (1, (int) std::floor (35.0 / binWidth));
    const int split = (int) std::floor (180.0 / binWidth);
    const int midTop = (int) std::floor (800.0 / binWidth);
    const int hi = std::min ((int) std::floor (8000.0 / binWidth), half - 1);

    std::vector<float> lowCurve ((size_t) frames), midCurve ((size_t) frames), highCurve ((size_t) frames), combined ((size_t) frames);
    std::vector<double> previous (half + 1, 0.0), rises (half + 1, 0.0);
    RealFft spectrum (11);
    std::vector<float> frame (fftSize), buffer (half + 1), logs (half + 1);

    for (int k = 0; k < frames; ++k)
    {
        if (k % cancelPollInterval == 0 && cancelled (shouldCancel))
            return {};
        if (hi < lo)
            continue;

        const float* src = samples + (size_t) k * hop;
        for (int i = 0; i < fftSize; ++i)
            frame[(size_t) i] = src[i] * window[(size_t) i];
        spectrum.magnitudes (frame.data(), buffer.data());
        fastmath::log1p (buffer.data() + lo, logs.data() + lo, hi - lo + 1);

        // The rises two bins at a time (the root and the division are most of the work), then
        // the sums in bin order.
        int b = lo;
        for (; b + 1 <= hi; b += 2)
        {
            const lanes::Doubles l { (double) logs[(size_t) b], (double) logs[(size_t) b + 1] };
            const auto prev = lanes::load (previous.data() + b);
            const auto rise = l - prev;
            const lanes::Doubles zero {};
            lanes::store (rises.data() + b, (rise > zero ? rise : zero) / lanes::squareRoot (prev + 0.04));
            lanes::store (previous.data() + b, l);
        }
        for (; b <= hi; ++b)
        {
            const double l = (double) logs[(size_t) b];
            const double prev = previous[(size_t) b];
            rises[(size_t) b] = std::max (0.0, l - prev) / std::sqrt (prev + 0.04);
            previous[(size_t) b] = l;
        }

        double total = 0.0, low = 0.0, mid = 0.0, high = 0.0;
        for (b = lo; b <= hi; ++b)
            total += rises[(size_t) b];
        for (b = lo; b <= std::min (split, hi); ++b)
            low += 1.35 * rises[(size_t) b];
        for (b = std::max (lo, split + 1); b <= std::min (midTop, hi); ++b)
            mid += rises[(size_t) b];
        for (b = std::max (lo, midTop + 1); b <= hi; ++b)
            high += 0.72 * rises[(size_t) b];
        lowCurve[(size_t) k] = (float) low;
        midCurve[(size_t) k] = (float) mid;
        highCurve[(size_t) k] = (float) high;
        combined[(size_t) k] = (float) (0.75 * low + total + 0.35 * mid + 0.12 * high);
    }

    onset.frameRate = sampleRate / hop;
    const int halfWindow = std::max (8, (int) std::lround (onset.frameRate * 0.45));
    onset.lowNovelty = adaptiveNovelty (lowCurve, halfWindow);
    onset.midNovelty = adaptiveNovelty (midCurve, halfWindow);
    onset.highNovelty = adaptiveNovelty (highCurve, halfWindow);
    const auto comb = adaptiveNovelty (combined, halfWindow);

    onset.envelope.resize ((size_t) frames);
    onset.times.resize ((size_t) frames);
    for (std::size_t k = 0; k < (size_t) frames; ++k)
    {
        const double e = 0.48 * comb[k] + 0.30 * onset.lowNovelty[k] + 0.14 * onset.midNovelty[k] + 0.08 * onset.highNovelty[k];
        onset.envelope[k] = (float) std::clamp (e, 0.0, 4.0);
        onset.times[k] = (float) ((256.0 * (double) k + onsetLead) / sampleRate);
    }
    return onset;
}

std::vector<double> BeatTracker::detectKickTransients (const float* samples, int count, double sampleRate, double quantile)
{
    return gateKicks (computeKickBase (samples, count, sampleRate), quantile);
}

namespace
{
constexpr double lowBandFrameRate = 86.1328125; // 22050 / 256

bool diagnosticsOn()
{
    return std::getenv ("KAVRO_SNAP_DBG") != nullptr;
}

BeatTracker::Result failure (const char* text)
{
    BeatTracker::Result r;
    r.error = juce::String::fromUTF8 (text);
    return r;
}

double foldInto (double bpm, double minBpm, double maxBpm)
{
    if (! (bpm > 0.0) || ! std::isfinite (bpm))
        return bpm;
    while (bpm < minBpm - 1e-9)
        bpm *= 2.0;
    while (bpm > maxBpm + 1e-9)
        bpm *= 0.5;
    return bpm;
}

/** Length of the mean unit vector of the times' phases within a beat at the tempo. */
double concentration (const std::vector<double>& times, double bpm)
{
    if (times.empty() || ! (bpm > 0.0))
        return 0.0;
    const double period = 60.0 / bpm;
    double c = 0.0, s = 0.0;
    for (double t : times)
    {
        const double theta = twoPi * std::fmod (t, period) / period;
        c += std::cos (theta);
        s += std::sin (theta);
    }
    return std::sqrt (c * c + s * s) / (double) times.size();
}

struct TempoScan
{
    double best = 0.0, concentration = -1.0;
};

/** The tempo of highest phase concentration from `from` up to `to` in the given steps. */
TempoScan scanTempo (const std::vector<double>& times, double from, double to, double step,
                     const BeatTracker::CancelCheck& shouldCancel, bool& wasCancelled)
{
    TempoScan scan { from, -1.0 };
    for (long long i = 0;; ++i)
    {
        const double b = from + (double) i * step;
        if (b > to)
            break;
        if (i % 256 == 0 && cancelled (shouldCancel))
        {
            wasCancelled = true;
            return scan;
        }
        const double c = concentration (times, b);
        if (c > scan.concentration)
            scan = { b, c };
    }
    return scan;
}

/** Three-point parabolic refinement of a scanned tempo around its best step. */
double refineTempo (const std::vector<double>& times, double best, double best0, double step, double lo, double hi)
{
    const double cm = concentration (times, best - step), cp = concentration (times, best + step);
    const double d = cm - 2.0 * best0 + cp;
    if (std::abs (d) > 1e-12)
        best = std::clamp (best - 0.5 * step * (cp - cm) / d, lo, hi);
    return best;
}

BulkVector<float> resampleTo22050 (const float* samples, int count, double sampleRate)
{
    if (sampleRate == 22050.0)
        return BulkVector<float> (samples, samples + count);
    const auto m = std::max<long long> (1, (long long) std::floor ((double) count * 22050.0 / sampleRate));
    BulkVector<float> out ((size_t) m);
    const double ratio = sampleRate / 22050.0;
    for (long long j = 0; j < m; ++j)
    {
        const double x = (double) j * ratio;
        const auto i = (long long) std::floor (x);
        const double f = x - (double) i;
        const double a = i < count ? (double) samples[i] : 0.0;
        out[(size_t) j] = i + 1 < count ? (float) (a * (1.0 - f) + (double) samples[i + 1] * f) : (float) a;
    }
    return out;
}

/** Complex-domain onset curve of the six lowest bins (0..~215 Hz) of a 512-point transform. */
std::vector<float> lowBandComplexCurve (const BulkVector<float>& x, const BeatTracker::CancelCheck& shouldCancel, bool& wasCancelled)
{
    constexpr int size = 512, hop = 256, pad = 256, lowBins = 6;
    const int m = (int) x.size();

    std::vector<float> window (size);
    for (int i = 0; i < size; ++i)
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (twoPi * i / size));

    const int frames = m / hop + 1;
    std::vector<float> curve ((size_t) frames, 0.0f);
    RealFft fft (9);
    std::vector<float> buffer (size), re (size / 2 + 1), im (size / 2 + 1);
    float mag1[lowBins] = {}, phase1[lowBins] = {}, phase2[lowBins] = {};
    const float pi = juce::MathConstants<float>::pi, tau = juce::MathConstants<float>::twoPi;

    for (int f = 0; f < frames; ++f)
    {
        if (f % 4096 == 0 && cancelled (shouldCancel))
        {
            wasCancelled = true;
            return {};
        }
        reflectedSlice (x.data(), m, (long long) f * hop - pad, size, buffer.data());
        for (int i = 0; i < size; ++i)
            buffer[(size_t) i] *= window[(size_t) i];
        fft.transform (buffer.data(), re.data(), im.data());

        double sum = 0.0;
        for (int b = 0; b < lowBins; ++b)
        {
            const float phi = std::atan2 (im[(size_t) b], re[(size_t) b]);
            const float r = std::sqrt (re[(size_t) b] * re[(size_t) b] + im[(size_t) b] * im[(size_t) b]);
            if (f >= 2)
            {
                float delta = std::fmod (phi - 2.0f * phase1[b] + phase2[b] + pi, tau);
                if (delta < 0.0f)
                    delta += tau;
                delta -= pi;
                const float dist2 = r * r + mag1[b] * mag1[b] - 2.0f * r * mag1[b] * std::cos (delta);
                if (dist2 > 0.0f)
                    sum += (double) std::sqrt (dist2);
            }
            phase2[b] = phase1[b];
            phase1[b] = phi;
            mag1[b] = r;
        }
        curve[(size_t) f] = (float) sum;
    }
    return curve;
}

/** A straight grid through the attacks themselves, found in the samples near each beat of the
    given grid; nothing when they are too few or too scattered to trust.

    The frame-based curves place an attack only to within a hop, and where exactly within it
    depends on the sound: two tracks' grids lay up to 3 ms apart on their attacks, and a tempo
    fitted from frame times ran some 60 ppm off, which over a minute adds another 4 ms. Near
    each beat this takes the sample where the energy of the following 5 ms most exceeds that
    of the preceding 5 ms, the start of a rise however the sound decays, and fits the line
    through the clear rises. The energy is that of the signal's steps (its first difference),
    which weighs an attack's edge above the beating of sustained low tones. */
struct AttackGrid
{
    double firstBeat = 0.0, period = 0.0;
};

std::optional<AttackGrid> fitGridToAttacks (const float* samples, int count, double sampleRate, double firstBeat, double period)
{
    const int side = (int) std::lround (0.005 * sampleRate);
    const int reach = (int) std::lround (std::min (0.025, period / 8.0) * sampleRate);
    if (side < 1 || reach < 1 || ! (period > 0.0))
        return {};

    struct Rise
    {
        double beat, offset, rise;
    };
    std::vector<Rise> rises;
    std::vector<double> sums ((size_t) (2 * (reach + side) + 2));
    int candidates = 0;
    for (long long k = 0;; ++k)
    {
        const double g = firstBeat + (double) k * period;
        const auto centre = (long long) std::llround (g * sampleRate);
        const long long from = centre - reach - side, to = centre + reach + side;
        if (to >= count)
            break;
        if (from < 1)
            continue;
        ++candidates;
        sums[0] = 0.0;
        for (long long i = from; i < to; ++i)
        {
            const double d = (double) samples[i] - (double) samples[i - 1];
            sums[(size_t) (i - from + 1)] = sums[(size_t) (i - from)] + d * d;
        }
        double bestRise = 0.0, bestBefore = 0.0, bestAfter = 0.0;
        long long best = -1;
        for (long long j = side; j <= to - from - side; ++j)
        {
            const double before = sums[(size_t) j] - sums[(size_t) (j - side)];
            const double after = sums[(size_t) (j + side)] - sums[(size_t) j];
            if (after - before > bestRise)
                bestRise = after - before, bestBefore = before, bestAfter = after, best = j;
        }
        // At least 6 dB, and not at the edge of the search, where the attack may lie outside.
        if (best > side && best < to - from - side && bestAfter > 4.0 * bestBefore)
            rises.push_back ({ (double) k, (double) (from + best) / sampleRate - g, bestRise });
    }
    if (rises.size() < 8)
        return {};

    // Sustained sounds swell and beat by 6 dB too, where no attack falls: the clear rises are
    // those of at least a quarter of the strong attacks' size.
    std::vector<double> sizes;
    for (const auto& r : rises)
        sizes.push_back (r.rise);
    std::nth_element (sizes.begin(), sizes.begin() + (long) (3 * sizes.size() / 4), sizes.end());
    const double least = 0.25 * sizes[3 * sizes.size() / 4];
    std::erase_if (rises, [least] (const Rise& r) { return r.rise < least; });
    if (rises.size() < 8)
        return {};

    // Least squares of offset = a + b k over the offsets within `gate` of the line so far,
    // starting from their median; again and closer as the line takes in more of the track.
    std::vector<double> offsets;
    for (const auto& r : rises)
        offsets.push_back (r.offset);
    std::nth_element (offsets.begin(), offsets.begin() + (long) offsets.size() / 2, offsets.end());
    double a = offsets[offsets.size() / 2], b = 0.0;
    int used = 0;
    for (const double gate : { 0.005, 0.004, 0.003, 0.002, 0.002 })
    {
        double n = 0.0, sk = 0.0, so = 0.0, skk = 0.0, sko = 0.0;
        for (const auto& r : rises)
            if (std::abs (r.offset - (a + b * r.beat)) <= gate)
            {
                n += 1.0, sk += r.beat, so += r.offset;
                skk += r.beat * r.beat, sko += r.beat * r.offset;
            }
        const double det = n * skk - sk * sk;
        if (n < 8.0 || ! (det > 0.0))
            return {};
        b = (n * sko - sk * so) / det;
        a = (so - b * sk) / n;
        used = (int) n;
    }
    // Attacks on a quarter of the beats at least and most clear rises on the line; and the
    // line may only correct the grid, not move it to other beats or another tempo.
    if (4 * used < candidates || 2 * (size_t) used < rises.size() || std::abs (a) > (double) reach / sampleRate
        || std::abs (b) > 0.001 * period)
        return {};
    return AttackGrid { firstBeat + a, period + b };
}

} // namespace

BeatTracker::Result BeatTracker::analyze (const float* samples, int count, double sampleRate, double minBpm, double maxBpm,
                                          const CancelCheck& shouldCancel)
{
    if (samples == nullptr || ! (sampleRate > 0.0) || count < (int) sampleRate)
        return failure ("zu kurz");

    const auto resampled = resampleTo22050 (samples, count, sampleRate);
    const int m = (int) resampled.size();
    const double duration = (double) m / 22050.0;
    if (cancelled (shouldCancel))
        return {};

    const auto onset = computeOnset (resampled.data(), m, 22050.0, shouldCancel);
    if (cancelled (shouldCancel))
        return {};
    const auto& env = onset.envelope;
    const int frames = (int) env.size();
    if (frames <= 7)
        return failure ("keine Onsets (stille?)");

    // Seed tempo: multi-lag autocorrelation of the envelope on every second frame.
    const auto seedScore = [&env, &onset, frames] (double bpm)
    {
        constexpr double multiples[] = { 1.0, 2.0, 3.0, 4.0, 0.5 };
        constexpr double weights[] = { 1.0, 0.62, 0.38, 0.24, 0.32 };
        const double lagFrames = 60.0 * onset.frameRate / bpm;
        double weighted = 0.0, weightSum = 0.0;
        for (int k = 0; k < 5; ++k)
        {
            const int lag = std::max (1, (int) std::lround (lagFrames * multiples[k]));
            if (lag >= frames)
                continue;
            double ab = 0.0, aa = 0.0, bb = 0.0;
            for (int t = 0; t + lag <= frames - 1; t += 2)
            {
                const double a = env[(size_t) t], b = env[(size_t) (t + lag)];
                ab += a * b;
                aa += a * a;
                bb += b * b;
            }
            const double norm = aa * bb;
            const double r = norm > 1e-9 ? ab / std::sqrt (norm) : ab / 3.1622776601683795e-05;
            weighted += weights[k] * r;
            weightSum += weights[k];
        }
        return weightSum > 0.0 ? weighted / weightSum : 0.0;
    };
    double seed = 0.0, bestScore = -std::numeric_limits<double>::infinity();
    for (int c = 0; c <= 560; ++c)
    {
        if (c % 32 == 0 && cancelled (shouldCancel))
            return {};
        const double bpm = 60.0 + 0.25 * c;
        const double score = seedScore (bpm);
        if (score > bestScore)
        {
            bestScore = score;
            seed = bpm;
        }
    }
    if (! (seed > 0.0))
        return failure ("kein Tempo");

    // A seed below the range is a whole fraction of the beat, and the fit it gives is folded
    // into the range by octaves; but a strictly even track at 180 BPM correlates best at
    // 60 BPM, three beats a period, which doubling took to 120. When the seed's triple lies
    // in the range and the envelope supports it better than the octave the fold would give,
    // the beats are followed at the triple.
    if (seed < minBpm - 1e-9)
    {
        const double triple = 3.0 * seed;
        if (triple <= maxBpm + 1e-9 && seedScore (triple) > seedScore (foldInto (seed, minBpm, maxBpm)))
            seed = triple;
    }

    const auto beats = trackBeats (onset, seed, duration, shouldCancel);
    if (cancelled (shouldCancel))
        return {};
    if (beats.size() < 4)
        return failure ("keine stabile Beatfolge");

    // Straight-line fit through the followed beats: tempo and grid anchor.
    const auto nb = beats.size();
    const double mean = std::accumulate (beats.begin(), beats.end(), 0.0) / (double) nb;
    const double centre = (double) (nb - 1) / 2.0;
    double num = 0.0, den = 0.0;
    for (std::size_t i = 0; i < nb; ++i)
    {
        num += (beats[i] - mean) * ((double) i - centre);
        den += ((double) i - centre) * ((double) i - centre);
    }
    const double slope = den > 0.0 ? num / den : 0.0;
    if (! (slope > 0.0))
        return failure ("degeneriertes Grid");
    const double anchor = mean - centre * slope;
    const double bpmFit = foldInto (60.0 / slope, minBpm, maxBpm);

    const auto kickBase = computeKickBase (samples, count, sampleRate, shouldCancel);
    if (cancelled (shouldCancel))
        return {};
    const auto strong = gateKicks (kickBase, 0.82);

    bool wasCancelled = false;
    double bpm1 = bpmFit;
    if (strong.size() >= 24)
    {
        const double lo = 0.97 * bpmFit, hi = 1.03 * bpmFit;
        const auto scan = scanTempo (strong, lo, hi + 1e-9, 0.005, shouldCancel, wasCancelled);
        if (wasCancelled)
            return {};
        if (diagnosticsOn())
            std::cerr << "[tempo] kicks=" << strong.size() << " seed=" << bpmFit << " -> " << scan.best
                      << " conc=" << scan.concentration << "\n";
        if (scan.concentration >= 0.5)
            bpm1 = foldInto (refineTempo (strong, scan.best, scan.concentration, 0.005, lo, hi), minBpm, maxBpm);
    }

    std::vector<float> lowCurve;
    if (m >= 2048)
        lowCurve = lowBandComplexCurve (resampled, shouldCancel, wasCancelled);
    if (wasCancelled)
        return {};

    double tempo = bpm1;
    if (lowCurve.size() >= 64)
    {
        const int w = std::max (1, (int) std::lround (5167.96875 / bpm1 * 0.5));
        const auto peaks = peakPick (lowCurve, w, w, 0, 0, 0.0f, w);
        if (peaks.size() >= 24)
        {
            std::vector<double> times;
            times.reserve (peaks.size());
            for (int p : peaks)
                times.push_back ((double) p / lowBandFrameRate);
            const double lo = 0.985 * bpm1, hi = 1.015 * bpm1;
            const auto scan = scanTempo (times, lo, hi + 1e-9, 0.002, shouldCancel, wasCancelled);
            if (wasCancelled)
                return {};
            const double bpm2 = refineTempo (times, scan.best, scan.concentration, 0.002, lo, hi);
            if (diagnosticsOn())
                std::cerr << "[tempo2] peaks=" << peaks.size() << " seed=" << bpm1 << " -> " << bpm2
                          << " conc=" << scan.concentration << "\n";
            if (scan.concentration >= 0.65 && std::abs (bpm2 - bpm1) <= 0.3)
                tempo = bpm2;
        }
    }

    // Grid phase: the fitted anchor, unless the dynamic-programming placement on the
    // low-band curve agrees on another phase well enough. The anchor is the precise one: the
    // low-band curve answers a bass drum's falling pitch for several frames, so its beats
    // trail such attacks by up to 20 ms. A placement within an eighth of a beat of the anchor
    // confirms the anchor's phase rather than moving it.
    double period = 60.0 / tempo;
    double firstBeat = std::fmod (anchor, period);
    if (firstBeat < 0.0)
        firstBeat += period;
    if (lowCurve.size() >= 32)
    {
        const auto dpBeats = calculateBeats (lowCurve, 60.0 * lowBandFrameRate / tempo, shouldCancel);
        if (cancelled (shouldCancel))
            return {};
        if (dpBeats.size() >= 8)
        {
            // Frame f of the curve measures the change from frame f - 1 to frame f, centred
            // on samples 256 (f - 1) and 256 f: it belongs half a hop before frame f.
            std::vector<double> times;
            for (int f : dpBeats)
            {
                const double t = ((double) f - 0.5) / lowBandFrameRate;
                if (t >= 1.0 && t <= duration - 1.0)
                    times.push_back (t);
            }
            if (times.size() >= 8 && concentration (times, tempo) >= 0.5)
            {
                double s = 0.0, c = 0.0;
                for (double t : times)
                {
                    const double theta = twoPi * std::fmod (t, period) / period;
                    s += std::sin (theta);
                    c += std::cos (theta);
                }
                double placed = std::atan2 (s, c) / twoPi * period;
                if (placed < 0.0)
                    placed += period;
                const double apart = std::abs (placed - firstBeat);
                if (std::min (apart, period - apart) > period / 8.0)
                    firstBeat = placed;
            }
        }
    }

    if (const auto fitted = fitGridToAttacks (samples, count, sampleRate, firstBeat, period))
    {
        period = fitted->period;
        tempo = 60.0 / period;
        firstBeat = std::fmod (fitted->firstBeat, period);
        if (firstBeat < 0.0)
            firstBeat += period;
    }

    // A beat a hair before 0 s is the track's first, sounding at 0 s: wrapped to the end of
    // the first period, it left that beat out of the grid and the bars a beat late.
    if (firstBeat > period - 0.001)
        firstBeat = 0.0;
    std::vector<double> grid;
    for (double g = firstBeat; g <= duration; g += period)
        grid.push_back (g);
    const auto n = grid.size();

    Result result;
    if (n >= 8)
    {
        double support = 0.0;
        for (double g : grid)
            support += std::min (1.5, valueAt (env, onset.times, g));
        support = support / (double) n / 1.05;
        const double partA = support < 0.0 ? 0.0 : support > 1.0 ? 0.62 : 0.62 * support;

        double irregularity = 0.0;
        for (std::size_t k = 1; k < n; ++k)
            irregularity += std::min (1.0, 4.0 * std::abs (std::log ((grid[k] - grid[k - 1]) / period)));
        irregularity /= (double) (n - 1);
        const double partB = irregularity < 0.0 ? 0.38 : irregularity > 1.0 ? 0.0 : 0.38 * (1.0 - irregularity);
        result.confidence = partA + partB;

        double dbc = 0.0;
        if (n >= 12)
        {
            double score[4] = {}, members[4] = {};
            for (std::size_t k = 0; k < n; ++k)
            {
                const double acc = 1.45 * valueAt (onset.lowNovelty, onset.times, grid[k])
                                   + 0.45 * valueAt (onset.midNovelty, onset.times, grid[k])
                                   + 0.15 * valueAt (onset.highNovelty, onset.times, grid[k]);
                const double lowPrev = k == 0 ? 0.0 : valueAt (onset.lowNovelty, onset.times, grid[k - 1]);
                score[k % 4] += acc + 0.28 * std::max (0.0, acc - lowPrev);
                members[k % 4] += 1.0;
            }
            int u = 0;
            for (int p = 0; p < 4; ++p)
            {
                score[p] = members[p] > 0.0 ? score[p] / members[p] : 0.0;
                if (score[p] > score[u])
                    u = p;
            }
            double s = -std::numeric_limits<double>::infinity();
            for (int p = 0; p < 4; ++p)
                if (p != u)
                    s = std::max (s, score[p]);
            dbc = score[u] <= 0.0 ? 0.0 : s <= 0.0 ? 1.0 : std::clamp ((score[u] - s) / score[u], 0.0, 1.0);
            if (dbc >= 0.15)
            {
                result.firstDownbeat = u * period + firstBeat;
                result.downbeatConfidence = dbc;
            }
        }

        if (dbc < 0.15)
        {
            result.downbeatConfidence = dbc;
            result.firstDownbeat = -1.0;
            if (n >= 20)
            {
                // A sustained stretch of 16 strong low-band beats marks where the bars run.
                std::vector<double> v (n);
                // A beat before the curve's first frame (a track whose first beat sounds at
                // 0 s) is read at that frame, which holds its attack: read as silent, the
                // stretch began a beat later and the bars of such a track on beat 2 or 3.
                for (std::size_t k = 0; k < n; ++k)
                    v[k] = valueAt (onset.lowNovelty, onset.times, std::max (grid[k], (double) onset.times[0]));
                auto sorted = v;
                std::sort (sorted.begin(), sorted.end());
                const double q = sorted[std::min (n - 1, (std::size_t) (int) (0.9 * (double) n))];
                if (q > 1e-6)
                {
                    for (std::size_t s = 0; s + 16 <= n; ++s)
                    {
                        if (v[s] < 0.55 * q)
                            continue;
                        if (std::all_of (v.begin() + (std::ptrdiff_t) s, v.begin() + (std::ptrdiff_t) s + 16,
                                         [q] (double x) { return x >= 0.3 * q; }))
                        {
                            result.firstDownbeat = (double) (s % 4) * period + firstBeat;
                            result.downbeatConfidence = 0.55;
                            break;
                        }
                    }
                }
            }
        }
    }

    result.kicks = gateKicks (kickBase, 0.7);
    result.bpm = tempo;
    result.firstBeat = firstBeat;
    result.ok = true;
    return result;
}
