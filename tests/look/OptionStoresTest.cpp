/*
 * Checks how the option stores move their global values to and from a settings file. Tests write
 * the globals directly, call a store's own loadFrom or saveTo, or loadAll and saveAll for all
 * stores, and then read the globals back. Covered are limits, missing keys, null files, change
 * counters, the round trip over the disk, the place of the lock file and the factory defaults. As
 * the values belong to the whole process, the fixture resets them around every test and keeps the
 * settings under a temporary home.
 */
#include "look/DeckDisplayOptions.h"
#include "look/GeneralOptions.h"
#include "look/MixerOptions.h"
#include "look/OptionStores.h"
#include "look/SettingsFile.h"
#include "look/WaveProfile.h"
#include "tests/look/StoreDefaults.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
class OptionStores : public ::testing::Test
{
protected:
    // Reset before and after, so neither values left by other tests nor those set here leak
    // across.
    void SetUp () override { resetStoresAndTokens (); }
    void TearDown () override { resetStoresAndTokens (); }

    // Built before SetUp runs and destroyed after TearDown, so it covers the whole test. The files
    // of openUserSettings land below it.
    TempHome home;
};

// One row of the table: a value put under a key, and what the option must hold after loading.
struct ClampCase
{
    const char* key;
    juce::var stored;
    // Widens every option to double, so that whole numbers, colours and fractions fit one table. A
    // 32-bit colour is exact in a double.
    std::function<double ()> read;
    double expected;
};
} // namespace

TEST_F (OptionStores, LoadingLimitsEveryValueToItsRange)
{
    // Some rows must pass through unchanged, such as 128.5 for automixPlanBpmMax and -1 for
    // meterChannelMode. Text like "nan" has no place in a range and gives the default, 1.2 for the
    // stop time. The long numbers are chosen to show wrapping: 4294967297 is 2^32 + 1 and would
    // become a valid 1 in 32 bits, but 2 is expected. 4278190335 is 0xff0000ff, which exceeds a
    // signed int and still has to load as a colour.
    const std::vector<ClampCase> cases{
        {"deckWarnSeconds", 2.0, [] { return deckwarn::warnSeconds.load (); }, 5.0},
        {"deckWarnSeconds", 500.0, [] { return deckwarn::warnSeconds.load (); }, 120.0},
        {"automixPlanBpmMin", -5.0, [] { return automixopts::planBpmMin.load (); }, 0.0},
        {"automixPlanBpmMax", 128.5, [] { return automixopts::planBpmMax.load (); }, 128.5},
        {"automixPlanDramaturgy", -7, [] { return (double) automixopts::planDramaturgy.load (); }, -1.0},
        {"automixPlanDramaturgy", 9, [] { return (double) automixopts::planDramaturgy.load (); }, 4.0},
        {"transportStartTime", 0.01, [] { return transportopts::startTimeSec.load (); }, 0.05},
        {"transportStartTime", 9.0, [] { return transportopts::startTimeSec.load (); }, 5.0},
        {"transportStopTime", 9.0, [] { return transportopts::stopTimeSec.load (); }, 8.0},
        {"macRenderer", 7, [] { return (double) perfopts::macRenderer.load (); }, 1.0},
        {"waveBrakeStrength", 11, [] { return (double) waveopts::brakeStrengthIdx.load (); }, 3.0},
        {"jogFxGradientCount", 0, [] { return (double) jogfx::gradientCount.load (); }, 1.0},
        {"jogFxGradientCount", 9, [] { return (double) jogfx::gradientCount.load (); }, 4.0},
        {"jogFxEffect", 12, [] { return (double) jogfx::effect.load (); }, 8.0},
        {"jogFxSpeed", 0.1, [] { return jogfx::speed.load (); }, 0.25},
        {"ringTextDeck2.size", 0.1, [] { return ringtext::decks[2].size.load (); }, 0.3},
        {"ringTextDeck0.speed", -1.0, [] { return ringtext::decks[0].speed.load (); }, 0.0},
        {"ringTextDeck3.radius", 1.5, [] { return ringtext::decks[3].radius.load (); }, 1.0},
        {"ddLcdKeySize", 0.2, [] { return deckdispopts::lcdKey.size.load (); }, 0.5},
        {"ddJogBpmSize", 3.0, [] { return deckdispopts::jogBpm.size.load (); }, 2.0},
        {"ddPulseMode", 5, [] { return (double) deckdispopts::pulseMode.load (); }, 2.0},
        {"ddPulseStrength", -1.0, [] { return deckdispopts::pulseStrength.load (); }, 0.0},
        {"meterGridForm", 7, [] { return (double) meteropts::gridForm.load (); }, 7.0},
        {"meterChannelMode", -1, [] { return (double) meteropts::chMode.load (); }, -1.0},
        {"fkSize3", 0.2, [] { return faderknobopts::defs[3].size.load (); }, 0.5},
        {"fkSize0", 3.0, [] { return faderknobopts::defs[0].size.load (); }, 1.5},
        {"padSize", 2.0, [] { return padstemsopts::padSize.load (); }, 1.2},
        {"stemIconSize", 0.1, [] { return padstemsopts::stemIconSize.load (); }, 0.5},
        {"transportStopTime", "nan", [] { return transportopts::stopTimeSec.load (); }, 1.2},
        {"wpBeat.heightScale", "nan", [] { return waveprofile::beatmatch.heightScale.load (); }, 1.0},
        {"wpMini.saturation", "inf", [] { return waveprofile::mini.saturation.load (); }, 1.0},
        // What is no clean number of the type gives the default, never a wrapped value.
        {"waveBrakeStrength", "4294967297", [] { return (double) waveopts::brakeStrengthIdx.load (); }, 2.0},
        {"macRenderer", "18446744073709551617", [] { return (double) perfopts::macRenderer.load (); }, 0.0},
        {"deckWarnSeconds", "45s", [] { return deckwarn::warnSeconds.load (); }, 30.0},
        {"jogFxSolidColour", "99999999999999999999", [] { return (double) jogfx::solidColour.load (); }, (double) 0xff30c0ffu},
        {"jogFxSolidColour", "4278190335", [] { return (double) jogfx::solidColour.load (); }, (double) 0xff0000ffu},
    };

    for (const auto& c : cases)
    {
        // Several rows share an option, so each starts from the defaults and not from the result
        // of the row before.
        resetStoresAndTokens ();
        auto settings = openUserSettings ();
        // A property set keeps its values as text, so numbers also reach the loader as strings
        // that it has to parse.
        settings->setValue (c.key, c.stored);
        optionstores::loadAll (settings.get ());
        EXPECT_DOUBLE_EQ (c.read (), c.expected) << c.key << " = " << c.stored.toString ();
    }
}

TEST_F (OptionStores, MissingKeysGiveTheDefaultOrKeepTheCurrentValueAsEachStoreSays)
{
    // Nothing has been stored under the temporary home, so the load below finds none of the keys.
    auto settings = openUserSettings ();
    // Each value differs from its default, otherwise keeping it and resetting it would look the
    // same. The stop time of 3.0 must fall back to 1.2, while the blend mode must stay 2.
    automixopts::blendMode = 2;            // missing keeps current
    transportopts::stopTimeSec = 3.0;      // missing gives the default
    jogfx::gradientColour[2] = 0xff123456; // missing keeps current
    jogfx::solidColour = 0xff000001;       // missing gives the default
    meteropts::colourHigh = 0xff010203;    // missing keeps current
    deckwarn::warnSeconds = 60.0;          // missing gives the default

    optionstores::loadAll (settings.get ());

    EXPECT_EQ (automixopts::blendMode.load (), 2);
    EXPECT_DOUBLE_EQ (transportopts::stopTimeSec.load (), 1.2);
    EXPECT_EQ (jogfx::gradientColour[2].load (), 0xff123456u);
    EXPECT_EQ (jogfx::solidColour.load (), 0xff30c0ffu);
    EXPECT_EQ (meteropts::colourHigh.load (), 0xff010203u);
    EXPECT_DOUBLE_EQ (deckwarn::warnSeconds.load (), 30.0);
    // These display elements were not touched above, so loading without keys must leave them at
    // full size, visible and with colour 0.
    for (auto* e : {&deckdispopts::lcdBpm, &deckdispopts::lcdRemain, &deckdispopts::lcdColHead})
    {
        EXPECT_DOUBLE_EQ (e->size.load (), 1.0);
        EXPECT_EQ (e->colour.load (), 0u);
        EXPECT_TRUE (e->visible.load ());
    }
}

TEST_F (OptionStores, NullFileChangesNothingAndLoadingCountsOnlyStoresWithCounters)
{
    automixopts::blendMode = 1;
    // The counters are compared with their values at this point, so the test does not depend on
    // how many loads ran before.
    const int automixGen = automixopts::gen, jogGen = jogfx::gen, padGen = padstemsopts::gen;
    // A null file must be accepted by single stores and by loadAll alike, without changing a value
    // or raising a counter.
    automixopts::loadFrom (nullptr);
    automixopts::saveTo (nullptr);
    perfopts::loadFrom (nullptr);
    optionstores::loadAll (nullptr);
    EXPECT_EQ (automixopts::blendMode.load (), 1);
    EXPECT_EQ (automixopts::gen.load (), automixGen);

    auto settings = openUserSettings ();
    automixopts::loadFrom (settings.get ());
    jogfx::loadFrom (settings.get ());
    padstemsopts::loadFrom (settings.get ());
    // These two loads only have to run through; no counter is read for them.
    perfopts::loadFrom (settings.get ());
    transportopts::loadFrom (settings.get ());
    EXPECT_EQ (automixopts::gen.load (), automixGen + 1);
    // The start value was taken before loadAll (nullptr), so a rise of exactly one also shows that
    // the null load was not counted here.
    EXPECT_EQ (jogfx::gen.load (), jogGen + 1);
    EXPECT_EQ (padstemsopts::gen.load (), padGen + 1);
}

TEST_F (OptionStores, SavedValuesComeBackFromTheSettingsFileOnDisk)
{
    // Values from many stores and of each kind, fractions, whole numbers, colours, text and
    // switches, each to be found again after the reset below.
    automixopts::planBpmMin = 121.5;
    perfopts::vfxFpsIdx = 1;
    jogfx::gradientColour[3] = 0x80a0b0c0; // above the signed range: stored as a negative int
    ringtext::decks[1].text = "Hallo Welt";
    ringtext::decks[1].font = "DejaVu Sans";
    deckdispopts::jogTotal.visible = false;
    meteropts::chColour = 0xfffefdfc;
    faderknobopts::defs[2].colour = 0xff112233;
    padstemsopts::stemColour[3] = 0xff445566;
    recordopts::targetDir = "/tmp/aufnahmen";
    waveprofile::deck.heightScale = 2.5;

    {
        // The block ends the life of this settings object, so the one opened later has to read the
        // file from disk.
        auto settings = openUserSettings ();
        optionstores::saveAll (settings.get ());
        ASSERT_TRUE (settingsfile::saveIfNeeded (*settings));
    }
    EXPECT_TRUE (home.get ().getChildFile ("KavroPro/Kavro Pro.settings").existsAsFile ());

    // Clears the globals, so the values expected below can only come from the file.
    resetStoresAndTokens ();
    auto settings = openUserSettings ();
    // Pins the stored form: 0x80a0b0c0 is kept as -2136952640, and loading has to turn it back
    // into the same 32 bits.
    EXPECT_EQ (settings->getIntValue ("jogFxGradientColour3"), (int) 0x80a0b0c0);
    optionstores::loadAll (settings.get ());

    EXPECT_DOUBLE_EQ (automixopts::planBpmMin.load (), 121.5);
    EXPECT_EQ (perfopts::vfxFpsIdx.load (), 1);
    EXPECT_EQ (jogfx::gradientColour[3].load (), 0x80a0b0c0u);
    EXPECT_EQ (ringtext::decks[1].text, "Hallo Welt");
    EXPECT_EQ (ringtext::decks[1].font, "DejaVu Sans");
    EXPECT_FALSE (deckdispopts::jogTotal.visible.load ());
    EXPECT_EQ (meteropts::chColour.load (), 0xfffefdfcu);
    EXPECT_EQ (faderknobopts::defs[2].colour.load (), 0xff112233u);
    EXPECT_EQ (padstemsopts::stemColour[3].load (), 0xff445566u);
    EXPECT_EQ (recordopts::targetDir, "/tmp/aufnahmen");
    EXPECT_DOUBLE_EQ (waveprofile::deck.heightScale.load (), 2.5);
}

// The settings file is written under a lock whose file lies beside it: a lock file in the
// shared temporary folder stayed behind for every settings folder ever used.
TEST_F (OptionStores, TheSettingsLockLiesBesideTheSettingsFile)
{
    const auto settingsFile = home.get ().getChildFile ("KavroPro/Kavro Pro.settings");
    {
        auto settings = openUserSettings ();
        // Any changed key will do; without a change there would be nothing for saveIfNeeded to
        // write.
        settings->setValue ("deckView", 4);
        ASSERT_TRUE (settingsfile::saveIfNeeded (*settings));
    }
    EXPECT_TRUE (settingsFile.getSiblingFile (".settings.lock").existsAsFile ());
    // Builds the name such a lock would have in a shared folder, from a hash of the full settings
    // path, to prove that none appears there.
    const auto sharedName = "KavroPro-settings-" + juce::String::toHexString (settingsFile.getFullPathName ().hashCode64 ());
    for (const char* shared : { "/var/tmp", "/tmp" })
        EXPECT_FALSE (juce::File (shared).getChildFile (sharedName).exists ()) << shared;
}

TEST_F (OptionStores, SaveThenLoadLeavesEveryOptionUnchanged)
{
    // A few values away from their defaults, so the comparison is not made on defaults alone.
    automixopts::loopAssist = false;
    jogfx::speed = 2.75;
    deckdispopts::pulseStrength = 0.3;
    padstemsopts::padSize = 0.7;

    auto first = openUserSettings ();
    optionstores::saveAll (first.get ());
    // Loads back what was just saved, so any change made by writing and parsing ends up in the
    // globals and shows in the second save.
    optionstores::loadAll (first.get ());

    // Has no file behind it and only collects the keys and values of the second save.
    auto second = std::make_unique<juce::PropertiesFile> (juce::File (), juce::PropertiesFile::Options ());
    optionstores::saveAll (second.get ());
    // The loop below visits only the keys of the first save; the count catches extra keys in the
    // second.
    EXPECT_EQ (first->getAllProperties ().getAllKeys ().size (), second->getAllProperties ().getAllKeys ().size ());
    for (const auto& key : first->getAllProperties ().getAllKeys ())
        EXPECT_EQ (first->getValue (key), second->getValue (key)) << key;
}

TEST_F (OptionStores, FactoryDefaultsResetOneCategoryAndAreNeverWrittenToDisk)
{
    const auto defaults = optionstores::createFactoryDefaults ();
    // A PropertiesFile saves itself on destruction when it has unsaved changes, so this flag must
    // be clear although the object is full of values.
    EXPECT_FALSE (defaults->needsToBeSaved ());
    EXPECT_DOUBLE_EQ (defaults->getDoubleValue ("deckWarnSeconds"), 30.0);
    // Colours are stored as signed ints here as well, hence the cast.
    EXPECT_EQ (defaults->getIntValue ("padColour0"), (int) 0xff2f7bff);
    EXPECT_TRUE (defaults->containsKey ("wpMini.colourStyle"));
    // The defaults hold the options of the stores, not every key a settings file may have.
    EXPECT_FALSE (defaults->containsKey ("themeIndex"));

    jogfx::effect = 5;
    jogfx::speed = 2.0;
    padstemsopts::padSize = 0.6;
    // Resetting one category means loading just that store from the defaults. Effect and speed
    // return to 0 and 1.0, while the pad size keeps the 0.6 set above.
    jogfx::loadFrom (defaults.get ()); // the jog category only
    EXPECT_EQ (jogfx::effect.load (), 0);
    EXPECT_DOUBLE_EQ (jogfx::speed.load (), 1.0);
    EXPECT_DOUBLE_EQ (padstemsopts::padSize.load (), 0.6);

    const auto file = defaults->getFile ();
    EXPECT_FALSE (file.existsAsFile ());
}
