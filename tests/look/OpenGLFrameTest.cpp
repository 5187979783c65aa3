#include "look/FrameTimer.h"
#include "look/OpenGLFrame.h"

#include "tests/support/ScreenGrab.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>

// The tiles cover every pixel of the clip, overlap nowhere and add at most the part of a tile
// at the clip's edges.
TEST (OpenGLFrame, ClipCoverHoldsEveryPixelOfTheClipAndLittleMore)
{
    struct Case
    {
        const char* name;
        std::vector<juce::Rectangle<int>> clip;
    };
    const Case cases[] {
        { "one box", { { 3, 5, 40, 17 } } },
        { "the whole picture", { { 0, 0, 300, 200 } } },
        { "meters and a play head", { { 20, 30, 6, 120 }, { 30, 30, 6, 120 }, { 150, 0, 2, 200 }, { 200, 180, 90, 12 } } },
        { "one pixel", { { 299, 199, 1, 1 } } },
    };
    constexpr int tile = 16;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Image picture (juce::Image::RGB, 300, 200, true);
        juce::Graphics g (picture);
        juce::RectangleList<int> clip;
        for (auto& r : c.clip)
            clip.add (r);
        g.reduceClipRegion (clip);

        const auto cover = openglframe::clipCover (g, tile);
        juce::Image marks (juce::Image::SingleChannel, 300, 200, true);
        for (const auto& r : cover)
            for (int y = r.getY(); y < r.getBottom(); ++y)
                for (int x = r.getX(); x < r.getRight(); ++x)
                {
                    EXPECT_EQ (marks.getPixelAt (x, y).getAlpha(), 0) << "covered twice at " << x << ", " << y;
                    marks.setPixelAt (x, y, juce::Colours::white);
                }
        // Tiles are counted from the clip's top left.
        const auto bounds = clip.getBounds();
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x)
            {
                const bool inCover = marks.getPixelAt (x, y).getAlpha() != 0;
                if (clip.containsPoint ({ x, y }) && ! inCover)
                    ADD_FAILURE() << "not covered: " << x << ", " << y;
                const juce::Rectangle<int> tileOfPixel (bounds.getX() + (x - bounds.getX()) / tile * tile,
                                                        bounds.getY() + (y - bounds.getY()) / tile * tile, tile, tile);
                if (inCover && ! clip.intersectsRectangle (tileOfPixel))
                    ADD_FAILURE() << "covered in a tile the clip does not meet: " << x << ", " << y;
            }
    }
}

namespace
{
/** A see-through panel with round corners and a grid of cells, one of which changes colour on
    every tick of the beat. */
struct Panel : juce::Component, FrameTimer
{
    void paint (juce::Graphics& g) override
    {
        g.setColour (juce::Colour (0xff3a4250));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 14.0f);
        for (int i = 0; i < cells; ++i)
        {
            g.setColour (juce::Colour::fromHSV ((float) (shade[i] % 12) / 12.0f, 0.8f, 0.9f, 1.0f));
            g.fillRect (cell (i));
        }
    }

    juce::Rectangle<int> cell (int i) const { return { 16 + (i % 8) * 22, 16 + (i / 8) * 22, 18, 18 }; }

    void timerCallback() override
    {
        const int i = (ticks * 5) % cells;
        ++shade[i];
        repaint (cell (i));
        if (++ticks == ticksWanted)
            stopTimer();
    }

    static constexpr int cells = 40;
    int shade[cells] {};
    int ticks = 0, ticksWanted = 0;
};

struct FrameCounter : juce::OpenGLRenderer
{
    void newOpenGLContextCreated() override {}
    void renderOpenGL() override { ++frames; }
    void openGLContextClosing() override {}
    std::atomic<int> frames { 0 };
};

/** A window the OpenGL context draws: a background, two panels, and an opaque box lying over
    a corner of the first. */
struct Window : juce::Component
{
    Window()
    {
        addAndMakeVisible (left);
        addAndMakeVisible (right);
        addAndMakeVisible (box);
        left.setBounds (10, 10, 200, 140);
        right.setBounds (220, 10, 200, 140);
        box.setBounds (150, 100, 120, 80);
        for (auto* panel : { &left, &right })
            FrameTimer::setBufferedOnBeat (*panel, true);
        setBounds (0, 0, 440, 200);
        addToDesktop (0);
        setVisible (true);
        context.setRenderer (&counter);
        context.setContinuousRepainting (false);
        context.attachTo (*this);
    }

    ~Window() override { context.detach(); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff101418)); }

    /** Waits until the context has drawn and no frame followed for a while. */
    bool settle()
    {
        int last = -1;
        for (int i = 0; i < 100; ++i)
        {
            const int now = counter.frames.load();
            if (now > 0 && now == last)
                return true;
            last = now;
            pumpMessagesUntil ([] { return false; }, 200);
        }
        return false;
    }

    struct Box : juce::Component
    {
        Box() { setOpaque (true); }
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::ivory); }
    };

    Panel left, right;
    Box box;
    FrameCounter counter;
    juce::OpenGLContext context;
};
} // namespace

// Panels drawn from their pictures into the OpenGL context's picture of the window show, after
// many small changes, what they paint: the background drawn behind a change does not cover
// it, a view lying over a panel stays on top, and the round corners still show the
// background through them.
TEST (OpenGLFrame, PanelsWrittenIntoTheFrameShowWhatTheyPaint)
{
    Window w;
    ASSERT_TRUE (w.settle());
    for (auto* panel : { &w.left, &w.right })
    {
        panel->ticksWanted = 90;
        panel->startTimerHz (60);
    }
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! w.left.isTimerRunning() && ! w.right.isTimerRunning(); }, 20000));
    // The box moves: the panel below draws what it did not change itself.
    w.box.setTopLeftPosition (120, 60);
    ASSERT_TRUE (w.settle());

    const auto shown = grabScreen (w.getScreenBounds());
    ASSERT_TRUE (shown.isValid());
    for (auto* panel : { &w.left, &w.right })
        panel->setCachedComponentImage (nullptr);
    const auto painted = w.createComponentSnapshot (w.getLocalBounds(), true, 1.0f);
    writeScreenshot (shown, "opengl-frame-panels");
    // A round corner blended from a see-through picture may round a pixel otherwise.
    EXPECT_LT (countDifferingPixels (shown, painted), 12);
}
