/*
 * Checks sets of display options kept under a key prefix: their defaults, loading from the user
 * settings, and saving back. Apart from the first test, which builds its own profile, the tests
 * work on the global profiles in waveprofile, so the fixture resets the stores around each test.
 * Options are read through load(), and a profile also counts its loads in gen.
 */
#include "look/WaveProfile.h"
#include "tests/look/StoreDefaults.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
class WaveProfiles : public ::testing::Test
{
protected:
    void SetUp () override { resetStoresAndTokens (); }
    void TearDown () override { resetStoresAndTokens (); }

    // Built before SetUp and destroyed after TearDown, so both resets run while the temporary home
    // exists.
    TempHome home;
};
} // namespace

TEST_F (WaveProfiles, NewProfileHasTheDocumentedDefaults)
{
    waveprofile::Profile p ("wpTest.", true, false);
    EXPECT_EQ (p.prefix, "wpTest.");
    EXPECT_TRUE (p.gridOptions);
    EXPECT_FALSE (p.shapeOptions);
    const double thickness[] = {3, 2, 1, 3};
    for (size_t k = 0; k < 4; ++k)
        EXPECT_DOUBLE_EQ (p.lineThickness[k].load (), thickness[k]);
    EXPECT_EQ (p.lineColour[0].load (), 0xebe9edf3u);
    EXPECT_EQ (p.lineColour[3].load (), 0xffffd24bu);

    for (auto* on :
         {&p.showBars, &p.showBeats, &p.showArrows, &p.showBarNumbers, &p.gridInFront, &p.playheadCentered, &p.autoFollow})
        EXPECT_TRUE (on->load ());
    for (auto* off : {&p.centerLine, &p.showHalfbeat, &p.showPhrase, &p.showKicks, &p.showBeatNumbers, &p.gridOnlyOnZoom})
        EXPECT_FALSE (off->load ());
    EXPECT_EQ (p.gen.load (), 0);
    EXPECT_FALSE (p.onChanged);
}

TEST_F (WaveProfiles, LoadingAppliesNoLimitsAndTouchesOnlyItsOwnPrefix)
{
    auto settings = openUserSettings ();
    settings->setValue ("wpDeck.heightScale", 7.0);
    settings->setValue ("wpDeck.shape", 3);
    // The number at the end of the key is the zero-based index: lineThickness2 fills
    // lineThickness[2].
    settings->setValue ("wpDeck.lineThickness2", 9.5);

    // The profile is global, so the test compares gen with its value before the load instead of a
    // fixed number.
    const int overviewGen = waveprofile::deckOverview.gen;
    waveprofile::deck.loadFrom (settings.get ());
    waveprofile::deckOverview.loadFrom (settings.get ());

    EXPECT_DOUBLE_EQ (waveprofile::deck.heightScale.load (), 7.0);
    EXPECT_EQ (waveprofile::deck.shape.load (), 3);
    EXPECT_DOUBLE_EQ (waveprofile::deck.lineThickness[2].load (), 9.5);
    EXPECT_EQ (waveprofile::deckOverview.shape.load (), 0);
    EXPECT_DOUBLE_EQ (waveprofile::deckOverview.heightScale.load (), 1.0);
    EXPECT_EQ (waveprofile::deckOverview.gen.load (), overviewGen + 1); // counted even without keys
}

TEST_F (WaveProfiles, MiniProfileKeepsItsColourStyleUnlessTheFileStoresOne)
{
    waveprofile::mini.colourStyle = 2;
    auto settings = openUserSettings ();
    waveprofile::mini.loadFrom (settings.get ());
    EXPECT_EQ (waveprofile::mini.colourStyle.load (), 2);

    // A bare 0 would count as a null pointer and choose the setValue overload for XML elements;
    // the var stores the number zero.
    settings->setValue ("wpMini.colourStyle", juce::var (0));
    waveprofile::mini.loadFrom (settings.get ());
    EXPECT_EQ (waveprofile::mini.colourStyle.load (), 0);
}

TEST_F (WaveProfiles, SaveThenLoadRoundTripsEveryOption)
{
    auto& p = waveprofile::beatmatch;
    p.colourStyle = 5;
    p.highColour = 0x7f102030;
    p.smoothing = 33.25;
    p.showKicks = true;
    p.lineOpacity[1] = 0.4;

    auto settings = openUserSettings ();
    p.saveTo (settings.get ());
    EXPECT_EQ (settings->getIntValue ("wpBeat.highColour"), (int) 0x7f102030);
    // Index 3 was never changed here, so its key shows that saving writes default values too.
    EXPECT_TRUE (settings->containsKey ("wpBeat.lineOpacity3"));

    // Without this reset the checks below could pass on values still held in the global profile.
    resetStoresAndTokens ();
    p.loadFrom (settings.get ());
    EXPECT_EQ (p.colourStyle.load (), 5);
    EXPECT_EQ (p.highColour.load (), 0x7f102030u);
    EXPECT_DOUBLE_EQ (p.smoothing.load (), 33.25);
    EXPECT_TRUE (p.showKicks.load ());
    EXPECT_DOUBLE_EQ (p.lineOpacity[1].load (), 0.4);
}
