#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class AudioEngine;

/** The four-channel mixer (a stand-in until the full mixer lands: a labelled tile that
    names the view and the deck count). Message thread only.
*/
class MixerPanel : public juce::Component
{
public:
    /** The strips' view, chosen on the mixer's tab bar. */
    enum class View
    {
        Mixer = 0,
        Eq = 1,
        Filter = 2
    };

    explicit MixerPanel (AudioEngine& engine);
    ~MixerPanel() override;

    /** Switches the strips to the view; nothing when it is shown already. */
    void setView (View view);

    /** 4 or 2 decks (any value but 4 counts as 2). */
    void setVisibleDeckCount (int count);

    /** On: the controls follow the engine (the automatic DJ drives it). */
    void setMirrorFromEngine (bool on);

    void paint (juce::Graphics&) override;

private:
    View currentView = View::Mixer;
    int visibleDeckCount = 4;
    bool mirrorEngine = false;

    JUCE_DECLARE_NON_COPYABLE (MixerPanel)
};
