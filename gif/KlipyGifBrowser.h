#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The GIF search dialog's content: finds animated GIFs on the KLIPY service, downloads a
    picked one into the cache folder and hands the file to its opener.

    For now it only says that the search is not available yet; the search follows. The key
    is kept for the requests and never logged or shown. Message thread only.
*/
class KlipyGifBrowser : public juce::Component
{
public:
    /** 720 x 560 by default. */
    KlipyGifBrowser (const juce::String& apiKey, const juce::File& cacheFolder);

    /** Receives the downloaded file of a pick, on the message thread. */
    std::function<void (juce::File)> onPicked;
    /** Called right after onPicked; the owner decides what closing means. */
    std::function<void()> onClose;

    const juce::File& getCacheFolder() const noexcept { return cacheFolder; }

    void paint (juce::Graphics&) override;

private:
    const juce::String apiKey;
    const juce::File cacheFolder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KlipyGifBrowser)
};
