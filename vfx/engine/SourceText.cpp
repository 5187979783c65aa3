/*
 * Replaces CRLF pairs before lone carriage returns, so a pair gives one line feed.
 */
#include "vfx/engine/SourceText.h"

namespace vfx
{
juce::String normSource (const juce::String& source)
{
    return source.replace ("\r\n", "\n").replaceCharacter ('\r', '\n').trimEnd();
}
} // namespace vfx
