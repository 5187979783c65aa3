#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vfx
{
/** The content of the audio-reactive call-out: an on/off toggle, the modulation source and
    the amount of one control, written straight into the three variables it is bound to,
    each change followed by `changed`.

    The variables belong to a row of whoever opened it; before that row goes away the owner
    calls detach(), after which no control writes anything (a combo change is delivered
    asynchronously, so it may still arrive after the row is gone). Message thread only. */
class VfxAudioPopup : public juce::Component
{
public:
    VfxAudioPopup (bool& on, int& source, float& amount, std::function<void()> changed);
    ~VfxAudioPopup() override;

    /** Drops the bound variables and the change callback and closes the surrounding
        call-out, if any. */
    void detach();

    /** True while the popup writes into this flag. */
    bool isBoundTo (const bool* on) const noexcept { return onFlag != nullptr && onFlag == on; }

    juce::ToggleButton toggle;
    juce::Label sourceLabel, amountLabel, hint;
    juce::ComboBox sourceCombo;
    juce::Slider amountSlider;

private:
    void edited();

    bool* onFlag;
    int* sourceValue;
    float* amountValue;
    std::function<void()> onChanged;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VfxAudioPopup)
};
} // namespace vfx
