#pragma once

#include <juce_core/juce_core.h>

/** Hands a file, folder or web address to the desktop's default application.

    `xdg-open` is started with an argument list, never through a shell: a folder named
    "$(…)" or an address with quotes stays one argument and runs nothing. The call returns
    at once; the child is reaped in the background.
*/
namespace desktopopen
{
    /** Starts `xdg-open target`; returns false when it could not be started. Message thread
        or any other thread. */
    bool open (const juce::String& target);

    /** Starts `program` with the given arguments the same way, detached; false when it could
        not be started. */
    bool start (const juce::String& program, const juce::StringArray& arguments);
}
