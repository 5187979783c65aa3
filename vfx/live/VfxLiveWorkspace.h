#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vfx
{
class VfxEngine;

/** The live visuals workspace (a stand-in until the workspace lands: a labelled page).
    Message thread only.
*/
class VfxLiveWorkspace : public juce::Component
{
public:
    explicit VfxLiveWorkspace (VfxEngine& engine);
    ~VfxLiveWorkspace() override;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE (VfxLiveWorkspace)
};
} // namespace vfx
