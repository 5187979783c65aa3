#include "audio/PluginHost.h"

#include "core/SafeXml.h"
#include "core/ThreadPriority.h"

namespace
{
constexpr const char* knownPluginsKey = "knownPlugins";
// The list is read from the settings file, which may have been edited or imported.
constexpr std::size_t maxListBytes = std::size_t (16) << 20;
constexpr int stopTimeoutMs = 10000;
} // namespace

PluginHost::PluginHost (juce::PropertiesFile* settingsToUse)
    : juce::Thread ("VST3 Scan"), settings (settingsToUse)
{
    formatManager.addDefaultFormats();

    if (settings != nullptr)
    {
        crashFile = settings->getFile().getSiblingFile ("pluginScanCrash.txt");

        // The framework's writer keeps any character of a name or path as a reference.
        if (auto xml = safexml::parse (settings->getValue (knownPluginsKey), maxListBytes, safexml::References::anyTextCharacter))
            knownList.recreateFromXml (*xml);
    }

    juce::Logger::writeToLog ("PluginHost: " + juce::String (knownList.getNumTypes()) + " bekannte Plugins geladen");
}

PluginHost::~PluginHost()
{
    // The scanner checks the exit flag between files, so this waits for at most one file.
    stopThread (stopTimeoutMs);
    masterReference.clear();
}

void PluginHost::startScan (std::function<void (int)> onDone)
{
    if (scanning.exchange (true))
        return;

    onScanFinished = std::move (onDone);

    // A finished thread may still be winding down its last instructions after posting the
    // completion; wait for that before starting it again.
    stopThread (stopTimeoutMs);
    startThread();
}

void PluginHost::run()
{
    threadpriority::lowerCurrentThread (threadpriority::Work::background);
    int count = 0;

    // Without its folder the marker could not be written and a crashing plug-in would crash
    // every scan again; on a first run the settings folder may not exist yet.
    if (crashFile != juce::File())
        crashFile.getParentDirectory().createDirectory();

    for (int i = 0; i < formatManager.getNumFormats(); ++i)
    {
        if (threadShouldExit())
            break;

        auto* format = formatManager.getFormat (i);
        if (format == nullptr || format->getName() != "VST3")
            continue;

        juce::PluginDirectoryScanner scanner (knownList, *format, format->getDefaultLocationsToSearch(), true, crashFile,
                                              true);
        juce::String pluginName;

        while (! threadShouldExit())
        {
            bool more = false;
            {
                // The framework's cache of open plug-in modules is shared with instance
                // creation on the message thread and is not safe to use from two threads.
                const juce::ScopedLock sl (loaderLock);
                more = scanner.scanNextFile (true, pluginName);
            }
            if (! more)
                break;
        }

        for (auto& failed : scanner.getFailedFiles())
            juce::Logger::writeToLog ("PluginHost: Plugin konnte nicht geladen werden: " + failed);

        count = knownList.getNumTypes();
    }

    juce::Logger::writeToLog (juce::String (juce::CharPointer_UTF8 ("PluginHost: Scan fertig \xe2\x80\x94 ")) + juce::String (count)
                              + " Plugins");

    juce::WeakReference<PluginHost> self (this);
    juce::MessageManager::callAsync ([self, count]
    {
        if (auto* host = self.get())
            host->scanFinished (count);
    });
}

void PluginHost::scanFinished (int count)
{
    saveKnownPlugins();
    scanning = false;

    if (onScanFinished)
        onScanFinished (count);
}

void PluginHost::createInstance (const juce::PluginDescription& description, double sampleRate, int blockSize,
                                 std::function<void (std::unique_ptr<juce::AudioPluginInstance>, juce::String)> callback)
{
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    const int block = juce::jmax (16, blockSize);

    juce::WeakReference<PluginHost> self (this);
    juce::MessageManager::callAsync ([self, description, rate, block, callback = std::move (callback)]
    {
        auto* host = self.get();
        if (host == nullptr)
            return;

        juce::String error;
        std::unique_ptr<juce::AudioPluginInstance> instance;
        {
            const juce::ScopedLock sl (host->loaderLock);
            instance = host->formatManager.createPluginInstance (description, rate, block, error);
        }

        if (instance == nullptr && error.isEmpty())
            error = "Plugin konnte nicht erzeugt werden";
        else if (instance != nullptr)
            error.clear();

        if (callback)
            callback (std::move (instance), error);
    });
}

void PluginHost::saveKnownPlugins()
{
    if (settings == nullptr)
        return;

    if (auto xml = knownList.createXml())
    {
        settings->setValue (knownPluginsKey, xml.get());
        settings->saveIfNeeded();
    }
}
