#include "look/Tokens.h"
#include "tests/support/RunTool.h"
#include "tests/vfx/editors/ControlRig.h"
#include "tests/vfx/editors/WorkspaceRig.h"
#include "vfx/engine/VfxSceneLibrary.h"

#include <fcntl.h>
#include <thread>

using editortest::WorkspaceRig;

namespace
{
/** Opens the workspace with OSC on a free loopback port (another program may take the port
    between the probe and the bind, so a few are tried); the port. */
int openOnFreePort (WorkspaceRig& rig)
{
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        juce::DatagramSocket probe;
        probe.bindToPort (0, "127.0.0.1");
        const auto port = probe.getBoundPort();
        probe.shutdown();
        if (rig.open (port).oscControl->isRunning())
            return port;
    }
    return 0;
}

/** Sends one OSC message with liblo's oscsend, as a controller on this machine would. */
void oscsend (int port, const juce::StringArray& addressAndArguments)
{
    juce::StringArray command { "oscsend", "127.0.0.1", juce::String (port) };
    command.addArray (addressAndArguments);
    EXPECT_EQ (runTool (command).exitCode, 0) << command.joinIntoString (" ");
}

/** Hands a MIDI message to the control from a thread of its own, as an input device does. */
void fromMidiThread (vfx::VfxMidiControl& control, const juce::MidiMessage& message)
{
    std::thread device ([&] { control.processMessage (message); });
    device.join();
}

juce::StringArray ids (const vfx::VfxControlRegistry& registry)
{
    juce::StringArray out;
    for (const auto& action : registry.actions)
        out.add (action.id);
    return out;
}

juce::Colour oscButtonText (const vfx::VfxScenesWorkspace& ws)
{
    return ws.oscButton.findColour (juce::TextButton::textColourOffId);
}
} // namespace

TEST (WorkspaceControl, ActionsFollowTheSceneLibrary)
{
    WorkspaceRig rig;
    const auto first = rig.storeScene ("Eins");
    rig.storeScene ("Zwei");
    rig.storeScene ("Drei");
    auto& ws = rig.open();

    EXPECT_EQ (ids (ws.registry), juce::StringArray ({ "vfx.take", "vfx.cut", "vfx.blackout", "vfx.freeze", "vfx.crossfader",
                                                       "vfx.playlist.start", "vfx.playlist.stop", "vfx.playlist.next", "vfx.scene.1",
                                                       "vfx.cue.1", "vfx.scene.2", "vfx.cue.2", "vfx.scene.3", "vfx.cue.3" }));
    ASSERT_EQ (ws.actionBox.getNumItems(), 14);
    EXPECT_EQ (ws.actionBox.getItemText (0), "Take  [vfx.take]");
    EXPECT_EQ (ws.actionBox.getItemText (13), "Cue 3  [vfx.cue.3]");
    EXPECT_EQ (ws.actionBox.getItemId (13), 14);
    EXPECT_EQ (ws.statusLabel.getText(), "OSC aus") << "no port given, nothing bound";

    // The crossfader takes any value and shows it limited.
    ws.registry.setValue ("vfx.crossfader", 0.25f);
    EXPECT_EQ (ws.programView.crossfader.load(), 0.25f);
    EXPECT_EQ (ws.crossfaderSlider.getValue(), 0.25);
    ws.registry.find ("vfx.crossfader")->setValue (1.5f);
    EXPECT_EQ (ws.programView.crossfader.load(), 1.0f);
    EXPECT_EQ (ws.crossfaderSlider.getValue(), ws.crossfaderSlider.getMaximum());

    // A scene stored from the workspace gets the next pair; the picker follows.
    ws.sceneNameEditor.setText ("Vier");
    ws.saveSceneToLibrary();
    ASSERT_EQ (ws.registry.actions.size(), 16u);
    EXPECT_EQ (ws.actionBox.getItemText (15), "Cue 4  [vfx.cue.4]");
    ws.registry.fire ("vfx.scene.4");
    EXPECT_EQ (ws.programScene.id, ws.scene.id);

    // An action keeps its scene: one that left the library does nothing.
    ws.registry.fire ("vfx.cue.2");
    const auto onProgram = ws.programScene.id;
    rig.engine().sceneLibrary->scenes.erase (rig.engine().sceneLibrary->scenes.begin());
    ws.registry.fire ("vfx.scene.1");
    EXPECT_EQ (ws.programScene.id, onProgram);
    EXPECT_NE (onProgram, first);

    // MIDI learn with nothing chosen arms nothing and says nothing.
    ws.actionBox.setSelectedItemIndex (-1, juce::dontSendNotification);
    ws.statusLabel.setText ("vorher", juce::dontSendNotification);
    ws.midiLearnButton.onClick();
    EXPECT_EQ (ws.statusLabel.getText(), "vorher");
    EXPECT_TRUE (ws.midiControl->getArmedActionId().isEmpty());
}

TEST (WorkspaceControl, EveryOscActionReachesTheWorkspace)
{
    WorkspaceRig rig;
    rig.storeScene ("Eins");
    const auto second = rig.storeScene ("Zwei");
    const auto third = rig.storeScene ("Drei");
    const int port = openOnFreePort (rig);
    ASSERT_NE (port, 0);
    auto& ws = *rig.workspace;
    EXPECT_EQ (ws.statusLabel.getText(), "OSC :" + juce::String (port) + " aktiv");
    ws.addLayerFromPicker();
    ws.newScene(); // the preview now differs from the program
    vfx::VfxPlaylist playlist;
    for (const auto& id : { second, third })
    {
        vfx::PlaylistItem item;
        item.sceneId = id;
        item.unit = 4; // until the next step by hand
        playlist.items.push_back (item);
    }
    ws.livePanel.onPlaylistChanged (playlist);

    struct Step
    {
        juce::StringArray sent;
        const char* reaches;
        std::function<bool()> done;
    };
    const Step steps[] = {
        { { "/vfx/program/take" }, "a take runs", [&] { return ws.takeInProgress; } },
        { { "/vfx/program/cut" }, "the cut puts the preview on program",
          [&] { return ! ws.takeInProgress && ws.programScene.id == ws.scene.id; } },
        { { "/vfx/program/blackout", "i", "1" }, "blackout", [&] { return ws.programView.blackout.load(); } },
        { { "/vfx/program/freeze" }, "freeze", [&] { return ws.programView.freeze.load(); } },
        { { "/vfx/program/crossfader", "f", "0.25" }, "crossfader and slider",
          [&] { return ws.programView.crossfader.load() == 0.25f && ws.crossfaderSlider.getValue() == 0.25; } },
        { { "/vfx/scene/activate", "i", "3" }, "scene 3 on program", [&] { return ws.programScene.id == third; } },
        { { "/vfx/cue/activate", "f", "2.0" }, "cue 2 on program", [&] { return ws.programScene.id == second; } },
        { { "/vfx/playlist/start" }, "playback", [&] { return ws.playlistPlaying && ws.livePanel.playing; } },
        { { "/vfx/playlist/next" }, "the next item, at the next tick",
          [&] {
              if (ws.playlistAdvance)
                  rig.tick();
              return ws.playlistIndex == 1;
          } },
        { { "/vfx/playlist/stop" }, "stopped", [&] { return ! ws.playlistPlaying; } },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.reaches);
        oscsend (port, step.sent);
        EXPECT_TRUE (pumpMessagesUntil (step.done, 10000));
    }

    // A controller's release (0) does not fire; freeze, sent after it, marks its arrival.
    oscsend (port, { "/vfx/program/blackout", "i", "0" });
    oscsend (port, { "/vfx/program/freeze" });
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ! ws.programView.freeze.load(); }, 10000));
    EXPECT_TRUE (ws.programView.blackout.load());

    // Messages still on their way when the workspace goes touch nothing.
    for (int i = 0; i < 5; ++i)
        oscsend (port, { "/vfx/program/take" });
    rig.workspace.reset();
    pumpMessagesUntil ([] { return false; }, 200);
}

TEST (WorkspaceControl, MidiLearnBindsAndDrivesActions)
{
    WorkspaceRig rig;
    auto& ws = rig.open();
    auto& midi = *ws.midiControl;
    const auto learn = [&] (const juce::String& id, const juce::MidiMessage& move)
    {
        ws.actionBox.setSelectedItemIndex (ids (ws.registry).indexOf (id), juce::dontSendNotification);
        ws.midiLearnButton.onClick();
        EXPECT_EQ (ws.statusLabel.getText(), "MIDI Learn: " + id + utf8 ("  – Regler/Taste bewegen…"));
        EXPECT_EQ (midi.getArmedActionId(), id);
        fromMidiThread (midi, move);
        EXPECT_TRUE (pumpMessagesUntil ([&] { return ws.statusLabel.getText() == "MIDI gelernt"; }, 30000));
    };

    // A pad: learning does not run the action; releasing it never does.
    fromMidiThread (midi, juce::MidiMessage::noteOff (1, 36));
    learn ("vfx.blackout", juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100));
    EXPECT_EQ (midi.getAssignmentText ("vfx.blackout"), utf8 ("Kanal 1 · Note 36"));
    EXPECT_FALSE (ws.programView.blackout.load());
    fromMidiThread (midi, juce::MidiMessage::noteOn (1, 36, (juce::uint8) 90));
    fromMidiThread (midi, juce::MidiMessage::noteOff (1, 36));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ws.programView.blackout.load(); }, 30000));

    // A knob on the crossfader: 127 is the far end, 0 the program side.
    learn ("vfx.crossfader", juce::MidiMessage::controllerEvent (2, 7, 10));
    fromMidiThread (midi, juce::MidiMessage::controllerEvent (2, 7, 127));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ws.programView.crossfader.load() == 1.0f; }, 30000));
    fromMidiThread (midi, juce::MidiMessage::controllerEvent (2, 7, 0));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ws.programView.crossfader.load() == 0.0f; }, 30000));
    EXPECT_EQ (ws.crossfaderSlider.getValue(), 0.0);

    // A knob on a trigger fires once as it crosses the middle upwards.
    ws.programView.freeze = false;
    learn ("vfx.freeze", juce::MidiMessage::controllerEvent (1, 20, 0));
    for (int value : { 63, 64, 90, 127 })
        fromMidiThread (midi, juce::MidiMessage::controllerEvent (1, 20, value));
    fromMidiThread (midi, juce::MidiMessage::controllerEvent (2, 7, 64)); // marks the end
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ws.programView.crossfader.load() > 0.5f; }, 30000));
    EXPECT_TRUE (ws.programView.freeze.load()) << "fired once, not flipped back and forth";

    // Calls still queued when the workspace goes touch nothing.
    fromMidiThread (midi, juce::MidiMessage::noteOn (1, 36, (juce::uint8) 90));
    rig.workspace.reset();
    pumpMessagesUntil ([] { return false; }, 100);
}

// Binds the real port 9000: runs under its own resource lock.
TEST (WorkspaceOnPort9000, StartsOscThereAndTheButtonSwitchesIt)
{
    constexpr int port = vfx::VfxScenesWorkspace::defaultOscPort;
    WorkspaceRig rig;
    {
        juce::DatagramSocket otherProgram;
        // Helpers the framework starts (gsettings) would otherwise keep the port after it closes.
        ::fcntl (otherProgram.getRawSocketHandle(), F_SETFD, FD_CLOEXEC);
        if (! otherProgram.bindToPort (port, "127.0.0.1"))
            GTEST_SKIP() << "port 9000 is held outside this test";
        auto& ws = rig.open (port);
        EXPECT_EQ (ws.statusLabel.getText(), "OSC aus") << "a busy port leaves OSC off";
        EXPECT_FALSE (ws.oscControl->isRunning());
    }

    auto& ws = *rig.workspace;
    ws.oscButton.onClick();
    ASSERT_EQ (ws.statusLabel.getText(), "OSC :9000 aktiv");
    EXPECT_EQ (oscButtonText (ws), tokens::statusReady);
    const auto ss = runTool ({ "ss", "-ulnH", "sport", "=", ":9000" });
    EXPECT_TRUE (ss.output.contains ("127.0.0.1:9000")) << ss.output;
    EXPECT_FALSE (ss.output.contains ("0.0.0.0:9000")) << ss.output;
    oscsend (port, { "/vfx/program/freeze" });
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ws.programView.freeze.load(); }, 10000));

    ws.oscButton.onClick();
    EXPECT_EQ (ws.statusLabel.getText(), "OSC aus");
    EXPECT_EQ (oscButtonText (ws), tokens::textPrimary);
    ws.oscButton.onClick();
    EXPECT_EQ (ws.statusLabel.getText(), "OSC :9000 aktiv");

    rig.workspace.reset();
    juce::DatagramSocket afterwards;
    EXPECT_TRUE (afterwards.bindToPort (port, "127.0.0.1")) << "the workspace let the port go";
}
