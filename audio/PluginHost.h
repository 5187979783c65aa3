#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

/** Finds the VST3 plug-ins installed on the machine, remembers them across runs and creates
    instances for the plug-in slots.

    The scan runs on a thread of its own ("VST3 Scan") over the format's default folders. The
    scanner keeps the file it is examining in a marker file beside the settings file, so that a
    plug-in that takes the program down while it is being scanned stays named there and is
    blacklisted by the next scan instead of crashing the program again.

    Everything but run() belongs to the message thread.
*/
class PluginHost : public juce::Thread
{
public:
    /** Restores the known list from the settings (which may be null; then nothing is stored
        and no crash marker is used). */
    explicit PluginHost (juce::PropertiesFile* settings);

    /** Asks a running scan to stop between two files and waits for it (up to 10 s); a
        completion still on its way to the message thread is dropped. */
    ~PluginHost() override;

    /** Starts a scan unless one is running, in which case the request and its callback are
        dropped. onDone later receives the number of known plug-ins on the message thread. */
    void startScan (std::function<void (int)> onDone);

    /** True from startScan until the completion has run on the message thread. */
    bool isScanning() const noexcept { return scanning.load(); }

    /** Creates an instance asynchronously. The callback runs on the message thread and receives
        either the instance (and an empty text) or no instance and the loader's error text. A
        rate of 0 or less means 48000 Hz; the block size is at least 16. */
    void createInstance (const juce::PluginDescription& description, double sampleRate, int blockSize,
                         std::function<void (std::unique_ptr<juce::AudioPluginInstance>, juce::String)> callback);

    /** Writes the known list into the settings under "knownPlugins". */
    void saveKnownPlugins();

    /** The file of the scan marker beside the settings file (empty without settings). */
    const juce::File& getCrashFile() const noexcept { return crashFile; }

    /** The scan thread's body; started by startScan(). */
    void run() override;

    /** The known plug-ins; the FX racks read its types for their menus. The list serialises
        its own readers and writers, so it may be read while a scan adds to it. */
    juce::KnownPluginList knownList;

private:
    void scanFinished (int count);

    juce::AudioPluginFormatManager formatManager;
    juce::PropertiesFile* settings = nullptr;
    juce::File crashFile;
    std::function<void (int)> onScanFinished;
    std::atomic<bool> scanning { false };
    juce::CriticalSection loaderLock;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginHost)
    JUCE_DECLARE_NON_COPYABLE (PluginHost)
};
