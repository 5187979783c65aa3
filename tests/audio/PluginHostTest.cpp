/*
 * Drives a PluginHost through scanning, remembering, blacklisting and instantiating plug-ins, with
 * small test plug-ins installed under a temporary home. Each test sets up the home, installs its
 * plug-ins and then builds a host; where persistence matters, it opens the settings file again and
 * builds another host from it. Completions and created instances arrive through the message loop,
 * so a test that calls startScan or createInstance itself pumps messages before it looks at the
 * outcome. The crashing plug-in is first scanned by a separate process, and only the marker and
 * settings that process leaves behind are examined here.
 */
#include "audio/PluginHost.h"

#include "tests/audio/TestPlugins.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

using testplugins::Kind;

namespace
{
// Sorted, ignoring case, so that comparisons with a fixed list do not depend on the order in which
// the scan met the files.
juce::StringArray knownNames (const PluginHost& host)
{
    juce::StringArray names;
    for (auto& type : host.knownList.getTypes())
        names.add (type.name);
    names.sort (true);
    return names;
}
} // namespace

TEST (PluginHost, ScanFindsInstalledPluginsAndTheNextStartRemembersThem)
{
    // Declared first and so destroyed last, after the hosts and settings that use files inside it.
    TempHome home;
    testplugins::install (Kind::gain);
    testplugins::install (Kind::nan);
    LogCapture log;

    {
        // The host takes a raw pointer, so the settings are declared before it and outlive it.
        // Both are gone at the end of this scope, before the file is read again.
        auto settings = testplugins::openSettings();
        PluginHost host (settings.get());
        EXPECT_TRUE (log.contains ("PluginHost: 0 bekannte Plugins geladen"));

        EXPECT_EQ (testplugins::scan (host), 2);
        EXPECT_EQ (knownNames (host), juce::StringArray ({ "Kavro Test Gain", "Kavro Test NaN" }));
        // The escapes are the UTF-8 bytes of a dash; fromUTF8 is needed because a plain
        // juce::String literal is expected to be ASCII.
        const auto finished = juce::String::fromUTF8 ("PluginHost: Scan fertig \xe2\x80\x94 2 Plugins");
        EXPECT_TRUE (log.contains (finished));
        // The final line has to come from the scan's own thread, not from the one that asked for
        // the scan.
        EXPECT_EQ (log.threadOf (finished), "VST3 Scan");
        EXPECT_FALSE (host.isScanning());
        EXPECT_EQ (host.getCrashFile(), settings->getFile().getSiblingFile ("pluginScanCrash.txt"));
    }

    // The list is in the settings file on disk, so a fresh start restores it without a scan.
    auto stored = juce::parseXML (testplugins::openSettings()->getFile());
    ASSERT_NE (stored, nullptr);
    EXPECT_TRUE (stored->toString().contains ("knownPlugins"));

    // No scan is run on this second host, so its two names can only come from the stored list.
    auto settings = testplugins::openSettings();
    PluginHost restarted (settings.get());
    EXPECT_TRUE (log.contains ("PluginHost: 2 bekannte Plugins geladen"));
    EXPECT_EQ (knownNames (restarted), juce::StringArray ({ "Kavro Test Gain", "Kavro Test NaN" }));
}

TEST (PluginHost, SecondScanRequestWhileOneRunsIsIgnored)
{
    TempHome home;
    testplugins::install (Kind::gain);
    PluginHost host (nullptr);

    int firstCalls = 0, secondCalls = 0;
    // Nothing pumps messages between the two requests, so the first completion is still
    // outstanding when the second request arrives.
    host.startScan ([&] (int) { ++firstCalls; });
    host.startScan ([&] (int) { ++secondCalls; });
    EXPECT_TRUE (host.isScanning());

    ASSERT_TRUE (pumpMessagesUntil ([&] { return firstCalls > 0; }, 30000));
    // Keeps the loop going after the first completion, so that a repeated or late call of either
    // callback would still be counted.
    pumpMessages (100);
    EXPECT_EQ (firstCalls, 1);
    EXPECT_EQ (secondCalls, 0);

    // Once finished, a new scan runs again.
    EXPECT_EQ (testplugins::scan (host), 1);
}

TEST (PluginHost, PluginThatCrashedTheScanIsSkippedByTheNextScan)
{
    TempHome home;
    testplugins::install (Kind::gain);
    const auto crasher = testplugins::install (Kind::crash);
    // Only the path is kept: the settings object is a temporary and is gone before the child
    // process opens the same file.
    auto settingsFile = testplugins::openSettings()->getFile();

    // The crash takes a process of its own down, as it would take the program.
    const int exitCode = signals::run (juce::String ("'") + KAVRO_PLUGIN_SCAN_CHILD + "' '"
                                       + settingsFile.getFullPathName() + "' >/dev/null 2>&1");
    // The child returns 0 only after its scan has completed, so any other code means it did not
    // get that far. Without that there would be no marker to check, hence the assertion.
    ASSERT_NE (exitCode, 0);
    const auto crashFile = settingsFile.getSiblingFile ("pluginScanCrash.txt");
    EXPECT_TRUE (crashFile.loadFileAsString().contains (crasher.getFullPathName()));

    {
        auto settings = testplugins::openSettings();
        PluginHost host (settings.get());
        // Two plug-ins are installed but one is counted: the path in the marker goes to the
        // blacklist and is not loaded, or this process would die as well.
        EXPECT_EQ (testplugins::scan (host), 1);
        EXPECT_EQ (knownNames (host), juce::StringArray ({ "Kavro Test Gain" }));
        EXPECT_TRUE (host.knownList.getBlacklistedFiles().contains (crasher.getFullPathName()));
    }

    // The blacklist is stored with the list, so it holds even once the marker is gone.
    crashFile.deleteFile();
    auto settings = testplugins::openSettings();
    PluginHost host (settings.get());
    EXPECT_EQ (testplugins::scan (host), 1);
    EXPECT_TRUE (host.knownList.getBlacklistedFiles().contains (crasher.getFullPathName()));
}

TEST (PluginHost, BrokenMissingAndForeignFilesAreLoggedAndSkipped)
{
    TempHome home;
    testplugins::install (Kind::gain);
    // juce::File expands the tilde to the home directory, so the temporary home has to be in place
    // before this line.
    const auto vst3 = juce::File ("~/.vst3");

    const auto garbage = vst3.getChildFile ("Garbage.vst3");
    ASSERT_TRUE (garbage.replaceWithText ("this is no plug-in"));

    const auto emptyBundle = vst3.getChildFile ("Empty.vst3");
    ASSERT_TRUE (emptyBundle.getChildFile ("Contents/x86_64-linux").createDirectory());

    // A real shared library that is not a plug-in, dressed as a bundle.
    const auto foreign = vst3.getChildFile ("Foreign.vst3");
    const auto foreignBinary = foreign.getChildFile ("Contents/x86_64-linux/Foreign.so");
    ASSERT_TRUE (foreignBinary.getParentDirectory().createDirectory());
    ASSERT_TRUE (juce::File ("/lib/x86_64-linux-gnu/libz.so.1").copyFileTo (foreignBinary));

    // This one lacks the .vst3 suffix, so the loop below expects no log line for it.
    ASSERT_TRUE (vst3.getChildFile ("readme.txt").replaceWithText ("not even named like a plug-in"));

    LogCapture log;
    PluginHost host (nullptr);
    EXPECT_EQ (testplugins::scan (host), 1);

    for (auto& bad : { garbage, emptyBundle, foreign })
        EXPECT_TRUE (log.contains ("PluginHost: Plugin konnte nicht geladen werden: " + bad.getFullPathName()))
            << bad.getFileName();
}

TEST (PluginHost, InstancesAreCreatedAsynchronously)
{
    TempHome home;
    testplugins::install (Kind::gain);
    PluginHost host (nullptr);
    ASSERT_EQ (testplugins::scan (host), 1);
    const auto gain = testplugins::findType (host, "Kavro Test Gain");

    std::unique_ptr<juce::AudioPluginInstance> instance;
    // A non-empty start value, so that the empty text checked later proves the callback wrote it.
    juce::String error = "unset";
    bool called = false;
    // A rate of 0 and a block of 8 are what a rack without a device might pass.
    host.createInstance (gain, 0.0, 8, [&] (std::unique_ptr<juce::AudioPluginInstance> created, juce::String text)
                         {
                             instance = std::move (created);
                             error = text;
                             called = true;
                         });
    EXPECT_FALSE (called) << "the callback must not run inside createInstance";

    ASSERT_TRUE (pumpMessagesUntil ([&] { return called; }));
    ASSERT_NE (instance, nullptr) << error;
    EXPECT_TRUE (error.isEmpty());
    EXPECT_EQ (instance->getName(), "Kavro Test Gain");
}

TEST (PluginHost, PluginWhoseFileIsGoneGivesAnErrorText)
{
    TempHome home;
    const auto installed = testplugins::install (Kind::gain);
    PluginHost host (nullptr);
    ASSERT_EQ (testplugins::scan (host), 1);
    const auto gain = testplugins::findType (host, "Kavro Test Gain");

    // Everything but the path still describes a real plug-in, so it is the loading that has to
    // fail, not the lookup.
    auto gone = gain;
    gone.fileOrIdentifier = installed.getSiblingFile ("Removed.vst3").getFullPathName();

    juce::String error;
    auto instance = testplugins::createInstance (host, gone, 48000.0, 512, error);
    EXPECT_EQ (instance, nullptr);
    EXPECT_TRUE (error.isNotEmpty());
}

TEST (PluginHost, DeletingTheHostDuringAScanDropsTheCompletion)
{
    TempHome home;
    testplugins::install (Kind::gain);
    testplugins::install (Kind::nan);
    auto settings = testplugins::openSettings();

    bool called = false;
    {
        // The host goes out of scope right after the request, so its destructor has to cope with a
        // scan that may still be running.
        PluginHost host (settings.get());
        host.startScan ([&] (int) { called = true; });
    }
    // A completion already posted to the message loop would run here, with its host gone.
    pumpMessages (200);
    EXPECT_FALSE (called);
}
