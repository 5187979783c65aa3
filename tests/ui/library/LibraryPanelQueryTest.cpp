// The query cycle, the row model, sorting, rating clicks and column sizing of the library page.
#include "tests/ui/library/LibraryPanelRig.h"
#include "look/Tokens.h"
#include "ui/library/TextWidths.h"

#include <atomic>
#include <thread>

using namespace librarypaneltest;

namespace
{
// Adds nothing to the rig but a suite name. Tests based on it can use a panel with a library
// behind it; the plain TESTs below call static functions and value types and build no panel.
struct LibraryPanelQuery : PanelRig
{
};
} // namespace

// Types a word letter by letter and drives the timer by hand. The due time must move with each
// keystroke, a tick before it must send nothing, and the first tick after it exactly one query.
TEST_F (LibraryPanelQuery, KeystrokesWithinTheDebounceSendOneQueryOnceDue)
{
    addTrack ({ "Alpha" });
    addTrack ({ "Beta" });
    auto& p = makePanel();
    const int before = p.queriesSent;
    juce::uint32 due = 0;
    for (const auto* text : { "a", "al", "alp", "alph", "alpha" })
    {
        // Cleared before each keystroke, or the flag from the one before would satisfy the wait
        // below at once.
        p.refreshPending = false;
        // Read before the text is set, so it can only be earlier than the panel's own reading. The
        // due time is thus bounded from both sides without assuming how fast the machine is.
        const auto typed = juce::Time::getMillisecondCounter();
        // The editor reports its change through a posted message, so the panel learns of it only
        // once messages are pumped.
        p.searchBox.setText (text, true);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return p.refreshPending; })) << "each keystroke arms the debounce";
        // ... 250 ms after itself, so each one pushes the query further out.
        EXPECT_GE (p.refreshDueMs, typed + 250);
        EXPECT_LE (p.refreshDueMs, juce::Time::getMillisecondCounter() + 250);
        EXPECT_GE (p.refreshDueMs, due);
        due = p.refreshDueMs;
        // A tick before the query is due sends nothing. The due time is moved out for it: a
        // busy machine may let 250 ms pass before the tick.
        p.refreshDueMs = juce::Time::getMillisecondCounter() + 60000;
        p.timerCallback();
        // Puts the real due time back, so that the last keystroke's 250 ms decide when the query
        // goes out.
        p.refreshDueMs = due;
    }
    EXPECT_EQ (p.queriesSent, before);
    EXPECT_TRUE (p.refreshPending);
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        p.timerCallback();
        return p.queriesSent != before;
    }));
    EXPECT_EQ (p.queriesSent, before + 1);
    EXPECT_FALSE (p.refreshPending);
    settle();
    ASSERT_EQ (p.rows.size(), 1u);
    EXPECT_EQ (p.rows[0].title, "Alpha");
}

// The millisecond counter is 32 bits and wraps, so a plain "now >= due" would fail near the wrap.
// The distance counts instead: now 5 with due 0xfffffff0 is 21 ms late and fires, the reverse is
// 21 ms early and does not. The last case, 0x7fffffff, is the longest delay that still reads as
// late.
TEST (LibraryPanelDebounce, DueTimeComparesAcrossTheCounterWrap)
{
    struct Case
    {
        juce::uint32 now, due;
        bool fires;
    };
    const Case cases[] = {
        { 1000, 1000, true },        { 999, 1000, false },         { 1100, 1000, true },
        { 0xfffffff0u, 5, false },   { 5, 0xfffffff0u, true },     { 0, 0xffffffffu, true },
        { 0xffffffffu, 0, false },   { 0x7fffffffu, 0, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (LibraryPanel::isRefreshDue (c.now, c.due), c.fires) << c.now << " " << c.due;
}

// Spaces alone must act as no filter. An unfiltered answer renews the total of all tracks, and a
// filtered one leaves it alone.
TEST_F (LibraryPanelQuery, BlankSearchIsUnfilteredAndCountsAllTracks)
{
    addTrack ({ "One" });
    addTrack ({ "Two" });
    addTrack ({ "Three", {}, {}, {}, 0.0, -1.0, 0.0, 0, true });
    auto& p = makePanel();
    p.searchBox.setText ("   ", false);
    // An impossible value, so the 3 below can only come from this reload and not from the panel's
    // first query.
    p.allTracksCount = -1;
    reload();
    EXPECT_EQ (p.allTracksCount, 3);
    EXPECT_EQ (p.rows.size(), 3u);
    EXPECT_NEAR (p.totalSeconds, 3.0, 0.01);
    // File names run parallel to the rows and are read by the same index, so the two must have
    // equal length and order.
    ASSERT_EQ (p.fileNames.size(), p.rows.size());
    for (size_t i = 0; i < p.rows.size(); ++i)
        EXPECT_EQ (p.fileNames[i], juce::File (p.rows[i].filePath).getFileName());
    EXPECT_EQ (p.statusLabel.getText(), juce::String::fromUTF8 ("3 Tracks · 1 fehlend"));

    // The NAME column paints the name taken with the answer, never the path as it stands.
    auto nameCell = [&p] {
        juce::Image image (juce::Image::ARGB, 170, 26, true);
        juce::Graphics g (image);
        p.paintCell (g, 0, 11, image.getWidth(), image.getHeight(), false);
        return image;
    };
    auto same = [] (const juce::Image& a, const juce::Image& b) {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };
    const auto painted = nameCell();
    auto renamed = p.rows.toVector();
    // Changes only the path and leaves the cached names as they are. The cell must look the same
    // until the caches are rebuilt, which shows that painting does not take the name from the
    // path.
    renamed[0].filePath = "/elsewhere/Wholly Different Name.wav";
    p.rows = std::move (renamed);
    EXPECT_TRUE (same (nameCell(), painted));
    p.rebuildRowCaches();
    EXPECT_FALSE (same (nameCell(), painted)) << "the new name must show once the caches are rebuilt";

    p.searchBox.setText ("one", false);
    reload();
    EXPECT_EQ (p.rows.size(), 1u);
    EXPECT_EQ (p.allTracksCount, 3) << "a filtered answer leaves the count";
}

// As the program quits, the library thread is told to end at the click; rows it still answers
// are not measured and cached for a view about to go (20 000 of them cost the quit a tenth of
// a second on a busy machine).
TEST_F (LibraryPanelQuery, RowsAnsweredOnceTheLibraryThreadIsToldToEndAreNotApplied)
{
    addTrack ({ "One" });
    auto& p = makePanel();
    ASSERT_EQ (p.rows.size(), 1u);
    // Added behind the panel's back: the library now has two tracks and the table one, so an
    // applied answer would show as a second row.
    addTrack ({ "Two" });

    p.refresh();
    // The query has run and posted its answer once a later user job ran; nothing delivered yet.
    std::atomic<bool> answered { false };
    library->enqueue ([&answered] { answered = true; }, true);
    // Sleeps instead of pumping, so the answer stays undelivered in the message queue. The flag is
    // set on the library's thread, hence the atomic, and the loop gives up after 30 s.
    for (const auto end = juce::Time::getMillisecondCounter() + 30000; ! answered && juce::Time::getMillisecondCounter() < end;)
        juce::Thread::sleep (5);
    ASSERT_TRUE (answered);
    // The stop comes after the answer was posted and before it is delivered. The pumping that
    // follows hands it to the panel, which must drop it.
    library->beginStop();
    pumpMessages (300);
    EXPECT_EQ (p.rows.size(), 1u);
}

// The typed text must be matched as text, never read as part of the SQL statement. A quote finds
// the one title that has it, and a text shaped like a condition finds nothing.
TEST_F (LibraryPanelQuery, SearchTextsWithQuotesAndWildcardsFindOnlyWhatTheySay)
{
    addTrack ({ "100% Pure" });
    addTrack ({ "Don't Stop" });
    addTrack ({ "snake_case" });
    addTrack ({ "plain" });
    auto& p = makePanel();
    struct Case
    {
        const char* search;
        int rows;
    };
    // -1: the library's LIKE semantics decide (a bare wildcard may match everything).
    const Case cases[] = { { "%", -1 }, { "_", -1 }, { "'", 1 }, { "\"", 0 }, { "Don't", 1 }, { "%' OR 1=1 --", 0 }, { "\\", 0 } };
    for (const auto& c : cases)
    {
        p.searchBox.setText (c.search, false);
        // Emptied before each query, so rows of the previous search cannot pass for this one's
        // answer.
        p.rows = {};
        reload();
        if (c.rows >= 0)
            EXPECT_EQ ((int) p.rows.size(), c.rows) << c.search;
        else
            EXPECT_GE ((int) p.rows.size(), 1) << c.search;
        // The line still ends with the normal count, so the odd characters led to an ordinary
        // answer.
        EXPECT_TRUE (p.statusLabel.getText().endsWith ("Tracks")) << c.search;
    }
}

// A search typed in either case finds a track's tags in every case of their script, as
// Unicode's simple case folding compares letters.
TEST_F (LibraryPanelQuery, TypedSearchIgnoresCaseInEveryScript)
{
    // The literal is split after \x9f because a hex escape takes in all hex digits that follow,
    // and the "e" would be one.
    const char* const titles[] = { "Die \xc3\x84rzte", "DIE \xc3\x84RZTE", "die \xc3\xa4rzte", "Stra\xc3\x9f" "e nach K\xc3\xb6ln",
                                   "\xc4\xb1\xc5\x9f\xc4\xb1k", "I\xc5\x9eIK" };
    for (const auto* title : titles)
        addTrack ({ juce::String::fromUTF8 (title) });
    auto& p = makePanel();
    const struct
    {
        const char* typed;
        std::vector<int> found;
    } cases[] = { { "\xc3\x84RZTE", { 0, 1, 2 } }, { "\xc3\xa4rzte", { 0, 1, 2 } }, { "K\xc3\x96LN", { 3 } }, { "\xc4\xb1\xc5\x9f\xc4\xb1k", { 4 } } };
    for (const auto& c : cases)
    {
        p.searchBox.setText ({}, false);
        // Characters go in one at a time as key presses, so the text passes through the editor's
        // typing path. The ASSERT after it makes sure that none was lost or altered.
        for (const auto character : juce::String::fromUTF8 (c.typed))
            p.searchBox.keyPressed (juce::KeyPress (0, juce::ModifierKeys(), character));
        ASSERT_EQ (p.searchBox.getText(), juce::String::fromUTF8 (c.typed));
        reload();
        juce::StringArray shown, expected;
        for (const auto& row : p.rows)
            shown.add (row.title);
        for (const auto i : c.found)
            expected.add (juce::String::fromUTF8 (titles[i]));
        // The table's order is not tested here, so both lists are sorted. False keeps case
        // significant, which gives the three spellings of one title a fixed order.
        shown.sort (false);
        expected.sort (false);
        EXPECT_EQ (shown, expected) << c.typed;
    }
}

// The flag is set by hand and no import runs. The rows of an answer are applied all the same; only
// the status text is left alone, and the next reload after the import writes it again.
TEST_F (LibraryPanelQuery, StatusLineStaysTheImportsWhileOneRuns)
{
    addTrack ({ "One" });
    auto& p = makePanel();
    p.statusLabel.setText ("Scan: 3 / 9", juce::dontSendNotification);
    library->importRunning = true;
    reload();
    library->importRunning = false;
    EXPECT_EQ (p.statusLabel.getText(), "Scan: 3 / 9");
    EXPECT_EQ (p.rows.size(), 1u);
    reload();
    EXPECT_EQ (p.statusLabel.getText(), "1 Tracks");
}

// With 100 px each star takes 20: x 19 is the first star, x 20 the second. Positions outside are
// held to the nearest star, -5 to 1 and 150 to 5. At x 50 the third star is hit, which clears a
// rating of 3 but turns a 2 into 3.
TEST_F (LibraryPanelQuery, RatingClicksByFifthsAndTheCurrentRatingClears)
{
    struct Case
    {
        int x, current, expected;
    };
    const Case cases[] = { { 0, 0, 1 }, { 19, 0, 1 }, { 20, 0, 2 }, { 99, 0, 5 }, { 150, 0, 5 }, { -5, 0, 1 }, { 50, 3, 0 }, { 50, 2, 3 } };
    for (const auto& c : cases)
        EXPECT_EQ (LibraryPanel::ratingForClick (c.x, 100, c.current), c.expected) << c.x << " " << c.current;
}

TEST_F (LibraryPanelQuery, RatingClickInTheTableStoresTheRating)
{
    const auto id = addTrack ({ "Rated", {}, {}, {}, 0.0, -1.0, 0.0, 3 });
    auto& p = makePanel();
    auto& header = p.table.getHeader();
    // The header gives the horizontal place and the row the vertical one. Column widths depend on
    // content and table width, so the point is worked out and not fixed.
    const auto cell = header.getColumnPosition (header.getIndexOfColumnId (7, true));
    const auto rowBounds = p.table.getRowPosition (0, true);
    const juce::Point<float> at ((float) (cell.getX() + cell.getWidth() / 2), (float) rowBounds.getCentreY());
    p.cellClicked (0, 7, viewtest::mouseEvent (p.table, at, viewtest::left, at));
    // Settling lets the library's thread store the rating before the database is asked.
    settle();
    EXPECT_EQ (q ("SELECT rating FROM tracks WHERE id = " + juce::String (id)), "0") << "the third star of a row rated 3";
    // From the middle, 0.4 of the width further is 0.9 of the cell, which lies in the last fifth:
    // star 5.
    p.cellClicked (0, 7, viewtest::mouseEvent (p.table, at.translated (cell.getWidth() * 0.4f, 0), viewtest::left, at));
    settle();
    EXPECT_EQ (q ("SELECT rating FROM tracks WHERE id = " + juce::String (id)), "5");
}

// For each id in the list the header click must leave the sort key alone and send no query. Column
// 14 is the counterexample and takes both the key and the direction.
TEST_F (LibraryPanelQuery, OnlySortableHeadersChangeTheSort)
{
    auto& p = makePanel();
    for (int id : { 12, 11, 13, 1, 2, 15 })
    {
        const int before = p.queriesSent;
        p.sortOrderChanged (id, false);
        EXPECT_EQ (p.queriesSent, before) << id;
        EXPECT_EQ (p.sortKey, "title");
    }
    p.sortOrderChanged (14, false);
    EXPECT_EQ (p.sortKey, "power_score");
    EXPECT_FALSE (p.sortAscending);
}

// Both shortcuts replace slower framework calls and must give equal results. Names are compared
// for plain, relative, dotted and non-ASCII paths, widths for fonts with bold, scaled and
// extra-kerned text.
TEST (LibraryPanelColumns, FileNamesAndKeptWidthsMatchWhatTheFrameworkGives)
{
    for (const auto* path : { "/music/House/Artist 12/Night Dream 7.mp3", "/a.wav", "relative.flac", "/music/Mötley Crüe/Dr. Feelgood.mp3",
                              "/music/dir.with.dots/no extension", "/x/ユーロビート.ogg" })
    {
        const auto text = juce::String::fromUTF8 (path);
        EXPECT_EQ (LibraryPanel::fileNameOf (text), juce::File (text).getFileName()) << path;
    }

    // Summed from kept advances, a width must equal the font's own measurement to the bit, or
    // a column sized from it could come out one pixel off.
    const juce::Font fonts[] = { juce::Font (13.0f), juce::Font (13.0f, juce::Font::bold), juce::Font (11.0f).withHorizontalScale (0.8f),
                                 juce::Font (13.0f).withExtraKerningFactor (0.1f) };
    const char* texts[] = { "", "A", "AVATAR To Wa yo", "Artist word 2999", "0:00 - 128.5 (Am) [x]~", "Tab\tstop", "Mötley Crüe",
                            "ß", "Beyoncé", "naïve AV", "坂本龍一", "Ｙ" };
    for (const auto& font : fonts)
    {
        const TextWidths widths (font);
        // Extra kerning rules summing out, so for the last font no text may have a summed width;
        // `width` must still agree by asking the font.
        const bool summable = font.getExtraKerningFactor() == 0.0f;
        for (const auto* t : texts)
        {
            const auto text = juce::String::fromUTF8 (t);
            EXPECT_EQ (widths.width (text), font.getStringWidthFloat (text)) << t;
            // Tabs, umlauts and CJK are not summed. The empty text counts as printable, since
            // all_of holds on an empty range, and so must have a value.
            const bool printableAscii = std::all_of (t, t + std::strlen (t), [] (char c) { return c >= ' ' && c <= '~'; });
            EXPECT_EQ (widths.asciiWidth (text).has_value(), printableAscii && summable) << t;
        }
    }
}

TEST (LibraryPanelColumns, RowsMeasuredOnAnotherThreadGiveTheFontsWidths)
{
    // Every column with texts the table sums, texts left to the font (umlauts, CJK) and
    // empty ones; one column is made to reach its maximum, where measuring stops.
    const char* artists[] = { "", "Mötley Crüe", "坂本龍一", "Daft Punk", "Mötley Crüe", "Röyksopp & Robyn" };
    const char* genres[] = { "House", "Électro", "", "Drum & Bass", "ジャズ", "House" };
    const char* keys[] = { "Am", "F#", "", "H", "Bbm", "8A" };
    std::vector<TrackRow> rows;
    for (size_t i = 0; i < std::size (artists); ++i)
    {
        TrackRow r;
        r.artist = juce::String::fromUTF8 (artists[i]);
        r.genre = juce::String::fromUTF8 (genres[i]);
        r.key = keys[i];
        r.bpm = i == 2 ? 0.0 : 100.0 + 7.3 * (double) i;
        // Row 2 has no tempo and shows a dash. The durations have fractions so that rounding
        // matters: 59.6 s becomes 60 and reads 1:00, not 0:59.
        r.duration = 59.6 + 61.0 * (double) i;
        rows.push_back (r);
    }
    rows[3].genre = juce::String::fromUTF8 ("Ein sehr, sehr langer Genre-Name, länger als jede Spalte");

    const juce::Font font (13.0f);
    const TextWidths table (font);
    RowColumnWidths measured;
    // Texts that cannot be summed are put aside as pending instead of being measured on this
    // thread. The join comes before `measured` is read again, so the two threads never use it at
    // once.
    std::thread library ([&] { measured = RowColumnWidths::measure (rows, table); });
    library.join();
    // Measures the pending texts with the font on the calling thread. Until then the widths may be
    // too small; after it the pending lists must be empty.
    measured.finish (table);

    auto fontWidth = [&] (const juce::String& text) { return (int) std::ceil (font.getStringWidthFloat (text)); };
    auto camelot = [] (const juce::String& key) { return tokens::camelotName (key).isEmpty() ? juce::String ("-") : tokens::camelotName (key); };
    for (size_t c = 0; c < RowColumnWidths::count; ++c)
    {
        const auto& column = RowColumnWidths::bounds[c];
        int expected = 0;
        for (const auto& r : rows)
        {
            const long long seconds = std::llround (r.duration);
            // The texts stand in the order of the measured columns, as c picks both the text and
            // its bounds. A changed order there needs the same change here.
            const juce::String texts[] = { r.bpm > 0.0 ? juce::String (r.bpm, 1) : juce::String ("-"), camelot (r.key),
                                           juce::String::formatted ("%d:%02d", (int) (seconds / 60), (int) (seconds % 60)), r.artist, r.genre };
            expected = juce::jmax (expected, fontWidth (texts[c]) + column.pad);
        }
        // Both sides are cut at the maximum, because measuring may stop once a column is full and
        // its widest value is then not exact.
        EXPECT_EQ (juce::jmin (measured.widest[c], column.maxWidth), juce::jmin (expected, column.maxWidth)) << column.columnId;
        EXPECT_TRUE (measured.pending[c].empty());
    }
    // Makes sure the long genre did fill its column; otherwise the early stop would go untested.
    EXPECT_GE (measured.widest[RowColumnWidths::genre], RowColumnWidths::bounds[RowColumnWidths::genre].maxWidth);
}

// 60 % of 301 is 180.6, which rounds to 181, and the name gets the remaining 120, so no pixel is
// lost. Below their minimums of 120 and 90 the two stop shrinking, even for a negative remainder,
// and together are then wider than the space left.
TEST (LibraryPanelColumns, TitleAndNameShareTheRemainderSixtyToForty)
{
    struct Case
    {
        int remainder, title, name;
    };
    const Case cases[] = { { 1000, 600, 400 }, { 301, 181, 120 }, { 150, 120, 90 }, { 0, 120, 90 }, { -40, 120, 90 } };
    for (const auto& c : cases)
    {
        const auto [title, name] = LibraryPanel::flexibleWidths (c.remainder);
        EXPECT_EQ (title, c.title) << c.remainder;
        EXPECT_EQ (name, c.name) << c.remainder;
    }
}

// Picture columns keep fixed widths, text columns follow their content up to a maximum, and title
// and name take what is left.
TEST_F (LibraryPanelQuery, ColumnsFitTheirContentAndTheFlexibleOnesFillTheTable)
{
    addTrack ({ "Short", "An Artist With A Rather Long Name For The Column", "Deep House", "Am", 128.0 });
    auto& p = makePanel (1600, 400);
    auto& h = p.table.getHeader();
    EXPECT_EQ (h.getColumnWidth (2), 46);
    EXPECT_EQ (h.getColumnWidth (12), 160);
    EXPECT_EQ (h.getColumnWidth (15), 56);
    EXPECT_GT (h.getColumnWidth (4), 200) << "the long artist widens its column";
    EXPECT_LE (h.getColumnWidth (4), 260);
    int total = 0;
    for (int i = 0; i < h.getNumColumns (true); ++i)
        total += h.getColumnWidth (h.getColumnIdOfIndex (i, true));
    // Only visible columns are added up; one pixel is allowed for rounding.
    EXPECT_NEAR (total, p.table.getWidth(), 1);

    // The answer's widths, measured on the library thread, are those the message thread measures.
    addTrack ({ "Zwei", juce::String::fromUTF8 ("Björk & 坂本龍一"), juce::String::fromUTF8 ("Électro"), "F#", 96.5 });
    reload();
    ASSERT_EQ (p.rows.size(), 2u);
    std::vector<int> answered;
    for (int i = 0; i < h.getNumColumns (true); ++i)
        answered.push_back (h.getColumnWidth (h.getColumnIdOfIndex (i, true)));
    // Measures all again on the message thread. A width that differs would make columns jump by a
    // pixel depending on which path sized them last.
    p.rebuildRowCaches();
    p.autoSizeColumns();
    for (int i = 0; i < h.getNumColumns (true); ++i)
        EXPECT_EQ (h.getColumnWidth (h.getColumnIdOfIndex (i, true)), answered[(size_t) i]) << h.getColumnIdOfIndex (i, true);
}
