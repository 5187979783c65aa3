#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace media
{
    /** Expands the LZW-coded colour indices of one GIF image, block by block as the file
        gives them, straight into the caller's buffer.

        The library's own line reader spends most of a decode pushing and popping single
        pixels; this one copies whole strings of the code table at once. It trusts nothing:
        a code the table does not hold yet, or an end before every pixel, is broken data, and
        indices past the image's size are dropped. Any thread; one image at a time.
    */
    class GifLzwDecoder
    {
    public:
        /** Starts an image of `pixelCount` indices, written to `out`, coded with the image's
            minimum code size (1..8). False when the code size is not one a GIF may have. */
        bool start (int minCodeSize, std::uint8_t* out, std::size_t pixelCount) noexcept;

        /** Takes the next data block of the image; false once the data is found broken. */
        bool feed (const std::uint8_t* data, std::size_t size) noexcept;

        /** Whether every index of the image has been written. */
        bool complete() const noexcept { return written == total; }

    private:
        static constexpr int maxCodes = 4096;

        void reset() noexcept;
        bool code (int c) noexcept;
        void output (int c) noexcept;

        std::array<std::uint16_t, maxCodes> prefix {};
        std::array<std::uint16_t, maxCodes> length {};
        std::array<std::uint8_t, maxCodes> suffix {};
        std::array<std::uint8_t, maxCodes> first {};

        std::uint8_t* out = nullptr;
        std::size_t total = 0, written = 0;
        int clearCode = 0, endCode = 0, minBits = 0;
        int next = 0, bits = 0, previous = -1;
        std::uint32_t accumulator = 0;
        int pending = 0; // bits waiting in the accumulator
        bool ended = false, broken = false;
    };
}
