/*
 * Builds the content of the settings window and decides which part of it is visible. The
 * constructor creates the widgets and appends the rows to editorItems; from then on activePage is
 * the switch: showPage() sets it, resized() shows the matching page, and for a row page
 * layoutContent() stacks that page's items in the scrolled column. Choices made in the boxes go
 * out through the owner's std::function members and are confirmed in the status label. News comes
 * in through one change callback, shared by the audio devices and the settings file, and through a
 * regular poll of the current device that feeds a warning label.
 */
#include "ui/settings/SettingsPanel.h"

#include "audio/AlsaDevice.h"
#include "audio/AlsaDeviceNames.h"
#include "look/DeckDisplayOptions.h"
#include "look/GeneralOptions.h"
#include "look/Localization.h"
#include "look/SettingsFile.h"
#include "look/Tokens.h"
#include "midi/MidiLearnComponent.h"
#include "ui/mixer/StatusBar.h"
#include "ui/settings/AboutPanel.h"
#include "ui/settings/ChannelNames.h"
#include "ui/settings/ChoiceRow.h"
#include "ui/settings/ColourRow.h"
#include "ui/settings/DesignGrid.h"
#include "ui/settings/FloatRow.h"
#include "ui/settings/FolderRow.h"
#include "ui/settings/GroupHeader.h"
#include "ui/settings/NavList.h"
#include "ui/settings/PresetGrid.h"
#include "ui/settings/SectionTitle.h"
#include "ui/settings/SliderRow.h"
#include "ui/settings/StringChoiceRow.h"
#include "ui/settings/SwatchRow.h"
#include "ui/settings/TextRow.h"
#include "ui/settings/ThemeIoPanel.h"
#include "ui/settings/ToggleRow.h"

namespace
{
// Indexed by render style, 0 to 5, so the order is fixed. A constant table cannot hold
// translations, so the entries go through tr() at the time of use.
constexpr const char* styleNames[] { i18n::mark ("Modern"), i18n::mark ("Retro / Klassik 3D"), i18n::mark ("Flat / Minimal"),
                                     i18n::mark ("Hardware / Konsole"), i18n::mark ("Skin / LCD"), i18n::mark ("Minimal (schwache PCs)") };
constexpr const char* compactNames[] { i18n::mark ("Automatisch (nach Größe)"), i18n::mark ("Immer an"), i18n::mark ("Immer aus") };
// paint() draws the footer strip and resized() places the controls on it with the same
// footerHeight, which keeps them aligned. The last title of the themes block ends at 780 + 22 =
// 802, so rows starting at 804 clear it.
constexpr int navWidth = 210, footerHeight = 52, themesBlockHeight = 804;

juce::String tr (const char* text) { return i18n::Localization::get().translate (text); }

// Indexes into sectionTitles. The order has to match the text list in the constructor, which fills
// that vector by position.
enum Title
{
    formSkin,
    formSkinPresets,
    compactView,
    colourPresets,
    colours
};
} // namespace

// The order of the build steps matters: rows appear on their page in the order they enter
// editorItems, and setSize() triggers resized(), which can only place what exists by then.
SettingsPanel::SettingsPanel (int themeIndexIn, juce::AudioDeviceManager* deviceManager, MidiMapper* midiMapper, int initialPage,
                              int deckViewCount, std::unique_ptr<juce::Component> installer)
    : themeIndex (themeIndexIn), activePage (juce::jlimit (0, 17, initialPage))
{
    for (auto* text : { "FORM/SKIN", "FORM/SKIN-PRESETS", "KOMPAKTANSICHT (KLEINE MONITORE)", "FARBPRESETS", "FARBEN" })
        sectionTitles.push_back (std::make_unique<SectionTitle> (tr (text)));
    deckViewChoice = deckViewCount == 2 ? 1 : 0;

    // The false leaves ownership here: content is a member, so the viewport must not delete it.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);

    if (deviceManager != nullptr)
    {
        // Listening before the selector does: told of a change after it (last in, first told).
        devices = deviceManager;
        devices->addChangeListener (this);
        // No inputs, two to four outputs, no MIDI lists, channels as stereo pairs, advanced
        // options in plain view. Turning the MIDI lists on would upset nameChannels(), which
        // relies on their absence to recognise the channel lists.
        audioSelector = std::make_unique<juce::AudioDeviceSelectorComponent> (*deviceManager, 0, 0, 2, 4, false, false, true, false);
        addChildComponent (*audioSelector);
        // The selector has already filled its lists while being constructed, so both passes run
        // once here; later ones follow a device change.
        nameBufferSizes();
        nameChannels();
        // A device missing from the list is named where the user looks for it.
        if (const auto leftOut = alsadevicenames::leftOut(); ! leftOut.isEmpty())
            leftOutLabel.setText (tr ("Nicht lesbar und deshalb nicht in der Liste (Name ist kein UTF-8): ") + leftOut.joinIntoString (", "),
                                  juce::dontSendNotification);
        leftOutLabel.setColour (juce::Label::textColourId, tokens::accentWarning);
        leftOutLabel.setFont (juce::Font (13.0f));
        leftOutLabel.setMinimumHorizontalScale (0.8f);
        addChildComponent (leftOutLabel);
        deviceStateLabel.setColour (juce::Label::textColourId, tokens::accentWarning);
        deviceStateLabel.setFont (juce::Font (13.0f));
        deviceStateLabel.setMinimumHorizontalScale (0.8f);
        addChildComponent (deviceStateLabel);
        deviceWatch = std::make_unique<DeviceWatch> (*this);
    }
    if (midiMapper != nullptr)
    {
        midiLearn = std::make_unique<MidiLearnComponent> (*midiMapper);
        addChildComponent (*midiLearn);
    }
    about = std::make_unique<AboutPanel>();
    addChildComponent (*about);
    installPanel = std::move (installer);
    if (installPanel != nullptr)
        addChildComponent (*installPanel);

    buildThemesBlock();

    groupHeaders.add (new GroupHeader (tr ("EIGENE THEMES / IMPORT & EXPORT")));
    content.addAndMakeVisible (groupHeaders.getLast());
    // Entered before the rows of buildEditorRows(), so these two sit directly under the fixed
    // block: the heading from 804 to 834, the import and export panel from 834 to 957.
    editorItems.push_back ({ groupHeaders.getLast(), 30, themesPage, {} });
    themeIoPanel = std::make_unique<ThemeIoPanel> (*this);
    content.addAndMakeVisible (*themeIoPanel);
    editorItems.push_back ({ themeIoPanel.get(), 123, themesPage, {} });

    buildEditorRows();

    navList = std::make_unique<NavList> (*this);
    addAndMakeVisible (*navList);

    resetButton.setButtonText (tr ("Zurücksetzen"));
    resetButton.setTooltip (tr ("Diese Kategorie auf Standard zurücksetzen"));
    resetButton.onClick = [this] { resetActiveCategory(); };
    addAndMakeVisible (resetButton);

    statusLabel.setFont (juce::Font (11.0f));
    statusLabel.setColour (juce::Label::textColourId, tokens::textSecondary);
    statusLabel.setText (tr ("Änderungen wirken sofort und werden automatisch gespeichert."), juce::dontSendNotification);
    // A write that failed before this panel existed was not announced to it, so the state is asked
    // once; the listener added below covers later writes.
    if (settingsfile::lastWriteFailed())
        showStatus (unsavedText(), true);
    addAndMakeVisible (statusLabel);
    settingsfile::writeState().addChangeListener (this);

    buildLanguagePage();

    setSize (820, 720);
    // resized() lays out the column on row pages only. This call also covers a panel opened on
    // another page, whose rows would otherwise have no layout yet.
    layoutContent();
    updateEnablement();
}

SettingsPanel::~SettingsPanel()
{
    // The watch goes first because its timer calls back into the panel. The listeners are removed
    // because a broadcaster that outlives the panel would notify a destroyed object.
    deviceWatch.reset();
    if (devices != nullptr)
        devices->removeChangeListener (this);
    settingsfile::writeState().removeChangeListener (this);
    stopTimer();
    // The SafePointer turns null when the box is deleted, so a call-out that has already closed is
    // not touched.
    if (auto* box = colourCallOut.getComponent())
        box->dismiss();
}

// Creates and fills the components only. Their positions are in the table in layoutContent(), so a
// component added here needs an entry there as well.
void SettingsPanel::buildThemesBlock()
{
    for (auto& title : sectionTitles)
        content.addAndMakeVisible (*title);
    presetGrid = std::make_unique<PresetGrid> (*this);
    designGrid = std::make_unique<DesignGrid> (*this);
    content.addAndMakeVisible (*presetGrid);
    content.addAndMakeVisible (*designGrid);

    // ComboBox keeps id 0 for "nothing selected", so an item's id is its style plus one: style 3
    // becomes id 4, and onChange gets back to 3 with id - 1.
    for (int i = 0; i < 6; ++i)
        renderStyleBox.addItem (renderStyleName (i), i + 1);
    // With the wheel left on, scrolling the page with the pointer over the box would change the
    // style.
    renderStyleBox.setScrollWheelEnabled (false);
    // The clamp makes sure the id belongs to an item, even for a stored style outside 0 to 5.
    renderStyleBox.setSelectedId (juce::jlimit (0, 5, (int) tokens::renderStyle) + 1, juce::dontSendNotification);
    renderStyleBox.onChange = [this] {
        const int id = renderStyleBox.getSelectedId();
        if (onRenderStyleChanged)
            onRenderStyleChanged (id - 1);
        // Id 4 names style 3; an id outside 2 to 6 names style 0.
        showStatus (tr ("Form") + " \"" + renderStyleName (id >= 2 && id <= 6 ? id - 1 : 0) + tr ("\" angewendet"), false);
    };
    content.addAndMakeVisible (renderStyleBox);

    for (int i = 0; i < 3; ++i)
        compactLayoutBox.addItem (tr (compactNames[i]), i + 1);
    compactLayoutBox.setScrollWheelEnabled (false);
    compactLayoutBox.setSelectedId (juce::jlimit (0, 2, (int) tokens::compactLayoutMode) + 1, juce::dontSendNotification);
    compactLayoutBox.onChange = [this] {
        const int id = compactLayoutBox.getSelectedId();
        if (onCompactLayoutChanged)
            onCompactLayoutChanged (id - 1);
        // compactNames is indexed directly, so the id is tested first: 3 gives entry 2, and
        // anything other than 2 or 3 gives entry 0.
        showStatus (tr ("Kompaktansicht: ") + tr (compactNames[id == 2 || id == 3 ? id - 1 : 0]), false);
    };
    content.addAndMakeVisible (compactLayoutBox);
}

void SettingsPanel::buildLanguagePage()
{
    languageLabel.setFont (juce::Font (13.0f));
    languageLabel.setColour (juce::Label::textColourId, tokens::textPrimary);
    languageLabel.setJustificationType (juce::Justification::centredLeft);
    languageLabel.setText (tr ("Sprache") + ":", juce::dontSendNotification);
    addChildComponent (languageLabel);

    languageHint.setFont (juce::Font (12.0f));
    languageHint.setColour (juce::Label::textColourId, tokens::textSecondary);
    languageHint.setJustificationType (juce::Justification::topLeft);
    languageHint.setText (tr ("Die Sprache wirkt sofort auf die gesamte Oberfläche."), juce::dontSendNotification);
    addChildComponent (languageHint);

    const auto& languages = i18n::Localization::all();
    // The first item stays selected when the current language is not found in the list.
    int selected = 1;
    for (int i = 0; i < (int) languages.size(); ++i)
    {
        languageBox.addItem (juce::String::fromUTF8 (languages[(size_t) i].name), i + 1);
        if (languages[(size_t) i].id == i18n::Localization::get().current)
            selected = i + 1;
    }
    languageBox.setSelectedId (selected, juce::dontSendNotification);
    languageBox.setScrollWheelEnabled (false);
    languageBox.onChange = [this] {
        const int index = languageBox.getSelectedId() - 1;
        const auto& all = i18n::Localization::all();
        // With nothing selected the id is 0 and the index -1, which must not reach the vector.
        if (index >= 0 && index < (int) all.size())
            i18n::Localization::get().setLanguage (all[(size_t) index].id);
    };
    addChildComponent (languageBox);
}

// The table gives the display order, which is not the order of the page ids: 16 comes right after
// 0, and 17 stands before 15. Moving a line therefore changes only where it appears, while its id
// must stay equal to the Page value it opens. Labels are translated on each call, in the language
// current at that time.
std::vector<SettingsPanel::NavEntry> SettingsPanel::buildNavEntries()
{
    struct Line
    {
        const char* text;
        int id; // -1: heading
    };
    static constexpr Line lines[] { { i18n::mark ("DESIGN"), -1 },
                                    { i18n::mark ("Themes"), 0 },
                                    { i18n::mark ("DECKS & FX"), -1 },
                                    { i18n::mark ("Deck-Layout"), 16 },
                                    { i18n::mark ("Waveform · Beatmatching"), 1 },
                                    { i18n::mark ("Waveform · Decks"), 2 },
                                    { i18n::mark ("Waveform · Deck-Übersicht"), 3 },
                                    { i18n::mark ("Waveform · Mini & Library"), 4 },
                                    { i18n::mark ("Meter"), 5 },
                                    { i18n::mark ("Fader & Knobs"), 6 },
                                    { i18n::mark ("PAD & Stems-Decks"), 7 },
                                    { i18n::mark ("Jogwheel & Anzeige"), 8 },
                                    { i18n::mark ("Jogwheel-Ringtext"), 9 },
                                    { i18n::mark ("AutoMix"), 10 },
                                    { i18n::mark ("Verhalten"), 11 },
                                    { i18n::mark ("SYSTEM"), -1 },
                                    { i18n::mark ("Audio"), 12 },
                                    { i18n::mark ("MIDI"), 13 },
                                    { i18n::mark ("Sprache"), 14 },
                                    { i18n::mark ("Installation"), 17 },
                                    { i18n::mark ("Über"), 15 } };
    std::vector<NavEntry> entries;
    for (const auto& line : lines)
        entries.push_back ({ line.id < 0, tr (line.text), line.id });
    return entries;
}

// Names the exceptions, so a page id added later counts as a row page, with footer and scrolled
// column, until it is listed here. showPage(), paint() and resized() all decide by this answer.
bool SettingsPanel::isRowPage (int page) { return page != audioPage && page != midiPage && page != languagePage && page != aboutPage && page != installPage; }

// Only the ring text page can be unavailable, namely while displayType is not 0. showPage() does
// not consult this; the test is left to its caller.
bool SettingsPanel::isPageAvailable (int page) { return page != ringTextPage || jogfx::displayType.load() == 0; }

// The clamp comes before the lookup: style 9 yields the name of style 5 instead of reading past
// the table.
juce::String SettingsPanel::renderStyleName (int style) { return tr (styleNames[juce::jlimit (0, 5, style)]); }

juce::String SettingsPanel::recordingFolderText()
{
    // The folder the status bar's recorder will write to.
    auto text = StatusBar::recordingFolder().getFullPathName();
    // Tests the stored setting rather than the resulting path, so the suffix appears only when no
    // folder is stored.
    if (recordopts::targetDir.isEmpty())
        text += tr ("  (Standard)");
    return text;
}

// activePage has to change first, since resized() reads it to pick the page. The scroll position
// is reset after the layout, when content already has the height of the new page. The panel is
// repainted because the footer strip is drawn on row pages only.
void SettingsPanel::showPage (int page)
{
    activePage = juce::jlimit (0, 17, page);
    navList->repaint();
    resized();
    if (isRowPage (activePage))
        viewport.setViewPosition (0, 0);
    repaint();
    content.repaint();
}

void SettingsPanel::showStatus (const juce::String& text, bool failure)
{
    statusLabel.setColour (juce::Label::textColourId, failure ? tokens::accentDanger : tokens::textSecondary);
    statusLabel.setText (text, juce::dontSendNotification);
}

// Also serves as a marker: changeListenerCallback() compares the label with this text to find out
// whether the warning is showing, so both have to use the same wording.
juce::String SettingsPanel::unsavedText()
{
    return tr ("Einstellungen konnten nicht gespeichert werden: Änderungen gelten nur bis zum Beenden.");
}

void SettingsPanel::showSavedStatus()
{
    if (settingsfile::lastWriteFailed())
        showStatus (unsavedText(), true);
    else
        showStatus (tr ("Änderungen werden automatisch gespeichert."), false);
}

// Device changes and settings file writes both arrive here. After a device change the selector may
// have listed its items afresh, so both naming passes run again. A successful write replaces the
// label only while the warning is showing; another text, such as the confirmation of a chosen
// preset, stays.
void SettingsPanel::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == devices)
    {
        nameBufferSizes();
        nameChannels();
        return;
    }
    // Told once when a write fails; the next one that succeeds takes the text back.
    if (settingsfile::lastWriteFailed() || statusLabel.getText() == unsavedText())
        showSavedStatus();
}

namespace
{
// The component and everything inside it, parents before their children.
void forEachDescendant (juce::Component& component, const std::function<void (juce::Component&)>& visit)
{
    // The loop below walks the live child array, so a visitor may change the component it is given
    // but must not add or remove that component's siblings.
    visit (component);
    for (auto* child : component.getChildren())
        forEachDescendant (*child, visit);
}
} // namespace

void SettingsPanel::nameChannels()
{
    if (audioSelector == nullptr)
        return;
    // Entries that no longer serve a list are dropped first, so the vector does not keep growing
    // as devices change.
    channelNames.erase (std::remove_if (channelNames.begin(), channelNames.end(), [] (const auto& c) { return ! c->isServing(); }), channelNames.end());
    // The selector's channel lists are its only lists that are their own model (no MIDI lists
    // are shown); the model is a private base of theirs, so the objects are compared whole.
    forEachDescendant (*audioSelector, [&] (juce::Component& component) {
        // A cast to void* gives the address of the complete object, so a list and its model
        // compare equal exactly when they are one object. A list that has been given a separate
        // model fails the test and is passed over.
        if (auto* list = dynamic_cast<juce::ListBox*> (&component);
            list != nullptr && list->getModel() != nullptr && dynamic_cast<void*> (list->getModel()) == dynamic_cast<void*> (list))
        {
            channelNames.push_back (std::make_unique<ChannelNames> (*list, *devices));
            list->repaint();
        }
    });
}

// Polls the device state every 500 ms. It needs a timer of its own because the panel's timer
// serves colour edits and stops itself after one callback.
class SettingsPanel::DeviceWatch : private juce::Timer
{
public:
    explicit DeviceWatch (SettingsPanel& panelIn) : panel (panelIn) { startTimer (500); }
    ~DeviceWatch() override { stopTimer(); }

private:
    void timerCallback() override { panel.showDeviceState(); }
    SettingsPanel& panel;
};

// Starts from an empty text, which hides the label, and fills it only for a device in trouble.
// With no device manager or no current device it stays empty.
void SettingsPanel::showDeviceState()
{
    juce::String text;
    if (auto* device = devices != nullptr ? devices->getCurrentAudioDevice() : nullptr)
    {
        // An ALSA device that does not answer is reported first. For another device type the cast
        // gives null, and the general test decides: stopped, with an error text. A device that is
        // merely stopped, without an error, shows nothing.
        if (auto* alsa = dynamic_cast<AlsaDevice*> (device); alsa != nullptr && alsa->isNotAnswering())
            text = tr ("Das Audiogerät antwortet nicht: Es nimmt keine Audiodaten an. Kavro Pro spielt weiter, sobald es wieder antwortet.");
        else if (! device->isPlaying() && device->getLastError().isNotEmpty())
            text = tr ("Das Audiogerät lässt sich nicht öffnen!") + " " + device->getLastError();
    }
    // This runs twice a second; without the early return each run would lay out the panel again.
    if (text == deviceStateLabel.getText())
        return;
    deviceStateLabel.setText (text, juce::dontSendNotification);
    // The label takes its space from the top of the selector's area, so its coming or going needs
    // a new layout.
    resized();
}

// Rewrites items of the form digits, " samples (", rest. "512 samples (10.7 ms)" is split into
// "512" and "10.7 ms)" and joined again around the translated unit. Other boxes, such as the
// device list, are left alone because their items do not start with a plain number followed by
// that text. The match is case-sensitive, so an item already reading "512 Samples (" is not
// rewritten on the next pass.
void SettingsPanel::nameBufferSizes()
{
    if (audioSelector == nullptr)
        return;
    const juce::String english (" samples (");
    const auto unit = " " + tr ("Samples") + " (";
    forEachDescendant (*audioSelector, [&] (juce::Component& component) {
        if (auto* box = dynamic_cast<juce::ComboBox*> (&component))
        {
            // Asked before the items change: a box whose text is no longer its item's has none.
            const auto selected = box->getSelectedId();
            bool named = false;
            for (int i = 0; i < box->getNumItems(); ++i)
                if (const auto text = box->getItemText (i); text.contains (english) && text.upToFirstOccurrenceOf (english, false, false).containsOnly ("0123456789"))
                {
                    // The item id is kept, so the selector still recognises the choice behind the
                    // new text.
                    box->changeItemText (box->getItemId (i), text.upToFirstOccurrenceOf (english, false, false) + unit + text.fromFirstOccurrenceOf (english, false, false));
                    named = true;
                }
            // No notification is sent, or the selector would take the renaming for a new choice of
            // buffer size.
            if (named)
                box->setSelectedId (selected, juce::dontSendNotification); // shows the item's new text
        }
    });
}

void SettingsPanel::resyncPage()
{
    for (auto* row : floatRows)
        row->resync();
    for (auto* row : sliderRows)
        row->refresh();
    // The preset tiles and section titles read the tokens and themeIndex while painting, so a
    // repaint is enough to bring them up to date.
    repaint();
    content.repaint();
}

// Rows without a condition are skipped, and a row is touched only when its state differs, so
// calling this after an edit repaints few rows.
void SettingsPanel::updateEnablement()
{
    for (auto& item : editorItems)
        if (item.enabledWhen)
        {
            const bool enabled = item.enabledWhen();
            if (enabled != item.component->isEnabled())
            {
                item.component->setEnabled (enabled);
                item.component->repaint();
            }
        }
    // The constructor creates navList after the rows, hence the check. The repaint is due because
    // isPageAvailable() may now answer differently.
    if (navList != nullptr)
        navList->repaint();
}

// JUCE timers repeat, so stopping first makes this run once per start.
void SettingsPanel::timerCallback()
{
    stopTimer();
    // The owner is told before the look is refreshed, so components that fetch their colours again
    // find the edits applied.
    if (onColoursEdited)
        onColoursEdited();
    sendLookAndFeelChange();
    repaint();
}

// At 820 x 720 the footer strip starts at x = 210, y = 668 and is 610 x 52, with a one-pixel line
// on its top edge. Hosted pages and the language page have no footer.
void SettingsPanel::paint (juce::Graphics& g)
{
    g.fillAll (tokens::backgroundPanel);
    if (! isRowPage (activePage))
        return;
    g.setColour (tokens::footerBackground);
    g.fillRect (navWidth, getHeight() - footerHeight, getWidth() - navWidth, footerHeight);
    g.setColour (tokens::borderSubtle);
    g.fillRect (navWidth, getHeight() - footerHeight, getWidth() - navWidth, 1);
}

// Cuts the navigation list off the left, sets the visibility of every page's parts from
// activePage, then places only the active page. Sizes are limited to the space left, so a very
// small window gives empty rather than negative bounds.
void SettingsPanel::resized()
{
    auto area = getLocalBounds();
    if (navList != nullptr)
        navList->setBounds (area.removeFromLeft (juce::jmin (area.getWidth(), navWidth)));

    const bool rows = isRowPage (activePage);
    viewport.setVisible (rows);
    statusLabel.setVisible (rows);
    resetButton.setVisible (rows);
    for (auto* c : { &languageLabel, &languageHint })
        c->setVisible (activePage == languagePage);
    languageBox.setVisible (activePage == languagePage);
    const std::pair<juce::Component*, int> hosted[] { { audioSelector.get(), audioPage }, { midiLearn.get(), midiPage },
                                                      { about.get(), aboutPage }, { installPanel.get(), installPage } };
    // Decided before the loop below, which reads isVisible() to see how much to cut from the page.
    // Both labels belong to the audio page, so the other hosted pages keep the whole area.
    const bool leftOut = activePage == audioPage && leftOutLabel.getText().isNotEmpty();
    const bool deviceState = activePage == audioPage && deviceStateLabel.getText().isNotEmpty();
    leftOutLabel.setVisible (leftOut);
    deviceStateLabel.setVisible (deviceState);
    for (const auto& [component, id] : hosted)
        if (component != nullptr)
        {
            component->setVisible (activePage == id);
            if (activePage != id)
                continue;
            auto bounds = area.reduced (10);
            // With both labels showing at 820 x 720, the device state takes y 10 to 50, the list
            // of left-out devices 56 to 96, and the selector starts at 102.
            for (auto* label : { &deviceStateLabel, &leftOutLabel })
                if (label->isVisible())
                {
                    label->setBounds (bounds.removeFromTop (juce::jmin (bounds.getHeight(), 40)));
                    bounds.removeFromTop (juce::jmin (bounds.getHeight(), 6));
                }
            component->setBounds (bounds);
        }

    if (rows)
    {
        // For an area 610 wide and 720 high: inner is 582, the button is 130 x 26 at (224, 678),
        // and the status text runs from x = 364 for 442 pixels, ending 14 short of the right edge.
        const int f = juce::jmin (area.getHeight(), footerHeight);
        const int inner = juce::jmax (area.getWidth() - 28, 0);
        const int buttonWidth = juce::jmin (inner, 130);
        const int footerY = area.getBottom() - f;
        resetButton.setBounds (area.getX() + 14, footerY + 10, buttonWidth, juce::jlimit (0, 26, f - 20));
        const int gap = juce::jmin (inner - buttonWidth, 10);
        statusLabel.setBounds (area.getX() + 14 + buttonWidth + gap, footerY + 10, inner - buttonWidth - gap, juce::jlimit (0, 26, f - 20));
        viewport.setBounds (area.getX(), area.getY(), juce::jmax (area.getWidth() - 14, 0), area.getHeight() - f);
        layoutContent();
    }
    else if (activePage == languagePage)
    {
        auto inner = area.reduced (18);
        inner.setSize (juce::jmax (inner.getWidth(), 0), juce::jmax (inner.getHeight(), 0));
        // Slices are taken from the top, so when the window gets too low the hint loses its height
        // first, then the box, then the label.
        languageLabel.setBounds (inner.removeFromTop (juce::jmin (inner.getHeight(), 24)));
        inner.removeFromTop (juce::jmin (inner.getHeight(), 8));
        languageBox.setBounds (inner.removeFromTop (juce::jmin (inner.getHeight(), 28)).withWidth (juce::jmin (inner.getWidth(), 260)));
        inner.removeFromTop (juce::jmin (inner.getHeight(), 14));
        languageHint.setBounds (inner.removeFromTop (juce::jmin (inner.getHeight(), 80)));
    }
}

void SettingsPanel::layoutContent()
{
    // A viewport 596 wide gives a column of 586 and rows of 558, with a margin of 14 on each side.
    // The floor of 100 keeps the row width positive before the viewport has a size.
    const int contentWidth = juce::jmax (viewport.getWidth() - 10, 100);
    const int rowWidth = contentWidth - 28;

    const bool themes = activePage == themesPage;
    struct Place
    {
        juce::Component* component;
        int y, height;
    };
    // Fixed positions, written as y and height. Making one entry taller means moving those below
    // it and themesBlockHeight; the 330 of the preset grid matches its neededHeight.
    const Place block[] { { sectionTitles[formSkin].get(), 10, 22 },        { designGrid.get(), 34, 230 },
                          { sectionTitles[formSkinPresets].get(), 280, 22 }, { &renderStyleBox, 304, 26 },
                          { sectionTitles[compactView].get(), 346, 22 },     { &compactLayoutBox, 370, 26 },
                          { sectionTitles[colourPresets].get(), 412, 22 },   { presetGrid.get(), 436, 330 },
                          { sectionTitles[colours].get(), 780, 22 } };
    for (const auto& place : block)
    {
        place.component->setVisible (themes);
        if (themes)
            place.component->setBounds (14, place.y, rowWidth, place.height);
    }

    // Rows follow the fixed block on the Themes page and start near the top elsewhere. Items of
    // other pages are hidden and add nothing to y, so the visible ones close up without gaps.
    int y = themes ? themesBlockHeight : 10;
    for (auto& item : editorItems)
    {
        const bool shown = item.category == activePage;
        item.component->setVisible (shown);
        if (shown)
        {
            item.component->setBounds (14, y, rowWidth, item.height);
            y += item.height;
        }
    }
    // The height set here is what the viewport scrolls over, so it is known only after the last
    // row; 12 pixels stay free below it.
    content.setSize (contentWidth, y + 12);
}
