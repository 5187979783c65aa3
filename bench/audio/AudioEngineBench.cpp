// CPU cost of one render chunk of the whole mix chain: four decks playing 44.1 kHz tracks
// at 48 kHz (so every deck interpolates), their strips with the colour filter engaged, all
// four decks cued on a four-output device, 256 frames per chunk. Reported as "block_load":
// CPU time per chunk as a fraction of the chunk's real-time duration.

#include "audio/AudioEngine.h"
#include "tests/support/TestAudioDevice.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double deviceRate = 48000.0;
constexpr int chunk = 256;

std::shared_ptr<LoadedTrack> makeTrack (int deck)
{
    auto t = std::make_shared<LoadedTrack>();
    const int frames = 44100 * 30;
    t->buffer.setSize (2, frames);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            t->buffer.setSample (ch, i, 0.2f * (float) std::sin (0.003 * (deck + 1) * i + ch) + 0.05f * (float) std::sin (0.31 * i));
    t->sampleRate = 44100.0;
    t->lengthSamples = frames;
    t->lengthSeconds = frames / 44100.0;
    return t;
}

void keepPlaying (AudioEngine& engine)
{
    for (int i = 0; i < 4; ++i)
    {
        auto& deck = engine.getDeck (i);
        if (deck.state.load() != Deck::State::Playing)
        {
            deck.pushCommand ({ Deck::Command::seek, 0.0 });
            deck.pushCommand ({ Deck::Command::play, 1.0 });
        }
    }
}

void BM_RenderChunkFourDecks (benchmark::State& state)
{
    AudioEngine engine (nullptr);
    if (testdevice::open (engine.deviceManager, 4, deviceRate, chunk) == nullptr)
    {
        state.SkipWithError ("test device did not open");
        return;
    }
    for (int i = 0; i < 4; ++i)
    {
        engine.getDeck (i).injectTrackForTesting (makeTrack (i));
        engine.setCueEnabled (i, true);
        engine.getChannelStrip (i).filterKnob = i % 2 == 0 ? -0.4f : 0.4f;
        engine.getChannelStrip (i).lowGain = 0.8f;
    }
    engine.cueMix = 0.5f;
    keepPlaying (engine);

    std::vector<float> left (chunk), right (chunk), cueLeft (chunk), cueRight (chunk);
    int count = 0;
    for (auto _ : state)
    {
        engine.renderChunk (left.data(), right.data(), cueLeft.data(), cueRight.data(), chunk);
        benchmark::DoNotOptimize (left.data());
        if (++count % 64 == 0)
            keepPlaying (engine);
    }
    state.counters["master_peak"] = engine.masterPeakLeft.load(); // proves the decks were audible
    state.counters["block_load"] = benchmark::Counter (chunk / deviceRate, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_RenderChunkFourDecks)->Unit (benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
