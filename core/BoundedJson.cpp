#include "core/BoundedJson.h"

namespace boundedjson
{
bool nestingWithin (const juce::String& text, int maxDepth)
{
    int depth = 0;
    bool inString = false, escaped = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if (c == ']' || c == '}')
            --depth;
    }
    return true;
}

juce::var parse (const juce::String& text, int maxDepth)
{
    return nestingWithin (text, maxDepth) ? juce::JSON::parse (text) : juce::var();
}
} // namespace boundedjson
