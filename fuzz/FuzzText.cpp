// The text gate: whatever the bytes, the text handed to the framework is valid UTF-8 and the
// framework's own string operations on it stay inside it.

#include "fuzz/FuzzFiles.h"

#include "core/AudioTags.h"
#include "core/SafeNumber.h"
#include "core/SafeText.h"
#include "core/SafeXml.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto text = safetext::fromUtf8 (data, size);
    if (! safetext::isValidUtf8 (text.toRawUTF8(), text.getNumBytesAsUTF8()))
        __builtin_trap();
    const auto clean = safetext::sanitised (data, size);
    if (! safetext::isValidUtf8 (clean.data(), clean.size()))
        __builtin_trap();
    // Numbers in outside text are read by the gates' own readers: the framework's overflow on
    // long digit runs.
    juce::ignoreUnused (text.substring (text.length() / 2).toUpperCase().indexOf ("\xef\xbf\xbd"), safexml::readInt (text),
                        safexml::readDouble (text));
    const std::string_view bytes (reinterpret_cast<const char*> (data), size);
    const auto integer = safenumber::parseInt64 (bytes);
    const auto real = safenumber::parseDouble (bytes);
    // Every integer text is also a number, and a finite one.
    if (integer && (! real || ! std::isfinite (*real)))
        __builtin_trap();
    juce::ignoreUnused (safenumber::parseInt (text, -5, 5));

    // The tag readers' text: what they hand on is valid UTF-8 whatever the bytes.
    audiotags::TitleArtist tags;
    juce::MemoryInputStream in (data, size, false);
    audiotags::readId3v2 (in, tags);
    audiotags::readId3v1 (in, tags);
    audiotags::takeVorbisComment (data, size, tags);
    for (const auto& found : { tags.title, tags.artist, audiotags::id3Text (data, size), audiotags::legacyText (data, size) })
        if (! safetext::isValidUtf8 (found.toRawUTF8(), found.getNumBytesAsUTF8()))
            __builtin_trap();
    return 0;
}
