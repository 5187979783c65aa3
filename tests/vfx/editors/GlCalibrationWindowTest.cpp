#include "tests/support/GlHost.h"
#include "tests/support/RunTool.h"
#include "tests/support/Screenshot.h"
#include "tests/vfx/editors/EditorsRig.h"
#include "vfx/editors/VfxCalibrationPanel.h"
#include "vfx/editors/VfxOutputRoutingPanel.h"

#include <mutex>

using namespace editorstest;

namespace
{
const char* twoOutputsOn = R"({"outputs":[{"id":"a","name":"A","enabled":true,"displayIndex":0,"testPattern":true},
                                          {"id":"b","name":"B","enabled":true,"displayIndex":0}]})";

/** Two output windows on one small display and a routing panel that opens their forms. */
struct WindowRig : EditorsRig
{
    WindowRig () : EditorsRig ({{{0, 0, 320, 180}, true}}, twoOutputsOn)
    {
        manager ().refreshWindows ();
        panel = std::make_unique<vfx::VfxOutputRoutingPanel> (manager ());
    }
    ~WindowRig () { panel.reset (); }

    vfx::VfxOutputView& view (const juce::String& id) { return *manager ().windows.at (id)->view; }
    vfx::VfxCalibrationPanel& form ()
    {
        return *dynamic_cast<vfx::VfxCalibrationPanel*> (panel->calibrationWindow->getContentComponent ());
    }

    juce::ToggleButton& toggle (const char* text)
    {
        return rowControl<juce::ToggleButton> (form (), juce::String::fromUTF8 (text));
    }

    std::unique_ptr<vfx::VfxOutputRoutingPanel> panel;
};

/** The output window's pictures, read back on its GL thread after each frame. */
struct FrameTap
{
    explicit FrameTap (vfx::VfxOutputView& v) : view (v)
    {
        EXPECT_TRUE (pumpMessagesUntil ([&] { return view.framesDrawn > 0; }, 30000));
        view.getContext ().executeOnGLThread (
            [this] (juce::OpenGLContext&)
            {
                view.onFrameDrawn = [this] (int w, int h)
                {
                    auto pixels = GlHost::readPixels (w, h);
                    const std::scoped_lock sl (mutex);
                    last = std::move (pixels);
                    width = w;
                    height = h;
                };
            },
            true);
    }
    ~FrameTap ()
    {
        view.getContext ().executeOnGLThread ([this] (juce::OpenGLContext&) { view.onFrameDrawn = nullptr; }, true);
    }

    /** A frame begun after the call; rows bottom first. */
    std::vector<juce::uint8> frame ()
    {
        const int start = view.framesDrawn;
        EXPECT_TRUE (pumpMessagesUntil ([&] { return view.framesDrawn >= start + 2; }, 30000));
        const std::scoped_lock sl (mutex);
        return last;
    }

    GlPixel at (const std::vector<juce::uint8>& pixels, int x) { return GlPixel::at (pixels, width, x, height / 2); }

    vfx::VfxOutputView& view;
    std::mutex mutex;
    std::vector<juce::uint8> last;
    int width = 0, height = 0;
};

/** The window as the X server shows it, through ImageMagick's "import". The picture lives
    in the GL context's own child window, which may have a deeper visual than its parent. */
void importWindow (juce::Component& window, const juce::String& name)
{
    const auto file = juce::File (KAVRO_SCREENS_DIR).getChildFile (name + ".png");
    file.getParentDirectory ().createDirectory ();
    auto id = "0x" + juce::String::toHexString ((juce::pointer_sized_int) window.getWindowHandle ());
    const auto tree = runTool ({"xwininfo", "-children", "-id", id}).output;
    for (const auto& line : juce::StringArray::fromLines (tree))
        if (line.trim ().startsWith ("0x"))
            id = line.trim ().upToFirstOccurrenceOf (" ", false, false); // the first child: the GL surface
    EXPECT_EQ (runTool ({"import", "-window", id, file.getFullPathName ()}).exitCode, 0) << name;
}
} // namespace

TEST (GlCalibrationWindow, DragTogglesSwitchTheOutputViewsEditing)
{
    WindowRig rig;
    auto& p = *rig.panel;
    p.openCalibration ("a");
    ASSERT_NE (p.calibrationWindow, nullptr);
    EXPECT_EQ (p.calibrationWindow->getName (), juce::String::fromUTF8 ("Kalibrierung – A"));
    EXPECT_EQ (p.calibrationWindow->getContentComponent ()->getWidth (), 420);

    auto& corners = rig.toggle ("Ecken am Fenster ziehen");
    auto& mesh = rig.toggle ("Gitterpunkte am Fenster ziehen");
    click (corners);
    EXPECT_TRUE (rig.view ("a").calibrateEdit);
    EXPECT_TRUE (rig.manager ().findConfig ("a")->calib.cornerPin);
    click (mesh);
    click (corners); // unticking any of the three ends it
    EXPECT_TRUE (mesh.getToggleState ());
    EXPECT_FALSE (rig.view ("a").calibrateEdit);
    click (rig.toggle ("Polygon-Punkte am Fenster ziehen"));
    EXPECT_TRUE (rig.view ("a").calibrateEdit);
    EXPECT_FALSE (rig.view ("b").calibrateEdit);

    // The close button ends it and deletes the window; a later call opens a fresh one.
    p.calibrationWindow->closeButtonPressed ();
    EXPECT_EQ (p.calibrationWindow, nullptr);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return !rig.view ("a").calibrateEdit; }));
    p.openCalibration ("a");
    ASSERT_NE (p.calibrationWindow, nullptr);
    click (rig.toggle ("Ecken am Fenster ziehen"));
    EXPECT_TRUE (rig.view ("a").calibrateEdit);

    // Opening another output's window replaces the first and ends its editing.
    auto* first = p.calibrationWindow.get ();
    p.openCalibration ("b");
    EXPECT_NE (p.calibrationWindow.get (), first);
    EXPECT_FALSE (rig.view ("a").calibrateEdit);
    EXPECT_EQ (p.calibrationWindow->getName (), juce::String::fromUTF8 ("Kalibrierung – B"));
    p.openCalibration ("gone");
    EXPECT_EQ (p.calibrationWindow->getName (), "Kalibrierung");
}

TEST (GlCalibrationWindow, FormEditsReachTheOpenOutputWindow)
{
    WindowRig rig;
    rig.manager ().findConfig ("b")->enabled = false; // its window would cover A's on the screen
    rig.manager ().refreshWindows ();
    rig.panel->openCalibration ("a");
    FrameTap tap (rig.view ("a"));
    auto& window = *rig.manager ().windows.at ("a");

    const auto before = tap.frame ();
    importWindow (window, "output-bars-before-flip");
    click (rig.toggle ("Horizontal spiegeln"));
    EXPECT_TRUE (rig.manager ().findConfig ("a")->calib.flipH);
    const auto after = tap.frame ();
    importWindow (window, "output-bars-after-flip");

    // The bars run the other way: each side now shows what the other side showed.
    ASSERT_EQ (after.size (), before.size ());
    for (int x : {4, tap.width / 5, tap.width / 3})
    {
        const auto was = tap.at (before, tap.width - 1 - x);
        const auto now = tap.at (after, x);
        EXPECT_TRUE (now.near (was.r, was.g, was.b, was.a, 6)) << x;
        EXPECT_FALSE (now.near (tap.at (before, x).r, tap.at (before, x).g, tap.at (before, x).b, 255, 6)) << x;
    }
}
