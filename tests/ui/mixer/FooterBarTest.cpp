/*
 * Checks the footer's polling, painting and text rules by feeding it values through its provider
 * callbacks. The fixture stops the footer's timer, so a changed value reaches the screen when a
 * test calls the timer callback itself. What was drawn is judged in two ways: by counting pixels
 * near a theme colour inside a rectangle, or by recording the texts and their areas. Most of the
 * work data is made up, but one test connects a real analysis engine and another closes and
 * reopens the audio device.
 */
#include "ui/mixer/FooterBar.h"

#include "analysis/AnalysisEngine.h"
#include "audio/AudioEngine.h"
#include "look/Tokens.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestAudioDevice.h"
#include "tests/support/TextRecorder.h"
#include "tests/support/ViewRig.h"

#include <gtest/gtest.h>

using namespace viewtest;

namespace
{
// The providers read these fields through the captured fixture, so a test assigns a field and then
// polls. The footer is declared after the rig and so is destroyed first, while the engine it was
// built on still exists.
struct FooterTest : ::testing::Test
{
    ViewRig rig;
    int count = 0;
    double seconds = 0.0;
    juce::String source;
    FooterBar::AnalysisUiProgress analysis, stems;
    std::unique_ptr<FooterBar> footer;

    FooterTest()
    {
        footer = std::make_unique<FooterBar> (rig.engine);
        // With the timer running, a tick during a message pump could pick up a change before the
        // test's own poll, which would then find nothing new and report no repaint.
        footer->stopTimer();
        footer->trackCountProvider = [this] { return count; };
        footer->totalSecondsProvider = [this] { return seconds; };
        footer->sourceNameProvider = [this] { return source; };
        footer->analysisProgressProvider = [this] { return analysis; };
        footer->stemProgressProvider = [this] { return stems; };
        footer->setSize (1200, 24);
    }

    /** One poll; true when it repainted. */
    bool poll()
    {
        const int before = footer->getRepaintCount();
        footer->timerCallback();
        return footer->getRepaintCount() != before;
    }
};

bool isAccent (juce::Colour c) { return near (c, tokens::accentPrimary, 10); }
} // namespace

TEST_F (FooterTest, RepaintsOnlyWhenAFieldChanged)
{
    EXPECT_EQ (footer->getRepaintCount(), 1); // the constructor's poll saw the open device
    EXPECT_FALSE (poll());

    struct Step { std::function<void()> change; bool repaints; };
    // The steps build on each other, each compared with the state the previous one left. Seconds
    // count only as whole ones, cut off and not rounded: 0.5 still shows 0, 1.0 shows 1, 1.5 still
    // shows 1, and 0.49 falls back to 0 and repaints.
    const Step steps[] {
        { [&] { seconds = 0.5; }, false }, { [&] { seconds = 1.0; }, true }, { [&] { seconds = 1.5; }, false },
        { [&] { seconds = 0.49; }, true }, { [&] { count = 3; }, true },   { [&] { source = "Crate"; }, true },
        { [&] { analysis = { 4, 1, "a.wav" }; }, true }, { [&] { analysis.text = "b.wav"; }, true },
        { [&] { stems = { 2, 0, {} }; }, true },         { [&] { stems.done = 1; }, true },
        { [] {}, false },
    };
    for (size_t i = 0; i < std::size (steps); ++i)
    {
        steps[i].change();
        EXPECT_EQ (poll(), steps[i].repaints) << i;
    }
}

TEST_F (FooterTest, DeviceStateFollowsTheDeviceWithinOnePoll)
{
    // Both counters look at the leftmost 200 px, where the device state is written, and differ
    // only in the colour they seek. A working device gives text in the ready colour, a missing one
    // gives it in the danger colour.
    auto leftText = [&] {
        return countPixels (paint (*footer), { 0, 0, 200, 24 }, [] (juce::Colour c) { return near (c, tokens::statusReady, 40); });
    };
    auto dangerText = [&] {
        return countPixels (paint (*footer), { 0, 0, 200, 24 }, [] (juce::Colour c) { return near (c, tokens::accentDanger, 40); });
    };
    EXPECT_GT (leftText(), 20);
    writeScreen (paint (*footer), "footer-idle");

    rig.engine.deviceManager.closeAudioDevice();
    EXPECT_TRUE (poll());
    EXPECT_EQ (leftText(), 0);
    EXPECT_GT (dangerText(), 20);
    writeScreen (paint (*footer), "footer-no-device");

    rig.engine.deviceManager.restartLastAudioDevice();
    // The reopened device must exist before the poll, or the last two checks would fail for a
    // reason that has nothing to do with the footer.
    ASSERT_NE (rig.engine.deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (poll());
    EXPECT_GT (leftText(), 20);
}

TEST (FooterFormat, DurationsAndSlots)
{
    // 3725.9 is 1 h, 2 min and 5 s with the fraction dropped, and 59.99 likewise stays below the
    // minute. Hours run on past a day, so 90000 gives 25, and a negative length reads as zero.
    const std::pair<double, const char*> durations[] { { 3725.9, "1:02:05" }, { 90000.0, "25:00:00" }, { 0.0, "0:00:00" },
                                                        { 59.99, "0:00:59" }, { -3.0, "0:00:00" } };
    for (auto [s, text] : durations)
        EXPECT_EQ (FooterBar::formatDuration (s), text) << s;

    // The analysis slot is 330 px wide and ends 140 px before the right edge: 600 - 140 - 330 =
    // 130. The stem slot takes what is left of it less a gap of 12, so 118 here and nothing at
    // width 400.
    EXPECT_EQ (FooterBar::analysisSlot (600, 24), juce::Rectangle<int> (130, 0, 330, 24));
    EXPECT_EQ (FooterBar::stemsSlot (600, 24), juce::Rectangle<int> (0, 0, 118, 24));
    EXPECT_EQ (FooterBar::stemsSlot (400, 24), juce::Rectangle<int> (0, 0, 0, 24));
    EXPECT_EQ (FooterBar::analysisSlot (1200, 24), juce::Rectangle<int> (730, 0, 330, 24));
    EXPECT_EQ (FooterBar::stemsSlot (1200, 24).getRight(), FooterBar::analysisSlot (1200, 24).getX() - 12);
}

TEST_F (FooterTest, PillsShowWhileWorkRunsAndTextsFollowTheCount)
{
    auto accentIn = [&] (juce::Rectangle<int> r) { return countPixels (paint (*footer), r, isAccent); };
    // Only the first 110 px of the slot are counted, the width that stands for a full progress
    // bar.
    const auto analysisBar = FooterBar::analysisSlot (1200, 24).withWidth (110);

    struct Case { FooterBar::AnalysisUiProgress p; int minAccent, maxAccent; };
    // 3 of 10 fills 33 of the 110 px. The bounds allow a bar 10 to 14 px high and one extra
    // column. Across the cases a pill shows while done is below total: -1 of 0 counts as running,
    // 5 of 5 and 0 of 0 do not.
    const Case cases[] { { { 10, 3, "a.flac" }, 33 * 10, 34 * 14 }, // 33 px done
                         { { 0, -1, {} }, 8, 3 * 14 },           // a provider error still shows 3 px
                         { { 5, 5, {} }, 0, 0 },                      // done: no pill
                         { { 0, 0, {} }, 0, 0 } };
    for (const auto& c : cases)
    {
        analysis = c.p;
        poll();
        const int n = accentIn (analysisBar);
        EXPECT_GE (n, c.minAccent) << c.p.total << " " << c.p.done;
        EXPECT_LE (n, c.maxAccent) << c.p.total << " " << c.p.done;
    }

    // At width 400 the stem slot is empty but a running batch still shows its 3 px at x 0.
    footer->setSize (400, 24);
    stems = { 4, 0, "mix.wav" };
    poll();
    EXPECT_GT (accentIn ({ 0, 0, 3, 24 }), 0);
    EXPECT_EQ (accentIn ({ 3, 0, 40, 24 }), 0);

    footer->setSize (1200, 24);
    analysis = { 10, 3, "a.flac" };
    stems = { 4, 1, "mix.wav" };
    count = 1;
    seconds = 3725.9;
    source = "Alle Tracks";
    poll();
    writeScreen (paint (*footer), "footer-pills-one-track");
    count = 1234;
    poll();
    writeScreen (paint (*footer), "footer-pills");

    // Zero tracks: neither the line nor the count.
    analysis = stems = {};
    count = 0;
    poll();
    // The seconds and the source name are still set from above, so it is the zero count that hides
    // the line. Any pixel more than slightly off the background colour, from x 200 to the right
    // edge, would fail this.
    EXPECT_EQ (countPixels (paint (*footer), { 200, 2, 1000, 20 },
                            [] (juce::Colour c) { return ! near (c, tokens::footerBackground, 8); }),
               0);
}

// While stems are made or tracks analysed, the centred line, a notice and the pills' texts
// each keep a room of their own: the line centred over the whole footer ran into the pill.
TEST_F (FooterTest, TheLineAndThePillsNeverDrawOverEachOther)
{
    struct Case { int width; bool stems, analysis; const char* notice; const char* failure; };
    const Case cases[] { { 1200, true, true, nullptr, nullptr },  { 1200, true, false, nullptr, nullptr },
                         { 1200, false, true, nullptr, nullptr }, { 1200, true, true, "Aufnahme gespeichert: /music/Kavro 1.flac", nullptr },
                         { 1600, true, false, nullptr, "Disk full: change not saved." } };
    count = 1234;
    seconds = 3725.9;
    source = "Alle Tracks";
    for (const auto& c : cases)
    {
        // A new footer for each case keeps a notice from an earlier case out of the next one. It
        // needs its own stopped timer and its own providers, as the fixture set up only the first.
        footer = std::make_unique<FooterBar> (rig.engine);
        footer->stopTimer();
        footer->trackCountProvider = [this] { return count; };
        footer->totalSecondsProvider = [this] { return seconds; };
        footer->sourceNameProvider = [this] { return source; };
        footer->setSize (c.width, 24);
        footer->analysisProgressProvider = [&c] { return c.analysis ? FooterBar::AnalysisUiProgress { 10, 3, "a.flac" } : FooterBar::AnalysisUiProgress {}; };
        footer->stemProgressProvider = [&c] { return c.stems ? FooterBar::AnalysisUiProgress { 4, 1, "mix.wav" } : FooterBar::AnalysisUiProgress {}; };
        // The two kinds of notice take different places: this one stands beside the device state,
        // while the one set below replaces the total time in the centred line.
        if (c.notice != nullptr)
            footer->showNotice (c.notice);
        if (c.failure != nullptr)
            footer->setNotice (FooterBar::Notice::library, c.failure);
        poll();
        juce::Image image;
        const auto texts = recordTexts (*footer, image);
        const auto what = juce::String (c.width) + (c.stems ? " stems" : "") + (c.analysis ? " analysis" : "") + ": " + describe (texts);
        // Starting at i + 1 compares each pair of texts once and no text with itself, which would
        // always intersect.
        for (size_t i = 0; i < texts.size(); ++i)
            for (size_t j = i + 1; j < texts.size(); ++j)
                EXPECT_FALSE (texts[i].area.intersects (texts[j].area)) << texts[i].text << " / " << texts[j].text << " in " << what;
        // The centred line must survive next to the pills, as the failure text or else as the
        // duration. The case with a notice beside the state is excused from this and is held only
        // to the overlap rule.
        const auto line = juce::String (c.failure != nullptr ? c.failure : "1:02:05");
        EXPECT_TRUE (c.notice != nullptr || describe (texts).contains (line)) << what;
        // The loop variable refers to the array element itself, so the pointer difference is the
        // case's index and each image gets its own name.
        writeScreen (image, "footer-line-and-pills-" + juce::String (&c - cases));
    }
}

TEST_F (FooterTest, AnalysisPillFollowsARealAnalysisEngine)
{
    std::vector<juce::File> files;
    for (int i = 0; i < 3; ++i)
        files.push_back (rig.writeClickTrack ("track" + juce::String (i) + ".wav", 20.0, 120.0 + i));
    // Declared before the engine, whose callback refers to it, so it outlives the engine. It is
    // atomic so that the count holds whichever thread delivers a result.
    std::atomic<int> finished { 0 };
    AnalysisEngine engine (rig.formats(), [&finished] (long long, const AnalysisEngine::Result&) { ++finished; });
    footer->analysisProgressProvider = [&engine] {
        const auto p = engine.getProgress();
        return FooterBar::AnalysisUiProgress { p.total, p.done, p.currentName };
    };
    for (int i = 0; i < 3; ++i)
        engine.enqueue (i + 1, files[(size_t) i], false);

    const auto bar = FooterBar::analysisSlot (1200, 24).withWidth (110);
    bool sawPill = false;
    // The pill is there only while work runs, so every pass polls and paints, and one sighting is
    // enough to keep the flag set.
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        poll();
        sawPill = sawPill || countPixels (paint (*footer), bar, isAccent) > 0;
        return finished.load() == 3;
    }, 60000));
    EXPECT_TRUE (sawPill);
    // The third result may be delivered before the engine's progress counts it as done. Without
    // this second wait the last poll could still find a running analysis and draw the pill.
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        const auto p = engine.getProgress();
        return p.done >= p.total;
    }, 10000));
    poll();
    EXPECT_EQ (countPixels (paint (*footer), bar, isAccent), 0);
}

// A notice (a saved recording's path) shows beside the device state, whole in its tooltip,
// until the next one replaces it.
TEST_F (FooterTest, ANoticeShowsBesideTheStateUntilTheNext)
{
    const auto drawn = [this] {
        juce::Image image (juce::Image::ARGB, footer->getWidth(), footer->getHeight(), true, juce::SoftwareImageType());
        TextRecorder recorder (image);
        {
            // The inner block ends the graphics context before the recorder's texts are read.
            juce::Graphics g (recorder);
            footer->paint (g);
        }
        juce::StringArray texts;
        for (const auto& t : recorder.texts())
            texts.add (t.text);
        return texts;
    };
    EXPECT_FALSE (drawn().joinIntoString ("|").contains ("Aufnahme"));
    footer->showNotice ("Aufnahme gespeichert: /music/Kavro 1.flac");
    EXPECT_TRUE (drawn().joinIntoString ("|").contains ("Aufnahme gespeichert: /music/Kavro 1.flac")) << drawn().joinIntoString ("|");
    EXPECT_EQ (footer->getTooltip(), "Aufnahme gespeichert: /music/Kavro 1.flac");
    footer->showNotice ("Aufnahme gespeichert: /music/Kavro 2.flac");
    EXPECT_FALSE (drawn().joinIntoString ("|").contains ("Kavro 1"));
}

TEST_F (FooterTest, ANoticeStandsInTheDangerColourInPlaceOfTheTotalTimeUntilCleared)
{
    const auto danger = [] (juce::Colour c) { return near (c, tokens::accentDanger, 40); };
    // This stretch, x 300 to 899, leaves out the device state at the left, which uses the danger
    // colour too when no device is open.
    const juce::Rectangle<int> middle (300, 2, 600, 20);
    count = 12;
    seconds = 3725.9;
    poll();
    EXPECT_EQ (countPixels (paint (*footer), middle, danger), 0);

    footer->setNotice (FooterBar::Notice::library, "Disk full: change not saved.");
    footer->setNotice (FooterBar::Notice::settings, "Settings could not be saved.");
    // Notices of different kinds stand side by side, joined by a middle dot, and the second does
    // not push out the first.
    EXPECT_EQ (footer->getNoticeText(), juce::String::fromUTF8 ("Disk full: change not saved. \xc2\xb7 Settings could not be saved."));
    const auto shown = paint (*footer);
    EXPECT_GT (countPixels (shown, middle, danger), 40);
    writeScreen (shown, "footer-notice");

    // An empty text clears its own kind only, so the settings notice remains until it is cleared
    // as well.
    footer->setNotice (FooterBar::Notice::library, {});
    EXPECT_EQ (footer->getNoticeText(), "Settings could not be saved.");
    footer->setNotice (FooterBar::Notice::settings, {});
    EXPECT_EQ (countPixels (paint (*footer), middle, danger), 0);
}

// A long notice loses the middle of its path, never the file's name; the tooltip keeps it all.
TEST_F (FooterTest, ALongNoticeLosesTheMiddleOfItsPathAndKeepsTheFileName)
{
    const juce::String notice ("Aufnahme gespeichert: /home/dj/Musik/Kavro Recordings/Sets 2026/Kavro 2026-03-14 22-15-07.flac");
    footer->setSize (1364, 24); // the main window on a 1366-pixel screen
    footer->showNotice (notice);
    juce::Image image (juce::Image::ARGB, footer->getWidth(), footer->getHeight(), true, juce::SoftwareImageType());
    TextRecorder recorder (image);
    {
        juce::Graphics g (recorder);
        footer->paint (g);
    }
    juce::String shown;
    // The search goes by the first word, which a notice shortened in its middle still begins with.
    for (const auto& t : recorder.texts())
        if (t.text.startsWith ("Aufnahme"))
            shown = t.text;
    EXPECT_TRUE (shown.startsWith ("Aufnahme gespeichert: /")) << describe (recorder.texts());
    EXPECT_TRUE (shown.endsWith ("/Kavro 2026-03-14 22-15-07.flac")) << shown;
    EXPECT_TRUE (shown.contains (juce::String::fromUTF8 ("\xe2\x80\xa6"))) << shown;
    EXPECT_EQ (footer->getTooltip(), notice);

    // The rule itself: whole where it fits, the name kept where it fits, else both ends.
    const juce::Font font (11.0f, juce::Font::bold);
    const auto ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");
    EXPECT_EQ (FooterBar::elidedInMiddle (notice, font, 2000), notice);
    // At these three widths the whole file name fits, so only the part before the ellipsis
    // shrinks.
    for (const int width : { 400, 300, 220 })
    {
        const auto cut = FooterBar::elidedInMiddle (notice, font, width);
        EXPECT_LE (font.getStringWidthFloat (cut), (float) width) << width;
        EXPECT_TRUE (cut.startsWith ("Auf")) << cut; // the head as far as it fits
        EXPECT_TRUE (cut.endsWith (ellipsis + "/Kavro 2026-03-14 22-15-07.flac")) << cut;
    }
    // At 90 px the file name no longer fits whole, so the cut keeps a piece of each end: the start
    // of the first word and the file's extension.
    const auto narrow = FooterBar::elidedInMiddle (notice, font, 90);
    EXPECT_LE (font.getStringWidthFloat (narrow), 90.0f);
    EXPECT_TRUE (narrow.startsWith ("Au") && narrow.contains (ellipsis) && narrow.endsWith ("flac")) << narrow;
    // With 3 px there is no room for even a shortened text, and the result is empty instead of
    // running over the width.
    EXPECT_EQ (FooterBar::elidedInMiddle (notice, font, 3), juce::String());
}
