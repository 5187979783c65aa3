// The deck views at the sizes of the 1440 x 900 four-deck layout, against a 60 Hz frame:
// the detail waveform of a deck panel (600 x 70), the jog display (300 x 300), four LCD
// displays built at start, and a 1000 x 1000 animated GIF as jog background.
//
//   build/bench/ui/deck/bench_ui_deck
//
// "frame_pct" is the share of a 16.7 ms frame one paint takes; "frame_pct_cpu", where given,
// the same from the CPU time the paint used (what a loaded machine does not inflate).

#include "bench/support/GuiBenchmarks.h"
#include "bench/support/PeakMemory.h"
#include "bench/support/ThreadCpuClock.h"
#include "bench/ui/deck/MusicWaveform.h"
#include "core/ViewClock.h"
#include "look/DeckDisplayOptions.h"
#include "look/Tokens.h"
#include "ui/deck/CircularDeckDisplay.h"
#include "ui/deck/LcdDeckDisplay.h"
#include "ui/deck/WaveformView.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double frameSeconds = 1.0 / 60.0;

/** A deck holding a 6-minute track at 128 BPM, published by hand (no audio thread). */
struct BenchDeck
{
    Deck deck { 0 };

    explicit BenchDeck (Deck::State state = Deck::State::Playing)
    {
        auto track = std::make_shared<LoadedTrack>();
        track->sampleRate = 48000.0;
        track->lengthSeconds = 360.0;
        track->info.bpm = 128.0;
        track->info.downbeatSeconds = 0.0;
        track->info.key = "8A";
        track->info.waveform = musicWaveform (360.0);
        deck.injectTrackForTesting (track);
        deck.state = state;
        deck.currentBpm = 128.0;
        deck.beatPhase = 0.2;
        at (100.0);
    }

    void at (double seconds)
    {
        deck.positionSeconds = seconds;
        deck.beatPhase = std::fmod (seconds * 128.0 / 60.0, 1.0);
    }
};

double paintSeconds (juce::Component& c, juce::Image& image)
{
    juce::Graphics g (image);
    const auto start = juce::Time::getHighResolutionTicks();
    c.paintEntireComponent (g, true);
    return juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
}

/** frame_pct from the paints' wall time; frame_pct_cpu, when given, from the CPU time the
    paints used (what a loaded machine does not inflate). */
void reportFrameShare (benchmark::State& state, double seconds, std::int64_t paints, double cpuSeconds = -1.0)
{
    state.counters["frame_pct"] = 100.0 * seconds / (double) std::max<std::int64_t> (1, paints) / frameSeconds;
    if (cpuSeconds >= 0.0)
        state.counters["frame_pct_cpu"] = 100.0 * cpuSeconds / (double) std::max<std::int64_t> (1, paints) / frameSeconds;
}

//==============================================================================
/** A deck panel's detail waveform (its own 8 s window) on a bench deck, with its picture. */
struct DetailView
{
    explicit DetailView (Deck& deck, const waveprofile::Profile& profile = waveprofile::deck)
        : view (deck, formats, cache, tokens::deckA, WaveformView::Mode::detail, profile)
    {
        view.ownWindow = true;
        view.setSize (600, 70);
        view.refresh();
    }

    double paint() { return paintSeconds (view, image); }

    juce::AudioFormatManager formats;
    juce::AudioThumbnailCache cache { 4 };
    WaveformView view;
    juce::Image image { juce::Image::ARGB, 600, 70, true };
};

void BM_WaveformDetailCacheHit (benchmark::State& state)
{
    BenchDeck d (Deck::State::Paused);
    DetailView detail (d.deck);
    auto& view = detail.view;
    detail.paint();
    double total = 0.0;
    for (auto _ : state)
    {
        const double s = detail.paint();
        state.SetIterationTime (s);
        total += s;
    }
    reportFrameShare (state, total, state.iterations());
    state.counters["rebuilds"] = view.getCacheRebuildCount();
}
BENCHMARK (BM_WaveformDetailCacheHit)->UseManualTime()->Unit (benchmark::kMicrosecond);

void BM_WaveformDetailRebuildSmoothing20 (benchmark::State& state)
{
    BenchDeck d (Deck::State::Paused);
    waveprofile::Profile profile ("bench.", true, true);
    profile.detail = 0.0;
    profile.smoothing = 100.0; // the widest smoothing: 20 columns each side
    DetailView detail (d.deck, profile);
    double total = 0.0;
    for (auto _ : state)
    {
        ++profile.gen; // every paint rebuilds the cache
        const double s = detail.paint();
        state.SetIterationTime (s);
        total += s;
    }
    reportFrameShare (state, total, state.iterations());
}
BENCHMARK (BM_WaveformDetailRebuildSmoothing20)->UseManualTime()->Unit (benchmark::kMicrosecond);

void BM_WaveformRebuildsPerMinuteOfPlay (benchmark::State& state)
{
    for (auto _ : state)
    {
        BenchDeck d;
        DetailView detail (d.deck);
        double total = 0.0;
        for (int frame = 0; frame < 60 * 60; ++frame)
        {
            d.at (100.0 + frame * frameSeconds);
            total += detail.paint();
        }
        state.SetIterationTime (total);
        state.counters["rebuilds_per_min"] = detail.view.getCacheRebuildCount();
        reportFrameShare (state, total, 3600);
    }
}
BENCHMARK (BM_WaveformRebuildsPerMinuteOfPlay)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (1);

//==============================================================================
void BM_JogDisplayPaint (benchmark::State& state)
{
    // -1: effects off, the static platter with its segments (the cost every effect adds to)
    jogfx::enabled = state.range (0) >= 0;
    jogfx::effect = std::max (0, (int) state.range (0));
    BenchDeck d;
    CircularDeckDisplay display (d.deck, tokens::deckA, "1", 0);
    display.setSize (300, 300);
    juce::Image image (juce::Image::ARGB, 300, 300, true);
    double position = 100.0, total = 0.0, cpu = 0.0;
    paintSeconds (display, image);
    for (auto _ : state)
    {
        d.at (position += frameSeconds);
        const double cpuStart = threadCpuSeconds();
        const double s = paintSeconds (display, image);
        cpu += threadCpuSeconds() - cpuStart;
        state.SetIterationTime (s);
        total += s;
    }
    reportFrameShare (state, total, state.iterations(), cpu);
    if (state.range (0) == 8)
        state.counters["bloom_rebuilds"] = display.getBloomCache().rebuilds;
    state.SetLabel (state.range (0) < 0 ? "effects off" : jogEffectNames()[(int) state.range (0)].toStdString());
}
BENCHMARK (BM_JogDisplayPaint)->DenseRange (-1, 8)->UseManualTime()->Unit (benchmark::kMicrosecond);

void BM_TwoNeonDisplaysInDeckColours (benchmark::State& state)
{
    jogfx::enabled = true;
    jogfx::effect = 8;
    jogfx::colourMode = 1;
    BenchDeck a, b;
    CircularDeckDisplay left (a.deck, tokens::deckA, "1", 0), right (b.deck, tokens::deckB, "2", 1);
    left.setSize (300, 300);
    right.setSize (260, 260);
    juce::Image image (juce::Image::ARGB, 300, 300, true);
    double total = 0.0;
    for (auto _ : state)
    {
        const double s = paintSeconds (left, image) + paintSeconds (right, image);
        state.SetIterationTime (s);
        total += s;
    }
    state.counters["bloom_rebuilds_after_first"] = left.getBloomCache().rebuilds - 1 + right.getBloomCache().rebuilds - 1;
    reportFrameShare (state, total, 2 * state.iterations());
    jogfx::colourMode = 0;
}
BENCHMARK (BM_TwoNeonDisplaysInDeckColours)->UseManualTime()->Unit (benchmark::kMicrosecond);

//==============================================================================
void BM_FourLcdDisplaysAtStart (benchmark::State& state)
{
    Deck decks[4] { Deck (0), Deck (1), Deck (2), Deck (3) };
    const juce::Colour colours[] { tokens::deckA, tokens::deckB, tokens::deckC, tokens::deckD };
    for (auto _ : state)
    {
        // The shared picture is gone with the last display, so every round starts from the
        // embedded file, as the program does.
        std::unique_ptr<LcdDeckDisplay> displays[4];
        for (int i = 0; i < 4; ++i)
            displays[i] = std::make_unique<LcdDeckDisplay> (decks[i], colours[i], tokens::deckLetter (i));
        benchmark::DoNotOptimize (displays);
    }
}
BENCHMARK (BM_FourLcdDisplaysAtStart)->Unit (benchmark::kMillisecond)->Iterations (10);

//==============================================================================
/** A 1000 x 1000 GIF of as many frames as the decoder takes before its byte cap (256 MiB of
    composed frames: 67), made once with ImageMagick. */
juce::File bigGif()
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kavro-bench-1000x1000.gif");
    if (! file.existsAsFile())
    {
        const juce::String command = "convert -size 1000x1000 -delay 4 gradient:#ff3060-#3060ff -duplicate 66 "
                                     "-loop 0 '" + file.getFullPathName() + "' 2>/dev/null";
        if (std::system (command.toRawUTF8()) != 0)
            file.deleteFile();
    }
    return file;
}

void BM_GifBackground1000x1000 (benchmark::State& state)
{
    const auto gif = bigGif();
    BenchDeck d;
    for (auto _ : state)
    {
        CircularDeckDisplay display (d.deck, tokens::deckA, "1", 0);
        const auto before = peakmemory::currentResidentBytes();
        const auto start = juce::Time::getHighResolutionTicks();
        display.setBackgroundMedia (gif);
        const double stall = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
        state.SetIterationTime (stall);

        std::int64_t bytes = 0;
        for (const auto& f : display.getBackgroundFrames())
            bytes += (std::int64_t) f.image.getWidth() * f.image.getHeight() * 4;
        const auto frames = (double) display.getBackgroundFrames().size();
        state.counters["frames"] = frames;
        state.counters["stall_ms"] = stall * 1000.0;
        state.counters["held_kb_per_frame"] = frames > 0 ? (double) bytes / 1024.0 / frames : 0.0;
        state.counters["rss_growth_mb"] = (double) (peakmemory::currentResidentBytes() - before) / (1024.0 * 1024.0);
        state.SetLabel (gif.existsAsFile() ? (frames > 0 ? "decoded" : "the decoder gave no frames") : "no ImageMagick");
    }
}
BENCHMARK (BM_GifBackground1000x1000)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);
} // namespace

int main (int argc, char** argv)
{
    viewclock::frozenMs = 10000.0;
    return runGuiBenchmarks (argc, argv);
}
