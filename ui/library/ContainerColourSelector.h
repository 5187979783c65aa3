#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

class LibraryService;

/** The colour picker of a collection or playlist: every change is stored at once, always
    fully opaque (a colour of the container's own is never see-through). Message thread.
*/
class ContainerColourSelector : public juce::ColourSelector,
                                public juce::ChangeListener
{
public:
    ContainerColourSelector (LibraryService& service, long long containerId);
    ~ContainerColourSelector() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    LibraryService& service;
    const long long containerId;

private:
    JUCE_DECLARE_NON_COPYABLE (ContainerColourSelector)
};
