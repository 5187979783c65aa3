/*
 * Turns waveform envelopes and audio samples into figures for mixing decisions: mean levels over a
 * span, features per bar, how steadily a beat is hit, and a mono excerpt at a reduced rate. The
 * waveform functions share the same guards, which refuse an unusable point rate, take a broken
 * time offset as zero and hold indices inside the envelope. The bar features are built from span
 * means, while the beat measure and the excerpt work directly on points and samples. No state is
 * kept between calls, and unusable input gives 0 or an empty result.
 */
#include "automix/BarFeatures.h"

#include "core/LoadedTrack.h"
#include "core/WaveformData.h"

#include <algorithm>
#include <cmath>

namespace automixfeat
{
namespace
{
// A point index as a double, held inside 0..size so that it converts safely.
double pointIndex (double value, std::size_t size)
{
    // std::clamp lets NaN through, and converting NaN to an integer is undefined.
    if (std::isnan (value))
        return 0.0;
    return std::clamp (value, 0.0, (double) size);
}

bool usable (const WaveformData* waveform)
{
    return waveform != nullptr && waveform->pointsPerSecond > 0.0 && std::isfinite (waveform->pointsPerSecond);
}

double offsetOf (const WaveformData& waveform)
{
    return std::isfinite (waveform.timeOffset) ? waveform.timeOffset : 0.0;
}
} // namespace

// Mean in byte units, 0..255. Start is rounded down and end up, so points only partly covered
// count as well: 1.02 to 1.48 s at 10 points a second reads points 10 to 14.
double spanMean (const WaveformData& waveform, const std::vector<std::uint8_t>& envelope, double fromSec, double toSec)
{
    if (!usable (&waveform))
        return 0.0;
    const double offset = offsetOf (waveform);
    const auto i0 = (std::size_t) pointIndex (std::floor ((fromSec - offset) * waveform.pointsPerSecond), envelope.size ());
    const auto i1 = (std::size_t) pointIndex (std::ceil ((toSec - offset) * waveform.pointsPerSecond), envelope.size ());
    // Catches empty and reversed spans and those wholly outside the envelope, before the division.
    if (i1 <= i0)
        return 0.0;
    std::uint64_t sum = 0;
    for (auto i = i0; i < i1; ++i)
        sum += envelope[i];
    return (double) sum / (double) (i1 - i0);
}

std::vector<sections::BarFeatures> perBarFeatures (const WaveformData* waveform, double bpm, double gridAnchorSec,
                                                   double durationSec)
{
    std::vector<sections::BarFeatures> bars;
    if (!usable (waveform) || !(bpm > 0.0) || !std::isfinite (bpm) || !(durationSec > 0.0) || !std::isfinite (durationSec) ||
        waveform->level.empty ())
        return bars;

    const auto& w = *waveform;
    const double offset = offsetOf (w);
    // Four beats to the bar: 1.875 s at 128 BPM.
    const double barSec = 240.0 / bpm;
    // A last bar may overrun the track by up to half its length. At 120 BPM a 9 s track gets five
    // bars, the fifth ending at 10 s.
    const double limit = durationSec + barSec / 2.0;
    const auto& level = w.level;

    double tA = gridAnchorSec > 0.0 ? gridAnchorSec : 0.0;
    const double expected = (limit - tA) / barSec;
    // The reserve is capped like the loop, so an extreme tempo cannot ask for a huge allocation.
    if (expected > 0.0)
        bars.reserve ((size_t) std::min (expected + 1.0, (double) maxBars));
    while ((int) bars.size () < maxBars)
    {
        const double tB = tA + barSec;
        if (!(tB <= limit))
            break;

        sections::BarFeatures f;
        f.level = spanMean (w, w.level, tA, tB) / 255.0;
        f.low = spanMean (w, w.low, tA, tB) / 255.0;
        f.mid = spanMean (w, w.mid, tA, tB) / 255.0;
        f.high = spanMean (w, w.high, tA, tB) / 255.0;

        // Onsets count rises against the previous point, so the first point of the
        // envelope has no rise of its own.
        const double i0 = std::floor ((tA - offset) * w.pointsPerSecond);
        const double i1 = std::ceil ((tB - offset) * w.pointsPerSecond);
        const auto p0 = (std::size_t) pointIndex (i0 > 0.0 ? i0 : 1.0, level.size ());
        const auto p1 = (std::size_t) pointIndex (i1, level.size ());
        if (p1 > p0)
        {
            int rises = 0;
            for (auto p = p0; p < p1; ++p)
                if ((int) level[p] - (int) level[p - 1] > 12)
                    ++rises;
            // Rises per envelope point, not per second, so the value depends on the point rate.
            f.onsetRate = (double) rises / (double) (p1 - p0);
        }
        // The small addend makes a silent bar give 0 instead of dividing by zero.
        f.midShare = std::clamp (f.mid / (f.low + f.mid + f.high + 0.000001), 0.0, 1.0);
        bars.push_back (f);
        tA = tB;
    }
    return bars;
}

// Lists sharp attacks, folds them over trial beat periods and returns the largest share of beats
// hit at one same place within the beat. Gives 0 if no place stands clearly above chance.
double beatPresence (const WaveformData* waveform, double bpm, double fromSec, double toSec)
{
    // How far above chance a place must be hit to be a beat, in standard deviations.
    constexpr double minimumSpreads = 3.0;
    if (! usable (waveform) || ! (bpm > 0.0) || ! std::isfinite (bpm) || ! std::isfinite (fromSec) || ! std::isfinite (toSec))
        return 0.0;
    const auto& w = *waveform;
    const auto& level = w.level;
    const double pps = w.pointsPerSecond, offset = offsetOf (w);
    // The attack test reads four points back and three ahead, so the range keeps clear of both
    // ends.
    const auto p0 = (std::size_t) pointIndex (std::max (5.0, std::floor ((fromSec - offset) * pps)), level.size());
    const auto p1 = (std::size_t) pointIndex (std::ceil ((toSec - offset) * pps), level.size() > 3 ? level.size() - 3 : 0);
    const double beatPoints = 60.0 * pps / bpm;
    // Needs four points per beat and eight beats of material: at 100 points a second and 120 BPM,
    // 400 points.
    if (! (beatPoints >= 4.0) || p1 <= p0 || (double) (p1 - p0) < 8.0 * beatPoints)
        return 0.0;

    std::vector<double> attacks; // point offsets from p0
    for (auto p = p0; p < p1; ++p)
    {
        const int rise = (int) level[p] - (int) level[p - 1];
        const int before = (int) level[p] - (int) level[p - 4];
        const int after = (int) level[p + 3] - (int) level[p];
        // The step must make up at least half the climb of the last four points, and the level
        // must not climb as much again afterwards. Slow swells are left out this way.
        if (rise > 12 && 2 * rise >= before && after < rise)
            attacks.push_back ((double) (p - p0));
    }
    if (attacks.empty())
        return 0.0;

    double best = 0.0;
    std::vector<std::uint8_t> hit;
    // Tries the tempo up to 1 % off either way, as a small error would smear the hits over a long
    // span, and the double period for attacks on every second beat.
    for (const double octave : { 1.0, 2.0 })
        for (int step = -10; step <= 10; ++step)
        {
            const double period = beatPoints * octave * (1.0 + 0.001 * step);
            const auto bins = (std::size_t) std::max (4.0, std::round (period));
            const auto beats = (std::size_t) ((double) (p1 - p0) / period);
            // The double period can leave too few beats even though the check above passed.
            if (beats < 8)
                continue;
            // Which places of each beat hold an attack, a point either side counted too.
            hit.assign (beats * bins, 0);
            for (const double a : attacks)
            {
                const auto beat = (std::size_t) (a / period);
                // Attacks in the unfinished beat at the end have no row in the table.
                if (beat >= beats)
                    continue;
                const auto place = (std::size_t) ((a - (double) beat * period) / period * (double) bins) % bins;
                // bins - 1 is one step back in modulo terms, so the neighbours wrap round the
                // beat's edge without an unsigned underflow.
                for (const std::size_t near : { bins - 1, std::size_t { 0 }, std::size_t { 1 } })
                    hit[beat * bins + (place + near) % bins] = 1;
            }
            // The share of beats a place would hold by chance, were the attacks spread evenly:
            // speech and other irregular attacks find some place they often hit, but not far
            // above that.
            const double perBeat = (double) attacks.size() / (double) beats;
            // Each attack covers three places. With 50 places and one attack per beat the chance
            // is 0.06; over 100 beats the spread is about 2.4, so a place needs 14 hits to count.
            const double chance = 1.0 - std::pow (std::max (0.0, 1.0 - 3.0 / (double) bins), perBeat);
            const double spread = std::sqrt ((double) beats * chance * (1.0 - chance));
            for (std::size_t place = 0; place < bins; ++place)
            {
                std::size_t count = 0;
                for (std::size_t beat = 0; beat < beats; ++beat)
                    count += hit[beat * bins + place];
                if ((double) count >= (double) beats * chance + minimumSpreads * spread)
                    best = std::max (best, (double) count / (double) beats);
            }
        }
    return best;
}

// Cuts out a region, mixes the first two channels to mono and averages groups of samples down to
// roughly 11 kHz. rateOut gives the real rate and stays 0 when nothing is returned.
std::vector<float> regionMono (const LoadedTrack* track, double startSec, double endSec, double maxSeconds, double& rateOut)
{
    rateOut = 0.0;
    std::vector<float> mono;
    if (track == nullptr || !(track->sampleRate > 0.0) || !std::isfinite (track->sampleRate))
        return mono;
    const auto& buffer = track->buffer;
    const int channels = buffer.getNumChannels ();
    const auto total = (std::size_t) buffer.getNumSamples ();
    if (channels < 1 || total == 0)
        return mono;

    const double rate = track->sampleRate;
    const auto s0 = (std::size_t) pointIndex (std::floor (std::max (startSec, 0.0) * rate), total);
    auto s1 = (std::size_t) pointIndex (std::ceil (std::max (endSec, 0.0) * rate), total);
    if (!(s0 < s1))
        return mono;
    const double cap = std::isnan (maxSeconds) ? 0.0 : maxSeconds * rate;
    // Too long a region loses its end, not its start. A negative or NaN limit leaves no samples,
    // and the result is empty.
    if ((double) (s1 - s0) > cap)
        s1 = s0 + (std::size_t) pointIndex (cap, s1 - s0);

    // A whole divisor keeps the groups equal, so the output rate varies: 44100 gives 11025, but
    // 48000 gives 12000. Low rates pass unchanged with a divisor of 1.
    const double factor = std::max (1.0, std::round (rate / 11025.0));
    if (factor > (double) (s1 - s0))
        return mono;
    const auto d = (std::size_t) factor;
    // Samples left over after the last full group are dropped.
    const auto count = (s1 - s0) / d;

    const float* left = buffer.getReadPointer (0);
    const float* right = channels >= 2 ? buffer.getReadPointer (1) : nullptr;
    mono.resize (count);
    for (std::size_t j = 0; j < count; ++j)
    {
        double sum = 0.0;
        // Averaging the whole group, rather than picking one sample from it, dampens the highs
        // that would otherwise fold back at the lower rate.
        const auto from = s0 + j * d;
        for (auto i = from; i < from + d; ++i)
            sum += right != nullptr ? ((double) left[i] + (double) right[i]) * 0.5 : (double) left[i];
        mono[j] = (float) (sum / (double) d);
    }
    rateOut = rate / factor;
    return mono;
}
} // namespace automixfeat
