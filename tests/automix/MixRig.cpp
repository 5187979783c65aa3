/*
 * Drives the library and the mixing engine from one thread. Answers that come back asynchronously
 * are awaited by pumping messages until a flag set in the callback flips or a time limit passes.
 * Audio and the engine's tick advance on clockMs instead, which run() moves on by one block per
 * pumped callback. After each tick settle() lets pending answers land, so a mix doesn't depend on
 * how fast the machine loads or analyses; holdLibrary() suspends that wait.
 */
#include "MixRig.h"

#include "analysis/StemEngine.h"
#include "look/GeneralOptions.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Signals.h"

#include <ctime>
#include <sys/resource.h>

MixRig::MixRig (double sampleRate, int blockSize)
{
    // EQ blends only, unless a test asks for stems: separating a track takes long.
    automixopts::blendMode = 1;
    device = testdevice::open (engine.deviceManager, 2, sampleRate, blockSize);
    jassert (device != nullptr);
    library = std::make_unique<LibraryService> (engine);
    // Set before start(), so that no analysis finished early is missed; importAndAnalyse() waits
    // on this set.
    library->onTrackAnalysed = [this] (long long id) { analysed.insert (id); };
    // An empty error means success, so the wait needs a start value that is neither empty nor a
    // real message.
    juce::String error = "(none)";
    library->start (home.get().getChildFile ("KavroPro/library.db"), [&error] (juce::String e) { error = e; });
    pumpMessagesUntil ([&] { return error != "(none)"; }, 30000);
    jassert (error.isEmpty());

    automix = std::make_unique<AutoMixEngine> (engine, *library);
    automix->useExternalClock ([this] { return clockMs; });
    automix->useLoadProbe ([this] { return callbackLoad; });
    // The first tick is due at once: run() makes it after its first block.
    nextTickMs = clockMs;
}

MixRig::~MixRig()
{
    // The held job waits without a time limit, so it must be let go before the library is
    // destroyed.
    releaseLibrary();
    // As the main component does: the library goes first, the engine must not need it then.
    library.reset();
    automix.reset();
    automixopts::blendMode = 0;
}

juce::File MixRig::writeTrack (const juce::String& name, const mixtrack::Spec& spec, bool cacheStems)
{
    // The device's rate replaces the one in the spec, so tracks play without a rate conversion.
    auto s = spec;
    s.sampleRate = sampleRate();
    mixtrack::Parts parts;
    const auto audio = mixtrack::render (s, &parts);
    const auto file = music.file (name);
    const auto extension = file.getFileExtension().toLowerCase();
    if (extension == ".mp3")
    {
        // Through lame, as a DJ's MP3s are made: with the encoder's delay and padding.
        const auto wav = file.withFileExtension ("source.wav");
        signals::writeFile (wav, audio, s.sampleRate, signals::Format::wav, 16);
        signals::run ("lame --quiet -b 256 '" + wav.getFullPathName() + "' '" + file.getFullPathName() + "'");
        wav.deleteFile();
    }
    else
        signals::writeFile (file, audio, s.sampleRate,
                            extension == ".flac" ? signals::Format::flac : extension == ".ogg" ? signals::Format::ogg : signals::Format::wav,
                            extension == ".ogg" ? 16 : 24);
    if (cacheStems)
    {
        const auto cache = StemEngine::cacheFileForSource (file, s.sampleRate, audio.getNumSamples());
        cache.getParentDirectory().createDirectory();
        StemEngine::saveCache (cache, mixtrack::stemsOf (parts), s.sampleRate);
    }
    return file;
}

std::vector<long long> MixRig::importAndAnalyse (const std::vector<juce::File>& files)
{
    std::vector<long long> ids;
    bool done = false;
    library->scanFiles (files, {}, [&] (std::vector<long long> stored) { ids = stored, done = true; });
    if (! pumpMessagesUntil ([&] { return done; }, 60000) || ids.size() != files.size())
        return {};
    // Ids stay in the set, so a track whose analysis ended while the scan was still awaited counts
    // too.
    const bool all = pumpMessagesUntil ([&]
    {
        for (const auto id : ids)
            if (analysed.count (id) == 0)
                return false;
        return true;
    }, 180000);
    return all ? ids : std::vector<long long> {};
}

TrackRow MixRig::row (long long id)
{
    TrackList rows;
    bool done = false;
    library->queryTracks ({}, [&] (TrackList r) { rows = std::move (r), done = true; });
    pumpMessagesUntil ([&] { return done; }, 30000);
    for (const auto& r : rows)
        if (r.id == id)
            return r;
    return {};
}

bool MixRig::load (int index, const juce::File& file)
{
    auto& d = deck (index);
    // Read before the request: a deck that already held a track would otherwise look loaded at
    // once.
    const int generation = d.getLoadGeneration();
    library->loadIntoDeck (index, file);
    return pumpMessagesUntil ([&] { return d.getLoadGeneration() != generation && d.getState() != Deck::State::Loading; }, 30000)
           && d.getState() == Deck::State::Loaded;
}

bool MixRig::loadAndPlay (int index, const juce::File& file, double startSec)
{
    auto& d = deck (index);
    if (! load (index, file))
        return false;
    device->pump();
    // The seek takes a share of the length: 30 s into a 120 s track is 0.25.
    d.seekToProportion (startSec / d.lengthSeconds.load());
    d.pushCommand ({ Deck::Command::play, 1.0 });
    device->pump();
    return d.getState() == Deck::State::Playing;
}

void MixRig::settle()
{
    // With the library held its answers can't come, and waiting would use up the whole 60 s.
    if (libraryGate != nullptr)
        return;
    pumpMessagesUntil ([this]
    {
        for (int d = 0; d < 2; ++d)
            if (deck (d).getState() == Deck::State::Loading)
                return false;
        return ! automix->isWaitingForAnswers();
    }, 60000);
}

void MixRig::holdLibrary()
{
    if (libraryGate != nullptr)
        return;
    // Manual reset: once signalled it stays so, and a job that starts only after the release
    // passes straight through. The job holds its own reference, so the event outlives libraryGate.
    libraryGate = std::make_shared<juce::WaitableEvent> (true);
    library->enqueue ([gate = libraryGate] { gate->wait (-1); }, true);
}

void MixRig::releaseLibrary()
{
    if (libraryGate != nullptr)
        libraryGate->signal();
    libraryGate.reset();
}

bool MixRig::run (double seconds, const std::function<bool()>& until)
{
    // 512 samples at 44100 Hz are 11.6 ms, so a tick falls due about every third block.
    const double blockMs = 1000.0 * device->getCurrentBufferSizeSamples() / sampleRate();
    const double end = clockMs + seconds * 1000.0;
    while (clockMs < end)
    {
        device->pump();
        clockMs += blockMs;
        while (nextTickMs <= clockMs)
        {
            // Stepped from the due time, not from clockMs, so rounding to whole blocks doesn't
            // slow the average tick rate.
            nextTickMs += 1000.0 / 30.0;
            timespec before {}, after {};
            rusage usageBefore {}, usageAfter {};
            {
                const AllocationCounter counter;
                getrusage (RUSAGE_THREAD, &usageBefore);
                // Read inside the getrusage pair, so the CPU time leaves those two calls out.
                clock_gettime (CLOCK_THREAD_CPUTIME_ID, &before);
                automix->timerCallback();
                clock_gettime (CLOCK_THREAD_CPUTIME_ID, &after);
                getrusage (RUSAGE_THREAD, &usageAfter);
                lastTickAllocations = counter.allocations();
                lastTickLocks = counter.locks();
            }
            lastTickPageFaults = (usageAfter.ru_minflt - usageBefore.ru_minflt) + (usageAfter.ru_majflt - usageBefore.ru_majflt);
            lastTickSwitches = (usageAfter.ru_nvcsw - usageBefore.ru_nvcsw) + (usageAfter.ru_nivcsw - usageBefore.ru_nivcsw);
            // The nanosecond part may be negative: from 2.9 s to 3.1 s gives 1000 - 800 = 200 ms.
            lastTickCpuMs = 1000.0 * (double) (after.tv_sec - before.tv_sec) + (double) (after.tv_nsec - before.tv_nsec) / 1.0e6;
            settle();
            if (until && until())
                return true;
        }
    }
    // Covers a run of no length, which makes no tick; without a condition the result is false.
    return until && until();
}
