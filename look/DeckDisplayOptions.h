#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <functional>

/*  Option stores of the deck displays: the jog light effect, the ring texts and the text
    elements of the LCD and jog displays. Same pattern as the general stores.
*/

/** The animated light around the jog wheel, and jog wheel or LCD display. */
namespace jogfx
{
inline std::atomic<bool> enabled{true};
inline std::atomic<int> effect{0}; // 0..8
inline std::atomic<double> speed{1.0};
inline std::atomic<bool> reverse{false};
inline std::atomic<int> colourMode{0}; // 0 own, 1 deck colour, 2 solid, 3 gradient
inline std::atomic<juce::uint32> solidColour{0xff30c0ff};
inline std::atomic<int> gradientCount{3};
inline std::array<std::atomic<juce::uint32>, 4> gradientColour{0xff14ffe9, 0xffffeb3b, 0xffff00e0, 0xff00b0ff};
inline std::atomic<int> displayType{0}; // 0 jog wheel, 1 LCD
inline std::function<void ()> onChanged;
inline std::atomic<int> gen{0};

void loadFrom (juce::PropertiesFile* file);
void saveTo (juce::PropertiesFile* file);
} // namespace jogfx

/** A rotating text on each deck's jog ring. */
namespace ringtext
{
struct DeckRing
{
    std::atomic<bool> enabled{false};
    juce::String text{"KAVRO PRO   "}; // message thread only
    juce::String font;                 // message thread only; empty = default font
    std::atomic<juce::uint32> colour{0xffffffff};
    std::atomic<double> size{1.0};
    std::atomic<double> speed{1.0};
    std::atomic<double> radius{0.5}; // 0 innermost .. 1 outermost
    std::atomic<bool> reverse{false};
};

inline std::array<DeckRing, 4> decks;
inline std::function<void ()> onChanged;
inline std::atomic<int> gen{0};

void loadFrom (juce::PropertiesFile* file);
void saveTo (juce::PropertiesFile* file);
} // namespace ringtext

/** Size, colour and visibility of the display texts, warning colours and the beat pulse. */
namespace deckdispopts
{
/** One text element; a colour of 0 means the element's own default colour. */
struct Elem
{
    std::atomic<double> size{1.0};
    std::atomic<juce::uint32> colour{0};
    std::atomic<bool> visible{true};
};

inline Elem lcdBpm, lcdUnit, lcdDeckNum, lcdChip, lcdColHead, lcdKey, lcdTime, lcdRemain;
inline std::atomic<juce::uint32> lcdWarn{0};
inline Elem jogBpm, jogLetter, jogKey, jogChip, jogTime, jogTotal;
inline std::atomic<juce::uint32> jogWarn{0};
inline std::atomic<bool> jogShowWaveform{true};
inline std::atomic<bool> pulseEnabled{true};
inline std::atomic<double> pulseStrength{1.0};
inline std::atomic<int> pulseMode{0}; // 0 colour, 1 size, 2 both
inline std::function<void ()> onChanged;
inline std::atomic<int> gen{0};

void loadElem (juce::PropertiesFile* file, Elem& e, const juce::String& stem);
void saveElem (juce::PropertiesFile* file, Elem& e, const juce::String& stem);
void loadFrom (juce::PropertiesFile* file);
void saveTo (juce::PropertiesFile* file);
} // namespace deckdispopts
