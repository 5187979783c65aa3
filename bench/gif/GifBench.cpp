#include "bench/support/GuiBenchmarks.h"
#include "bench/support/MessagePump.h"
#include "bench/support/PeakMemory.h"
#include "core/ThreadReaper.h"
#include "gif/GifDecoder.h"
#include "gif/KlipyGifBrowser.h"
#include "tests/gif/GifFixtures.h"
#include "tests/gif/KlipyStub.h"
#include "tests/support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr int width = 480, height = 270, frameCount = 200;

// A 480x270 animation of 200 full frames: moving bands, so the frames do not compress to
// nothing.
const juce::MemoryBlock& animationBytes()
{
    static const auto bytes = giffixture::animation (width, height, frameCount, 4, giffixture::movingBands());
    return bytes;
}

// Decodes the animation from a file (arg 0) or from memory (arg 1): time per frame and the
// peak memory against the frames' own size.
void loadFrames200 (benchmark::State& state)
{
    const auto fromMemory = state.range (0) != 0;
    const auto& bytes = animationBytes();
    TempFolder dir;
    const auto file = dir.file ("bench-200.gif");
    file.replaceWithData (bytes.getData(), bytes.getSize());

    peakmemory::resetPeak();
    const auto before = peakmemory::currentResidentBytes();
    size_t frames = 0;
    for (auto _ : state)
    {
        auto result = fromMemory ? media::loadFrames (bytes.getData(), bytes.getSize()) : media::loadFrames (file);
        frames = result.size();
        benchmark::DoNotOptimize (result);
    }
    const auto framesBytes = (double) frameCount * width * height * 4;
    state.counters["frames"] = (double) frames;
    state.counters["msPerFrame"] = benchmark::Counter ((double) frames * (double) state.iterations(),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["peakMiB"] = (double) (peakmemory::peakResidentBytes() - before) / (1024.0 * 1024.0);
    state.counters["peakPerFrames"] = (double) (peakmemory::peakResidentBytes() - before) / framesBytes;
}
BENCHMARK (loadFrames200)->Arg (0)->Arg (1)->ArgName ("memory")->Unit (benchmark::kMillisecond);

// One 30 Hz tick over 100 animated thumbnails of 48 frames, none of them on screen.
void tick100Tiles (benchmark::State& state)
{
    TempFolder cache;
    KlipyGifBrowser browser ("", cache.get()); // no key: no request at all
    std::vector<std::unique_ptr<KlipyGifTile>> tiles;
    for (int t = 0; t < 100; ++t)
    {
        std::vector<media::Frame> frames;
        for (int f = 0; f < 48; ++f)
            frames.push_back ({ juce::Image (juce::Image::ARGB, 96, 54, true), 20 + (t + f) % 60 });
        tiles.push_back (std::make_unique<KlipyGifTile> (browser, klipy::GifItem {}));
        tiles.back()->showThumbnail (std::move (frames), {});
    }
    for (auto _ : state)
        for (auto& tile : tiles)
            benchmark::DoNotOptimize (tile->advance (1000.0 / 30.0));
}
BENCHMARK (tick100Tiles)->Unit (benchmark::kMicrosecond);

// A pick made right after a page of 24 hits arrived, while their 24 thumbnail jobs are queued
// against a server that answers each in about 200 ms: time until the GIF is handed over.
void pickBehind24Thumbnails (benchmark::State& state)
{
    KlipyStub klipy;
    juce::Array<juce::var> hits;
    for (int i = 0; i < 24; ++i)
    {
        const auto name = "h" + juce::String (i);
        HttpsStub::Route slow;
        slow.body = giffixture::animation (120, 90, 8, 6, giffixture::movingBands ((float) i * 0.04f));
        slow.mode = HttpsStub::Mode::drip;
        slow.bytes = (juce::int64) slow.body.getSize() - 1;
        slow.intervalMs = 200;
        klipy.stub.serve ("/media/" + name + "-preview.gif", std::move (slow));
        klipy.serveBytes ("/media/" + name + ".gif", giffixture::animation (480, 270, 10, 4, giffixture::movingBands()));
        hits.add (klipy.mediaHit (name, name, name));
    }
    klipy.stub.serve (KlipyStub::trendingPath(), KlipyStub::answer (hits));

    for (auto _ : state)
    {
        TempFolder cache;
        KlipyGifBrowser browser ("KEY", cache.get());
        bool picked = false;
        browser.onPicked = [&picked] (juce::File) { picked = true; };
        if (! pumpUntil ([&] { return browser.getNumTiles() == 24; }))
        {
            state.SkipWithError ("no hits");
            break;
        }
        const auto start = juce::Time::getMillisecondCounterHiRes();
        browser.pick (browser.getTile (0)->getItem());
        pumpUntil ([&] { return picked; });
        state.SetIterationTime ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);
    }
    threadreaper::waitUntilEmpty (10000);
}
BENCHMARK (pickBehind24Thumbnails)->UseManualTime()->Iterations (3)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv) { return runGuiBenchmarks (argc, argv); }
