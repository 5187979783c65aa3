/*
 * Moves a Profile's options between its atomics and a properties file. One list of keys and
 * members serves both directions: loadFrom walks it with a Loader, saveTo with a Saver, so the two
 * can't drift apart. An option missing from that list is neither stored nor restored.
 */
#include "look/WaveProfile.h"

#include "look/OptionIO.h"

namespace waveprofile
{
namespace
{
// One pass over every option in file order; the visitor reads or writes it.
template <typename Visitor> void visitOptions (Profile& p, Visitor&& v)
{
    // The key texts are the stored format: renaming one makes loading miss the value saved under
    // the old key, so the option keeps its current value.
    v.integer ("shape", p.shape);
    v.real ("heightScale", p.heightScale);
    v.flag ("centerLine", p.centerLine);
    v.real ("barWidth", p.barWidth);
    v.real ("barGap", p.barGap);
    v.integer ("colourStyle", p.colourStyle);
    v.colour ("monoColour", p.monoColour);
    v.colour ("bassColour", p.bassColour);
    v.colour ("midColour", p.midColour);
    v.colour ("highColour", p.highColour);
    v.real ("saturation", p.saturation);
    v.real ("contrast", p.contrast);
    v.real ("brightness", p.brightness);
    v.real ("detail", p.detail);
    v.real ("smoothing", p.smoothing);
    v.flag ("playheadCentered", p.playheadCentered);
    v.flag ("autoFollow", p.autoFollow);
    v.integer ("gridStyle", p.gridStyle);
    v.flag ("showBeats", p.showBeats);
    v.flag ("showBars", p.showBars);
    v.flag ("showHalfbeat", p.showHalfbeat);
    v.flag ("showPhrase", p.showPhrase);
    v.flag ("showKicks", p.showKicks);
    v.flag ("showArrows", p.showArrows);
    // The index becomes part of the key, so style 2 of the profile with prefix "wpBeat." is stored
    // as "wpBeat.lineColour2", "wpBeat.lineThickness2" and so on.
    for (size_t k = 0; k < 4; ++k)
    {
        const juce::String n (k);
        v.colour ("lineColour" + n, p.lineColour[k]);
        v.real ("lineThickness" + n, p.lineThickness[k]);
        v.real ("lineLength" + n, p.lineLength[k]);
        v.real ("lineOpacity" + n, p.lineOpacity[k]);
    }
    v.flag ("showBeatNumbers", p.showBeatNumbers);
    v.flag ("showBarNumbers", p.showBarNumbers);
    v.flag ("gridOnlyOnZoom", p.gridOnlyOnZoom);
    v.flag ("gridInFront", p.gridInFront);
}

// Must offer the same four method names as Saver, since visitOptions is compiled against both. It
// holds references only and so must not outlive the call it is built for.
struct Loader
{
    juce::PropertiesFile& f;
    const juce::String& prefix;

    void integer (const juce::String& k, std::atomic<int>& a) { a.exchange (optionio::readInt (f, prefix + k, a.load ())); }
    void real (const juce::String& k, std::atomic<double>& a) { a.exchange (optionio::readDouble (f, prefix + k, a.load ())); }
    void flag (const juce::String& k, std::atomic<bool>& a) { a.exchange (f.getBoolValue (prefix + k, a.load ())); }
    void colour (const juce::String& k, std::atomic<juce::uint32>& a)
    {
        a.exchange (optionio::readColour (f, prefix + k, a.load ()));
    }
};

struct Saver
{
    juce::PropertiesFile& f;
    const juce::String& prefix;

    void integer (const juce::String& k, std::atomic<int>& a) { f.setValue (prefix + k, a.load ()); }
    void real (const juce::String& k, std::atomic<double>& a) { f.setValue (prefix + k, a.load ()); }
    void flag (const juce::String& k, std::atomic<bool>& a) { f.setValue (prefix + k, a.load ()); }
    void colour (const juce::String& k, std::atomic<juce::uint32>& a) { optionio::writeColour (f, prefix + k, a.load ()); }
};
} // namespace

// The two flags don't filter storage: loading and saving cover every option, even those that don't
// apply to the profile.
Profile::Profile (const juce::String& p, bool grid, bool shapes) : prefix (p), gridOptions (grid), shapeOptions (shapes) {}

Profile::~Profile () = default;

void Profile::loadFrom (juce::PropertiesFile* file)
{
    if (file == nullptr)
        return;
    visitOptions (*this, Loader{*file, prefix});
    // Raised only after the last option is stored, so a reader that sees the new count also sees
    // the loaded values. onChanged is not called here.
    ++gen;
}

void Profile::saveTo (juce::PropertiesFile* file) const
{
    if (file == nullptr)
        return;
    // Saving only reads the atomics; the visitor is shared with loading, hence the cast.
    visitOptions (const_cast<Profile&> (*this), Saver{*file, prefix});
}
} // namespace waveprofile
