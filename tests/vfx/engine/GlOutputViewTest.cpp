/*
 * Tests the output end of the engine by reading back pixels: two pictures mixed by type and
 * progress, then a view's test patterns, blackout, transitions, slices and refused targets. The
 * mixing test works on framebuffers of its own and keeps its GL calls inside a single host.run;
 * the view tests set fields of the rig's view and look at a pixel afterwards. The information
 * pattern is also painted into a software image, where its texts can be recorded. Steps within a
 * test can't be reordered freely, because a view carries its scene, a running transition and its
 * error state over to the next reading.
 */
#include "tests/support/LogCapture.h"
#include "tests/support/TextRecorder.h"
#include "tests/vfx/engine/OutputRig.h"
#include "vfx/engine/VfxRenderTargetPool.h"
#include "vfx/engine/VfxTransition.h"

#include <cmath>

using namespace juce::gl;
using vfxtest::isNear;
using vfxtest::OutputRig;

namespace
{
// Needs the context current. Filling the framebuffer leaves it bound and the viewport set to its
// size, so a caller must bind its own target again before drawing. The caller owns the result and
// has to release it while the context still exists.
std::unique_ptr<juce::OpenGLFrameBuffer> solidTarget (juce::OpenGLContext& c, int w, int h, int r, int g, int b)
{
    auto fb = vfx::makeFrameBuffer (c, w, h);
    glBindFramebuffer (GL_FRAMEBUFFER, fb->getFrameBufferID());
    glViewport (0, 0, w, h);
    glClearColor (r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
    glClear (GL_COLOR_BUFFER_BIT);
    return fb;
}

} // namespace

TEST (GlTransition, MixesTwoPicturesByTypeAndProgress)
{
    GlHost host;
    ASSERT_TRUE (host.isReady());
    const int w = 20, h = 4;
    struct Case
    {
        // A plain int, so that the table can also hold a number such as 7 that none of the named
        // types is used for.
        int type;
        float progress;
        int left[3], right[3]; // pixels 0 and 19
    };
    // Start picture (200, 40, 40), end picture (40, 40, 200). A cut keeps the start until progress
    // is exactly 1. A dip reaches its plain colour at one half, so at 0.25 half the start is left:
    // 200 gives 100 and 40 gives 20. Type 7 at 0.5 averages like a crossfade: (200 + 40) / 2 =
    // 120. Progress -1 and 2 give the pure start and end, that is, progress is held within 0 and
    // 1.
    const Case cases[] = {
        { vfx::Cut, 0.999f, { 200, 40, 40 }, { 200, 40, 40 } },
        { vfx::Cut, 1.0f, { 40, 40, 200 }, { 40, 40, 200 } },
        { vfx::DipToBlack, 0.25f, { 100, 20, 20 }, { 100, 20, 20 } },
        { vfx::DipToBlack, 0.5f, { 0, 0, 0 }, { 0, 0, 0 } },
        { vfx::DipToWhite, 0.5f, { 255, 255, 255 }, { 255, 255, 255 } },
        { vfx::Wipe, 0.3f, { 40, 40, 200 }, { 200, 40, 40 } },
        { 7, 0.5f, { 120, 40, 120 }, { 120, 40, 120 } },
        { vfx::Crossfade, -1.0f, { 200, 40, 40 }, { 200, 40, 40 } },
        { vfx::Crossfade, 2.0f, { 40, 40, 200 }, { 40, 40, 200 } },
    };
    host.run ([&] {
        vfx::VfxTransition transition (host.context);
        // A fatal assertion inside the lambda returns from the lambda alone, not from the test.
        ASSERT_TRUE (transition.initialise());
        auto a = solidTarget (host.context, w, h, 200, 40, 40);
        auto b = solidTarget (host.context, w, h, 40, 40, 200);
        auto target = vfx::makeFrameBuffer (host.context, w, h);
        for (const auto& c : cases)
        {
            SCOPED_TRACE ("type " + std::to_string (c.type) + " at " + std::to_string (c.progress));
            // render draws into whatever framebuffer is bound. The viewport has to match the
            // target too, as the wipe's edge is checked by pixel.
            glBindFramebuffer (GL_FRAMEBUFFER, target->getFrameBufferID());
            glViewport (0, 0, w, h);
            transition.render (a->getTextureID(), b->getTextureID(), c.progress, c.type);
            const auto pixels = GlHost::readPixels (w, h);
            EXPECT_TRUE (isNear (GlPixel::at (pixels, w, 0, 1), c.left[0], c.left[1], c.left[2], 2));
            EXPECT_TRUE (isNear (GlPixel::at (pixels, w, w - 1, 1), c.right[0], c.right[1], c.right[2], 2));
        }
        // The wipe's edge: the left 30 % (pixels 0..5) show the end picture.
        glBindFramebuffer (GL_FRAMEBUFFER, target->getFrameBufferID());
        // Progress 0.3 of 20 pixels is 6. The centre of pixel 5 lies at 5.5 / 20 = 0.275, before
        // the edge, and that of pixel 6 at 6.5 / 20 = 0.325, behind it.
        transition.render (a->getTextureID(), b->getTextureID(), 0.3f, vfx::Wipe);
        auto pixels = GlHost::readPixels (w, h);
        EXPECT_TRUE (isNear (GlPixel::at (pixels, w, 5, 1), 40, 40, 200));
        EXPECT_TRUE (isNear (GlPixel::at (pixels, w, 6, 1), 200, 40, 40));

        transition.render (a->getTextureID(), b->getTextureID(), 0.5f, vfx::Crossfade);
        writeScreenshot (GlHost::toImage (GlHost::readPixels (w, h), w, h).rescaled (200, 40), "vfx-output-crossfade");

        // A program the driver refuses: nothing is drawn, the target keeps what it held.
        vfx::VfxTransition broken (host.context);
        // Must be set before initialise, whose result already depends on the source.
        broken.fragmentSourceOverride = "#version 150\nthis is no shader";
        EXPECT_FALSE (broken.initialise());
        glBindFramebuffer (GL_FRAMEBUFFER, target->getFrameBufferID());
        // A grey that neither picture nor a mix of them contains. Even a faint drawing would
        // change it, hence the tolerance of 0 below.
        glClearColor (9 / 255.0f, 9 / 255.0f, 9 / 255.0f, 1);
        glClear (GL_COLOR_BUFFER_BIT);
        broken.render (a->getTextureID(), b->getTextureID(), 1.0f, vfx::Crossfade);
        pixels = GlHost::readPixels (w, h);
        EXPECT_TRUE (isNear (GlPixel::at (pixels, w, 10, 2), 9, 9, 9, 0));
        // Shutting down after a failed initialise has to work as well, and like the regular
        // shutdown it happens while the context is current.
        broken.shutdown();
        transition.shutdown();
        // The three framebuffers are destroyed at the end of the lambda, so none of them should
        // still be bound then.
        glBindFramebuffer (GL_FRAMEBUFFER, 0);
    });
}

TEST (GlOutputView, TestPatternsBlackoutAndStatistics)
{
    OutputRig rig;
    EXPECT_TRUE (isNear (rig.at (32, 18), 0, 0, 0, 0)); // no scene yet: black
    rig.view.testPattern = true;
    rig.view.testPatternKind = 1;
    EXPECT_TRUE (isNear (rig.at (32, 18), 255, 235, 235));
    rig.view.testPatternKind = 2;
    // The display index picks the tint: at index 4 the dark middle of this pattern has its green
    // raised to 26 against 5 in the other channels.
    rig.view.displayIndex = 4;
    EXPECT_TRUE (isNear (rig.at (32, 18), 5, 26, 5));
    rig.view.displayIndex = -1;
    rig.view.testPatternKind = 3;
    EXPECT_TRUE (isNear (rig.at (32, 18), 120, 120, 120)); // grey tint for negative indexes
    EXPECT_GT (rig.view.fps.load(), 0.0f);

    // The test pattern is still switched on here, so this also shows that blackout wins over it.
    rig.view.blackout = true;
    EXPECT_TRUE (isNear (rig.at (32, 18), 0, 0, 0, 0));
    // The first blackout frame has already been drawn by now. The next one must leave both numbers
    // exactly as they are, which is why they are compared without a tolerance: frames in blackout
    // do not count as measurements.
    const auto fps = rig.view.fps.load(), frameMs = rig.view.frameMs.load();
    rig.frame();
    EXPECT_EQ (rig.view.fps.load(), fps);
    EXPECT_EQ (rig.view.frameMs.load(), frameMs);
    rig.view.blackout = false;

    // Large enough for bars and frame lines to be told apart by pixel. The pattern kind is left at
    // its default, which gives the bars.
    OutputRig big (480, 270);
    big.view.testPattern = true;
    EXPECT_TRUE (isNear (big.at (45, 45), 255, 235, 235)); // the white bar, tinted
    EXPECT_TRUE (isNear (big.at (465, 45), 26, 5, 235)); // the blue one
    big.screenshot ("vfx-output-bars");
    big.view.testPatternKind = 8;
    big.view.displayIndex = 1;
    // The information pattern of the second display: the dark ground inside a frame in its
    // accent colour (a sixth round the hue circle) ...
    const auto accent = juce::Colour::fromHSV (1.0f / 6.0f, 0.6f, 1.0f, 1.0f);
    EXPECT_TRUE (isNear (big.at (45, 45), 0x10, 0x14, 0x18));
    EXPECT_TRUE (isNear (big.at (0, 135), accent.getRed(), accent.getGreen(), accent.getBlue(), 8));
    EXPECT_TRUE (isNear (big.at (479, 135), accent.getRed(), accent.getGreen(), accent.getBlue(), 8));
    big.screenshot ("vfx-output-info");
}

// Display index 1 is shown as number 2, and it also replaces the %1 of the caption. 480 x 270 is
// only text here; the layout follows the 1280 x 720 area.
TEST (OutputInfoPattern, ShowsTheDisplaysNumberAndTheOutputsSize)
{
    // ... and, as painted before it goes to the screen, the number, "AUSGANG" and the number in
    // the accent colour, and the output's size, centred one under the other.
    juce::Image image (juce::Image::ARGB, 1280, 720, true, juce::SoftwareImageType());
    viewtest::TextRecorder recorder (image);
    {
        // The block ends the Graphics object before texts and pixels are examined.
        juce::Graphics g (recorder);
        vfx::VfxOutputView::paintInfoPattern (g, 1, 480, 270, 1280, 720, "AUSGANG %1");
    }
    const auto texts = recorder.texts();
    const auto accent = juce::Colour::fromHSV (1.0f / 6.0f, 0.6f, 1.0f, 1.0f);
    struct Case
    {
        const char* text;
        float height;
        bool bold;
        juce::Colour colour;
    };
    // Font heights are shares of the area's height: 0.42 of 720 is 302.4, 0.09 is 64.8 and 0.08 is
    // 57.6.
    const Case cases[] = {
        { "2", 0.42f * 720, true, juce::Colours::white },
        { "AUSGANG 2", 0.09f * 720, true, accent },
        { "480 x 270 px", 0.08f * 720, false, juce::Colours::white.withAlpha (0.85f) },
    };
    // Starting at 0 also demands that the first text begins below the upper edge; from then on
    // each text must begin lower than the one before.
    float previousTop = 0.0f;
    for (const auto& c : cases)
    {
        const auto* t = viewtest::findText (texts, c.text);
        ASSERT_NE (t, nullptr) << c.text << " in " << viewtest::describe (texts);
        EXPECT_NEAR (t->font.getHeight(), c.height, 0.01f) << c.text;
        EXPECT_EQ (t->font.isBold(), c.bold) << c.text;
        EXPECT_EQ (t->colour, c.colour) << c.text;
        EXPECT_NEAR (t->area.getCentreX(), 640.0f, 4.0f) << c.text;
        EXPECT_GT (t->area.getY(), previousTop) << c.text;
        previousTop = t->area.getY();
    }
    EXPECT_EQ (texts.size(), 3u) << viewtest::describe (texts);
    // The first point lies in the frame at the left edge, the second on the ground inside it. Both
    // come from the same painting as the texts, since the recorder draws into the image.
    EXPECT_EQ (image.getPixelAt (2, 360), accent);
    EXPECT_EQ (image.getPixelAt (40, 40), juce::Colour (0xff101418));
}

TEST (GlOutputView, TransitionsCutFirstAndRestartMidway)
{
    const auto a = vfxtest::solidScene (250, 10, 10), b = vfxtest::solidScene (10, 250, 10), c = vfxtest::solidScene (10, 10, 250);
    // Requested before the context ever rendered a scene: a cut.
    OutputRig rig (64, 36, false);
    // The rig is not shown until the next line, so there is no old picture to start from. A real
    // wipe would still show its start in the middle.
    rig.view.beginTransition (a, vfx::Wipe, 100.0);
    rig.show();
    EXPECT_TRUE (isNear (rig.at (32, 18), 250, 10, 10));
    // A wipe of 100 s has not reached the middle: the still of the old scene shows there.
    rig.view.beginTransition (b, vfx::Wipe, 100.0);
    EXPECT_TRUE (isNear (rig.at (32, 18), 250, 10, 10));
    // A scene arriving mid-transition freezes the incoming one, plainly, and starts again.
    rig.view.beginTransition (c, vfx::Wipe, 100.0);
    EXPECT_TRUE (isNear (rig.at (32, 18), 10, 250, 10));

    // No length: a cut.
    OutputRig cut;
    cut.view.setScene (a);
    EXPECT_TRUE (isNear (cut.at (32, 18), 250, 10, 10));
    // A length of zero must not be divided by; the new scene stands at once instead of after a
    // mix.
    cut.view.beginTransition (b, vfx::Crossfade, 0.0);
    EXPECT_TRUE (isNear (cut.at (32, 18), 10, 250, 10));
}

TEST (GlOutputView, SlicesAndRenderScale)
{
    OutputRig rig;
    // Half the render size reaches the shader.
    rig.view.renderScalePct = 50;
    // The shader writes its render size into the colour: 50 % of 64 x 36 is 32 x 18, read back as
    // red 32 and green 18.
    rig.view.setScene (vfxtest::sceneWith ("gl_FragColor = vec4(RENDERSIZE.x / 255.0, RENDERSIZE.y / 255.0, 0.0, 1.0);", "size"));
    EXPECT_TRUE (isNear (rig.at (32, 18), 32, 18, 0, 1));

    // The right half of a 3840 x 1080 canvas (rendered at 10 %).
    rig.view.renderScalePct = 10;
    // Red tells the position across the canvas from 0 to 1, green the width of the rendering in
    // units of 512.
    rig.view.setScene (vfxtest::sceneWith ("gl_FragColor = vec4(gl_FragCoord.x / RENDERSIZE.x, RENDERSIZE.x / 512.0, 0.0, 1.0);", "x"));
    rig.view.canvasWidth = 3840;
    rig.view.canvasHeight = 1080;
    rig.view.sliceX = 0.5f;
    rig.view.sliceW = 0.5f;
    rig.view.useSlice = true;
    // The rendering is 384 wide and the slice covers its pixels 192 to 383, three for each of the
    // 64 output pixels. The first output pixel has its centre at 193.5 / 384, about 0.504, so red
    // is near 129; the last one comes close to 1. Green is 384 / 512 of 255, about 191.
    const auto left = rig.at (0, 18);
    EXPECT_NEAR (left.r, 129, 3);
    EXPECT_NEAR (left.g, 191, 1); // 384 wide
    EXPECT_NEAR (rig.at (63, 18).r, 253, 3);

    // A render size beyond the largest target is scaled down whole, not cut.
    rig.view.canvasWidth = 11520;
    rig.view.canvasHeight = 2160;
    rig.view.renderScalePct = 100;
    EXPECT_NEAR (rig.at (0, 18).r, 129, 3);
}

TEST (GlOutputView, FailedFramesShowRedAndLogOncePerEpisode)
{
    OutputRig rig;
    rig.view.setScene (vfxtest::solidScene (0, 200, 0));
    EXPECT_TRUE (isNear (rig.at (32, 18), 0, 200, 0));
    LogCapture log;
    // Counts captured lines that carry both the message and the size of the refused target. The
    // dash is written as its UTF-8 bytes, so the text does not depend on the encoding of the
    // source file.
    auto failures = [&log] {
        int n = 0;
        for (const auto& line : log.lines())
            n += line.contains (juce::CharPointer_UTF8 ("kein Bild \xe2\x80\x94 FBO-Anforderung fehlgeschlagen (64x36)")) ? 1 : 0;
        return n;
    };
    rig.view.refuseTargets = true;
    EXPECT_TRUE (isNear (rig.at (32, 18), 41, 5, 5, 1));
    // A second failed frame of the same episode, which must not add another line.
    rig.frame();
    EXPECT_TRUE (rig.view.hasError);
    EXPECT_EQ (failures(), 1);
    rig.view.refuseTargets = false;
    // One good frame clears the error and ends the episode; only because of it does the next
    // refusal log again.
    EXPECT_TRUE (isNear (rig.at (32, 18), 0, 200, 0));
    EXPECT_FALSE (rig.view.hasError);
    rig.view.refuseTargets = true;
    rig.frame();
    EXPECT_EQ (failures(), 2);
    rig.view.refuseTargets = false;
    rig.frame();
}
