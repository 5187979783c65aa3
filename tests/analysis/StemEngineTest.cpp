#include "analysis/StemEngine.h"
#include "analysis/StemRequests.h"
#include "audio/Deck.h"
#include "core/OrphanThreads.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ThreadNiceness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 22050.0;

juce::AudioBuffer<float> stemsOf (int samples)
{
    juce::AudioBuffer<float> b (8, samples);
    for (int c = 0; c < 8; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, (float) (0.2 * std::sin (0.01 * (c + 1) * i)));
    return b;
}

/** A short stereo track decoded from a WAV file that the fixture wrote. */
std::shared_ptr<const LoadedTrack> trackIn (const TempFolder& folder, const juce::String& name, double seconds = 3.0)
{
    auto t = std::make_shared<LoadedTrack>();
    t->buffer = signals::clicks (120.0, rate, (int) (seconds * rate));
    t->buffer.addFrom (0, 0, signals::sine (80.0, rate, (int) (seconds * rate)), 0, 0, (int) (seconds * rate));
    t->sampleRate = rate;
    t->lengthSamples = t->buffer.getNumSamples();
    t->lengthSeconds = seconds;
    t->file = folder.file (name);
    signals::writeFile (t->file, t->buffer, rate);
    return t;
}

/** What a deck request posted, in order. */
struct Recorder
{
    juce::StringArray events;
    std::shared_ptr<juce::AudioBuffer<float>> stems;
    float lastProgress = -1.0f;
    bool finished = false;

    StemEngine::Callbacks callbacks()
    {
        StemEngine::Callbacks c;
        c.onProgress = [this] (float p) {
            if (events.isEmpty() || events[events.size() - 1] != "progress")
                events.add ("progress");
            lastProgress = p;
        };
        c.onReady = [this] (std::shared_ptr<juce::AudioBuffer<float>> s) {
            events.add ("ready");
            stems = std::move (s);
            finished = true;
        };
        c.onError = [this] (juce::String e) {
            events.add ("error:" + e);
            finished = true;
        };
        c.onStarted = [this] (bool fromCache) { events.add (fromCache ? "started:cache" : "started:compute"); };
        return c;
    }
};

/** Deletes the engine here, as the quit does, while a stem thread is held busy. True when the
    deletion returned on its own; when it waits for the held thread instead, `unblock` frees
    that thread after 10 s so the test ends, and false is returned. */
bool goesWithoutWaiting (std::unique_ptr<StemEngine>& engine, const std::function<void()>& unblock)
{
    juce::WaitableEvent gone;
    std::atomic<bool> waited { false };
    std::thread guard ([&] {
        if (! gone.wait (10000))
        {
            waited = true;
            unblock();
        }
    });
    engine.reset();
    gone.signal();
    guard.join();
    return ! waited;
}

/** True when a thread of this process with the name is blocked in the system call. */
bool threadWaitsIn (const std::string& threadName, long call)
{
    for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task"))
    {
        std::string name;
        long number = -1;
        std::getline (std::ifstream (task.path() / "comm"), name);
        std::ifstream (task.path() / "syscall") >> number;
        if (name == threadName && number == call)
            return true;
    }
    return false;
}

/** The cache folder's lock as another program making stems holds it; let go at the latest
    when this goes. */
struct HeldCacheFolder
{
    const int fd = ::open (StemEngine::cacheDir().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::atomic<bool> locked { fd >= 0 && ::flock (fd, LOCK_EX) == 0 };
    void unlock()
    {
        if (locked.exchange (false))
            ::close (fd);
    }
    ~HeldCacheFolder() { unlock(); }
};

juce::StringArray cacheFolderFiles()
{
    juce::StringArray names;
    for (const auto& f : StemEngine::cacheDir().findChildFiles (juce::File::findFiles, false))
        names.add (f.getFileName());
    return names;
}
} // namespace

TEST (StemCache, FileNameIsTheHashOfPathSizeTimeRateLengthAndVersion)
{
    TempHome home;
    TempFolder folder;
    const auto source = folder.file ("song.wav");
    source.replaceWithText ("not really audio");
    const auto key = source.getFullPathName() + "|" + juce::String (source.getSize()) + "|"
                     + juce::String (source.getLastModificationTime().toMilliseconds()) + "|sr44100.0|len1234|v1";
    const auto file = StemEngine::cacheFileForSource (source, 44100.0, 1234);
    EXPECT_EQ (file.getFileName(), juce::String::toHexString (key.hashCode64()) + ".stems.flac");
    EXPECT_EQ (file.getParentDirectory(), home.get().getChildFile (".config/KavroPro/StemCache"));
    EXPECT_FALSE (file.getFileName().startsWith ("0"));

    EXPECT_NE (StemEngine::cacheFileForSource (source, 48000.0, 1234), file);
    EXPECT_NE (StemEngine::cacheFileForSource (source, 44100.0, 1235), file);
    source.setLastModificationTime (juce::Time (2020, 1, 1, 0, 0));
    EXPECT_NE (StemEngine::cacheFileForSource (source, 44100.0, 1234), file);

    const auto missing = folder.file ("gone.wav");
    EXPECT_EQ (StemEngine::cacheFileForSource (missing, 44100.0, 10).getFileName(),
               juce::String::toHexString ((missing.getFullPathName() + "|0|0|sr44100.0|len10|v1").hashCode64()) + ".stems.flac");
}

TEST (StemCache, WritesEightChannel24BitFlacAndReadsItBack)
{
    TempHome home;
    const auto file = StemEngine::cacheDir().getChildFile ("abc.stems.flac");
    const auto written = stemsOf (5000);
    ASSERT_TRUE (StemEngine::cacheDir().getChildFile ("dead.stems.flac.tmp-2a").create()); // a writer that crashed
    ASSERT_TRUE (StemEngine::saveCache (file, written, rate));
    EXPECT_EQ (cacheFolderFiles(), juce::StringArray ("abc.stems.flac")); // no temporary left behind

    if (signals::haveProgram ("metaflac"))
    {
        juce::ChildProcess p;
        ASSERT_TRUE (p.start (juce::StringArray ("metaflac", "--show-channels", "--show-bps", "--show-total-samples",
                                                   file.getFullPathName()),
                              juce::ChildProcess::wantStdOut));
        const auto output = p.readAllProcessOutput().trim();
        EXPECT_EQ (juce::StringArray::fromLines (output), juce::StringArray ({ "8", "24", "5000" })) << output;
    }

    const auto loaded = StemEngine::loadCache (StemEngine::resolveExistingCache (file), 5000);
    ASSERT_NE (loaded, nullptr);
    ASSERT_EQ (loaded->getNumChannels(), 8);
    ASSERT_EQ (loaded->getNumSamples(), 5000);
    for (int c = 0; c < 8; ++c)
        for (int i = 0; i < 5000; ++i)
            ASSERT_NEAR (loaded->getSample (c, i), written.getSample (c, i), 1e-6);

    EXPECT_NE (StemEngine::loadCache (file, 5004), nullptr);
    EXPECT_NE (StemEngine::loadCache (file, 0), nullptr);
    EXPECT_EQ (StemEngine::loadCache (file, 5005), nullptr);

    juce::String message;
    EXPECT_TRUE (StemEngine::selfTestCacheRoundTrip (message));
    EXPECT_TRUE (message.startsWith ("rel=")) << message;
}

TEST (StemCache, DamagedOrForeignFilesAreCacheMisses)
{
    TempHome home;
    TempFolder folder;
    const auto good = folder.file ("good.stems.flac");
    ASSERT_TRUE (StemEngine::saveCache (good, stemsOf (20000), rate));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (good.loadFileAsData (bytes));

    struct Case
    {
        const char* name;
        std::function<void (juce::MemoryBlock&)> damage;
    };
    const Case cases[] = {
        { "truncated", [] (juce::MemoryBlock& b) { b.setSize (b.getSize() * 2 / 3); } },
        { "flipped", [] (juce::MemoryBlock& b) { static_cast<char*> (b.getData())[b.getSize() / 2] ^= 0x5a; } },
        { "header only", [] (juce::MemoryBlock& b) { b.setSize (200); } },
        { "garbage", [] (juce::MemoryBlock& b) { b.fillWith (0x41); } },
    };
    for (const auto& c : cases)
    {
        auto damaged = bytes;
        c.damage (damaged);
        const auto file = folder.file (juce::String (c.name).replace (" ", "_") + ".stems.flac");
        file.replaceWithData (damaged.getData(), damaged.getSize());
        EXPECT_EQ (StemEngine::loadCache (file, 20000), nullptr) << c.name;
        EXPECT_EQ (StemEngine::loadCache (file, 0), nullptr) << c.name;
    }

    // Seven channels are no stems file.
    const auto seven = folder.file ("seven.stems.wav");
    juce::AudioBuffer<float> sevenChannels (7, 1000);
    sevenChannels.clear();
    ASSERT_TRUE (signals::writeFile (seven, sevenChannels, rate, signals::Format::wav, 24));
    EXPECT_EQ (StemEngine::loadCache (seven, 0), nullptr);

    // A WAV whose header promises more than the file holds.
    const auto wav = folder.file ("short.stems.wav");
    ASSERT_TRUE (signals::writeFile (wav, stemsOf (20000), rate, signals::Format::wav, 24));
    juce::MemoryBlock wavBytes;
    wav.loadFileAsData (wavBytes);
    wavBytes.setSize (wavBytes.getSize() - 1000);
    wav.replaceWithData (wavBytes.getData(), wavBytes.getSize());
    EXPECT_EQ (StemEngine::loadCache (wav, 0), nullptr);
}

TEST (StemCache, HostileCacheFilesAreMissesThatNeverHang)
{
    TempFolder folder;
    // At least eight channels was the only check: thousands of them made the framework's
    // reader step through nothing for ever.
    const auto wide = folder.file ("wide.stems.wav");
    ASSERT_TRUE (hostilefiles::save (wide, hostilefiles::wav (6000, 16, 44100, 120000, 120000)));
    EXPECT_EQ (StemEngine::loadCache (wide, 0), nullptr);

    // A FLAC header naming eight channels over one-channel frames.
    const auto mono = folder.file ("mono.flac");
    ASSERT_TRUE (signals::writeFile (mono, signals::sine (440.0, 44100.0, 5000, 0.5f, 1), 44100.0, signals::Format::flac, 24));
    const auto eight = folder.file ("eight.stems.flac");
    ASSERT_TRUE (hostilefiles::save (eight, hostilefiles::patchFlacHeader (hostilefiles::load (mono), -1, 8, -1)));
    EXPECT_EQ (StemEngine::loadCache (eight, 0), nullptr);

    // A small FLAC claiming two thousand frames a byte: refused before a buffer of that
    // length (gigabytes) is set aside.
    const auto stems = folder.file ("stems.flac");
    ASSERT_TRUE (signals::writeFile (stems, signals::sine (440.0, 44100.0, 5000, 0.5f, 8), 44100.0, signals::Format::flac, 24));
    const auto claiming = folder.file ("claiming.stems.flac");
    const auto bytes = hostilefiles::load (stems);
    ASSERT_TRUE (hostilefiles::save (claiming, hostilefiles::patchFlacHeader (bytes, -1, -1, (std::int64_t) bytes.size() * 2000)));
    EXPECT_EQ (StemEngine::loadCache (claiming, 0), nullptr);
}

TEST (StemCache, WavFallbackIsFoundAndFlacWins)
{
    TempHome home;
    const auto flac = StemEngine::cacheDir().getChildFile ("x.stems.flac");
    const auto wav = flac.withFileExtension ("wav");
    EXPECT_EQ (StemEngine::resolveExistingCache (flac), flac);
    StemEngine::cacheDir().createDirectory();
    ASSERT_TRUE (signals::writeFile (wav, stemsOf (3000), rate, signals::Format::wav, 24));
    EXPECT_EQ (StemEngine::resolveExistingCache (flac), wav);
    EXPECT_NE (StemEngine::loadCache (StemEngine::resolveExistingCache (flac), 3000), nullptr);
    ASSERT_TRUE (StemEngine::saveCache (flac, stemsOf (3000), rate));
    EXPECT_EQ (StemEngine::resolveExistingCache (flac), flac);
}

TEST (StemCache, WritersOfOneFileNeverLeaveItHalfWritten)
{
    TempHome home;
    const auto file = StemEngine::cacheDir().getChildFile ("same.stems.flac");
    const auto stems = stemsOf (30000);
    std::atomic<bool> writing { true };
    std::atomic<int> damagedReads { 0 };
    std::thread reader ([&] {
        while (writing)
            if (file.existsAsFile() && StemEngine::loadCache (file, 30000) == nullptr)
                ++damagedReads;
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w)
        writers.emplace_back ([&] {
            for (int i = 0; i < 4; ++i)
                EXPECT_TRUE (StemEngine::saveCache (file, stems, rate));
        });
    for (auto& w : writers)
        w.join();
    writing = false;
    reader.join();
    EXPECT_EQ (damagedReads.load(), 0);
    EXPECT_NE (StemEngine::loadCache (file, 30000), nullptr);
    EXPECT_EQ (cacheFolderFiles(), juce::StringArray ("same.stems.flac"));
}

// Jobs that start saving at the same moment in a home without a cache folder each create
// the folders on their way; none may fail because another one made a folder first.
TEST (StemCache, WritersStartingTogetherInAFreshHomeAllSucceed)
{
    constexpr int writerCount = 6;
    const auto stems = stemsOf (2000);
    for (int round = 0; round < 10; ++round)
    {
        TempHome home;
        std::atomic<int> waiting { writerCount };
        std::atomic<int> failures { 0 };
        std::vector<std::thread> writers;
        for (int w = 0; w < writerCount; ++w)
            writers.emplace_back ([&, w] {
                --waiting;
                while (waiting > 0)
                    std::this_thread::yield();
                if (! StemEngine::saveCache (StemEngine::cacheDir().getChildFile (juce::String (w) + ".stems.flac"), stems, rate))
                    ++failures;
            });
        for (auto& w : writers)
            w.join();
        EXPECT_EQ (failures.load(), 0) << "round " << round;
        EXPECT_EQ (cacheFolderFiles().size(), writerCount) << "round " << round;
    }
}

// A rate that FLAC cannot store sends the save to the WAV fallback. The FLAC file it could
// not replace goes, or it would hide the new file; a save that fails altogether leaves the
// file that was there untouched.
TEST (StemCache, FallbackReplacesTheOldFileAndAFailedSaveKeepsIt)
{
    TempHome home;
    constexpr double rateFlacCannotStore = 2000000.0;
    const auto flac = StemEngine::cacheDir().getChildFile ("y.stems.flac");
    const auto wav = flac.withFileExtension ("wav");
    ASSERT_TRUE (StemEngine::saveCache (flac, stemsOf (3000), rate));

    ASSERT_TRUE (wav.getChildFile ("in the way").create()); // a folder where the WAV file would go
    EXPECT_FALSE (StemEngine::saveCache (flac, stemsOf (3000), rateFlacCannotStore));
    EXPECT_NE (StemEngine::loadCache (flac, 3000), nullptr);
    ASSERT_TRUE (wav.deleteRecursively());
    EXPECT_EQ (cacheFolderFiles(), juce::StringArray ("y.stems.flac"));

    ASSERT_TRUE (StemEngine::saveCache (flac, stemsOf (3000), rateFlacCannotStore));
    EXPECT_EQ (cacheFolderFiles(), juce::StringArray ("y.stems.wav"));
    EXPECT_EQ (StemEngine::resolveExistingCache (flac), wav);
    // The cache reader refuses a rate this far out, so the file the test wrote itself is
    // read back with the plain WAV reader.
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (wav.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 3000);
    EXPECT_EQ (reader->sampleRate, rateFlacCannotStore);
}

// A quit must not wait for a whole track's stems to be encoded or decoded: the cache's writer
// and reader give up at the first stop request that comes while they are at work, and a write
// given up leaves no file of its own (no temporary, no WAV fallback) and the old entry as it was.
TEST (StemCache, WriteAndReadGiveUpWhenAskedToStop)
{
    TempHome home;
    const auto flac = StemEngine::cacheDir().getChildFile ("s.stems.flac");
    const auto stems = stemsOf (400000); // several blocks
    ASSERT_TRUE (StemEngine::saveCache (flac, stemsOf (3000), rate));

    // Asked once the write has begun: stop from the second question on.
    int asked = 0;
    const auto stopLater = [&asked] { return ++asked > 1; };
    EXPECT_FALSE (StemEngine::saveCache (flac, stems, rate, stopLater));
    EXPECT_GE (asked, 2) << "asked again once the write had begun";
    EXPECT_EQ (cacheFolderFiles(), juce::StringArray ("s.stems.flac"));
    EXPECT_NE (StemEngine::loadCache (flac, 3000), nullptr) << "the entry it would have replaced stays";

    ASSERT_TRUE (StemEngine::saveCache (flac, stems, rate, [] { return false; }));
    asked = 0;
    EXPECT_EQ (StemEngine::loadCache (flac, stems.getNumSamples(), stopLater), nullptr);
    EXPECT_GT (asked, 1) << "the decode had begun";
    EXPECT_NE (StemEngine::loadCache (flac, stems.getNumSamples(), [] { return false; }), nullptr);
}

TEST (StemEngine, DeckRequestComputesThenServesFromTheCache)
{
    TempHome home;
    TempFolder folder;
    StemEngine engine;
    const auto track = trackIn (folder, "a.wav");
    EXPECT_FALSE (engine.hasCache (*track));

    Recorder first;
    engine.requestForDeck (1, track, first.callbacks());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return first.finished; }, 30000));
    EXPECT_EQ (first.events, juce::StringArray ({ "started:compute", "progress", "ready" }));
    EXPECT_EQ (first.lastProgress, 1.0f);
    ASSERT_NE (first.stems, nullptr);
    EXPECT_EQ (first.stems->getNumChannels(), 8);
    EXPECT_EQ (first.stems->getNumSamples(), track->buffer.getNumSamples());
    EXPECT_TRUE (engine.hasCache (*track));
    EXPECT_TRUE (StemEngine::hasCacheForFile (track->file));

    Recorder second;
    engine.requestForDeck (1, track, second.callbacks());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return second.finished; }, 30000));
    EXPECT_EQ (second.events, juce::StringArray ({ "started:cache", "ready" }));
    for (int c = 0; c < 8; ++c)
        for (int i = 0; i < track->buffer.getNumSamples(); i += 97)
            ASSERT_NEAR (second.stems->getSample (c, i), first.stems->getSample (c, i), 1e-6);
}

TEST (StemEngine, UnusableCacheIsSeparatedAgainAndRewritten)
{
    TempHome home;
    TempFolder folder;
    StemEngine engine;
    const auto track = trackIn (folder, "b.wav");
    const auto cacheFile = engine.cacheFileFor (*track);
    ASSERT_TRUE (StemEngine::saveCache (cacheFile, stemsOf ((int) track->lengthSamples + 5), rate));

    Recorder r;
    engine.requestForDeck (0, track, r.callbacks());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return r.finished; }, 30000));
    EXPECT_EQ (r.events, juce::StringArray ({ "started:cache", "progress", "ready" }));
    EXPECT_NE (StemEngine::loadCache (cacheFile, track->lengthSamples), nullptr);
}

TEST (StemEngine, RequestsWithoutTrackAndSupersededRequests)
{
    TempHome home;
    TempFolder folder;
    StemEngine engine;

    Recorder none;
    engine.requestForDeck (7, nullptr, none.callbacks());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return none.finished; }));
    EXPECT_EQ (none.events, juce::StringArray ("error:Kein Track geladen."));

    // Every report of both jobs has arrived once both have ended.
    const auto track = trackIn (folder, "c.wav", 30.0);
    const int ended = stemrequests::finished (2);
    Recorder older, newer;
    engine.requestForDeck (2, track, older.callbacks());
    engine.requestForDeck (2, track, newer.callbacks());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return stemrequests::finished (2) == ended + 2; }, 120000));
    EXPECT_FALSE (older.events.contains ("ready"));
    EXPECT_EQ (older.events[0], "started:compute");
    EXPECT_EQ (newer.events[newer.events.size() - 1], "ready");
}

TEST (StemEngine, CancelledDeckJobPostsNothingMoreAndWritesNoCache)
{
    TempHome home;
    TempFolder folder;
    StemEngine engine;
    const auto track = trackIn (folder, "d.wav", 60.0);
    const int ended = stemrequests::finished (3);
    Recorder r;
    engine.requestForDeck (3, track, r.callbacks());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return r.events.contains ("progress"); }, 30000));
    engine.cancelDeck (3);
    // The separation of a minute would run on for seconds: the job's end says it gave up.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return stemrequests::finished (3) == ended + 1; }, 120000));
    EXPECT_FALSE (r.events.contains ("ready"));
    EXPECT_FALSE (engine.hasCache (*track));
}

TEST (StemEngine, LibraryBatchCountsSeparatedCachedAndFailedFiles)
{
    TempHome home;
    TempFolder folder;
    StemEngine engine;
    const auto a = trackIn (folder, "one.wav", 2.0)->file;
    const auto b = trackIn (folder, "two.wav", 2.0)->file;
    const auto junk = folder.file ("junk.wav");
    junk.replaceWithText ("no audio here");

    engine.enqueueLibraryStems ({});
    EXPECT_FALSE (engine.getBatchProgress().running);

    engine.enqueueLibraryStems ({ a, junk, b });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! engine.getBatchProgress().running; }, 60000));
    auto p = engine.getBatchProgress();
    EXPECT_EQ (p.total, 3);
    EXPECT_EQ (p.done, 3);
    EXPECT_EQ (p.separated, 2);
    EXPECT_EQ (p.failed, 1);
    EXPECT_EQ (p.cached, 0);
    EXPECT_TRUE (p.currentName.isEmpty());
    EXPECT_EQ (p.currentProgress, 0.0f);
    EXPECT_TRUE (StemEngine::hasCacheForFile (a));

    engine.enqueueLibraryStems ({ a, b });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! engine.getBatchProgress().running; }, 60000));
    p = engine.getBatchProgress();
    EXPECT_EQ (p.total, 2);
    EXPECT_EQ (p.cached, 2);
    EXPECT_EQ (p.separated, 0);
}

// Separation runs on every core: a deck's stems give way to the window and the sound, stems
// made ahead for the library give way further, and so do the segment threads each starts.
TEST (StemEngine, SeparationGivesWayToTheWindowAndTheSound)
{
    TempHome home;
    TempFolder folder;
    StemEngine engine;
    const auto track = trackIn (folder, "long.wav", 60.0);

    Recorder r;
    const bool segments = juce::SystemStats::getNumCpus() > 1;
    engine.requestForDeck (0, track, r.callbacks());
    EXPECT_TRUE (threadniceness::waitFor ("StemEngine", 5));
    EXPECT_TRUE (! segments || threadniceness::waitFor ("Stem Segment", 5));
    engine.cancelDeck (0);
    ASSERT_TRUE (pumpMessagesUntil ([] { return threadniceness::of ("Stem Segment").empty(); }, 30000));

    engine.enqueueLibraryStems ({ track->file });
    EXPECT_TRUE (threadniceness::waitFor ("Stem Batch", 10));
    EXPECT_TRUE (! segments || threadniceness::waitFor ("Stem Segment", 10));
    engine.cancelLibraryBatch();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! engine.getBatchProgress().running; }, 30000));
}

// As the program quits the batch stops, whichever stage its file is in, and stays closed:
// the automatic DJ still loading a track must not start one anew for the quit to wait on.
TEST (StemEngine, AClosedBatchStopsAndStartsNoMore)
{
    TempHome home;
    TempFolder folder;
    StemEngine engine;
    const auto track = trackIn (folder, "long.wav", 60.0);
    engine.enqueueLibraryStems ({ track->file });
    EXPECT_TRUE (threadniceness::waitFor ("Stem Batch", 10));
    engine.closeLibraryBatch();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! engine.getBatchProgress().running; }, 30000));
    EXPECT_FALSE (StemEngine::hasCacheForFile (track->file));

    engine.enqueueLibraryStems ({ track->file });
    const auto p = engine.getBatchProgress();
    EXPECT_FALSE (p.running);
    EXPECT_EQ (p.total, 1);
}

// As the program quits, every deck's stem job stops where it is, so that the quit waits on
// none: the job reading its cache delivers nothing, the one queued behind it never starts,
// and a request made afterwards starts nothing either. The job's thread ends on the spot,
// leaving what it held (the track) to the process end instead of freeing it at its low
// priority while the quit frees its own.
TEST (StemEngine, ClosingStopsEveryDeckJobAndStartsNoMore)
{
    TempHome home;
    TempFolder folder;
    StemEngine engine;
    auto cached = trackIn (folder, "cached.wav");
    const auto queued = trackIn (folder, "queued.wav");
    ASSERT_TRUE (StemEngine::saveCache (engine.cacheFileFor (*cached), stemsOf ((int) cached->lengthSamples), rate));

    juce::WaitableEvent reading, release (true);
    stemrequests::setCacheReadHookForTesting ([&] {
        reading.signal();
        release.wait (-1);
    });
    Recorder first, second, later;
    engine.requestForDeck (0, cached, first.callbacks());
    engine.requestForDeck (1, queued, second.callbacks());
    ASSERT_TRUE (reading.wait (10000));
    ASSERT_FALSE (threadniceness::of ("StemEngine").empty());
    engine.close();
    release.signal();
    stemrequests::setCacheReadHookForTesting ({});

    const int requests = stemrequests::count (2);
    engine.requestForDeck (2, queued, later.callbacks());
    EXPECT_EQ (stemrequests::count (2), requests);
    EXPECT_EQ (stemrequests::latest (2).phase, 0);
    for (int deck = 0; deck < 2; ++deck)
        EXPECT_EQ (stemrequests::latest (deck).phase, 0) << deck;

    // The pool's one thread ends inside the cache read; whatever it posted before is queued
    // by then and is handed out by the short pump after.
    EXPECT_TRUE (pumpMessagesUntil ([] { return threadniceness::of ("StemEngine").empty(); }, 30000));
    pumpMessages (100);
    EXPECT_FALSE (first.finished || ! second.events.isEmpty() || ! later.events.isEmpty());
    EXPECT_EQ (first.events, juce::StringArray ("started:cache"));
    EXPECT_FALSE (engine.hasCache (*queued));

    const std::weak_ptr<const LoadedTrack> held = cached;
    cached.reset();
    EXPECT_FALSE (held.expired()) << "the closed job freed its track on its way out";
}

// The quit goes on while a closed deck job is still busy: the engine goes without waiting for
// it, and the job, once free, ends on its own (it owns what it touches), posting nothing.
TEST (StemEngine, TheEndWaitsForNoClosedDeckJob)
{
    ASSERT_TRUE (pumpMessagesUntil ([] { return orphanthreads::running() == 0; }, 30000)); // none left by another test
    TempHome home;
    TempFolder folder;
    auto engine = std::make_unique<StemEngine>();
    const auto cached = trackIn (folder, "cached.wav");
    ASSERT_TRUE (StemEngine::saveCache (engine->cacheFileFor (*cached), stemsOf ((int) cached->lengthSamples), rate));

    auto reading = std::make_shared<juce::WaitableEvent>(), release = std::make_shared<juce::WaitableEvent> (true);
    stemrequests::setCacheReadHookForTesting ([reading, release] {
        reading->signal();
        release->wait (-1);
    });
    Recorder r;
    engine->requestForDeck (0, cached, r.callbacks());
    ASSERT_TRUE (reading->wait (10000));
    stemrequests::setCacheReadHookForTesting ({});
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! r.events.isEmpty(); }));
    engine->close();

    EXPECT_TRUE (goesWithoutWaiting (engine, [release] { release->signal(); }));
    EXPECT_GE (orphanthreads::running(), 1); // the held thread (the idle deck worker may still be ending too)
    release->signal();
    EXPECT_TRUE (pumpMessagesUntil ([] { return orphanthreads::running() == 0; }, 30000));
    pumpMessages (200);
    EXPECT_EQ (r.events, juce::StringArray ("started:cache"));
}

// The same for the library batch, held where it waits for its turn to write the cache (the
// folder lock, which another program making stems may hold): the engine goes, the batch
// gives its file up once free and leaves no cache entry.
TEST (StemEngine, TheEndWaitsForNoClosedBatch)
{
    ASSERT_TRUE (pumpMessagesUntil ([] { return orphanthreads::running() == 0; }, 30000)); // none left by another test
    TempHome home;
    TempFolder folder;
    auto engine = std::make_unique<StemEngine>();
    const auto file = trackIn (folder, "batch.wav", 2.0)->file;

    HeldCacheFolder held;
    ASSERT_TRUE (held.locked);
    const auto unlock = [&held] { held.unlock(); };

    engine->enqueueLibraryStems ({ file });
    // Separated, the batch waits for the folder to write the cache.
    ASSERT_TRUE (pumpMessagesUntil ([] { return threadWaitsIn ("Stem Batch", SYS_flock); }, 30000));
    engine->close();

    EXPECT_TRUE (goesWithoutWaiting (engine, unlock));
    EXPECT_GE (orphanthreads::running(), 1); // the held thread (the idle deck worker may still be ending too)
    unlock();
    EXPECT_TRUE (pumpMessagesUntil ([] { return orphanthreads::running() == 0; }, 30000));
    EXPECT_FALSE (StemEngine::hasCacheForFile (file));
}

// A deck job held where it waits to write the cache, and closed meanwhile (the quit): once
// free it gives the save up and ends where it stands. Its buffers, the track it holds among
// them, are left to the process end, not freed on a thread the quit competes with.
TEST (StemEngine, AClosedDeckJobGivesItsSaveUpAndFreesNothing)
{
    ASSERT_TRUE (pumpMessagesUntil ([] { return orphanthreads::running() == 0; }, 30000)); // none left by another test
    TempHome home;
    TempFolder folder;
    auto engine = std::make_unique<StemEngine>();
    auto track = trackIn (folder, "deck.wav", 2.0);
    const std::weak_ptr<const LoadedTrack> held = track;
    HeldCacheFolder lock;
    ASSERT_TRUE (lock.locked);
    const auto unlock = [&lock] { lock.unlock(); };

    Recorder r;
    engine->requestForDeck (0, track, r.callbacks());
    // Separated, the job waits for the folder to write the cache.
    ASSERT_TRUE (pumpMessagesUntil ([] { return threadWaitsIn ("StemEngine", SYS_flock); }, 30000));
    engine->close();

    EXPECT_TRUE (goesWithoutWaiting (engine, unlock));
    unlock();
    EXPECT_TRUE (pumpMessagesUntil ([] { return orphanthreads::running() == 0; }, 30000));
    pumpMessages (200);
    EXPECT_FALSE (r.events.contains ("ready"));
    EXPECT_FALSE (StemEngine::hasCacheForFile (track->file));
    track.reset();
    EXPECT_FALSE (held.expired()) << "the closed job freed its track on its way out";
}

TEST (StemEngine, DeckPlaysTheStemsItIsHanded)
{
    TempHome home;
    TempFolder folder;
    StemEngine engine;
    Deck deck (0);
    deck.prepare (rate, 256);
    const auto track = trackIn (folder, "e.wav", 3.0);
    deck.injectTrackForTesting (std::const_pointer_cast<LoadedTrack> (track));
    std::vector<float> left (256), right (256);
    deck.renderNextBlock (left.data(), right.data(), 256);

    Recorder r;
    auto callbacks = r.callbacks();
    callbacks.onReady = [&] (std::shared_ptr<juce::AudioBuffer<float>> stems) {
        r.stems = stems;
        deck.installStems (std::move (stems));
        r.finished = true;
    };
    engine.requestForDeck (0, track, std::move (callbacks));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return r.finished; }, 30000));

    // Only the drums: the deck's output follows the drums stem, not the full track.
    deck.stemPlaybackEnabled = true;
    for (int j = 0; j < 4; ++j)
        deck.stemGain[j] = j == 1 ? 1.0f : 0.0f;
    deck.togglePlay();
    std::vector<float> out;
    for (int b = 0; b < 200; ++b)
    {
        deck.renderNextBlock (left.data(), right.data(), 256);
        out.insert (out.end(), left.begin(), left.end());
    }
    double toDrums = 0.0, toTrack = 0.0, drums = 0.0;
    for (int i = 11025; i < 44100; ++i)
    {
        const double d = r.stems->getSample (2, i), t = track->buffer.getSample (0, i), o = out[(std::size_t) i];
        toDrums += (o - d) * (o - d);
        toTrack += (o - t) * (o - t);
        drums += d * d;
    }
    EXPECT_GT (drums, 0.0);
    EXPECT_LT (toDrums, 0.01 * drums);
    EXPECT_GT (toTrack, 10.0 * toDrums);
}

namespace
{
long long virtualMemoryBytes()
{
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/self/status").loadFileAsString());
    for (const auto& line : lines)
        if (line.startsWith ("VmSize:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() * 1024;
    return 0;
}

/** In a child process: a deck job whose separation cannot get its memory reports it and the
    process lives on. Exits 0 when the error text arrived. */
void separateWithTooLittleMemory()
{
    TempHome home;
    StemEngine engine;
    auto track = std::make_shared<LoadedTrack>();
    track->sampleRate = 44100.0;
    track->lengthSamples = 10 * 60 * 44100;
    track->buffer.setSize (2, (int) track->lengthSamples);
    track->buffer.clear();
    track->file = juce::File ("/nonexistent/song.wav");

    // The stems alone would need 850 MB more than the track; allow 250 MB.
    const rlimit limit { (rlim_t) (virtualMemoryBytes() + (250LL << 20)), RLIM_INFINITY };
    setrlimit (RLIMIT_AS, &limit);

    Recorder r;
    engine.requestForDeck (0, track, r.callbacks());
    pumpMessagesUntil ([&] { return r.finished; }, 60000);
    std::fprintf (stderr, "%s\n", r.events.joinIntoString (", ").toRawUTF8());
    std::exit (r.events.contains ("error:" + juce::String::fromUTF8 ("Nicht genug Speicher für die Stem-Trennung."))
                       && ! r.events.contains ("ready")
                   ? 0
                   : 1);
}
} // namespace

TEST (StemEngine, SeparationOutOfMemoryIsReportedNotFatal)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's own mappings fail under an address-space limit";
#endif
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (separateWithTooLittleMemory(), ::testing::ExitedWithCode (0), "");
}
