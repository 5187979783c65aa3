// Every text of the standard widgets reads (contrast 3:1 or more) in every colour preset and
// render style; the curated designs are among them (each is a preset in a style).
#include "look/ThemeManager.h"
#include "look/Tokens.h"
#include "look/ZelLookAndFeel.h"
#include "tests/look/StoreDefaults.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TextContrast.h"

#include <gtest/gtest.h>

namespace
{
/** A title bar as a window draws it. */
struct TitleBar : juce::Component
{
    explicit TitleBar (bool isActive) : active (isActive) { setName (active ? "title bar" : "title bar, inactive"); }
    void paint (juce::Graphics& g) override
    {
        getLookAndFeel().drawDocumentWindowTitleBar (window, g, getWidth(), getHeight(), 0, getWidth(), nullptr, ! active);
    }
    // The last argument keeps the window off the desktop; it only gives the look-and-feel a window
    // with a title to draw from.
    juce::DocumentWindow window { "Kavro Pro", tokens::backgroundPrimary, juce::DocumentWindow::allButtons, false };
    bool active;
};

/** Popup menu rows: plain, highlighted, ticked and a section header. */
struct MenuRows : juce::Component
{
    MenuRows() { setName ("popup menu"); }
    void paint (juce::Graphics& g) override
    {
        auto& lf = getLookAndFeel();
        lf.drawPopupMenuBackground (g, getWidth(), getHeight());
        const int h = 26;
        // The five flags are, in order: separator, active, highlighted, ticked, has a submenu. The
        // highlighted row also carries a shortcut text, which is drawn as a text of its own.
        lf.drawPopupMenuItem (g, { 0, 0, getWidth(), h }, false, true, false, false, false, "Laden", {}, nullptr, nullptr);
        lf.drawPopupMenuItem (g, { 0, h, getWidth(), h }, false, true, true, false, false, "Markiert", "Strg+M", nullptr, nullptr);
        lf.drawPopupMenuItem (g, { 0, 2 * h, getWidth(), h }, false, true, false, true, false, juce::String::fromUTF8 ("Gewählt"), {}, nullptr, nullptr);
        g.saveState();
        // The header gets an area starting at 0, 0, so the origin moves down past the three rows
        // (78 px) instead. With it the rows fill 4 * 26 = 104 px, the height Gallery gives this
        // component.
        g.setOrigin (0, 3 * h);
        lf.drawPopupMenuSectionHeader (g, { 0, 0, getWidth(), h }, "ABSCHNITT");
        g.restoreState();
    }
};

/** The standard widgets on one background. */
struct Gallery : juce::Component
{
    // Colours from the tokens are read while the gallery is being built (the hint colour, the tab
    // backgrounds), so it has to be created after the theme is applied and cannot be reused for
    // the next one.
    explicit Gallery (juce::Colour back) : background (back)
    {
        on.setToggleState (true, juce::dontSendNotification);
        toggle.setToggleState (true, juce::dontSendNotification);
        combo.addItem ("Deck A", 1);
        combo.setSelectedId (1, juce::dontSendNotification);
        // Not visible here, as an entry is selected; the box named empty has no entry and shows
        // its prompt, so both kinds of combo text are covered.
        combo.setTextWhenNothingSelected ("Nichts");
        empty.setTextWhenNothingSelected (juce::String::fromUTF8 ("Bitte wählen"));
        editor.setText ("Suche");
        hinted.setTextToShowWhenEmpty ("Titel, Interpret", ZelLookAndFeel::hintColour());
        slider.setRange (0.0, 10.0, 0.1);
        slider.setValue (4.2, juce::dontSendNotification);
        group.setText ("Gruppe");
        tabs.addTab ("Eins", tokens::backgroundPanel, -1);
        tabs.addTab ("Zwei", tokens::backgroundPanel, -1);
        // One tab in front and one behind, so the text of both states is drawn.
        tabs.setCurrentTabIndex (0);
        // A widget missing from this list has no parent and is never painted, so its text would go
        // unchecked without any failure.
        for (juce::Component* c : std::initializer_list<juce::Component*> { &off, &on, &toggle, &untoggled, &combo, &empty, &label, &editor,
                                                                            &hinted, &slider, &group, &tabs, &titleBar, &inactiveTitle, &menu })
            addAndMakeVisible (c);
        setSize (560, 330);
    }

    void resized() override
    {
        off.setBounds (10, 10, 110, 28);
        on.setBounds (130, 10, 110, 28);
        toggle.setBounds (250, 10, 140, 24);
        untoggled.setBounds (400, 10, 140, 24);
        combo.setBounds (10, 50, 140, 26);
        empty.setBounds (160, 50, 140, 26);
        label.setBounds (310, 50, 140, 26);
        editor.setBounds (10, 90, 140, 26);
        hinted.setBounds (160, 90, 140, 26);
        slider.setBounds (310, 90, 240, 26);
        group.setBounds (10, 126, 200, 60);
        tabs.setBounds (220, 130, 300, 30);
        titleBar.setBounds (0, 196, 560, 28);
        inactiveTitle.setBounds (0, 226, 560, 28);
        menu.setBounds (10, 256, 260, 104);
        // The menu ends at 256 + 104 = 360, below the height of 330 set in the constructor. This
        // call runs resized() once more; the second time the size is already right and nothing
        // further happens.
        setSize (getWidth(), 362);
    }

    // The same colour is handed to expectReadable as the background.
    void paint (juce::Graphics& g) override { g.fillAll (background); }

    juce::Colour background;
    juce::TextButton off { "Speichern" }, on { "Aktiv" };
    juce::ToggleButton toggle { "Sync an" }, untoggled { "Sync aus" };
    juce::ComboBox combo, empty;
    juce::Label label { {}, "Beschriftung" };
    juce::TextEditor editor, hinted;
    juce::Slider slider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
    juce::GroupComponent group;
    juce::TabbedButtonBar tabs { juce::TabbedButtonBar::TabsAtTop };
    TitleBar titleBar { true }, inactiveTitle { false };
    MenuRows menu;
};
} // namespace

TEST (Contrast, EveryStandardWidgetReadsInEveryPresetAndStyle)
{
    // Tokens and stores are shared by the whole test program, so the test starts from the defaults
    // and puts them back at its end.
    resetStoresAndTokens();
    ZelLookAndFeel lf;
    juce::LookAndFeel::setDefaultLookAndFeel (&lf);
    int checked = 0;
    for (int preset = 0; preset < ThemeManager::numThemes; ++preset)
        for (int style = 0; style < 6; ++style)
        {
            // The order matters: preset and style first, then the look-and-feel's refresh, then
            // the gallery. The two backgrounds below are read after the preset is applied, so they
            // belong to it.
            ThemeManager::applyTheme (preset);
            tokens::renderStyle = style;
            lf.refreshColours();
            for (const auto back : { tokens::backgroundPrimary, tokens::backgroundPanel })
            {
                Gallery gallery (back);
                // Preset name and style go along as the description of the combination; the size
                // of the result is added up for the check after the loops.
                checked += (int) textcontrast::expectReadable (gallery, back, juce::String (ThemeManager::themes[preset].name) + ", style " + juce::String (style),
                                                               "widgets-" + juce::String (preset) + "-" + juce::String (style))
                               .size();
            }
        }
    // Guards against a pass in which hardly any text was looked at: it asks for more than 20 texts
    // per gallery on average, or 240 per preset. The 6 and the 2 repeat the loop bounds above and
    // have to change with them.
    EXPECT_GT (checked, ThemeManager::numThemes * 6 * 2 * 20) << "the texts were found";
    {
        ThemeManager::applyTheme (0);
        tokens::renderStyle = 4;
        lf.refreshColours();
        Gallery gallery (tokens::backgroundPrimary);
        writeScreenshot (paintToImage (gallery), "contrast-widgets-lcd");
    }
    // lf is a local object, so it must stop being the default before it goes out of scope.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    resetStoresAndTokens();
}
