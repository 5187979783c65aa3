#include "analysis/AnalysisEngine.h"
#include "analysis/BeatTracker.h"
#include "analysis/BulkAllocator.h"
#include "analysis/GridEstimate.h"
#include "analysis/KeyDetection.h"
#include "analysis/Lanes.h"
#include "analysis/FastMath.h"
#include "analysis/RealFft.h"
#include "core/AudioGate.h"
#include "core/DecoderReader.h"
#include "core/FileReach.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
constexpr int blockSize = 512;
constexpr int fftSize = 2048;
constexpr int bins = fftSize / 2 + 1;

/** The block's mono mix into dest, non-finite samples read as silence; returns its peak. */
float mixToMono (const float* left, const float* right, float* dest, int count) noexcept
{
    using namespace lanes;
    Floats top {};
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        Floats x = (load (left + i) + load (right + i)) * splat (0.5f);
        // A non-finite sample would poison every series and the filter states for the rest
        // of the file; it is read as silence. x - x is 0 exactly for the finite ones.
        x = (x - x) == splat (0.0f) ? x : splat (0.0f);
        const Floats magnitude = (Floats) ((Ints) x & 0x7fffffff);
        top = top > magnitude ? top : magnitude;
        store (dest + i, x);
    }
    float peak = std::max (std::max (top[0], top[1]), std::max (top[2], top[3]));
    for (; i < count; ++i)
    {
        float x = (left[i] + right[i]) * 0.5f;
        x = std::isfinite (x) ? x : 0.0f;
        peak = std::max (peak, std::abs (x));
        dest[i] = x;
    }
    return peak;
}

// The per-frame sums run over a thousand bins: four partial sums keep them from waiting on
// one another (the order of a double sum of floats moves only its last bits).

/** Sum of v[from .. to). */
double sumOf (const float* v, int from, int to) noexcept
{
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int k = from;
    for (; k + 4 <= to; k += 4)
    {
        s0 += (double) v[k];
        s1 += (double) v[k + 1];
        s2 += (double) v[k + 2];
        s3 += (double) v[k + 3];
    }
    for (; k < to; ++k)
        s0 += (double) v[k];
    return (s0 + s1) + (s2 + s3);
}

/** Sum of the rises from previous to current over [from, to); previous becomes current. */
double risingFlux (const float* current, float* previous, int from, int to) noexcept
{
    // Four lanes of rises, summed into four partial sums (two per double pair): rising or not
    // is a coin toss that a branch would keep mispredicting.
    using namespace lanes;
    Doubles s01 {}, s23 {};
    int k = from;
    for (; k + 4 <= to; k += 4)
    {
        const Floats c = load (current + k);
        const Floats r = c - load (previous + k);
        const Floats rise = r > splat (0.0f) ? r : splat (0.0f);
        store (previous + k, c);
        s01 += Doubles { (double) rise[0], (double) rise[1] };
        s23 += Doubles { (double) rise[2], (double) rise[3] };
    }
    double s0 = s01[0], s1 = s01[1], s2 = s23[0], s3 = s23[1];
    for (; k < to; ++k)
    {
        s0 += (double) std::max (0.0f, current[k] - previous[k]);
        previous[k] = current[k];
    }
    return (s0 + s1) + (s2 + s3);
}

/** Scales a series by its own maximum into bytes, linearly or on a square-root scale. */
std::vector<std::uint8_t> toBytes (const std::vector<float>& series, bool squareRoot)
{
    double top = 1e-9;
    for (float v : series)
        top = std::max (top, (double) v);
    std::vector<std::uint8_t> out (series.size());
    for (size_t k = 0; k < series.size(); ++k)
    {
        const double x = std::max (0.0, (double) series[k]) / top;
        const double v = std::round (255.0 * (squareRoot ? std::sqrt (x) : x));
        out[k] = (std::uint8_t) std::clamp (v, 0.0, 255.0);
    }
    return out;
}

/** Marks a result as one that says nothing of the file's audio, because the file cannot be
    read now: away (absent, its drive unplugged or failing, its folder moved away) or there
    but not readable here: its permissions, or, where it still opens, a read it refused. */
void markUnread (AnalysisEngine::Result& result, filereach::Reach reach)
{
    result.ok = false;
    result.seconds = -1.0;
    if (reach == filereach::Reach::away || reach == filereach::Reach::gone)
    {
        result.away = true;
        result.error = juce::String::fromUTF8 ("Datei nicht erreichbar");
        return;
    }
    result.notReadable = true;
    result.error = juce::String::fromUTF8 (reach == filereach::Reach::unreadable ? "Datei hier nicht lesbar (Zugriffsrechte)"
                                                                                 : "Datei hier nicht lesbar (Lesefehler)");
}
} // namespace

AnalysisEngine::Result AnalysisEngine::analyzeFile (juce::AudioFormatManager& formatManager, const juce::File& file, bool keepSamples,
                                                    std::function<bool()> shouldCancel, std::function<void (double, int)> onProgress)
{
    Result result;
    const auto cancelled = [&shouldCancel] { return shouldCancel && shouldCancel(); };
    const auto report = [&onProgress] (double fraction, int stage) {
        if (onProgress)
            onProgress (fraction, stage);
    };

    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));
    if (const auto reach = reader == nullptr ? filereach::reach (file) : filereach::Reach::readable; reach != filereach::Reach::readable)
    {
        markUnread (result, reach);
        return result;
    }
    if (reader == nullptr || reader->lengthInSamples < 1 || ! (reader->sampleRate > 0.0) || reader->numChannels < 1)
    {
        result.error = juce::String::fromUTF8 ("Datei nicht lesbar");
        result.seconds = 0.0; // nothing of it decodes
        return result;
    }
    result.ok = true;

    const double sr = reader->sampleRate;
    const auto toRead = std::min<juce::int64> (reader->lengthInSamples, (juce::int64) (sr * 14400.0));

    RealFft transform (11);
    juce::dsp::WindowingFunction<float> hann ((size_t) fftSize, juce::dsp::WindowingFunction<float>::hann, true);

    const int lowLimit = std::clamp ((int) (409600.0 / sr), 1, 1024);
    int highLimit = (int) (4096000.0 / sr);
    highLimit = highLimit < lowLimit + 1 ? lowLimit + 1 : std::min (highLimit, 1024);

    const auto pitchClasses = keydetection::pitchClassMap (sr);
    const auto tonal = [&pitchClasses] (int k) { return pitchClasses[(size_t) k] != -1; };
    int firstTonal = 0, lastTonal = 1023;
    while (firstTonal < 1023 && ! tonal (firstTonal))
        ++firstTonal;
    while (lastTonal > 0 && ! tonal (lastTonal))
        --lastTonal;
    double chroma[12] {};

    const double a = std::exp (-juce::MathConstants<double>::twoPi * 80.0 / sr);
    double lp1 = 0.0, lp2 = 0.0;

    BulkVector<float> kept;
    if (keepSamples)
    {
        // Four hours at a high rate is more than some machines can hold: the analysis then
        // goes on without the beat tracker rather than failing the file. Only what the file
        // can plausibly hold is set aside; a stream longer than that grows the buffer.
        try
        {
            kept.reserve ((size_t) std::min<juce::int64> (toRead, audiogate::reservableFrames (*reader)));
        }
        catch (const std::bad_alloc&)
        {
            keepSamples = false;
        }
    }

    gridestimate::Series series;
    series.sampleRate = sr;
    std::vector<float> peaks, lows, mids, highs;

    juce::AudioBuffer<float> block (2, blockSize);
    std::vector<float> window (fftSize, 0.0f), windowed (fftSize), spectrum (bins), logs (bins), previous (bins, 0.0f);
    float previousPeak = 0.0f;
    juce::int64 position = 0;
    long long blocksRead = 0;
    // A compressed file's header only claims its length: where the decoder stops is its end.
    juce::int64 decoded = reader->lengthInSamples;

    while (position < toRead)
    {
        if (cancelled())
            return result;

        const int count = (int) std::min<juce::int64> (blockSize, toRead - position);
        block.clear();
        const bool read = reader->read (&block, 0, count, position, true, true);
        // A read the file refused, or one that fails because the file went away mid-way (its
        // drive pulled), is no end of its audio: what was read of it is not what it holds.
        if (audiogate::readFailed (*reader))
        {
            markUnread (result, filereach::reach (file));
            return result;
        }
        if (! read)
        {
            if (const auto reach = filereach::reach (file); reach != filereach::Reach::readable)
            {
                markUnread (result, reach);
                return result;
            }
            const auto* decoder = dynamic_cast<const DecoderReader*> (reader.get());
            const auto end = decoder != nullptr ? decoder->getKnownEnd() : -1;
            decoded = end >= position ? end : position;
            break;
        }
        position += count;
        ++blocksRead;
        if (onProgress && blocksRead % 48 == 0)
            report (0.02 + 0.6 * (double) position / (double) toRead, 1);

        const float* left = block.getReadPointer (0);
        const float* right = reader->numChannels > 1 ? block.getReadPointer (1) : left;
        std::copy (window.begin() + blockSize, window.end(), window.begin());
        float* fresh = window.data() + (fftSize - blockSize);

        const float peak = mixToMono (left, right, fresh, count);
        std::fill (fresh + count, fresh + blockSize, 0.0f);
        if (keepSamples)
            kept.insert (kept.end(), fresh, fresh + count);

        double fullSum[2] {}, bassSum[2] {};
        for (int h = 0; h < 2; ++h)
            for (int i = h * 256; i < (h + 1) * 256; ++i)
            {
                const double x = (double) fresh[i];
                lp1 = (1.0 - a) * x + a * lp1;
                lp2 = (1.0 - a) * lp1 + a * lp2;
                fullSum[h] += x * x;
                bassSum[h] += lp2 * lp2;
            }

        if (blocksRead > 4)
        {
            std::copy (window.begin(), window.end(), windowed.begin());
            hann.multiplyWithWindowingTable (windowed.data(), (size_t) fftSize);
            transform.magnitudes (windowed.data(), spectrum.data());
            fastmath::log1p (spectrum.data() + 1, logs.data() + 1, 1023);

            const double flux = risingFlux (logs.data(), previous.data(), 1, 1024);
            const double low = sumOf (spectrum.data(), 1, lowLimit);
            const double mid = sumOf (spectrum.data(), lowLimit, highLimit);
            const double high = sumOf (spectrum.data(), highLimit, 1024);
            keydetection::accumulateChroma (spectrum.data(), pitchClasses, firstTonal, lastTonal, sr / fftSize, chroma);

            series.flux.push_back ((float) flux);
            for (int h = 0; h < 2; ++h)
            {
                series.fullRms.push_back ((float) std::sqrt (fullSum[h] / 256.0));
                series.bassRms.push_back ((float) std::sqrt (bassSum[h] / 256.0));
            }
            peaks.push_back (previousPeak);
            lows.push_back ((float) low);
            mids.push_back ((float) mid);
            highs.push_back ((float) high);
        }
        previousPeak = peak;
    }
    reader.reset();

    result.seconds = (double) decoded / sr;
    if (decoded <= 0)
    {
        // A header with no audio after it (a cut or damaged file) decodes to nothing.
        result.ok = false;
        result.error = juce::String::fromUTF8 ("Datei nicht lesbar");
        return result;
    }

    result.key = keydetection::estimateKey (chroma);
    keydetection::normaliseChroma (chroma, result.chroma);

    const auto frames = (long long) series.flux.size();
    if (frames < (long long) (int) (2.0 * sr / 512.0))
    {
        result.error = juce::String::fromUTF8 ("Datei zu kurz für eine Analyse");
        return result;
    }

    auto waveform = std::make_shared<WaveformData>();
    waveform->pointsPerSecond = sr / 512.0;
    waveform->timeOffset = 1536.0 / sr;
    waveform->level = toBytes (peaks, false);
    waveform->low = toBytes (lows, true);
    waveform->mid = toBytes (mids, true);
    waveform->high = toBytes (highs, true);
    result.waveform = waveform;
    report (0.64, 2);

    series.mid = std::move (mids);
    const auto grid = gridestimate::estimate (series, shouldCancel);
    if (grid.cancelled)
        return result;
    if (! grid.ok)
    {
        result.error = juce::String::fromUTF8 (grid.error);
        report (1.0, 3);
        return result;
    }
    result.bpm = grid.bpm;
    result.firstBeat = grid.firstBeat;
    result.confidence = grid.confidence;
    result.firstDownbeat = grid.firstDownbeat;
    result.downbeatConfidence = grid.downbeatConfidence;
    result.downbeatAccent = grid.downbeatAccent;
    result.downbeatSignificance = grid.downbeatSignificance;

    if (cancelled())
        return result;
    report (0.78, 3);

    if (keepSamples && ! kept.empty())
    {
        // The per-frame series are no longer needed; free them before the tracker's own buffers.
        series = {};
        peaks = lows = highs = {};
        const auto count = (int) std::min<size_t> (kept.size(), (size_t) INT_MAX);
        const auto tracked = BeatTracker::analyze (kept.data(), count, sr, 90.0, 180.0, shouldCancel);
        if (cancelled())
            return result;
        if (tracked.ok && tracked.bpm > 0.0)
        {
            result.bpm = tracked.bpm;
            result.firstBeat = tracked.firstBeat;
            result.confidence = std::clamp (tracked.confidence, 0.0, 1.0);
            if (tracked.firstDownbeat >= 0.0)
            {
                result.firstDownbeat = tracked.firstDownbeat;
                result.downbeatConfidence = std::clamp (tracked.downbeatConfidence, 0.0, 1.0);
                result.downbeatAccent = 0.0;
                result.downbeatSignificance = 0.0;
            }
            waveform->beats.assign (tracked.kicks.begin(), tracked.kicks.end());
        }
    }
    report (1.0, 3);
    return result;
}
