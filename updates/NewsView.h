#pragma once

#include "updates/UpdateLauncher.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace kavro::updates
{
/** The content of the news window: the product's news and changelog page, fetched as
    "news.html" from the product's web server (the last good copy is kept in "news-cache.html"
    in the folder "Kavro Pro" of the user's application-data folder and shown when the web
    fails), and in its header the update panel that checks for a new version, downloads,
    verifies and stages it, and applies it through the updater.

    Opening the view starts the page fetch and the update check. Closing it never waits: web
    requests are cancelled and their threads end on their own. Message thread only.
*/
class NewsView : public juce::Component
{
public:
    /** `appVersion` is the running program's version, e.g. "1.6.1". Sized 720 by 560. */
    explicit NewsView (juce::String appVersion);
    ~NewsView() override;

    /** Ends the program once the updater has started. Default: the running application's
        systemRequestedQuit, posted to the message thread. */
    std::function<void()> onQuitRequested;

    /** The program an update replaces and the updater that does it; default: the running
        program (see UpdateLauncher::Program::running). */
    UpdateLauncher::Program program = UpdateLauncher::Program::running();

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    class Impl;
    std::unique_ptr<Impl> impl;
    JUCE_DECLARE_NON_COPYABLE (NewsView)
};
} // namespace kavro::updates
