#pragma once

#include <juce_core/juce_core.h>

namespace vfx
{
/** The source with every line end made a line feed and the white space at its end
    removed (leading white space stays), so that two sources compare equal regardless of
    how they were saved. Any thread. */
juce::String normSource (const juce::String& source);
} // namespace vfx
