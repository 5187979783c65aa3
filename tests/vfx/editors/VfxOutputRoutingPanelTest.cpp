/*
 * Operates the routing panel and its output rows through their own widgets and checks what arrives
 * in the saved output settings, and the other way round, how stored settings are displayed. Each
 * test builds a rig with a made-up display list and optional stored JSON, changes a control, then
 * reads the saved record back by output id or position. Adding or removing outputs rebuilds the
 * rows, so a row has to be fetched again after such a change; where the rebuild may come later,
 * the tests pump messages until the row count fits.
 */
#include "tests/support/Screenshot.h"
#include "tests/vfx/editors/EditorsRig.h"
#include "vfx/editors/OutputRow.h"
#include "vfx/editors/VfxCalibrationPanel.h"
#include "vfx/editors/VfxOutputRoutingPanel.h"

using namespace editorstest;
using Row = vfx::VfxOutputRoutingPanel::OutputRow;

namespace
{
/** A routing panel on the rig's manager, showing the given displays. */
struct PanelRig : EditorsRig
{
    explicit PanelRig (Displays shown = twoDisplays (), const juce::String& outputsJson = {}) : EditorsRig ({}, outputsJson)
    {
        list = std::move (shown);
        panel = std::make_unique<vfx::VfxOutputRoutingPanel> (manager ());
        // Returns the list as it is at the time of the call, so a test can plug displays in or out
        // by assigning to it. Has to be set before refresh() below, which fills the panel.
        panel->displaySource = [this] { return list; };
        panel->setBounds (0, 0, 900, 420);
        panel->refresh ();
    }
    // The panel goes first, while the manager and the display list it uses still exist.
    ~PanelRig () { panel.reset (); }

    // The reference is good only until the rows are next rebuilt. An index past the end throws
    // instead of reading beyond the vector.
    Row& row (size_t i) { return *panel->rowContainer.rows.at (i); }
    size_t rowCount () { return panel->rowContainer.rows.size (); }

    Displays list;
    std::unique_ptr<vfx::VfxOutputRoutingPanel> panel;
};

// Output "a" is on and shows scene s2 with the test pattern; "b" is off and shows the right half
// of the picture. Keys left out take their defaults, and the tests lean on that: one click on
// "a"'s borderless toggle stores false, so it starts as on.
const char* twoOutputs = R"({"canvas":{"enabled":false,"width":3840,"height":1080},"outputs":[
    {"id":"a","name":"Beamer links","enabled":true,"displayIndex":0,"source":1,"sceneId":"s2","testPattern":true},
    {"id":"b","name":"Beamer rechts","enabled":false,"displayIndex":1,"useSlice":true,"sliceX":0.5,"sliceW":0.5}]})";
} // namespace

TEST (RoutingPanel, ListsDisplaysAndStaysEditableWithoutThem)
{
    PanelRig rig ({}, twoOutputs);
    auto& p = *rig.panel;
    EXPECT_EQ (p.displaysText.getText (), "Kein Display erkannt.");
    EXPECT_FALSE (p.displayBox.isEnabled ());
    EXPECT_FALSE (p.addButton.isEnabled ());
    ASSERT_EQ (rig.rowCount (), 2u);
    EXPECT_TRUE (rig.row (1).enabledToggle.isEnabled ());
    // With no display connected a row can still be edited, and the change is saved.
    ASSERT_TRUE (viewtest::click (rig.row (1).enabledToggle));
    EXPECT_TRUE ((bool) rig.savedOutput ("b")["enabled"]);

    rig.list = twoDisplays ();
    // No refresh() is called after the list changed, so the checks below also show that setting
    // the scenes makes the panel read the displays again.
    p.setScenes ({{"s1", "Intro"}, {"s2", "Drop"}});
    EXPECT_EQ (p.displaysText.getText (),
               juce::String::fromUTF8 ("0: Display 1   1920x1080\n1: Display 2   2560x1440  (primär)"));
    ASSERT_EQ (p.displayBox.getNumItems (), 2);
    EXPECT_EQ (p.displayBox.getItemText (0), "0: Display 1");
    EXPECT_EQ (p.displayBox.getItemText (1), "1: Display 2");
    // Item ids are the display index plus one, because a JUCE combo box uses id 0 for "nothing
    // selected".
    EXPECT_EQ (p.displayBox.getSelectedId (), 1);
    EXPECT_TRUE (p.addButton.isEnabled ());
    EXPECT_EQ (rig.row (0).sceneBox.getText (), "Drop");
    writeScreenshot (paintToImage (p), "routing-two-outputs");
}

TEST (RoutingPanel, CanvasToggleAndSizesAreStoredAndShown)
{
    PanelRig rig;
    auto& p = *rig.panel;
    EXPECT_FALSE (p.widthEditor.isEnabled ());
    ASSERT_TRUE (viewtest::click (p.canvasToggle));
    EXPECT_TRUE ((bool) rig.saved ()["canvas"]["enabled"]);
    EXPECT_TRUE (p.widthEditor.isEnabled ());
    EXPECT_TRUE (p.heightEditor.isEnabled ());

    struct Case
    {
        const char *width, *height;
        int storedWidth, storedHeight;
    };
    // The cases build on one another. 99999 and 8 are limited to 16384 and 16; the empty width
    // then keeps the 16384 stored just before, and 0 ends at 16.
    const Case cases[] = {{"99999", "8", 16384, 16}, {"", "0", 16384, 16}, {"1920", "1200", 1920, 1200}};
    for (const auto& c : cases)
    {
        p.widthEditor.setText (c.width);
        p.heightEditor.setText (c.height);
        // Leaving one field stores both sizes: the height's own callback is never called here. The
        // callback is run by hand, so the test needs no real keyboard focus.
        p.widthEditor.onFocusLost ();
        EXPECT_EQ ((int) rig.saved ()["canvas"]["width"], c.storedWidth) << c.width;
        EXPECT_EQ ((int) rig.saved ()["canvas"]["height"], c.storedHeight) << c.height;
        // The editor is rewritten with the limited value, so it never goes on showing a number
        // that was not stored.
        EXPECT_EQ (p.widthEditor.getText (), juce::String (c.storedWidth));
        EXPECT_EQ (p.heightEditor.getText (), juce::String (c.storedHeight));
    }

    ASSERT_TRUE (viewtest::click (p.canvasToggle));
    EXPECT_FALSE ((bool) rig.saved ()["canvas"]["enabled"]);
    EXPECT_EQ ((int) rig.saved ()["canvas"]["width"], 1920); // the size stays
    EXPECT_FALSE (p.heightEditor.isEnabled ());
}

TEST (RoutingPanel, AddsOutputsAndFollowsChangesMadeElsewhere)
{
    PanelRig rig;
    auto& p = *rig.panel;
    writeScreenshot (paintToImage (p), "routing-empty");
    EXPECT_NE (p.rowContainer.emptyHint.getParentComponent (), nullptr);

    // With nothing chosen, adding falls back to display 0; id 2 in the next step gives display
    // index 1. Neither selection sends a notification, so the button must read the box when it is
    // clicked.
    p.displayBox.setSelectedId (0, juce::dontSendNotification); // nothing chosen
    ASSERT_TRUE (viewtest::click (p.addButton));
    p.displayBox.setSelectedId (2, juce::dontSendNotification);
    ASSERT_TRUE (viewtest::click (p.addButton));
    ASSERT_EQ (rig.rowCount (), 2u);
    EXPECT_EQ ((int) rig.saved ()["outputs"][0]["displayIndex"], 0);
    EXPECT_EQ ((int) rig.saved ()["outputs"][1]["displayIndex"], 1);
    EXPECT_EQ (p.rowContainer.emptyHint.getParentComponent (), nullptr);

    rig.manager ().addOutput (0); // another editor
    // This change does not come through the panel, so the new row may only appear once messages
    // have run.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return rig.rowCount () == 3; }));
    EXPECT_EQ (rig.row (2).nameEditor.getText (), "Ausgang 3");
}

TEST (RoutingPanel, RemoveButtonRebuildsWithoutTouchingTheDeletedRow)
{
    PanelRig rig ({}, twoOutputs);
    // Valid for the click only. The button belongs to the row it removes, so the row must not be
    // deleted while its click is still being handled, and the pointer must not be used after the
    // rebuild.
    auto* first = &rig.row (0);
    ASSERT_TRUE (viewtest::click (first->removeButton));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return rig.rowCount () == 1; }));
    EXPECT_EQ (rig.row (0).config.id, "b");
    ASSERT_EQ (rig.saved ()["outputs"].size (), 1);
    EXPECT_EQ (rig.saved ()["outputs"][0]["id"].toString (), "b");

    // The row left over is fetched again, and removing it brings the hint for an empty list back.
    ASSERT_TRUE (viewtest::click (rig.row (0).removeButton));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return rig.rowCount () == 0; }));
    EXPECT_NE (rig.panel->rowContainer.emptyHint.getParentComponent (), nullptr);
}

TEST (OutputRow, EachControlWritesItsFieldOverTheStoredRecord)
{
    PanelRig rig (twoDisplays (), twoOutputs);
    rig.panel->setScenes ({{"s1", "Intro"}, {"s2", "Drop"}});

    struct Case
    {
        // Names the control in failure messages only; the lambda finds the widget itself.
        const char* control;
        std::function<void (Row&)> change;
        const char* key;
        juce::var stored;
    };
    // The cases run one after another on the same output, so earlier changes remain. That is why
    // the scene case first sets the source back to 2: the case before it chose 1, which disables
    // the scene box. Combo ids are stored less one (fit 3 becomes 2), and the name is trimmed.
    const Case cases[] = {
        {"Aktiv", [] (Row& r) { viewtest::click (r.enabledToggle); }, "enabled", false},
        {"Name",
         [] (Row& r)
         {
             r.nameEditor.setText (juce::String::fromUTF8 ("  Bühne  "));
             r.nameEditor.onFocusLost ();
         },
         "name", juce::String::fromUTF8 ("Bühne")},
        {"Display", [] (Row& r) { r.displayBox.setSelectedId (2, juce::sendNotificationSync); }, "displayIndex", 1},
        {"Quelle", [] (Row& r) { r.sourceBox.setSelectedId (1, juce::sendNotificationSync); }, "source", 0},
        {"Szene",
         [] (Row& r)
         {
             r.sourceBox.setSelectedId (2, juce::sendNotificationSync);
             r.sceneBox.setSelectedId (1, juce::sendNotificationSync);
         },
         "sceneId", "s1"},
        {"Fit", [] (Row& r) { r.fitBox.setSelectedId (3, juce::sendNotificationSync); }, "fit", 2},
        {"Blackout", [] (Row& r) { viewtest::click (r.blackoutToggle); }, "blackout", true},
        {"Testbild", [] (Row& r) { viewtest::click (r.testPatternToggle); }, "testPattern", false},
        {"Randlos", [] (Row& r) { viewtest::click (r.borderlessToggle); }, "borderless", false},
        {"Ausschnitt", [] (Row& r) { viewtest::click (r.sliceToggle); }, "useSlice", true},
        {"X", [] (Row& r) { r.sliceXSlider.setValue (0.25, juce::sendNotificationSync); }, "sliceX", 0.25},
        {"Y", [] (Row& r) { r.sliceYSlider.setValue (0.125, juce::sendNotificationSync); }, "sliceY", 0.125},
        {"B", [] (Row& r) { r.sliceWSlider.setValue (0.5, juce::sendNotificationSync); }, "sliceW", 0.5},
        {"H", [] (Row& r) { r.sliceHSlider.setValue (0.75, juce::sendNotificationSync); }, "sliceH", 0.75},
    };
    for (const auto& c : cases)
    {
        // The calibration window edits the same output meanwhile; the row must keep that.
        rig.manager ().findConfig ("a")->calib.rotation = 180;
        c.change (rig.row (0));
        const auto stored = rig.savedOutput ("a");
        // The slider values are sums of powers of two, so they compare exactly even if they pass
        // through a float on the way.
        EXPECT_EQ (stored[c.key], c.stored) << c.control;
        // A row that wrote back its whole own copy of the record would put the old rotation in
        // place of 180.
        EXPECT_EQ ((int) stored["calib"]["rotation"], 180) << c.control;
        // Makes the 180 of the next pass a fresh change again; otherwise a row that had picked it
        // up meanwhile would pass without merging anything.
        rig.manager ().findConfig ("a")->calib.rotation = 0;
    }
    EXPECT_EQ (rig.savedOutput ("b")["name"].toString (), "Beamer rechts"); // the other output untouched
}

TEST (OutputRow, ShowsNamesScenesDisplaysAndSlicesAsAUserExpects)
{
    // Display 3 and the scene "gone" do not exist here: a stored reference that cannot be resolved
    // must be shown as such and not be replaced.
    PanelRig rig (twoDisplays (), R"({"outputs":[
        {"id":"a","name":"A","displayIndex":3,"source":1,"sceneId":"gone","sliceX":0.3,"sliceY":0.4}]})");
    rig.panel->setScenes ({{"s1", "Intro"}});
    // Kept for the whole test, so no step below may cause the rows to be rebuilt.
    auto& r = rig.row (0);

    EXPECT_EQ (r.displayBox.getText (), "3: (nicht verbunden)");
    EXPECT_EQ (r.displayBox.getSelectedId (), 4);
    EXPECT_EQ (r.sceneBox.getSelectedId (), 0);
    EXPECT_EQ (r.sceneBox.getTextWhenNothingSelected (), juce::String::fromUTF8 ("Szene wählen…"));

    r.nameEditor.setText ("   ");
    r.nameEditor.onFocusLost ();
    // A name of spaces only is replaced by a default, both in the editor and in the saved record.
    EXPECT_EQ (r.nameEditor.getText (), "Ausgang");
    EXPECT_EQ (rig.savedOutput ("a")["name"].toString (), "Ausgang");

    EXPECT_TRUE (r.sceneBox.isEnabled ());
    r.sourceBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_FALSE (r.sceneBox.isEnabled ());
    // Choosing the other source only disables the scene box; the stored scene is there again when
    // the user switches back.
    EXPECT_EQ (rig.savedOutput ("a")["sceneId"].toString (), "gone"); // kept
    r.sourceBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_TRUE (r.sceneBox.isEnabled ());

    // The slice is off: the sliders are disabled but keep and store their values.
    for (auto* c : {(juce::Component*) &r.sliceLabel, (juce::Component*) &r.sliceXSlider, (juce::Component*) &r.sliceHSlider})
        EXPECT_FALSE (c->isEnabled ());
    EXPECT_DOUBLE_EQ (r.sliceXSlider.getValue (), 0.3);
    ASSERT_TRUE (viewtest::click (r.sliceToggle));
    EXPECT_TRUE (r.sliceYSlider.isEnabled ());
    // Switching the slice on must not reset its position. 0.4 has no exact binary form, hence the
    // tolerance.
    EXPECT_NEAR ((double) rig.savedOutput ("a")["sliceY"], 0.4, 1e-6);
}
