// The real program's file dialogs on an X server of its own, in a temporary home: zenity's
// where it is installed, the program's own dialog where it is not, driven with xdotool as a
// user drives them.
#include "app/StartUp.h"
#include "look/SettingsFile.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/RunTool.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TurkicLocales.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const juce::File program (KAVRO_APP_BINARY);

// The middles of the library's two import buttons in the 1366 x 768 window, from its corner,
// as the screenshot dialogs-main-window.png shows them.
constexpr int importFilesX = 435, importFilesY = 579;
constexpr int importFolderX = 277, importFolderY = 579;

// The colour of a selected row as the screen shows it: GTK's default theme in zenity's list,
// the program's default look in its own picker.
const juce::Colour gtkSelection (0xff3584e4), ownSelection (0xff1a535a);

struct KavroBinaryDialogs : ::testing::Test
{
    TempHome home;
    juce::File out = home.get().getChildFile ("out.txt");
    juce::File music = home.get().getChildFile ("Music");
    std::unique_ptr<XServer> x;
    std::unique_ptr<WindowManager> wm;
    juce::String mainWindow;
    int programPid = 0;

    void SetUp() override
    {
        juce::PropertiesFile seeded (startup::settingsOptions());
        seeded.setValue ("firstRunComplete", true);
        seeded.setValue ("gpuAcceleration", false);
        seeded.setValue ("language", "de");
        seeded.setValue ("windowState", "0 0 1366 768");
        ASSERT_TRUE (settingsfile::write (seeded));
        ASSERT_TRUE (home.get().getChildFile (".asoundrc").replaceWithText ("pcm.!default {\n    type null\n}\n"));
        // ~/Music: two tracks, a track and a folder named in Windows-1252; ~/Sets/Album: two;
        // ~/Sets/0 Intro: none.
        for (const auto* name : { "Music/Eins.wav", "Music/Zwei.wav", "Sets/Album/Drei.wav", "Sets/Album/Vier.wav" })
        {
            home.get().getChildFile (name).getParentDirectory().createDirectory();
            ASSERT_TRUE (signals::writeFile (home.get().getChildFile (name), signals::sine (330.0, 44100.0, 22050), 44100.0));
        }
        ASSERT_TRUE (music.getChildFile ("Eins.wav").copyFileTo (music.getChildFile ("copy.wav")));
        ASSERT_EQ (::rename (music.getChildFile ("copy.wav").getFullPathName().toRawUTF8(), (music.getFullPathName().toStdString() + "/Preis 5\x80.wav").c_str()), 0);
        ASSERT_EQ (::mkdir ((music.getFullPathName().toStdString() + "/Alt 5\x80").c_str(), 0755), 0);
        ASSERT_TRUE (home.get().getChildFile ("Sets/0 Intro").createDirectory());
        // A laptop's screen, and a window manager that frames, stacks and focuses as a desktop's.
        x = std::make_unique<XServer> (home.get().getChildFile ("xvfb.log"), "1366x768");
        ASSERT_TRUE (x->display.isNotEmpty());
        wm = std::make_unique<WindowManager> (*x, home.get(), home.get().getChildFile ("openbox.log"));
        ASSERT_TRUE (wm->isRunning()) << home.get().getChildFile ("openbox.log").loadFileAsString();
    }

    juce::String log() const { return home.get().getChildFile (".config/KavroPro/kavro.log").loadFileAsString(); }

    /** What a failure needs: the end of the program's log and the windows on the screen. */
    juce::String state()
    {
        const auto text = log();
        return "--- log (end):\n" + text.substring (juce::jmax (0, text.length() - 4000)) + "\n--- windows:\n"
             + runTool ({ "env", "DISPLAY=" + x->display, "xwininfo", "-root", "-tree" }, 30000).output + "\n--- program's output:\n"
             + out.loadFileAsString().getLastCharacters (2000);
    }

    bool waitForLog (const juce::String& text, int from = 0, int timeoutMs = 60000)
    {
        return pumpMessagesUntil ([&] { return log().substring (from).contains (text); }, timeoutMs);
    }

    std::unique_ptr<Child> start (const juce::String& dialogs, const juce::StringPairArray& moreEnv = {})
    {
        auto env = moreEnv;
        env.set ("DISPLAY", x->display);
        env.set ("KAVRO_FILE_DIALOG", dialogs);
        auto app = std::make_unique<Child> (juce::StringArray { program.getFullPathName() }, env, out);
        programPid = app->pid;
        EXPECT_TRUE (waitForLog (juce::String::fromUTF8 ("LibraryService: Bibliothek geöffnet"))) << state();
        pumpMessagesUntil ([&] {
            mainWindow = firstWindow (xdotool ({ "search", "--onlyvisible", "--pid", juce::String (app->pid), "--name", "^Kavro Pro$" }));
            return mainWindow.isNotEmpty();
        }, 60000);
        EXPECT_TRUE (mainWindow.isNotEmpty()) << state();
        screenshot ("dialogs-main-window.png");
        return app;
    }

    ToolRun xdotool (const juce::StringArray& args) { return runTool (joined ({ "env", "DISPLAY=" + x->display, "xdotool" }, args), 60000); }

    /** The first window a search found, or nothing. */
    static juce::String firstWindow (const ToolRun& search) { return windowIds (search.output)[0]; }

    /** Moves and sizes a window that draws its own title bar (the visuals' windows) and waits
        until it is there: a window the program has just placed can still be put back once. */
    bool place (const juce::String& w, juce::Rectangle<int> bounds)
    {
        return pumpMessagesUntil ([&] {
            juce::Rectangle<int> now;
            for (const auto& line : juce::StringArray::fromLines (xdotool ({ "getwindowgeometry", "--shell", w }).output))
            {
                const auto value = line.fromFirstOccurrenceOf ("=", false, false).getIntValue();
                if (line.startsWith ("X="))
                    now.setX (value);
                else if (line.startsWith ("Y="))
                    now.setY (value);
                else if (line.startsWith ("WIDTH="))
                    now.setWidth (value);
                else if (line.startsWith ("HEIGHT="))
                    now.setHeight (value);
            }
            if (now == bounds)
                return true;
            xdotool ({ "windowsize", w, juce::String (bounds.getWidth()), juce::String (bounds.getHeight()) });
            xdotool ({ "windowmove", w, juce::String (bounds.getX()), juce::String (bounds.getY()) });
            pumpMessages (500);
            return false;
        }, 60000);
    }

    /** A click at a point of the program's window. Not "mousemove --sync": it waits for the
        pointer to leave where it is, forever when it is already at the point. The server takes
        the move and the click in the order they are sent. */
    void click (int px, int py)
    {
        EXPECT_EQ (xdotool ({ "mousemove", "--window", mainWindow, juce::String (px), juce::String (py), "click", "1" }).exitCode, 0);
    }

    /** Closes the program as a user does, with the window's close button (the rightmost
        pixels of its 30-pixel title bar), and waits until it has ended, as long as a busy
        machine takes; a signal's shutdown is bounded in time. The click is given again until
        the program says it is ending. Its exit code, or -1. */
    int closeProgram (Child& app)
    {
        int width = 0;
        for (const auto& line : juce::StringArray::fromLines (xdotool ({ "getwindowgeometry", "--shell", mainWindow }).output))
            if (line.startsWith ("WIDTH="))
                width = line.fromFirstOccurrenceOf ("=", false, false).getIntValue();
        const int from = log().length();
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            click (width - 20, 15);
            if (waitForLog ("KavroApplication: Beenden angefordert", from, 10000))
                return app.waitForExit (180000);
        }
        return -1;
    }

    /** Clicks a button until the log gains the text: the window takes clicks only once it has
        drawn, and a dialog program that answers at once shows no window to wait for. */
    bool clickUntilLogged (int px, int py, const juce::String& text, int from)
    {
        for (int attempt = 0; attempt < 10; ++attempt)
        {
            click (px, py);
            if (waitForLog (text, from, 15000))
                return true;
        }
        return false;
    }

    /** xdotool's pattern for exactly this title: a title such as "Track(s) importieren" holds
        characters a regular expression takes as its own. */
    static juce::String titlePattern (const juce::String& title)
    {
        juce::String pattern ("^");
        for (auto c : title)
            pattern << (juce::String ("\\^$.|?*+()[]{}").containsChar (c) ? "\\" : "") << juce::String::charToString (c);
        return pattern + "$";
    }

    juce::String shown (const juce::String& title) { return firstWindow (xdotool ({ "search", "--onlyvisible", "--name", titlePattern (title) })); }

    /** The window of that title once it is shown (empty when it is not within the time). */
    juce::String window (const juce::String& title, int timeoutMs = 60000)
    {
        juce::String found;
        pumpMessagesUntil ([&] { return (found = shown (title)).isNotEmpty(); }, timeoutMs);
        return found;
    }

    bool gone (const juce::String& title) { return pumpMessagesUntil ([&] { return shown (title).isEmpty(); }, 30000); }

    /** Clicks a button and returns the dialog window it opens. The buttons are enabled again
        only once the message thread has taken the end of the last import, a moment after its
        log line: as a user does, the button is clicked again while no dialog came. */
    juce::String openDialog (int px, int py, const juce::String& title)
    {
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            click (px, py);
            if (const auto found = window (title, 3000); found.isNotEmpty())
                return found;
            // A dialog that is still coming is waited for, not clicked again: a new desktop
            // dialog ends the one before, and on a busy machine zenity can take longer than
            // those seconds to show, every time; a click on the main window while the own
            // dialog comes up moves the focus away from it.
            if (dialogComing (title))
                return window (title, 120000);
        }
        return {};
    }

    /** Whether the program has a desktop dialog running as its child, or a window of that
        title not shown yet. */
    bool dialogComing (const juce::String& title)
    {
        if (firstWindow (xdotool ({ "search", "--name", titlePattern (title) })).isNotEmpty())
            return true;
        for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
        {
            const auto stat = entry.getChildFile ("stat").loadFileAsString();
            const auto name = stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
            if ((name == "zenity" || name == "kdialog") && parentOf (entry.getFileName().getIntValue()) == programPid)
                return true;
        }
        return false;
    }

    void keys (const juce::String& w, const juce::StringArray& sequence)
    {
        EXPECT_EQ (xdotool ({ "windowfocus", "--sync", w }).exitCode, 0);
        for (const auto& k : sequence)
            EXPECT_EQ (xdotool ({ "key", "--delay", "80", k }).exitCode, 0);
    }

    void type (const juce::String& w, const juce::String& text)
    {
        EXPECT_EQ (xdotool ({ "windowfocus", "--sync", w }).exitCode, 0);
        EXPECT_EQ (xdotool ({ "type", "--delay", "60", text }).exitCode, 0);
    }

    /** How many pixels of the window have that colour: a selected row shows in them. */
    int pixelsOf (const juce::String& w, juce::Colour colour)
    {
        const auto shot = home.get().getChildFile ("window.png");
        shot.deleteFile();
        if (runTool ({ "env", "DISPLAY=" + x->display, "import", "-window", w, shot.getFullPathName() }).exitCode != 0)
            return 0;
        auto image = juce::ImageFileFormat::loadFrom (shot).convertedToFormat (juce::Image::ARGB);
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        int count = 0;
        for (int py = 0; py < pixels.height; ++py)
            for (int px = 0; px < pixels.width; ++px)
                count += (pixels.getPixelColour (px, py).getARGB() & 0xffffff) == (colour.getARGB() & 0xffffff) ? 1 : 0;
        return count;
    }

    /** Keys that select a row, sent again until the list shows a row selected: a dialog reads
        its folder after it is shown, and keys sent before that select nothing. */
    bool selectUntilShown (const juce::String& w, const juce::StringArray& sequence, juce::Colour selection)
    {
        return pumpMessagesUntil ([&] {
            keys (w, sequence);
            return pixelsOf (w, selection) > 2000; // a row's width at least
        }, 60000);
    }

    /** Each import that brings new tracks asks whether to make their stems as well; the
        question is modal, and the window takes no click until it is answered: "Nein". */
    void declineStems()
    {
        const auto question = window ("Stems generieren?");
        ASSERT_TRUE (question.isNotEmpty()) << state();
        keys (question, { "Escape" });
        ASSERT_TRUE (gone ("Stems generieren?")) << state();
    }

    void screenshot (const char* name)
    {
        const auto shot = home.get().getChildFile ("shot.png");
        const auto screens = juce::File (KAVRO_BINARY_DIR).getChildFile ("screens");
        if (screens.createDirectory() && runTool ({ "env", "DISPLAY=" + x->display, "import", "-window", "root", shot.getFullPathName() }).exitCode == 0)
            shot.copyFileTo (screens.getChildFile (name));
    }

    static int parentOf (int pid)
    {
        const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
        return stat.fromLastOccurrenceOf (")", false, false).trim().fromFirstOccurrenceOf (" ", false, false).getIntValue();
    }

    int pidOf (const juce::String& w) { return xdotool ({ "getwindowpid", w }).output.trim().getIntValue(); }

    /** The windows a property names ("window id # 0x…, 0x…"), as the decimal ids xdotool
        prints: of the root window without `w` (_NET_CLIENT_LIST_STACKING lists the bottom
        first), else of that window. */
    juce::StringArray windowsIn (const char* property, const juce::String& w = {})
    {
        const auto r = w.isEmpty() ? runTool ({ "env", "DISPLAY=" + x->display, "xprop", "-root", property })
                                   : runTool ({ "env", "DISPLAY=" + x->display, "xprop", "-id", w, property });
        juce::StringArray ids;
        for (const auto& id : juce::StringArray::fromTokens (r.output.fromFirstOccurrenceOf ("#", false, false), ", \n", {}))
            if (id.startsWith ("0x"))
                ids.add (juce::String (id.substring (2).getHexValue64()));
        return ids;
    }

    /** How many dialog programs run as the program's children. */
    int dialogsOfTheProgram()
    {
        int count = 0;
        for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
        {
            const auto stat = entry.getChildFile ("stat").loadFileAsString();
            const auto name = stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
            count += (name == "zenity" || name == "kdialog") && parentOf (entry.getFileName().getIntValue()) == programPid ? 1 : 0;
        }
        return count;
    }

    /** Whether the window is the topmost of the window manager's and the active one. */
    bool inFront (const juce::String& w)
    {
        const auto stacking = windowsIn ("_NET_CLIENT_LIST_STACKING");
        return stacking[stacking.size() - 1] == w && windowsIn ("_NET_ACTIVE_WINDOW") == juce::StringArray (w);
    }

    /** Whether the window manager keeps the dialog in front of every window of the program: it
        is the modal dialog of the group (transient for the root window) the main window is in,
        or of `over`, a modal window of the program that is itself in front of that group. */
    bool keptInFrontOfTheProgram (const juce::String& dialog, const juce::String& over = {})
    {
        const auto groupOf = [&] (const juce::String& w) {
            const auto hints = runTool ({ "env", "DISPLAY=" + x->display, "xprop", "-id", w, "WM_HINTS" }).output;
            return hints.contains ("group leader") ? juce::StringArray (juce::String (hints.fromFirstOccurrenceOf ("group leader: 0x", false, false)
                                                                                           .upToFirstOccurrenceOf ("\n", false, false).trim().getHexValue64()))
                                                   : juce::StringArray();
        };
        const auto group = groupOf (mainWindow);
        const auto transientFor = windowsIn ("WM_TRANSIENT_FOR", dialog);
        const auto root = juce::String (runTool ({ "env", "DISPLAY=" + x->display, "xwininfo", "-root" })
                                            .output.fromFirstOccurrenceOf ("Window id: 0x", false, false)
                                            .upToFirstOccurrenceOf (" ", false, false)
                                            .getHexValue64());
        return group.size() == 1 && groupOf (dialog) == group
               && transientFor == juce::StringArray (over.isEmpty() ? root : over);
    }

    /** The names of the library's tracks, in order of name. */
    juce::StringArray importedNames()
    {
        const auto db = startup::settingsOptions().getDefaultFile().getSiblingFile ("library.db");
        const auto r = runTool ({ "sqlite3", db.getFullPathName(), "SELECT file_path FROM tracks ORDER BY file_path" });
        juce::StringArray names;
        for (const auto& line : juce::StringArray::fromLines (r.output.trim()))
            if (line.isNotEmpty())
                names.add (juce::File (line).getFileName());
        names.sort (false);
        return names;
    }
};
} // namespace

TEST_F (KavroBinaryDialogs, ZenityImportsChosenTracksAndAFolderRefusesANameThatIsNotUtf8AndEndsWithTheProgram)
{
    if (! juce::File ("/usr/bin/zenity").existsAsFile())
        GTEST_SKIP() << "zenity is not installed";
    auto app = start ({});
    ASSERT_TRUE (mainWindow.isNotEmpty());

    // TRACK(S) IMPORTIEREN: zenity's dialog, a child of the program, in the music folder.
    int from = log().length();
    const auto tracks = openDialog (importFilesX, importFilesY, "Track(s) importieren");
    ASSERT_TRUE (tracks.isNotEmpty()) << state();
    EXPECT_EQ (parentOf (pidOf (tracks)), app->pid);
    ASSERT_TRUE (selectUntilShown (tracks, { "Home" }, gtkSelection)) << state(); // the folder, first
    screenshot ("zenity-track-import.png");
    keys (tracks, { "Down", "shift+Down", "Return" }); // below the folder, both tracks
    ASSERT_TRUE (waitForLog (juce::String::fromUTF8 ("LibraryService: Import fertig \xe2\x80\x94 2/2 Dateien, 2 neu"), from)) << state();
    EXPECT_EQ (importedNames().joinIntoString (","), "Eins.wav,Zwei.wav") << "zenity's filter hides the name it cannot show as text";
    declineStems();

    // ORDNER IMPORTIEREN on the folder named in Windows-1252: zenity cannot print its name,
    // and the program says that it cannot be opened.
    from = log().length();
    auto folder = openDialog (importFolderX, importFolderY, "Musikordner importieren");
    ASSERT_TRUE (folder.isNotEmpty()) << state();
    ASSERT_TRUE (selectUntilShown (folder, { "Home" }, gtkSelection)) << state();
    keys (folder, { "alt+o" }); // Return would try to go into it, and cannot
    EXPECT_TRUE (waitForLog ("DesktopDialog: Name ist kein UTF-8, abgelehnt", from)) << state();
    const auto alert = window (juce::String::fromUTF8 ("Nicht möglich"));
    ASSERT_TRUE (alert.isNotEmpty()) << state();
    screenshot ("zenity-refused-name.png");
    keys (alert, { "Return" });
    ASSERT_TRUE (gone (juce::String::fromUTF8 ("Nicht möglich"))) << state();

    // ORDNER IMPORTIEREN again, the folder typed into zenity's location field.
    from = log().length();
    folder = openDialog (importFolderX, importFolderY, "Musikordner importieren");
    ASSERT_TRUE (folder.isNotEmpty()) << state();
    // Keys typed before the dialog takes them are lost: it shows a selected row first.
    ASSERT_TRUE (selectUntilShown (folder, { "Home" }, gtkSelection)) << state();
    type (folder, home.get().getChildFile ("Sets/Album").getFullPathName() + "/");
    keys (folder, { "Return" });
    ASSERT_TRUE (waitForLog (juce::String::fromUTF8 ("LibraryService: Import fertig \xe2\x80\x94 2/2 Dateien, 2 neu"), from)) << state();
    EXPECT_EQ (importedNames().joinIntoString (","), "Drei.wav,Eins.wav,Vier.wav,Zwei.wav");
    declineStems();

    // A dialog left open: the window goes on drawing (no stall while it is open), and closing
    // the program ends the dialog.
    const auto open = openDialog (importFilesX, importFilesY, "Track(s) importieren");
    ASSERT_TRUE (open.isNotEmpty()) << state();
    const int dialogPid = pidOf (open);
    from = log().length();
    pumpMessages (3000); // a time with the dialog open, longer than the stall watch's limit
    EXPECT_FALSE (log().substring (from).contains ("Message-Thread blockiert")) << state();
    EXPECT_EQ (closeProgram (*app), 0) << state();
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ::kill (dialogPid, 0) != 0; }, 10000)) << "zenity ended with the program";
}

// zenity's dialog is the main window's modal dialog: it stays in front when the main window is
// clicked, and the click does nothing there.
TEST_F (KavroBinaryDialogs, ZenityStaysInFrontOfTheMainWindowWhichTakesNoClickMeanwhile)
{
    if (! juce::File ("/usr/bin/zenity").existsAsFile())
        GTEST_SKIP() << "zenity is not installed";
    auto app = start ({});
    ASSERT_TRUE (mainWindow.isNotEmpty());
    const auto dialog = openDialog (importFilesX, importFilesY, "Track(s) importieren");
    ASSERT_TRUE (dialog.isNotEmpty()) << state();
    const int dialogPid = pidOf (dialog);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return keptInFrontOfTheProgram (dialog); }, 30000))
        << "transient for " << windowsIn ("WM_TRANSIENT_FOR", dialog).joinIntoString (",") << ", group " << windowsIn ("WM_HINTS", dialog).joinIntoString (",")
        << ", the main window " << mainWindow << " in group " << windowsIn ("WM_HINTS", mainWindow).joinIntoString (",");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return inFront (dialog); }, 30000)) << state();

    // Clicks on the main window where the dialog leaves it free, on EINSTELLUNGEN and on the
    // library's list of places: the dialog comes back to the front each time and stays the one
    // that was opened, and the main window does nothing (no settings window opens).
    for (const auto& at : { juce::Point<int> (1290, 50), juce::Point<int> (70, 650) })
    {
        const int from = log().length();
        click (at.x, at.y);
        EXPECT_TRUE (waitForLog ("DialogParent: Klick ins verdeckte Fenster, Dialog nach vorn", from)) << state();
        EXPECT_TRUE (pumpMessagesUntil ([&] { return inFront (dialog); }, 30000))
            << "after a click at " << at.toString() << ": " << windowsIn ("_NET_CLIENT_LIST_STACKING").joinIntoString (",") << "\n" << state();
        EXPECT_EQ (pidOf (dialog), dialogPid);
        EXPECT_EQ (dialogsOfTheProgram(), 1);
        EXPECT_TRUE (shown ("Einstellungen").isEmpty()) << "the click opened the settings";
    }
    screenshot ("zenity-in-front-after-a-click.png");

    keys (dialog, { "Escape" });
    ASSERT_TRUE (gone ("Track(s) importieren")) << state();
    // Once the dialog is gone the main window takes clicks again.
    const auto folder = openDialog (importFolderX, importFolderY, "Musikordner importieren");
    EXPECT_TRUE (folder.isNotEmpty()) << state();
    EXPECT_EQ (closeProgram (*app), 0) << state();
}

// A dialog opened from the settings window, zenity's and the program's own, stays in front of
// every window of the program: clicks on the main window beside the settings window leave it on
// top and active, the settings window below it and the main window at the bottom.
TEST_F (KavroBinaryDialogs, ADialogOfTheSettingsWindowStaysInFrontOfTheMainWindowAfterClicksOnIt)
{
    for (const char* dialogs : { "zenity", "own" })
    {
        SCOPED_TRACE (dialogs);
        if (juce::String (dialogs) == "zenity" && ! juce::File ("/usr/bin/zenity").existsAsFile())
            continue;
        auto app = start (dialogs);
        ASSERT_TRUE (mainWindow.isNotEmpty());
        juce::String settings;
        for (int attempt = 0; attempt < 20 && settings.isEmpty(); ++attempt)
        {
            click (1290, 50); // EINSTELLUNGEN
            settings = window ("Einstellungen", 5000);
        }
        ASSERT_TRUE (settings.isNotEmpty()) << state();
        // The first page, scrolled to its import and export buttons. Points within the settings
        // window: a busy window manager may place it elsewhere than centred.
        EXPECT_EQ (xdotool ({ "mousemove", "--window", settings, "507", "486" }).exitCode, 0);
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ (xdotool ({ "click", "5" }).exitCode, 0);
        pumpMessages (500);
        screenshot ("dialogs-settings-window.png");
        juce::String dialog;
        for (int attempt = 0; attempt < 10 && dialog.isEmpty(); ++attempt)
        {
            EXPECT_EQ (xdotool ({ "mousemove", "--window", settings, "361", "437", "click", "1" }).exitCode, 0); // Einstellungen exportieren…
            dialog = window ("Einstellungen exportieren", 5000);
            if (dialog.isEmpty() && dialogComing ("Einstellungen exportieren"))
                dialog = window ("Einstellungen exportieren", 120000);
        }
        ASSERT_TRUE (dialog.isNotEmpty()) << state();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return inFront (dialog); }, 30000)) << state();
        EXPECT_TRUE (pumpMessagesUntil ([&] { return windowsIn ("WM_TRANSIENT_FOR", dialog) == juce::StringArray (settings); }, 30000));
        EXPECT_TRUE (keptInFrontOfTheProgram (settings));

        for (const auto& at : { juce::Point<int> (60, 750), juce::Point<int> (1200, 650), juce::Point<int> (60, 750) })
        {
            click (at.x, at.y);
            pumpMessages (1000);
            const auto stacking = windowsIn ("_NET_CLIENT_LIST_STACKING");
            EXPECT_TRUE (pumpMessagesUntil ([&] { return inFront (dialog); }, 30000))
                << "after a click at " << at.toString() << ": " << stacking.joinIntoString (",") << "\n" << state();
            EXPECT_LT (stacking.indexOf (mainWindow), stacking.indexOf (settings)) << stacking.joinIntoString (",");
            EXPECT_LT (stacking.indexOf (settings), stacking.indexOf (dialog)) << stacking.joinIntoString (",");
        }
        screenshot (juce::String (dialogs) == "own" ? "own-dialog-of-the-settings-in-front.png" : "zenity-of-the-settings-in-front.png");

        keys (dialog, { "Escape" });
        ASSERT_TRUE (gone ("Einstellungen exportieren")) << state();
        keys (settings, { "Escape" });
        ASSERT_TRUE (gone ("Einstellungen")) << state();
        EXPECT_EQ (closeProgram (*app), 0) << state();
    }
}

// A dialog opened from a window of the visuals, zenity's and the program's own, stays in front
// of every window of the program: clicks on the main window and on the studio beside the shader
// editor that opened it leave it on top and active, and the main window takes none of them (no
// settings window opens).
TEST_F (KavroBinaryDialogs, ADialogOfTheVisualsStudioStaysInFrontOfEveryWindowWhichTakesNoClick)
{
    const auto editorTitle = juce::String::fromUTF8 ("VFX \xe2\x80\x93 Shader bearbeiten");
    for (const char* dialogs : { "zenity", "own" })
    {
        SCOPED_TRACE (dialogs);
        const bool zenity = juce::String (dialogs) == "zenity";
        if (zenity && ! juce::File ("/usr/bin/zenity").existsAsFile())
            continue;
        auto app = start (dialogs);
        ASSERT_TRUE (mainWindow.isNotEmpty());
        juce::String studio;
        for (int attempt = 0; attempt < 20 && studio.isEmpty(); ++attempt)
        {
            click (157, 50); // VFX-STUDIO
            studio = window ("VFX Studio", 5000);
        }
        ASSERT_TRUE (studio.isNotEmpty()) << state();
        // The studio and the editor leave the main window's left side and top free.
        ASSERT_TRUE (place (studio, { 300, 120, 1000, 620 })) << state();
        pumpMessages (1000);
        screenshot ("dialogs-visuals-studio.png");

        // The first visual's menu, "Bearbeiten (Code) …": the shader editor.
        juce::String editor;
        for (int attempt = 0; attempt < 10 && editor.isEmpty(); ++attempt)
        {
            EXPECT_EQ (xdotool ({ "mousemove", "--window", studio, "55", "195", "click", "3" }).exitCode, 0);
            pumpMessages (700);
            // The menu opens at the pointer, its second item 34 pixels below.
            EXPECT_EQ (xdotool ({ "mousemove", "--window", studio, "150", "229", "click", "1" }).exitCode, 0);
            editor = window (editorTitle, 5000);
        }
        ASSERT_TRUE (editor.isNotEmpty()) << state();
        ASSERT_TRUE (place (editor, { 360, 160, 1000, 600 })) << state();
        screenshot ("dialogs-visuals-windows.png");

        juce::String dialog;
        for (int attempt = 0; attempt < 10 && dialog.isEmpty(); ++attempt)
        {
            EXPECT_EQ (xdotool ({ "mousemove", "--window", editor, "205", "550", "click", "1" }).exitCode, 0); // Import
            dialog = window ("VFX-Paket importieren", 5000);
            if (dialog.isEmpty() && dialogComing ("VFX-Paket importieren"))
                dialog = window ("VFX-Paket importieren", 120000);
        }
        ASSERT_TRUE (dialog.isNotEmpty()) << state();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return inFront (dialog); }, 30000)) << state();
        EXPECT_TRUE (pumpMessagesUntil ([&] { return keptInFrontOfTheProgram (dialog); }, 30000));
        if (zenity) // GTK's dialog is as large as the screen: smaller, it leaves the places clicked below free
        {
            xdotool ({ "windowsize", dialog, "700", "420" });
            xdotool ({ "windowmove", dialog, "660", "300" });
            pumpMessages (1000);
        }
        screenshot (zenity ? "zenity-of-the-studio.png" : "own-dialog-of-the-studio.png");

        // The main window's library, EINSTELLUNGEN, the studio's left edge.
        for (const auto& [in, at] : { std::pair { "main", juce::Point<int> (60, 750) }, std::pair { "main", juce::Point<int> (1290, 50) },
                                      std::pair { "studio", juce::Point<int> (10, 600) } })
        {
            const int from = log().length();
            EXPECT_EQ (xdotool ({ "mousemove", "--window", juce::String (in) == "main" ? mainWindow : studio, juce::String (at.x),
                                  juce::String (at.y), "click", "1" })
                           .exitCode,
                       0);
            pumpMessages (1000);
            EXPECT_TRUE (pumpMessagesUntil ([&] { return inFront (dialog); }, 30000))
                << "after a click in the " << in << " window at " << at.toString() << ": "
                << windowsIn ("_NET_CLIENT_LIST_STACKING").joinIntoString (",") << "\n" << state();
            const auto stacking = windowsIn ("_NET_CLIENT_LIST_STACKING");
            for (const auto& w : { mainWindow, studio, editor })
                EXPECT_LT (stacking.indexOf (w), stacking.indexOf (dialog)) << stacking.joinIntoString (",");
            if (zenity)
            {
                EXPECT_TRUE (waitForLog ("DialogParent: Klick ins verdeckte Fenster, Dialog nach vorn", from))
                    << "a click in the " << in << " window at " << at.toString() << "\n" << state();
            }
            EXPECT_TRUE (shown ("Einstellungen").isEmpty()) << "the click opened the settings";
        }
        screenshot (zenity ? "zenity-of-the-studio-in-front.png" : "own-dialog-of-the-studio-in-front.png");

        keys (dialog, { "Escape" });
        ASSERT_TRUE (gone ("VFX-Paket importieren")) << state();
        EXPECT_EQ (closeProgram (*app), 0) << state();
    }
}

TEST_F (KavroBinaryDialogs, OwnDialogImportsWhatIsTypedPickedAndDoubleClicked)
{
    auto app = start ("own");
    ASSERT_TRUE (mainWindow.isNotEmpty());

    // Tracks: the list has the focus; a path typed goes to the location field, Return goes
    // there, Ctrl+A takes every track, Return imports them.
    int from = log().length();
    const auto tracks = openDialog (importFilesX, importFilesY, "Track(s) importieren");
    ASSERT_TRUE (tracks.isNotEmpty()) << state();
    screenshot ("own-dialog-track-import.png");
    type (tracks, "~/Sets/Album");
    keys (tracks, { "Return" });
    ASSERT_TRUE (selectUntilShown (tracks, { "ctrl+a" }, ownSelection)) << state();
    screenshot ("own-dialog-album.png");
    keys (tracks, { "Return" });
    ASSERT_TRUE (waitForLog (juce::String::fromUTF8 ("LibraryService: Import fertig \xe2\x80\x94 2/2 Dateien, 2 neu"), from)) << state();
    EXPECT_EQ (importedNames().joinIntoString (","), "Drei.wav,Vier.wav");
    declineStems();

    // A cancelled folder dialog imports nothing; the next opens where the last one was used.
    auto folder = openDialog (importFolderX, importFolderY, "Musikordner importieren");
    ASSERT_TRUE (folder.isNotEmpty()) << state();
    keys (folder, { "ctrl+h" });
    screenshot ("own-dialog-folder-hidden.png");
    keys (folder, { "Escape" });
    EXPECT_TRUE (gone ("Musikordner importieren")) << state();

    // The leaf folder "Album" chosen by Return, after the sets' folder was typed and the name
    // typed in the list ("0 Intro" comes first).
    from = log().length();
    folder = openDialog (importFolderX, importFolderY, "Musikordner importieren");
    ASSERT_TRUE (folder.isNotEmpty()) << state();
    type (folder, "~/Sets");
    keys (folder, { "Return" });
    // On a busy machine the typed path has been seen to go missing once in about ten runs
    // (the dialog stayed in ~/Music); the path is then typed again over the whole field.
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        keys (folder, { "Home" });
        if (pixelsOf (folder, ownSelection) > 2000)
            return true;
        keys (folder, { "ctrl+l" });
        type (folder, "~/Sets");
        keys (folder, { "Return" });
        return false;
    }, 60000)) << state();
    type (folder, "Al");
    screenshot ("own-dialog-folder.png");
    keys (folder, { "Return" });
    ASSERT_TRUE (waitForLog (juce::String::fromUTF8 ("LibraryService: Import fertig \xe2\x80\x94 2/2 Dateien, 0 neu"), from)) << state();

    EXPECT_EQ (closeProgram (*app), 0) << state();
}

namespace
{
/** A folder with a stand-in for zenity: a script that notes its arguments (one a line) in
    "args" beside itself and then runs `body`. */
juce::File fakeDialogProgram (const juce::File& folder, const juce::String& body)
{
    const auto script = folder.getChildFile ("zenity");
    folder.createDirectory();
    script.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + folder.getChildFile ("args").getFullPathName() + "\"\n"
                                + body + "\n",
                            false, false, "\n");
    script.setExecutePermission (true);
    return script;
}

/** A process id written into a file, or 0. */
int pidIn (const juce::File& file) { return file.loadFileAsString().trim().getIntValue(); }

/** True once the process is gone, or a zombie its new parent has not reaped yet. */
bool isGone (int pid)
{
    if (pid <= 0 || ::kill (pid, 0) != 0)
        return true;
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    return stat.fromLastOccurrenceOf (")", false, false).trimStart().startsWithChar ('Z');
}
} // namespace

// On a Turkish or Azerbaijani desktop, whose character type pairs "i" with "İ": a folder import
// takes .AIFF, .aiff, .AIF and .WAV alike, and zenity is given the plain filters.
TEST_F (KavroBinaryDialogs, UnderATurkishLocaleAFolderImportTakesEveryExtensionAndZenityGetsPlainFilters)
{
    juce::String whyNot;
    const auto locales = turkiclocales::folder (whyNot);
    if (locales == juce::File())
        GTEST_SKIP() << "no Turkish locale can be made here: " << whyNot;
    const auto crate = home.get().getChildFile (juce::String::fromUTF8 ("T\xc3\xbcrk\xc3\xa7" "e"));
    ASSERT_TRUE (crate.createDirectory());
    const auto tone = signals::sine (330.0, 44100.0, 22050);
    juce::StringArray paths;
    for (const auto* name : { "Bir.AIFF", "Iki.aiff", "Dort.WAV", "Uc.AIF" })
    {
        const auto format = juce::String (name).endsWith ("WAV") ? signals::Format::wav : signals::Format::aiff;
        ASSERT_TRUE (signals::writeFile (crate.getChildFile (name), tone, 44100.0, format));
        paths.add (crate.getChildFile (name).getFullPathName());
    }
    // The folder asked for, or the four files.
    const auto tools = home.get().getChildFile ("bin");
    fakeDialogProgram (tools, "case \"$*\" in *--directory*) printf '%s\\n' '" + crate.getFullPathName() + "' ;; *) printf '%s\\n' '"
                                  + paths.joinIntoString ("//") + "' ;; esac");

    juce::StringPairArray env;
    env.set ("PATH", tools.getFullPathName() + ":" + juce::String (std::getenv ("PATH")));
    env.set ("LOCPATH", locales.getFullPathName());
    env.set ("LANG", "tr_TR.UTF-8");
    env.set ("LC_ALL", "tr_TR.UTF-8");
    auto app = start ("zenity", env);
    ASSERT_TRUE (mainWindow.isNotEmpty());

    int from = log().length();
    ASSERT_TRUE (clickUntilLogged (importFolderX, importFolderY, juce::String::fromUTF8 ("LibraryService: Import fertig \xe2\x80\x94 4/4 Dateien, 4 neu"), from))
        << state();
    EXPECT_EQ (importedNames().joinIntoString (","), "Bir.AIFF,Dort.WAV,Iki.aiff,Uc.AIF");
    declineStems();
    screenshot ("turkish-locale-folder-import.png");

    from = log().length();
    ASSERT_TRUE (clickUntilLogged (importFilesX, importFilesY, juce::String::fromUTF8 ("LibraryService: Import fertig \xe2\x80\x94 4/4 Dateien, 0 neu"), from))
        << state();
    const auto args = juce::StringArray::fromLines (tools.getChildFile ("args").loadFileAsString().trimEnd());
    EXPECT_TRUE (args.contains ("--file-filter=*.wav *.aif *.aiff *.flac *.ogg *.mp3 *.m4a *.aac *.wma | *.[wW][aA][vV] *.[aA][iI][fF] "
                                "*.[aA][iI][fF][fF] *.[fF][lL][aA][cC] *.[oO][gG][gG] *.[mM][pP]3 *.[mM]4[aA] *.[aA][aA][cC] *.[wW][mM][aA]"))
        << args.joinIntoString ("\n");
    EXPECT_EQ (closeProgram (*app), 0) << state();
}

// What a dialog program leaves in its process group ends with its answer; a dialog that ignores
// SIGTERM, and its helper, end when the program is killed.
TEST_F (KavroBinaryDialogs, ADialogsHelpersEndWithItsAnswerAndAHangingDialogWithTheKilledProgram)
{
    const auto tools = home.get().getChildFile ("bin");
    const auto helper = tools.getChildFile ("helper"), dialog = tools.getChildFile ("dialog");
    // The folder dialog answers and leaves a helper behind; the file dialog hangs. Both ignore
    // SIGTERM, as their helpers do.
    fakeDialogProgram (tools, "trap '' TERM; sleep 600 & echo $! > '" + helper.getFullPathName() + "'; echo $$ > '" + dialog.getFullPathName()
                                  + "'; case \"$*\" in *--directory*) printf '%s\\n' '" + home.get().getChildFile ("Sets/Album").getFullPathName()
                                  + "'; exit 0 ;; esac; while :; do sleep 1; done");
    juce::StringPairArray env;
    env.set ("PATH", tools.getFullPathName() + ":" + juce::String (std::getenv ("PATH")));
    auto app = start ("zenity", env);
    ASSERT_TRUE (mainWindow.isNotEmpty());

    int from = log().length();
    ASSERT_TRUE (clickUntilLogged (importFolderX, importFolderY, juce::String::fromUTF8 ("LibraryService: Import fertig \xe2\x80\x94 2/2 Dateien, 2 neu"), from))
        << state();
    declineStems();
    const int answeredHelper = pidIn (helper);
    ASSERT_GT (answeredHelper, 0);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return isGone (answeredHelper); }, 30000)) << "the answered dialog's helper ends with it";

    helper.deleteFile();
    dialog.deleteFile();
    // Clicked again until the dialog runs: one click is taken only once the window has drawn.
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        if (dialogsOfTheProgram() == 0)
            click (importFilesX, importFilesY);
        return pumpMessagesUntil ([&] { return pidIn (helper) > 0 && pidIn (dialog) > 0; }, 5000);
    }, 120000)) << state();
    const int hangingDialog = pidIn (dialog), hangingHelper = pidIn (helper);
    EXPECT_FALSE (isGone (hangingDialog));
    app->signal (SIGKILL);
    app->waitForExit (30000);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return isGone (hangingDialog); }, 30000)) << "the dialog ignores SIGTERM";
    EXPECT_TRUE (pumpMessagesUntil ([&] { return isGone (hangingHelper); }, 30000)) << "its helper, in its group";
    for (const int pid : { answeredHelper, hangingDialog, hangingHelper })
        if (! isGone (pid))
            ::kill (pid, SIGKILL);
}
