#include "core/AudioGate.h"

#include "core/DecoderReader.h"
#include "core/FlacFormat.h"
#include "core/GatedPcmFormat.h"
#include "core/Mp3Format.h"
#include "core/OggVorbisFormat.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace
{
/** A decoded track is hundreds of megabytes, touched once as it fills: at 4 kB a page the
    page faults cost more than decoding FLAC or MP3 does. Huge pages, where the system
    offers them, bring in 2 MB a fault. A hint only: without it the buffer works the same. */
void adviseHugePages (juce::AudioBuffer<float>& buffer)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t huge = 2u << 20;
    if (buffer.getNumChannels() < 1 || (std::uintptr_t) buffer.getNumSamples() * sizeof (float) < huge)
        return;
    // The channels of an AudioBuffer lie one after another in one allocation.
    const auto first = (std::uintptr_t) buffer.getWritePointer (0);
    const auto end = (std::uintptr_t) (buffer.getWritePointer (buffer.getNumChannels() - 1) + buffer.getNumSamples());
    const std::uintptr_t page = 4096;
    const auto from = (first + page - 1) & ~(page - 1), to = end & ~(page - 1);
    if (to > from)
        ::madvise (reinterpret_cast<void*> (from), to - from, MADV_HUGEPAGE);
#else
    juce::ignoreUnused (buffer);
#endif
}
} // namespace

namespace audiogate
{
void registerFormats (juce::AudioFormatManager& manager)
{
    manager.registerFormat (new GatedPcmFormat (GatedPcmFormat::Container::wav), true);
    manager.registerFormat (new GatedPcmFormat (GatedPcmFormat::Container::aiff), false);
    manager.registerFormat (new FlacFormat(), false);
    manager.registerFormat (new OggVorbisFormat(), false);
    manager.registerFormat (new Mp3Format(), false);
}

bool isPlausible (const juce::AudioFormatReader& reader) noexcept
{
    const auto bits = reader.bitsPerSample;
    return reader.numChannels >= 1 && reader.numChannels <= maxChannels && std::isfinite (reader.sampleRate)
           && reader.sampleRate >= minSampleRate && reader.sampleRate <= maxSampleRate
           && (bits == 8 || bits == 16 || bits == 24 || bits == 32) && reader.lengthInSamples >= 0;
}

bool readFailed (const juce::AudioFormatReader& reader) noexcept
{
    // The file's own stream notes the refusal; every reader of the gate reads through it,
    // itself or behind the gate's checked header.
    const auto* file = dynamic_cast<const juce::FileInputStream*> (GatedPcmFormat::sourceOf (reader.input));
    return file != nullptr && file->getStatus().failed();
}

std::int64_t reservableFrames (const juce::AudioFormatReader& reader)
{
    if (const auto* decoder = dynamic_cast<const DecoderReader*> (&reader))
        return decoder->getReservableFrames();
    return reader.lengthInSamples;
}

DecodeEnd decodeWhole (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer, std::int64_t maxFrames,
                       std::int64_t& frames, const std::function<bool (std::int64_t)>& mayAllocate, const std::atomic<bool>* stop)
{
    constexpr int chunk = 1 << 16;
    constexpr std::int64_t bytesPerFrame = 2 * (std::int64_t) sizeof (float);
    frames = 0;

    const auto* decoder = dynamic_cast<const DecoderReader*> (&reader);
    // One frame beyond the limit is enough to tell a stream that is too long.
    const std::int64_t limit = std::min<std::int64_t> (std::max<std::int64_t> (maxFrames, 0) + 1, std::numeric_limits<int>::max());

    const auto resize = [&] (std::int64_t capacity, bool keep) {
        if (mayAllocate && ! mayAllocate (capacity * bytesPerFrame))
            return false;
        try
        {
            buffer.setSize (2, (int) capacity, keep, false, false);
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
        adviseHugePages (buffer);
        return true;
    };

    std::int64_t capacity = std::clamp<std::int64_t> (reservableFrames (reader), 1, limit);
    if (! resize (capacity, false))
        return DecodeEnd::noMemory;

    std::int64_t position = 0;
    for (;;)
    {
        // The buffer is not freed here: a worker at low priority freeing hundreds of megabytes
        // holds the address space's lock meanwhile, which a quitting program's other threads
        // wait for.
        if (stop != nullptr && stop->load (std::memory_order_relaxed))
            return DecodeEnd::stopped;
        // The gate bounded a PCM reader's length by the bytes the file holds: that is its end.
        const std::int64_t available = decoder != nullptr ? std::numeric_limits<std::int64_t>::max() : reader.lengthInSamples - position;
        if (available <= 0)
            break;
        if (position >= capacity)
        {
            if (capacity >= limit)
                break;
            // Most streams end right where the buffer does: one frame read aside tells,
            // before the buffer is doubled for nothing.
            juce::AudioBuffer<float> probe (2, 1);
            reader.read (&probe, 0, 1, position, true, true);
            if (readFailed (reader))
                break;
            if (decoder != nullptr && decoder->getKnownEnd() >= 0 && decoder->getKnownEnd() <= position)
                break;
            const auto grown = std::min (limit, std::max (capacity * 2, capacity + chunk));
            if (! resize (grown, true))
            {
                buffer.setSize (0, 0);
                return DecodeEnd::noMemory;
            }
            capacity = grown;
        }
        const int count = (int) std::min<std::int64_t> ({ (std::int64_t) chunk, capacity - position, available });
        const bool ok = reader.read (&buffer, (int) position, count, position, true, true);
        // A refused read reads as the end to a decoder, and as silence to the PCM readers.
        if (readFailed (reader))
            break;
        if (decoder != nullptr && decoder->getKnownEnd() >= 0 && decoder->getKnownEnd() <= position + count)
        {
            position = std::max (position, decoder->getKnownEnd());
            break;
        }
        if (! ok)
            break;
        position += count;
    }

    if (readFailed (reader))
    {
        buffer.setSize (0, 0);
        return DecodeEnd::readFailed;
    }
    if (position > maxFrames)
    {
        buffer.setSize (0, 0);
        return DecodeEnd::tooLong;
    }
    frames = position;
    buffer.setSize (2, (int) position, true, false, true);
    return DecodeEnd::complete;
}
} // namespace audiogate
