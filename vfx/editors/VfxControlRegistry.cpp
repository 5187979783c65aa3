#include "vfx/editors/VfxControlRegistry.h"

#include <cmath>

namespace vfx
{
void VfxControlRegistry::addTrigger (const juce::String& id, const juce::String& label, std::function<void()> trigger)
{
    actions.push_back ({ id, label, false, std::move (trigger), {} });
}

ControlAction* VfxControlRegistry::find (const juce::String& id)
{
    for (auto& action : actions)
        if (action.id == id)
            return &action;
    return nullptr;
}

void VfxControlRegistry::clear()
{
    actions.clear();
}

void VfxControlRegistry::fire (const juce::String& id)
{
    // A copy, so that an action that refills the registry does not run a destroyed callback.
    if (auto* action = find (id); action != nullptr && action->trigger)
    {
        auto trigger = action->trigger;
        trigger();
    }
}

void VfxControlRegistry::setValue (const juce::String& id, float value)
{
    // A NaN from a sender would pass the limits untouched.
    if (std::isnan (value))
        return;
    if (auto* action = find (id); action != nullptr && action->setValue)
    {
        auto setter = action->setValue;
        setter (juce::jlimit (0.0f, 1.0f, value));
    }
}
} // namespace vfx
