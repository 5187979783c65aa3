/*
 * Builds a settings panel on option stores that are global to the process, and edits its rows the
 * way a user would. The constructor and destructor bracket each test with the same clean-up, so no
 * stored value or callback passes from one rig to the next. Page queries filter the panel's own
 * row list, and editThrough() takes a row found that way and works its widget according to its
 * class. writtenBy() stands apart and captures what a save function would put into a settings
 * file.
 */
#include "tests/ui/settings/PanelRig.h"

#include "look/DeckDisplayOptions.h"
#include "look/GeneralOptions.h"
#include "look/MixerOptions.h"
#include "look/OptionStores.h"
#include "look/WaveProfile.h"
#include "tests/look/StoreDefaults.h"
#include "tests/support/Screenshot.h"
#include "ui/settings/ChoiceRow.h"
#include "ui/settings/FolderRow.h"
#include "ui/settings/SliderRow.h"
#include "ui/settings/StringChoiceRow.h"
#include "ui/settings/SwatchRow.h"
#include "ui/settings/TextRow.h"
#include "ui/settings/ToggleRow.h"

void clearStoreCallbacks()
{
    // The braced list needs pointers of one type, so every callback here has the same signature.
    // The list is kept by hand: a store not named here keeps its callback after the panel it
    // points to has gone.
    for (auto* f : { &automixopts::onChanged, &deckwarn::onChanged, &libraryopts::onChanged, &perfopts::onChanged, &recordopts::onChanged,
                     &gifopts::onChanged, &stemopts::onChanged, &syncopts::onChanged, &transportopts::onChanged, &zoomopts::onChanged, &jogfx::onChanged,
                     &ringtext::onChanged, &deckdispopts::onChanged, &meteropts::onChanged, &faderknobopts::onChanged,
                     &mixerknobopts::onChanged, &padstemsopts::onChanged, &waveprofile::beatmatch.onChanged, &waveprofile::deck.onChanged,
                     &waveprofile::deckOverview.onChanged, &waveprofile::mini.onChanged })
        *f = nullptr;
}

PanelRig::PanelRig (int page, int deckViewCount, juce::AudioDeviceManager* devices, MidiMapper* mapper)
{
    // Callbacks go first, so that resetting the stores cannot call into a panel from an earlier
    // test. The factory store is made while the stores hold their factory values. The panel keeps
    // only a raw pointer to it, so the factory must outlive the panel.
    clearStoreCallbacks();
    resetStoresAndTokens();
    factory = optionstores::createFactoryDefaults();
    panel = std::make_unique<SettingsPanel> (0, devices, mapper, page, deckViewCount);
    panel->factoryDefaults = factory.get();
}

PanelRig::~PanelRig()
{
    // The panel goes before the callbacks are cleared, so nothing it leaves in them survives. The
    // temporary home still exists here, as members are destroyed after this body.
    panel.reset();
    clearStoreCallbacks();
    resetStoresAndTokens();
}

std::vector<SettingsPanel::EditorItem*> PanelRig::itemsOf (int page)
{
    // The pointers lead into the panel's own list and are dangling once rig.panel is replaced. A
    // page without rows gives an empty vector.
    std::vector<SettingsPanel::EditorItem*> items;
    for (auto& item : panel->editorItems)
        if (item.category == page)
            items.push_back (&item);
    return items;
}

std::vector<bool> PanelRig::enabledOn (int page)
{
    std::vector<bool> states;
    for (auto* item : itemsOf (page))
        states.push_back (item->component->isEnabled());
    return states;
}

juce::Image PanelRig::paint() { return paintToImage (*panel); }

// One edit through the row's own widget; false for rows that edit nothing by themselves.
static int folderEdits = 0;

bool editThrough (juce::Component* row, TempFolder& temp, const std::function<bool()>& done)
{
    // The first four kinds and the folder row finish within the call and ignore done. Choices wrap
    // round: with three items, id 1 goes to 2 and id 3 to 1; the box must have items, as their
    // count is the divisor. The counter gives each folder edit a new path.
    if (auto* t = dynamic_cast<SettingsPanel::ToggleRow*> (row))
        t->button.setToggleState (! t->button.getToggleState(), juce::sendNotificationSync);
    else if (auto* c = dynamic_cast<SettingsPanel::ChoiceRow*> (row))
        c->box.setSelectedId (c->box.getSelectedId() % c->box.getNumItems() + 1, juce::sendNotificationSync);
    else if (auto* sc = dynamic_cast<SettingsPanel::StringChoiceRow*> (row))
        sc->box.setSelectedId (sc->box.getSelectedId() % sc->box.getNumItems() + 1, juce::sendNotificationSync);
    else if (auto* s = dynamic_cast<SettingsPanel::SliderRow*> (row))
    {
        const auto range = s->slider.getRange();
        // Going to the start, or to the end when already there, makes sure the value changes: in 0
        // to 10, 4 goes to 0 and 0 goes to 10.
        s->slider.setValue (s->slider.getValue() == range.getStart() ? range.getEnd() : range.getStart(), juce::sendNotificationSync);
    }
    else if (auto* f = dynamic_cast<SettingsPanel::FolderRow*> (row))
        f->folderChosen (temp.file ("recordings " + juce::String (++folderEdits)));
    else if (auto* text = dynamic_cast<SettingsPanel::TextRow*> (row))
    {
        text->editor.moveCaretToEnd();
        text->editor.insertTextAtCaret ("x");
        return pumpMessagesUntil (done);
    }
    else if (auto* swatch = dynamic_cast<SettingsPanel::SwatchRow*> (row))
    {
        auto selector = swatch->createSelector();
        selector->setCurrentColour (selector->getCurrentColour() == juce::Colours::red ? juce::Colours::blue : juce::Colours::red);
        // The selector reports its change later, so it has to stay alive during this wait.
        return pumpMessagesUntil (done);
    }
    else
        return false;
    return true;
}

juce::StringPairArray writtenBy (const std::function<void (juce::PropertiesFile*)>& write)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "scratch";
    options.folderName = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kavro-never-written").getFullPathName();
    juce::PropertiesFile file (options);
    write (&file);
    // A properties file saves itself on destruction if it has unsaved changes; clearing the flag
    // keeps this one off the disk.
    file.setNeedsToBeSaved (false);
    return file.getAllProperties();
}
