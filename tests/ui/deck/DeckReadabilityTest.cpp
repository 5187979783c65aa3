// Every text and icon a deck shows reads at 3:1 or more on the pixels it is painted on, in
// every preset, style and display of the deck, with a track loaded and without one; and so do
// the beat-match strip's badges and phase offsets. Screenshots of what fails:
// build/screens/contrast-deck-*.png and contrast-strip-*.png.
#include "look/DeckDisplayOptions.h"
#include "look/GeneralOptions.h"
#include "look/ThemeManager.h"
#include "look/Tokens.h"
#include "tests/look/StoreDefaults.h"
#include "tests/support/TextContrast.h"
#include "tests/ui/deck/DeckPanelRig.h"
#include "ui/deck/ParallelWaveformStrip.h"

using namespace paneltest;
using namespace viewtest;

namespace
{
struct DeckReadability : PanelRig
{
    juce::StringArray failures;

    void SetUp() override
    {
        PanelRig::SetUp();
        if (HasFatalFailure())
            return;
        WaveformView::sharedWindowSeconds = 16.0;
        WaveformView::sharedFullTrack = false;
        phasealign::enabled = true;
        phasealign::refMode = 0;
    }

    void TearDown() override
    {
        resetStoresAndTokens();
        jogfx::displayType = 0;
        PanelRig::TearDown();
    }

    /** Decks 1 and 2 loaded with waveforms and keys, both playing, deck 2 a quarter of a beat
        behind deck 1, the master; deck 4 loaded and waiting to be played (its play button
        pulses). */
    void loadDecks()
    {
        for (int d : { 0, 1, 3 })
        {
            const auto file = rig.writeClickTrack ("Nightdrive - Neon Avenue " + juce::String (d) + ".wav", 30.0, 124.0);
            ASSERT_TRUE (rig.load (d, file, loadInfo (124.0, makeWaveform (30.0, 124.0), d == 0 ? "8A" : "11B")));
            rig.deck (d).quantizeEnabled = false;
        }
        rig.engine.setMasterDeck (0);
        rig.togglePlay (0);
        rig.togglePlay (1);
        rig.pumpSeconds (6.0);
        rig.deck (1).seekToProportion ((rig.deck (1).positionSeconds.load() - 0.25 * 60.0 / 124.0) / rig.deck (1).lengthSeconds.load());
        rig.pumpBlocks (2);
    }

    /** The runs below 3:1 fail the test, named by `where`; the first few are written as marked
        screenshots. Returns how many runs were checked. */
    size_t check (juce::Component& c, const std::vector<textcontrast::Run>& runs, const juce::String& where, const juce::String& shot)
    {
        if (const auto bad = textcontrast::unreadable (runs); bad.isNotEmpty())
        {
            ADD_FAILURE() << where << ":\n" << bad;
            if (failures.size() < 6)
                writeScreen (textcontrast::marked (c, tokens::backgroundPrimary, runs), shot + "-" + juce::String (failures.size()));
            failures.add (where);
        }
        return runs.size();
    }
};

struct Display
{
    int type, mode;
    const char* name;
};

// The deck's displays: its round jog and its LCD in the DECK view with both waveforms; the
// pads and the stems, which take the jog's place in their views.
const Display displays[] { { 0, 0, "jog" }, { 1, 0, "LCD" }, { 0, 1, "pads" }, { 0, 2, "stems" } };
} // namespace

TEST_F (DeckReadability, EveryTextAndIconOfEveryDisplayReadsLoadedAndEmptyInEveryPresetAndStyle)
{
    loadDecks();
    ASSERT_FALSE (HasFatalFailure());
    int checkedIcons = 0;
    ContactSheet lightSheet (3, juce::Colours::white);
    for (int preset = 0; preset < ThemeManager::numThemes; ++preset)
        for (int style = 0; style < 6; ++style)
        {
            ThemeManager::applyTheme (preset);
            tokens::renderStyle = style;
            look.refreshColours();
            const auto name = juce::String (ThemeManager::themes[preset].name) + ", style " + juce::String (style);
            for (const auto& display : displays)
            {
                jogfx::displayType = display.type;
                for (const int deck : { 0, 3, 2 }) // playing, loaded, empty
                {
                    auto& p = panel (deck, 1000, 400);
                    p.setDeckMode (display.mode, false);
                    settleViews (p);
                    const auto runs = textcontrast::textOf (p, tokens::backgroundPrimary, true);
                    if (name == "Minimal Light, style 5")
                        lightSheet.add (paint (p, tokens::backgroundPrimary), juce::String (display.name) + (deck == 0 ? ", playing" : deck == 3 ? ", loaded" : ", empty"));
                    const auto where = name + ", " + display.name + (deck == 0 ? ", playing" : deck == 3 ? ", loaded" : ", empty");
                    EXPECT_GT (check (p, runs, where, "contrast-deck"), 10u) << where;
                    for (const auto& run : runs)
                        checkedIcons += run.where.startsWith ("icon of ") ? 1 : 0;
                    panels.clear();
                }
            }

            // The strip's badges, SYNC and MASTER and the phase offsets of both decks over
            // their waveforms.
            ParallelWaveformStrip strip (rig.engine, thumbnails);
            strip.stopTimer();
            strip.setVisibleDecks (2);
            strip.setSize (1084, 232);
            for (int i = 0; i < 4; ++i)
                strip.rowView (i).stopTimer();
            for (int i = 0; i < 2; ++i)
                strip.rowView (i).refresh();
            strip.timerCallback();
            const auto runs = textcontrast::textOf (strip, tokens::backgroundPrimary, true);
            int offsets = 0;
            for (const auto& run : runs)
                offsets += run.area.getX() > 84 && run.area.getY() > 16 ? 1 : 0;
            EXPECT_GE (offsets, 2) << name << ": the phase offsets of both rows";
            check (strip, runs, name + ", beat-match strip", "contrast-strip");
            if (name == "Minimal Light, style 5")
                lightSheet.add (paint (strip, tokens::backgroundPrimary), "beat-match strip");
        }
    EXPECT_TRUE (lightSheet.write ("deck-displays-minimal-light").existsAsFile());
    // The play, gear and eject icons of both loaded decks, in every look and display.
    EXPECT_GE (checkedIcons, ThemeManager::numThemes * 6 * 4 * 2 * 3);
    if (! failures.isEmpty())
        ADD_FAILURE() << failures.size() << " looks with unreadable texts or icons:\n" << failures.joinIntoString ("\n");
}
