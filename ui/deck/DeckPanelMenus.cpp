// The deck panel's pop-up menus: manual key, key shift, loop size, and the deck menu with
// its beat-grid section; and the switch of the fine beat-grid editor. Each menu is built
// by its own function and its result handled by another, so that both can be read and
// driven without a screen.

#include "ui/deck/DeckPanel.h"

#include "look/SettingsFile.h"
#include "look/Tokens.h"
#include "ui/deck/DeckPanelText.h"

#include <cmath>

using deckpaneltext::tr;
using deckpaneltext::utf8;

namespace
{
// The keys in the order of the Camelot wheel, 1 to 12.
const char* const minorKeysByCamelot[12] = { "G#m", "Ebm", "Bbm", "Fm", "Cm", "Gm", "Dm", "Am", "Em", "Bm", "F#m", "C#m" };
// Entry i is the relative major of entry i in the minor table, so both share Camelot number i + 1:
// index 7 holds Am above and C here. Menu and result handler index the same tables, so a
// reordering moves both together.
const char* const majorKeysByCamelot[12] = { "B", "F#", "Db", "Ab", "Eb", "Bb", "F", "C", "G", "D", "A", "E" };

// In percent. Each value gives the menu id 100 + r, so 8 becomes item 108 and 50 becomes 150. The
// menu and its handler both loop over this table, so a range added here reaches both, as long as
// its id stays clear of the others in the deck menu.
constexpr int pitchRanges[4] = { 8, 10, 16, 50 };

/** Shows a menu next to the component; the result reaches the panel only while it exists
    and only for a chosen item. */
template <typename Handler>
void showAt (juce::PopupMenu menu, juce::Component& target, DeckPanel& panel, Handler handler)
{
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target),
                        [safe = juce::Component::SafePointer<DeckPanel> (&panel), handler] (int result) {
                            // JUCE reports a menu closed without a choice as 0, so no item may use
                            // that id.
                            if (safe != nullptr && result != 0)
                                handler (*safe, result);
                        });
}

// Only a positive shift needs its sign added: 3 becomes "+3", while -3 brings its own minus.
juce::String keyShiftText (int k)
{
    return k > 0 ? "+" + juce::String (k) : (k == 0 ? utf8 ("±0") : juce::String (k));
}
} // namespace

//==============================================================================
void DeckPanel::showKeyMenu()
{
    showAt (buildKeyMenu(), keyButton, *this, [] (DeckPanel& p, int id) { p.handleKeyMenuResult (id); });
}

void DeckPanel::showKeyShiftMenu()
{
    showAt (buildKeyShiftMenu(), keyShiftButton, *this, [] (DeckPanel& p, int id) { p.handleKeyShiftMenuResult (id); });
}

void DeckPanel::showLoopSizeMenu()
{
    showAt (buildLoopSizeMenu(), loopSizeButton, *this, [] (DeckPanel& p, int id) { p.handleLoopSizeMenuResult (id); });
}

void DeckPanel::showBeatgridMenu (juce::Component& target)
{
    // One snapshot serves both ends: it decides which items are enabled and is copied into the
    // handler, because the deck may get another track or tempo while the menu stands open.
    const auto context = captureDeckMenuContext();
    showAt (buildBeatgridMenu (context), target, *this,
            [context] (DeckPanel& p, int id) { p.handleBeatgridMenuResult (id, context); });
}

//==============================================================================
juce::PopupMenu DeckPanel::buildKeyMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader (tr ("TONART (MANUELLE KORREKTUR)"));
    const juce::String current = deck.keyText;
    // Ids run from firstId in table order, 1 to 12 for minor and 21 to 32 for major.
    // handleKeyMenuResult subtracts the same bases: id 28 is index 7 of the major table, C.
    const auto addKeys = [&] (const char* const (&keys)[12], int firstId) {
        for (int i = 0; i < 12; ++i)
        {
            const juce::String key (keys[i]);
            juce::PopupMenu::Item item (tokens::camelotName (key) + utf8 ("  ·  ") + key);
            item.itemID = firstId + i;
            // The comparison is by exact text, so a key spelled differently from the tables, such
            // as "Abm" for "G#m", leaves every item unticked.
            item.isTicked = key == current;
            item.colour = tokens::keyColour (key);
            menu.addItem (std::move (item));
        }
    };
    addKeys (minorKeysByCamelot, 1);
    menu.addSeparator();
    addKeys (majorKeysByCamelot, 21);
    return menu;
}

// Writing deck.keyText is enough for the display: refreshTexts finds it different from the text
// last shown and rewrites the key label and button on its next tick.
void DeckPanel::handleKeyMenuResult (int id)
{
    if (id >= 21 && id <= 32)
        deck.keyText = majorKeysByCamelot[id - 21];
    else if (id >= 1 && id <= 12)
        deck.keyText = minorKeysByCamelot[id - 1];
}

juce::PopupMenu DeckPanel::buildKeyShiftMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader (tr ("KEY-SHIFT (HALBTÖNE)"));
    const int current = deck.keyShiftSemitones.load();
    // The offset of 206 keeps ids positive for negative shifts: +6 is item 212, 0 is 206 and -6 is
    // 200. The handler takes the same offset off again.
    for (int k = 6; k >= -6; --k)
        menu.addItem (206 + k, keyShiftText (k), true, k == current);
    return menu;
}

void DeckPanel::handleKeyShiftMenuResult (int id)
{
    if (id >= 200 && id <= 212)
        deck.keyShiftSemitones = id - 206;
}

juce::PopupMenu DeckPanel::buildLoopSizeMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader (tr ("LOOP-GRÖSSE (BEATS)"));
    // Ids are the size index plus one, since index 0 would otherwise read as a dismissed menu. The
    // bounds 0 to 10 match the search for the nearest size in refreshLoops.
    for (int i = 0; i <= 10; ++i)
        menu.addItem (i + 1, loopSizeLabel (loopSizeBeats (i)), true, i == loopSizeIndex);
    return menu;
}

void DeckPanel::handleLoopSizeMenuResult (int id)
{
    if (id >= 1 && id <= 11)
        setLoopSizeIndex (id - 1, true);
}

//==============================================================================
DeckPanel::DeckMenuContext DeckPanel::captureDeckMenuContext() const
{
    // Holding one result for both fields keeps hasTrack and trackId in agreement even if the deck
    // changes track in between. An id of 0 later blocks the library writes.
    const auto track = deck.getLoadedTrack();
    DeckMenuContext context;
    context.hasTrack = track != nullptr;
    context.trackId = track != nullptr ? track->info.trackId : 0;
    context.bpm = deck.trackBpm.load();
    return context;
}

juce::PopupMenu DeckPanel::buildBeatgridMenu (const DeckMenuContext& context) const
{
    // A tempo of 0 means there is no grid, and the items that calculate with beat lengths are
    // greyed out.
    const bool gridded = context.bpm > 0.0;
    juce::PopupMenu menu;
    menu.addSectionHeader (tr ("BEATGRID"));
    menu.addItem (1, tr ("Downbeat auf Playhead setzen"), gridded);
    menu.addItem (2, tr ("BPM x2"), gridded);
    menu.addItem (3, tr ("BPM / 2"), gridded);
    menu.addItem (5, tr ("Grid-Feineditor (große Waveform)"), gridded && context.hasTrack, gridEditActive);
    // Analysis goes by library id and needs no tempo, so it stays available for a track that has
    // no grid yet.
    menu.addItem (4, tr ("Track neu analysieren"), context.trackId > 0);

    menu.addSeparator();
    menu.addSectionHeader (tr ("DECK"));
    menu.addItem (6, tr ("Slip-Mode"), context.hasTrack, deck.slipEnabled.load());
    menu.addItem (7, tr ("Quantize"), true, deck.quantizeEnabled.load());
    menu.addItem (8, tr ("Zum Sync-Master machen"), true, engine.masterDeckIndex.load() == deckIndex);

    menu.addSeparator();
    menu.addSectionHeader (tr ("PITCH-RANGE"));
    // Rounding allows a whole-number comparison with the table; a range that matches no entry
    // ticks nothing.
    const auto range = std::lround (deck.pitchRangePercent.load());
    for (const int r : pitchRanges)
        menu.addItem (100 + r, utf8 ("±") + juce::String (r) + "%", true, range == r);

    menu.addSeparator();
    menu.addSectionHeader (tr ("JOGWHEEL-HINTERGRUND"));
    menu.addItem (30, tr ("Bild/GIF wählen…"));
    // No key is built in: without one the search cannot run, and the item says why.
    if (klipyApiKey().isNotEmpty())
        menu.addItem (32, tr ("GIF suchen (KLIPY)…"));
    else
        menu.addItem (32, tr ("GIF suchen (KLIPY) — kein API-Schlüssel gesetzt"), false);
    menu.addItem (31, tr ("Auf Cover zurücksetzen"), ! jogDisplay.getBackgroundFrames().empty());
    return menu;
}

void DeckPanel::handleBeatgridMenuResult (int id, const DeckMenuContext& context)
{
    const double bpm = context.bpm;
    // The library is written only for the track the menu was opened on: a grid worked out
    // on another track would land on the wrong row.
    const auto track = deck.getLoadedTrack();
    const bool sameTrack = track != nullptr && track->info.trackId == context.trackId;
    // sameTrack alone is not enough, since two tracks without a library id would match as 0 and 0.
    // When store is true, track is also known not to be null, which case 4 relies on.
    const bool store = context.trackId > 0 && sameTrack;

    switch (id)
    {
        case 1:
        {
            if (bpm <= 0.0)
                return;
            const double beat = 60.0 / bpm, position = deck.positionSeconds.load();
            // Both are the earliest times in step with the playhead, by beat and by bar of four.
            // At 120 BPM and 11.3 s a beat lasts 0.5 s, so the anchor is 0.3 s and the downbeat
            // 1.3 s.
            const double anchor = std::fmod (position, beat), downbeat = std::fmod (position, 4.0 * beat);
            deck.applyBeatgrid (bpm, anchor, downbeat);
            if (store)
                library.saveBeatgrid (context.trackId, bpm, anchor, downbeat);
            return;
        }
        case 2:
        case 3:
        {
            if (bpm <= 0.0)
                return;
            const double changed = id == 2 ? 2.0 * bpm : 0.5 * bpm;
            // No downbeat is passed here, so the anchor and downbeat for the library are read back
            // from the deck, after this call.
            deck.applyBeatgrid (changed, deck.gridAnchorSeconds.load());
            if (store)
                library.saveBeatgrid (context.trackId, changed, deck.gridAnchorSeconds.load(), deck.downbeatSeconds.load());
            return;
        }
        case 4:
            if (store)
                library.requestAnalysis (context.trackId, track->file, true);
            return;
        case 5: setGridEditActive (! gridEditActive); return;
        case 6: deck.slipEnabled.exchange (! deck.slipEnabled.load()); return;
        case 7: deck.quantizeEnabled.exchange (! deck.quantizeEnabled.load()); return;
        case 8: engine.setMasterDeck (deckIndex); return;
        case 30: chooseJogBackground(); return;
        case 32: openKlipySearch(); return;
        case 31:
            jogDisplay.clearBackgroundMedia();
            if (settings != nullptr)
            {
                // The key ends in the deck's index, so the other decks keep their backgrounds.
                settings->removeValue ("jogBg" + juce::String (deckIndex));
                settingsfile::saveIfNeeded (*settings);
            }
            return;
        default: break;
    }

    for (const int r : pitchRanges)
    {
        if (id != 100 + r)
            continue;
        // The fader keeps its place; the tempo changes with the range.
        deck.pitchRangePercent = r;
        // With the fader at 0.5 and no bend, going from 8 to 16 percent moves the ratio from 1.04
        // to 1.08. bendFactor is multiplied in so that a bend in progress carries on.
        deck.setPitchRatio ((pitchSlider.getValue() * r / 100.0 + 1.0) * bendFactor);
    }
}

//==============================================================================
void DeckPanel::setGridEditActive (bool on)
{
    if (on == gridEditActive)
        return;
    gridEditActive = on;
    if (on)
    {
        const auto track = deck.getLoadedTrack();
        gridEditTrack = track.get();
        // The id is copied because endGridEdit may have to save after the track has left the deck.
        gridEditTrackId = track != nullptr ? track->info.trackId : 0;
        // Cleared first because followGridEdit returns early without a loaded track; the 0 then
        // keeps endGridEdit from storing anything.
        gridEditBpm = 0.0;
        followGridEdit (gridEditTrack);
    }
    if (onGridEditChanged)
        onGridEditChanged (on);
    // Runs after the callback, so that the last reading of the deck's grid, which endGridEdit
    // takes and saves, includes anything the listener still applied.
    if (! on)
        endGridEdit();
}
