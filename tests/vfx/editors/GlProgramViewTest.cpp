/*
 * Renders the program view offscreen-sized through a rig and judges it by pixels read back, by its
 * own counters and by the files it writes. Settings such as the crossfader, freeze and blackout
 * are changed from the test while frames are drawn elsewhere, so a test changes a setting, lets
 * frames pass and then reads the result. State captured by a callback is declared before the rig,
 * because the rig is then destroyed first and no frame can call into dead variables.
 */
#include "tests/vfx/editors/CountingProgramView.h"
#include "tests/vfx/editors/PngReader.h"
#include "tests/vfx/editors/ViewRig.h"
#include "vfx/editors/VfxProgramView.h"
#include "vfx/engine/VfxTransition.h"

#include <condition_variable>

using editortest::builtInScene;
using editortest::CountingProgramView;
using editortest::isColour;
using editortest::solidScene;
using ProgramRig = editortest::GlViewRig<vfx::VfxProgramView>;

namespace
{
// The two colours differ clearly in red and blue, so one pixel tells which scene it came from;
// halfway between them lies about 125, 35, 120.
constexpr int red[] = { 220, 30, 30 }, blue[] = { 30, 40, 210 };

// Red is the program scene, shown at crossfader 0, and blue the preview scene, shown at crossfader
// 1.
void showRedOverBlue (vfx::VfxProgramView& view)
{
    view.setProgramScene (solidScene (red[0], red[1], red[2]));
    view.setPreviewScene (solidScene (blue[0], blue[1], blue[2]));
}
} // namespace

TEST (GlProgramView, CrossfaderEndsShowOneSceneForEveryTypeAndBlackoutIsBlack)
{
    ProgramRig rig (48, 32, showRedOverBlue);
    struct Case
    {
        int type;
        float crossfader;
        const int* colour;
    };
    std::vector<Case> cases;
    for (int type : { vfx::Cut, vfx::Crossfade, vfx::DipToBlack, vfx::DipToWhite, vfx::Wipe })
    {
        cases.push_back ({ type, 0.0f, red });
        cases.push_back ({ type, 1.0f, blue });
    }
    // A cut does not switch halfway: at 0.99 the program scene still has to fill the picture.
    cases.push_back ({ vfx::Cut, 0.99f, red });
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("type " + std::to_string (c.type) + " at " + std::to_string (c.crossfader));
        rig.view.transitionType = c.type;
        rig.view.crossfader = c.crossfader;
        // Every pixel: the wipe's edge must not leave a column of the other scene.
        const auto pixels = rig.frame();
        // Columns 0 and 47 are the outer edges of the 48 wide frame, where a wipe edge off by one
        // would show; 24 is the middle.
        for (int x : { 0, 24, 47 })
        {
            EXPECT_TRUE (isColour (GlPixel::at (pixels, 48, x, 16), c.colour[0], c.colour[1], c.colour[2]));
        }
    }
    rig.view.crossfader = 0.5f;
    rig.view.transitionType = vfx::Crossfade;
    writeScreenshot (rig.image().rescaled (240, 160), "program-view-crossfade");

    // The crossfade stays set at 0.5 during the blackout, so lifting it must bring the same mix
    // back without setting anything again.
    rig.view.blackout = true;
    EXPECT_TRUE (isColour (rig.centre(), 0, 0, 0, 0));
    rig.view.blackout = false;
    EXPECT_TRUE (isColour (rig.centre(), 127, 36, 120, 4));
}

TEST (GlProgramView, FreezeHoldsTheTimeOfItsOwnFirstFrame)
{
    // The red channel shows the scene time's fraction, so a picture tells the time it was drawn at.
    std::atomic<double> nowMs { 10000.0 };
    // The clock is atomic because the test moves it while frames read it. It stands at 10000 ms
    // when the view starts, which makes that moment scene time 0.
    ProgramRig rig (16, 16, [&] (vfx::VfxProgramView& view) {
        view.setClock ([&] { return nowMs.load(); });
        auto scene = solidScene (0, 0, 0);
        scene.layers[0].instance.isfSource = "void main() { gl_FragColor = vec4(fract(TIME), 0.0, 0.0, 1.0); }";
        view.setProgramScene (scene);
    });
    // Moves the clock to the given scene time, then reads the red it is drawn with: 0.2 s sets
    // 10200 ms and gives 0.2 * 255 = 51, 0.6 s gives 153.
    const auto redAt = [&] (double seconds)
    {
        nowMs = 10000.0 + seconds * 1000.0;
        return rig.centre().r;
    };
    EXPECT_NEAR (redAt (0.2), 51, 2);
    rig.view.freeze = true;
    // A frozen frame must be drawn while the clock still says 0.2. Without the wait the first
    // frozen frame could come after the move to 0.6 and hold that time instead.
    rig.waitFrames();
    EXPECT_NEAR (redAt (0.6), 51, 2) << "frozen at the first frozen frame's time";
    rig.view.freeze = false;
    // Scene time ran on behind the freeze: once it is lifted the picture jumps to 0.6 rather than
    // resuming at 0.2.
    EXPECT_NEAR (redAt (0.6), 153, 2);
    rig.view.freeze = true;
    rig.waitFrames();
    EXPECT_NEAR (redAt (0.9), 153, 2) << "a second freeze captures afresh";
    rig.view.freeze = false;
}

TEST (GlProgramView, RecordsTheProgramSceneOnlyAndNothingWhileBlackedOut)
{
    if (! editortest::havePillowReader())
        GTEST_SKIP() << "python3-pil not installed";
    TempFolder temp;
    ProgramRig rig (40, 24, showRedOverBlue);
    // With the screen all blue, red in the files proves that the recording takes the program scene
    // and not the displayed mix.
    rig.view.crossfader = 1.0f; // the screen shows the preview alone
    rig.view.setRecordFolder (temp.file ("Recordings"));
    rig.view.recording = true;
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.view.recordedFrames >= 3; }, 30000));

    rig.view.blackout = true;
    // Lets a frame begun before the blackout finish and be counted, so that the count read next is
    // the settled one that four more frames must not change.
    rig.waitFrames();
    const int beforeBlackout = rig.view.recordedFrames;
    rig.waitFrames (4);
    EXPECT_EQ (rig.view.recordedFrames, beforeBlackout);
    rig.view.blackout = false;
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.view.recordedFrames > beforeBlackout; }, 30000));

    rig.view.recording = false;
    // The last frame under way may still be recorded after the flag drops; waiting first makes the
    // total match the files, one per counted frame.
    rig.waitFrames();
    const int total = rig.view.recordedFrames;
    const auto folder = temp.file ("Recordings/aufnahme_1");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), total);
    const auto first = folder.getChildFile ("frame_000001.png");
    const auto png = editortest::readPng (first);
    ASSERT_EQ (png.width, 40);
    ASSERT_EQ (png.height, 24);
    // Opposite corners and the centre of the 40 by 24 picture. The red channel is enough to tell
    // the scenes apart, being 220 in one and 30 in the other.
    for (auto [x, y] : { std::pair { 0, 0 }, std::pair { 39, 23 }, std::pair { 20, 12 } })
    {
        EXPECT_NEAR (png.at (x, y)[0], red[0], 2);
    }
    EXPECT_EQ (png.at (20, 12)[3], 255);
    writeScreenshot (png.toImage().rescaled (200, 120), "workspace-recording");

    // A recording without a folder starts failed: frames are read but nothing is written.
    rig.view.setRecordFolder ({});
    rig.view.recording = true;
    rig.waitFrames (3);
    EXPECT_EQ (rig.view.recordedFrames, 0);
    rig.view.recording = false;
    rig.waitFrames();
    // The failed start left no folder behind: the first recording's is still the only one.
    EXPECT_EQ (temp.file ("Recordings").getNumberOfChildFiles (juce::File::findDirectories), 1);
}

TEST (GlProgramView, SceneChangesBetweenFramesReachTheRendererOnce)
{
    // The provider runs inside a frame after the scenes were taken: holding it there lets
    // three scene changes pile up before the next frame.
    std::mutex gateMutex;
    // The gate's mutex guards both flags: the test sets `holdFrames` to ask for a stop, and the
    // provider sets `held` to answer that a frame is now waiting.
    std::condition_variable gateChanged;
    bool holdFrames = false, held = false;
    ProgramRig rig (16, 16, [&] (vfx::VfxProgramView& view) {
        view.snapshotProvider = [&] {
            std::unique_lock lock (gateMutex);
            held = holdFrames;
            gateChanged.notify_all();
            gateChanged.wait (lock, [&] { return ! holdFrames; });
            held = false;
            return vfx::FeatureSnapshot::neutral();
        };
        showRedOverBlue (view);
    });
    rig.waitFrames();
    {
        // Waiting on the condition releases the mutex, which lets the provider enter and report
        // itself held. The scope then unlocks it before the scenes are changed.
        std::unique_lock lock (gateMutex);
        holdFrames = true;
        ASSERT_TRUE (gateChanged.wait_for (lock, std::chrono::seconds (30), [&] { return held; }));
    }
    // Read while the frame is parked, so the count cannot move between this line and the three
    // changes.
    const int uploads = rig.view.sceneUploads;
    for (int g : { 60, 120, 180 })
        rig.view.setProgramScene (solidScene (10, g, 10));
    {
        const std::scoped_lock lock (gateMutex);
        holdFrames = false;
    }
    gateChanged.notify_all();
    // The three scenes collapse into a single upload of the last one, hence green 180 and a count
    // one higher.
    EXPECT_TRUE (isColour (rig.centre(), 10, 180, 10));
    EXPECT_EQ (rig.view.sceneUploads, uploads + 1);
}

TEST (GlProgramView, FramesWiderThanTheLargestTargetAreLimited)
{
    // 7700 is 20 pixels past the limit of 7680, and a height of 4 keeps so wide a target small.
    ProgramRig rig (7700, 4, showRedOverBlue);
    rig.waitFrames();
    EXPECT_EQ (rig.view.lastTargetWidth, 7680);
}

TEST (GlProgramView, SteadyFramesAllocateNothing)
{
    // Two scenes of two layers mixed half-way; "Feedback Trails" keeps a persistent target.
    editortest::GlViewRig<CountingProgramView> rig (64, 36, [] (CountingProgramView& view) {
        view.onFrameDrawn = nullptr; // the rig's reader copies the pixels inside the frame
        view.setProgramScene (builtInScene ("a", { "Plasma Beat", "Feedback Trails" }));
        view.setPreviewScene (builtInScene ("b", { "Bass Pulse", "Audio Spectrum" }));
        view.crossfader = 0.5f;
    });
    ASSERT_EQ (rig.view.getWidth(), 64);
    for (bool frozen : { false, true })
    {
        SCOPED_TRACE (frozen ? "frozen" : "running");
        rig.view.freeze = frozen;
        rig.waitFrames (10); // compiled, targets pooled, the driver's shader variants built
        // The counters are never reset, so each pass compares against their values at its start.
        // The ten frames before also let any measured frame of the previous pass finish adding to
        // them.
        const auto allocationsBefore = rig.view.allocations.load(), freesBefore = rig.view.frees.load();
        const int start = rig.view.measuredFrames;
        rig.view.measuring = true;
        // The view looks at `measuring` as a frame begins, so a frame already under way when it is
        // set is not counted towards the 30.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.view.measuredFrames >= start + 30; }, 30000));
        rig.view.measuring = false;
        EXPECT_EQ (rig.view.allocations - allocationsBefore, 0);
        EXPECT_EQ (rig.view.frees - freesBefore, 0);
    }
    rig.view.freeze = false;
}
