#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <functional>

/*  Option stores of the mixer meters, the per-kind fader and knob look, the mixer knobs'
    centre detent, and the pad and stem deck views. Same pattern as the general stores.
*/

/** The mixer's meters. Loaded without limits: readers limit what they use. */
namespace meteropts
{
inline std::atomic<juce::uint32> colourLow{0xff3ddc84};
inline std::atomic<juce::uint32> colourMid{0xffffc53d};
inline std::atomic<juce::uint32> colourHigh{0xffff4b5c};
inline std::atomic<bool> gridEnabled{true};
inline std::atomic<int> gridForm{0}; // 0 raster, 1 lattice, 2 hexagon
inline std::atomic<int> chMode{0};   // 0 deck colour, 1 zone colours, 2 chColour
inline std::atomic<juce::uint32> chColour{0xff35c8d6};
inline std::function<void ()> onChanged;
inline std::atomic<int> gen{0};

void loadFrom (juce::PropertiesFile* file);
void saveTo (juce::PropertiesFile* file);
} // namespace meteropts

/** Size and colour of each kind of fader and knob. Types: 0 channel fader, 1 crossfader,
    2 tempo fader, 3 EQ knob, 4 filter knob, 5 trim knob, 6 gain knob, 7 pan knob. */
namespace faderknobopts
{
struct Def
{
    std::atomic<double> size{1.0};       // 0.5..1.5
    std::atomic<juce::uint32> colour{0}; // 0 = the look-and-feel's colour
};

constexpr int numTypes = 8;
inline std::array<Def, numTypes> defs;

/** The component property by which a slider tells the look-and-feel its type 0..7. */
inline const juce::Identifier typeProperty{"fkType"};

inline std::function<void ()> onChanged;
inline std::atomic<int> gen{0};

void loadFrom (juce::PropertiesFile* file);
} // namespace faderknobopts

/** The mixer knobs' snap to 12 o'clock. */
namespace mixerknobopts
{
inline std::atomic<bool> detentEnabled{false};
inline std::function<void ()> onChanged;
inline std::atomic<int> gen{0};
} // namespace mixerknobopts

/** Colours and sizes of the pad and stem deck views; the views rebuild when gen changes. */
namespace padstemsopts
{
inline std::array<std::atomic<juce::uint32>, 8> padColour{0xff2f7bff, 0xff17b6c4, 0xff2ec46b, 0xffe6c21f,
                                                          0xffef8a1f, 0xffe23b4f, 0xffd23bd2, 0xff8a5cf0};
inline std::array<std::atomic<juce::uint32>, 4> stemColour{0xff3ddc84, 0xff35c8d6, 0xffb07cff, 0xffff8a3d};
inline std::atomic<double> padSize{1.0};
inline std::atomic<double> stemIconSize{1.0};
inline std::function<void ()> onChanged;
inline std::atomic<int> gen{0};

void loadFrom (juce::PropertiesFile* file);
void saveTo (juce::PropertiesFile* file);
} // namespace padstemsopts
