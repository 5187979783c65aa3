#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class AudioEngine;

/** The strip across the top of the main window with the application-wide buttons and the
    master tempo (a stand-in until the full status bar lands: AUTOMIX, VFX-STUDIO, NEWS,
    settings and the tempo field with its arrows). Message thread only.
*/
class StatusBar : public juce::Component
{
public:
    explicit StatusBar (AudioEngine& engine);
    ~StatusBar() override;

    /** Called by the settings, NEWS and VFX-STUDIO buttons. */
    std::function<void()> onOpenSettings, onOpenNews, onOpenVfxStudio;
    /** Called with the new state when AUTOMIX is clicked. */
    std::function<void (bool)> onAutoMixToggled;
    /** Called with the master tempo the user entered (60..200). */
    std::function<void (double)> onMasterBpmChanged;

    /** Sets the AUTOMIX state without calling onAutoMixToggled. */
    void setAutoMixActive (bool active);

    /** Shows the tempo clamped to 60..200 without calling onMasterBpmChanged. */
    void setMasterBpm (double bpm);

    /** The master tempo shown, 60..200. */
    double getMasterBpm() const noexcept { return masterBpm; }

    /** Marks NEWS with the available version, or shows it plain. */
    void setUpdateAvailable (bool available, const juce::String& version);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void applyMasterBpm (double bpm, bool notify);

    double masterBpm = 126.0;
    juce::TextButton autoMixButton { "AUTOMIX" }, vfxButton { "VFX-STUDIO" }, newsButton { "NEWS" }, settingsButton,
        upButton, downButton;
    juce::Label tempoLabel;

    JUCE_DECLARE_NON_COPYABLE (StatusBar)
};
