#include "look/Localization.h"
#include "look/MixerOptions.h"
#include "look/ThemeManager.h"
#include "look/Tokens.h"
#include "look/ZelLookAndFeel.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace
{
// Every language's table as large as the English one: the override folder gets the English
// table under each code, so loading parses what 23 full tables hold.
struct FullTables
{
    FullTables ()
    {
        // The override files go to a temporary home, never the user's: the framework finds
        // the configuration folder through HOME, not XDG_CONFIG_HOME.
        if (const char* home = getenv ("HOME"))
            oldHome = home;
        setenv ("HOME", config.getFullPathName ().toRawUTF8 (), 1);
        auto folder = i18n::Localization::getOverrideFolder ();
        folder.createDirectory ();
        const auto& english = i18n::Localization::get ().table (i18n::Lang::en);
        juce::DynamicObject::Ptr table = new juce::DynamicObject ();
        for (const auto& [german, text] : english)
            table->setProperty (german, text);
        const auto json = juce::JSON::toString (juce::var (table.get ()));
        for (const auto& row : i18n::Localization::all ())
            if (row.id != i18n::Lang::de)
                folder.getChildFile (juce::String (row.code) + ".json").replaceWithText (json);
    }

    ~FullTables ()
    {
        config.deleteRecursively ();
        if (oldHome.empty ())
            unsetenv ("HOME");
        else
            setenv ("HOME", oldHome.c_str (), 1);
        i18n::Localization::get ().loadTables ();
    }

    juce::File config = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kavro-bench-look");
    std::string oldHome;
};

// What the first Localization::get () does on the message thread at start-up: every table
// parsed and entered. "table_KiB" counts the keys' and values' text and the map nodes.
void BM_LoadAllTables (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto& loc = i18n::Localization::get ();
    const FullTables full;
    for (auto _ : state)
        loc.loadTables ();

    size_t bytes = 0, entries = 0;
    for (const auto& row : i18n::Localization::all ())
        for (const auto& [german, text] : loc.table (row.id))
        {
            // A map node (links, colour, two string pointers) and each string's heap block.
            bytes += 48 + 2 * 16 + german.getNumBytesAsUTF8 () + text.getNumBytesAsUTF8 () + 2;
            ++entries;
        }
    state.counters["entries"] = (double) entries;
    state.counters["table_KiB"] = (double) bytes / 1024.0;
}
BENCHMARK (BM_LoadAllTables)->Unit (benchmark::kMillisecond);

void BM_Translate (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto& loc = i18n::Localization::get ();
    const FullTables full;
    loc.loadTables ();
    loc.setLanguage (i18n::Lang::en);
    const auto key = juce::String::fromUTF8 ("Waveform — Deck-Übersicht (oben)");
    for (auto _ : state)
        benchmark::DoNotOptimize (loc.translate (key));
    loc.setLanguage (i18n::Lang::de);
}
BENCHMARK (BM_Translate);

void BM_ApplyTheme (benchmark::State& state)
{
    for (auto _ : state)
        ThemeManager::applyTheme (7);
}
BENCHMARK (BM_ApplyTheme);

void BM_ThemeXmlRoundTrip (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto text = ThemeManager::toXml (ThemeManager::current (), "Bench")->toString ();
        auto xml = juce::parseXML (text);
        benchmark::DoNotOptimize (ThemeManager::fromXml (*xml));
    }
}
BENCHMARK (BM_ThemeXmlRoundTrip);

// One mixer strip's worth of widgets: a channel fader and three EQ knobs, per render style.
void BM_PaintFaderAndKnobs (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    tokens::renderStyle = (int) state.range (0);
    ZelLookAndFeel lf;
    juce::Image image (juce::Image::ARGB, 200, 300, true, juce::SoftwareImageType ());

    juce::Slider fader (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    fader.setRange (0.0, 1.0);
    fader.setValue (0.7, juce::dontSendNotification);
    fader.setBounds (0, 0, 60, 240);
    fader.getProperties ().set (faderknobopts::typeProperty, 0);
    fader.setLookAndFeel (&lf);

    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setRange (-1.0, 1.0);
    knob.setValue (0.4, juce::dontSendNotification);
    knob.setBounds (0, 0, 48, 48);
    knob.getProperties ().set (faderknobopts::typeProperty, 3);
    knob.setLookAndFeel (&lf);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        fader.paintEntireComponent (g, true);
        for (int i = 0; i < 3; ++i)
        {
            g.saveState ();
            g.setOrigin (70, i * 52);
            knob.paintEntireComponent (g, true);
            g.restoreState ();
        }
    }
    fader.setLookAndFeel (nullptr);
    knob.setLookAndFeel (nullptr);
    tokens::renderStyle = 0;
}
BENCHMARK (BM_PaintFaderAndKnobs)->DenseRange (0, 5)->Unit (benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN ();
