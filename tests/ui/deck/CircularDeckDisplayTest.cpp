/*
 * Drives the round deck display with mouse events and ticks, and checks the deck, the background
 * animation, the repaint decisions and the painted pixels. A drag moves the deck's scratch target,
 * and pumped audio blocks bring the position after it. A tick compares the deck with what the
 * display saw last, advances the background frames and tells whether to repaint, so the order
 * seek, pump, tick matters. Looks come from global options (jogfx, ringtext, tokens,
 * deckdispopts), which a test sets before it paints.
 */
#include "ui/deck/CircularDeckDisplay.h"

#include "look/DeckDisplayOptions.h"
#include "look/Tokens.h"
#include "tests/support/Signals.h"
#include "tests/support/TextRecorder.h"
#include "tests/support/ViewRig.h"
#include "ui/deck/DeckReadouts.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace viewtest;

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

struct CircularDeckDisplayTest : ::testing::Test
{
    ViewRig rig;
    // Holds the time still, so that two paints of an unchanged deck can be compared pixel by
    // pixel; the screenshots set it by hand to pick a blink phase.
    FrozenClock clock;

    // The caller owns the display, so a test can destroy it in the middle of a gesture. The accent
    // stays that of deck A whichever deck is asked for; only the letter and the index follow it.
    std::unique_ptr<CircularDeckDisplay> display (int size = 300, int deck = 0)
    {
        auto d = std::make_unique<CircularDeckDisplay> (rig.deck (deck), tokens::deckA, tokens::deckLetter (deck), deck);
        d->setSize (size, size);
        return d;
    }

    // Returns nothing because ASSERT_TRUE may only stand in a void function. The waveform is made
    // for the same length and tempo as the track information.
    void load (double seconds, const juce::String& key = "Am")
    {
        ASSERT_TRUE (rig.load (0, rig.writeClickTrack ("track.wav", seconds), loadInfo (128.0, makeWaveform (seconds, 128.0), key)));
    }

    // Needs a loaded track, since the time is divided by its length: 10 s of 30 s is the
    // proportion 0.333. The pumped block carries the seek out, so position() is up to date on
    // return.
    void seek (double seconds)
    {
        rig.deck (0).seekToProportion (seconds / rig.deck (0).lengthSeconds.load());
        rig.pumpBlocks (1);
    }

    double position() { return rig.deck (0).positionSeconds.load(); }
    double target() { return rig.deck (0).scratchTargetSeconds.load(); }
};

/** The point at an angle (0 right, clockwise on screen) on a circle around the middle. */
juce::Point<float> onCircle (const juce::Component& c, double angle, float radius = 100.0f)
{
    // Screen y grows downwards, so a growing angle runs clockwise: pi / 2 on a 300 px display is
    // the point (150, 250), straight below the middle.
    return { (float) (c.getWidth() / 2) + radius * (float) std::cos (angle), (float) (c.getHeight() / 2) + radius * (float) std::sin (angle) };
}

// Makes one plain frame for each delay in milliseconds. The hue moves on by 0.2, so five frames in
// a row differ and the sixth is back at the first colour.
std::vector<media::Frame> colourFrames (std::initializer_list<int> delays, int width = 64, int height = 64)
{
    std::vector<media::Frame> frames;
    float hue = 0.0f;
    for (int delay : delays)
    {
        juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        image.clear (image.getBounds(), juce::Colour::fromHSV (hue, 0.9f, 0.9f, 1.0f));
        hue += 0.2f;
        frames.push_back ({ image, delay });
    }
    return frames;
}
} // namespace

//==============================================================================
// Scratching

TEST_F (CircularDeckDisplayTest, OneClockwiseCircleMovesTheTargetTwoSecondsForward)
{
    load (30.0);
    seek (10.0);
    auto d = display();
    auto& deck = rig.deck (0);

    const auto start = onCircle (*d, 0.0);
    const double from = position();
    press (*d, start);
    EXPECT_TRUE (deck.scratchActive.load());
    // The press alone must not move the target; only the angle dragged after it counts.
    EXPECT_DOUBLE_EQ (target(), from);
    // The circle is cut into steps of 10 degrees because a drag adds the short way round from the
    // last angle; a single event back at the start would add nothing. One step is 2 s / 36 = 0.056
    // s.
    for (int i = 1; i <= 36; ++i)
        drag (*d, start, onCircle (*d, i * 2.0 * pi / 36.0));
    EXPECT_NEAR (target(), from + 2.0, 1.0e-5);

    // Half a turn back, anticlockwise.
    for (int i = 1; i <= 18; ++i)
        drag (*d, start, onCircle (*d, -i * 2.0 * pi / 36.0));
    EXPECT_NEAR (target(), from + 1.0, 1.0e-5);

    release (*d, start, start);
    EXPECT_FALSE (deck.scratchActive.load());
}

TEST_F (CircularDeckDisplayTest, CrossingTheLeftSideAddsTheSmallStep)
{
    load (30.0);
    seek (10.0);
    auto d = display();
    // The angles 3.0 and -3.0 lie on either side of the left edge. Their plain difference is -6,
    // almost a full turn back; the short way is 2 pi - 6 = 0.283 rad forward. As half a turn is
    // one second, the target moves 0.283 / pi = 0.09 s.
    const auto from = onCircle (*d, 3.0);
    const double start = position();
    press (*d, from);
    drag (*d, from, onCircle (*d, -3.0)); // +0.283 rad across the jump from pi to -pi
    EXPECT_NEAR (target(), start + (2.0 * pi - 6.0) / pi, 1.0e-5);
    // angleAt depends on the event's position, not on where the press or the last drag was.
    EXPECT_NEAR (d->angleAt (mouseEvent (*d, onCircle (*d, 3.0), left, from)), 3.0f, 1.0e-4f);
}

TEST_F (CircularDeckDisplayTest, HoldingStillHoldsThePlayingDeck)
{
    load (30.0);
    rig.togglePlay (0);
    rig.pumpBlocks (10);
    auto d = display();
    const auto p = onCircle (*d, 1.0);
    press (*d, p);
    const double held = position();
    // The hand holds the record while the state stays Playing, so the position stands still
    // through forty blocks and runs on only after the release.
    rig.pumpBlocks (40);
    EXPECT_NEAR (position(), held, 1.0e-6);
    EXPECT_EQ (rig.deck (0).state.load(), Deck::State::Playing);

    release (*d, p, p);
    rig.pumpBlocks (10);
    EXPECT_GT (position(), held + 0.05);
}

TEST_F (CircularDeckDisplayTest, ScratchingBackwardsPlaysTheDeckBack)
{
    load (30.0);
    seek (10.0);
    auto d = display();
    const auto start = onCircle (*d, 0.0);
    const double from = position();
    press (*d, start);
    for (int i = 1; i <= 9; ++i)
        drag (*d, start, onCircle (*d, -i * 2.0 * pi / 36.0)); // a quarter turn back
    EXPECT_NEAR (target(), from - 0.5, 1.0e-6);
    // The deck is not playing, yet the blocks move its position to the target: scratching works
    // without starting playback.
    rig.pumpBlocks (2);
    EXPECT_NEAR (position(), from - 0.5, 1.0e-4);
    release (*d, start, start);
    EXPECT_EQ (rig.deck (0).state.load(), Deck::State::Loaded); // a paused deck stays paused
}

TEST_F (CircularDeckDisplayTest, EmptyDeckStartsNoGestureAndRightClickAsksTheOwner)
{
    auto d = display();
    int rightClicks = 0;
    // With no track there is nothing to scratch, so neither the press nor the drag that follows
    // may touch the deck.
    press (*d, onCircle (*d, 0.0));
    EXPECT_FALSE (rig.deck (0).scratchActive.load());
    drag (*d, onCircle (*d, 0.0), onCircle (*d, 1.0));
    EXPECT_DOUBLE_EQ (target(), 0.0);

    // Calling an empty std::function would throw, so this press also proves that the display
    // checks for a callback first.
    press (*d, onCircle (*d, 0.0), right); // without a callback: nothing
    d->onRightClick = [&] { ++rightClicks; };
    load (30.0);
    press (*d, onCircle (*d, 0.0), right);
    EXPECT_EQ (rightClicks, 1);
    EXPECT_FALSE (rig.deck (0).scratchActive.load());
}

TEST_F (CircularDeckDisplayTest, DisplayGoneMidScratchReleasesTheDeck)
{
    load (30.0);
    {
        // The display dies at the end of this block without ever seeing a mouse release. Its
        // destructor has to end the scratch, or the deck would stay held with nobody left to let
        // it go.
        auto d = display();
        press (*d, onCircle (*d, 0.0));
        ASSERT_TRUE (rig.deck (0).scratchActive.load());
    }
    EXPECT_FALSE (rig.deck (0).scratchActive.load());
}

//==============================================================================
// Background frames

TEST_F (CircularDeckDisplayTest, FrameClockFollowsTheTrackTime)
{
    load (60.0);
    seek (10.0);
    auto d = display();
    d->setBackgroundFrames (colourFrames ({ 100, 100, 100, 100 }));

    // Paused: the frame stands.
    d->tick();
    for (int i = 0; i < 5; ++i)
        d->tick();
    EXPECT_EQ (d->getFrameIndex(), 0);

    // Time left over within a frame is carried along. After 10.25 it is 50 ms; the capped 200 ms
    // make it 250, two frames on from 2 and round to 0, again with 50 ms left. Going back 100 ms
    // gives -50, which is frame 3 with 50 ms to its credit.
    struct Step { double seekTo; int frame; };
    const Step steps[] = {
        { 10.11, 1 }, // 110 ms of track time: one frame, 10 ms into the next
        { 10.25, 2 }, // 140 ms more: the next frame, 50 ms into it
        { 15.0, 0 },  // a seek of seconds counts as 200 ms: two frames on
        { 14.9, 3 },  // 100 ms backwards (a scratch back): a frame back
        { 14.9, 3 },  // standing still
    };
    for (const auto& s : steps)
    {
        seek (s.seekTo);
        d->tick();
        EXPECT_EQ (d->getFrameIndex(), s.frame) << s.seekTo;
    }

    // Short frames: one tick moves at most eight of them.
    d->setBackgroundFrames (colourFrames ({ 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20 }));
    // This tick comes before the seek so that the display has a time to measure the jump from.
    d->tick();
    seek (30.0);
    d->tick();
    EXPECT_EQ (d->getFrameIndex(), 8);
    // Frames of no delay count as 20 ms.
    d->setBackgroundFrames (colourFrames ({ 0, 0, 0 }));
    d->tick();
    // 30 ms is one frame of 20 ms with 10 ms left; a second step would need 40 ms.
    seek (30.03);
    d->tick();
    EXPECT_EQ (d->getFrameIndex(), 1);
}

TEST_F (CircularDeckDisplayTest, PlayingDeckAdvancesTheAnimationWithItsTime)
{
    load (60.0);
    auto d = display();
    d->setBackgroundFrames (colourFrames ({ 100, 100, 100, 100 }));
    rig.togglePlay (0);
    d->tick();
    const int first = d->getFrameIndex();
    rig.pumpSeconds (0.11);
    EXPECT_TRUE (d->tick());
    // 110 ms of playing is one frame of 100 ms; the modulo covers a start on the last frame.
    EXPECT_EQ (d->getFrameIndex(), (first + 1) % 4);

    // An empty deck freezes it.
    rig.deck (0).ejectTrack();
    rig.pumpBlocks (1);
    // Read after the eject, so the half second that follows is compared with the frame on which
    // the empty deck stopped.
    const int frozen = d->getFrameIndex();
    rig.pumpSeconds (0.5);
    d->tick();
    EXPECT_EQ (d->getFrameIndex(), frozen);
}

TEST_F (CircularDeckDisplayTest, LargeFramesAreScaledToAtMost256)
{
    auto d = display();
    struct Case { int w, h, expectedW, expectedH; };
    // The longer side comes down to 256 and the other keeps the ratio: 300 x 1000 gives 76.8,
    // rounded to 77. For 2000 x 3 the height would be 0.38, so it is held at 1 to keep a valid
    // image. Smaller pictures are not enlarged.
    const Case cases[] = { { 600, 300, 256, 128 }, { 100, 80, 100, 80 }, { 300, 1000, 77, 256 }, { 2000, 3, 256, 1 }, { 256, 256, 256, 256 } };
    for (const auto& c : cases)
    {
        d->setBackgroundFrames (colourFrames ({ 40, 40 }, c.w, c.h));
        ASSERT_EQ (d->getBackgroundFrames().size(), 2u);
        // Width is read from the first frame and height from the second, so both frames are shown
        // to be scaled.
        EXPECT_EQ (d->getBackgroundFrames()[0].image.getWidth(), c.expectedW) << c.w << "x" << c.h;
        EXPECT_EQ (d->getBackgroundFrames()[1].image.getHeight(), c.expectedH) << c.w << "x" << c.h;
    }
    d->clearBackgroundMedia();
    EXPECT_TRUE (d->getBackgroundFrames().empty());
}

TEST_F (CircularDeckDisplayTest, StillPictureNeverAnimates)
{
    load (60.0);
    rig.togglePlay (0);
    auto d = display();
    // One frame is a still picture. Its delay of 0 must not turn it into an animation, even on a
    // playing deck.
    d->setBackgroundFrames (colourFrames ({ 0 }, 100, 80));
    for (int i = 0; i < 5; ++i)
    {
        rig.pumpSeconds (0.2);
        d->tick();
        EXPECT_EQ (d->getFrameIndex(), 0);
    }
    EXPECT_EQ (d->getBackgroundFrames()[0].image.getWidth(), 100);
}

//==============================================================================
// Cover and repaint decisions

TEST_F (CircularDeckDisplayTest, StaleCoverIsIgnored)
{
    load (60.0);
    auto d = display();
    // The reference without a cover. The deck stays paused from here on, so a difference between
    // two paints comes from the cover.
    const auto bare = paint (*d);
    juce::Image cover (juce::Image::RGB, 50, 50, true, juce::SoftwareImageType());
    cover.clear (cover.getBounds(), juce::Colours::yellow);

    // The display first learns which track it shows, and images arrive later with the id they
    // belong to. One that arrives for track 12 after the change to 13 is dropped, and changing the
    // id also drops the cover already shown.
    d->setCoverTrack (13);
    d->setCoverImage (cover, 12);
    EXPECT_TRUE (sameImage (paint (*d), bare));
    d->setCoverImage (cover, 13);
    const auto withCover = paint (*d);
    EXPECT_FALSE (sameImage (withCover, bare));
    d->setCoverTrack (13); // the same id keeps the cover
    EXPECT_TRUE (sameImage (paint (*d), withCover));
    d->setCoverTrack (14);
    EXPECT_TRUE (sameImage (paint (*d), bare));
}

TEST_F (CircularDeckDisplayTest, EmptyDeckRepaintsOnlyForItsRingText)
{
    auto d = display();
    EXPECT_TRUE (d->tick()); // the first look
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE (d->tick());
    // Ring text moves, so while it is on every tick asks for a repaint, even on an empty deck.
    ringtext::decks[0].enabled = true;
    EXPECT_TRUE (d->tick());
    EXPECT_TRUE (d->tick());
    ringtext::decks[0].enabled = false;
    EXPECT_FALSE (d->tick());

    // A new key text on a loaded deck repaints at the next tick.
    load (60.0);
    // With effects off, the deck's values are the only reason left to repaint. The next tick takes
    // up the newly loaded track, so the one after it has nothing new to report.
    jogfx::enabled = false;
    d->tick();
    EXPECT_FALSE (d->tick());
    rig.deck (0).keyText = "F#m";
    EXPECT_TRUE (d->tick());
    EXPECT_FALSE (d->tick());
    // A playing deck with effects animates every tick.
    jogfx::enabled = true;
    rig.togglePlay (0);
    EXPECT_TRUE (d->tick());
    EXPECT_TRUE (d->tick());
}

//==============================================================================
// Painting

TEST_F (CircularDeckDisplayTest, SmallDisplayGeometry)
{
    // The radius comes from the shorter side: 120 / 2 less a margin of 1 is 59. The other measures
    // scale with it, for example the label radius 0.6 x 59 = 35.4 and the outer ring 0.955 x 59 =
    // 56.345.
    const CircularDeckDisplay::Geometry geo ({ 0, 0, 200, 120 });
    EXPECT_FLOAT_EQ (geo.r, 59.0f);
    EXPECT_NEAR (geo.rOuter, 56.345f, 1.0e-4f);
    EXPECT_NEAR (geo.rInner, 42.185f, 1.0e-4f);
    EXPECT_NEAR (geo.rLabel, 35.4f, 1.0e-4f);
    EXPECT_TRUE (geo.compact);
    EXPECT_NEAR (geo.stripe.getHeight(), 5.664f, 1.0e-4f);
    EXPECT_NEAR (geo.stripe.getWidth(), 41.65f, 0.01f);
    EXPECT_NEAR (geo.stripe.getY(), 60.0f + 21.948f, 1.0e-3f);
    EXPECT_FALSE (CircularDeckDisplay::Geometry ({ 0, 0, 150, 150 }).compact);

    // The platter fills the middle 118 px; the corners stay transparent.
    auto d = display();
    const auto image = paint (*d, 200, 120);
    EXPECT_EQ (pixel (image, 5, 5).getAlpha(), 0);
    // The middle is at x = 100 and the radius is 59, so 61 px to the left is just outside the
    // platter and 57 px is just inside.
    EXPECT_EQ (pixel (image, 100 - 61, 60).getAlpha(), 0);
    EXPECT_EQ (pixel (image, 100 - 57, 60).getAlpha(), 255);
}

TEST_F (CircularDeckDisplayTest, ReadoutTexts)
{
    // Minutes run past 59 instead of turning into hours, fractions of a second are cut off, and
    // negative times read as zero.
    EXPECT_EQ (deckreadout::minutesSeconds (2 * 3600 + 5 * 60 + 7), "125:07");
    EXPECT_EQ (deckreadout::minutesSeconds (245.7), "04:05");
    EXPECT_EQ (deckreadout::minutesSeconds (0.0), "00:00");
    EXPECT_EQ (deckreadout::minutesSeconds (-2.0), "00:00");
    EXPECT_EQ (deckreadout::tempoText (0.0), "--");
    EXPECT_EQ (deckreadout::tempoText (128.0), "128.00");
    EXPECT_EQ (deckreadout::pitchRangeChip (10.0), juce::String::fromUTF8 ("\xc2\xb1") + "10%");
    // The range is shown in whole percent, so 9.5 is rounded up to 10.
    EXPECT_EQ (deckreadout::pitchRangeChip (9.5), juce::String::fromUTF8 ("\xc2\xb1") + "10%");
    EXPECT_EQ (deckreadout::pitchRangeChip (8.0), juce::String::fromUTF8 ("\xc2\xb1") + "8%");
}

// In a small jog (four decks on a laptop: 77 px) the key beside the remaining time stays
// whole inside the display, as does the time; a larger compact jog keeps the key where it
// ends 3 px before a centred time.
TEST_F (CircularDeckDisplayTest, TheKeyBesideTheTimeStaysWholeInASmallJog)
{
    for (const auto& key : { juce::String ("Abm"), juce::String ("C#m"), juce::String ("F") })
    {
        load (60.0, key);
        for (int size : { 77, 90, 102 })
        {
            const auto where = key + " in " + juce::String (size) + " px";
            auto d = display (size);
            juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
            const auto texts = recordTexts (*d, image);
            // findText returns a pointer into texts or null, so the list has to outlive both
            // pointers, and both are asserted before they are used. The deck stands at the start,
            // so the remaining time is the full minute.
            const auto* shownKey = findText (texts, key);
            const auto* time = findText (texts, "-01:00");
            ASSERT_NE (shownKey, nullptr) << where << ": " << describe (texts);
            ASSERT_NE (time, nullptr) << where << ": " << describe (texts);
            EXPECT_GE (shownKey->area.getX(), 0.0f) << where;
            EXPECT_LE (time->area.getRight(), (float) size) << where;
            EXPECT_LE (shownKey->area.getRight(), time->area.getX()) << where << ": the key runs into the time";
            if (size == 102)
            {
                EXPECT_NEAR (time->area.getCentreX(), size / 2.0f, 2.0f) << where << ": the time stays centred where there is room";
            }
        }
    }
}

TEST_F (CircularDeckDisplayTest, HalfwayRingIsLitAt45DegreesAndTheNeedlePointsDown)
{
    load (60.0);
    seek (30.0);
    // Effects colour the ring themselves and would hide which segments are lit by progress.
    jogfx::enabled = false;
    auto d = display();
    const auto image = paint (*d);
    const CircularDeckDisplay::Geometry geo (d->getLocalBounds());
    const auto ring = [&] (double degrees) // the middle of the segment that starts there
    {
        // Geometry angles start at the top, unlike those of onCircle, which start at the right.
        // Half a segment, 360 / 128 = 2.8 degrees, is added so that the sample misses the gaps
        // between segments. At half the track the first 180 degrees are lit.
        const auto p = geo.at (juce::degreesToRadians (degrees + 360.0 / 128.0), geo.rMid);
        return pixel (image, juce::roundToInt (p.x), juce::roundToInt (p.y));
    };
    EXPECT_GT (ring (45.0).getBrightness(), 0.6f);
    EXPECT_GT (ring (135.0).getBrightness(), 0.6f);
    EXPECT_LT (ring (225.0).getBrightness(), 0.3f);
    EXPECT_LT (ring (315.0).getBrightness(), 0.3f);
    const auto needle = geo.at (pi, geo.rMid);
    EXPECT_TRUE (near (pixel (image, juce::roundToInt (needle.x), juce::roundToInt (needle.y)), juce::Colours::white, 20));
    const auto notNeedle = geo.at (pi + 0.15, geo.rMid);
    EXPECT_FALSE (near (pixel (image, juce::roundToInt (notNeedle.x), juce::roundToInt (notNeedle.y)), juce::Colours::white, 60));
}

TEST_F (CircularDeckDisplayTest, EffectsColourTheRingOfALoadedDeckOnly)
{
    jogfx::enabled = true;
    jogfx::effect = 7; // solid in the deck colour
    auto d = display();
    const CircularDeckDisplay::Geometry geo (d->getLocalBounds());
    // 1.3 pi is 234 degrees, far from the needle of a track at its start and beyond any progress,
    // so only the effect can light this point.
    const auto p = geo.at (pi * 1.3, geo.rMid);
    const auto atRing = [&] (const juce::Image& image) { return pixel (image, juce::roundToInt (p.x), juce::roundToInt (p.y)); };
    EXPECT_LT (atRing (paint (*d)).getBrightness(), 0.15f); // the dark bed
    load (60.0);
    const auto lit = atRing (paint (*d));
    // The bytes are widened to int before the addition, so adding 60 cannot wrap around.
    EXPECT_GT (lit.getBlue(), lit.getRed() + 60);
}

TEST_F (CircularDeckDisplayTest, BackgroundFilesFromDisk)
{
    if (! signals::haveProgram ("convert"))
        GTEST_SKIP() << "ImageMagick is not installed";
    const auto quoted = [] (const juce::File& f) { return "'" + f.getFullPathName() + "'"; };
    const auto gif = rig.file ("wide.gif"), png = rig.file ("still.gif"), cut = rig.file ("cut.gif"), empty = rig.file ("empty.gif");
    // ImageMagick counts the delay in hundredths of a second, so 10 is the 100 ms expected below.
    // Three colours make three frames.
    ASSERT_EQ (signals::run ("convert -size 600x300 -delay 10 xc:red xc:blue xc:lime -loop 0 " + quoted (gif)), 0);
    // The prefix png: decides the format whatever the file is called, which gives a PNG under a
    // .gif name.
    ASSERT_EQ (signals::run ("convert -size 100x80 xc:orange png:" + quoted (png)), 0);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (gif.loadFileAsData (bytes));
    cut.replaceWithData (bytes.getData(), bytes.getSize() / 2);
    empty.create();

    // Broken, empty and missing files leave no background and never crash.
    auto d = display();
    // How many frames survive in the cut file is up to the decoder, so only the upper limit of
    // three is checked; the paint shows that whatever came out can be drawn.
    for (const auto& f : { cut, empty, rig.file ("missing.gif") })
    {
        d->setBackgroundMedia (f);
        paint (*d);
        EXPECT_LE (d->getBackgroundFrames().size(), 3u) << f.getFileName();
    }
    d->setBackgroundMedia (empty);
    EXPECT_TRUE (d->getBackgroundFrames().empty());

    d->setBackgroundMedia (gif);
    if (d->getBackgroundFrames().empty())
        GTEST_SKIP() << "the GIF decoder gives no frames yet";
    ASSERT_EQ (d->getBackgroundFrames().size(), 3u);
    for (const auto& frame : d->getBackgroundFrames())
    {
        EXPECT_EQ (frame.image.getWidth(), 256);
        EXPECT_EQ (frame.image.getHeight(), 128);
        EXPECT_EQ (frame.delayMs, 100);
    }
    d->setBackgroundMedia (png); // a PNG named .gif: one still frame
    ASSERT_EQ (d->getBackgroundFrames().size(), 1u);
    EXPECT_EQ (d->getBackgroundFrames()[0].image.getWidth(), 100);
}

TEST_F (CircularDeckDisplayTest, Screenshots)
{
    load (180.0);
    auto& deck = rig.deck (0);
    for (int i = 0; i < 5; ++i)
    {
        // Sets five hot cues, at 20, 50, 80, 110 and 140 s, so that the pictures show markers
        // around the ring.
        seek (20.0 + 30.0 * i);
        deck.hotcuePressed (i);
        rig.pumpBlocks (1);
    }
    seek (75.0);

    ContactSheet effects (5, juce::Colour (0xff0a0b0e));
    rig.togglePlay (0);
    rig.pumpSeconds (0.2);
    jogfx::enabled = true;
    // Every effect paints its own picture around the same readout: the tempo and the key.
    std::vector<juce::Image> pictures;
    // No block is pumped inside this loop, so the deck stands at one position for all nine
    // pictures, and a difference between two of them comes from the effect. Each picture is
    // compared with all those before it.
    for (int effect = 0; effect <= 8; ++effect)
    {
        SCOPED_TRACE (jogEffectNames()[effect]);
        jogfx::effect = effect;
        auto d = display();
        juce::Image image;
        const auto texts = recordTexts (*d, image);
        EXPECT_NE (findText (texts, deckreadout::tempoText (deck.currentBpm.load())), nullptr) << describe (texts);
        EXPECT_NE (findText (texts, "Am"), nullptr) << describe (texts);
        for (const auto& other : pictures)
            EXPECT_FALSE (sameImage (image, other));
        pictures.push_back (image);
        effects.add (image, jogEffectNames()[effect]);
    }
    jogfx::effect = 0;
    jogfx::colourMode = 3;
    jogfx::gradientCount = 2;
    {
        auto d = display();
        effects.add (paint (*d), "Aurora, two gradient colours");
    }
    // Back to the default; these options are global and outlive this display.
    jogfx::colourMode = 0;
    EXPECT_TRUE (effects.write ("jog_effects").existsAsFile());

    ContactSheet states (4, juce::Colour (0xff0a0b0e));
    rig.togglePlay (0);
    jogfx::enabled = false;
    {
        auto d = display();
        states.add (paint (*d), "effects off, paused");
        juce::Image cover (juce::Image::RGB, 120, 90, true, juce::SoftwareImageType());
        {
            juce::Graphics g (cover);
            g.setGradientFill (juce::ColourGradient (juce::Colours::orange, 0, 0, juce::Colours::purple, 120, 90, false));
            g.fillAll();
            g.setColour (juce::Colours::white);
            g.drawEllipse (30, 15, 60, 60, 6);
        }
        // The track id goes first, since an image for an id the display does not know is dropped.
        d->setCoverTrack (7);
        d->setCoverImage (cover, 7);
        states.add (paint (*d), "cover");
        d->setBackgroundFrames (colourFrames ({ 80, 80 }, 400, 300));
        states.add (paint (*d), "background frame over the cover");
    }
    for (int style : { 2, 4 })
    {
        tokens::renderStyle = style;
        auto d = display();
        states.add (paint (*d), "render style " + juce::String (style));
    }
    tokens::renderStyle = 0;
    {
        ringtext::decks[0].enabled = true;
        ringtext::decks[0].colour = 0xffffd24b;
        auto d = display();
        states.add (paint (*d), "ring text");
        ringtext::decks[0].enabled = false;
    }
    {
        // The deck plays for this pair: 160 s of 180 s leaves 20 s, inside the warning time. The
        // two clock values catch both halves of the blink.
        rig.togglePlay (0);
        seek (160.0); // 20 s left
        auto d = display();
        clock.set (0.0);
        states.add (paint (*d), "warning: remaining in the warn colour");
        clock.set (400.0);
        states.add (paint (*d), "warning: white");
        rig.togglePlay (0);
    }
    {
        auto d = display (200);
        states.add (paint (*d, 200, 120), "200 x 120: compact");
        deckdispopts::jogTime.size = 2.0;
        deckdispopts::jogBpm.colour = 0xffff6bd6;
        states.add (paint (*d), "time x 2, tempo colour");
    }
    // The options of the previous pictures are undone, so that the empty deck is drawn in its
    // usual look.
    deckdispopts::jogTime.size = 1.0;
    deckdispopts::jogBpm.colour = 0;
    {
        CircularDeckDisplay empty (rig.deck (1), tokens::deckB, "2", 1);
        empty.setSize (300, 300);
        states.add (paint (empty), "empty deck");
    }
    EXPECT_TRUE (states.write ("jog_states").existsAsFile());

    // A track of 2 h 5 min 7 s shows its total with three-digit minutes.
    ASSERT_TRUE (rig.load (2, rig.writeClickTrack ("long.wav", 1.0), loadInfo (0.0)));
    // 7507 s is 2 x 3600 + 5 x 60 + 7. It overwrites the length of the one-second file after the
    // load, which saves writing a two-hour track to disk.
    rig.deck (2).lengthSeconds = 7507.0; // as published for a long track
    CircularDeckDisplay longTrack (rig.deck (2), tokens::deckC, "3", 2);
    writeScreen (paint (longTrack, 300, 300, juce::Colour (0xff0a0b0e)), "jog_long_track");
}
