// Putting one category back to its factory values.
#include "ui/settings/SettingsPanel.h"

#include "look/DeckDisplayOptions.h"
#include "look/GeneralOptions.h"
#include "look/Localization.h"
#include "look/MixerOptions.h"
#include "look/OptionStores.h"
#include "look/WaveProfile.h"
#include "ui/settings/ChoiceRow.h"
#include "ui/settings/FloatRow.h"
#include "ui/settings/FolderRow.h"
#include "ui/settings/SliderRow.h"
#include "ui/settings/StringChoiceRow.h"
#include "ui/settings/SwatchRow.h"
#include "ui/settings/TextRow.h"
#include "ui/settings/ToggleRow.h"

namespace
{
// Unlike its namesake in the page builder, this calls the handler at once and does not return a
// callback.
void notify (const std::function<void()>& onChanged)
{
    if (onChanged)
        onChanged();
}

// Loads a store that counts its changes: the loader's own count, then one for the reset, so
// a reader that saw the loader's generation still learns of the category reset.
template <typename Load>
void reload (Load&& load, std::atomic<int>& gen, const std::function<void()>& onChanged)
{
    // The values are in place before the counter rises and the handler runs, so a reader woken by
    // either finds the factory values and not the old ones.
    load();
    gen.fetch_add (1);
    notify (onChanged);
}
} // namespace

// Replaces the values behind the active page, then brings the rows in line with them. The page
// numbers must match those used when the rows were built.
void SettingsPanel::resetActiveCategory()
{
    const auto& i18n = i18n::Localization::get();
    // Handled before the check of the factory file because the theme reset goes through its own
    // handler and does not use that file.
    if (activePage == themesPage)
    {
        if (onThemeReset)
            onThemeReset();
        resyncPage();
        showStatus (i18n.translate ("Design zurückgesetzt"), false);
        return;
    }
    // Without a factory file nothing has been changed yet, so the reset can stop here with a
    // message.
    if (factoryDefaults == nullptr)
    {
        showStatus (i18n.translate ("Zurücksetzen nicht verfügbar."), true);
        return;
    }

    auto* f = factoryDefaults;
    // The null at index 0 lets the page number serve as the index: page 3 picks deckOverview. Only
    // cases 1 to 4 read the array, so the null is not dereferenced.
    waveprofile::Profile* profiles[] { nullptr, &waveprofile::beatmatch, &waveprofile::deck, &waveprofile::deckOverview, &waveprofile::mini };
    switch (activePage)
    {
        case 1:
        case 2:
        case 3:
        case 4:
        {
            auto& p = *profiles[activePage];
            reload ([&] { p.loadFrom (f); }, p.gen, p.onChanged);
            break;
        }
        case 5: reload ([f] { meteropts::loadFrom (f); }, meteropts::gen, meteropts::onChanged); break;
        case 6:
            reload ([f] { faderknobopts::loadFrom (f); }, faderknobopts::gen, faderknobopts::onChanged);
            reload ([f] { optionstores::loadMixerKnobOpts (f); }, mixerknobopts::gen, mixerknobopts::onChanged);
            break;
        case 7: reload ([f] { padstemsopts::loadFrom (f); }, padstemsopts::gen, padstemsopts::onChanged); break;
        case jogPage:
            // The GIF search key on this page is the user's own, not a display option: it stays.
            reload ([f] { jogfx::loadFrom (f); }, jogfx::gen, jogfx::onChanged);
            reload ([f] { deckdispopts::loadFrom (f); }, deckdispopts::gen, deckdispopts::onChanged);
            break;
        case ringTextPage: reload ([f] { ringtext::loadFrom (f); }, ringtext::gen, ringtext::onChanged); break;
        case 10: reload ([f] { automixopts::loadFrom (f); }, automixopts::gen, automixopts::onChanged); break;
        case behaviourPage:
        {
            // Stores without a counter: load, then tell. The zoom switches are on this page
            // too, so they come back with it.
            const std::pair<void (*) (juce::PropertiesFile*), const std::function<void()>*> steps[] {
                { optionstores::loadDeckWarn, &deckwarn::onChanged },     { optionstores::loadSyncOpts, &syncopts::onChanged },
                { perfopts::loadFrom, &perfopts::onChanged },             { optionstores::loadStemOpts, &stemopts::onChanged },
                { transportopts::loadFrom, &transportopts::onChanged },   { optionstores::loadRecordOpts, &recordopts::onChanged },
                { optionstores::loadLibraryOpts, &libraryopts::onChanged }, { optionstores::loadZoomOpts, &zoomopts::onChanged }
            };
            // Each store is announced before the next one is loaded. A handler that also reads a
            // later store in the list still sees its old values.
            for (const auto& [load, onChanged] : steps)
            {
                load (f);
                notify (*onChanged);
            }
            break;
        }
        case deckLayoutPage:
            // This page has no store to load, so the default is set by hand: choice 0, which
            // stands for the 4 decks reported next.
            deckViewChoice = 0;
            if (onDeckViewChanged)
                onDeckViewChanged (4);
            break;
        default: break;
    }

    refreshAllRows();
    repaint();
    content.repaint();
    // Comes after the load because the conditions read the values just restored, such as a colour
    // style that is back at its default.
    updateEnablement();
    showStatus (i18n.translate ("Kategorie auf Standard zurückgesetzt"), false);
}

// Goes through the rows of all pages, not just the visible one. Colour rows are left out: they
// exist only on the theme page, whose reset returns earlier through resyncPage. Swatch and folder
// rows are just repainted.
void SettingsPanel::refreshAllRows()
{
    for (auto* row : floatRows)
        row->resync();
    for (auto* row : sliderRows)
        row->refresh();
    for (auto* row : toggleRows)
        row->refresh();
    for (auto* row : choiceRows)
        row->refresh();
    for (auto* row : swatchRows)
        row->repaint();
    for (auto* row : textRows)
        row->refresh();
    for (auto* row : stringChoiceRows)
        row->refresh();
    for (auto* row : folderRows)
        row->repaint();
}
