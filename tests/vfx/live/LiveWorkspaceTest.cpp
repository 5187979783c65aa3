/*
 * Drives the live workspace as a user would, by applying shaders, dropping them on display tiles,
 * moving sliders, playing shows and closing windows, and checks its widgets, the output manager
 * and the pixels on the outputs. Apart from the layout tests, which call static functions, each
 * test builds a WorkspaceRig from heads, scripts and stored outputs, opens the workspace and calls
 * its handlers directly. Several actions finish in a later message or after a delay, so a test has
 * to run settle or pumpMessagesUntil before it looks at their result. Tests also write screenshots
 * along the way.
 */
#include "look/Tokens.h"
#include "tests/support/Screenshot.h"
#include "tests/support/ScreenGrab.h"
#include "tests/vfx/live/WorkspaceRig.h"
#include "vfx/engine/ScriptRepository.h"
#include "vfx/live/ShowParameterInspector.h"

#include <gtest/gtest.h>

using namespace livetest;

namespace
{
// The flag marks the primary head. The second head of twoHeads starts at x 64, exactly where the
// first one ends.
const std::vector<Head> oneHead { { R (0, 0, 64, 36), true } };
const std::vector<Head> twoHeads { { R (0, 0, 64, 36), true }, { R (64, 0, 64, 36), false } };

// Gives "title:count" for each group in display order. The number is the header's own count, not
// the size of the card list, and the two can differ: a collapsed group has no cards.
juce::StringArray groupTitles (const vfx::VfxLiveWorkspace& ws)
{
    juce::StringArray titles;
    for (const auto& [header, members] : ws.groups)
        titles.add (header->title + ":" + juce::String (header->count));
    return titles;
}

// Names in display order. An index without a group throws from at(), which fails the test instead
// of reading past the end.
juce::StringArray cardNames (const vfx::VfxLiveWorkspace& ws, size_t group)
{
    juce::StringArray names;
    for (auto* card : ws.groups.at (group).second)
        names.add (card->name);
    return names;
}

// Builds an event at (4, 4) of the component. For a drag the press position is put 40 px to the
// right, so distance and flag both say that the mouse has moved.
juce::MouseEvent mouseOn (juce::Component& c, juce::ModifierKeys mods, bool wasDragged = false)
{
    auto& source = *juce::Desktop::getInstance().getMouseSource (0);
    const juce::Point<float> p (4.0f, 4.0f);
    const auto t = juce::Time::getCurrentTime();
    return { source, p, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, t, wasDragged ? p.translated (40, 0) : p, t, 1, wasDragged };
}

/** Runs every message posted so far (and those they post at once). */
void settle()
{
    // The outer call runs after everything already queued, and its inner call lines up behind
    // whatever those messages posted, so done is set after both rounds. Delayed calls and timers
    // are not waited for.
    bool done = false;
    juce::MessageManager::callAsync ([&] { juce::MessageManager::callAsync ([&] { done = true; }); });
    pumpMessagesUntil ([&] { return done; });
}
} // namespace

// Tile sizes follow from width, count and viewport height. A tile is a 16:9 picture with 30 px
// added below its width-derived height, and two tiles in 600 px are 294 wide with 12 px between
// them.
TEST (WorkspaceLayout, TileGridColumnsAndShrinking)
{
    // Display count → columns (distinct x positions of the first row).
    const std::pair<int, int> columns[] = { { 1, 1 }, { 2, 2 }, { 4, 2 }, { 5, 3 }, { 9, 3 }, { 10, 4 }, { 13, 4 } };
    // The pairs match the square root of the count, rounded up: 4 displays give 2 columns, 5 give
    // 3 and 10 give 4.
    for (auto [n, c] : columns)
    {
        const auto grid = vfx::VfxLiveWorkspace::layoutTiles (n, 600, 2000);
        ASSERT_EQ ((int) grid.bounds.size(), n);
        // A set keeps each x once, so its size is the number of columns however many rows there
        // are.
        std::set<int> xs;
        for (const auto& b : grid.bounds)
            xs.insert (b.getX());
        EXPECT_EQ ((int) xs.size(), c) << n << " displays";
    }
    // A single tile takes the full width: 600 * 9 / 16 is 337 in whole numbers, plus 30 makes 367,
    // which fits into the 400 px.
    EXPECT_EQ (vfx::VfxLiveWorkspace::layoutTiles (1, 600, 400).bounds[0], R (0, 0, 600, 367));

    // A low viewport shrinks the tiles to the row height while that is above 70 px, keeping 16:9.
    const auto low = vfx::VfxLiveWorkspace::layoutTiles (2, 600, 100);
    // At full size the tiles would be 195 high. Shrunk to 100, 70 px remain for the picture, and
    // 70 * 16 / 9 gives the width of 124.
    EXPECT_EQ (low.bounds[0].getHeight(), 100);
    EXPECT_EQ (low.bounds[0].getWidth(), 124);
    EXPECT_EQ (low.contentHeight, 100);
    const auto tooLow = vfx::VfxLiveWorkspace::layoutTiles (2, 600, 70);
    // 70 is not above the limit, so the tiles keep their full height of 165 + 30 = 195 and the
    // content becomes taller than the viewport.
    EXPECT_EQ (tooLow.bounds[0].getHeight(), 294 * 9 / 16 + 30);
    EXPECT_EQ (tooLow.contentHeight, 195);
    EXPECT_TRUE (vfx::VfxLiveWorkspace::layoutTiles (0, 600, 70).bounds.empty());
}

TEST (WorkspaceLayout, CategoryTextAndMeterLine)
{
    // Parts are split at the slash and trimmed, and empty ones are dropped: "a / / b " leaves a
    // and b, and a lone slash leaves nothing.
    const std::pair<const char*, const char*> cases[] = { { "a / / b ", "a|b" }, { "", "" }, { " / ", "" }, { "Live/Loops", "Live|Loops" } };
    for (auto [text, parts] : cases)
        EXPECT_EQ (vfx::VfxLiveWorkspace::parseCategory (text).joinIntoString ("|"), parts) << text;

    // A whole tempo is shown without decimals and 127.5 with one, while the RMS value always has
    // two. The last argument is appended as it is, so it brings its own leading spaces.
    EXPECT_EQ (vfx::VfxLiveWorkspace::meterText (128.0f, 0.25f, 2, {}), "BPM 128    RMS 0.25    Monitore: 2");
    EXPECT_EQ (vfx::VfxLiveWorkspace::meterText (127.5f, 0.0f, 0, "    Show: Node 1/3"), "BPM 127.5    RMS 0.00    Monitore: 0    Show: Node 1/3");
}

// Applying with no monitor chosen (-1) prefers a display that is not the primary one and remembers
// its pick. An output that was blacked out loses its blackout and its test pattern, whereas one
// already live keeps the pattern.
TEST (GlWorkspace, ApplyPicksTheDisplayAndReadiesItsOutput)
{
    // monitor is the choice made before applying, display the one expected afterwards. The two
    // flags are the state expected of the output, not the state it starts with.
    struct Case
    {
        const char* what;
        std::vector<Head> heads;
        const char* outputsJson;
        bool selectNothing;
        int monitor;
        const char* message;
        int display;      // the display the scene goes to (-1: none)
        bool blackout, testPattern;
    };
    const Case cases[] = {
        { "nothing selected", twoHeads, "", true, -1, "Erst einen Shader wählen.", -1, false, false },
        { "secondary preferred", twoHeads, "", false, -1, "Übernommen: Rot  →  Display 2", 1, false, false },
        { "only the primary", oneHead, "", false, -1, "Übernommen: Rot  →  Display 1", 0, false, false },
        { "no display", {}, "", false, -1, "Kein Monitor erkannt.", -1, false, false },
        { "blacked out loses both", twoHeads, R"({"outputs":[{"id":"o","enabled":true,"displayIndex":1,"blackout":true,"testPattern":true}]})", false,
          -1, "Übernommen: Rot  →  Display 2", 1, false, false },
        { "live keeps its test pattern", twoHeads, R"({"outputs":[{"id":"o","enabled":true,"displayIndex":1,"testPattern":true}]})", false, -1,
          "Übernommen: Rot  →  Display 2", 1, false, true },
        { "chosen monitor", twoHeads, "", false, 0, "Übernommen: Rot  →  Display 1", 0, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case gets its own rig, so no output or scene override of an earlier case can
        // satisfy a later one.
        WorkspaceRig rig (c.heads, { { "red", "Rot", {}, {} } }, c.outputsJson);
        auto& ws = rig.open();
        // Opening the workspace already selects the first card, so the case without a selection
        // has to clear it.
        if (c.selectNothing)
            ws.selectedScriptId.clear();
        ws.selectedMonitor = c.monitor;
        ws.applySelected();
        EXPECT_EQ (ws.messageLabel.getText(), juce::String::fromUTF8 (c.message));
        if (c.display < 0)
        {
            // A refused apply must leave no scene behind. The remaining checks need an output, so
            // the case ends here.
            EXPECT_TRUE (rig.outputs().sceneOverrides.empty());
            continue;
        }
        // Also covers the automatic pick: -1 has become the index of the display that was used.
        EXPECT_EQ (ws.selectedMonitor, c.display);
        const auto* o = ws.outputForDisplay (c.display);
        ASSERT_NE (o, nullptr);
        EXPECT_TRUE (o->enabled);
        EXPECT_EQ (o->blackout, c.blackout);
        EXPECT_EQ (o->testPattern, c.testPattern);
        ASSERT_EQ (rig.outputs().sceneOverrides.count (o->id), 1u);
        const auto& scene = rig.outputs().sceneOverrides[o->id];
        // The scene is named after its output, which makes the ids of live scenes distinct per
        // output.
        EXPECT_EQ (scene.id, "live:" + o->id);
        ASSERT_EQ (scene.layers.size(), 1u);
        EXPECT_EQ (scene.layers[0].instance.scriptId, "red");
        EXPECT_EQ (ws.tiles[(size_t) c.display]->scriptName, "Rot");
    }
}

// Goes one step further than the apply test and looks at the pixels of the output window, not just
// at the scene handed to the manager.
TEST (GlWorkspace, AppliedCutShowsTheShaderOnTheOutputWindow)
{
    WorkspaceRig rig (oneHead, { { "green", "Grün", {}, solid ("0.0, 1.0, 0.0, 1.0") } });
    auto& ws = rig.open();
    ws.selectScript ("green");
    ws.transitionBox.setSelectedId (1); // Cut
    // With a cut and no duration, no blend with an earlier picture can tint the green.
    ws.durationSlider.setValue (0.0);
    ws.applySelected();
    const auto* o = ws.outputForDisplay (0);
    ASSERT_NE (o, nullptr);
    EXPECT_TRUE (rig.shows (o->id, 0, 255, 0));
}

TEST (GlWorkspace, FrameLayoutAndMeter)
{
    WorkspaceRig rig (twoHeads, { { "red", "Rot", {}, {} } });
    auto& ws = rig.open();
    // The widths go down to 0 because subtracting margins and columns from a narrow frame could
    // give children a negative size.
    for (int width : { 1320, 580, 250, 0 })
    {
        ws.setSize (width, 700);
        for (auto* child : ws.getChildren())
            EXPECT_TRUE (child->getWidth() >= 0 && child->getHeight() >= 0) << width;
        // Below 600 px the tiles and the inspector give up their width entirely; 580 is just under
        // that limit.
        if (width < 600)
        {
            EXPECT_EQ (ws.tilesViewport.getWidth(), 0) << width;
            EXPECT_EQ (ws.inspector.getWidth(), 0) << width;
        }
    }
    ws.setSize (1320, 840);
    // At full width the library, the preview and the tiles start 300 px apart, at 12, 312 and 612,
    // and the tiles end 18 px before the right edge.
    EXPECT_EQ (ws.libraryViewport.getX(), 12);
    EXPECT_EQ (ws.preview.getX(), 312);
    EXPECT_EQ (ws.tilesViewport.getX(), 612);
    EXPECT_EQ (ws.tilesViewport.getRight(), 1320 - 18);
    // Called by hand so that the meter line is filled in now, without waiting for the timer.
    ws.timerCallback();
    EXPECT_TRUE (ws.meterLabel.getText().endsWith ("Monitore: 2")) << ws.meterLabel.getText();

    // A display that comes and goes rebuilds the tiles at the next tick.
    rig.list.pop_back();
    ws.timerCallback();
    EXPECT_EQ (ws.tiles.size(), 1u);
    EXPECT_TRUE (ws.meterLabel.getText().contains ("Monitore: 1"));
}

TEST (GlWorkspace, LibraryGroupsSortingAndCommands)
{
    // Given out of order and in mixed case to make the sorting visible. "Loop" has a path of two
    // parts, but only the first, "Live", forms its group.
    WorkspaceRig rig (oneHead, { { "b", "b", {}, {} }, { "a", "A", {}, {} }, { "loop", "Loop", R"(, "categoryPath": ["Live", "Loops"])", {} },
                                 { "z", "Zeta", R"(, "categoryPath": ["b"])", {} }, { "y", "Ypsilon", R"(, "categoryPath": ["A"])", {} } });
    auto& ws = rig.open();
    ws.setSize (1320, 840);
    // Counted from the repository, so adding or removing a built-in shader does not break the
    // expected title.
    const auto factoryCount = (int) std::count_if (rig.engine->repository->scripts.begin(), rig.engine->repository->scripts.end(),
                                                   [] (const auto& s) { return s.builtIn; });
    const auto sep = juce::String::fromUTF8 (" \xe2\x80\xba ");
    // Category groups sort by character code, which puts capitals first: "Live" comes before "b".
    // Scripts without a category sit in the plain "Eigene" group.
    EXPECT_EQ (groupTitles (ws).joinIntoString (","),
               "Eigene:2,Eigene" + sep + "A:1,Eigene" + sep + "Live:1,Eigene" + sep + "b:1,Kavro-Presets:" + juce::String (factoryCount));
    EXPECT_EQ (cardNames (ws, 0).joinIntoString (","), "A,b");
    EXPECT_EQ (ws.selectedScriptId, "a"); // the first card
    ASSERT_TRUE (ws.cards.front()->selected);

    ws.searchBox.setText ("nothing matches this", true);
    settle();
    // With no match the category groups vanish, but the two main groups stay with a count of 0.
    EXPECT_EQ (groupTitles (ws).joinIntoString (","), "Eigene:0,Kavro-Presets:0");
    ws.searchBox.setText ({}, true);
    settle();

    // A right click or a right drag never selects.
    auto* cardB = ws.groups[0].second[1];
    cardB->mouseDown (mouseOn (*cardB, juce::ModifierKeys::rightButtonModifier));
    // The right press may have opened a context menu, which has to be gone before the next event.
    juce::PopupMenu::dismissAllActiveMenus();
    cardB->mouseUp (mouseOn (*cardB, juce::ModifierKeys::rightButtonModifier));
    cardB->mouseDown (mouseOn (*cardB, juce::ModifierKeys::rightButtonModifier));
    cardB->mouseUp (mouseOn (*cardB, juce::ModifierKeys::rightButtonModifier, true));
    juce::PopupMenu::dismissAllActiveMenus();
    settle();
    EXPECT_EQ (ws.selectedScriptId, "a");
    // Fetched again because messages have run since: had one of them rebuilt the library, the old
    // card pointer would be stale.
    cardB = ws.groups[0].second[1];
    cardB->mouseDown (mouseOn (*cardB, juce::ModifierKeys::leftButtonModifier));
    cardB->mouseUp (mouseOn (*cardB, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (ws.selectedScriptId, "b");

    // Deleting the selected script selects the first card once the repository's change message has come.
    ws.runCardCommand ("b", 5);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ws.selectedScriptId == "a"; }));
    EXPECT_EQ (cardNames (ws, 0).joinIntoString (","), "A");

    // A new shader re-expands a collapsed "Eigene" and is selected.
    ws.collapsedGroups.insert ("eigene");
    ws.rebuildLibrary();
    // A collapsed group keeps its header in the list but holds no cards, which is why index 0 is
    // still valid.
    EXPECT_TRUE (ws.groups[0].second.empty());
    ws.runCardCommand ("a", 6);
    settle();
    EXPECT_EQ (ws.collapsedGroups.count ("eigene"), 0u);
    // Two cards, "A" and the new one, show that the group has been opened again.
    EXPECT_EQ (ws.groups[0].second.size(), 2u);
    EXPECT_NE (ws.selectedScriptId, "a");
    EXPECT_EQ (ws.selectedScriptName, "Mein Shader");

    writeScreenshot (paintToImage (ws), "vfx-studio-library");
}

TEST (GlWorkspace, LiveParametersPatchTheSourceAndReachTheOutputs)
{
    const auto source = juce::String::fromUTF8 ("// Größe ändern\nint n = 2;\nvoid main() { float k = 1.0; gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0) * k; }");
    WorkspaceRig rig (oneHead, { { "s", "Regler", {}, source } });
    auto& ws = rig.open();
    ASSERT_EQ (ws.selectedScriptId, "s");
    // The number literals of the source in reading order: the 2 of n, the 1.0 of k and the four
    // components of vec4.
    ASSERT_EQ (ws.liveConstants.size(), 6u);

    // Literal values written back: float and integer formats, after the umlauts of the comment.
    struct Case
    {
        // May hold fewer values than the shader has constants. With two given, n and k are set and
        // the colour stays as it was.
        std::vector<double> values;
        const char* expectedLine2;
        const char* expectedK;
    };
    // An integer literal is rounded with halves going away from zero, so 2.5 becomes 3 and -2.5
    // becomes -3. A float literal stays recognisable as one: 2 is written as 2.0, and a millionth
    // as 1e-06.
    const Case cases[] = { { { 2, 2.0 }, "int n = 2;", "float k = 2.0;" },
                           { { 2, 0.000001 }, "int n = 2;", "float k = 1e-06;" },
                           { { 2.5, 1.0 }, "int n = 3;", "float k = 1.0;" },
                           { { -2.5, 1.0 }, "int n = -3;", "float k = 1.0;" } };
    for (const auto& c : cases)
    {
        const int pushes = rig.outputs().getPushCount();
        ws.inspector.onConstantsChanged (c.values);
        // The comment line has three characters that take two bytes each in UTF-8. Positions
        // counted in bytes would put the new values three characters too late and damage the code.
        const auto lines = juce::StringArray::fromLines (ws.liveSource);
        EXPECT_EQ (lines[0], juce::String::fromUTF8 ("// Größe ändern"));
        EXPECT_EQ (lines[1], c.expectedLine2);
        EXPECT_TRUE (lines[2].contains (c.expectedK)) << lines[2];
        // Every edit has to reach the outputs, so the push count is taken before the call and must
        // have grown after it.
        EXPECT_GT (rig.outputs().getPushCount(), pushes);
        EXPECT_EQ (ws.preview.getShaderSource(), ws.liveSource);
    }

    // An output showing the script (dropped on its tile) follows each edit.
    ws.assignToOutput ("s", 0);
    // The assignment is carried out one message later; until then the display has no output to
    // look up.
    settle();
    const auto* o = ws.outputForDisplay (0);
    ASSERT_NE (o, nullptr);
    const auto id = o->id;
    // Now all six constants are given: n, k and then red, green, blue and alpha. The next call
    // swaps red for blue.
    ws.inspector.onConstantsChanged ({ 2, 1.0, 1.0, 0.0, 0.0, 1.0 });
    EXPECT_TRUE (rig.shows (id, 255, 0, 0));
    ws.inspector.onConstantsChanged ({ 2, 1.0, 0.0, 0.0, 1.0, 1.0 });
    EXPECT_TRUE (rig.shows (id, 0, 0, 255));

    // An unknown preset changes nothing.
    const int pushes = rig.outputs().getPushCount();
    ws.loadPreset ("no-such-preset");
    EXPECT_EQ (rig.outputs().getPushCount(), pushes);
}

// The shader declares one input, level, which sets the red channel directly. The output therefore
// shows the slider's value: 255 at 1.0 and 0 at 0.0.
TEST (GlWorkspace, InspectorSlidersAndPresetsDriveTheLiveShader)
{
    const juce::String source = R"(/*{"INPUTS":[{"NAME":"level","TYPE":"float","DEFAULT":1.0,"MIN":0.0,"MAX":1.0}]}*/
void main() { gl_FragColor = vec4(level, 0.0, 0.0, 1.0); })";
    WorkspaceRig rig (oneHead, { { "lv", "Pegel", {}, source } });
    auto& ws = rig.open();
    ws.assignToOutput ("lv", 0);
    settle();
    const auto* o = ws.outputForDisplay (0);
    ASSERT_NE (o, nullptr);
    const auto id = o->id;
    ASSERT_EQ (ws.inspector.rows().size(), 1u);
    auto& slider = *ws.inspector.rows()[0]->slider;
    EXPECT_TRUE (rig.shows (id, 255, 0, 0));

    // Stores the current level of 1.0. The slider then goes to 0, so only the preset can bring the
    // red back.
    ws.savePreset ("Voll");
    ASSERT_EQ (ws.inspector.presetCombo().getNumItems(), 1);
    EXPECT_EQ (ws.inspector.presetCombo().getItemText (0), "Voll");

    // A slider moved by the user reaches the output at once.
    slider.setValue (0.0, juce::sendNotificationSync);
    EXPECT_TRUE (rig.shows (id, 0, 0, 0));

    // Choosing the preset brings its value back, on the slider and on the output.
    ws.inspector.presetCombo().setSelectedItemIndex (0, juce::sendNotificationSync);
    // Loading a preset must update the slider as well as the shader, or the next touch would start
    // from a wrong value.
    EXPECT_DOUBLE_EQ (slider.getValue(), 1.0);
    EXPECT_TRUE (rig.shows (id, 255, 0, 0));

    ws.inspector.deletePresetButton().onClick();
    EXPECT_EQ (ws.inspector.presetCombo().getNumItems(), 0);
    // The preset has to leave the repository too, not just the list on screen.
    EXPECT_TRUE (rig.engine->repository->listPresets ("lv").empty());
    writeScreenshot (paintToImage (ws.inspector, tokens::backgroundPrimary), "vfx-studio-live-inspector");
}

TEST (GlWorkspace, ShowStartedFromTheListPlaysThroughTheTimer)
{
    WorkspaceRig rig (twoHeads, { { "red", "Rot", {}, solid ("1.0, 0.0, 0.0, 1.0") }, { "blue", "Blau", {}, solid ("0.0, 0.0, 1.0, 1.0") } });
    auto& ws = rig.open();
    double now = 1000.0;
    // The show reads its time from this variable, in milliseconds, so the test decides when a node
    // ends. The clock captures now by reference and may only be asked while the test runs.
    ws.shows.clock = [&] { return now; };

    // A saved show of two one-second nodes on the second display, played once.
    ws.shows.editShow.name = "Abend";
    ws.shows.editShow.mode = 0;
    for (const char* id : { "red", "blue" })
    {
        vfx::PlaylistItem node;
        node.scriptId = id;
        node.label = id;
        node.duration = 1.0;
        node.unit = 0;
        node.quantize = false;
        node.transition = 0;
        // Counted from 0, so this is the second head, and the output is looked up for display 1
        // below.
        node.targetDisplay = 1;
        ws.shows.editShow.items.push_back (node);
    }
    ws.shows.saveShow();
    // Starts an empty show in the editor, so the play button has to fetch "Abend" from the saved
    // list.
    ws.shows.newShow();
    ASSERT_EQ (ws.showsList->getNumRows(), 1);
    EXPECT_EQ (ws.showsList->getParentComponent(), &ws.showsSlot);
    EXPECT_FALSE (ws.showsList->getBounds().isEmpty());

    ws.showsList->getRow (0)->playButton.onClick();
    settle();
    ASSERT_TRUE (ws.shows.isPlaying());
    // Playback moves on with the workspace's timer, which is called by hand here and after each
    // change of the clock.
    ws.timerCallback();
    const auto* o = ws.outputForDisplay (1);
    ASSERT_NE (o, nullptr);
    const auto id = o->id;
    EXPECT_TRUE (rig.shows (id, 255, 0, 0));
    EXPECT_TRUE (ws.meterLabel.getText().endsWith ("Monitore: 2    Show: Node 1/2")) << ws.meterLabel.getText();

    // The show editor opens on the same show; its inspector is the parameter inspector.
    // Closing it leaves playback alone.
    ws.showButton.onClick();
    ASSERT_NE (ws.showEditorWindow, nullptr);
    EXPECT_EQ (ws.showEditorWindow->getName(), juce::String::fromUTF8 ("VFX – Show-Generator"));
    ASSERT_NE (ws.showEditor, nullptr);
    ws.showEditor->selectNode (1);
    auto* nodeInspector = dynamic_cast<vfx::ShowParameterInspector*> (ws.showEditor->inspector.get());
    ASSERT_NE (nodeInspector, nullptr);
    // The second node is the blue shader, whose vec4 has four literals, so four constant rows
    // appear.
    EXPECT_EQ (nodeInspector->getInspector().constRows().size(), 4u);
    writeScreenshot (paintToImage (*ws.showEditor), "vfx-show-editor-playing");
    writeScreenshot (paintToImage (ws), "vfx-studio-show-playing");
    ws.showEditorWindow->onClose();
    settle();
    EXPECT_EQ (ws.showEditorWindow, nullptr);

    // 1.1 s after the start the first node's second is over and the next timer call moves to the
    // blue one.
    now += 1100.0;
    ws.timerCallback();
    EXPECT_TRUE (rig.shows (id, 0, 0, 255));
    EXPECT_TRUE (ws.meterLabel.getText().endsWith ("Show: Node 2/2")) << ws.meterLabel.getText();

    // The second node has run out as well. In mode 0 nothing follows, so playback stops and the
    // show part leaves the meter line.
    now += 1100.0;
    ws.timerCallback();
    EXPECT_FALSE (ws.shows.isPlaying());
    EXPECT_TRUE (ws.meterLabel.getText().endsWith ("Monitore: 2")) << ws.meterLabel.getText();
}

TEST (GlWorkspace, TilesFollowTheirOutputs)
{
    // Display 0 has two enabled outputs, so each command shows which one it picks; display 1 has
    // one that is switched off.
    WorkspaceRig rig (twoHeads, { { "red", "Rot", {}, {} } },
                      R"({"outputs":[{"id":"first","enabled":true,"displayIndex":0},{"id":"second","enabled":true,"displayIndex":0},
                                     {"id":"off","enabled":false,"displayIndex":1}]})");
    auto& ws = rig.open();
    ws.setSize (1320, 840);
    ASSERT_EQ (ws.tiles.size(), 2u);
    // As the checks below show, 0 means off, 1 live, 2 blacked out and 3 test pattern.
    EXPECT_EQ (ws.tiles[0]->outputState, 1);
    EXPECT_EQ (ws.tiles[1]->outputState, 0);
    // The button names what a click will do, not the present state: "An" while the output is off,
    // "Aus" while it is on.
    EXPECT_EQ (ws.tiles[1]->powerButton.getButtonText(), "An");
    writeScreenshot (paintToImage (ws.tilesViewport, tokens::backgroundPrimary), "vfx-studio-tiles-off");

    // Only the first of two outputs on a display is touched.
    ws.toggleBlackout (0);
    ws.toggleTest (0);
    EXPECT_TRUE (rig.outputs().findConfig ("first")->blackout);
    EXPECT_FALSE (rig.outputs().findConfig ("second")->blackout);
    EXPECT_FALSE (rig.outputs().findConfig ("second")->testPattern);
    EXPECT_EQ (ws.tiles[0]->outputState, 2); // blackout wins over the test pattern
    writeScreenshot (paintToImage (ws.tilesViewport, tokens::backgroundPrimary), "vfx-studio-tiles-blackout");
    // Lifting the blackout uncovers the test pattern that was on all along, so the state goes from
    // 2 to 3.
    ws.toggleBlackout (0);
    EXPECT_EQ (ws.tiles[0]->outputState, 3);
    writeScreenshot (paintToImage (ws.tilesViewport, tokens::backgroundPrimary), "vfx-studio-tiles-test");
    ws.toggleTest (0);

    // The name comes from the last layer of the override.
    auto scene = ws.buildNodeScene ("nobody", {}, "first", {});
    scene.layers.push_back (ws.buildNodeScene ("red", {}, "first", {}).layers[0]);
    rig.outputs().sceneOverrides["first"] = scene;
    ws.refreshMonitorInfo();
    EXPECT_EQ (ws.tiles[0]->scriptName, "Rot");
    writeScreenshot (paintToImage (ws.tilesViewport, tokens::backgroundPrimary), "vfx-studio-tiles-live");

    // The live GL preview exists only while wanted and live.
    EXPECT_EQ (ws.tiles[0]->livePreview, nullptr);
    // Item 2 asks for the live picture and item 1 gives it up.
    ws.runTileMenuItem (0, 2);
    ASSERT_NE (ws.tiles[0]->livePreview, nullptr);
    EXPECT_TRUE (ws.tiles[0]->livePreview->getShaderSource().contains ("gl_FragColor"));
    ws.toggleBlackout (0);
    // The blackout removes the preview but not the wish for it, so lifting the blackout brings it
    // back without another menu choice.
    EXPECT_EQ (ws.tiles[0]->livePreview, nullptr);
    ws.toggleBlackout (0);
    EXPECT_NE (ws.tiles[0]->livePreview, nullptr);
    ws.runTileMenuItem (0, 1);
    EXPECT_EQ (ws.tiles[0]->livePreview, nullptr);

    // Quality and power act on the first output only.
    ws.runTileMenuItem (0, 12);
    EXPECT_EQ (rig.outputs().findConfig ("first")->renderScalePct, 75);
    EXPECT_EQ (rig.outputs().findConfig ("second")->renderScalePct, 0);
    ws.togglePower (1);
    EXPECT_TRUE (rig.outputs().findConfig ("off")->enabled);
    EXPECT_EQ (ws.tiles[1]->powerButton.getButtonText(), "Aus");
}

TEST (GlWorkspace, DropSelectsAtOnceAndChangesTheOutputOneMessageLater)
{
    WorkspaceRig rig (twoHeads, { { "red", "Rot", {}, {} }, { "blue", "Blau", {}, solid ("0.0, 0.0, 1.0, 1.0") } },
                      R"({"outputs":[{"id":"live","enabled":true,"displayIndex":0}]})");
    auto& ws = rig.open();
    // Opens the window of the stored output, so the display is live before anything is dropped on
    // it.
    rig.outputs().refreshWindows();
    ws.setSize (1320, 840);
    const juce::DragAndDropTarget::SourceDetails drop { "blue", nullptr, {} };

    // A display without an output: one is made, and its window is made anew 350 ms later.
    ws.tiles[1]->itemDropped (drop);
    EXPECT_EQ (ws.selectedScriptId, "blue");
    EXPECT_EQ (ws.selectedMonitor, 1);
    // The drop changes the selection at once, but the output is made in a later message and must
    // not exist yet.
    EXPECT_EQ (ws.outputForDisplay (1), nullptr);
    // Posted after the assignment, so it runs right after it and before its 350 ms follow-up
    // can (messages run in order, however slow the machine).
    juce::String madeId;
    // Becomes null by itself when the window is deleted, which is how the test notices that it has
    // been replaced.
    juce::Component::SafePointer<juce::Component> firstWindow;
    bool caught = false;
    juce::MessageManager::callAsync ([&] {
        if (const auto* made = ws.outputForDisplay (1))
        {
            madeId = made->id;
            if (const auto it = rig.outputs().windows.find (madeId); it != rig.outputs().windows.end())
                firstWindow = it->second.get();
        }
        // Set even if no output was found, so the wait ends and the following checks report what
        // is wrong.
        caught = true;
    });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return caught; }));
    ASSERT_TRUE (madeId.isNotEmpty());
    ASSERT_NE (firstWindow, nullptr);
    EXPECT_EQ (rig.outputs().sceneOverrides[madeId].id, "live:" + madeId);
    EXPECT_EQ (ws.tiles[1]->scriptName, "Blau");
    // Both parts are needed: the first window must be gone and another must stand under the same
    // id.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return firstWindow == nullptr && rig.outputs().windows.count (madeId) == 1; }, 30000));
    EXPECT_TRUE (rig.shows (madeId, 0, 0, 255));

    // A live display: only its scene changes, its window stays.
    juce::Component::SafePointer<juce::Component> liveWindow (rig.outputs().windows.at ("live").get());
    ws.tiles[0]->itemDropped (drop);
    settle();
    EXPECT_EQ (rig.outputs().sceneOverrides["live"].layers.at (0).instance.scriptId, "blue");
    bool later = false;
    // 500 ms is longer than the 350 ms follow-up, so a replacement wrongly started for a live
    // display would have happened by now.
    juce::Timer::callAfterDelay (500, [&] { later = true; });
    pumpMessagesUntil ([&] { return later; });
    EXPECT_NE (liveWindow, nullptr);

    // Nothing runs once the workspace is gone.
    ws.assignToOutput ("red", 0);
    // The workspace is destroyed while its assignment is still queued. When the message comes, it
    // must leave the scene at "blue" and not touch the deleted object.
    rig.workspace.reset();
    settle();
    EXPECT_EQ (rig.outputs().sceneOverrides["live"].layers.at (0).instance.scriptId, "blue");
}

TEST (GlWorkspace, CardsAndTilesShowThePicturesRenderedOffScreen)
{
    WorkspaceRig rig (oneHead,
                      { { "green", "Gras", {}, solid ("0.0, 1.0, 0.0, 1.0") },
                        { "blue", "Blau", {}, solid ("0.0, 0.0, 1.0, 1.0") },
                        { "broken", "Kaputt", {}, "void main() { gl_FragColor = nonsense; }" } },
                      R"({"outputs":[{"id":"o","enabled":true,"displayIndex":0}]})");
    auto& ws = rig.open();
    ws.setSize (1320, 840);
    auto& thumbs = ws.thumbnails;
    int greenPictures = 0;
    // Counts the pictures and then passes each one on. The capture copies the workspace's own
    // handler before it is replaced; without that call the cards would no longer be repainted.
    thumbs.onPictureChanged = [&, repaintCards = thumbs.onPictureChanged] (const juce::String& id) {
        greenPictures += id == "green" ? 1 : 0;
        repaintCards (id);
    };
    // The first request for a picture finds none and puts the script in the queue, which is what
    // sets off the rendering awaited below.
    for (const auto& id : { "green", "blue", "broken" })
        EXPECT_FALSE (ws.thumbFor (id).isValid()) << id;

    // Only a workspace on screen gives its renderer frames.
    ws.addToDesktop (0);
    ws.setVisible (true);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return thumbs.thumbnailCache.count ("green") + thumbs.thumbnailCache.count ("blue") == 2; }, 60000));
    for (const auto& [id, r, g, b] : { std::tuple ("green", 0, 255, 0), std::tuple ("blue", 0, 0, 255) })
    {
        const auto file = juce::PNGImageFormat::loadFrom (thumbs.fileFor (id));
        // The stored file is checked apart from the cache. PNG is lossless, so the centre must
        // have the exact colour.
        EXPECT_EQ (file.getBounds(), R (0, 0, 384, 384)) << id;
        EXPECT_EQ (file.getPixelAt (192, 192), juce::Colour ((juce::uint8) r, (juce::uint8) g, (juce::uint8) b)) << id;
    }
    // A shader that does not compile gets no picture (and never another shader's).
    ASSERT_TRUE (pumpMessagesUntil ([&] { return thumbs.givenUp.count ("broken") == 1; }, 30000));
    // No file may exist either, or a later start could show a picture for a shader that never ran.
    EXPECT_FALSE (thumbs.fileFor ("broken").exists());
    EXPECT_FALSE (ws.thumbFor ("broken").isValid());

    const auto green = std::find_if (ws.cards.begin(), ws.cards.end(), [] (auto& card) { return card->id == "green"; });
    ASSERT_NE (green, ws.cards.end());
    auto& card = **green;
    EXPECT_EQ (paintToImage (card).getPixelAt (card.getWidth() / 2, card.getHeight() / 3), juce::Colour (0xff00ff00));

    // A shader on air is rendered again and again; its tile shows the latest picture.
    ws.selectScript ("green");
    ws.transitionBox.setSelectedId (1);
    ws.applySelected();
    // Read after applying, so the first picture of "green" does not count. Two more are needed to
    // show that rendering repeats.
    const int before = greenPictures;
    EXPECT_TRUE (pumpMessagesUntil ([&] { return greenPictures >= before + 2; }, 30000));
    auto& tile = *ws.tiles[0];
    EXPECT_EQ (paintToImage (tile).getPixelAt (tile.getWidth() / 2, tile.getHeight() / 2), juce::Colour (0xff00ff00));
    writeScreenshot (paintToImage (ws), "vfx-studio-library-thumbnails");
}

TEST (GlWorkspace, IdentifyLabelsEveryDisplayForAWhile)
{
    WorkspaceRig rig (oneHead, {});
    auto& ws = rig.open();
    ws.identifyMonitors();
    // The labels go to the desktop's real displays and not to the rig's single head, so the
    // expected number is taken from there.
    const auto& displays = juce::Desktop::getInstance().getDisplays().displays;
    ASSERT_EQ ((int) ws.identifyWindows.size(), displays.size());
    auto* label = dynamic_cast<juce::Label*> (ws.identifyWindows.front()->getContentComponent());
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getText(), juce::String::fromUTF8 ("Display 1\n(Primär)"));
    EXPECT_EQ (ws.identifyWindows.front()->getBounds(), displays.getReference (0).userArea);
    const auto started = juce::Time::getMillisecondCounter();
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ws.identifyWindows.empty(); }, 10000));
    // The labels stay for 2.5 s. The lower bound leaves some room, because the clock starts only
    // after they have been shown.
    EXPECT_GE (juce::Time::getMillisecondCounter() - started, 2000u);
}

TEST (GlHeads, TwoHeadsShowTheirIdentifyLabels)
{
    // Needs a real screen with two heads, so it is skipped unless the variable says that one is
    // there.
    if (juce::SystemStats::getEnvironmentVariable ("KAVRO_TWO_HEADS", {}) != "two")
        GTEST_SKIP() << "runs on the two-head server of two_heads.sh";
    WorkspaceRig rig ({}, {});
    vfx::OutputDisplays::provider = nullptr; // the real heads
    auto& ws = rig.open();
    const auto label = tokens::accentPrimary.withAlpha (0.9f);
    // The label is 90 percent opaque over black, so the colour on screen is this mix and not the
    // accent colour itself.
    const auto shown = juce::Colours::black.overlaidWith (label);
    // Allows a difference of 4 per channel, as blending and the screen's colour depth can round
    // the values.
    const auto near = [] (juce::Colour a, juce::Colour b) {
        return std::abs (a.getRed() - b.getRed()) <= 4 && std::abs (a.getGreen() - b.getGreen()) <= 4 && std::abs (a.getBlue() - b.getBlue()) <= 4;
    };
    // A corner of each head, away from the centred number.
    const auto bothShown = [&] { return near (screenPixelAt (20, 20), shown) && near (screenPixelAt (1920 + 20, 20), shown); };
    const auto noneShown = [&] { return ! near (screenPixelAt (20, 20), shown) && ! near (screenPixelAt (1920 + 20, 20), shown); };

    // The labels stay for 2.5 s; a starved machine may paint them too late to be seen, and
    // then the user presses again.
    bool seen = false;
    for (int press = 0; press < 10 && ! seen; ++press)
    {
        ws.identifyMonitors();
        ASSERT_EQ (ws.identifyWindows.size(), 2u);
        seen = pumpMessagesUntil (bothShown, 10000);
        if (seen)
            writeScreenshot (grabScreen().rescaled (3200 / 4, 1080 / 4), "vfx-studio-identify-two-heads");
        // The old labels must be gone before the next press, or the count of two windows and the
        // colour check could be met by them.
        EXPECT_TRUE (pumpMessagesUntil ([&] { return ws.identifyWindows.empty(); }, 10000));
    }
    EXPECT_TRUE (seen);
    EXPECT_TRUE (pumpMessagesUntil (noneShown, 30000));
}

TEST (GlWorkspace, CodeEditorIsOneWindowThatFollowsTheCardAndGoesWithTheWorkspace)
{
    WorkspaceRig rig (oneHead, { { "a", "A", {}, {} }, { "b", "B", {}, {} } });
    auto& ws = rig.open();
    ws.setSize (1320, 840);

    ws.runCardCommand ("a", 7); // "Bearbeiten (Code) …"
    ASSERT_NE (ws.codeEditorWindow, nullptr);
    ASSERT_NE (ws.codeEditorStudio, nullptr);
    // Remembers the window without keeping it alive: the same pointer shows that the window is
    // reused and, after closing, that it was deleted.
    juce::Component::SafePointer<juce::Component> first (ws.codeEditorWindow.getComponent());
    EXPECT_EQ (ws.codeEditorWindow->getName(), juce::String::fromUTF8 ("VFX – Shader bearbeiten"));
    EXPECT_EQ (ws.codeEditorWindow->getWidth(), 1280);
    EXPECT_EQ (ws.codeEditorStudio->getCurrentId(), "a");

    // A second card switches the open window instead of opening another.
    ws.runCardCommand ("b", 7);
    EXPECT_EQ (ws.codeEditorWindow.getComponent(), first.getComponent());
    EXPECT_EQ (ws.codeEditorStudio->getCurrentId(), "b");

    // Closing deletes the window and its studio one message later; asking again builds new ones.
    ws.codeEditorWindow->closeButtonPressed();
    // Still there right after the call. The deletion waits for a message because the window is in
    // the middle of its own close handler.
    EXPECT_NE (first, nullptr);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return first == nullptr; }));
    EXPECT_EQ (ws.codeEditorWindow, nullptr);
    EXPECT_EQ (ws.codeEditorStudio, nullptr);
    ws.runCardCommand ("a", 7);
    ASSERT_NE (ws.codeEditorStudio, nullptr);
    EXPECT_EQ (ws.codeEditorStudio->getCurrentId(), "a");

    // A close message still queued when the workspace goes finds nothing to do, and the
    // workspace takes its open code editor with it.
    juce::Component::SafePointer<juce::Component> second (ws.codeEditorWindow.getComponent());
    // Queues a close and then destroys the workspace, which deletes the window at once. The final
    // settle runs the queued message, which must cope with the window being gone.
    ws.codeEditorWindow->closeButtonPressed();
    rig.workspace.reset();
    EXPECT_EQ (second, nullptr);
    settle();
}

TEST (GlWorkspace, ATileFollowsItsOutputClosedOnTheWindow)
{
    WorkspaceRig rig (oneHead, { { "green", "Grün", {}, solid ("0.0, 1.0, 0.0, 1.0") } });
    auto& ws = rig.open();
    ws.setSize (1320, 840);
    ws.selectScript ("green");
    ws.transitionBox.setSelectedId (1); // Cut
    ws.durationSlider.setValue (0.0);
    ws.applySelected();
    const auto id = ws.outputForDisplay (0)->id;
    ASSERT_TRUE (rig.shows (id, 0, 255, 0));
    ws.runTileMenuItem (0, 2); // the tile's live picture
    ASSERT_NE (ws.tiles[0]->livePreview, nullptr);

    // Esc on the output window, as a user does: the window goes and its output is stored off.
    auto& window = *rig.outputs().windows.at (id);
    ASSERT_TRUE (window.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.outputs().windows.count (id) == 0; }));
    EXPECT_FALSE ((bool) juce::JSON::parse (rig.root.getChildFile ("outputs.json"))["outputs"][0]["enabled"]);

    // The workspace's own timer brings the tile in line.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ws.tiles[0]->outputState == 0; }, 3000));
    EXPECT_FALSE (ws.tiles[0]->outputEnabled);
    EXPECT_EQ (ws.tiles[0]->powerButton.getButtonText(), "An");
    // The live picture was asked for through the menu, but an output that is off has nothing to
    // show, so the preview goes too.
    EXPECT_EQ (ws.tiles[0]->livePreview, nullptr);
    writeScreenshot (paintToImage (ws.tilesViewport, tokens::backgroundPrimary), "vfx-studio-tile-after-esc");

    // "An" now switches it on again, as it says.
    ws.togglePower (0);
    EXPECT_TRUE (rig.outputs().findConfig (id)->enabled);
    EXPECT_EQ (ws.tiles[0]->powerButton.getButtonText(), "Aus");
}

TEST (GlWorkspace, AHoveredCardPreviewsWithTheSelectedScriptsValues)
{
    // The raw string ends at the first bracket followed by a quote, so its text stops after
    // "vec4(". The colour passed in has to bring the closing bracket itself.
    const auto visual = [] (const char* colour) {
        return juce::String (R"(/*{"INPUTS":[{"NAME":"level","TYPE":"float","DEFAULT":0.5,"MIN":0.0,"MAX":1.0}]}*/
void main() { gl_FragColor = vec4()") + colour + "; }";
    };
    WorkspaceRig rig (oneHead, { { "red", "Rot", {}, visual ("level, 0.0, 0.0, 1.0)") },
                                 { "green", "Gras", {}, visual ("0.0, level, 0.0, 1.0)") },
                                 { "plain", "Blau", {}, solid ("0.0, 0.0, 1.0, 1.0") } });
    auto& ws = rig.open();
    ws.setSize (1320, 840);

    // Carries the centre pixel from the drawing callback to the test, which may run on different
    // threads, so the mutex guards both fields. The centre starts at -1, which no real colour
    // matches.
    struct Frames
    {
        std::mutex mutex;
        GlPixel centre { -1, -1, -1, -1 };
        int count = 0;
    };
    // Shared because frames is destroyed before the rig, and the preview may still draw then. The
    // callback's own share keeps the data alive.
    auto frames = std::make_shared<Frames>();
    ws.preview.onFrameDrawn = [frames] (int w, int h) {
        const auto p = GlHost::readPixels (w, h);
        const std::scoped_lock sl (frames->mutex);
        frames->centre = GlPixel::at (p, w, w / 2, h / 2);
        ++frames->count;
    };
    ws.addToDesktop (0);
    ws.setVisible (true);
    const auto previewShows = [&] (int r, int g, int b) {
        return pumpMessagesUntil ([&] {
            const std::scoped_lock sl (frames->mutex);
            return frames->count > 0 && frames->centre.near (r, g, b, 255, 3);
        }, 30000);
    };
    // Looks the card up on every call, so no pointer outlives a rebuild. The id must exist, since
    // the result is not checked.
    const auto card = [&] (const char* id) -> vfx::VfxLiveWorkspace::Card& {
        return **std::find_if (ws.cards.begin(), ws.cards.end(), [&] (auto& c) { return c->id == id; });
    };

    ws.selectScript ("red");
    // Raises level from its default of 0.5 to 1.0, so the selected script's value can be told from
    // a default: 255 against about 128.
    ws.inspector.applyValues (juce::JSON::parse (R"({"level": 1.0})"));
    EXPECT_TRUE (previewShows (255, 0, 0));

    // The hovered shader's "level" takes the selected script's 1.0, not its own 0.5.
    card ("green").mouseEnter (mouseOn (card ("green"), {}));
    EXPECT_TRUE (previewShows (0, 255, 0));
    card ("green").mouseExit (mouseOn (card ("green"), {}));
    // Leaving the card must bring back the selected shader together with its value of 1.0; red at
    // half strength would mean that the value was lost.
    EXPECT_TRUE (previewShows (255, 0, 0));
    // A shader without the input shows as it is.
    card ("plain").mouseEnter (mouseOn (card ("plain"), {}));
    EXPECT_TRUE (previewShows (0, 0, 255));
    card ("plain").mouseExit (mouseOn (card ("plain"), {}));
    EXPECT_TRUE (previewShows (255, 0, 0));
}
