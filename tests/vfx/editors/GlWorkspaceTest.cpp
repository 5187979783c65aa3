/*
 * Puts the whole workspace on the desktop, drives it through its buttons and methods, and checks
 * its labels, colours and files while the program view really draws. Two things move
 * independently: frames are drawn as time passes, whereas the workspace's own clock advances when
 * the rig is ticked. A test therefore ticks to move a take or a status along, and waits for frames
 * before it grabs a picture.
 */
#include "tests/support/RunTool.h"
#include "tests/support/Screenshot.h"
#include "tests/support/Signals.h"
#include "tests/vfx/editors/WorkspaceRig.h"
#include "look/Tokens.h"

using editortest::WorkspaceRig;

namespace
{
/** The window as the X server shows it, GL included, to build/screens/<name>.png. */
void grabWindow (juce::Component& window, const juce::String& name)
{
    // Without the tool the picture is skipped and the test goes on; its other checks do not depend
    // on it.
    if (! signals::haveProgram ("import"))
        return;
    // Writes a one pixel placeholder to get the target path, which the grab then overwrites.
    const auto target = writeScreenshot (juce::Image (juce::Image::ARGB, 1, 1, true), name);
    const auto id = (juce::pointer_sized_int) window.getPeer()->getNativeHandle();
    const auto run = runTool ({ "import", "-window", "0x" + juce::String::toHexString (id), target.getFullPathName() });
    EXPECT_EQ (run.exitCode, 0) << run.output;
}

// Keeps the rig's workspace on the desktop for its own lifetime. It holds references, so the rig
// must outlive it, and the destructor takes the window down without deleting the workspace.
struct ShownWorkspace
{
    explicit ShownWorkspace (WorkspaceRig& r) : rig (r), ws (r.open())
    {
        ws.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        ws.setVisible (true);
        frames (3);
    }

    ~ShownWorkspace() { ws.removeFromDesktop(); }

    /** Waits until the program view drew n frames begun after the call; the workspace's
        clock stands still. */
    void frames (int n)
    {
        // One frame more than asked, as the one under way may have begun before the call: with 10
        // drawn and n = 3 it waits for 14.
        const int target = ws.programView.framesDrawn + n + 1;
        EXPECT_TRUE (pumpMessagesUntil ([&] { return ws.programView.framesDrawn >= target; }, 30000));
    }

    WorkspaceRig& rig;
    vfx::VfxScenesWorkspace& ws;
};
} // namespace

TEST (GlWorkspace, ShowsItsStatesOnScreen)
{
    WorkspaceRig rig;
    ShownWorkspace shown (rig);
    auto& ws = shown.ws;
    grabWindow (ws, "workspace-empty");

    ws.addLayerFromPicker();
    // Sent without a notification, because adding the layer reads the selection itself.
    ws.scriptBox.setSelectedItemIndex (2, juce::dontSendNotification);
    ws.addLayerFromPicker();
    shown.frames (3);
    grabWindow (ws, "workspace-two-layers");

    ws.doTake();
    // The first tick brings the crossfader to the middle; the second makes 950 in total, which is
    // past the end of the take.
    rig.tick (450.0);
    shown.frames (3);
    EXPECT_NEAR (ws.programView.crossfader.load(), 0.5f, 0.02f);
    grabWindow (ws, "workspace-take");
    rig.tick (500.0);
    EXPECT_FALSE (ws.takeInProgress);

    ws.blackoutButton.triggerClick();
    // A triggered click is delivered through the message queue, so the blackout is not yet on when
    // the call returns.
    pumpMessagesUntil ([&] { return ws.programView.blackout.load(); }, 30000);
    shown.frames (3);
    EXPECT_EQ (ws.blackoutButton.findColour (juce::TextButton::textColourOffId), tokens::accentDanger);
    grabWindow (ws, "workspace-blackout");
}

TEST (GlWorkspace, RecordingReportsItsFramesOrWhyItCouldNotStart)
{
    WorkspaceRig rig;
    ShownWorkspace shown (rig);
    auto& ws = shown.ws;
    const auto recordings = rig.folder().getChildFile ("Recordings");

    // A plain file of that name keeps the folder from being created, which makes the start fail.
    recordings.replaceWithText ("a file where the folder would go");
    ws.toggleRecording();
    // The attempt fails while frames are drawn, so the loop needs both: messages pumped for the
    // frames and ticks for the workspace to notice and report it.
    EXPECT_TRUE (pumpMessagesUntil ([&] {
        rig.tick();
        return ! ws.programView.recording;
    }, 30000));
    EXPECT_TRUE (ws.statusLabel.getText().startsWith ("Zielordner konnte nicht angelegt werden: ")) << ws.statusLabel.getText();
    EXPECT_EQ (ws.recButton.findColour (juce::TextButton::textColourOffId), tokens::textPrimary);

    recordings.deleteFile();
    shown.frames (2);
    ws.toggleRecording();
    EXPECT_EQ (ws.statusLabel.getText(), juce::String::fromUTF8 ("Aufnahme l\xc3\xa4uft\xe2\x80\xa6 (PNG-Sequenz)"));
    EXPECT_EQ (ws.recButton.findColour (juce::TextButton::textColourOffId), tokens::accentDanger);
    EXPECT_TRUE (pumpMessagesUntil ([&] {
        rig.tick();
        return ws.programView.recordedFrames >= 3;
    }, 30000));
    ws.toggleRecording();
    const int frames = ws.programView.recordedFrames;
    EXPECT_EQ (ws.statusLabel.getText(), "Aufnahme gestoppt (" + juce::String (frames) + " Frames)");
    shown.frames (2);
    // At least as many, not equal: a frame under way at the stop may still be written after the
    // count was read.
    EXPECT_GE (recordings.getChildFile ("aufnahme_1").getNumberOfChildFiles (juce::File::findFiles), frames);
}
