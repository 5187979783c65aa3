#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

/** The one way bytes from outside the program become text (network bodies, files read as
    text, SQLite messages and values, tag values, archive entry names).

    The framework's UTF-8 conversion trusts its input: its check lets overlong forms and
    cut-off characters through, and later string operations then read or write past the
    buffer. Here every sequence is checked strictly (no overlong forms, surrogates, code
    points above U+10FFFF or cut-off characters); each invalid sequence becomes one U+FFFD, so
    the framework only ever sees well-formed UTF-8. Files are refused above a size cap before
    a byte is read. Safe on any thread.
*/
namespace safetext
{
/** Files read as text are refused above this unless a caller names its own cap. */
constexpr std::size_t defaultMaxFileBytes = std::size_t (16) << 20;

/** True when the bytes are well-formed UTF-8. */
bool isValidUtf8 (const void* data, std::size_t numBytes) noexcept;

/** The text of the bytes, each invalid sequence replaced by U+FFFD. */
juce::String fromUtf8 (const void* data, std::size_t numBytes);
juce::String fromUtf8 (const char* nulTerminated);
inline juce::String fromUtf8 (std::string_view bytes) { return fromUtf8 (bytes.data(), bytes.size()); }
inline juce::String fromUtf8 (const juce::MemoryBlock& bytes) { return fromUtf8 (bytes.getData(), bytes.getSize()); }

/** The text the bytes mean where no encoding is declared (a device's name): UTF-8 when they
    are well-formed UTF-8, otherwise each byte its Latin-1 character. */
juce::String fromUtf8OrLatin1 (const void* data, std::size_t numBytes);
inline juce::String fromUtf8OrLatin1 (std::string_view bytes) { return fromUtf8OrLatin1 (bytes.data(), bytes.size()); }

/** The text as one line of a list: each control character (C0, DEL and C1, line ends
    included) a space, the ends trimmed. */
juce::String asOneLine (const juce::String& text);

/** The bytes with each invalid sequence replaced by U+FFFD's three bytes. */
std::string sanitised (const void* data, std::size_t numBytes);

/** A file's text (a leading UTF-8 byte-order mark dropped); nothing when it is missing,
    unreadable or larger than maxBytes, which is checked before reading. */
std::optional<juce::String> readFile (const juce::File& file, std::size_t maxBytes = defaultMaxFileBytes);

/** A file's bytes; nothing when it is missing, unreadable or larger than maxBytes. */
std::optional<juce::MemoryBlock> readBytes (const juce::File& file, std::size_t maxBytes = defaultMaxFileBytes);
} // namespace safetext
