/*
 * Turns OSC packets into messages and back. read() walks a packet recursively: a bundle is split
 * into its elements, and a message goes to the sink only when its address and all its arguments
 * have been read. The reads build on Cursor::take(), and a false result passes up and drops the
 * message. write() builds a single message in the same layout, with each string padded to a
 * multiple of four bytes.
 */
#include "vfx/editors/OscPacketReader.h"

#include "core/SafeText.h"

#include <cstring>

namespace vfx::oscpacket
{
namespace
{
/** A bounded cursor over big-endian OSC data; every read checks the bytes left. */
struct Cursor
{
    const uint8_t* p;
    size_t left;

    // Hands out a pointer into the packet without copying, so it is valid only as long as the
    // packet. On failure the cursor stays where it was.
    bool take (size_t n, const uint8_t*& out)
    {
        if (n > left)
            return false;
        out = p;
        p += n;
        left -= n;
        return true;
    }

    bool readInt32 (int32_t& out)
    {
        const uint8_t* b = nullptr;
        if (! take (4, b))
            return false;
        out = (int32_t) (((uint32_t) b[0] << 24) | ((uint32_t) b[1] << 16) | ((uint32_t) b[2] << 8) | (uint32_t) b[3]);
        return true;
    }

    /** A zero-terminated string padded to four bytes; false without a terminator inside. */
    bool readString (juce::String& out)
    {
        const auto* end = static_cast<const uint8_t*> (std::memchr (p, 0, left));
        if (end == nullptr)
            return false;
        const auto length = (size_t) (end - p);
        // Counts the terminator too, so one to four zeros follow: 3 bytes of text take 4, and 4
        // take 8.
        const auto padded = (length / 4 + 1) * 4;
        const uint8_t* b = nullptr;
        if (! take (padded, b))
            return false;
        const auto* text = reinterpret_cast<const char*> (b);
        if (! safetext::isValidUtf8 (text, length))
            return false;
        out = juce::String::fromUTF8 (text, (int) length);
        return true;
    }
};

bool readArguments (Cursor& c, std::vector<juce::OSCArgument>& out)
{
    if (c.left == 0)
        return true; // an old-style message without type tags has no arguments

    juce::String tags;
    if (! c.readString (tags) || ! tags.startsWithChar (','))
        return false;

    for (auto t = tags.getCharPointer() + 1; ! t.isEmpty(); ++t)
    {
        switch (*t)
        {
            case 'i':
            {
                int32_t v = 0;
                if (! c.readInt32 (v))
                    return false;
                out.emplace_back (v);
                break;
            }
            case 'f':
            {
                int32_t bits = 0;
                if (! c.readInt32 (bits))
                    return false;
                float v;
                std::memcpy (&v, &bits, sizeof (v));
                out.emplace_back (v);
                break;
            }
            case 's':
            {
                juce::String s;
                if (! c.readString (s))
                    return false;
                out.emplace_back (s);
                break;
            }
            case 'b':
            {
                int32_t n = 0;
                const uint8_t* b = nullptr;
                // The sign is tested before the cast, which would turn -1 into a huge size.
                if (! c.readInt32 (n) || n < 0 || ! c.take ((size_t) n, b))
                    return false;
                const uint8_t* pad = nullptr;
                // The outer % 4 turns a padding of 4 into 0: a blob of 5 bytes is followed by 3,
                // one of 8 by none.
                if (! c.take ((4 - (size_t) n % 4) % 4, pad))
                    return false;
                out.emplace_back (juce::MemoryBlock (b, (size_t) n));
                break;
            }
            case 'r':
            {
                int32_t v = 0;
                if (! c.readInt32 (v))
                    return false;
                out.emplace_back (juce::OSCColour::fromInt32 ((uint32_t) v));
                break;
            }
            default:
                return false; // a type this control has no use for: the message is dropped
        }
    }
    return true;
}

void readElement (const uint8_t* data, size_t size, int depth, const std::function<void (OscMessage&&)>& sink)
{
    static constexpr char bundleTag[] = "#bundle"; // with its terminator: eight bytes

    // The tag and the time tag take 16 bytes. A shorter bundle falls through to the message branch
    // and is dropped there, as it does not start with a slash.
    if (size >= 16 && std::memcmp (data, bundleTag, sizeof (bundleTag)) == 0)
    {
        // Limits the recursion, since each nested bundle calls this function again.
        if (depth >= kMaxBundleDepth)
            return;
        Cursor c { data + 16, size - 16 }; // the tag and the time tag, which is ignored
        while (c.left > 0)
        {
            int32_t n = 0;
            const uint8_t* element = nullptr;
            // One bad size ends this bundle, as the start of the next element is then unknown;
            // messages already passed to the sink stay delivered.
            if (! c.readInt32 (n) || n <= 0 || n % 4 != 0 || ! c.take ((size_t) n, element))
                return;
            readElement (element, (size_t) n, depth + 1, sink);
        }
        return;
    }

    Cursor c { data, size };
    OscMessage message;
    // The size is tested first, so that data[0] is not read from an empty element.
    if (size == 0 || data[0] != '/' || ! c.readString (message.address) || ! readArguments (c, message.arguments))
        return;
    sink (std::move (message));
}

void appendInt32 (juce::MemoryOutputStream& out, int32_t v)
{
    out.writeIntBigEndian (v);
}

void appendString (juce::MemoryOutputStream& out, const juce::String& s)
{
    const auto length = s.getNumBytesAsUTF8();
    out.write (s.toRawUTF8(), length);
    for (auto n = (length / 4 + 1) * 4 - length; n > 0; --n)
        out.writeByte (0);
}
} // namespace

void read (const void* data, size_t size, const std::function<void (OscMessage&&)>& sink)
{
    if (data != nullptr)
        readElement (static_cast<const uint8_t*> (data), size, 0, sink);
}

// The address "/a" with the integer 1 gives 12 bytes: "/a" and ",i" with two zeros each, then 0,
// 0, 0, 1.
juce::MemoryBlock write (const OscMessage& message)
{
    juce::MemoryOutputStream out;
    appendString (out, message.address);
    juce::String tags (",");
    // An argument that is neither an integer nor a float is tagged as a string, and the loop below
    // writes an empty one if it is not text. Both loops must choose alike, or the tags would not
    // match the data.
    for (const auto& a : message.arguments)
        tags << (a.isInt32() ? "i" : a.isFloat32() ? "f" : "s");
    appendString (out, tags);
    for (const auto& a : message.arguments)
    {
        if (a.isInt32())
            appendInt32 (out, a.getInt32());
        else if (a.isFloat32())
        {
            const auto f = a.getFloat32();
            int32_t bits;
            std::memcpy (&bits, &f, sizeof (bits));
            appendInt32 (out, bits);
        }
        else
            appendString (out, a.isString() ? a.getString() : juce::String());
    }
    return out.getMemoryBlock();
}
} // namespace vfx::oscpacket
