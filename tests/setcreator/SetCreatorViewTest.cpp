/*
 * Checks what the set creator page looks like: its layout numbers, its pixels and the texts it
 * draws. Layout tests compare bounds at chosen sizes, and paint tests render the page to an image
 * and sample points computed from those bounds. Text tests record each drawn string with its area,
 * font and colour, or its glyphs, and compare them with the page's own data and statistics.
 * Expected positions are recomputed here from the same margins the page uses, so a change to its
 * layout has to be repeated in these tests.
 */
#include "tests/setcreator/SetCreatorRig.h"

#include "look/ThemeManager.h"
#include "look/Tokens.h"
#include "tests/look/StoreDefaults.h"
#include "tests/support/RightToLeft.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TextContrast.h"
#include "tests/support/TextRecorder.h"

using setcreatortest::PageRig;

namespace
{
struct SetCreatorView : PageRig
{
    void SetUp() override
    {
        PageRig::SetUp();
        fillStandard();
    }
};

void expectNoNegativeSizes (SetCreatorPanel& page)
{
    // The first loop covers areas that are painted directly, the second the child components. A
    // rectangle of zero size passes.
    for (const auto& r : {page.headerBounds, page.energyBounds, page.cardsBounds, page.tableHeaderBounds, page.detailBounds, page.bottomBarBounds})
        EXPECT_TRUE (r.getWidth() >= 0 && r.getHeight() >= 0) << r.toString();
    for (int i = 0; i < page.getNumChildComponents(); ++i)
    {
        const auto b = page.getChildComponent (i)->getBounds();
        EXPECT_TRUE (b.getWidth() >= 0 && b.getHeight() >= 0) << b.toString();
    }
}
} // namespace

TEST_F (SetCreatorView, LayoutOfPageAndControlSections)
{
    // 1140 is the narrowest width that still has the detail pane; one pixel less and its bounds
    // are empty.
    auto page = makePage (1140, 800);
    // Works out as x = 862, y = 66, 250 wide and 672 high.
    EXPECT_EQ (page->detailBounds, juce::Rectangle<int> (1126 - 14 - 250, 66, 250, 800 - 56 - 52 - 20));
    page->setSize (1139, 800);
    EXPECT_TRUE (page->detailBounds.isEmpty());

    // The eight open sections add up to 935 pixels; the other 56 of the total of 991 checked below
    // lie outside them.
    const int heights[] = {118, 89, 79, 79, 171, 199, 121, 79};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ (page->sectionBounds[i].getHeight(), heights[i]) << i;
    const int w = page->controlsViewport.getWidth() - 14;
    EXPECT_EQ (page->layoutControls (w), 991);
    EXPECT_EQ (page->controlsCanvas.getHeight(), 991);

    // A click on a header's bottom row is outside the header.
    const auto second = page->sectionHeaderBounds[1];
    // Row 24 of the header does not react, while row 23, used in the loop below, does. The pair
    // pins the exact edge of the clickable area.
    page->controlsMouseDown ({5, second.getY() + 24});
    EXPECT_FALSE (page->sectionCollapsed[1]);
    EXPECT_TRUE (page->durationSlider.isVisible());

    // Collapsing a section moves the headers under it, so the bounds are read again on each pass.
    for (int i = 0; i < 8; ++i)
        page->controlsMouseDown ({5, page->sectionHeaderBounds[(size_t) i].getY() + 23});
    EXPECT_EQ (page->layoutControls (w), 368);
    EXPECT_FALSE (page->durationSlider.isVisible() || page->helpDots[0].isVisible());
    // The collapsed sections need 368 pixels, less than the viewport shows, and the canvas then
    // takes the viewport's height instead.
    EXPECT_EQ (page->controlsCanvas.getHeight(), page->controlsViewport.getHeight());

    // At these sizes the fixed margins exceed the space there is, so a plain subtraction would
    // give negative widths or heights.
    for (const auto& size : {juce::Point<int> (600, 100), juce::Point<int> (300, 50), juce::Point<int> (0, 0)})
    {
        page->setSize (size.x, size.y);
        expectNoNegativeSizes (*page);
    }
}

TEST_F (SetCreatorView, PaintedPageShowsPlanSelectionAndDots)
{
    auto page = makePage();
    auto empty = viewtest::paint (*page);
    const auto status = page->statusLabel.getBounds();
    // The status dot sits ten pixels left of the label, at half its height. The same point is
    // sampled before and after generating: it has the good colour only once there is a plan.
    const juce::Point<int> dot (status.getX() - 10, status.getY() + status.getHeight() / 2);
    EXPECT_FALSE (viewtest::near (viewtest::pixel (empty, dot.x, dot.y), setcreator::kGood, 30));
    viewtest::writeScreen (empty, "set-creator-empty");

    generate (*page);
    ASSERT_GE (page->plan.slots.size(), 4u);
    const auto image = viewtest::paint (*page);
    viewtest::writeScreen (image, "set-creator-plan");
    EXPECT_TRUE (viewtest::near (viewtest::pixel (image, dot.x, dot.y), setcreator::kGood, 30));

    // The selected first row carries the accent bar at its left edge.
    const auto list = page->setList.getBounds();
    // 15 pixels down is inside the selected first row; 45 pixels down is below it and must not
    // show the accent.
    EXPECT_TRUE (viewtest::near (viewtest::pixel (image, list.getX() + 1, list.getY() + 15), tokens::accentPrimary, 30));
    EXPECT_FALSE (viewtest::near (viewtest::pixel (image, list.getX() + 1, list.getY() + 45), tokens::accentPrimary, 60));

    // Each track's dot on the energy curve in its level colour.
    const auto r = page->energyBounds;
    // Rebuilds the plot area inside the energy panel: the curve starts 46 pixels from the left and
    // is 62 narrower than the panel, and it starts 42 from the top and is 66 lower. In a panel 200
    // high the plot has 134 pixels, so an energy of 0.5 lies 67 above its bottom.
    const float x0 = (float) r.getX() + 16, pl = x0 + 30, pw = (float) r.getWidth() - 32 - 30;
    const float pt = (float) r.getY() + 12 + 18 + 6, ph = (float) r.getHeight() - 24 - 18 - 6 - 18, pb = pt + ph;
    const int n = (int) page->plan.slots.size();
    // Samples the second, a middle and the second last track. At least four slots are certain
    // here, so the indexes are inside the plan and n - 1 is not zero.
    for (int i : {1, n / 2, n - 2})
    {
        const auto& t = page->pool[(size_t) page->plan.slots[(size_t) i].poolIndex];
        // The tracks are spread over n - 1 equal steps: with 13 tracks, index 6 lies exactly
        // halfway.
        const int x = (int) std::floor (pl + (float) i * pw / (float) (n - 1));
        const int y = (int) std::floor (pb - (float) juce::jlimit (0.0, 1.0, t.energy) * ph);
        EXPECT_TRUE (viewtest::near (viewtest::pixel (image, x, y), setcreator::levelColour (setcreator::energyLevel (t.energy)), 40))
            << i << " " << viewtest::pixel (image, x, y).toString();
    }

    // Without its stripe the pre-listen strip says "Vorschau…" in its wave area.
    ASSERT_TRUE (page->previewStrip.isVisible());
    page->previewStrip.waveform = {};
    const auto strip = viewtest::paint (page->previewStrip);
    // Looks right of the 28 pixel button column and asks for more than ten pixels in the text
    // colour, which shows that something is written there without fixing the shape of the letters.
    const auto textPixels = viewtest::countPixels (strip, strip.getBounds().withTrimmedLeft (28), [] (juce::Colour c) {
        return viewtest::near (c, tokens::textSecondary, 40);
    });
    EXPECT_GT (textPixels, 10);

    page->setSize (1100, 1080);
    viewtest::writeScreen (viewtest::paint (*page), "set-creator-narrow");
    EXPECT_FALSE (page->previewStrip.isVisible());

    page->setSize (1920, 1080);
    // Five pixels down is well inside each header, and the bounds are again read after each
    // collapse.
    for (int i = 0; i < 8; ++i)
        page->controlsMouseDown ({5, page->sectionHeaderBounds[(size_t) i].getY() + 5});
    viewtest::writeScreen (viewtest::paint (*page), "set-creator-collapsed");
}

namespace
{
/** The drawn texts that lie inside an area. */
std::vector<viewtest::DrawnText> textsIn (const std::vector<viewtest::DrawnText>& texts, juce::Rectangle<int> area)
{
    // A text belongs to the area that holds its centre, so one that sticks out a little still
    // counts, and one reaching in from a neighbour does not.
    std::vector<viewtest::DrawnText> inside;
    for (const auto& t : texts)
        if (area.toFloat().contains (t.area.getCentre()))
            inside.push_back (t);
    return inside;
}
} // namespace

TEST_F (SetCreatorView, StatCardsAndDetailPaneSayWhatTheSetIs)
{
    auto page = makePage();
    juce::Image image;
    auto texts = viewtest::recordTexts (*page, image);
    const auto cards = page->cardsBounds;
    // Five cards share the width with four gaps of 10. For a width of 1000 each card is 192 wide,
    // and the third starts at 2 * 202 = 404.
    const int w = (cards.getWidth() - 40) / 5;
    const char* captions[] = { "ZIELZEIT", "TRACKS", "Ø BPM", "SCHLÜSSEL", "GLOBAL SCORE" };

    // Five cards side by side, each with its caption at its top left; without a set every
    // value is "-" and the score has no unit and no word.
    const auto cardTexts = textsIn (texts, cards);
    for (int i = 0; i < 5; ++i)
    {
        const auto caption = juce::String::fromUTF8 (captions[i]);
        SCOPED_TRACE (caption);
        const auto card = juce::Rectangle<int> (cards.getX() + i * (w + 10), cards.getY(), w, cards.getHeight());
        // Narrowing to a single card matters for the value: "-" is drawn in all five, and a search
        // over the whole row could find a neighbour's.
        const auto inCard = textsIn (cardTexts, card);
        const auto* c = viewtest::findText (inCard, caption);
        ASSERT_NE (c, nullptr) << viewtest::describe (cardTexts);
        EXPECT_NEAR (c->area.getX(), card.getX() + 12, 1.5);
        EXPECT_FLOAT_EQ (c->font.getHeight(), 10.0f);
        EXPECT_TRUE (c->font.isBold());
        EXPECT_EQ (c->colour, tokens::textSecondary);
        const auto* value = viewtest::findText (inCard, "-");
        ASSERT_NE (value, nullptr);
        EXPECT_FLOAT_EQ (value->font.getHeight(), 22.0f);
        EXPECT_EQ (value->colour, tokens::textPrimary);
        EXPECT_GT (value->area.getY(), c->area.getY());
    }
    EXPECT_EQ (viewtest::findText (cardTexts, "/100"), nullptr);
    const auto emptyDetail = textsIn (texts, page->detailBounds);
    const auto* hint = viewtest::findText (emptyDetail, juce::String::fromUTF8 ("Track in der Liste auswählen."));
    ASSERT_NE (hint, nullptr) << viewtest::describe (emptyDetail);
    EXPECT_FLOAT_EQ (hint->font.getHeight(), 12.0f);

    // A planned set: its track count, and its score in the good colour with "/100" after it
    // and the harmony word under it.
    generate (*page);
    ASSERT_GE (page->plan.slots.size(), 4u);
    texts = viewtest::recordTexts (*page, image);
    // The expected numbers and words come from the page's own statistics, so this checks that they
    // are drawn, not that they are computed correctly.
    const auto stats = page->computeStats();
    const auto tracksCard = juce::Rectangle<int> (cards.getX() + (w + 10), cards.getY(), w, cards.getHeight());
    const auto tracksTexts = textsIn (texts, tracksCard);
    EXPECT_NE (viewtest::findText (tracksTexts, juce::String ((int) page->plan.slots.size())), nullptr) << viewtest::describe (tracksTexts);
    const auto scoreCard = juce::Rectangle<int> (cards.getX() + 4 * (w + 10), cards.getY(), w, cards.getHeight());
    const auto scoreTexts = textsIn (texts, scoreCard);
    const auto* score = viewtest::findText (scoreTexts, juce::String (stats.harmony));
    ASSERT_NE (score, nullptr) << viewtest::describe (scoreTexts);
    EXPECT_EQ (score->colour, setcreator::kGood);
    EXPECT_TRUE (score->font.isBold());
    const auto* unit = viewtest::findText (scoreTexts, "/100");
    ASSERT_NE (unit, nullptr);
    EXPECT_FLOAT_EQ (unit->font.getHeight(), 11.0f);
    // The unit follows the number with a gap of at least 3 pixels, so its place depends on how
    // wide the score is drawn.
    EXPECT_GE (unit->area.getX(), score->area.getRight() + 3.0f);
    const auto* word = viewtest::findText (scoreTexts, stats.harmonyWord);
    ASSERT_NE (word, nullptr);
    // The two text areas may overlap by up to 2 pixels, as their boxes can be taller than the
    // letters.
    EXPECT_GT (word->area.getY(), score->area.getBottom() - 2.0f);

    // The detail pane: the selected track's title, both headings, and the set's summary as
    // the statistics give it.
    ASSERT_GE (page->selectedIndex, 0);
    // Generating selected a row, so the pane now shows a track instead of the hint. The texts are
    // those recorded after the generation.
    const auto detail = textsIn (texts, page->detailBounds);
    const auto& track = page->pool[(size_t) page->plan.slots[(size_t) page->selectedIndex].poolIndex];
    const auto* title = viewtest::findText (detail, track.title);
    ASSERT_NE (title, nullptr) << viewtest::describe (detail);
    EXPECT_FLOAT_EQ (title->font.getHeight(), 14.0f);
    EXPECT_TRUE (title->font.isBold());
    for (const auto* heading : { "TRACK-DETAILS", "SET-ZUSAMMENFASSUNG", "Key-Clashes", "Harmonie" })
        EXPECT_NE (viewtest::findText (detail, heading), nullptr) << heading;
    const auto* clashes = viewtest::findText (detail, juce::String (stats.keyClashes));
    ASSERT_NE (clashes, nullptr);
    // A single clash is enough to turn the number to the warning colour.
    EXPECT_EQ (clashes->colour, stats.keyClashes == 0 ? setcreator::kGood : tokens::accentWarning);
    const auto* harmony = viewtest::findText (detail, stats.harmonyWord);
    ASSERT_NE (harmony, nullptr);
    // The limit lies between 69 and 70: 70 is drawn in the good colour, 69 in the warning colour.
    // The number on the score card is expected in the good colour at either value.
    EXPECT_EQ (harmony->colour, stats.harmony > 69 ? setcreator::kGood : tokens::accentWarning);
    viewtest::writeScreen (image, "set-creator-cards-and-detail");
}

TEST_F (SetCreatorView, EveryTextReadsInEveryPresetAndStyle)
{
    // The Generate button was black on black in the Neon LCD design.
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    for (int preset = 0; preset < ThemeManager::numThemes; ++preset)
        for (int style = 0; style < 6; ++style)
        {
            // Theme and style are global, and the look takes its colours from them when refreshed.
            // The page is made last, so it is built with the colours under test.
            ThemeManager::applyTheme (preset);
            tokens::renderStyle = style;
            look.refreshColours();
            auto page = makePage (1440, 900);
            // Presets divisible by 7 and preset 12 are checked with a planned set on the page, the
            // others with the page as it looks before generating.
            if (preset % 7 == 0 || preset == 12)
                generate (*page);
            textcontrast::expectReadable (*page, tokens::backgroundPrimary, juce::String (ThemeManager::themes[preset].name) + ", style " + juce::String (style),
                                          "set-creator-" + juce::String (preset) + "-" + juce::String (style));
            if (preset == 12 && style == 4) // the Neon LCD design
                writeScreenshot (paintToImage (*page), "contrast-set-creator-neon-lcd");
        }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    // The loop leaves the last preset and style in global state, which later tests in the same
    // process would inherit.
    resetStoresAndTokens();
}

namespace
{
const char* const hebrewTitles[] = { "שלום עולם", "ערב טוב", "לילה לבן" };
const char* const arabicArtists[] = { "عمرو دياب", "فيروز", "نانسي عجرم" };

/** The standard library with every other analysed track titled in Hebrew and sung by an
    Arabic artist. */
struct SetCreatorRightToLeft : PageRig
{
    void SetUp() override
    {
        PageRig::SetUp();
        // The titles have to change before the rows are written, so this set-up fills the library
        // itself. It makes no playlist or collection.
        tracks = setcreatortest::standardTracks();
        // Takes the even indexes, 30 of the 60 analysed tracks, and goes through the three names
        // in turn. Index 4 gets the third name, and its title ends in 5.
        for (size_t i = 0; i < 60; i += 2)
        {
            tracks[i].title = juce::String::fromUTF8 (hebrewTitles[(i / 2) % 3]) + " " + juce::String ((int) i + 1);
            tracks[i].artist = juce::String::fromUTF8 (arabicArtists[(i / 2) % 3]);
        }
        ids = setcreatortest::fillLibrary (direct, home.get().getChildFile ("music"), tracks);
    }
};
} // namespace

// Hebrew titles and Arabic artists read right to left wherever the set creator shows them:
// each line of their letters on the page is one of the titles or artists as HarfBuzz lays it
// out right to left.
TEST_F (SetCreatorRightToLeft, TitlesAndArtistsReadInTheirDirection)
{
    auto page = makePage();
    generate (*page);
    ASSERT_GE (page->plan.slots.size(), 4u);
    juce::Image image (juce::Image::ARGB, page->getWidth(), page->getHeight(), true);
    {
        // The log stands in for the graphics context, so painting the page records its glyphs. The
        // inner block ends the Graphics object before the log is read.
        righttoleft::GlyphLog log (image);
        {
            juce::Graphics g (log);
            page->paintEntireComponent (g, false);
        }
        const auto check = [&] (const juce::String& family, const char* const (&texts)[3]) {
            std::vector<juce::Array<int>> expected;
            // The number added to each title is left out of the expected glyphs, so a recorded
            // line matches only if it holds the name alone.
            for (const auto* text : texts)
                expected.push_back (righttoleft::shapedGlyphs (juce::String::fromUTF8 (text), righttoleft::fontFile (family)));
            const auto lines = log.linesOf (family, image.getBounds().toFloat());
            // Without a minimum number of lines, a page that drew nothing in this font would pass
            // the loop below.
            EXPECT_GE (lines.size(), 3u) << family;
            // Compares the whole glyph sequence, so letters in the wrong order fail even if all of
            // them are there.
            for (const auto& line : lines)
                EXPECT_NE (std::find (expected.begin(), expected.end(), line), expected.end()) << family << ": a line drawn out of order";
        };
        check ("Noto Sans Hebrew", hebrewTitles);
        check ("Noto Sans Arabic", arabicArtists);
    }
    viewtest::writeScreen (image, "set-creator-right-to-left");
}
