#pragma once

#include "tests/support/TempFolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Open popup menus in tests, worked as a screen reader works them: through the accessibility
    actions of their items, which do what a click on the item does. Message thread only. */
namespace popupmenus
{
/** Presses the item with the text in an open menu, waiting up to 5 s for a menu to show it:
    an item is chosen, an item with a submenu opens it. False when no open menu shows it. */
inline bool press (const juce::String& text)
{
    juce::AccessibilityHandler* item = nullptr;
    pumpMessagesUntil ([&] {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents() && item == nullptr; ++i)
            if (auto* window = desktop.getComponent (i); window != nullptr && window->getName() == "menu" && window->isVisible())
                for (auto* child : window->getChildren())
                    if (auto* handler = child->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == text)
                    {
                        item = handler;
                        break;
                    }
        return item != nullptr;
    }, 5000);
    return item != nullptr && item->getActions().invoke (juce::AccessibilityActionType::press);
}
} // namespace popupmenus
