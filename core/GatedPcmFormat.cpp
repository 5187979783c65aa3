/*
 * Turns a WAV or AIFF stream into a framework reader that is given a newly written header in place
 * of the file's own. createReaderFor notes the stream's position, has readLayout walk the chunks
 * into a Layout, and builds the header from those fields. It then gathers title and artist from
 * the original chunks, as the new header carries no text, and joins header and samples in a
 * SplicedStream. The frame count in the Layout ties the steps together: header, window and final
 * length check must agree on it.
 */
#include "core/GatedPcmFormat.h"

#include "core/AudioGate.h"
#include "core/AudioTags.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// A real file has a handful of chunks; a file of millions of empty ones is not worth walking.
constexpr int maxChunks = 4096;

std::uint16_t le16 (const std::uint8_t* p) { return (std::uint16_t) (p[0] | (p[1] << 8)); }
// The casts come before the shifts: a plain byte is promoted to int, and 0x80 or more shifted left
// by 24 would not fit a signed 32-bit value.
std::uint32_t le32 (const std::uint8_t* p)
{
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
}
std::uint64_t le64 (const std::uint8_t* p) { return (std::uint64_t) le32 (p) | ((std::uint64_t) le32 (p + 4) << 32); }
std::uint16_t be16 (const std::uint8_t* p) { return (std::uint16_t) ((p[0] << 8) | p[1]); }
std::uint32_t be32 (const std::uint8_t* p)
{
    return ((std::uint32_t) p[0] << 24) | ((std::uint32_t) p[1] << 16) | ((std::uint32_t) p[2] << 8) | (std::uint32_t) p[3];
}

bool is (const std::uint8_t* p, const char* id) { return std::memcmp (p, id, 4) == 0; }

// A short read counts as a failure, so true means dest is filled completely; after false it may be
// partly written.
bool readAt (juce::InputStream& in, std::int64_t position, void* dest, int bytes)
{
    return in.setPosition (position) && in.read (dest, bytes) == bytes;
}

bool sampleSizeAccepted (unsigned int bits, bool floatingPoint)
{
    return floatingPoint ? bits == 32 : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
}

/** Fills in the frame count from the data region and checks the fields every reader needs. */
bool finish (GatedPcmFormat::Layout& layout, std::int64_t declaredBytes, std::int64_t streamEnd)
{
    // These checks must stand before the division: at least one channel and at least 8 bits keep
    // frameBytes above zero. The rate test is a negated range, so a NaN would be refused too.
    if (layout.channels < 1 || layout.channels > audiogate::maxChannels || ! sampleSizeAccepted (layout.bitsPerSample, layout.floatingPoint)
        || ! (layout.sampleRate >= audiogate::minSampleRate && layout.sampleRate <= audiogate::maxSampleRate))
        return false;
    const auto frameBytes = (std::int64_t) layout.channels * (std::int64_t) (layout.bitsPerSample / 8);
    const auto held = std::max<std::int64_t> (0, streamEnd - layout.dataStart);
    // Integer division drops a partial last frame. With 16-bit stereo (4 bytes a frame), 1000
    // bytes declared and 403 held, frames becomes 100 and declaredFrames 250.
    layout.frames = std::min (declaredBytes, held) / frameBytes;
    // The largest int64 is readWavLayout's mark for a size the header leaves open, not a real
    // length, so the held count is used.
    layout.declaredFrames = declaredBytes == std::numeric_limits<std::int64_t>::max() ? layout.frames : declaredBytes / frameBytes;
    return true;
}

//==============================================================================
bool readWavLayout (juce::InputStream& in, GatedPcmFormat::Layout& layout)
{
    const auto origin = in.getPosition();
    const auto end = in.getTotalLength();
    std::uint8_t head[12];
    if (end < 0 || ! readAt (in, origin, head, 12) || ! is (head + 8, "WAVE"))
        return false;
    const bool wide = is (head, "RF64") || is (head, "BW64");
    if (! wide && ! is (head, "RIFF"))
        return false;

    std::uint64_t wideDataBytes = 0;
    bool haveFormat = false, haveData = false;
    std::int64_t declaredBytes = 0;
    std::int64_t position = origin + 12;
    for (int chunks = 0; chunks < maxChunks && position + 8 <= end && ! (haveFormat && haveData); ++chunks)
    {
        std::uint8_t header[8];
        if (! readAt (in, position, header, 8))
            return false;
        const auto size = le32 (header + 4);
        const auto body = position + 8;

        if (is (header, "ds64") && wide && size >= 24)
        {
            std::uint8_t ds64[24];
            if (! readAt (in, body, ds64, 24))
                return false;
            wideDataBytes = le64 (ds64 + 8);
        }
        else if (is (header, "fmt ") && ! haveFormat)
        {
            if (size < 16)
                return false;
            // Zeroed because a 16-byte chunk fills just the front; 40 bytes cover the extensible
            // form.
            std::uint8_t fmt[40] {};
            if (! readAt (in, body, fmt, (int) std::min<std::uint32_t> (size, 40)))
                return false;
            auto tag = le16 (fmt);
            if (tag == 0xfffe) // extensible: the real coding is in the sub-format's first two bytes
            {
                static const std::uint8_t guidTail[] = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
                // The 14 bytes from offset 26 must match, because the two bytes before them are a
                // coding tag only in sub-formats of this family.
                if (size < 40 || std::memcmp (fmt + 26, guidTail, sizeof (guidTail)) != 0)
                    return false;
                tag = le16 (fmt + 24);
            }
            if (tag != 1 && tag != 3)
                return false;
            layout.floatingPoint = tag == 3;
            layout.channels = le16 (fmt + 2);
            layout.sampleRate = (double) le32 (fmt + 4);
            layout.bitsPerSample = le16 (fmt + 14);
            layout.littleEndian = true;
            haveFormat = true;
        }
        else if (is (header, "data") && ! haveData)
        {
            layout.dataStart = body;
            // Writers that could not go back to fill in the size leave 0 or all ones: the data
            // then runs to the end of the file.
            const bool open = size == 0 || size == 0xffffffffu;
            // If ds64 says 5000000000 and the size here is all ones, 5000000000 is declared. The
            // cap keeps values beyond the int64 range from turning negative in the cast.
            if (wide && size == 0xffffffffu && wideDataBytes > 0)
                declaredBytes = (std::int64_t) std::min<std::uint64_t> (wideDataBytes, (std::uint64_t) std::numeric_limits<std::int64_t>::max());
            else
                declaredBytes = open ? std::numeric_limits<std::int64_t>::max() : (std::int64_t) size;
            haveData = true;
            // In a plain RIFF file the data may come before the format: unless its size is all
            // ones, the walk goes on behind it to find "fmt ".
            if (! haveFormat && (wide || size == 0xffffffffu)) // its size cannot be stepped over
                return false;
        }

        // Chunks start on even offsets, and the pad byte after an odd size is not counted in it:
        // size 5 moves on by 6.
        const auto step = (std::int64_t) size + (size & 1);
        if (is (header, "data") && wide && size == 0xffffffffu)
            break;
        position = body + step;
    }
    return haveFormat && haveData && finish (layout, declaredBytes, end);
}

double readExtended80 (const std::uint8_t* p)
{
    // Sign, 15-bit exponent, 64-bit mantissa with an explicit leading bit. Only the whole
    // hertz are kept, as the framework's own reader does.
    if ((p[0] & 0x80) != 0)
        return 0.0;
    // 44100 Hz has the exponent field 16398, which gives 15 here. Its mantissa is 44100 shifted
    // left by 48, and ldexp by 15 - 63 = -48 brings 44100 back.
    const int exponent = ((p[0] & 0x7f) << 8 | p[1]) - 16383;
    std::uint64_t mantissa = 0;
    for (int i = 2; i < 10; ++i)
        mantissa = (mantissa << 8) | p[i];
    // Below 0 the rate is under 1 Hz, above 30 it is 2^31 or more. The 0.0 goes on to finish,
    // which holds it against the accepted range.
    if (exponent < 0 || exponent > 30)
        return 0.0;
    return std::floor (std::ldexp ((double) mantissa, exponent - 63));
}

// Walks the chunks as readWavLayout does, with big-endian sizes. Here the length is stated twice,
// as frames in COMM and as bytes in SSND, and the smaller one wins.
bool readAiffLayout (juce::InputStream& in, GatedPcmFormat::Layout& layout)
{
    const auto origin = in.getPosition();
    const auto end = in.getTotalLength();
    std::uint8_t head[12];
    if (end < 0 || ! readAt (in, origin, head, 12) || ! is (head, "FORM"))
        return false;
    const bool compressedForm = is (head + 8, "AIFC");
    if (! compressedForm && ! is (head + 8, "AIFF"))
        return false;

    bool haveFormat = false, haveData = false;
    std::int64_t commFrames = 0, declaredBytes = 0;
    std::int64_t position = origin + 12;
    for (int chunks = 0; chunks < maxChunks && position + 8 <= end && ! (haveFormat && haveData); ++chunks)
    {
        std::uint8_t header[8];
        if (! readAt (in, position, header, 8))
            return false;
        const auto size = be32 (header + 4);
        const auto body = position + 8;

        if (is (header, "COMM") && ! haveFormat)
        {
            if (size < 18)
                return false;
            // 18 bytes of common fields, then the 4-byte AIFC compression type. In an AIFC form, a
            // chunk that breaks off inside the type leaves zeros there and is refused as unknown.
            std::uint8_t comm[22] {};
            if (! readAt (in, body, comm, (int) std::min<std::uint32_t> (size, 22)))
                return false;
            layout.channels = be16 (comm);
            commFrames = be32 (comm + 2);
            layout.bitsPerSample = be16 (comm + 6);
            layout.sampleRate = readExtended80 (comm + 8);
            layout.littleEndian = false;
            layout.floatingPoint = false;
            if (compressedForm && size > 18)
            {
                const auto* type = comm + 18;
                if (is (type, "sowt"))
                    layout.littleEndian = true;
                else if (is (type, "fl32") || is (type, "FL32"))
                    layout.floatingPoint = true;
                else if (! is (type, "NONE") && ! is (type, "twos"))
                    return false;
            }
            haveFormat = true;
        }
        else if (is (header, "SSND") && ! haveData)
        {
            if (size < 8)
                return false;
            std::uint8_t ssnd[8];
            if (! readAt (in, body, ssnd, 8))
                return false;
            // The offset is a gap between the 8 fixed bytes and frame 0. With size 1024 and offset
            // 16, the samples start 24 bytes into the body and 1000 bytes remain; an offset beyond
            // the chunk leaves 0.
            const auto offset = (std::int64_t) be32 (ssnd);
            layout.dataStart = body + 8 + offset;
            declaredBytes = std::max<std::int64_t> (0, (std::int64_t) size - 8 - offset);
            haveData = true;
        }
        position = body + (std::int64_t) size + (size & 1);
    }
    if (! haveFormat || ! haveData || ! finish (layout, declaredBytes, end))
        return false;
    // Must follow finish, which sets both fields from byte counts. With 500 frames in COMM and 480
    // held, frames stays 480 and declaredFrames becomes 500.
    layout.frames = std::min (layout.frames, commFrames);
    layout.declaredFrames = commFrames;
    return true;
}

//==============================================================================
/** Title and artist from a WAV file's LIST/INFO chunk (INAM, IART) or an AIFF file's NAME and
    AUTH chunks, and from an ID3v2 tag that either keeps in a chunk of its own; the chunks
    are walked from the container's start with every size checked, the audio stepped over. */
audiotags::TitleArtist readTagChunks (juce::InputStream& in, GatedPcmFormat::Container container, std::int64_t origin)
{
    audiotags::TitleArtist tags;
    const bool wav = container == GatedPcmFormat::Container::wav;
    const auto end = in.getTotalLength();
    std::vector<std::uint8_t> text;
    const auto readText = [&] (std::int64_t position, std::uint32_t size) {
        text.resize (std::min<std::size_t> (size, audiotags::maxTextFrameBytes));
        return readAt (in, position, text.data(), (int) text.size()) ? audiotags::legacyText (text.data(), text.size()) : juce::String();
    };

    // The 12 bytes before this are not checked again: createReaderFor comes here after readLayout
    // has accepted the container at the same origin.
    std::int64_t position = origin + 12;
    for (int chunks = 0; chunks < maxChunks && position + 8 <= end && ! tags.complete(); ++chunks)
    {
        std::uint8_t header[8];
        if (! readAt (in, position, header, 8))
            break;
        const auto size = wav ? le32 (header + 4) : be32 (header + 4);
        const auto body = position + 8;
        if (is (header, "id3 ") || is (header, "ID3 "))
        {
            in.setPosition (body);
            audiotags::readId3v2 (in, tags);
        }
        else if (wav && is (header, "LIST") && size >= 4 && size <= audiotags::maxTextFrameBytes)
        {
            std::vector<std::uint8_t> list (size);
            if (readAt (in, body, list.data(), (int) size) && is (list.data(), "INFO"))
            {
                for (std::size_t at = 4; at + 8 <= list.size();)
                {
                    const auto* entry = list.data() + at;
                    // The loop condition guarantees 8 bytes for the entry's header, so the
                    // subtraction cannot wrap. In a 30-byte list, an entry at 4 that claims 100
                    // bytes gets 18.
                    const auto length = std::min<std::size_t> (le32 (entry + 4), list.size() - at - 8);
                    if (is (entry, "INAM"))
                        tags.offerTitle (audiotags::legacyText (entry + 8, length));
                    else if (is (entry, "IART"))
                        tags.offerArtist (audiotags::legacyText (entry + 8, length));
                    at += 8 + length + (length & 1);
                }
            }
        }
        else if (! wav && is (header, "NAME"))
            tags.offerTitle (readText (body, size));
        else if (! wav && is (header, "AUTH"))
            tags.offerArtist (readText (body, size));
        else if (wav && is (header, "data") && (size == 0 || size == 0xffffffffu))
            break; // sample data to the end of the file (or of an RF64 size kept elsewhere)
        position = body + (std::int64_t) size + (size & 1);
    }
    return tags;
}

// Writes the low bytes of the value and drops the rest, so the caller must make sure it fits. 36
// in 4 bytes becomes 24 00 00 00 in hex.
void putLE (juce::MemoryOutputStream& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.writeByte ((char) (value >> (8 * i)));
}

void putBE (juce::MemoryOutputStream& out, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.writeByte ((char) (value >> (8 * i)));
}

/** The plainest header the framework's WAV reader understands for these samples. */
juce::MemoryBlock wavHeader (const GatedPcmFormat::Layout& l, std::uint64_t dataBytes)
{
    juce::MemoryOutputStream out;
    const auto frameBytes = l.channels * (l.bitsPerSample / 8);
    // 36 is what the RIFF size counts besides the samples: 4 for "WAVE", 24 for the format chunk
    // and 8 for the data chunk's header. Up to 4294967259 data bytes the sum fits 32 bits; one
    // more switches to RF64.
    const bool wide = dataBytes > 0xffffffffu - 36;
    out.write (wide ? "RF64" : "RIFF", 4);
    putLE (out, wide ? 0xffffffffu : 36 + dataBytes, 4);
    out.write ("WAVE", 4);
    if (wide)
    {
        out.write ("ds64", 4);
        putLE (out, 28, 4);
        // 72 is 4 for "WAVE", 8 + 28 for this chunk, 24 for the format chunk and 8 for the data
        // chunk's header.
        putLE (out, 72 + dataBytes, 8); // from "WAVE" to the end of the data
        putLE (out, dataBytes, 8);
        putLE (out, dataBytes / frameBytes, 8);
        putLE (out, 0, 4);
    }
    out.write ("fmt ", 4);
    putLE (out, 16, 4);
    putLE (out, l.floatingPoint ? 3 : 1, 2);
    putLE (out, l.channels, 2);
    putLE (out, (std::uint64_t) l.sampleRate, 4);
    putLE (out, (std::uint64_t) l.sampleRate * frameBytes, 4);
    putLE (out, frameBytes, 2);
    putLE (out, l.bitsPerSample, 2);
    out.write ("data", 4);
    putLE (out, wide ? 0xffffffffu : dataBytes, 4);
    return out.getMemoryBlock();
}

/** The plainest header the framework's AIFF reader understands for these samples. */
juce::MemoryBlock aiffHeader (const GatedPcmFormat::Layout& l, std::uint64_t dataBytes)
{
    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    // Besides the samples this counts 52 bytes: form type, COMM with its header, SSND header,
    // offset and block size. createReaderFor caps the samples at 0xffffff00 bytes, 255 below the
    // 32-bit limit, so the sum fits.
    putBE (out, 4 + 8 + 24 + 8 + 8 + dataBytes, 4);
    out.write ("AIFC", 4);
    out.write ("COMM", 4);
    putBE (out, 24, 4);
    putBE (out, l.channels, 2);
    putBE (out, (std::uint64_t) l.frames, 4);
    putBE (out, l.bitsPerSample, 2);
    // The rate as an 80-bit extended number: whole hertz, so the mantissa is exact.
    const auto rate = (std::uint64_t) l.sampleRate;
    int exponent = 63;
    auto mantissa = rate;
    // Shifts until the leading one sits at bit 63. For 44100, whose top bit is 15, that takes 48
    // shifts and leaves exponent 15, the reverse of readExtended80. The rate must be at least 1:
    // with 0 no bit would ever arrive and the loop would not end.
    while ((mantissa & (1ull << 63)) == 0)
    {
        mantissa <<= 1;
        --exponent;
    }
    putBE (out, (std::uint64_t) (16383 + exponent), 2);
    putBE (out, mantissa, 8);
    out.write (l.floatingPoint ? "fl32" : (l.littleEndian ? "sowt" : "NONE"), 4);
    putBE (out, 0, 2); // empty compression name, padded
    out.write ("SSND", 4);
    putBE (out, 8 + dataBytes, 4);
    putBE (out, 0, 8); // offset and block size
    return out.getMemoryBlock();
}

/** A checked header followed by a window onto the source's sample data: what the framework's
    reader sees in place of the file. */
class SplicedStream final : public juce::InputStream
{
public:
    SplicedStream (juce::MemoryBlock h, juce::InputStream* s, bool owns, std::int64_t start, std::int64_t bytes)
        : header (std::move (h)), source (s), ownsSource (owns), dataStart (start), dataBytes (bytes)
    {
    }

    // The unique_ptr holds the source whether it is owned or not, so one that is not owned must be
    // released before the members are destroyed.
    ~SplicedStream() override
    {
        if (! ownsSource)
            source.release();
    }

    juce::int64 getTotalLength() override { return (juce::int64) header.getSize() + dataBytes; }
    bool isExhausted() override { return position >= getTotalLength(); }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        position = juce::jlimit ((juce::int64) 0, getTotalLength(), newPosition);
        return true;
    }

    // One call may cross the seam: the rest of the header is copied first, then the source fills
    // the remaining room. Fewer bytes than asked for come back at the end of the window or when
    // the source runs short.
    int read (void* destBuffer, int maxBytesToRead) override
    {
        auto* dest = static_cast<char*> (destBuffer);
        int done = 0;
        const auto headerBytes = (juce::int64) header.getSize();
        if (position < headerBytes && maxBytesToRead > 0)
        {
            const int n = (int) std::min<juce::int64> (maxBytesToRead, headerBytes - position);
            std::memcpy (dest, static_cast<const char*> (header.getData()) + position, (std::size_t) n);
            position += n;
            done += n;
        }
        const auto left = std::min<juce::int64> (maxBytesToRead - done, getTotalLength() - position);
        if (left > 0)
        {
            const auto sourcePosition = dataStart + (position - headerBytes);
            // Reading in sequence needs no seek. The source is asked for its position on every
            // call, because sourceOf lets others reach and move it.
            if (source->getPosition() != sourcePosition && ! source->setPosition (sourcePosition))
                return done;
            const int n = source->read (dest + done, (int) left);
            if (n > 0)
            {
                position += n;
                done += n;
            }
        }
        return done;
    }

    void detachSource() { ownsSource = false; }
    juce::InputStream* getSource() const noexcept { return source.get(); }

private:
    const juce::MemoryBlock header;
    std::unique_ptr<juce::InputStream> source;
    bool ownsSource;
    const std::int64_t dataStart, dataBytes;
    juce::int64 position = 0;
};
} // namespace

// Both arms are converted to the base pointer, since unique_ptrs to two different formats share no
// type the conditional could take.
GatedPcmFormat::GatedPcmFormat (Container c)
    : GateFormat (c == Container::wav ? std::unique_ptr<juce::AudioFormat> (std::make_unique<juce::WavAudioFormat>())
                                      : std::unique_ptr<juce::AudioFormat> (std::make_unique<juce::AiffAudioFormat>())),
      container (c)
{
}

bool GatedPcmFormat::readLayout (juce::InputStream& in, Container c, Layout& layout)
{
    // Clears what an earlier call left. After a false return the fields may be half filled and
    // must not be used.
    layout = {};
    return c == Container::wav ? readWavLayout (in, layout) : readAiffLayout (in, layout);
}

juce::InputStream* GatedPcmFormat::sourceOf (juce::InputStream* readerStream) noexcept
{
    if (auto* spliced = dynamic_cast<SplicedStream*> (readerStream))
        return spliced->getSource();
    return readerStream;
}

juce::AudioFormatReader* GatedPcmFormat::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
{
    if (source == nullptr)
        return nullptr;
    std::unique_ptr<juce::InputStream> owned (source);
    const auto keepCallersStream = [&] {
        if (! deleteStreamIfOpeningFails)
            owned.release();
        return nullptr;
    };

    const auto origin = source->getPosition();
    Layout layout;
    if (! readLayout (*source, container, layout))
        return keepCallersStream();

    const auto frameBytes = (std::int64_t) layout.channels * (std::int64_t) (layout.bitsPerSample / 8);
    // An AIFF form's size field has 32 bits: longer sample data is cut to what it can say.
    const std::int64_t maxData = container == Container::aiff ? (std::int64_t) 0xffffff00u : std::numeric_limits<std::int64_t>::max() / 2;
    // Keeps the product on the next line from overflowing. For WAV, half the int64 range also
    // leaves room for the header's length that SplicedStream::getTotalLength adds.
    layout.frames = std::min (layout.frames, maxData / frameBytes);
    const auto dataBytes = (std::uint64_t) (layout.frames * frameBytes);
    auto header = container == Container::wav ? wavHeader (layout, dataBytes) : aiffHeader (layout, dataBytes);

    const auto tags = readTagChunks (*source, container, origin);
    source->setPosition (origin);
    // From here the spliced stream owns the source, so a failure must use detachSource instead of
    // keepCallersStream.
    auto* spliced = new SplicedStream (std::move (header), owned.release(), true, layout.dataStart, (std::int64_t) dataBytes);
    // The false keeps the spliced stream alive when the framework refuses it, so it can be
    // detached from the caller's source before it is deleted.
    std::unique_ptr<juce::AudioFormatReader> reader (frameworkFormat().createReaderFor (spliced, false));
    if (reader == nullptr)
    {
        if (! deleteStreamIfOpeningFails)
            spliced->detachSource();
        delete spliced;
        return nullptr;
    }
    // The reader owns the spliced stream by now, so the detaching must come before the reader is
    // destroyed. A length other than the one written means the framework took the header
    // differently than intended.
    if (! audiogate::isPlausible (*reader) || reader->lengthInSamples != layout.frames)
    {
        if (! deleteStreamIfOpeningFails)
            spliced->detachSource();
        return nullptr; // the reader deletes the spliced stream
    }
    tags.addTo (reader->metadataValues);
    return reader.release();
}
