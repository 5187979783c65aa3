#include "app/CommandLine.h"
#include "app/FirstRunWizard.h"
#include "app/MainComponent.h"
#include "app/MainWindow.h"
#include "app/StartUp.h"
#include "look/Localization.h"
#include "look/SettingsFile.h"
#include "look/WindowPlacement.h"
#include "tests/app/MainRig.h"
#include "tests/support/ClickButton.h"
#include "tests/support/Modals.h"
#include "tests/support/RunTool.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef KeyPress

namespace
{
// The window as the application builds it, in a temporary home, with the quit request
// routed to the main component's shutdown as the application object does.
struct Rig
{
    explicit Rig (juce::StringArray args = {}, bool seedFirstRunComplete = false, const juce::String& windowState = {})
    {
        CommandLine::setCurrent (CommandLine (args));
        const auto capture = CommandLine::current ().isCaptureRun ();
        properties.setStorageParameters (startup::settingsOptions ());
        if (seedFirstRunComplete)
            properties.getUserSettings ()->setValue ("firstRunComplete", true);
        if (windowState.isNotEmpty ())
            properties.getUserSettings ()->setValue ("windowState", windowState);
        settingsfile::saveIfNeeded (*properties.getUserSettings ());

        window = std::make_unique<KavroApplication::MainWindow> ("Kavro Pro", properties, ! capture);
        window->onQuitRequested = [this] {
            ++quitRequests;
            main ()->beginShutdown ([this] { ++quits; });
        };
    }

    ~Rig ()
    {
        window.reset ();
        properties.closeFiles ();
        CommandLine::setCurrent ({});
        i18n::Localization::get ().setLanguage (i18n::Lang::de);
    }

    MainComponent* main () { return dynamic_cast<MainComponent*> (window->getContentComponent ()); }

    juce::DialogWindow* wizardDialog ()
    {
        for (int i = juce::Desktop::getInstance ().getNumComponents (); --i >= 0;)
            if (auto* d = dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance ().getComponent (i)))
                if (dynamic_cast<FirstRunWizard*> (d->getContentComponent ()) != nullptr)
                    return d;
        return nullptr;
    }

    // The child that covers the whole main component (no panel does): the overlay while dimmed.
    juce::Component* dimOverlay ()
    {
        for (auto* c : main ()->getChildren ())
            if (dynamic_cast<juce::TooltipWindow*> (c) == nullptr && c != main ()->getShutdownOverlay () && c->getBounds () == main ()->getLocalBounds ())
                return c;
        return nullptr;
    }

    juce::PropertiesFile& settings () { return *properties.getUserSettings (); }

    TempHome home;
    QuietUpdateCheck updateCheck;
    juce::ApplicationProperties properties;
    std::unique_ptr<KavroApplication::MainWindow> window;
    int quitRequests = 0, quits = 0;
};
} // namespace

namespace
{
juce::Rectangle<int> screenArea () { return juce::Desktop::getInstance ().getDisplays ().getPrimaryDisplay ()->userArea; }
} // namespace

TEST (MainWindow, HasTheDrawnTitleBarLimitsAndMainComponent)
{
    Rig rig ({}, true);
    auto& w = *rig.window;
    EXPECT_FALSE (w.isUsingNativeTitleBar ());
    EXPECT_EQ (w.getTitleBarHeight (), 30);
    ASSERT_NE (rig.main (), nullptr);
    // 1440 by 900 inside the frame, where the screen has room for it.
    const auto frame = w.getBounds ().getWidth () - rig.main ()->getWidth ();
    const auto fresh = windowplacement::fittedInto ({1440 + frame, 900 + frame / 2 + 30}, screenArea ());
    EXPECT_EQ (w.getBounds ().getWidth (), fresh.getWidth ());
    EXPECT_EQ (rig.main ()->getBounds ().getHeight (), fresh.getHeight () - frame / 2 - 30);
    EXPECT_TRUE (screenArea ().contains (w.getBounds ()));
    EXPECT_TRUE (w.isVisible ());

    w.setBoundsConstrained ({w.getX (), w.getY (), 900, 500});
    EXPECT_GE (w.getWidth (), 1280);
    EXPECT_GE (w.getHeight (), 800);
    runPostedMessages ();
    EXPECT_EQ (rig.wizardDialog (), nullptr) << "setup was completed";

    // Pressing the close button twice starts the shutdown once.
    w.closeButtonPressed ();
    w.closeButtonPressed ();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.quits > 0; }));
    runPostedMessages ();
    EXPECT_EQ (rig.quitRequests, 2);
    EXPECT_EQ (rig.quits, 1);
}

TEST (MainWindow, StoredPlaceIsRestoredOrTheWindowCentred)
{
    {
        Rig rig ({}, true, "40 30 1290 810");
        EXPECT_EQ (rig.window->getBounds (), windowplacement::fittedInto ({40, 30, 1290, 810}, screenArea ()));
        rig.window->setBounds (50, 20, 1300, 820);
        rig.window.reset ();
        EXPECT_TRUE (rig.settings ().getValue ("windowState").startsWith ("50 20 1300 820"));
    }
    // No stored place, or one whose numbers are no plain integers (40 after wrapping to 32 bits).
    for (const auto* stored : { "", "4294967336 30 1290 810", "40 30 1290 810 frame 2147483647 0 0 0" })
    {
        Rig rig ({}, true, stored);
        const auto screen = juce::Desktop::getInstance ().getDisplays ().getPrimaryDisplay ()->userArea;
        EXPECT_NEAR (rig.window->getBounds ().getCentreX (), screen.getCentreX (), 1) << stored;
    }
}

// A screen smaller than the window's size and minimum (1366 by 768, 1280 by 720): the window
// shrinks into its user area, whatever place it came from. The real program on such
// screens: KavroBinary.TheWindowOpensInsideASmallScreen.
TEST (MainWindow, APlaceOrSizeBeyondTheScreenIsFittedIntoIt)
{
    using W = KavroApplication::MainWindow;
    struct Case
    {
        const char* name;
        juce::Rectangle<int> area, window, fitted;
    };
    const Case cases[] = {
        {"fresh, centred on 1366x768", {0, 0, 1366, 768}, {-38, -82, 1442, 932}, {0, 0, 1366, 768}},
        {"fresh, centred on 1280x720", {0, 0, 1280, 720}, {-81, -106, 1442, 932}, {0, 0, 1280, 720}},
        {"stored 1920x1050 on 1366x768", {0, 0, 1366, 768}, {0, 0, 1920, 1050}, {0, 0, 1366, 768}},
        {"stored off the right edge", {0, 0, 1366, 768}, {1000, 500, 1300, 720}, {66, 48, 1300, 720}},
        {"second screen with a panel at its top", {1920, 28, 1280, 692}, {1800, 0, 1300, 820}, {1920, 28, 1280, 692}},
        {"already inside", {0, 0, 1920, 1080}, {100, 80, 1300, 820}, {100, 80, 1300, 820}},
        {"no display known", {}, {-38, -82, 1442, 932}, {-38, -82, 1442, 932}},
    };
    for (const auto& c : cases)
        EXPECT_EQ (windowplacement::fittedInto (c.window, c.area), c.fitted) << c.name;

    EXPECT_EQ (W::minimumSizeWithin ({0, 0, 1920, 1080}), juce::Rectangle<int> (1280, 800));
    EXPECT_EQ (W::minimumSizeWithin ({0, 0, 1366, 768}), juce::Rectangle<int> (1280, 768));
    EXPECT_EQ (W::minimumSizeWithin ({0, 0, 1280, 720}), juce::Rectangle<int> (1280, 720));

    // The window itself, from a place stored on a larger screen.
    Rig rig ({}, true, "-200 -100 4000 3000");
    EXPECT_EQ (rig.window->getBounds (), screenArea ());
    rig.window->setBoundsConstrained ({0, 0, 200, 100});
    EXPECT_EQ (rig.window->getWidth (), std::min (1280, screenArea ().getWidth ()));
    EXPECT_EQ (rig.window->getHeight (), std::min (800, screenArea ().getHeight ()));
}

TEST (MainWindow, CaptureRunsLeaveTheStoredPlaceAlone)
{
    Rig rig ({"--snapshot=/tmp/never-written.png"}, true, "40 30 1290 810");
    EXPECT_NE (rig.window->getBounds ().getPosition (), juce::Point<int> (40, 30));
    rig.window->setBounds (60, 60, 1300, 820);
    rig.window.reset ();
    EXPECT_TRUE (rig.settings ().getValue ("windowState").startsWith ("40 30 1290 810"));
}

TEST (MainWindow, FirstStartDimsTheWindowAndEscapeInTheWizardQuits)
{
    Rig rig;
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.wizardDialog () != nullptr; }));
    auto* dialog = rig.wizardDialog ();
    EXPECT_TRUE (dialog->isAlwaysOnTop ());
    EXPECT_TRUE (dialog->isVisible ());
    EXPECT_EQ (dialog->getContentComponent ()->getBounds ().getWidth (), 500);
    EXPECT_NEAR (dialog->getBounds ().getCentreX (), rig.window->getBounds ().getCentreX (), 1);
    auto* overlay = rig.dimOverlay ();
    ASSERT_NE (overlay, nullptr);
    EXPECT_EQ (overlay->getBounds (), rig.main ()->getLocalBounds ());
    bool clicks = false, childClicks = true;
    overlay->getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_TRUE (clicks);

    // Modal, and the window manager is told the dialog belongs to the main window and is its
    // modal dialog: no click on the main window can bury it.
    EXPECT_TRUE (dialog->isCurrentlyModal ());
    EXPECT_TRUE (rig.main ()->isCurrentlyBlockedByAnotherModalComponent ());
    {
        auto* display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr);
        ::Window owner = 0;
        const auto dialogWindow = (::Window) (juce::pointer_sized_uint) dialog->getPeer ()->getNativeHandle ();
        EXPECT_NE (XGetTransientForHint (display, dialogWindow, &owner), 0);
        EXPECT_EQ (owner, (::Window) (juce::pointer_sized_uint) rig.window->getPeer ()->getNativeHandle ());
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        ASSERT_EQ (XGetWindowProperty (display, dialogWindow, XInternAtom (display, "_NET_WM_STATE", False), 0, 16, False, XA_ATOM, &type,
                                       &format, &items, &after, &data),
                   Success);
        bool modal = false;
        for (unsigned long i = 0; i < items; ++i)
            modal = modal || ((Atom*) data)[i] == XInternAtom (display, "_NET_WM_STATE_MODAL", False);
        EXPECT_TRUE (modal);
        if (data != nullptr)
            XFree (data);
        XCloseDisplay (display);
    }

    // Escape, as the dialog's key handling gets it.
    auto& asComponent = static_cast<juce::Component&> (*dialog);
    asComponent.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    asComponent.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.quits > 0; }));
    EXPECT_EQ (rig.quitRequests, 1);
    EXPECT_EQ (rig.wizardDialog (), nullptr);
    EXPECT_EQ (rig.dimOverlay (), nullptr);
    EXPECT_FALSE (rig.settings ().getBoolValue ("firstRunComplete", false));
}

// A question left open (as the one after an import whether to make the stems) must not keep a
// DJ from quitting: a click on the window's close button answers it as cancelled, and then
// the quit begins. The click comes through the X server, as a user's does.
TEST (MainWindow, TheCloseButtonQuitsWhileAQuestionIsOpen)
{
    Rig rig ({}, true);
    runPostedMessages ();
    juce::StringArray order;
    rig.window->onQuitRequested = [&] {
        order.add ("quit");
        rig.main ()->beginShutdown ([&] { ++rig.quits; });
    };
    juce::AlertWindow::showAsync (juce::MessageBoxOptions ()
                                      .withTitle ("Stems generieren?")
                                      .withMessage ("Jetzt auch Stems generieren?")
                                      .withButton ("Ja")
                                      .withButton ("Nein"),
                                  [&] (int answer) { order.add ("answer " + juce::String (answer)); });
    auto* question = modals::waitFor<juce::AlertWindow> ();
    ASSERT_NE (question, nullptr);
    ASSERT_TRUE (rig.window->getCloseButton ()->isCurrentlyBlockedByAnotherModalComponent ());
    pumpMessages (100); // both windows mapped

    const auto at = rig.window->getCloseButton ()->getScreenBounds ().getCentre ();
    ASSERT_EQ (runTool ({ "xdotool", "mousemove", "--sync", juce::String (at.x), juce::String (at.y), "click", "1" }).exitCode, 0);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.quits > 0; }, 20000)) << order.joinIntoString (", ");
    EXPECT_EQ (order, juce::StringArray ({ "answer 0", "quit" }));
    EXPECT_EQ (juce::ModalComponentManager::getInstance ()->getNumModalComponents (), 0);
}

// Closing takes thousands of views out of the window. Each one taken out of a showing window
// makes the framework ask the window system whether the window is minimised, a round trip,
// and then tell the parent that its children changed: the views go from a hidden window.
TEST (MainWindow, TheViewsGoFromAHiddenWindowAtTheEnd)
{
    struct Counter : juce::ComponentListener
    {
        int changes = 0;
        void componentChildrenChanged (juce::Component&) override { ++changes; }
        void componentBeingDeleted (juce::Component& c) override { c.removeComponentListener (this); }
    } counter;
    Rig rig ({}, true);
    runPostedMessages ();
    ASSERT_TRUE (rig.main ()->isShowing ());
    rig.main ()->beginShutdown ([&] { ++rig.quits; });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.quits > 0; }, 20000));

    int views = 0;
    std::function<void (juce::Component&)> listen = [&] (juce::Component& c) {
        ++views;
        c.addComponentListener (&counter);
        for (auto* child : c.getChildren ())
            listen (*child);
    };
    listen (*rig.main ());
    EXPECT_GT (views, 500);
    rig.window.reset ();
    // A text field that loses the focus as the window goes may still drop its caret (one
    // change); from a showing window the views went with 291 of them.
    EXPECT_LE (counter.changes, 2);
}

// The message about a settings file set aside at start is shown in front of every window,
// before a first-run wizard, which follows once it is read; without a wizard due it is shown
// all the same.
TEST (MainWindow, TheStartMessageComesInFrontAndBeforeTheWizard)
{
    for (const bool firstStart : { true, false })
    {
        SCOPED_TRACE (firstStart ? "first start" : "setup completed");
        Rig rig ({}, ! firstStart);
        rig.window->tellAtStart (juce::String::fromUTF8 ("Die Einstellungsdatei war zu gro\xc3\x9f und wurde aufbewahrt."));
        auto* alert = modals::waitFor<juce::AlertWindow> ();
        ASSERT_NE (alert, nullptr);
        EXPECT_TRUE (alert->isVisible ());
        pumpMessages (100); // nothing else comes up meanwhile
        EXPECT_EQ (rig.wizardDialog (), nullptr);
        auto& desktop = juce::Desktop::getInstance ();
        EXPECT_EQ (desktop.getComponent (desktop.getNumComponents () - 1), alert) << "in front";
        if (firstStart)
            writeScreenshot (paintToImage (*alert), "settings-set-aside-message");

        juce::TextButton* ok = nullptr;
        for (auto* child : alert->getChildren ())
            if (auto* b = dynamic_cast<juce::TextButton*> (child))
                ok = b;
        ASSERT_NE (ok, nullptr);
        ASSERT_TRUE (viewtest::click (*ok));
        EXPECT_EQ (pumpMessagesUntil ([&] { return rig.wizardDialog () != nullptr; }, firstStart ? 10000 : 300), firstStart);
        EXPECT_EQ (juce::ModalComponentManager::getInstance ()->getNumModalComponents (), firstStart ? 1 : 0) << "the message is gone; only the wizard is modal";
    }
}

TEST (MainWindow, FinishingTheWizardStoresLanguageAndSetupAtOnce)
{
    Rig rig;
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.wizardDialog () != nullptr; }));
    auto* wizard = dynamic_cast<FirstRunWizard*> (rig.wizardDialog ()->getContentComponent ());
    juce::ComboBox* language = nullptr;
    juce::ToggleButton* portable = nullptr;
    juce::TextButton* finish = nullptr;
    for (auto* c : wizard->getChildren ())
    {
        if (auto* box = dynamic_cast<juce::ComboBox*> (c))
            language = box;
        if (auto* t = dynamic_cast<juce::ToggleButton*> (c); t != nullptr && t->getButtonText () == "Use portable")
            portable = t;
        if (auto* b = dynamic_cast<juce::TextButton*> (c))
            finish = b;
    }
    ASSERT_TRUE (language && portable && finish);
    language->setText ("Deutsch", juce::sendNotificationSync);
    // The new language rebuilds the panels behind the wizard; the dimming stays over them.
    auto* overlay = rig.dimOverlay ();
    ASSERT_NE (overlay, nullptr);
    const auto& children = rig.main ()->getChildren ();
    for (int i = children.indexOf (overlay) + 1; i < children.size (); ++i)
        EXPECT_NE (dynamic_cast<juce::TooltipWindow*> (children[i]), nullptr) << "a panel above the dimming";
    clickAndWait (*portable);
    clickAndWait (*finish);

    // On disk at once, not after the delayed save.
    juce::PropertiesFile onDisk (startup::settingsOptions ());
    EXPECT_EQ (onDisk.getValue ("language"), "de");
    EXPECT_TRUE (onDisk.getBoolValue ("firstRunComplete", false));
    EXPECT_EQ (i18n::Localization::get ().current, i18n::Lang::de);

    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.wizardDialog () == nullptr; }));
    EXPECT_EQ (rig.dimOverlay (), nullptr);
    EXPECT_EQ (rig.quitRequests, 0);
    EXPECT_FALSE (appinstall::isInstalled ());
}

TEST (MainWindow, CaptureRunsShowNoWizard)
{
    for (const char* arg : {"--snapshot=/tmp/x.png", "--snapshot-set=/tmp/x.png"})
    {
        Rig rig ({arg});
        runPostedMessages ();
        EXPECT_EQ (rig.wizardDialog (), nullptr) << arg;
    }
}
