// The settings window's frame: navigation, pages, hosted pages, the Themes block's boxes and
// the colours-edited timer, painted into images.
#include "audio/AlsaDevice.h"
#include "audio/AudioEngine.h"
#include "look/DeckDisplayOptions.h"
#include "look/Localization.h"
#include "look/ThemeManager.h"
#include "look/Tokens.h"
#include "look/ZelLookAndFeel.h"
#include "midi/MidiActionRegistry.h"
#include "midi/MidiLearnComponent.h"
#include "midi/MidiMapper.h"
#include "tests/look/StoreDefaults.h"
#include "tests/support/HeldCard.h"
#include "tests/support/LanguageScope.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TextRecorder.h"
#include "tests/support/ViewRig.h"
#include "tests/ui/settings/PanelRig.h"
#include "ui/settings/ChannelNames.h"
#include "ui/settings/ChoiceRow.h"
#include "ui/settings/FloatRow.h"
#include "ui/settings/NavList.h"

#include <gtest/gtest.h>

namespace
{
juce::String tr (const char* text) { return i18n::Localization::get().translate (text); }

int navIndexOf (const SettingsPanel::NavList& nav, int id)
{
    for (size_t i = 0; i < nav.entries.size(); ++i)
        if (nav.entries[i].id == id && ! nav.entries[i].isHeader)
            return (int) i;
    return -1;
}

// A click on a navigation entry, as the mouse delivers it.
void clickEntry (SettingsPanel& panel, int id)
{
    auto& nav = *panel.navList;
    const auto span = nav.entrySpan (navIndexOf (nav, id));
    const juce::Point<float> at (40.0f, (float) span.getStart() + 12.0f);
    viewtest::press (nav, at);
    viewtest::release (nav, at, at);
}

void hoverEntry (SettingsPanel& panel, int index)
{
    auto& nav = *panel.navList;
    const juce::Point<float> at (40.0f, (float) nav.entrySpan (index).getStart() + 12.0f);
    nav.mouseMove (viewtest::mouseEvent (nav, at, {}, at));
}

// The colour the navigation list paints in the highlight box of an entry, left of its text.
juce::Colour highlightOf (SettingsPanel& panel, int index)
{
    auto& nav = *panel.navList;
    const auto image = paintToImage (nav);
    return image.getPixelAt (14, nav.entrySpan (index).getStart() + 14);
}
} // namespace

TEST (SettingsFrame, NavigationListsEveryPageOnceAndTheInitialPageIsClamped)
{
    const auto entries = SettingsPanel::buildNavEntries();
    ASSERT_EQ (entries.size(), 21u);
    std::vector<int> ids;
    int headings = 0;
    for (const auto& e : entries)
        e.isHeader ? (void) ++headings : ids.push_back (e.id);
    std::sort (ids.begin(), ids.end());
    EXPECT_EQ (headings, 3);
    EXPECT_EQ (ids, std::vector<int> ({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17 }));
    EXPECT_EQ (entries.back().label, tr ("Über"));

    const std::pair<int, int> pages[] { { -3, 0 }, { 99, 17 }, { 9, 9 }, { 14, 14 } };
    for (auto [asked, shown] : pages)
    {
        PanelRig rig (asked);
        EXPECT_EQ (rig.panel->activePage, shown) << asked;
    }
}

TEST (SettingsFrame, RingTextEntryIsDimmedAndDeafWhileTheDeckShowsTheLcd)
{
    PanelRig rig (8);
    auto& panel = *rig.panel;
    auto& nav = *panel.navList;
    const int ring = navIndexOf (nav, 9), meter = navIndexOf (nav, 5);

    // Through the "Typ" row of its own page.
    auto* type = rig.row<SettingsPanel::ChoiceRow> (8, 1);
    ASSERT_NE (type, nullptr);
    type->box.setSelectedId (2, juce::sendNotificationSync);
    ASSERT_EQ (jogfx::displayType.load(), 1);

    hoverEntry (panel, meter);
    EXPECT_EQ (highlightOf (panel, meter), tokens::backgroundPanelActive);
    hoverEntry (panel, ring);
    EXPECT_EQ (nav.hover, ring);
    EXPECT_EQ (highlightOf (panel, ring), tokens::backgroundPrimary) << "no hover highlight";
    clickEntry (panel, 9);
    EXPECT_EQ (panel.activePage, 8) << "a click on the dimmed entry does nothing";

    type->box.setSelectedId (1, juce::sendNotificationSync);
    clickEntry (panel, 9);
    EXPECT_EQ (panel.activePage, 9) << "usable at once";
    EXPECT_NE (highlightOf (panel, ring), tokens::backgroundPrimary);

    // Opened on the ring page while the LCD is shown: shown, entry still dimmed.
    PanelRig direct (9);
    jogfx::displayType = 1;
    direct.panel = std::make_unique<SettingsPanel> (0, nullptr, nullptr, 9, 4);
    EXPECT_EQ (direct.panel->activePage, 9);
    EXPECT_TRUE (direct.panel->viewport.isVisible());
    EXPECT_EQ (highlightOf (*direct.panel, ring), tokens::backgroundPrimary);
}

TEST (SettingsFrame, ARowPageEntryScrollsToTheTopAndHostedPagesLeaveThePosition)
{
    PanelRig rig (8);
    auto& panel = *rig.panel;
    panel.viewport.setViewPosition (0, 400);
    ASSERT_EQ (panel.viewport.getViewPositionY(), 400);
    clickEntry (panel, 8);
    EXPECT_EQ (panel.viewport.getViewPositionY(), 0) << "the active page's own entry too";

    panel.viewport.setViewPosition (0, 400);
    for (int hosted : { 12, 13, 14, 17, 15 })
    {
        clickEntry (panel, hosted);
        EXPECT_EQ (panel.activePage, hosted);
        EXPECT_FALSE (panel.viewport.isVisible());
        EXPECT_FALSE (panel.resetButton.isVisible());
        EXPECT_EQ (panel.viewport.getViewPositionY(), 400) << hosted;
    }
    clickEntry (panel, 8);
    EXPECT_EQ (panel.viewport.getViewPositionY(), 0);

    // The installation page the program hands in shows on its own entry only.
    PanelRig hosting (8);
    auto installer = std::make_unique<juce::Component>();
    auto* installPage = installer.get();
    hosting.panel = std::make_unique<SettingsPanel> (0, nullptr, nullptr, 8, 4, std::move (installer));
    EXPECT_FALSE (installPage->isVisible());
    clickEntry (*hosting.panel, 17);
    EXPECT_TRUE (installPage->isVisible());
    EXPECT_EQ (installPage->getParentComponent(), hosting.panel.get());
    EXPECT_FALSE (installPage->getBounds().isEmpty());
    clickEntry (*hosting.panel, 12);
    EXPECT_FALSE (installPage->isVisible());

    // A heading changes nothing.
    const auto at = juce::Point<float> (40.0f, 10.0f);
    viewtest::press (*panel.navList, at);
    viewtest::release (*panel.navList, at, at);
    EXPECT_EQ (panel.activePage, 8);
}

TEST (SettingsFrame, EveryPageShowsOnlyItsOwnRowsInOneColumn)
{
    PanelRig rig;
    auto& panel = *rig.panel;
    for (int page = 0; page <= 17; ++page)
    {
        panel.showPage (page);
        const bool rows = SettingsPanel::isRowPage (page);
        int y = page == 0 ? 804 : 10;
        for (auto& item : panel.editorItems)
        {
            if (! rows)
                break; // the column is hidden with the viewport
            ASSERT_EQ (item.component->isVisible(), item.category == page);
            if (item.category != page)
                continue;
            EXPECT_EQ (item.component->getBounds(), juce::Rectangle<int> (14, y, panel.content.getWidth() - 28, item.height));
            y += item.height;
        }
        if (rows)
        {
            EXPECT_EQ (panel.content.getHeight(), y + 12) << page;
        }

        const auto image = rig.paint();
        const auto footer = image.getPixelAt (panel.getWidth() - 4, panel.getHeight() - 4);
        EXPECT_EQ (footer, rows ? tokens::footerBackground : tokens::backgroundPanel) << page;
        writeScreenshot (image, "settings-test-page-" + juce::String (page));
    }
}

TEST (SettingsFrame, WithoutDevicesOrMapperTheAudioAndMidiPagesStayEmpty)
{
    for (int page : { 12, 13 })
    {
        PanelRig rig (page);
        EXPECT_EQ (rig.panel->audioSelector, nullptr);
        EXPECT_EQ (rig.panel->midiLearn, nullptr);
        const auto image = rig.paint();
        for (int y = 0; y < image.getHeight(); y += 7)
            for (int x = 211; x < image.getWidth(); x += 7)
                ASSERT_EQ (image.getPixelAt (x, y), tokens::backgroundPanel) << page << " " << x << "," << y;
    }
}

TEST (SettingsFrame, LivePagesShowTheDeviceSelectorAndTheLearnTable)
{
    viewtest::ViewRig engineRig;
    MidiActionRegistry registry (makeMidiTargets (engineRig.engine));
    PanelRig rig (12);
    auto settings = openUserSettings();
    MidiMapper mapper (registry, settings.get());
    rig.panel = std::make_unique<SettingsPanel> (0, &engineRig.engine.deviceManager, &mapper, 12, 4);
    auto& panel = *rig.panel;
    const auto pageArea = juce::Rectangle<int> (210, 0, panel.getWidth() - 210, panel.getHeight()).reduced (10);

    ASSERT_NE (panel.audioSelector, nullptr);
    EXPECT_TRUE (panel.audioSelector->isVisible());
    EXPECT_EQ (panel.audioSelector->getBounds().withHeight (0), pageArea.withHeight (0)) << "it sets its own height";
    writeScreenshot (rig.paint(), "settings-audio-live");

    clickEntry (panel, 13);
    ASSERT_NE (panel.midiLearn, nullptr);
    EXPECT_TRUE (panel.midiLearn->isVisible());
    EXPECT_FALSE (panel.audioSelector->isVisible());
    EXPECT_EQ (panel.midiLearn->getBounds(), pageArea);
    writeScreenshot (rig.paint(), "settings-midi-live");
    rig.panel.reset(); // the learn table goes before the mapper
}

namespace
{
/** Every text a component and its children show: labels, button texts and tips, the text and
    the items of combo boxes. */
juce::StringArray textsShownBy (juce::Component& component)
{
    juce::StringArray texts;
    if (auto* label = dynamic_cast<juce::Label*> (&component))
        texts.add (label->getText());
    if (auto* button = dynamic_cast<juce::Button*> (&component))
        texts.addArray ({ button->getButtonText(), button->getTooltip() });
    if (auto* box = dynamic_cast<juce::ComboBox*> (&component))
    {
        texts.add (box->getText());
        for (int i = 0; i < box->getNumItems(); ++i)
            texts.add (box->getItemText (i));
    }
    for (auto* child : component.getChildren())
        texts.addArray (textsShownBy (*child));
    texts.removeEmptyStrings();
    return texts;
}

/** What the device selector's buffer-size box shows (the box whose items end in "ms)"). */
juce::String shownBufferSize (juce::Component& component)
{
    if (auto* box = dynamic_cast<juce::ComboBox*> (&component); box != nullptr && box->getNumItems() > 0 && box->getItemText (0).endsWith ("ms)"))
        return box->getText();
    for (auto* child : component.getChildren())
        if (const auto text = shownBufferSize (*child); text.isNotEmpty())
            return text;
    return {};
}
} // namespace

// The audio page reads in the interface language: what the framework's device selector draws
// (its labels, the test button and its tip, the unit of the buffer sizes) comes from the
// program's tables in every language, also once the device has changed.
TEST (SettingsFrame, TheAudioPageReadsInTheInterfaceLanguage)
{
    // The program's look, so that the screenshots draw every script as the program does.
    struct ProgramLook
    {
        ZelLookAndFeel look;
        ProgramLook() { juce::LookAndFeel::setDefaultLookAndFeel (&look); }
        ~ProgramLook() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
    } programLook;
    viewtest::ViewRig engineRig;
    auto& devices = engineRig.engine.deviceManager;
    ASSERT_NE (testdevice::open (devices, 4, 48000.0, 512), nullptr);
    const auto bufferText = [] (int samples) {
        return juce::String (samples) + " " + tr ("Samples") + " (" + juce::String (samples * 1000.0 / 48000.0, 1) + " ms)";
    };

    for (const auto& row : i18n::Localization::all())
    {
        const LanguageScope scope (row.id);
        PanelRig rig (12, 4, &devices);
        auto shown = textsShownBy (*rig.panel->audioSelector);
        for (const auto* german : { "Gerät:", "Testton", "Spielt einen Testton ab", "Abtastrate:", "Audio-Puffergröße:", "Aktive Ausgangskanäle:" })
            EXPECT_TRUE (shown.contains (tr (german))) << row.code << " lacks \"" << tr (german) << "\": " << shown.joinIntoString (" | ");
        EXPECT_EQ (shownBufferSize (*rig.panel->audioSelector), bufferText (512)) << row.code;
        if (row.id != i18n::Lang::en)
        {
            for (const auto& english : { "Device:", "Test", "Plays a test tone", "Sample rate:", "Audio buffer size:", "Active output channels:" })
                EXPECT_FALSE (shown.contains (english)) << row.code << " shows \"" << english << "\"";
        }
        if (tr ("Samples") != "samples") // English, Dutch, Danish and Norwegian say it alike
        {
            EXPECT_FALSE (shown.joinIntoString ("|").contains (" samples (")) << row.code;
        }

        if (row.id == i18n::Lang::ja || row.id == i18n::Lang::fr)
        {
            writeScreenshot (rig.paint(), "settings-audio-" + juce::String (row.code));

            // Another buffer size: the selector lists the sizes afresh, in the language again.
            auto setup = devices.getAudioDeviceSetup();
            setup.bufferSize = 256;
            ASSERT_EQ (devices.setAudioDeviceSetup (setup, true), "");
            ASSERT_TRUE (pumpMessagesUntil ([&] { return shownBufferSize (*rig.panel->audioSelector).startsWith ("256 "); }));
            EXPECT_EQ (shownBufferSize (*rig.panel->audioSelector), bufferText (256)) << row.code;
            EXPECT_FALSE (textsShownBy (*rig.panel->audioSelector).joinIntoString ("|").contains (" samples (")) << row.code;
            setup.bufferSize = 512;
            ASSERT_EQ (devices.setAudioDeviceSetup (setup, true), "");
            ASSERT_TRUE (pumpMessagesUntil ([&] { return shownBufferSize (*rig.panel->audioSelector).startsWith ("512 "); }));
        }
    }
}

// One entry of the ALSA device list that is not UTF-8 (a Latin-1 description in a hand-written
// .asoundrc) is missing from the device selector: the audio page says which, by its name.
TEST (SettingsFrame, TheAudioPageNamesADeviceLeftOutOfTheList)
{
    PanelRig rig (12);
    const std::string asoundrc = "pcm.!default {\n    type null\n}\n"
                                 "pcm.kueche {\n    type null\n    hint {\n        show on\n        description \"K\xfc"
                                 "che\"\n    }\n}\n";
    ASSERT_TRUE (rig.home.get().getChildFile (".asoundrc").replaceWithData (asoundrc.data(), asoundrc.size()));
    AudioEngine engine (nullptr);
    ASSERT_NE (engine.deviceManager.getCurrentAudioDevice(), nullptr);
    rig.panel = std::make_unique<SettingsPanel> (0, &engine.deviceManager, nullptr, 12, 4);
    auto& panel = *rig.panel;
    const auto pageArea = juce::Rectangle<int> (210, 0, panel.getWidth() - 210, panel.getHeight()).reduced (10);

    juce::Image image;
    const auto texts = viewtest::recordTexts (panel, image);
    writeScreenshot (image, "settings-audio-left-out");
    EXPECT_TRUE (panel.leftOutLabel.getText().endsWith (juce::String::fromUTF8 ("): K\xc3\xbc" "che"))) << panel.leftOutLabel.getText();
    const viewtest::DrawnText* said = nullptr;
    for (const auto& t : texts)
        if (t.text.startsWith ("Nicht lesbar und deshalb nicht in der Liste"))
            said = &t;
    ASSERT_NE (said, nullptr) << viewtest::describe (texts);
    EXPECT_EQ (said->colour, tokens::accentWarning);
    EXPECT_GT (panel.audioSelector->getY(), said->area.getBottom()) << "above the selector, which keeps the rest of the page";
    EXPECT_EQ (panel.audioSelector->getRight(), pageArea.getRight());
    rig.panel.reset();
}

namespace
{
// The buffer-size box of the device selector.
juce::ComboBox* bufferSizeBox (juce::Component& component)
{
    if (auto* box = dynamic_cast<juce::ComboBox*> (&component); box != nullptr && box->getNumItems() > 0 && box->getItemText (0).endsWith ("ms)"))
        return box;
    for (auto* child : component.getChildren())
        if (auto* box = bufferSizeBox (*child))
            return box;
    return nullptr;
}
} // namespace

// A card that stops taking audio while the DJ looks at the audio page: the page says that the
// device does not answer, and a buffer size chosen meanwhile holds the window only briefly
// (far inside the stall watchdog's bound); once the card takes audio again the message goes
// and the device plays at the size chosen.
TEST (SettingsFrame, TheAudioPageSaysWhenTheCardDoesNotAnswer)
{
    PanelRig rig (12);
    HeldCard card;
    ASSERT_TRUE (card.isReady());
    AudioEngine engine (nullptr);
    ASSERT_NE (dynamic_cast<AlsaDevice*> (engine.deviceManager.getCurrentAudioDevice()), nullptr);
    rig.panel = std::make_unique<SettingsPanel> (0, &engine.deviceManager, nullptr, 12, 4);
    auto& panel = *rig.panel;
    ASSERT_TRUE (pumpMessagesUntil ([&] { return card.bytesTaken() > 0; }, 30000));
    pumpMessages (1200);
    EXPECT_TRUE (panel.deviceStateLabel.getText().isEmpty()) << "a card that plays is not talked about";
    EXPECT_FALSE (panel.deviceStateLabel.isVisible());

    ASSERT_TRUE (card.hold());
    const auto said = tr ("Das Audiogerät antwortet nicht: Es nimmt keine Audiodaten an. Kavro Pro spielt weiter, sobald es wieder antwortet.");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return panel.deviceStateLabel.getText() == said; }, 10000));
    juce::Image image;
    const auto texts = viewtest::recordTexts (panel, image);
    writeScreenshot (image, "settings-audio-not-answering");
    // In two lines on a page of this width: the first one.
    const viewtest::DrawnText* shown = nullptr;
    for (const auto& t : texts)
        if (shown == nullptr && t.text.length() > 20 && said.startsWith (t.text))
            shown = &t;
    ASSERT_NE (shown, nullptr) << viewtest::describe (texts);
    EXPECT_EQ (shown->colour, tokens::accentWarning);
    EXPECT_GT (panel.audioSelector->getY(), shown->area.getBottom()) << "above the selector";

    // Another buffer size, chosen in the box as a user does.
    auto* box = bufferSizeBox (*panel.audioSelector);
    ASSERT_NE (box, nullptr);
    const int chosen = engine.deviceManager.getAudioDeviceSetup().bufferSize == 1024 ? 512 : 1024;
    int item = 0;
    for (int i = 0; i < box->getNumItems(); ++i)
        if (box->getItemText (i).startsWith (juce::String (chosen) + " "))
            item = box->getItemId (i);
    ASSERT_NE (item, 0);
    const auto before = juce::Time::getMillisecondCounterHiRes();
    box->setSelectedId (item, juce::sendNotificationSync);
    const auto heldMs = juce::Time::getMillisecondCounterHiRes() - before;
    // The close's and the open's bounds (900 ms), well within the stall watchdog's 1500 ms on
    // a machine at rest; a busy one stretches them by its delays, but a window that waited
    // for the card would wait for as long as it is held, here to the end of the test.
    constexpr double boundsOnABusyMachineMs = 3000.0;
    EXPECT_LT (heldMs, boundsOnABusyMachineMs) << "the window waited for the card";
    EXPECT_EQ (engine.deviceManager.getAudioDeviceSetup().bufferSize, chosen);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return panel.deviceStateLabel.getText() == said; }, 10000)) << "still not answering";

    card.release();
    EXPECT_TRUE (pumpMessagesUntil ([&] { return panel.deviceStateLabel.getText().isEmpty() && ! panel.deviceStateLabel.isVisible(); }, 30000));
    const auto taken = card.bytesTaken();
    EXPECT_TRUE (pumpMessagesUntil ([&] { return card.bytesTaken() > taken + 100000; }, 30000)) << "plays again";
    EXPECT_EQ (engine.deviceManager.getCurrentAudioDevice()->getCurrentBufferSizeSamples(), chosen);
    rig.panel.reset();
}

// The channel list of an ALSA device names the channels in the interface language (the
// framework writes "channel 1 + 2" past its translation hook), and a click on a row's tick
// still switches that pair of channels.
TEST (SettingsFrame, TheAudioPagesChannelsAreNamedInTheInterfaceLanguage)
{
    PanelRig rig (12);
    ASSERT_TRUE (rig.home.get().getChildFile (".asoundrc").replaceWithText ("pcm.!default {\n    type null\n}\n"));
    AudioEngine engine (nullptr);
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    ASSERT_EQ (device->getOutputChannelNames()[0], "channel 1") << "the framework's ALSA names";
    ASSERT_GE (device->getOutputChannelNames().size(), 4);

    // The list of the selector, drawn through the model the panel gave it.
    const auto channelList = [&rig] {
        juce::ListBox* found = nullptr;
        std::function<void (juce::Component&)> find = [&] (juce::Component& component) {
            if (auto* l = dynamic_cast<juce::ListBox*> (&component); l != nullptr && dynamic_cast<SettingsPanel::ChannelNames*> (l->getModel()) != nullptr)
                found = l;
            for (auto* child : component.getChildren())
                find (*child);
        };
        find (*rig.panel->audioSelector);
        return found;
    };
    const auto rowText = [] (juce::ListBox& list, int row) {
        juce::Image image (juce::Image::ARGB, 300, 22, true);
        viewtest::TextRecorder recorder (image);
        {
            juce::Graphics g (recorder);
            list.getModel()->paintListBoxItem (row, g, 300, 22, false);
        }
        const auto texts = recorder.texts();
        return texts.empty() ? juce::String() : texts.back().text;
    };

    struct Case { i18n::Lang lang; const char* first; };
    for (const auto& c : { Case { i18n::Lang::de, "Kanal 1 + 2" }, Case { i18n::Lang::en, "Channel 1 + 2" }, Case { i18n::Lang::fr, "Canal 1 + 2" } })
    {
        const LanguageScope scope (c.lang);
        rig.panel = std::make_unique<SettingsPanel> (0, &engine.deviceManager, nullptr, 12, 4);
        auto* list = channelList();
        ASSERT_NE (list, nullptr);
        EXPECT_EQ (rowText (*list, 0), c.first);
        if (c.lang == i18n::Lang::en)
            writeScreenshot (paintToImage (*rig.panel), "settings-audio-channels-en");
    }

    // The second pair's tick, clicked: the device's use of those channels switches.
    auto* list = channelList();
    ASSERT_NE (list, nullptr);
    const bool before = engine.deviceManager.getAudioDeviceSetup().outputChannels[2];
    list->getModel()->listBoxItemClicked (1, viewtest::mouseEvent (*list, { 2.0f, 2.0f }, {}, { 2.0f, 2.0f }));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return engine.deviceManager.getAudioDeviceSetup().outputChannels[2] != before; }));
    // A device made anew brings a new list, named as well.
    auto setup = engine.deviceManager.getAudioDeviceSetup();
    setup.bufferSize = 256;
    ASSERT_EQ (engine.deviceManager.setAudioDeviceSetup (setup, true), "");
    EXPECT_TRUE (pumpMessagesUntil ([&] { return channelList() != nullptr && rowText (*channelList(), 0) == juce::String ("Kanal 1 + 2"); }));
    rig.panel.reset();
}

TEST (SettingsFrame, ABurstOfTokenEditsTellsTheOwnerOnceAfterTheLast)
{
    PanelRig rig;
    auto& panel = *rig.panel;
    int edited = 0;
    panel.onColoursEdited = [&] { ++edited; };
    auto& slider = panel.floatRows[0]->slider;
    const auto& property = ThemeManager::getFloatProperties()[0];
    for (int i = 1; i <= 5; ++i)
    {
        const double value = property.min + (property.max - property.min) * i / 6.0;
        slider.setValue (value, juce::sendNotificationSync);
        EXPECT_NEAR (*property.target, slider.getValue(), 1e-6);
        EXPECT_TRUE (panel.isTimerRunning());
        EXPECT_EQ (edited, 0) << "not while the edits go on";
    }
    ASSERT_TRUE (pumpMessagesUntil ([&] { return edited > 0; }));
    EXPECT_EQ (edited, 1);
    EXPECT_FALSE (panel.isTimerRunning()) << "so no second call follows";
}

// Built in English, the boxes name their choices in English, and so does the status line.
TEST (SettingsFrame, ThemesBoxesReportTheirChoiceInTheStatusLine)
{
    const LanguageScope english (i18n::Lang::en);
    PanelRig rig;
    auto& panel = *rig.panel;
    std::vector<int> styles, modes;
    panel.onRenderStyleChanged = [&] (int s) { styles.push_back (s); };
    panel.onCompactLayoutChanged = [&] (int m) { modes.push_back (m); };
    EXPECT_EQ (panel.renderStyleBox.getItemText (3), "Hardware / Console");
    EXPECT_EQ (panel.compactLayoutBox.getItemText (0), "Automatic (by size)");

    panel.renderStyleBox.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (styles, std::vector<int> { 3 });
    EXPECT_EQ (panel.statusLabel.getText(), tr ("Form") + " \"Hardware / Console" + tr ("\" angewendet"));

    panel.compactLayoutBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (modes, std::vector<int> { 1 });
    EXPECT_EQ (panel.statusLabel.getText(), tr ("Kompaktansicht: ") + "Always on");
}

TEST (SettingsFrame, LanguageBoxSwitchesTheLanguage)
{
    auto& loc = i18n::Localization::get();
    const auto before = loc.current;
    const auto callback = loc.onLanguageChanged;
    int changes = 0;
    loc.onLanguageChanged = [&] { ++changes; };
    {
        PanelRig rig (14);
        auto& box = rig.panel->languageBox;
        EXPECT_TRUE (box.isVisible());
        EXPECT_EQ (box.getNumItems(), (int) i18n::Localization::all().size());
        const int other = before == i18n::Lang::en ? 1 : 2;
        box.setSelectedId (other, juce::sendNotificationSync);
        EXPECT_EQ (loc.current, i18n::Localization::all()[(size_t) other - 1].id);
        EXPECT_EQ (changes, 1);
    }
    loc.setLanguage (before);
    loc.onLanguageChanged = callback;
}

TEST (SettingsFrame, ANarrowPanelGivesTheNavigationItsWholeWidth)
{
    PanelRig rig;
    rig.panel->setSize (180, 400);
    EXPECT_EQ (rig.panel->navList->getWidth(), 180);
    EXPECT_EQ (rig.panel->viewport.getWidth(), 0);
    EXPECT_EQ (rig.panel->content.getWidth(), 100) << "never narrower than 100";
    EXPECT_EQ (rig.panel->editorItems.front().component->getY(), 804);
}
