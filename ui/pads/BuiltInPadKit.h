#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <functional>
#include <memory>

/** The drum and effects kit the pad view offers without any file: 16 short mono sounds at
    44.1 kHz computed from fixed recipes and a seeded random generator, so the same deck,
    bank and set of skipped pads always gives the same samples, byte for byte.

    The source is compiled without floating-point contraction so every build type produces
    the same bytes. Any thread; holds no state between calls.
*/
namespace builtinpadkit
{
constexpr double sampleRate = 44100.0;

using Buffer = std::shared_ptr<juce::AudioBuffer<float>>;

/** The names of the 16 sounds in pad order ("Kick" … "Perc"). */
const std::array<const char*, 16>& names();

/** The generator's seed for a deck and a bank. */
int seedFor (int deckIndex, int bank) noexcept;

/** The kit of a deck's bank: buffer j for pad j, null where skipPad(j) is true. A skipped
    pad's recipe is not run, so it draws nothing from the generator. */
std::array<Buffer, 16> generate (int deckIndex, int bank, const std::function<bool (int pad)>& skipPad);
} // namespace builtinpadkit
