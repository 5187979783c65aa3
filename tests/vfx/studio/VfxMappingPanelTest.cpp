/*
 * Drives the mapping panel through its own controls and public calls, and checks the rows it shows
 * against the mapping lists it reports. The fixture keeps each reported list in `edits`, so a test
 * can count notifications as well as read the newest list. User edits go from a row's control to
 * the stored mapping and out as one full list, while the setters change what is shown without
 * reporting. The last test follows live values to row levels and on to painted pixels.
 */
#include "look/Tokens.h"
#include "tests/support/ClickButton.h"
#include "tests/support/Screenshot.h"
#include "tests/vfx/studio/StudioRig.h"
#include "vfx/studio/VfxMappingPanel.h"

using vfx::VfxMappingPanel;

namespace
{
vfx::Mapping mappingTo (const juce::String& target, int source = 4)
{
    vfx::Mapping m;
    m.target = target;
    m.source = source;
    return m;
}
} // namespace

class MappingPanel : public StudioTest
{
protected:
    MappingPanel()
    {
        panel.setSize (620, 420);
        // Appends instead of overwriting, so the size of `edits` is the number of notifications
        // and `back()` is the newest list.
        panel.onMappingsEdited = [this] (std::vector<vfx::Mapping> list) { edits.push_back (std::move (list)); };
        panel.setAvailableParams ({ "speed", "hue" });
    }

    VfxMappingPanel panel;
    std::vector<std::vector<vfx::Mapping>> edits;
};

TEST_F (MappingPanel, AddAppendsABassMappingOnTheFirstParameter)
{
    panel.setMappings ({ mappingTo ("hue", 1) });
    ASSERT_TRUE (viewtest::click (panel.addButton()));
    ASSERT_EQ (edits.size(), 1u);
    ASSERT_EQ (edits[0].size(), 2u);
    const auto& m = edits[0][1];
    EXPECT_EQ (m.source, 4);
    EXPECT_EQ (m.target, "speed");
    EXPECT_EQ (std::tuple (m.inMin, m.inMax, m.outMin, m.outMax), std::tuple (0.0f, 1.0f, 0.0f, 1.0f));
    EXPECT_EQ (std::tuple (m.curve, m.mode, m.invert, m.active, m.lfoRateHz, m.lfoSync), std::tuple (0, 0, false, true, 1.0f, 0));
    EXPECT_EQ (std::tuple (m.attackMs, m.releaseMs, m.threshold, m.gate, m.quantizeSteps), std::tuple (5.0f, 120.0f, 0.0f, false, 0.0f));
    ASSERT_EQ (panel.rows().size(), 2u);
    EXPECT_EQ (panel.rows()[1]->source.getText(), "Bass");
    EXPECT_EQ (panel.rows()[1]->target.getText(), "speed");

    // With no parameters left, a new mapping is still added and reported, and its empty target box
    // shows the placeholder text.
    panel.setAvailableParams ({});
    panel.addMapping();
    EXPECT_EQ (edits.back().back().target, "") << "no parameters: no target";
    EXPECT_EQ (panel.rows().back()->target.getTextWhenNoChoicesAvailable(), "(keine Parameter)");
}

TEST_F (MappingPanel, LfoControlsFollowTheSource)
{
    panel.setMappings ({ mappingTo ("speed") });
    auto& r = *panel.rows()[0];
    // LFO sources run from 21 to 24, with 20 and 25 as the neighbours just outside. Consecutive
    // entries differ, also from the starting source 4, because a combo box does not notify when
    // its selection stays the same.
    const std::pair<int, bool> cases[] = { { 21, true }, { 4, false }, { 22, true }, { 24, true }, { 25, false }, { 20, false }, { 23, true } };
    for (auto [source, lfo] : cases)
    {
        SCOPED_TRACE (source);
        // Item ids are the source plus one, since a combo box keeps id 0 for "nothing selected".
        // The synchronous notification makes the new list available on the next line.
        r.source.setSelectedId (source + 1, juce::sendNotificationSync);
        EXPECT_EQ (edits.back()[0].source, source);
        EXPECT_EQ (r.lfoRate.isEnabled(), lfo);
        EXPECT_EQ (r.lfoSync.isEnabled(), lfo);
        EXPECT_EQ (r.lfoLabel.findColour (juce::Label::textColourId), lfo ? tokens::textSecondary : tokens::borderSubtle);
    }
}

TEST_F (MappingPanel, SettersShowStoredValuesAndNeverNotify)
{
    auto odd = mappingTo ("Speed"); // names match case-sensitively
    // These three values lie outside the choices. The sync and source boxes still show an entry,
    // the curve box shows no selection, and the stored sync stays 7.
    odd.lfoSync = 7;
    odd.curve = 9;
    odd.source = 40;
    panel.setMappings ({ mappingTo ("hue", 22), odd });
    panel.setAvailableParams ({ "speed", "hue", "zoom" });
    EXPECT_TRUE (edits.empty());

    auto& first = *panel.rows()[0];
    EXPECT_EQ (first.target.getText(), "hue");
    EXPECT_EQ (first.source.getText(), juce::String::fromUTF8 ("LFO Dreieck"));
    EXPECT_TRUE (first.lfoRate.isEnabled());
    auto& second = *panel.rows()[1];
    EXPECT_EQ (second.lfoSync.getText(), "Bars");
    EXPECT_EQ (second.curve.getSelectedId(), 0);
    EXPECT_EQ (second.source.getText(), "Smooth Random");
    EXPECT_EQ (second.target.getSelectedId(), 0);
    EXPECT_EQ (panel.getMappings()[1].target, "Speed") << "left as stored until the user picks";
    EXPECT_EQ (panel.getMappings()[1].lfoSync, 7);
}

TEST_F (MappingPanel, RemovingTheMiddleRowLeavesHandlersOnTheirOwnMappings)
{
    panel.setMappings ({ mappingTo ("speed"), mappingTo ("hue"), mappingTo ("speed", 12) });
    panel.rows()[1]->remove.triggerClick(); // the rebuild deletes the button, so no click helper that touches it after
    // `triggerClick` only posts the click, so the row goes once messages are pumped.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return panel.rows().size() == 2; }, 30000));
    ASSERT_EQ (edits.size(), 1u);
    EXPECT_EQ (edits[0][1].source, 12);

    // This row was third before the removal. A handler still holding index 2 would miss the
    // two-entry list, and one bound to the wrong row would change the other mapping.
    panel.rows()[1]->outMax.setValue (-2.5, juce::sendNotificationSync);
    panel.rows()[0]->invert.setToggleState (true, juce::sendNotificationSync);
    panel.rows()[1]->target.setSelectedId (2, juce::sendNotificationSync);
    const auto list = panel.getMappings();
    ASSERT_EQ (list.size(), 2u);
    EXPECT_TRUE (list[0].invert);
    EXPECT_FLOAT_EQ (list[0].outMax, 1.0f);
    EXPECT_FLOAT_EQ (list[1].outMax, -2.5f);
    EXPECT_EQ (list[1].target, "hue");
    EXPECT_EQ (list[1].source, 12);
    EXPECT_EQ (edits.size(), 4u) << "one whole list per edit";

    // An index past the last row changes nothing and sends no list.
    panel.removeRow (5);
    EXPECT_EQ (edits.size(), 4u);
}

TEST_F (MappingPanel, MetersShowClampedLiveValues)
{
    auto inactive = mappingTo ("hue", 22);
    inactive.active = false;
    panel.setMappings ({ mappingTo ("speed"), mappingTo ("hue", 6), mappingTo ("speed", 17), inactive });
    // Values go to rows by position: 1.7 is cut to 1, -0.2 is raised to 0, and the fourth row,
    // which has no value, reads 0.
    panel.setLiveValues ({ 0.5f, 1.7f, -0.2f });
    const float expected[] = { 0.5f, 1.0f, 0.0f, 0.0f };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (panel.rows()[i]->liveLevel, expected[i]) << i;
    panel.setLiveValues ({ 0.5f, 1.0f, 0.0f, 0.6f });

    const auto image = paintToImage (panel);
    writeScreenshot (image, "studio-mapping");
    // Row 0's meter: accent up to half its width, track beyond.
    const auto row0 = panel.rows()[0]->component.getBoundsInParent() + panel.viewport().getPosition();
    // The bar is inset 6 pixels on both sides and sampled 3 pixels above the row's bottom edge. At
    // level 0.5, a quarter of the width is filled and three quarters is bare track.
    const int y = row0.getBottom() - 3, left = row0.getX() + 6, width = row0.getWidth() - 12;
    // The fill is translucent over the track, so the expected colour is blended the same way and
    // compared with a tolerance of 2 for rounding.
    const auto fill = tokens::insetBox.overlaidWith (tokens::accentPrimary.withAlpha (0.9f));
    EXPECT_NEAR (image.getPixelAt (left + width / 4, y).getGreen(), fill.getGreen(), 2);
    EXPECT_EQ (image.getPixelAt (left + width * 3 / 4, y), tokens::insetBox);
}
