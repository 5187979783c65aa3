// Windows placed inside the screen they are on, frame and all, on the test's X server.
#include "look/WindowPlacement.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#undef KeyPress

namespace
{
juce::Rectangle<int> screen() { return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea; }

struct TestWindow : juce::DocumentWindow
{
    explicit TestWindow (bool nativeTitleBar) : juce::DocumentWindow ("Fenster", juce::Colours::black, juce::DocumentWindow::allButtons, true)
    {
        setUsingNativeTitleBar (nativeTitleBar);
        setResizable (true, ! nativeTitleBar);
    }
    void closeButtonPressed() override {}
};
} // namespace

// A window larger than the screen shrinks into it and may be made no larger than the screen
// allows; with the desktop's title bar, room is left for the frame it will get.
TEST (WindowPlacement, AWindowTooLargeForTheScreenShrinksIntoItWithItsFrame)
{
    const auto area = screen();
    for (const bool native : { false, true })
    {
        SCOPED_TRACE (native ? "desktop's title bar" : "drawn title bar");
        TestWindow w (native);
        w.setResizeLimits (area.getWidth() + 40, area.getHeight() + 60, 10000, 10000);
        windowplacement::centre (w, area.getWidth() + 200, area.getHeight() + 100, nullptr, windowplacement::Centre::onScreen);
        const auto frame = windowplacement::frameOf (w);
        EXPECT_EQ (frame.getTopAndBottom() > 0, native);
        // Before the window manager tells its frame, the frame's corner lands where the
        // window's was asked for.
        const auto outer = w.getBounds().withSize (w.getWidth() + frame.getLeftAndRight(), w.getHeight() + frame.getTopAndBottom());
        EXPECT_TRUE (area.contains (outer)) << outer.toString() << " on " << area.toString();
        EXPECT_EQ (outer.getWidth(), area.getWidth());
        EXPECT_LE (w.getConstrainer()->getMinimumWidth(), area.getWidth() - frame.getLeftAndRight());
        EXPECT_LE (w.getConstrainer()->getMinimumHeight(), area.getHeight() - frame.getTopAndBottom());
    }
}

// A window that fits is centred on the screen or over another window and left at its size;
// one pushed off the screen's edge comes back inside.
TEST (WindowPlacement, AWindowThatFitsIsCentredAndKeptInside)
{
    const auto area = screen();
    TestWindow owner (false);
    owner.setBounds (area.getX() + 10, area.getY() + 20, 600, 400);
    owner.setVisible (true);
    TestWindow w (false);
    windowplacement::centre (w, 300, 200, &owner, windowplacement::Centre::overWindow);
    EXPECT_EQ (w.getBounds(), juce::Rectangle<int> (300, 200).withCentre (owner.getBounds().getCentre()));
    windowplacement::centre (w, 300, 200, &owner, windowplacement::Centre::onScreen);
    EXPECT_EQ (w.getBounds(), juce::Rectangle<int> (300, 200).withCentre (area.getCentre()));

    w.setBounds (area.getRight() - 100, area.getBottom() - 50, 300, 200);
    windowplacement::fitToScreen (w);
    EXPECT_EQ (w.getBounds(), juce::Rectangle<int> (area.getRight() - 300, area.getBottom() - 200, 300, 200));
}

// A window manager that takes a placed window on late may put it by its own rule (openbox: in
// the top left corner): the window goes back to its place. The test plays the window manager,
// from a connection of its own: it moves the window and marks it as taken on.
TEST (WindowPlacement, AWindowPutElsewhereAsItIsTakenOnGoesBackToItsPlace)
{
    TestWindow w (false);
    windowplacement::centre (w, 300, 200, nullptr, windowplacement::Centre::onScreen);
    const auto placed = w.getScreenPosition();
    ASSERT_NE (placed, juce::Point<int>());
    w.setVisible (true);

    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    const auto handle = (::Window) (juce::pointer_sized_uint) w.getPeer()->getNativeHandle();
    const auto shown = [&] {
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates (display, handle, DefaultRootWindow (display), 0, 0, &x, &y, &child);
        return juce::Point<int> (x, y);
    };
    XMoveWindow (display, handle, 0, 0);
    const long normalState[2] = { 1, 0 };
    const auto wmState = XInternAtom (display, "WM_STATE", False);
    XChangeProperty (display, handle, wmState, wmState, 32, PropModeReplace, (const unsigned char*) normalState, 2);
    XSync (display, False);
    ASSERT_EQ (shown(), juce::Point<int>());

    EXPECT_TRUE (pumpMessagesUntil ([&] { return shown() == placed; }, 10000)) << shown().toString() << ", placed at " << placed.toString();
    XCloseDisplay (display);
}
