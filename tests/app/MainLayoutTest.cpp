// The main layout: sizes of every panel for window sizes, deck counts and library states,
// the library overlay, the splitter drag and collapse, the deck view switch and the renderer.
#include "look/GeneralOptions.h"
#include "look/ThemeManager.h"
#include "look/Tokens.h"
#include "tests/app/MainRig.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Screenshot.h"
#include "ui/deck/DeckPanel.h"
#include "ui/deck/ParallelWaveformStrip.h"
#include "ui/library/LibraryPanel.h"
#include "ui/library/LibrarySplitter.h"
#include "ui/mixer/FooterBar.h"
#include "ui/mixer/FxRackPanel.h"
#include "ui/mixer/MixerPanel.h"
#include "ui/mixer/StatusBar.h"

#include <gtest/gtest.h>

namespace
{
// Returns a seed that MainRig runs on its settings file before it builds the component. The values
// are captured by copy because the seed runs after this call has returned. With a libraryHeight of
// 0 the tests expect the layout's own choice, 206 at 1440 x 900.
MainRig::Seed layout (int decks, int libraryHeight = 0, bool collapsed = false)
{
    return [=] (juce::PropertiesFile& f) {
        f.setValue ("deckView", decks);
        f.setValue ("libraryHeight", libraryHeight);
        f.setValue ("libraryCollapsed", collapsed);
    };
}

// Both values run from 0, see-through, to 255, opaque. They are kept apart because an overlaid
// library has opaque rows on a translucent page.
struct Opacity
{
    int rows, background;
};

// The alpha of the library as it is laid over what lies beneath (its picture times the alpha
// it is drawn with), inside its table's rows and in the margin of its page.
Opacity libraryOpacity (MainComponent& main)
{
    auto* tabs = main.getLibraryTabs();
    auto& panel = *main.getLibraryPanel();
    // The snapshot leaves out the alpha of the component itself, so laid() multiplies by
    // getAlpha() afterwards. It is taken at scale 1, so a point in the tabs' coordinates is also a
    // pixel of the image.
    const auto image = tabs->createComponentSnapshot (tabs->getLocalBounds(), true);
    // The 28 pixels trimmed are the column header's, which puts the centre in the middle of the
    // row area.
    const auto rows = tabs->getLocalArea (&panel.table, panel.table.getLocalBounds().withTrimmedTop (28)).getCentre();
    const auto margin = tabs->getLocalPoint (&panel, juce::Point<int> (4, panel.getHeight() / 2));
    const auto laid = [&] (juce::Point<int> p) { return (int) std::lround (image.getPixelAt (p.x, p.y).getAlpha() * tabs->getAlpha()); };
    return { laid (rows), laid (margin) };
}
} // namespace

TEST (MainLayout, PanelsFollowTheWindowDeckCountAndLibraryState)
{
    struct Case
    {
        const char* name;
        int width, height, decks, storedLibraryHeight;
        bool collapsed;
        int strip, fx, decksHeight, library; // heights; decksHeight is the mixer's (the deck area)
    };
    // How the sums are made: at 1440 x 900 with four decks, 900 less status bar (38), footer (24),
    // strip (192), racks (66) and gaps (16 + 8) leaves 556. Decks, the 8-pixel splitter and the
    // library share it, so the decks get 556 - 206 - 8 = 342. In a tall window the decks stop at
    // 392 (two) or 728 (four) and the library takes the rest, 632 in the 1400 case.
    const Case cases[] = {
        // Four decks: the strip thins until each deck has its short height (166 px).
        { "four decks", 1440, 900, 4, 0, false, 192, 66, 556 - 206 - 8, 206 },
        { "four decks, 1440 x 900 screen", 1440, 870, 4, 0, false, 164, 66, 554 - 206 - 8, 206 },
        { "four decks, 1366 x 768 screen: the strip at its thinnest", 1366, 738, 4, 0, false, 80, 66, 506 - 206 - 8, 206 },
        { "two decks", 1440, 900, 2, 0, false, 160, 66, 588 - 206 - 8, 206 },
        { "two decks, tall window", 1440, 1400, 2, 0, false, 216, 66, 392, 1400 - 38 - 24 - 216 - 16 - 66 - 8 - 392 - 8 },
        { "four decks, tall window", 1600, 1500, 4, 0, false, 239, 66, 728, 1500 - 38 - 24 - 239 - 16 - 66 - 8 - 728 - 8 },
        { "collapsed", 1440, 900, 4, 0, true, 192, 66, 556 - 26 - 8, 26 },
        { "stored height within the dock", 1440, 900, 2, 208, false, 160, 66, 588 - 208 - 8, 208 },
        { "decks stop at their cap", 1440, 1000, 2, 40, false, 160, 66, 392, 688 - 392 - 8 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The stored keys must be in the file before the component is built, so each case needs
        // its own rig instead of a resize of a shared one.
        MainRig rig (layout (c.decks, c.storedLibraryHeight, c.collapsed));
        auto& main = rig.main();
        // setSize lays the children out before it returns, so their bounds can be read without
        // pumping messages.
        main.setSize (c.width, c.height);

        EXPECT_EQ (main.getStatusBar()->getBounds(), juce::Rectangle<int> (0, 0, c.width, 38));
        EXPECT_EQ (main.getFooterBar()->getBounds(), juce::Rectangle<int> (0, c.height - 24, c.width, 24));
        EXPECT_EQ (main.getWaveformStrip()->getHeight(), c.strip);
        EXPECT_EQ (main.getFxRack (0)->getHeight(), c.fx);
        EXPECT_EQ (main.getMixerPanel()->getHeight(), c.decksHeight);
        // A stored height is not always the height shown: in the last case 40 is stored, but the
        // decks take no more than 392 of the 688, which leaves the library 288.
        EXPECT_EQ (main.getLibraryTabs()->getHeight(), c.library);
        EXPECT_EQ (main.getLibraryTabs()->getBottom(), c.height - 24 - 8) << "the library ends above the footer's margin";
        if (! c.collapsed)
        {
            // A docked library covers nothing and must be opaque. The collapsed case is skipped
            // because only the 26-pixel tab bar is left, with no page margin to sample.
            EXPECT_EQ (libraryOpacity (main).background, 255);
        }

        // Decks: beside the mixer; four decks split the area with a gap of 8.
        const auto deck0 = main.getDeckPanel (0)->getBounds(), deck1 = main.getDeckPanel (1)->getBounds();
        const auto mixer = main.getMixerPanel()->getBounds();
        EXPECT_EQ (deck0.getY(), mixer.getY());
        EXPECT_EQ (deck0.getRight() + 4, mixer.getX());
        EXPECT_EQ (mixer.getRight() + 4, deck1.getX());
        EXPECT_EQ (deck1.getRight(), c.width - 8);
        if (c.decks == 4)
        {
            // In the first case this is (342 - 8) / 2 = 167. Deck 2 stands in the lower row, so
            // its bottom edge must meet the mixer's.
            EXPECT_EQ (deck0.getHeight(), (c.decksHeight - 8) / 2);
            EXPECT_EQ (main.getDeckPanel (2)->getBottom(), mixer.getBottom());
        }
        else
            EXPECT_EQ (deck0.getHeight(), c.decksHeight);
    }
}

// Every window size the program supports (the content below a 30-pixel title bar), with two
// and four decks: the library shows its column header and three rows, and no panel lies over
// another, on the main component or on the library's page.
TEST (MainLayout, EverySupportedSizeShowsTheLibrarysHeaderAndRowsWithNothingOverlapping)
{
    struct Case
    {
        const char* name;
        int width, height;
    };
    const Case sizes[] = {
        { "1920x1050", 1920, 1020 }, { "1440x900", 1440, 870 }, { "1366x768 fitted", 1366, 738 }, { "1280x720", 1280, 690 },
    };
    for (const auto& size : sizes)
        for (const int decks : { 2, 4 })
        {
            SCOPED_TRACE (juce::String (size.name) + ", " + juce::String (decks) + " decks");
            MainRig rig (layout (decks));
            auto& main = rig.main();
            main.setSize (size.width, size.height);

            auto& panel = *main.getLibraryPanel();
            EXPECT_EQ (panel.table.getHeader().getHeight(), 28);
            EXPECT_TRUE (panel.table.getHeader().isVisible());
            // This is the room the viewport has, not the rows it holds, so the check works with an
            // empty library too.
            EXPECT_GE (panel.table.getViewport()->getMaximumVisibleHeight(), 3 * panel.table.getRowHeight()) << "three whole rows";

            // The library's controls sit deeper in the component tree than the strip or the decks.
            // Rectangles can be compared only once they are all in the main component's
            // coordinates.
            const auto inMain = [&main] (juce::Component& c) { return main.getLocalArea (&c, c.getLocalBounds()); };
            // The library tabs are left out on purpose: they enclose the search box, the sidebar
            // and the table and would overlap each of them.
            std::vector<std::pair<juce::String, juce::Rectangle<int>>> parts {
                { "strip", inMain (*main.getWaveformStrip()) },     { "mixer", inMain (*main.getMixerPanel()) },
                { "splitter", inMain (*main.getLibrarySplitter()) }, { "footer", inMain (*main.getFooterBar()) },
                { "status", inMain (*main.getStatusBar()) },        { "search", inMain (panel.searchBox) },
                { "sidebar", inMain (panel.sidebarList) },          { "+ collection", inMain (panel.newCollectionButton) },
                { "+ playlist", inMain (panel.newPlaylistButton) }, { "import", inMain (panel.importFolderButton) },
                { "table", inMain (panel.table) },
            };
            for (int d = 0; d < decks; ++d)
                parts.emplace_back ("deck " + juce::String (d), inMain (*main.getDeckPanel (d)));
            // The five racks keep their places with two decks as well, whereas the hidden decks
            // are left out above.
            for (int k = 0; k < 5; ++k)
                parts.emplace_back ("rack " + juce::String (k), inMain (*main.getFxRack (k)));
            for (size_t i = 0; i < parts.size(); ++i)
            {
                // An empty rectangle intersects nothing, so a part squeezed to no size would slip
                // through the pair check below.
                EXPECT_FALSE (parts[i].second.isEmpty()) << parts[i].first;
                // Starting at i + 1 compares each pair once and no part with itself; with four
                // decks that is 20 parts and 190 pairs. Parts that merely share an edge do not
                // intersect.
                for (size_t j = i + 1; j < parts.size(); ++j)
                    EXPECT_FALSE (parts[i].second.intersects (parts[j].second))
                        << parts[i].first << " " << parts[i].second.toString() << " overlaps " << parts[j].first << " "
                        << parts[j].second.toString();
            }
        }
}

TEST (MainLayout, MixerWidthAndRacksShareTheWidth)
{
    MainRig rig (layout (4));
    auto& main = rig.main();
    main.setSize (1440, 900);
    // 23 % of 1424 is about 327, cut to 288. At the narrower size below, 23 % of 1184 is about
    // 272, raised to 280.
    EXPECT_EQ (main.getMixerPanel()->getWidth(), 288); // 23 % of 1424, at most 288
    int x = 8;
    for (int k = 0; k < 4; ++k)
    {
        // The whole-number division gives 278, so the first four racks start at 8, 294, 580 and
        // 866.
        EXPECT_EQ (main.getFxRack (k)->getBounds(), juce::Rectangle<int> (x, 38 + 192 + 8, (1424 - 32) / 5, 66));
        x += (1424 - 32) / 5 + 8;
    }
    // The fifth rack starts at 1152 and would end at 1430 if it were 278 wide too. It also takes
    // the two pixels the division dropped, hence the check of its right edge alone.
    EXPECT_EQ (main.getFxRack (4)->getRight(), 1432);
    main.setSize (1200, 1000);
    EXPECT_EQ (main.getMixerPanel()->getWidth(), 280) << "23 % of 1184, at least 280";
}

TEST (MainLayout, AStoredHeightTallerThanTheWindowIsCutOnceAndFloats)
{
    // There is no setSize before the first checks: the component starts at 1440 x 900, and that
    // first layout cuts 5000 to 830.
    MainRig rig (layout (4, 5000));
    auto& main = rig.main();
    EXPECT_EQ (main.getLibraryHeight(), 900 - 38 - 24 - 8);
    auto* tabs = main.getLibraryTabs();
    // Floating, the library reaches right down to the footer (46 + 830 = 876 = 900 - 24), without
    // the margin of 8 that a docked one keeps.
    EXPECT_EQ (tabs->getBounds(), juce::Rectangle<int> (0, 38 + 8, 1440 - 14, 830));
    EXPECT_EQ (main.getLibrarySplitter()->getBounds(), juce::Rectangle<int> (0, 38, 1440 - 14, 8));
    // Over the decks the background lets them show through, the rows do not.
    EXPECT_EQ (libraryOpacity (main).rows, 255);
    // 204 is 255 * 0.8. As the rows come out at 255, the component's own alpha must be full, so
    // the translucency lies in the painted page.
    EXPECT_EQ (libraryOpacity (main).background, 204);
    EXPECT_NE (tabs->getCachedComponentImage(), nullptr);

    // Opaque when the option says so, straight away.
    libraryopts::overlayTransparent = false;
    // The flag is a plain stored value; this call makes the component already built take it up.
    // The rig's destructor puts the option back for the next test.
    libraryopts::onChanged();
    EXPECT_EQ (libraryOpacity (main).background, 255);
    EXPECT_EQ (tabs->getCachedComponentImage(), nullptr);

    // Cut only by the first layout: a later small window keeps the height.
    main.setSize (1440, 820);
    // The room is now only 820 - 38 - 24 - 8 = 750, less than the height kept.
    EXPECT_EQ (main.getLibraryHeight(), 830);
}

TEST (MainLayout, DraggingTheSplitterFloatsTheLibraryOpaqueAndDocksItBelowTheLimit)
{
    MainRig rig (layout (2));
    auto& main = rig.main();
    auto& splitter = *main.getLibrarySplitter();
    auto* tabs = main.getLibraryTabs();
    EXPECT_EQ (tabs->getHeight(), 206);

    // The test calls the splitter's callbacks directly, without mouse events. The argument is a
    // distance, negative upwards: 206 + 300 = 506.
    splitter.onDrag (-300); // up: the library grows over the decks
    EXPECT_EQ (main.getLibraryHeight(), 506);
    EXPECT_EQ (tabs->getHeight(), 506);
    EXPECT_EQ (libraryOpacity (main).background, 255) << "opaque while dragging";
    splitter.onDragEnd();
    EXPECT_EQ (libraryOpacity (main).background, 204) << "translucent once it rests above the dock limit";
    EXPECT_EQ (libraryOpacity (main).rows, 255) << "its rows stay opaque";
    // onDisk reads the file afresh, so this passes only if the height has been saved by the end of
    // the drag.
    EXPECT_EQ (rig.onDisk ("libraryHeight"), "506");

    splitter.onDrag (300); // back down to 206: within the dock limit (210) + 4
    splitter.onDragEnd();
    EXPECT_EQ (libraryOpacity (main).background, 255);
    EXPECT_EQ (tabs->getHeight(), 206);
    EXPECT_EQ (tabs->getY(), main.getLibrarySplitter()->getBottom());

    splitter.onDrag (10000);
    EXPECT_EQ (main.getLibraryHeight(), 60) << "a drag stops at 60";
    splitter.onDragEnd();

    // Collapsed: the tab bar only, drags change nothing, two toggles restore everything.
    splitter.onToggle();
    EXPECT_TRUE (main.isLibraryCollapsed());
    // The label is given as UTF-8 bytes and needs fromUTF8, as juce::String's plain constructor
    // expects ASCII.
    EXPECT_EQ (splitter.toggleButton.getButtonText(), juce::String::fromUTF8 ("\xe2\x96\xb4"));
    EXPECT_EQ (tabs->getHeight(), 26);
    // That is 554, against the cap of 392 that holds while the library is open.
    EXPECT_EQ (main.getMixerPanel()->getHeight(), 588 - 26 - 8) << "collapsed, the decks grow past their cap";
    EXPECT_TRUE (rig.onDisk ("libraryCollapsed") == "1");
    splitter.onDrag (-50);
    splitter.onDragEnd();
    // Had the drag counted, the height would now be 110.
    EXPECT_EQ (main.getLibraryHeight(), 60);
    splitter.onToggle();
    EXPECT_FALSE (main.isLibraryCollapsed());
    EXPECT_EQ (splitter.toggleButton.getButtonText(), juce::String::fromUTF8 ("\xe2\x96\xbe"));
    EXPECT_TRUE (rig.onDisk ("libraryCollapsed") == "0");
}

TEST (MainLayout, TwoDecksHideDecksThreeAndFourAndGreyTheirRacks)
{
    MainRig rig (layout (4));
    auto& main = rig.main();
    main.setDeckViewCount (2, true);
    EXPECT_FALSE (main.getDeckPanel (2)->isVisible());
    EXPECT_FALSE (main.getDeckPanel (3)->isVisible());
    EXPECT_TRUE (main.getDeckPanel (1)->isVisible());
    // Only the racks at index 2 and 3 go grey; the fifth, index 4, stays enabled whatever the deck
    // count.
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ (main.getFxRack (k)->isEnabled(), k != 2 && k != 3) << k;
    EXPECT_EQ (main.getFxRack (2)->getWidth(), main.getFxRack (0)->getWidth()) << "every rack keeps its place";
    EXPECT_EQ (rig.onDisk ("deckView"), "2");

    // A count of 3 ends up as 4.
    main.setDeckViewCount (3, false);
    EXPECT_EQ (main.getDeckViewCount(), 4);
    EXPECT_TRUE (main.getDeckPanel (3)->isVisible());
    EXPECT_TRUE (main.getFxRack (2)->isEnabled());
    EXPECT_EQ (rig.onDisk ("deckView"), "2") << "not stored without persist";
}

TEST (MainLayout, TheRendererIsAttachedOnceAndDetached)
{
    // Declared before the rig so that the override is in force while the component is built and
    // outlives it. The log capture comes before the rig too, to catch lines written during the
    // build.
    OpenGLEvenInSoftware openGL;
    LogCapture log;
    MainRig rig;
    auto& main = rig.main();
    EXPECT_EQ (main.getOpenGLContext().getTargetComponent(), nullptr);
    const auto count = [&log] (const char* text) {
        int n = 0;
        for (const auto& line : log.lines())
            n += line.contains (text) ? 1 : 0;
        return n;
    };

    // The second call in a row must change nothing, which the log shows: one line, not two.
    perfopts::gpuAcceleration = true;
    main.applyGpuAcceleration();
    main.applyGpuAcceleration();
    EXPECT_NE (main.getOpenGLContext().getTargetComponent(), nullptr);
    EXPECT_EQ (count ("Renderer: OpenGL (vsync) aktiviert"), 1);

    perfopts::gpuAcceleration = false;
    main.applyGpuAcceleration();
    main.applyGpuAcceleration();
    EXPECT_EQ (main.getOpenGLContext().getTargetComponent(), nullptr);
    EXPECT_EQ (count ("Renderer: nativ (kein OpenGL)"), 1);
}

TEST (MainLayout, ACaptureRunLeavesTheRendererAlone)
{
    // The seed runs after the rig's own default of false, so the renderer is switched on here and
    // the command line argument has to keep it from being attached.
    MainRig rig ([] (juce::PropertiesFile& f) { f.setValue ("gpuAcceleration", true); }, { "--snapshot=/tmp/never.png" });
    EXPECT_EQ (rig.main().getOpenGLContext().getTargetComponent(), nullptr);
}

TEST (MainLayout, Screenshots)
{
    struct Shot
    {
        const char* name;
        MainRig::Seed seed;
        int width = 1440, height = 900;
        int preset = -1; // a colour preset built in, with the light style
    };
    // The stored 560 is far above the dock limit, so that picture shows the library floating over
    // the decks.
    const Shot shots[] = {
        { "main-four-decks", layout (4) },
        { "main-two-decks", layout (2) },
        { "main-library-collapsed", layout (4, 0, true) },
        { "main-library-overlaid", layout (2, 560) },
        { "main-four-decks-1920x1050", layout (4), 1920, 1020 },
        { "main-four-decks-1366x768", layout (4), 1366, 738 },
        { "main-minimal-light", layout (4), 1440, 900, 21 },
    };
    for (const auto& shot : shots)
    {
        MainRig rig (shot.seed);
        if (shot.preset >= 0)
        {
            // The theme has to follow the rig's constructor, which resets the tokens, and the
            // component is then built again under the new colours.
            ThemeManager::applyTheme (shot.preset);
            tokens::renderStyle = 5;
            rig.build();
        }
        // Taken only now, because build() replaces the component and an earlier reference would
        // dangle.
        auto& main = rig.main();
        main.setSize (shot.width, shot.height);
        main.getMixerPanel()->setView (MixerPanel::View::Eq);
        const auto image = paintToImage (main);
        EXPECT_EQ (image.getWidth(), shot.width);
        EXPECT_EQ (image.getHeight(), shot.height);
        writeScreenshot (image, shot.name);
    }
}
