/*
 * Checks the catalogue of MIDI actions: its order and names, what is left out when a target is
 * missing, and what running an action does to the engine. A test passes an action id to
 * executePressed, executeReleased or executeValue, the registry runs the matching callback, and
 * the test reads the result from the deck, strip or mixer. Values and switches can be read back at
 * once, while play, hotcues and loops are read after rig.pump() has run the audio callback.
 * MidiRig supplies the targets, with a real engine where the test asks for one.
 */
#include "tests/midi/MidiTestRig.h"
#include "look/Localization.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Keeps the list's order, so a test can check positions as well as presence.
std::vector<juce::String> idsOf (const MidiActionRegistry& registry)
{
    std::vector<juce::String> ids;
    for (auto& a : registry.getActions())
        ids.push_back (a.id);
    return ids;
}

// Turns decibels into an amplitude factor, hence the division by 20: 6 dB gives about 1.995 and 0
// dB gives 1.
float dB (double decibels) { return (float) std::pow (10.0, decibels / 20.0); }
} // namespace

TEST (MidiActionRegistry, FullCatalogueHas130ActionsInTableOrder)
{
    MidiRig rig (MidiRig::withEngine);
    const auto ids = idsOf (rig.registry);
    ASSERT_EQ (ids.size(), 130u);

    // 32 entries for each deck, so four decks and the two global actions make 4 * 32 + 2 = 130.
    // The order counts: an action's index is (deck - 1) * 32 plus its position here.
    const char* const deckSuffixes[] = { "play", "cue", "sync", "keylock", "quantize", "slip", "master",
                                         "hotcue1", "hotcue2", "hotcue3", "hotcue4", "hotcue5", "hotcue6", "hotcue7", "hotcue8",
                                         "loop.in", "loop.out", "loop.toggle", "loop.halve", "loop.double", "loop.auto",
                                         "jump.back4", "jump.back1", "jump.fwd1", "jump.fwd4",
                                         "pitch", "volume", "trim", "eq.hi", "eq.mid", "eq.low", "filter" };
    size_t i = 0;
    for (int deck = 1; deck <= 4; ++deck)
        for (auto* suffix : deckSuffixes)
            EXPECT_EQ (ids[i++], "deck" + juce::String (deck) + "." + suffix);
    EXPECT_EQ (ids[127], "deck4.filter");
    EXPECT_EQ (ids[128], "global.crossfader");
    EXPECT_EQ (ids[129], "global.master");

    const auto& actions = rig.registry.getActions();
    EXPECT_EQ (actions[0].displayName, "Deck 1: Play/Pause");
    // 7 transport buttons, 8 hotcues and 6 loop actions come first, so index 21 is jump.back4. The
    // name uses the real minus sign U+2212, not a hyphen, and therefore has to be read as UTF-8.
    EXPECT_EQ (actions[21].displayName, juce::String::fromUTF8 ("Deck 1: Beatjump \u22124"));
    EXPECT_EQ (actions[32 + 7].displayName, "Deck 2: Hotcue 1");
    EXPECT_EQ (actions[128].displayName, "Global: Crossfader");
    for (auto& a : actions)
    {
        // An action is either a control with onValue or a button with onPress, never both and
        // never neither.
        EXPECT_EQ (a.continuous, (bool) a.onValue) << a.id;
        EXPECT_EQ (a.continuous, ! a.onPress) << a.id;
    }
    // Cue also acts when the button is let go, while play acts on the press alone.
    EXPECT_TRUE (rig.registry.find ("deck1.cue")->onRelease);
    EXPECT_FALSE (rig.registry.find ("deck1.play")->onRelease);
}

TEST (MidiActionRegistry, MissingTargetsLeaveTheirActionsOut)
{
    MidiRig rig;
    // The expected counts follow from what each target carries. Without makeSyncMaster every deck
    // loses one action, 4 * 31 + 2 = 126; a missing deck or strip takes all 32 actions of that
    // deck, 3 * 32 + 2 = 98; a missing global target costs one, 129.
    struct Case { const char* name; std::function<void (MidiActionTargets&)> change; size_t expected; const char* absent; };
    const Case cases[] = {
        { "no sync master", [] (MidiActionTargets& t) { t.makeSyncMaster = nullptr; }, 4 * 31 + 2, "deck1.master" },
        { "no strip 3", [] (MidiActionTargets& t) { t.strips[2] = nullptr; }, 3 * 32 + 2, "deck3.play" },
        { "no deck 1", [] (MidiActionTargets& t) { t.decks[0] = nullptr; }, 3 * 32 + 2, "deck1.filter" },
        { "no crossfader", [] (MidiActionTargets& t) { t.crossfader = nullptr; }, 4 * 32 + 1, "global.crossfader" },
        { "no master", [] (MidiActionTargets& t) { t.masterGain = nullptr; }, 4 * 32 + 1, "global.master" },
    };
    for (auto& c : cases)
    {
        // Fresh targets for each case, so that one removal does not carry over into the next.
        auto targets = rig.ownTargets();
        c.change (targets);
        MidiActionRegistry registry (targets);
        EXPECT_EQ (registry.getActions().size(), c.expected) << c.name;
        EXPECT_EQ (registry.find (c.absent), nullptr) << c.name;
    }
}

TEST (MidiActionRegistry, DuplicateIdLengthensTheListAndFindReachesTheNewest)
{
    MidiRig rig;
    int pressedNewest = 0;
    // The older deck1.play stays in the list, which is why the count rises to 131, but lookups by
    // id no longer reach it. The two empty braces leave the newest entry without release and value
    // callbacks, which the calls further down rely on.
    rig.registry.add ({ "deck1.play", "Neu", false, [&] { ++pressedNewest; }, {}, {} });
    EXPECT_EQ (rig.registry.getActions().size(), 131u);
    EXPECT_EQ (rig.registry.find ("deck1.play")->displayName, "Neu");
    rig.registry.executePressed ("deck1.play");
    EXPECT_EQ (pressedNewest, 1);

    // Unknown ids and empty callbacks are ignored.
    rig.registry.executePressed ("deck9.play");
    rig.registry.executeReleased ("deck1.play");
    rig.registry.executeValue ("deck1.play", 0.5f);
    EXPECT_EQ (rig.registry.find ("nothing"), nullptr);
}

// Each law read from the real engine atomic the action writes.
TEST (MidiActionRegistry, ValueLawsWriteTheEngineAtomics)
{
    MidiRig rig (MidiRig::withEngine);
    auto& e = *rig.engine;
    auto& strip = e.getChannelStrip (1);
    auto& deck = e.getDeck (1);
    // A tolerance of 0.0 asks for the exact value; the others allow for float rounding.
    struct Case { const char* action; float value; std::function<double()> read; double expected; double tolerance; };
    const double tol = 1.0e-4;
    // The laws behind the numbers, for a value v from 0 to 1: EQ is 32v - 26 dB, so 0.8125 gives 0
    // dB or a gain of 1, yet 0 and 1/127 give full silence instead of about -26 dB. Trim runs from
    // -12 to 12 dB and master from -24 to 6 dB. Volume is v squared, filter is 2v - 1. Pitch at
    // 64/127 is 1 + 0.1 * (2 * 64/127 - 1) = 1.000787.
    const Case cases[] = {
        { "deck2.eq.hi", 0.0f, [&] { return strip.highGain.load(); }, 0.0, 0.0 },
        { "deck2.eq.hi", 1.0f / 127, [&] { return strip.highGain.load(); }, 0.0, 0.0 },
        { "deck2.eq.mid", 2.0f / 127, [&] { return strip.midGain.load(); }, dB (-25.496), tol },
        { "deck2.eq.low", 0.8125f, [&] { return strip.lowGain.load(); }, 1.0, tol },
        { "deck2.eq.low", 1.0f, [&] { return strip.lowGain.load(); }, dB (6.0), tol },
        { "deck2.eq.hi", 64.0f / 127, [&] { return strip.highGain.load(); }, dB (32.0 * 64 / 127 - 26), tol },
        { "global.master", 0.0f, [&] { return e.masterVolume.load(); }, dB (-24.0), tol },
        { "global.master", 1.0f, [&] { return e.masterVolume.load(); }, dB (6.0), tol },
        { "deck2.trim", 0.0f, [&] { return strip.trim.load(); }, dB (-12.0), tol },
        { "deck2.trim", 1.0f, [&] { return strip.trim.load(); }, dB (12.0), tol },
        { "deck2.trim", 0.5f, [&] { return strip.trim.load(); }, 1.0, tol },
        { "deck2.volume", 0.5f, [&] { return strip.fader.load(); }, 0.25, 1.0e-6 },
        { "deck2.filter", 0.0f, [&] { return strip.filterKnob.load(); }, -1.0, 1.0e-6 },
        { "deck2.filter", 64.0f / 127, [&] { return strip.filterKnob.load(); }, 2.0 * 64 / 127 - 1, 1.0e-6 },
        { "deck2.filter", 1.0f, [&] { return strip.filterKnob.load(); }, 1.0, 1.0e-6 },
        { "global.crossfader", 0.25f, [&] { return e.crossfader.load(); }, 0.25, 0.0 },
        { "deck2.pitch", 64.0f / 127, [&] { return deck.pitchRatio.load(); }, 1.000787, 1.0e-6 },
        { "deck2.pitch", 0.0f, [&] { return deck.pitchRatio.load(); }, 0.9, 1.0e-6 },
        // Out of range values arrive clamped.
        { "global.crossfader", 1.7f, [&] { return e.crossfader.load(); }, 1.0, 0.0 },
        { "global.crossfader", -0.2f, [&] { return e.crossfader.load(); }, 0.0, 0.0 },
    };
    for (auto& c : cases)
    {
        // All cases share one engine, so each value is read straight after it is written, before a
        // later case changes it.
        rig.registry.executeValue (c.action, c.value);
        EXPECT_NEAR (c.read(), c.expected, c.tolerance) << c.action << " at " << c.value;
    }
}

TEST (MidiActionRegistry, PitchReadsTheDecksRangeAtEveryMove)
{
    MidiRig rig (MidiRig::withEngine);
    auto& deck = rig.engine->getDeck (0);
    rig.registry.executeValue ("deck1.pitch", 1.0f);
    EXPECT_DOUBLE_EQ (deck.pitchRatio.load(), 1.10);
    // The ratio is 1 + (2v - 1) * range / 100, with the range read at the move: 50 at v = 1 gives
    // 1.50, and 8 at v = 0 gives 0.92. A range captured when the catalogue was built would still
    // give 1.10 here.
    deck.pitchRangePercent = 50.0;
    rig.registry.executeValue ("deck1.pitch", 1.0f);
    EXPECT_DOUBLE_EQ (deck.pitchRatio.load(), 1.50);
    deck.pitchRangePercent = 8.0;
    rig.registry.executeValue ("deck1.pitch", 0.0f);
    EXPECT_DOUBLE_EQ (deck.pitchRatio.load(), 0.92);
}

TEST (MidiActionRegistry, ButtonsDriveTheDeckThroughTheAudioCallback)
{
    MidiRig rig (MidiRig::withEngine);
    // The engine counts decks from 0 and the action ids from 1, so index 2 is deck3.
    auto& deck = rig.engine->getDeck (2);
    rig.loadTrack (2);
    ASSERT_EQ (deck.getState(), Deck::State::Loaded);

    rig.registry.executePressed ("deck3.play");
    // The press alone is not enough to read the new state; the audio callback has to run first.
    rig.pump();
    EXPECT_EQ (deck.getState(), Deck::State::Playing);

    // Lets the track play on for a while, so the hotcue is set away from the start.
    for (int i = 0; i < 20; ++i)
        rig.pump();
    rig.registry.executePressed ("deck3.hotcue2");
    rig.registry.executeReleased ("deck3.hotcue2");
    rig.pump();
    // Hotcue 2 has index 1. A negative time means that a hotcue is not set, as index 0 shows.
    EXPECT_GE (deck.getHotcueSeconds (1), 0.0); // set (on the grid, as quantize is on)
    EXPECT_LT (deck.getHotcueSeconds (0), 0.0);

    // Compared with the state before, so the test does not depend on sync being on or off by
    // default. No pump is needed, as the press changes the flag directly.
    const bool syncBefore = deck.syncEnabled.load();
    rig.registry.executePressed ("deck3.sync");
    EXPECT_NE (deck.syncEnabled.load(), syncBefore);
    rig.registry.executePressed ("deck3.sync");
    EXPECT_EQ (deck.syncEnabled.load(), syncBefore);

    rig.registry.executePressed ("deck3.master");
    EXPECT_EQ (rig.engine->masterDeckIndex.load(), 2);

    rig.registry.executePressed ("deck3.play");
    rig.pump();
    EXPECT_NE (deck.getState(), Deck::State::Playing);
}

TEST (MidiActionRegistry, AutoLoopUsesTheSelectedLength)
{
    struct Case { double selected; double expectedSeconds; };
    const Case cases[] = { { 4.0, 2.0 }, { 0.5, 0.25 } }; // 120 BPM: half a second per beat
    for (auto& c : cases)
    {
        MidiRig rig (MidiRig::withEngine);
        auto& deck = rig.engine->getDeck (0);
        rig.loadTrack (0);
        // The 4-beat case leaves the length alone and checks that it is the default; only the
        // other case sets it.
        if (c.selected != 4.0)
            deck.autoLoopBeats = c.selected;
        else
            EXPECT_EQ (deck.autoLoopBeats.load(), 4.0); // the default

        rig.registry.executePressed ("deck1.loop.auto");
        rig.pump();
        ASSERT_TRUE (deck.loopActive.load()) << c.selected;
        EXPECT_NEAR (deck.loopOutSeconds.load() - deck.loopInSeconds.load(), c.expectedSeconds, 1.0e-6) << c.selected;
    }
}

// The learn table names actions in the language current when it draws, not the one the
// catalogue was built in: a catalogue built in German reads English after a change to English.
TEST (MidiActionRegistry, NamesFollowTheLanguageChosenAfterTheCatalogueWasBuilt)
{
    // The language is one setting shared by the whole process, so it is set before the rig builds
    // its catalogue.
    auto& loc = i18n::Localization::get();
    loc.setLanguage (i18n::Lang::de);
    MidiRig rig;
    const struct
    {
        const char* id;
        const char* german;
        const char* english;
    } cases[] = {
        { "deck1.sync", "Deck 1: Sync an/aus", "Deck 1: Sync on/off" },
        { "deck2.loop.halve", "Deck 2: Loop halbieren", "Deck 2: Halve loop" },
        { "deck3.hotcue5", "Deck 3: Hotcue 5", "Deck 3: Hotcue 5" },
        { "global.master", "Global: Master-Gain", "Global: master gain" },
    };
    // English comes first to test the change away from the language of building. German comes
    // last, so the shared setting is left on German.
    for (const auto lang : { i18n::Lang::en, i18n::Lang::de })
    {
        loc.setLanguage (lang);
        for (const auto& c : cases)
        {
            const auto* action = rig.registry.find (c.id);
            ASSERT_NE (action, nullptr) << c.id;
            EXPECT_EQ (rig.registry.nameOf (*action), juce::String::fromUTF8 (lang == i18n::Lang::de ? c.german : c.english));
        }
    }
}
