/*
 * Checks power scoring, contributor queries and waveform stripes of a running library service
 * against the same calculations made directly in the test. Tracks are written through the rig's
 * second connection, which queues nothing, so the service works only on what a test asks of it.
 * Its answers arrive as callbacks, and the fixture helpers pump messages until they come. Expected
 * values are computed from the waveform kept in memory, so each comparison also covers the trip
 * through the stored blob.
 */
#include "library/PowerScore.h"
#include "library/WavePalette.h"
#include "tests/library/LibraryServiceRig.h"

using librarytest::makeWaveform;
using librarytest::ServiceRig;

namespace
{
struct Power : ServiceRig
{
    /** An analysed track with a stored waveform and no power score yet. */
    long long analysedTrack (const juce::String& name, const WaveformData& waveform, double bpm = 120.0)
    {
        const auto id = addTrack (temp.file (name));
        direct.saveAnalysis (id, bpm, 0.25, waveformblob::write (waveform), "1A", 0.8, -1.0, -1.0, LibraryService::analysisVersion, -1.0);
        // Sets the score to -1 whatever saveAnalysis stored, so the backfill finds the track
        // unscored and scoredTracks() leaves it out.
        direct.getConnection().prepare ("UPDATE tracks SET power_score = -1 WHERE id = ?1;").bind (1, id).execute();
        return id;
    }

    double storedScore (long long id) { return q ("SELECT power_score FROM tracks WHERE id = " + juce::String (id) + ";").getDoubleValue(); }
    int scoredTracks() { return q ("SELECT COUNT(*) FROM tracks WHERE power_score > 0;").getIntValue(); }

    // Turns the callback into a return value; if no answer comes in time, the test is marked
    // failed and the pair stays at zeros and false.
    std::pair<power::Contributors, bool> contributors (long long id)
    {
        std::pair<power::Contributors, bool> answer;
        bool answered = false;
        service->getTrackContributors (id, [&] (power::Contributors c, bool ok) {
            answer = { c, ok };
            answered = true;
        });
        EXPECT_TRUE (pumpMessagesUntil ([&] { return answered; }));
        return answer;
    }

    juce::Image stripe (long long id, int w, int h)
    {
        juce::Image image;
        bool answered = false;
        service->getWaveformStripe (id, w, h, [&] (juce::Image i) {
            image = i;
            answered = true;
        });
        EXPECT_TRUE (pumpMessagesUntil ([&] { return answered; }));
        return image;
    }
};

// Compares bounds first, so every coordinate read from a also lies within b; two null images count
// as equal.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}
} // namespace

TEST_F (Power, BackfillScoresTwelveTracksAJobAndAnnouncesEachJob)
{
    std::vector<long long> ids;
    std::vector<std::shared_ptr<WaveformData>> waveforms;
    for (int i = 0; i < 30; ++i)
    {
        // Lengths run from 40 to 127 points and tempos from 100 to 129, so each track has its own
        // input and a score stored under the wrong id can show up.
        waveforms.push_back (makeWaveform (40 + i * 3));
        ids.push_back (analysedTrack ("t" + juce::String (i) + ".mp3", *waveforms.back(), 100.0 + i));
    }
    service->enqueuePowerBackfill();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return scoredTracks() == 30; }));
    // A stored score can be visible before its change note is delivered; settling first lets the
    // last note reach the counter.
    settle();
    EXPECT_EQ (changes, 3); // jobs of 12, 12 and 6 tracks
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_NEAR (storedScore (ids[i]), power::analyze (*waveforms[i], 100.0 + (double) i, power::durationOf (*waveforms[i])).score, 1e-9);
}

TEST_F (Power, BackfillGivesWayToAUserJobAndGoesOnWithTheSameTrack)
{
    std::vector<long long> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back (analysedTrack ("t" + juce::String (i) + ".mp3", *makeWaveform (60)));

    // Stays -1 if the user's job never runs, which keeps that case apart from a true count of 0.
    int scoredWhenUserJobRan = -1;
    // Both calls are made inside a job on the library thread: the user's job is already waiting
    // when the step starts, yet cannot run until this job returns. The step must therefore yield
    // before scoring even track 0.
    service->enqueue ([&] {
        service->enqueue ([&] { scoredWhenUserJobRan = scoredTracks(); }, true);
        service->powerBackfillStep (ids, 0);
    }, false);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return scoredTracks() == 5; })); // the successor started with the first track
    EXPECT_EQ (scoredWhenUserJobRan, 0); // the user's job came before it
}

TEST_F (Power, ContributorsOnRequest)
{
    const auto waveform = makeWaveform (200);
    const auto id = analysedTrack ("a.mp3", *waveform, 126.0);
    const auto bare = addTrack (temp.file ("bare.mp3"));
    const auto broken = analysedTrack ("broken.mp3", *waveform);
    // The row stays but its blob becomes five bytes, so this covers a waveform that is present yet
    // unreadable, unlike the bare track, which has none.
    direct.getConnection().exec ("UPDATE analysis_cache SET data = x'4b56524200' WHERE track_id = " + juce::String (broken) + ";");

    const auto [values, ok] = contributors (id);
    ASSERT_TRUE (ok);
    const auto expected = power::analyze (*waveform, 126.0, power::durationOf (*waveform)).contributors;
    EXPECT_FLOAT_EQ (values.energy, expected.energy);
    EXPECT_FLOAT_EQ (values.bass, expected.bass);
    EXPECT_FLOAT_EQ (values.beatDensity, expected.beatDensity);
    EXPECT_FLOAT_EQ (values.rise, expected.rise);
    EXPECT_FLOAT_EQ (values.brilliance, expected.brilliance);

    for (long long none : { bare, broken, 0LL, 9999LL })
    {
        const auto [zeros, found] = contributors (none);
        EXPECT_FALSE (found) << none;
        EXPECT_EQ (zeros.energy + zeros.bass + zeros.treble + zeros.danceability, 0.0f) << none;
    }
}

TEST_F (Power, StripesAreRenderedFromTheStoredWaveform)
{
    // 100 points at 10 per second give 10 s of audio, and the 0.5 s offset leaves a gap ahead of
    // it for the transparency check at column 0.
    const auto waveform = makeWaveform (100, 10.0, 0.5);
    const auto id = analysedTrack ("a.mp3", *waveform);
    const auto bare = addTrack (temp.file ("bare.mp3"));
    const auto broken = analysedTrack ("broken.mp3", *waveform);
    direct.getConnection().exec ("UPDATE analysis_cache SET data = x'00ff00ff00ff00ff00' WHERE track_id = " + juce::String (broken) + ";");

    const auto image = stripe (id, 200, 24);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getFormat(), juce::Image::ARGB);
    EXPECT_TRUE (samePixels (image, wavepalette::renderStripe (*waveform, 200, 24)));
    EXPECT_EQ (image.getPixelAt (0, 12).getAlpha(), 0);   // before the first stored point
    EXPECT_GT (image.getPixelAt (100, 12).getAlpha(), 0); // audio in the middle

    // A size of zero is raised to one pixel each way and still gives a valid image.
    const auto tiny = stripe (id, 0, 0);
    EXPECT_EQ (tiny.getWidth(), 1);
    EXPECT_EQ (tiny.getHeight(), 1);

    // Without a readable waveform the callback still comes, but with a null image.
    EXPECT_FALSE (stripe (bare, 30, 10).isValid());
    EXPECT_FALSE (stripe (broken, 30, 10).isValid());
    EXPECT_FALSE (stripe (0, 30, 10).isValid());
}
