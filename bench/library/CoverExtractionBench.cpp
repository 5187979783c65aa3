#include "audio/AudioEngine.h"
#include "bench/support/GuiBenchmarks.h"
#include "bench/support/MessagePump.h"
#include "core/SafeImage.h"
#include "library/CoverArtReader.h"
#include "library/LibraryService.h"
#include "library/Sqlite.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>

// What reading the embedded cover of a track costs a deck load: the load job posts the
// deck's load first and then extracts the cover on the library thread, so the cost shows
// as the time the user queue stays busy, the time before the next user request runs.

namespace
{
juce::File benchFolder()
{
    static const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kavro-bench-covers");
    return folder;
}

/** A photo-like 3000 x 3000 JPEG: smooth gradients with some texture, about as large as
    the scans people embed. */
juce::MemoryBlock bigJpeg()
{
    juce::Image image (juce::Image::RGB, 3000, 3000, false);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < 3000; ++y)
        for (int x = 0; x < 3000; ++x)
        {
            const auto r = (juce::uint8) (127 + 120 * std::sin (x * 0.004 + y * 0.001));
            const auto g = (juce::uint8) ((x ^ y) & 0xff);
            const auto b = (juce::uint8) (127 + 120 * std::cos (y * 0.006));
            pixels.setPixelColour (x, y, juce::Colour (r, g, b));
        }
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (0.9f);
    jpeg.writeImageToStream (image, out);
    return out.getMemoryBlock();
}

/** A ten-second FLAC file with an ID3v2.3 tag in front holding the picture as front cover. */
juce::File trackWithCover()
{
    static const juce::File file = [] {
        benchFolder().createDirectory();
        const auto flac = benchFolder().getChildFile ("plain.flac");
        {
            juce::AudioBuffer<float> buffer (2, 44100 * 10);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, 0.3f * (float) std::sin (0.0314 * i));
            flac.deleteFile();
            auto stream = flac.createOutputStream();
            juce::FlacAudioFormat format;
            std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));
            stream.release();
            writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        }

        const auto picture = bigJpeg();
        juce::MemoryOutputStream frame;
        frame.writeByte (0);
        frame.write ("image/jpeg", 11);
        frame.writeByte (3);
        frame.writeByte (0);
        frame.write (picture.getData(), picture.getSize());

        juce::MemoryOutputStream tag;
        tag.write ("ID3\x03\x00\x00", 6);
        const auto tagSize = (juce::uint32) (10 + frame.getDataSize());
        for (int s = 21; s >= 0; s -= 7)
            tag.writeByte ((char) ((tagSize >> s) & 0x7f));
        tag.write ("APIC", 4);
        tag.writeIntBigEndian ((int) frame.getDataSize());
        tag.writeShort (0);
        tag << frame.getMemoryBlock();

        const auto target = benchFolder().getChildFile ("cover3000.flac");
        juce::MemoryBlock audio;
        flac.loadFileAsData (audio);
        tag << audio;
        target.replaceWithData (tag.getData(), tag.getDataSize());
        return target;
    }();
    return file;
}

AudioEngine& audioEngine()
{
    static AudioEngine engine (nullptr);
    return engine;
}
} // namespace

// The extraction alone, as the library runs it: read the tag, decode the picture at the
// smallest scale that still covers 256 px, scale to 256 px and encode the thumbnail.
static void BM_ExtractCover3000 (benchmark::State& state)
{
    const auto file = trackWithCover();
    for (auto _ : state)
    {
        const auto thumbnail = CoverArtReader::createJpegThumbnail (CoverArtReader::readEmbeddedCover (file, 256), 256);
        if (thumbnail.isEmpty())
            state.SkipWithError ("no cover was read");
        benchmark::DoNotOptimize (thumbnail.getData());
    }
}
BENCHMARK (BM_ExtractCover3000)->Unit (benchmark::kMillisecond)->Iterations (10);

// The 3000 x 3000 JPEG to its 256 px thumbnail: through the picture gate at a reduced scale
// (0), and through the framework's JPEG loader at full size as covers were decoded before
// the gate (1), for comparison on our own picture.
static void BM_Jpeg3000ToThumbnail (benchmark::State& state)
{
    const auto picture = bigJpeg();
    const bool framework = state.range (0) == 1;
    for (auto _ : state)
    {
        const auto image = framework ? juce::ImageFileFormat::loadFrom (picture.getData(), picture.getSize())
                                     : safeimage::decodeForSize (picture.getData(), picture.getSize(), 256);
        const auto thumbnail = CoverArtReader::createJpegThumbnail (image, 256);
        if (thumbnail.isEmpty())
            state.SkipWithError ("no thumbnail");
        benchmark::DoNotOptimize (thumbnail.getData());
    }
}
BENCHMARK (BM_Jpeg3000ToThumbnail)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (10);

// From loadIntoDeck to the next user request getting the library thread, for a known
// track whose cover was looked at before (0) or not yet (1, the extraction runs inside
// the load job). The difference is the delay the extraction adds.
static void BM_DeckLoadUserQueueBusy (benchmark::State& state)
{
    const bool extract = state.range (0) == 1;
    const auto file = trackWithCover();
    const auto db = benchFolder().getChildFile ("library.db");
    db.getParentDirectory().getChildFile ("library.db-wal").deleteFile();
    db.deleteFile();

    LibraryService service (audioEngine());
    bool opened = false;
    service.start (db, [&opened] (juce::String) { opened = true; });
    pumpUntil ([&] { return opened; });

    auto& deck = audioEngine().getDeck (0);
    auto loadAndTime = [&] {
        std::atomic<juce::int64> reached { 0 };
        const auto start = juce::Time::getHighResolutionTicks();
        service.loadIntoDeck (0, file);
        service.enqueue ([&reached] { reached = juce::Time::getHighResolutionTicks(); }, true);
        pumpUntil ([&] { return reached.load() != 0; });
        return juce::Time::highResolutionTicksToSeconds (reached.load() - start);
    };
    loadAndTime(); // adds the track and stores its cover entry
    pumpUntil ([&] { return deck.getState() == Deck::State::Loaded; });

    sqlite::Database direct;
    direct.open (db);
    double worstMs = 0.0;
    for (auto _ : state)
    {
        if (extract)
            direct.exec ("DELETE FROM covers;");
        const double seconds = loadAndTime();
        state.SetIterationTime (seconds);
        worstMs = std::max (worstMs, seconds * 1000.0);
        pumpUntil ([&] { return deck.getState() == Deck::State::Loaded; });
    }
    state.counters["worst_ms"] = worstMs;
    state.SetLabel (extract ? "cover extracted in the load job" : "cover entry already stored");
}
BENCHMARK (BM_DeckLoadUserQueueBusy)->Arg (0)->Arg (1)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (10);

int main (int argc, char** argv) { return runGuiBenchmarks (argc, argv); }
