/*
 * Moves the deck display options between their global stores and a properties file. Each of the
 * three namespaces has a loadFrom and a saveTo that must use the same keys, since a key changed in
 * one alone no longer finds its value. A load raises the namespace's gen after its last store, so
 * code that watches the counter finds the new values in place; a null file changes nothing, gen
 * included. The loads do not call onChanged, which is left to the caller.
 */
#include "look/DeckDisplayOptions.h"

#include "look/OptionIO.h"

using namespace optionio;

namespace jogfx
{
void loadFrom (juce::PropertiesFile* file)
{
    if (file == nullptr)
        return;
    auto& f = *file;
    enabled.exchange (readBool (f, "jogFxEnabled", true));
    // The last two arguments are the lowest and highest effect, so a further effect needs the
    // upper limit raised here too.
    effect.exchange (readInt (f, "jogFxEffect", 0, 0, 8));
    speed.exchange (readDouble (f, "jogFxSpeed", 1.0, 0.25, 3.0));
    reverse.exchange (readBool (f, "jogFxReverse", false));
    colourMode.exchange (readInt (f, "jogFxColourMode", 0, 0, 3));
    solidColour.exchange (readColour (f, "jogFxSolidColour", 0xff30c0ff));
    gradientCount.exchange (readInt (f, "jogFxGradientCount", 3, 1, 4));
    // Each gradient colour falls back to its present value, which spares repeating the four
    // defaults from the header. The keys count from 0, so the last is jogFxGradientColour3.
    for (int k = 0; k < 4; ++k)
        gradientColour[(size_t) k].exchange (
            readColour (f, "jogFxGradientColour" + juce::String (k), gradientColour[(size_t) k].load ()));
    displayType.exchange (readInt (f, "jogFxDisplayType", 0, 0, 1));
    ++gen;
}

void saveTo (juce::PropertiesFile* file)
{
    if (file == nullptr)
        return;
    auto& f = *file;
    writeValue (f, "jogFxEnabled", enabled);
    writeValue (f, "jogFxEffect", effect);
    writeValue (f, "jogFxSpeed", speed);
    writeValue (f, "jogFxReverse", reverse);
    writeValue (f, "jogFxColourMode", colourMode);
    writeColour (f, "jogFxSolidColour", solidColour.load ());
    writeValue (f, "jogFxGradientCount", gradientCount);
    for (int k = 0; k < 4; ++k)
        writeColour (f, "jogFxGradientColour" + juce::String (k), gradientColour[(size_t) k].load ());
    writeValue (f, "jogFxDisplayType", displayType);
}
} // namespace jogfx

namespace ringtext
{
// Missing texts and fonts keep what the store holds now, and the other options likewise pass their
// present value as the default. Text and font are plain strings without a lock, so this has to run
// on the message thread.
void loadFrom (juce::PropertiesFile* file)
{
    if (file == nullptr)
        return;
    auto& f = *file;
    for (int j = 0; j < 4; ++j)
    {
        auto& d = decks[(size_t) j];
        // The prefix counts decks from 0 and ends in a dot, giving keys such as
        // ringTextDeck0.speed.
        const juce::String p = "ringTextDeck" + juce::String (j) + ".";
        d.enabled.exchange (readBool (f, p + "enabled", d.enabled.load ()));
        d.text = f.getValue (p + "text", d.text);
        d.font = f.getValue (p + "font", d.font);
        d.colour.exchange (readColour (f, p + "colour", d.colour.load ()));
        d.size.exchange (readDouble (f, p + "size", d.size.load (), 0.3, 3.0));
        d.speed.exchange (readDouble (f, p + "speed", d.speed.load (), 0.0, 4.0));
        d.radius.exchange (readDouble (f, p + "radius", d.radius.load (), 0.0, 1.0));
        d.reverse.exchange (readBool (f, p + "reverse", d.reverse.load ()));
    }
    ++gen;
}

// Reads the unlocked text and font, so it is bound to the message thread like the load.
void saveTo (juce::PropertiesFile* file)
{
    if (file == nullptr)
        return;
    auto& f = *file;
    for (int j = 0; j < 4; ++j)
    {
        auto& d = decks[(size_t) j];
        const juce::String p = "ringTextDeck" + juce::String (j) + ".";
        writeValue (f, p + "enabled", d.enabled);
        f.setValue (p + "text", d.text);
        f.setValue (p + "font", d.font);
        writeColour (f, p + "colour", d.colour.load ());
        writeValue (f, p + "size", d.size);
        writeValue (f, p + "speed", d.speed);
        writeValue (f, p + "radius", d.radius);
        writeValue (f, p + "reverse", d.reverse);
    }
}
} // namespace ringtext

namespace deckdispopts
{
namespace
{
// Holds a reference, so the callbacks change the global element itself and not a copy.
struct NamedElem
{
    Elem& elem;
    const char* stem;
};

// Load and save order of the text elements; the warning colours sit between the two groups.
void forEachLcd (const std::function<void (Elem&, const char*)>& f)
{
    // The stems are part of the stored format: renaming one cuts users off from their saved
    // settings for that element. Load and save both walk this table, so a new element needs only
    // one entry to be covered by both.
    NamedElem lcd[] = {{lcdBpm, "ddLcdBpm"},   {lcdUnit, "ddLcdUnit"},       {lcdDeckNum, "ddLcdDeckNum"},
                       {lcdChip, "ddLcdChip"}, {lcdColHead, "ddLcdColHead"}, {lcdKey, "ddLcdKey"},
                       {lcdTime, "ddLcdTime"}, {lcdRemain, "ddLcdRemain"}};
    for (auto& e : lcd)
        f (e.elem, e.stem);
}

void forEachJog (const std::function<void (Elem&, const char*)>& f)
{
    NamedElem jog[] = {{jogBpm, "ddJogBpm"},   {jogLetter, "ddJogLetter"}, {jogKey, "ddJogKey"},
                       {jogChip, "ddJogChip"}, {jogTime, "ddJogTime"},     {jogTotal, "ddJogTotal"}};
    for (auto& e : jog)
        f (e.elem, e.stem);
}
} // namespace

// Builds three keys from the stem: ddLcdBpm gives ddLcdBpmSize, ddLcdBpmCol and ddLcdBpmVis. It
// leaves gen alone, so a caller using it directly has to raise the counter itself if watchers are
// to notice.
void loadElem (juce::PropertiesFile* file, Elem& e, const juce::String& stem)
{
    if (file == nullptr)
        return;
    e.size.exchange (readDouble (*file, stem + "Size", 1.0, 0.5, 2.0));
    // The default of 0 stands for the element's own colour, not for transparent black.
    e.colour.exchange (readColour (*file, stem + "Col", 0));
    e.visible.exchange (readBool (*file, stem + "Vis", true));
}

void saveElem (juce::PropertiesFile* file, Elem& e, const juce::String& stem)
{
    if (file == nullptr)
        return;
    writeValue (*file, stem + "Size", e.size);
    writeColour (*file, stem + "Col", e.colour.load ());
    writeValue (*file, stem + "Vis", e.visible);
}

void loadFrom (juce::PropertiesFile* file)
{
    if (file == nullptr)
        return;
    auto& f = *file;
    forEachLcd ([file] (Elem& e, const char* stem) { loadElem (file, e, stem); });
    lcdWarn.exchange (readColour (f, "ddLcdWarnCol", 0));
    forEachJog ([file] (Elem& e, const char* stem) { loadElem (file, e, stem); });
    jogWarn.exchange (readColour (f, "ddJogWarnCol", 0));
    jogShowWaveform.exchange (readBool (f, "ddJogShowWaveform", true));
    pulseEnabled.exchange (readBool (f, "ddPulseEnabled", true));
    pulseStrength.exchange (readDouble (f, "ddPulseStrength", 1.0, 0.0, 2.0));
    pulseMode.exchange (readInt (f, "ddPulseMode", 0, 0, 2));
    // Raised once for the whole set rather than per element, so watchers do not refresh for every
    // text.
    ++gen;
}

void saveTo (juce::PropertiesFile* file)
{
    if (file == nullptr)
        return;
    auto& f = *file;
    forEachLcd ([file] (Elem& e, const char* stem) { saveElem (file, e, stem); });
    writeColour (f, "ddLcdWarnCol", lcdWarn.load ());
    forEachJog ([file] (Elem& e, const char* stem) { saveElem (file, e, stem); });
    writeColour (f, "ddJogWarnCol", jogWarn.load ());
    writeValue (f, "ddJogShowWaveform", jogShowWaveform);
    writeValue (f, "ddPulseEnabled", pulseEnabled);
    writeValue (f, "ddPulseStrength", pulseStrength);
    writeValue (f, "ddPulseMode", pulseMode);
}
} // namespace deckdispopts
