// The real program, started as its own process in a temporary home: tools without a display,
// the window on an X server of its own.
#include "app/AppInstall.h"
#include "app/StartUp.h"
#include "audio/PluginHost.h"
#include "core/SafeBlock.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryService.h"
#include "look/SettingsFile.h"
#include "look/SettingsKeys.h"
#include "look/ThemeManager.h"
#include "tests/audio/TestPlugins.h"
#include "tests/support/HttpsStub.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/RunTool.h"
#include "tests/support/Screenshot.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TurkicLocales.h"
#include "tests/support/VisualsFolders.h"
#include "tests/support/ZipWriter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
const juce::File program (KAVRO_APP_BINARY);

ToolRun onX (const XServer& x, const juce::StringArray& args) { return runTool (joined ({"env", "DISPLAY=" + x.display}, args), 30000); }

// The whole screen as build/screens/NAME.png.
void screenshot (const XServer& x, const juce::String& name)
{
    const auto shot = juce::File (KAVRO_BINARY_DIR).getChildFile ("screens/" + name + ".png");
    shot.getParentDirectory ().createDirectory ();
    onX (x, {"import", "-window", "root", shot.getFullPathName ()});
}

// How long a test waits at most for a window to come or go.
constexpr juce::uint32 windowWaitMs = 180000;

struct KavroBinary : ::testing::Test
{
    TempHome home;
    juce::File out = home.get ().getChildFile ("out.txt");

    juce::File settingsFile () const { return startup::settingsOptions ().getDefaultFile (); }
    juce::File logFile () const { return home.get ().getChildFile (".config/KavroPro/kavro.log"); }

    // A tool run with no display at all: its exit code and what it printed.
    ToolRun tool (const juce::StringArray& args, const juce::File& exe = program, const juce::StringPairArray& moreEnv = {})
    {
        out.deleteFile ();
        auto env = moreEnv;
        env.set ("DISPLAY", "");
        Child child (joined ({exe.getFullPathName ()}, args), env, out);
        ToolRun r;
        r.exitCode = child.waitForExit (30000);
        r.output = out.loadFileAsString ();
        return r;
    }

    std::unique_ptr<Child> start (const XServer& x, const juce::StringArray& args = {})
    {
        juce::StringPairArray env;
        env.set ("DISPLAY", x.display);
        return std::make_unique<Child> (joined ({program.getFullPathName ()}, args), env, out);
    }

    // The visible windows of a process, waited for until there are at least `count`. Each look
    // answers at once; on a busy machine a first start can take a minute or more to map its
    // windows, so the bound is only there to end a test that would otherwise hang.
    juce::StringArray windowsOf (const XServer& x, const Child& c, int count)
    {
        // A window the program shows only for a moment while it starts is not counted: the set
        // is taken once two looks agree.
        juce::StringArray ids, before;
        for (const auto end = juce::Time::getMillisecondCounter () + windowWaitMs; juce::Time::getMillisecondCounter () < end;
             juce::Thread::sleep (100))
        {
            const auto r = xdotool (x, {"search", "--all", "--onlyvisible", "--pid", juce::String (c.pid), "--name", "Kavro Pro"});
            ids = windowIds (r.output); // xdotool lists a window once per property that matched
            ids.sort (false);
            if (ids.size () >= count && ids == before)
                return ids;
            before = ids;
        }
        return ids;
    }

    // What there is to see when a window did not come: the program's log, the window manager's
    // and the X server's windows.
    juce::String screenReport (const XServer& x) const
    {
        const auto log = logFile ().loadFileAsString ();
        return "program log (end):\n" + log.substring (juce::jmax (0, log.length () - 4000)) + "\nopenbox log:\n"
               + home.get ().getChildFile ("openbox.log").loadFileAsString ().substring (0, 2000) + "\nwindows:\n"
               + runTool ({"env", "DISPLAY=" + x.display, "xwininfo", "-root", "-tree"}, 30000).output.substring (0, 6000) + "\noutput:\n"
               + out.loadFileAsString ();
    }

    ToolRun xdotool (const XServer& x, const juce::StringArray& args)
    {
        return runTool (joined ({"env", "DISPLAY=" + x.display, "xdotool"}, args), 30000);
    }

    juce::Rectangle<int> geometry (const XServer& x, const juce::String& window)
    {
        const auto r = xdotool (x, {"getwindowgeometry", "--shell", window});
        juce::StringPairArray v;
        for (const auto& line : juce::StringArray::fromLines (r.output))
            v.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));
        return {v["X"].getIntValue (), v["Y"].getIntValue (), v["WIDTH"].getIntValue (), v["HEIGHT"].getIntValue ()};
    }

    juce::String storedSettings () const { return settingsFile ().loadFileAsString (); }

    // A start past the first-run wizard, on a sound card that plays nothing, drawn without OpenGL.
    bool seedQuietStart () const
    {
        juce::PropertiesFile seeded (startup::settingsOptions ());
        seeded.setValue ("firstRunComplete", true);
        seeded.setValue ("gpuAcceleration", false);
        return home.get ().getChildFile (".asoundrc").replaceWithText ("pcm.!default {\n    type null\n}\n") && settingsfile::write (seeded);
    }

    // Clicks the drawn close button (the rightmost pixels of the 30-pixel title bar) until the
    // program has ended.
    int closeWindow (const XServer& x, Child& c, const juce::String& window)
    {
        const auto g = geometry (x, window);
        return inputUntilExit (x, c, {"mousemove", juce::String (g.getRight () - 20), juce::String (g.getY () + 15), "click", "1"});
    }

    // Waits until the running program's autosave has written the session (its first write
    // after the library opened and the decks were restored).
    bool waitForAutosave (const juce::String& marker)
    {
        const auto end = juce::Time::getMillisecondCounter () + 60000;
        while (juce::Time::getMillisecondCounter () < end)
        {
            if (storedSettings ().contains (marker))
                return true;
            juce::Thread::sleep (100);
        }
        return false;
    }

    // The program's own settings file, as a first start past the wizard with a track on deck 1
    // and its quit by the close button leave it: seeded with the window's place, the language
    // given, a record folder, the track and what `more` adds. The track, or none where the
    // start or the quit failed.
    juce::File startOnceWithATrack (const XServer& x, const juce::String& language,
                                    const std::function<void (juce::PropertiesFile&)>& more = {})
    {
        const auto track = home.get ().getChildFile ("Musik/eins.wav");
        if (! track.getParentDirectory ().createDirectory ()
            || ! signals::writeFile (track, signals::clicks (120.0, 44100.0, 44100 * 4), 44100.0))
            return {};
        {
            juce::PropertiesFile seeded (startup::settingsOptions ());
            seeded.setValue ("windowState", "100 80 1300 820");
            seeded.setValue ("language", language);
            seeded.setValue ("recordDir", "/Aufnahmen");
            seeded.setValue ("session.deck0.file", track.getFullPathName ());
            if (more)
                more (seeded);
            if (! settingsfile::write (seeded))
                return {};
        }
        auto app = start (x);
        const auto windows = windowsOf (x, *app, 1);
        EXPECT_EQ (windows.size (), 1) << screenReport (x);
        if (windows.size () != 1)
            return {};
        const bool saved = waitForAutosave ("stripFullTrack");
        EXPECT_TRUE (saved) << screenReport (x);
        const int code = closeWindow (x, *app, windows[0]);
        EXPECT_EQ (code, 0) << out.loadFileAsString ();
        return saved && code == 0 ? track : juce::File ();
    }

    // The main window, at the stored place 100, 80 of 1300 by 820, and the one other window
    // (a message) once both are up.
    bool mainAndMessage (const XServer& x, const Child& c, juce::String& main, juce::String& message)
    {
        const auto windows = windowsOf (x, c, 2);
        for (const auto& w : windows)
            (geometry (x, w) == juce::Rectangle<int> (100, 80, 1300, 820) ? main : message) = w;
        return windows.size () == 2 && main.isNotEmpty () && message.isNotEmpty ();
    }

    // A first start's two windows named "Kavro Pro": the wizard is the one that holds the
    // 500-pixel page. On a busy machine the dialog can be mapped before it has its size: looked
    // at until it has.
    bool wizardAndMain (const XServer& x, const Child& c, juce::String& wizard, juce::String& main)
    {
        for (const auto end = juce::Time::getMillisecondCounter () + windowWaitMs; juce::Time::getMillisecondCounter () < end;
             juce::Thread::sleep (100))
        {
            wizard = main = {};
            for (const auto& w : windowsOf (x, c, 2))
            {
                const auto width = geometry (x, w).getWidth ();
                (width >= 500 && width < 600 ? wizard : main) = w;
            }
            if (wizard.isNotEmpty () && main.isNotEmpty ())
                return true;
        }
        return false;
    }

    // A key pressed in a window that the key may close, as xdotool's arguments. The press goes
    // to the window; the release goes to the server's keyboard, not to the window: "key
    // --window" sends the release to a window the press has already closed, fails there, and
    // leaves the key held down in the server, repeating into whatever has the focus next, the
    // next program started on the same server included.
    static juce::StringArray keyFor (const juce::String& window, const juce::String& key)
    {
        return {"keydown", "--window", window, key, "keyup", key};
    }

    // Presses Return in a message until it has gone: a window that has just been mapped on a
    // busy machine may not take the first key yet.
    bool answerMessage (const XServer& x, const Child& c, const juce::String& message)
    {
        for (const auto end = juce::Time::getMillisecondCounter () + windowWaitMs; juce::Time::getMillisecondCounter () < end;)
        {
            xdotool (x, {"windowfocus", "--sync", message});
            xdotool (x, keyFor (message, "Return"));
            for (const auto wait = juce::Time::getMillisecondCounter () + 3000; juce::Time::getMillisecondCounter () < wait; juce::Thread::sleep (50))
                if (! windowsOf (x, c, 1).contains (message))
                    return true;
        }
        return false;
    }

    // Sends input until the process ends: with no window manager, input that arrives while a
    // freshly mapped window is still settling can be dropped by the server's focus handling.
    // Pointer moves are sent without "--sync", which waits for the pointer to leave where it is:
    // forever when it is already at the point. The server takes the move and the click in the
    // order they are sent.
    // Once the program has taken the input and begun to end (its log says so once more), that
    // is waited for, as long as a busy machine takes.
    int inputUntilExit (const XServer& x, Child& c, const juce::StringArray& input)
    {
        const auto quitAsked = [this] {
            int n = 0;
            for (const auto& line : juce::StringArray::fromLines (logFile ().loadFileAsString ()))
                n += line.contains ("KavroApplication: Beenden angefordert") ? 1 : 0;
            return n;
        };
        const int before = quitAsked ();
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            if (xdotool (x, input).exitCode != 0)
                return -1;
            if (const int code = c.waitForExit (6000); code >= 0)
                return code;
            if (quitAsked () > before)
                return c.waitForExit ((int) windowWaitMs);
        }
        return -1;
    }
};
} // namespace

TEST_F (KavroBinary, ToolsRunWithoutADisplay)
{
    auto status = tool ({"--install-status"});
    EXPECT_EQ (status.exitCode, 0);
    const auto bin = home.get ().getChildFile (".local/bin");
    EXPECT_EQ (status.output, "INSTALL-STATUS installed=0 runningInstalled=0 dir=" + bin.getFullPathName () + " exe="
                                  + bin.getChildFile ("KavroPro").getFullPathName () + "\n");
    EXPECT_TRUE (logFile ().loadFileAsString ().contains ("INSTALL-STATUS installed=0"));
    EXPECT_FALSE (settingsFile ().exists ()) << "a tool applies no theme and opens no window";

    bin.createDirectory ();
    bin.getChildFile ("foreign-tool").replaceWithText ("stays");
    const auto install = tool ({"--install"});
    EXPECT_EQ (install.exitCode, 0);
    EXPECT_EQ (install.output, "INSTALL result=OK\n");
    EXPECT_EQ (runTool ({"desktop-file-validate", appinstall::desktopEntryFile ().getFullPathName ()}).exitCode, 0);

    // The installed copy knows it runs from the install folder.
    const auto installed = bin.getChildFile ("KavroPro");
    const auto fromCopy = tool ({"--install-status"}, installed);
    EXPECT_TRUE (fromCopy.output.startsWith ("INSTALL-STATUS installed=1 runningInstalled=1 ")) << fromCopy.output;

    const auto uninstall = tool ({"--uninstall"});
    EXPECT_EQ (uninstall.exitCode, 0);
    EXPECT_TRUE (uninstall.output.isEmpty ());
    EXPECT_TRUE (logFile ().loadFileAsString ().contains (juce::String::fromUTF8 ("Uninstall angestoßen")));
    EXPECT_FALSE (installed.exists ());
    EXPECT_FALSE (appinstall::desktopEntryFile ().exists ());
    EXPECT_TRUE (bin.getChildFile ("foreign-tool").existsAsFile ());

    // A foreign file where the copy goes: the install fails, says why and exits with 1.
    installed.replaceWithText ("not ours");
    const auto refused = tool ({"--install"});
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_TRUE (refused.output.startsWith ("INSTALL result=FAIL ")) << refused.output;
    EXPECT_TRUE (refused.output.contains (installed.getFullPathName ()));

    // A folder without tracks: a table with its header only.
    const auto benchmark = tool ({"--automix-benchmark=" + home.get ().getFullPathName ()});
    const auto table = home.get ().getChildFile ("automix_benchmark.csv");
    EXPECT_EQ (benchmark.exitCode, 0);
    EXPECT_EQ (benchmark.output, "AUTOMIX-BENCHMARK: 0 Tracks, 0 Paare, 0 kompatibel -> " + table.getFullPathName () + "\n");
    EXPECT_EQ (table.loadFileAsString (), "trackA,trackB,bpmA,bpmB,keyA,keyB,downA,downB,compatible,bpmErrPct,keyCost,score");
}

TEST_F (KavroBinary, WithoutADisplayItSaysSoInTheChosenLanguageAndEnds)
{
    struct Case
    {
        const char* display;
        const char* language;
        const char* says;
    };
    const Case cases[] = {
        {"", nullptr, "no display: Kavro Pro needs a screen (DISPLAY is not set or cannot be reached)."},
        {":4711", "fr", "no display: Kavro Pro a besoin d'un \xc3\xa9" "cran (DISPLAY n'est pas d\xc3\xa9" "fini ou est injoignable)."},
    };
    for (const auto& c : cases)
    {
        settingsFile ().deleteFile ();
        if (c.language != nullptr)
        {
            juce::PropertiesFile seeded (startup::settingsOptions ());
            seeded.setValue ("language", c.language);
            ASSERT_TRUE (settingsfile::write (seeded));
        }
        out.deleteFile ();
        juce::StringPairArray env;
        env.set ("DISPLAY", c.display);
        Child child (juce::StringArray {program.getFullPathName ()}, env, out);
        EXPECT_EQ (child.waitForExit (30000), 1) << c.display;
        EXPECT_TRUE (out.loadFileAsString ().contains (juce::String::fromUTF8 (c.says))) << out.loadFileAsString ();
    }
}

TEST_F (KavroBinary, BytesThatAreNotUtf8InArgumentsAndFileNamesNeitherCrashNorHideTheRest)
{
    const auto& h = home.get ();
    ASSERT_TRUE (seedQuietStart ());
    // A folder from an old Windows disk: two tracks with good names, three with Windows-1252
    // and other bytes that are no UTF-8, one of them a theme named on the command line.
    const auto crate = h.getChildFile ("Alte Platte");
    ASSERT_TRUE (crate.createDirectory ());
    ASSERT_TRUE (signals::writeFile (crate.getChildFile ("Intro.wav"), signals::clicks (120.0, 44100.0, 44100 * 8), 44100.0));
    ASSERT_TRUE (signals::writeFile (crate.getChildFile ("Outro.wav"), signals::clicks (120.0, 44100.0, 44100 * 8), 44100.0));
    const auto base = crate.getFullPathName ().toStdString () + "/";
    for (const auto* bad : {"Preis 5\x80.wav", "Caf\xea.wav", "\xc0\x80.wav"})
        ASSERT_TRUE (crate.getChildFile ("Intro.wav").copyFileTo (crate.getChildFile ("copy"))
                     && ::rename ((base + "copy").c_str (), (base + bad).c_str ()) == 0);
    const auto theme = base + "Preis 5\x80 Theme.kavrotheme";
    ASSERT_TRUE (crate.getChildFile ("t").replaceWithText ("<KavroTheme name=\"x\"/>") && ::rename ((base + "t").c_str (), theme.c_str ()) == 0);

    // The program starts with the argument that once corrupted its heap, and closes cleanly.
    XServer x (h.getChildFile ("xvfb.log"));
    ASSERT_TRUE (x.display.isNotEmpty ());
    {
        juce::StringPairArray env;
        env.set ("DISPLAY", x.display);
        Child app (std::vector<std::string> {program.getFullPathName ().toStdString (), "--themefile=" + theme, "--decks2"}, env, out);
        const auto windows = windowsOf (x, app, 1);
        ASSERT_EQ (windows.size (), 1) << out.loadFileAsString ();
        EXPECT_EQ (closeWindow (x, app, windows[0]), 0) << out.loadFileAsString ();
    }
    const auto log = logFile ().loadFileAsString ();
    const auto replaced = juce::String::fromUTF8 ("Preis 5\xef\xbf\xbd Theme.kavrotheme");
    EXPECT_TRUE (out.loadFileAsString ().contains ("argument is not valid UTF-8, bad bytes replaced by U+FFFD: --themefile=" + crate.getFullPathName ()
                                                   + "/Preis 5\\x80 Theme.kavrotheme"))
        << out.loadFileAsString ();
    EXPECT_TRUE (log.contains ("Argument ist kein g")) << log;
    EXPECT_TRUE (log.contains ("Theme-Datei nicht ladbar: " + crate.getFullPathName () + "/" + replaced)) << log;

    // The same folder through the program's own listing: the good tracks are read, the bad
    // names named in the log.
    const auto benchmark = tool ({"--automix-benchmark=" + crate.getFullPathName ()});
    EXPECT_EQ (benchmark.exitCode, 0);
    EXPECT_TRUE (benchmark.output.startsWith ("AUTOMIX-BENCHMARK: 2 Tracks, 1 Paare")) << benchmark.output;
    const auto table = crate.getChildFile ("automix_benchmark.csv").loadFileAsString ();
    EXPECT_TRUE (table.contains ("\nIntro.wav,Outro.wav,")) << table;
    const auto toolLog = logFile ().loadFileAsString ();
    for (const auto* escaped : {"Preis 5\\x80.wav", "Caf\\xea.wav", "\\xc0\\x80.wav", "Preis 5\\x80 Theme.kavrotheme"})
        EXPECT_TRUE (toolLog.contains (juce::String::fromUTF8 ("übersprungen: ") + crate.getFullPathName () + "/" + escaped)) << escaped;
}

TEST_F (KavroBinary, GifProbeReportsFramesSizeAndFirstDelay)
{
    const auto red = home.get ().getChildFile ("r.gif"), anim = home.get ().getChildFile ("anim.gif"),
               png = home.get ().getChildFile ("still.png");
    ASSERT_EQ (runTool ({"convert", "-size", "6x4", "xc:red", red.getFullPathName ()}).exitCode, 0);
    ASSERT_EQ (runTool ({"gifsicle", "--delay", "7", red.getFullPathName (), red.getFullPathName (), red.getFullPathName (), "-o",
                         anim.getFullPathName ()})
                   .exitCode,
               0);
    ASSERT_EQ (runTool ({"convert", "-size", "9x5", "xc:blue", png.getFullPathName ()}).exitCode, 0);

    struct Case
    {
        juce::String arg, line;
        int exitCode;
    };
    const Case cases[] = {
        {"--gif-probe=" + anim.getFullPathName (), "GIF-PROBE frames=3 size=6x4 delay0=70ms", 0},
        {"--gif-probe=\"" + png.getFullPathName () + "\"", "GIF-PROBE frames=1 size=9x5 delay0=0ms", 0},
        {"--gif-probe=" + home.get ().getChildFile ("missing.gif").getFullPathName (), "GIF-PROBE frames=0", 1},
    };
    for (const auto& c : cases)
    {
        const auto r = tool ({c.arg});
        EXPECT_EQ (r.output, c.line + "\n") << c.arg;
        EXPECT_EQ (r.exitCode, c.exitCode) << c.arg;
    }

    // A GIF named in capitals on a Turkish or Azerbaijani desktop, whose character type pairs
    // "i" with "İ", is still read as an animated GIF.
    juce::String whyNot;
    const auto locales = turkiclocales::folder (whyNot);
    if (locales == juce::File ())
        GTEST_SKIP () << "no Turkish locale can be made here: " << whyNot;
    const auto capital = home.get ().getChildFile ("ANIM.GIF");
    ASSERT_TRUE (anim.copyFileTo (capital));
    for (const auto* locale : turkiclocales::names)
    {
        juce::StringPairArray env;
        env.set ("LOCPATH", locales.getFullPathName ());
        env.set ("LANG", locale);
        env.set ("LC_ALL", locale);
        const auto r = tool ({"--gif-probe=" + capital.getFullPathName ()}, program, env);
        EXPECT_EQ (r.output, "GIF-PROBE frames=3 size=6x4 delay0=70ms\n") << locale;
        EXPECT_EQ (r.exitCode, 0) << locale;
    }
}

TEST_F (KavroBinary, FirstStartShowsTheWizardAndEscapeQuits)
{
    XServer x (home.get ().getChildFile ("xvfb.log"));
    ASSERT_TRUE (x.display.isNotEmpty ());
    auto app = start (x);
    juce::String wizard, main;
    ASSERT_TRUE (wizardAndMain (x, *app, wizard, main)) << screenReport (x);

    const auto shot = home.get ().getChildFile ("first-start.png");
    ASSERT_EQ (runTool ({"env", "DISPLAY=" + x.display, "import", "-window", "root", shot.getFullPathName ()}).exitCode, 0);
    shot.copyFileTo (juce::File (KAVRO_BINARY_DIR).getChildFile ("screens/first-start-window.png"));

    ASSERT_EQ (xdotool (x, {"windowfocus", "--sync", wizard}).exitCode, 0);
    EXPECT_EQ (inputUntilExit (x, *app, keyFor (wizard, "Escape")), 0) << out.loadFileAsString ();

    const auto settings = storedSettings ();
    EXPECT_TRUE (settings.contains ("windowState")) << settings;
    EXPECT_FALSE (settings.contains ("firstRunComplete"));
    EXPECT_TRUE (logFile ().loadFileAsString ().contains ("Kavro Pro 1.6.1 gestartet"));
}

// Visuals folders grown large (64 scene files and 64 imported packages of 4096 distinct names
// each) are read beside the window, not before it: the window comes up and answers its close
// button at once, a reading still running included; the next start reads them all.
TEST_F (KavroBinary, LargeVisualsFoldersAreReadBesideTheWindow)
{
    ASSERT_TRUE (seedQuietStart ());
    ASSERT_TRUE (visualsfolders::write (home.get ().getChildFile (".config/KavroPro/VFX"), 64, 64));
    XServer x (home.get ().getChildFile ("xvfb.log"));
    ASSERT_TRUE (x.display.isNotEmpty ());
    {
        auto app = start (x);
        const auto windows = windowsOf (x, *app, 1);
        ASSERT_EQ (windows.size (), 1) << out.loadFileAsString ();
        EXPECT_EQ (closeWindow (x, *app, windows[0]), 0) << out.loadFileAsString ();
    }

    logFile ().deleteFile ();
    auto app = start (x);
    const auto windows = windowsOf (x, *app, 1);
    ASSERT_EQ (windows.size (), 1) << out.loadFileAsString ();
    const auto end = juce::Time::getMillisecondCounter () + 60000;
    auto readAll = [this] {
        const auto log = logFile ().loadFileAsString ();
        return log.contains ("VfxEngine: Szenen gelesen: 64") && log.contains ("VfxEngine: Shader-Pakete gelesen: ");
    };
    while (! readAll () && juce::Time::getMillisecondCounter () < end)
        juce::Thread::sleep (50);
    const auto log = logFile ().loadFileAsString ();
    EXPECT_TRUE (readAll ()) << log;
    const auto packages = log.fromFirstOccurrenceOf ("VfxEngine: Shader-Pakete gelesen: ", false, false).getIntValue ();
    EXPECT_GE (packages, 64) << "the imported ones beside the factory's";
    EXPECT_EQ (closeWindow (x, *app, windows[0]), 0) << out.loadFileAsString ();
}

TEST_F (KavroBinary, ClosingStoresThePlaceAndTheNextStartRestoresIt)
{
    {
        juce::PropertiesFile seeded (startup::settingsOptions ());
        seeded.setValue ("firstRunComplete", true);
        seeded.setValue ("windowState", "100 80 1300 820");
        seeded.setValue ("gpuAcceleration", false);
        seeded.setValue ("language", "fr");
        ASSERT_TRUE (settingsfile::write (seeded));
    }
    XServer x (home.get ().getChildFile ("xvfb.log"));
    ASSERT_TRUE (x.display.isNotEmpty ());
    {
        auto app = start (x);
        const auto windows = windowsOf (x, *app, 1);
        ASSERT_EQ (windows.size (), 1);
        EXPECT_EQ (geometry (x, windows[0]), juce::Rectangle<int> (100, 80, 1300, 820));

        // A plain second start with the same settings folder refuses, in the stored language;
        // a capture run does not.
        auto second = start (x);
        EXPECT_EQ (second->waitForExit (30000), 1);
        EXPECT_TRUE (out.loadFileAsString ().contains (juce::String::fromUTF8 ("Kavro Pro est déjà en cours d'exécution."))) << out.loadFileAsString ();
        // ... and the running program heard it (that its window then comes to the front shows
        // under a window manager, see ASecondStartBringsTheRunningWindowToTheFront).
        const auto end = juce::Time::getMillisecondCounter () + 30000;
        while (!logFile ().loadFileAsString ().contains ("zweiter Start, Fenster nach vorn") && juce::Time::getMillisecondCounter () < end)
            juce::Thread::sleep (50);
        EXPECT_TRUE (logFile ().loadFileAsString ().contains ("zweiter Start, Fenster nach vorn")) << logFile ().loadFileAsString ();

        ASSERT_EQ (xdotool (x, {"windowmove", "--sync", windows[0], "150", "120"}).exitCode, 0);
        // The drawn close button: the rightmost 44 pixels of the 30-pixel title bar.
        EXPECT_EQ (inputUntilExit (x, *app, {"mousemove", juce::String (150 + 1300 - 20), "135", "click", "1"}), 0)
            << out.loadFileAsString ();
    }
    EXPECT_TRUE (storedSettings ().contains ("150 120 1300 820")) << storedSettings ();

    auto again = start (x);
    const auto windows = windowsOf (x, *again, 1);
    ASSERT_EQ (windows.size (), 1);
    EXPECT_EQ (geometry (x, windows[0]), juce::Rectangle<int> (150, 120, 1300, 820));
}

namespace
{
// A settings file as a build before wrote it, byte by byte.
struct RawSettings
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>";
    RawSettings& add (const std::string& name, const std::string& value)
    {
        text += "\r\n  <VALUE name=\"" + name + "\" val=\"" + value + "\"/>";
        return *this;
    }
    bool writeTo (const juce::File& file, bool whole = true)
    {
        const auto bytes = whole ? text + "\r\n</PROPERTIES>\r\n" : text;
        return file.getParentDirectory ().createDirectory () && file.replaceWithData (bytes.data (), bytes.size ());
    }
};

// The windows on the screen from the topmost down.
juce::StringArray stackingOrder (const XServer& x)
{
    const auto r = runTool ({"env", "DISPLAY=" + x.display, "xwininfo", "-root", "-children"}, 30000);
    juce::StringArray ids;
    for (const auto& line : juce::StringArray::fromLines (r.output))
        if (const auto id = line.trim ().upToFirstOccurrenceOf (" ", false, false); id.startsWith ("0x"))
            ids.add (juce::String (id.getHexValue64 ()));
    return ids;
}

// Of these windows, the one stacked highest.
juce::String topmostOf (const XServer& x, const juce::StringArray& windows)
{
    for (const auto& id : stackingOrder (x))
        if (windows.contains (id))
            return id;
    return {};
}
} // namespace

namespace
{
// The windows the window manager names in a root property ("window id # 0x…, 0x…"), as the
// decimal ids xdotool prints; _NET_CLIENT_LIST_STACKING lists them from the bottom up.
juce::StringArray rootWindows (const XServer& x, const char* property)
{
    const auto text = runTool ({"env", "DISPLAY=" + x.display, "xprop", "-root", property}).output.fromFirstOccurrenceOf ("#", false, false);
    juce::StringArray ids;
    for (const auto& id : juce::StringArray::fromTokens (text, ", \n", {}))
        if (id.startsWith ("0x"))
            ids.add (juce::String (id.substring (2).getHexValue64 ()));
    return ids;
}

// The window the window manager has made active and stacked on top; empty when those differ.
juce::String frontWindow (const XServer& x)
{
    const auto active = rootWindows (x, "_NET_ACTIVE_WINDOW");
    const auto stacking = rootWindows (x, "_NET_CLIENT_LIST_STACKING");
    return active.size () == 1 && ! stacking.isEmpty () && stacking[stacking.size () - 1] == active[0] ? active[0] : juce::String ();
}
} // namespace

// A home folder whose path is longer than a socket address holds: a second start still
// reaches the running program, which brings its window to the front.
TEST_F (KavroBinary, ASecondStartRaisesTheWindowAlsoFromALongHomeFolder)
{
    const auto longHome = home.get ().getChildFile (juce::String::repeatedString ("ein-langer-ordnername/", 8) + "home");
    ASSERT_TRUE (longHome.createDirectory ());
    ASSERT_GT (longHome.getFullPathName ().length (), 150);
    ASSERT_TRUE (RawSettings ().add ("firstRunComplete", "1").add ("gpuAcceleration", "0").add ("language", "fr")
                     .writeTo (longHome.getChildFile ("KavroPro/Kavro Pro.settings")));
    ASSERT_TRUE (longHome.getChildFile (".asoundrc").replaceWithText ("pcm.!default {\n    type null\n}\n"));

    XServer x (home.get ().getChildFile ("xvfb.log"));
    ASSERT_TRUE (x.display.isNotEmpty ());
    WindowManager wm (x, home.get (), home.get ().getChildFile ("openbox.log"));
    ASSERT_TRUE (wm.isRunning ()) << home.get ().getChildFile ("openbox.log").loadFileAsString ();
    juce::StringPairArray env;
    env.set ("DISPLAY", x.display);
    env.set ("HOME", longHome.getFullPathName ());
    Child app (juce::StringArray {program.getFullPathName ()}, env, out);
    const auto windows = windowsOf (x, app, 1);
    ASSERT_EQ (windows.size (), 1) << out.loadFileAsString ();

    // Another program's window takes the front.
    Child other (juce::StringArray {"xmessage", "-name", "kavro-cover", "-geometry", "1920x1080+0+0", "covers the screen"}, env,
                 home.get ().getChildFile ("xmessage.txt"));
    juce::String cover;
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        cover = xdotool (x, {"search", "--onlyvisible", "--classname", "kavro-cover"}).output.trim ().upToFirstOccurrenceOf ("\n", false, false);
        return cover.isNotEmpty () && frontWindow (x) == cover;
    }, 30000)) << "the other window in front";

    const auto secondOut = home.get ().getChildFile ("second.txt");
    Child second (juce::StringArray {program.getFullPathName ()}, env, secondOut);
    EXPECT_EQ (second.waitForExit (30000), 1);
    EXPECT_TRUE (secondOut.loadFileAsString ().contains (juce::String::fromUTF8 ("Kavro Pro est déjà en cours d'exécution.")))
        << secondOut.loadFileAsString ();
    // The running window is the active one, on top of the other.
    const auto log = longHome.getChildFile (".config/KavroPro/kavro.log");
    EXPECT_TRUE (pumpMessagesUntil ([&] { return frontWindow (x) == windows[0]; }, 30000))
        << "in front: " << frontWindow (x) << ", the program's window " << windows[0] << ", the other " << cover << "\n" << log.loadFileAsString ();
    // The log lies in the configuration folder of the home the program was given.
    EXPECT_TRUE (log.loadFileAsString ().contains ("zweiter Start, Fenster nach vorn")) << log.loadFileAsString ();
    other.signal (SIGTERM);
    EXPECT_EQ (closeWindow (x, app, windows[0]), 0) << out.loadFileAsString ();
}

// The folder for the second-start socket taken by another user before the program starts: the
// user is told in front of the window, in the language of the settings, and the program runs on.
TEST_F (KavroBinary, ASecondStartsFolderTakenByAnotherUserIsToldOnScreen)
{
    if (::getuid () != 0)
        GTEST_SKIP () << "only root can give a folder to another user";
    ASSERT_TRUE (RawSettings ().add ("firstRunComplete", "1").add ("gpuAcceleration", "0").add ("language", "fr").add ("windowState", "100 80 1300 820")
                     .writeTo (settingsFile ()));
    ASSERT_TRUE (home.get ().getChildFile (".asoundrc").replaceWithText ("pcm.!default {\n    type null\n}\n"));
    const auto tmp = home.get ().getChildFile ("tmp");
    const auto taken = tmp.getChildFile ("kavro-pro-0");
    ASSERT_TRUE (taken.createDirectory ());
    ASSERT_EQ (::chown (taken.getFullPathName ().toRawUTF8 (), 65534, 65534), 0);

    XServer x (home.get ().getChildFile ("xvfb.log"));
    ASSERT_TRUE (x.display.isNotEmpty ());
    juce::StringPairArray env;
    env.set ("DISPLAY", x.display);
    env.set ("TMPDIR", tmp.getFullPathName ());
    env.set ("XDG_RUNTIME_DIR", "");
    Child app (juce::StringArray {program.getFullPathName ()}, env, out);
    juce::String main, message;
    ASSERT_TRUE (mainAndMessage (x, app, main, message)) << screenReport (x);
    EXPECT_EQ (topmostOf (x, {main, message}), message);
    const auto shot = home.get ().getChildFile ("taken.png");
    ASSERT_EQ (runTool ({"env", "DISPLAY=" + x.display, "import", "-window", "root", shot.getFullPathName ()}).exitCode, 0);
    shot.copyFileTo (juce::File (KAVRO_BINARY_DIR).getChildFile ("screens/second-start-folder-taken-message.png"));
    EXPECT_TRUE (logFile ().loadFileAsString ().contains ("InstanceCall: Ordner " + taken.getFullPathName ())) << logFile ().loadFileAsString ();
    EXPECT_EQ (taken.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    ASSERT_TRUE (answerMessage (x, app, message)) << screenReport (x);
    EXPECT_EQ (closeWindow (x, app, main), 0) << out.loadFileAsString ();
}

// A closed terminal or a logout (SIGHUP) ends the program the way its close button does: the
// staged shutdown runs, down to the audio device, and the program ends normally.
TEST_F (KavroBinary, AHangUpEndsTheProgramAsItsCloseButtonDoes)
{
    ASSERT_TRUE (seedQuietStart ());
    XServer x (home.get ().getChildFile ("xvfb.log"));
    ASSERT_TRUE (x.display.isNotEmpty ());
    auto app = start (x);
    ASSERT_EQ (windowsOf (x, *app, 1).size (), 1) << out.loadFileAsString ();
    ASSERT_TRUE (waitForAutosave ("stripFullTrack"));
    app->signal (SIGHUP);
    EXPECT_EQ (app->waitForExit (20000), 0) << out.loadFileAsString ();
    const auto log = logFile ().loadFileAsString ();
    EXPECT_TRUE (log.contains ("KavroApplication: Signal SIGHUP, Programm wird beendet")) << log;
    EXPECT_TRUE (log.contains (juce::String::fromUTF8 ("AudioEngine: Ger\xc3\xa4t gestoppt"))) << log;
}

// A signal at each moment of the start (its window up, before the library has answered or
// while it does; the stored decks asked back; a deck loading; both loaded), with a library of
// 20 000 tracks and without: the program ends as its close button ends it and the session
// keeps both decks. Each case is signalled once the program's log shows it has reached the
// moment, and says so: a signal before the program has its handlers would end it as the
// system ends one, having written nothing, whatever the code does.
TEST_F (KavroBinary, ASignalDuringTheStartKeepsTheSessionsDecks)
{
    ASSERT_TRUE (seedQuietStart ());
    const auto music = home.get ().getChildFile ("Musik");
    ASSERT_TRUE (music.createDirectory ());
    const juce::File decks[] = {music.getChildFile ("eins.wav"), music.getChildFile ("zwei.wav")};
    ASSERT_TRUE (signals::writeFile (decks[0], signals::sine (330.0, 44100.0, 44100 * 20), 44100.0));
    ASSERT_TRUE (signals::writeFile (decks[1], signals::sine (440.0, 44100.0, 44100 * 20), 44100.0));
    XServer x (home.get ().getChildFile ("xvfb.log"));
    ASSERT_TRUE (x.display.isNotEmpty ());

    struct Moment
    {
        const char* name;
        juce::String logged; // what the log shows once the moment is reached; empty: the window is up
    };
    const Moment moments[] {
        {"its window up", {}},
        {"the library open, the decks asked back", juce::String::fromUTF8 ("LibraryService: Bibliothek geöffnet")},
        {"deck 1 loading", "Deck 0: lade \""},
        {"deck 2 loading", "Deck 1: lade \""},
        {"both decks loaded", "Deck 1: geladen \""},
    };

    for (const bool bigLibrary : {false, true})
    {
        if (bigLibrary)
        {
            // Tracks on a drive that is not mounted: the start looks at each of their folders.
            LibraryDatabase library;
            ASSERT_EQ (library.open (settingsFile ().getSiblingFile ("library.db"), false), "");
            auto& connection = library.getConnection ();
            sqlite::Database::Transaction transaction (connection);
            auto insert = connection.prepare ("INSERT INTO tracks (file_path, title, artist) VALUES (?1, ?2, ?3);");
            for (int i = 0; i < 20000; ++i)
            {
                const auto path = "/media/archiv/" + juce::String (i / 100) + "/track " + juce::String (i) + ".wav";
                insert.bind (1, path).bind (2, "Track " + juce::String (i)).bind (3, "Artist " + juce::String (i % 300)).execute ();
                insert.reset ();
            }
            transaction.commit ();
        }
        for (const auto& moment : moments)
        {
            SCOPED_TRACE (juce::String (bigLibrary ? "20 000 tracks, signal at " : "no library, signal at ") + moment.name);
            {
                juce::PropertiesFile seeded (startup::settingsOptions ());
                for (int d = 0; d < 2; ++d)
                    seeded.setValue ("session.deck" + juce::String (d) + ".file", decks[d].getFullPathName ());
                ASSERT_TRUE (settingsfile::write (seeded));
            }
            logFile ().deleteFile ();
            auto app = start (x);
            // The program's signal handlers are in place before its window is made.
            ASSERT_EQ (windowsOf (x, *app, 1).size (), 1) << out.loadFileAsString ();
            if (moment.logged.isNotEmpty ())
            {
                bool reached = false;
                for (const auto end = juce::Time::getMillisecondCounter () + 60000; ! reached && juce::Time::getMillisecondCounter () < end;
                     juce::Thread::sleep (5))
                    reached = logFile ().loadFileAsString ().contains (moment.logged);
                ASSERT_TRUE (reached) << logFile ().loadFileAsString ();
            }
            app->signal (SIGTERM);
            const int code = app->waitForExit (60000);
            const auto log = logFile ().loadFileAsString ();
            EXPECT_EQ (code, 0) << log << "\noutput:\n" << out.loadFileAsString ();
            EXPECT_TRUE (log.contains ("KavroApplication: Signal SIGTERM, Programm wird beendet")) << log;
            juce::PropertiesFile stored (startup::settingsOptions ());
            for (int d = 0; d < 2; ++d)
                EXPECT_EQ (stored.getValue ("session.deck" + juce::String (d) + ".file"), decks[d].getFullPathName ()) << log;
        }
    }
}

// A settings file the gate refuses at start (too large, or damaged) is kept aside; what can be
// read of it is kept, the message says why in front of every window, and a first-run wizard
// comes only when neither the setup nor the language chosen in it could be read, after the
// message.
TEST_F (KavroBinary, ASettingsFileSetAsideKeepsWhatCanBeReadAndSaysSoInFrontOfEverything)
{
    XServer x (home.get ().getChildFile ("xvfb.log"));
    ASSERT_TRUE (x.display.isNotEmpty ());
    ASSERT_TRUE (home.get ().getChildFile (".asoundrc").replaceWithText ("pcm.!default {\n    type null\n}\n"));
    const auto bad = settingsFile ().getSiblingFile ("Kavro Pro.settings.bad");

    // Too large: a kept plug-in state of 12 MB in base 64 pushes the file past the limit.
    {
        juce::MemoryBlock bytes (9 << 20);
        juce::Random (3).fillBitsRandomly (bytes.getData (), bytes.getSize ());
        const auto state = bytes.toBase64Encoding ().toStdString ();
        RawSettings raw;
        raw.add ("gpuAcceleration", "0").add ("language", "fr").add ("windowState", "100 80 1300 820");
        raw.add ("fx0.pluginId", "VST3-Nicht da-12ab-34cd").add ("fx0.pluginState", state).add ("extra", std::string (5 << 20, 'x'));
        ASSERT_TRUE (raw.writeTo (settingsFile ()));
        ASSERT_GT (settingsFile ().getSize (), (juce::int64) settingsfile::maxBytes);
        const auto original = settingsFile ().getSize ();

        auto app = start (x);
        juce::String main, message;
        ASSERT_TRUE (mainAndMessage (x, *app, main, message)) << screenReport (x);
        EXPECT_EQ (topmostOf (x, {main, message}), message);
        const auto shot = home.get ().getChildFile ("too-large.png");
        ASSERT_EQ (runTool ({"env", "DISPLAY=" + x.display, "import", "-window", "root", shot.getFullPathName ()}).exitCode, 0);
        shot.copyFileTo (juce::File (KAVRO_BINARY_DIR).getChildFile ("screens/settings-too-large-message.png"));
        EXPECT_TRUE (logFile ().loadFileAsString ().contains (juce::String::fromUTF8 ("Einstellungsdatei zu groß, beiseitegelegt als ")));
        EXPECT_EQ (bad.getSize (), original);

        ASSERT_TRUE (answerMessage (x, *app, message)) << screenReport (x);
        EXPECT_EQ (windowsOf (x, *app, 1), juce::StringArray (main)) << "no wizard: the language was read";
        // Closed as a user does: a signal's shutdown is bounded in time, which a busy machine
        // can pass while the plug-in's state of 9 MB is written.
        EXPECT_EQ (closeWindow (x, *app, main), 0) << out.loadFileAsString ();

        // What was read is the new settings file, within the limit; the plug-in's state went
        // into a file of its own.
        const auto stored = settingsfile::read (settingsFile ());
        ASSERT_TRUE (stored.has_value ());
        EXPECT_EQ ((*stored)["language"], "fr");
        EXPECT_EQ ((*stored)["firstRunComplete"], "1");
        EXPECT_EQ ((*stored)["fx0.pluginId"], "VST3-Nicht da-12ab-34cd");
        EXPECT_EQ ((*stored)["extra"].length (), 5 << 20);
        const auto stateFile = settingsFile ().getSiblingFile ("PluginStates").getChildFile ("fx0-" + (*stored)["fx0.pluginStateHash"] + ".state");
        juce::MemoryBlock kept;
        EXPECT_TRUE (stateFile.loadFileAsData (kept) && kept == bytes) << stateFile.getFullPathName ();
    }

    // Damaged, neither setup nor language among what can be read: the message first, then the
    // wizard.
    {
        settingsFile ().deleteFile ();
        bad.deleteFile ();
        RawSettings raw;
        raw.add ("language", "d\x01").add ("gpuAcceleration", "0").add ("windowState", "100 80 1300 820");
        ASSERT_TRUE (raw.writeTo (settingsFile (), false));
        auto app = start (x);
        juce::String main, message;
        ASSERT_TRUE (mainAndMessage (x, *app, main, message)) << screenReport (x);
        // The start has come to its end (the library opened, the decks restored and the
        // session written) and no wizard came while the message shows.
        ASSERT_TRUE (waitForAutosave ("stripFullTrack")) << screenReport (x);
        ASSERT_EQ (windowsOf (x, *app, 2).size (), 2) << "no wizard while the message shows";
        EXPECT_EQ (topmostOf (x, {main, message}), message);
        const auto shot = home.get ().getChildFile ("damaged.png");
        ASSERT_EQ (runTool ({"env", "DISPLAY=" + x.display, "import", "-window", "root", shot.getFullPathName ()}).exitCode, 0);
        shot.copyFileTo (juce::File (KAVRO_BINARY_DIR).getChildFile ("screens/settings-damaged-message.png"));

        ASSERT_TRUE (answerMessage (x, *app, message)) << screenReport (x);
        juce::String wizard;
        pumpMessagesUntil ([&] {
            for (const auto& w : windowsOf (x, *app, 2))
                if (w != main && w != message)
                    wizard = w;
            return wizard.isNotEmpty ();
        }, (int) windowWaitMs);
        ASSERT_TRUE (wizard.isNotEmpty ()) << "the wizard after the message";
        EXPECT_EQ (topmostOf (x, {main, wizard}), wizard);
        ASSERT_EQ (xdotool (x, {"windowfocus", "--sync", wizard}).exitCode, 0);
        EXPECT_EQ (inputUntilExit (x, *app, keyFor (wizard, "Escape")), 0) << out.loadFileAsString ();
        const auto stored = settingsfile::read (settingsFile ());
        ASSERT_TRUE (stored.has_value ());
        EXPECT_EQ ((*stored)["windowState"].upToFirstOccurrenceOf (" ", false, false), "100") << "read and kept";
        EXPECT_FALSE (stored->containsKey ("language"));
    }
}

// A plug-in state whose claimed size its bytes do not hold (an imported or hand-edited
// settings file) crashed every quit: it is dropped at start with a message naming the rack,
// and the quit saves the rest. The same with the plug-in installed and known.
TEST_F (KavroBinary, AStoredPluginStateThatIsNoStateIsDroppedAndToldAndTheQuitSavesTheRest)
{
    XServer x (home.get ().getChildFile ("xvfb.log"));
    ASSERT_TRUE (x.display.isNotEmpty ());
    ASSERT_TRUE (home.get ().getChildFile (".asoundrc").replaceWithText ("pcm.!default {\n    type null\n}\n"));
    const auto noState = "-1." + juce::String::repeatedString ("A", 800000);

    // The test plug-in installed and known from a scan, as a user's earlier run left it.
    juce::String gainId, knownPlugins;
    {
        testplugins::install (testplugins::Kind::gain);
        auto scanned = testplugins::openSettings ();
        PluginHost host (scanned.get ());
        ASSERT_EQ (testplugins::scan (host), 1);
        gainId = host.knownList.getTypes ()[0].createIdentifierString ();
        knownPlugins = scanned->getValue ("knownPlugins");
        ASSERT_TRUE (knownPlugins.isNotEmpty ());
    }

    struct Case
    {
        const char* what;
        int rack;
        bool known;
    };
    const Case cases[] = {
        { "a plug-in that is not installed", 0, false },
        { "the installed test plug-in", 1, true },
    };
    for (const auto& c : cases)
    {
        const auto prefix = "fx" + juce::String (c.rack);
        {
            ASSERT_TRUE (settingsFile ().deleteFile ());
            juce::PropertiesFile seeded (startup::settingsOptions ());
            seeded.setValue ("knownPlugins", knownPlugins);
            seeded.setValue ("firstRunComplete", true);
            seeded.setValue ("gpuAcceleration", false);
            seeded.setValue ("language", "en");
            seeded.setValue ("windowState", "100 80 1300 820");
            seeded.setValue ("recordDir", "/Aufnahmen");
            seeded.setValue (prefix + ".pluginId", c.known ? gainId : juce::String ("VST3-Nicht da-12ab-34cd"));
            seeded.setValue (prefix + ".pluginState", noState);
            ASSERT_TRUE (settingsfile::write (seeded)) << c.what;
        }
        ASSERT_TRUE (logFile ().deleteFile ());

        auto app = start (x);
        // The warning is titled "Plug-in", the main window "Kavro Pro".
        const auto warning = [&] {
            const auto r = xdotool (x, {"search", "--all", "--onlyvisible", "--pid", juce::String (app->pid), "--name", "^Plug-in$"});
            const auto id = r.output.trim ().upToFirstOccurrenceOf ("\n", false, false);
            return id.isNotEmpty () && id.containsOnly ("0123456789") ? id : juce::String ();
        };
        const auto main = windowsOf (x, *app, 1)[0];
        juce::String message;
        pumpMessagesUntil ([&] { return (message = warning ()).isNotEmpty (); }, (int) windowWaitMs);
        ASSERT_TRUE (message.isNotEmpty ()) << c.what << "\n" << screenReport (x);
        const auto shot = home.get ().getChildFile ("state.png");
        ASSERT_EQ (runTool ({"env", "DISPLAY=" + x.display, "import", "-window", "root", shot.getFullPathName ()}).exitCode, 0);
        shot.copyFileTo (juce::File (KAVRO_BINARY_DIR).getChildFile ("screens/plugin-state-dropped-" + juce::String (c.rack) + ".png"));
        EXPECT_TRUE (logFile ().loadFileAsString ().contains ("gespeicherter Plugin-Zustand unlesbar, verworfen: " + prefix + ".pluginState"))
            << c.what;
        for (int attempt = 0; attempt < 20 && warning ().isNotEmpty (); ++attempt)
        {
            xdotool (x, {"windowfocus", "--sync", message});
            xdotool (x, keyFor (message, "Return"));
            juce::Thread::sleep (500);
        }
        ASSERT_TRUE (warning ().isEmpty ()) << c.what << "\n" << screenReport (x);
        EXPECT_EQ (closeWindow (x, *app, main), 0) << c.what << "\n" << out.loadFileAsString ();

        const auto stored = settingsfile::read (settingsFile ());
        ASSERT_TRUE (stored.has_value ()) << c.what;
        EXPECT_EQ ((*stored)["language"], "en") << c.what;
        EXPECT_EQ ((*stored)["recordDir"], "/Aufnahmen") << c.what;
        EXPECT_EQ ((*stored)["windowState"].upToFirstOccurrenceOf (" ", false, false), "100") << c.what;
        EXPECT_EQ ((*stored)[prefix + ".pluginId"], c.known ? gainId : juce::String ("VST3-Nicht da-12ab-34cd")) << c.what;
        // The plug-in's own state now, or none.
        const auto state = (*stored)[prefix + ".pluginState"];
        EXPECT_EQ (state.isNotEmpty (), c.known) << c.what;
        if (c.known)
        {
            EXPECT_TRUE (safeblock::fromBase64 (state, 1 << 20).has_value ()) << state.substring (0, 40);
        }
    }
}

// A settings file of thousands of values from elsewhere (a large MIDI mapping, another build,
// names that merely begin like the program's own) around the count limit: after two starts and
// quits every value of the program's own is still there and the first-run wizard stays away.
TEST_F (KavroBinary, ThousandsOfValuesFromElsewhereNeverPushOutTheProgramsOwn)
{
    XServer x (home.get ().getChildFile ("xvfb.log"));
    ASSERT_TRUE (x.display.isNotEmpty ());
    ASSERT_TRUE (seedQuietStart ());

    // The program's own values.
    const auto track = startOnceWithATrack (x, "fr");
    ASSERT_NE (track, juce::File ());
    const auto own = settingsfile::read (settingsFile ());
    ASSERT_TRUE (own.has_value ());
    ASSERT_GT (own->size (), 40);
    for (const auto& key : own->getAllKeys ())
        EXPECT_TRUE (settingskeys::isOwn (key)) << "the writer would not know it as the program's own: " << key;

    // Values every quit writes again: a file without them grows by as many at the first quit.
    auto seeded = *own;
    for (const auto* key : { "stripWindowSeconds", "stripFullTrack", "mixerBand0.high", "mixerBand0.mid", "mixerBand0.low" })
    {
        ASSERT_TRUE (seeded.containsKey (key)) << key;
        seeded.remove (key);
    }

    const struct
    {
        int count;
        const char* prefix;
    } cases[] = { { settingsfile::maxValues - 1, "midi.learned." }, { settingsfile::maxValues + 1, "midi.learned." }, { 10500 + seeded.size (), "fxjunk" } };
    for (const auto& [count, prefix] : cases)
    {
        // The program's file with the others added before its end, each smaller than the
        // program's own values, which a limit that leaves out the largest first dropped.
        ASSERT_TRUE (logFile ().deleteFile ());
        const auto written = settingsfile::format (seeded);
        std::string text (static_cast<const char*> (written.getData ()), written.getSize ());
        std::string others;
        for (int i = seeded.size (); i < count; ++i)
            others += "\r\n  <VALUE name=\"" + std::string (prefix) + std::to_string (i) + "\" val=\"1\"/>";
        text.insert (text.rfind ("\r\n</PROPERTIES>"), others);
        ASSERT_TRUE (settingsFile ().replaceWithData (text.data (), text.size ()));

        for (int run = 0; run < 2; ++run)
        {
            // Every start writes this value again once it has come to its end (the library
            // answered, the session stored); the first-run wizard is posted before that.
            const auto seededText = settingsFile ().loadFileAsString ();
            const int at = seededText.indexOf ("<VALUE name=\"stripFullTrack\"");
            if (at >= 0)
            {
                ASSERT_TRUE (settingsFile ().replaceWithText (seededText.substring (0, at)
                                                              + seededText.substring (seededText.indexOf (at, "/>") + 2), false, false, nullptr));
            }
            ASSERT_FALSE (storedSettings ().contains ("stripFullTrack"));
            auto app = start (x);
            juce::String main;
            if (count > settingsfile::maxValues && run == 0)
            {
                // Refused at first, with a message; what the program reads of it is kept.
                juce::String message;
                ASSERT_TRUE (mainAndMessage (x, *app, main, message)) << count << "\n" << screenReport (x);
                screenshot (x, "settings-too-many-" + juce::String (prefix) + "message");
                ASSERT_TRUE (answerMessage (x, *app, message)) << count << "\n" << screenReport (x);
            }
            ASSERT_TRUE (waitForAutosave ("stripFullTrack")) << count << " run " << run << "\n" << screenReport (x);
            const auto windows = windowsOf (x, *app, 1);
            ASSERT_EQ (windows.size (), 1) << count << " run " << run << ": no wizard\n" << screenReport (x);
            EXPECT_EQ (closeWindow (x, *app, windows[0]), 0) << count << " run " << run << "\n" << out.loadFileAsString ();
        }

        const auto stored = settingsfile::read (settingsFile ());
        ASSERT_TRUE (stored.has_value ()) << count;
        juce::StringArray missing;
        for (const auto& key : own->getAllKeys ())
            if (! stored->containsKey (key))
                missing.add (key);
        EXPECT_TRUE (missing.isEmpty ()) << count << ": " << missing.joinIntoString (", ");
        EXPECT_EQ ((*stored)["firstRunComplete"], "1") << count;
        EXPECT_EQ ((*stored)["language"], "fr") << count;
        EXPECT_EQ ((*stored)["recordDir"], "/Aufnahmen") << count;
        EXPECT_EQ ((*stored)["session.deck0.file"], track.getFullPathName ()) << count;
        EXPECT_LE (stored->size (), settingsfile::maxValues) << count;
        // Told as what it is: too many values, not too large ones.
        const auto log = logFile ().loadFileAsString ();
        EXPECT_TRUE (log.contains (juce::String::fromUTF8 ("Zu viele Einstellungen für die Einstellungsdatei, nicht gespeichert: ") + prefix))
            << count;
        EXPECT_FALSE (log.contains (juce::String::fromUTF8 ("zu groß für die Einstellungsdatei"))) << count;
    }
}


// A real settings file whose value held as elements ("activeColours") has one bad byte in its
// end tag: the value alone is lost and named, every value after it is kept, and the start
// stays German and past the first-run wizard.
TEST_F (KavroBinary, ADamagedEndTagLosesItsValueAloneAndTheStartStaysAsItWas)
{
    XServer x (home.get ().getChildFile ("xvfb.log"));
    ASSERT_TRUE (x.display.isNotEmpty ());
    ASSERT_TRUE (seedQuietStart ());

    // The program's own file, with the colours as the settings window stores them once a
    // design is chosen.
    ASSERT_NE (startOnceWithATrack (x, "de", [] (juce::PropertiesFile& seeded) {
                   ThemeManager::applyTheme (3);
                   seeded.setValue ("themeIndex", 3);
                   seeded.setValue ("activeColours", ThemeManager::toXml (ThemeManager::current (), "auto")
                                                         ->toString (juce::XmlElement::TextFormat ().singleLine ().withoutHeader ()));
               }),
               juce::File ());
    const auto own = settingsfile::read (settingsFile ());
    ASSERT_TRUE (own.has_value ());
    ASSERT_GT (own->size (), 45);

    // One bad byte in the end tag of the value held as elements; most values come after it.
    auto text = storedSettings ().toStdString ();
    const auto colours = text.find ("\r\n  <VALUE name=\"activeColours\">");
    ASSERT_NE (colours, std::string::npos);
    const auto end = text.find ("\r\n  </VALUE>", colours);
    ASSERT_NE (end, std::string::npos);
    text[end + 7] = '\xff';
    int after = 0;
    for (auto at = text.find ("<VALUE name=", end); at != std::string::npos; at = text.find ("<VALUE name=", at + 1))
        ++after;
    ASSERT_GT (after, own->size () / 2) << "the damage lies before most values";
    ASSERT_TRUE (settingsFile ().replaceWithData (text.data (), text.size ()));
    ASSERT_TRUE (logFile ().deleteFile ());

    auto app = start (x);
    juce::String main, message;
    ASSERT_TRUE (mainAndMessage (x, *app, main, message)) << screenReport (x);
    screenshot (x, "settings-damaged-end-tag-message");
    const auto log = logFile ().loadFileAsString ();
    EXPECT_TRUE (log.contains (juce::String (own->size () - 1) + " von " + juce::String (own->size ())
                               + juce::String::fromUTF8 (" Einstellungen übernommen; verworfen: activeColours\r\n")))
        << log;
    ASSERT_TRUE (answerMessage (x, *app, message)) << screenReport (x);
    juce::Thread::sleep (1000); // a wizard would be up by now
    EXPECT_EQ (windowsOf (x, *app, 1), juce::StringArray (main)) << "no wizard: the language was kept";
    EXPECT_EQ (closeWindow (x, *app, main), 0) << out.loadFileAsString ();

    const auto stored = settingsfile::read (settingsFile ());
    ASSERT_TRUE (stored.has_value ());
    juce::StringArray missing;
    for (const auto& key : own->getAllKeys ())
        if (! stored->containsKey (key) && key != "activeColours") // the one lost
            missing.add (key);
    EXPECT_TRUE (missing.isEmpty ()) << missing.joinIntoString (", ");
    for (const auto* key : {"language", "firstRunComplete", "recordDir", "session.deck0.file", "gpuAcceleration", "deckView", "themeIndex"})
        EXPECT_EQ ((*stored)[key], (*own)[key]) << key;
}

// The tests' own X server keeps a client that is still in its handshake when the only other
// client leaves. A server that reset then would drop the program's or openbox's connection
// whenever a test's look (xdotool, xprop) ended while they were connecting.
TEST_F (KavroBinary, TheTestsXServerKeepsAConnectingClientWhenTheOnlyOtherOneLeaves)
{
    XServer x (home.get ().getChildFile ("xvfb.log"));
    ASSERT_TRUE (x.display.isNotEmpty ());
    // Connected to the server's abstract socket, as Xlib connects, with no handshake sent yet.
    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE (fd, 0);
    const auto path = "/tmp/.X11-unix/X" + x.display.substring (1);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy (address.sun_path + 1, path.toRawUTF8 (), path.getNumBytesAsUTF8 ());
    const auto length = (socklen_t) (offsetof (sockaddr_un, sun_path) + 1 + path.getNumBytesAsUTF8 ());
    ASSERT_EQ (::connect (fd, reinterpret_cast<sockaddr*> (&address), length), 0);
    const timeval limit {60, 0};
    ::setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof (limit));

    // Another client comes and goes. The server takes connections in the order they came, so
    // it had taken this one before it could answer that one.
    ASSERT_EQ (runTool ({"env", "DISPLAY=" + x.display, "xwininfo", "-root"}).exitCode, 0);

    // The handshake of a little-endian client of protocol 11.0 without authorisation; the
    // reply's first byte is 1 when the connection is taken.
    const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ (::send (fd, setup, sizeof (setup), MSG_NOSIGNAL), (ssize_t) sizeof (setup)) << std::strerror (errno);
    unsigned char reply = 0;
    EXPECT_EQ (::recv (fd, &reply, 1, 0), 1) << "the server dropped the connection";
    EXPECT_EQ (reply, 1);
    ::close (fd);
}

// A second start while the window lies behind another program's: the running window comes to
// the front, the one the window manager makes active and stacks on top.
TEST_F (KavroBinary, ASecondStartBringsTheRunningWindowToTheFront)
{
    ASSERT_TRUE (seedQuietStart ());
    XServer x (home.get ().getChildFile ("xvfb.log"));
    ASSERT_TRUE (x.display.isNotEmpty ());
    WindowManager wm (x, home.get (), home.get ().getChildFile ("openbox.log"));
    ASSERT_TRUE (wm.isRunning ()) << home.get ().getChildFile ("openbox.log").loadFileAsString ();
    const auto front = [&x] { return frontWindow (x); };

    auto app = start (x);
    const auto windows = windowsOf (x, *app, 1);
    ASSERT_EQ (windows.size (), 1) << out.loadFileAsString ();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return front () == windows[0]; }, 30000)) << "a new window comes up in front";

    // Another program's window comes up over the whole screen and takes the front.
    juce::StringPairArray env;
    env.set ("DISPLAY", x.display);
    Child other (juce::StringArray {"xmessage", "-name", "kavro-cover", "-geometry", "1920x1080+0+0", "covers the screen"}, env,
                 home.get ().getChildFile ("xmessage.txt"));
    juce::String cover;
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        cover = xdotool (x, {"search", "--onlyvisible", "--classname", "kavro-cover"}).output.trim ().upToFirstOccurrenceOf ("\n", false, false);
        return cover.isNotEmpty () && front () == cover;
    }, 30000)) << "the other window in front";

    auto second = start (x);
    EXPECT_EQ (second->waitForExit (30000), 1) << out.loadFileAsString ();
    EXPECT_TRUE (pumpMessagesUntil ([&] { return front () == windows[0]; }, 30000))
        << "in front: " << front () << ", the program's window " << windows[0] << ", the other " << cover << "\n"
        << logFile ().loadFileAsString ();

    other.signal (SIGTERM);
    EXPECT_EQ (closeWindow (x, *app, windows[0]), 0) << out.loadFileAsString ();
}

TEST_F (KavroBinary, SnapshotRunsBesideARunningProgramAndWritesNoSettings)
{
    {
        juce::PropertiesFile seeded (startup::settingsOptions ());
        seeded.setValue ("firstRunComplete", true);
        seeded.setValue ("windowState", "100 80 1300 820");
        seeded.setValue ("renderStyle", 2);
        ASSERT_TRUE (settingsfile::write (seeded));
    }

    XServer x (home.get ().getChildFile ("xvfb.log"));
    ASSERT_TRUE (x.display.isNotEmpty ());
    auto running = start (x);
    ASSERT_EQ (windowsOf (x, *running, 1).size (), 1);
    // The running program has written its session once; from now on only a change would.
    ASSERT_TRUE (waitForAutosave ("stripFullTrack"));
    juce::MemoryBlock before;
    ASSERT_TRUE (settingsFile ().loadFileAsData (before));

    auto capture = start (x, {"--snapshot"});
    const auto windows = windowsOf (x, *capture, 1);
    ASSERT_EQ (windows.size (), 1);
    EXPECT_NE (geometry (x, windows[0]).getPosition (), juce::Point<int> (100, 80)) << "capture runs are centred";
    const auto g = geometry (x, windows[0]);
    EXPECT_EQ (inputUntilExit (x, *capture, {"mousemove", juce::String (g.getRight () - 20), juce::String (g.getY () + 15), "click", "1"}), 0);

    juce::MemoryBlock after;
    ASSERT_TRUE (settingsFile ().loadFileAsData (after));
    EXPECT_TRUE (before == after);
}

namespace
{
// A session on the real program: two playable files, a text file posing as a WAV, mixer and
// FX keys; closed once the autosave ran, started again, closed again.
void runSession (KavroBinary& t, bool openGL)
{
    const auto& home = t.home.get ();
    ASSERT_TRUE (home.getChildFile (".asoundrc").replaceWithText ("pcm.!default {\n    type null\n}\n"));
    const auto music = home.getChildFile ("Musik");
    music.createDirectory ();
    const auto deck0 = music.getChildFile ("eins.wav"), deck1 = music.getChildFile ("zwei.wav"), fake = music.getChildFile ("notiz.wav");
    // On a drive that is not mounted: the deck keeps it, for a start with the drive back.
    const auto away = home.getChildFile ("media/usb-stick/set.wav");
    ASSERT_TRUE (signals::writeFile (deck0, signals::clicks (120.0, 44100.0, 44100 * 6), 44100.0));
    ASSERT_TRUE (signals::writeFile (deck1, signals::sine (440.0, 44100.0, 44100 * 5), 44100.0));
    ASSERT_TRUE (fake.replaceWithText ("kein Audio, nur Text"));
    {
        juce::PropertiesFile seeded (startup::settingsOptions ());
        seeded.setValue ("firstRunComplete", true);
        seeded.setValue ("windowState", "100 80 1300 820");
        seeded.setValue ("gpuAcceleration", openGL);
        seeded.setValue ("session.deck0.file", deck0.getFullPathName ());
        seeded.setValue ("session.deck1.file", deck1.getFullPathName ());
        seeded.setValue ("session.deck2.file", fake.getFullPathName ());
        seeded.setValue ("session.deck3.file", away.getFullPathName ());
        seeded.setValue ("mixerXfCurve", 2);
        seeded.setValue ("mixerXfAssign0", 1);
        seeded.setValue ("mixerBand1.low", false);
        seeded.setValue ("fx1.type", 3);
        seeded.setValue ("fx1.on", true);
        seeded.setValue ("fx1.p1", 0.25);
        ASSERT_TRUE (settingsfile::write (seeded));
    }

    XServer x (home.getChildFile ("xvfb.log"));
    ASSERT_TRUE (x.display.isNotEmpty ());
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE (run == 0 ? "first start" : "second start");
        // The first autosave writes "stripFullTrack"; before the second start it is removed again.
        auto app = t.start (x);
        const auto windows = t.windowsOf (x, *app, 1);
        ASSERT_EQ (windows.size (), 1) << t.out.loadFileAsString ();
        ASSERT_TRUE (t.waitForAutosave ("stripFullTrack")) << t.out.loadFileAsString ();
        if (run == 0)
        {
            const auto shot = home.getChildFile ("main.png");
            ASSERT_EQ (runTool ({"env", "DISPLAY=" + x.display, "import", "-window", "root", shot.getFullPathName ()}).exitCode, 0);
            shot.copyFileTo (juce::File (KAVRO_BINARY_DIR).getChildFile (openGL ? "screens/main-window-opengl.png" : "screens/main-window-native.png"));
        }
        EXPECT_EQ (t.closeWindow (x, *app, windows[0]), 0) << t.out.loadFileAsString ();

        juce::PropertiesFile stored (startup::settingsOptions ());
        EXPECT_EQ (stored.getValue ("session.deck0.file"), deck0.getFullPathName ());
        EXPECT_EQ (stored.getValue ("session.deck1.file"), deck1.getFullPathName ());
        EXPECT_FALSE (stored.containsKey ("session.deck2.file")) << "a file that does not load is not kept";
        EXPECT_EQ (stored.getValue ("session.deck3.file"), away.getFullPathName ()) << "a file that is not there is kept";
        EXPECT_EQ (stored.getIntValue ("mixerXfCurve"), 2);
        EXPECT_EQ (stored.getIntValue ("mixerXfAssign0"), 1);
        EXPECT_FALSE (stored.getBoolValue ("mixerBand1.low", true));
        EXPECT_EQ (stored.getIntValue ("fx1.type"), 3);
        EXPECT_TRUE (stored.getBoolValue ("fx1.on", false));
        EXPECT_DOUBLE_EQ (stored.getDoubleValue ("fx1.p1"), 0.25);

        const auto db = t.settingsFile ().getSiblingFile ("library.db");
        const auto tracks = runTool ({"sqlite3", db.getFullPathName (), "SELECT file_path FROM tracks ORDER BY file_path;"});
        EXPECT_EQ (tracks.exitCode, 0);
        EXPECT_TRUE (tracks.output.contains (deck0.getFullPathName ())) << tracks.output;
        EXPECT_TRUE (tracks.output.contains (deck1.getFullPathName ())) << tracks.output;

        const auto log = t.logFile ().loadFileAsString ();
        EXPECT_EQ (log.contains ("Renderer: OpenGL (vsync) aktiviert"), openGL);
        // Xvfb has no GPU: the context rasterises on the CPU, so the window goes back to the
        // software renderer, and the option stays on.
        EXPECT_EQ (log.contains ("Renderer: nativ (OpenGL nur als Software-Rasterizer)"), openGL);
        EXPECT_EQ (stored.getBoolValue ("gpuAcceleration", ! openGL), openGL);

        juce::PropertiesFile again (startup::settingsOptions ());
        again.removeValue ("stripFullTrack");
        ASSERT_TRUE (settingsfile::write (again));
    }
}
} // namespace

TEST_F (KavroBinary, SessionSurvivesACloseWithOpenGL) { runSession (*this, true); }

TEST_F (KavroBinary, SessionSurvivesACloseWithoutOpenGL) { runSession (*this, false); }

// Mesa writes its shader cache from a thread at the lowest priority, and the end of the X
// connection at the quit waits for that thread: with every core busy it took up to seconds.
// The program starts without it, unless the user asks for the cache.
TEST_F (KavroBinary, TheQuitHasNoShaderCacheThreadOfTheGraphicsDriverToWaitFor)
{
    ASSERT_TRUE (seedQuietStart ());
    {
        juce::PropertiesFile seeded (startup::settingsOptions ());
        seeded.setValue ("gpuAcceleration", true);
        ASSERT_TRUE (settingsfile::write (seeded));
    }
    XServer x (home.get ().getChildFile ("xvfb.log"));
    ASSERT_TRUE (x.display.isNotEmpty ());
    const auto contexts = [this] {
        int n = 0;
        for (const auto& line : juce::StringArray::fromLines (logFile ().loadFileAsString ()))
            n += line.startsWith ("OpenGL-Kontext:") ? 1 : 0;
        return n;
    };
    for (const auto* usersChoice : { "", "false" })
    {
        SCOPED_TRACE (juce::String ("MESA_SHADER_CACHE_DISABLE=") + usersChoice);
        juce::StringPairArray env;
        env.set ("DISPLAY", x.display);
        env.set ("MESA_SHADER_CACHE_DISABLE", usersChoice); // empty: not set
        const int contextsBefore = contexts ();
        Child app (juce::StringArray {program.getFullPathName ()}, env, out);
        const auto windows = windowsOf (x, app, 1);
        ASSERT_EQ (windows.size (), 1) << out.loadFileAsString ();
        for (const auto end = juce::Time::getMillisecondCounter () + 60000; juce::Time::getMillisecondCounter () < end && contexts () == contextsBefore;)
            juce::Thread::sleep (50);
        ASSERT_GT (contexts (), contextsBefore) << "no OpenGL context";

        // The driver starts and names the thread a moment after the context: looked for a
        // while, the whole while where it must not come.
        const bool wanted = juce::String (usersChoice) == "false";
        juce::StringArray threads;
        bool cacheThread = false;
        for (const auto end = juce::Time::getMillisecondCounter () + (wanted ? 30000 : 5000);
             ! cacheThread && juce::Time::getMillisecondCounter () < end; juce::Thread::sleep (50))
        {
            threads.clear ();
            for (const auto& task : juce::File ("/proc/" + juce::String (app.pid) + "/task").findChildFiles (juce::File::findDirectories, false))
                threads.add (task.getChildFile ("comm").loadFileAsString ().trim ());
            cacheThread = threads.joinIntoString ("|").contains ("disk$");
        }
        EXPECT_EQ (cacheThread, wanted) << threads.joinIntoString (", ");
        EXPECT_EQ (closeWindow (x, app, windows[0]), 0) << out.loadFileAsString ();
    }
}

namespace
{
juce::String pictureSize (const juce::File& png)
{
    return runTool ({"identify", "-format", "%wx%h", png.getFullPathName ()}).output.trim ();
}
} // namespace

TEST_F (KavroBinary, CaptureModesWritePicturesBesideARunningProgramAndTouchNothingOfIt)
{
    const auto& h = home.get ();
    ASSERT_TRUE (seedQuietStart ());
    const auto gif = h.getChildFile ("jog.gif");
    ASSERT_EQ (runTool ({"convert", "-size", "96x96", "radial-gradient:orange-purple", gif.getFullPathName ()}).exitCode, 0);

    XServer x (h.getChildFile ("xvfb.log"));
    ASSERT_TRUE (x.display.isNotEmpty ());
    // A first run makes the library; the second, still running, its safety copy.
    {
        auto first = start (x);
        const auto windows = windowsOf (x, *first, 1);
        ASSERT_EQ (windows.size (), 1);
        ASSERT_TRUE (waitForAutosave ("stripFullTrack")) << out.loadFileAsString ();
        ASSERT_EQ (closeWindow (x, *first, windows[0]), 0);
        juce::PropertiesFile again (startup::settingsOptions ());
        again.removeValue ("stripFullTrack");
        ASSERT_TRUE (settingsfile::write (again));
    }
    auto running = start (x);
    ASSERT_EQ (windowsOf (x, *running, 1).size (), 1);
    ASSERT_TRUE (waitForAutosave ("stripFullTrack")) << out.loadFileAsString ();
    const auto backupFile = settingsFile ().getSiblingFile ("library.backup.db");
    ASSERT_TRUE (backupFile.existsAsFile ());
    juce::MemoryBlock settingsBefore, backupBefore;
    ASSERT_TRUE (settingsFile ().loadFileAsData (settingsBefore));
    ASSERT_TRUE (backupFile.loadFileAsData (backupBefore));

    const auto replaced = h.getChildFile ("replaced.png");
    ASSERT_TRUE (replaced.replaceWithText ("an old file, not a picture"));
    struct Case
    {
        juce::String name;
        juce::StringArray args;
        juce::File picture;
        juce::String size;
    };
    const std::vector<Case> cases = {
        {"main", {"--snapshot=" + h.getChildFile ("main.png").getFullPathName (), "--size=1280x720"}, h.getChildFile ("main.png"), "1280x720"},
        {"jog-filter",
         {"--snapshot=" + replaced.getFullPathName (), "--size=600x400", "--size=800X600", "--mixertab= FILTER ", "--jogbg=" + gif.getFullPathName ()},
         replaced,
         "800x600"},
        {"settings", {"--snapshot-settings=" + h.getChildFile ("settings.png").getFullPathName ()}, h.getChildFile ("settings.png"), "1100x820"},
        {"set-empty", {"--snapshot-set=" + h.getChildFile ("set.png").getFullPathName (), "--empty"}, h.getChildFile ("set.png"), "1400x920"},
        {"unwritable", {"--snapshot=" + h.getChildFile ("no/such/folder/x.png").getFullPathName ()}, h.getChildFile ("no/such/folder/x.png"), ""},
    };
    std::vector<std::unique_ptr<Child>> captures;
    for (const auto& c : cases)
        captures.push_back (start (x, c.args));
    for (size_t i = 0; i < cases.size (); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.name);
        EXPECT_EQ (captures[i]->waitForExit (90000), 0) << out.loadFileAsString ();
        if (c.size.isEmpty ())
        {
            EXPECT_FALSE (c.picture.exists ());
            EXPECT_TRUE (c.picture.getParentDirectory ().getParentDirectory ().findChildFiles (juce::File::findFiles, true).isEmpty ());
            continue;
        }
        EXPECT_EQ (pictureSize (c.picture), c.size);
        c.picture.copyFileTo (juce::File (KAVRO_BINARY_DIR).getChildFile ("screens/capture-" + c.name + ".png"));
    }

    juce::MemoryBlock settingsAfter, backupAfter;
    ASSERT_TRUE (settingsFile ().loadFileAsData (settingsAfter));
    ASSERT_TRUE (backupFile.loadFileAsData (backupAfter));
    EXPECT_TRUE (settingsBefore == settingsAfter);
    EXPECT_TRUE (backupBefore == backupAfter);
    EXPECT_TRUE (running->waitForExit (0) < 0) << "the running program still runs";
}

TEST_F (KavroBinary, CaptureShowsTheLibraryTableAndThePadAndStemDecks)
{
    const auto& h = home.get ();
    ASSERT_TRUE (h.getChildFile (".asoundrc").replaceWithText ("pcm.!default {\n    type null\n}\n"));
    {
        juce::PropertiesFile seeded (startup::settingsOptions ());
        seeded.setValue ("firstRunComplete", true);
        seeded.setValue ("gpuAcceleration", false);
        seeded.setValue ("deckMode0", 1);
        seeded.setValue ("deckMode1", 2);
        ASSERT_TRUE (settingsfile::write (seeded));
    }
    // A library of tagged, analysed tracks, one of them gone from the disk.
    struct Track
    {
        const char *title, *artist, *genre, *key;
        double bpm;
        int rating;
        bool missing;
    };
    const Track tracks[] = {
        {"Nachtfahrt", "Kollektiv Ost", "Techno", "Am", 128.0, 5, false}, {"Morgengrauen", "Lea Sommer", "House", "A", 122.0, 3, false},
        {"Hafenlichter", "Die Brücke", "Deep House", "Fm", 118.0, 0, false}, {"Stromausfall", "Kollektiv Ost", "Techno", "Ebm", 132.0, 4, true},
        {"Sonnendeck", "Mira K.", "Disco", "F", 115.0, 2, false},
    };
    const auto music = h.getChildFile ("Musik");
    music.createDirectory ();
    {
        LibraryDatabase db;
        ASSERT_TRUE (db.open (settingsFile ().getSiblingFile ("library.db"), false).isEmpty ());
        for (const auto& t : tracks)
        {
            const auto file = music.getChildFile (juce::String::fromUTF8 (t.title) + ".wav");
            ASSERT_TRUE (signals::writeFile (file, signals::clicks (t.bpm, 44100.0, 44100 * 3), 44100.0));
            const auto id = db.upsertTrack (file, [&t] {
                LibraryDatabase::FileMetadata m;
                m.title = juce::String::fromUTF8 (t.title);
                m.artist = juce::String::fromUTF8 (t.artist);
                m.duration = 3.0;
                m.sampleRate = 44100.0;
                m.format = "WAV";
                return m;
            });
            ASSERT_GT (id, 0);
            db.setGenre (id, t.genre);
            db.setRating (id, t.rating);
            db.saveAnalysis (id, t.bpm, 0.0, {}, t.key, 1.0, 0.0, 1.0, LibraryService::analysisVersion, 0.6);
            if (t.missing)
                file.deleteFile ();
        }
        db.refreshMissingFlags ();
        db.close ();
    }
    juce::MemoryBlock settingsBefore;
    ASSERT_TRUE (settingsFile ().loadFileAsData (settingsBefore));

    XServer x (h.getChildFile ("xvfb.log"));
    ASSERT_TRUE (x.display.isNotEmpty ());
    const auto library = h.getChildFile ("library.png"), decks = h.getChildFile ("decks.png");
    auto first = start (x, {"--snapshot=" + library.getFullPathName (), "--size=1440x900", "--maximize-library"});
    auto second = start (x, {"--snapshot=" + decks.getFullPathName (), "--size=1440x900"});
    EXPECT_EQ (first->waitForExit (90000), 0) << out.loadFileAsString ();
    EXPECT_EQ (second->waitForExit (90000), 0) << out.loadFileAsString ();
    EXPECT_EQ (pictureSize (library), "1440x900");
    EXPECT_EQ (pictureSize (decks), "1440x900");
    library.copyFileTo (juce::File (KAVRO_BINARY_DIR).getChildFile ("screens/capture-library.png"));
    decks.copyFileTo (juce::File (KAVRO_BINARY_DIR).getChildFile ("screens/capture-pad-and-stem-decks.png"));

    // The deck modes were read, not written back; the stored settings stay as they were.
    juce::MemoryBlock settingsAfter;
    ASSERT_TRUE (settingsFile ().loadFileAsData (settingsAfter));
    EXPECT_TRUE (settingsBefore == settingsAfter);
}

// The main window and the settings window in languages of every script, the set creator in
// Japanese, for a reviewer (build/screens/i18n-*.png). The English run records every lookup
// that misses its table, and there must be none.
TEST_F (KavroBinary, TranslatedScreensShowEveryScriptAndEnglishMissesNoText)
{
    const auto& h = home.get ();
    ASSERT_TRUE (h.getChildFile (".asoundrc").replaceWithText ("pcm.!default {\n    type null\n}\n"));
    XServer x (h.getChildFile ("xvfb.log"));
    ASSERT_TRUE (x.display.isNotEmpty ());
    const auto screens = juce::File (KAVRO_BINARY_DIR).getChildFile ("screens");
    screens.createDirectory ();
    const auto misses = h.getChildFile ("misses.txt");

    for (const auto* code : {"en", "es", "ru", "vi", "ja", "zh-TW", "hi"})
    {
        SCOPED_TRACE (code);
        {
            juce::PropertiesFile seeded (startup::settingsOptions ());
            seeded.setValue ("language", code);
            seeded.setValue ("firstRunComplete", true);
            seeded.setValue ("gpuAcceleration", false);
            ASSERT_TRUE (settingsfile::write (seeded));
        }
        const auto prefix = "i18n-" + juce::String (code) + "-";
        juce::StringArray modes{"--snapshot=" + screens.getChildFile (prefix + "main.png").getFullPathName (),
                                "--snapshot-settings=" + screens.getChildFile (prefix + "settings.png").getFullPathName ()};
        if (juce::String (code) == "ja")
            modes.add ("--snapshot-set=" + screens.getChildFile (prefix + "set.png").getFullPathName ());
        for (const auto& mode : modes)
        {
            juce::StringPairArray env;
            env.set ("DISPLAY", x.display);
            if (juce::String (code) == "en")
                env.set ("KAVRO_I18N_MISSES", misses.getFullPathName ());
            Child capture (joined ({program.getFullPathName ()}, {mode}), env, out);
            EXPECT_EQ (capture.waitForExit (90000), 0) << mode << "\n" << out.loadFileAsString ();
            EXPECT_TRUE (juce::File (mode.fromFirstOccurrenceOf ("=", false, false)).existsAsFile ()) << mode;
        }
    }
    EXPECT_FALSE (misses.exists ()) << "texts the English table lacks:\n" << misses.loadFileAsString ();
}

//==============================================================================
namespace
{
// "Aktualisieren & neu starten" in the real program: a package announced by an update server
// on 127.0.0.1 is downloaded, checked against its checksum and applied by the updater the
// program finds beside itself, which then starts the new version.
struct KavroBinaryUpdate : KavroBinary
{
    HttpsStub server;
    juce::File temp = home.get ().getChildFile ("tmp"); // TMPDIR of the program and its updater
    juce::File started = home.get ().getChildFile ("started.txt");

    void SetUp () override
    {
        ASSERT_TRUE (temp.createDirectory ());
        juce::PropertiesFile seeded (startup::settingsOptions ());
        seeded.setValue ("firstRunComplete", true);
        seeded.setValue ("gpuAcceleration", false);
        ASSERT_TRUE (settingsfile::write (seeded));

        // Version 1.7.0: its program only notes that it was started.
        ZipWriter::Options exe;
        exe.unixMode = 0100755;
        const auto package = ZipWriter ()
                                 .addFolder ("KavroPro/")
                                 .add ("KavroPro/.kavro-release", "1.7.0\n")
                                 .add ("KavroPro/KavroPro", "#!/bin/sh\necho 1.7.0 > \"$KAVRO_TEST_MARKER\"\n", exe)
                                 .bytes ();
        const auto archive = home.get ().getChildFile ("package.zip");
        ASSERT_TRUE (archive.replaceWithData (package.getData (), package.getSize ()));
        const auto sum = runTool ({"sha256sum", archive.getFullPathName ()}).output.upToFirstOccurrenceOf (" ", false, false);
        ASSERT_EQ (sum.length (), 64);
        HttpsStub::Route route;
        route.body = package;
        server.serve ("/archive.zip", route);
        server.serve ("/update.json", "{\"version\": \"1.7.0\", \"platforms\": {\"linux\": {\"url\": \"" + server.url ("archive.zip")
                                          + "\", \"sha256\": \"" + sum + "\"}}}");
    }

    // Starts the program at `exe` with the news window open, lets it download the update and
    // apply it, and waits until the program has ended; its exit code.
    int update (const juce::File& exe)
    {
        XServer x (home.get ().getChildFile ("xvfb.log"));
        if (x.display.isEmpty ())
            return -1;
        juce::StringPairArray env;
        env.set ("DISPLAY", x.display);
        env.set ("KAVRO_UPDATE_SERVER", server.base ());
        env.set ("TMPDIR", temp.getFullPathName ());
        env.set ("KAVRO_TEST_MARKER", started.getFullPathName ());
        env.set ("XDG_CONFIG_HOME", ""); // the updater reads the manifest where the install wrote it
        Child app (juce::StringArray {exe.getFullPathName (), "--open-news"}, env, out);
        const auto screenshot = [&] (const juce::String& name) {
            const auto shot = home.get ().getChildFile (name + ".png");
            if (runTool ({"env", "DISPLAY=" + x.display, "import", "-window", "root", shot.getFullPathName ()}).exitCode == 0)
                shot.copyFileTo (juce::File (KAVRO_BINARY_DIR).getChildFile ("screens/" + name + ".png"));
        };

        // The news window: the program's window of the news view's width (its title is translated).
        juce::String window;
        for (const auto end = juce::Time::getMillisecondCounter () + 60000; window.isEmpty () && juce::Time::getMillisecondCounter () < end;
             juce::Thread::sleep (200))
            for (const auto& id : windowsOf (x, app, 2))
                if (geometry (x, id).getWidth () == 760)
                    window = id;
        if (window.isEmpty ())
            return -2;
        // The update panel's first button from the right: "Herunterladen", later "Aktualisieren &
        // neu starten" (760 pixels wide, its header row 48..82 pixels from the top). While a
        // check runs, "Nach Updates suchen" stands there instead and a click starts it again.
        const auto g = geometry (x, window);
        const juce::StringArray click {"mousemove", juce::String (g.getX () + g.getWidth () - 79), juce::String (g.getY () + 65),
                                       "click", "1"};
        // The panel's button stands there once its own check was answered (the program says so
        // in its log). A click on a window that has just been mapped can be lost without a window
        // manager: then it is given again. Once the download runs, "Abbrechen" stands in that
        // place, so a click is given again only while the program has not taken the last one:
        // it makes the staging folder before the download starts. On a busy machine the request
        // itself can come seconds after that.
        if (! logSays ("NewsView: Update angeboten"))
        {
            screenshot ("news-update-not-offered");
            return -3;
        }
        for (int attempt = 0; attempt < 5 && ! staging (); ++attempt)
        {
            xdotool (x, click);
            for (const auto end = juce::Time::getMillisecondCounter () + 10000; ! staging () && juce::Time::getMillisecondCounter () < end;)
                juce::Thread::sleep (50);
        }
        if (! server.waitForRequest ("GET /archive.zip", 60000))
            return -4;
        // Downloaded and unpacked into the staging folder in TMPDIR; then the panel offers to
        // apply it.
        if (! logSays ("NewsView: Update geladen, bereit"))
            return -5;
        screenshot ("news-update-ready");
        return inputUntilExit (x, app, click);
    }

    // Waits until the program's log holds the line.
    bool logSays (const juce::String& line) const
    {
        for (const auto end = juce::Time::getMillisecondCounter () + 120000; juce::Time::getMillisecondCounter () < end; juce::Thread::sleep (50))
            if (logFile ().loadFileAsString ().contains (line))
                return true;
        return false;
    }

    bool newVersionStarted ()
    {
        for (const auto end = juce::Time::getMillisecondCounter () + 60000; juce::Time::getMillisecondCounter () < end; juce::Thread::sleep (100))
            if (started.loadFileAsString ().trim () == "1.7.0")
                return true;
        return false;
    }

    juce::String updaterLog () const { return home.get ().getChildFile (".config/KavroPro/updater.log").loadFileAsString (); }

    // Whether the staging folder is still there once the updater is done: it removes it after
    // starting the new version, so that is waited for.
    bool stagingLeft () const
    {
        for (const auto end = juce::Time::getMillisecondCounter () + 60000; staging () && juce::Time::getMillisecondCounter () < end;)
            juce::Thread::sleep (50);
        return staging ();
    }

    // Whether the program's staging folder for the update is in its temporary folder.
    bool staging () const { return temp.findChildFiles (juce::File::findDirectories, false, "KavroPro-update-*").size () > 0; }
};
} // namespace

TEST_F (KavroBinaryUpdate, TheBuildsProgramFolderTakesTheUpdateAndRestartsIntoIt)
{
    // The build puts the updater and the release marker beside the program. The update is
    // applied to the same files in a folder of the test's own, so the build keeps its program.
    const auto built = program.getParentDirectory ();
    const auto folder = home.get ().getChildFile ("build-app");
    ASSERT_TRUE (folder.createDirectory ());
    for (auto* name : {"KavroPro", "kavro-updater", ".kavro-release", "THIRD_PARTY_LICENSES.txt", "kavro-pro.png"})
    {
        const auto from = built.getChildFile (name), to = folder.getChildFile (name);
        ASSERT_TRUE (from.existsAsFile ()) << name;
        if (::link (from.getFullPathName ().toRawUTF8 (), to.getFullPathName ().toRawUTF8 ()) != 0)
        {
            ASSERT_TRUE (from.copyFileTo (to)) << name;
        }
    }
    EXPECT_EQ (built.getChildFile (".kavro-release").loadFileAsString ().trim (), "1.6.1");

    ASSERT_EQ (update (folder.getChildFile ("KavroPro")), 0) << out.loadFileAsString ();
    ASSERT_TRUE (newVersionStarted ()) << updaterLog ();
    EXPECT_EQ (folder.getChildFile (".kavro-release").loadFileAsString ().trim (), "1.7.0");
    EXPECT_TRUE (folder.getChildFile ("KavroPro").loadFileAsString ().contains ("echo 1.7.0"));
    EXPECT_TRUE (folder.getChildFile ("kavro-updater").hasIdenticalContentTo (built.getChildFile ("kavro-updater")));
    EXPECT_FALSE (stagingLeft ());
    EXPECT_GT (program.getSize (), 100000) << "the build's own program stays";
}

TEST_F (KavroBinaryUpdate, AnInstalledCopyTakesTheUpdateAndRestartsIntoIt)
{
    const auto installed = tool ({"--install"});
    ASSERT_EQ (installed.exitCode, 0) << installed.output;
    const auto bin = appinstall::installDir ();
    const auto manifest = appinstall::readManifest ();
    for (auto* name : {"KavroPro", "kavro-updater"})
    {
        EXPECT_TRUE (bin.getChildFile (name).existsAsFile ()) << name;
        EXPECT_TRUE (manifest.contains (bin.getChildFile (name).getFullPathName ())) << manifest.joinIntoString ("\n");
    }

    ASSERT_EQ (update (bin.getChildFile ("KavroPro")), 0) << out.loadFileAsString ();
    ASSERT_TRUE (newVersionStarted ()) << updaterLog ();
    EXPECT_TRUE (bin.getChildFile ("KavroPro").loadFileAsString ().contains ("echo 1.7.0"));
    EXPECT_FALSE (bin.getChildFile (".kavro-release").exists ());
    EXPECT_EQ (appinstall::readManifest (), manifest) << "the same files, so an uninstall removes them all";
    EXPECT_FALSE (stagingLeft ());
}

//==============================================================================
// The program's windows on a laptop screen under a window manager and on a large screen
// without one: each opens with its frame inside the screen and Escape closes it.
namespace
{
/** A window as the X server shows it: where it is with the frame the window manager put round
    it (xwininfo for the window, the frame's extents as the window manager announces them). */
struct ShownWindow
{
    juce::String id, name;
    juce::Rectangle<int> window, frame;
};

ShownWindow describe (const XServer& x, const juce::String& id)
{
    ShownWindow w {id, onX (x, {"xdotool", "getwindowname", id}).output.trim (), {}, {}};
    juce::StringPairArray v;
    for (const auto& line : juce::StringArray::fromLines (onX (x, {"xwininfo", "-id", id}).output))
        v.set (line.upToFirstOccurrenceOf (":", false, false).trim (), line.fromFirstOccurrenceOf (":", false, false).trim ());
    w.window = {v["Absolute upper-left X"].getIntValue (), v["Absolute upper-left Y"].getIntValue (), v["Width"].getIntValue (),
                v["Height"].getIntValue ()};
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom", absent without a window manager.
    const auto extents = juce::StringArray::fromTokens (onX (x, {"xprop", "-id", id, "_NET_FRAME_EXTENTS"}).output.fromFirstOccurrenceOf ("=", false, false), ",", {});
    const juce::BorderSize<int> frame (extents[2].getIntValue (), extents[0].getIntValue (), extents[3].getIntValue (), extents[1].getIntValue ());
    w.frame = frame.addedTo (w.window);
    return w;
}

/** A window's title as the window manager reads it from the window: its name property, in
    UTF-8 (the text between the quotes of xprop's line). */
juce::String titleOf (const XServer& x, const juce::String& id)
{
    const auto line = runTool ({"env", "DISPLAY=" + x.display, "LC_ALL=C.UTF-8", "xprop", "-id", id, "WM_NAME"}, 30000).output;
    const auto bytes = line.fromFirstOccurrenceOf ("\"", false, false).upToLastOccurrenceOf ("\"", false, false).toStdString ();
    return juce::String::fromUTF8 (bytes.data (), (int) bytes.size ());
}

/** A window title as xdotool reports it: it drops what is not ASCII ("–"). */
juce::String plain (const juce::String& title)
{
    juce::String ascii;
    for (const auto c : title)
        if (c < 128)
            ascii += juce::String::charToString (c);
    return ascii.replace ("  ", " ").trim ();
}

/** The visible windows of the process, waited for until one has the name. */
ShownWindow waitForWindow (const XServer& x, const Child& app, const juce::String& name)
{
    const auto end = juce::Time::getMillisecondCounter () + windowWaitMs;
    while (juce::Time::getMillisecondCounter () < end)
    {
        for (const auto& id : windowIds (onX (x, {"xdotool", "search", "--onlyvisible", "--pid", juce::String (app.pid), "--name", "."}).output))
            if (auto w = describe (x, id); plain (w.name) == plain (name) && w.window.getWidth () > 1)
                return w;
        juce::Thread::sleep (50);
    }
    return {};
}

/** The window once it lies where `inPlace` wants it. A window manager may first put a new
    window by its own rule, and the program moves it back once the window manager has taken it
    on: on a busy machine both can come seconds after the window shows. */
ShownWindow waitForPlace (const XServer& x, ShownWindow w, const std::function<bool (const ShownWindow&)>& inPlace)
{
    for (const auto end = juce::Time::getMillisecondCounter () + windowWaitMs;
         w.id.isNotEmpty () && ! inPlace (w) && juce::Time::getMillisecondCounter () < end;)
    {
        juce::Thread::sleep (50);
        w = describe (x, w.id);
    }
    return w;
}

/** Waits until no visible window of the process has the name. */
bool waitForWindowGone (const XServer& x, const Child& app, const juce::String& name)
{
    const auto end = juce::Time::getMillisecondCounter () + windowWaitMs;
    while (juce::Time::getMillisecondCounter () < end)
    {
        bool found = false;
        for (const auto& id : windowIds (onX (x, {"xdotool", "search", "--onlyvisible", "--pid", juce::String (app.pid), "--name", "."}).output))
            found = found || (plain (onX (x, {"xdotool", "getwindowname", id}).output) == plain (name));
        if (! found)
            return true;
        juce::Thread::sleep (50);
    }
    return false;
}

/** Presses a key in the window as the keyboard does: the window made the active one (by the
    window manager where there is one), then the key. */
void pressIn (const XServer& x, const ShownWindow& w, bool windowManager, const char* key)
{
    onX (x, {"xdotool", windowManager ? "windowactivate" : "windowfocus", "--sync", w.id});
    onX (x, {"xdotool", "key", key});
}

void click (const XServer& x, juce::Point<int> at)
{
    onX (x, {"xdotool", "mousemove", juce::String (at.x), juce::String (at.y), "click", "1"});
}

// Where the main window's status bar buttons are: its content starts below the 30-pixel title
// bar inside a one-pixel border, the buttons 5 pixels down, 28 high (StatusBar::resized).
juce::Point<int> autoMixButton (const ShownWindow& main) { return main.window.getPosition () + juce::Point<int> (1 + 10 + 43, 31 + 5 + 14); }
juce::Point<int> studioButton (const ShownWindow& main) { return main.window.getPosition () + juce::Point<int> (1 + 10 + 86 + 8 + 52, 31 + 5 + 14); }
juce::Point<int> settingsButton (const ShownWindow& main) { return {main.window.getRight () - 1 - 10 - 62, main.window.getY () + 31 + 5 + 14}; }
// The studio's show editor button: the right end of its bottom bar (VfxLiveWorkspace::resized).
juce::Point<int> showEditorButton (const ShownWindow& studio) { return {studio.window.getRight () - 1 - 12 - 55, studio.window.getBottom () - 1 - 17}; }
} // namespace

TEST_F (KavroBinary, EveryWindowOpensInsideTheScreenAndEscapeClosesIt)
{
    struct Screen
    {
        const char* size;
        juce::Rectangle<int> area;
        bool windowManager;
    };
    for (const auto& screen : {Screen {"1366x768", {0, 0, 1366, 768}, true}, Screen {"1920x1080", {0, 0, 1920, 1080}, false}})
    {
        SCOPED_TRACE (screen.size);
        ASSERT_TRUE (seedQuietStart ());
        {
            juce::PropertiesFile seeded (startup::settingsOptions ());
            seeded.setValue ("language", "de"); // the window titles below are the German ones
            ASSERT_TRUE (settingsfile::write (seeded));
        }
        XServer x (home.get ().getChildFile ("xvfb.log"), screen.size);
        ASSERT_TRUE (x.display.isNotEmpty ());
        std::unique_ptr<WindowManager> wm;
        if (screen.windowManager)
        {
            wm = std::make_unique<WindowManager> (x, home.get (), home.get ().getChildFile ("openbox.log"));
            ASSERT_TRUE (wm->isRunning ()) << home.get ().getChildFile ("openbox.log").loadFileAsString ();
        }
        const auto prefix = juce::String ("windows-") + screen.size + "-";
        auto app = start (x, {"--open-news"});

        const auto main = waitForWindow (x, *app, "Kavro Pro");
        ASSERT_TRUE (main.id.isNotEmpty ()) << screenReport (x);
        EXPECT_TRUE (screen.area.contains (main.frame)) << main.frame.toString ();

        // News, opened by the switch, centred on the main window.
        const auto overMain = [&] (const ShownWindow& w) { return w.frame.getCentre ().getDistanceFrom (main.frame.getCentre ()) <= 30; };
        const auto news = waitForPlace (x, waitForWindow (x, *app, juce::String::fromUTF8 ("Neuigkeiten \xe2\x80\x93 Kavro Pro")), overMain);
        ASSERT_TRUE (news.id.isNotEmpty ()) << screenReport (x);
        EXPECT_TRUE (screen.area.contains (news.frame)) << news.frame.toString ();
        EXPECT_TRUE (overMain (news)) << news.frame.toString () << " over " << main.frame.toString ();
        // The dash reaches the window manager with the rest of the title.
        EXPECT_EQ (titleOf (x, news.id), juce::String::fromUTF8 ("Neuigkeiten \xe2\x80\x93 Kavro Pro"));
        screenshot (x, prefix + "news");
        pressIn (x, news, screen.windowManager, "Escape");
        EXPECT_TRUE (waitForWindowGone (x, *app, news.name));

        // The visuals studio, its show editor over it, each closed by Escape.
        // Its show editor button is clicked where the studio lies once placed, in the screen's centre.
        click (x, studioButton (main));
        const auto onScreenCentre = [&] (const ShownWindow& w) { return w.frame.getCentre ().getDistanceFrom (screen.area.getCentre ()) <= 30; };
        const auto studio = waitForPlace (x, waitForWindow (x, *app, "VFX Studio"), onScreenCentre);
        ASSERT_TRUE (studio.id.isNotEmpty ()) << screenReport (x);
        EXPECT_TRUE (screen.area.contains (studio.frame)) << studio.frame.toString ();
        click (x, showEditorButton (studio));
        const auto shows = waitForWindow (x, *app, juce::String::fromUTF8 ("VFX \xe2\x80\x93 Show-Generator"));
        ASSERT_TRUE (shows.id.isNotEmpty ()) << screenReport (x);
        EXPECT_EQ (titleOf (x, shows.id), juce::String::fromUTF8 ("VFX \xe2\x80\x93 Show-Generator"));
        EXPECT_TRUE (screen.area.contains (shows.frame)) << shows.frame.toString ();
        screenshot (x, prefix + "studio-and-shows");
        pressIn (x, shows, screen.windowManager, "Escape");
        EXPECT_TRUE (waitForWindowGone (x, *app, shows.name));
        pressIn (x, studio, screen.windowManager, "Escape");
        EXPECT_TRUE (waitForWindowGone (x, *app, studio.name));

        // The settings and the automatic DJ's question.
        click (x, settingsButton (main));
        const auto settings = waitForWindow (x, *app, "Einstellungen");
        ASSERT_TRUE (settings.id.isNotEmpty ()) << screenReport (x);
        EXPECT_TRUE (screen.area.contains (settings.frame)) << settings.frame.toString ();
        screenshot (x, prefix + "settings");
        pressIn (x, settings, screen.windowManager, "Escape");
        EXPECT_TRUE (waitForWindowGone (x, *app, settings.name));

        click (x, autoMixButton (main));
        const auto question = waitForWindow (x, *app, "AutoMix");
        ASSERT_TRUE (question.id.isNotEmpty ()) << screenReport (x);
        EXPECT_TRUE (screen.area.contains (question.frame)) << question.frame.toString ();
        pressIn (x, question, screen.windowManager, "Escape");
        EXPECT_TRUE (waitForWindowGone (x, *app, question.name));

        EXPECT_EQ (closeWindow (x, *app, main.id), 0) << out.loadFileAsString ();
    }
}

// On a first start under a window manager the wizard stays in front of the dimmed main window
// when that is clicked, and its controls take the first click: "Portabel verwenden" and
// finishing leave nothing installed; the main window then takes clicks at once.
TEST_F (KavroBinary, TheWizardStaysInFrontOfTheMainWindowAndTakesTheFirstClick)
{
    ASSERT_TRUE (home.get ().getChildFile (".asoundrc").replaceWithText ("pcm.!default {\n    type null\n}\n"));
    {
        juce::PropertiesFile seeded (startup::settingsOptions ());
        seeded.setValue ("gpuAcceleration", false);
        ASSERT_TRUE (settingsfile::write (seeded));
    }
    XServer x (home.get ().getChildFile ("xvfb.log"), "1366x768");
    ASSERT_TRUE (x.display.isNotEmpty ());
    WindowManager wm (x, home.get (), home.get ().getChildFile ("openbox.log"));
    ASSERT_TRUE (wm.isRunning ());
    auto app = start (x);

    juce::String wizardId, mainId;
    ASSERT_TRUE (wizardAndMain (x, *app, wizardId, mainId)) << screenReport (x);
    const auto wizard = describe (x, wizardId), main = describe (x, mainId);
    EXPECT_TRUE (juce::Rectangle<int> (0, 0, 1366, 768).contains (wizard.frame)) << wizard.frame.toString ();

    // The window manager's stacking order, bottom to top, by the windows' ids.
    const auto stacking = [&] {
        juce::StringArray order;
        for (const auto& id : juce::StringArray::fromTokens (onX (x, {"xprop", "-root", "_NET_CLIENT_LIST_STACKING"}).output.fromFirstOccurrenceOf ("#", false, false), ",", {}))
            order.add (juce::String (id.trim ().getHexValue64 ()));
        return order;
    };
    const auto above = [&] { const auto order = stacking (); return order.indexOf (wizard.id) > order.indexOf (main.id) && order.indexOf (main.id) >= 0; };
    EXPECT_TRUE (above ()) << stacking ().joinIntoString (",");

    // A click on the dimmed main window, away from the wizard.
    // A window manager raises what is clicked; watched for two seconds, the wizard never goes
    // behind (nothing else tells when the window manager and the program are done with it).
    click (x, main.window.getPosition () + juce::Point<int> (60, 500));
    bool stayed = true;
    for (const auto end = juce::Time::getMillisecondCounter () + 2000; stayed && juce::Time::getMillisecondCounter () < end;)
        stayed = above ();
    EXPECT_TRUE (stayed) << "the wizard stays in front: " << stacking ().joinIntoString (",");
    screenshot (x, "wizard-after-click-on-main");

    // The wizard's page (FirstRunWizard::resized) below its 26-pixel title bar and border: the
    // first click on "Portabel verwenden", then the finish button.
    const auto page = wizard.window.getPosition () + juce::Point<int> (1, wizard.window.getHeight () - 512 - 1);
    click (x, page + juce::Point<int> (24 + 60, 24 + 36 + 22 + 2 + 34 + 10 + 18 + 30 + 16 + 18 + 4 + 26 + 16 + 4 + 13));
    click (x, page + juce::Point<int> (476 - 100, 488 - 17));
    const auto end = juce::Time::getMillisecondCounter () + 30000;
    while (! storedSettings ().contains ("firstRunComplete") && juce::Time::getMillisecondCounter () < end)
        juce::Thread::sleep (50);
    EXPECT_TRUE (storedSettings ().contains ("firstRunComplete")) << storedSettings ();
    EXPECT_FALSE (home.get ().getChildFile (".local/share/applications/kavro-pro.desktop").exists ()) << "portable: the first click was taken";

    // The first click on the main window after the wizard opens the settings.
    const auto again = describe (x, main.id);
    click (x, settingsButton (again));
    const auto settings = waitForWindow (x, *app, "Settings");
    EXPECT_TRUE (settings.id.isNotEmpty ()) << "the finished wizard chose English";
    pressIn (x, settings, true, "Escape");
    EXPECT_TRUE (waitForWindowGone (x, *app, "Settings"));
    EXPECT_EQ (closeWindow (x, *app, main.id), 0) << out.loadFileAsString ();
}
