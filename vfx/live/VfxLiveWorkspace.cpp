#include "vfx/live/VfxLiveWorkspace.h"

#include "look/Localization.h"
#include "look/Tokens.h"

namespace vfx
{
VfxLiveWorkspace::VfxLiveWorkspace (VfxEngine&)
{
    setOpaque (true);
    setSize (1320, 840);
}

VfxLiveWorkspace::~VfxLiveWorkspace() = default;

void VfxLiveWorkspace::paint (juce::Graphics& g)
{
    g.fillAll (tokens::backgroundPrimary);
    g.setColour (tokens::textSecondary);
    g.setFont (juce::Font (16.0f, juce::Font::bold));
    g.drawText (i18n::Localization::get().translate ("Live-Visuals"), getLocalBounds(), juce::Justification::centred, true);
}
} // namespace vfx
