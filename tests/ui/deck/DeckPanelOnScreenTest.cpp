// Deck panel tests that need a window on the X server: keyboard focus, a pop-up menu, the
// file chooser and the GIF dialog. They run one at a time (see CMakeLists.txt).

#include "gif/KlipyGifBrowser.h"
#include "tests/ui/deck/DeckPanelRig.h"
#include "ui/picker/FolderPicker.h"
#include "tests/support/Modals.h"

#include <cmath>

using namespace paneltest;

namespace
{
// Tests on real desktop windows. Opening and closing them takes effect through the message loop,
// so the tests wait for a state instead of checking it at once.
struct DeckPanelOnScreen : PanelRig
{
    DeckPanel& shown (int deck = 0)
    {
        auto& p = panel (deck, 900, 380);
        p.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        p.setVisible (true);
        // True also asks for the keyboard, which the focus test depends on.
        p.toFront (true);
        EXPECT_TRUE (pumpMessagesUntil ([&] { return p.isShowing(); }, 30000));
        return p;
    }

    // Counts the top-level components, the panel included. Take the starting count after shown(),
    // or the panel itself will look like a new window.
    int windows() const { return juce::Desktop::getInstance().getNumComponents(); }
};
} // namespace

TEST_F (DeckPanelOnScreen, ReturnInTheTempoFieldSetsTheTempoAndLetsGoOfTheKeyboard)
{
    ASSERT_TRUE (rig.load (0, rig.writeClickTrack ("tempo.wav", 5.0), viewtest::loadInfo (120.0)));
    auto& p = shown();
    tick (p);
    p.bpmEditor.grabKeyboardFocus();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return p.bpmEditor.hasKeyboardFocus (true); }, 30000));

    p.bpmEditor.setText ({}, false);
    // Inserting at the caret goes through the field's input filter, as typing does; setText would
    // bypass it and let the x through.
    p.bpmEditor.insertTextAtCaret ("125,5x");
    EXPECT_EQ (p.bpmEditor.getText(), "125,5"); // only digits, dot and comma are taken
    tick (p); // a focused field is not overwritten by the refresh
    EXPECT_EQ (p.bpmEditor.getText(), "125,5");

    // The field reports Return through a posted message.
    p.bpmEditor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // The comma counts as a decimal sign: 125.5 / 120 gives a pitch ratio of about 1.0458.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return std::abs (rig.deck (0).pitchRatio.load() - 125.5 / 120.0) < 1.0e-12; }, 30000));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ! p.bpmEditor.hasKeyboardFocus (true); }, 30000));
    rig.pumpBlocks (1);
    tick (p);
    // With the focus gone the refresh writes the field again, now from the deck's tempo, with a
    // dot and two decimals.
    EXPECT_EQ (p.bpmEditor.getText(), "125.50");
}

TEST_F (DeckPanelOnScreen, AMenuShowsAtItsButtonAndADismissalChangesNothing)
{
    auto& p = shown();
    rig.deck (0).keyText = "Am";
    const int before = windows();
    p.showKeyMenu();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return windows() > before; }, 30000));
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    EXPECT_TRUE (pumpMessagesUntil ([&] { return windows() == before; }, 30000));
    // Dismissing a menu reports no chosen item, and the key must survive that.
    EXPECT_EQ (rig.deck (0).keyText, "Am");
}

TEST_F (DeckPanelOnScreen, TheFileChooserOpens)
{
    auto& p = shown();
    const int before = windows();
    p.chooseJogBackground();
    auto* dialog = modals::waitFor<juce::DialogWindow>();
    ASSERT_NE (dialog, nullptr);
    auto* picker = dynamic_cast<FolderPicker*> (dialog->getContentComponent());
    ASSERT_NE (picker, nullptr) << "the program's own picker, not the framework's browser";
    EXPECT_EQ (picker->mode, FolderPicker::Mode::openFiles);
    EXPECT_GT (windows(), before);
    // Closes the picker here, so that no modal window is left over for the next test.
    modals::closeAll();
    EXPECT_TRUE (pumpMessagesUntil ([&] { return windows() == before; }, 10000));
}

TEST_F (DeckPanelOnScreen, OneGifDialogPerDeckClosedByItsBrowser)
{
    auto settings = settingsFile();
    settings->setValue ("klipyApiKey", "test-key");
    auto& p = shown (1);
    p.attachSettings (settings.get());
    const int before = windows();

    p.openKlipySearch();
    // No launcher is replaced in this test, so the pointer leads to a real DialogWindow with the
    // browser as its content.
    auto* dialog = dynamic_cast<juce::DialogWindow*> (p.gifDialog.getComponent());
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (dialog->isOnDesktop());
    EXPECT_EQ (dialog->getName(), juce::String::fromUTF8 ("GIF suchen (KLIPY) — Deck 2"));
    auto* browser = dynamic_cast<KlipyGifBrowser*> (dialog->getContentComponent());
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getWidth(), 720);
    EXPECT_EQ (browser->getHeight(), 560);
    EXPECT_EQ (windows(), before + 1);

    // A second search raises the open dialog.
    p.openKlipySearch();
    EXPECT_EQ (p.gifDialog.getComponent(), dialog);
    // The same pointer and an unchanged count together show that no second window was opened.
    EXPECT_EQ (windows(), before + 1);

    const auto cached = DeckPanel::gifCacheFolder().getChildFile ("klipy_abc.gif");
    cached.replaceWithText ("GIF89a");
    browser->onPicked (cached);
    browser->onClose();
    EXPECT_EQ (p.gifDialog.getComponent(), nullptr);
    // The panel forgets the dialog at once, but the window goes only with a later message, hence
    // the wait.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return windows() == before; }, 30000));
    EXPECT_EQ (settings->getValue ("jogBg1"), cached.getFullPathName());

    // A dialog closed by its own close button leaves nothing behind: the next search opens anew.
    p.openKlipySearch();
    ASSERT_NE (p.gifDialog.getComponent(), nullptr);
    // Deleting the window stands in for its close button. No onClose is called, so the panel's
    // pointer has to turn null by itself for the next search to open a new dialog.
    delete p.gifDialog.getComponent();
    p.openKlipySearch();
    EXPECT_NE (p.gifDialog.getComponent(), nullptr);
    EXPECT_EQ (windows(), before + 1);
}
