#include "audio/PluginHost.h"
#include "look/Tokens.h"
#include "tests/audio/TestPlugins.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RepaintCounter.h"
#include "tests/support/Screenshot.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ViewRig.h"
#include "ui/mixer/FxRackPanel.h"
#include "ui/mixer/PluginStateFile.h"
#include "look/SettingsFile.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace viewtest;

namespace
{
struct FxRackPanelTest : ::testing::Test
{
    TempHome home;
    ViewRig rig;
    std::unique_ptr<juce::PropertiesFile> settings = testplugins::openSettings();
    PluginHost host { settings.get() };
    std::vector<juce::String> warnings;

    std::unique_ptr<FxRackPanel> makeRack (int index)
    {
        auto rack = std::make_unique<FxRackPanel> (rig.engine, host, index);
        rack->setSize (300, 110);
        rack->showWarning = [this] (const juce::String&, const juce::String& text) { warnings.push_back (text); };
        return rack;
    }

    void playSine (float amplitude)
    {
        const auto file = rig.writeTrack ("sine.wav", signals::sine (1000.0, 48000.0, 48000 * 30, amplitude));
        ASSERT_TRUE (rig.load (0, file));
        rig.togglePlay (0);
    }

    std::vector<float> capture()
    {
        rig.pumpSeconds (0.2);
        rig.device->clearRecorded();
        rig.pumpSeconds (0.2);
        return rig.device->recorded (0);
    }

    static float peak (const std::vector<float>& v)
    {
        float p = 0.0f;
        for (float x : v)
            p = std::max (p, std::abs (x));
        return p;
    }

    void scanWith (std::initializer_list<testplugins::Kind> kinds)
    {
        for (auto k : kinds)
            testplugins::install (k);
        ASSERT_EQ (testplugins::scan (host), (int) kinds.size());
    }

    /** Chooses the box entry of the named plug-in and waits until the slot holds it. */
    bool choose (FxRackPanel& rack, const juce::String& name)
    {
        const auto types = host.knownList.getTypes();
        for (int i = 0; i < types.size(); ++i)
            if (types[i].name == name)
                rack.pluginBox.setSelectedId (2 + i, juce::sendNotificationSync);
        return pumpMessagesUntil ([&] { return ! rack.isLoadPending(); }, 30000);
    }
};
} // namespace

TEST_F (FxRackPanelTest, EffectControlsWriteTheUnit)
{
    auto rack = makeRack (1);
    auto& unit = rig.engine.fxUnits[1];
    rack->typeBox.setSelectedId (5, juce::sendNotificationSync);
    EXPECT_EQ (unit.type.load(), 4);
    EXPECT_EQ (rack->param1Label.getText(), "BITS");
    EXPECT_EQ (rack->param2Label.getText(), "DOWN");

    rack->param1Knob.setValue (0.2, juce::sendNotificationSync);
    rack->fxMixKnob.setValue (0.9, juce::sendNotificationSync);
    rack->pluginMixKnob.setValue (0.3, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (unit.param1.load(), 0.2f);
    EXPECT_FLOAT_EQ (unit.mix.load(), 0.9f);
    EXPECT_FLOAT_EQ (rig.engine.pluginSlots[1].mix.load(), 0.3f);
    EXPECT_DOUBLE_EQ (rack->pluginMixKnob.getDoubleClickReturnValue(), 1.0);
    EXPECT_DOUBLE_EQ (rack->param2Knob.getDoubleClickReturnValue(), 0.5);

    // The timer mirrors the ON flags and EDIT only.
    unit.enabled = true;
    rig.engine.pluginSlots[1].enabled = true;
    unit.type = 2;
    unit.param1 = 0.9f;
    rack->timerCallback();
    EXPECT_TRUE (rack->fxOnButton.getToggleState());
    EXPECT_TRUE (rack->pluginOnButton.getToggleState());
    EXPECT_FALSE (rack->editButton.isEnabled());
    EXPECT_EQ (rack->typeBox.getSelectedId(), 5);
    EXPECT_DOUBLE_EQ (rack->param1Knob.getValue(), 0.2);
}

TEST_F (FxRackPanelTest, FxOnChangesTheOutput)
{
    playSine (0.4f);
    auto rack = makeRack (0);
    rack->typeBox.setSelectedId (5, juce::sendNotificationSync); // CRUSH
    rack->param1Knob.setValue (0.0, juce::sendNotificationSync);
    rack->fxMixKnob.setValue (1.0, juce::sendNotificationSync);
    const auto dry = capture();
    clickAndWait (rack->fxOnButton);
    EXPECT_TRUE (rig.engine.fxUnits[0].enabled.load());
    const auto wet = capture();
    double difference = 0.0;
    for (size_t i = 0; i < std::min (dry.size(), wet.size()); ++i)
        difference += std::abs (dry[i] - wet[i]);
    EXPECT_GT (difference / (double) dry.size(), 0.01);
}

TEST_F (FxRackPanelTest, InactiveRackIsDimmedAndDeaf)
{
    auto rack = makeRack (2);
    const auto active = paint (*rack, tokens::backgroundPrimary);
    {
        rack->setVisible (true); // a hidden component asks for no repaints
        const RepaintCounter repaints (*rack);
        rack->setDeckActive (false);
        const int first = repaints.get();
        EXPECT_GE (first, 1);
        rack->setDeckActive (false);
        EXPECT_EQ (repaints.get(), first); // the second call changes nothing, so repaints nothing
    }
    EXPECT_FALSE (rack->isEnabled());
    bool self = true, children = true;
    rack->getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children);
    const auto dimmed = paint (*rack, tokens::backgroundPrimary);
    const auto p = rack->typeBox.getBounds().getCentre();
    EXPECT_LT (pixel (dimmed, p.x, p.y).getBrightness(), pixel (active, p.x, p.y).getBrightness());
    ContactSheet sheet (2);
    sheet.add (active, "active");
    sheet.add (dimmed, "inactive");
    auto main = makeRack (4);
    sheet.add (paint (*main, tokens::backgroundPrimary), "MAIN");
    sheet.write ("fx-racks");
}

TEST_F (FxRackPanelTest, PluginBoxEntries)
{
    auto rack = makeRack (0);
    auto& box = rack->pluginBox;
    ASSERT_EQ (box.getNumItems(), 2);
    EXPECT_EQ (box.getItemId (0), 1);
    EXPECT_EQ (box.getItemId (1), FxRackPanel::scanEntryId);
    int separators = 0;
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
        separators += it.getItem().isSeparator ? 1 : 0;
    EXPECT_EQ (separators, 1);
    EXPECT_EQ (box.getSelectedId(), 1);

    testplugins::install (testplugins::Kind::gain);
    LogCapture log;
    box.setSelectedId (FxRackPanel::scanEntryId, juce::sendNotificationSync);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return box.getNumItems() == 3; }, 30000));
    EXPECT_EQ (box.getItemText (1), "Kavro Test Gain (Kavro Test)");
    EXPECT_EQ (box.getSelectedId(), 1);
    EXPECT_TRUE (log.contains ("FxRackPanel: Scan lieferte 1 Plugins"));

    // A scan asked while one runs rebuilds the box at once: the host never answers it.
    host.startScan ([] (int) {});
    box.setSelectedId (FxRackPanel::scanEntryId, juce::sendNotificationSync);
    EXPECT_EQ (box.getSelectedId(), 1);
    EXPECT_EQ (box.getTextWhenNothingSelected(), "");
    pumpMessagesUntil ([&] { return ! host.isScanning(); }, 30000);
}

TEST_F (FxRackPanelTest, GainPluginHalvesTheRackAndRoundTripsThroughSettings)
{
    scanWith ({ testplugins::Kind::gain, testplugins::Kind::nan });
    playSine (0.2f);
    auto rack = makeRack (0);
    const float reference = peak (capture());
    ASSERT_TRUE (choose (*rack, "Kavro Test Gain"));
    ASSERT_NE (rig.engine.pluginSlots[0].current, nullptr);
    clickAndWait (rack->pluginOnButton);
    EXPECT_NEAR (peak (capture()) / reference, 0.5f, 0.02f);
    rack->timerCallback();
    EXPECT_TRUE (rack->editButton.isEnabled());

    auto* param = rig.engine.pluginSlots[0].current->getParameters()[0];
    param->setValueNotifyingHost (0.4f); // gain 0.8 of 0..2
    rack->savePluginToSettings (settings.get());
    const auto id = settings->getValue ("fx0.pluginId");
    EXPECT_TRUE (id.contains ("Kavro Test Gain"));
    EXPECT_TRUE (settings->getValue ("fx0.pluginState").isNotEmpty());

    // Restored from a fresh settings file into a rack of an empty slot.
    rig.engine.pluginSlots[0].clearInstance();
    auto reread = testplugins::openSettings();
    auto restored = makeRack (0);
    restored->restorePluginFromSettings (reread.get());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! restored->isLoadPending(); }, 30000));
    ASSERT_NE (rig.engine.pluginSlots[0].current, nullptr);
    EXPECT_NEAR (rig.engine.pluginSlots[0].current->getParameters()[0]->getValue(), 0.4f, 1e-4f);
    EXPECT_EQ (restored->pluginBox.getText(), "Kavro Test Gain (Kavro Test)");

    // An empty state leaves the plug-in at its defaults.
    rig.engine.pluginSlots[0].clearInstance();
    reread->setValue ("fx0.pluginState", "");
    auto defaults = makeRack (0);
    defaults->restorePluginFromSettings (reread.get());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! defaults->isLoadPending(); }, 30000));
    ASSERT_NE (rig.engine.pluginSlots[0].current, nullptr);
    EXPECT_NEAR (rig.engine.pluginSlots[0].current->getParameters()[0]->getValue(), 0.25f, 1e-4f);

    // Entry 1 empties the slot; saving then removes this rack's keys only.
    settings->setValue ("fx3.pluginId", "other");
    defaults->pluginBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (rig.engine.pluginSlots[0].current, nullptr);
    defaults->savePluginToSettings (settings.get());
    EXPECT_FALSE (settings->containsKey ("fx0.pluginId"));
    EXPECT_FALSE (settings->containsKey ("fx0.pluginState"));
    EXPECT_EQ (settings->getValue ("fx3.pluginId"), "other");
}

TEST_F (FxRackPanelTest, OnlyTheLatestLoadReachesTheSlot)
{
    scanWith ({ testplugins::Kind::gain });
    auto rack = makeRack (0);
    rack->pluginBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_TRUE (rack->isLoadPending());
    rack->timerCallback();
    EXPECT_FALSE (rack->editButton.isEnabled());
    rack->pluginBox.setSelectedId (1, juce::sendNotificationSync); // changed the mind before the answer
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    bool answered = false;
    host.createInstance (host.knownList.getTypes()[0], 48000.0, 512, [&answered] (auto, auto) { answered = true; });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return answered; }, 30000)); // answers come in order
    EXPECT_EQ (rig.engine.pluginSlots[0].current, nullptr);
}

TEST_F (FxRackPanelTest, FailedLoadWarnsAndKeepsThePlugin)
{
    scanWith ({ testplugins::Kind::gain, testplugins::Kind::nan });
    auto rack = makeRack (0);
    ASSERT_TRUE (choose (*rack, "Kavro Test Gain"));
    auto* loaded = rig.engine.pluginSlots[0].current;
    ASSERT_NE (loaded, nullptr);

    juce::File ("~/.vst3").getChildFile (testplugins::bundle (testplugins::Kind::nan).getFileName()).deleteRecursively();
    LogCapture log;
    ASSERT_TRUE (choose (*rack, "Kavro Test NaN"));
    ASSERT_EQ (warnings.size(), 1u);
    EXPECT_TRUE (warnings[0].startsWith ("Das Plugin konnte nicht geladen werden.\n\n"));
    EXPECT_TRUE (log.contains ("FxRackPanel: Plugin-Laden fehlgeschlagen: "));
    EXPECT_EQ (rig.engine.pluginSlots[0].current, loaded);
    EXPECT_EQ (rack->pluginBox.getText(), "Kavro Test Gain (Kavro Test)");
}

TEST_F (FxRackPanelTest, RestoredPluginThatIsMissingIsNotForgotten)
{
    const auto state = juce::MemoryBlock ("abc", 3).toBase64Encoding();
    settings->setValue ("fx2.pluginId", "VST3-Gone-1234-5678");
    settings->setValue ("fx2.pluginState", state);
    LogCapture log;
    auto rack = makeRack (2);
    rack->restorePluginFromSettings (settings.get());
    EXPECT_TRUE (log.contains ("FxRackPanel: gespeichertes Plugin nicht in der Liste: VST3-Gone-1234-5678"));
    settings->removeValue ("fx2.pluginId");
    rack->savePluginToSettings (settings.get());
    EXPECT_EQ (settings->getValue ("fx2.pluginId"), "VST3-Gone-1234-5678");
    EXPECT_EQ (settings->getValue ("fx2.pluginState"), state);

    // The user scans from this rack and picks another entry.
    testplugins::install (testplugins::Kind::gain);
    rack->pluginBox.setSelectedId (FxRackPanel::scanEntryId, juce::sendNotificationSync);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rack->pluginBox.getNumItems() == 3; }, 30000));
    ASSERT_TRUE (choose (*rack, "Kavro Test Gain"));
    rack->savePluginToSettings (settings.get());
    EXPECT_TRUE (settings->getValue ("fx2.pluginId").contains ("Kavro Test Gain"));
}

TEST_F (FxRackPanelTest, OnScreenEditOpensAnEditor)
{
    scanWith ({ testplugins::Kind::gain, testplugins::Kind::nan });
    auto rack = makeRack (0);
    ASSERT_TRUE (choose (*rack, "Kavro Test Gain"));
    rack->timerCallback();
    ASSERT_TRUE (rack->editButton.isEnabled());
    clickAndWait (rack->editButton);
    auto* window = rack->getEditorWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_GE (window->getWidth(), 300);
    EXPECT_GE (window->getHeight(), 200);
    EXPECT_TRUE (window->getName().startsWith ("Kavro Test Gain"));

    // A new load closes the editor before the old instance is retired.
    rack->pluginBox.setSelectedId (rack->pluginBox.getSelectedId() == 2 ? 3 : 2, juce::sendNotificationSync);
    EXPECT_EQ (rack->getEditorWindow(), nullptr);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! rack->isLoadPending(); }, 30000));
    clickAndWait (rack->editButton);
    ASSERT_NE (rack->getEditorWindow(), nullptr);
    rack->getEditorWindow()->closeButtonPressed();
    EXPECT_EQ (rack->getEditorWindow(), nullptr);
}

namespace
{
/** The hosted plug-in's state with the processor's own state replaced: the host keeps it, in
    base 64, inside XML of its own. */
juce::MemoryBlock hostedState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& processorState)
{
    juce::MemoryBlock current;
    plugin.getStateInformation (current);
    auto xml = juce::AudioProcessor::getXmlFromBinary (current.getData(), (int) current.getSize());
    if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
        return {};
    auto* component = xml->getChildByName ("IComponent");
    component->deleteAllTextElements();
    component->addTextElement (processorState.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*xml, result);
    return result;
}

/** The processor's own state inside a hosted plug-in's state. */
juce::MemoryBlock processorStateOf (juce::AudioPluginInstance* plugin)
{
    juce::MemoryBlock hosted, state;
    if (plugin == nullptr)
        return state;
    plugin->getStateInformation (hosted);
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hosted.getData(), (int) hosted.getSize()))
        if (auto* component = xml->getChildByName ("IComponent"))
            state.fromBase64Encoding (component->getAllSubText());
    return state;
}
} // namespace

// A plug-in with a large state (a sampler holding its samples) gets it back at the next start
// from a file of its own, so the settings file stays small and readable; a state file that is
// not the one the settings name is never handed to the plug-in.
TEST_F (FxRackPanelTest, ALargePluginStateComesBackFromAFileOfItsOwn)
{
    scanWith ({ testplugins::Kind::gain });
    auto rack = makeRack (0);
    ASSERT_TRUE (choose (*rack, "Kavro Test Gain"));
    auto* plugin = rig.engine.pluginSlots[0].current;
    ASSERT_NE (plugin, nullptr);
    // 2 MB after the gain: more than the settings file keeps in base 64 (a real sampler's
    // state of 12 MB would make the file larger than its reader takes).
    juce::MemoryBlock big;
    {
        juce::MemoryOutputStream out (big, false);
        out.writeFloat (0.8f);
        juce::Random random (7);
        for (int i = 0; i < (2 << 20) / 4; ++i)
            out.writeInt (random.nextInt());
    }
    const auto bigHosted = hostedState (*plugin, big);
    ASSERT_GT (bigHosted.getSize(), big.getSize());
    plugin->setStateInformation (bigHosted.getData(), (int) bigHosted.getSize());
    // What the plug-in now hands out (the framework adds a few bytes of its own).
    const auto saved = processorStateOf (plugin);
    ASSERT_GT (saved.getSize(), big.getSize());
    settings->setValue ("language", "fr");
    rack->savePluginToSettings (settings.get());

    const auto onDisk = settingsfile::read (settings->getFile());
    ASSERT_TRUE (onDisk.has_value());
    EXPECT_LT (settings->getFile().getSize(), 1 << 20);
    EXPECT_EQ ((*onDisk)["language"], "fr");
    EXPECT_FALSE (onDisk->containsKey ("fx0.pluginState"));
    const auto hash = (*onDisk)["fx0.pluginStateHash"];
    const auto stateFile = pluginstatefile::folderFor (*settings).getChildFile ("fx0-" + hash + ".state");
    EXPECT_GT (stateFile.getSize(), (juce::int64) big.getSize());

    // The next start: a fresh rack on an empty slot, the settings as read from disk.
    const auto restoreInto = [&] (const juce::StringPairArray& values) {
        rig.engine.pluginSlots[0].clearInstance();
        auto from = testplugins::openSettings();
        from->getAllProperties() = values;
        auto restored = makeRack (0);
        restored->restorePluginFromSettings (from.get());
        EXPECT_TRUE (pumpMessagesUntil ([&] { return ! restored->isLoadPending(); }, 30000));
        return processorStateOf (rig.engine.pluginSlots[0].current);
    };
    EXPECT_TRUE (restoreInto (*onDisk) == saved);

    // The same state again keeps its file; a small one goes into the settings, and the large
    // file goes once they are saved.
    plugin = rig.engine.pluginSlots[0].current;
    ASSERT_NE (plugin, nullptr);
    rack->savePluginToSettings (settings.get());
    EXPECT_TRUE (stateFile.existsAsFile());
    const float small = 0.3f;
    const auto smallHosted = hostedState (*plugin, juce::MemoryBlock (&small, sizeof (small)));
    plugin->setStateInformation (smallHosted.getData(), (int) smallHosted.getSize());
    rack->savePluginToSettings (settings.get());
    EXPECT_FALSE (stateFile.exists());
    EXPECT_TRUE (settings->getValue ("fx0.pluginState").isNotEmpty());
    EXPECT_FALSE (settings->containsKey ("fx0.pluginStateHash"));

    // A state file that is not the one named (changed since, or named by an imported file)
    // is not handed over: the plug-in starts with its defaults (a gain of 0.5, a quarter of
    // its range).
    ASSERT_TRUE (stateFile.replaceWithData (bigHosted.getData(), bigHosted.getSize() - 1));
    auto named = *onDisk;
    LogCapture log;
    const auto gainAfter = [&] (const juce::StringPairArray& values) {
        restoreInto (values);
        auto* p = rig.engine.pluginSlots[0].current;
        return p != nullptr ? p->getParameters()[0]->getValue() : -1.0f;
    };
    EXPECT_FLOAT_EQ (gainAfter (named), 0.25f);
    EXPECT_TRUE (log.contains ("FxRackPanel: Plugin-Zustand fehlt oder passt nicht: "));
    for (const char* other : { "../../../etc/passwd", "" })
    {
        named.set ("fx0.pluginStateHash", other);
        EXPECT_FLOAT_EQ (gainAfter (named), 0.25f) << other;
    }
}

// A stored state whose size is not what its bytes hold (an imported or edited settings file)
// never reaches a decoder that would trust it: it is dropped at start with a message naming
// the rack, the plug-in starts with its defaults, and every other value stays.
TEST_F (FxRackPanelTest, AStateThatIsNoStateIsDroppedToldAndNeverDecoded)
{
    scanWith ({ testplugins::Kind::gain });
    const auto gainId = host.knownList.getTypes()[0].createIdentifierString();
    // The host's own form of a state, holding a block that claims all of memory.
    juce::MemoryBlock hosted;
    {
        juce::MemoryOutputStream out (hosted, false);
        const std::string xml = "<VST3PluginState><IComponent>-1." + std::string (4000, 'A') + "</IComponent></VST3PluginState>";
        out.writeInt (0x21324356);
        out.writeInt ((int) xml.size());
        out.write (xml.data(), xml.size() + 1);
    }
    struct Case
    {
        const char* what;
        int rack;
        bool known;
        juce::String state;
        bool keptInSettings; // the state's text, until the plug-in hands out its own
    };
    const Case cases[] = {
        { "a claimed size of -1, the plug-in not installed", 0, false, "-1." + juce::String::repeatedString ("A", 800000), false },
        { "a claimed size of -1, the plug-in known", 1, true, "-1." + juce::String::repeatedString ("A", 800000), false },
        { "more than the characters hold", 2, true, "9999.AAAA", false },
        { "base 64 that holds a state with such a block", 3, true, hosted.toBase64Encoding(), true },
    };
    for (const auto& c : cases)
    {
        warnings.clear();
        settings->setValue ("language", "fr");
        settings->setValue ("fx" + juce::String (c.rack) + ".pluginId", c.known ? gainId : juce::String ("VST3-Gone-1234-5678"));
        settings->setValue ("fx" + juce::String (c.rack) + ".pluginState", c.state);
        LogCapture log;
        auto rack = makeRack (c.rack);
        rack->restorePluginFromSettings (settings.get());
        ASSERT_TRUE (pumpMessagesUntil ([&] { return ! rack->isLoadPending(); }, 30000)) << c.what;
        ASSERT_EQ (warnings.size(), 1u) << c.what;
        EXPECT_TRUE (warnings[0].contains ("FX " + juce::String (c.rack + 1))) << warnings[0];
        EXPECT_TRUE (log.contains ("Plugin-Zustand unlesbar, verworfen")) << c.what;
        EXPECT_EQ (settings->getValue ("fx" + juce::String (c.rack) + ".pluginState") == c.state, c.keptInSettings) << c.what;
        if (c.known)
        {
            auto* plugin = rig.engine.pluginSlots[c.rack].current;
            ASSERT_NE (plugin, nullptr) << c.what;
            EXPECT_FLOAT_EQ (plugin->getParameters()[0]->getValue(), 0.25f) << c.what;
        }

        // Saved as a quit saves it: the plug-in or its identifier stays, and the rest.
        rack->savePluginToSettings (settings.get());
        EXPECT_EQ (settings->getValue ("language"), "fr") << c.what;
        EXPECT_TRUE (settings->getValue ("fx" + juce::String (c.rack) + ".pluginId").isNotEmpty()) << c.what;
        if (! c.known)
        {
            EXPECT_TRUE (settings->getValue ("fx" + juce::String (c.rack) + ".pluginState").isEmpty()) << c.what;
        }
        rig.engine.pluginSlots[c.rack].clearInstance();
    }
}

// A stored state holding an element after text (an imported or hand-edited settings file, a
// state from another host) crashed every start that restored its rack when the gate wrote it
// back: it now reaches the plug-in whole, through the host's own reading.
TEST_F (FxRackPanelTest, AStateWithAnElementAfterTextReachesThePluginWhole)
{
    scanWith ({ testplugins::Kind::gain });
    const auto gainId = host.knownList.getTypes()[0].createIdentifierString();
    juce::MemoryBlock processor;
    {
        juce::MemoryOutputStream out (processor, false);
        out.writeFloat (1.5f); // three quarters of the gain's range
        out.write ("abc", 3);
    }
    const auto block = processor.toBase64Encoding().toStdString();
    const std::string longAttributes = " a=\"" + std::string (70, 'x') + "\" b=\"" + std::string (70, 'y') + "\"";
    const std::string states[] = {
        "<VST3PluginState><IComponent>" + block + "</IComponent>x<Extra><c/></Extra></VST3PluginState>",
        "<VST3PluginState><IComponent>" + block + "</IComponent>x<Extra" + longAttributes + "/></VST3PluginState>",
    };
    for (const auto& xml : states)
    {
        SCOPED_TRACE (xml);
        juce::MemoryBlock hosted;
        {
            juce::MemoryOutputStream out (hosted, false);
            out.writeInt (0x21324356);
            out.writeInt ((int) xml.size());
            out.write (xml.data(), xml.size() + 1);
        }
        settings->setValue ("fx0.pluginId", gainId);
        settings->setValue ("fx0.pluginState", hosted.toBase64Encoding());
        warnings.clear();
        auto rack = makeRack (0);
        rack->restorePluginFromSettings (settings.get());
        ASSERT_TRUE (pumpMessagesUntil ([&] { return ! rack->isLoadPending(); }, 30000));
        EXPECT_TRUE (warnings.empty());
        auto* plugin = rig.engine.pluginSlots[0].current;
        ASSERT_NE (plugin, nullptr);
        EXPECT_FLOAT_EQ (plugin->getParameters()[0]->getValue(), 0.75f);
        // What the plug-in hands out again begins with it (the framework adds a few bytes).
        const auto handedOut = processorStateOf (plugin);
        ASSERT_GE (handedOut.getSize(), processor.getSize());
        EXPECT_TRUE (juce::MemoryBlock (handedOut.getData(), processor.getSize()) == processor);
        rig.engine.pluginSlots[0].clearInstance();
    }
}
