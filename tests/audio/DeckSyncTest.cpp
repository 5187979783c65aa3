/*
 * Checks decks that follow one another in tempo and beat, grid edits and downbeat estimates, key
 * lock, and rendering without heap use. Synthetic tracks of known tempo, grid or pitch go into the
 * decks, a Renderer pulls blocks of audio from them, and the tests compare the recorded sound or
 * the published atomics with values worked out by hand. For an injected track the order is
 * prepare, inject, one block in which the deck takes the track up, then play, seek or edit the
 * grid. The sync tests render both decks in turn, block by block, so that the synced one can
 * follow its master while both move.
 */
#include "audio/Deck.h"

#include "tests/audio/DeckTestSupport.h"
#include "audio/TrackLoader.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>

using decktest::Renderer;
using State = Deck::State;

namespace
{
// Positive clicks (a 5 ms decaying burst) on every beat from firstBeat on.
std::shared_ptr<LoadedTrack> clickTrack (double bpm, double firstBeat, double seconds, double rate = 44100.0)
{
    // Samples per beat, kept as a double because it is rarely whole: 128 BPM at 44100 Hz gives
    // 20671.875. Rounding it would make the clicks drift away from the grid written below.
    const double period = 60.0 / bpm * rate;
    const int length = (int) (0.005 * rate);
    auto t = decktest::makeTrack ((int) (seconds * rate), rate, [&] (int, int i)
                                  {
                                      const double sinceFirst = i - firstBeat * rate;
                                      // fmod keeps the sign of its first argument, so without this
                                      // exit samples before the first beat would give a negative
                                      // k, pass the length test and come out louder than a click.
                                      if (sinceFirst < 0)
                                          return 0.0f;
                                      const double k = std::fmod (sinceFirst, period);
                                      // The burst starts at 0.9 and has fallen to about 0.9 *
                                      // exp(-4) = 0.016 when it is cut off, so its end makes no
                                      // second loud edge.
                                      return k < length ? 0.9f * std::exp (-4.0f * (float) k / (float) length) : 0.0f;
                                  });
    // The grid is written from the same numbers that placed the clicks, so a beat offset heard in
    // a test comes from the deck and not from an estimated tempo.
    t->info.bpm = bpm;
    t->info.gridAnchorSeconds = firstBeat;
    t->info.downbeatSeconds = firstBeat;
    return t;
}

// A steady tone at half of full scale, for measuring pitch. The frequency holds at the track's own
// rate; a deck prepared at another rate has to convert it.
std::shared_ptr<LoadedTrack> sineTrack (double frequency, double seconds, double rate = 44100.0)
{
    return decktest::makeTrack ((int) (seconds * rate), rate, [&] (int, int i)
                                { return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate); });
}

// Sample indices where a click starts: the first sample above 0.3 after 20 ms of quiet.
std::vector<double> onsets (const std::vector<float>& x, double rate)
{
    std::vector<double> result;
    const int quiet = (int) (0.02 * rate);
    // Far enough back that a click on sample 0 counts: i - lastLoud is then quiet + 1.
    int lastLoud = -quiet - 1;
    for (int i = 0; i < (int) x.size(); ++i)
    {
        if (std::abs (x[(size_t) i]) > 0.3f)
        {
            // The gap is measured from the last loud sample, not from the last onset, so the other
            // loud samples of a burst don't count as new clicks. A burst stays above 0.3 for only
            // about 60 samples, far less than the 882 of quiet needed at 44100 Hz.
            if (i - lastLoud > quiet)
                result.push_back (i);
            lastLoud = i;
        }
    }
    return result;
}

// Where each click is heard: the point where its envelope (the level smoothed over 1 ms)
// first reaches half of its peak. A threshold on single samples would take the low ringing
// the stretcher spreads before a click for the click itself.
std::vector<double> clickTimes (const std::vector<float>& x, double rate)
{
    // 44 samples at 44100 Hz, 48 at 48000 Hz.
    const auto width = (size_t) std::round (0.001 * rate);
    std::vector<double> envelope (x.size(), 0.0);
    double sum = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        sum += std::abs (x[i]);
        // A running sum: the sample that leaves the window is taken off, so each step costs the
        // same whatever the width. The window looks back only, which delays the envelope a little,
        // but equally for both recordings compared, so the delay drops out of their difference.
        if (i >= width)
            sum -= std::abs (x[i - width]);
        envelope[i] = sum / (double) width;
    }
    std::vector<double> result;
    // The search runs from 10 ms before the onset to 20 ms after it. Beats in these tests lie
    // hundreds of milliseconds apart, so no second click gets into the window.
    const auto reach = (size_t) (0.03 * rate);
    for (const double start : onsets (x, rate))
    {
        // Clamped while still a double, since a negative value can't be converted to an unsigned
        // index.
        const auto from = (size_t) std::max (0.0, start - 0.01 * rate);
        const auto to = std::min (envelope.size(), from + reach);
        const auto peak = (size_t) (std::max_element (envelope.begin() + (long) from, envelope.begin() + (long) to) - envelope.begin());
        const double half = 0.5 * envelope[peak];
        // Walks back from the peak rather than forward from the start, so a small bump ahead of
        // the click that is separate from its main rise isn't taken for it.
        size_t k = peak;
        while (k > from && envelope[k - 1] >= half)
            --k;
        const double below = k > 0 ? envelope[k - 1] : 0.0;
        // Interpolates between samples k - 1 and k to find where the envelope crosses half: with
        // 0.2 below, 0.3 at k and half at 0.25 the click is at k - 0.5. The comparison avoids a
        // division by zero where the envelope doesn't rise.
        result.push_back ((double) k - 1.0 + (envelope[k] > below ? (half - below) / (envelope[k] - below) : 0.0));
    }
    return result;
}
} // namespace

// Records both decks for about half a minute and compares the onsets of their clicks, so slow
// drift shows as well as a wrong start.
TEST (DeckSync, SyncedClickTrackStaysOnTheMastersBeats)
{
    struct Case
    {
        const char* what;
        int masterIndex;
        bool keyLock;
    };
    const Case cases[] = {
        { "master renders first", 0, false },
        { "master renders after the synced deck", 1, false },
        { "synced deck with key lock", 0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Deck a is rendered before deck b in every chunk. Making b the master therefore gives the
        // case where the synced deck renders before its master has advanced.
        Deck a (0), b (1);
        Deck& master = c.masterIndex == 0 ? a : b;
        Deck& synced = c.masterIndex == 0 ? b : a;
        const double rate = 44100.0;
        for (Deck* d : { &a, &b })
        {
            d->prepare (rate, 256);
            // The master is given itself as master, so both decks hold the same pointer and a deck
            // has to cope with being its own master.
            d->masterDeck = &master;
        }
        // Tempo and first beat both differ between the tracks, so matching the tempo alone would
        // not bring the clicks together.
        master.injectTrackForTesting (clickTrack (128.0, 0.1, 40.0));
        synced.injectTrackForTesting (clickTrack (124.0, 0.3, 40.0));
        synced.syncEnabled = true;
        synced.keyLockEnabled = c.keyLock;

        Renderer ra (a), rb (b);
        std::vector<float> masterOut, syncedOut;
        auto chunk = [&]
        {
            ra.block();
            rb.block();
            auto& mo = c.masterIndex == 0 ? ra : rb;
            auto& so = c.masterIndex == 0 ? rb : ra;
            masterOut.insert (masterOut.end(), mo.left.begin(), mo.left.end());
            syncedOut.insert (syncedOut.end(), so.left.begin(), so.left.end());
        };

        chunk();
        master.togglePlay();
        for (int i = 0; i < 120; ++i)   // the synced deck starts 0.7 s later, out of phase
            chunk();
        synced.togglePlay();
        // 5512 blocks. With the lead-in the master reaches about 32.7 s and the synced deck, at a
        // ratio of 1.032, about 33 s, so neither runs off its 40 s track.
        const int total = (int) (32.0 * rate / 256);
        for (int i = 0; i < total; ++i)
            chunk();

        EXPECT_NEAR (synced.appliedRatio.load(), 128.0 / 124.0, 1e-9);
        EXPECT_NEAR (synced.currentBpm.load(), 128.0, 1e-6);

        const auto m = onsets (masterOut, rate);
        const auto s = onsets (syncedOut, rate);
        // Only the last 30 s count, which leaves the synced deck about 2 s after its start to
        // settle.
        const double from = masterOut.size() - 30.0 * rate;
        int compared = 0;
        double worst = 0.0;
        for (double t : m)
        {
            if (t < from)
                continue;
            // If the synced deck made no sound this value stays and fails the limit below. A
            // single missing click shows as an offset of about a whole beat, 0.47 s.
            double nearest = 1e9;
            for (double u : s)
                nearest = std::min (nearest, std::abs (u - t));
            worst = std::max (worst, nearest);
            ++compared;
        }
        // 30 s at 128 BPM hold 64 beats; a few may be lost at the edges. Without this check a
        // silent master would pass with nothing compared.
        EXPECT_GE (compared, 60);
        EXPECT_LT (worst / rate, 0.001) << "worst beat offset in seconds";
    }
}

TEST (DeckSync, SyncedBeatsLandOnTheMastersAtEveryRatioOfTheFoldRange)
{
    // A deck synced by hand to a master at 120 BPM at every ratio sync may apply, through the
    // stretcher and without it. Through the stretcher Rubber Band lays each beat down up to
    // 4 ms beside its place at 1.5, by a part of its hop that grows with the ratio's distance
    // from 1; the beats must still land on the master's.
    struct Case
    {
        double ratio;
        bool keyLock;
    };
    const Case cases[] = { { 0.75, false }, { 0.75, true },  { 0.9, false }, { 0.9, true },  { 1.0, false },
                           { 1.0, true },   { 1.25, false }, { 1.25, true }, { 1.5, false }, { 1.5, true } };
    const double rate = 48000.0, masterBpm = 120.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("ratio " + std::to_string (c.ratio) + (c.keyLock ? ", key lock" : ", no key lock"));
        Deck master (0), synced (1);
        for (Deck* d : { &master, &synced })
        {
            d->prepare (rate, 256);
            d->masterDeck = &master;
        }
        master.injectTrackForTesting (clickTrack (masterBpm, 0.1, 16.0, rate));
        // The track's tempo is chosen so that sync must apply exactly c.ratio: 0.75 needs a 160
        // BPM track, 1.5 an 80 BPM one. It is longer than the master's because at 1.5 the 11.3 s
        // played use up about 17 s of it.
        synced.injectTrackForTesting (clickTrack (masterBpm / c.ratio, 0.37, 24.0, rate));
        synced.syncEnabled = true;
        synced.keyLockEnabled = c.keyLock;

        Renderer rm (master), rs (synced);
        std::vector<float> masterOut, syncedOut;
        const auto chunk = [&]
        {
            rm.block();
            rs.block();
            masterOut.insert (masterOut.end(), rm.left.begin(), rm.left.end());
            syncedOut.insert (syncedOut.end(), rs.left.begin(), rs.left.end());
        };
        chunk();
        master.togglePlay();
        for (int i = 0; i < 130; ++i)
            chunk();
        synced.togglePlay();
        const auto syncedFrom = (double) syncedOut.size();
        while (syncedOut.size() < (size_t) (12.0 * rate))
            chunk();

        const auto m = clickTimes (masterOut, rate);
        const auto s = clickTimes (syncedOut, rate);
        // Skips the first four beats after the start, 2 s at 120 BPM, so the start itself is not
        // judged here.
        const double secondBar = syncedFrom + 4.0 * 60.0 / masterBpm * rate;
        int compared = 0;
        double worst = 0.0, sum = 0.0;
        for (const double u : s)
        {
            // A click in the last 0.1 s may be cut off by the end of the recording, which would
            // shift its peak and so its measured time.
            if (u < secondBar || u > (double) syncedOut.size() - 0.1 * rate)
                continue;
            double nearest = 1e9;
            // The distance keeps its sign, positive where the synced click is late. The mean in
            // the failure message then tells a constant lean from scatter around the beat.
            for (const double t : m)
                if (std::abs (u - t) < std::abs (nearest))
                    nearest = u - t;
            worst = std::max (worst, std::abs (nearest));
            sum += nearest;
            ++compared;
        }
        // From 2.7 s to 11.9 s there are about 18 beats, so 14 leaves some slack and still rules
        // out a mostly silent deck.
        EXPECT_GE (compared, 14);
        EXPECT_LT (worst / rate, 0.002) << "worst beat offset in seconds, mean " << sum / std::max (compared, 1) / rate;
    }
}

TEST (DeckSync, KeyLockedDeckStartsOnTheMastersBeatFromItsFirstBlock)
{
    // Heard through the stretcher from its first block on, a deck started in sync must be
    // placed by what is heard: its published position then runs on evenly from the start,
    // on the master's beat, without a jump by the stretcher's delay after the first block.
    const double rate = 44100.0;
    Deck master (0), synced (1);
    for (Deck* d : { &master, &synced })
    {
        d->prepare (rate, 256);
        d->masterDeck = &master;
    }
    master.injectTrackForTesting (clickTrack (128.0, 0.1, 20.0));
    synced.injectTrackForTesting (clickTrack (124.0, 0.3, 20.0));
    master.keyLockEnabled = true;
    synced.keyLockEnabled = true;
    synced.syncEnabled = true;

    Renderer rm (master), rs (synced);
    const auto chunk = [&] { rm.block(), rs.block(); };
    chunk();
    master.togglePlay();
    for (int i = 0; i < 100; ++i)
        chunk();
    // Starts from a point inside the track instead of its beginning, so the deck has to line up
    // from a position that wasn't chosen to fit the master's beat.
    synced.seekToProportion (0.4);
    synced.togglePlay();
    chunk();
    // The position after the first block is the baseline, so a correction made in the second block
    // would already show as an uneven step.
    double last = synced.positionSeconds.load();
    // Track time used per block: 256 / 44100 s times the ratio 1.032, about 5.99 ms.
    const double step = 256.0 / rate * 128.0 / 124.0;
    for (int i = 0; i < 20; ++i)
    {
        double phases = synced.beatPhase.load() - master.beatPhase.load();
        // Phases wrap at 1, so the difference is brought to the nearest half beat either way: 0.99
        // against 0.01 gives 0.98, which becomes -0.02.
        phases -= std::round (phases);
        // A beat at 128 BPM lasts 0.469 s, so half a millisecond is about a thousandth of a beat.
        EXPECT_LT (std::abs (phases) * 60.0 / 128.0, 0.0005) << "block " << i;
        chunk();
        const double now = synced.positionSeconds.load();
        EXPECT_NEAR (now - last, step, 0.0005) << "block " << i;
        last = now;
    }
}

// Neither deck is started here: the ratio has to be worked out and published by a stopped deck
// too.
TEST (DeckSync, SyncRatioFoldsToHalfOrDoubleTempo)
{
    struct Case
    {
        double masterBpm, ownBpm, pitchRatio, want;
        double octave = 0.0; // the octave kept instead of the fold
    };
    // 70 / 128 = 0.547 is too slow and doubles to 1.094; 140 / 90 = 1.556 is too fast and halves
    // to 0.778. A nonzero octave multiplies the plain ratio instead, even when the result leaves
    // the range, as 126 / 164 * 2 = 1.537 does. Without a tempo on either side the octave has no
    // effect.
    const Case cases[] = {
        { 70.0, 128.0, 1.0, 70.0 / 128.0 * 2.0 },
        { 140.0, 90.0, 1.0, 140.0 / 90.0 * 0.5 },
        { 128.0, 124.0, 1.0, 128.0 / 124.0 },
        { 128.0, 0.0, 1.1, 1.1 },     // no grid here: the fader applies
        { 0.0, 124.0, 0.9, 0.9 },     // master without a tempo
        { 126.0, 172.0, 1.0, 126.0 / 172.0, 1.0 }, // kept below the fold range
        { 126.0, 82.0, 1.0, 126.0 / 82.0, 1.0 },   // kept above it
        { 126.0, 164.0, 1.0, 126.0 / 164.0 * 2.0, 2.0 },
        { 128.0, 0.0, 1.1, 1.1, 2.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.masterBpm);
        SCOPED_TRACE (c.ownBpm);
        Deck master (0), synced (1);
        master.prepare (44100.0, 256);
        synced.prepare (44100.0, 256);
        auto mt = decktest::rampTrack (44100);
        mt->info.bpm = c.masterBpm;
        master.injectTrackForTesting (mt);
        auto st = decktest::rampTrack (44100);
        st->info.bpm = c.ownBpm;
        synced.injectTrackForTesting (st);
        synced.masterDeck = &master;
        synced.syncEnabled = true;
        synced.setPitchRatio (c.pitchRatio);
        Renderer rm (master), rs (synced);
        rm.block();
        rs.block();
        synced.syncOctave = c.octave; // after the track was taken up: a new track clears it
        rm.block();
        rs.block();
        EXPECT_NEAR (synced.appliedRatio.load(), c.want, 1e-9);
        EXPECT_EQ (synced.pitchRatio.load(), c.pitchRatio) << "the fader is left alone";
    }
}

TEST (DeckSync, SyncSwitchedOffKeepsTheSyncedTempoUnlessOneWasSet)
{
    // SYNC off by hand: the beats stay where sync put them until the view writes a tempo. The
    // automatic DJ pitches a deck while it is still synced and then lets go: that tempo holds,
    // however many blocks run between the two.
    struct Case
    {
        const char* what;
        int blocksBetween;   // -1: no tempo set
        double want;
    };
    const Case cases[] = { { "nobody sets a tempo", -1, 128.0 / 124.0 },
                           { "a tempo set just before", 0, 0.9 },
                           { "a tempo set blocks before", 3, 0.9 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Deck master (0), synced (1);
        for (Deck* d : { &master, &synced })
        {
            d->prepare (44100.0, 256);
            d->masterDeck = &master;
        }
        master.injectTrackForTesting (clickTrack (128.0, 0.1, 10.0));
        synced.injectTrackForTesting (clickTrack (124.0, 0.3, 10.0));
        synced.syncEnabled = true;
        Renderer rm (master), rs (synced);
        const auto blocks = [&] (int n)
        {
            for (int i = 0; i < n; ++i)
                rm.block(), rs.block();
        };
        blocks (1);
        master.togglePlay();
        synced.togglePlay();
        blocks (4);
        // Sync must really be in force first, or the first case would have no synced tempo to
        // keep.
        ASSERT_NEAR (synced.appliedRatio.load(), 128.0 / 124.0, 1e-9);
        if (c.blocksBetween >= 0)
        {
            // Written while SYNC is still on, so the deck has to remember that a tempo was set and
            // apply it once sync lets go, even with blocks rendered in between.
            synced.setPitchRatio (0.9);
            blocks (c.blocksBetween);
        }
        synced.syncEnabled = false;
        blocks (2);
        EXPECT_NEAR (synced.appliedRatio.load(), c.want, 1e-9);
    }
}

// Beats are 0.5 s apart in the cases with a tempo. With the anchor at 0.05 the beat nearest the
// old downbeat 1.0 is 1.05. With the anchor at 1.5 the old downbeat lies one beat before it, and
// the same bar count next starts a bar at 1.0 + 4 * 0.5 = 3.0.
TEST (DeckGrid, ApplyingAGridKeepsTheDownbeatOnItsBeat)
{
    struct Case
    {
        const char* what;
        double oldDownbeat, newBpm, newAnchor;
        // -1 can't mark the short form because it is itself a case: it stands for no downbeat.
        double downbeatArg;   // < -1: the two-argument form
        double want;
    };
    const Case cases[] = {
        { "anchor a tenth of a beat later", 1.0, 120.0, 0.05, -2, 1.05 },
        { "anchor one beat after the downbeat", 1.0, 120.0, 1.5, -2, 3.0 },
        { "no tempo, no downbeat", 1.0, 0.0, 0.0, -2, -1.0 },
        { "no downbeat before", -1.0, 120.0, 0.2, -2, -1.0 },
        { "three arguments", 1.0, 120.0, 0.2, 0.7, 0.7 },
        { "three arguments without a downbeat", 1.0, 120.0, 0.2, -1.0, -1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Deck deck (0);
        deck.prepare (44100.0, 256);
        Renderer r (deck);
        auto t = decktest::rampTrack (10 * 44100);
        t->info.bpm = 120.0;
        t->info.downbeatSeconds = c.oldDownbeat;
        deck.injectTrackForTesting (t);
        r.block();

        if (c.downbeatArg < -1.5)
            deck.applyBeatgrid (c.newBpm, c.newAnchor);
        else
            deck.applyBeatgrid (c.newBpm, c.newAnchor, c.downbeatArg);
        // Read before any block has run, so applyBeatgrid has to publish the value itself. The
        // second check, after a block, makes sure that rendering doesn't put the old one back.
        EXPECT_NEAR (deck.downbeatSeconds.load(), c.want, 1e-9) << "published at once";
        r.block();
        EXPECT_NEAR (deck.downbeatSeconds.load(), c.want, 1e-9);
        EXPECT_DOUBLE_EQ (deck.trackBpm.load(), c.newBpm);
        if (c.newBpm > 0)
        {
            EXPECT_NEAR (deck.gridAnchorSeconds.load(), c.newAnchor, 1e-9);
            // The deck still stands at 0, so its phase is minus the anchor in beats, wrapped to
            // 0..1: an anchor of 0.05 is a tenth of a beat and gives 0.9. The added 4 keeps the
            // argument positive for anchors up to 2.5 s, as fmod would otherwise return a negative
            // phase.
            EXPECT_NEAR (deck.beatPhase.load(), std::fmod (1.0 - c.newAnchor / 0.5 + 4.0, 1.0), 1e-6);
        }
        else
        {
            EXPECT_EQ (deck.beatPhase.load(), -1.0);
            EXPECT_EQ (deck.barPhase.load(), -1.0);
        }
    }
}

TEST (DeckGrid, DownbeatEstimateFromTheLowBand)
{
    const double pps = 44100.0 / 512.0;
    // A waveform whose low band is given per beat (120 BPM, 0.5 s per beat).
    auto waveform = [&] (int beats, const std::function<std::uint8_t (int)>& perBeat)
    {
        auto w = std::make_shared<WaveformData>();
        w->pointsPerSecond = pps;
        w->timeOffset = 0.0;
        const int points = (int) (beats * 0.5 * pps);
        // About 43 points fall on each beat, and the division turns a point's index into its beat
        // number.
        for (int k = 0; k < points; ++k)
            w->low.push_back (perBeat ((int) (k / pps / 0.5)));
        w->level = w->mid = w->high = w->low;
        return w;
    };
    // Beat 10 starts the solid run, and 10 mod 4 = 2, so bars start two beats after the anchor: 2
    // * 0.5 s = 1.0 s.
    const auto introThenBeat = waveform (120, [] (int b) { return (std::uint8_t) (b < 10 ? 0 : 200); });
    const auto silent = waveform (120, [] (int) { return (std::uint8_t) 3; });
    // Eight beats on, eight off: plenty of low band in total, but never 16 beats in a row.
    const auto choppy = waveform (120, [] (int b) { return (std::uint8_t) ((b / 8) % 2 == 0 ? 200 : 0); });

    struct Case
    {
        const char* what;
        const WaveformData* w;
        double bpm, anchor, length, want;
    };
    // At 120 BPM a length of 9 s holds only 18 beats, which is why that case falls short although
    // its waveform is the same.
    const Case cases[] = {
        { "run of solid beats from beat 10: bar starts 2 beats after the anchor", introThenBeat.get(), 120.0, 0.0, 60.0, 1.0 },
        { "negative anchor counts as 0", introThenBeat.get(), 120.0, -3.0, 60.0, 1.0 },
        { "fewer than 20 beats", introThenBeat.get(), 120.0, 0.0, 9.0, -1.0 },
        { "silent low band", silent.get(), 120.0, 0.0, 60.0, -1.0 },
        { "no run of 16 solid beats", choppy.get(), 120.0, 0.0, 60.0, -1.0 },
        { "no tempo", introThenBeat.get(), 0.0, 0.0, 60.0, -1.0 },
        { "no waveform", nullptr, 120.0, 0.0, 60.0, -1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_DOUBLE_EQ (deriveDownbeatSecondsFromWaveform (c.w, c.bpm, c.anchor, c.length), c.want);
    }
}

TEST (DeckGrid, ALoadWithoutDownbeatGetsTheEstimate)
{
    // Declared before the loader and the decks, so it is destroyed after them and the file's
    // folder outlives whatever reads from it.
    TempFolder folder;
    TrackLoader loader;
    const auto file = folder.file ("beat.wav");
    // The tone is the same from start to end and has no beat, so a downbeat of 1.0 can only come
    // from the waveform handed over with the load.
    ASSERT_TRUE (signals::writeFile (file, signals::sine (60.0, 44100.0, 60 * 44100), 44100.0));

    auto w = std::make_shared<WaveformData>();
    w->pointsPerSecond = 44100.0 / 512.0;
    for (int k = 0; k < (int) (60 * w->pointsPerSecond); ++k)
        w->low.push_back ((std::uint8_t) (k / w->pointsPerSecond < 5.0 ? 0 : 180));   // solid from beat 10

    struct Case { double storedDownbeat, want; };
    // The stored downbeat 0.5 differs from the estimate 1.0, so an estimate that overwrote it
    // would be noticed.
    for (const auto c : { Case { -1.0, 1.0 }, Case { 0.5, 0.5 } })
    {
        Deck deck (0);
        DeckLoadInfo info;
        info.bpm = 120.0;
        info.downbeatSeconds = c.storedDownbeat;
        info.waveform = w;
        deck.loadTrack (file, loader, info);
        // The load finishes later, through the message loop, so messages are pumped until the
        // state changes. Reading the downbeat earlier could show the state from before the load.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return deck.getState() == State::Loaded; }));
        EXPECT_NEAR (deck.downbeatSeconds.load(), c.want, 1e-9);
        // Compares pointers: the deck must hand out the very waveform it was given, not an equal
        // one.
        EXPECT_EQ (deck.getWaveform(), w);
    }
}

TEST (DeckKeyLock, KeepsThePitchWhileTheTempoChanges)
{
    struct Case
    {
        const char* what;
        double ratio;
        bool keyLock;
        int semitones;
        double want;
    };
    const Case cases[] = {
        { "varispeed raises the pitch", 1.08, false, 0, 440.0 * 1.08 },
        { "key lock keeps 440 Hz", 1.08, true, 0, 440.0 },
        { "key lock at a slower tempo", 0.9, true, 0, 440.0 },
        { "key shift up 3", 1.0, false, 3, 440.0 * std::pow (2.0, 3.0 / 12.0) },
        { "key shift down 5 with key lock", 1.08, true, -5, 440.0 * std::pow (2.0, -5.0 / 12.0) },
        { "key shift of 9 is applied as 6", 1.0, false, 9, 440.0 * std::pow (2.0, 6.0 / 12.0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Deck deck (0);
        deck.prepare (48000.0, 256);
        Renderer r (deck);
        // The track is at 44100 Hz and the deck at 48000 Hz, so a missing rate conversion would
        // shift the pitch by almost 9 % and fail every case.
        deck.injectTrackForTesting (sineTrack (440.0, 6.0));
        r.block();
        deck.setPitchRatio (c.ratio);
        deck.keyLockEnabled = c.keyLock;
        deck.keyShiftSemitones = c.semitones;
        deck.togglePlay();
        std::vector<float> out;
        r.seconds (3.0, 48000.0, &out);
        // The first second is left out so that the start of playback doesn't disturb the
        // measurement. One percent is about a sixth of a semitone, which easily tells neighbouring
        // key shifts apart.
        EXPECT_NEAR (decktest::measureFrequency (out, 48000.0, 48000, 3 * 48000 - 512), c.want, c.want * 0.01);
        EXPECT_DOUBLE_EQ (deck.appliedRatio.load(), c.ratio) << "the tempo is never stretched";
    }
}

TEST (DeckKeyLock, PublishedPositionIsWhatIsHeard)
{
    Deck plain (0), locked (1);
    for (Deck* d : { &plain, &locked })
    {
        d->prepare (48000.0, 256);
        d->injectTrackForTesting (sineTrack (440.0, 4.0));
    }
    locked.keyLockEnabled = true;
    Renderer rp (plain), rl (locked);
    rp.block();
    rl.block();
    plain.togglePlay();
    locked.togglePlay();
    // Both decks play for the same time and no pitch is set on either, so the only thing that can
    // separate their positions is the stretcher's delay.
    rp.seconds (1.0, 48000.0);
    rl.seconds (1.0, 48000.0);
    // The stretcher delays by 80 ms; the published position trails the playhead by that.
    EXPECT_NEAR (plain.readPosition().seconds - locked.readPosition().seconds, 0.08, 1e-6);
}

TEST (DeckKeyLock, NoOldAudioAfterAPause)
{
    Deck deck (0);
    deck.prepare (44100.0, 256);
    Renderer r (deck);
    // One second of tone, then silence.
    deck.injectTrackForTesting (decktest::makeTrack (3 * 44100, 44100.0, [] (int, int i)
                                                     { return i < 44100 ? 0.5f * (float) std::sin (0.06 * i) : 0.0f; }));
    r.block();
    deck.keyLockEnabled = true;
    deck.setPitchRatio (1.2);
    deck.togglePlay();
    // Half a second at 1.2 uses about 0.6 s of the track, so the pause comes in the middle of the
    // tone, with the stretcher full of it.
    r.seconds (0.5, 44100.0);
    EXPECT_GT (r.peak(), 0.2f);
    deck.togglePlay();
    // Lets the pause take effect in rendered blocks before the seek and the new start.
    r.blocks (4);
    // 0.8 of 3 s is 2.4 s, deep in the silent part: whatever sounds from here on was left over
    // from before the pause.
    deck.seekToProportion (0.8);
    deck.togglePlay();
    float loudest = 0.0f;
    // 40 blocks are about 0.23 s, long enough for audio held back by a delay of 80 ms to come out.
    for (int i = 0; i < 40; ++i)
    {
        r.block();
        loudest = std::max (loudest, r.peak());
    }
    EXPECT_LT (loudest, 1e-4f);
}

TEST (DeckRealTime, SyncKeyLockAndShiftRenderWithoutAllocating)
{
    Deck master (0), synced (1);
    for (Deck* d : { &master, &synced })
    {
        d->prepare (48000.0, 256);
        d->masterDeck = &master;
    }
    master.injectTrackForTesting (clickTrack (128.0, 0.1, 10.0));
    synced.injectTrackForTesting (clickTrack (124.0, 0.3, 10.0));
    synced.syncEnabled = true;
    synced.keyLockEnabled = true;
    master.keyLockEnabled = true;
    master.keyShiftSemitones = 2;
    Renderer rm (master), rs (synced);
    // The tracks are taken up in these blocks, before counting starts, so the test covers steady
    // rendering and not the change of track.
    rm.block();
    rs.block();
    master.togglePlay();
    synced.togglePlay();
    for (int i = 0; i < 200; ++i)
    {
        // The master's pitch fader moves every block and its key shift jumps: with key lock
        // both decks' transpositions change all the time.
        master.setPitchRatio (0.9 + 0.001 * i);
        // A jump of five semitones in a single block, on top of the slow fader movement.
        if (i == 60)
            master.keyShiftSemitones = -3;
        if (i == 100)
        {
            synced.togglePlay();   // pause, then play again: the stretcher resets
            synced.applyBeatgrid (124.0, 0.31);
        }
        if (i == 110)
            synced.togglePlay();
        // Created after the setters and the grid edit, so only the two rendered blocks are
        // counted. Those calls come from the control side and may use the heap.
        AllocationCounter counter;
        rm.block();
        rs.block();
        ASSERT_EQ (counter.allocations(), 0) << "block " << i;
        // Frees count as well: letting go of the last reference to an old object inside a block
        // goes to the heap just as an allocation does.
        ASSERT_EQ (counter.deallocations(), 0) << "block " << i;
    }
}
