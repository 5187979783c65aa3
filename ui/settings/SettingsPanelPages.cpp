// The option rows of every row page, built once per window.
#include "ui/settings/SettingsPanel.h"

#include "look/DeckDisplayOptions.h"
#include "look/GeneralOptions.h"
#include "look/Localization.h"
#include "look/MixerOptions.h"
#include "look/ThemeManager.h"
#include "look/Tokens.h"
#include "look/WaveProfile.h"
#include "ui/settings/ChoiceRow.h"
#include "ui/settings/ColourRow.h"
#include "ui/settings/FloatRow.h"
#include "ui/settings/FolderRow.h"
#include "ui/settings/GroupHeader.h"
#include "ui/settings/SliderRow.h"
#include "ui/settings/StringChoiceRow.h"
#include "ui/settings/SwatchRow.h"
#include "ui/settings/TextRow.h"
#include "ui/settings/ToggleRow.h"

namespace
{
// The text written in the source is what goes to the lookup, so rewording a label here also
// changes the key that is looked up.
juce::String tr (const char* text) { return i18n::Localization::get().translate (text); }

// Keeps the order of the list, and that order matters: the conditions further down compare a
// stored choice with a position counted from 0. In the waveform styles, "3-Band" is the third
// item, and its colour rows test for 2. Inserting an item in the middle therefore shifts the
// meaning of the numbers after it.
juce::StringArray translated (std::initializer_list<const char*> texts)
{
    juce::StringArray items;
    for (auto* t : texts)
        items.add (tr (t));
    return items;
}

// For items that read the same in every language, such as "30 fps": they skip the lookup and are
// only decoded as UTF-8.
juce::StringArray asWritten (std::initializer_list<const char*> texts)
{
    juce::StringArray items;
    for (auto* t : texts)
        items.add (juce::String::fromUTF8 (t));
    return items;
}

// The three ways a row reports its edit. The counter is always raised before onChanged
// runs, so a reader woken by onChanged sees the new generation.
std::function<void()> notify (std::function<void()>& onChanged)
{
    // Captures the handler by reference and tests it at call time, so a handler assigned after the
    // rows were built is still called, and an empty one is skipped. The std::function passed in
    // must outlive the row.
    return [&onChanged] {
        if (onChanged)
            onChanged();
    };
}

std::function<void()> bumpAndNotify (std::atomic<int>& gen, std::function<void()>& onChanged)
{
    // Both captures are references, so the counter and the handler must outlive every copy of this
    // callback. Callers pass members of the option namespaces or of a waveform profile, never
    // locals.
    return [&gen, &onChanged] {
        gen.fetch_add (1);
        if (onChanged)
            onChanged();
    };
}

// These hold characters outside ASCII, which juce::String's plain char constructor does not
// accept, hence fromUTF8. Suffixes such as " px" or " s" are ASCII and can be passed as literals.
const juce::String times = juce::String::fromUTF8 ("×");
const juce::String spacedTimes = juce::String::fromUTF8 (" ×");
const juce::String dash = juce::String::fromUTF8 (" — ");
const juce::String bullet = juce::String::fromUTF8 (" • ");
} // namespace

// The numbers 1 to 4 passed here are the same ones resetActiveCategory uses to index its array of
// profiles. Moving a profile to another page means changing both places, or a reset would reload
// the wrong profile.
void SettingsPanel::buildEditorRows()
{
    buildDeckLayoutPage();
    buildWaveformPage (tr ("Waveform — Beatmatching (oben)"), 1, waveprofile::beatmatch);
    buildWaveformPage (tr ("Waveform — Decks (Haupt)"), 2, waveprofile::deck);
    buildWaveformPage (tr ("Waveform — Deck-Übersicht (oben)"), 3, waveprofile::deckOverview);
    buildWaveformPage (tr ("Waveform — Mini & Library"), 4, waveprofile::mini);
    buildMeterFaderPadPages();
    buildAutoMixAndBehaviourPages();
    buildJogPages();
    buildTokenRows();
}

void SettingsPanel::buildDeckLayoutPage()
{
    addRow (groupHeaders, new GroupHeader (tr ("Deck-Layout")), 30, deckLayoutPage);
    addRow (choiceRows,
            new ChoiceRow (tr ("Ansicht"), translated ({ "4-Deck (Standard)", "2-Deck kompakt" }), deckViewChoice,
                           [this] {
                               // Translates the position in the list into a number of decks:
                               // choice 1 reports 2, and choice 0 reports 4. The reset of this
                               // page reports 4 directly to match.
                               if (onDeckViewChanged)
                                   onDeckViewChanged (deckViewChoice.load() == 1 ? 2 : 4);
                           },
                           0),
            28, deckLayoutPage);
}

// Builds one page from one profile, and the profile's own flags decide which rows exist:
// gridOptions adds the line switches and the whole beatgrid part, shapeOptions the rows for shape,
// detail and bars. The rows keep references into p, so the profile must outlive the panel. The
// local helpers capture by reference and run only during this call, while the callbacks given to
// the rows are copies.
void SettingsPanel::buildWaveformPage (const juce::String& title, int page, waveprofile::Profile& p)
{
    const auto changed = bumpAndNotify (p.gen, p.onChanged);
    // Toggles and choices use this variant because conditions of other rows read their values, for
    // example the colour style or a line switch. The counter and handler come first, then the rows
    // are enabled afresh from the new value.
    const auto changedAndRefresh = [this, changed] {
        changed();
        updateEnablement();
    };
    const auto toggle = [&] (const char* label, std::atomic<bool>& value) {
        addRow (toggleRows, new ToggleRow (tr (label), value, changedAndRefresh), 28, page);
    };
    const auto choice = [&] (const char* label, const juce::StringArray& items, std::atomic<int>& value) {
        addRow (choiceRows, new ChoiceRow (tr (label), items, value, changedAndRefresh, 0), 28, page);
    };
    // Sliders report through the plain callback, since no condition on this page reads a slider
    // value. The helper takes decimals and suffix before the range, the reverse of SliderRow's
    // order, so the arguments are rearranged in the call.
    const auto slider = [&] (const juce::String& label, std::atomic<double>& value, int decimals, const juce::String& suffix, double lo,
                             double hi, double step, std::function<bool()> when = {}) {
        addRow (sliderRows, new SliderRow (label, value, lo, hi, step, decimals, suffix, changed), 28, page, std::move (when));
    };
    const auto colour = [&] (const juce::String& label, std::atomic<juce::uint32>& value, std::function<bool()> when) {
        // The swatch row takes a pointer to the stored colour and gets its callback afterwards,
        // through the reference that addRow returns.
        auto& row = addRow (swatchRows, new SwatchRow (*this, label, &value, false), 24, page, std::move (when));
        row.onChange = changed;
    };

    addRow (groupHeaders, new GroupHeader (title), 30, page);
    if (p.gridOptions)
    {
        toggle ("Downbeat (Takt)", p.showBars);
        toggle ("Beat", p.showBeats);
        toggle ("Halbbeat", p.showHalfbeat);
    }
    choice ("Farbstil",
            translated ({ "Deckfarbe", "Einfarbig", "3-Band", "RGB", "3-Band Blau/Orange/Weiß", "3-Band Grün/Blau/Weiß", "3-Band Blau/Türkis/Weiß" }),
            p.colourStyle);
    // Makes a condition for one style number. The number is copied into the inner lambda, because
    // the parameter is gone by the time the condition runs, while p still refers to the profile
    // itself. styleIs (2) holds for "3-Band" alone, so the three band colours do not apply to the
    // fixed combinations at positions 4 to 6.
    const auto styleIs = [&p] (int style) { return [&p, style] { return p.colourStyle.load() == style; }; };
    colour (tr ("Bassfarbe (3-Band)"), p.bassColour, styleIs (2));
    colour (tr ("Mittenfarbe (3-Band)"), p.midColour, styleIs (2));
    colour (tr ("Höhenfarbe (3-Band)"), p.highColour, styleIs (2));
    colour (tr ("Farbe (Einfarbig)"), p.monoColour, styleIs (1));
    slider (tr ("Sättigung"), p.saturation, 2, {}, 0.0, 2.0, 0.05);
    slider (tr ("Kontrast"), p.contrast, 2, {}, 0.0, 2.0, 0.05);
    slider (tr ("Helligkeit"), p.brightness, 2, {}, 0.0, 2.0, 0.05);
    if (p.shapeOptions)
        choice ("Darstellung", translated ({ "Voll", "Oben", "Unten", "Gespiegelt" }), p.shape);
    // Offered for every profile, with or without shape options. With two decimals and this suffix,
    // a stored 1.5 reads "1.50×".
    slider (tr ("Höhe"), p.heightScale, 2, times, 0.2, 2.0, 0.05);
    if (p.shapeOptions)
    {
        slider (tr ("Wellen-Detail"), p.detail, 0, {}, 0.0, 50.0, 1.0);
        slider (tr ("Glättung"), p.smoothing, 0, " %", 0.0, 100.0, 1.0);
        toggle ("Centerline", p.centerLine);
        slider (tr ("Balkenbreite"), p.barWidth, 0, " px", 1.0, 8.0, 1.0);
        slider (tr ("Balkenabstand"), p.barGap, 0, " px", 0.0, 8.0, 1.0);
    }
    // Everything below concerns the beatgrid, the playhead and scrolling, so a profile without
    // grid options ends here.
    if (! p.gridOptions)
        return;

    toggle ("Playhead mittig (sonst links)", p.playheadCentered);
    toggle ("Auto-Follow (Ansicht scrollt mit)", p.autoFollow);
    choice ("Beatgrid-Stil",
            translated ({ "Durchgehend", "Nur oben", "Nur unten", "Oben+Unten", "Raster-Variante A", "Raster-Variante B", "Kurze Ticks",
                          "Gestrichelt" }),
            p.gridStyle);
    const char* lineNames[] { "Downbeat", "Beat", "Halbbeat" };
    // Parallel to lineNames and to the colour, thickness, length and opacity arrays of the
    // profile: index 0 is the downbeat, 1 the beat, 2 the half beat. The order has to stay the
    // same in all of them, or a row would edit one line under the name of another.
    std::atomic<bool>* lineSwitches[] { &p.showBars, &p.showBeats, &p.showHalfbeat };
    for (size_t i = 0; i < 3; ++i)
    {
        const auto name = juce::String (lineNames[i]) + bullet;
        auto* on = lineSwitches[i];
        // Captures the pointer by value. The local array disappears when the function returns, but
        // the switch it points to belongs to the profile, so the condition stays valid. Switching
        // off "Beat", for example, makes the condition false for the four rows of index 1 only.
        const auto lineOn = [on] { return on->load(); };
        colour (name + tr ("Farbe"), p.lineColour[i], lineOn);
        slider (name + tr ("Dicke"), p.lineThickness[i], 0, " px", 1.0, 8.0, 1.0, lineOn);
        slider (name + tr ("Länge"), p.lineLength[i], 2, {}, 0.1, 1.0, 0.05, lineOn);
        slider (name + tr ("Deckkraft"), p.lineOpacity[i], 2, {}, 0.0, 1.0, 0.05, lineOn);
    }
    toggle ("Taktnummern", p.showBarNumbers);
    toggle ("Beatnummern", p.showBeatNumbers);
    toggle ("Grid nur bei Zoom", p.gridOnlyOnZoom);
    toggle ("Beatgrid vor Waveform (sonst dahinter)", p.gridInFront);
}

// Fills pages 5, 6 and 7, numbers that the switch in resetActiveCategory repeats. Each group of
// options has its own counter and handler, so an edit to a pad colour does not make readers of the
// meter options look again.
void SettingsPanel::buildMeterFaderPadPages()
{
    // Meter.
    constexpr int meter = 5;
    const auto meterChanged = bumpAndNotify (meteropts::gen, meteropts::onChanged);
    // Needed for the raster switch and the channel colour mode, because the conditions of the
    // raster shape and of the single channel colour read them. Colour edits use meterChanged, as
    // no condition depends on a colour.
    const auto meterRefresh = [this, meterChanged] {
        meterChanged();
        updateEnablement();
    };
    const auto meterColour = [&] (const char* label, std::atomic<juce::uint32>& value, std::function<bool()> when = {}) {
        addRow (swatchRows, new SwatchRow (*this, tr (label), &value, false), 24, meter, std::move (when)).onChange = meterChanged;
    };
    addRow (groupHeaders, new GroupHeader (tr ("Meter (Master + Kanäle)")), 30, meter);
    addRow (toggleRows, new ToggleRow (tr ("Master: Raster anzeigen"), meteropts::gridEnabled, meterRefresh), 28, meter);
    addRow (choiceRows, new ChoiceRow (tr ("Master: Raster-Form"), translated ({ "Raster", "Gitter", "Hexagon" }), meteropts::gridForm, meterRefresh, 0),
            28, meter, [] { return meteropts::gridEnabled.load(); });
    meterColour ("Master: Farbe unten (leise)", meteropts::colourLow);
    meterColour ("Master: Farbe Mitte", meteropts::colourMid);
    meterColour ("Master: Farbe oben (laut)", meteropts::colourHigh);
    addRow (choiceRows,
            new ChoiceRow (tr ("Kanal: Farbmodus"), translated ({ "Deckfarbe", "Zonenfarben", "Einfarbig" }), meteropts::chMode, meterRefresh, 0), 28,
            meter);
    // Mode 2 is the third item, "Einfarbig", the only mode in which this colour row applies.
    meterColour ("Kanal: Farbe (Einfarbig)", meteropts::chColour, [] { return meteropts::chMode.load() == 2; });

    // Fader & Knobs.
    constexpr int fader = 6;
    const auto faderChanged = bumpAndNotify (faderknobopts::gen, faderknobopts::onChanged);
    addRow (groupHeaders, new GroupHeader (tr ("Fader & Knobs (Größe + Farbe je Typ)")), 30, fader);
    // One name per entry of faderknobopts::defs, in the same order. The loop below is bounded by
    // the size of defs and not by this array, so a ninth entry there needs a ninth name here,
    // otherwise the read runs past the end. The names are only marked here and are translated
    // inside the loop.
    const char* typeNames[] { i18n::mark ("Kanal-Fader"), i18n::mark ("Crossfader"), i18n::mark ("Tempo-Fader"), i18n::mark ("EQ-Knob (HI/MID/LOW)"), i18n::mark ("Filter-Knob"), i18n::mark ("Trim-Knob"), i18n::mark ("Gain-Knob (Master/Monitor)"),
                              i18n::mark ("Pan-Knob (Stems)") };
    for (size_t j = 0; j < faderknobopts::defs.size(); ++j)
    {
        const auto type = tr (typeNames[j]);
        auto& def = faderknobopts::defs[j];
        addRow (sliderRows, new SliderRow (type + dash + tr ("Größe"), def.size, 0.5, 1.5, 0.05, 2, spacedTimes, faderChanged), 28, fader);
        // Passes true where the meter, stem and pad swatches pass false. It is the argument that
        // the swatch helper in buildJogPages calls allowAuto.
        addRow (swatchRows, new SwatchRow (*this, type + dash + tr ("Farbe"), &def.colour, true), 24, fader).onChange = faderChanged;
    }
    // This switch shares the page but belongs to mixerknobopts, with a counter and handler of its
    // own. That is why resetting page 6 reloads two stores.
    addRow (toggleRows,
            new ToggleRow (tr ("Knobs bei 12 Uhr einrasten (TRIM/EQ/Filter)"), mixerknobopts::detentEnabled,
                           bumpAndNotify (mixerknobopts::gen, mixerknobopts::onChanged)),
            28, fader);

    // PAD & Stems-Decks.
    constexpr int pads = 7;
    const auto padChanged = bumpAndNotify (padstemsopts::gen, padstemsopts::onChanged);
    addRow (groupHeaders, new GroupHeader (tr ("STEMS-Deck (Farben + Icon-Größe)")), 30, pads);
    const char* stemNames[] { i18n::mark ("Vocals"), i18n::mark ("Drums"), i18n::mark ("Bass"), i18n::mark ("Melody") };
    // The bound 4 has to agree with stemNames and with the entries of stemColour, since one index
    // picks both the label and the colour.
    for (size_t s = 0; s < 4; ++s)
        addRow (swatchRows, new SwatchRow (*this, tr ("Stem") + " " + tr (stemNames[s]), &padstemsopts::stemColour[s], false), 24, pads)
            .onChange = padChanged;
    addRow (sliderRows, new SliderRow (tr ("Stem-Icon-Größe"), padstemsopts::stemIconSize, 0.5, 1.5, 0.05, 2, spacedTimes, padChanged), 28, pads);
    addRow (groupHeaders, new GroupHeader (tr ("PAD-Deck (Kachel-Farben + Größe)")), 30, pads);
    // Labels count from 1 and storage from 0: n = 0 gives "Pad 1" and edits padColour[0], n = 7
    // gives "Pad 8" and edits padColour[7].
    for (size_t n = 0; n < 8; ++n)
        addRow (swatchRows, new SwatchRow (*this, tr ("Pad") + " " + juce::String ((int) n + 1), &padstemsopts::padColour[n], false), 24, pads)
            .onChange = padChanged;
    addRow (sliderRows, new SliderRow (tr ("Pad-Größe"), padstemsopts::padSize, 0.5, 1.2, 0.05, 2, spacedTimes, padChanged), 28, pads);
}

// The two pages report edits differently. The AutoMix rows raise a counter before calling their
// handler, while the rows of the behaviour page only call the handler of their own store, so
// whoever uses those values has to be told through onChanged.
void SettingsPanel::buildAutoMixAndBehaviourPages()
{
    constexpr int automix = 10;
    const auto automixChanged = bumpAndNotify (automixopts::gen, automixopts::onChanged);
    addRow (groupHeaders, new GroupHeader (tr ("AutoMix-Mix")), 30, automix);
    addRow (choiceRows,
            new ChoiceRow (tr ("Blend-Modus"), translated ({ "Auto (Stems, wenn bereit)", "Nur EQ-Bänder", "Stems bevorzugen" }), automixopts::blendMode,
                           automixChanged, 0),
            28, automix);
    addRow (toggleRows, new ToggleRow (tr ("Loop-gestützte Übergänge (A verlängern)"), automixopts::loopAssist, automixChanged), 28, automix);

    // Being constexpr, this can be used inside the lambdas below although they capture only this.
    constexpr int page = behaviourPage;
    const auto header = [this] (const char* title) { addRow (groupHeaders, new GroupHeader (tr (title)), 30, page); };
    // No row on this page carries a condition, so these helpers need no call to updateEnablement.
    // If a row such as the start time is ever tied to the start mode, the helper for the mode has
    // to make that call as well.
    const auto toggle = [this] (const char* label, std::atomic<bool>& value, std::function<void()>& onChanged) {
        addRow (toggleRows, new ToggleRow (tr (label), value, notify (onChanged)), 28, page);
    };
    const auto choice = [this] (const char* label, const juce::StringArray& items, std::atomic<int>& value, std::function<void()>& onChanged) {
        addRow (choiceRows, new ChoiceRow (tr (label), items, value, notify (onChanged), 0), 28, page);
    };
    const auto slider = [this] (const char* label, std::atomic<double>& value, double lo, double hi, double step, int decimals,
                                const char* suffix, std::function<void()>& onChanged) {
        addRow (sliderRows, new SliderRow (tr (label), value, lo, hi, step, decimals, suffix, notify (onChanged)), 28, page);
    };

    header ("Restzeit-Warnung");
    slider ("Warnung ab", deckwarn::warnSeconds, 5.0, 120.0, 1.0, 0, " s", deckwarn::onChanged);
    header ("Bibliothek");
    toggle ("Beim Hochziehen halbtransparent über die Decks", libraryopts::overlayTransparent, libraryopts::onChanged);
    header ("Sync");
    choice ("Beim Sync-Aus", translated ({ "BPM beibehalten", "BPM auf Ursprung zurücksetzen" }), syncopts::syncOffBehaviour, syncopts::onChanged);
    header ("Leistung");
    toggle ("GPU-Beschleunigung (OpenGL)", perfopts::gpuAcceleration, perfopts::onChanged);
    choice ("VFX-Bildrate", asWritten ({ "30 fps", "45 fps", "60 fps" }), perfopts::vfxFpsIdx, perfopts::onChanged);
    // Built by hand because the list is mixed: two items contain words to translate, while "75 %"
    // is the same everywhere.
    choice ("VFX-Renderqualität", juce::StringArray { tr ("100 % (scharf)"), "75 %", tr ("50 % (sparsam)") }, perfopts::vfxScaleIdx, perfopts::onChanged);
    toggle ("Feedback-/Multi-Pass-Shader deckeln", perfopts::vfxCapFeedback, perfopts::onChanged);
    header ("Waveform-Zoom");
    toggle ("Deck-Zoom stufenlos", zoomopts::deckStepless, zoomopts::onChanged);
    toggle ("Beatmatch-Zoom stufenlos", zoomopts::beatmatchStepless, zoomopts::onChanged);
    header ("Stems");
    toggle ("Beim Laden immer Stems generieren", stemopts::alwaysGenerateOnLoad, stemopts::onChanged);
    toggle ("Beim Analysieren Stems mitgenerieren", stemopts::generateOnAnalysis, stemopts::onChanged);
    header ("Start / Stop");
    choice ("Start", translated ({ "Sofort", "Langsam anlaufen" }), transportopts::startMode, transportopts::onChanged);
    slider ("Anlaufzeit", transportopts::startTimeSec, 0.1, 3.0, 0.05, 2, " s", transportopts::onChanged);
    choice ("Stop", translated ({ "Sofort", "Bremsen", "Ausblenden" }), transportopts::stopMode, transportopts::onChanged);
    slider ("Stopzeit", transportopts::stopTimeSec, 0.1, 5.0, 0.05, 2, " s", transportopts::onChanged);
    header ("Aufnahme");
    choice ("Format", translated ({ "WAV (24 Bit)", "FLAC (verlustlos)" }), recordopts::format, recordopts::onChanged);
    addRow (folderRows, new FolderRow (tr ("Zielordner"), recordopts::targetDir, &SettingsPanel::recordingFolderText, notify (recordopts::onChanged)), 28,
            page);
}

// Fills two pages, the jog display and the ring texts. On the first, the display type decides
// which rows apply: most effect rows and the jogwheel texts need type 0, the LCD texts type 1. The
// beat pulse and the search key do not depend on it. Two stores sit behind the display rows, jogfx
// and deckdispopts, each with its own counter.
void SettingsPanel::buildJogPages()
{
    constexpr int page = jogPage;
    const auto jog = [] { return jogfx::displayType.load() == 0; };
    const auto lcd = [] { return jogfx::displayType.load() == 1; };
    const auto jogChanged = bumpAndNotify (jogfx::gen, jogfx::onChanged);
    // Used for the display type, the colour mode and the number of gradient colours, the three
    // jogfx values that conditions on this page read. Every other effect row gets by with
    // jogChanged.
    const auto jogRefresh = [this, jogChanged] {
        jogChanged();
        updateEnablement();
    };
    const auto dispChanged = bumpAndNotify (deckdispopts::gen, deckdispopts::onChanged);
    const auto swatch = [&] (const juce::String& label, std::atomic<juce::uint32>& value, bool allowAuto, std::function<void()> changed,
                             std::function<bool()> when) {
        addRow (swatchRows, new SwatchRow (*this, label, &value, allowAuto), 24, page, std::move (when)).onChange = std::move (changed);
    };

    addRow (groupHeaders, new GroupHeader (tr ("Jogwheel-Effekt")), 30, page);
    addRow (choiceRows, new ChoiceRow (tr ("Typ"), translated ({ "Jogwheel", "LCD-Anzeige" }), jogfx::displayType, jogRefresh, 0), 28, page);
    addRow (toggleRows, new ToggleRow (tr ("Effekt beim Abspielen"), jogfx::enabled, jogChanged), 28, page, jog);
    addRow (choiceRows,
            new ChoiceRow (tr ("Effekt"), juce::StringArray { "Aurora", "Solar", "Prisma", "Breathing", "Spectrum", "Comet", "Wave", tr ("Einfarbig"), "Neon" },
                           jogfx::effect, jogChanged, 0),
            28, page, jog);
    addRow (sliderRows, new SliderRow (tr ("Geschwindigkeit"), jogfx::speed, 0.25, 3.0, 0.05, 2, times, jogChanged), 28, page, jog);
    addRow (toggleRows, new ToggleRow (tr ("Richtung umkehren"), jogfx::reverse, jogChanged), 28, page, jog);
    addRow (choiceRows, new ChoiceRow (tr ("Farbmodus"), translated ({ "Original", "Deckfarbe", "Einfarbig", "Gradient" }), jogfx::colourMode, jogRefresh, 0),
            28, page, jog);
    // Both parts are needed: the colour mode keeps its value when the display is switched to LCD,
    // so testing the mode alone would leave this row active there.
    swatch (tr ("Farbe (Einfarbig)"), jogfx::solidColour, false, jogChanged, [] { return jogfx::displayType.load() == 0 && jogfx::colourMode.load() == 2; });
    const auto gradient = [] { return jogfx::displayType.load() == 0 && jogfx::colourMode.load() == 3; };
    // The last argument is 1 where the other choices pass 0, because the stored value is a number
    // of colours from 1 to 4 and not a position from 0. The row uses jogRefresh since the colour
    // rows below depend on the count.
    addRow (choiceRows, new ChoiceRow (tr ("Gradient-Farben"), asWritten ({ "1", "2", "3", "4" }), jogfx::gradientCount, jogRefresh, 1), 28, page,
            gradient);
    const char* gradientLabels[] { i18n::mark ("Gradient-Farbe 1"), i18n::mark ("Gradient-Farbe 2"), i18n::mark ("Gradient-Farbe 3"), i18n::mark ("Gradient-Farbe 4") };
    // Row k applies when the gradient mode is on and k lies below the count. With a count of 2, k
    // = 0 and k = 1 pass while 2 and 3 fail. Both gradient and k are captured by value, as the
    // condition outlives the loop.
    for (size_t k = 0; k < 4; ++k)
        swatch (tr (gradientLabels[k]), jogfx::gradientColour[k], false, jogChanged,
                [gradient, k] { return gradient() && (int) k < jogfx::gradientCount.load(); });

    // Beat pulse.
    const auto pulseOn = [] { return deckdispopts::pulseEnabled.load(); };
    addRow (groupHeaders, new GroupHeader (tr ("Beat-Puls (BPM-Zahl)")), 30, page);
    // Refreshes the enablement itself because the mode and strength rows below are tied to this
    // switch through pulseOn.
    addRow (toggleRows, new ToggleRow (tr ("Puls beim Beat"), deckdispopts::pulseEnabled, [this, dispChanged] {
                dispChanged();
                updateEnablement();
            }),
            28, page);
    addRow (choiceRows, new ChoiceRow (tr ("Modus"), translated ({ "Farbe", "Größe", "Beides" }), deckdispopts::pulseMode, dispChanged, 0), 28, page,
            pulseOn);
    addRow (sliderRows, new SliderRow (tr ("Stärke"), deckdispopts::pulseStrength, 0.0, 2.0, 0.05, 2, times, dispChanged), 28, page, pulseOn);

    // The text elements of both displays.
    const auto element = [&] (const char* label, deckdispopts::Elem& e, std::function<bool()> when, bool withToggle) {
        const auto name = tr (label);
        // Only the jogwheel texts get a visibility switch; the LCD elements are passed with false
        // and so offer size and colour alone. The condition is copied into each row and not moved,
        // since up to three rows need it.
        if (withToggle)
            addRow (toggleRows, new ToggleRow (name + " " + tr ("anzeigen"), e.visible, dispChanged), 28, page, when);
        addRow (sliderRows, new SliderRow (name + " " + tr ("Größe"), e.size, 0.5, 2.0, 0.05, 2, times, dispChanged), 28, page, when);
        swatch (name + " " + tr ("Farbe"), e.colour, true, dispChanged, when);
    };
    addRow (groupHeaders, new GroupHeader (tr ("LCD-Anzeige — Text")), 30, page);
    // The first pair spells out its type so that the type of the list can be deduced; the other
    // entries are then converted to it. The pointers refer to elements in deckdispopts, which the
    // rows go on using after this temporary list is gone.
    for (auto [label, e] : { std::pair<const char*, deckdispopts::Elem*> { i18n::mark ("BPM-Zahl"), &deckdispopts::lcdBpm },
                             { i18n::mark ("BPM-Einheit"), &deckdispopts::lcdUnit },
                             { i18n::mark ("Deck-Nummer"), &deckdispopts::lcdDeckNum },
                             { i18n::mark ("Range-Chip"), &deckdispopts::lcdChip },
                             { i18n::mark ("Spaltenköpfe"), &deckdispopts::lcdColHead },
                             { i18n::mark ("Key"), &deckdispopts::lcdKey },
                             { i18n::mark ("Zeit"), &deckdispopts::lcdTime },
                             { i18n::mark ("Restzeit"), &deckdispopts::lcdRemain } })
        element (label, *e, lcd, false);
    // A colour without size or visibility, so it is added directly and not through element. The
    // jogwheel has a separate one, jogWarn.
    swatch (tr ("Restzeit-Warnung (Farbe)"), deckdispopts::lcdWarn, true, dispChanged, lcd);

    addRow (groupHeaders, new GroupHeader (tr ("Jogwheel-Anzeige — Text")), 30, page);
    for (auto [label, e] : { std::pair<const char*, deckdispopts::Elem*> { i18n::mark ("BPM-Zahl"), &deckdispopts::jogBpm },
                             { i18n::mark ("Deck-Buchstabe"), &deckdispopts::jogLetter },
                             { i18n::mark ("Key"), &deckdispopts::jogKey },
                             { i18n::mark ("Range-Chip"), &deckdispopts::jogChip },
                             { i18n::mark ("Restzeit"), &deckdispopts::jogTime },
                             { i18n::mark ("Gesamtzeit"), &deckdispopts::jogTotal } })
        element (label, *e, jog, true);
    swatch (tr ("Restzeit-Warnung (Farbe)"), deckdispopts::jogWarn, true, dispChanged, jog);
    addRow (toggleRows, new ToggleRow (tr ("Wellenform anzeigen"), deckdispopts::jogShowWaveform, dispChanged), 28, page, jog);

    // The key of the GIF search that finds animated jog backgrounds: a secret, so the row
    // shows a dot for each character, and the editor copies nothing out.
    addRow (groupHeaders, new GroupHeader (tr ("GIF-Suche (KLIPY)")), 30, page);
    // The password character changes only what the editor draws, so the stored text remains the
    // real key. It has a counter of its own, apart from the jog options that share the page.
    addRow (textRows, new TextRow (tr ("API-Schlüssel"), gifopts::apiKey, bumpAndNotify (gifopts::gen, gifopts::onChanged)), 28, page)
        .editor.setPasswordCharacter ((juce::juce_wchar) 0x2022);

    // Ring texts, one block per deck.
    constexpr int ring = ringTextPage;
    const auto ringChanged = bumpAndNotify (ringtext::gen, ringtext::onChanged);
    addRow (groupHeaders, new GroupHeader (tr ("Jogwheel-Ringtext")), 30, ring);
    // Listing the installed fonts can be slow, so it is done once and the list is shared by the
    // font rows of every deck.
    const auto fonts = juce::Font::findAllTypefaceNames();
    for (size_t d = 0; d < ringtext::decks.size(); ++d)
    {
        // Has to be a reference: the condition and all rows of the block keep pointing into this
        // deck's entry. With a copy they would refer to a local that ends with the loop pass.
        auto& r = ringtext::decks[d];
        const auto on = [&r] { return r.enabled.load(); };
        addRow (groupHeaders, new GroupHeader (tr ("Deck ") + juce::String ((int) d + 1)), 30, ring);
        // The remaining rows of the block are tied to this switch through on, so it also updates
        // the enablement. Each deck has its own condition, so switching deck 1 off leaves the rows
        // of deck 2 as they are.
        addRow (toggleRows, new ToggleRow (tr ("Ringtext anzeigen"), r.enabled, [this, ringChanged] {
                    ringChanged();
                    updateEnablement();
                }),
                28, ring);
        addRow (textRows, new TextRow (tr ("Text"), r.text, ringChanged), 28, ring, on);
        addRow (stringChoiceRows, new StringChoiceRow (tr ("Schriftart"), fonts, r.font, ringChanged), 28, ring, on);
        addRow (swatchRows, new SwatchRow (*this, tr ("Farbe"), &r.colour, false), 24, ring, on).onChange = ringChanged;
        addRow (sliderRows, new SliderRow (tr ("Größe"), r.size, 0.3, 3.0, 0.05, 2, times, ringChanged), 28, ring, on);
        addRow (sliderRows, new SliderRow (tr ("Geschwindigkeit"), r.speed, 0.0, 4.0, 0.05, 2, times, ringChanged), 28, ring, on);
        addRow (sliderRows, new SliderRow (tr ("Radius"), r.radius, 0.0, 1.0, 0.02, 2, {}, ringChanged), 28, ring, on);
        addRow (toggleRows, new ToggleRow (tr ("Richtung umkehren"), r.reverse, ringChanged), 28, ring, on);
    }
}

// Runs through the groups in the order listed and adds the number rows of a group before its
// colours. A property whose group is not among these seven names gets no row, so a new group in
// ThemeManager has to be added to the list as well.
void SettingsPanel::buildTokenRows()
{
    // Grouped by the untranslated names, so the grouping is the same in every language.
    for (auto* group : { "Basis", "Panels & Buttons", "Text & Akzente", "Decks & Hotcues", "Waveforms", "Mixer & Meter", "Library" })
    {
        // Held as a juce::String so that the comparisons below look at the characters; comparing
        // two char pointers would only compare addresses.
        const auto name = juce::String::fromUTF8 (group);
        addRow (groupHeaders, new GroupHeader (tr (group)), 30, themesPage);
        for (const auto& p : ThemeManager::getFloatProperties())
            if (juce::String::fromUTF8 (p.group) == name)
                addRow (floatRows, new FloatRow (*this, p), 28, themesPage);
        for (const auto& p : ThemeManager::getColourProperties())
            if (juce::String::fromUTF8 (p.group) == name)
                addRow (colourRows, new ColourRow (*this, p), 24, themesPage);
    }
}
