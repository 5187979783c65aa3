/*
 * Turns mono samples into a constant tempo, beat times, a first beat and a downbeat. The signal is
 * brought to 22050 Hz and reduced to one onset value per 512 samples. The strongest
 * autocorrelation lag of that curve gives the tempo that steers a dynamic-programming search for
 * beat frames. A line fitted through those beats refines the period, and the onset curve is then
 * sampled at that period to find the phase. Low-frequency energy around the grid beats picks the
 * downbeat. The stages run in this order, each on the output of earlier ones, and hold no state
 * between calls.
 */
#include "analysis/LibrosaBeatTracker.h"
#include "analysis/RealFft.h"
#include "core/Bessel.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace
{
constexpr double workRate = 22050.0;
constexpr int hop = 512;
constexpr int fftOrder = 11;
constexpr int fftSize = 1 << fftOrder;
constexpr int numBins = fftSize / 2 + 1;
constexpr int numMels = 128;
constexpr double framesPerSecond = workRate / hop; // 43.06640625
// Divided by a lag in frames this gives BPM, and divided by BPM it gives a lag: 2583.98 / 22 =
// 117.45 BPM.
constexpr double framesPerMinute = 60.0 * framesPerSecond;
constexpr double kaiserBeta = 9.0;
constexpr double pi = juce::MathConstants<double>::pi;

// A sinc low-pass under a Kaiser window, measured in input samples. When the rate goes down, the
// cutoff drops to the output's Nyquist frequency and the window widens to match: 44100 Hz gives
// ratio 0.5, cut 0.5 and halfWidth 64. When it goes up, they stay at 1 and 32.
struct ResampleFilter
{
    double ratio, cut, halfWidth, i0Beta;

    explicit ResampleFilter (double sampleRate)
        : ratio (workRate / sampleRate),
          cut (ratio < 1.0 ? ratio : 1.0),
          halfWidth (ratio < 1.0 ? 32.0 / ratio : 32.0),
          i0Beta (besselI0 (kaiserBeta))
    {
    }

    /** Weight of the input sample that lies `offset` input samples before the output position. */
    double weight (double offset) const
    {
        const double x = offset * cut;
        // The limit of sin(x)/x at zero, where the quotient itself would be 0/0.
        const double sinc = std::abs (x) < 1e-9 ? 1.0 : std::sin (pi * x) / (pi * x);
        const double a = offset / halfWidth;
        const double arg = 1.0 - a * a;
        // At the window's edge rounding can push arg to zero or just below. I0(0) is 1, so that
        // value stands in and the root never sees a negative number.
        const double kaiser = (arg > 0.0 ? besselI0 (kaiserBeta * std::sqrt (arg)) : 1.0) / i0Beta;
        return sinc * cut * kaiser;
    }
};

// Applies one output's taps to the input. Taps that fall before or after the signal are left out,
// and dividing by the sum of the remaining weights keeps the level steady at both ends.
float weightedSum (const float* samples, int count, long firstTap, const double* weights, int numTaps)
{
    double sum = 0.0, weightSum = 0.0;
    // firstTap is negative near the start: with -64 the loop begins at tap 64, which reads
    // samples[0].
    const int from = (int) std::max (0L, -firstTap);
    const int to = (int) std::min ((long) numTaps, (long) count - firstTap);
    for (int i = from; i < to; ++i)
    {
        sum += samples[firstTap + i] * weights[i];
        weightSum += weights[i];
    }
    return (float) (weightSum > 1e-9 ? sum / weightSum : sum);
}

/** Reflected index into a signal padded by 1024 samples at each end (edge not repeated). */
int paddedIndex (long q, int count)
{
    // Mirrors around the end samples: -1 becomes 1, and count becomes count - 2.
    if (q < 0)
        q = -q;
    else if (q >= count)
        q = 2L * count - 2 - q;
    // One reflection can still land outside a signal shorter than the padding, so the clamp keeps
    // the index valid.
    return (int) std::clamp (q, 0L, (long) count - 1);
}

template <typename T>
T roundHalfAway (double v)
{
    return (T) std::round (v);
}
} // namespace

//==============================================================================
std::vector<float> LibrosaBeatTracker::resampleTo22050 (const float* samples, int count, double sampleRate)
{
    if (samples == nullptr || count <= 0)
        return {};
    // Rates within 1 Hz of the target are copied unchanged. A NaN rate fails this comparison and
    // is caught by the next test.
    if (std::abs (sampleRate - workRate) < 1.0)
        return std::vector<float> (samples, samples + count);
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return {};

    const ResampleFilter filter (sampleRate);
    const double N = std::floor ((double) count * filter.ratio);
    if (N <= 0.0 || N > (double) std::numeric_limits<int>::max())
        return {};
    std::vector<float> out ((std::size_t) N);

    // At a whole-number rate the output positions repeat their fraction of an input sample
    // after `phases` outputs, so each phase's taps are weighed once instead of at every
    // output; the Bessel series per tap would otherwise dominate the whole analysis.
    const bool wholeRate = sampleRate == std::floor (sampleRate) && sampleRate <= 1.0e7;
    const long rate = wholeRate ? (long) sampleRate : 0;
    // At 48000 Hz the common divisor is 150, giving 147 phases and a stride of 320: output j + 147
    // sits exactly 320 input samples after output j. At 44100 Hz there is one phase with stride 2.
    const long common = wholeRate ? std::gcd (rate, (long) workRate) : 1;
    const long phases = (long) workRate / common, stride = rate / common;

    // The limit bounds the weight table. A rate such as 44101 Hz shares no divisor with 22050,
    // would need 22050 phases, and takes the per-output path below.
    if (wholeRate && phases <= 4096)
    {
        std::vector<std::vector<double>> weights ((std::size_t) phases);
        std::vector<long> firstTaps ((std::size_t) phases);
        for (long p = 0; p < phases; ++p)
        {
            const double u = (double) p / filter.ratio;
            const auto from = (long) std::ceil (u - filter.halfWidth), to = (long) std::floor (u + filter.halfWidth);
            firstTaps[(std::size_t) p] = from;
            for (long k = from; k <= to; ++k)
                weights[(std::size_t) p].push_back (filter.weight (u - (double) k));
        }
        for (long j = 0; j < (long) out.size(); ++j)
        {
            const long p = j % phases;
            const auto& w = weights[(std::size_t) p];
            // At 48000 Hz output 148 is phase 1 of the second round: its first tap is 320 - 67 =
            // 253, the same as computing it from position 322.18 directly.
            out[(std::size_t) j] = weightedSum (samples, count, (j / phases) * stride + firstTaps[(std::size_t) p], w.data(),
                                                (int) w.size());
        }
        return out;
    }

    std::vector<double> w;
    for (long j = 0; j < (long) out.size(); ++j)
    {
        const double u = (double) j / filter.ratio;
        const auto from = (long) std::ceil (u - filter.halfWidth), to = (long) std::floor (u + filter.halfWidth);
        w.clear();
        for (long k = from; k <= to; ++k)
            w.push_back (filter.weight (u - (double) k));
        out[(std::size_t) j] = weightedSum (samples, count, from, w.data(), (int) w.size());
    }
    return out;
}

// Onset curve: the median, over 128 mel bands, of the rise in decibels from one frame to the next.
// A value above zero needs at least 64 bands to rise together, so a change confined to a few bands
// leaves no mark.
std::vector<float> LibrosaBeatTracker::onsetStrength (const float* samples, int count)
{
    if (samples == nullptr || count <= 0)
        return {};
    const int F = count / hop + 1;
    if (F <= 2)
        return {};

    const auto mel = slaneyMelFilterbank (workRate, fftSize, numMels, workRate / 2.0);
    // First and last non-zero bin of each mel row, both inclusive. The initial { 0, -1 } makes the
    // summing loop skip a row without weights.
    std::vector<std::pair<int, int>> spans (numMels, { 0, -1 });
    for (int m = 0; m < numMels; ++m)
        for (int k = 0; k < numBins; ++k)
            if (mel[(std::size_t) (m * numBins + k)] != 0.0f)
            {
                if (spans[(std::size_t) m].second < 0)
                    spans[(std::size_t) m].first = k;
                spans[(std::size_t) m].second = k;
            }

    std::vector<float> window (fftSize);
    for (int i = 0; i < fftSize; ++i)
        window[(std::size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * pi * i / fftSize));

    RealFft fft (fftOrder);
    std::vector<float> buffer (fftSize), magnitude (numBins);
    std::vector<double> powerSpectrum (numBins);
    std::vector<float> dB ((std::size_t) F * numMels);
    float top = -std::numeric_limits<float>::infinity();

    for (int l = 0; l < F; ++l)
    {
        // Frame l is centred on sample l * hop, so the first and last frames reach past the signal
        // and read reflected samples.
        for (int i = 0; i < fftSize; ++i)
            buffer[(std::size_t) i] = samples[paddedIndex ((long) l * hop + i - fftSize / 2, count)] * window[(std::size_t) i];
        fft.magnitudes (buffer.data(), magnitude.data());
        for (int k = 0; k < numBins; ++k)
            powerSpectrum[(std::size_t) k] = (double) magnitude[(std::size_t) k] * magnitude[(std::size_t) k];

        for (int m = 0; m < numMels; ++m)
        {
            double p = 0.0;
            const float* row = mel.data() + (std::size_t) m * numBins;
            for (int k = spans[(std::size_t) m].first; k <= spans[(std::size_t) m].second; ++k)
                p += row[k] * powerSpectrum[(std::size_t) k];
            const auto stored = (float) p;
            // The 1e-10 floor keeps the logarithm finite: digital silence becomes -100 dB.
            const auto d = (float) (10.0 * std::log10 (std::max (1e-10, (double) stored)));
            dB[(std::size_t) l * numMels + (std::size_t) m] = d;
            top = std::max (top, d);
        }
    }

    // The floor lies 80 dB under the loudest band of the whole signal, so it can only be applied
    // once every frame has been measured. It stops changes in near-silence from counting as rises.
    const float floorDb = top - 80.0f;
    for (auto& d : dB)
        d = std::max (d, floorDb);

    std::vector<float> result ((std::size_t) F, 0.0f);
    std::vector<float> rises (numMels);
    for (int l = 0; l + 1 < F && l + 3 < F; ++l)
    {
        const float* a = dB.data() + (std::size_t) l * numMels;
        const float* b = a + numMels;
        for (int m = 0; m < numMels; ++m)
            rises[(std::size_t) m] = std::max (0.0f, b[m] - a[m]);
        // Reorders `rises`, which is harmless because the array is refilled for each frame.
        // Element 64 of 128 is the upper median.
        std::nth_element (rises.begin(), rises.begin() + numMels / 2, rises.end());
        // The rise from frame l to l + 1 is stored two frames, half a transform length, after the
        // louder frame. The first three entries therefore stay zero.
        result[(std::size_t) l + 3] = rises[numMels / 2];
    }
    return result;
}

// Scores each lag by the logarithm of its autocorrelation minus a penalty for the distance from
// startBpm in octaves. The result is limited to whole-frame lags, so near 120 BPM neighbours are
// 117.45 and 123.05; the line fit in track() refines it.
double LibrosaBeatTracker::estimateTempo (const std::vector<float>& e, double startBpm)
{
    const int n = (int) e.size();
    if (n <= 7)
        return startBpm;

    // The longest lag tried is 343 frames, about 7.5 BPM.
    const int lags = std::min (n, 344);
    int bestLag = 1;
    double bestScore = -std::numeric_limits<double>::infinity();
    bool found = false;
    for (int g = 1; g < lags; ++g)
    {
        const double tempo = framesPerMinute / g;
        // Skips lags 1 to 8; lag 9, about 287 BPM, is the fastest candidate.
        if (tempo >= 320.0)
            continue;
        double ac = 0.0;
        for (int k = g; k < n; ++k)
            ac += (double) e[(std::size_t) (k - g)] * e[(std::size_t) k];
        const double octaves = std::log2 (tempo) - std::log2 (startBpm);
        // One octave off costs 0.5 and two cost 2.0. For a clearly non-zero autocorrelation, a
        // tempo at half of startBpm must be about 1.65 times as strong (e to the 0.5) to draw
        // level with startBpm itself.
        const double score = std::log (1.0 + 1e6 * std::max (ac, 0.0)) - 0.5 * octaves * octaves;
        if (! found || score > bestScore)
        {
            bestScore = score;
            bestLag = g;
            found = true;
        }
    }
    return framesPerMinute / bestLag;
}

// Finds the chain of frames with the best sum of onset strength, less a penalty for steps that
// differ from the tempo's period. Returns ascending frame indices, possibly none. A larger
// tightness holds the spacing closer to the period.
std::vector<int> LibrosaBeatTracker::beatTrackDP (const std::vector<float>& e, double bpm, double tightness, bool trim)
{
    const int n = (int) e.size();
    if (n < 3 || ! (bpm > 0.0))
        return {};

    const double mean = std::accumulate (e.begin(), e.end(), 0.0) / n;
    double squares = 0.0;
    for (float v : e)
        squares += (v - mean) * (v - mean);
    // Scaling by the standard deviation makes the balance between onsets and `tightness`
    // independent of the curve's level. The tiny addend avoids a division by zero on a constant
    // curve.
    const double scale = 1.0 / (std::sqrt (squares / (n - 1)) + 1e-30);

    const int p = std::max (1, roundHalfAway<int> (framesPerMinute / bpm));
    std::vector<double> gauss ((std::size_t) (2 * p + 1));
    for (int j = -p; j <= p; ++j)
    {
        // The bell's standard deviation is p / 32 frames. For p = 22 that is 0.69 frames, so a
        // direct neighbour still weighs about 0.35.
        const double z = 32.0 * j / p;
        gauss[(std::size_t) (j + p)] = std::exp (-0.5 * z * z);
    }

    std::vector<double> local ((std::size_t) n, 0.0);
    for (int t = 0; t < n; ++t)
    {
        double s = 0.0;
        // The limits on j keep t - j within 0..n-1 at both ends of the curve.
        for (int j = std::max (-p, t - n + 1); j <= std::min (p, t); ++j)
            s += e[(std::size_t) (t - j)] * scale * gauss[(std::size_t) (j + p)];
        local[(std::size_t) t] = s;
    }
    const double threshold = 0.01 * *std::max_element (local.begin(), local.end());

    // Halves round up, so h is at least 1 even for p = 1. The search below thus looks only at
    // earlier frames, whose cum is final, and its logarithm never gets zero.
    const int h = roundHalfAway<int> (p / 2.0);
    const double logPeriod = std::log ((double) p);
    std::vector<double> cum ((std::size_t) n);
    std::vector<int> back ((std::size_t) n, -1);
    bool firstBeatFound = false;
    for (int t = 0; t < n; ++t)
    {
        double best = 0.0;
        int from = -1;
        // Predecessors lie between half a period and two periods back: 11 to 44 frames for p = 22.
        if (t >= h)
            for (int j = t - h; j >= std::max (0, t - 2 * p); --j)
            {
                // Zero at exactly one period. Half and double the period cost the same, about 48
                // at a tightness of 100.
                const double d = std::log ((double) (t - j)) - logPeriod;
                const double score = cum[(std::size_t) j] - tightness * d * d;
                // The first candidate is taken even with a negative score; on a tie the nearer
                // frame stays.
                if (from < 0 || score > best)
                {
                    best = score;
                    from = j;
                }
            }
        cum[(std::size_t) t] = local[(std::size_t) t] + (from >= 0 ? best : 0.0);
        back[(std::size_t) t] = from;

        // No beat chains back to a frame before the music starts.
        if (! firstBeatFound)
        {
            if (local[(std::size_t) t] < threshold)
                back[(std::size_t) t] = -1;
            else
                firstBeatFound = true;
        }
    }

    std::vector<int> peaks;
    for (int t = 1; t < n; ++t)
        if (cum[(std::size_t) t] > cum[(std::size_t) t - 1] && (t == n - 1 || cum[(std::size_t) t] >= cum[(std::size_t) t + 1]))
            peaks.push_back (t);
    // Backtracking starts at the latest peak reaching half the median peak score, not at the
    // highest one, so the chain covers the end of the track. Without a peak it starts at the last
    // frame.
    int last = n - 1;
    if (! peaks.empty())
    {
        std::vector<double> values;
        for (int t : peaks)
            values.push_back (cum[(std::size_t) t]);
        const auto middle = values.begin() + (std::ptrdiff_t) (values.size() / 2);
        std::nth_element (values.begin(), middle, values.end());
        const double enough = 0.5 * *middle;
        for (auto it = peaks.rbegin(); it != peaks.rend(); ++it)
            if (cum[(std::size_t) *it] >= enough)
            {
                last = *it;
                break;
            }
    }

    std::vector<int> beats;
    // Follows the links until a frame without a predecessor (-1), which yields the beats
    // backwards.
    for (int t = last; t >= 0; t = back[(std::size_t) t])
        beats.push_back (t);
    std::reverse (beats.begin(), beats.end());

    if (trim && ! beats.empty())
    {
        const auto m = beats.size();
        auto b = [&] (long j) { return j >= 0 && j < (long) m ? local[(std::size_t) beats[(std::size_t) j]] : 0.0; };
        double squaresSum = 0.0;
        for (long j = 0; j <= (long) m + 1; ++j)
        {
            const double s = 0.5 * b (j - 1) + b (j) + 0.5 * b (j + 1);
            squaresSum += s * s;
        }
        // Half the RMS of the smoothed strengths at the beats. Beats before the first or after the
        // last frame above this level are dropped, which trims quiet intros and endings; weak
        // beats in between stay.
        const double cut = 0.5 * std::sqrt (squaresSum / (double) (m + 2));

        // These start values make the range empty, so that all beats go if no frame exceeds the
        // cut.
        int firstStrong = n, lastStrong = -1;
        for (int t = 0; t < n; ++t)
            if (local[(std::size_t) t] > cut)
            {
                firstStrong = std::min (firstStrong, t);
                lastStrong = t;
            }
        beats.erase (std::remove_if (beats.begin(), beats.end(),
                                     [&] (int t) { return t < firstStrong || t > lastStrong; }),
                     beats.end());
    }
    return beats;
}

//==============================================================================
LibrosaBeatTracker::Result LibrosaBeatTracker::track (const float* samples, int count, double sampleRate)
{
    Result result;
    // Returns a copy of the result as filled so far: later failures can already carry beats or a
    // bpm, so callers have to look at `ok`, which is set only at the very end.
    auto fail = [&result] (const char* text) {
        result.error = text;
        return result;
    };

    // Less than one second is refused. An invalid sample rate passes here and ends at the empty
    // resampling result instead.
    if (samples == nullptr || (std::isfinite (sampleRate) && sampleRate > 0.0 && (double) count < std::floor (sampleRate))
        || count <= 0)
        return fail ("zu kurz");

    // A sample that is not a number (a broken float file) would poison the sorts below.
    std::vector<float> clean;
    if (! std::all_of (samples, samples + count, [] (float v) { return std::isfinite (v); }))
    {
        clean.assign (samples, samples + count);
        for (auto& v : clean)
            v = std::isfinite (v) ? v : 0.0f;
        samples = clean.data();
    }

    const auto y = resampleTo22050 (samples, count, sampleRate);
    // Frees the repaired copy. `samples` may point into it, so it must not be read after this
    // line.
    clean = {};
    if (y.size() < 1536)
        return fail ("resample leer");

    const auto e = onsetStrength (y.data(), (int) y.size());
    if (e.size() <= 7)
        return fail ("keine Onsets");

    const double tempo = estimateTempo (e, 120.0);
    const auto frames = beatTrackDP (e, tempo, 100.0, true);
    if (frames.size() < 4)
        return fail ("keine Beats");

    for (int f : frames)
        result.beats.push_back (f * (double) hop / workRate);
    const auto& beats = result.beats;

    std::vector<double> intervals;
    for (std::size_t i = 1; i < beats.size(); ++i)
        intervals.push_back (beats[i] - beats[i - 1]);
    std::sort (intervals.begin(), intervals.end());
    double P = intervals[intervals.size() / 2];
    if (P <= 1e-6)
        return fail ("Beat-Abstand ungueltig");

    // Robust straight-line fit of beat time against beat number, ignoring beats that sit
    // off the grid by a quarter period or more.
    double X = beats.front();
    // Each new line can change which beats fit and which number they get, so the fit is repeated.
    // Beats at 0, 0.5 and 1.0 s give den = 6, P = 0.5 and X = 0.
    for (int round = 0; round < 6; ++round)
    {
        double sk = 0.0, skk = 0.0, st = 0.0, stk = 0.0;
        int j = 0;
        for (double t : beats)
        {
            const double k = std::round ((t - X) / P);
            if (std::abs (t - (X + P * k)) < 0.25 * P)
            {
                sk += k;
                skk += k * k;
                st += t;
                stk += t * k;
                ++j;
            }
        }
        if (j < 2)
            break;
        // Zero when the fitting beats all share one number; the previous period and phase are then
        // kept.
        const double den = j * skk - sk * sk;
        if (den == 0.0)
            break;
        P = (j * stk - sk * st) / den;
        X = (st - P * sk) / j;
    }
    // Written as a negation so that NaN fails too.
    if (! (P > 1e-6))
        return fail ("Regression fehlgeschlagen");

    result.bpm = 60.0 / P;

    double residuals = 0.0;
    int fitting = 0;
    for (double t : beats)
    {
        const double r = t - (X + P * std::round ((t - X) / P));
        if (std::abs (r) < 0.25 * P)
        {
            residuals += r * r;
            ++fitting;
        }
    }
    // One minus the RMS deviation over half a period: 20 ms at P = 0.5 s gives 0.92. Only
    // deviations under a quarter period enter, so the value lies above 0.5 unless no beat fits.
    result.confidence = fitting > 0 ? std::clamp (1.0 - std::sqrt (residuals / fitting) / (0.5 * P), 0.0, 1.0) : 0.0;

    const double q = framesPerSecond * P;
    // Counts whole beat periods in the curve, not bars.
    const auto barsOfBeats = (long) (e.size() / q);
    const long offsets = std::max (1L, (long) std::round (q));
    long bestOffset = 0;
    double bestScore = -1.0;
    for (long o = 0; o < offsets; ++o)
    {
        double score = 0.0;
        for (long l = 0; l < barsOfBeats; ++l)
        {
            // Rounds each position from the exact product, so the fractional period (21.53 frames
            // at 0.5 s) does not add up to a drift. The sum over a comb of such positions rates
            // each whole-frame offset within one beat.
            const auto i = (long) std::round ((double) l * q + (double) o);
            if (i >= 0 && i < (long) e.size())
                score += e[(std::size_t) i];
        }
        if (score > bestScore)
        {
            bestScore = score;
            bestOffset = o;
        }
    }
    // The phase comes from this comb alone; the fitted X serves only the period and the
    // confidence.
    result.firstBeat = std::fmod ((double) bestOffset / framesPerSecond, P);
    if (result.firstBeat < 0.0)
        result.firstBeat += P;

    // Downbeat: the bar position whose beats carry the most energy below about 80 Hz.
    const double a = std::exp (-2.0 * pi * 80.0 / workRate);
    std::vector<float> lowEnergy (y.size());
    double z1 = 0.0, z2 = 0.0;
    for (std::size_t i = 0; i < y.size(); ++i)
    {
        // Two one-pole low-passes in series, whose squared output is the energy. Their state runs
        // through the whole signal, so the samples must be visited in order.
        z1 = a * z1 + (1.0 - a) * y[i];
        z2 = a * z2 + (1.0 - a) * z1;
        lowEnergy[i] = (float) (z2 * z2);
    }
    double sums[4] = {}, counts[4] = {};
    const double length = (double) y.size() / workRate;
    for (long k = 0; (double) k * P + result.firstBeat < length; ++k)
    {
        const auto c = (long) (((double) k * P + result.firstBeat) * workRate);
        double E = 0.0;
        // A window of 1102 samples, about 50 ms, centred on the beat and cut off at the signal's
        // ends.
        for (long i = std::max (0L, c - 551); i <= std::min ((long) y.size() - 1, c + 550); ++i)
            E += lowEnergy[(std::size_t) i];
        sums[k % 4] += E;
        counts[k % 4] += 1.0;
    }
    double means[4], total = 0.0;
    int position = 0;
    for (int i = 0; i < 4; ++i)
    {
        // Averages rather than sums, because the first bar positions can hold one beat more than
        // the others.
        means[i] = counts[i] > 0.0 ? sums[i] / counts[i] : 0.0;
        total += means[i];
        if (means[i] > means[position])
            position = i;
    }
    // The first beat moved on by 0 to 3 periods: 0.2 s with position 2 and P = 0.5 gives 1.2 s.
    result.firstDownbeat = result.firstBeat + position * P;
    if (total > 1e-12)
    {
        const double average = total / 4.0;
        // Means of 2, 1, 1, 1 average 1.25 and give 0.6; equal means give 0, and twice the average
        // or more gives 1.
        result.downbeatConfidence = std::clamp ((means[position] - average) / average, 0.0, 1.0);
    }
    result.ok = true;
    return result;
}
