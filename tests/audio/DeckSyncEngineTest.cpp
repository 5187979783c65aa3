// Sync by hand as a DJ uses it, through the engine's own callback: tracks written to files and
// loaded onto the decks, the master heard on the master outputs, the synced deck alone on the
// headphones. Every beat of the synced deck must sound on the master's, from its first, and
// nothing the sync does to its playhead may be heard as a step in the audio.

#include "audio/AudioEngine.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestAudioDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr double rate = 44100.0;
constexpr double masterBpm = 120.0;

/** A marker track: on the left a short tone burst on every beat from `firstBeat` on, on the
    right a steady tone. The bursts time the beats; the steady tone makes every jump of the
    playhead a step in the audio. Both rise and fall smoothly, so the track's own largest step
    between two samples is that of its tones. */
struct Marker
{
    double bpm = 120.0, firstBeat = 0.25, burstHz = 800.0, toneHz = 220.0;
    float burst = 0.25f, tone = 0.3f;

    float left (double t) const
    {
        const double since = t - firstBeat;
        if (since < 0.0)
            return 0.0f;
        const double k = std::fmod (since, 60.0 / bpm);
        const double rise = 0.001, length = 0.15;
        if (k >= length)
            return 0.0f;
        const double envelope = (k < rise ? 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * k / rise) : 1.0)
                                * std::exp (-(k - rise) / 0.03) * (1.0 - k / length);
        return burst * (float) (envelope * std::sin (juce::MathConstants<double>::twoPi * burstHz * k));
    }

    float right (double t) const { return tone * (float) std::sin (juce::MathConstants<double>::twoPi * toneHz * t); }

    /** The largest step between two samples of each channel, played at `speed`. */
    double largestStep (double speed) const
    {
        return speed * juce::MathConstants<double>::twoPi / rate * std::max (burst * burstHz * 1.05, tone * toneHz);
    }

    juce::File write (const juce::File& file, double seconds) const
    {
        const auto buffer = signals::generate (2, (int) (seconds * rate),
                                               [this] (int ch, int i) { return ch == 0 ? left (i / rate) : right (i / rate); });
        signals::writeFile (file, buffer, rate, signals::Format::wav, 24);
        return file;
    }
};

/** The master's track of the sync tests: its bursts and tone apart from the synced deck's. */
Marker masterMarker()
{
    Marker m;
    m.bpm = masterBpm;
    m.firstBeat = 0.1;
    m.burstHz = 1000.0;
    m.toneHz = 110.0;
    return m;
}

/** The times (in samples) where the bursts of a channel start: where the level, smoothed over
    a millisecond, first reaches half of the burst's peak after at least 0.1 s of quiet. */
std::vector<double> burstStarts (const std::vector<float>& x, size_t from = 0)
{
    const auto width = (size_t) (0.001 * rate);
    std::vector<float> level (x.size(), 0.0f);
    double sum = 0.0;
    float loudest = 0.0f;
    for (size_t i = 0; i < x.size(); ++i)
    {
        sum += std::abs (x[i]);
        if (i >= width)
            sum -= std::abs (x[i - width]);
        level[i] = (float) (sum / (double) width);
        loudest = std::max (loudest, level[i]);
    }
    std::vector<double> starts;
    const auto quiet = (size_t) (0.1 * rate), reach = (size_t) (0.02 * rate);
    size_t lastLoud = 0;
    bool armed = false;
    for (size_t i = std::max<size_t> (from, 1); i < level.size(); ++i)
    {
        if (level[i] < 0.1f * loudest)
        {
            armed = armed || i - lastLoud > quiet;
            continue;
        }
        lastLoud = i;
        if (level[i] < 0.25f * loudest || ! armed)
            continue;
        armed = false;
        const float peak = *std::max_element (level.begin() + (long) i, level.begin() + (long) std::min (level.size(), i + reach));
        size_t k = i;
        while (k > 1 && level[k - 1] >= 0.5f * peak)
            --k;
        while (level[k] < 0.5f * peak)
            ++k;
        const float below = level[k - 1], above = level[k];
        starts.push_back ((double) (k - 1) + (0.5f * peak - below) / std::max (1.0e-9f, above - below));
        lastLoud = std::max (lastLoud, k);
    }
    return starts;
}

/** An engine on the test device at 44.1 kHz in blocks of 512, deck A the master on the master
    outputs, deck B alone on the headphones. */
struct SyncRig
{
    SyncRig()
    {
        device = testdevice::open (engine.deviceManager, 4, rate, 512);
        engine.setMasterDeck (0);
        engine.crossfader = 0.0f;     // A only on the master
        engine.setCueEnabled (1, true);
        engine.cueMix = 0.0f;         // B only on the headphones
    }

    bool load (int index, const juce::File& file, const Marker& marker)
    {
        DeckLoadInfo info;
        info.bpm = marker.bpm;
        info.gridAnchorSeconds = marker.firstBeat;
        info.downbeatSeconds = marker.firstBeat;
        engine.getDeck (index).loadTrack (file, engine.trackLoader, info);
        // A busy machine may take a while to decode a minute of audio.
        return pumpMessagesUntil ([&] { return engine.getDeck (index).getState() == Deck::State::Loaded; }, 60000);
    }

    void run (double seconds)
    {
        const int blocks = (int) std::ceil (seconds * rate / 512.0);
        device->pumpBlocks (blocks);
    }

    Deck& a() { return engine.getDeck (0); }
    Deck& b() { return engine.getDeck (1); }
    const std::vector<float>& masterLeft() const { return device->recorded (0); }
    const std::vector<float>& syncedLeft() const { return device->recorded (2); }
    const std::vector<float>& syncedRight() const { return device->recorded (3); }
    size_t now() const { return device->recorded (0).size(); }

    AudioEngine engine { nullptr };
    TestAudioDevice* device = nullptr;
};

double largestStep (const std::vector<float>& x, size_t from, size_t& where)
{
    double worst = 0.0;
    for (size_t i = std::max<size_t> (from, 1); i < x.size(); ++i)
        if (const double d = std::abs (x[i] - x[i - 1]); d > worst)
            worst = d, where = i;
    return worst;
}

/** How far each burst of the synced deck from `from` on lies from the master's nearest. */
struct Offsets
{
    int count = 0;
    double first = 1.0e9, worst = 0.0;
    size_t worstAt = 0;
};

Offsets offsets (const std::vector<float>& master, const std::vector<float>& synced, size_t from, bool halfBeats = false)
{
    // A deck that plays two beats to the master's has every other one half way between two of
    // the master's, where the master's tempo holds; where it changes, those are not counted.
    auto m = burstStarts (master);
    std::vector<double> unsteady;
    if (halfBeats)
        for (size_t i = 1, count = m.size(); i + 1 < count; ++i)
        {
            const double gap = m[i + 1] - m[i], before = m[i] - m[i - 1];
            (std::abs (gap - before) < 0.0002 * rate ? m : unsteady).push_back (m[i] + 0.5 * gap);
        }
    Offsets o;
    const double lastBeat = m.empty() ? 0.0 : *std::max_element (m.begin(), m.end());
    for (const double u : burstStarts (synced, from))
    {
        if (u > lastBeat + 0.01 * rate)
            break;
        double nearest = 1.0e9;
        for (const double t : m)
            if (std::abs (u - t) < std::abs (nearest))
                nearest = u - t;
        if (std::any_of (unsteady.begin(), unsteady.end(), [&] (double t) { return std::abs (u - t) < std::abs (nearest); }))
            continue;
        if (o.count++ == 0)
            o.first = nearest / rate;
        if (std::abs (nearest) / rate > o.worst)
            o.worst = std::abs (nearest) / rate, o.worstAt = (size_t) u;
    }
    return o;
}
} // namespace

TEST (DeckSyncEngine, ADeckSyncedBeforePlayStartsOnTheMastersBeatAndItsCorrectionsAreNeverHeard)
{
    // SYNC pressed while the deck stands at its cue, then play; then SYNC off and on and key
    // lock switched while it plays. At every ratio sync gives, the deck's first beat sounds on
    // the master's, and every one after it, without a step in the audio that the tracks do not
    // hold themselves.
    struct Case
    {
        double ratio;
        bool keyLock;
    };
    const Case cases[] = { { 0.75, false }, { 0.75, true }, { 0.9, false }, { 0.9, true },
                           { 1.25, false }, { 1.25, true }, { 1.5, false }, { 1.5, true } };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("ratio " + std::to_string (c.ratio) + (c.keyLock ? ", key lock" : ", no key lock"));
        TempFolder folder;
        SyncRig rig;
        const Marker ma = masterMarker();
        Marker mb;
        mb.bpm = masterBpm / c.ratio;
        ASSERT_TRUE (rig.load (0, ma.write (folder.file ("a.wav"), 60.0), ma));
        ASSERT_TRUE (rig.load (1, mb.write (folder.file ("b.wav"), 60.0), mb));

        rig.a().togglePlay();
        rig.run (1.0 + 0.137 * index++);   // the master somewhere else in its bar each time
        rig.b().keyLockEnabled = c.keyLock;
        rig.b().syncEnabled = true;
        rig.run (0.2);
        const auto start = rig.now();
        rig.b().togglePlay();
        rig.run (5.0);

        const auto started = offsets (rig.masterLeft(), rig.syncedLeft(), start);
        ASSERT_GE (started.count, 8);
        EXPECT_LT (std::abs (started.first), 0.002) << "the first beat, in seconds";

        rig.b().syncEnabled = false;   // nobody sets a tempo: the synced one holds
        rig.run (3.0);
        rig.b().syncEnabled = true;
        rig.run (3.0);
        rig.b().keyLockEnabled = ! c.keyLock;
        rig.run (3.0);
        rig.b().keyLockEnabled = c.keyLock;
        rig.run (3.0);

        const auto all = offsets (rig.masterLeft(), rig.syncedLeft(), start);
        EXPECT_GE (all.count, 30);
        EXPECT_LT (all.worst, 0.002) << "the worst beat, in seconds, at " << all.worstAt / rate << " s";

        const double allowed = 1.5 * mb.largestStep (std::max (1.0, c.ratio));
        size_t at = 0;
        for (const auto* channel : { &rig.syncedLeft(), &rig.syncedRight() })
        {
            const double step = largestStep (*channel, start, at);
            EXPECT_LT (step, allowed) << "at " << at / rate << " s";
        }
    }
}

TEST (DeckSyncEngine, KeyLockedDecksKeepTheirBeatsTogetherThroughAMoveOfTheMastersFader)
{
    // Both decks through key lock's stretcher, as the automatic DJ plays them: the master away
    // from its own tempo, the synced deck at ratios near 1 and far from it. Every beat of the
    // synced deck sounds on the master's, also while the master's tempo fader moves and at once
    // after it went back.
    struct Case
    {
        double masterRatio, ownBpm, octave;
    };
    const Case cases[] = { { 1.05, 172.0, 1.0 }, { 1.05, 172.0, 2.0 }, { 1.05, 82.0, 1.0 },
                           { 0.96, 120.0, 0.0 }, { 1.05, 130.0, 0.0 }, { 0.9, 150.0, 0.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("master at " + std::to_string (c.masterRatio) + ", synced track at " + std::to_string (c.ownBpm) + ", octave " + std::to_string (c.octave));
        TempFolder folder;
        SyncRig rig;
        const Marker ma = masterMarker();
        Marker mb;
        mb.bpm = c.ownBpm;
        ASSERT_TRUE (rig.load (0, ma.write (folder.file ("a.wav"), 60.0), ma));
        ASSERT_TRUE (rig.load (1, mb.write (folder.file ("b.wav"), 60.0), mb));

        rig.a().keyLockEnabled = true;
        rig.a().setPitchRatio (c.masterRatio);
        rig.b().keyLockEnabled = true;
        rig.b().syncEnabled = true;
        rig.a().togglePlay();
        rig.run (1.3);
        rig.b().syncOctave = c.octave;   // as the automatic DJ keeps it; set once the deck took up its track
        const auto start = rig.now();
        rig.b().togglePlay();
        rig.run (6.0);
        // The master's fader up by 4 % in steps over a second, held, and back at once.
        for (int i = 1; i <= 8; ++i)
        {
            rig.a().setPitchRatio (c.masterRatio * (1.0 + 0.005 * i));
            rig.run (0.125);
        }
        rig.run (2.0);
        rig.a().setPitchRatio (c.masterRatio);
        rig.run (4.0);

        const double ratio = rig.b().appliedRatio.load() / rig.a().appliedRatio.load() * c.ownBpm / masterBpm;
        const auto all = offsets (rig.masterLeft(), rig.syncedLeft(), start, ratio > 1.9);
        EXPECT_GE (all.count, 20);
        EXPECT_LT (std::abs (all.first), 0.002) << "the first beat, in seconds";
        EXPECT_LT (all.worst, 0.002) << "the worst beat, in seconds, at " << all.worstAt / rate << " s";
    }
}
