// Cells painted into images and probed by pixel, tooltips, and the preview caches.
#include "tests/ui/library/LibraryPanelRig.h"

#include "look/ThemeManager.h"
#include "look/Tokens.h"
#include "tests/look/StoreDefaults.h"
#include "tests/support/LanguageScope.h"
#include "tests/support/RightToLeft.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TextContrast.h"

#include <map>

using namespace librarypaneltest;
using viewtest::countPixels;
using viewtest::near;

namespace
{
// Base of the tests here. They add tracks, build the panel through the rig and paint single cells
// with `cell`, without showing a window. Painting also has side effects on the panel: a cell whose
// preview is not cached asks for it, so some tests call `cell` only for that and ignore the image.
struct LibraryPanelPaint : PanelRig
{
    /** One cell of a row painted on the table's background. */
    juce::Image cell (int row, int columnId, int width, int height = 26)
    {
        // The order counts: panel colour first, then the row's own background, then the cell. A
        // zebra or see-through row background is blended as in the table, and a probe never meets
        // the image's transparent start.
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        g.fillAll (tokens::backgroundPanel);
        panel->paintRowBackground (g, row, width, height, false);
        panel->paintCell (g, row, columnId, width, height, false);
        return image;
    }

    // Callers pass a tighter tolerance than the default, 20 or 30, where a similar colour must not
    // pass.
    static bool isColour (juce::Colour c, juce::Colour want, int tolerance = 40) { return near (c, want, tolerance); }
};

/** Rows of the table as it paints them, each once plain (or zebra) and once selected, with the
    columns whose texts carry the row: #, title, artist, BPM, KEY, duration, genre, date, name. */
struct TableRows : juce::Component
{
    // Keeps a reference to the panel, which must outlive this component. The row count is fixed
    // here, so rows the panel gains later are not painted.
    explicit TableRows (LibraryPanel& p, int count) : panel (p), rows (count)
    {
        setName ("library rows");
        // Nine columns of 110 px make 990 px, and each row takes two bands of 26 px, so six rows
        // are 312 px high.
        setSize (widths () * 1, 2 * rows * 26);
    }
    // Column ids, not positions. Ids 2, 7 and 12 to 15 are left out; the stars of column 7 are
    // measured apart, by their centre pixels.
    static constexpr int columns[] = { 1, 3, 4, 5, 6, 8, 9, 10, 11 };
    static constexpr int width = 110;
    static int widths () { return (int) std::size (columns) * width; }
    void paint (juce::Graphics& g) override
    {
        g.fillAll (tokens::backgroundPanel);
        // Row r fills bands 2r and 2r + 1: row 3 is plain at y 156 and selected at y 182.
        for (int r = 0; r < rows; ++r)
            for (const bool selected : { false, true })
            {
                // setOrigin moves relative to the current origin, so each band must restore the
                // state or the offsets would add up from band to band.
                juce::Graphics::ScopedSaveState row (g);
                g.setOrigin (0, (2 * r + (selected ? 1 : 0)) * 26);
                g.reduceClipRegion (0, 0, getWidth(), 26);
                panel.paintRowBackground (g, r, getWidth(), 26, selected);
                for (size_t c = 0; c < std::size (columns); ++c)
                {
                    // A second saved state inside the band's: it undoes the cell's shift and its
                    // clip. The clip keeps a long text from running into the next cell and being
                    // measured on the wrong ground.
                    juce::Graphics::ScopedSaveState cell (g);
                    g.setOrigin ((int) c * width, 0);
                    g.reduceClipRegion (0, 0, width, 26);
                    panel.paintCell (g, r, columns[c], width, 26, selected);
                }
            }
    }
    LibraryPanel& panel;
    int rows;
};
} // namespace

// Loads one track into decks 0 and 2, starts only deck 2, then probes the title cell from left to
// right: badge, badge, disc, title. It goes on to check that the area the panel names for the
// turning disc covers all that changes, and that the disc goes with its deck.
TEST_F (LibraryPanelPaint, DeckBadgesShowEveryDeckHoldingTheTrackAndADiscForAPlayingOne)
{
    const auto title = "Badge Track";
    addTrack ({ title, "Artist", {}, "Am", 124.0, 0.9, 0.5, 0, false, 0, 6.0 });
    auto& p = makePanel();
    const auto file = juce::File (p.rows[0].filePath);
    // Loading ends asynchronously, so messages are pumped until the deck reports Loaded, for 20 s
    // at most. Without both loads the later probes would mean nothing, hence the ASSERT.
    for (int deck : { 0, 2 })
    {
        library->loadIntoDeck (deck, file);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.deck (deck).getState() == Deck::State::Loaded; }, 20000));
    }
    rig.pumpBlocks (1);
    rig.togglePlay (2);
    ASSERT_EQ (rig.deck (2).getState(), Deck::State::Playing);

    const auto image = cell (0, 3, 260);
    viewtest::writeScreen (image, "library-table-badges");
    // Badge "1" at x 7..25 in deck A's colour, badge "3" after it, then the disc.
    const int s = 18;
    // A badge is 32 % deck colour over the primary background. The counts below allow a difference
    // of only 8, so that the fill of one deck is not taken for that of another.
    auto badgeFill = [] (juce::Colour deck) { return tokens::backgroundPrimary.interpolatedWith (deck, 0.32f); };
    auto count = [&] (const juce::Image& im, int x, juce::Colour want) {
        return countPixels (im, { x, 4, s, s }, [want] (juce::Colour c) { return near (c, want, 8); });
    };
    EXPECT_GT (count (image, 7, badgeFill (tokens::deckA)), 40) << "badge 1";
    // Each badge takes 18 px and a gap of 3, so the second starts at x 28 and the disc at 7 + 2 *
    // 21 = 49.
    EXPECT_GT (count (image, 7 + s + 3, badgeFill (tokens::deckC)), 40) << "badge 3";
    const int discX = 7 + 2 * (s + 3);
    EXPECT_GT (countPixels (image, { discX, 4, s, s }, [] (juce::Colour c) { return near (c, juce::Colour (0xff0b0c0f), 6); }), 20)
        << "the playing deck's disc";
    // Deck B does not hold the track, and no trace of its colour may show in the gap between the
    // two badges, at x 26 and 27.
    EXPECT_EQ (countPixels (image, { 7 + s + 1, 4, 2, s }, [] (juce::Colour c) { return near (c, tokens::deckB, 30); }), 0);
    // The title starts after the disc.
    const int textStart = discX + s + 3 + 3;
    EXPECT_GT (countPixels (image, { textStart, 0, 40, 26 }, [] (juce::Colour c) { return c.getBrightness() > 0.7f; }), 10);
    EXPECT_EQ (countPixels (image, { discX + s + 1, 0, 4, 26 }, [] (juce::Colour c) { return c.getBrightness() > 0.7f; }), 0);

    // The turning disc changes nothing outside the box its deck redraws, in the cell and in the table.
    const auto box = p.playIndicatorInCell (p.rows[0].id, 2, 26).getSmallestIntegerContainer().expanded (1);
    EXPECT_EQ (box, juce::Rectangle<int> (discX - 1, 3, s + 2, s + 2));
    EXPECT_TRUE (p.playIndicatorInCell (p.rows[0].id, 0, 26).isEmpty()) << "deck 1 is not playing";
    // Only the phase moves between the two paintings, so each differing pixel comes from the disc.
    // A change outside the box would be left stale on screen when only the box is redrawn.
    p.playPulsePhase += 1.5;
    const auto turned = cell (0, 3, 260);
    int changed = 0, outside = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y) != turned.getPixelAt (x, y))
                ++(box.contains (x, y) ? changed : outside);
    // Guards the check after it: if the phase changed nothing at all, "nothing outside" would hold
    // for no reason.
    EXPECT_GT (changed, 4);
    EXPECT_EQ (outside, 0);
    const auto inTable = p.playIndicatorBox (2);
    const auto titleCell = p.table.getCellPosition (3, 0, true);
    // The table's box is the cell's box moved to where the title cell lies and cut to that cell,
    // so a redraw never reaches into a neighbour.
    EXPECT_EQ (inTable, box.translated (titleCell.getX(), titleCell.getY()).getIntersection (titleCell));

    // Deck 1 alone, not playing: one badge and no disc.
    rig.deck (2).ejectTrack();
    // The eject takes effect over audio blocks and messages, so both are pumped before the cell is
    // painted again.
    rig.pumpBlocks (2);
    pumpMessagesUntil ([&] { return rig.deck (2).getLoadedTrack() == nullptr; }, 30000);
    const auto single = cell (0, 3, 260);
    EXPECT_EQ (countPixels (single, { discX - 2, 4, s, s }, [] (juce::Colour c) { return near (c, juce::Colour (0xff0b0c0f), 6); }), 0);
}

// Hebrew and Arabic titles and artists read in the table as their readers read them, right to
// left, and sit at the cell's left edge as every text of the table does.
TEST_F (LibraryPanelPaint, RightToLeftTagsReadInTheirDirection)
{
    // The family is the font whose glyphs the text must be drawn with; the Latin title added after
    // these serves as the reference for the left edge.
    const struct
    {
        const char* title;
        const char* artist;
        const char* family;
    } tags[] = {
        { "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d", "\xd7\x90\xd7\x91\xd7\x99\xd7\x91 \xd7\x92\xd7\xa4\xd7\x9f", "Noto Sans Hebrew" },
        { "\xd8\xad\xd8\xa8\xd9\x8a\xd8\xa8\xd9\x8a \xd9\x8a\xd8\xa7 \xd9\x86\xd9\x88\xd8\xb1 \xd8\xa7\xd9\x84\xd8\xb9\xd9\x8a\xd9\x86",
          "\xd8\xb9\xd9\x85\xd8\xb1\xd9\x88 \xd8\xaf\xd9\x8a\xd8\xa7\xd8\xa8", "Noto Sans Arabic" },
        { "\xd9\x84\xd9\x8a\xd9\x84\xd8\xa9", "\xd9\x81\xd9\x8a\xd8\xb1\xd9\x88\xd8\xb2", "Noto Sans Arabic" },
    };
    for (const auto& t : tags)
        addTrack ({ juce::String::fromUTF8 (t.title), juce::String::fromUTF8 (t.artist), "Pop", "Am", 120.0, 0.9, 0.5, 3 });
    addTrack ({ "Deep House Anthem", "Someone", "House", "Am", 124.0, 0.9, 0.5, 3 });
    auto& p = makePanel (1400, 200);
    viewtest::writeScreen (viewtest::paint (p), "library-table-right-to-left");

    // Where the first ink of a cell is, from the left.
    const auto firstInk = [] (const juce::Image& image) {
        // Columns are the outer loop, so the first hit is the leftmost ink whatever its height.
        // Both text colours count, since title and artist need not share one; -1 means an empty
        // cell.
        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (near (image.getPixelAt (x, y), tokens::textPrimary, 90) || near (image.getPixelAt (x, y), tokens::textSecondary, 90))
                    return x;
        return -1;
    };
    const auto latin = rowOf ("Deep House Anthem");
    ASSERT_GE (latin, 0);
    const int latinInk = firstInk (cell (latin, 3, 260));

    for (const auto& t : tags)
    {
        const auto row = rowOf (juce::String::fromUTF8 (t.title));
        ASSERT_GE (row, 0) << t.title;
        for (const auto& [column, text] : { std::pair { 3, t.title }, std::pair { 4, t.artist } })
        {
            // Declared outside the inner block so that the graphics context and the log are
            // finished before the pixels are read.
            juce::Image image (juce::Image::ARGB, 260, 26, true);
            {
                righttoleft::GlyphLog log (image);
                juce::Graphics g (log);
                g.fillAll (tokens::backgroundPanel);
                p.paintRowBackground (g, row, 260, 26, false);
                p.paintCell (g, row, column, 260, 26, false);
                // The glyphs drawn are compared with those from shaping the whole text in its
                // font. That also catches wrong order or unjoined Arabic letters, which still
                // leave ink and would pass a pixel count.
                EXPECT_EQ (log.glyphsOf (t.family, image.getBounds().toFloat()),
                           righttoleft::shapedGlyphs (juce::String::fromUTF8 (text), righttoleft::fontFile (t.family)))
                    << text;
            }
            // The reference ink was taken from a Latin title, so only titles are compared with it.
            // Three pixels allow for the different side bearings of the glyphs.
            if (column == 3)
            {
                EXPECT_NEAR (firstInk (image), latinInk, 3) << text;
            }
        }
    }
}

// Each row is a boundary case for two independent signs: the power badge in column 14 and the weak
// grid sign in column 5. Sign and tooltip must agree in both.
TEST_F (LibraryPanelPaint, StarsPowerBadgeAndWeakGridFollowTheRow)
{
    // The value after the BPM decides the grid sign: 0.59 warns and 0.6 does not, nor does -1.0,
    // although it is lower. The next one is the power score: 1.0, 0.5 and 0.01 give levels 10, 6
    // and 1, and 0.0 gives none.
    addTrack ({ "P10", {}, {}, {}, 128.0, 0.59, 1.0, 4 });
    addTrack ({ "P06", {}, {}, {}, 128.0, 0.6, 0.5 });
    addTrack ({ "P01", {}, {}, {}, 128.0, -1.0, 0.01 });
    addTrack ({ "P00", {}, {}, {}, 0.0, -1.0, 0.0 });
    auto& p = makePanel();

    struct Case
    {
        const char* title;
        int level;       // 0: no power level
        bool warning;    // weak grid sign and tooltip
    };
    const Case cases[] = { { "P10", 10, true }, { "P06", 6, false }, { "P01", 1, false }, { "P00", 0, false } };
    viewtest::ContactSheet sheet (2);
    for (const auto& c : cases)
    {
        // Rows are looked up by title, as the table's order need not be the order of adding.
        const int row = rowOf (c.title);
        ASSERT_GE (row, 0) << c.title;
        const auto power = cell (row, 14, 96);
        const auto bpm = cell (row, 5, 72);
        sheet.add (power, c.title + juce::String (" power"));
        sheet.add (bpm, c.title + juce::String (" bpm"));
        const auto tooltip = p.getCellTooltip (row, 14);
        if (c.level > 0)
        {
            // Pixel (6, 13) lies near the badge's left edge at half the row's height. For a row
            // without a level the same pixel must not show even the colour of level 1.
            EXPECT_TRUE (isColour (viewtest::pixel (power, 6, 13), powerlevel::colour (c.level), 20)) << c.title;
            EXPECT_EQ (tooltip, "Power " + juce::String (c.level) + juce::String::fromUTF8 ("/10 – ") + powerlevel::word (c.level));
        }
        else
        {
            EXPECT_TRUE (tooltip.isEmpty());
            EXPECT_FALSE (isColour (viewtest::pixel (power, 6, 13), powerlevel::colour (1), 20));
        }
        // The sign sits at the right end of the cell, x 57 to 68 of 72, so only that strip is
        // searched.
        const int warnPixels = countPixels (bpm, { 72 - 15, 0, 12, 26 }, [] (juce::Colour x) { return near (x, tokens::accentWarning, 60); });
        EXPECT_EQ (warnPixels > 0, c.warning) << c.title;
        EXPECT_EQ (p.getCellTooltip (row, 5).isNotEmpty(), c.warning) << c.title;
    }
    sheet.write ("library-table-power-grid");

    // The same mapping without a table: the smallest score above zero still gives level 1, and the
    // full score stops at 10.
    EXPECT_EQ (powerlevel::fromScore (1.0), 10);
    EXPECT_EQ (powerlevel::fromScore (0.5), 6);
    EXPECT_EQ (powerlevel::fromScore (0.01), 1);
    EXPECT_STREQ (powerlevel::word (6), "Treibend");

    // Four of five stars lit on the rated row.
    const auto stars = cell (rowOf ("P10"), 7, 100);
    // Each star has a fifth of the 100 px, so the centres lie at x 10, 30, 50, 70 and 90. A rating
    // of 4 lights the first four and leaves the one at 90 unlit.
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ (isColour (viewtest::pixel (stars, k * 20 + 10, 13), tokens::ratingStarOn, 30), k < 4) << k;
}

// The file of this row is gone, so the title must carry the danger colour and the other texts must
// be dimmed. The stems column must not send the library to look for stems.
TEST_F (LibraryPanelPaint, AMissingRowIsMarkedDimmedAndAsksForNoStems)
{
    addTrack ({ "Gone", "Someone", {}, {}, 0.0, -1.0, 0.0, 2, true });
    auto& p = makePanel();
    ASSERT_TRUE (p.rows[0].missing);
    const auto title = cell (0, 3, 200);
    EXPECT_GT (countPixels (title, title.getBounds(), [] (juce::Colour c) { return near (c, tokens::accentDanger, 70); }), 10);
    const auto artist = cell (0, 4, 150);
    EXPECT_EQ (countPixels (artist, artist.getBounds(), [] (juce::Colour c) { return c.getBrightness() > 0.6f; }), 0) << "dimmed text";
    // Painted only for its side effect: for a present row this would queue a stem request. Neither
    // a pending request nor a cached answer may be left behind.
    cell (0, 15, 56);
    EXPECT_TRUE (p.pendingStemFlags.empty());
    EXPECT_EQ (p.findCachedStemFlag (p.rows[0].id), nullptr);

    auto image = viewtest::paint (p, 1400, 200);
    viewtest::writeScreen (image, "library-table-missing");
}

// A file of which nothing decodes is marked in its title, in the warning colour, and shows no
// length; a playable one beside it is drawn as always.
TEST_F (LibraryPanelPaint, ARowWithoutDecodableAudioIsMarkedUnplayable)
{
    Track broken { "Broken", "Someone" };
    broken.seconds = 0.0;
    Track fine { "Fine", "Someone" };
    fine.seconds = 1.0;
    addTrack (broken);
    addTrack (fine);
    auto& p = makePanel();
    ASSERT_EQ (p.rows.size(), 2u);
    // The sort decides which of the two comes first, so the broken row is found by its duration,
    // not by the order of adding.
    const int brokenRow = p.rows[0].duration <= 0.0 ? 0 : 1, fineRow = 1 - brokenRow;
    const auto danger = [] (juce::Colour c) { return near (c, tokens::accentDanger, 70); };
    const auto brokenTitle = cell (brokenRow, 3, 260), fineTitle = cell (fineRow, 3, 260);
    EXPECT_GT (countPixels (brokenTitle, brokenTitle.getBounds(), danger), 10);
    EXPECT_EQ (countPixels (fineTitle, fineTitle.getBounds(), danger), 0);
    // "0:00" is four glyphs, the dash one: far fewer lit pixels.
    const auto lit = [] (juce::Colour c) { return c.getBrightness() > 0.45f; };
    const auto brokenLength = cell (brokenRow, 8, 60), fineLength = cell (fineRow, 8, 60);
    // Doubling the dash's pixels leaves room for antialiasing while still telling it from a real
    // time.
    EXPECT_LT (countPixels (brokenLength, brokenLength.getBounds(), lit) * 2, countPixels (fineLength, fineLength.getBounds(), lit));

    auto image = viewtest::paint (p, 1400, 200);
    viewtest::writeScreen (image, "library-table-unplayable");
}

// The job state is written straight into the panel, so no analysis or separation runs and the
// progress stands still while the pixels are read.
TEST_F (LibraryPanelPaint, RowsBeingAnalysedAndSeparatedShowTheirJob)
{
    addTrack ({ "Analysing", {}, {}, {}, 120.0 });
    addTrack ({ "Separating", {}, {}, {}, 120.0 });
    addTrack ({ "Quiet", {}, {}, {}, 120.0 });
    auto& p = makePanel();
    p.analysingTrackId = p.rows[(size_t) rowOf ("Analysing")].id;
    p.analysisStage = 2;
    p.analysisProgress = 0.42;
    p.stemBatchTrackId = p.rows[(size_t) rowOf ("Separating")].id;
    p.stemBatchProgress = -0.5;
    const auto analysing = cell (rowOf ("Analysing"), 12, 160);
    // The progress bar at the bottom: 42 % of the width in the accent colour.
    EXPECT_TRUE (isColour (viewtest::pixel (analysing, 60, 24), tokens::accentPrimary, 20));
    // 42 % of 160 px is 67.2, so x 60 lies on the bar and x 75 past its end. Row 24 of 26 is
    // inside the bar.
    EXPECT_FALSE (isColour (viewtest::pixel (analysing, 75, 24), tokens::accentPrimary, 20));
    const auto separating = cell (rowOf ("Separating"), 12, 160);
    EXPECT_TRUE (isColour (viewtest::pixel (separating, 1, 24), tokens::accentPrimary, 20)) << "a negative progress still shows 3 px";
    EXPECT_FALSE (isColour (viewtest::pixel (separating, 4, 24), tokens::accentPrimary, 20));
    viewtest::writeScreen (viewtest::paint (p, 1400, 200), "library-table-jobs");
}

// Follows a preview through its whole cycle: painting asks, the pending set holds the id while the
// answer is out, and the answer lands in the cache. Then the panel is destroyed with a request
// still running.
TEST_F (LibraryPanelPaint, UncachedPreviewsAreAskedForOnceAndAnswersAfterThePanelAreDropped)
{
    addTrack ({ "Cached", {}, {}, {}, 120.0, 0.9, 0.5 });
    auto& p = makePanel();
    const auto id = p.rows[0].id;
    // No messages are pumped in this loop, so no answer can arrive between the five paintings and
    // the ids must still be pending after it.
    for (int i = 0; i < 5; ++i)
    {
        cell (0, 2, 46);
        cell (0, 12, 160);
        cell (0, 15, 56);
    }
    EXPECT_EQ (p.pendingCovers.count (id), 1u);
    EXPECT_EQ (p.pendingStripes.count (id), 1u);
    EXPECT_EQ (p.pendingStemFlags.count (id), 1u);
    settle();
    EXPECT_TRUE (p.pendingStripes.empty());
    ASSERT_NE (p.findCachedStripe (id), nullptr);
    EXPECT_TRUE (p.findCachedStripe (id)->isValid()) << "an analysed track has a stripe";
    // Two kinds of nothing: a null pointer means not cached, while an invalid image means the
    // library was asked and found no picture. Keeping the second spares asking again at each
    // painting.
    ASSERT_NE (p.findCachedCover (id), nullptr);
    EXPECT_FALSE (p.findCachedCover (id)->isValid()) << "no picture: the empty mark is kept";
    ASSERT_NE (p.findCachedStemFlag (id), nullptr);
    EXPECT_FALSE (*p.findCachedStemFlag (id));
    EXPECT_EQ (p.getCellTooltip (0, 15), juce::String::fromUTF8 ("Keine Stems – über Rechtsklick generierbar"));

    // Ids of 0 or less never ask.
    p.requestCover (0);
    p.requestStripe (-3);
    p.requestStemFlag (0, {});
    EXPECT_TRUE (p.pendingCovers.empty() && p.pendingStripes.empty() && p.pendingStemFlags.empty());

    // A request whose panel is gone before the answer: the answer finds no panel and is
    // dropped, and the next panel asking for the same cover gets it.
    p.pendingCovers.clear();
    // Cache, recency list and pending set are emptied together. A leftover entry in the cache or
    // the set could keep the request from going out, and the two cache parts must agree.
    p.coverCache.clear();
    p.coverLru.clear();
    p.requestCover (id);
    // The panel goes while its request is still out; settling afterwards lets the answer arrive
    // with nobody to take it.
    panel.reset();
    settle();
    EXPECT_FALSE (library->hasPendingUserWork());
    // A new panel may already have asked for this cover by itself, so its state is emptied too
    // before the request that is being tested.
    auto& next = makePanel();
    next.coverCache.clear();
    next.coverLru.clear();
    next.pendingCovers.clear();
    next.requestCover (id);
    EXPECT_EQ (next.pendingCovers.count (id), 1u);
    settle();
    EXPECT_TRUE (next.pendingCovers.empty());
    ASSERT_NE (next.findCachedCover (id), nullptr);
    EXPECT_FALSE (next.findCachedCover (id)->isValid());
}

// The limit is on recency, not on age: looking an entry up counts as use. Covers are checked for
// eviction, stripes for dropping the entries without an image.
TEST_F (LibraryPanelPaint, ImageCachesKeepTheTwoHundredMostRecent)
{
    auto& p = makePanel();
    const juce::Image image (juce::Image::ARGB, 2, 2, true);
    for (long long id = 1; id <= 200; ++id)
        p.storeCoverInCache (id, image);
    // After ids 1 to 200 the cache is full with 1 the oldest. This lookup moves 1 to the front, so
    // storing 201 must push out 2 and not 1.
    ASSERT_NE (p.findCachedCover (1), nullptr); // 1 becomes the most recent, 2 the least
    p.storeCoverInCache (201, image);
    EXPECT_EQ (p.coverCache.size(), 200u);
    // The recency list must shrink with the map. An id left in only one of them would later evict
    // the wrong entry or none.
    EXPECT_EQ (p.coverLru.size(), 200u);
    EXPECT_EQ (p.findCachedCover (2), nullptr);
    EXPECT_NE (p.findCachedCover (1), nullptr);
    EXPECT_NE (p.findCachedCover (201), nullptr);

    p.storeStripeInCache (7, {});
    p.storeStripeInCache (8, image);
    // Id 7 was stored with an invalid image, the mark for "no stripe", and goes, so that it can be
    // asked for again. Id 8 has a real image and stays.
    p.pruneUnknownStripes();
    EXPECT_EQ (p.findCachedStripe (7), nullptr);
    EXPECT_NE (p.findCachedStripe (8), nullptr);
}

// Calls the library's notice directly and pumps no messages, so the effects must be there when it
// returns. The stripe depends on the analysis and goes, the cover does not and stays, and a new
// query is armed.
TEST_F (LibraryPanelPaint, AnalysedTrackLosesItsStripeAtOnce)
{
    auto& p = makePanel();
    p.storeStripeInCache (5, juce::Image (juce::Image::ARGB, 2, 2, true));
    p.storeCoverInCache (5, juce::Image (juce::Image::ARGB, 2, 2, true));
    library->onTrackAnalysed (5);
    EXPECT_EQ (p.findCachedStripe (5), nullptr);
    EXPECT_NE (p.findCachedCover (5), nullptr);
    EXPECT_TRUE (p.refreshPending);
}

// In every language each column has a header of its own (a user tells "TITLE" from the file's
// "NAME" by it).
TEST_F (LibraryPanelPaint, EveryLanguageGivesEachColumnItsOwnHeader)
{
    for (const auto& language : i18n::Localization::all())
    {
        const LanguageScope scope (language.id);
        // Built anew inside the language scope, because the header texts are taken while the panel
        // is made.
        makePanel();
        auto& header = panel->table.getHeader();
        std::map<juce::String, int> seen;
        // False counts hidden columns too, so a column switched off by default cannot hide a
        // doubled name.
        for (int i = 0; i < header.getNumColumns (false); ++i)
        {
            const auto id = header.getColumnIdOfIndex (i, false);
            const auto name = header.getColumnName (id);
            // emplace leaves an existing entry alone, so on a clash `at` still points to the
            // earlier column and the message can name both.
            const auto [at, fresh] = seen.emplace (name, id);
            EXPECT_TRUE (fresh) << language.code << ": columns " << at->second << " and " << id << " both read " << name;
        }
        EXPECT_EQ (seen.size(), 15u) << language.code;
    }
}

// Every text of the table reads on its row (plain, zebra and selected) in every preset and
// style: the KEY column in each key's colour, the grey texts, a deck badge's number; an
// unrated track's stars stay faint where a rated one's read.
TEST_F (LibraryPanelPaint, CellsReadAndEmptyStarsStayFaintInEveryPresetAndStyle)
{
    const char* const keys[] = { "C", "G", "D", "A", "E", "B", "F#", "Db", "Ab", "Eb", "Bb", "F",
                                 "Am", "Em", "Bm", "F#m", "C#m", "G#m", "Ebm", "Bbm", "Fm", "Cm", "Gm", "Dm" };
    // One row for each of the 24 keys. Only T0 is rated, with five stars, so T1 serves as the
    // unrated one.
    for (int k = 0; k < (int) std::size (keys); ++k)
        addTrack ({ "T" + juce::String (k), "Artist", "House", keys[k], 120.0 + k, 1.0, 0.5, k == 0 ? 5 : 0, false, 0, 0.2 });
    auto& p = makePanel();
    library->loadIntoDeck (0, juce::File (p.rows[0].filePath));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.deck (0).getState() == Deck::State::Loaded; }, 20000));

    ZelLookAndFeel lf;
    // JUCE keeps only a pointer to this local object, so the default must be put back to null
    // before the test ends.
    juce::LookAndFeel::setDefaultLookAndFeel (&lf);
    const int rated = rowOf ("T0"), unrated = rowOf ("T1");
    for (int preset = 0; preset < ThemeManager::numThemes; ++preset)
        for (int style = 0; style < 6; ++style)
        {
            // Theme and style are both set before the look refreshes its colours; the other way
            // round it would keep those of the previous round.
            ThemeManager::applyTheme (preset);
            tokens::renderStyle = style;
            lf.refreshColours();
            const juce::String what = juce::String (ThemeManager::themes[preset].name) + ", style " + juce::String (style);
            TableRows rows (p, (int) p.rows.size());
            textcontrast::expectReadable (rows, tokens::backgroundPanel, what, "library-rows-" + juce::String (preset) + "-" + juce::String (style));

            // The star's centre against the row it lies on.
            for (const auto& [row, lit] : { std::pair { rated, true }, std::pair { unrated, false } })
            {
                const auto stars = cell (row, 7, 100);
                // Odd rows lie on the zebra colour. Measuring a star against the wrong ground
                // would shift its contrast ratio.
                const auto back = (row & 1) != 0 ? tokens::tableZebra : tokens::backgroundPanel;
                for (int k = 0; k < 5; ++k)
                {
                    // A lit star needs a ratio of at least 3.0 and an empty one may reach 1.7 at
                    // most, so the two stay apart in each preset and style.
                    const auto ratio = textcontrast::ratio (viewtest::pixel (stars, k * 20 + 10, 13), back);
                    if (lit)
                        EXPECT_GE (ratio, 3.0) << what << ": star " << k << " of a rated track";
                    else
                        EXPECT_LE (ratio, 1.7) << what << ": star " << k << " of an unrated track";
                }
            }
        }
    ThemeManager::applyTheme (21);
    tokens::renderStyle = 5;
    lf.refreshColours();
    TableRows shown (p, 6);
    viewtest::writeScreen (paintToImage (shown), "library-rows-minimal-light");
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    // Tokens and stores are global; without this, later tests in the same run would paint in the
    // last theme.
    resetStoresAndTokens();
}
