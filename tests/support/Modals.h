#pragma once

#include "tests/support/TempFolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Modal windows in tests: wait for one to show, dismiss them all. Message thread only. */
namespace modals
{
/** The first modal component of type T once one is shown (null after 30 s). */
template <typename T>
T* waitFor()
{
    T* found = nullptr;
    pumpMessagesUntil ([&] {
        auto* mm = juce::ModalComponentManager::getInstance();
        for (int i = 0; i < mm->getNumModalComponents(); ++i)
            if ((found = dynamic_cast<T*> (mm->getModalComponent (i))) != nullptr)
                return true;
        return false;
    }, 30000);
    return found;
}

/** Dismisses every modal window (answer 0) and waits until they are gone. */
inline void closeAll()
{
    auto* mm = juce::ModalComponentManager::getInstance();
    for (int guard = 0; guard < 20 && mm->getNumModalComponents() > 0; ++guard)
    {
        if (auto* c = mm->getModalComponent (0))
            c->exitModalState (0);
        pumpMessagesUntil ([] { return false; }, 20);
    }
}
} // namespace modals
