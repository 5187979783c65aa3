/*
 * Installs a made-up program folder into a temporary home and checks the files, menu entry and
 * manifest that result, then what uninstalling takes away. The manifest ties the two together: it
 * records what an install made and is what an uninstall works from. Files of other origin have to
 * survive both. Each test creates its TempHome first, because the install folder, menu entry and
 * manifest are all looked up under the home in force at the time.
 */
#include "app/AppInstall.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A program folder as it lies on a USB stick: the executable, its icon, logs and a sub-folder.
struct ProgramFolder
{
    explicit ProgramFolder (const juce::File& root, const juce::String& exeName = "KavroPro") : folder (root)
    {
        folder.createDirectory ();
        exe = folder.getChildFile (exeName);
        exe.replaceWithText ("#!/bin/sh\necho version one\n");
        exe.setExecutePermission (true);
        folder.getChildFile ("kavro-pro.png").replaceWithText ("icon");
        // No execute permission is set here, unlike for the executable, so the X_OK check on the
        // installed updater shows that the install sets it itself.
        folder.getChildFile ("kavro-updater").replaceWithText ("#!/bin/sh\n");
        folder.getChildFile (".kavro-release").replaceWithText ("1.6.1");
        folder.getChildFile ("kavro.log").replaceWithText ("log");
        folder.getChildFile ("OLD.LOG").replaceWithText ("log");
        folder.getChildFile ("extras").createDirectory ();
        folder.getChildFile ("extras/readme.txt").replaceWithText ("text");
    }

    juce::File folder, exe;
};

// Asked anew on each call, since each test has a home of its own.
juce::File bin () { return appinstall::installDir (); }

juce::StringArray listOf (const juce::File& dir)
{
    juce::StringArray names;
    // Hidden files are left out, so the release marker needs a check of its own in the install
    // test. The order in which a folder is listed is not defined, hence the sort; it is
    // case-sensitive and puts "KavroPro" before "kavro-pro.png".
    for (const auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
        names.add (f.getFileName ());
    names.sort (false);
    return names;
}
} // namespace

TEST (AppInstall, InstallsOnlyTheExecutableIconAndUpdaterAndRecordsThem)
{
    TempHome home;
    ProgramFolder program (home.get ().getChildFile ("stick/Kavro Pro"));
    juce::String error;
    ASSERT_TRUE (appinstall::installFrom (program.exe, {true, false}, error)) << error;
    EXPECT_TRUE (error.isEmpty ());

    EXPECT_EQ (bin (), home.get ().getChildFile (".local/bin"));
    EXPECT_EQ (listOf (bin ()), juce::StringArray ({"KavroPro", "kavro-pro.png", "kavro-updater"}));
    EXPECT_FALSE (bin ().getChildFile (".kavro-release").exists ()) << "the updater checks an installed copy by its manifest";
    EXPECT_TRUE (bin ().getChildFile ("KavroPro").hasIdenticalContentTo (program.exe));
    for (auto* name : {"KavroPro", "kavro-updater"})
        EXPECT_EQ (::access (bin ().getChildFile (name).getFullPathName ().toRawUTF8 (), X_OK), 0) << name;

    const auto entry = appinstall::desktopEntryFile ();
    EXPECT_EQ (entry, home.get ().getChildFile (".local/share/applications/kavro-pro.desktop"));
    const auto text = entry.loadFileAsString ();
    // JUCE's replaceWithText ends lines with CR LF unless told otherwise, which would leave a CR
    // at the end of each line of the entry.
    EXPECT_FALSE (text.containsChar ('\r'));
    EXPECT_TRUE (text.startsWith ("[Desktop Entry]\nType=Application\nName=Kavro Pro\n"));
    EXPECT_TRUE (text.contains ("\nExec=\"" + bin ().getChildFile ("KavroPro").getFullPathName () + "\"\n"));
    EXPECT_TRUE (text.contains ("\nIcon=" + bin ().getChildFile ("kavro-pro.png").getFullPathName () + "\n"));

    const auto manifest = appinstall::manifestFile ();
    EXPECT_EQ (manifest, home.get ().getChildFile (".config/KavroPro/install-manifest.txt"));
    // One full path per line, in the order executable, icon, updater, menu entry, with a line end
    // after the last one too.
    EXPECT_EQ (manifest.loadFileAsString (), bin ().getChildFile ("KavroPro").getFullPathName () + "\n"
                                                 + bin ().getChildFile ("kavro-pro.png").getFullPathName () + "\n"
                                                 + bin ().getChildFile ("kavro-updater").getFullPathName () + "\n"
                                                 + entry.getFullPathName () + "\n");
    EXPECT_TRUE (runTool ({"desktop-file-validate", entry.getFullPathName ()}).output.isEmpty ());

    // Installing again replaces what the install made.
    program.exe.replaceWithText ("#!/bin/sh\necho version two\n");
    // The targets exist by now, but the first install made them, so they may be replaced; files of
    // other origin block an install, as a later test shows. The manifest must still have four
    // entries and not list the same files twice.
    ASSERT_TRUE (appinstall::installFrom (program.exe, {}, error)) << error;
    EXPECT_TRUE (bin ().getChildFile ("KavroPro").hasIdenticalContentTo (program.exe));
    EXPECT_EQ (appinstall::readManifest ().size (), 4);
}

TEST (AppInstall, UninstallRemovesManifestEntriesOnly)
{
    TempHome home;
    ProgramFolder program (home.get ().getChildFile ("portable"));
    bin ().createDirectory ();
    bin ().getChildFile ("other-tool").replaceWithText ("not ours");
    juce::String error;
    ASSERT_TRUE (appinstall::installFrom (program.exe, {}, error)) << error;
    // One stranger was there before the install and one comes after it, so the uninstall cannot
    // pass by clearing the folder or by removing whatever is new in it.
    bin ().getChildFile ("later.txt").replaceWithText ("made after the install");

    ASSERT_TRUE (appinstall::uninstall (error)) << error;
    EXPECT_EQ (listOf (bin ()), juce::StringArray ({"later.txt", "other-tool"}));
    EXPECT_FALSE (appinstall::desktopEntryFile ().exists ());
    EXPECT_FALSE (appinstall::manifestFile ().exists ());
    EXPECT_TRUE (program.folder.getChildFile ("kavro-pro.png").existsAsFile ());

    // Without a manifest there is nothing to remove.
    ASSERT_TRUE (appinstall::uninstall (error));
    EXPECT_EQ (listOf (bin ()), juce::StringArray ({"later.txt", "other-tool"}));
}

TEST (AppInstall, UninstallLeavesWhatATamperedManifestAddsToTheInstall)
{
    TempHome home;
    ProgramFolder program (home.get ().getChildFile ("portable"));
    juce::String error;
    ASSERT_TRUE (appinstall::installFrom (program.exe, {}, error)) << error;

    struct Case
    {
        const char* what;
        juce::File file;
        // The line written to the manifest; when empty, the file's full path is used.
        juce::String listedAs;
    };
    const auto documents = home.get ().getChildFile ("Documents/set list.txt");
    // The third case begins with the install folder's path but resolves outside it:
    // .local/bin/../secret.txt is .local/secret.txt. Comparing only the beginnings of paths would
    // let it through.
    const Case foreign[] = {
        {"a file of the user elsewhere", documents, documents.getFullPathName ()},
        {"another program in the install folder", bin ().getChildFile ("other-tool"), {}},
        {"a way out of the install folder", home.get ().getChildFile (".local/secret.txt"), bin ().getFullPathName () + "/../secret.txt"},
        {"another menu entry", appinstall::desktopEntryFile ().getSiblingFile ("editor.desktop"), {}},
    };
    auto listed = appinstall::manifestFile ().loadFileAsString ();
    for (const auto& c : foreign)
    {
        if (! c.file.exists ())
        {
            c.file.getParentDirectory ().createDirectory ();
            ASSERT_TRUE (c.file.replaceWithText ("keep me")) << c.what;
        }
        listed << (c.listedAs.isNotEmpty () ? c.listedAs : c.file.getFullPathName ()) << "\n";
    }
    // This writes CR LF line ends, so the manifest reader must cope with them for the genuine
    // entries still to be found and removed.
    ASSERT_TRUE (appinstall::manifestFile ().replaceWithText (listed));

    // Capturing starts before the uninstall, which has to log each entry it leaves alone, spelled
    // as in the manifest.
    LogCapture log;
    ASSERT_TRUE (appinstall::uninstall (error)) << error;
    for (const auto& c : foreign)
    {
        EXPECT_TRUE (c.file.existsAsFile ()) << c.what;
        EXPECT_TRUE (log.contains (c.listedAs.isNotEmpty () ? c.listedAs : c.file.getFullPathName ())) << c.what;
    }
    EXPECT_EQ (listOf (bin ()), juce::StringArray ({"other-tool"}));
    EXPECT_FALSE (appinstall::desktopEntryFile ().exists ());
}

TEST (AppInstall, NeverReplacesFilesItDidNotCreate)
{
    TempHome home;
    ProgramFolder program (home.get ().getChildFile ("portable"));
    bin ().createDirectory ();
    const auto foreign = bin ().getChildFile ("KavroPro");
    foreign.replaceWithText ("somebody else's program");
    juce::String error;
    // With no manifest, the file already at the target counts as someone else's. The install
    // fails, names the path and leaves the content as it was.
    EXPECT_FALSE (appinstall::installFrom (program.exe, {}, error));
    EXPECT_TRUE (error.contains (foreign.getFullPathName ())) << error;
    EXPECT_EQ (foreign.loadFileAsString (), "somebody else's program");

    // A link at the target is not written through either.
    foreign.deleteFile ();
    const auto victim = home.get ().getChildFile ("victim.txt");
    victim.replaceWithText ("keep me");
    // symlink fails if the name is taken, so the file had to go first. An install that opened the
    // target for writing would follow the link and overwrite victim.txt.
    ASSERT_EQ (::symlink (victim.getFullPathName ().toRawUTF8 (), foreign.getFullPathName ().toRawUTF8 ()), 0);
    EXPECT_FALSE (appinstall::installFrom (program.exe, {}, error));
    EXPECT_EQ (victim.loadFileAsString (), "keep me");

    // A menu entry of the user's own stays too, and the install says so.
    foreign.deleteFile ();
    appinstall::desktopEntryFile ().create ();
    appinstall::desktopEntryFile ().replaceWithText ("[Desktop Entry]\nName=Mine\n");
    EXPECT_FALSE (appinstall::installFrom (program.exe, {}, error));
    EXPECT_TRUE (error.contains ("kavro-pro.desktop")) << error;
    EXPECT_TRUE (appinstall::desktopEntryFile ().loadFileAsString ().contains ("Mine"));
}

TEST (AppInstall, MenuEntryThatCannotBeWrittenFailsTheInstall)
{
    TempHome home;
    ProgramFolder program (home.get ().getChildFile ("portable"));
    const auto menu = home.get ().getChildFile (".local/share/applications");
    menu.getParentDirectory ().createDirectory ();
    // With a plain file at this path the folder cannot be created, so writing the entry fails
    // whatever the user's rights are, even for root.
    menu.replaceWithText ("a file where the menu folder belongs");
    juce::String error;
    EXPECT_FALSE (appinstall::installFrom (program.exe, {}, error));
    // The literal holds an umlaut, so it goes through fromUTF8; juce::String's plain char
    // constructor expects ASCII.
    EXPECT_TRUE (error.startsWith (juce::String::fromUTF8 ("Menüeintrag konnte nicht geschrieben werden: "))) << error;
}

TEST (AppInstall, ExecLineEscapesAPathWithSpaceDollarAndPercent)
{
    TempHome home;
    struct Case
    {
        const char* path;
        const char* exec;
    };
    // Two layers of escaping add up. Inside the quotes a dollar, quote, backquote or backslash
    // gets a backslash, and the entry file's string format then doubles each backslash. So a
    // dollar ends up behind two backslashes, and a single backslash becomes four. Percent
    // introduces field codes in Exec and is doubled instead.
    const Case cases[] = {
        {"/opt/Kavro Pro/KavroPro", "Exec=\"/opt/Kavro Pro/KavroPro\""},
        {"/opt/a$b/KavroPro", "Exec=\"/opt/a\\\\$b/KavroPro\""},
        {"/opt/100%/KavroPro", "Exec=\"/opt/100%%/KavroPro\""},
        {"/opt/q\"`\\/KavroPro", "Exec=\"/opt/q\\\\\"\\\\`\\\\\\\\/KavroPro\""},
    };
    for (const auto& c : cases)
    {
        const auto text = appinstall::desktopEntry (juce::File (c.path), {});
        EXPECT_TRUE (text.contains (juce::String ("\n") + c.exec + "\n")) << text;
        EXPECT_FALSE (text.contains ("Icon="));
        const auto file = home.get ().getChildFile ("check.desktop");
        // The line end is given because the default CR LF would otherwise reach the validator.
        file.replaceWithText (text, false, false, "\n");
        const auto check = runTool ({"desktop-file-validate", file.getFullPathName ()});
        EXPECT_EQ (check.exitCode, 0) << c.path << "\n" << check.output;
        EXPECT_TRUE (check.output.isEmpty ()) << c.path << "\n" << check.output;
    }

    // And a real install from such a folder.
    ProgramFolder program (home.get ().getChildFile ("USB $tick 100%"));
    juce::String error;
    ASSERT_TRUE (appinstall::installFrom (program.exe, {}, error)) << error;
    EXPECT_TRUE (runTool ({"desktop-file-validate", appinstall::desktopEntryFile ().getFullPathName ()}).output.isEmpty ());
}
