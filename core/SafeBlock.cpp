#include "core/SafeBlock.h"

#include "core/SafeXml.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace safeblock
{
namespace
{
// The framework's own alphabet, not the usual one: its writer puts '.' for 0 and '+' for 63.
constexpr const char* alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

constexpr std::array<std::int8_t, 128> decodingTable ()
{
    std::array<std::int8_t, 128> table{};
    for (auto& v : table)
        v = -1;
    for (int i = 0; i < 64; ++i)
        table[(std::size_t) alphabet[i]] = (std::int8_t) i;
    return table;
}

constexpr auto sixBits = decodingTable ();

constexpr std::uint32_t xmlMarker = 0x21324356; // what the framework's host writes in front of its XML

// The children of a marked state that the framework's host decodes as base 64.
constexpr const char* decodedChildren[] = {"IComponent", "IEditController"};

/** Whether every tag and attribute name is ASCII: the host's reader tells the characters of a
    name outside ASCII by the locale, so it may end such a name elsewhere than the gate does. */
bool hasAsciiNames (const juce::XmlElement& e)
{
    const auto ascii = [] (const juce::String& name) { return name.getNumBytesAsUTF8 () == (std::size_t) name.length (); };
    if (e.isTextElement ())
        return true;
    if (! ascii (e.getTagName ()))
        return false;
    for (int i = 0; i < e.getNumAttributes (); ++i)
        if (! ascii (e.getAttributeName (i)))
            return false;
    for (auto* child : e.getChildIterator ())
        if (! hasAsciiNames (*child))
            return false;
    return true;
}
} // namespace

std::optional<juce::MemoryBlock> fromBase64 (std::string_view text, std::size_t maxBytes)
{
    const auto dot = text.find ('.');
    if (dot == std::string_view::npos || dot == 0 || dot > 19)
        return std::nullopt;
    std::uint64_t size = 0;
    for (const auto c : text.substr (0, dot))
    {
        if (c < '0' || c > '9')
            return std::nullopt;
        size = size * 10 + (std::uint64_t) (c - '0');
    }
    if (size > maxBytes)
        return std::nullopt;
    // The writer puts as many characters as the size's bits take, the last one padded.
    const auto characters = text.substr (dot + 1);
    if (size > characters.size () || (std::uint64_t) characters.size () != (size * 8 + 5) / 6)
        return std::nullopt;

    juce::MemoryBlock bytes ((std::size_t) size, true);
    auto* out = static_cast<std::uint8_t*> (bytes.getData ());
    std::uint32_t pending = 0; // bits not yet stored, lowest first, as the framework orders them
    int pendingBits = 0;
    std::size_t written = 0;
    for (const auto ch : characters)
    {
        const auto c = (std::uint8_t) ch;
        if (c >= 128 || sixBits[c] < 0)
            return std::nullopt;
        pending |= (std::uint32_t) sixBits[c] << pendingBits;
        pendingBits += 6;
        if (pendingBits >= 8)
        {
            out[written++] = (std::uint8_t) (pending & 0xff);
            pending >>= 8;
            pendingBits -= 8;
        }
    }
    // What is left is the last character's padding.
    return bytes;
}

std::optional<juce::MemoryBlock> fromBase64 (juce::StringRef text, std::size_t maxBytes)
{
    // Characters outside ASCII never belong to the form: the UTF-8 bytes decide exactly.
    return fromBase64 (std::string_view (text.text.getAddress ()), maxBytes);
}

std::optional<juce::MemoryBlock> hostedPluginState (const juce::MemoryBlock& state, std::size_t maxBytes)
{
    if (state.getSize () > maxBytes)
        return std::nullopt;
    const auto* data = static_cast<const char*> (state.getData ());
    // The host's reader looks only at a state that starts with its marker and a positive length.
    if (state.getSize () <= 8 || juce::ByteOrder::littleEndianInt (data) != xmlMarker || (std::int32_t) juce::ByteOrder::littleEndianInt (data + 4) <= 0)
        return state;

    auto textBytes = std::min<std::size_t> (state.getSize () - 8, juce::ByteOrder::littleEndianInt (data + 4));
    if (const auto* end = static_cast<const char*> (std::memchr (data + 8, 0, textBytes)))
        textBytes = (std::size_t) (end - (data + 8)); // the host's reader ends its text there too
    const auto xml = safexml::parse (data + 8, textBytes, maxBytes, safexml::References::anyTextCharacter);
    if (xml == nullptr || ! hasAsciiNames (*xml))
        return std::nullopt;
    for (const auto* name : decodedChildren)
        for (auto* child : xml->getChildWithTagNameIterator (name))
            if (! fromBase64 (child->getAllSubText (), maxBytes))
                return std::nullopt;

    // Written anew, as the host writes a state, by the gate's own writer: the host's reader
    // then sees only ASCII laid out as its own writer lays it out, and reads back the tree the
    // gate read (line breaks as references: its reader makes a line feed of a CR).
    std::string text;
    text.reserve (textBytes + 64);
    safexml::appendElement (text, *xml, -1, safexml::LineBreaks::asReferences);
    if (text.size () + 9 > maxBytes) // references take more room than the characters: it would not pass again
        return std::nullopt;
    juce::MemoryBlock rewritten;
    {
        juce::MemoryOutputStream out (rewritten, false);
        out.writeInt ((int) xmlMarker);
        out.writeInt ((int) text.size ());
        out.write (text.data (), text.size ());
        out.writeByte (0);
    }
    return rewritten;
}
} // namespace safeblock
