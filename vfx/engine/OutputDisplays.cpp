#include "vfx/engine/OutputDisplays.h"

namespace vfx
{
std::vector<OutputDisplays::Display> OutputDisplays::current()
{
    if (provider)
        return provider();
    std::vector<Display> list;
    for (const auto& d : juce::Desktop::getInstance().getDisplays().displays)
        list.push_back ({ d.totalArea, d.isMain });
    return list;
}

void OutputDisplays::reprobe()
{
    if (! provider)
        const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays()).refresh();
}
} // namespace vfx
