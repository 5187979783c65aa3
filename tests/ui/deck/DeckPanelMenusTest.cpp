/*
 * Checks the panel's menus without showing them: a test builds a menu, reads its items by id, and
 * passes a chosen id straight to the matching handler. Deck menu results travel with a context
 * captured beforehand, which ties them to the track that was loaded at that moment. Changes to a
 * track are checked twice, on the deck and, after settle, in the library database. The last two
 * tests cover the grid editor, which saves the grid when editing ends.
 */
#include "look/Tokens.h"
#include "tests/ui/deck/DeckPanelRig.h"

#include <map>

using namespace paneltest;

namespace
{
struct MenuItem
{
    juce::String text;
    bool enabled = false, ticked = false;
    juce::Colour colour;
};

/** The items of a menu by id (headers and separators left out). */
std::map<int, MenuItem> itemsOf (const juce::PopupMenu& menu)
{
    // The map sorts by id and so loses the order on screen; a test about order has to walk the
    // menu itself.
    std::map<int, MenuItem> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.itemID != 0)
            items[item.itemID] = { item.text, item.isEnabled, item.isTicked, item.colour };
    }
    return items;
}

// Joins all ticked items with a bar, so a second tick shows up in the comparison and no tick gives
// an empty string.
juce::String tickedText (const juce::PopupMenu& menu)
{
    juce::StringArray ticked;
    for (const auto& [id, item] : itemsOf (menu))
        if (item.ticked)
            ticked.add (item.text);
    return ticked.joinIntoString ("|");
}

struct DeckPanelMenus : PanelRig
{
    /** A 30 s click track in the library with a stored grid, loaded onto deck 0. */
    long long loadLibraryTrack (double bpm)
    {
        libraryFile = rig.writeClickTrack ("menu.wav", 30.0, bpm);
        // The library has to know the file before it is loaded, so that the loaded track carries
        // its id.
        const auto id = addAnalysedTrack (libraryFile, bpm);
        EXPECT_TRUE (loadFromLibrary (0, libraryFile));
        return id;
    }

    juce::String storedBpm (long long id) { return q ("SELECT bpm FROM tracks WHERE id = " + juce::String (id) + ";"); }

    // Set by loadLibraryTrack, so a test can load the same track again after another has replaced
    // it.
    juce::File libraryFile;

    void seek (double seconds)
    {
        // The deck seeks by proportion: in a track of 30 s, 10.3 s becomes about 0.343. The block
        // after it lets the deck move before the caller goes on.
        rig.deck (0).seekToProportion (seconds / rig.deck (0).lengthSeconds.load());
        rig.pumpBlocks (1);
    }

    juce::String storedGrid (long long id, const char* column)
    {
        // The column name goes into the query as it stands, so pass only literal names. The value
        // comes back as text, which callers convert before comparing numbers.
        return q ("SELECT " + juce::String (column) + " FROM beatgrids WHERE track_id = " + juce::String (id) + ";");
    }
};
} // namespace

TEST_F (DeckPanelMenus, DeckMenuWithoutATrackOffersOnlyWhatNeedsNoTrack)
{
    auto& p = panel();
    const auto items = itemsOf (p.buildBeatgridMenu (p.captureDeckMenuContext()));
    for (int id : { 1, 2, 3, 5, 4, 6 })
        EXPECT_FALSE (items.at (id).enabled) << id;
    // The pitch range ids are 100 plus the percentage: 110 is ±10% and 150 is ±50%.
    for (int id : { 7, 8, 108, 110, 116, 150, 30 })
        EXPECT_TRUE (items.at (id).enabled) << id;
    EXPECT_FALSE (items.at (31).enabled); // no background to remove

    EXPECT_TRUE (items.at (7).ticked);   // quantize is on by default
    EXPECT_TRUE (items.at (8).ticked);   // deck 0 is the master
    EXPECT_TRUE (items.at (110).ticked); // ±10%
    EXPECT_EQ (items.at (110).text, juce::String::fromUTF8 ("±10%"));

    // The ids come in the order of the table: 5 before 4.
    std::vector<int> order;
    // Walks the menu directly, because the map from itemsOf would put 4 before 5 and 31 before 32.
    const auto menu = p.buildBeatgridMenu (p.captureDeckMenuContext());
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().itemID != 0)
            order.push_back (it.getItem().itemID);
    EXPECT_EQ (order, (std::vector<int> { 1, 2, 3, 5, 4, 6, 7, 8, 108, 110, 116, 150, 30, 32, 31 }));
}

TEST_F (DeckPanelMenus, GifSearchNeedsAKeyFromTheSettings)
{
    auto& p = panel();
    auto settings = settingsFile();
    p.attachSettings (settings.get());

    // at() throws for an unknown id, so the item must be in the menu even while it is disabled.
    auto item = itemsOf (p.buildBeatgridMenu (p.captureDeckMenuContext())).at (32);
    EXPECT_FALSE (item.enabled);
    EXPECT_TRUE (item.text.contains (juce::String::fromUTF8 ("kein API-Schlüssel")));

    // Blanks alone count as no key, because the key is trimmed before it is tested.
    settings->setValue ("klipyApiKey", "   ");
    EXPECT_FALSE (itemsOf (p.buildBeatgridMenu (p.captureDeckMenuContext())).at (32).enabled);

    settings->setValue ("klipyApiKey", "  user-key  ");
    item = itemsOf (p.buildBeatgridMenu (p.captureDeckMenuContext())).at (32);
    EXPECT_TRUE (item.enabled);
    EXPECT_EQ (item.text, juce::String::fromUTF8 ("GIF suchen (KLIPY)…"));
    EXPECT_EQ (p.klipyApiKey(), "user-key");
}

TEST_F (DeckPanelMenus, KeyMenuTicksTheExactKeyName)
{
    auto& p = panel();
    auto& deck = rig.deck (0);

    deck.keyText = "Am";
    const auto menu = p.buildKeyMenu();
    EXPECT_EQ (tickedText (menu), juce::String::fromUTF8 ("8A  ·  Am"));
    const auto items = itemsOf (menu);
    EXPECT_EQ (items.size(), 24u);
    EXPECT_EQ (items.at (1).text, juce::String::fromUTF8 ("1A  ·  G#m"));
    // The ids follow the Camelot code: the number itself on the A (minor) side, and 20 plus the
    // number on the B (major) side. So 8 is 8A and 28 is 8B.
    EXPECT_EQ (items.at (28).text, juce::String::fromUTF8 ("8B  ·  C"));
    EXPECT_EQ (items.at (8).colour, tokens::keyColour ("Am"));

    // The same key in another spelling gets no tick, because the stored text must equal the menu's
    // key name.
    deck.keyText = "A minor";
    EXPECT_EQ (tickedText (p.buildKeyMenu()), "");

    // The handler stores the key name without its code: 28 gives C, not 8B.
    p.handleKeyMenuResult (28);
    EXPECT_EQ (deck.keyText, "C");
    p.handleKeyMenuResult (2);
    EXPECT_EQ (deck.keyText, "Ebm");
}

TEST_F (DeckPanelMenus, KeyShiftMenuOffersSixSemitonesEachWay)
{
    auto& p = panel();
    auto& deck = rig.deck (0);
    deck.keyShiftSemitones = 3;
    const auto items = itemsOf (p.buildKeyShiftMenu());
    EXPECT_EQ (items.size(), 13u);
    // An id is 206 plus the semitones: 200 is -6, 206 is 0, and the shift of 3 set above ticks
    // 209.
    EXPECT_EQ (items.begin()->first, 200);
    EXPECT_EQ (items.rbegin()->first, 212);
    EXPECT_EQ (items.at (212).text, "+6");
    EXPECT_EQ (items.at (200).text, "-6");
    EXPECT_EQ (items.at (206).text, juce::String::fromUTF8 ("±0"));
    EXPECT_TRUE (items.at (209).ticked);

    p.handleKeyShiftMenuResult (206);
    EXPECT_EQ (deck.keyShiftSemitones.load(), 0);
    p.handleKeyShiftMenuResult (201);
    EXPECT_EQ (deck.keyShiftSemitones.load(), -5);
}

TEST_F (DeckPanelMenus, LoopSizeMenuShortensARunningLoop)
{
    loadLibraryTrack (120.0);
    auto& p = panel();
    const auto items = itemsOf (p.buildLoopSizeMenu());
    // Each step up in the checked ids doubles the size: 5 is 1/2 beat, 8 is 4 beats and 11 is 32
    // beats, or 2 to the power of id minus 6.
    EXPECT_EQ (items.size(), 11u);
    EXPECT_TRUE (items.at (8).ticked); // 4 beats
    EXPECT_EQ (items.at (5).text, "1/2");

    auto& deck = rig.deck (0);
    seek (4.0);
    deck.autoLoop (4.0);
    rig.pumpBlocks (1);
    p.handleLoopSizeMenuResult (5); // 1/2
    rig.pumpBlocks (1);
    // At 120 BPM a beat lasts 0.5 s, so half a beat is 0.25 s. The loop started with 4 beats, or 2
    // s.
    EXPECT_NEAR (deck.loopOutSeconds.load() - deck.loopInSeconds.load(), 0.25, 1.0e-3);

    // Leaves the loop, so the next choice finds none running.
    deck.loopToggle();
    rig.pumpBlocks (1);
    const double out = deck.loopOutSeconds.load();
    p.handleLoopSizeMenuResult (11); // 32, for the next auto loop only
    rig.pumpBlocks (1);
    EXPECT_DOUBLE_EQ (deck.autoLoopBeats.load(), 32.0);
    // The out point must be exactly the old one: without a running loop only the size for the next
    // one changes.
    EXPECT_DOUBLE_EQ (deck.loopOutSeconds.load(), out);
}

TEST_F (DeckPanelMenus, DownbeatOnThePlayheadStoresAnchorAndDownbeat)
{
    const auto id = loadLibraryTrack (120.0);
    auto& p = panel();
    // Without quantize the playhead may rest off the beat, which this test needs.
    rig.deck (0).quantizeEnabled = false;
    seek (10.3);
    p.handleBeatgridMenuResult (1, p.captureDeckMenuContext());
    settle();
    // The playhead sits on a whole sample, a few microseconds off 10.3 s.
    EXPECT_NEAR (rig.deck (0).gridAnchorSeconds.load(), 0.3, 1.0e-4);
    // Both values fold back towards the start of the track: 10.3 s lies 20 beats of 0.5 s, or 5
    // bars of 2 s, after 0.3 s.
    EXPECT_NEAR (rig.deck (0).downbeatSeconds.load(), 0.3, 1.0e-4);
    EXPECT_NEAR (storedGrid (id, "first_beat").getDoubleValue(), 0.3, 1.0e-4);
    EXPECT_NEAR (storedGrid (id, "first_downbeat").getDoubleValue(), 0.3, 1.0e-4);
}

TEST_F (DeckPanelMenus, HalvingTheTempoStoresItWithTheDownbeatOnItsBeat)
{
    const auto file = rig.writeClickTrack ("fast.wav", 20.0, 174.0);
    // One beat at 174 BPM lasts 60 / 174, about 0.345 s. Halving the tempo drops every other beat,
    // so it matters which ones stay.
    const auto id = addAnalysedTrack (file, 174.0, {}, 60.0 / 174.0); // downbeat on beat 2
    ASSERT_TRUE (loadFromLibrary (0, file));
    auto& p = panel();
    p.handleBeatgridMenuResult (3, p.captureDeckMenuContext());
    settle();
    EXPECT_DOUBLE_EQ (rig.deck (0).trackBpm.load(), 87.0);
    EXPECT_NEAR (storedBpm (id).getDoubleValue(), 87.0, 1.0e-9);
    // Compares the database with the deck instead of a fixed number, so the two cannot drift apart
    // unnoticed.
    EXPECT_NEAR (storedGrid (id, "first_downbeat").getDoubleValue(), rig.deck (0).downbeatSeconds.load(), 1.0e-9);
}

TEST_F (DeckPanelMenus, AResultForAnotherTrackWritesNothingToTheLibrary)
{
    const auto id = loadLibraryTrack (120.0);
    auto& p = panel();
    // Captured before the second load, as if the menu had stayed open while the track changed.
    const auto context = p.captureDeckMenuContext();
    const auto other = rig.writeClickTrack ("other.wav", 10.0, 128.0);
    addAnalysedTrack (other, 128.0);
    ASSERT_TRUE (loadFromLibrary (0, other));
    p.handleBeatgridMenuResult (2, context);
    settle();
    // 240 is twice the 120 BPM held in the context, not twice the 128 BPM of the track now loaded.
    EXPECT_DOUBLE_EQ (rig.deck (0).trackBpm.load(), 240.0); // the deck takes it, as it stands
    EXPECT_DOUBLE_EQ (storedBpm (id).getDoubleValue(), 120.0);
}

TEST_F (DeckPanelMenus, PitchRangeKeepsTheFaderPlace)
{
    loadLibraryTrack (120.0);
    auto& p = panel();
    // The slider holds the fader's place, not the ratio: 0.2 of ±10% is +2%, a ratio of 1.02. At
    // ±50% the same place means +10%, so 1.10. The synchronous notification updates the deck
    // before the next line reads it.
    p.pitchSlider.setValue (0.2, juce::sendNotificationSync);
    EXPECT_NEAR (rig.deck (0).pitchRatio.load(), 1.02, 1.0e-12);
    p.handleBeatgridMenuResult (150, p.captureDeckMenuContext());
    EXPECT_DOUBLE_EQ (rig.deck (0).pitchRangePercent.load(), 50.0);
    EXPECT_NEAR (rig.deck (0).pitchRatio.load(), 1.10, 1.0e-12);
    EXPECT_TRUE (itemsOf (p.buildBeatgridMenu (p.captureDeckMenuContext())).at (150).ticked);
}

TEST_F (DeckPanelMenus, DeckSwitchesAndReanalysis)
{
    const auto id = loadLibraryTrack (120.0);
    auto& p = panel (1);
    auto& deck = rig.deck (1);
    const auto context = p.captureDeckMenuContext();
    // The track was loaded onto deck 0, so deck 1 is empty and its context has track id 0.
    EXPECT_EQ (context.trackId, 0);

    p.handleBeatgridMenuResult (6, context);
    EXPECT_TRUE (deck.slipEnabled.load());
    p.handleBeatgridMenuResult (7, context);
    EXPECT_FALSE (deck.quantizeEnabled.load());
    EXPECT_TRUE (rig.deck (0).quantizeEnabled.load()); // this deck only
    p.handleBeatgridMenuResult (8, context);
    EXPECT_EQ (rig.engine.masterDeckIndex.load(), 1);

    // Re-analysis queues the deck's file; its result comes back for the track.
    auto& p0 = panel (0);
    const auto items = itemsOf (p0.buildBeatgridMenu (p0.captureDeckMenuContext()));
    EXPECT_TRUE (items.at (4).enabled);
    long long analysed = 0;
    // Set before the analysis is queued, so its result cannot come in unheard.
    library->onTrackAnalysed = [&analysed] (long long t) { analysed = t; };
    p0.handleBeatgridMenuResult (4, p0.captureDeckMenuContext());
    EXPECT_TRUE (pumpMessagesUntil ([&] { return analysed == id; }, 120000));
}

TEST_F (DeckPanelMenus, GridEditorStoresTheGridWheneverItEnds)
{
    const auto id = loadLibraryTrack (120.0);
    auto& p = panel();
    std::vector<bool> heard;
    p.onGridEditChanged = [&heard] (bool on) { heard.push_back (on); };
    tick (p);

    struct Case
    {
        const char* name;
        std::function<void()> end;
        // When false, the list of callbacks is not compared for that case.
        bool callback;
    };
    // The cases run in this order on one fixture. The first three use p, so the one that destroys
    // the panels has to stay behind them.
    const Case cases[] = {
        { "switched off", [&] { p.setGridEditActive (false); }, true },
        { "a new load", [&] {
              const auto next = rig.writeClickTrack ("next.wav", 10.0);
              rig.deck (0).loadTrack (next, rig.engine.trackLoader, viewtest::loadInfo (100.0));
              // The old track is in the Loaded state too, so the state alone could end the wait
              // early; the file must match as well. A failed ASSERT here leaves only the lambda,
              // not the test.
              ASSERT_TRUE (pumpMessagesUntil ([&] {
                  const auto t = rig.deck (0).getLoadedTrack();
                  return t != nullptr && t->file == next && rig.deck (0).state.load() == Deck::State::Loaded;
              }, 20000));
              rig.pumpBlocks (1);
              // The panel notices the new track on its tick, and by then the deck no longer holds
              // the edited one.
              tick (p);
          }, true },
        { "eject", [&] {
              rig.deck (0).ejectTrack();
              rig.pumpBlocks (1);
              tick (p);
          }, true },
        { "the panel going", [&] { panels.clear(); }, false },
    };
    // Raised by one for each case, from 122 to 125, so a tempo saved by an earlier case cannot
    // pass for the current one.
    double bpm = 121.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (panels.empty())
            panel();
        auto& current = *panels.back();
        current.onGridEditChanged = [&heard] (bool on) { heard.push_back (on); };
        // A case may have replaced or ejected the track, and the checks below read the row of this
        // id.
        if (rig.deck (0).getLoadedTrack() == nullptr || rig.deck (0).getLoadedTrack()->info.trackId != id)
        {
            ASSERT_TRUE (loadFromLibrary (0, libraryFile));
        }
        tick (current);
        // Drops whatever was reported while the case was being prepared.
        heard.clear();
        current.setGridEditActive (true);
        EXPECT_EQ (heard, std::vector<bool> { true });
        // The editor (the strip's) moves the grid on the deck.
        bpm += 1.0;
        rig.deck (0).applyBeatgrid (bpm, 0.25, 0.75);
        // Lets the panel see the moved grid while its track is still on the deck; a load or an
        // eject takes the track away before the panel's next tick.
        tick (current);
        c.end();
        if (c.callback)
        {
            // Exactly one start and one end: ending the edit must not be reported twice.
            EXPECT_EQ (heard, (std::vector<bool> { true, false }));
        }
        settle();
        EXPECT_NEAR (storedGrid (id, "first_beat").getDoubleValue(), 0.25, 1.0e-9);
        EXPECT_NEAR (storedBpm (id).getDoubleValue(), bpm, 1.0e-9);
    }
}

TEST_F (DeckPanelMenus, SwitchingTheEditorOffForATrackWithoutTempoSavesNothing)
{
    const auto file = rig.writeClickTrack ("untimed.wav", 10.0);
    // Stored with a tempo of 0, so there is no usable grid to save.
    const auto id = addAnalysedTrack (file, 0.0, {}, -1.0);
    ASSERT_TRUE (loadFromLibrary (0, file));
    auto& p = panel();
    // Grid and tempo are compared as one text, so a change to either shows.
    const auto before = storedGrid (id, "first_beat") + "/" + storedBpm (id);
    p.setGridEditActive (true);
    p.setGridEditActive (false);
    settle();
    EXPECT_EQ (storedGrid (id, "first_beat") + "/" + storedBpm (id), before);
}
