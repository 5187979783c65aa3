// The real program on a laptop's screen under a window manager and on two screens without
// one, with two and four decks in the deck and the pad view: every control a deck places shows
// at a size that can be read and clicked (a row without a place of its own behind a tab that
// shows), and the library keeps its rows. Pictures in build/screens/deck-layout-*.png.
#include "app/StartUp.h"
#include "look/SettingsFile.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
const juce::File program (KAVRO_APP_BINARY);

struct Placed
{
    juce::String group, name;
    bool showing = false;
    juce::Rectangle<int> bounds;
};

/** The lines of a layout file by deck: "deck <d> <group> <name> <showing> x y w h". */
std::map<int, std::vector<Placed>> readLayout (const juce::File& file, int& libraryRows)
{
    std::map<int, std::vector<Placed>> decks;
    for (const auto& line : juce::StringArray::fromLines (file.loadFileAsString()))
    {
        const auto t = juce::StringArray::fromTokens (line, " ", "");
        if (t.size() == 3 && t[0] == "library")
            libraryRows = t[2].getIntValue();
        if (t.size() != 9 || t[0] != "deck")
            continue;
        decks[t[1].getIntValue()].push_back ({ t[2], t[3], t[4] == "1", { t[5].getIntValue(), t[6].getIntValue(), t[7].getIntValue(), t[8].getIntValue() } });
    }
    return decks;
}

/** What a deck in the deck view must show: its rows at 22 px or behind a tab that shows, the
    detail waveform at 40 px, every other control at its own size, none over another. */
void expectDeckView (const std::vector<Placed>& deck, const juce::String& where)
{
    std::map<juce::String, const Placed*> byName;
    for (const auto& c : deck)
        byName[c.group + " " + c.name] = &c;
    for (const auto& c : deck)
    {
        const auto what = where + ": " + c.group + " " + c.name + " " + c.bounds.toString();
        if (c.group == "row")
        {
            if (c.showing)
            {
                EXPECT_GE (c.bounds.getHeight(), 22) << what;
                EXPECT_GE (c.bounds.getWidth(), 12) << what;
                continue;
            }
            const auto tab = juce::String (c.name.startsWith ("jump") ? 0 : c.name.startsWith ("loop") ? 1 : 2);
            const auto* t = byName["tab " + tab];
            ASSERT_NE (t, nullptr) << what;
            EXPECT_TRUE (t->showing) << what << ": hidden, and no tab shows it";
            EXPECT_GE (t->bounds.getHeight(), 22) << what;
        }
        else if (c.group == "wave")
        {
            EXPECT_TRUE (c.showing) << what;
            EXPECT_GE (c.bounds.getHeight(), c.name == "detail" ? 40 : 8) << what;
        }
        else if (c.group == "control" || c.group == "tempo" || c.group == "display")
        {
            EXPECT_TRUE (c.showing) << what;
            EXPECT_GE (c.bounds.getHeight(), c.group == "tempo" ? 12 : 17) << what;
            EXPECT_GE (c.bounds.getWidth(), 18) << what;
        }
    }
    EXPECT_GE (byName["tempo pitch"] != nullptr ? byName["tempo pitch"]->bounds.getHeight() : 0, 20) << where << ": the pitch fader";
    for (size_t i = 0; i < deck.size(); ++i)
        for (size_t j = i + 1; j < deck.size(); ++j)
        {
            if (deck[i].showing && deck[j].showing)
            {
                EXPECT_FALSE (deck[i].bounds.intersects (deck[j].bounds))
                    << where << ": " << deck[i].group << " " << deck[i].name << " " << deck[i].bounds.toString() << " over " << deck[j].group
                    << " " << deck[j].name << " " << deck[j].bounds.toString();
            }
        }
}

/** What a deck in the pad view must show: 16 pads of at least 20 px and every control of
    its column, none over another. */
void expectPadView (const std::vector<Placed>& deck, const juce::String& where)
{
    int pads = 0;
    std::vector<const Placed*> shown;
    for (const auto& c : deck)
    {
        const auto what = where + ": " + c.group + " " + c.name + " " + c.bounds.toString();
        if (c.group == "pad")
        {
            ++pads;
            EXPECT_TRUE (c.showing) << what;
            EXPECT_GE (c.bounds.getHeight(), 20) << what;
            EXPECT_GE (c.bounds.getWidth(), 20) << what;
        }
        else if (c.group == "padcontrol")
        {
            EXPECT_TRUE (c.showing) << what;
            EXPECT_GE (c.bounds.getHeight(), 18) << what;
            EXPECT_GE (c.bounds.getWidth(), 14) << what;
        }
        if (c.showing && (c.group == "pad" || c.group == "padcontrol"))
            shown.push_back (&c);
    }
    EXPECT_EQ (pads, 16) << where;
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j)
        {
            EXPECT_FALSE (shown[i]->bounds.intersects (shown[j]->bounds))
                << where << ": " << shown[i]->name << " " << shown[i]->bounds.toString() << " over " << shown[j]->name << " " << shown[j]->bounds.toString();
        }
}
} // namespace

TEST (KavroBinaryDecks, EveryDeckControlShowsAtAUsableSizeOnEveryScreen)
{
    struct Screen
    {
        const char* size;
        bool windowManager;
    };
    for (const auto& screen : { Screen { "1366x768", true }, Screen { "1440x900", false }, Screen { "1920x1080", false } })
    {
        SCOPED_TRACE (screen.size);
        TempHome home;
        {
            juce::PropertiesFile seeded (startup::settingsOptions());
            seeded.setValue ("firstRunComplete", true);
            seeded.setValue ("gpuAcceleration", false);
            ASSERT_TRUE (settingsfile::write (seeded));
        }
        ASSERT_TRUE (home.get().getChildFile (".asoundrc").replaceWithText ("pcm.!default {\n    type null\n}\n"));
        XServer x (home.get().getChildFile ("xvfb.log"), screen.size);
        ASSERT_TRUE (x.display.isNotEmpty());
        std::unique_ptr<WindowManager> wm;
        if (screen.windowManager)
        {
            wm = std::make_unique<WindowManager> (x, home.get(), home.get().getChildFile ("openbox.log"));
            ASSERT_TRUE (wm->isRunning()) << home.get().getChildFile ("openbox.log").loadFileAsString();
        }

        const auto folder = home.get().getChildFile ("layouts"), out = home.get().getChildFile ("out.txt");
        juce::StringPairArray env;
        env.set ("DISPLAY", x.display);
        Child app (juce::StringArray { program.getFullPathName(), "--snapshot-layout=" + folder.getFullPathName() }, env, out);
        ASSERT_EQ (app.waitForExit (240000), 0) << out.loadFileAsString();

        for (const auto* name : { "2-decks-deck", "2-decks-pad", "4-decks-deck", "4-decks-pad" })
        {
            const auto where = juce::String (screen.size) + ", " + name;
            const auto picture = folder.getChildFile (juce::String (name) + ".png");
            ASSERT_TRUE (picture.existsAsFile()) << where << "\n" << out.loadFileAsString();
            picture.copyFileTo (juce::File (KAVRO_BINARY_DIR).getChildFile ("screens/deck-layout-" + juce::String (screen.size) + "-" + name + ".png"));

            int libraryRows = 0;
            const auto decks = readLayout (folder.getChildFile (juce::String (name) + ".txt"), libraryRows);
            EXPECT_EQ ((int) decks.size(), name[0] == '2' ? 2 : 4) << where;
            EXPECT_GE (libraryRows, 3) << where << ": the library's whole rows";
            for (const auto& [d, deck] : decks)
            {
                const auto deckWhere = where + ", deck " + juce::String (d + 1);
                if (juce::String (name).endsWith ("deck"))
                    expectDeckView (deck, deckWhere);
                else
                    expectPadView (deck, deckWhere);
            }
        }
    }
}
