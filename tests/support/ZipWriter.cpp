/*
 * Builds ZIP archives in memory, with control over the fields a test wants to falsify. Each add
 * call packs its data at once and stores a finished entry, and bytes() later lays the entries out
 * as local records, central directory and end record. The packed size written is the real one,
 * even when the announced size or the CRC is made to lie. Names are written just as given, apart
 * from the slash added to folders.
 */
#include "tests/support/ZipWriter.h"

#include <zlib.h>

namespace
{
void put16 (juce::MemoryOutputStream& out, std::uint32_t v)
{
    out.writeByte ((char) (v & 0xff));
    out.writeByte ((char) ((v >> 8) & 0xff));
}

// Low half first, as ZIP numbers are little-endian: 0x04034b50 becomes the bytes 50 4b 03 04.
void put32 (juce::MemoryOutputStream& out, std::uint32_t v)
{
    put16 (out, v & 0xffff);
    put16 (out, v >> 16);
}

juce::MemoryBlock deflateRaw (const void* data, std::size_t size)
{
    z_stream z {};
    // The negative window size gives a bare deflate stream without zlib's header and checksum,
    // which is the form ZIP entries hold.
    deflateInit2 (&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst case for this stream, so the single Z_FINISH call below has
    // room to complete; the block is then cut to the bytes produced.
    juce::MemoryBlock out (deflateBound (&z, (uLong) size) + 16);
    z.next_in = (Bytef*) data;
    z.avail_in = (uInt) size;
    z.next_out = (Bytef*) out.getData();
    z.avail_out = (uInt) out.getSize();
    deflate (&z, Z_FINISH);
    out.setSize (z.total_out);
    deflateEnd (&z);
    return out;
}
} // namespace

ZipWriter& ZipWriter::add (const juce::String& name, const juce::MemoryBlock& data, Options options)
{
    Entry e;
    e.name = name.toStdString();
    e.method = options.deflate ? 8 : 0;
    // An empty block is left empty: the framework's copy hands memcpy a null source.
    if (options.deflate)
        e.packed = deflateRaw (data.getData(), data.getSize());
    else if (! data.isEmpty())
        e.packed = data;
    e.crc = (std::uint32_t) crc32 (0, (const Bytef*) data.getData(), (uInt) data.getSize());
    // XOR with a constant other than zero changes the value whatever the data is, so the stored
    // CRC cannot match by chance.
    if (options.wrongCrc)
        e.crc ^= 0x5a5a5a5a;
    e.size = (std::uint32_t) (options.announcedSize >= 0 ? options.announcedSize : (std::int64_t) data.getSize());
    // The Unix mode belongs in the upper 16 bits: 0100644 becomes 0x81a40000.
    e.externalAttributes = options.unixMode << 16;
    entries.push_back (std::move (e));
    return *this;
}

ZipWriter& ZipWriter::add (const juce::String& name, const juce::String& text, Options options)
{
    return add (name, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()), options);
}

ZipWriter& ZipWriter::addFolder (const juce::String& name)
{
    Options o;
    o.deflate = false;
    o.unixMode = 040755;
    // The slash at the end of the name marks a folder in a ZIP, so it is added if absent.
    return add (name.endsWithChar ('/') ? name : name + "/", juce::MemoryBlock(), o);
}

ZipWriter& ZipWriter::addSymlink (const juce::String& name, const juce::String& target)
{
    Options o;
    o.deflate = false;
    o.unixMode = 0120777;
    // A link's target is stored as the entry's data; the mode alone makes it a link.
    return add (name, target, o);
}

// Feeds one block of 1 MiB again and again, so only the packed bytes grow in memory, to roughly a
// thousandth of count.
ZipWriter& ZipWriter::addZeros (const juce::String& name, std::int64_t count, std::int64_t announcedSize)
{
    Entry e;
    e.name = name.toStdString();
    e.method = 8;
    std::vector<unsigned char> zeros (1 << 20, 0), out (1 << 20);
    z_stream z {};
    deflateInit2 (&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    uLong crc = crc32 (0, nullptr, 0);
    for (std::int64_t left = count;;)
    {
        const auto n = (uInt) std::min<std::int64_t> (left, (std::int64_t) zeros.size());
        crc = crc32 (crc, zeros.data(), n);
        left -= n;
        z.next_in = zeros.data();
        z.avail_in = n;
        do
        {
            z.next_out = out.data();
            z.avail_out = (uInt) out.size();
            // left is already reduced, so the last block is the one sent with Z_FINISH: 2.5 MiB
            // goes in as two full blocks and one of 524288 bytes. A count of 0 still makes one
            // pass, which writes the end of the stream.
            deflate (&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            e.packed.append (out.data(), out.size() - z.avail_out);
        } while (z.avail_out == 0);
        if (left == 0)
            break;
    }
    deflateEnd (&z);
    e.crc = (std::uint32_t) crc;
    e.size = (std::uint32_t) (announcedSize >= 0 ? announcedSize : count);
    e.externalAttributes = 0100644u << 16;
    entries.push_back (std::move (e));
    return *this;
}

juce::MemoryBlock ZipWriter::bytes() const
{
    juce::MemoryOutputStream out;
    // The fields the local and the central record share, from the version needed on.
    auto common = [&out] (const Entry& e) {
        put16 (out, 20);
        // Tells readers that the name is UTF-8. The time and date below are fixed, so equal
        // entries give equal archives.
        put16 (out, 0x0800);
        put16 (out, e.method);
        put16 (out, 0);
        put16 (out, 0x21);
        put32 (out, e.crc);
        put32 (out, (std::uint32_t) e.packed.getSize());
        put32 (out, e.size);
        put16 (out, (std::uint32_t) e.name.size());
        put16 (out, 0);
    };
    std::vector<std::uint32_t> offsets;
    for (auto& e : entries)
    {
        // Taken before the record is written, since the central record must point at its start. A
        // stored entry "a.txt" of 3 bytes takes 30 + 5 + 3 bytes, so the next offset is 38.
        offsets.push_back ((std::uint32_t) out.getPosition());
        put32 (out, 0x04034b50);
        common (e);
        out.write (e.name.data(), e.name.size());
        out.write (e.packed.getData(), e.packed.getSize());
    }
    const auto directoryStart = (std::uint32_t) out.getPosition();
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        auto& e = entries[i];
        put32 (out, 0x02014b50);
        // The upper byte names Unix as the host, which makes readers take the mode from the
        // external attributes.
        put16 (out, (3 << 8) | 20);
        common (e);
        put16 (out, 0);
        put16 (out, 0);
        put16 (out, 0);
        put32 (out, e.externalAttributes);
        put32 (out, offsets[i]);
        out.write (e.name.data(), e.name.size());
    }
    const auto directorySize = (std::uint32_t) out.getPosition() - directoryStart;
    // Held at 65535, because put16 keeps only the low 16 bits and 65536 entries would be written
    // as 0.
    const auto count = (std::uint32_t) std::min<std::size_t> (entries.size(), 0xffff);
    put32 (out, 0x06054b50);
    put16 (out, 0);
    put16 (out, 0);
    put16 (out, count);
    put16 (out, count);
    put32 (out, directorySize);
    put32 (out, directoryStart);
    put16 (out, 0);
    return out.getMemoryBlock();
}

bool ZipWriter::writeTo (const juce::File& file) const
{
    const auto data = bytes();
    // Even an archive without entries has its end record of 22 bytes, so the data is never empty.
    return file.replaceWithData (data.getData(), data.getSize());
}
