// The category reset: values come back from the factory store through the stores' own
// loaders, the owner stores them (checked in the settings file on disk), every row shows its
// value again and no other store is told.
#include "look/DeckDisplayOptions.h"
#include "look/GeneralOptions.h"
#include "look/Localization.h"
#include "look/MixerOptions.h"
#include "look/OptionStores.h"
#include "look/SettingsFile.h"
#include "look/ThemeManager.h"
#include "look/Tokens.h"
#include "look/WaveProfile.h"
#include "tests/look/StoreDefaults.h"
#include "tests/ui/settings/PanelRig.h"
#include "ui/settings/ChoiceRow.h"
#include "ui/settings/FloatRow.h"
#include "ui/settings/SliderRow.h"
#include "ui/settings/StringChoiceRow.h"
#include "ui/settings/TextRow.h"
#include "ui/settings/ToggleRow.h"

#include <gtest/gtest.h>

namespace
{
// Labels are looked up the way the panel does it, so the expectations hold in whichever language
// is active.
juce::String tr (const char* text) { return i18n::Localization::get().translate (text); }

using Save = std::function<void (juce::PropertiesFile*)>;

// What each page's stores write, as the main component persists them.
const std::map<int, std::vector<std::pair<std::function<void()>*, Save>>>& pageStores()
{
    // The key is the category number that showPage takes. A page with several stores lists one
    // pair per store: page 6 has two and page 11 has eight. The pair holds the address of the
    // store's callback slot rather than a copy, because Owner fills the slot later. Only pages 1
    // to 11 are present, so at() throws for other pages.
    static const std::map<int, std::vector<std::pair<std::function<void()>*, Save>>> stores {
        { 1, { { &waveprofile::beatmatch.onChanged, [] (auto* f) { waveprofile::beatmatch.saveTo (f); } } } },
        { 2, { { &waveprofile::deck.onChanged, [] (auto* f) { waveprofile::deck.saveTo (f); } } } },
        { 3, { { &waveprofile::deckOverview.onChanged, [] (auto* f) { waveprofile::deckOverview.saveTo (f); } } } },
        { 4, { { &waveprofile::mini.onChanged, [] (auto* f) { waveprofile::mini.saveTo (f); } } } },
        { 5, { { &meteropts::onChanged, meteropts::saveTo } } },
        { 6, { { &faderknobopts::onChanged, optionstores::saveFaderKnobOpts }, { &mixerknobopts::onChanged, optionstores::saveMixerKnobOpts } } },
        { 7, { { &padstemsopts::onChanged, padstemsopts::saveTo } } },
        { 8, { { &jogfx::onChanged, jogfx::saveTo }, { &deckdispopts::onChanged, deckdispopts::saveTo }, { &gifopts::onChanged, optionstores::saveGifOpts } } },
        { 9, { { &ringtext::onChanged, ringtext::saveTo } } },
        { 10, { { &automixopts::onChanged, automixopts::saveTo } } },
        { 11,
          { { &deckwarn::onChanged, optionstores::saveDeckWarn },
            { &syncopts::onChanged, optionstores::saveSyncOpts },
            { &perfopts::onChanged, perfopts::saveTo },
            { &stemopts::onChanged, optionstores::saveStemOpts },
            { &transportopts::onChanged, optionstores::saveTransportOpts },
            { &recordopts::onChanged, optionstores::saveRecordOpts },
            { &libraryopts::onChanged, optionstores::saveLibraryOpts },
            { &zoomopts::onChanged, optionstores::saveZoomOpts } } },
    };
    return stores;
}

// A main component's part: every store's onChanged saves that store to the settings file.
struct Owner
{
    Owner()
    {
        // Installing an Owner replaces whatever callback a store had. The page number and the
        // saver are copied into each lambda, but the Owner itself is captured by pointer, so it
        // has to stay at its address while stores can still call back.
        for (auto& [page, list] : pageStores())
            for (auto& [onChanged, save] : list)
                *onChanged = [this, p = page, save = save] {
                    // The page is recorded, not the store: a change in any of the eight stores of
                    // page 11 adds another 11.
                    told.push_back (p);
                    save (file.get());
                    // Writing at once lets a test open the file a second time and find the new
                    // values on disk.
                    settingsfile::saveIfNeeded (*file);
                };
    }

    // The page's keys, as its stores write them now.
    static juce::StringPairArray keysOf (int page)
    {
        // The savers run against a scratch file, so taking this snapshot neither touches the
        // user's settings nor fills told. It reads the live globals, which means a call before and
        // a call after a reset can be compared.
        return writtenBy ([page] (juce::PropertiesFile* scratch) {
            for (auto& [onChanged, save] : pageStores().at (page))
                save (scratch);
        });
    }

    // Opened before the constructor body installs the callbacks, so each of them finds a file to
    // save to.
    std::unique_ptr<juce::PropertiesFile> file = openUserSettings();
    std::vector<int> told;
};

// What a row shows, as text, so that two panels can be compared row by row.
juce::String shown (juce::Component* c)
{
    // The row type decides what counts as its value. Both kinds of choice row are compared by the
    // selected id, not by the visible text.
    if (auto* t = dynamic_cast<SettingsPanel::ToggleRow*> (c))
        return t->button.getToggleState() ? "on" : "off";
    if (auto* ch = dynamic_cast<SettingsPanel::ChoiceRow*> (c))
        return juce::String (ch->box.getSelectedId());
    if (auto* s = dynamic_cast<SettingsPanel::SliderRow*> (c))
        return juce::String (s->slider.getValue());
    if (auto* sc = dynamic_cast<SettingsPanel::StringChoiceRow*> (c))
        return juce::String (sc->box.getSelectedId());
    if (auto* text = dynamic_cast<SettingsPanel::TextRow*> (c))
        return text->editor.getText();
    if (auto* f = dynamic_cast<SettingsPanel::FloatRow*> (c))
        return juce::String (f->slider.getValue());
    // A component of another kind gives an empty string on both panels, so it compares as equal
    // and is not really checked.
    return {};
}

// Every row of the panel shows what a panel built now would show.
void expectRowsShowTheirValues (SettingsPanel& panel, const char* when)
{
    // A new panel reads the stores while it is built, which makes its rows the expected values.
    // The last argument is a number of decks: choice 1 means 2 decks, any other choice 4, so the
    // deck row of the new panel matches too.
    SettingsPanel fresh (0, nullptr, nullptr, 0, panel.deckViewChoice.load() == 1 ? 2 : 4);
    // The loop uses one index for both lists, so their lengths have to agree first.
    ASSERT_EQ (fresh.editorItems.size(), panel.editorItems.size());
    for (size_t i = 0; i < panel.editorItems.size(); ++i)
        EXPECT_EQ (shown (panel.editorItems[i].component), shown (fresh.editorItems[i].component))
            << when << ": row " << i << " of page " << panel.editorItems[i].category;
}
} // namespace

// Each page goes through the same steps: edit its rows, make sure that something changed, reset,
// then compare the stores, the file on disk, the callbacks, the status line and the rows with what
// the factory store says.
TEST (SettingsReset, EveryCategoryComesBackFromTheFactoryStoreAndIsStored)
{
    // What the user typed on a page and no display option: the GIF search key stays.
    const juce::StringArray kept { "klipyApiKey" };
    // Only the comparison with the factory values drops the kept keys; further down they are
    // compared with what was typed.
    const auto withoutKept = [&] (const juce::StringPairArray& keys) {
        juce::StringPairArray rest;
        for (const auto& key : keys.getAllKeys())
            if (! kept.contains (key))
                rest.set (key, keys[key]);
        return rest;
    };
    TempFolder temp;
    for (int page : { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 })
    {
        // A new rig and a new owner per page, so edits and callbacks of one page do not count for
        // the next.
        PanelRig rig (page);
        Owner owner;
        // The key names come from what the page's stores write, the values from the factory store.
        // A key that a store starts to write is therefore checked without a list to maintain here.
        const auto factoryKeys = [&] {
            juce::StringPairArray keys;
            const auto written = Owner::keysOf (page);
            for (const auto& key : written.getAllKeys())
                if (! kept.contains (key))
                    keys.set (key, rig.factory->getValue (key));
            return keys;
        }();

        for (auto* item : rig.itemsOf (page))
        {
            // Emptied for each row, so that the condition passed to editThrough is met by this
            // row's own edit and not by the one before.
            owner.told.clear();
            editThrough (item->component, temp, [&] { return ! owner.told.empty(); });
        }
        // Without this check a reset that does nothing would pass whenever the edits had left the
        // values at their defaults. One differing key is enough; it does not prove that each row
        // changed its key.
        ASSERT_NE (withoutKept (Owner::keysOf (page)), factoryKeys) << "page " << page << " was changed";
        // Taken before the reset, because afterwards the typed value of a kept key can no longer
        // be told from a restored one.
        const auto typed = Owner::keysOf (page);
        // A value of another page changed underneath, without its row knowing.
        zoomopts::deckStepless = ! zoomopts::deckStepless.load();
        // Both writes bypass onChanged, so the rows still show the old values. The row comparison
        // at the end passes only if the reset also refreshes rows outside its own page.
        waveprofile::mini.heightScale = 1.65;

        owner.told.clear();
        rig.panel->resetActiveCategory();
        EXPECT_EQ (withoutKept (Owner::keysOf (page)), factoryKeys) << "page " << page;
        // A second file object reads from disk; the owner's object would answer from memory and
        // hide a missing write.
        juce::PropertiesFile onDisk (optionstores::userSettingsOptions());
        for (const auto& key : factoryKeys.getAllKeys())
            EXPECT_EQ (onDisk.getValue (key), factoryKeys[key]) << "page " << page << ": " << key;
        // Only a page whose stores write the key gets past containsKey; the others skip the block.
        for (const auto& key : kept)
            if (typed.containsKey (key))
            {
                // An empty typed value would make the two comparisons below pass without proving
                // anything.
                EXPECT_TRUE (typed[key].isNotEmpty()) << key << " was typed on page " << page;
                EXPECT_EQ (Owner::keysOf (page)[key], typed[key]) << key << " kept on page " << page;
                EXPECT_EQ (onDisk.getValue (key), typed[key]) << key << " kept on disk";
            }
        for (int told : owner.told)
            EXPECT_EQ (told, page) << "only the page's own stores are told";
        // The loop above also passes on an empty list, so at least one callback has to be asked
        // for separately.
        EXPECT_FALSE (owner.told.empty());
        EXPECT_EQ (rig.panel->statusLabel.getText(), tr ("Kategorie auf Standard zurückgesetzt"));
        expectRowsShowTheirValues (*rig.panel, "after the reset");
    }
}

TEST (SettingsReset, ResetsKeepTheStoresOwnLimitsAndRelatedOptions)
{
    PanelRig rig (11);
    // The factory value lies above the store's limit. The reset passes it through the store's
    // loader, which brings 200 down to 120. The starting value 60 is neither of the two, so a
    // result of 120 can come only from the reset.
    rig.factory->setValue ("deckWarnSeconds", 200.0);
    deckwarn::warnSeconds = 60.0;
    rig.panel->resetActiveCategory();
    EXPECT_EQ (deckwarn::warnSeconds.load(), 120.0);

    // Fader & Knobs: the knob detent too, told as its own store.
    mixerknobopts::detentEnabled = true;
    faderknobopts::defs[3].size = 1.4;
    // Read after the direct writes, so a higher number afterwards is the work of the reset.
    const int detentGen = mixerknobopts::gen.load();
    // resetActiveCategory works on the page being shown, so the page has to be switched first.
    rig.panel->showPage (6);
    rig.panel->resetActiveCategory();
    EXPECT_FALSE (mixerknobopts::detentEnabled.load());
    EXPECT_EQ (faderknobopts::defs[3].size.load(), 1.0);
    EXPECT_GT (mixerknobopts::gen.load(), detentGen);

    // Jogwheel & Anzeige: the display texts too, and the ring page is usable at once.
    jogfx::displayType = 1;
    deckdispopts::lcdBpm.size = 1.8;
    // The globals were written directly, so the panel has to be asked to work out again which rows
    // and pages are usable.
    rig.panel->updateEnablement();
    // The starting point for the check below: if page 9 were available already, finding it
    // available after the reset would show nothing.
    ASSERT_FALSE (SettingsPanel::isPageAvailable (9));
    rig.panel->showPage (8);
    rig.panel->resetActiveCategory();
    EXPECT_EQ (deckdispopts::lcdBpm.size.load(), 1.0);
    EXPECT_TRUE (SettingsPanel::isPageAvailable (9));
    // No updateEnablement call stands between the reset and this line, so the reset has to do that
    // step itself.
    EXPECT_TRUE (rig.row<SettingsPanel::ToggleRow> (8, 2)->isEnabled()) << "the jog rows are enabled again";
}

TEST (SettingsReset, DeckLayoutGoesBackToFourDecks)
{
    PanelRig rig (16, 2);
    std::vector<int> counts;
    rig.panel->onDeckViewChanged = [&] (int n) { counts.push_back (n); };
    rig.panel->resetActiveCategory();
    // Comparing the whole list checks the number of calls as well: one call, with 4.
    EXPECT_EQ (counts, std::vector<int> { 4 });
    EXPECT_EQ (rig.panel->deckViewChoice.load(), 0);
    // The box id is the choice plus one, because a combo box uses id 0 for no selection: choice 0
    // is shown as id 1.
    EXPECT_EQ (rig.row<SettingsPanel::ChoiceRow> (16, 1)->box.getSelectedId(), 1);
}

TEST (SettingsReset, WithoutTheFactoryStoreNothingChangesButTheThemesStillReset)
{
    PanelRig rig (5);
    Owner owner;
    // The rig supplies a factory store, so it is taken away here to reach the branch without one.
    rig.panel->factoryDefaults = nullptr;
    meteropts::chMode = 2;
    rig.panel->resetActiveCategory();
    // A reset that cannot read the defaults has to leave the value as it was, and the empty told
    // list shows that nothing was saved either.
    EXPECT_EQ (meteropts::chMode.load(), 2);
    EXPECT_TRUE (owner.told.empty());
    EXPECT_EQ (rig.panel->statusLabel.getText(), tr ("Zurücksetzen nicht verfügbar."));
    EXPECT_EQ (rig.panel->statusLabel.findColour (juce::Label::textColourId), tokens::accentDanger);

    int themeResets = 0;
    // Page 0 does not need the factory store: the panel hands the reset to this callback, which is
    // why it still works here. Applying a theme in it changes the size tokens, so the rows have to
    // be refreshed after the callback returns.
    rig.panel->onThemeReset = [&] {
        ++themeResets;
        ThemeManager::applyTheme (3);
    };
    rig.panel->showPage (0);
    rig.panel->resetActiveCategory();
    EXPECT_EQ (themeResets, 1);
    EXPECT_EQ (rig.panel->statusLabel.getText(), tr ("Design zurückgesetzt"));
    EXPECT_EQ (rig.panel->statusLabel.findColour (juce::Label::textColourId), tokens::textSecondary);
    // The target points at the live token, so reading it now gives the size that the applied theme
    // has set.
    const auto& size = ThemeManager::getFloatProperties()[0];
    EXPECT_NEAR (rig.panel->floatRows[0]->slider.getValue(), *size.target, 1e-6) << "size rows follow the theme";
}
