/*
 * Gives no tip where the component or an ancestor has another tooltip window among its direct
 * children.
 */
#include "look/WindowTips.h"

juce::String WindowTips::getTipFor (juce::Component& component)
{
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        for (auto* child : c->getChildren())
            if (child != this && dynamic_cast<juce::TooltipWindow*> (child) != nullptr)
                return {};
    return juce::TooltipWindow::getTipFor (component);
}
