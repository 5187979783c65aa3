// The real program on a laptop's screen under a window manager, on a second screen without one
// and in a full-HD window, with two and four decks in the deck, the pad and the stem view: every
// control a deck places shows at a size that can be read and clicked (a row without a place of
// its own behind a tab that shows), its texts whole, the tempo fader's cap travels far enough
// to show where the tempo stands, a drag of the X server's own mouse sets the tempo finely and
// a click on the fader moves nothing, and the library keeps its rows. Pictures in
// build/screens/deck-layout-*.png.
#include "app/StartUp.h"
#include "look/SettingsFile.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempFolder.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
const juce::File program (KAVRO_APP_BINARY);

/** The pitch fader's shortest travel of its cap (from −range to +range) that shows where the
    tempo stands, and the most a pixel of drag may move the tempo: 0.1 BPM at 128 BPM is
    0.078 %, so a DJ sets it to a tenth with room to spare. */
constexpr double minimumTravel = 60.0, mostRatioPerPixel = 0.0005;

struct Placed
{
    juce::String group, name;
    bool showing = false;
    juce::Rectangle<int> bounds;
};

/** The room a label's text needs (at its strongest squeeze) and the room it has. */
struct TextRoom
{
    int needW = 0, needH = 0, w = 0, h = 0;
};

struct Fader
{
    juce::Point<int> cap;
    double travel = 0.0;
};

struct Layout
{
    std::map<int, std::vector<Placed>> decks;
    std::map<int, std::map<juce::String, TextRoom>> texts;
    std::map<int, Fader> faders;
    juce::Point<int> origin, window;
    int libraryRows = 0;
};

/** A layout file: "deck <d> <group> <name> <showing> x y w h", "text <d> <group-name> needW
    needH w h", "fader <d> capX capY travel", "origin x y" (the main component on the screen),
    "window w h" (the whole window) and "library rows <n>". */
Layout readLayout (const juce::File& file)
{
    Layout layout;
    for (const auto& line : juce::StringArray::fromLines (file.loadFileAsString()))
    {
        const auto t = juce::StringArray::fromTokens (line, " ", "");
        if (t.size() == 3 && t[0] == "library")
            layout.libraryRows = t[2].getIntValue();
        else if (t.size() == 3 && t[0] == "window")
            layout.window = { t[1].getIntValue(), t[2].getIntValue() };
        else if (t.size() == 3 && t[0] == "origin")
            layout.origin = { t[1].getIntValue(), t[2].getIntValue() };
        else if (t.size() == 5 && t[0] == "fader")
            layout.faders[t[1].getIntValue()] = { { t[2].getIntValue(), t[3].getIntValue() }, t[4].getDoubleValue() };
        else if (t.size() == 7 && t[0] == "text")
            layout.texts[t[1].getIntValue()][t[2]] = { t[3].getIntValue(), t[4].getIntValue(), t[5].getIntValue(), t[6].getIntValue() };
        else if (t.size() == 9 && t[0] == "deck")
            layout.decks[t[1].getIntValue()].push_back (
                { t[2], t[3], t[4] == "1", { t[5].getIntValue(), t[6].getIntValue(), t[7].getIntValue(), t[8].getIntValue() } });
    }
    return layout;
}

juce::String describe (const Placed& c) { return c.group + " " + c.name + " " + c.bounds.toString(); }

/** No two of the shown controls of these groups overlap. */
void expectNoOverlap (const std::vector<Placed>& deck, std::initializer_list<const char*> groups, const juce::String& where)
{
    std::vector<const Placed*> shown;
    for (const auto& c : deck)
        for (const auto* g : groups)
            if (c.showing && c.group == g)
                shown.push_back (&c);
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE (shown[i]->bounds.intersects (shown[j]->bounds)) << where << ": " << describe (*shown[i]) << " over " << describe (*shown[j]);
}

/** Every text of these groups fits its label: the font's height and the text's width. */
void expectWholeTexts (const std::map<juce::String, TextRoom>& texts, const juce::String& prefix, const juce::String& where)
{
    int checked = 0;
    for (const auto& [name, room] : texts)
    {
        if (! name.startsWith (prefix))
            continue;
        ++checked;
        EXPECT_LE (room.needW, room.w) << where << ": " << name << " is cut (" << room.needW << " px of text in " << room.w << ")";
        EXPECT_LE (room.needH, room.h + 1) << where << ": " << name << " is cut (" << room.needH << " px font in " << room.h << ")";
        EXPECT_GE (room.needH, 9) << where << ": " << name << " too small to read";
    }
    EXPECT_GT (checked, 0) << where << ": no " << prefix << " text";
}

/** The rows of the deck's own controls: at 22 px or behind a tab that shows. */
void expectRowsOrTabs (const std::vector<Placed>& deck, std::map<juce::String, const Placed*>& byName, bool stemView, const juce::String& where)
{
    for (const auto& c : deck)
    {
        if (c.group != "row" || (stemView && c.name.startsWith ("jump")))
            continue;
        const auto what = where + ": " + describe (c);
        if (c.showing)
        {
            EXPECT_GE (c.bounds.getHeight(), stemView ? 20 : 22) << what;
            EXPECT_GE (c.bounds.getWidth(), 12) << what;
            continue;
        }
        const auto tab = juce::String (c.name.startsWith ("jump") ? 0 : c.name.startsWith ("loop") ? 1 : 2);
        const auto* t = byName["tab " + tab];
        ASSERT_NE (t, nullptr) << what;
        EXPECT_TRUE (t->showing) << what << ": hidden, and no tab shows it";
        EXPECT_GE (t->bounds.getHeight(), 20) << what;
    }
}

/** The tempo column: every button and field at its size, the fader with a travel that shows
    the tempo. */
void expectTempoColumn (const std::vector<Placed>& deck, const Layout& layout, int d, const juce::String& where)
{
    int checked = 0;
    for (const auto& c : deck)
        if (c.group == "tempo")
        {
            ++checked;
            EXPECT_TRUE (c.showing) << where << ": " << describe (c);
            EXPECT_GE (c.bounds.getHeight(), 12) << where << ": " << describe (c);
            EXPECT_GE (c.bounds.getWidth(), c.name == "pitch" ? 16 : 18) << where << ": " << describe (c);
        }
    EXPECT_EQ (checked, 7) << where;
    const auto fader = layout.faders.find (d);
    ASSERT_NE (fader, layout.faders.end()) << where << ": no tempo fader";
    EXPECT_GE (fader->second.travel, minimumTravel) << where << ": the fader's cap travels too little to show the tempo";
}

/** What a deck in the deck view must show: its rows at 22 px or behind a tab that shows, the
    detail waveform at 40 px, every other control at its own size, none over another. */
void expectDeckView (const std::vector<Placed>& deck, const Layout& layout, int d, const juce::String& where)
{
    std::map<juce::String, const Placed*> byName;
    for (const auto& c : deck)
        byName[c.group + " " + c.name] = &c;
    expectRowsOrTabs (deck, byName, false, where);
    for (const auto& c : deck)
    {
        const auto what = where + ": " + describe (c);
        if (c.group == "wave")
        {
            EXPECT_TRUE (c.showing) << what;
            EXPECT_GE (c.bounds.getHeight(), c.name == "detail" ? 40 : 8) << what;
        }
        else if (c.group == "control" || c.group == "display")
        {
            EXPECT_TRUE (c.showing) << what;
            EXPECT_GE (c.bounds.getHeight(), 17) << what;
            EXPECT_GE (c.bounds.getWidth(), 18) << what;
        }
    }
    expectTempoColumn (deck, layout, d, where);
    expectNoOverlap (deck, { "row", "tab", "wave", "control", "tempo", "display" }, where);
}

/** What a deck in the pad view must show: 16 pads of at least 20 px, every control of its
    column, knobs big enough to show their value, their names whole, none over another. */
void expectPadView (const std::vector<Placed>& deck, const Layout& layout, int d, const juce::String& where)
{
    int pads = 0;
    for (const auto& c : deck)
    {
        const auto what = where + ": " + describe (c);
        if (c.group == "pad")
        {
            ++pads;
            EXPECT_TRUE (c.showing) << what;
            EXPECT_GE (c.bounds.getHeight(), 20) << what;
            EXPECT_GE (c.bounds.getWidth(), 20) << what;
        }
        else if (c.group == "padcontrol")
        {
            const bool knob = c.name == "volume" || c.name == "pitch" || c.name == "pan" || c.name == "filter" || c.name == "reso";
            EXPECT_TRUE (c.showing) << what;
            EXPECT_GE (c.bounds.getHeight(), knob ? 28 : 18) << what;
            EXPECT_GE (c.bounds.getWidth(), knob ? 28 : 14) << what;
        }
        else if (c.group == "padlabel")
        {
            EXPECT_TRUE (c.showing) << what;
        }
    }
    EXPECT_EQ (pads, 16) << where;
    expectWholeTexts (layout.texts.at (d), "padlabel-", where);
    expectNoOverlap (deck, { "pad", "padcontrol", "padlabel" }, where);
}

/** What a deck in the stem view must show: four stem rows with solo, mute, pan, volume, their
    names and percentages whole, a lane to scrub, the side controls (or the tab that shows them,
    and with that tab chosen, `tab`, they show), the tempo column, the loop row and the hot cues
    (or the tabs that show them), none over another. */
void expectStemView (const std::vector<Placed>& deck, const Layout& layout, int d, const juce::String& where, int tab)
{
    std::map<juce::String, const Placed*> byName;
    for (const auto& c : deck)
        byName[c.group + " " + c.name] = &c;
    expectRowsOrTabs (deck, byName, true, where);
    // The four stems side by side: their names on one line.
    bool sideBySide = true;
    for (int k = 1; k < 4; ++k)
        sideBySide = sideBySide && byName["stemlabel name" + juce::String (k)] != nullptr && byName["stemlabel name0"] != nullptr
                     && byName["stemlabel name" + juce::String (k)]->bounds.getY() == byName["stemlabel name0"]->bounds.getY();
    int controls = 0;
    for (const auto& c : deck)
    {
        const auto what = where + ": " + describe (c);
        if (c.group == "stemcontrol")
        {
            ++controls;
            // The side controls: STEM shows the mode and the compute button, FX the master and the effect.
            const int sideTab = c.name == "mode" || c.name == "compute" ? 3 : c.name == "master" || c.name.startsWith ("fx") ? 4 : 0;
            const auto* sideTabButton = sideTab > 0 ? byName["tab " + juce::String (sideTab)] : nullptr;
            if (sideTabButton != nullptr && sideTabButton->showing && tab != sideTab)
            {
                EXPECT_FALSE (c.showing) << what << ": shows behind another tab";
                continue;
            }
            EXPECT_TRUE (c.showing) << what;
            const bool square = c.name.startsWith ("solo") || c.name.startsWith ("mute") || c.name.startsWith ("pan");
            EXPECT_GE (c.bounds.getHeight(), c.name.startsWith ("volume") || c.name == "master" ? 14 : 18) << what;
            EXPECT_GE (c.bounds.getWidth(), square ? 18 : c.name == "fxon" ? 28 : 40) << what;
        }
        else if (c.group == "stemlane" && (c.bounds.getHeight() > 0 || ! sideBySide))
        {
            // A deck so low that the stems stand side by side may leave their lanes out.
            EXPECT_TRUE (c.showing) << what;
            EXPECT_GE (c.bounds.getHeight(), 6) << what;
            EXPECT_GE (c.bounds.getWidth(), 60) << what;
        }
        else if (c.group == "stemlabel" && c.name != "status")
        {
            EXPECT_TRUE (c.showing) << what;
        }
        else if (c.group == "control")
        {
            EXPECT_TRUE (c.showing || c.name == "title") << what;
        }
    }
    EXPECT_EQ (controls, 4 * 4 + 5) << where;
    expectWholeTexts (layout.texts.at (d), "stemlabel-name", where);
    expectWholeTexts (layout.texts.at (d), "stemlabel-value", where);
    const auto* status = byName["stemlabel status"];
    ASSERT_NE (status, nullptr) << where;
    if (status->showing)
        expectWholeTexts (layout.texts.at (d), "stemlabel-status", where);
    expectTempoColumn (deck, layout, d, where);
    expectNoOverlap (deck, { "row", "tab", "control", "tempo", "stemcontrol", "stemlabel", "stemlane" }, where);
}

/** The releases each deck's tempo fader saw and the deck's pitch ratio at the last, from the
    program's "<step>.drags". */
std::map<int, std::pair<int, double>> readReleases (const juce::File& file)
{
    std::map<int, std::pair<int, double>> releases;
    for (const auto& line : juce::StringArray::fromLines (file.loadFileAsString()))
    {
        const auto t = juce::StringArray::fromTokens (line, " ", "");
        if (t.size() == 4 && t[0] == "deck")
            releases[t[1].getIntValue()] = { t[2].getIntValue(), t[3].getDoubleValue() };
    }
    return releases;
}

/** Presses the X server's mouse at a point of the screen, moves it by dy and lets it go, then
    waits until the program saw the fader's release; the deck's ratio then, or -1. */
double dragFader (const juce::String& display, const juce::File& drags, int deck, juce::Point<int> at, int dy)
{
    const int before = readReleases (drags)[deck].first;
    juce::StringArray command { "env", "DISPLAY=" + display, "xdotool", "mousemove", "--sync", juce::String (at.x), juce::String (at.y), "mousedown", "1" };
    if (dy != 0)
        command.addArray ({ "mousemove", juce::String (at.x), juce::String (at.y + dy) });
    command.addArray ({ "mouseup", "1" });
    if (runTool (command, 30000).exitCode != 0)
        return -1.0;
    double ratio = -1.0;
    const auto end = juce::Time::getMillisecondCounter() + 60000;
    while (ratio < 0.0 && juce::Time::getMillisecondCounter() < end)
    {
        const auto seen = readReleases (drags)[deck];
        if (seen.first > before)
            ratio = seen.second;
        else
            juce::Thread::sleep (20);
    }
    // Then away to the screen's corner, so that no tooltip stands in the next step's picture;
    // only once the program saw the release: a move the X server queues a microsecond after it
    // can reach the window under openbox while the button still counts as held.
    runTool ({ "env", "DISPLAY=" + display, "xdotool", "mousemove", "10000", "10000" }, 30000);
    return ratio;
}

/** For a deck of every length of tempo fader the layout shows (the drag depends on nothing
    else, and each drag costs seconds on a busy machine): a click above the cap leaves the
    tempo, a drag of one pixel up on the cap moves it by less than a tenth of a BPM at 128 and
    more than nothing, ten more pixels (anywhere on the fader) no more than ten times that. */
void expectFineTempoDrags (const Layout& layout, const juce::String& display, const juce::File& drags, const juce::String& where)
{
    ASSERT_FALSE (layout.faders.empty()) << where;
    std::set<int> travels;
    for (const auto& [d, fader] : layout.faders)
    {
        if (! travels.insert (juce::roundToInt (fader.travel)).second)
            continue;
        const auto deckWhere = where + ", deck " + juce::String (d + 1);
        const auto cap = layout.origin + fader.cap;
        const auto clicked = dragFader (display, drags, d, cap.translated (0, -juce::roundToInt (fader.travel / 2.0) + 2), 0);
        ASSERT_GT (clicked, 0.0) << deckWhere << ": the click never reached the fader";
        EXPECT_DOUBLE_EQ (clicked, 1.0) << deckWhere << ": a click on the fader moved the tempo";

        const auto one = dragFader (display, drags, d, cap, -1);
        ASSERT_GT (one, 0.0) << deckWhere << ": the drag never reached the fader";
        EXPECT_GT (one - 1.0, 0.0) << deckWhere << ": a pixel up moved nothing";
        EXPECT_LE (one - 1.0, mostRatioPerPixel + 1e-9) << deckWhere << ": a pixel moves " << (one - 1.0) * 128.0 << " BPM at 128";

        // Started off the last press, which a second press there would make a double click.
        const auto eleven = dragFader (display, drags, d, cap.translated (0, 12), -10);
        EXPECT_GT (eleven, one) << deckWhere;
        EXPECT_LE (eleven - 1.0, 11.0 * mostRatioPerPixel + 1e-9) << deckWhere << ": eleven pixels move " << (eleven - 1.0) * 128.0 << " BPM at 128";
    }
}

struct Screen
{
    const char* screen;
    const char* window; // the whole window's size asked for, or none: the size the screen gives it
    bool windowManager;
};

class KavroBinaryDecks : public testing::TestWithParam<Screen>
{
};
} // namespace

TEST_P (KavroBinaryDecks, EveryDeckControlShowsAtAUsableSize)
{
    const auto& screen = GetParam();
    TempHome home;
    {
        juce::PropertiesFile seeded (startup::settingsOptions());
        seeded.setValue ("firstRunComplete", true);
        seeded.setValue ("gpuAcceleration", false);
        ASSERT_TRUE (settingsfile::write (seeded));
    }
    ASSERT_TRUE (home.get().getChildFile (".asoundrc").replaceWithText ("pcm.!default {\n    type null\n}\n"));
    XServer x (home.get().getChildFile ("xvfb.log"), screen.screen);
    ASSERT_TRUE (x.display.isNotEmpty());
    std::unique_ptr<WindowManager> wm;
    if (screen.windowManager)
    {
        wm = std::make_unique<WindowManager> (x, home.get(), home.get().getChildFile ("openbox.log"));
        ASSERT_TRUE (wm->isRunning()) << home.get().getChildFile ("openbox.log").loadFileAsString();
    }

    const auto folder = home.get().getChildFile ("layouts"), out = home.get().getChildFile ("out.txt");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("wait").replaceWithText ("each step waits for its .done"));
    juce::StringPairArray env;
    env.set ("DISPLAY", x.display);
    juce::StringArray command { program.getFullPathName(), "--snapshot-layout=" + folder.getFullPathName() };
    if (screen.window != nullptr)
        command.add ("--size=" + juce::String (screen.window));
    Child app (command, env, out);

    int steps = 0;
    for (const auto* name : { "2-decks-deck", "2-decks-pad", "2-decks-stems", "4-decks-deck", "4-decks-pad", "4-decks-stems" })
    {
        const auto where = juce::String (screen.screen) + ", " + name;
        const auto layoutFile = folder.getChildFile (juce::String (name) + ".txt");
        const auto end = juce::Time::getMillisecondCounter() + 240000;
        while (! layoutFile.existsAsFile() && app.waitForExit (0) == -1 && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (50);
        ASSERT_TRUE (layoutFile.existsAsFile()) << where << "\n" << out.loadFileAsString();
        ++steps;

        const auto picture = folder.getChildFile (juce::String (name) + ".png");
        ASSERT_TRUE (picture.existsAsFile()) << where;
        picture.copyFileTo (juce::File (KAVRO_BINARY_DIR).getChildFile ("screens/deck-layout-" + juce::String (screen.screen) + "-" + name + ".png"));

        const auto layout = readLayout (layoutFile);
        if (screen.window != nullptr)
        {
            // The whole window is as big as asked, and the picture is its content inside the
            // program's own title bar and frame.
            const auto asked = juce::StringArray::fromTokens (screen.window, "x", "");
            EXPECT_EQ (layout.window, juce::Point<int> (asked[0].getIntValue(), asked[1].getIntValue())) << where;
            const auto image = juce::ImageFileFormat::loadFrom (picture);
            EXPECT_GE (image.getWidth(), layout.window.x - 4) << where;
            EXPECT_GE (image.getHeight(), layout.window.y - 36) << where;
        }
        EXPECT_EQ ((int) layout.decks.size(), name[0] == '2' ? 2 : 4) << where;
        EXPECT_GE (layout.libraryRows, 3) << where << ": the library's whole rows";
        for (const auto& [d, deck] : layout.decks)
        {
            const auto deckWhere = where + ", deck " + juce::String (d + 1);
            if (juce::String (name).endsWith ("deck"))
                expectDeckView (deck, layout, d, deckWhere);
            else if (juce::String (name).endsWith ("pad"))
                expectPadView (deck, layout, d, deckWhere);
            else
                expectStemView (deck, layout, d, deckWhere, 1);
        }
        if (juce::String (name).endsWith ("stems"))
        {
            // The stem view's STEM and FX tabs, where a deck has them, each chosen.
            for (const auto& [tab, suffix] : { std::pair { 3, "-stem" }, std::pair { 4, "-fx" } })
            {
                const auto variant = folder.getChildFile (juce::String (name) + suffix + ".txt");
                ASSERT_TRUE (variant.existsAsFile()) << where << suffix;
                folder.getChildFile (juce::String (name) + suffix + ".png")
                    .copyFileTo (juce::File (KAVRO_BINARY_DIR).getChildFile ("screens/deck-layout-" + juce::String (screen.screen) + "-" + name + suffix + ".png"));
                const auto chosen = readLayout (variant);
                for (const auto& [d, deck] : chosen.decks)
                    expectStemView (deck, chosen, d, where + suffix + ", deck " + juce::String (d + 1), tab);
            }
        }
        if (! juce::String (name).endsWith ("pad"))
            expectFineTempoDrags (layout, x.display, folder.getChildFile (juce::String (name) + ".drags"), where);
        ASSERT_TRUE (folder.getChildFile (juce::String (name) + ".done").replaceWithText ("done"));
    }
    EXPECT_EQ (steps, 6);
    EXPECT_EQ (app.waitForExit (240000), 0) << out.loadFileAsString();
}

// A screen a test of its own: one alone takes minutes on a busy machine.
INSTANTIATE_TEST_SUITE_P (KavroBinaryScreens, KavroBinaryDecks,
                          testing::Values (Screen { "1366x768", nullptr, true }, Screen { "1440x900", nullptr, false },
                                           Screen { "1920x1080", "1920x1080", false }),
                          [] (const testing::TestParamInfo<Screen>& p) { return std::string (p.param.screen); });
