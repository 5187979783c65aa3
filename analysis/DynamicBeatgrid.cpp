/*
 * Turns a mono signal into a beat list whose tempo may drift, by narrowing from rough tempo to
 * exact beat times. The signal is brought to one working rate and reduced to onset curves per
 * frame; overlapping windows of the mixed curve yield weighted tempo candidates, and a least-cost
 * path through them becomes a tempo for every frame. A grid walked along that tempo is pulled
 * towards nearby onsets by a second least-cost search, then thinned at its ends and given a bar
 * phase. The frame times of the onset record are the common clock of all later stages, which take
 * their frame rate from its first two entries, so the record has to be built and checked for
 * length first. Nothing is kept between calls.
 */
#include "analysis/DynamicBeatgrid.h"
#include "analysis/DynamicBeatgridDetail.h"
#include "analysis/RealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace dynamicbeatgrid
{
namespace
{
// Frame and bin arithmetic below is fixed to this rate, so the input is resampled to it first.
// With the hop and window that follow, a frame lasts 11.6 ms (86.13 per second) and a bin spans
// 10.77 Hz.
constexpr double workRate = 22050.0;
constexpr int hop = 256;
constexpr int fftOrder = 11;
constexpr int fftSize = 1 << fftOrder;
constexpr int numBins = fftSize / 2 + 1;
// Added before a logarithm or used as a floor, so that a candidate of weight 0 gets a large but
// finite cost.
constexpr double eps = 1e-12;
// Huge yet finite: two of them still add up without overflow, and adding an ordinary cost leaves
// the value unchanged, so a strict "less than" against it fails and no predecessor is recorded.
constexpr double unreachable = 1e300;

// A half-open frequency range, loHz included and hiHz not. Ranges may overlap: a bin near 65 Hz
// counts for both of the lowest two bands.
struct Band
{
    double loHz, hiHz;
};

// Sub, bass, low-mid, mid and high, in the order their fluxes are mixed.
constexpr Band bands[] = { { 30.0, 110.0 }, { 55.0, 220.0 }, { 180.0, 700.0 }, { 650.0, 4200.0 }, { 3500.0, 11000.0 } };
// The weights add up to 1, so mixing curves in 0..1 gives a value in 0..1 again. The order has to
// match the bands above.
constexpr double bandMix[] = { 0.25, 0.33, 0.12, 0.20, 0.10 };

// Counts whole windows without padding: 2048 to 2303 samples give one frame, 2304 give two. The
// comparison comes first because the unsigned subtraction would wrap for shorter input.
int frameCount (std::size_t numSamples)
{
    return numSamples >= (std::size_t) fftSize ? (int) ((numSamples - fftSize) / hop) + 1 : 0;
}

double binFrequency (int k)
{
    return k * workRate / fftSize;
}

/** Reflects an index at the edges (the edge sample repeated) until it lies inside 0..n-1. */
int mirror (int i, int n)
{
    // With n = 4, index -1 becomes 0 and 4 becomes 3. It loops because one reflection may not be
    // enough on short curves: with n = 2, index -3 becomes 2 and then 1. n must be at least 1.
    while (i < 0 || i >= n)
        i = i < 0 ? -i - 1 : 2 * n - i - 1;
    return i;
}

double clampTo (double v, double lo, double hi)
{
    return std::min (std::max (v, lo), hi);
}

// Interpolates linearly between the two nearest ranks, p running from 0 to 100 and v sorted
// ascending. With four values and p = 50 the rank is 1.5, the mean of v[1] and v[2]. At p = 100
// the upper index would pass the end, hence its limit.
double percentileOfSorted (const std::vector<double>& v, double p)
{
    if (v.empty())
        return 0.0;
    const auto n = v.size();
    const double r = p / 100.0 * (double) (n - 1);
    const auto i = std::min ((std::size_t) std::floor (r), n - 1);
    const double f = r - (double) i;
    return v[i] * (1.0 - f) + v[std::min (i + 1, n - 1)] * f;
}

/** The per-bin log spectrum, its median and the rise of every frame over the previous
    one feed each band the bin belongs to; bins are visited in ascending order, so a band's
    sum does not depend on how the spectrum was split into runs. */
void addBandFluxes (const Stft& stft, const std::vector<Band>& limits, std::vector<std::vector<double>>& acc)
{
    const auto T = stft.times.size();
    std::vector<double> f (T), sorted;
    for (std::size_t row = 0; row < stft.power.size(); ++row)
    {
        const double hz = stft.freqs[(std::size_t) stft.firstBin + row];
        bool used = false;
        for (const auto& b : limits)
            used = used || (b.loHz <= hz && hz < b.hiHz);
        // Skipped before the logarithm and the median, which are the costly part of a row.
        if (! used)
            continue;

        const auto& p = stft.power[row];
        for (std::size_t t = 0; t < T; ++t)
            f[t] = std::log1p (20.0 * p[t]);
        // Dividing by the bin's own median level lets quiet bins count beside loud ones. The added
        // 0.25 bounds the gain: a bin that is silent most of the time has median 0 and is scaled
        // by 4.
        const double scale = 1.0 / (medianOf (f) + 0.25);

        for (std::size_t b = 0; b < limits.size(); ++b)
        {
            if (! (limits[b].loHz <= hz && hz < limits[b].hiHz))
                continue;
            auto& a = acc[b];
            // Only rises count, so a decaying note adds nothing. Frame 0 has no predecessor and
            // stays 0.
            for (std::size_t t = 1; t < T; ++t)
                a[t] += std::max (f[t] - f[t - 1], 0.0) * scale;
        }
    }
}

// Takes off three quarters of the running median over 31 frames (0.36 s), which lowers a steady
// flux but leaves a short spike nearly whole, then smooths and scales to 0..1. The median is taken
// from the untouched curve before the loop overwrites it.
std::vector<double> finishBandFlux (std::vector<double> acc)
{
    const auto local = medianFilter1d (acc, 31);
    for (std::size_t t = 0; t < acc.size(); ++t)
        acc[t] = std::max (acc[t] - 0.75 * local[t], 0.0);
    return normalize01 (gaussianFilter1d (acc));
}

/** The frame whose window centre lies nearest to t. Frame 0 is centred half a window
    (46 ms) into the signal, so fps * t alone would look half a window too late. */
long frameAt (double t, const std::vector<double>& times, double fps)
{
    // Times before the first window centre give negative frames: t = 0 lands on -4. Callers have
    // to clip or skip these. The times must not be empty.
    return (long) std::round (fps * (t - times[0]));
}

// Covers from up to but not including to, clipped to the curve. A window wholly outside gives 0.
double maxInWindow (const std::vector<double>& v, long from, long to)
{
    double m = 0.0;
    for (long i = std::max (0L, from); i < std::min ((long) v.size(), to); ++i)
        m = std::max (m, v[(std::size_t) i]);
    return m;
}
} // namespace

//==============================================================================
double interp1 (double x, const std::vector<double>& xs, const std::vector<double>& ys)
{
    // Linear interpolation over ascending xs, with ys of the same length. Outside the range the
    // end values are held, so a tempo curve stays flat before its first and after its last support
    // point.
    if (xs.empty())
        return 0.0;
    const auto n = xs.size();
    if (n == 1 || x <= xs[0])
        return ys[0];
    if (x >= xs[n - 1])
        return ys[n - 1];

    // Bisection that keeps xs[lo] <= x < xs[hi]. The two ends therefore differ when the loop
    // stops, and the division below has a divisor above zero even if xs holds repeated values.
    std::size_t lo = 0, hi = n - 1;
    while (hi - lo > 1)
    {
        const auto mid = (lo + hi) / 2;
        (xs[mid] <= x ? lo : hi) = mid;
    }
    const double a = (x - xs[lo]) / (xs[hi] - xs[lo]);
    return ys[lo] * (1.0 - a) + ys[hi] * a;
}

// Here p runs from 0 to 100, unlike the beattracker function of the same name, which takes a
// fraction. The values come by copy because they are sorted in place.
double percentile (std::vector<double> values, double p)
{
    std::sort (values.begin(), values.end());
    return percentileOfSorted (values, p);
}

// Works on a copy, since the partial sort reorders it. No values give 0.
double medianOf (std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    const auto n = values.size();
    const auto mid = values.begin() + (std::ptrdiff_t) (n / 2);
    std::nth_element (values.begin(), mid, values.end());
    if (n % 2 == 1)
        return *mid;
    // After the partial sort everything before mid is no larger than *mid, so the largest of that
    // part is the lower middle value. For 4, 1, 3, 2 these are 3 and 2, giving 2.5.
    return 0.5 * (*mid + *std::max_element (values.begin(), mid));
}

// Running median of the same length as the input, the end samples repeated beyond the edges. For
// an odd width the window is centred: width 3 over 1, 9, 2 replaces the 9 by 2. Each output
// partially sorts a fresh window, so the cost grows with length times width.
std::vector<double> medianFilter1d (const std::vector<double>& x, int width)
{
    const int n = (int) x.size();
    std::vector<double> out (x.size()), window ((std::size_t) width);
    const int before = (width - 1) / 2;
    for (int i = 0; i < n; ++i)
    {
        for (int k = 0; k < width; ++k)
            window[(std::size_t) k] = x[(std::size_t) std::clamp (i - before + k, 0, n - 1)];
        const auto pick = window.begin() + width / 2;
        std::nth_element (window.begin(), pick, window.end());
        out[(std::size_t) i] = *pick;
    }
    return out;
}

std::vector<double> gaussianFilter1d (const std::vector<double>& x)
{
    const int n = (int) x.size();
    if (n <= 1)
        return x;

    // Seven weights of a Gaussian with a standard deviation of 0.7 frames (0.49 is its square),
    // scaled to add up to 1. Together with the mirrored edges this leaves a constant curve at its
    // level.
    double weights[7], sum = 0.0;
    for (int k = -3; k <= 3; ++k)
        sum += weights[k + 3] = std::exp (-(double) (k * k) / (2.0 * 0.49));
    for (auto& w : weights)
        w /= sum;

    std::vector<double> out (x.size());
    for (int i = 0; i < n; ++i)
    {
        double v = 0.0;
        for (int k = -3; k <= 3; ++k)
            v += weights[k + 3] * x[(std::size_t) mirror (i + k, n)];
        out[(std::size_t) i] = v;
    }
    return out;
}

// Maps the 1st percentile to 0 and the 99.5th to 1 and clips the rest, so a few extreme frames
// don't set the scale. A curve whose two percentiles coincide, such as a constant one, becomes all
// zeros rather than dividing by zero.
std::vector<double> normalize01 (const std::vector<double>& x)
{
    if (x.empty())
        return {};
    auto sorted = x;
    std::sort (sorted.begin(), sorted.end());
    const double lo = percentileOfSorted (sorted, 1.0), hi = percentileOfSorted (sorted, 99.5);

    std::vector<double> out (x.size(), 0.0);
    if (hi > lo + 1e-12)
        for (std::size_t i = 0; i < x.size(); ++i)
            out[i] = clampTo ((x[i] - lo) / (hi - lo), 0.0, 1.0);
    return out;
}

// Finds local maxima in ascending order, then thins them so that those left are at least distance
// samples apart. The first and last sample can't be peaks, as both neighbours are needed.
std::vector<int> findPeaksDistance (const std::vector<double>& x, int distance)
{
    const int n = (int) x.size();
    std::vector<int> peaks;
    if (n < 3)
        return peaks;

    for (int i = 1; i < n - 1;)
    {
        if (x[(std::size_t) i - 1] < x[(std::size_t) i])
        {
            int j = i + 1;
            while (j < n - 1 && x[(std::size_t) j] == x[(std::size_t) i])
                ++j;
            if (x[(std::size_t) j] < x[(std::size_t) i])
            {
                // A flat top counts once, at its middle: in 0, 2, 2, 2, 1 the top starts at i = 1
                // and ends before j = 4, so index 2 is reported. The search resumes after j, which
                // is lower than its left neighbour and so can't be a peak.
                peaks.push_back ((i + j - 1) / 2);
                i = j + 1;
                continue;
            }
        }
        ++i;
    }

    // Two peaks have at least one lower sample between them, so a distance of 1 could remove
    // nothing.
    if (distance <= 1 || peaks.size() <= 1)
        return peaks;

    const int count = (int) peaks.size();
    std::vector<int> byHeight ((std::size_t) count);
    std::iota (byHeight.begin(), byHeight.end(), 0);
    std::sort (byHeight.begin(), byHeight.end(),
               [&] (int a, int b) { return x[(std::size_t) peaks[(std::size_t) a]] < x[(std::size_t) peaks[(std::size_t) b]]; });

    std::vector<char> keep ((std::size_t) count, 1);
    // Goes from the highest peak down, each survivor removing its closer neighbours. A removed
    // peak removes nothing itself: with distance 5 and falling heights at 10, 13 and 16, the peak
    // at 10 drops 13, and 16 stays because it is 6 away from 10.
    for (int r = count - 1; r >= 0; --r)
    {
        const int j = byHeight[(std::size_t) r];
        if (! keep[(std::size_t) j])
            continue;
        for (int k = j - 1; k >= 0 && peaks[(std::size_t) j] - peaks[(std::size_t) k] < distance; --k)
            keep[(std::size_t) k] = 0;
        for (int k = j + 1; k < count && peaks[(std::size_t) k] - peaks[(std::size_t) j] < distance; ++k)
            keep[(std::size_t) k] = 0;
    }

    std::vector<int> kept;
    for (int i = 0; i < count; ++i)
        if (keep[(std::size_t) i])
            kept.push_back (peaks[(std::size_t) i]);
    return kept;
}

//==============================================================================
Stft computeStft (const std::vector<double>& x, int firstBin, int binCount, std::vector<double>* frameTotals)
{
    // Holds power by bin first and frame second, so a whole row over time can be read in one go.
    // Row r belongs to freqs[firstBin + r], as freqs covers every bin while power holds just the
    // requested ones. firstBin must lie in 0..numBins, or the clamp below gets a negative upper
    // limit.
    Stft stft;
    const int T = frameCount (x.size());
    stft.firstBin = firstBin;
    stft.freqs.resize (numBins);
    for (int k = 0; k < numBins; ++k)
        stft.freqs[(std::size_t) k] = binFrequency (k);
    stft.times.resize ((std::size_t) T);
    // A frame is dated by its window centre; frame 0 lies at 1024 / 22050 s, about 46 ms.
    for (int t = 0; t < T; ++t)
        stft.times[(std::size_t) t] = (hop * (double) t + fftSize / 2) / workRate;

    binCount = std::clamp (binCount, 0, numBins - firstBin);
    stft.power.assign ((std::size_t) binCount, std::vector<double> ((std::size_t) T));
    if (frameTotals != nullptr)
        frameTotals->assign ((std::size_t) T, 0.0);
    if (T == 0)
        return stft;

    std::vector<double> window (fftSize);
    // The periodic Hann window, divided by fftSize rather than fftSize - 1. Its sum S is half the
    // length, 1024, and dividing the spectrum by S takes out the gain of the window.
    for (int k = 0; k < fftSize; ++k)
        window[(std::size_t) k] = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * k / fftSize);
    const double S = std::accumulate (window.begin(), window.end(), 0.0);

    RealFft fft (fftOrder);
    std::vector<float> in (fftSize), outRe (numBins), outIm (numBins);
    std::vector<double> framePower (numBins);

    for (int t = 0; t < T; ++t)
    {
        const double* frame = x.data() + (std::size_t) t * hop;
        for (int k = 0; k < fftSize; ++k)
            in[(std::size_t) k] = (float) (frame[k] * window[(std::size_t) k]);
        fft.transform (in.data(), outRe.data(), outIm.data());

        for (int k = 0; k < numBins; ++k)
        {
            const double re = (double) outRe[(std::size_t) k] / S, im = (double) outIm[(std::size_t) k] / S;
            framePower[(std::size_t) k] = re * re + im * im;
        }
        for (int row = 0; row < binCount; ++row)
            stft.power[(std::size_t) row][(std::size_t) t] = framePower[(std::size_t) (firstBin + row)];
        if (frameTotals != nullptr)
        {
            // The total runs over all bins, not just the kept rows, so it is the same whichever
            // run of bins was requested.
            double total = 0.0;
            for (double p : framePower)
                total += p;
            (*frameTotals)[(std::size_t) t] = total;
        }
    }
    return stft;
}

std::vector<double> bandFlux (const Stft& stft, double loHz, double hiHz)
{
    // The one-band case of the steps in buildOnsetEnvelopes. Bins outside the rows held in stft
    // can't contribute, so these have to cover the band.
    std::vector<std::vector<double>> acc (1, std::vector<double> (stft.times.size(), 0.0));
    addBandFluxes (stft, { { loHz, hiHz } }, acc);
    return finishBandFlux (std::move (acc[0]));
}

OnsetEnv buildOnsetEnvelopes (const std::vector<double>& x, std::size_t memoryBudgetBytes)
{
    // Stays empty when the signal is shorter than one window; callers have to check the times
    // before using them.
    OnsetEnv env;
    const int T = frameCount (x.size());
    if (T == 0)
        return env;

    // Only the bins inside some band are kept; the full matrix of a long track would take
    // gigabytes (1025 doubles per frame), so it is computed in runs of bins that fit the
    // budget, each run recomputing the transforms.
    int lo = numBins, hi = -1;
    for (int k = 0; k < numBins; ++k)
        for (const auto& b : bands)
            if (b.loHz <= binFrequency (k) && binFrequency (k) < b.hiHz)
            {
                lo = std::min (lo, k);
                hi = std::max (hi, k);
            }
    const int needed = hi - lo + 1;
    const auto rowBytes = (std::size_t) T * sizeof (double);
    // At least one row is computed per run, so a tiny budget makes it slow but still lets it
    // finish. The bands need bins 3 to 1021, 1019 rows. A five-minute track has 25832 frames or
    // 206656 bytes per row, so a budget of 64 MiB allows 324 rows and takes four runs.
    const int rowsPerRun = (int) std::clamp<std::size_t> (memoryBudgetBytes / rowBytes, 1, (std::size_t) needed);

    const std::vector<Band> limits (std::begin (bands), std::end (bands));
    std::vector<std::vector<double>> acc (limits.size(), std::vector<double> ((std::size_t) T, 0.0));
    std::vector<double> totals;
    for (int first = lo; first <= hi; first += rowsPerRun)
    {
        // The frame totals don't depend on the run, so the first one alone collects them, and the
        // frame times as well.
        const auto stft = computeStft (x, first, std::min (rowsPerRun, hi + 1 - first), first == lo ? &totals : nullptr);
        if (first == lo)
            env.times = stft.times;
        addBandFluxes (stft, limits, acc);
    }

    env.bandSub = finishBandFlux (std::move (acc[0]));
    env.bandBass = finishBandFlux (std::move (acc[1]));
    env.bandLowMid = finishBandFlux (std::move (acc[2]));
    env.bandMid = finishBandFlux (std::move (acc[3]));
    env.bandHigh = finishBandFlux (std::move (acc[4]));
    // Must keep the order of bandMix, which is matched to it by index.
    const std::vector<double>* curves[] = { &env.bandSub, &env.bandBass, &env.bandLowMid, &env.bandMid, &env.bandHigh };

    std::vector<double> rise ((std::size_t) T, 0.0), energy ((std::size_t) T, 0.0);
    double previousLevel = 0.0;
    for (int t = 0; t < T; ++t)
    {
        // Rise of the overall level on a log scale, a broadband cue beside the band fluxes. Frame
        // 0 gets no rise, as there is nothing to compare it with.
        const double level = std::log1p (15.0 * totals[(std::size_t) t]);
        if (t > 0)
            rise[(std::size_t) t] = std::max (level - previousLevel, 0.0);
        previousLevel = level;
        const double mean = totals[(std::size_t) t] / numBins;
        energy[(std::size_t) t] = mean > 0.0 ? std::sqrt (mean) : 0.0;
    }
    const auto nb = normalize01 (rise);

    std::vector<double> mix ((std::size_t) T);
    for (std::size_t t = 0; t < (std::size_t) T; ++t)
    {
        double combo = 0.0;
        for (std::size_t b = 0; b < 5; ++b)
            combo += bandMix[b] * (*curves[b])[t];
        // The weights 0.82 and 0.18 add up to 1, and both parts lie in 0..1, so the mix does too.
        mix[t] = 0.82 * combo + 0.18 * nb[t];
    }
    mix = normalize01 (mix);

    // Values below the local maximum are damped so that the peaks stand out.
    std::vector<double> peak ((std::size_t) T);
    // Largest value within two frames on either side. It goes to its own array because damping the
    // mix in place would change the maxima of the frames that follow.
    for (int t = 0; t < T; ++t)
    {
        double m = mix[(std::size_t) mirror (t - 2, T)];
        for (int k = -1; k <= 2; ++k)
            m = std::max (m, mix[(std::size_t) mirror (t + k, T)]);
        peak[(std::size_t) t] = m;
    }
    // The tolerance spares frames that equal their local maximum up to rounding, so both frames of
    // a level top keep their height.
    for (std::size_t t = 0; t < (std::size_t) T; ++t)
        if (mix[t] < peak[t] - 1e-9)
            mix[t] *= 0.65;

    env.onset = normalize01 (mix);
    env.energy = normalize01 (energy);
    return env;
}

//==============================================================================
std::vector<Cand> autocorrTempoCandidates (const std::vector<double>& window, double fps, double minBpm, double maxBpm,
                                           int maxCount)
{
    // Finds the lags at which the onset curve repeats and turns them into tempi, best first, with
    // weights adding up to about 1. The result is empty for a constant window or one too short for
    // the lag range; localTempoLattice then supplies a default.
    const int L = (int) window.size();
    if (L <= 1)
        return {};
    const double mean = std::accumulate (window.begin(), window.end(), 0.0) / L;
    double dev = 0.0;
    for (double v : window)
        dev = std::max (dev, std::abs (v - mean));
    if (dev < 1e-12)
        return {};

    // Padding to at least 2L - 1 keeps the circular correlation from wrapping the end of the
    // window onto its start. A full window of 1034 frames needs 2067 points and gets 4096.
    int order = 2;
    while ((1 << order) < 2 * L - 1)
        ++order;
    const int M = 1 << order;
    std::vector<juce::dsp::Complex<float>> a ((std::size_t) M), b ((std::size_t) M);
    for (int i = 0; i < L; ++i)
        a[(std::size_t) i] = { (float) (window[(std::size_t) i] - mean), 0.0f };

    juce::dsp::FFT fft (order);
    fft.perform (a.data(), b.data(), false);
    // The inverse transform of the power spectrum is the autocorrelation, which is far cheaper
    // than summing products for every lag.
    for (auto& c : b)
        c = { std::norm (c), 0.0f };
    fft.perform (b.data(), a.data(), true);

    std::vector<double> acf ((std::size_t) L);
    // Lag k has just L - k overlapping pairs; dividing by that number keeps long lags, the slow
    // tempi, from looking weaker than they are. Negative correlation counts as none.
    for (int k = 0; k < L; ++k)
        acf[(std::size_t) k] = std::max ((double) a[(std::size_t) k].real() / (L - k), 0.0);

    // Rounded outwards so that both tempo limits stay inside. For 60 to 200 BPM at 86.13 frames
    // per second the lags run from 25 to 87.
    const int minLag = std::max (1, (int) std::floor (fps * 60.0 / maxBpm));
    const int maxLag = std::min (L - 1, (int) std::ceil (fps * 60.0 / minBpm));
    if (minLag >= maxLag)
        return {};

    const std::vector<double> seg (acf.begin() + minLag, acf.begin() + maxLag + 1);
    auto peaks = findPeaksDistance (seg, std::max (1, (int) std::floor (fps * 0.025)));
    // A segment that merely rises or falls has no inner peak; its largest value is taken instead.
    if (peaks.empty())
        peaks.push_back ((int) (std::max_element (seg.begin(), seg.end()) - seg.begin()));

    struct Scored
    {
        double bpm, score;
    };
    std::vector<Scored> scored;
    for (int p : peaks)
    {
        const int i = minLag + p;
        double delta = 0.0;
        if (i > 0 && i < L - 1)
        {
            // A parabola through the peak and its neighbours places the top between frames. Whole
            // lags would be too coarse: 43 frames are 120.2 BPM and 44 are 117.5. The shift is
            // limited to half a frame, and a straight line, with no curvature to divide by, gives
            // none.
            const double left = acf[(std::size_t) i - 1], right = acf[(std::size_t) i + 1];
            const double den = left - 2.0 * acf[(std::size_t) i] + right;
            if (std::abs (den) > 1e-12)
                delta = clampTo (0.5 * (left - right) / den, -0.5, 0.5);
        }
        const double bpm = fps * 60.0 / (i + delta);

        // A true beat period also repeats at two and three times its lag, so those add support
        // where they fit in the window. Half the lag adds a smaller share.
        double s = acf[(std::size_t) i];
        if (2 * i < L)
            s += 0.35 * acf[(std::size_t) (2 * i)];
        if (3 * i < L)
            s += 0.12 * acf[(std::size_t) (3 * i)];
        const int half = (int) std::round (i / 2.0);
        if (half > 0)
            s += 0.18 * acf[(std::size_t) half];

        // A mild preference for tempi near 125 BPM settles octave ambiguities.
        const double octaves = std::log2 (std::max (bpm, 1e-12) / 125.0);
        // One octave away, at 62.5 or 250 BPM, the score is multiplied by exp(-0.15), about 0.86,
        // so clearly stronger evidence still wins.
        s *= std::exp (-0.15 * octaves * octaves);
        scored.push_back ({ bpm, s });
    }

    std::sort (scored.begin(), scored.end(), [] (const Scored& x, const Scored& y) { return x.score > y.score; });
    if ((int) scored.size() > maxCount)
        scored.resize ((std::size_t) maxCount);
    // Weights are shares of the kept candidates, not of all peaks found. The tiny start value
    // avoids dividing by zero when every score is 0.
    double total = 1e-12;
    for (const auto& s : scored)
        total += std::max (s.score, 0.0);

    std::vector<Cand> result;
    for (const auto& s : scored)
        result.push_back ({ s.bpm, std::max (s.score, 0.0) / total });
    return result;
}

Lattice localTempoLattice (const OnsetEnv& env, double minBpm, double maxBpm)
{
    // Windows of 12 s, one every 2 s: h is 517 frames and s is 172. The record needs at least two
    // frame times.
    Lattice lattice;
    const double fps = 1.0 / (env.times[1] - env.times[0]);
    const long N = (long) env.onset.size();
    const long h = (long) std::round (12.0 * fps * 0.5);
    const long s = std::max (1L, (long) std::round (2.0 * fps));

    // The upper bound h + 1 guarantees one window even on short tracks. With 337 frames, about 4
    // s, the single window covers everything and is dated at the last frame.
    for (long c = h; c < std::max (N - h, h + 1); c += s)
    {
        const auto from = env.onset.begin() + std::max (0L, c - h);
        const auto to = env.onset.begin() + std::min (N, c + h);
        const std::vector<double> window (from, std::max (from, to));

        lattice.times.push_back (env.times[(std::size_t) std::min (c, N - 1)]);
        auto cands = autocorrTempoCandidates (window, fps, minBpm, maxBpm, 8);
        // Gives every window at least one candidate, which the path search relies on. The middle
        // of the tempo range stands in when the window shows no rhythm.
        if (cands.empty())
            cands.push_back ({ (minBpm + maxBpm) / 2.0, 1.0 });
        lattice.candidates.push_back (std::move (cands));
    }
    return lattice;
}

void selectTempoPath (const Lattice& lattice, std::vector<double>& bpmPath, std::vector<double>& weightPath)
{
    // Picks one candidate per window so that the sum of two costs is smallest: the negative log of
    // its weight, and a penalty for the tempo change from the window before. A strong but isolated
    // candidate can thus lose to a weaker one that fits its neighbours.
    const auto W = lattice.candidates.size();
    bpmPath.assign (W, 0.0);
    weightPath.assign (W, 0.0);
    if (W == 0)
        return;

    std::vector<std::vector<double>> cost (W);
    std::vector<std::vector<int>> back (W);
    for (std::size_t t = 0; t < W; ++t)
    {
        cost[t].assign (lattice.candidates[t].size(), unreachable);
        back[t].assign (lattice.candidates[t].size(), -1);
    }
    for (std::size_t j = 0; j < lattice.candidates[0].size(); ++j)
        cost[0][j] = -std::log (eps + lattice.candidates[0][j].weight);

    for (std::size_t t = 1; t < W; ++t)
    {
        const double dt = std::max (0.001, lattice.times[t] - lattice.times[t - 1]);
        const double sigma = std::max (0.5, dt);
        const auto& current = lattice.candidates[t];
        const auto& previous = lattice.candidates[t - 1];
        for (std::size_t j = 0; j < current.size(); ++j)
        {
            const double emission = -std::log (eps + current[j].weight);
            for (std::size_t k = 0; k < previous.size(); ++k)
            {
                // The change is measured in octaves, so doubling and halving cost the same. Over a
                // 2 s step, 120 to 126 BPM is 0.07 octaves and costs about 0.04.
                const double r = std::abs (std::log2 (std::max (current[j].bpm, eps) / std::max (previous[k].bpm, eps)));
                double change = 18.0 * r * r / sigma;
                // Jumps beyond 0.35 octaves pay a flat 3 more, plus up to 5 for lying between
                // whole octaves. Over 2 s an exact doubling costs 9 + 3 = 12, while a change by
                // 3:2 costs about 3.1 + 3 + 4.2 = 10.2.
                if (r > 0.35)
                    change += 3.0 + 10.0 * std::abs (r - std::round (r));
                const double c = cost[t - 1][k] + emission + change;
                if (c < cost[t][j])
                {
                    cost[t][j] = c;
                    back[t][j] = (int) k;
                }
            }
        }
    }

    // The cheapest end state fixes the whole path; following the stored predecessors backwards
    // recovers it.
    const auto& lastCost = cost[W - 1];
    int j = (int) (std::min_element (lastCost.begin(), lastCost.end()) - lastCost.begin());
    for (std::size_t t = W; t-- > 0;)
    {
        j = std::max (j, 0);
        bpmPath[t] = lattice.candidates[t][(std::size_t) j].bpm;
        weightPath[t] = lattice.candidates[t][(std::size_t) j].weight;
        j = back[t][(std::size_t) j];
    }

    // The median removes a tempo that stands out in a single window before the Gaussian could
    // smear it over its neighbours. The weights remain those of the candidates chosen.
    if (W >= 3)
        bpmPath = gaussianFilter1d (medianFilter1d (bpmPath, 3));
    for (auto& w : weightPath)
        w = clampTo (w, 0.0, 1.0);
}

//==============================================================================
void snapBeatsDP (const std::vector<double>& gridBeats, const OnsetEnv& env, const std::vector<double>& bpmCurve,
                  std::vector<double>& snapped, std::vector<double>& confidence, std::vector<char>& strong)
{
    // Moves every grid beat to a nearby onset peak or leaves it at its own frame, choosing all
    // beats together so that the spacing stays close to the grid's. The record needs at least two
    // frames, and gridBeats should ascend.
    const auto n = gridBeats.size();
    snapped.assign (n, 0.0);
    confidence.assign (n, 0.0);
    strong.assign (n, 0);
    if (n == 0)
        return;

    const auto& times = env.times;
    const double fps = 1.0 / (times[1] - times[0]);
    const long N = (long) env.onset.size();
    const int peakDistance = std::max (1, (int) std::floor (fps * 0.025));

    std::vector<std::vector<long>> frames (n);
    std::vector<std::vector<double>> emission (n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const double g = gridBeats[i];
        const double b = interp1 (g, times, bpmCurve);
        // A beat may move by a fifth of its period, kept within 35 to 120 ms. At 120 BPM that is
        // 100 ms, 9 frames to either side.
        const double tol = b < 1e-12 ? 0.12 : clampTo (0.2 * 60.0 / b, 0.035, 0.12);
        const long c = frameAt (g, times, fps);
        const long hw = std::max (2L, (long) std::round (fps * tol));
        const long from = std::max (0L, c - hw), to = std::min (N, c + hw + 1);

        auto& f = frames[i];
        if (from < to)
        {
            const std::vector<double> window (env.onset.begin() + from, env.onset.begin() + to);
            for (int p : findPeaksDistance (window, peakDistance))
                f.push_back (from + p);
        }
        // The grid's own frame is always a candidate, so no beat is left without one. It may
        // coincide with a peak, hence the sort and the removal of duplicates.
        f.push_back (std::clamp (c, 0L, N - 1));
        std::sort (f.begin(), f.end());
        f.erase (std::unique (f.begin(), f.end()), f.end());

        for (long frame : f)
        {
            // Onset strength is set against distance. A peak of 0.5 at the edge of the tolerance
            // scores 0.9 - 0.9 = 0, no better than a silent frame right on the grid.
            const double d = std::abs (times[(std::size_t) frame] - g) / tol;
            emission[i].push_back (1.8 * env.onset[(std::size_t) frame] - 0.9 * d * d);
        }
    }

    std::vector<std::vector<double>> D (n);
    std::vector<std::vector<int>> back (n);
    // A beat none of whose candidates can follow a candidate of the previous beat starts a
    // new chain; the back-tracking then picks the previous beat's best candidate on its own.
    std::vector<char> chainStart (n, 0);
    chainStart[0] = 1;
    for (std::size_t i = 0; i < n; ++i)
    {
        const auto& f = frames[i];
        D[i].assign (f.size(), unreachable);
        back[i].assign (f.size(), -1);
        if (i > 0)
        {
            const double spacing = gridBeats[i] - gridBeats[i - 1];
            for (std::size_t j = 0; j < f.size(); ++j)
            {
                const double tj = times[(std::size_t) f[j]];
                double best = unreachable;
                for (std::size_t k = 0; k < frames[i - 1].size(); ++k)
                {
                    // The deviation is relative to the grid spacing: a step 10 % too long costs
                    // 0.09. A step of zero or backwards is ruled out, so beats of one chain ascend
                    // strictly.
                    const double step = tj - times[(std::size_t) frames[i - 1][k]];
                    const double z = (step - spacing) / std::max (1e-12, spacing);
                    const double c = (step > 0.0 ? 9.0 * z * z : unreachable) + D[i - 1][k];
                    if (c < best)
                    {
                        best = c;
                        back[i][j] = (int) k;
                    }
                }
                D[i][j] = best - emission[i][j];
            }
            chainStart[i] = std::all_of (back[i].begin(), back[i].end(), [] (int b) { return b < 0; });
        }
        // Without this reset the huge cost would be carried on, and adding ordinary costs to it
        // would no longer tell the later candidates apart.
        if (chainStart[i])
            for (std::size_t j = 0; j < f.size(); ++j)
                D[i][j] = -emission[i][j];
    }

    auto cheapest = [&] (std::size_t i) { return (int) (std::min_element (D[i].begin(), D[i].end()) - D[i].begin()); };
    int j = cheapest (n - 1);
    for (std::size_t i = n; i-- > 0;)
    {
        snapped[i] = times[(std::size_t) frames[i][(std::size_t) j]];
        if (i > 0)
            j = chainStart[i] || back[i][(std::size_t) j] < 0 ? cheapest (i - 1) : back[i][(std::size_t) j];
    }

    std::vector<double> a (n);
    for (std::size_t i = 0; i < n; ++i)
        a[i] = interp1 (snapped[i], times, env.onset);
    const double med = medianOf (a);
    for (std::size_t i = 0; i < n; ++i)
    {
        // Confidence is 70 % onset strength and 30 % nearness to the grid, where a shift of a
        // tenth of the period brings the nearness down to 1/e. A tempo of 0 gets an enormous
        // width, so nearness then counts as full.
        const double b = interp1 (snapped[i], times, bpmCurve);
        const double w = b < 1e-12 ? 6e12 : 0.1 * 60.0 / b + 1e-12;
        const double z = (snapped[i] - gridBeats[i]) / w;
        confidence[i] = clampTo (0.7 * a[i] + 0.3 * std::exp (-z * z), 0.0, 1.0);
        // The bar follows the track's median beat strength but doesn't drop below 0.16: a median
        // of 0.6 asks for 0.33, while one of 0.2 asks for 0.16 rather than 0.11.
        strong[i] = a[i] >= std::max (0.16, 0.55 * med) ? 1 : 0;
    }
}

int downbeatPhase (const std::vector<double>& beatTimes, const OnsetEnv& env, int B, std::vector<double>& scores)
{
    // Scores each of the B possible bar positions by averaging the curves over the beats that fall
    // on it, and returns the index of the first beat of a bar, 0..B-1. The beats are taken as an
    // unbroken sequence, so a missing one would shift the positions after it.
    if (B < 1)
    {
        scores.clear();
        return 0;
    }
    const auto n = beatTimes.size();
    const auto& times = env.times;
    std::vector<double> on (n), bass (n), sub (n), mid (n), rise (n, 0.0);
    double previousEnergy = 0.0;
    for (std::size_t m = 0; m < n; ++m)
    {
        const double t = beatTimes[m];
        on[m] = interp1 (t, times, env.onset);
        bass[m] = interp1 (t, times, env.bandBass);
        sub[m] = interp1 (t, times, env.bandSub);
        mid[m] = interp1 (t, times, env.bandMid);
        const double en = interp1 (t, times, env.energy);
        if (m > 0)
            rise[m] = std::max (en - previousEnergy, 0.0);
        previousEnergy = en;
    }

    // Mean of v over the beats that take accepts, or 0 when it accepts none.
    auto meanWhere = [n] (const std::vector<double>& v, auto&& take) {
        double sum = 0.0;
        int count = 0;
        for (std::size_t m = 0; m < n; ++m)
            if (take (m))
            {
                sum += v[m];
                ++count;
            }
        return count > 0 ? sum / count : 0.0;
    };

    const auto bars = (std::size_t) B;
    std::vector<double> score (bars, 0.0);
    // With fewer beats than bar positions, the positions without a beat keep a score of 0.
    for (std::size_t j = 0; j < std::min (n, bars); ++j)
    {
        auto onPosition = [&] (std::size_t m) { return m % bars == j; };
        double s = 0.36 * meanWhere (bass, onPosition) + 0.24 * meanWhere (sub, onPosition)
                   + 0.18 * meanWhere (on, onPosition) + 0.22 * meanWhere (rise, onPosition);
        if (B == 4)
        {
            // In 4/4 the second and fourth beat often carry more mid-range energy than the first.
            // The off-beats of j and j + 2 are the same pair, so between those two it is the mid
            // level on the position itself that decides.
            auto offBeat = [&] (std::size_t m) { return m % 4 == (j + 1) % 4 || m % 4 == (j + 3) % 4; };
            bool any = false;
            for (std::size_t m = 0; m < n && ! any; ++m)
                any = offBeat (m);
            if (any)
                s += 0.12 * (meanWhere (mid, offBeat) - meanWhere (mid, onPosition));
        }
        // Favours positions where the energy jumps every four bars, as at the start of a section.
        // With B = 4 and j = 1 that looks at beats 1, 17, 33 and so on.
        s += 0.1 * meanWhere (rise, [&] (std::size_t m) { return m >= j && (m - j) % (4 * bars) == 0; });
        score[j] = s;
    }

    // Taken from the raw scores, because scaling clips the top ones. Equal scores resolve to the
    // earliest position.
    const int phase = B == 1 ? 0 : (int) (std::max_element (score.begin(), score.end()) - score.begin());
    // The best position comes out as 1 as soon as the scores differ noticeably, and all come out
    // as 0 when they are equal, as with a one-beat bar.
    scores = normalize01 (score);
    return phase;
}
} // namespace dynamicbeatgrid

//==============================================================================
DynamicBeatgrid::Result DynamicBeatgrid::analyze (const float* samples, int numSamples, double sampleRate, double minBpm,
                                                  double maxBpm, int beatsPerBar)
{
    using namespace dynamicbeatgrid;

    Result result;
    result.beatsPerBar = beatsPerBar;
    auto fail = [&result] (const char* text) {
        result.error = text;
        return result;
    };

    if (samples == nullptr)
        return fail ("zu kurz");
    // Neither has a meaning: a rate of 0 would divide by zero, a bar length below 1 leaves
    // the downbeats undefined.
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return fail ("ungueltige Abtastrate");
    // Compared as doubles, so a negative count ends here too.
    if ((double) numSamples < std::floor (sampleRate))
        return fail ("zu kurz");
    if (beatsPerBar < 1)
        return fail ("ungueltige Taktlaenge");

    // A sample that is not a number (a broken float file) would poison every sort below.
    auto sample = [samples] (long i) {
        const double v = samples[i];
        return std::isfinite (v) ? v : 0.0;
    };

    std::vector<double> x;
    if (sampleRate == workRate)
    {
        x.resize ((std::size_t) numSamples);
        for (long i = 0; i < numSamples; ++i)
            x[(std::size_t) i] = sample (i);
    }
    else
    {
        const auto K = std::max<long> (1, (long) std::floor ((double) numSamples * workRate / sampleRate));
        x.resize ((std::size_t) K);
        for (long j = 0; j < K; ++j)
        {
            // Position of output sample j in the input, linearly interpolated; at 44100 Hz it is
            // 2j, and no interpolation takes place. On the last input sample there is no right
            // neighbour, so its value is held.
            const double p = (double) j * sampleRate / workRate;
            const auto i = (long) std::floor (p);
            const double f = p - (double) i;
            const double a = i < numSamples ? sample (i) : 0.0;
            x[(std::size_t) j] = i + 1 < numSamples ? a * (1.0 - f) + sample (i + 1) * f : a;
        }
    }

    // Taken here because x is emptied once the envelopes are built.
    const double duration = (double) x.size() / workRate;
    if (duration < 4.0)
        return fail ("Audio zu kurz (<4s)");

    // Offset and level are evened out first because the logarithms in the onset stage are not
    // linear: the same track at another level would otherwise give differently shaped curves. Pure
    // silence is left unscaled.
    const double mean = std::accumulate (x.begin(), x.end(), 0.0) / (double) x.size();
    double peak = 0.0;
    for (auto& v : x)
    {
        v -= mean;
        peak = std::max (peak, std::abs (v));
    }
    if (peak > 1e-12)
        for (auto& v : x)
            v /= peak;

    const auto env = buildOnsetEnvelopes (x);
    x = {};
    // The frame rate below comes from the difference of the first two times, so a record with
    // fewer would be read past its end.
    if (env.times.size() < 8)
        return fail ("keine Onsets");

    // Both limits are used as divisors and the grid steps derive from them, so they have to be
    // above 0, with minBpm below maxBpm.
    const auto lattice = localTempoLattice (env, minBpm, maxBpm);
    std::vector<double> bpmPath, weightPath;
    selectTempoPath (lattice, bpmPath, weightPath);

    const auto& times = env.times;
    const long N = (long) times.size();
    std::vector<double> bpmCurve ((std::size_t) N);
    // Spreads the tempo of the windows over all frames. On longer tracks the first window is
    // centred near 6 s; frames before it take its tempo unchanged.
    for (long f = 0; f < N; ++f)
        bpmCurve[(std::size_t) f] = interp1 (times[(std::size_t) f], lattice.times, bpmPath);

    const double fps = 1.0 / (times[1] - times[0]);
    const double medBpm = medianOf (bpmCurve);
    const double period = medBpm < 1e-12 ? 6e13 : 60.0 / medBpm;
    const long tol = std::max (1L, (long) std::round (fps * 0.035));
    const double last = times.back();
    auto tempo = [&] (double t) { return std::min (std::max (interp1 (t, times, bpmCurve), minBpm), maxBpm); };

    // The phase of the grid: the start offset whose walk along the tempo curve meets the
    // strongest onsets.
    double bestScore = -1e300, t0 = 0.0;
    // Tries 96 starts spread over one median period; at 120 BPM they lie 5.2 ms apart. On equal
    // scores the earliest start stays.
    for (int k = 0; k < 96; ++k)
    {
        const double start = k / 96.0 * period;
        double score = 0.0;
        if (start <= last)
        {
            double sum = 0.0;
            int count = 0;
            // Steps by the tempo at the current position, so the trial beats follow a drifting
            // tempo as the final grid does. Beats in the first 46 ms may fall before frame 0 and
            // are left out.
            for (double t = start; t <= last; t += 60.0 / tempo (t))
            {
                const auto f = frameAt (t, times, fps);
                if (f >= 0 && f < N)
                {
                    // Takes the strongest onset within 35 ms, three frames to either side, so
                    // small timing deviations don't cost a beat its score.
                    sum += maxInWindow (env.onset, f - tol, f + tol + 1);
                    ++count;
                }
            }
            // The square root is a middle course: a plain sum would favour starts that fit in more
            // beats, a plain mean would let a few strong hits win.
            score = count > 0 ? sum / std::sqrt ((double) count) : 0.0;
        }
        if (score > bestScore)
        {
            bestScore = score;
            t0 = start;
        }
    }

    std::vector<double> grid;
    // Fills in the beats before t0, which come out in descending order and are reversed before the
    // forward walk adds t0 and the rest. More than one may fit when the opening is faster than the
    // median tempo.
    for (double t = t0; t > 0.0;)
    {
        t -= 60.0 / tempo (t);
        if (t < 0.0)
            break;
        grid.push_back (t);
    }
    std::reverse (grid.begin(), grid.end());
    if (t0 <= duration)
        for (double t = t0; t <= duration; t += 60.0 / tempo (t))
            grid.push_back (t);
    grid.erase (std::remove_if (grid.begin(), grid.end(), [duration] (double t) { return t < 0.0 || t > duration; }),
                grid.end());
    if (grid.size() <= 3)
        return fail ("keine Beats");

    std::vector<double> snapped, confidence;
    std::vector<char> strong;
    snapBeatsDP (grid, env, bpmCurve, snapped, confidence, strong);

    const auto n = grid.size();
    std::vector<double> beat (n);
    for (std::size_t i = 0; i < n; ++i)
    {
        // Blends by confidence: up to 0.15 the grid time is kept, from 0.85 the snapped time is
        // used, and 0.5 gives the midpoint.
        const double w = clampTo ((confidence[i] - 0.15) / 0.7, 0.0, 1.0);
        beat[i] = w * snapped[i] + (1.0 - w) * grid[i];
    }
    // Holds every step within 65 to 135 % of the grid's; with 0.5 s spacing that is 0.325 to 0.675
    // s. It runs from left to right against the already corrected predecessor, so the beats end up
    // ascending even where the blend crossed them.
    for (std::size_t i = 1; i < n; ++i)
    {
        const double g = grid[i] - grid[i - 1];
        if (beat[i] - beat[i - 1] < 0.65 * g)
            beat[i] = beat[i - 1] + 0.65 * g;
        else if (beat[i] - beat[i - 1] > 1.35 * g)
            beat[i] = beat[i - 1] + 1.35 * g;
    }

    // Drops a weak first or last beat when it lies at least 0.25 s inside the track. Weak beats in
    // between stay, as a gap would upset the bar count and the tempi. The indices kept here lead
    // back to confidence and strength.
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < n; ++i)
    {
        const bool weak = confidence[i] <= 0.2;
        if (i == 0 && weak && beat[i] >= 0.25)
            continue;
        if (i == n - 1 && weak && duration - beat[i] >= 0.25)
            continue;
        kept.push_back (i);
    }
    if (kept.size() <= 3)
        return fail ("keine stabile Beatfolge");

    std::vector<double> keptTimes;
    for (auto i : kept)
        keptTimes.push_back (beat[i]);

    std::vector<double> scores;
    // Run on the kept beats, so the phase counts from the first beat that is actually returned.
    const int p = downbeatPhase (keptTimes, env, beatsPerBar, scores);

    const auto m = keptTimes.size() - 1;
    std::vector<double> v (m);
    for (std::size_t j = 0; j < m; ++j)
    {
        const double dt = keptTimes[j + 1] - keptTimes[j];
        v[j] = dt < 1e-12 ? 6e13 : 60.0 / dt;
    }
    // There is one interval fewer than beats. The median hides single uneven steps in the reported
    // tempo; the beat times themselves are not changed.
    const auto smoothed = medianFilter1d (v, m >= 5 ? 5 : 3);

    double confidenceSum = 0.0;
    for (std::size_t i = 0; i < kept.size(); ++i)
    {
        Beat b;
        b.time = keptTimes[i];
        // A beat reports the tempo of the interval leading up to it; the first has none and takes
        // the one after it.
        b.bpm = smoothed[i == 0 ? 0 : i - 1];
        b.confidence = confidence[kept[i]];
        b.isStrong = strong[kept[i]] != 0;
        // Beats before p form an upbeat without a downbeat: with p = 2 and four beats per bar, the
        // marks fall on 2, 6, 10 and so on.
        b.isDownbeat = (int) i >= p && ((int) i - p) % beatsPerBar == 0;
        confidenceSum += b.confidence;
        result.beats.push_back (b);
    }

    double weighted = 0.0, weights = 0.0, weightMean = 0.0;
    for (std::size_t u = 0; u < bpmPath.size(); ++u)
    {
        // The floor of 0.05 lets windows with an uncertain tempo still count a little and keeps
        // the divisor above zero.
        const double w = std::max (0.05, weightPath[u]);
        weighted += bpmPath[u] * w;
        weights += w;
        weightMean += weightPath[u];
    }
    weightMean /= (double) bpmPath.size();
    const double largestScore = scores.empty() ? 0.0 : *std::max_element (scores.begin(), scores.end());

    result.bpm = weighted / weights;
    // The parts weigh 45 % for the mean beat confidence, 35 % for the mean share of the chosen
    // tempo candidates and 20 % for the best downbeat score.
    result.confidence = clampTo (0.45 * confidenceSum / (double) kept.size() + 0.35 * weightMean
                                     + 0.2 * std::max (0.0, largestScore),
                                 0.0, 1.0);
    result.downbeatIndex = p;
    result.ok = true;
    return result;
}
