// Deck rendering per 256-frame block at 48 kHz: plain varispeed at two ratios, four decks
// with key lock per stretcher engine (one of them at its own tempo, where the live engine's
// stretcher passes its input through; none; or one moved off its tempo and back), and four of key lock's stretchers with and without the
// beat alignment, over a chord and over a drum loop whose hits it moves the read for.
// "block_load" is the fraction of the block's real-time duration spent rendering (1.0 = the
// whole block; for four decks, of one core), measured in CPU time of the rendering thread.
// "worst_block" is the longest single block in wall time against the block's duration: the
// figure a dropout depends on, where the stretcher or the aligner does a burst of work.

#include "audio/Deck.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr double blockSeconds = block / rate;

// Times each block of a benchmark's loop and keeps the longest.
struct WorstBlock
{
    std::chrono::steady_clock::time_point started;
    double worstSeconds = 0.0;

    void begin() { started = std::chrono::steady_clock::now(); }
    void end()
    {
        worstSeconds = std::max (worstSeconds, std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count());
    }
    void report (benchmark::State& state) const { state.counters["worst_block"] = worstSeconds / blockSeconds; }
};

std::shared_ptr<LoadedTrack> musicTrack()
{
    static const auto track = [] {
        auto t = std::make_shared<LoadedTrack>();
        const int frames = (int) (120 * 44100.0);
        t->buffer.setSize (2, frames);
        for (int i = 0; i < frames; ++i)
        {
            const double s = i / 44100.0;
            const float v = 0.3f * (float) (std::sin (2 * juce::MathConstants<double>::pi * 110.0 * s)
                                            + 0.5 * std::sin (2 * juce::MathConstants<double>::pi * 660.0 * s));
            t->buffer.setSample (0, i, v);
            t->buffer.setSample (1, i, v * 0.9f);
        }
        t->sampleRate = 44100.0;
        t->lengthSamples = frames;
        t->lengthSeconds = frames / 44100.0;
        t->info.bpm = 126.0;
        return t;
    }();
    return track;
}

// The same chord with a drum loop over it, a kick or a hat every quarter second: hits the
// beat alignment measures and moves the read for.
std::shared_ptr<LoadedTrack> drumTrack()
{
    static const auto track = [] {
        auto t = std::make_shared<LoadedTrack> (*musicTrack());
        const int frames = t->lengthSamples;
        const int quarter = (int) (0.25 * 44100.0);
        juce::Random noise (3);
        for (int at = quarter / 2, n = 0; at + 4410 < frames; at += quarter, ++n)
            for (int k = 0; k < 4410; ++k)
            {
                const double s = k / 44100.0;
                const double kick = n % 2 == 0 ? 0.6 * std::exp (-s / 0.08) * std::sin (2 * juce::MathConstants<double>::pi * (50.0 + 80.0 * std::exp (-s / 0.02)) * s) : 0.0;
                const double hat = 0.25 * std::exp (-s / 0.01) * (2.0 * noise.nextDouble() - 1.0);
                const auto v = (float) (std::min (1.0, s / 0.0005) * (kick + hat));
                t->buffer.addSample (0, at + k, v);
                t->buffer.addSample (1, at + k, v);
            }
        return t;
    }();
    return track;
}

void startDeck (Deck& deck, double ratio, bool keyLock, std::array<float, block * 2>& scratch)
{
    deck.prepare (rate, block);
    deck.injectTrackForTesting (musicTrack());
    deck.renderNextBlock (scratch.data(), scratch.data() + block, block);
    deck.setPitchRatio (ratio);
    deck.keyLockEnabled = keyLock;
    deck.togglePlay();
    // Past the gate and the stretcher's first tables.
    for (int i = 0; i < 40; ++i)
        deck.renderNextBlock (scratch.data(), scratch.data() + block, block);
}

void plainDeck (benchmark::State& state)
{
    const double ratio = (double) state.range (0) / 100.0;
    Deck deck (0);
    std::array<float, block * 2> out {};
    startDeck (deck, ratio, false, out);
    for (auto _ : state)
    {
        deck.renderNextBlock (out.data(), out.data() + block, block);
        benchmark::ClobberMemory();
        if (deck.getState() != Deck::State::Playing)
            deck.seekToProportion (0.0), deck.togglePlay();
    }
    state.counters["block_load"] = benchmark::Counter ((double) state.iterations() * blockSeconds,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The first deck plays at its own tempo (0), where key lock has nothing to stretch; off it (1);
// or at its own tempo with its fader moved off and back every two seconds (2), so that the
// stretcher starts again on each move.
void fourDecksKeyLock (benchmark::State& state)
{
    const auto engine = (TimeStretcher::Engine) state.range (0);
    const auto first = state.range (1);
    double ratios[4] = { first == 1 ? 1.02 : 1.0, 1.04, 0.96, 1.08 };
    std::array<std::unique_ptr<Deck>, 4> decks;
    std::array<float, block * 2> out {};
    for (int i = 0; i < 4; ++i)
    {
        decks[(size_t) i] = std::make_unique<Deck> (i);
        decks[(size_t) i]->setStretchEngine (engine);
        startDeck (*decks[(size_t) i], ratios[i], true, out);
    }
    WorstBlock worst;
    const int moveEvery = (int) (2.0 / blockSeconds);
    int blocks = 0;
    for (auto _ : state)
    {
        if (first == 2 && ++blocks % moveEvery == 0)
            decks[0]->setPitchRatio ((blocks / moveEvery) % 2 == 1 ? 1.02 : 1.0);
        worst.begin();
        for (auto& d : decks)
            d->renderNextBlock (out.data(), out.data() + block, block);
        benchmark::ClobberMemory();
        worst.end();
    }
    worst.report (state);
    state.counters["block_load"] = benchmark::Counter ((double) state.iterations() * blockSeconds,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel (std::string (engine == TimeStretcher::Engine::faster ? "R2" : engine == TimeStretcher::Engine::finer ? "R3" : "R3 short window")
                    + (first == 0 ? ", one deck at its own tempo" : first == 1 ? ", every deck off its tempo" : ", one deck's fader moved off and back"));
}

// Four stretchers as key lock runs them on four decks, with the beat alignment and without it:
// the difference is what the alignment costs. On the chord alone it only listens; over the
// drum loop it also places a move of the read before every hit.
void fourStretchers (benchmark::State& state)
{
    const bool aligning = state.range (0) != 0, drums = state.range (1) != 0;
    const float factors[4] = { 1.0f, 1.0f / 1.04f, 1.0f / 0.96f, 1.0f / 1.08f };
    const auto& track = (drums ? drumTrack() : musicTrack())->buffer;
    std::array<std::unique_ptr<TimeStretcher>, 4> stretchers;
    for (auto& s : stretchers)
    {
        s = std::make_unique<TimeStretcher>();
        s->setAligning (aligning);
        s->configure (2, (int) (0.08 * rate), (int) (0.02 * rate), rate, block);
    }
    std::array<float, block * 2> out {};
    int at = 0;
    WorstBlock worst;
    for (auto _ : state)
    {
        worst.begin();
        if (at + block > track.getNumSamples())
            at = 0;
        const float* in[2] = { track.getReadPointer (0, at), track.getReadPointer (1, at) };
        float* o[2] = { out.data(), out.data() + block };
        for (int i = 0; i < 4; ++i)
        {
            stretchers[(size_t) i]->setTransposeFactor (factors[i]);
            stretchers[(size_t) i]->process (in, block, o, block);
        }
        benchmark::ClobberMemory();
        worst.end();
        at += block;
    }
    worst.report (state);
    state.counters["block_load"] = benchmark::Counter ((double) state.iterations() * blockSeconds,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel (std::string (aligning ? "beat alignment" : "without beat alignment") + (drums ? ", drum loop" : ", chord"));
}
} // namespace

BENCHMARK (plainDeck)->Arg (100)->Arg (137)->Unit (benchmark::kMicrosecond);
BENCHMARK (fourDecksKeyLock)
    ->Args ({ (int) TimeStretcher::Engine::faster, 0 })
    ->Args ({ (int) TimeStretcher::Engine::finer, 0 })
    ->Args ({ (int) TimeStretcher::Engine::finerShort, 0 })
    ->Args ({ (int) TimeStretcher::Engine::finerShort, 1 })
    ->Args ({ (int) TimeStretcher::Engine::finerShort, 2 })
    ->Unit (benchmark::kMicrosecond);   // CPU time: the figure that counts against one core
BENCHMARK (fourStretchers)->ArgsProduct ({ { 0, 1 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
