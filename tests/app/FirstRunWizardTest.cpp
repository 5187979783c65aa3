/*
 * Builds the first-run page without a window and drives it through its own child controls, found
 * by type or by visible text. The tests expect construction to switch the interface to English,
 * the language box to retranslate the page in place, and the finish button to hand language code,
 * install flag and options to onFinished. Lookups by text depend on the current language, so the
 * fixture puts German back after each test.
 */
#include "app/FirstRunWizard.h"
#include "look/ZelLookAndFeel.h"
#include "tests/support/Screenshot.h"

#include <gtest/gtest.h>

namespace
{
// Looks at direct children only, in child order, so the label inside a combo box is not found.
template <typename T>
std::vector<T*> childrenOf (juce::Component& c)
{
    std::vector<T*> found;
    for (auto* child : c.getChildren ())
        if (auto* t = dynamic_cast<T*> (child))
            found.push_back (t);
    return found;
}

// Matches the whole displayed text, so the English caption finds nothing once the page is in
// German; the result is then null.
juce::ToggleButton* toggle (juce::Component& page, const char* english)
{
    for (auto* t : childrenOf<juce::ToggleButton> (page))
        if (t->getButtonText () == juce::String::fromUTF8 (english))
            return t;
    return nullptr;
}

// Labels come first, then buttons, each in child order. That fixed order lets two snapshots in
// different languages be compared index by index.
juce::StringArray textsOf (juce::Component& page)
{
    juce::StringArray texts;
    for (auto* l : childrenOf<juce::Label> (page))
        texts.add (l->getText ());
    for (auto* b : childrenOf<juce::Button> (page))
        texts.add (b->getButtonText ());
    return texts;
}

// The wizard switches the whole interface; each test starts and ends in German.
struct FirstRunWizardTest : ::testing::Test
{
    FirstRunWizardTest () { juce::LookAndFeel::setDefaultLookAndFeel (&look); }
    ~FirstRunWizardTest () override
    {
        // This body runs before the member look is destroyed, so the default never points at a
        // dead object.
        i18n::Localization::get ().setLanguage (i18n::Lang::de);
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
    ZelLookAndFeel look;
};
} // namespace

TEST_F (FirstRunWizardTest, StartsInEnglishAndDeutschSwitchesEveryText)
{
    FirstRunWizard page;
    EXPECT_EQ (page.getBounds (), juce::Rectangle<int> (0, 0, 500, 512));
    EXPECT_EQ (i18n::Localization::get ().current, i18n::Lang::en);
    auto* choice = childrenOf<juce::ComboBox> (page).at (0);
    EXPECT_EQ (choice->getText (), "English");
    const auto english = textsOf (page);
    EXPECT_TRUE (english.contains ("Welcome! Quick setup."));
    EXPECT_TRUE (english.contains ("Language:"));
    EXPECT_TRUE (english.contains ("Use portable"));
    writeScreenshot (paintToImage (page), "first-run-wizard-en");

    // The synchronous notification runs the change handler before setText returns, so the texts
    // can be read right away.
    choice->setText ("Deutsch", juce::sendNotificationSync);
    EXPECT_EQ (i18n::Localization::get ().current, i18n::Lang::de);
    const auto german = textsOf (page);
    EXPECT_TRUE (german.contains ("Willkommen! Kurze Einrichtung."));
    EXPECT_TRUE (german.contains ("Sprache:"));
    EXPECT_TRUE (german.contains ("Portabel verwenden"));
    EXPECT_TRUE (german.contains (juce::String::fromUTF8 ("Kopiert die App, legt Verknüpfungen an und erscheint im Startmenü.")));
    // Every text of the page has its English entry and follows the language.
    const auto& table = i18n::Localization::get ().table (i18n::Lang::en);
    // Must stop here on a mismatch, since the loop indexes both lists with one counter.
    ASSERT_EQ (english.size (), german.size ());
    for (int i = 0; i < english.size (); ++i)
    {
        // The table is keyed by the German text without its colon: "Sprache:" is looked up as
        // "Sprache", gives "Language", and the colon is put back to match "Language:".
        const auto key = german[i].endsWith (":") ? german[i].dropLastCharacters (1) : german[i];
        const auto entry = table.find (key);
        ASSERT_NE (entry, table.end ()) << key;
        EXPECT_EQ (english[i], entry->second + (german[i].endsWith (":") ? ":" : ""));
    }
    writeScreenshot (paintToImage (page), "first-run-wizard-de");
}

TEST_F (FirstRunWizardTest, PortableGreysTheInstallChoicesAndInstallRestoresThem)
{
    FirstRunWizard page;
    auto* portable = toggle (page, "Use portable");
    auto* install = toggle (page, "Install (recommended)");
    auto* shortcut = toggle (page, "Desktop shortcut");
    auto* pin = toggle (page, "Pin to taskbar");
    ASSERT_TRUE (portable && install && shortcut && pin);
    EXPECT_TRUE (install->getToggleState ());
    EXPECT_TRUE (shortcut->isEnabled () && pin->isEnabled ());

    // Moves both choices away from their starting values (pin on, shortcut off), so a reset to the
    // defaults on the way back would show below.
    clickAndWait (*pin);
    clickAndWait (*shortcut);
    clickAndWait (*portable);
    EXPECT_TRUE (portable->getToggleState ());
    EXPECT_FALSE (install->getToggleState ());
    EXPECT_FALSE (shortcut->isEnabled ());
    EXPECT_FALSE (pin->isEnabled ());

    clickAndWait (*install);
    EXPECT_TRUE (shortcut->isEnabled () && pin->isEnabled ());
    EXPECT_FALSE (shortcut->getToggleState ());
    EXPECT_TRUE (pin->getToggleState ());

    struct Finished
    {
        juce::String code;
        bool install = false;
        appinstall::Options options;
    } got;
    page.onFinished = [&got] (const juce::String& code, bool installFlag, appinstall::Options o) { got = {code, installFlag, o}; };
    clickAndWait (*portable);
    clickAndWait (*childrenOf<juce::TextButton> (page).at (0));
    // The code starts empty, so "en" proves the callback ran; the install flag alone would be
    // false either way.
    EXPECT_EQ (got.code, "en");
    EXPECT_FALSE (got.install);
}

TEST_F (FirstRunWizardTest, FinishingWithTheDefaultsInstallsWithAShortcut)
{
    FirstRunWizard page;
    int calls = 0;
    juce::String code;
    bool install = false;
    appinstall::Options options{false, true};
    page.onFinished = [&] (const juce::String& c, bool i, appinstall::Options o) {
        ++calls;
        code = c;
        install = i;
        options = o;
    };
    clickAndWait (*childrenOf<juce::TextButton> (page).at (0));
    // Stops when the callback never ran, as the values below would be only the initial ones, and
    // also catches a double call.
    ASSERT_EQ (calls, 1);
    EXPECT_EQ (code, "en");
    EXPECT_TRUE (install);
    EXPECT_TRUE (options.desktopShortcut);
    EXPECT_FALSE (options.pinToTaskbar);
}
