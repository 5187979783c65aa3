#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <string_view>

/** The one way blocks of bytes that the framework encodes with a size of their own come back
    from outside the program: plug-in states kept in a settings file (base 64) and the state a
    hosted plug-in is handed at start.

    The framework's decoders trust the size written in front of the data: its base-64 reader
    allocates whatever number stands before the dot ("-1." asks for all of memory and throws),
    and its plug-in host reads the state it is given with the framework's XML reader and that
    base-64 reader. Here the size is checked against the characters that follow it and a
    limit before a byte is allocated, and the bytes are decoded without the framework. Never
    throws for any input. Safe on any thread.
*/
namespace safeblock
{
/** The bytes of text in the framework's base-64 form, as `juce::MemoryBlock::toBase64Encoding`
    writes it: the size in decimal digits, a dot, then exactly as many characters of its
    alphabet as that size needs. Nothing when the text is not in that form, the size does not
    match the characters, or the size is above maxBytes. */
std::optional<juce::MemoryBlock> fromBase64 (std::string_view text, std::size_t maxBytes);
std::optional<juce::MemoryBlock> fromBase64 (juce::StringRef text, std::size_t maxBytes);

/** A state for a hosted plug-in that the framework's host can read safely. The host reads a
    state that starts with its XML marker as XML holding base-64 blocks: such a state is read
    through the XML gate, each block through fromBase64, and given back written anew by the
    gate's own writer from what was read, so that the host's reader reads the same tree and
    hands the plug-in the same bytes. Any other state is given back as it is: the host hands it
    to the plug-in unread. Nothing when it is larger than maxBytes, or a marked state does not
    pass, holds a name outside ASCII or would be larger than maxBytes written anew. */
std::optional<juce::MemoryBlock> hostedPluginState (const juce::MemoryBlock& state, std::size_t maxBytes);
} // namespace safeblock
