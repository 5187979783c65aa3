#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string_view>

/** Bytes from outside named in a log line or a message, and framework text that arrived from
    outside checked before its first use. Safe on any thread. */
namespace safetext
{
/** The bytes as one line of text: well-formed characters kept, every byte that is not part of
    one, every control character and the backslash written as \xNN, so that the line names
    the bytes exactly. */
juce::String escaped (const void* data, std::size_t numBytes);
inline juce::String escaped (std::string_view bytes) { return escaped (bytes.data(), bytes.size()); }

/** True when the text the framework holds is well-formed UTF-8: what reaches the program as a
    framework string already (the names of dropped files) is checked with this first. */
bool isWellFormed (const juce::String& text) noexcept;
} // namespace safetext
