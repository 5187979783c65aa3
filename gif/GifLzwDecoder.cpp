#include "gif/GifLzwDecoder.h"

namespace media
{
bool GifLzwDecoder::start (int minCodeSize, std::uint8_t* target, std::size_t pixelCount) noexcept
{
    if (minCodeSize < 1 || minCodeSize > 8)
        return false;
    out = target;
    total = pixelCount;
    written = 0;
    minBits = minCodeSize;
    clearCode = 1 << minCodeSize;
    endCode = clearCode + 1;
    for (int i = 0; i < clearCode; ++i)
    {
        suffix[(size_t) i] = first[(size_t) i] = (std::uint8_t) i;
        length[(size_t) i] = 1;
    }
    accumulator = 0;
    pending = 0;
    ended = broken = false;
    reset();
    return true;
}

void GifLzwDecoder::reset() noexcept
{
    next = endCode + 1;
    bits = minBits + 1;
    previous = -1;
}

bool GifLzwDecoder::feed (const std::uint8_t* data, std::size_t size) noexcept
{
    for (std::size_t i = 0; i < size && ! broken && ! ended; ++i)
    {
        accumulator |= (std::uint32_t) data[i] << pending;
        pending += 8;
        while (pending >= bits && ! broken && ! ended)
        {
            const int c = (int) (accumulator & ((1u << bits) - 1));
            accumulator >>= bits;
            pending -= bits;
            broken = ! code (c);
        }
    }
    return ! broken;
}

bool GifLzwDecoder::code (int c) noexcept
{
    if (c == clearCode)
    {
        reset();
        return true;
    }
    if (c == endCode)
    {
        ended = true;
        return complete(); // an end before the last pixel is a cut image
    }
    if (complete())
        return true; // codes after the last pixel change nothing

    if (previous < 0)
    {
        if (c >= clearCode)
            return false; // the first code after a clear must be a colour
        output (c);
        previous = c;
        return true;
    }

    if (c > next || (c == next && next >= maxCodes))
        return false;
    if (next < maxCodes)
    {
        // The new entry is the previous string and the first colour of this one; for the
        // code not yet in the table, that is the previous string's own first colour.
        const auto p = (size_t) previous;
        const auto n = (size_t) next;
        prefix[n] = (std::uint16_t) previous;
        suffix[n] = c == next ? first[p] : first[(size_t) c];
        first[n] = first[p];
        length[n] = (std::uint16_t) (length[p] + 1);
        ++next;
        if (next == (1 << bits) && bits < 12)
            ++bits;
    }
    output (c);
    previous = c;
    return true;
}

void GifLzwDecoder::output (int c) noexcept
{
    const auto size = (std::size_t) length[(size_t) c];
    const auto end = written + size;
    // Strings are stored back to front: fill the output from the string's end.
    auto position = end;
    while (position > total) // the part past the image is dropped
    {
        c = prefix[(size_t) c];
        --position;
    }
    auto* p = out + position;
    while (p > out + written)
    {
        *--p = suffix[(size_t) c];
        c = prefix[(size_t) c];
    }
    written = end < total ? end : total;
}
} // namespace media
