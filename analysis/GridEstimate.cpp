/*
 * Finds one constant tempo, the time of the first beat and the first downbeat from precomputed
 * feature curves. estimate runs three stages in a fixed order: estimateTempo fills a Working with
 * onset curves and the BPM, estimatePhase uses them to place the beat, and estimateDownbeat looks
 * for the strongest of four beat positions. Up to three minutes from the middle of the series
 * serve as evidence, while the results refer to its start. Flux, mid and onset curves have one
 * value per 512 samples and the RMS curves two, so the code switches between frames and half
 * frames.
 */
#include "analysis/GridEstimate.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace gridestimate
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

/** The working data the tempo search hands on to the phase and downbeat search. */
struct Working
{
    // framesPerMinute divided by a tempo gives the beat length in frames: at 44100 Hz there are
    // 86.13 frames per second, so a beat at 120 BPM is about 43.07 frames.
    double pps = 0.0, framesPerMinute = 0.0;
    // The evidence window starts at frame offset and is m frames long; the 2M curves cover the
    // same stretch from half frame 2 * offset.
    int offset = 0, m = 0;
    std::vector<float> onset;                                    // N
    std::vector<float> onsetWindow;                              // M
    std::vector<float> fullRiseWindow, bassRiseWindow, bassNovelty; // 2M
    // Beat phase in frames from the window start, kept for material too short for the segment
    // votes.
    double fallbackPhase = 0.0;
    double bpm = 0.0;
};

struct CombBest
{
    double score = -1.0, period = 0.0, phase = 0.0;
};

/** Best comb score over periods base * (1 + i * step), i = -range..range, 64 phases each. */
CombBest searchPeriods (const std::vector<float>& curve, double base, int range, double step, int count,
                        double initialPeriod)
{
    // A non-negative curve never scores below 0, so the first trial replaces the -1 even in
    // silence. Ties keep the earlier trial.
    CombBest best { -1.0, initialPeriod, 0.0 };
    for (int i = -range; i <= range; ++i)
    {
        const double period = (1.0 + i * step) * base;
        for (int m = 0; m < 64; ++m)
        {
            const double phase = m * period / 64.0;
            const double s = combScore (curve, period, phase, count);
            if (s > best.score)
                best = { s, period, phase };
        }
    }
    return best;
}

// Keeps the increases of a level curve and spreads each over both neighbours, so a comb tooth that
// lands one value beside an attack still meets it. The first and last values stay 0.
std::vector<float> rise (const std::vector<float>& x)
{
    const auto n = x.size();
    std::vector<float> d (n, 0.0f), r (n, 0.0f);
    for (size_t j = 1; j < n; ++j)
        d[j] = std::max (0.0f, x[j] - x[j - 1]);
    for (size_t j = 1; j + 1 < n; ++j)
        r[j] = std::max ({ d[j - 1], d[j], d[j + 1] });
    return r;
}

// Returns null on success, otherwise the German error text. The RMS curves must hold at least 2 *
// (offset + m) values, because their windows are copied without a length check.
const char* estimateTempo (const Series& s, Working& w)
{
    const int n = (int) s.flux.size();
    w.pps = s.sampleRate / 512.0;
    w.framesPerMinute = 60.0 * w.pps;
    const double fpm = w.framesPerMinute;

    w.onset.resize ((size_t) n);
    {
        const int avg = (int) w.pps;
        double running = 0.0;
        for (int k = 0; k < n; ++k)
        {
            // Sum of the last avg values, about one second, including the current one; until that
            // many exist, the mean is taken over those seen so far. Clamping at 0 leaves what
            // stands above the local average.
            running += (double) s.flux[(size_t) k];
            if (avg > 0 && k >= avg)
                running -= (double) s.flux[(size_t) (k - avg)];
            const int len = avg > 0 && k >= avg ? avg : k + 1;
            w.onset[(size_t) k] = (float) std::max (0.0, (double) s.flux[(size_t) k] - running / len);
        }
    }
    const auto fullRise = rise (s.fullRms);
    const auto bassRise = rise (s.bassRms);

    w.m = std::min (n, (int) (180.0 * w.pps));
    w.offset = (n - w.m) / 2;
    const int m = w.m, offset = w.offset;
    w.onsetWindow.assign (w.onset.begin() + offset, w.onset.begin() + offset + m);
    const auto twoM = (size_t) 2 * (size_t) m;
    w.fullRiseWindow.assign (fullRise.begin() + 2 * offset, fullRise.begin() + 2 * offset + (std::ptrdiff_t) twoM);
    w.bassRiseWindow.assign (bassRise.begin() + 2 * offset, bassRise.begin() + 2 * offset + (std::ptrdiff_t) twoM);
    w.bassNovelty.assign (twoM, 0.0f);
    for (size_t k = 1; k < twoM; ++k)
    {
        const size_t i = (size_t) (2 * offset) + k;
        if (i < s.bassRms.size())
            w.bassNovelty[k] = std::max (0.0f, s.bassRms[i] - s.bassRms[i - 1]);
    }

    // The lags span 60 to 200 BPM, rounded outwards: 25..87 frames at 44100 Hz. The window must be
    // longer than twice the longest lag.
    const int maxLag = (int) std::ceil (fpm / 60.0);
    const int minLag = std::max (1, (int) std::floor (fpm / 200.0));
    if (2 * maxLag >= m)
        return "Zu wenig Material für die Tempoerkennung";
    if (maxLag < minLag)
        return "Keine erkennbaren Beats";

    std::vector<double> acf ((size_t) maxLag + 1, 0.0);
    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        for (int i = 0; i + lag < m; ++i)
            sum += (double) w.onsetWindow[(size_t) i] * (double) w.onsetWindow[(size_t) (i + lag)];
        // Longer lags have fewer products, so the sum is divided by the overlap to keep the lags
        // comparable.
        acf[(size_t) lag] = sum / (double) (m - lag);
    }
    int bestLag = 0;
    double bestScore = -1.0;
    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        // A lag gains support from its double and, less, from its half. At 44100 Hz lag 43 (120.2
        // BPM) adds half of acf[86], but nothing from lag 21, which is below minLag. Lag 30 (172
        // BPM) is scaled by 0.75.
        double score = acf[(size_t) lag];
        if (2 * lag <= maxLag)
            score += 0.5 * acf[(size_t) (2 * lag)];
        if (lag / 2 >= minLag)
            score += 0.25 * acf[(size_t) (lag / 2)];
        const double bpm = fpm / lag;
        score *= (bpm >= 80.0 && bpm <= 160.0) ? 1.0 : 0.75;
        if (score > bestScore)
        {
            bestScore = score;
            bestLag = lag;
        }
    }
    // In silence bestLag still becomes minLag with score 0, so it is the score limit that rejects
    // it.
    if (bestLag == 0 || bestScore <= 1e-12)
        return "Keine erkennbaren Beats";

    const double lambda = bestLag;
    // Whole-frame lags are too coarse: 43 and 44 frames are 120.2 and 117.5 BPM. This pass tries 4
    // % either way in steps of 0.1 %, the next 0.15 % in steps of 0.01 %, which reaches past the
    // neighbouring coarse steps.
    const auto coarse = searchPeriods (w.onsetWindow, lambda, 40, 0.001, std::min (m / bestLag, 400), lambda);
    w.fallbackPhase = coarse.phase;
    const auto fine = searchPeriods (w.onsetWindow, coarse.period, 15, 0.0001,
                                     std::min ((int) (m / coarse.period), 400), coarse.period);

    // Moves the tempo by octaves into 75 up to but not including 190: 62 becomes 124 and 200
    // becomes 100.
    double bpm = fpm / fine.period;
    if (bpm < 75.0)
        while (bpm < 75.0)
            bpm *= 2.0;
    else
        while (bpm >= 190.0)
            bpm *= 0.5;

    // Refits the period around the given tempo, so a rival is judged by its own best fit and not
    // by an exact ratio.
    const auto onsetScore = [&] (double tempo) {
        const double beat = fpm / tempo;
        return searchPeriods (w.onsetWindow, beat, 15, 0.0001, std::min ((int) (m / beat), 400), beat);
    };
    // bassNovelty runs in half frames, hence 120 instead of 60 in the period.
    const auto bassScore = [&] (double tempo) {
        const double p2 = 120.0 * w.pps / tempo;
        const int count = std::min ((int) (2.0 * m / p2), 400);
        double best = -1.0;
        for (int k = 0; k < 64; ++k)
            best = std::max (best, combScore (w.bassNovelty, p2, k * p2 / 64.0, count));
        return best;
    };

    const double folded = bpm;
    const double reference = onsetScore (folded).score;
    const double bassReference = std::max (bassScore (folded), 1e-12);
    double bestOnset = reference, bestBass = 1.0;
    // The comb can lock onto a pulse in a 3:2 relation to the beat. A rival needs an onset score
    // 15 % above the reference; the bass can argue for the faster one alone, and up to 160 BPM.
    // From 100 BPM, 150 can win on a bass ratio of 1.2, while from 120 BPM, 180 needs the onsets.
    for (double multiplier : { 1.5, 2.0 / 3.0 })
    {
        const double c = bpm * multiplier;
        if (! (c >= 75.0 && c < 190.0))
            continue;
        const auto g = onsetScore (c);
        if (g.period <= 0.0)
            continue;
        const double q = bassScore (c) / bassReference;
        const bool byOnsets = g.score > 1.15 * reference && g.score > bestOnset;
        const bool byBass = multiplier == 1.5 && q > 1.1 && q > bestBass && c <= 160.0;
        if (byOnsets || byBass)
        {
            bpm = fpm / g.period;
            bestOnset = std::max (bestOnset, g.score);
            bestBass = std::max (bestBass, q);
        }
    }
    w.bpm = bpm;
    return nullptr;
}

// One segment's opinion on the beat phase, in half frames within 0..ph. ratio is the comb peak
// over its mean and weight the excess over 1; source is 0 for the full band, 1 for the bass and 2
// for their product.
struct Vote
{
    double phase = 0.0, weight = 0.0, ratio = 0.0;
    int source = 0;
};

// Votes of nearly equal phase. sine and cosine are weighted sums from which phase is recomputed as
// a circular mean; members index the votes, so they survive sorting the clusters.
struct Cluster
{
    double phase = 0.0, weight = 0.0, sine = 0.0, cosine = 0.0;
    std::vector<size_t> members;
};

// Index j is the beat number modulo 4, counted from the grid's first beat; mu is the mean accent
// there and t that mean relative to its standard error.
struct AccentStats
{
    double mu[4] {}, t[4] {};
};

// Measures how far each beat stands out from the three after it, in bass level and onset strength,
// each relative to its average over the range so that loudness cancels out. Levels 4, 1, 1, 1
// average 1.75 and give the first beat 3 / 1.75 = 1.71. k0 is the beat number of element 0 and
// must not be negative, or j could be.
AccentStats accentStats (const std::vector<double>& level, const std::vector<double>& strength, size_t from, size_t to, int k0)
{
    AccentStats a;
    if (to <= from)
        return a;
    double ml = 0.0, mo = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        ml += level[i];
        mo += strength[i];
    }
    ml = std::max (ml / (double) (to - from), 1e-12);
    mo = std::max (mo / (double) (to - from), 1e-12);

    double sum[4] {}, sq[4] {};
    int count[4] {};
    for (size_t i = from; i + 3 < to; ++i)
    {
        const int j = (int) (((long long) k0 + (long long) i) % 4);
        const double accent = (level[i] - (level[i + 1] + level[i + 2] + level[i + 3]) / 3.0) / ml
                              + (strength[i] - (strength[i + 1] + strength[i + 2] + strength[i + 3]) / 3.0) / mo;
        sum[j] += accent;
        sq[j] += accent * accent;
        ++count[j];
    }
    for (int j = 0; j < 4; ++j)
    {
        // A single accent has no spread, so such a position keeps 0. The variance floor below
        // avoids a division by zero when all accents are equal.
        if (count[j] < 2)
            continue;
        a.mu[j] = sum[j] / count[j];
        const double variance = sq[j] / count[j] - a.mu[j] * a.mu[j];
        a.t[j] = std::sqrt ((double) count[j]) * a.mu[j] / std::sqrt (std::max (variance, 1e-12));
    }
    return a;
}

// Ties go to the lowest position, so statistics without data give 0.
int bestPosition (const AccentStats& a)
{
    int best = 0;
    for (int j = 1; j < 4; ++j)
        if (a.mu[j] > a.mu[best])
            best = j;
    return best;
}

/** Attack profile of a 128-bin phase histogram: smoothed, differentiated, normalised. */
std::vector<double> attackProfile (const std::vector<double>& sum, const std::vector<int>& count)
{
    std::vector<double> h (128), s (128), r (128), p (128);
    for (int j = 0; j < 128; ++j)
        h[(size_t) j] = sum[(size_t) j] / std::max (1, count[(size_t) j]);
    for (int j = 0; j < 128; ++j)
        s[(size_t) j] = 0.25 * h[(size_t) ((j + 127) % 128)] + 0.5 * h[(size_t) j] + 0.25 * h[(size_t) ((j + 1) % 128)];
    double mean = 0.0;
    for (int j = 0; j < 128; ++j)
    {
        r[(size_t) j] = std::max (0.0, s[(size_t) j] - s[(size_t) ((j + 127) % 128)]);
        mean += r[(size_t) j];
    }
    // After this scaling a profile value reads as a multiple of the average rise, which is what
    // the fixed limits in estimatePhase compare against.
    mean = std::max (mean / 128.0, 1e-12);
    for (int j = 0; j < 128; ++j)
        p[(size_t) j] = std::max (r[(size_t) ((j + 127) % 128)], r[(size_t) j]) / mean;
    return p;
}

/** Writes firstBeat and confidence and returns the first beat's frame b0 (0 <= b0 < beat);
    negative when cancelled. */
double estimatePhase (const Series& s, const Working& w, const std::function<bool()>& shouldCancel, Grid& grid)
{
    const double fpm = w.framesPerMinute;
    // One beat in half frames; the phases up to the final conversion are in this unit.
    const double ph = 2.0 * fpm / w.bpm;
    const int m = w.m, offset = w.offset;
    const int twoM = 2 * m;

    std::vector<Vote> votes;
    // 60 * pps half frames last 30 seconds, so a full window gives six segments at 44100 Hz. A
    // remainder does not vote, nor does a segment with fewer than 16 beats.
    const int segment = std::min (twoM, (int) (60.0 * w.pps));
    const int segments = std::max (1, twoM / std::max (segment, 1));
    for (int seg = 0; seg < segments; ++seg)
    {
        if (shouldCancel && shouldCancel())
            return -1.0;
        const int start = seg * segment;
        const int n = std::min (segment, twoM - start);
        const int beats = (int) (n / ph);
        if (beats < 16)
            continue;

        const std::vector<float> full (w.fullRiseWindow.begin() + start, w.fullRiseWindow.begin() + start + n);
        const std::vector<float> bass (w.bassRiseWindow.begin() + start, w.bassRiseWindow.begin() + start + n);
        double hf[128], hb[128], hc[128];
        double meanF = 0.0, meanB = 0.0;
        for (int k = 0; k < 128; ++k)
        {
            const double phase = k * ph / 128.0;
            hf[k] = combScore (full, ph, phase, beats);
            hb[k] = combScore (bass, ph, phase, beats);
            meanF += hf[k];
            meanB += hb[k];
        }
        meanF /= 128.0;
        meanB /= 128.0;
        double meanC = 0.0;
        for (int k = 0; k < 128; ++k)
        {
            // The product of the two mean-normalised curves is large where full band and bass
            // attack at the same phase.
            hc[k] = (hb[k] / std::max (meanB, 1e-12)) * (hf[k] / std::max (meanF, 1e-12));
            meanC += hc[k];
        }
        meanC /= 128.0;

        const auto vote = [&] (const double (&h)[128], double mean, int source) {
            int index = 0;
            double largest = -1.0;
            for (int k = 0; k < 128; ++k)
                if (h[k] > largest)
                {
                    largest = h[k];
                    index = k;
                }
            const double ratio = largest / std::max (mean, 1e-12);
            // Adding start before the wrap gives all segments the window start as common origin. A
            // flat curve has ratio 1 and therefore weight 0.
            votes.push_back ({ std::fmod (index * ph / 128.0 + start, ph), std::max (ratio - 1.0, 0.0), ratio, source });
        };
        vote (hf, meanF, 0);
        vote (hb, meanB, 1);
        vote (hc, meanC, 2);
    }

    if (votes.empty())
    {
        const double beat = fpm / w.bpm;
        // The fallback phase is already in frames, so unlike the voted phase it is not halved.
        double b0 = std::fmod (w.fallbackPhase + offset, beat);
        if (b0 < 0.0)
            b0 += beat;
        grid.firstBeat = std::max (0.0, (512.0 * b0 + 2176.0) / s.sampleRate);
        return b0;
    }

    std::vector<size_t> byRatio (votes.size());
    std::iota (byRatio.begin(), byRatio.end(), 0);
    // The sharpest votes come first and so seed the clusters; the stable sort keeps equal ratios
    // in segment order.
    std::stable_sort (byRatio.begin(), byRatio.end(), [&] (size_t a, size_t b) { return votes[a].ratio > votes[b].ratio; });

    std::vector<Cluster> clusters;
    const double tolerance = 0.05 * ph;
    for (auto idx : byRatio)
    {
        const auto& v = votes[idx];
        const double theta = twoPi * v.phase / ph;
        Cluster* target = nullptr;
        for (auto& c : clusters)
        {
            // Distance around the beat: with ph = 86, phases 1 and 85 are 2 apart, not 84, and
            // fall within the tolerance of 4.3.
            const double d = std::fmod (std::abs (v.phase - c.phase), ph);
            if (std::min (d, ph - d) < tolerance)
            {
                target = &c;
                break;
            }
        }
        if (target == nullptr)
        {
            clusters.push_back ({ v.phase, v.weight, v.weight * std::sin (theta), v.weight * std::cos (theta), { idx } });
            continue;
        }
        target->weight += v.weight;
        target->sine += v.weight * std::sin (theta);
        target->cosine += v.weight * std::cos (theta);
        target->members.push_back (idx);
        // Averaging by angle lets phases on both sides of the wrap meet near 0 instead of
        // mid-beat. Without weight there is no direction, so the phase stays.
        if (target->weight > 1e-12)
        {
            target->phase = std::atan2 (target->sine, target->cosine) / twoPi * ph;
            if (target->phase < 0.0)
                target->phase += ph;
        }
    }
    // From here on cluster 0 is the heaviest, which the choices below rely on.
    std::stable_sort (clusters.begin(), clusters.end(), [] (const Cluster& a, const Cluster& b) { return a.weight > b.weight; });
    double total = 0.0;
    for (const auto& c : clusters)
        total += c.weight;

    size_t chosen = 0;
    {
        // The cluster holding the sharpest combined vote wins unless the heaviest clearly
        // outweighs it. Weights 7 against 4 keep the heaviest, since 7 reaches max(6, 6); 5.5
        // against 2 does not reach 6, so the vote's cluster is taken.
        long strongest = -1;
        for (size_t i = 0; i < votes.size(); ++i)
            if (votes[i].source == 2 && (strongest < 0 || votes[i].ratio > votes[(size_t) strongest].ratio))
                strongest = (long) i;
        if (strongest >= 0)
            for (size_t c = 0; c < clusters.size(); ++c)
                if (std::find (clusters[c].members.begin(), clusters[c].members.end(), (size_t) strongest) != clusters[c].members.end())
                {
                    if (c != 0 && ! (clusters[0].weight >= std::max (1.5 * clusters[c].weight, 6.0)))
                        chosen = c;
                    break;
                }
    }

    // Phase profiles of the whole window: where in the beat the mid band and the bass attack.
    std::vector<double> midSum (128, 0.0), bassSum (128, 0.0);
    std::vector<int> midCount (128, 0), bassCount (128, 0);
    const auto binOf = [ph] (double position) {
        double p = std::fmod (position, ph);
        if (p < 0.0)
            p += ph;
        return std::clamp ((int) (p / ph * 128.0), 0, 127);
    };
    // Positions count from the window start, like the cluster phases, so both can be compared. The
    // mid curve must reach frame offset + m - 1, as it is read without a check.
    for (int f = offset; f < offset + m; ++f)
    {
        const int bm = binOf (2.0 * (f - offset) - 2.5);
        midSum[(size_t) bm] += s.mid[(size_t) f];
        ++midCount[(size_t) bm];
        if ((size_t) (2 * f + 1) < s.bassRms.size())
        {
            const int bb = binOf (2.0 * (f - offset) + 0.5);
            bassSum[(size_t) bb] += 0.5 * ((double) s.bassRms[(size_t) (2 * f)] + (double) s.bassRms[(size_t) (2 * f + 1)]);
            ++bassCount[(size_t) bb];
        }
    }
    const auto midProfile = attackProfile (midSum, midCount);
    const auto bassProfile = attackProfile (bassSum, bassCount);
    std::vector<double> combined (128);
    // The small offset keeps a zero in one band from wiping out a strong attack in the other.
    for (size_t j = 0; j < 128; ++j)
        combined[j] = (midProfile[j] + 0.05) * (bassProfile[j] + 0.05);
    const auto profileScore = [&] (double phase) {
        // Rounding can give bin 128 and the search reaches below 0, so the double modulo wraps
        // both ends.
        const long centre = std::lround (phase / ph * 128.0);
        double best = 0.0;
        for (long d = -5; d <= 3; ++d)
            best = std::max (best, combined[(size_t) ((((centre + d) % 128) + 128) % 128)]);
        return best;
    };

    std::vector<size_t> candidates;
    for (size_t c = 0; c < clusters.size() && candidates.size() < 4; ++c)
        if (clusters[c].weight >= 0.3 * clusters[0].weight)
            candidates.push_back (c);
    if (candidates.size() >= 2)
    {
        long alternative = -1;
        double altScore = -1.0;
        for (auto c : candidates)
        {
            if (c == chosen)
                continue;
            const double sc = profileScore (clusters[c].phase);
            if (sc > altScore)
            {
                altScore = sc;
                alternative = (long) c;
            }
        }
        if (alternative >= 0)
        {
            const auto& alt = clusters[(size_t) alternative];
            const double chosenScore = profileScore (clusters[chosen].phase);
            // Attack evidence overrules the votes when it is strong in itself and three times the
            // chosen one's. Scores 9 against 2 with weights 3 against 5 switch; with weight 2 the
            // score would have to reach 25.
            if (altScore >= 6.0 && altScore >= 3.0 * chosenScore && (alt.weight >= 0.5 * clusters[chosen].weight || altScore >= 25.0))
                chosen = (size_t) alternative;
        }
    }

    const auto& selected = clusters[chosen];
    // The sharpest combined vote in the cluster gives a more exact phase than the mean, which
    // stays in use when there is none.
    double gridPhase = selected.phase;
    {
        double bestRatio = -1.0;
        for (auto idx : selected.members)
            if (votes[idx].source == 2 && votes[idx].ratio > bestRatio)
            {
                bestRatio = votes[idx].ratio;
                gridPhase = votes[idx].phase;
            }
    }

    // Pull the phase onto the bass attacks when they agree closely enough.
    {
        double weight = 0.0, sine = 0.0, cosine = 0.0;
        for (int k = 1; k < twoM && (size_t) (2 * offset + k) < s.bassRms.size(); ++k)
        {
            const double d = (double) s.bassRms[(size_t) (2 * offset + k)] - (double) s.bassRms[(size_t) (2 * offset + k - 1)];
            if (d > 0.0)
            {
                const double angle = twoPi * std::fmod ((double) k, ph) / ph;
                weight += d;
                sine += d * std::sin (angle);
                cosine += d * std::cos (angle);
            }
        }
        if (weight > 1e-9)
        {
            // Length of the mean direction vector: 1 when all bass rises share one phase, near 0
            // when they spread over the beat.
            const double coherence = std::sqrt (sine * sine + cosine * cosine) / weight;
            double bassPhase = std::atan2 (sine, cosine) / twoPi * ph;
            if (bassPhase < 0.0)
                bassPhase += ph;
            // Wraps the difference into half a beat either way. With ph = 86, bass 2 and grid 84
            // give -82 + 129 = 47 and 47 - 43 = 4, so the phase moves forward by 4 across the wrap
            // to 2.
            const double delta = std::fmod (bassPhase - gridPhase + 1.5 * ph, ph) - 0.5 * ph;
            if (coherence >= 0.12 && std::abs (delta) <= 0.3 * ph)
                gridPhase = std::fmod (gridPhase + delta + ph, ph);
        }
    }

    // Share of the vote weight, reduced while the cluster weighs less than 4: weight 3 of 6 gives
    // 0.5 * 0.75 = 0.375.
    grid.confidence = total > 1e-12 ? std::min (1.0, (selected.weight / total) * std::min (1.0, selected.weight / 4.0)) : 0.0;

    const double beat = fpm / w.bpm;
    // Halving turns half frames into frames and offset moves the origin to the start of the
    // series; the wrap then picks the earliest beat.
    double b0 = std::fmod (gridPhase / 2.0 + offset, beat);
    if (b0 < 0.0)
        b0 += beat;
    grid.firstBeat = std::max (0.0, (512.0 * b0 + 2176.0) / s.sampleRate);
    return b0;
}

void estimateDownbeat (const Series& s, const Working& w, double b0, Grid& grid)
{
    const double beat = w.framesPerMinute / w.bpm, ph = 2.0 * beat;
    // Number of the first beat at or after the window start, counted from b0. Since b0 is less
    // than one beat and offset is not negative, it is at least 0.
    const int k0 = (int) std::ceil ((w.offset - b0) / beat);
    const auto bassLength = (long long) s.bassRms.size();
    const auto onsetLength = (long long) w.onset.size();

    std::vector<double> level, strength;
    for (int k = k0;; ++k)
    {
        const double p = b0 + k * beat;
        if (p + beat > w.offset + w.m)
            break;
        // Bass level over the first half of the beat, in half frames: ph is a whole beat, so ph /
        // 2 is half of one.
        const long long from = std::max (0LL, (long long) (2.0 * p));
        const long long to = std::min ((long long) (2.0 * p + ph / 2.0), bassLength);
        double sum = 0.0;
        for (long long i = from; i < to; ++i)
            sum += (double) s.bassRms[(size_t) i];
        level.push_back (to > from ? sum / (double) (to - from) : 0.0);

        const long long r = std::lround (p + 1.0);
        double strongest = 0.0;
        for (long long i = r - 2; i <= r + 1; ++i)
            if (i >= 0 && i < onsetLength)
                strongest = std::max (strongest, (double) w.onset[(size_t) i]);
        strength.push_back (strongest);
    }

    const size_t beats = level.size();
    // Too few beats for a comparison by bar position, so the first beat stands in with confidence
    // 0.
    if (beats < 32)
    {
        grid.firstDownbeat = grid.firstBeat;
        grid.downbeatConfidence = 0.0;
        return;
    }

    const auto all = accentStats (level, strength, 0, beats, k0);
    const int best = bestPosition (all);
    int blocks = 0, agreeing = 0;
    // Checks whether shorter stretches agree with the whole: 128 beats give 4 + 2 + 1 = 7 blocks.
    // k0 stays the same because accentStats adds the absolute index, not the one within the block.
    for (size_t length : { 32u, 64u, 128u })
        for (size_t from = 0; from + length <= beats; from += length)
        {
            ++blocks;
            agreeing += bestPosition (accentStats (level, strength, from, from + length, k0)) == best ? 1 : 0;
        }

    grid.firstDownbeat = grid.firstBeat + best * 60.0 / w.bpm;
    grid.downbeatAccent = all.mu[best];
    grid.downbeatSignificance = all.t[best];
    // Significance counts fully from t = 4 and is scaled by the agreeing blocks: t = 3 with 6 of 7
    // gives 0.75 * 6 / 7 = 0.64. An accent that is not positive gives 0.
    grid.downbeatConfidence = all.mu[best] > 0.0 && blocks > 0
                                  ? std::min (1.0, std::max (0.0, all.t[best] / 4.0)) * agreeing / blocks
                                  : 0.0;
}
} // namespace

// Mean of the curve at phase, phase + period and so on, linearly interpolated between values.
// Dividing by the teeth that fit keeps combs of different length comparable; without any the score
// is 0.
double combScore (const std::vector<float>& curve, double period, double phase, int count)
{
    if (count <= 0)
        return 0.0;
    const auto len = (long long) curve.size();
    double sum = 0.0;
    int used = 0;
    for (int j = 0; j < count; ++j)
    {
        const double pos = phase + j * period;
        const auto i = (long long) std::floor (pos);
        // Interpolation needs the next value too; positions ascend, so the first one outside ends
        // the comb.
        if (i < 0 || i + 1 >= len)
            break;
        const float frac = (float) (pos - (double) i);
        sum += (double) (frac * curve[(size_t) i + 1] + (1.0f - frac) * curve[(size_t) i]);
        ++used;
    }
    return used > 0 ? sum / used : 0.0;
}

Grid estimate (const Series& series, const std::function<bool()>& shouldCancel)
{
    Grid grid;
    Working w;
    if (const char* error = estimateTempo (series, w))
    {
        grid.error = error;
        return grid;
    }
    grid.bpm = w.bpm;
    const double b0 = estimatePhase (series, w, shouldCancel, grid);
    // A fresh grid drops the tempo already stored, so a cancelled result carries nothing but its
    // flag. Cancellation is polled once per segment in the phase search.
    if (b0 < 0.0)
    {
        Grid cancelled;
        cancelled.cancelled = true;
        return cancelled;
    }
    estimateDownbeat (series, w, b0, grid);
    grid.ok = true;
    return grid;
}
} // namespace gridestimate
