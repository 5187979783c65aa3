#include "look/Localization.h"
#include "look/MixerOptions.h"
#include "look/ThemeManager.h"
#include "look/Tokens.h"
#include "look/ZelLookAndFeel.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
// A table as large as a filled one (about 1 040 entries), so lookups cost what they will.
void fillEnglishTable ()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // The override file goes to a temporary configuration folder, never the user's.
    const auto config = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kavro-bench-look");
    setenv ("XDG_CONFIG_HOME", config.getFullPathName ().toRawUTF8 (), 1);
    auto folder = i18n::Localization::getOverrideFolder ();
    folder.createDirectory ();
    juce::DynamicObject::Ptr table = new juce::DynamicObject ();
    for (int i = 0; i < 1040; ++i)
        table->setProperty ("Deutscher Text Nummer " + juce::String (i), "English text " + juce::String (i));
    folder.getChildFile ("en.json").replaceWithText (juce::JSON::toString (juce::var (table.get ())));
    i18n::Localization::get ().loadTables ();
    config.deleteRecursively ();
}

void BM_Translate (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    fillEnglishTable ();
    auto& loc = i18n::Localization::get ();
    loc.setLanguage (i18n::Lang::en);
    const juce::String key ("Deutscher Text Nummer 517");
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
