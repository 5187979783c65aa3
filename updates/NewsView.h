#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavro::updates
{
/** The content of the news and update dialog (a stand-in until the view lands: a labelled
    page naming the running version). Message thread only.
*/
class NewsView : public juce::Component
{
public:
    explicit NewsView (const juce::String& appVersion);
    ~NewsView() override;

    void paint (juce::Graphics&) override;

private:
    juce::String appVersion;

    JUCE_DECLARE_NON_COPYABLE (NewsView)
};
} // namespace kavro::updates
