/*
 * Exercises output windows and the manager that opens, moves and closes them to match stored
 * outputs and connected displays. Most tests replace the display list with FakeDisplays and build
 * the manager on a temporary JSON file through ManagerRig, then compare window bounds, the
 * in-memory configuration, the saved file and the number of change callbacks. Windows appear only
 * after a refresh or an update, and work put off to the message loop needs pumping. The last two
 * tests use the real display server and skip themselves unless an environment variable selects
 * them.
 */
#include "tests/support/Screenshot.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestAudioDevice.h"
#include "tests/support/ViewRig.h"
#include "tests/support/ScreenGrab.h"
#include "tests/vfx/engine/RepoRig.h"
#include "vfx/engine/OutputDisplays.h"
#include "vfx/engine/ScriptRepository.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/engine/VfxOutputManager.h"

#include <gtest/gtest.h>

using Head = vfx::OutputDisplays::Display;
using R = juce::Rectangle<int>;

namespace
{
/** Displays the test lays out and changes at will. */
struct FakeDisplays
{
    // The provider is shared by the whole process and captures this object, so only one may live
    // at a time and it must outlive the managers that query it. It returns the current list on
    // each call, so a test changes the displays just by editing list.
    explicit FakeDisplays (std::vector<Head> initial) : list (std::move (initial))
    {
        vfx::OutputDisplays::provider = [this] { return list; };
    }
    ~FakeDisplays() { vfx::OutputDisplays::provider = nullptr; }
    std::vector<Head> list;
};

/** A manager on a file in a temporary folder, counting its change callbacks. */
struct ManagerRig
{
    explicit ManagerRig (const juce::String& fileText = {})
    {
        if (fileText.isNotEmpty())
            file.replaceWithText (fileText);
        // The file has to be written before this, since the manager takes its outputs from it. The
        // callback is attached afterwards, so changes starts at zero whatever loading does.
        manager = std::make_unique<vfx::VfxOutputManager> (file);
        manager->onOutputsChanged = [this] { ++changes; };
    }

    // Returns null when the output has no window. The pointer is borrowed from the manager, so
    // look it up again after anything that may close or replace windows.
    vfx::VfxOutputWindow* window (const juce::String& id)
    {
        const auto it = manager->windows.find (id);
        return it == manager->windows.end() ? nullptr : it->second.get();
    }

    // Parses the file anew on each call, so it shows what was really written, not what the manager
    // holds in memory.
    juce::var saved() const { return juce::JSON::parse (file.loadFileAsString()); }

    // The order matters: file is initialised from folder, and manager is destroyed before both,
    // while its file can still be written.
    TempFolder folder;
    juce::File file = folder.file ("outputs.json");
    std::unique_ptr<vfx::VfxOutputManager> manager;
    int changes = 0;
};

juce::KeyPress key (int code, juce::ModifierKeys mods = {}, juce::juce_wchar text = 0) { return { code, mods, text }; }

/** Which head test two_heads.sh runs, or empty outside it. */
juce::String headsMode() { return juce::SystemStats::getEnvironmentVariable ("KAVRO_TWO_HEADS", {}); }

bool near (juce::Colour c, int r, int g, int b) { return std::abs (c.getRed() - r) <= 3 && std::abs (c.getGreen() - g) <= 3 && std::abs (c.getBlue() - b) <= 3; }

// "a" leaves out borderless and gets a borderless window, while "b" asks for a title bar, so both
// kinds of bounds occur.
const char* twoOutputs = R"({"outputs":[{"id":"a","name":"A","enabled":true,"displayIndex":0},
                                          {"id":"b","name":"B","enabled":true,"displayIndex":1,"borderless":false}]})";
} // namespace

TEST (GlOutputWindow, BoundsTitleBarKeysAndClosing)
{
    FakeDisplays displays ({ { R (0, 0, 1920, 1080), true } });
    int closes = 0;
    vfx::VfxOutputWindow window ("Ausgang 1", 0, true, [&closes] { ++closes; });
    // A borderless window reaches 3 pixels past the display on each side: 1920 + 2 * 3 = 1926 and
    // 1080 + 2 * 3 = 1086. With a title bar it takes the exact display area.
    EXPECT_EQ (window.getBounds(), R (-3, -3, 1926, 1086));
    EXPECT_EQ (window.view->getBounds(), R (0, 0, 1926, 1086));
    EXPECT_TRUE (window.keyPressed (key ('t', {}, 't')));
    EXPECT_FALSE (window.borderless);
    EXPECT_EQ (window.getBounds(), R (0, 0, 1920, 1080));
    EXPECT_TRUE (window.keyPressed (key ('t', {}, 't')));
    EXPECT_EQ (window.getBounds(), R (-3, -3, 1926, 1086));
    EXPECT_TRUE (window.keyPressed (key ('T', juce::ModifierKeys::shiftModifier, 'T')));
    EXPECT_FALSE (window.borderless);

    // Escape closes only without modifiers, so the counter stays at 0 here.
    window.keyPressed (key (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (closes, 0);
    EXPECT_TRUE (window.keyPressed (key (juce::KeyPress::escapeKey)));
    window.closeButtonPressed();
    // One call from Escape and one from the close button. The window only reports the wish and
    // stays open.
    EXPECT_EQ (closes, 2);
    EXPECT_TRUE (window.isOnDesktop()); // closing is the owner's business

    // A display index that is gone keeps the last bounds.
    window.displayIndex = 3;
    // This switches back to borderless, which would give the -3 bounds on display 0. Display 3
    // does not exist, so the bounds from the title bar state remain.
    window.toggleTitleBar();
    EXPECT_EQ (window.getBounds(), R (0, 0, 1920, 1080));
}

TEST (GlOutputManager, WindowsFollowOutputsAndDisplays)
{
    FakeDisplays displays ({ { R (0, 0, 160, 90), true }, { R (160, 0, 128, 72), false } });
    ManagerRig rig (twoOutputs);
    auto& m = *rig.manager;
    EXPECT_TRUE (m.windows.empty()); // nothing opens before the first refresh
    EXPECT_EQ (m.displaySignature(), "160x90@0,0;128x72@160,0;");
    ASSERT_EQ (m.displays().size(), 2u);
    EXPECT_EQ (m.displays()[1].name, "Display 2");
    EXPECT_TRUE (m.displays()[0].isPrimary);
    EXPECT_FALSE (m.statsForDisplay (0).valid);

    // Updating one output refreshes all windows, so "b" opens too. An update does not fire the
    // change callback; the count below is still 0.
    m.updateOutput (*m.findConfig ("a"));
    ASSERT_NE (rig.window ("a"), nullptr);
    ASSERT_NE (rig.window ("b"), nullptr);
    EXPECT_EQ (rig.window ("a")->getBounds(), R (-3, -3, 166, 96));
    EXPECT_EQ (rig.window ("b")->getBounds(), R (160, 0, 128, 72));
    EXPECT_EQ (rig.window ("b")->getName(), "B");
    EXPECT_EQ (rig.changes, 0);
    // Frame rates exist only once the window has drawn, which needs the message loop to run.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return m.statsForDisplay (0).fps > 0; }));
    EXPECT_TRUE (m.statsForDisplay (0).valid);
    EXPECT_FALSE (m.statsForDisplay (5).valid);
    EXPECT_EQ (m.statsForDisplay (5).fps, 0.0f);

    // T on a window; the next refresh puts the stored state back.
    rig.window ("a")->keyPressed (key ('t', {}, 't'));
    m.refreshWindows();
    EXPECT_TRUE (rig.window ("a")->borderless);
    EXPECT_EQ (rig.window ("a")->getBounds(), R (-3, -3, 166, 96));

    // The second display goes: its window closes, the output stays on; it comes back.
    displays.list.pop_back();
    // Calls the poll directly instead of waiting for the timer. It acts when the displays differ
    // from those it last saw.
    m.timerCallback();
    EXPECT_EQ (rig.window ("b"), nullptr);
    EXPECT_TRUE (m.findConfig ("b")->enabled);
    EXPECT_EQ (rig.changes, 1);
    displays.list.push_back ({ R (160, 0, 128, 72), false });
    m.timerCallback();
    ASSERT_NE (rig.window ("b"), nullptr);
    // Moved: same size, new place.
    displays.list[1].area = R (0, 90, 128, 72);
    // The signature contains the position as well as the size, so a pure move is noticed.
    m.timerCallback();
    EXPECT_EQ (rig.window ("b")->getBounds(), R (0, 90, 128, 72));
    // One change each for the display going, coming back and moving.
    EXPECT_EQ (rig.changes, 3);
    m.timerCallback(); // nothing changed
    EXPECT_EQ (rig.changes, 3);

    // Display indexes outside the list get no window.
    auto config = *m.findConfig ("b");
    // The values just outside the valid indexes 0 and 1. These updates add nothing to the change
    // count, as the 4 after addOutput shows.
    for (int index : { 2, -1 })
    {
        config.displayIndex = index;
        m.updateOutput (config);
        EXPECT_EQ (rig.window ("b"), nullptr) << index;
    }

    // Unlike updateOutput, addOutput corrects a bad index, here -3 to 0. The name takes the next
    // number after the two existing outputs.
    const auto id = m.addOutput (-3);
    EXPECT_EQ (m.findConfig (id)->displayIndex, 0);
    EXPECT_EQ (m.findConfig (id)->name, "Ausgang 3");
    EXPECT_EQ (id.length(), 32);
    EXPECT_NE (rig.window (id), nullptr);
    EXPECT_EQ (rig.saved()["outputs"].size(), 3);
    EXPECT_EQ (rig.changes, 4);

    // With the file gone, its return proves that an update saves even when the id matches no
    // output. The unknown output is not added.
    rig.file.deleteFile();
    vfx::OutputConfig unknown;
    unknown.id = "nobody";
    m.updateOutput (unknown);
    EXPECT_TRUE (rig.file.existsAsFile());
    EXPECT_EQ (m.outputs.size(), 3u);

    EXPECT_NEAR (m.programAspect(), 16.0 / 9.0, 1e-9); // display 0 of the first enabled output
    // An enabled canvas takes precedence over the display's 160:90.
    m.canvasEnabled = true;
    EXPECT_NEAR (m.programAspect(), 3840.0 / 1080.0, 1e-9);

    m.removeOutput (id);
    EXPECT_EQ (rig.window (id), nullptr);
    EXPECT_EQ (m.outputs.size(), 2u);
    EXPECT_EQ (rig.changes, 5);
}

TEST (GlOutputManager, ScenesReachTheWindowsByOverrideLibraryOrProgram)
{
    FakeDisplays displays ({ { R (0, 0, 64, 36), true } });
    ManagerRig rig (R"({"outputs":[{"id":"p","enabled":true},{"id":"lib","enabled":true,"source":1,"sceneId":"known"},
                                    {"id":"gone","enabled":true,"source":1,"sceneId":"unknown"},{"id":"off","source":0}]})");
    auto& m = *rig.manager;
    vfx::VisualScene known;
    known.id = "known";
    // Returns null for an unknown id, which is the case the output "gone" tests.
    m.sceneLookup = [&known] (const juce::String& id) { return id == known.id ? &known : nullptr; };
    juce::StringArray resolved;
    // Records the scenes in the order they are resolved, so the joined ids show which scene each
    // push sent and which outputs were left out.
    m.sceneResolver = [&resolved] (vfx::VisualScene& s) { resolved.add (s.id); };
    m.programScene.id = "program";

    m.refreshWindows();
    EXPECT_EQ (resolved.joinIntoString (","), "program,known"); // "gone" keeps its scene, "off" has no window
    resolved.clear();

    vfx::VisualScene live;
    live.id = "live:lib";
    m.transitionOutputScene ("lib", live, vfx::Crossfade, 2.0);
    // A transition resolves only the new scene. The full push below then uses the stored override
    // in place of the library scene "known".
    EXPECT_EQ (resolved.joinIntoString (","), "live:lib");
    resolved.clear();
    m.pushScenes();
    EXPECT_EQ (resolved.joinIntoString (","), "program,live:lib");
    resolved.clear();

    // Without a window the override is stored and pushed; it shows once the window opens.
    m.transitionOutputScene ("off", live, vfx::Wipe, 1.0);
    // The single "live:lib" is the override of "lib". "off" holds a scene with the same id but has
    // no window, so it adds no second entry.
    EXPECT_EQ (resolved.joinIntoString (","), "program,live:lib");
    EXPECT_EQ (m.sceneOverrides.count ("off"), 1u);

    m.removeOutput ("lib");
    EXPECT_EQ (m.sceneOverrides.count ("lib"), 0u);
}

TEST (GlOutputManager, ClosingAWindowDisablesItsOutputOneMessageLater)
{
    FakeDisplays displays ({ { R (0, 0, 64, 36), true } });
    ManagerRig rig (twoOutputs);
    auto& m = *rig.manager;
    m.refreshWindows();
    ASSERT_NE (rig.window ("a"), nullptr);

    rig.window ("a")->closeButtonPressed();
    // The configuration changes at once, but the window is still running its own callback and must
    // survive until the next message.
    EXPECT_FALSE (m.findConfig ("a")->enabled);
    EXPECT_NE (rig.window ("a"), nullptr); // never inside its own callback
    EXPECT_TRUE (pumpMessagesUntil ([&] { return rig.window ("a") == nullptr; }));
    EXPECT_EQ (rig.changes, 1);
    // Output "a" is the first entry of the array, and its disabled state has reached the file.
    EXPECT_FALSE ((bool) rig.saved()["outputs"][0]["enabled"]);

    // Esc, and the manager gone before the deferred step runs.
    auto a = *m.findConfig ("a");
    a.enabled = true;
    m.updateOutput (a);
    ASSERT_NE (rig.window ("a"), nullptr);
    rig.window ("a")->keyPressed (key (juce::KeyPress::escapeKey));
    // The deferred step is still queued when the manager dies. Pumping then runs it, and it must
    // notice that its manager is gone.
    rig.manager.reset();
    pumpMessages (50);
    // The file still holds what updateOutput wrote. Saving the disabled state belongs to the
    // deferred step, so it never happens.
    EXPECT_TRUE ((bool) rig.saved()["outputs"][0]["enabled"]); // nothing saved after the manager died
}

TEST (GlOutputManager, DraggingOnTheWindowEditsTheCalibration)
{
    FakeDisplays displays ({ { R (0, 0, 100, 60), true } });
    ManagerRig rig (R"({"outputs":[{"id":"a","enabled":true}]})");
    auto& m = *rig.manager;
    m.refreshWindows();
    auto* window = rig.window ("a");
    ASSERT_NE (window, nullptr);
    auto& view = *window->view;
    ASSERT_EQ (view.getBounds(), R (0, 0, 106, 66));
    // View coordinates in a 106 x 66 view: the first point is near its bottom right corner, the
    // second exactly at its centre.
    const juce::Point<float> bottomRight (100, 60), middle (53, 33);

    // Editing off: nothing moves, the double click still toggles the title bar.
    viewtest::press (view, bottomRight);
    viewtest::drag (view, bottomRight, { 20, 20 });
    viewtest::release (view, bottomRight, { 20, 20 });
    EXPECT_FALSE (view.getCalibration().cornerPin);
    view.mouseDoubleClick (viewtest::mouseEvent (view, middle, viewtest::left, middle));
    EXPECT_FALSE (window->borderless);
    // Restores the stored borderless state after the double click, so the view is 106 x 66 again
    // for the positions below.
    m.refreshWindows();
    window = rig.window ("a");

    m.setCalibrateEdit ("a", true);
    viewtest::press (view, bottomRight);
    // Corners run clockwise from the top left, so bottom right is 2 and its x is corners[4].
    EXPECT_EQ (view.dragCorner, 2);
    // 500 / 106 is about 4.7 and is limited to 1. The drag itself switches the corner pin on,
    // stores it and saves it, before the button is released.
    viewtest::drag (view, bottomRight, { 500, 33 }); // past the right edge: x pinned to 1
    EXPECT_EQ (view.getCalibration().corners[4], 1.0f);
    EXPECT_TRUE (view.getCalibration().cornerPin);
    EXPECT_TRUE (m.findConfig ("a")->calib.cornerPin);
    EXPECT_EQ ((double) rig.saved()["outputs"][0]["calib"]["corners"][4], 1.0);
    EXPECT_TRUE ((bool) rig.saved()["outputs"][0]["calib"]["cornerPin"]);
    EXPECT_EQ (rig.changes, 1);
    viewtest::release (view, bottomRight, { 500, 33 });
    EXPECT_EQ (view.dragCorner, -1);

    // The drag above moved corner 2, so without a reset the four distances from the centre would
    // differ.
    m.findConfig ("a")->calib = {}; // fresh corners for the tie
    view.setCalibration ({});
    viewtest::press (view, middle);
    EXPECT_EQ (view.dragCorner, 0); // all four equally far: the lowest index

    // A polygon without points: the default quadrilateral stands in and is stored.
    vfx::Calibration poly;
    poly.polyEnabled = true;
    view.setCalibration (poly);
    // 80 / 106 = 0.75 and 45 / 66 = 0.68 lie nearest to point 2 of the default quadrilateral.
    viewtest::press (view, { 80, 45 });
    EXPECT_EQ (view.dragPolygonPoint, 2);
    viewtest::drag (view, { 80, 45 }, { 106 * 0.9f, 66 * 0.9f });
    const auto& stored = m.findConfig ("a")->calib;
    // Four points stored as x, y pairs. Point 2 has its x at index 4, and the target 106 * 0.9
    // divided by the width gives 0.9. Point 0 keeps its default.
    ASSERT_EQ (stored.polyPoints.size(), 8u);
    EXPECT_NEAR (stored.polyPoints[4], 0.9f, 1e-5);
    EXPECT_EQ (stored.polyPoints[0], 0.25f);
    EXPECT_TRUE (stored.polyEnabled);

    // Mesh before polygon; an empty grid of 4 x 4 becomes the regular 25 points.
    vfx::Calibration mesh = poly;
    // The copy still has the polygon enabled, so both are on and the press shows which one wins.
    mesh.meshEnabled = true;
    view.setCalibration (mesh);
    viewtest::press (view, middle);
    // 4 x 4 cells have 5 x 5 points, so the centre is row 2, column 2: 2 * 5 + 2 = 12.
    EXPECT_EQ (view.dragMeshPoint, 12);
    EXPECT_EQ (view.dragPolygonPoint, -1);
    viewtest::drag (view, middle, { 0, 0 });
    ASSERT_EQ (m.findConfig ("a")->calib.meshPoints.size(), 50u);
    // Index 24 is the x of point 12, dragged to the left edge. Index 26 is the x of its neighbour
    // 13, still at 3 / 4.
    EXPECT_EQ (m.findConfig ("a")->calib.meshPoints[24], 0.0f);
    EXPECT_EQ (m.findConfig ("a")->calib.meshPoints[26], 0.75f);
    EXPECT_TRUE (m.findConfig ("a")->calib.meshEnabled);

    // The output removed behind the view's back: the view changes, nothing is saved.
    const auto changes = rig.changes;
    // The drag of mesh point 12 is still active, so the next move does reach the manager's side,
    // which finds no output to store it in.
    m.outputs.clear();
    viewtest::drag (view, middle, { 10, 10 });
    EXPECT_EQ (rig.changes, changes);
    EXPECT_EQ (rig.saved()["outputs"].size(), 1);
}

TEST (GlOutputManager, EngineTeardownWhileOutputsRender)
{
    FakeDisplays displays ({ { R (0, 0, 96, 54), true } });
    vfxtest::RepoRig folders;
    AudioEngine audio { nullptr };
    testdevice::open (audio.deviceManager, 2, 48000.0, 256);
    auto engine = std::make_unique<vfx::VfxEngine> (audio, folders.root);
    auto& m = *engine->outputManager;
    vfx::VisualLayer plasma;
    plasma.id = "plasma";
    plasma.instance.scriptId = vfx::ScriptRepository::factoryUuidForName ("Plasma Beat");
    // Set before the output is added, so the new window has a layer to draw from the start.
    m.programScene.layers = { plasma };
    const auto id = m.addOutput (0);
    auto& view = *m.windows.at (id)->view;
    // Counts from here, so the wait below requires fresh frames and not ones drawn earlier.
    const int start = view.framesDrawn;
    ASSERT_TRUE (pumpMessagesUntil ([&] { return view.framesDrawn > start + 3; }, 30000));
    EXPECT_FALSE (view.hasError);
    // The window is still open and drawing at this point. The audio engine and the folders are
    // declared earlier and outlive the engine; m and view must not be used after this line.
    engine.reset();
}

TEST (GlHeads, TwoHeadsShowTheirOutputs)
{
    if (headsMode() != "two")
        GTEST_SKIP() << "runs on the two-head server of two_heads.sh";
    // No FakeDisplays here: these are the displays the server really reports.
    const auto displays = vfx::OutputDisplays::current();
    ASSERT_EQ (displays.size(), 2u);
    EXPECT_EQ (displays[0].area, R (0, 0, 1920, 1080));
    EXPECT_EQ (displays[1].area, R (1920, 0, 1280, 720));

    ManagerRig rig (R"({"outputs":[{"id":"a","enabled":true,"displayIndex":0,"testPattern":true,"testPatternKind":1},
                                    {"id":"b","enabled":true,"displayIndex":1,"testPattern":true,"testPatternKind":8}]})");
    rig.manager->refreshWindows();
    ASSERT_NE (rig.window ("a"), nullptr);
    ASSERT_NE (rig.window ("b"), nullptr);
    EXPECT_EQ (rig.window ("a")->getBounds(), R (-3, -3, 1926, 1086));
    // Head 2 starts at 1920, so the borderless margin gives 1920 - 3 = 1917 and sizes of 1280 + 6
    // and 720 + 6.
    EXPECT_EQ (rig.window ("b")->getBounds(), R (1917, -3, 1286, 726));

    // Kept outside the lambda so that the grab that passed is the one written as the screenshot.
    juce::Image screen;
    // Head 1 white tinted red; head 2 the info pattern, its dark background inside the accent frame.
    EXPECT_TRUE (pumpMessagesUntil ([&] {
        screen = grabScreen();
        return screen.isValid() && near (screen.getPixelAt (960, 540), 255, 235, 235) && near (screen.getPixelAt (1920 + 40, 100), 0x10, 0x14, 0x18);
    }, 60000));
    writeScreenshot (screen.rescaled (screen.getWidth() / 4, screen.getHeight() / 4), "vfx-output-two-heads");
}

TEST (GlHeads, ResizedDisplayReplacesItsWindow)
{
    if (headsMode() != "resize")
        GTEST_SKIP() << "runs on the one-head server of two_heads.sh";
    ManagerRig rig (R"({"outputs":[{"id":"a","enabled":true,"displayIndex":0,"testPattern":true}]})");
    rig.manager->refreshWindows();
    ASSERT_NE (rig.window ("a"), nullptr);
    EXPECT_EQ (rig.window ("a")->getBounds(), R (-3, -3, 1926, 1086));
    // The work area property on the root window is normally kept up to date by a window manager.
    // It is set by hand to agree with the new mode, and the && makes the status non-zero if either
    // command fails.
    ASSERT_EQ (std::system ("xrandr --output DUMMY0 --mode 1280x720 && xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA '0, 0, 1280, 720'"), 0);
    // The manager's own once-a-second poll notices it.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return rig.window ("a")->getBounds() == R (-3, -3, 1286, 726); }, 10000));
    // The whole resize counts as one change; the first refreshWindows added none.
    EXPECT_EQ (rig.changes, 1);
}
