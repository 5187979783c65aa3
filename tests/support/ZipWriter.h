#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

/** Writes ZIP archives for tests, hostile ones included: any entry name, symbolic links,
    wrong CRCs, announced sizes that lie, and bombs of zeros that inflate far beyond their
    packed size. Entries are written in the order they are added.
*/
class ZipWriter
{
public:
    struct Options
    {
        bool deflate = true;
        std::uint32_t unixMode = 0100644; ///< type and permission bits, stored for a Unix host
        bool wrongCrc = false;            ///< store a CRC that does not match the data
        std::int64_t announcedSize = -1;  ///< the uncompressed size to write down; -1: the real one
    };

    /** A file entry with the bytes. */
    ZipWriter& add (const juce::String& name, const juce::MemoryBlock& data, Options options);
    ZipWriter& add (const juce::String& name, const juce::MemoryBlock& data) { return add (name, data, Options {}); }
    ZipWriter& add (const juce::String& name, const juce::String& text, Options options);
    ZipWriter& add (const juce::String& name, const juce::String& text) { return add (name, text, Options {}); }

    /** A folder entry ("name/"). */
    ZipWriter& addFolder (const juce::String& name);

    /** A symbolic link entry pointing at `target`. */
    ZipWriter& addSymlink (const juce::String& name, const juce::String& target);

    /** A deflated entry of `count` zero bytes, packed as it goes (for bombs). */
    ZipWriter& addZeros (const juce::String& name, std::int64_t count, std::int64_t announcedSize = -1);

    /** The archive's bytes. */
    juce::MemoryBlock bytes() const;

    /** Writes the archive; false on failure. */
    bool writeTo (const juce::File& file) const;

private:
    struct Entry
    {
        std::string name;
        juce::MemoryBlock packed;
        std::uint16_t method = 0;
        std::uint32_t crc = 0, size = 0, externalAttributes = 0;
    };
    std::vector<Entry> entries;
};
