// The splitter between decks and library, driven by synthesised mouse events.
#include "look/Tokens.h"
#include "tests/support/ViewRig.h"
#include "ui/library/LibrarySplitter.h"

#include <gtest/gtest.h>

// Feeds synthesised mouse events to the splitter bar and records what its drag, drag-end and
// toggle callbacks deliver, then paints the bar into images and checks its pixels. The recorded
// values add up over one test, so each expectation also covers the gestures before it. The
// painting test compares the plain bar pixel by pixel and samples one pixel of the hovered one,
// then writes both, enlarged, to a contact sheet.
TEST (LibrarySplitter, DragsReportEachStepAndAPressWithoutMovementOnlyEnds)
{
    LibrarySplitter bar;
    bar.setSize (600, 8);
    std::vector<int> drags;
    int ends = 0, toggles = 0;
    bar.onDrag = [&] (int dy) { drags.push_back (dy); };
    bar.onDragEnd = [&] { ++ends; };
    bar.onToggle = [&] { ++toggles; };

    viewtest::press (bar, { 300, 4 });
    viewtest::release (bar, { 300, 4 }, { 300, 4 });
    EXPECT_TRUE (drags.empty());
    EXPECT_EQ (ends, 1);

    viewtest::press (bar, { 300, 4 });
    viewtest::drag (bar, { 300, 4 }, { 300, 9 });
    viewtest::drag (bar, { 300, 4 }, { 310, 6 });
    viewtest::drag (bar, { 300, 4 }, { 320, 6 });
    viewtest::release (bar, { 300, 4 }, { 320, 6 });
    // Each report is the step since the last one, not the distance from the press: y goes 4, 9, 6,
    // giving 5 and then -3. The last drag moves only in x, a step of 0, and is not reported.
    EXPECT_EQ (drags, (std::vector<int> { 5, -3 }));
    EXPECT_EQ (ends, 2);

    // The toggle takes its own clicks: the bar sees no press.
    bar.resized();
    viewtest::press (bar.toggleButton, { 5, 3 });
    viewtest::release (bar.toggleButton, { 5, 3 }, { 5, 3 });
    EXPECT_EQ (toggles, 1);
    EXPECT_EQ (ends, 2);
    EXPECT_EQ (drags.size(), 2u);
}

TEST (LibrarySplitter, GripDashesLieAroundTheMiddleAndBrightenOnHover)
{
    LibrarySplitter bar;
    bar.toggleButton.setVisible (false);
    const auto image = viewtest::paint (bar, 600, 8);
    const auto grip = tokens::borderSubtle.brighter (0.25f);
    for (int y = 0; y < 8; ++y)
        for (int x = 280; x < 320; ++x)
        {
            // Three dashes of 6 px with gaps of 3 px span x 288 to 311, centred on 300, in the two
            // middle rows of 8.
            const bool dash = (y == 3 || y == 4) && ((x >= 288 && x < 294) || (x >= 297 && x < 303) || (x >= 306 && x < 312));
            EXPECT_EQ (viewtest::near (viewtest::pixel (image, x, y), grip, 2), dash) << x << "," << y;
        }
    bar.mouseEnter (viewtest::mouseEvent (bar, { 300, 4 }, {}, { 300, 4 }));
    bar.toggleButton.setVisible (true);
    auto hovered = viewtest::paint (bar, 600, 8);
    EXPECT_TRUE (viewtest::near (viewtest::pixel (hovered, 288, 3), tokens::borderSubtle.brighter (0.7f), 2));
    viewtest::ContactSheet sheet (1);
    sheet.add (image.rescaled (1200, 16, juce::Graphics::lowResamplingQuality), "splitter");
    sheet.add (hovered.rescaled (1200, 16, juce::Graphics::lowResamplingQuality), "splitter, hovered");
    sheet.write ("library-sidebar-splitter-hovered");
}
