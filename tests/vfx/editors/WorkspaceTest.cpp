/*
 * Drives a scenes workspace on a real engine with its own timer stopped, so that time, beats and
 * ticks move only when a test moves them. Each test opens the workspace through the rig, sets
 * members or controls directly and then checks up to three places: the workspace's state, the
 * output manager's program scene and the JSON on disk. Setters called with a synchronous
 * notification have run their handlers on return, so the file can be read right after. Scenes
 * stored after opening go straight into the library, and the test then rebuilds the registry or
 * the cue list by hand.
 */
#include "tests/support/Screenshot.h"
#include "tests/vfx/editors/WorkspaceRig.h"
#include "vfx/engine/VfxOutputManager.h"

using editortest::WorkspaceRig;

namespace
{
// Parses the file afresh on every call, so a check sees what has reached the disk and not what the
// workspace holds in memory.
vfx::VisualScene sceneOnDisk (const juce::File& file)
{
    return vfx::VisualScene::fromVar (juce::JSON::parse (file.loadFileAsString()));
}

// Matches a juce::Uuid written without dashes. An id such as "my_scene-1" fails on its length, and
// upper-case hex digits fail as well.
bool isUuidText (const juce::String& id)
{
    return id.length() == 32 && id.containsOnly ("0123456789abcdef");
}
} // namespace

TEST (Workspace, StartsWithAFreshDefaultSceneAndHoldsTheEngineCallback)
{
    WorkspaceRig rig;
    auto& ws = rig.open();
    // Nothing has been saved by hand yet: opening the workspace alone must have written the file.
    const auto stored = sceneOnDisk (ws.sceneFile());
    EXPECT_TRUE (isUuidText (stored.id)) << stored.id;
    EXPECT_EQ (stored.name, "Szene");
    EXPECT_TRUE (stored.layers.empty());
    EXPECT_EQ (ws.sceneFile(), rig.folder().getChildFile ("default_scene.json"));
    EXPECT_EQ (ws.programView.crossfader.load(), 1.0f);

    // The engine outlives the workspace here, so a callback left in place could still be called
    // once the workspace is gone.
    ASSERT_TRUE (rig.engine().onChange != nullptr);
    rig.workspace.reset();
    EXPECT_TRUE (rig.engine().onChange == nullptr);
}

TEST (Workspace, ReadsTheDefaultSceneSafely)
{
    // Takes whichever script comes first in this engine's repository, so the layer refers to a
    // shader that exists and is not dropped on loading. The repository must not be empty.
    const auto factoryLayer = [] (vfx::VfxEngine& engine, const juce::String& id)
    {
        vfx::VisualLayer l;
        l.id = id;
        l.instance.scriptId = engine.repository->scripts.front().id;
        return l;
    };
    struct Case
    {
        const char* label;
        juce::String text;       // the file as the user left it; empty: a scene with this id
        juce::String id;
        // idKept is false where a new id must replace the stored one. keptAsBad expects the
        // unreadable file under ".bad", keptAsBak a readable scene that lost layers under ".bak".
        bool idKept, keptAsBad, keptAsBak;
    };
    // The three rejected ids belong to readable scenes: only the id is replaced and no copy is
    // kept. The 65 letters are refused for their number alone, since plain letters are accepted in
    // "keep".
    const Case cases[] = {
        { "plain id", {}, "my_scene-1", true, false, false },
        { "id leading out of the folder", {}, "../x", false, false, false },
        { "id with a slash", {}, "a/b", false, false, false },
        { "too long", {}, juce::String::repeatedString ("a", 65), false, false, false },
        { "not JSON", "{ this is no scene", {}, false, true, false },
        { "a layer whose shader is gone", {}, "keep", true, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // A new rig per case means a new temporary home, so a .bad or .bak file of one case cannot
        // be counted in the next.
        WorkspaceRig rig;
        // The order matters: the engine comes first because the layers need its script ids, then
        // the file, and the workspace last because it reads the file while opening.
        auto& engine = rig.engine();
        const auto file = rig.folder().getChildFile ("default_scene.json");
        juce::String original = c.text;
        if (original.isEmpty())
        {
            vfx::VisualScene s;
            s.id = c.id;
            s.name = "Mine";
            s.layers = { factoryLayer (engine, "a") };
            if (c.keptAsBak)
            {
                // The first layer stays valid, so the case tells dropping one layer from dropping
                // the scene: two layers stored, one left after loading.
                s.layers.push_back (factoryLayer (engine, "b"));
                s.layers.back().instance.scriptId = "no-such-shader";
            }
            s.writeToFile (file);
            original = file.loadFileAsString();
        }
        else
        {
            file.replaceWithText (original);
        }
        auto& ws = rig.open();
        // Compares two truth values, so one line serves both outcomes. For "a/b" the ids must
        // differ, and false == false passes.
        EXPECT_EQ (ws.scene.id == c.id, c.idKept) << ws.scene.id;
        if (! c.idKept)
        {
            EXPECT_TRUE (isUuidText (ws.scene.id));
        }
        // A replaced id has to be written back, or the next start would find the old one and make
        // yet another.
        EXPECT_EQ (sceneOnDisk (file).id, ws.scene.id);
        const auto bad = rig.folder().getChildFile ("default_scene.json.bad");
        const auto bak = rig.folder().getChildFile ("default_scene.json.bak");
        EXPECT_EQ (bad.existsAsFile(), c.keptAsBad);
        EXPECT_EQ (bak.existsAsFile(), c.keptAsBak);
        if (c.keptAsBad)
        {
            EXPECT_EQ (bad.loadFileAsString(), original);
        }
        if (c.keptAsBak)
        {
            // The backup holds the scene from before the loss, the workspace the one after it.
            EXPECT_EQ (sceneOnDisk (bak).layers.size(), 2u);
            EXPECT_EQ (ws.scene.layers.size(), 1u);
        }
    }
}

TEST (Workspace, KeysActOrPassOn)
{
    WorkspaceRig rig;
    auto& ws = rig.open();
    ws.programLockToggle.setToggleState (true, juce::sendNotificationSync); // no take or cut reaches program here
    // Calls the handler directly, so no keyboard focus is needed. The result tells whether the key
    // was consumed or passed on.
    const auto key = [&] (int code, juce::juce_wchar text = 0) { return ws.keyPressed (juce::KeyPress (code, 0, text)); };

    EXPECT_TRUE (key (juce::KeyPress::spaceKey, ' '));
    EXPECT_TRUE (key ('7', '7')) << "a cue key past the stored scenes is consumed";
    // Each press flips the flag, whichever case the letter has: the lower-case press turns it on
    // and the upper-case press turns it off again.
    for (auto [lower, upper] : { std::pair { 'b', 'B' }, std::pair { 'f', 'F' } })
    {
        // A reference is needed, as the flags are atomics and cannot be copied; it also shows the
        // value after each press.
        const auto& flag = lower == 'b' ? ws.programView.blackout : ws.programView.freeze;
        EXPECT_TRUE (key (lower, lower));
        EXPECT_TRUE (flag.load());
        EXPECT_TRUE (key (upper, upper));
        EXPECT_FALSE (flag.load());
    }
    EXPECT_TRUE (key ('c', 'c'));
    EXPECT_TRUE (key ('C', 'C'));
    EXPECT_FALSE (key ('x', 'x'));
    // The cue keys start at 1, so 0 passes on although it is a digit.
    EXPECT_FALSE (key ('0', '0'));

    // The digit keys fire the stored scenes as cues.
    ws.programLockToggle.setToggleState (false, juce::sendNotificationSync);
    const auto id = rig.storeScene ("Zweite");
    // storeScene() changes the library without telling the workspace, so the registry is built
    // again before key 1 is expected to find the scene.
    ws.buildControlRegistry();
    EXPECT_TRUE (key ('1', '1'));
    EXPECT_EQ (ws.programScene.id, id);
}

TEST (Workspace, TinySizesGiveNoNegativeBounds)
{
    WorkspaceRig rig;
    auto& ws = rig.open();
    // A layout that subtracts fixed widths from the space it has goes below zero first at sizes
    // like these.
    for (auto [w, h] : { std::pair { 0, 0 }, std::pair { 30, 20 }, std::pair { 300, 120 }, std::pair { 500, 300 } })
    {
        ws.setSize (w, h);
        for (auto* child : ws.getChildren())
        {
            EXPECT_GE (child->getWidth(), 0) << w << "x" << h;
            EXPECT_GE (child->getHeight(), 0) << w << "x" << h;
        }
    }
    ws.setSize (300, 400);
    EXPECT_EQ (ws.livePanel.getWidth(), 0) << "the program column takes the whole narrow width";
}

TEST (Workspace, LayersBlendNormalThenAddAndControlsFollowTheSelection)
{
    WorkspaceRig rig;
    auto& ws = rig.open();
    ws.addLayerFromPicker();
    ws.addLayerFromPicker();
    ASSERT_EQ (ws.scene.layers.size(), 2u);
    // The first layer has nothing below it to add to and gets blend 0; the one added on top gets
    // blend 1.
    EXPECT_EQ (ws.scene.layers[0].blend, 0);
    EXPECT_EQ (ws.scene.layers[1].blend, 1);
    EXPECT_EQ (sceneOnDisk (ws.sceneFile()).layers.size(), 2u);

    // Selecting a row fills the controls without writing back or saving.
    ws.scene.layers[0].opacity = 0.4f;
    // With the file deleted, its absence further down proves that nothing was saved in between.
    // The opacity above was set in the model alone, so the slider can only have it from the
    // selection.
    ws.sceneFile().deleteFile();
    ws.layerList.selectRow (0);
    EXPECT_NEAR (ws.opacitySlider.getValue(), 0.4, 1e-6);
    EXPECT_EQ (ws.blendBox.getSelectedItemIndex(), 0);
    // Row 0 cannot move up, so this call must change nothing and save nothing.
    ws.moveSelected (-1);
    EXPECT_FALSE (ws.sceneFile().exists()) << "neither the guard nor a move at the top saves";

    ws.opacitySlider.setValue (0.7, juce::sendNotificationSync);
    EXPECT_NEAR (sceneOnDisk (ws.sceneFile()).layers[0].opacity, 0.7f, 1e-6f);
    // The selection follows the layer and not the row: 0.7 and the selected row both go from index
    // 0 to index 1.
    ws.moveSelected (+1);
    EXPECT_EQ (ws.layerList.getSelectedRow(), 1);
    EXPECT_NEAR (sceneOnDisk (ws.sceneFile()).layers[1].opacity, 0.7f, 1e-6f);

    ws.removeSelected();
    ws.removeSelected();
    // Two removals empty the list of two. With no row selected the controls have no layer to write
    // to and must be disabled.
    EXPECT_EQ (ws.layerList.getSelectedRow(), -1);
    EXPECT_FALSE (ws.opacitySlider.isEnabled());
    EXPECT_FALSE (ws.muteToggle.isEnabled());
}

TEST (Workspace, ARepositoryChangeThatDropsLayersSaysSoAndReachesTheOutputs)
{
    WorkspaceRig rig;
    auto& repo = *rig.engine().repository;
    const auto created = repo.createFromTemplate ("generator", "Kurzlebig");
    ASSERT_TRUE (created.ok) << created.error;
    auto& ws = rig.open();
    for (int i = 0; i < 2; ++i)
    {
        // Rows of the box and entries of availableScripts share their index, so the id found in
        // one selects the row in the other.
        for (int item = 0; item < ws.scriptBox.getNumItems(); ++item)
            if (ws.availableScripts[(size_t) item].id == created.id)
                ws.scriptBox.setSelectedItemIndex (item, juce::dontSendNotification);
        ws.addLayerFromPicker();
    }
    // The cut brings both layers to program, so the deletion has to clean the outputs as well as
    // the edited scene.
    ws.doCut();
    ASSERT_EQ (rig.engine().outputManager->programScene.layers.size(), 2u);

    ASSERT_TRUE (repo.deleteToTrash (created.id).ok);
    // The change arrives through the message loop, so the test pumps messages until the layers are
    // gone. The expectation after it fails if the wait ran out.
    pumpMessagesUntil ([&] { return ws.scene.layers.empty(); }, 30000);
    EXPECT_TRUE (ws.scene.layers.empty());
    EXPECT_EQ (ws.statusLabel.getText(), "2 Layer entfernt (Shader gel\xc3\xb6scht)");
    EXPECT_TRUE (rig.engine().outputManager->programScene.layers.empty());
    EXPECT_EQ (sceneOnDisk (rig.folder().getChildFile ("default_scene.json.bak")).layers.size(), 2u);
}

TEST (Workspace, TakesCutsAndTheLock)
{
    WorkspaceRig rig;
    auto& ws = rig.open();
    ws.addLayerFromPicker();
    auto& view = ws.programView;

    ws.doTake();
    rig.tick (500.0);
    // A take lasts 900 ms, so 500 ms in the crossfader stands at about 0.556.
    EXPECT_NEAR (view.crossfader.load(), 500.0 / 900.0, 1e-3);
    ws.doTake(); // restarts: ends 900 ms after the second press
    // Without a restart the take would be 1350 ms old by now and over. Counted from the second
    // press it is at 850 ms, about 0.944, and still running.
    rig.tick (850.0);
    EXPECT_TRUE (ws.takeInProgress);
    ws.crossfaderSlider.setValue (0.1, juce::sendNotificationSync);
    EXPECT_NEAR (view.crossfader.load(), 850.0 / 900.0, 1e-3) << "the hand is ignored during a take";
    rig.tick (50.0);
    EXPECT_FALSE (ws.takeInProgress);
    // The last 50 ms complete the 900. The taken scene is now the program, and the crossfader
    // returns to 0 instead of staying at 1.
    EXPECT_EQ (view.crossfader.load(), 0.0f);
    EXPECT_EQ (ws.programScene.layers.size(), 1u);
    EXPECT_EQ (rig.engine().outputManager->programScene.id, ws.scene.id);

    // A cut in the middle of a take ends it with the crossfader at 0.
    ws.doTake();
    rig.tick (300.0);
    ws.doCut();
    EXPECT_FALSE (ws.takeInProgress);
    EXPECT_EQ (view.crossfader.load(), 0.0f);
    EXPECT_EQ (ws.crossfaderSlider.getValue(), 0.0);

    // The lock holds takes and cuts back, not cues.
    const auto cue = rig.storeScene ("Cue");
    ws.refreshCueList();
    ws.programLockToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_FALSE (ws.takeButton.isEnabled());
    // The new scene has another id than the one on program, so a take or cut that slipped past the
    // lock would show in the comparison below.
    ws.newScene();
    ws.doTake();
    ws.doCut();
    EXPECT_FALSE (ws.takeInProgress);
    EXPECT_NE (ws.programScene.id, ws.scene.id);
    ws.activateCueToProgram (cue);
    EXPECT_EQ (ws.programScene.id, cue);
    // An unknown id must leave the program as it is, not clear it.
    ws.activateCueToProgram ("not-stored");
    EXPECT_EQ (ws.programScene.id, cue);
}

TEST (Workspace, SavingToTheLibraryKeepsOneFilePerSceneAndReportsFailures)
{
    WorkspaceRig rig;
    auto& ws = rig.open();
    const auto folder = rig.engine().sceneLibrary->getFolder();
    ws.sceneNameEditor.setText ("Erster Name");
    ws.saveSceneToLibrary();
    ws.sceneNameEditor.setText ("Zweiter Name");
    ws.saveSceneToLibrary();
    // The file is named after the scene's id, so the second save overwrites the first although the
    // name changed. The library entry and the cue button are replaced in the same way, not added.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*.json"), 1);
    EXPECT_EQ (sceneOnDisk (folder.getChildFile (ws.scene.id + ".json")).name, "Zweiter Name");
    ASSERT_EQ (rig.engine().sceneLibrary->scenes.size(), 1u);
    EXPECT_EQ (ws.livePanel.cueButtons.size(), 1u);
    EXPECT_EQ (ws.livePanel.cueButtons[0]->getButtonText(), "Zweiter Name");

    ws.sceneNameEditor.setText ({});
    ws.newScene();
    folder.deleteRecursively();
    // A plain file in the folder's place makes the write fail without relying on access rights.
    folder.replaceWithText ("a file where the folder was");
    ws.saveSceneToLibrary();
    EXPECT_TRUE (ws.statusLabel.getText().startsWith ("Szene konnte nicht gespeichert werden: ")) << ws.statusLabel.getText();
    // The one entry is the scene saved earlier, which stays in memory although its file is gone.
    EXPECT_EQ (rig.engine().sceneLibrary->scenes.size(), 1u) << "no cue for a scene that is not stored";
    EXPECT_EQ (ws.livePanel.cueButtons.size(), 1u);
}

TEST (Workspace, PlaylistCountsBeatsRepeatsAndModes)
{
    WorkspaceRig rig;
    // The ids come from the library's size, so these are "stored-1" and "stored-2", which the
    // shuffle check below spells out.
    const auto a = rig.storeScene ("A"), b = rig.storeScene ("B");
    auto& ws = rig.open();
    const auto item = [] (const juce::String& id, int unit, double duration, int repeats, bool quantize = false)
    {
        vfx::PlaylistItem i;
        i.sceneId = id;
        i.unit = unit;
        i.duration = duration;
        i.repeats = repeats;
        i.quantize = quantize;
        return i;
    };
    // Hands the list over as the panel would, empties the program so that an activation shows as a
    // non-empty id, then starts and ticks once.
    const auto play = [&] (int mode, std::vector<vfx::PlaylistItem> items)
    {
        vfx::VfxPlaylist p;
        p.mode = mode;
        p.items = std::move (items);
        ws.livePanel.onPlaylistChanged (p);
        ws.programScene = {};
        ws.playlistStart();
        rig.tick();
    };

    // Three runs of four beats: twelve beats, one activation.
    play (1, { item (a, 1, 4.0, 3), item (b, 1, 4.0, 1) });
    EXPECT_EQ (ws.programScene.id, a);
    int activations = 0;
    // Emptying the program before every tick makes even a second activation of the same scene
    // visible. Eleven beats stay within 3 x 4, and the twelfth moves on to the next item.
    for (int i = 0; i < 11; ++i)
    {
        ++rig.beat;
        ws.programScene = {};
        rig.tick();
        activations += ws.programScene.id.isNotEmpty() ? 1 : 0;
    }
    EXPECT_EQ (activations, 0);
    ++rig.beat;
    rig.tick();
    EXPECT_EQ (ws.programScene.id, b);

    // A quantized item over its time waits for a tick on which the beat moved.
    play (1, { item (a, 0, 1.0, 1, true), item (b, 0, 1.0, 1, true) });
    // 1500 ms exceed the item's one second, but the beat count has not moved, so the first scene
    // stays.
    rig.tick (1500.0);
    EXPECT_EQ (ws.programScene.id, a);
    ++rig.beat;
    rig.tick();
    EXPECT_EQ (ws.programScene.id, b);

    // Once: the last item ends playback and stays on program.
    play (0, { item (a, 0, 1.0, 1), item (b, 0, 1.0, 1) });
    // The first second leads from A to B, the second one runs B out.
    rig.tick (1000.0);
    rig.tick (1000.0);
    EXPECT_FALSE (ws.playlistPlaying);
    EXPECT_EQ (ws.programScene.id, b);
    EXPECT_FALSE (ws.livePanel.playing);

    // Shuffle of two alternates.
    play (2, { item (a, 0, 1.0, 1), item (b, 0, 1.0, 1) });
    juce::StringArray order { ws.programScene.id };
    for (int i = 0; i < 6; ++i)
    {
        rig.tick (1000.0);
        order.add (ws.programScene.id);
    }
    // Seven entries: the start and six changes. With two items, never repeating the current one
    // leaves strict alternation as the only order.
    EXPECT_EQ (order.joinIntoString (","), "stored-1,stored-2,stored-1,stored-2,stored-1,stored-2,stored-1");

    // An edit that leaves the current index outside the list stops playback.
    play (1, { item (a, 4, 1.0, 1), item (b, 4, 1.0, 1) });
    ws.playlistNext();
    rig.tick();
    ASSERT_EQ (ws.playlistIndex, 1);
    vfx::VfxPlaylist shorter;
    // Index 1 was playing and the new list has only index 0.
    shorter.items = { item (a, 4, 1.0, 1) };
    ws.livePanel.onPlaylistChanged (shorter);
    EXPECT_FALSE (ws.playlistPlaying);
    // One more tick with the shorter list in place, where an index kept from before would reach
    // past its end.
    rig.tick();

    // Start with nothing to play stays stopped.
    ws.livePanel.onPlaylistChanged ({});
    ws.playlistStart();
    EXPECT_FALSE (ws.playlistPlaying);
    EXPECT_FALSE (ws.livePanel.playing);
}
