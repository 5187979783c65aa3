#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

/** Byte-level builders of tags for the fixtures of the tag and cover readers: ID3v2 frames
    and tags, and big-endian and synchsafe fields. */
namespace tagbytes
{
using Bytes = std::vector<std::uint8_t>;

inline void append (Bytes& b, const Bytes& more) { b.insert (b.end(), more.begin(), more.end()); }
inline void append (Bytes& b, const char* text) { b.insert (b.end(), text, text + std::strlen (text)); }

inline void appendBE32 (Bytes& b, std::uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back ((std::uint8_t) (v >> s));
}

inline void appendSynchsafe (Bytes& b, std::uint32_t v)
{
    for (int s = 21; s >= 0; s -= 7)
        b.push_back ((std::uint8_t) ((v >> s) & 0x7f));
}

/** One ID3v2 frame: a three-letter id and 24-bit size in version 2, a 32-bit size (synchsafe
    in version 4) and two flag bytes otherwise. */
inline Bytes frame (int version, const char* id, const Bytes& body, std::uint8_t flags2 = 0)
{
    Bytes f;
    append (f, id);
    if (version == 2)
    {
        for (int s = 16; s >= 0; s -= 8)
            f.push_back ((std::uint8_t) (body.size() >> s));
        append (f, body);
        return f;
    }
    if (version == 4)
        appendSynchsafe (f, (std::uint32_t) body.size());
    else
        appendBE32 (f, (std::uint32_t) body.size());
    f.push_back (0);
    f.push_back (flags2);
    append (f, body);
    return f;
}

/** An ID3v2 tag around the frames (taken as they are, so unsynchronised ones stay so),
    followed by 64 bytes of padding. */
inline Bytes id3Tag (int version, const Bytes& frames, std::uint8_t flags = 0)
{
    Bytes t;
    append (t, "ID3");
    t.push_back ((std::uint8_t) version);
    t.push_back (0);
    t.push_back (flags);
    Bytes body = frames;
    body.resize (body.size() + 64, 0);
    appendSynchsafe (t, (std::uint32_t) body.size());
    append (t, body);
    return t;
}

/** The bytes with a zero inserted after every 255, as ID3v2's unsynchronisation writes them. */
inline Bytes unsynchronised (const Bytes& b)
{
    Bytes out;
    for (auto c : b)
    {
        out.push_back (c);
        if (c == 0xff)
            out.push_back (0);
    }
    return out;
}
} // namespace tagbytes
