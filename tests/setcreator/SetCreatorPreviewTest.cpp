/*
 * Tests pre-listening and the loading of track data on a page that already has a plan. Mouse
 * presses go to the preview strip and row changes to the list, and the results are read from the
 * engine and from the page's caches. Audio advances when the rig pumps it, and the tests call the
 * page's timer by hand to bring the strip up to date. Changing rows starts library requests, so
 * tests settle before they look at what arrived.
 */
#include "tests/setcreator/SetCreatorRig.h"

#include "audio/AudioEngine.h"

using setcreatortest::PageRig;

namespace
{
struct SetCreatorPreview : PageRig
{
    std::unique_ptr<SetCreatorPanel> page;

    void SetUp() override
    {
        PageRig::SetUp();
        fillStandard();
        page = makePage();
        generate (*page);
        ASSERT_GE (page->plan.slots.size(), 4u);
    }

    void TearDown() override
    {
        // The page was built on the rig's library service, which the base tear-down destroys, so
        // the page has to go first.
        page.reset();
        PageRig::TearDown();
    }

    // Goes from slot to pool index to track id; the slot has to be below the plan's size, which
    // set-up guarantees for 0 to 3.
    long long slotId (int slot) const { return page->pool[(size_t) page->plan.slots[(size_t) slot].poolIndex].id; }
    AudioEngine& engine() { return rig.engine; }

    /** Presses the strip at x (the button column is x < 28). */
    void pressStrip (float x) { viewtest::press (page->previewStrip, {x, 20.0f}); }
};
} // namespace

TEST_F (SetCreatorPreview, ButtonAndStripeStartTheSelectedTrack)
{
    ASSERT_TRUE (page->previewStrip.isVisible());
    EXPECT_EQ (page->previewTrackId, 0); // selecting alone loads nothing

    pressStrip (10.0f);
    EXPECT_EQ (page->previewTrackId, slotId (0));
    EXPECT_TRUE (engine().previewIsPlaying());
    EXPECT_LT (engine().previewGetPosition(), 0.05);
    // Pumping moves the play position; the strip shows it after the timer callback has run.
    rig.pumpSeconds (0.2);
    page->timerCallback();
    EXPECT_TRUE (page->previewStrip.playing);
    EXPECT_GT (page->previewStrip.progress, 0.0);

    // Another row stops the preview; a click on its stripe while stopped plays from there.
    page->setList.selectRow (1);
    EXPECT_FALSE (engine().previewIsPlaying());
    EXPECT_EQ (page->previewTrackId, 0);
    page->timerCallback();
    EXPECT_EQ (page->previewStrip.progress, -1.0);
    const float width = (float) page->previewStrip.getWidth();
    // The stripe begins right of the 28 pixel button column, so its middle is 28 plus half of the
    // rest: for a strip 528 wide, x = 278. The position has to be within 2 % of half the length.
    pressStrip (28.0f + (width - 28.0f) * 0.5f);
    EXPECT_EQ (page->previewTrackId, slotId (1));
    EXPECT_TRUE (engine().previewIsPlaying());
    EXPECT_NEAR (engine().previewGetPosition() / engine().previewGetLengthSeconds(), 0.5, 0.02);

    pressStrip (10.0f); // the button pauses
    EXPECT_FALSE (engine().previewIsPlaying());
}

TEST_F (SetCreatorPreview, ASlotWithoutItsFileIsNeverPlayedWithAnotherTrack)
{
    pressStrip (10.0f);
    ASSERT_TRUE (engine().previewIsPlaying());
    // The file goes after planning, so the slot stays in the plan and its row can still be
    // selected.
    ASSERT_TRUE (juce::File (page->pool[(size_t) page->plan.slots[1].poolIndex].filePath).deleteFile());

    page->setList.selectRow (1);
    pressStrip (10.0f);
    EXPECT_FALSE (engine().previewIsPlaying());
    // x = 100 lies on the stripe, so both ways of starting are tried.
    pressStrip (100.0f);
    EXPECT_FALSE (engine().previewIsPlaying());
    EXPECT_EQ (page->previewTrackId, 0);
    page->timerCallback();
    EXPECT_EQ (page->previewStrip.progress, -1.0);

    // Nor does a double-click put it on deck A.
    page->listBoxItemDoubleClicked (1, viewtest::mouseEvent (page->setList, {}, viewtest::left, {}));
    settle();
    EXPECT_EQ (rig.deck (0).getLoadedTrack(), nullptr);
}

TEST_F (SetCreatorPreview, TimerLeavesAHiddenStripAlone)
{
    pressStrip (10.0f);
    rig.pumpSeconds (0.2);
    page->setSize (1100, 1080);
    ASSERT_FALSE (page->previewStrip.isVisible());
    // A marker value: if the callback wrote to the hidden strip, the position of the running
    // preview would replace it.
    page->previewStrip.progress = 0.25;
    page->timerCallback();
    EXPECT_EQ (page->previewStrip.progress, 0.25);
    EXPECT_FALSE (page->previewStrip.playing);
}

TEST_F (SetCreatorPreview, TrackDataIsAskedForOncePerTrack)
{
    const auto first = slotId (0), second = slotId (1);
    // Set-up already selected row 0, so starting with row 1 makes each step a real change.
    for (int row : {1, 0, 1, 0})
    {
        page->setList.selectRow (row);
        settle();
    }
    EXPECT_EQ (page->coverCache.size(), 2u);
    EXPECT_EQ (page->waveformRequested, (std::set<long long> {first, second}));
    EXPECT_EQ (page->contributorsRequested, (std::set<long long> {first, second}));
    EXPECT_TRUE (page->waveformCache.count (second) == 1 && page->contributorsCache.count (second) == 1);

    // A stripe that did not come is not asked for again until the reset.
    page->waveformCache.erase (second);
    page->setList.selectRow (1);
    settle();
    EXPECT_EQ (page->waveformCache.count (second), 0u);
    EXPECT_FALSE (page->previewStrip.waveform.isValid());
    page->resetToDefaults();
    generate (*page);
    // The new generation may put another track first, so the id is read again.
    const auto again = slotId (0);
    EXPECT_EQ (page->waveformCache.count (again), 1u);
    EXPECT_EQ (page->coverCache.count (first), 1u);
}

TEST_F (SetCreatorPreview, DoubleClickPutsTheTrackOnDeckA)
{
    const auto file = juce::File (page->pool[(size_t) page->plan.slots[2].poolIndex].filePath);
    page->listBoxItemDoubleClicked (2, viewtest::mouseEvent (page->setList, {}, viewtest::left, {}));
    // The deck is loaded asynchronously, so messages are pumped until the expected file appears,
    // for at most 20 seconds.
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        const auto t = rig.deck (0).getLoadedTrack();
        return t != nullptr && t->file == file;
    }, 20000));
    EXPECT_EQ (rig.deck (1).getLoadedTrack(), nullptr);
}
