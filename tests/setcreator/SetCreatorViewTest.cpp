#include "tests/setcreator/SetCreatorRig.h"

#include "look/Tokens.h"

using setcreatortest::PageRig;

namespace
{
struct SetCreatorView : PageRig
{
    void SetUp() override
    {
        PageRig::SetUp();
        fillStandard();
    }
};

void expectNoNegativeSizes (SetCreatorPanel& page)
{
    for (const auto& r : {page.headerBounds, page.energyBounds, page.cardsBounds, page.tableHeaderBounds, page.detailBounds, page.bottomBarBounds})
        EXPECT_TRUE (r.getWidth() >= 0 && r.getHeight() >= 0) << r.toString();
    for (int i = 0; i < page.getNumChildComponents(); ++i)
    {
        const auto b = page.getChildComponent (i)->getBounds();
        EXPECT_TRUE (b.getWidth() >= 0 && b.getHeight() >= 0) << b.toString();
    }
}
} // namespace

TEST_F (SetCreatorView, LayoutOfPageAndControlSections)
{
    auto page = makePage (1140, 800);
    EXPECT_EQ (page->detailBounds, juce::Rectangle<int> (1126 - 14 - 250, 66, 250, 800 - 56 - 52 - 20));
    page->setSize (1139, 800);
    EXPECT_TRUE (page->detailBounds.isEmpty());

    const int heights[] = {118, 89, 79, 79, 171, 199, 121, 79};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ (page->sectionBounds[i].getHeight(), heights[i]) << i;
    const int w = page->controlsViewport.getWidth() - 14;
    EXPECT_EQ (page->layoutControls (w), 991);
    EXPECT_EQ (page->controlsCanvas.getHeight(), 991);

    // A click on a header's bottom row is outside the header.
    const auto second = page->sectionHeaderBounds[1];
    page->controlsMouseDown ({5, second.getY() + 24});
    EXPECT_FALSE (page->sectionCollapsed[1]);
    EXPECT_TRUE (page->durationSlider.isVisible());

    for (int i = 0; i < 8; ++i)
        page->controlsMouseDown ({5, page->sectionHeaderBounds[(size_t) i].getY() + 23});
    EXPECT_EQ (page->layoutControls (w), 368);
    EXPECT_FALSE (page->durationSlider.isVisible() || page->helpDots[0].isVisible());
    EXPECT_EQ (page->controlsCanvas.getHeight(), page->controlsViewport.getHeight());

    for (const auto& size : {juce::Point<int> (600, 100), juce::Point<int> (300, 50), juce::Point<int> (0, 0)})
    {
        page->setSize (size.x, size.y);
        expectNoNegativeSizes (*page);
    }
}

TEST_F (SetCreatorView, PaintedPageShowsPlanSelectionAndDots)
{
    auto page = makePage();
    auto empty = viewtest::paint (*page);
    const auto status = page->statusLabel.getBounds();
    const juce::Point<int> dot (status.getX() - 10, status.getY() + status.getHeight() / 2);
    EXPECT_FALSE (viewtest::near (viewtest::pixel (empty, dot.x, dot.y), setcreator::kGood, 30));
    viewtest::writeScreen (empty, "set-creator-empty");

    generate (*page);
    ASSERT_GE (page->plan.slots.size(), 4u);
    const auto image = viewtest::paint (*page);
    viewtest::writeScreen (image, "set-creator-plan");
    EXPECT_TRUE (viewtest::near (viewtest::pixel (image, dot.x, dot.y), setcreator::kGood, 30));

    // The selected first row carries the accent bar at its left edge.
    const auto list = page->setList.getBounds();
    EXPECT_TRUE (viewtest::near (viewtest::pixel (image, list.getX() + 1, list.getY() + 15), tokens::accentPrimary, 30));
    EXPECT_FALSE (viewtest::near (viewtest::pixel (image, list.getX() + 1, list.getY() + 45), tokens::accentPrimary, 60));

    // Each track's dot on the energy curve in its level colour.
    const auto r = page->energyBounds;
    const float x0 = (float) r.getX() + 16, pl = x0 + 30, pw = (float) r.getWidth() - 32 - 30;
    const float pt = (float) r.getY() + 12 + 18 + 6, ph = (float) r.getHeight() - 24 - 18 - 6 - 18, pb = pt + ph;
    const int n = (int) page->plan.slots.size();
    for (int i : {1, n / 2, n - 2})
    {
        const auto& t = page->pool[(size_t) page->plan.slots[(size_t) i].poolIndex];
        const int x = (int) std::floor (pl + (float) i * pw / (float) (n - 1));
        const int y = (int) std::floor (pb - (float) juce::jlimit (0.0, 1.0, t.energy) * ph);
        EXPECT_TRUE (viewtest::near (viewtest::pixel (image, x, y), setcreator::levelColour (setcreator::energyLevel (t.energy)), 40))
            << i << " " << viewtest::pixel (image, x, y).toString();
    }

    // Without its stripe the pre-listen strip says "Vorschau…" in its wave area.
    ASSERT_TRUE (page->previewStrip.isVisible());
    page->previewStrip.waveform = {};
    const auto strip = viewtest::paint (page->previewStrip);
    const auto textPixels = viewtest::countPixels (strip, strip.getBounds().withTrimmedLeft (28), [] (juce::Colour c) {
        return viewtest::near (c, tokens::textSecondary, 40);
    });
    EXPECT_GT (textPixels, 10);

    page->setSize (1100, 1080);
    viewtest::writeScreen (viewtest::paint (*page), "set-creator-narrow");
    EXPECT_FALSE (page->previewStrip.isVisible());

    page->setSize (1920, 1080);
    for (int i = 0; i < 8; ++i)
        page->controlsMouseDown ({5, page->sectionHeaderBounds[(size_t) i].getY() + 5});
    viewtest::writeScreen (viewtest::paint (*page), "set-creator-collapsed");
}
