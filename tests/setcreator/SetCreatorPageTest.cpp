/*
 * Checks the set creator page from its controls to the finished plan, without painting it. Tests
 * set sliders, boxes and id sets directly, then either read the parameters the page builds from
 * them or run a generation and inspect the pool, plan, caches and status text. The pool holds the
 * candidate tracks and the plan's slots index into it, so the two have to be read together.
 * Generation is asynchronous, and the rig's generate() returns after the library's answers have
 * been delivered.
 */
#include "tests/setcreator/SetCreatorRig.h"

#include "look/Tokens.h"

using setcreatortest::PageRig;

namespace
{
struct SetCreatorPage : PageRig
{
    // The base set-up opens the database that fillStandard() writes to, so it runs first.
    void SetUp() override
    {
        PageRig::SetUp();
        fillStandard();
    }

    /** Ids of the plan's tracks in play order. */
    static std::vector<long long> planIds (const SetCreatorPanel& page)
    {
        // A slot stores an index into the pool and no id of its own, so the result is meaningful
        // only while plan and pool come from the same generation.
        std::vector<long long> out;
        for (const auto& s : page.plan.slots)
            out.push_back (page.pool[(size_t) s.poolIndex].id);
        return out;
    }
};
} // namespace

TEST_F (SetCreatorPage, ControlsMapOntoPlannerParameters)
{
    auto page = makePage();
    struct Case
    {
        const char* name;
        std::function<void (SetCreatorPanel&)> set;
        std::function<void (const setplanner::Params&)> check;
    };
    // Each entry changes some controls and then checks the parameters built from them. Fields an
    // entry does not mention are not checked there; the first entry pins the defaults.
    const Case cases[] = {
        {"defaults", [] (SetCreatorPanel&) {},
         [] (const setplanner::Params& p) {
             EXPECT_EQ (p.bpmMin, 0.0);
             EXPECT_EQ (p.bpmMax, 0.0);
             EXPECT_EQ (p.preferredStartBpm, 0.0);
             EXPECT_EQ (p.preferredEndBpm, 0.0);
             EXPECT_EQ (p.minutes, 60.0);
             EXPECT_EQ (p.curve, 0);
             EXPECT_EQ (p.variant, 1);
             EXPECT_EQ (p.peaks, 2);
             EXPECT_EQ (p.minArtistDistance, 4);
             EXPECT_EQ (p.maxPerArtist, 3);
             EXPECT_TRUE (p.noArtistInARow);
             EXPECT_FALSE (p.allowKeyClashes || p.strictBpm);
             EXPECT_DOUBLE_EQ (p.relief, 0.15);
             EXPECT_DOUBLE_EQ (p.variety, 0.7);
             EXPECT_DOUBLE_EQ (p.creativity, 0.5);
             EXPECT_EQ (p.seed, 0);
         }},
        {"tempo window inside its ends", [] (SetCreatorPanel& s) { s.bpmWindowSlider.setMinAndMaxValues (61.0, 199.0); },
         [] (const setplanner::Params& p) {
             // Both limits are 0 in the default state; once the thumbs are moved to 61 and 199,
             // the values arrive as set.
             EXPECT_EQ (p.bpmMin, 61.0);
             EXPECT_EQ (p.bpmMax, 199.0);
         }},
        {"preferred 0 and 1", [] (SetCreatorPanel& s) { s.preferredBpmSlider.setMinAndMaxValues (0.0, 1.0); },
         [] (const setplanner::Params& p) {
             EXPECT_EQ (p.preferredStartBpm, 0.0);
             EXPECT_EQ (p.preferredEndBpm, 1.0);
         }},
        {"ints, strictness and rules",
         [] (SetCreatorPanel& s) {
             s.peaksSlider.setValue (3.0);
             s.artistGapSlider.setValue (0.0);
             s.maxPerArtistSlider.setValue (6.0);
             // The toggles change without notification, so no listener hears of it and the
             // parameters have to come from the state of the buttons when they are built.
             s.strictToggle.setToggleState (true, juce::dontSendNotification);
             s.keyClashToggle.setToggleState (true, juce::dontSendNotification);
             s.noArtistRepeatToggle.setToggleState (false, juce::dontSendNotification);
         },
         [] (const setplanner::Params& p) {
             EXPECT_EQ (p.peaks, 3);
             EXPECT_EQ (p.minArtistDistance, 0);
             EXPECT_EQ (p.maxPerArtist, 6);
             EXPECT_TRUE (p.strictBpm && p.allowKeyClashes);
             EXPECT_FALSE (p.noArtistInARow);
         }},
        {"curve and variant clamped",
         [] (SetCreatorPanel& s) {
             // The extra item makes id 9 selectable, beyond the curves the planner is given: it
             // has to come out as 4. Id 0 is JUCE's "nothing selected" and has to come out as
             // variant 0, not as a negative number.
             s.curveBox.addItem ("x", 9);
             s.curveBox.setSelectedId (9);
             s.variantBox.setSelectedId (0);
         },
         [] (const setplanner::Params& p) {
             EXPECT_EQ (p.curve, 4);
             EXPECT_EQ (p.variant, 0);
         }},
        {"chosen tracks ascending",
         [] (SetCreatorPanel& s) {
             // The ids are given out of order, 9, 3, 5, and have to reach the planner as 3, 5, 9.
             s.mustIds = {9, 3, 5};
             s.excludeIds = {7, 1};
         },
         [] (const setplanner::Params& p) {
             EXPECT_EQ (p.mustIncludeIds, (std::vector<std::int64_t> {3, 5, 9}));
             EXPECT_EQ (p.excludedIds, (std::vector<std::int64_t> {1, 7}));
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The cases share one page, so the reset keeps the settings of one from leaking into the
        // next.
        page->resetToDefaults();
        c.set (*page);
        c.check (page->buildParams());
    }
}

TEST_F (SetCreatorPage, ResetForgetsThePlanButKeepsCovers)
{
    auto page = makePage();
    generate (*page);
    ASSERT_FALSE (page->plan.slots.empty());
    // A chosen track and a length of 120 give the reset something to undo; the length has to
    // return to 60.
    page->mustIds = {ids[0]};
    page->durationSlider.setValue (120.0);
    // Taken before the reset, which empties both plan and pool and leaves nothing to look the id
    // up in.
    const auto firstId = planIds (*page).front();
    ASSERT_TRUE (page->coverCache.count (firstId) == 1);
    ASSERT_TRUE (page->waveformRequested.count (firstId) == 1 && page->contributorsRequested.count (firstId) == 1);

    page->resetToDefaults();
    EXPECT_TRUE (page->plan.slots.empty() && page->pool.empty());
    EXPECT_TRUE (page->mustIds.empty());
    EXPECT_EQ (page->durationSlider.getValue(), 60.0);
    EXPECT_TRUE (page->waveformCache.empty() && page->waveformRequested.empty());
    EXPECT_TRUE (page->contributorsCache.empty() && page->contributorsRequested.empty());
    // The cover stays while the record of requested stripes and contributors is emptied, so those
    // two can be asked for again after the reset.
    EXPECT_EQ (page->coverCache.count (firstId), 1u);
    EXPECT_FALSE (page->saveButton.isEnabled() || page->headerSaveButton.isEnabled());
    EXPECT_EQ (page->statusLabel.getText(), "Parameter wählen und \"Generieren\".");
    EXPECT_EQ (page->mustButton.getButtonText(), juce::String::fromUTF8 ("Pflicht-Tracks…"));
    EXPECT_EQ (page->getNumRows(), 0);
    EXPECT_FALSE (page->previewStrip.isVisible());
}

TEST_F (SetCreatorPage, GenerationPlansFromAnalysedTracksOnDisk)
{
    auto page = makePage();
    EXPECT_EQ (page->statusLabel.getText(), "Parameter wählen und \"Generieren\".");
    EXPECT_EQ (page->sourceBox.getNumItems(), 3);
    // In the library's order, collections with a folder, playlists with notes.
    const auto listed = direct.listPlaylists();
    // The rig made one playlist and one collection; with the entry for all tracks in front, the
    // box has three items, and listed entry i sits at item index i + 1.
    ASSERT_EQ (listed.size(), 2u);
    for (size_t i = 0; i < listed.size(); ++i)
        EXPECT_EQ (page->sourceBox.getItemText ((int) i + 1),
                   juce::String::fromUTF8 (listed[i].kind == 1 ? "\xf0\x9f\x93\x81 " : "\xe2\x99\xab ") + listed[i].name);
    // The collection is found by its label, so the check holds whichever of the two the library
    // lists first.
    EXPECT_EQ (page->sourceBox.getItemText (1).endsWith ("Sammlung Sommer") ? listed[0].id : listed[1].id, collectionId);

    generate (*page);
    // The library has 67 rows; the four without tempo and the three whose files are missing stay
    // out of the pool.
    ASSERT_EQ (page->pool.size(), 60u);
    // Strictly ascending is possible because the number in each standard title differs, so no two
    // titles compare equal.
    for (size_t i = 1; i < page->pool.size(); ++i)
        EXPECT_LT (page->pool[i - 1].title.compareIgnoreCase (page->pool[i].title), 0);
    for (const auto& t : page->pool)
        EXPECT_TRUE (t.bpm > 0.0 && juce::File (t.filePath).existsAsFile()) << t.title;
    ASSERT_GE (page->plan.slots.size(), 8u);
    EXPECT_TRUE (page->saveButton.isEnabled() && page->headerSaveButton.isEnabled());

    // "Set generiert  ·  H:MM", the local time without leading zero.
    const auto status = page->statusLabel.getText();
    EXPECT_TRUE (status.startsWith (juce::String::fromUTF8 ("Set generiert  \xc2\xb7  "))) << status;
    // The clock is what follows the last space, so the double spaces around the dot do not matter.
    const auto clock = status.fromLastOccurrenceOf (" ", false, false);
    EXPECT_TRUE (clock.matchesWildcard ("?:??", false) || clock.matchesWildcard ("??:??", false)) << clock;
    EXPECT_FALSE (clock.length() == 5 && clock[0] == '0') << clock; // "0:45" just after midnight

    // Row 0 is selected and its track data asked for once.
    EXPECT_EQ (page->selectedIndex, 0);
    EXPECT_EQ (page->setList.getSelectedRow(), 0);
    const auto first = planIds (*page).front();
    EXPECT_EQ (page->coverCache.size(), 1u);
    EXPECT_EQ (page->waveformRequested, std::set<long long> {first});
    EXPECT_EQ (page->contributorsRequested, std::set<long long> {first});
    EXPECT_TRUE (page->waveformCache.count (first) == 1 && page->contributorsCache.count (first) == 1);
}

TEST_F (SetCreatorPage, SourcesAndTheThreeEmptyReasons)
{
    auto page = makePage();
    const auto empty = direct.createPlaylist ("Leer", 0);
    const auto unanalysed = direct.createPlaylist ("Roh", 0);
    // Ids 60 to 63 have no tempo; 64 to 66 have one, but their files are gone.
    for (size_t i = 60; i < ids.size(); ++i)
        direct.addTrackToPlaylist (unanalysed, ids[i]); // unanalysed and missing rows only
    // Entry i of the source list belongs to item id i + 2, because id 1 stands for all tracks. Two
    // sources are there already, so the new ones land at indexes 2 and 3 and need the ids 4 and 5.
    page->sources.push_back ({empty, "Leer"});
    page->sources.push_back ({unanalysed, "Roh"});
    page->sourceBox.addItem ("Leer", 4);
    page->sourceBox.addItem ("Roh", 5);

    // The playlist's item id is looked up, so the test does not depend on the order of the list. A
    // result of 0 means it was not found.
    int playlistSource = 0;
    for (size_t i = 0; i < page->sources.size(); ++i)
        if (page->sources[i].id == playlistId)
            playlistSource = (int) i + 2;
    ASSERT_GE (playlistSource, 2);

    struct Case
    {
        int sourceId;
        std::function<void (SetCreatorPanel&)> tweak;
        const char* status;
        size_t poolSize;
    };
    // The playlist has thirteen rows, one of them without tempo, which leaves a pool of 12. In the
    // last case all ids are excluded and the pool still holds 60: exclusions take effect in
    // planning, not when the pool is gathered.
    const Case cases[] = {
        {playlistSource, {}, nullptr, 12},
        {4, {}, "Die gewählte Quelle enthält keine Tracks.", 0},
        {5, {}, "Kein Track der Quelle ist analysiert (BPM fehlt) - zuerst analysieren.", 0},
        {1, [this] (SetCreatorPanel& p) { p.excludeIds.insert (ids.begin(), ids.end()); },
         "Kein Set möglich - Parameter/Regeln zu streng gewählt.", 60},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sourceId);
        page->resetToDefaults();
        page->sourceBox.setSelectedId (c.sourceId);
        // An empty std::function converts to false; calling it would throw.
        if (c.tweak)
            c.tweak (*page);
        generate (*page);
        EXPECT_EQ (page->pool.size(), c.poolSize);
        // A null status marks the case that has to succeed, so the checks for a failed generation
        // are skipped.
        if (c.status == nullptr)
        {
            EXPECT_FALSE (page->plan.slots.empty());
            continue;
        }
        EXPECT_TRUE (page->plan.slots.empty());
        EXPECT_EQ (page->statusLabel.getText(), c.status);
        EXPECT_EQ (page->selectedIndex, -1);
        EXPECT_FALSE (page->saveButton.isEnabled());
    }

    // An entry that vanished from the source list plans from every track.
    page->resetToDefaults();
    // Id 5 points at index 3, which lies outside the list once it is cut to one entry.
    page->sourceBox.setSelectedId (5);
    page->sources.resize (1);
    generate (*page);
    EXPECT_EQ (page->pool.size(), 60u);
}

TEST_F (SetCreatorPage, EveryGenerationOfEveryPageGetsTheNextSeed)
{
    auto a = makePage();
    auto b = makePage();
    // The same settings on both pages: a plan is a pure function of the seed, so equal plans
    // on the two pages would mean equal seeds.
    std::vector<std::vector<long long>> plans;
    // The pages take turns, so a counter kept per page would give the first two runs the same seed
    // and the same plan.
    for (auto* page : {a.get(), b.get(), a.get(), b.get()})
    {
        generate (*page);
        plans.push_back (planIds (*page));
    }
    // Runs the planner directly with page a's parameters and pool and a given seed. The result is
    // a list of track ids, so it can be compared with the plans of either page.
    auto planFor = [&] (int seed) {
        auto params = a->buildParams();
        params.seed = seed;
        std::vector<long long> planned;
        for (const auto& s : setplanner::generate (params, a->pool).slots)
            planned.push_back (a->pool[(size_t) s.poolIndex].id);
        return planned;
    };
    // The starting seed is not known, as earlier generations in the same process may have used
    // some. The search takes the lowest seed up to 999 that reproduces the first plan; if that is
    // 5, the other three plans have to match seeds 6, 7 and 8.
    int first = -1;
    for (int seed = 1; seed < 1000 && first < 0; ++seed)
        if (planFor (seed) == plans[0])
            first = seed;
    ASSERT_GT (first, 0);
    for (int k = 1; k < 4; ++k)
        EXPECT_EQ (planFor (first + k), plans[(size_t) k]) << k;
    EXPECT_NE (plans[0], plans[1]);
}
