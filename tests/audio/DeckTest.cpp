/*
 * Drives a deck through its public calls and checks the sound, positions and published values that
 * come out. Most tests play both sides on one thread: a call such as togglePlay leaves its request
 * with the deck, and the next rendered block carries it out, so a block stands between a request
 * and the check of its effect. Tracks come either from memory, as ramps whose sample values name
 * their frame, or through the loader, whose results arrive while the message loop is pumped. One
 * test renders on a second thread to check that positions are published whole.
 */
#include "audio/Deck.h"
#include "audio/TrackLoader.h"

#include "tests/audio/DeckTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <thread>

using decktest::Renderer;
using State = Deck::State;

namespace
{
// A deck on the same 44.1 kHz as the ramp tracks, so at ratio 1 one output sample is one track
// frame. The renderer holds a reference to the deck and must be declared after it.
struct DeckFixture : ::testing::Test
{
    Deck deck { 0 };
    Renderer render { deck };

    void SetUp() override { deck.prepare (44100.0, 256); }

    // Hands over the track and renders one block, since the audio side takes a new track over only
    // while rendering. Tests that look at the moment between the two steps call
    // injectTrackForTesting themselves.
    void inject (std::shared_ptr<LoadedTrack> t)
    {
        deck.injectTrackForTesting (std::move (t));
        render.block();
    }
};
} // namespace

TEST_F (DeckFixture, PlaysTheTrackSampleBySampleAtUnityRatio)
{
    inject (decktest::rampTrack (44100));
    EXPECT_EQ (deck.getState(), State::Loaded);
    EXPECT_EQ (render.peak(), 0.0f) << "a loaded deck stays silent";

    deck.togglePlay();
    render.blocks (2);   // through the 5 ms gate
    EXPECT_EQ (deck.getState(), State::Playing);
    render.block();
    // The left channel rises by 1e-5 a frame, so a skipped frame would show as a step of 2e-5 and
    // a repeated one as 0. The loop starts at 1 because it compares neighbours within one block.
    for (int i = 1; i < 256; ++i)
        ASSERT_NEAR (render.left[(size_t) i] - render.left[(size_t) i - 1], 1.0e-5f, 1.0e-7f);
    EXPECT_NEAR (render.right[0], -render.left[0], 1e-7f);

    const auto pos = deck.readPosition();
    // Dividing the last sample by the slope gives back its frame: 0.00767 is frame 767, or 17.4
    // ms. The playhead already points past that sample, hence the tolerance of two frames.
    EXPECT_NEAR (pos.seconds, render.left[255] / 1.0e-5 / 44100.0, 2.0 / 44100.0);
}

TEST_F (DeckFixture, VarispeedFollowsPitchRatioAndDeviceRate)
{
    struct Case { double deviceRate; double ratio; };
    // The track stays at 44.1 kHz while the device rate changes, so the deck must convert the rate
    // as well as apply the pitch. At 48 kHz and 1.37, 200 blocks last 1.067 s and must cover 1.461
    // s of track, well inside its 5 s.
    for (const auto c : { Case { 44100.0, 1.0 }, Case { 48000.0, 1.0 }, Case { 48000.0, 1.37 }, Case { 44100.0, 0.5 } })
    {
        SCOPED_TRACE (c.deviceRate);
        SCOPED_TRACE (c.ratio);
        Deck d (1);
        d.prepare (c.deviceRate, 256);
        Renderer r (d);
        d.injectTrackForTesting (decktest::rampTrack (5 * 44100));
        r.block();
        d.setPitchRatio (c.ratio);
        d.togglePlay();
        r.block();
        // Measured after the first playing block, so that the start of playback does not enter the
        // comparison.
        const double start = d.readPosition().seconds;
        r.blocks (200);
        const double elapsed = 200 * 256 / c.deviceRate;
        EXPECT_NEAR (d.readPosition().seconds - start, elapsed * c.ratio, 1e-6);
        EXPECT_DOUBLE_EQ (d.appliedRatio.load(), c.ratio);
    }
}

TEST_F (DeckFixture, PauseSeekAndPlayToTheEnd)
{
    inject (decktest::rampTrack (44100));
    deck.togglePlay();
    render.blocks (10);
    deck.togglePlay();
    // Two blocks are 11.6 ms, enough for the gate to close; the second one must then be wholly
    // silent for the peak to be exactly 0.
    render.blocks (2);
    EXPECT_EQ (deck.getState(), State::Paused);
    EXPECT_EQ (render.peak(), 0.0f);
    EXPECT_EQ (deck.readPosition().speed, 0.0);

    // A proportion above 1 is limited to 1, which lands on frame 44096 of 44100.
    deck.seekToProportion (1.5);
    render.block();
    EXPECT_NEAR (deck.readPosition().seconds, (44100 - 4) / 44100.0, 1e-9) << "seek 1 is the end, length minus 4";

    // 0.99 of 44096 leaves about 441 frames, less than two blocks, so 30 blocks run well into the
    // end. The playhead must then rest on the same frame as a seek to the end.
    deck.seekToProportion (0.99);
    deck.togglePlay();
    render.blocks (30);
    EXPECT_EQ (deck.getState(), State::Paused) << "playing into the end pauses";
    EXPECT_NEAR (deck.readPosition().seconds, (44100 - 4) / 44100.0, 1e-9);
    EXPECT_EQ (render.peak(), 0.0f);
}

TEST_F (DeckFixture, EjectEmptiesAtOnceAndTheAudioThreadFollows)
{
    inject (decktest::rampTrack (44100));
    deck.togglePlay();
    render.blocks (4);
    // Read before the eject so that exactly one change can be checked; whoever watches the counter
    // learns of the eject through it.
    const int before = deck.cueChangeCount.load();
    deck.ejectTrack();
    EXPECT_EQ (deck.getState(), State::Empty);
    EXPECT_EQ (deck.lengthSeconds.load(), 0.0);
    EXPECT_EQ (deck.cueChangeCount.load(), before + 1);
    EXPECT_EQ (deck.getLoadedTrack(), nullptr);
    // Until this block the audio side may still hold the track; adoptedTrack becomes null when it
    // has let go.
    render.block();
    EXPECT_EQ (deck.adoptedTrack.load(), nullptr);
    EXPECT_EQ (render.peak(), 0.0f);
    // With no track, play must leave the deck empty instead of starting it.
    deck.togglePlay();
    render.block();
    EXPECT_EQ (deck.getState(), State::Empty);
}

TEST_F (DeckFixture, StoredCuesLoopsAndGridAreTakenOverInSamples)
{
    // Values in seconds as stored with a track, and what the deck must make of them; -1 stands for
    // an unset loop point.
    struct Case
    {
        const char* what;
        double cue, loopIn, loopOut;
        double wantCue, wantIn, wantOut;
    };
    const double end = (44100 - 4) / 44100.0;
    const Case cases[] = {
        { "plain", 0.25, 0.1, 0.2, 0.25, 0.1, 0.2 },
        { "cue past the end is limited", 5.0, -1, -1, end, -1, -1 },
        { "loop in after out is dropped", 0.0, 0.3, 0.2, 0.0, -1, -1 },
        { "loop out alone survives", 0.0, -1, 0.4, 0.0, -1, 0.4 },
        { "loop in alone is dropped", 0.0, 0.4, -1, 0.0, -1, -1 },
    };
    // The same deck serves all cases, so each take-over must also wipe the values of the track
    // before: the loop 0.1 to 0.2 of the first case has to be gone in the second.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto t = decktest::rampTrack (44100);
        t->info.cueSeconds = c.cue;
        t->info.loopInSeconds = c.loopIn;
        t->info.loopOutSeconds = c.loopOut;
        // Slot 2 alone is set. Slot 3 must then read as unset, and slot 9, beyond the last slot,
        // must give the same -1.
        t->info.hotcueSeconds[2] = 0.5;
        t->info.bpm = 120.0;
        t->info.gridAnchorSeconds = 0.05;
        inject (t);
        EXPECT_NEAR (deck.cueSeconds.load(), c.wantCue, 1e-9);
        EXPECT_NEAR (deck.loopInSeconds.load(), c.wantIn, 1e-9);
        EXPECT_NEAR (deck.loopOutSeconds.load(), c.wantOut, 1e-9);
        EXPECT_NEAR (deck.getHotcueSeconds (2), 0.5, 1e-9);
        EXPECT_EQ (deck.getHotcueSeconds (3), -1.0);
        EXPECT_EQ (deck.getHotcueSeconds (9), -1.0);
        EXPECT_DOUBLE_EQ (deck.trackBpm.load(), 120.0);
        EXPECT_NEAR (deck.gridAnchorSeconds.load(), 0.05, 1e-9);
        EXPECT_FALSE (deck.loopActive.load());
        // At 120 BPM a beat lasts 0.5 s, so position 0 lies (0 - 0.05) / 0.5 = -0.1 beats from the
        // anchor; the phase wraps into 0 to 1 and gives 0.9.
        EXPECT_NEAR (deck.beatPhase.load(), 0.9, 1e-6) << "position 0 is 0.1 beat before the anchor";

        // What is stored back must be the limited values: a cue of 5.0 s comes out as the end of
        // the track.
        const auto stored = deck.getPersistableState();
        EXPECT_NEAR (stored.cueSeconds, c.wantCue, 1e-9);
        EXPECT_NEAR (stored.hotcueSeconds[2], 0.5, 1e-9);
    }
}

TEST_F (DeckFixture, AFullQueueDropsTheCommand)
{
    inject (decktest::rampTrack (44100));
    // No block is rendered in between, so nothing empties the queue and its 64 places fill up.
    for (int i = 0; i < 64; ++i)
        EXPECT_TRUE (deck.pushCommand ({ Deck::Command::seek, 0.5 }));
    EXPECT_FALSE (deck.pushCommand ({ Deck::Command::play }));
    // Rendering works off the waiting seeks and makes room, which is why the next push succeeds.
    render.block();
    EXPECT_EQ (deck.getState(), State::Loaded) << "the 65th command, play, was lost";
    EXPECT_TRUE (deck.pushCommand ({ Deck::Command::play }));
    deck.handleCommand ({ 99 });   // unknown types are ignored
    render.block();
    EXPECT_EQ (deck.getState(), State::Playing);
}

TEST_F (DeckFixture, ReplacedTracksAreReleasedOnlyFromTheRetireList)
{
    auto first = decktest::rampTrack (44100);
    // The weak pointers watch the tracks without keeping them alive. The shared ones are moved
    // into the deck, otherwise the test itself would hold the memory and expired() could not
    // become true.
    std::weak_ptr<LoadedTrack> firstWeak = first;
    inject (std::move (first));
    deck.togglePlay();
    render.blocks (2);

    auto second = decktest::rampTrack (22050);
    std::weak_ptr<LoadedTrack> secondWeak = second;
    // Injected without a block on purpose: the deck owns the second track while the audio side
    // still plays the first. The retire list counts both, because a track is entered when it is
    // taken and not when it is replaced.
    deck.injectTrackForTesting (std::move (second));
    deck.collectRetiredTracks();
    EXPECT_FALSE (firstWeak.expired()) << "the audio thread still plays the first track";
    EXPECT_EQ (deck.getNumRetiredTracks(), 2u);

    render.block();
    EXPECT_EQ (deck.getState(), State::Loaded) << "a new track arrives stopped";
    EXPECT_EQ (deck.readPosition().seconds, 0.0);
    // The block above switched the audio side to the second track, so the first can now be freed.
    // The second stays listed as long as it is in use.
    deck.collectRetiredTracks();
    EXPECT_TRUE (firstWeak.expired());
    EXPECT_FALSE (secondWeak.expired());
    EXPECT_EQ (deck.getNumRetiredTracks(), 1u);

    // Eject clears the deck's own reference at once, but the track must outlive it until a block
    // has run; collecting earlier would free samples that the audio side may still read.
    deck.ejectTrack();
    deck.collectRetiredTracks();
    EXPECT_FALSE (secondWeak.expired()) << "the audio thread has not let go of it yet";
    render.block();
    deck.collectRetiredTracks();   // the last entry too: an ejected track holds no memory
    EXPECT_TRUE (secondWeak.expired());
    EXPECT_EQ (deck.getNumRetiredTracks(), 0u);
}

TEST_F (DeckFixture, RenderingNeitherAllocatesNorFrees)
{
    auto t = decktest::rampTrack (4 * 44100);
    t->info.bpm = 128.0;
    t->info.cueSeconds = 0.5;
    deck.injectTrackForTesting (t);
    auto other = decktest::rampTrack (44100);

    // The counter lives for one block, so the calls made between blocks are not counted, while the
    // work they leave for the audio side is.
    auto countedBlock = [&]
    {
        AllocationCounter counter;
        render.block();
        EXPECT_EQ (counter.allocations(), 0);
        EXPECT_EQ (counter.deallocations(), 0);
    };

    countedBlock();   // take-over
    deck.togglePlay();
    for (int i = 0; i < 20; ++i)
        countedBlock();
    deck.setPitchRatio (1.37);
    // These requests pile up and are carried out within the next counted block, so jumps, loop,
    // cues and seek are all covered by the count.
    deck.beatJump (4);
    deck.autoLoop (1);
    deck.hotcuePressed (0);
    deck.cuePressed();
    deck.cueReleased();
    deck.togglePlay();
    deck.seekToProportion (0.9);
    for (int i = 0; i < 20; ++i)
        countedBlock();
    // Replacing a playing track and then ejecting it are the moments where a last reference could
    // be dropped while rendering; neither may free memory there.
    deck.injectTrackForTesting (other);
    countedBlock();
    deck.ejectTrack();
    countedBlock();
}

TEST (DeckPublication, AReaderNeverSeesATornPosition)
{
    Deck deck (0);
    deck.prepare (44100.0, 16);
    Renderer render (deck, 16);
    // 60 s hold 165375 blocks of 16 frames, far more than the 2000 changes looked for, so the
    // playhead has room to keep moving while the reader compares.
    deck.injectTrackForTesting (decktest::rampTrack (60 * 44100));
    render.block();
    deck.togglePlay();

    std::atomic<bool> stop { false };
    std::thread audio ([&]
                       {
                           while (! stop.load())
                           {
                               render.block();
                               // Distinct time stamps: each publication is then told
                               // apart by its time.
                               const auto t = juce::Time::getMillisecondCounterHiRes();
                               while (juce::Time::getMillisecondCounterHiRes() < t + 0.02) {}
                           }
                       });

    // Within one publication the time stamp and the position move together: a copy that
    // mixes two publications pairs a time stamp with another publication's position.
    Deck::Position last;
    int changes = 0;
    bool torn = false;
    // Reads until enough publications were seen; the time limit only guards a machine so
    // loaded that the writer hardly runs.
    const auto until = juce::Time::getMillisecondCounter() + 10000;
    while (juce::Time::getMillisecondCounter() < until && ! torn && changes < 2000)
    {
        const auto p = deck.readPosition();
        // Equal times must mean equal contents. A later time may not come with an earlier
        // position, since the deck plays forward without loop or jump, and time itself may not run
        // backwards.
        if (p.timeMs == last.timeMs)
            torn = p.seconds != last.seconds || p.speed != last.speed;
        else if (p.timeMs > last.timeMs)
        {
            torn = p.seconds < last.seconds;
            ++changes;
        }
        else
            torn = true;
        last = p;
    }
    stop = true;
    // The writer must have ended before the sequence number is checked and before the deck it
    // renders goes out of scope.
    audio.join();
    EXPECT_FALSE (torn);
    // Without this the test would pass even if the writer had hardly run and nothing had been
    // compared.
    EXPECT_GT (changes, 10);
    EXPECT_EQ (deck.publishSequence.load() % 2, 0u);
}

//==============================================================================
// Loading through the loader

namespace
{
// Members are destroyed in reverse order: the deck goes before the loader, and the folder goes
// last, so the files outlive the loader that reads them.
struct DeckLoadFixture : ::testing::Test
{
    TempFolder folder;
    TrackLoader loader;
    Deck deck { 2 };
    Renderer render { deck };

    void SetUp() override { deck.prepare (44100.0, 256); }

    // Writes a 440 Hz tone at half scale; a length of 2.0 s becomes 88200 samples, so the expected
    // deck lengths are exact.
    juce::File writeTrack (const juce::String& name, double seconds)
    {
        const auto f = folder.file (name);
        signals::writeFile (f, signals::sine (440.0, 44100.0, (int) (seconds * 44100), 0.5f), 44100.0);
        return f;
    }

    // Load results reach the deck through the message loop, so the state cannot be awaited without
    // pumping it.
    bool waitForState (State s)
    {
        return pumpMessagesUntil ([&] { return deck.getState() == s; });
    }

    // Runs the message loop until the loader has handed this many results to their callbacks.
    bool waitForDeliveries (int n)
    {
        // The count runs over the loader's whole life and is compared for equality, so n must
        // include the results of earlier loads in the same test.
        return pumpMessagesUntil ([&] { return loader.getNumDelivered() == n; });
    }
};
} // namespace

TEST_F (DeckLoadFixture, LoadBringsTheTrackWithItsLibraryDataStopped)
{
    DeckLoadInfo info;
    info.trackId = 42;
    info.cueSeconds = 0.5;
    info.bpm = 124.0;
    info.key = "8A";
    deck.loadTrack (writeTrack ("one.wav", 2.0), loader, info);
    // No message has been pumped yet, so the result cannot have arrived, however fast the decode
    // was.
    EXPECT_EQ (deck.getState(), State::Loading);
    ASSERT_TRUE (waitForState (State::Loaded));
    ASSERT_NE (deck.getLoadedTrack(), nullptr);
    EXPECT_EQ (deck.getLoadedTrack()->info.trackId, 42);
    EXPECT_EQ (deck.keyText, "8A");
    EXPECT_DOUBLE_EQ (deck.lengthSeconds.load(), 2.0);
    // The cue is checked after a block, when the audio side has taken over the track with its
    // data. The position stays at 0: a stored cue does not move the playhead.
    render.block();
    EXPECT_NEAR (deck.cueSeconds.load(), 0.5, 1e-9);
    EXPECT_EQ (deck.readPosition().seconds, 0.0);
    EXPECT_EQ (render.peak(), 0.0f);
}

TEST_F (DeckLoadFixture, TheNewestLoadWins)
{
    // 30 s against 1 s makes it likely that the older decode ends last, the order in which it
    // could overwrite the newer track.
    const auto longFile = writeTrack ("long.wav", 30.0);
    const auto shortFile = writeTrack ("short.wav", 1.0);
    deck.loadTrack (longFile, loader, {});
    deck.loadTrack (shortFile, loader, {});
    // Both decodes came back, in whichever order: the older one must have been dropped.
    ASSERT_TRUE (waitForDeliveries (2));
    EXPECT_EQ (deck.getState(), State::Loaded);
    ASSERT_NE (deck.getLoadedTrack(), nullptr);
    EXPECT_EQ (deck.getLoadedTrack()->file, shortFile);
    EXPECT_DOUBLE_EQ (deck.lengthSeconds.load(), 1.0);
    // Every track the deck took stays on its retire list until collected: the long one, had it
    // come back first, was never taken either.
    EXPECT_EQ (deck.getNumRetiredTracks(), 1u);
}

TEST_F (DeckLoadFixture, LoadingOverAPlayingTrackSilencesItAndStartsStopped)
{
    deck.loadTrack (writeTrack ("a.wav", 3.0), loader, {});
    ASSERT_TRUE (waitForState (State::Loaded));
    render.block();
    deck.togglePlay();
    render.blocks (10);
    // A block holds about two and a half periods of the 440 Hz tone, so its peak comes close to
    // the written 0.5.
    EXPECT_GT (render.peak(), 0.3f);

    // No messages are pumped before the next check, so the silence comes from starting the load
    // and not from the arrival of the new track.
    deck.loadTrack (writeTrack ("b.wav", 1.0), loader, {});
    render.blocks (2);   // 5 ms gate
    EXPECT_EQ (render.peak(), 0.0f);
    ASSERT_TRUE (waitForState (State::Loaded));
    render.blocks (4);
    EXPECT_EQ (render.peak(), 0.0f);
    EXPECT_DOUBLE_EQ (deck.lengthSeconds.load(), 1.0);
}

TEST_F (DeckLoadFixture, FailedAndCancelledLoads)
{
    const auto bad = folder.file ("bad.mp3");
    bad.replaceWithText ("kein mp3");
    deck.loadTrack (bad, loader, {});
    ASSERT_TRUE (waitForState (State::LoadFailed));
    EXPECT_EQ (deck.getLoadError(), juce::String::fromUTF8 ("Format wird nicht unterstützt oder die Datei ist beschädigt."));
    EXPECT_EQ (deck.lengthSeconds.load(), 0.0);
    EXPECT_EQ (deck.getLoadedTrack(), nullptr);

    // Written and then deleted, so the path is well formed but there is nothing to open.
    const auto gone = writeTrack ("gone.wav", 1.0);
    gone.deleteFile();
    deck.loadTrack (gone, loader, {});
    EXPECT_TRUE (deck.getLoadError().isEmpty()) << "a new load clears the old error";
    ASSERT_TRUE (waitForState (State::LoadFailed));

    deck.loadTrack (writeTrack ("later.wav", 1.0), loader, {});
    deck.ejectTrack();
    // Failed loads count as deliveries too: bad.mp3, gone.wav and later.wav make three. Waiting
    // for the third proves that the late result did arrive before the state is checked.
    ASSERT_TRUE (waitForDeliveries (3));
    EXPECT_EQ (deck.getState(), State::Empty) << "a decode finishing after an eject is dropped";
    EXPECT_EQ (deck.getLoadedTrack(), nullptr);
}

TEST_F (DeckLoadFixture, ADeckDestroyedDuringALoadIsLeftAlone)
{
    auto doomed = std::make_unique<Deck> (3);
    doomed->loadTrack (writeTrack ("x.wav", 1.0), loader, {});
    // The deck goes before any message is pumped, so the result is certain to arrive after its end
    // and must not touch it.
    doomed.reset();
    EXPECT_TRUE (waitForDeliveries (1)) << "the result came back to a deck that is gone";
}
