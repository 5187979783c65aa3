/*
 * Stores the picker's current colour on one collection or playlist whenever a change message
 * reaches it; the broadcaster argument is ignored.
 */
#include "ui/library/ContainerColourSelector.h"

#include "library/LibraryService.h"

ContainerColourSelector::ContainerColourSelector (LibraryService& serviceIn, long long id)
    : juce::ColourSelector (juce::ColourSelector::showColourAtTop | juce::ColourSelector::editableColour
                                | juce::ColourSelector::showSliders | juce::ColourSelector::showColourspace,
                            4, 7),
      service (serviceIn),
      containerId (id)
{
}

ContainerColourSelector::~ContainerColourSelector() { removeChangeListener (this); }

void ContainerColourSelector::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Alpha is forced to 255 before packing: 0x80FF0000 would be stored as 0xFFFF0000.
    service.setPlaylistColour (containerId, getCurrentColour().withAlpha ((juce::uint8) 255).getARGB());
}
