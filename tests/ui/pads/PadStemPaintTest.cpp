/*
 * Checks how the pad and stem views lay out and paint: bounds at chosen sizes, single pixels of
 * rendered images, peaks per lane column, and presses in the lanes that must move the deck. Timers
 * are stopped and state is put straight into the pads, the view or the deck, so an image depends
 * on what the test set and not on when it was painted. A press shows in the deck's position after
 * a block has been pumped, while marker values written to the deck are painted with no block in
 * between. Some tests also write their images out as screens.
 */
#include "look/MixerOptions.h"
#include "look/Tokens.h"
#include "tests/support/TextRecorder.h"
#include "tests/ui/pads/StemsFixture.h"
#include "ui/pads/PadDeckView.h"

using namespace padtest;
using viewtest::pixel;

namespace
{
struct PadPaint : StemsRig
{
    /** A pad painted alone at 80 × 60. */
    juce::Image padImage (PadDeckView& v, int pad, bool content, bool lit = false)
    {
        // The flags are set straight on the pad, so no sample or cue is needed, and they stay set
        // after the call. A tick would derive them anew, so none may run before the painting.
        auto& p = *v.pads[(size_t) pad];
        p.hasContent = content;
        p.lit = lit;
        return viewtest::paint (p, 80, 60, juce::Colours::black);
    }
};
} // namespace

TEST_F (PadPaint, CaptionsNeedTheFullHeightAndANarrowViewLeavesThePadsNoWidth)
{
    PadDeckView v (rig.engine, 0, juce::Colours::orange);
    v.stopTimer();
    struct Case
    {
        int width, height;
        bool captions;
        int padWidth, columnWidth;
    };
    // Column: 30 % of the inner width clamped to 120..210; the pads share what is left.
    for (const auto& c : { Case { 600, 194, true, (596 - 178 - 8 - 15) / 4, 178 }, Case { 600, 193, false, (596 - 178 - 8 - 15) / 4, 178 },
                           Case { 1000, 300, true, (996 - 210 - 8 - 15) / 4, 210 }, Case { 123, 200, true, 0, 119 } })
    {
        // At 600 the inner width is 596 and 30 % of it, 178.8, is cut to 178, which leaves 395 / 4
        // = 98 px per pad. At 1000 the column stops at 210. At 123 the lower limit of 120 exceeds
        // the 119 px there are, so the column takes them all and the pads get 0.
        v.setSize (c.width, c.height);
        EXPECT_EQ (v.modeLabel.isVisible(), c.captions) << c.width << "x" << c.height;
        EXPECT_EQ (v.fxLabel.isVisible(), c.captions);
        EXPECT_EQ (v.pads[0]->getWidth(), c.padWidth) << c.width;
        EXPECT_EQ (v.modeBox.getWidth(), c.columnWidth) << c.width;
        EXPECT_EQ (v.pads[4]->getY(), v.pads[0]->getBottom() + 5);
    }
    // One pixel of height decides: at 194 the caption pushes the selector down to 17, at 193 it
    // starts at 2.
    v.setSize (600, 194);
    EXPECT_EQ (v.modeBox.getY(), 17);
    EXPECT_EQ (v.bankLetter.getY(), 58);
    v.setSize (600, 193);
    EXPECT_EQ (v.modeBox.getY(), 2);
    EXPECT_EQ (v.modeBox.getHeight(), 20);
}

TEST_F (PadPaint, OnlyPadsWithContentGlowAndColoursRepeatEveryEightPads)
{
    PadDeckView v (rig.engine, 0, juce::Colours::orange);
    v.stopTimer();
    v.setSize (600, 260);
    const juce::Colour background = juce::Colours::black;
    // (1, 30) lies in the pad but outside its tile (inset by 1.5): only the glow reaches it.
    EXPECT_EQ (pixel (padImage (v, 0, false), 0, 30), background);
    // Being lit brings no glow by itself; the pad must hold something, and then the light makes
    // its glow brighter.
    EXPECT_EQ (pixel (padImage (v, 0, false, true), 0, 30), background);
    EXPECT_NE (pixel (padImage (v, 0, true), 0, 30), background);
    EXPECT_GT (pixel (padImage (v, 0, true, true), 0, 30).getBrightness(), pixel (padImage (v, 0, true), 0, 30).getBrightness());

    // Below the label and the number: the body colour of the pad's entry.
    for (int i = 0; i < 8; ++i)
    {
        // Pads i and i + 8 share a colour entry while neighbours differ; the modulo also compares
        // pad 7 with pad 0.
        EXPECT_EQ (pixel (padImage (v, i, true), 40, 52), pixel (padImage (v, i + 8, true), 40, 52)) << i;
        EXPECT_NE (pixel (padImage (v, i, true), 40, 52), pixel (padImage (v, (i + 1) % 8, true), 40, 52)) << i;
    }
}

TEST_F (PadPaint, PadSizeScalesTheTileWithinItsClamp)
{
    PadDeckView v (rig.engine, 0, juce::Colours::orange);
    v.stopTimer();
    v.setSize (600, 260);
    struct Case
    {
        double size, sameAs;
    };
    // Sizes are clamped to 0.5..1.2, so 0.2 paints as 0.5 and 3.0 as 1.2; a deviation as small as
    // 1.0005 paints as 1.0.
    for (const auto& c : { Case { 0.2, 0.5 }, Case { 3.0, 1.2 }, Case { 1.0005, 1.0 } })
    {
        padstemsopts::padSize = c.size;
        const auto a = padImage (v, 3, false);
        padstemsopts::padSize = c.sameAs;
        EXPECT_TRUE (viewtest::sameImage (a, padImage (v, 3, false))) << c.size;
    }
    padstemsopts::padSize = 0.5;
    // Half size: the tile spans 20..60 of 80; the glow still fills the whole pad.
    EXPECT_EQ (pixel (padImage (v, 3, false), 12, 30), juce::Colours::black);
    EXPECT_NE (pixel (padImage (v, 3, true), 12, 30), juce::Colours::black);
    // Put back to full size, since the option outlives this test and would shrink the pads of
    // later ones.
    padstemsopts::padSize = 1.0;
}

TEST_F (PadPaint, Screenshots)
{
    ASSERT_TRUE (rig.load (0, rig.writeClickTrack ("track.wav", 8.0)));
    PadDeckView v (rig.engine, 0, juce::Colour (0xffff8a3d));
    v.stopTimer();
    v.setSize (640, 260);
    for (int cue : { 0, 2, 5 })
    {
        v.triggerPad (cue, true);
        rig.pumpSeconds (0.3);
        v.triggerPad (cue, false);
    }
    rig.pumpBlocks (1);
    v.refreshPads();
    v.pads[2]->lit = true;
    viewtest::writeScreen (viewtest::paint (v, tokens::backgroundPrimary), "pads-hotcue");

    v.modeBox.setSelectedId (2, juce::sendNotificationSync);
    ASSERT_TRUE (click (v.packButton));
    v.fxBox.setSelectedId (2, juce::sendNotificationSync);
    v.refreshPads();
    v.pads[4]->lit = true;
    const auto kit = viewtest::paint (v, tokens::backgroundPrimary);
    EXPECT_EQ (v.padLabel (4), "Clap");
    viewtest::writeScreen (kit, "pads-sampler-kit");
    viewtest::writeScreen (viewtest::paint (v, 640, 193, tokens::backgroundPrimary), "pads-compact");
}

//==============================================================================
namespace
{
// Adds nothing to the rig; a type of its own gives the stem tests their own suite name.
struct StemPaint : StemsRig
{
};
} // namespace

TEST_F (StemPaint, TheSideColumnAndTheRows)
{
    StemDeckView v (rig.engine, 0, juce::Colours::orange);
    v.stopTimer();
    struct Case
    {
        int width, side;
    };
    // The side column is a quarter of the width inside the 6 px margins, held to 120..220: 700
    // gives 688 / 4 = 172, 1000 gives 247 and is cut to 220, 492 gives just 120 and 491 is raised
    // to it.
    for (const auto& c : { Case { 491, 120 }, Case { 492, 120 }, Case { 1000, 220 }, Case { 700, 172 } })
    {
        v.setSize (c.width, 260);
        EXPECT_EQ (v.modeBox.getWidth(), c.side) << c.width;
        EXPECT_EQ (v.modeBox.getRight(), c.width - 6);
        // Where there is room, the lane ends 8 + 34 + 6 + 94 + 4 + 42 (+ 2) before the rows
        // area's right edge; in a narrow view the right-hand pieces take its place.
        if (c.width >= 700)
            EXPECT_EQ (v.getLaneAreas()[0].getRight(), c.width - 6 - c.side - 6 - 190) << c.width;
        else
            EXPECT_EQ (v.getLaneAreas()[0].getWidth(), 0) << c.width;
        // The lane starts at 199 at each width tested. At 700 it ends at 326, but at 492 it would
        // have to end at 170, before its start, so its width is 0.
        EXPECT_EQ (v.getLaneAreas()[0].getX(), 6 + 116 + 4 + 30 + 3 + 30 + 8 + 2);
    }
    EXPECT_EQ (v.getIconAreas()[1], juce::Rectangle<int> (10, 6 + 62 + 3 + 4, 18, 56 - 8));
    EXPECT_EQ (v.computeButton.getBottom(), 260 - 6 - 14 - 1);
}

TEST_F (StemPaint, PeaksCoverTheirShareOfBothChannels)
{
    loadSilentTrack (1.0);
    StemDeckView v (rig.engine, 0, juce::Colours::orange);
    v.stopTimer();
    v.setSize (800, 260);
    const int width = v.getLaneAreas()[2].getWidth();
    const int n = 48000;
    // Eight channels are four stereo stems: stem i owns channels 2i and 2i + 1, so channel 5 is
    // the right side of stem 2 and channel 2 the left side of stem 1.
    auto stems = std::make_shared<juce::AudioBuffer<float>> (8, n);
    stems->clear();
    const int spike = 30000;
    stems->setSample (5, spike, -0.7f); // BASS, right channel
    stems->setSample (2, n - 1, 3.0f);  // DRUMS, last sample, above full scale
    v.onStemsReady (stems, true);

    const auto& bass = v.getPeaks()[2];
    ASSERT_EQ ((int) bass.size(), width);
    // The column that holds the spike, by integer division: with a lane 202 px wide, 30000 * 202 /
    // 48000 = 126.25 gives column 126.
    const int column = (int) ((long long) spike * width / n);
    // The other columns must be exactly 0, so a peak may not spill into its neighbours; the sign
    // of the sample is dropped.
    for (int k = 0; k < width; ++k)
        EXPECT_EQ (bass[(size_t) k], k == column ? 0.7f : 0.0f) << k;
    // The last sample belongs to the last column, and 3.0 is limited to 1.0.
    EXPECT_EQ (v.getPeaks()[1].back(), 1.0f);
    EXPECT_EQ (v.getPeaks()[0], std::vector<float> ((size_t) width, 0.0f));

    // Against a plain scan of every column, on noise, at widths that cut blocks anywhere.
    juce::Random random (7);
    for (int ch = 0; ch < 8; ++ch)
        for (int s = 0; s < n; ++s)
            stems->setSample (ch, s, random.nextFloat() * 2.0f - 1.0f);
    auto noisy = std::make_shared<juce::AudioBuffer<float>> (*stems);
    v.onStemsReady (noisy, true);
    for (int w : { 800, 613, 1500, 333 })
    {
        // Resizing alone must rebuild the peaks: the view keeps the stems and is not handed them
        // again.
        v.setSize (w, 260);
        const int lane = v.getLaneAreas()[3].getWidth();
        for (int k = 0; k < lane; ++k)
        {
            // Column k covers the samples from k / lane to (k + 1) / lane of the buffer, both ends
            // cut to whole samples, so one column ends where the next begins. With 62 columns,
            // 48000 / 62 = 774.19: column 0 takes samples 0 to 773 and column 1 starts at 774.
            const auto first = (long long) ((double) k / lane * n), end = (long long) ((double) (k + 1) / lane * n);
            float m = 0.0f;
            for (auto s = first; s < end && s < n; ++s)
                m = std::max ({ m, std::abs (noisy->getSample (6, (int) s)), std::abs (noisy->getSample (7, (int) s)) });
            ASSERT_EQ (v.getPeaks()[3][(size_t) k], std::min (1.0f, m)) << w << "/" << k;
        }
    }

    // Stems without samples keep the peaks there are.
    const auto before = v.getPeaks();
    v.onStemsReady (std::make_shared<juce::AudioBuffer<float>> (8, 0), true);
    EXPECT_EQ (v.getPeaks(), before);
}

TEST_F (StemPaint, TheLanesAndTheGapsBetweenThemFormOneScrubZone)
{
    StemDeckView v (rig.engine, 0, juce::Colours::orange);
    v.stopTimer();
    v.setSize (900, 260);
    const auto lane0 = v.getLaneAreas()[0], lane3 = v.getLaneAreas()[3];
    const int X = lane0.getX(), W = lane0.getWidth();

    // Rewinds, presses and reads back. The deck takes up a seek in an audio block, so one block
    // runs after the rewind and another after the press; without the first, the two requests would
    // meet in the same block.
    auto seekAt = [&] (int x, int y)
    {
        deck().seekToProportion (0.0);
        rig.pumpBlocks (1);
        viewtest::press (v, { (float) x, (float) y });
        rig.pumpBlocks (1);
        return deck().positionSeconds.load();
    };
    EXPECT_EQ (seekAt (X + W / 2, lane0.getCentreY()), 0.0); // no track: nothing

    loadSilentTrack (10.0);
    struct Case
    {
        const char* where;
        int x, y;
        double seconds; // -1: no seek
    };
    const int gapY = v.getLaneAreas()[1].getBottom() + 1;
    // The expected times use the pixel that is pressed, cut by the same integer division: with W =
    // 279 a quarter is 69 px, or 10 * 69 / 279 = 2.47 s. The right and bottom edges count as
    // inside the zone, unlike in the contains of a JUCE rectangle.
    for (const auto& c : { Case { "middle of lane 0", X + W / 2, lane0.getCentreY(), 10.0 * (W / 2) / W },
                           Case { "left edge", X, lane0.getY(), 0.0 },
                           Case { "right edge", X + W, lane3.getBottom(), 10.0 },
                           Case { "gap between lanes 1 and 2", X + W / 4, gapY, 10.0 * (W / 4) / W },
                           Case { "one pixel left of lane 0", X - 1, lane0.getCentreY(), -1.0 },
                           Case { "below lane 3", X + W / 2, lane3.getBottom() + 1, -1.0 } })
    {
        // Starting from 5 s makes a press without effect recognisable: the position stays at 5.0.
        deck().seekToProportion (0.5);
        rig.pumpBlocks (1);
        viewtest::press (v, { (float) c.x, (float) c.y });
        rig.pumpBlocks (1);
        // A pixel is worth 10 / 279 = 0.036 s, so the tolerance of 0.02 s tells one from the next.
        EXPECT_NEAR (deck().positionSeconds.load(), c.seconds < 0.0 ? 5.0 : c.seconds, 0.02) << c.where;
    }
}

TEST_F (StemPaint, MarkersSpanAllLanesAndALoopPastTheEndStopsAtTheEdge)
{
    loadSilentTrack (10.0);
    StemDeckView v (rig.engine, 0, juce::Colours::orange);
    v.stopTimer();
    v.setSize (900, 260);
    const auto lane0 = v.getLaneAreas()[0];
    const int X = lane0.getX(), W = lane0.getWidth(), y = v.getLaneAreas()[1].getBottom() + 1; // between lanes
    const auto plain = viewtest::paint (v);

    deck().loopInSeconds = 5.0;
    // The end lies at four times the track's length and would fall at X + 4 W; the marking must
    // stop at X + W.
    deck().loopOutSeconds = 40.0;
    deck().loopActive = true;
    const auto looped = viewtest::paint (v);
    // A quarter of the lane is 2.5 s, before the loop starts at 5 s; three quarters are 7.5 s,
    // inside it.
    EXPECT_EQ (pixel (looped, X + W / 4, y), pixel (plain, X + W / 4, y));
    EXPECT_NE (pixel (looped, X + 3 * W / 4, y), pixel (plain, X + 3 * W / 4, y));
    EXPECT_NE (pixel (looped, X + W - 1, y), pixel (plain, X + W - 1, y));
    EXPECT_EQ (pixel (looped, X + W + 3, y), pixel (plain, X + W + 3, y));

    // A negative start means no loop, even while loopActive is still true.
    deck().loopInSeconds = -1.0;
    EXPECT_TRUE (viewtest::sameImage (viewtest::paint (v), plain));
}

TEST_F (StemPaint, Screenshots)
{
    loadSilentTrack (12.0);
    // As long as the track, so the waveform and the markers share one time scale.
    auto stems = std::make_shared<juce::AudioBuffer<float>> (8, deck().getLoadedTrack()->buffer.getNumSamples());
    const double rate = rig.device->getCurrentSampleRate();
    for (int ch = 0; ch < 8; ++ch)
        for (int s = 0; s < stems->getNumSamples(); ++s)
        {
            const double t = s / rate, beat = std::fmod (t, 0.5);
            // One envelope per stem over the time in seconds, picked by ch / 2, so both channels
            // of a stem get the same signal. The second falls from 1 at each half-second beat to
            // exp (-1.8) = 0.17 after 0.1 s.
            const double shapes[4] { 0.6 * std::abs (std::sin (t * 1.3)) * (std::fmod (t, 2.0) < 1.4 ? 1.0 : 0.1),
                                     std::exp (-beat * 18.0), 0.5 + 0.3 * std::sin (t * 0.7), 0.4 * (1.0 + std::sin (t * 2.1)) / 2.0 };
            stems->setSample (ch, s, (float) (shapes[ch / 2] * std::sin (s * 0.05)));
        }

    StemDeckView v (rig.engine, 0, juce::Colour (0xffff8a3d));
    v.stopTimer();
    v.setSize (900, 260);
    v.setActive (true);
    v.onStemsReady (stems, true);
    deck().seekToProportion (0.4);
    rig.pumpBlocks (1);
    // Markers as the deck publishes them (no block runs after this).
    deck().loopInSeconds = 6.0;
    deck().loopOutSeconds = 8.0;
    deck().loopActive = true;
    deck().cueSeconds = 1.0;
    // 0.0 is a set cue at the very start of the track; a negative time would mean none.
    deck().hotcueSeconds[0] = 0.0;
    deck().hotcueSeconds[2] = 4.0;
    deck().hotcueSeconds[6] = 10.5;
    v.rows[1].soloButton.setToggleState (true, juce::dontSendNotification);
    v.rows[3].muteButton.setToggleState (true, juce::dontSendNotification);
    viewtest::writeScreen (viewtest::paint (v, tokens::backgroundPrimary), "stems-ready");

    // A real separation of another deck's track, stopped once it has reported progress.
    StemDeckView computing (rig.engine, 1, juce::Colour (0xff35c8d6));
    computing.stopTimer();
    computing.setSize (900, 260);
    ASSERT_TRUE (rig.load (1, rig.writeClickTrack ("other.wav", 6.0)));
    computing.computeStems();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return computing.getProgress() > 0.05f; }, 60000));
    // The order matters: cancel, wait for the jobs to end, then read. Until the worker has
    // stopped, the progress could still move between the reading and the painting.
    stemEngine().cancelDeck (1);
    waitForStemJobs();
    ASSERT_EQ (computing.getState(), 1);
    const float progress = computing.getProgress();
    ASSERT_LT (progress, 1.0f);
    EXPECT_TRUE (computing.statusLabel.getText().startsWith (juce::String::fromUTF8 ("Berechne Stems… ")));
    const auto image = viewtest::paint (computing, tokens::backgroundPrimary);
    viewtest::writeScreen (image, "stems-computing");
    // The bar fills the button's width times the progress in the opaque deck colour, under the
    // button's own translucent face: left of the fill is brighter than right of it.
    const auto button = computing.computeButton.getBounds();
    const int fillEnd = button.getX() + (int) (button.getWidth() * progress);
    const int y = button.getBottom() - 3;
    // When the fill ends within a few pixels of either side, the two samples would come too close
    // to the button's edge, so the comparison is skipped.
    if (fillEnd - 3 > button.getX() + 4 && fillEnd + 3 < button.getRight() - 4)
    {
        EXPECT_GT (pixel (image, fillEnd - 3, y).getBrightness(), pixel (image, fillEnd + 3, y).getBrightness() + 0.05f);
    }

    StemDeckView monitor (rig.engine, 0, juce::Colour (0xffff8a3d));
    monitor.stopTimer();
    monitor.setSize (900, 260);
    monitor.monitorMode = true;
    monitor.setActive (true);
    monitor.onStemsReady (stems, true);
    deck().stemGain[0] = 0.3f;
    deck().stemGain[2] = 0.75f;
    // The gains are set on the deck, and this tick lets the view take them up before it is
    // painted.
    monitor.tick();
    viewtest::writeScreen (viewtest::paint (monitor, tokens::backgroundPrimary), "stems-monitor");
    waitForStemJobs();
}

// A short view (four decks on a laptop screen) keeps sixteen pads of at least 20 px with
// their number and name whole inside the tile, and every control of its column at its
// size, none over another.
TEST_F (PadPaint, AShortViewKeepsPadsAndColumnWhole)
{
    PadDeckView v (rig.engine, 0, juce::Colours::orange);
    v.stopTimer();
    v.refreshPads();
    for (const auto& size : { juce::Point<int> (503, 71), juce::Point<int> (526, 99), juce::Point<int> (600, 125) })
    {
        v.setSize (size.x, size.y);
        const auto where = juce::String (size.x) + " x " + juce::String (size.y);
        std::vector<juce::Component*> placed;
        for (auto& pad : v.pads)
        {
            EXPECT_GE (pad->getHeight(), 20) << where;
            EXPECT_GE (pad->getWidth(), 20) << where;
            placed.push_back (pad.get());
        }
        for (juce::Component* c : std::initializer_list<juce::Component*> { &v.modeBox, &v.fxBox, &v.bankDownButton, &v.bankUpButton,
                                                                             &v.packButton, &v.volumeKnob.knob, &v.resoKnob.knob })
        {
            EXPECT_TRUE (c->isVisible()) << where;
            EXPECT_GE (c->getHeight(), 18) << where;
            placed.push_back (c);
        }
        // Compares each pair once, 253 pairs for the 23 components. Rectangles that merely touch
        // do not intersect, so neighbours may share an edge.
        for (size_t i = 0; i < placed.size(); ++i)
        {
            EXPECT_TRUE (v.getLocalBounds().contains (placed[i]->getBounds())) << where << " " << placed[i]->getBounds().toString();
            for (size_t j = i + 1; j < placed.size(); ++j)
                EXPECT_FALSE (placed[i]->getBounds().intersects (placed[j]->getBounds()))
                    << where << ": " << placed[i]->getBounds().toString() << " over " << placed[j]->getBounds().toString();
        }

        // Pad 1's number and name, inside its tile.
        auto& pad = *v.pads[0];
        ASSERT_TRUE (v.padLabel (0).isNotEmpty());
        juce::Image image (juce::Image::ARGB, pad.getWidth(), pad.getHeight(), true, juce::SoftwareImageType());
        viewtest::TextRecorder recorder (image);
        {
            juce::Graphics g (recorder);
            pad.paint (g);
        }
        for (const auto& text : { juce::String ("1"), v.padLabel (0) })
        {
            // A squeezed name's space may be narrower than the recorder takes for one.
            const auto texts = recorder.texts();
            const auto found = std::find_if (texts.begin(), texts.end(), [&] (const viewtest::DrawnText& t) {
                return t.text.removeCharacters (" ") == text.removeCharacters (" ");
            });
            // Null when the text was not drawn, so that the failure below can list the texts that
            // were.
            const auto* run = found != texts.end() ? &*found : nullptr;
            ASSERT_NE (run, nullptr) << where << ": " << text << " in " << viewtest::describe (recorder.texts());
            EXPECT_TRUE (image.getBounds().toFloat().reduced (1.0f).contains (run->area)) << where << ": " << text << " at " << run->area.toString();
        }
        viewtest::writeScreen (viewtest::paint (v, juce::Colours::black), "pad-view-" + juce::String (size.x) + "x" + juce::String (size.y));
    }
}

// A short pad view's knobs are big enough to show their value and their names stand apart,
// whole (the labels ran together as "VOLUMEPITCH" over 7 px dots); a dragged knob shows its
// value where its name is, and the name again once let go.
TEST_F (PadPaint, KnobsShowTheirValueAndTheirNamesApartInEveryView)
{
    PadDeckView v (rig.engine, 0, juce::Colours::orange);
    v.stopTimer();
    v.modeBox.setSelectedId (2, juce::sendNotificationSync); // SAMPLER: the knobs are live
    int checked = 0;
    for (const auto& size : { juce::Point<int> (503, 71), juce::Point<int> (526, 99), juce::Point<int> (600, 125), juce::Point<int> (700, 300) })
    {
        v.setSize (size.x, size.y);
        const auto where = juce::String (size.x) + " x " + juce::String (size.y);
        // From left to right, as each name is measured against the one before it.
        PadDeckView::KnobRow* rows[] = { &v.volumeKnob, &v.pitchKnob, &v.panKnob, &v.filterKnob, &v.resoKnob };
        for (int k = 0; k < 5; ++k)
        {
            auto& r = *rows[k];
            EXPECT_GE (std::min (r.knob.getWidth(), r.knob.getHeight()), 26) << where << ": " << r.label.getText();
            // A label squeezes its text down to its minimum horizontal scale before it cuts it, so
            // this narrowest width is what must fit: a name 50 px wide at a scale of 0.8 would
            // need 40 px.
            const float needed = r.label.getFont().getStringWidthFloat (r.label.getText()) * r.label.getMinimumHorizontalScale();
            EXPECT_LE (needed, (float) r.label.getWidth()) << where << ": " << r.label.getText() << " is cut";
            if (k > 0)
            {
                EXPECT_GE (r.label.getX() - rows[k - 1]->label.getRight(), 2) << where << ": " << rows[k - 1]->label.getText() << r.label.getText();
            }
            ++checked;
        }
    }
    // Four sizes by five knobs; guards against loops that check nothing.
    EXPECT_EQ (checked, 20);

    auto& knob = v.volumeKnob.knob;
    const juce::Point<float> centre ((float) knob.getWidth() / 2.0f, (float) knob.getHeight() / 2.0f);
    // Pressing without moving already swaps the name for the value; 85% is the 0.85 the volume
    // starts with.
    viewtest::press (knob, centre);
    EXPECT_EQ (v.volumeKnob.label.getText(), "85%");
    viewtest::drag (knob, centre, centre.translated (0.0f, -40.0f));
    EXPECT_GT (knob.getValue(), 0.85);
    EXPECT_EQ (v.volumeKnob.label.getText(), juce::String (juce::roundToInt (knob.getValue() * 100.0)) + "%");
    viewtest::release (knob, centre, centre.translated (0.0f, -40.0f));
    EXPECT_EQ (v.volumeKnob.label.getText(), "VOLUME");

    v.panKnob.knob.setValue (-0.4, juce::sendNotificationSync);
    EXPECT_EQ (v.panKnob.knob.getTextFromValue (v.panKnob.knob.getValue()), "L40");
    // This formats 3.5 without moving the knob; a positive pitch carries its sign.
    EXPECT_EQ (v.pitchKnob.knob.getTextFromValue (3.5), "+3.5");
}

// The stems of a short deck seek from each lane on its own where the lanes stand side by side,
// and from all four as one where they stand one above the other; hot-cue marks keep to the
// lanes and leave the controls between them alone.
TEST_F (StemPaint, TheShortFormsSeekAndMarkEachLane)
{
    loadSilentTrack (10.0);
    StemDeckView v (rig.engine, 0, juce::Colours::orange);
    v.stopTimer();
    const auto seekAt = [&] (juce::Point<int> at) {
        deck().seekToProportion (0.5);
        rig.pumpBlocks (1);
        viewtest::press (v, at.toFloat());
        rig.pumpBlocks (1);
        return deck().positionSeconds.load();
    };

    struct Case
    {
        int width, height;
        bool sideBySide;
    };
    for (const auto& c : { Case { 457, 99, true }, Case { 433, 146, false } })
    {
        const auto where = juce::String (c.width) + " x " + juce::String (c.height);
        v.setSize (c.width, c.height);
        // A strip 20 px high along the bottom, from x = 130 to the right edge: (130, 79, 327, 20)
        // in the first case. It is worked out from the view's size and so is set again for each
        // case.
        v.setSharedPlace ({ 130, c.height - 20, c.width - 130, 20 }, 1);
        const auto& lanes = v.getLaneAreas();
        for (const auto& lane : lanes)
            ASSERT_FALSE (lane.isEmpty()) << where;
        EXPECT_EQ (lanes[3].getY() == lanes[0].getY(), c.sideBySide) << where;
        EXPECT_TRUE (v.modeBox.isVisible() && v.computeButton.isVisible()) << where;
        EXPECT_FALSE (v.masterSlider.isVisible()) << where;
        EXPECT_LE (v.computeButton.getBottom(), c.height) << where;
        EXPECT_GE (v.computeButton.getY(), lanes[3].getBottom()) << where;

        // A quarter into lane 2 seeks to a quarter of the track.
        const auto lane2 = lanes[2];
        EXPECT_NEAR (seekAt ({ lane2.getX() + lane2.getWidth() / 4, lane2.getCentreY() }), 10.0 * (lane2.getWidth() / 4) / lane2.getWidth(), 0.02) << where;
        // Between lanes 1 and 2: one zone where they stand one above the other, nothing beside.
        const juce::Point<int> between = c.sideBySide ? juce::Point<int> ((lanes[1].getRight() + lanes[2].getX()) / 2, lane2.getCentreY())
                                                      : juce::Point<int> (lane2.getX() + lane2.getWidth() / 4, lanes[1].getBottom() + 1);
        // Side by side, the point halfway between lanes 1 and 2 hits nothing and the deck stays at
        // 5.0; stacked, it lies in the zone and seeks to a quarter.
        EXPECT_NEAR (seekAt (between), c.sideBySide ? 5.0 : 10.0 * (lane2.getWidth() / 4) / lane2.getWidth(), 0.02) << where;

        // The main cue at the middle: a mark on every lane, over the gap between stacked lanes,
        // and none over the controls above a lane that stands beside the others.
        const auto plain = viewtest::paint (v);
        // Written straight to the deck with no block between this and the painting; a cue at 5 s
        // of 10 falls on the middle of a lane. It is cleared again with -1 for the next case.
        deck().cueSeconds = 5.0;
        const auto marked = viewtest::paint (v);
        deck().cueSeconds = -1.0;
        int marks = 0;
        for (const auto& lane : lanes)
        {
            const int x = lane.getX() + lane.getWidth() / 2;
            EXPECT_NE (pixel (marked, x, lane.getY() + 1), pixel (plain, x, lane.getY() + 1)) << where;
            ++marks;
        }
        EXPECT_EQ (marks, 4);
        const int x1 = lanes[1].getX() + lanes[1].getWidth() / 2;
        if (c.sideBySide)
        {
            // Controls lie just above the lane in this form, and the mark must not reach them.
            EXPECT_EQ (pixel (marked, x1, lanes[1].getY() - 3), pixel (plain, x1, lanes[1].getY() - 3)) << where;
        }
        else
        {
            EXPECT_NE (pixel (marked, x1, lanes[1].getBottom() + 1), pixel (plain, x1, lanes[1].getBottom() + 1)) << where;
        }
    }
}
