#include "tests/updates/UpdatesTestSupport.h"
#include "updates/UpdateDownloadTask.h"
#include "updates/UpdateLauncher.h"
#include "updates/Updater.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using kavro::updates::UpdateDownloadTask;
using kavro::updates::UpdateLauncher;
using kavro::updates::Updater;

namespace
{
// A made-up installed program, a staged new version of it and a process to wait for, all in
// temporary folders (TMPDIR and HOME point into them).
struct Rig
{
    TempHome home;
    TempFolder temp, installed;
    juce::String previousTmp = juce::SystemStats::getEnvironmentVariable ("TMPDIR", {});
    juce::File program = installed.file ("KavroPro");
    juce::File marker = installed.file ("started.txt");
    juce::File staging, source;

    Rig()
    {
        setenv ("TMPDIR", temp.get().getFullPathName().toRawUTF8(), 1);
        setenv ("KAVRO_TEST_MARKER", marker.getFullPathName().toRawUTF8(), 1);
        program.getChildFile ("lib").createDirectory();
        program.getChildFile (".kavro-release").replaceWithText ("1.6.1", false, false, "\n");
        program.getChildFile ("kavro").replaceWithText ("#!/bin/sh\necho old > \"$KAVRO_TEST_MARKER\"\n", false, false, "\n");
        program.getChildFile ("kavro").setExecutePermission (true);
        program.getChildFile ("data.txt").replaceWithText ("old data", false, false, "\n");
        program.getChildFile ("lib/keep.so").replaceWithText ("kept", false, false, "\n");

        staging = UpdateDownloadTask::createStagingFolder ("1.7.0");
        source = staging.getChildFile ("KavroPro");
        source.getChildFile ("lib").createDirectory();
        source.getChildFile (".kavro-release").replaceWithText ("1.7.0", false, false, "\n");
        source.getChildFile ("kavro").replaceWithText ("#!/bin/sh\necho 1.7.0 > \"$KAVRO_TEST_MARKER\"\n", false, false, "\n");
        source.getChildFile ("kavro").setExecutePermission (true);
        source.getChildFile ("data.txt").replaceWithText ("new data", false, false, "\n");
        source.getChildFile ("lib/new.so").replaceWithText ("new", false, false, "\n");
        source.getChildFile ("empty").createDirectory();
    }

    ~Rig()
    {
        if (previousTmp.isEmpty())
            unsetenv ("TMPDIR");
        else
            setenv ("TMPDIR", previousTmp.toRawUTF8(), 1);
    }

    juce::StringArray arguments (int pid, const juce::String& version = "1.7.0") const
    {
        return { "--pid", juce::String (pid), "--source", source.getFullPathName(), "--target", program.getFullPathName(),
                 "--staging", staging.getFullPathName(), "--version", version, "--program", "kavro" };
    }

    // Runs the updater to its end; its exit code.
    int runUpdater (const juce::StringArray& args) const
    {
        juce::ChildProcess updater;
        juce::StringArray command { KAVRO_UPDATER_PROGRAM };
        command.addArray (args);
        EXPECT_TRUE (updater.start (command, 0));
        EXPECT_TRUE (updater.waitForProcessToFinish (60000));
        return (int) updater.getExitCode();
    }

    juce::StringArray snapshot() const
    {
        auto all = treeOf (installed.get());
        all.addArray (treeOf (temp.get()));
        all.add (program.getChildFile ("data.txt").loadFileAsString());
        return all;
    }

    juce::File log() const { return home.get().getChildFile (".config/KavroPro/updater.log"); }
};
} // namespace

TEST (Updater, ReplacesTheProgramOnceItHasEnded)
{
    Rig rig;
    const auto newProgram = rig.source.getChildFile ("kavro").loadFileAsString();
    SleepingProcess running;
    const auto pid = running.pid;

    UpdateLauncher::Program program { juce::File (KAVRO_UPDATER_PROGRAM), rig.program, "kavro", pid };
    ASSERT_TRUE (UpdateLauncher::launch (program, rig.source, rig.staging, "1.7.0"));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.log().loadFileAsString().contains ("waiting for process " + juce::String (pid)); }, 30000));
    EXPECT_EQ (rig.program.getChildFile ("data.txt").loadFileAsString(), "old data") << "nothing changes while the program runs";

    running.end();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.marker.loadFileAsString().trim() == "1.7.0" && ! rig.staging.exists(); }, 30000))
        << rig.log().loadFileAsString();
    auto tree = treeOf (rig.program);
    for (int i = tree.size(); --i >= 0;)
        if (tree[i].startsWith ("kavro "))
            tree.remove (i);
    EXPECT_EQ (tree, juce::StringArray ({ ".kavro-release 5", "data.txt 8", "empty/", "lib/", "lib/keep.so 4", "lib/new.so 3" }));
    EXPECT_EQ (rig.program.getChildFile ("data.txt").loadFileAsString(), "new data");
    EXPECT_EQ (rig.program.getChildFile ("lib/keep.so").loadFileAsString(), "kept") << "files the new version lacks stay";
    EXPECT_EQ (rig.program.getChildFile ("kavro").loadFileAsString(), newProgram);
    struct stat st {};
    ::stat (rig.program.getChildFile ("kavro").getFullPathName().toRawUTF8(), &st);
    EXPECT_EQ (st.st_mode & 0777, 0755u);
    EXPECT_EQ (treeOf (rig.temp.get()), juce::StringArray()) << "its staging folder, itself included, is gone; nothing else was there";
}

TEST (Updater, RefusesAndTouchesNothing)
{
    Rig rig;
    const auto pid = 999999; // not running: an updater that did not refuse would go on at once
    auto args = [&] (const juce::String& key, const juce::String& value) {
        auto a = rig.arguments (pid);
        a.set (a.indexOf (key) + 1, value);
        return a;
    };
    auto elsewhere = rig.installed.file ("KavroPro-update-1.7.0-abcdef");
    elsewhere.createDirectory();
    ::chmod (elsewhere.getFullPathName().toRawUTF8(), 0700);
    auto outside = rig.installed.file ("other");
    outside.createDirectory();
    auto unmarked = rig.installed.file ("unmarked");
    unmarked.getChildFile ("kavro").replaceWithText ("x", false, false, "\n");

    struct Case
    {
        const char* what;
        juce::StringArray arguments;
    };
    const Case cases[] = {
        { "climbing version", args ("--version", "1.7.0/../..") },
        { "version of another staging folder", args ("--version", "1.7.1") },
        { "no pid", args ("--pid", "abc") },
        { "pid 1", args ("--pid", "1") },
        { "pid 1 after wrapping to 32 bits", args ("--pid", "4294967297") },
        { "pid beyond 64 bits", args ("--pid", "99999999999999999999") },
        { "pid with a sign", args ("--pid", "+5") },
        { "staging outside the temporary folder", args ("--staging", elsewhere.getFullPathName()) },
        { "staging is the temporary folder", args ("--staging", rig.temp.get().getFullPathName()) },
        { "source outside staging", args ("--source", outside.getFullPathName()) },
        { "target not the program's", args ("--target", unmarked.getFullPathName()) },
        { "relative target", args ("--target", "KavroPro") },
        { "program with a path", args ("--program", "../kavro") },
        { "missing argument", juce::StringArray ("--pid", juce::String (pid)) },
    };
    const auto before = rig.snapshot();
    for (auto& c : cases)
    {
        EXPECT_EQ (rig.runUpdater (c.arguments), (int) Updater::refused) << c.what;
        EXPECT_EQ (rig.snapshot(), before) << c.what;
        EXPECT_FALSE (rig.marker.exists()) << c.what;
    }

    // A staging folder others may enter.
    ::chmod (rig.staging.getFullPathName().toRawUTF8(), 0755);
    EXPECT_EQ (rig.runUpdater (rig.arguments (pid)), (int) Updater::refused);
    EXPECT_EQ (rig.snapshot(), before);
}

TEST (Updater, InstalledProgramReplacesOnlyListedFiles)
{
    Rig rig;
    rig.program.getChildFile (".kavro-release").deleteFile(); // the release keeps its marker
    rig.source.getChildFile ("empty").deleteRecursively();
    const auto manifest = rig.home.get().getChildFile (".config/KavroPro/install-manifest.txt");
    manifest.getParentDirectory().createDirectory();
    juce::StringArray listed;
    for (auto name : { "kavro", "data.txt", "lib/keep.so" })
        listed.add (rig.program.getChildFile (name).getFullPathName());
    manifest.replaceWithText (listed.joinIntoString ("\n") + "\n", false, false, "\n");

    const auto before = rig.snapshot();
    EXPECT_EQ (rig.runUpdater (rig.arguments (999999)), (int) Updater::refused) << "lib/new.so is not a file of the program";
    EXPECT_EQ (rig.snapshot(), before);

    listed.add (rig.program.getChildFile ("lib/new.so").getFullPathName());
    manifest.replaceWithText (listed.joinIntoString ("\n") + "\n", false, false, "\n");
    EXPECT_EQ (rig.runUpdater (rig.arguments (999999)), (int) Updater::applied) << rig.log().loadFileAsString();
    EXPECT_EQ (rig.program.getChildFile ("data.txt").loadFileAsString(), "new data");
    EXPECT_FALSE (rig.program.getChildFile (".kavro-release").exists()) << "an installed program is no release folder";
    EXPECT_FALSE (rig.staging.exists());
    EXPECT_TRUE (pumpMessagesUntil ([&] { return rig.marker.loadFileAsString().trim() == "1.7.0"; }));
}

TEST (Updater, RollsBackWhenAFileCannotBeReplaced)
{
    Rig rig;
    // A name one character short of the limit leaves no room for its temporary name.
    const auto longName = juce::String::repeatedString ("z", 250);
    for (auto* folder : { &rig.program, &rig.source })
        juce::FileOutputStream (folder->getChildFile (longName)).writeText (folder == &rig.program ? "old long" : "new long", false, false, nullptr);
    const auto before = treeOf (rig.program);

    EXPECT_EQ (rig.runUpdater (rig.arguments (999999)), (int) Updater::rolledBack);
    EXPECT_EQ (treeOf (rig.program), before) << "every step undone, no temporary or backup file left";
    EXPECT_EQ (rig.program.getChildFile ("data.txt").loadFileAsString(), "old data");
    EXPECT_TRUE (pumpMessagesUntil ([&] { return rig.marker.loadFileAsString().trim() == "old"; })) << "the old version starts again";
    EXPECT_FALSE (rig.staging.exists());
}
