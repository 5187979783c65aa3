#pragma once

#include <juce_core/juce_core.h>

namespace vfx
{
/** Lines the studio inserted into a visual's source before handing it to the preview (the
    declarations of audio-driven code constants), so that compiler messages can be moved
    back onto the lines the user wrote. */
struct InsertedLines
{
    int afterLine = 0;  ///< the user's line the block follows; 0 = in front of line 1
    int lineBreaks = 0; ///< line breaks the block added

    /** The user's line for a line of the source with the block: lines below it move up by
        its line breaks, lines inside it land on the line it follows (line 1 when in front). */
    int toUserLine (int line) const noexcept
    {
        if (lineBreaks <= 0 || line <= afterLine)
            return line;
        return std::max (std::max (afterLine, 1), line - lineBreaks);
    }

    /** Puts block right after the first "*" "/" of source (the end of the ISF header), or
        in front of a source without one, and says where it went. */
    static juce::String insertAfterHeader (const juce::String& source, const juce::String& block, InsertedLines& where)
    {
        const auto end = source.indexOf ("*/");
        const auto at = end >= 0 ? end + 2 : 0;
        where.afterLine = end >= 0 ? source.substring (0, at).retainCharacters ("\n").length () + 1 : 0;
        where.lineBreaks = block.retainCharacters ("\n").length ();
        return source.substring (0, at) + block + source.substring (at);
    }
};
} // namespace vfx
