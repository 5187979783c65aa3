// The beat-match strip 1440 wide with four playing decks, at its height in the 1440 x 900
// four-deck window (192) and filling the whole 1440 x 900:
//
//   xvfb-run -a build/bench/ui/deck/bench_ui_deck_strip
//
// - BM_StripFullFrame: one whole frame, the strip's own painting and the four row views;
//   "frame_pct" is the share of a 16.7 ms frame it takes.
// - BM_StripTick: one timer tick (inherited downbeats, change detection, repaint choice).

#include "audio/AudioEngine.h"
#include "bench/support/GuiBenchmarks.h"
#include "core/ViewClock.h"
#include "look/ZelLookAndFeel.h"
#include "tests/support/TestAudioDevice.h"
#include "ui/deck/ParallelWaveformStrip.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
// One step of simulated time per iteration, and the budget that frame_pct is measured against.
constexpr double frameMs = 1000.0 / 60.0;
constexpr int stripWidth = 1440;
// Indexed by deck number; each deck's ratio of 128 / tempo brings it to 128 BPM, so deck 1 runs at
// 128 / 126 = 1.0159.
const double tempos[] { 128.0, 126.0, 130.0, 128.0 };

// Each pass appends one value to all four bands, so an index means the same moment in each: 360 s
// give 54000 points. The kick restarts at 1 on every beat of the given tempo and decays from
// there.
std::shared_ptr<WaveformData> waveform (double seconds, double bpm)
{
    auto w = std::make_shared<WaveformData>();
    w->pointsPerSecond = 150.0;
    const auto n = (size_t) (seconds * w->pointsPerSecond);
    for (size_t i = 0; i < n; ++i)
    {
        const double t = (double) i / w->pointsPerSecond;
        const double kick = std::exp (-std::fmod (t, 60.0 / bpm) * 14.0);
        // The peak is 60 + 190 = 250, and the other bands stay within 0 to 230, so no cast to 8
        // bits overflows.
        w->level.push_back ((std::uint8_t) (60 + 190 * kick * (0.6 + 0.4 * std::sin (t * 0.2))));
        w->low.push_back ((std::uint8_t) (230 * kick));
        w->mid.push_back ((std::uint8_t) (90 + 60 * std::sin (t * 3.0)));
        w->high.push_back ((std::uint8_t) (120 * (1.0 - kick)));
    }
    return w;
}

/** Four decks publishing 6-minute tracks as if playing, deck 0 the master, 1..3 synced. */
struct Bench
{
    Bench()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        testdevice::open (engine.deviceManager, 2, 48000.0, 512);
        for (int d = 0; d < 4; ++d)
        {
            auto track = std::make_shared<LoadedTrack>();
            track->sampleRate = 48000.0;
            track->lengthSeconds = 360.0;
            track->info.bpm = tempos[d];
            track->info.downbeatSeconds = d == 1 ? -1.0 : 0.0;
            track->info.waveform = waveform (360.0, tempos[d]);
            auto& deck = engine.getDeck (d);
            deck.injectTrackForTesting (track);
            deck.state = Deck::State::Playing;
            deck.syncEnabled = d != 0;
            deck.appliedRatio = 128.0 / tempos[d];
            deck.currentBpm = 128.0;
        }
        // Comes after the loop because at() reads the ratios set there.
        at (100.0);
    }
    // The default must let go of the look before that member is destroyed.
    ~Bench() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    // Puts all decks at one moment of the mix. At 100 s deck 1 stands at 100 * 1.0159 + 0.01 =
    // 101.597 s, beat phase 0.354, against 0.333 on deck 0: equal beat rates with small fixed
    // offsets. Advance the view clock first, since the positions are stamped with it.
    void at (double seconds)
    {
        for (int d = 0; d < 4; ++d)
        {
            auto& deck = engine.getDeck (d);
            const double p = seconds * deck.appliedRatio.load() + d * 0.01;
            deck.positionSeconds = p;
            deck.positionSpeed = deck.appliedRatio.load();
            deck.positionTimeMs = viewclock::nowMs();
            deck.beatPhase = std::fmod (p * tempos[d] / 60.0, 1.0);
        }
    }

    ZelLookAndFeel look;
    AudioEngine engine { nullptr };
    juce::AudioThumbnailCache thumbnails { 8 };
};

// The strip is built on the bench's engine and thumbnail cache, so declare the bench first and let
// the strip be destroyed before it.
std::unique_ptr<ParallelWaveformStrip> makeStrip (Bench& bench, int stripHeight)
{
    auto strip = std::make_unique<ParallelWaveformStrip> (bench.engine, bench.thumbnails);
    strip->stopTimer();
    strip->setVisibleDecks (4);
    strip->setSize (stripWidth, stripHeight);
    // The rows have timers of their own; with these stopped too, updates come from the benchmark
    // loop.
    for (int i = 0; i < 4; ++i)
        strip->rowView (i).stopTimer();
    return strip;
}

void BM_StripFullFrame (benchmark::State& state)
{
    // Set before Bench is built, because its constructor already stamps positions with the view
    // clock.
    viewclock::frozenMs = 10000.0;
    Bench bench;
    const int stripHeight = (int) state.range (0);
    auto strip = makeStrip (bench, stripHeight);
    juce::Image image (juce::Image::ARGB, stripWidth, stripHeight, true);
    double seconds = 100.0, total = 0.0;
    for (auto _ : state)
    {
        viewclock::frozenMs += frameMs;
        bench.at (seconds += frameMs / 1000.0);
        // Rows and strip take in the new positions before the stopwatch starts, so only painting
        // is timed.
        for (int i = 0; i < 4; ++i)
            strip->rowView (i).refresh();
        strip->timerCallback();

        juce::Graphics g (image);
        const auto start = juce::Time::getHighResolutionTicks();
        strip->paintEntireComponent (g, true);
        const double s = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
        // UseManualTime reports this value, in seconds, instead of the loop's own duration.
        state.SetIterationTime (s);
        total += s;
    }
    // Mean paint time over the frame time: 3 ms gives 18 percent. The max avoids dividing by zero.
    state.counters["frame_pct"] = 100.0 * total / (double) std::max<std::int64_t> (1, state.iterations()) / (frameMs / 1000.0);
    // The clock value is global and would otherwise carry over into the next benchmark.
    viewclock::frozenMs = -1.0;
}
BENCHMARK (BM_StripFullFrame)->Arg (192)->Arg (900)->UseManualTime()->Unit (benchmark::kMicrosecond);

// Times the whole loop body, including the position update in at(), but neither refreshes the rows
// nor paints.
void BM_StripTick (benchmark::State& state)
{
    viewclock::frozenMs = 10000.0;
    Bench bench;
    auto strip = makeStrip (bench, 192);
    double seconds = 100.0;
    for (auto _ : state)
    {
        viewclock::frozenMs += frameMs;
        bench.at (seconds += frameMs / 1000.0);
        strip->timerCallback();
    }
    viewclock::frozenMs = -1.0;
}
BENCHMARK (BM_StripTick)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv) { return runGuiBenchmarks (argc, argv); }
