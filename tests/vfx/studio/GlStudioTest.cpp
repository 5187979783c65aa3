/*
 * Runs the whole studio with a live GL preview, and in one test a real output window, to check
 * that an edit travels from editor or inspector to the picture. The taps store pixels from the
 * drawing callbacks, and the tests pump messages until an expected colour or status appears,
 * because compiling and drawing go on beside the message loop. Where a test cannot wait for the
 * studio's timer, it calls the timer's work directly. Diagnostics must name lines of the user's
 * own text, even when declarations have been inserted above it.
 */
#include "tests/support/Callouts.h"
#include "tests/vfx/studio/WorkbenchRig.h"
#include "vfx/engine/OutputDisplays.h"
#include "vfx/engine/VfxOutputManager.h"
#include "vfx/engine/VfxOutputView.h"
#include "vfx/engine/VfxOutputWindow.h"
#include "vfx/studio/VfxAudioPopup.h"

using studiotest::FrameTap;
using studiotest::levelVisual;
using studiotest::WorkbenchRig;

namespace
{
/** Reads the centre of an output window's frames; the callback stays with the view (see
    FrameTap). */
struct OutputTap
{
    // Written while frames are drawn and read by the waiting test, so centre and count are touched
    // only under the mutex.
    struct Frames
    {
        std::mutex mutex;
        GlPixel centre;
        int count = 0;
    };

    explicit OutputTap (vfx::VfxOutputView& view)
    {
        // The lambda holds its own share of the frames and not the tap itself, so a frame drawn
        // after the tap has gone still writes to living memory.
        view.onFrameDrawn = [shared = frames] (int w, int h)
        {
            // The pixels are read here because the frame is available during the callback. The
            // lock comes after the slow read and covers just the two stores.
            const auto pixels = GlHost::readPixels (w, h);
            const std::scoped_lock sl (shared->mutex);
            shared->centre = GlPixel::at (pixels, w, w / 2, h / 2);
            ++shared->count;
        };
    }

    bool shows (int r, int g, int b)
    {
        // Before the first frame the centre holds no drawn colour, so the count is tested as well.
        // Waiting for a colour, and not for a number of frames, tolerates frames that still show
        // the earlier program.
        return pumpMessagesUntil ([&] {
            const std::scoped_lock sl (frames->mutex);
            return frames->count > 0 && frames->centre.near (r, g, b, 255, 3);
        }, 30000);
    }

    std::shared_ptr<Frames> frames = std::make_shared<Frames>();
};

/** The studio painted with its preview's GL picture laid into the preview's place. */
juce::Image studioPicture (vfx::VfxStudioComponent& studio, FrameTap& frames)
{
    auto image = paintToImage (studio);
    const auto gl = frames.image();
    juce::Graphics g (image);
    // getBounds is relative to the preview's parent, so the picture lands in the right place as
    // long as the preview sits directly in the studio. The GL image is scaled to those bounds.
    g.drawImage (gl, studio.getPreview().getBounds().toFloat());
    return image;
}
} // namespace

TEST (GlStudio, AnEditReachesThePreviewAndAnOutputPlayingTheVisual)
{
    // Supplies one display of 64 by 36, so that index 0 exists whatever screens the machine has.
    // The provider is global: the inner block destroys the rig first, then the provider is reset
    // for the tests that follow.
    vfx::OutputDisplays::provider = [] { return std::vector<vfx::OutputDisplays::Display> { { { 0, 0, 64, 36 }, true } }; };
    {
        WorkbenchRig rig ({ { "a", "Alpha", {} } }, true, R"({"outputs":[{"id":"out","enabled":true,"displayIndex":0}]})");
        auto& outputs = *rig.engine->outputManager;
        vfx::VisualScene scene;
        scene.id = "live:out";
        scene.layers.emplace_back();
        scene.layers[0].id = "layer";
        scene.layers[0].instance.scriptId = "a";
        // The override makes the output play visual "a" with no scene having to be stored. The
        // windows must exist before the scenes are pushed to them, hence the order of the next two
        // calls.
        outputs.sceneOverrides["out"] = scene;
        outputs.refreshWindows();
        outputs.pushScenes();
        ASSERT_EQ (outputs.windows.count ("out"), 1u);
        ASSERT_NE (outputs.windows.at ("out")->view, nullptr);
        OutputTap output (*outputs.windows.at ("out")->view);

        auto& studio = rig.open (900, 560);
        FrameTap preview (studio.getPreview());
        rig.show();
        // Red carries the level and blue the literal 0.25: a level of one half gives 128, and 0.25
        // * 255 rounds to 64. Green is the literal 0.0, which the next edit raises to 1.0.
        EXPECT_TRUE (preview.shows (128, 0, 64));
        EXPECT_TRUE (output.shows (128, 0, 64));

        // A compiled edit: both follow the new text.
        studio.handleCompile (levelVisual().replace ("vec4(level, 0.0,", "vec4(level, 1.0,"));
        EXPECT_TRUE (preview.shows (128, 255, 64));
        EXPECT_TRUE (output.shows (128, 255, 64));

        // A parameter slider: new values, no new program.
        const int compiles = studio.getPreview().compiles;
        const auto source = studio.getPreview().getShaderSource();
        // Only red changes, from 128 to 255. The unchanged compile count and source below show
        // that the value went in as a uniform.
        studio.getInspector().applyValues (juce::JSON::parse ("{\"level\": 1.0}"));
        EXPECT_TRUE (preview.shows (255, 255, 64));
        EXPECT_TRUE (output.shows (255, 255, 64));
        EXPECT_EQ (studio.getPreview().compiles, compiles);
        EXPECT_EQ (studio.getPreview().getShaderSource(), source);

        // A literal slider: the literal is written into the source, which recompiles.
        studio.getInspector().onConstantsChanged ({ 1.0, 0.0, 1.0 });
        // The three numbers replace the literals in source order, so blue falls from 0.25 to 0,
        // while red keeps the slider's level of 1.
        EXPECT_TRUE (preview.shows (255, 255, 0));
        EXPECT_TRUE (output.shows (255, 255, 0));
        EXPECT_GT (studio.getPreview().compiles, compiles);

        // Closing the studio hands the outputs back to the stored visual.
        rig.studio.reset();
        // None of the edits were saved, so the output returns to the colours it had at the start,
        // the slider's level included.
        EXPECT_TRUE (output.shows (128, 0, 64));
    }
    vfx::OutputDisplays::provider = nullptr;
}

TEST (GlStudio, DiagnosticsBelowAnAudioBlockPointAtTheUsersLines)
{
    WorkbenchRig rig ({ { "a", "Alpha", {} } }, true);
    auto& studio = rig.open (900, 560);
    FrameTap preview (studio.getPreview());
    rig.show();
    EXPECT_TRUE (preview.shows (128, 0, 64));

    // Literal 1 (0.25 on line 3) follows audio; line 4 breaks.
    studio.getInspector().onAudioChanged ({ [] {
        vfx::VfxParameterInspector::AudioRequest r;
        // With this flag the request refers to a literal by its index and not to an input by its
        // name.
        r.isConstant = true;
        r.constantIndex = 1;
        return r;
    }() });
    studio.handleCompile (levelVisual().replace ("}\n", "  nonsense;\n}\n"));
    // As the studio's timer does: the outcome reaches the editor once the compile has ended,
    // which may be between one push and the next.
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        studio.pushDiagnosticsToEditor();
        return studio.getEditor().getStatus() == vfx::VfxShaderEditor::Status::CompileError;
    }, 30000));
    const auto diagnostics = studio.getPreview().getDiagnostics();
    ASSERT_FALSE (diagnostics.empty());
    EXPECT_EQ (diagnostics[0].line, 4);
}

TEST (GlStudio, Screenshots)
{
    // One float and one colour input, so the inspector builds a row with an audio button and a row
    // with a colour button for the call-out pictures.
    const auto colours = juce::String (R"(/*{ "INPUTS": [ { "NAME": "speed", "TYPE": "float", "MIN": 0, "MAX": 4, "DEFAULT": 1, "LABEL": "Tempo" },
                 { "NAME": "tint", "TYPE": "color", "DEFAULT": [0.2, 0.4, 0.8, 1.0] } ] }*/
void main() {
    float wave = 0.5 + 0.5 * sin(gl_FragCoord.x * 0.05 + TIME * speed);
    gl_FragColor = vec4(tint.rgb * wave, 1.0);
}
)");
    WorkbenchRig rig ({ { "c", "Farbwelle", colours } });
    auto& studio = rig.open (1280, 800);
    FrameTap preview (studio.getPreview());
    rig.show();
    // The studio opens on a factory visual although "c" was supplied; "c" is selected by its id
    // near the end.
    ASSERT_TRUE (rig.stored (studio.getCurrentId()).name.containsIgnoreCase ("plasma"));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return studio.getPreview().shaderOk.load(); }, 30000));
    // The status shown in the studio is refreshed by its timer, so one tick is run by hand before
    // the picture is taken.
    studio.timerCallback();
    writeScreenshot (studioPicture (studio, preview), "studio-workbench-plasma");
    const auto withCallout = [&] (const juce::String& name)
    {
        auto* box = callouts::waitFor<juce::CallOutBox>();
        ASSERT_NE (box, nullptr);
        pumpMessages (100);
        auto picture = studioPicture (studio, preview);
        {
            juce::Graphics g (picture);
            // The call-out is not part of the studio's own painting, so it is painted separately
            // and placed by the difference of the screen positions: a box at x 700 over a studio
            // at x 100 is drawn at 600.
            g.drawImageAt (paintToImage (*box), box->getScreenX() - studio.getScreenX(), box->getScreenY() - studio.getScreenY());
        }
        writeScreenshot (picture, name);
        box->dismiss();
        // Dismissing takes effect later. Without this wait the next search for a call-out could
        // find the old box.
        ASSERT_TRUE (callouts::allGone());
    };

    // Parameter tab: the first literal made audio-reactive through its call-out.
    auto& inspector = studio.getInspector();
    ASSERT_FALSE (inspector.constRows().empty());
    ASSERT_NE (inspector.constRows()[0]->audioButton, nullptr);
    // triggerClick posts the click instead of running it, so the popup exists only once waitFor
    // has pumped the messages.
    inspector.constRows()[0]->audioButton->triggerClick();
    auto* popup = callouts::waitFor<vfx::VfxAudioPopup>();
    ASSERT_NE (popup, nullptr);
    // The synchronous notification runs the whole chain before returning, which is why the
    // generated uniform for literal 0 can be checked on the next line.
    popup->toggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (studio.previewSource().contains ("uniform float _ka0;"));
    withCallout ("studio-callout-audio");
    writeScreenshot (studioPicture (studio, preview), "studio-parameters-literals-aud");

    // Audio-Mapping tab with one mapping.
    studio.getTabs().setCurrentTabIndex (1);
    studio.getMappingPanel().addMapping();
    writeScreenshot (studioPicture (studio, preview), "studio-audio-mapping");
    // Removed again so that the mapping does not appear in the later pictures.
    studio.getMappingPanel().removeRow (0);

    // A compile error with the find bar open.
    const auto broken = studio.getEditor().getSource().replace ("gl_FragColor =", "nonsense = 1.0;\n    gl_FragColor =");
    studio.getEditor().setSource (broken);
    studio.handleCompile (broken);
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        studio.pushDiagnosticsToEditor();
        return ! studio.getPreview().getDiagnostics().empty();
    }, 30000));
    studio.getEditor().getFindToggle().triggerClick();
    // The click on the find toggle is posted too, so the bar needs this moment to open before its
    // field is filled.
    pumpMessages (50);
    studio.getEditor().getSearchField().setText ("vec");
    studio.getEditor().doFindNext();
    studio.timerCallback();
    writeScreenshot (studioPicture (studio, preview), "studio-errors-find");

    // The two call-outs of the parameter rows.
    const int compiled = studio.getPreview().compiles;
    studio.selectById ("c");
    studio.getTabs().setCurrentTabIndex (0);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return studio.getPreview().compiles > compiled; }, 30000));
    studio.pushDiagnosticsToEditor();
    auto& rows = inspector.rows();
    ASSERT_EQ (rows.size(), 2u);
    ASSERT_NE (rows[0]->audioButton, nullptr);
    ASSERT_NE (rows[1]->colourButton, nullptr);
    rows[1]->colourButton->triggerClick();
    withCallout ("studio-callout-colour");
}

// Walks one studio through a chain of compiles in which each step starts from the state the last
// one left. That is the point of the repeated texts: the same error or the same good source must
// give its result again and not leave the editor stuck at compiling.
TEST (GlStudio, StatusAndFooterFollowEveryCompile)
{
    WorkbenchRig rig ({ { "a", "Alpha", {} } }, true);
    auto& studio = rig.open (1000, 640);
    FrameTap preview (studio.getPreview());
    rig.show();
    ASSERT_TRUE (preview.shows (128, 0, 64));
    auto& editor = studio.getEditor();
    using Status = vfx::VfxShaderEditor::Status;

    const auto footerSays = [&] (const char* text) {
        // The footer is written on the timer's tick, so without this call the label could still
        // show the step before.
        studio.timerCallback();
        return studio.getStatusLabel().getText().contains (text);
    };
    // Each step asks as the user does (Compile, or an edit that the editor compiles), then
    // lets the studio tick until the editor leaves "compiling".
    const auto compile = [&] (const juce::String& text, bool byEdit) {
        // Replacing the document's content acts like typing and leaves it to the editor to start
        // the compile. The other branch asks for it explicitly.
        if (byEdit)
            editor.getCodeEditor().getDocument().replaceAllContent (text);
        else
        {
            editor.setSource (text);
            editor.requestCompile();
        }
        const bool settled = pumpMessagesUntil ([&] {
            studio.timerCallback();
            // After an edit the status is Unsaved until the editor starts compiling, so stopping
            // at the first status other than Compiling would end the wait too early.
            return editor.getStatus() != Status::Compiling && editor.getStatus() != Status::Unsaved;
        }, 30000);
        // A wait that runs out is returned as Compiling. No step expects that status, so it fails
        // the comparison.
        return settled ? editor.getStatus() : Status::Compiling;
    };

    const auto broken = levelVisual().replace ("    gl_FragColor", "    float x = ;\n    gl_FragColor");
    struct Step
    {
        const char* what;
        juce::String text;
        bool byEdit;
        Status status;
        const char* footer;
    };
    const Step steps[] = {
        { "syntax error", broken, false, Status::CompileError, "Shader-Fehler" },
        { "Compile again, same text", broken, false, Status::CompileError, "Shader-Fehler" },
        { "an edit with the same error", broken + "\n", true, Status::CompileError, "Shader-Fehler" },
        { "mended", levelVisual(), false, Status::Compiled, "Shader OK" },
        { "Compile again, mended", levelVisual(), false, Status::Compiled, "Shader OK" },
        { "a header the ISF parser refuses", "/*{ \"INPUTS\": [ }*/\n" + levelVisual().fromFirstOccurrenceOf ("*/\n", false, false), false,
          Status::CompileError, "Shader-Fehler" },
        { "mended again", levelVisual(), true, Status::Compiled, "Shader OK" },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        EXPECT_EQ (compile (step.text, step.byEdit), step.status);
        EXPECT_TRUE (footerSays (step.footer)) << studio.getStatusLabel().getText();
        if (step.status == Status::CompileError && ! juce::String (step.what).contains ("ISF"))
        {
            const auto diagnostics = studio.getPreview().getDiagnostics();
            ASSERT_FALSE (diagnostics.empty());
            EXPECT_EQ (diagnostics[0].line, 3);
            // Compiler logs commonly begin with a position such as "0:3". It must be gone from the
            // message, since the line is reported in its own field.
            EXPECT_FALSE (diagnostics[0].message.startsWith ("0:")) << diagnostics[0].message;
            if (! step.byEdit)
                writeScreenshot (studioPicture (studio, preview), "studio-compile-error-row");
        }
    }
}
