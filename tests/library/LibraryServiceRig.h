#pragma once

#include "audio/AudioEngine.h"
#include "library/LibraryService.h"
#include "library/WaveformBlob.h"
#include "tests/library/LibraryTestSupport.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>

namespace librarytest
{
/** A running library service on a fresh library file; `changes` counts its change notes. */
struct RunningService : ::testing::Test
{
    TempFolder temp;
    juce::File dbFile = temp.file ("KavroPro/library.db");
    AudioEngine engine { nullptr };
    std::unique_ptr<LibraryService> service = std::make_unique<LibraryService> (engine);
    int changes = 0;

    void SetUp() override
    {
        service->onLibraryChanged = [this] { ++changes; };
        juce::String error = "(none)";
        service->start (dbFile, [&error] (juce::String e) { error = e; });
        ASSERT_TRUE (pumpMessagesUntil ([&] { return error != "(none)"; }));
        ASSERT_EQ (error, "");
    }

    void TearDown() override { service.reset(); }

    /** Waits until every job queued so far has run and its posts are delivered. */
    void settle()
    {
        bool reached = false;
        service->enqueue ([&reached] { juce::MessageManager::callAsync ([&reached] { reached = true; }); }, false);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return reached; }, 30000));
    }

    /** Blocks the library thread until the returned event is signalled. */
    std::shared_ptr<juce::WaitableEvent> blockThread()
    {
        auto release = std::make_shared<juce::WaitableEvent>();
        auto started = std::make_shared<juce::WaitableEvent>();
        service->enqueue ([release, started] {
            started->signal();
            // Held until released, or until the service ends (a test that failed early).
            while (! release->wait (20) && ! juce::Thread::currentThreadShouldExit())
            {
            }
        }, true);
        EXPECT_TRUE (started->wait (60000)) << "the library thread took the blocking job";
        return release;
    }

    /** A WAV file of a sine. */
    juce::File wav (const juce::String& name, int samples = 22050)
    {
        const auto file = temp.file (name);
        file.getParentDirectory().createDirectory();
        signals::writeFile (file, signals::sine (330.0, 44100.0, samples), 44100.0, signals::Format::wav);
        return file;
    }

    juce::String q (const juce::String& sql) { return scalar (dbFile, sql); }

    /** Holds the analysis thread on a file of its own until the returned event is signalled:
        the jobs queued meanwhile wait behind it, so a test can change their files first. */
    std::shared_ptr<juce::WaitableEvent> holdAnalysis()
    {
        struct HoldingFormat : juce::AudioFormat
        {
            explicit HoldingFormat (std::shared_ptr<juce::WaitableEvent> r) : juce::AudioFormat ("hold", ".hold"), release (std::move (r)) {}
            juce::Array<int> getPossibleSampleRates() override { return { 44100 }; }
            juce::Array<int> getPossibleBitDepths() override { return { 16 }; }
            bool canDoStereo() override { return true; }
            bool canDoMono() override { return true; }
            using juce::AudioFormat::createWriterFor;
            juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) override
            {
                return nullptr;
            }
            juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool) override
            {
                delete in;
                release->wait (60000);
                return nullptr;
            }
            std::shared_ptr<juce::WaitableEvent> release;
        };
        auto release = std::make_shared<juce::WaitableEvent> (true);
        engine.trackLoader.getFormatManager().registerFormat (new HoldingFormat (release), false);
        const auto file = temp.file ("held-" + juce::String (++holds) + ".hold");
        file.create();
        constexpr long long heldId = 1000000000;
        service->getAnalysisEngine()->enqueue (heldId, file, true);
        EXPECT_TRUE (pumpMessagesUntil ([&] { return service->getAnalysisEngine()->getProgress().currentTrackId == heldId; }))
            << "the analysis thread took the holding job";
        return release;
    }

private:
    int holds = 0;
};

/** A running library service with a second connection to the same file, through which a
    test sets up and reads back rows without queuing anything. */
struct ServiceRig : RunningService
{
    LibraryDatabase direct;

    void SetUp() override
    {
        RunningService::SetUp();
        if (HasFatalFailure())
            return;
        settle();
        ASSERT_EQ (direct.open (dbFile), "");
    }

    /** Adds a track row for the file without reading it and without queuing anything;
        later tracks count as newer. */
    long long addTrack (const juce::File& file)
    {
        static juce::int64 clock = 0;
        const auto id = direct.upsertTrack (file, [file] {
            LibraryDatabase::FileMetadata m;
            m.title = file.getFileNameWithoutExtension();
            return m;
        });
        direct.getConnection().prepare ("UPDATE tracks SET date_added = ?2 WHERE id = ?1;").bind (1, id).bind (2, ++clock).execute();
        return id;
    }
};

/** A waveform of n points whose bands follow simple shapes, with beats at 120 BPM. */
inline std::shared_ptr<WaveformData> makeWaveform (int n, double pointsPerSecond = 50.0, double timeOffset = 0.0)
{
    auto w = std::make_shared<WaveformData>();
    w->pointsPerSecond = pointsPerSecond;
    w->timeOffset = timeOffset;
    for (int i = 0; i < n; ++i)
    {
        w->level.push_back ((std::uint8_t) (60 + (i * 7) % 180));
        w->low.push_back ((std::uint8_t) ((i % 25) < 5 ? 230 : 40));
        w->mid.push_back ((std::uint8_t) (90 + (i * 3) % 60));
        w->high.push_back ((std::uint8_t) ((i * 13) % 200));
    }
    for (double t = 0.25; t < n / pointsPerSecond; t += 0.5)
        w->beats.push_back ((float) t);
    return w;
}
} // namespace librarytest
