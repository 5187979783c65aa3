#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class LibraryService;

/** The set-creator page (a stand-in until the page lands: a labelled page that counts the
    library's tracks when it plans). Message thread only.
*/
class SetCreatorPanel : public juce::Component
{
public:
    explicit SetCreatorPanel (LibraryService& library);
    ~SetCreatorPanel() override;

    /** Plans a set from the library with the page's settings and shows it; the library
        answers later on the message thread. */
    void generate();

    void paint (juce::Graphics&) override;

private:
    LibraryService& library;
    int plannedTracks = -1;

    JUCE_DECLARE_NON_COPYABLE (SetCreatorPanel)
};
