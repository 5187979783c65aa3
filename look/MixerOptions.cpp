/*
 * Copies the meter, fader and knob, and pad and stem options between the settings file and the
 * atomics of the header. Each loader passes the live value as the fallback, so a missing key keeps
 * what the program uses now instead of going back to a default. A loader raises its gen once at
 * the end and does not call onChanged; the savers change only the properties object.
 */
#include "look/MixerOptions.h"

#include "look/OptionIO.h"

using namespace optionio;

namespace meteropts
{
void loadFrom (juce::PropertiesFile* file)
{
    if (file == nullptr)
        return;
    auto& f = *file;
    colourLow.exchange (readColour (f, "meterColourLow", colourLow.load ()));
    colourMid.exchange (readColour (f, "meterColourMid", colourMid.load ()));
    colourHigh.exchange (readColour (f, "meterColourHigh", colourHigh.load ()));
    gridEnabled.exchange (readBool (f, "meterGridEnabled", gridEnabled.load ()));
    gridForm.exchange (readInt (f, "meterGridForm", gridForm.load ()));
    chMode.exchange (readInt (f, "meterChannelMode", chMode.load ()));
    chColour.exchange (readColour (f, "meterChannelColour", chColour.load ()));
    // Raised after the last value, so that a reader that sees the new number also finds the new
    // values.
    ++gen;
}

void saveTo (juce::PropertiesFile* file)
{
    if (file == nullptr)
        return;
    auto& f = *file;
    // Stored signed: the default 0xff3ddc84 is written as -12723068, and readColour turns that
    // back into the same bits.
    writeColour (f, "meterColourLow", colourLow.load ());
    writeColour (f, "meterColourMid", colourMid.load ());
    writeColour (f, "meterColourHigh", colourHigh.load ());
    writeValue (f, "meterGridEnabled", gridEnabled);
    writeValue (f, "meterGridForm", gridForm);
    writeValue (f, "meterChannelMode", chMode);
    writeColour (f, "meterChannelColour", chColour.load ());
}
} // namespace meteropts

namespace faderknobopts
{
void loadFrom (juce::PropertiesFile* file)
{
    if (file == nullptr)
        return;
    auto& f = *file;
    for (int j = 0; j < numTypes; ++j)
    {
        auto& d = defs[(size_t) j];
        // A stored 3.0 becomes 1.5. The number in the key is the type, so renumbering the types
        // would give a stored size to another kind of control.
        d.size.exchange (readDouble (f, "fkSize" + juce::String (j), d.size.load (), 0.5, 1.5));
        d.colour.exchange (readColour (f, "fkColour" + juce::String (j), d.colour.load ()));
    }
    ++gen;
}
} // namespace faderknobopts

namespace padstemsopts
{
void loadFrom (juce::PropertiesFile* file)
{
    if (file == nullptr)
        return;
    auto& f = *file;
    for (int j = 0; j < 8; ++j)
        padColour[(size_t) j].exchange (readColour (f, "padColour" + juce::String (j), padColour[(size_t) j].load ()));
    for (int j = 0; j < 4; ++j)
        stemColour[(size_t) j].exchange (readColour (f, "stemColour" + juce::String (j), stemColour[(size_t) j].load ()));
    // The upper limits differ: a stored 1.5 is cut to 1.2 for the pads but kept for the stem
    // icons.
    padSize.exchange (readDouble (f, "padSize", padSize.load (), 0.5, 1.2));
    stemIconSize.exchange (readDouble (f, "stemIconSize", stemIconSize.load (), 0.5, 1.5));
    ++gen;
}

void saveTo (juce::PropertiesFile* file)
{
    if (file == nullptr)
        return;
    auto& f = *file;
    // Key names and counts must agree with loadFrom, or a colour is written that is not read back.
    for (int j = 0; j < 8; ++j)
        writeColour (f, "padColour" + juce::String (j), padColour[(size_t) j].load ());
    for (int j = 0; j < 4; ++j)
        writeColour (f, "stemColour" + juce::String (j), stemColour[(size_t) j].load ());
    writeValue (f, "padSize", padSize);
    writeValue (f, "stemIconSize", stemIconSize);
}
} // namespace padstemsopts
