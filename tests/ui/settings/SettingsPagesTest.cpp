// The option pages: how many rows each has, that an edit through any row's widget reaches its
// store and is reported the right way, the enablement conditions, labels, the recording
// folder and the typeface list.
#include "look/DeckDisplayOptions.h"
#include "look/GeneralOptions.h"
#include "look/Localization.h"
#include "look/MixerOptions.h"
#include "look/OptionStores.h"
#include "look/WaveProfile.h"
#include "tests/look/StoreDefaults.h"
#include "tests/support/Screenshot.h"
#include "tests/ui/settings/PanelRig.h"
#include "ui/settings/ChoiceRow.h"
#include "ui/settings/ColourRow.h"
#include "ui/settings/FloatRow.h"
#include "ui/settings/FolderRow.h"
#include "ui/settings/GroupHeader.h"
#include "ui/settings/SliderRow.h"
#include "ui/settings/StringChoiceRow.h"
#include "ui/settings/SwatchRow.h"
#include "ui/settings/TextRow.h"
#include "ui/settings/ThemeIoPanel.h"
#include "ui/settings/ToggleRow.h"

#include <gtest/gtest.h>

namespace
{
// Expected texts go through the same lookup as the interface, so the comparisons hold in whichever
// language is active. The German source strings serve as keys.
juce::String tr (const char* text) { return i18n::Localization::get().translate (text); }

// Points at the live option globals instead of copying them, so a test can read a counter as it
// moves and swap the callback in place.
struct Store
{
    const char* name;
    std::atomic<int>* gen; // null: the store counts no changes
    std::function<void()>* onChanged;
};

const std::vector<Store>& stores()
{
    // The position in this list is a store's identity in the tests: gens() returns its values in
    // the same order, and a recorded call names its store by index.
    static const std::vector<Store> all {
        { "automixopts", &automixopts::gen, &automixopts::onChanged },
        { "jogfx", &jogfx::gen, &jogfx::onChanged },
        { "ringtext", &ringtext::gen, &ringtext::onChanged },
        { "deckdispopts", &deckdispopts::gen, &deckdispopts::onChanged },
        { "meteropts", &meteropts::gen, &meteropts::onChanged },
        { "faderknobopts", &faderknobopts::gen, &faderknobopts::onChanged },
        { "mixerknobopts", &mixerknobopts::gen, &mixerknobopts::onChanged },
        { "padstemsopts", &padstemsopts::gen, &padstemsopts::onChanged },
        { "beatmatch", &waveprofile::beatmatch.gen, &waveprofile::beatmatch.onChanged },
        { "deck", &waveprofile::deck.gen, &waveprofile::deck.onChanged },
        { "deckOverview", &waveprofile::deckOverview.gen, &waveprofile::deckOverview.onChanged },
        { "mini", &waveprofile::mini.gen, &waveprofile::mini.onChanged },
        { "deckwarn", nullptr, &deckwarn::onChanged },
        { "libraryopts", nullptr, &libraryopts::onChanged },
        { "perfopts", nullptr, &perfopts::onChanged },
        { "recordopts", nullptr, &recordopts::onChanged },
        { "gifopts", &gifopts::gen, &gifopts::onChanged },
        { "stemopts", nullptr, &stemopts::onChanged },
        { "syncopts", nullptr, &syncopts::onChanged },
        { "transportopts", nullptr, &transportopts::onChanged },
        { "zoomopts", nullptr, &zoomopts::onChanged },
    };
    return all;
}

// A snapshot in the order of stores(). A store without a counter contributes a constant 0, so the
// difference between two snapshots is 0 for it and needs no special case.
std::vector<int> gens()
{
    std::vector<int> values;
    for (const auto& s : stores())
        values.push_back (s.gen != nullptr ? s.gen->load() : 0);
    return values;
}

// Every option as the settings file would hold it.
juce::StringPairArray storedOptions() { return writtenBy (optionstores::saveAll); }
} // namespace

TEST (SettingsPages, EachPageHasItsRows)
{
    PanelRig rig;
    // Page 0 adds up as the first header and the theme panel (2), seven group headers, seven size
    // rows (1 + 1 + 5) and 75 colour rows (5 + 14 + 8 + 17 + 14 + 6 + 11). The next test checks
    // how they are split.
    const std::pair<int, size_t> counts[] { { 16, 2 }, { 1, 38 }, { 2, 38 }, { 3, 16 }, { 4, 10 }, { 5, 8 }, { 6, 18 }, { 7, 16 },
                                            { 8, 58 }, { 9, 37 }, { 10, 3 }, { 11, 25 }, { 0, 2 + 7 + 7 + 75 } };
    for (auto [page, rows] : counts)
        EXPECT_EQ (rig.itemsOf (page).size(), rows) << "page " << page;
    for (int hosted : { 12, 13, 14, 15, 17 })
        EXPECT_TRUE (rig.itemsOf (hosted).empty());
}

TEST (SettingsPages, ThemesPageGroupsTokenRowsUnderTheirHeadersSizesFirst)
{
    PanelRig rig;
    const auto items = rig.itemsOf (0);
    ASSERT_NE (dynamic_cast<SettingsPanel::GroupHeader*> (items[0]->component), nullptr);
    ASSERT_NE (dynamic_cast<SettingsPanel::ThemeIoPanel*> (items[1]->component), nullptr);

    juce::StringArray groups;
    std::vector<juce::String> kinds; // per group: "S" size rows then "C" colour rows
    // Starts behind the two fixed items. Item 2 has to be a group header, because a token row is
    // appended to the last entry of kinds and that entry exists only once a header was seen.
    for (size_t i = 2; i < items.size(); ++i)
    {
        auto* c = items[i]->component;
        if (auto* header = dynamic_cast<SettingsPanel::GroupHeader*> (c))
        {
            groups.add (header->title);
            kinds.emplace_back();
        }
        else
            kinds.back() += dynamic_cast<SettingsPanel::FloatRow*> (c) != nullptr ? "S" : "C";
    }
    EXPECT_EQ (groups, juce::StringArray (juce::Array<juce::String> { tr ("Basis"), tr ("Panels & Buttons"), tr ("Text & Akzente"), tr ("Decks & Hotcues"),
                                            tr ("Waveforms"), tr ("Mixer & Meter"), tr ("Library") }));
    // Comparing one string per group checks number and order together: a size row after the first
    // colour row would give "SCS..." and fail even with the right totals.
    const juce::String expected[] { "S" + juce::String::repeatedString ("C", 5), "S" + juce::String::repeatedString ("C", 14),
                                    juce::String::repeatedString ("C", 8), juce::String::repeatedString ("C", 17),
                                    "SSSSS" + juce::String::repeatedString ("C", 14), juce::String::repeatedString ("C", 6),
                                    juce::String::repeatedString ("C", 11) };
    for (size_t g = 0; g < 7; ++g)
        EXPECT_EQ (kinds[g], expected[g]) << groups[(int) g];
}

// Edits the rows of pages 1 to 11 twice, first with a callback on each store, then with empty
// ones. The first pass shows who is told and when; the second shows that the counters move even if
// nobody listens.
TEST (SettingsPages, EveryEditStoresAndRaisesItsOwnCounterOnceBeforeTellingTheOwner)
{
    PanelRig rig;
    TempFolder temp;
    struct Call
    {
        size_t store;
        // The counter as read inside the callback, or 0 for a store without one.
        int genSeen;
    };
    std::vector<Call> calls;

    for (const bool withOwner : { true, false })
    {
        // The index is captured by value because the callback outlives its loop step. The later
        // pass installs empty functions, which also drops the callbacks that refer to the local
        // calls.
        for (size_t s = 0; s < stores().size(); ++s)
            *stores()[s].onChanged = withOwner ? std::function<void()> ([&calls, s] {
                // Reading the counter here is what reveals the order: if it stood at 7 before the
                // edit, the callback must already see 8. Raised after the call, it would still
                // read 7.
                calls.push_back ({ s, stores()[s].gen != nullptr ? stores()[s].gen->load() : 0 });
            })
                                               : std::function<void()>();
        for (int page : { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 })
        {
            rig.panel->showPage (page);
            const auto items = rig.itemsOf (page);
            for (size_t i = 0; i < items.size(); ++i)
            {
                // Cleared for each row, so a call caused by the previous row cannot be counted for
                // this one.
                calls.clear();
                const auto gensBefore = gens();
                const auto storedBefore = storedOptions();
                // Evaluated when called, against the snapshot taken just above. With an owner the
                // sign of an edit is a recorded call; without one only a moved counter can show
                // it, and the stores of page 11 have none.
                const auto reported = [&] { return withOwner ? ! calls.empty() : gens() != gensBefore; };
                // A false result skips the row together with the checks below.
                if (! editThrough (items[i]->component, temp, reported))
                    continue;
                const auto where = "page " + std::to_string (page) + " row " + std::to_string (i);

                // Compares what saving would write, so an edit that only changed the widget or
                // raised a counter would fail here.
                EXPECT_NE (storedOptions(), storedBefore) << where << ": the edit reaches a stored option";
                const auto gensAfter = gens();
                int raised = 0;
                for (size_t s = 0; s < gensAfter.size(); ++s)
                {
                    // Checked per store because the sum alone could hide a step back: +2 in one
                    // store and -1 in another also add up to 1.
                    EXPECT_GE (gensAfter[s] - gensBefore[s], 0);
                    raised += gensAfter[s] - gensBefore[s];
                }
                // The sum runs over the whole list, so an edit that also raises a second store's
                // counter gives 2 and fails. Page 11 edits stores without counters, hence 0.
                EXPECT_EQ (raised, page == 11 ? 0 : 1) << where;
                if (! withOwner)
                    continue;
                // Fatal on purpose, since calls[0] is read next. Two calls for one edit are as
                // wrong as none.
                ASSERT_EQ (calls.size(), 1u) << where;
                const auto& store = stores()[calls[0].store];
                if (store.gen != nullptr)
                {
                    EXPECT_EQ (calls[0].genSeen, gensBefore[calls[0].store] + 1) << where << ": raised before " << store.name << " was told";
                }
                // Holds in both directions: page 11 tells only stores without a counter, and the
                // other pages only stores with one.
                EXPECT_EQ (page == 11, store.gen == nullptr) << where << " told " << store.name;
            }
        }
    }
}

TEST (SettingsPages, DeckLayoutReportsTheDeckCount)
{
    PanelRig rig (16, 2);
    std::vector<int> counts;
    rig.panel->onDeckViewChanged = [&] (int n) { counts.push_back (n); };
    auto* view = rig.row<SettingsPanel::ChoiceRow> (16, 1);
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->box.getSelectedId(), 2) << "two decks shown";
    // Id 1 is picked first because the box already stands on 2, and choosing the current id again
    // sends no notification. The ids are not deck counts: 1 reports four decks, 2 reports two.
    view->box.setSelectedId (1, juce::sendNotificationSync);
    view->box.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (counts, std::vector<int> ({ 4, 2 }));
}

// Each case edits the page and compares the enablement of its rows with a prediction: the state
// before the edit, overwritten by the case's two lists. A row in neither list must therefore stay
// as it was.
TEST (SettingsPages, ConditionsFollowTheEditsThatTheyRead)
{
    PanelRig rig;
    struct Case
    {
        const char* what;
        int page;
        std::function<void (PanelRig&)> edit;
        // These name the state after the edit, not a change, so a row that already had that state
        // may be listed.
        std::vector<size_t> enabled, disabled; // rows of the page
    };
    // Captures by value, as the closure is run long after pick has returned. The synchronous
    // notification makes the panel react before the call ends, so the enablement can be read
    // straight afterwards.
    const auto pick = [] (int page, size_t row, int id) {
        return [=] (PanelRig& r) { r.row<SettingsPanel::ChoiceRow> (page, row)->box.setSelectedId (id, juce::sendNotificationSync); };
    };
    const auto flip = [] (int page, size_t row, bool on) {
        return [=] (PanelRig& r) { r.row<SettingsPanel::ToggleRow> (page, row)->button.setToggleState (on, juce::sendNotificationSync); };
    };
    // Both ends are included: range (26, 29) gives 26, 27, 28 and 29.
    const auto range = [] (size_t from, size_t to) {
        std::vector<size_t> rows;
        for (size_t i = from; i <= to; ++i)
            rows.push_back (i);
        return rows;
    };
    const auto join = [] (std::vector<size_t> a, const std::vector<size_t>& b) {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    };
    // Page 8: the LCD text rows are 18..34, the jog text rows 36..55 (headers at 17 and 35).
    const auto lcdRows = range (18, 34), jogRows = range (36, 55);

    // The cases share one panel and run in this order, each starting from what the earlier ones
    // left. "Jog gradient of four" picks only the number of colours and relies on the gradient
    // chosen before it. "Jog wheel" expects row 7 enabled and 8..12 disabled because the solid
    // colour is still selected, and leaves 15 and 16 out because the pulse is still off.
    const Case cases[] {
        { "colour style 3-band", 1, pick (1, 4, 3), { 5, 6, 7 }, { 8 } },
        { "colour style single", 1, pick (1, 4, 2), { 8 }, { 5, 6, 7 } },
        { "colour style RGB", 1, pick (1, 4, 4), {}, { 5, 6, 7, 8 } },
        { "beat line on", 1, flip (1, 2, true), range (22, 29), {} },
        { "beat line off", 1, flip (1, 2, false), range (22, 25), range (26, 29) },
        { "meter grid off", 5, flip (5, 1, false), { 3, 4, 5, 6 }, { 2 } },
        { "channel single colour", 5, pick (5, 6, 3), { 7 }, {} },
        { "channel zone colours", 5, pick (5, 6, 2), {}, { 7 } },
        { "jog gradient of two", 8, [&] (PanelRig& r) { pick (8, 6, 4) (r); pick (8, 8, 2) (r); }, { 8, 9, 10 }, { 7, 11, 12 } },
        { "jog gradient of four", 8, pick (8, 8, 4), { 9, 10, 11, 12 }, { 7 } },
        { "jog solid colour", 8, pick (8, 6, 3), { 7 }, { 8, 9, 10, 11, 12 } },
        { "pulse off", 8, flip (8, 14, false), {}, { 15, 16 } },
        { "LCD display", 8, pick (8, 1, 2), lcdRows, join (range (2, 12), jogRows) },
        { "jog wheel", 8, pick (8, 1, 1), join (range (2, 7), jogRows), join (range (8, 12), lcdRows) },
        { "ring of deck 2 on", 9, flip (9, 11, true), range (12, 18), range (3, 9) },
        { "ring of deck 2 off", 9, flip (9, 11, false), {}, range (12, 18) },
    };
    for (const auto& c : cases)
    {
        // Not const: it is turned into the expected state below.
        auto before = rig.enabledOn (c.page);
        c.edit (rig);
        const auto after = rig.enabledOn (c.page);
        for (auto i : c.enabled)
            before[i] = true;
        for (auto i : c.disabled)
            before[i] = false;
        for (size_t i = 0; i < after.size(); ++i)
            EXPECT_EQ (after[i], before[i]) << c.what << ": row " << i;
    }
    // The display type is still the jog wheel from the cases above. Picking the other type must
    // change the answer without the panel being rebuilt.
    EXPECT_TRUE (SettingsPanel::isPageAvailable (9));
    pick (8, 1, 2) (rig);
    EXPECT_FALSE (SettingsPanel::isPageAvailable (9)) << "the navigation follows the display type";
}

TEST (SettingsPages, CompositeLabelsUseTheirSeparators)
{
    PanelRig rig;
    // Text outside ASCII has to come in through fromUTF8, because the plain char constructor of
    // juce::String expects ASCII only.
    const juce::String times = juce::String::fromUTF8 ("×");
    struct Case
    {
        juce::String label, expected;
    };
    // The separators are spelled out here while the words are looked up, so a changed dash, bullet
    // or space fails in any language. "Downbeat" and "Halbbeat" are expected untranslated, and the
    // suffix on page 1 has no space before the sign, unlike those on pages 6 and 7.
    const Case cases[] {
        { rig.row<SettingsPanel::SliderRow> (6, 1)->label, tr ("Kanal-Fader") + juce::String::fromUTF8 (" — ") + tr ("Größe") },
        { rig.row<SettingsPanel::SwatchRow> (6, 2)->getLabel(), tr ("Kanal-Fader") + juce::String::fromUTF8 (" — ") + tr ("Farbe") },
        { rig.row<SettingsPanel::SliderRow> (6, 1)->slider.getTextValueSuffix(), " " + times },
        { rig.row<SettingsPanel::SwatchRow> (1, 22)->getLabel(), "Downbeat" + juce::String::fromUTF8 (" • ") + tr ("Farbe") },
        { rig.row<SettingsPanel::SliderRow> (1, 32)->label, "Halbbeat" + juce::String::fromUTF8 (" • ") + tr ("Länge") },
        { rig.row<SettingsPanel::SliderRow> (1, 13)->slider.getTextValueSuffix(), times },
        { rig.row<SettingsPanel::SliderRow> (8, 18)->label, tr ("BPM-Zahl") + " " + tr ("Größe") },
        { rig.row<SettingsPanel::ToggleRow> (8, 36)->button.getButtonText(), tr ("BPM-Zahl") + " " + tr ("anzeigen") },
        { rig.row<SettingsPanel::SwatchRow> (7, 1)->getLabel(), tr ("Stem") + " " + tr ("Vocals") },
        { rig.row<SettingsPanel::SwatchRow> (7, 14)->getLabel(), tr ("Pad") + " 8" },
        { rig.row<SettingsPanel::SliderRow> (7, 15)->slider.getTextValueSuffix(), " " + times },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.label, c.expected);
    EXPECT_EQ (rig.row<SettingsPanel::SliderRow> (7, 15)->slider.getMaximum(), 1.2) << "pads stop at 1.2";
    EXPECT_EQ (rig.row<SettingsPanel::SliderRow> (7, 5)->slider.getMaximum(), 1.5);
}

TEST (SettingsPages, RecordingFolderShowsTheFolderThatWillBeUsed)
{
    PanelRig rig (11);
    TempFolder temp;
    // An existing file that is not a folder, for the case where the stored path cannot serve as a
    // target.
    const auto plainFile = temp.file ("take.wav");
    ASSERT_TRUE (plainFile.replaceWithText ("x"));
    const auto defaultFolder = juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Kavro Recordings").getFullPathName();
    struct Case
    {
        juce::String stored, shown;
    };
    // Only an empty setting gets the "(Standard)" mark. A folder that does not exist yet is shown
    // as stored, while a plain file or a relative path falls back to the default folder without
    // the mark.
    const Case cases[] {
        { "", defaultFolder + tr ("  (Standard)") },
        { temp.file ("not yet").getFullPathName(), temp.file ("not yet").getFullPathName() },
        { temp.get().getFullPathName(), temp.get().getFullPathName() },
        { plainFile.getFullPathName(), defaultFolder },
        { "relative/folder", defaultFolder }, // where the recorder writes
    };
    auto* row = rig.row<SettingsPanel::FolderRow> (11, 24);
    ASSERT_NE (row, nullptr);
    for (const auto& c : cases)
    {
        // Written straight to the store with no notification, so shownText() has to work from the
        // current setting each time and not from a text kept since the row was built.
        recordopts::targetDir = c.stored;
        EXPECT_EQ (row->shownText(), c.shown) << c.stored;
    }
}

TEST (SettingsPages, ASpinUpLongerThanTheSliderShowsItsEndAndKeepsTheValue)
{
    PanelRig seed;
    auto file = openUserSettings();
    file->setValue ("transportStartTime", 4.0);
    juce::PropertiesFile* f = file.get();
    transportopts::loadFrom (f);
    const double loaded = transportopts::startTimeSec.load();
    // Guards the premise: if the store cut the value to 3.0 itself, the checks below would pass
    // without showing anything.
    ASSERT_GT (loaded, 3.0) << "the store accepts more than the slider";

    // Built anew after the load, so that its rows start from the loaded value.
    seed.panel = std::make_unique<SettingsPanel> (0, nullptr, nullptr, 11, 4);
    auto* row = seed.row<SettingsPanel::SliderRow> (11, 19);
    ASSERT_NE (row, nullptr);
    // The slider limits 4.0 to its end at 3.0, but that must not flow back into the store: merely
    // opening the page would otherwise shorten the user's setting.
    EXPECT_EQ (row->slider.getValue(), 3.0);
    EXPECT_EQ (transportopts::startTimeSec.load(), loaded);
    // A real edit does replace the long value.
    row->slider.setValue (2.0, juce::sendNotificationSync);
    EXPECT_EQ (transportopts::startTimeSec.load(), 2.0);
}

TEST (SettingsPages, RingTextFontsComeFromTheSystemAndAMissingOneShowsStandard)
{
    const auto fonts = juce::Font::findAllTypefaceNames();
    ASSERT_FALSE (fonts.isEmpty());
    PanelRig seed;
    // Set before the panel is rebuilt, so the rows meet these names when they are created.
    ringtext::decks[0].font = "No Such Typeface 7";
    ringtext::decks[1].font = fonts[0];
    seed.panel = std::make_unique<SettingsPanel> (0, nullptr, nullptr, 9, 4);
    // Rows 4 and 13 are the same setting for the first and second deck, whose blocks lie nine rows
    // apart.
    auto* missing = seed.row<SettingsPanel::StringChoiceRow> (9, 4);
    auto* installed = seed.row<SettingsPanel::StringChoiceRow> (9, 13);
    ASSERT_NE (missing, nullptr);
    ASSERT_NE (installed, nullptr);
    // One entry more than the system's typefaces, for "(Standard)".
    EXPECT_EQ (missing->box.getNumItems(), fonts.size() + 1);
    EXPECT_EQ (missing->box.getText(), tr ("(Standard)"));
    EXPECT_EQ (ringtext::decks[0].font, "No Such Typeface 7") << "kept until the user picks";
    EXPECT_EQ (installed->box.getText(), fonts[0]);
}

// Escape closes the settings window wherever the focus is: also from a text field, the masked
// key field among them, as the desktop hands the key to the window.
TEST (SettingsPages, OnScreenEscapeInATextFieldClosesTheWindow)
{
    PanelRig rig;
    // The row pointers belong to the rig's panel and stay valid because this test never replaces
    // it.
    std::vector<std::pair<int, SettingsPanel::TextRow*>> fields;
    for (int page = 0; page <= SettingsPanel::installPage; ++page)
        for (auto* item : rig.itemsOf (page))
            if (auto* row = dynamic_cast<SettingsPanel::TextRow*> (item->component))
                fields.emplace_back (page, row);
    // One masked key field plus one ring text field per deck. A new text field on any page fails
    // here until it is counted, and is then covered by the loop below.
    ASSERT_EQ (fields.size(), 1u + ringtext::decks.size());
    ASSERT_TRUE (std::any_of (fields.begin(), fields.end(), [] (const auto& f) { return f.second->editor.getPasswordCharacter() != 0; }));

    for (auto& deck : ringtext::decks)
        deck.enabled = true; // the ring text fields take input only then
    for (const auto& [page, row] : fields)
    {
        // The third argument makes Escape close the dialog, which hides it; isVisible() below
        // reads that.
        juce::DialogWindow window ("Einstellungen", juce::Colours::black, true, true);
        // The rig keeps ownership of the panel, as each pass creates a new window around the same
        // one.
        window.setContentNonOwned (rig.panel.get(), true);
        window.setVisible (true);
        rig.panel->showPage (page);
        // The deck flags were set directly in the store, so the panel has to be told to enable the
        // fields; a disabled editor would not take the focus.
        rig.panel->updateEnablement();
        row->editor.grabKeyboardFocus();
        // Focus may arrive only through the message loop, so it is waited for. Without it the key
        // would go elsewhere and the test would not cover the text field.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return row->editor.hasKeyboardFocus (false); })) << row->label;
        ASSERT_NE (window.getPeer(), nullptr);
        // Sent through the native peer, so the key takes the usual route: first to the focused
        // editor, then up through its parents to the window. An editor that swallowed Escape would
        // leave the window open.
        EXPECT_TRUE (window.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey))) << row->label;
        EXPECT_FALSE (window.isVisible()) << row->label << ": the window stays open";
        // Takes the panel out before this window is destroyed, leaving it free for the next one.
        window.clearContentComponent();
    }
}
