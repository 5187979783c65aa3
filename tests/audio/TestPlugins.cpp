/*
 * Locates the built plug-in bundles, installs them, and turns the host's callback-based scan and
 * instantiation into calls that wait. Both waits work alike: a lambda stores the outcome in locals
 * while messages are pumped until it has run or time is up. findType reads only the host's known
 * list, so that must be filled, as by install then scan, before a description can go to
 * createInstance.
 */
#include "tests/audio/TestPlugins.h"

#include "tests/support/TempFolder.h"

namespace testplugins
{
juce::File bundle (Kind kind)
{
    const char* binary = kind == Kind::gain  ? KAVRO_TEST_PLUGIN_GAIN_BINARY
                       : kind == Kind::nan   ? KAVRO_TEST_PLUGIN_NAN_BINARY
                                             : KAVRO_TEST_PLUGIN_CRASH_BINARY;
    // <name>.vst3/Contents/<arch>-linux/<name>.so
    return juce::File (binary).getParentDirectory().getParentDirectory().getParentDirectory();
}

juce::File install (Kind kind)
{
    auto source = bundle (kind);
    auto target = juce::File ("~/.vst3").getChildFile (source.getFileName());
    target.getParentDirectory().createDirectory();
    source.copyDirectoryTo (target);
    return target;
}

std::unique_ptr<juce::PropertiesFile> openSettings()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Kavro Pro";
    options.filenameSuffix = "settings";
    options.folderName = "KavroPro";
    return std::make_unique<juce::PropertiesFile> (options);
}

int scan (PluginHost& host)
{
    // Starts below any real count, so a scan that reports 0 still ends the wait.
    int reported = -1;
    host.startScan ([&reported] (int count) { reported = count; });
    pumpMessagesUntil ([&] { return reported >= 0; }, 30000);
    return reported;
}

juce::PluginDescription findType (const PluginHost& host, const juce::String& name)
{
    // The match is exact, case included, and the first one wins.
    for (auto& type : host.knownList.getTypes())
        if (type.name == name)
            return type;
    return {};
}

std::unique_ptr<juce::AudioPluginInstance> createInstance (PluginHost& host, const juce::PluginDescription& description,
                                                           double sampleRate, int blockSize, juce::String& error)
{
    std::unique_ptr<juce::AudioPluginInstance> result;
    // Kept apart from result, since a failed creation may deliver a null instance and must still
    // end the wait.
    bool done = false;
    host.createInstance (description, sampleRate, blockSize,
                         [&] (std::unique_ptr<juce::AudioPluginInstance> instance, juce::String text)
                         {
                             result = std::move (instance);
                             error = text;
                             done = true;
                         });
    // If time runs out, result is still null and error keeps the caller's text.
    pumpMessagesUntil ([&] { return done; }, 30000);
    return result;
}
} // namespace testplugins
