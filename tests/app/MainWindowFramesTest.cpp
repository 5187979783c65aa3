#include "analysis/AnalysisEngine.h"
#include "app/MainComponent.h"
#include "audio/AudioEngine.h"
#include "library/LibraryService.h"
#include "look/FrameTimer.h"
#include "look/GeneralOptions.h"
#include "tests/app/MainRig.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestAudioDevice.h"
#include "tests/support/ViewRig.h"
#include "tests/support/ScreenGrab.h"
#include "tests/support/LogCapture.h"
#include "ui/mixer/StatusBar.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace
{
// Lies over the whole main component and counts its paint passes: whatever part of the
// window is drawn again meets it, with the OpenGL context or without.
struct PaintCounter : juce::Component
{
    PaintCounter() { setInterceptsMouseClicks (false, false); }
    void paint (juce::Graphics& g) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        ++paints;
        drawnArea = drawnArea.getUnion (g.getClipBounds());
    }
    std::mutex lock; // the OpenGL renderer paints on its own thread
    int paints = 0;
    juce::Rectangle<int> drawnArea;
};

struct Drawn
{
    int paints = 0, glFrames = 0;
    juce::Rectangle<int> area; // where the window was drawn, to find the view that did it
};

// The real main component in a window, two tracks loaded and paused on a device the test
// pumps, the machine's load readouts fixed.
struct IdleWindow
{
    /** With openGL, drawn through OpenGL also on a software rasteriser unless asTheProgramDoes. */
    explicit IdleWindow (bool openGL, bool asTheProgramDoes = false)
        : openGLPath (openGL && ! asTheProgramDoes),
          rig ([openGL] (juce::PropertiesFile& f) {
              f.setValue ("gpuAcceleration", openGL);
              f.setValue ("deckView", 2);
          })
    {
        auto& main = rig.main();
        main.getStatusBar()->readKernelFile = [] (const char* path, juce::String& text) {
            text = juce::String (path).contains ("stat") ? "cpu  100 0 100 1000 0 0 0 0 0 0\n" : "MemTotal: 1000 kB\nMemAvailable: 500 kB\n";
            return true;
        };
        main.addAndMakeVisible (counter);
        counter.setBounds (main.getLocalBounds());
        window.setContentNonOwned (&main, true);
        window.setVisible (true);
        device = testdevice::open (main.getAudioEngine()->deviceManager, 2, 48000.0, 512);
    }

    ~IdleWindow()
    {
        window.clearContentComponent();
        if (exposures != nullptr)
            XCloseDisplay (exposures);
    }

    /** Whether X asked the window to draw a part of itself again since the last call: another
        test's window on the shared server went from over it. Answering that is no frame of
        the program's own. */
    bool exposedMeanwhile()
    {
        if (exposures == nullptr)
        {
            exposures = XOpenDisplay (nullptr);
            if (exposures == nullptr || window.getPeer() == nullptr)
                return false;
            watchExposures ((::Window) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle());
        }
        bool exposed = false;
        XEvent event;
        while (XCheckMaskEvent (exposures, ExposureMask, &event))
            exposed = true;
        return exposed;
    }

    bool loadTwoTracks()
    {
        if (device == nullptr || ! rig.waitForLibrary())
            return false;
        auto& engine = *rig.main().getAudioEngine();
        for (int d = 0; d < 2; ++d)
            rig.main().getLibraryService()->loadIntoDeck (d, MainRig::writeWav (rig.home.get().getChildFile ("t" + juce::String (d) + ".wav"), 8.0));
        // The library analyses the imported tracks too, in the background, and shows the
        // result when it comes: on a busy machine that can be seconds after the decks.
        auto* analysis = rig.main().getLibraryService()->getAnalysisEngine();
        return pumpMessagesUntil (
            [&] {
                device->pump();
                for (int d = 0; d < 2; ++d)
                    if (engine.getDeck (d).getState() != Deck::State::Loaded || engine.getDeck (d).analysisPending.load())
                        return false;
                return analysis == nullptr || analysis->getPendingJobCount() == 0;
            },
            60000);
    }

    /** What the window draws while the message loop runs for a while and the device rests. */
    Drawn drawnWhileWaiting (int ms)
    {
        // The status bar shows the minute and looks at the clock twice a second, so a minute
        // that turned shortly before the wait may still be drawn during it.
        const auto minute = (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (1.0)).formatted ("%H:%M");
        const auto take = [this] {
            const std::lock_guard<std::mutex> guard (counter.lock);
            Drawn d { counter.paints, rig.main().getOpenGLFramesDrawn(), counter.drawnArea };
            counter.drawnArea = {};
            return d;
        };
        exposedMeanwhile();
        const auto before = take();
        pumpMessagesUntil ([] { return false; }, ms);
        const auto after = take();
        if (juce::Time::getCurrentTime().formatted ("%H:%M") != minute)
            return drawnWhileWaiting (ms); // that frame was due
        if (exposedMeanwhile() && ++exposedWaits < 20)
            return drawnWhileWaiting (ms); // X asked for it
        return { after.paints - before.paints, after.glFrames - before.glFrames, after.area };
    }

    /** Lets what the load set going finish (analysis results, covers, the library's refresh):
        first the library's queues, then until a whole second passes without a paint or an
        OpenGL frame, for at most forty seconds. A quiet second alone is not enough: on a busy
        machine the library thread can store an analysis and tell the views later than that. */
    void settle()
    {
        libraryDone();
        for (int i = 0; i < 40; ++i)
            if (const auto d = drawnWhileWaiting (1000); d.paints == 0 && d.glFrames == 0)
                return;
    }

    /** Waits until the library thread has run every job queued before, and the message thread
        has taken what they posted; twice, for the jobs the first answers queue. */
    void libraryDone()
    {
        auto& library = *rig.main().getLibraryService();
        for (int round = 0; round < 2; ++round)
        {
            auto done = std::make_shared<std::atomic<int>> (0);
            for (const bool userQueue : { true, false })
                library.enqueue ([done] { juce::MessageManager::callAsync ([done] { ++*done; }); }, userQueue);
            ASSERT_TRUE (pumpMessagesUntil ([&] { return done->load() == 2; }, 60000));
            runPostedMessages();
        }
    }

    /** The window and every window inside it (the OpenGL context draws into one of its own). */
    void watchExposures (::Window w)
    {
        XSelectInput (exposures, w, ExposureMask);
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (exposures, w, &root, &parent, &children, &count) != 0)
        {
            for (unsigned int i = 0; i < count; ++i)
                watchExposures (children[i]);
            if (children != nullptr)
                XFree (children);
        }
        XSync (exposures, False);
    }

    ::Display* exposures = nullptr;
    int exposedWaits = 0;
    OpenGLEvenInSoftware openGLPath;
    MainRig rig;
    PaintCounter counter;
    juce::DocumentWindow window { "Kavro Pro", juce::Colours::black, 0 };
    TestAudioDevice* device = nullptr;
};
} // namespace

TEST (MainWindowFrames, AnIdleWindowDrawsNoFrameWithOrWithoutOpenGLAndAPlayingDeckDraws)
{
    for (const bool openGL : { false, true })
    {
        SCOPED_TRACE (openGL ? "OpenGL" : "software");
        IdleWindow w (openGL);
        ASSERT_TRUE (w.loadTwoTracks());
        EXPECT_EQ (w.rig.main().getOpenGLContext().getTargetComponent() != nullptr, openGL);

        // The play buttons of the waiting tracks call for a while, then rest.
        viewtest::FrozenClock clock (juce::Time::getMillisecondCounterHiRes());
        w.drawnWhileWaiting (300);
        clock.set (juce::Time::getMillisecondCounterHiRes() + 60000.0);
        w.settle();

        const auto idle = w.drawnWhileWaiting (2500);
        EXPECT_EQ (idle.paints, 0) << "drawn: " << idle.area.toString();
        EXPECT_EQ (idle.glFrames, 0);

        auto& deck = w.rig.main().getAudioEngine()->getDeck (0);
        deck.togglePlay();
        ASSERT_TRUE (pumpMessagesUntil ([&] {
            w.device->pump();
            return deck.getState() == Deck::State::Playing;
        }));
        w.device->pumpBlocks (100);
        const auto playing = w.drawnWhileWaiting (500);
        EXPECT_GT (playing.paints, 0);
        EXPECT_TRUE (! openGL || playing.glFrames > 0);
        deck.togglePlay();
        w.device->pumpBlocks (50);
    }
}

// Without a GPU (Xvfb: Mesa's llvmpipe) the window is drawn by the software renderer as soon as
// the context has told what it is; the option stays as the user set it, and setting it again
// does not bring the context back.
TEST (MainWindowFrames, OnASoftwareRasteriserTheWindowIsDrawnWithoutOpenGL)
{
    LogCapture log;
    IdleWindow w (true, true);
    auto& main = w.rig.main();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return log.contains ("Renderer: nativ (OpenGL nur als Software-Rasterizer)"); }, 20000));
    EXPECT_EQ (main.getOpenGLContext().getTargetComponent(), nullptr);
    EXPECT_EQ (FrameTimer::getBeatRate(), 30);
    EXPECT_TRUE (perfopts::gpuAcceleration.load());
    EXPECT_EQ (w.rig.onDisk ("gpuAcceleration"), "1");

    main.applyGpuAcceleration();
    pumpMessagesUntil ([] { return false; }, 300);
    EXPECT_EQ (main.getOpenGLContext().getTargetComponent(), nullptr);
    EXPECT_EQ (log.count ("Renderer: OpenGL (vsync) aktiviert"), 1);
    EXPECT_EQ (log.count ("Renderer: nativ"), 1);

    ASSERT_TRUE (w.loadTwoTracks());
    auto& deck = main.getAudioEngine()->getDeck (0);
    deck.togglePlay();
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        w.device->pump();
        return deck.getState() == Deck::State::Playing;
    }));
    w.device->pumpBlocks (100);
    const auto frames = main.getOpenGLFramesDrawn();
    const auto playing = w.drawnWhileWaiting (500);
    EXPECT_GT (playing.paints, 0);
    EXPECT_EQ (main.getOpenGLFramesDrawn(), frames);
    EXPECT_EQ (FrameTimer::getBeatRate(), 30);
    deck.togglePlay();
    w.device->pumpBlocks (50);
}

// The OpenGL frames copy only what was drawn again into the window: after a deck has played,
// the screen must still show exactly what the panels paint, in every corner of the window.
TEST (MainWindowFrames, WithOpenGLTheScreenShowsWhatThePanelsPaint)
{
    IdleWindow w (true);
    ASSERT_TRUE (w.loadTwoTracks());
    w.window.setTopLeftPosition (0, 0);
    auto& main = w.rig.main();
    ASSERT_NE (main.getOpenGLContext().getTargetComponent(), nullptr);

    auto& deck = main.getAudioEngine()->getDeck (0);
    deck.togglePlay();
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        w.device->pump();
        return deck.getState() == Deck::State::Playing;
    }));
    for (int i = 0; i < 30; ++i) // a second and a half of small frames: play head, jog, meters, times
    {
        w.device->pumpBlocks (5);
        pumpMessagesUntil ([] { return false; }, 50);
    }
    deck.togglePlay();
    w.device->pumpBlocks (50);

    viewtest::FrozenClock clock (juce::Time::getMillisecondCounterHiRes());
    w.drawnWhileWaiting (300);
    clock.set (juce::Time::getMillisecondCounterHiRes() + 60000.0);
    w.settle();
    const auto shown = grabScreen (main.getScreenBounds());
    // Compared with the views painted afresh, not with the panels' kept pictures, so a picture
    // that missed a change shows as a difference.
    std::function<void (juce::Component&)> unbuffer = [&] (juce::Component& c) {
        c.setCachedComponentImage (nullptr);
        for (auto* child : c.getChildren())
            unbuffer (*child);
    };
    unbuffer (main);
    const auto painted = main.createComponentSnapshot (main.getLocalBounds(), true, 1.0f);
    ASSERT_TRUE (shown.isValid());
    // The window at the screen's top left; a screen narrower than the window shows its left part.
    ASSERT_TRUE (painted.getBounds().contains (shown.getBounds())) << shown.getBounds().toString();
    ASSERT_GE (shown.getWidth(), 1000);
    writeScreenshot (shown, "main-window-opengl");

    juce::Rectangle<int> where;
    juce::Image marked (shown.createCopy());
    const int differing = countDifferingPixels (shown, painted, 24, &marked, &where);
    if (differing > 0)
        writeScreenshot (marked, "main-window-opengl-differs");
    // A round corner drawn over a see-through picture may round a pixel's colour otherwise than
    // drawn straight onto the window; a picture that missed a change differs in far more.
    EXPECT_LT (differing, 40) << "screen and panels differ in " << where.toString().toStdString();
}
