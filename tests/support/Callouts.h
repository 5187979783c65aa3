#pragma once

#include "tests/support/TempFolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Call-out boxes in tests: wait for one to show, count them, wait until they are gone.
    Message thread only. */
namespace callouts
{
/** `c` itself or its first descendant of type T, depth first. */
template <typename T>
T* findChild (juce::Component& c)
{
    if (auto* t = dynamic_cast<T*> (&c))
        return t;
    for (auto* child : c.getChildren())
        if (auto* found = findChild<T> (*child))
            return found;
    return nullptr;
}

/** An open call-out box (T = juce::CallOutBox) or the content of type T of one, once one
    shows (null after 30 s). */
template <typename T>
T* waitFor()
{
    T* found = nullptr;
    pumpMessagesUntil ([&] {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* box = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
                if ((found = findChild<T> (*box)) != nullptr)
                    return true;
        return false;
    }, 30000);
    return found;
}

inline int openCount()
{
    auto& desktop = juce::Desktop::getInstance();
    int n = 0;
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        n += dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)) != nullptr ? 1 : 0;
    return n;
}

/** True once no call-out box is open (false after 30 s). */
inline bool allGone()
{
    return pumpMessagesUntil ([] { return openCount() == 0; }, 30000);
}
} // namespace callouts
