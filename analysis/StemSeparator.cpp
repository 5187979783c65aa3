/*
 * Splits a track into four stereo stems by masking its short-time spectra, with soft masks built
 * from medians over time and frequency, two frequency curves and the stereo balance. A long input
 * is cut into overlapping segments that run on threads of their own and are joined afterwards,
 * while a short one takes a single pass. Each pass first gets its buffers, then slides frame by
 * frame over the input, adding every masked frame into the output and dividing by the summed
 * window at the end. Segments share only a failure flag, an out-of-memory flag and a frame
 * counter. A cancel gives a null result.
 */
#include "analysis/StemSeparator.h"
#include "analysis/StemSeparatorDetail.h"

#include <juce_dsp/juce_dsp.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <system_error>
#include <thread>

namespace
{
constexpr int fftOrder = 12;
constexpr int fftSize = 1 << fftOrder;
// A quarter of the window, so a sample away from the track's ends is covered by four frames.
// Segment borders must stay multiples of this, see separateWithWorkers.
constexpr int hop = 1024;
constexpr int numBins = fftSize / 2 + 1;
constexpr double pi = juce::MathConstants<double>::pi;

// Setting the lowest bit turns 16 into 17 and leaves 17 alone, while 0 becomes 1 and is raised to
// 3. An odd length gives the median window a true centre, with the same reach on both sides.
int oddAtLeastThree (int v)
{
    return std::max (3, v | 1);
}

/** Middle value of the first `count` entries (mean of the two middle ones for an even count). */
float medianOf (float* values, int count)
{
    // The count must be at least 1, and the entries are reordered in place. For {1, 9, 3, 5} half
    // is 2, upper is 5, the second selection finds 3 and the result is 4. Even counts arise where
    // a median window is cut off at an edge.
    const int half = count / 2;
    std::nth_element (values, values + half, values + count);
    // Copied out because the second nth_element may move this entry.
    const float upper = values[half];
    if (count % 2 == 1)
        return upper;
    std::nth_element (values, values + half - 1, values + count);
    return 0.5f * (values[half - 1] + upper);
}

/** Fills count samples with source's (or with zeros) a megabyte at a time, looking at the
    stop before each: the first touch of a fresh buffer's pages is most of what filling costs,
    and a track's stems are hundreds of megabytes, which at a worker's low priority on a busy
    machine took a quitting program a second. False when stopped. */
bool fillInSteps (float* destination, const float* source, long count, const StemSeparator::Cancel& cancel)
{
    // In floats: 262144 of them are one megabyte.
    constexpr long step = 1L << 18;
    for (long at = 0; at < count; at += step)
    {
        if (cancel && cancel())
            return false;
        const long length = std::min (step, count - at);
        if (source != nullptr)
            std::copy_n (source + at, length, destination + at);
        else
            std::fill_n (destination + at, length, 0.0f);
    }
    return true;
}

/** One pass of the separator; the rings hold the spectra of the last Q frames because the
    time median of a frame needs hQ frames after it. */
class Pass
{
public:
    // Keeps bare pointers into the input, which must outlive the pass. A mono input serves as both
    // left and right, so its side measure below is 0 and nothing is taken from the vocals for
    // being off centre.
    Pass (const juce::AudioBuffer<float>& input, double sampleRate, const StemSeparator::Options& options)
        : n (input.getNumSamples()),
          left (input.getReadPointer (0)),
          right (input.getReadPointer (input.getNumChannels() > 1 ? 1 : 0)),
          Q (oddAtLeastThree (options.harmonicMedian)),
          hQ (Q / 2),
          S (oddAtLeastThree (options.percussiveMedian)),
          hS (S / 2),
          power (std::clamp (options.maskPower, 0.5f, 4.0f)),
          fft (fftOrder),
          window (fftSize),
          bass (numBins),
          vocal (numBins),
          spectraL ((std::size_t) Q, std::vector<float> (2 * fftSize)),
          spectraR ((std::size_t) Q, std::vector<float> (2 * fftSize)),
          magL ((std::size_t) Q, std::vector<float> (numBins)),
          magR ((std::size_t) Q, std::vector<float> (numBins)),
          mag ((std::size_t) Q, std::vector<float> (numBins)),
          scratch ((std::size_t) std::max (Q, S)),
          gains (4, std::vector<float> (numBins)),
          copyL (2 * fftSize),
          copyR (2 * fftSize)
    {
        // A Hann window with period fftSize, applied before the forward transform and again after
        // the inverse one. That is why its square is what gets summed in windowSums.
        for (int j = 0; j < fftSize; ++j)
            window[(std::size_t) j] = (float) (0.5 - 0.5 * std::cos (2.0 * pi * j / fftSize));

        // Sends an impulse through both transforms to measure the gain of the round trip;
        // synthesis undoes it, so the code does not depend on how the FFT scales its inverse.
        std::vector<float> impulse (2 * fftSize, 0.0f);
        impulse[0] = 1.0f;
        fft.performRealOnlyForwardTransform (impulse.data());
        fft.performRealOnlyInverseTransform (impulse.data());
        const float s0 = std::abs (impulse[0]) <= 1e-12f ? 1.0f : impulse[0];
        synthesis = 1.0f / s0;

        // The bass curve is 1 up to 0.7 * bassHz and falls along a half cosine to 0 at 1.4 *
        // bassHz. With bassHz at 200, 140 Hz gives 1, 210 Hz gives 0.5 and 280 Hz gives 0.
        const double bassEdge = 0.7 * options.bassHz;
        const double lowEdge = 0.6 * options.vocalLowHz, highEdge = options.vocalHighHz;
        for (int k = 0; k < numBins; ++k)
        {
            const double f = k * sampleRate / fftSize;
            double b = 0.0;
            if (f <= bassEdge)
                b = 1.0;
            else if (f < 1.4 * options.bassHz)
                b = 0.5 * (1.0 + std::cos (pi * (f - bassEdge) / bassEdge));
            bass[(std::size_t) k] = (float) b;

            // The vocal curve rises between 0.6 and 1.0 of vocalLowHz and falls between 1.0 and
            // 1.5 of vocalHighHz. With limits of 100 and 8000 Hz, 80 Hz and 10000 Hz both get 0.5,
            // and 60 Hz and 12000 Hz get 0.
            double rise = 1.0, fall = 1.0;
            if (f <= lowEdge)
                rise = 0.0;
            else if (f < options.vocalLowHz)
                rise = 0.5 * (1.0 - std::cos (pi * (f - lowEdge) / (0.4 * options.vocalLowHz)));
            if (f >= 1.5 * highEdge)
                fall = 0.0;
            else if (f > highEdge)
                fall = 0.5 * (1.0 + std::cos (pi * (f - highEdge) / (0.5 * highEdge)));
            vocal[(std::size_t) k] = (float) std::clamp (rise * fall, 0.0, 1.0);
        }
    }

    /** Makes the whole-track buffers; false when stopped meanwhile. */
    bool prepare (const StemSeparator::Cancel& cancel)
    {
        // Left uninitialised on purpose, as fillInSteps does the zeroing and can be stopped
        // between steps. The zeros are needed because frameStep adds into both this array and the
        // stems.
        windowSums.reset (new float[(std::size_t) n]);
        if (! fillInSteps (windowSums.get(), nullptr, n, cancel))
            return false;
        stems = std::make_shared<juce::AudioBuffer<float>> (8, n);
        for (int c = 0; c < 8; ++c)
            if (! fillInSteps (stems->getWritePointer (c), nullptr, n, cancel))
                return false;
        return true;
    }

    // Needs a successful prepare first and works once per object, since it hands the stems away.
    // Null when cancelled.
    std::shared_ptr<juce::AudioBuffer<float>> run (const StemSeparator::Progress& progress,
                                                   const StemSeparator::Cancel& cancel)
    {
        // The last frame starts past the end and adds nothing. For 10000 samples F is 11: frame 9
        // starts at 9216 and covers the last 784 samples, frame 10 would start at 10240.
        const int F = n / hop + 2;
        int lastPercent = -1;
        for (int t = 0; t < F; ++t)
        {
            // Analysis runs hQ frames ahead of the masking. With Q = 17, analysing frame 20
            // overwrites frame 3 in the ring, and frame 12 is then masked from frames 4 to 20,
            // exactly the 17 still held.
            analyse (t);
            if (t >= hQ)
                frameStep (t - hQ, F);
            // A stop is seen after every frame: at this thread's low priority on a busy
            // machine, 64 frames took a second, and a quit's last steps raced it.
            if (cancel && cancel())
                return {};
            if (t % 64 == 0)
            {
                if (progress)
                {
                    // Reports only when the whole percent has changed. The loop's share ends at
                    // 0.95, a factor that segmentProgress in separateWithWorkers divides out
                    // again, so the two must change together.
                    const auto percent = (int) (t * 100.0 / std::max (1, F));
                    if (percent != lastPercent)
                        progress ((float) (t * 0.95 / F));
                    lastPercent = percent;
                }
            }
        }
        // The last hQ frames have no later frames to wait for; their time medians use the shorter
        // window that remains. The maximum covers a track with fewer than hQ frames.
        for (int t = std::max (0, F - hQ); t < F; ++t)
        {
            if (cancel && cancel())
                return {};
            frameStep (t, F);
        }

        // Undoes the weight of the overlapping squared windows, about 1.5 away from the ends.
        // Where the sum is almost nothing, as at sample 0 where the window is 0, the division is
        // skipped rather than blowing up rounding noise.
        for (int c = 0; c < 8; ++c)
        {
            float* out = stems->getWritePointer (c);
            for (int i = 0; i < n; ++i)
                if (windowSums[(std::size_t) i] > 1e-6f)
                    out[i] /= windowSums[(std::size_t) i];
        }
        if (progress)
            progress (1.0f);
        // The explicit move is needed because stems is a member, and it leaves the pass without
        // its buffers.
        return std::move (stems);
    }

private:
    // Puts the spectra and magnitudes of frame t into ring slot t % Q, replacing those of frame t
    // - Q.
    void analyse (int t)
    {
        const auto slot = (std::size_t) (t % Q);
        auto& l = spectraL[slot];
        auto& r = spectraR[slot];
        // The slot still holds an older spectrum, and the transform works in place. Clearing it
        // also pads a frame that runs past the end of the track with zeros.
        std::fill (l.begin(), l.end(), 0.0f);
        std::fill (r.begin(), r.end(), 0.0f);
        const long start = (long) t * hop;
        for (int i = 0; i < fftSize && start + i < n; ++i)
        {
            l[(std::size_t) i] = left[start + i] * window[(std::size_t) i];
            r[(std::size_t) i] = right[start + i] * window[(std::size_t) i];
        }
        fft.performRealOnlyForwardTransform (l.data());
        fft.performRealOnlyForwardTransform (r.data());
        for (int k = 0; k < numBins; ++k)
        {
            const float ml = std::hypot (l[(std::size_t) (2 * k)], l[(std::size_t) (2 * k + 1)]);
            const float mr = std::hypot (r[(std::size_t) (2 * k)], r[(std::size_t) (2 * k + 1)]);
            magL[slot][(std::size_t) k] = ml;
            magR[slot][(std::size_t) k] = mr;
            // The medians use this sum of both channels, so left and right get the same gains and
            // the stereo image is kept within each stem.
            mag[slot][(std::size_t) k] = ml + mr;
        }
    }

    // Masks frame t and adds it to the stems. Frames up to t + hQ, or the last one, must have been
    // analysed, and frame t - hQ must not have been overwritten yet.
    void frameStep (int t, int F)
    {
        const auto slot = (std::size_t) (t % Q);
        const auto& frameMag = mag[slot];
        for (int k = 0; k < numBins; ++k)
        {
            int count = 0;
            for (int f = std::max (0, t - hQ); f <= std::min (F - 1, t + hQ); ++f)
                scratch[(std::size_t) count++] = mag[(std::size_t) (f % Q)][(std::size_t) k];
            // The median over time keeps sustained tones and drops short hits; the one over
            // neighbouring bins below does the opposite.
            const float H = medianOf (scratch.data(), count);

            count = 0;
            for (int b = std::max (0, k - hS); b <= std::min (numBins - 1, k + hS); ++b)
                scratch[(std::size_t) count++] = frameMag[(std::size_t) b];
            const float Pm = medianOf (scratch.data(), count);

            const float hp = std::pow (H, power), pp = std::pow (Pm, power);
            // A soft share between the two: H = 3 and Pm = 1 with power 2 give 9 / 10 = 0.9. The
            // small constant avoids 0 / 0 in silence.
            const float Mh = hp / (hp + pp + 1e-9f);
            const float ml = magL[slot][(std::size_t) k], mr = magR[slot][(std::size_t) k];
            // 0 for equal channels, 1 for sound on one side only; magnitudes 3 and 1 give 0.5.
            const float side = std::abs (ml - mr) / (ml + mr + 1e-9f);
            const float b = bass[(std::size_t) k];
            const float vocals = Mh * (1.0f - b) * vocal[(std::size_t) k] * (1.0f - side);
            // The four gains add up to 1, so the stems sum back to the input. With Mh = 0.9, b =
            // 0.2, a vocal curve of 1 and side = 0.5 they are 0.36, 0.1, 0.18 and 0.36. This order
            // also fixes the channels: stem s lands in 2s and 2s + 1.
            gains[0][(std::size_t) k] = vocals;
            gains[1][(std::size_t) k] = 1.0f - Mh;
            gains[2][(std::size_t) k] = Mh * b;
            gains[3][(std::size_t) k] = std::max (0.0f, Mh * (1.0f - b) - vocals);
        }

        const long start = (long) t * hop;
        // Zero or negative for a frame that starts at or past the end, in which case the loops
        // below do nothing.
        const int count = (int) std::min<long> (fftSize, n - start);
        for (int s = 0; s < 4; ++s)
        {
            // The inverse transform overwrites its input, and the other stems still need the
            // frame's untouched spectrum.
            copyL = spectraL[slot];
            copyR = spectraR[slot];
            const auto& g = gains[(std::size_t) s];
            for (int k = 0; k < numBins; ++k)
            {
                for (auto* spectrum : { &copyL, &copyR })
                {
                    (*spectrum)[(std::size_t) (2 * k)] *= g[(std::size_t) k];
                    (*spectrum)[(std::size_t) (2 * k + 1)] *= g[(std::size_t) k];
                    // A real signal's spectrum is mirrored, so bin 1 and bin 4095 must get the
                    // same gain. Bin 0 and the middle bin have no partner and would otherwise be
                    // scaled twice.
                    if (k >= 1 && k <= numBins - 2)
                    {
                        (*spectrum)[(std::size_t) (2 * (fftSize - k))] *= g[(std::size_t) k];
                        (*spectrum)[(std::size_t) (2 * (fftSize - k) + 1)] *= g[(std::size_t) k];
                    }
                }
            }
            fft.performRealOnlyInverseTransform (copyL.data());
            fft.performRealOnlyInverseTransform (copyR.data());
            float* outL = stems->getWritePointer (2 * s);
            float* outR = stems->getWritePointer (2 * s + 1);
            for (int i = 0; i < count; ++i)
            {
                outL[start + i] += copyL[(std::size_t) i] * synthesis * window[(std::size_t) i];
                outR[start + i] += copyR[(std::size_t) i] * synthesis * window[(std::size_t) i];
            }
        }
        // Added once per frame, outside the stem loop, because the four stems share the same
        // windows.
        for (int i = 0; i < count; ++i)
            windowSums[(std::size_t) (start + i)] += window[(std::size_t) i] * window[(std::size_t) i];
    }

    const int n;
    const float* left;
    const float* right;
    // Q and S are the odd median lengths over frames and over bins, hQ and hS their reach to each
    // side. Q is also the number of ring slots.
    const int Q, hQ, S, hS;
    const float power;
    juce::dsp::FFT fft;
    std::vector<float> window, bass, vocal;
    std::vector<std::vector<float>> spectraL, spectraR, magL, magR, mag;
    std::vector<float> scratch;
    std::vector<std::vector<float>> gains;
    std::vector<float> copyL, copyR;
    // A plain array rather than a vector, which would zero the whole track at once with no chance
    // to stop.
    std::unique_ptr<float[]> windowSums;
    float synthesis = 1.0f;
    std::shared_ptr<juce::AudioBuffer<float>> stems;
};
} // namespace

std::shared_ptr<juce::AudioBuffer<float>> StemSeparator::separateSingle (const juce::AudioBuffer<float>& input,
                                                                         double sampleRate, const Options& options,
                                                                         const Progress& progress, const Cancel& cancel)
{
    // Written as a negation so that a NaN rate is turned away too.
    if (input.getNumSamples() < 1 || input.getNumChannels() < 1 || ! (sampleRate > 0.0))
        return {};
    Pass pass (input, sampleRate, options);
    if (! pass.prepare (cancel))
        return {};
    return pass.run (progress, cancel);
}

std::shared_ptr<juce::AudioBuffer<float>> StemSeparator::separate (const juce::AudioBuffer<float>& input, double sampleRate,
                                                                   const Options& options, const Progress& progress,
                                                                   const Cancel& cancel)
{
    return stemseparator::separateWithWorkers (input, sampleRate, options, progress, cancel,
                                               std::clamp (juce::SystemStats::getNumCpus(), 1, 12));
}

// Cuts the input into segments, separates them in parallel and joins their own spans. Throws
// std::bad_alloc when a segment ran out of memory; returns null for unusable input or a cancel.
// With several segments, progress is called from their threads, possibly at the same time.
std::shared_ptr<juce::AudioBuffer<float>> stemseparator::separateWithWorkers (const juce::AudioBuffer<float>& input,
                                                                              double sampleRate,
                                                                              const StemSeparator::Options& options,
                                                                              const StemSeparator::Progress& progress,
                                                                              const StemSeparator::Cancel& cancel, int workers)
{
    const int n = input.getNumSamples();
    if (n < 1 || input.getNumChannels() < 1 || ! (sampleRate > 0.0))
        return {};

    // Each segment is widened by enough frames that every frame and time median touching
    // its own span sees exactly what one pass over the whole input would see.
    const int Q = oddAtLeastThree (options.harmonicMedian);
    // A whole number of hops, so a segment's frames lie on the same grid as those of a single
    // pass. A sample needs the frames that overlap it plus hQ more for their medians; with Q = 17
    // the padding is 19 hops, or 19456 samples.
    const int padding = (Q + 2) * hop;
    // Shorter segments would spend too much of their work on padding: each gets at least 20
    // seconds and four times the padding. At 44100 Hz and Q = 17 that is 882000 samples, so a 200
    // second track allows 10 segments, fewer if workers is lower.
    const long minimum = std::max ((long) sampleRate * 20L, (long) (Q + 2) * 4096L);
    int count = (int) (n / minimum);
    if (count > 0)
        count = std::min (count, std::clamp (workers, 1, 12));
    if (count <= 1)
        return StemSeparator::separateSingle (input, sampleRate, options, progress, cancel);

    struct Segment
    {
        int start = 0, end = 0, paddedStart = 0;
        std::shared_ptr<juce::AudioBuffer<float>> result;
    };
    const int hops = n / hop;
    const int per = std::max (1, hops / count);
    std::vector<Segment> segments ((std::size_t) count);
    for (int i = 0; i < count; ++i)
    {
        // Starts are multiples of the hop, and the last segment takes the remainder. For 10000000
        // samples in 4 segments per is 2441, so segment 1 starts at 2499584 and segment 3 runs
        // from 7498752 to the end.
        segments[(std::size_t) i].start = i * per * hop;
        segments[(std::size_t) i].end = i == count - 1 ? n : (i + 1) * per * hop;
    }

    std::atomic<bool> failed { false }, outOfMemory { false };
    std::atomic<long> framesDone { 0 };
    // The frames of a single pass. The padded segments together process more than that, hence the
    // cap at 0.99 below.
    const double total = std::max (1, hops + 2);
    const int channels = std::max (1, std::min (2, input.getNumChannels()));

    auto work = [&] (Segment& segment) {
        // Memory running out in one segment stops them all; the caller hears of it once
        // every thread has been joined.
        try
        {
            // A cancel while the segments start spares the copies and the passes' buffers.
            if (failed.load() || (cancel && cancel()))
            {
                failed.exchange (true);
                return;
            }
            segment.paddedStart = std::max (0, segment.start - padding);
            const int paddedEnd = std::min (n, segment.end + padding);
            juce::AudioBuffer<float> part (channels, paddedEnd - segment.paddedStart);
            auto segmentCancel = [&] { return failed.load() || (cancel && cancel()); };
            for (int c = 0; c < channels; ++c)
                if (! fillInSteps (part.getWritePointer (c), input.getReadPointer (c, segment.paddedStart), part.getNumSamples(),
                                   segmentCancel))
                {
                    failed.exchange (true);
                    return;
                }

            const int partFrames = part.getNumSamples() / hop + 2;
            long reported = 0;
            auto segmentProgress = [&] (float fraction) {
                // Turns the pass's fraction back into its frame count: with 1000 frames, frame 64
                // arrives as 0.0608 and gives 64 again. Only the growth since the segment's last
                // report goes into the shared counter.
                const long frames = fraction >= 1.0f ? partFrames : (long) std::lround (fraction / 0.95f * partFrames);
                const long added = std::max (0L, frames - reported);
                reported += added;
                const double done = (double) (framesDone += added);
                if (progress)
                    progress ((float) std::clamp (done / total, 0.0, 0.99));
            };
            segment.result = StemSeparator::separateSingle (part, sampleRate, options, segmentProgress, segmentCancel);
        }
        catch (const std::bad_alloc&)
        {
            segment.result.reset();
            outOfMemory = true;
        }
        // A null result, whether from a cancel or from lack of memory, makes the other segments
        // stop at their next check.
        if (segment.result == nullptr)
            failed.exchange (true);
    };

    std::vector<std::thread> threads;
    std::vector<Segment*> inline_;
    for (int i = 1; i < count; ++i)
    {
        try
        {
            // std::ref lets the thread write into the segment itself. The vector must not be
            // resized while threads run, as they hold references into it.
            threads.emplace_back (work, std::ref (segments[(std::size_t) i]));
            pthread_setname_np (threads.back().native_handle(), "Stem Segment");
        }
        catch (const std::system_error&)
        {
            inline_.push_back (&segments[(std::size_t) i]); // no thread to be had: run it here
        }
    }
    // The calling thread does the first segment itself, then those that got no thread.
    work (segments[0]);
    for (auto* segment : inline_)
        work (*segment);
    // Must come before anything reads the results or leaves the function: the threads use its
    // locals, and destroying a joinable std::thread ends the program.
    for (auto& t : threads)
        t.join();

    if (outOfMemory)
        throw std::bad_alloc();
    // A cancel that came as the last segments ended spares the whole track's copy.
    if (failed || (cancel && cancel()))
        return {};

    // The segments cover the track end to end, so the copies fill the whole output: no
    // clearing pass first. A cancel during the copy gives it up (a track's stems are hundreds
    // of megabytes, and a quit waits for this thread).
    auto output = std::make_shared<juce::AudioBuffer<float>> (8, n);
    for (auto& segment : segments)
    {
        if (segment.result == nullptr)
            return {};
        // The offset skips the left padding, which is 0 for the first segment. The right padding
        // is left out by the length.
        for (int c = 0; c < 8; ++c)
            if (! fillInSteps (output->getWritePointer (c, segment.start),
                               segment.result->getReadPointer (c, segment.start - segment.paddedStart),
                               segment.end - segment.start, cancel))
                return {};
        // Frees each segment's eight channels as soon as they are copied, which keeps the peak
        // memory down.
        segment.result.reset();
    }
    // The only report of 1 when there are several segments, made once the output is complete.
    if (progress)
        progress (1.0f);
    return output;
}
