/*
 * Drives the MIDI learn table as a user would and checks its rows, buttons, hints, menu and
 * painted colours. LearnTable puts the component on a rig's mapper. A click on a row's button arms
 * that row's action in the mapper, the next message from the MIDI thread becomes its assignment,
 * and the table shows the change once the message loop has run, which is why the tests pump
 * messages before they look. Other tests replace the mapper's listInputs or the component's
 * showMenu to control what the table sees, or call timerCallback to step time by hand.
 */
#include "midi/MidiLearnComponent.h"
#include "look/Tokens.h"
#include "look/ZelLookAndFeel.h"
#include "tests/midi/MidiTestRig.h"
#include "tests/support/Modals.h"
#include "tests/support/RunTool.h"
#include "tests/support/Screenshot.h"
#include "tests/support/SequencerPorts.h"
#include "tests/support/TextRecorder.h"

#include <gtest/gtest.h>


namespace
{
/** The learn table with the application's look, on the rig's mapper. */
struct LearnTable
{
    // Sets the look before the component is built, so that it is made with the application's look
    // from the start. The table is found among the children by its type; if there is none, the
    // pointer stays null, which the first test checks.
    LearnTable()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        component = std::make_unique<MidiLearnComponent> (mapper);
        for (auto* child : component->getChildren())
            if (auto* t = dynamic_cast<juce::TableListBox*> (child))
                table = t;
    }

    ~LearnTable()
    {
        // The component goes first, while its look still exists. The default is then cleared,
        // because look is destroyed with this struct and JUCE would otherwise keep using it.
        component.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    juce::TextButton* learnButton (int row) const
    {
        // Null if the row has no cell component, for instance because it is scrolled out of view,
        // or if the cell holds something other than a text button.
        return dynamic_cast<juce::TextButton*> (table->getCellComponent (MidiLearnComponent::learnColumn, row));
    }

    /** Clicks a row's button the way a user does (the click arrives as a message). */
    void click (int row)
    {
        auto* button = learnButton (row);
        // A failed ASSERT leaves only this function; the calling test goes on.
        ASSERT_NE (button, nullptr) << row;
        clickAndWait (*button);
    }

    const juce::String& idOfRow (int row) const { return rig.registry.getActions()[(size_t) row].id; }

    /** One cell painted four times enlarged, so that the inside of each glyph stroke has
        the exact text colour. */
    juce::Image cell (int row, int column) const
    {
        const int width = table->getHeader().getColumnWidth (column), height = 26;
        // The image is four times the cell's size, while paintCell still gets the plain width and
        // height. The black fill comes before the scaling and so covers the whole image.
        juce::Image image (juce::Image::ARGB, width * 4, height * 4, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        g.addTransform (juce::AffineTransform::scale (4.0f));
        component->paintCell (g, row, column, width, height, false);
        return image;
    }

    /** The middle of a row's action cell, right of its text, in component coordinates. */
    juce::Point<int> rowBackgroundPoint (int row) const
    {
        const auto r = table->getRowPosition (row, true);
        return table->getBounds().getPosition() + juce::Point<int> (table->getHeader().getColumnWidth (1) - 8, r.getCentreY());
    }

    juce::Image snapshot() const { return paintToImage (*component); }

    // The order of these members matters. The mapper is made from the rig, so the rig must be
    // declared before it, and the component is declared after all three, so it is never left
    // holding a mapper that has gone.
    ZelLookAndFeel look;
    MidiRig rig;
    MidiMapper& mapper = rig.makeMapper();
    std::unique_ptr<MidiLearnComponent> component;
    juce::TableListBox* table = nullptr;
};

// Looks for an exact match, alpha included. Smoothed glyph edges do not count, so cells are
// painted enlarged by cell() to give strokes a solid inside.
bool contains (const juce::Image& image, juce::Colour colour)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getARGB() == colour.getARGB())
                return true;
    return false;
}

// Allows for rounding when half transparent colours are blended; alpha is not compared.
bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// Builds an event to hand straight to cellClicked, without a pointer or a window on the screen.
// The position is arbitrary, so this does not test where a menu opens.
juce::MouseEvent clickOn (juce::Component& on, int buttonModifier)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::Point<float> p (5.0f, 5.0f);
    return juce::MouseEvent (source, p, juce::ModifierKeys (buttonModifier), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &on, &on,
                             juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
}

juce::MouseEvent rightClick (juce::Component& on) { return clickOn (on, juce::ModifierKeys::rightButtonModifier); }

} // namespace

TEST (MidiLearnComponent, ShowsOneRowPerAction)
{
    LearnTable t;
    ASSERT_NE (t.table, nullptr);
    EXPECT_EQ (t.component->getNumRows(), 130);
    EXPECT_EQ (t.table->getNumRows(), 130);
    EXPECT_EQ (t.component->getWidth(), 620);
    EXPECT_EQ (t.component->getHeight(), 640);
    EXPECT_EQ (t.rig.registry.getActions().front().displayName, "Deck 1: Play/Pause");
    EXPECT_EQ (t.idOfRow (128), "global.crossfader");
    EXPECT_EQ (t.idOfRow (129), "global.master");
    EXPECT_EQ (t.table->getHeader().getColumnName (1), "AKTION");
    EXPECT_EQ (t.table->getHeader().getColumnName (2), "ZUWEISUNG");
    EXPECT_EQ (t.learnButton (0)->getButtonText(), "LEARN");
    // Cells of the action column have no component of their own; their text is painted.
    EXPECT_EQ (t.component->refreshComponentForCell (0, MidiLearnComponent::actionColumn, false, nullptr), nullptr);
}

TEST (MidiLearnComponent, LearnButtonsArmOneRowAtATime)
{
    LearnTable t;
    t.click (5);
    EXPECT_EQ (t.mapper.getArmedActionId(), t.idOfRow (5));
    t.click (9);
    EXPECT_EQ (t.mapper.getArmedActionId(), t.idOfRow (9));
    // Arming row 9 has to release row 5, since the mapper holds one armed action at a time.
    EXPECT_EQ (t.learnButton (5)->getButtonText(), "LEARN");
    EXPECT_FALSE (t.learnButton (5)->getToggleState());
    EXPECT_EQ (t.learnButton (9)->getButtonText(), "ABBRUCH");
    EXPECT_TRUE (t.learnButton (9)->getToggleState());
    // While a row waits, its assignment cell is drawn in the warning colour.
    EXPECT_TRUE (contains (t.cell (9, MidiLearnComponent::assignmentColumn), tokens::accentWarning));

    // A second click on the armed row cancels the learning.
    t.click (9);
    EXPECT_TRUE (t.mapper.getArmedActionId().isEmpty());
    EXPECT_EQ (t.learnButton (9)->getButtonText(), "LEARN");
    EXPECT_FALSE (t.learnButton (9)->getToggleState());
}

// Learning without any MIDI input says so under the table (and still waits: a controller may
// be plugged in); with an input, or once learning ends, the usual hint is back.
TEST (MidiLearnComponent, LearningWithoutAnyInputSaysSo)
{
    LearnTable t;
    juce::Label* hint = nullptr;
    // The last label among the children is the hint; the first one is the line that names the
    // inputs.
    for (auto* child : t.component->getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            hint = label;
    ASSERT_NE (hint, nullptr);
    const auto usual = hint->getText();

    // Replaces the system's list, so the result does not depend on the devices of the machine
    // running the test.
    t.mapper.listInputs = [] { return juce::Array<juce::MidiDeviceInfo>(); };
    t.click (5);
    EXPECT_EQ (t.mapper.getArmedActionId(), t.idOfRow (5));
    EXPECT_TRUE (hint->getText().startsWith ("Kein MIDI-Eingang gefunden")) << hint->getText();
    EXPECT_EQ (hint->findColour (juce::Label::textColourId), tokens::accentWarning);
    t.click (5);
    EXPECT_EQ (hint->getText(), usual);

    t.mapper.listInputs = [] { return juce::Array<juce::MidiDeviceInfo> { juce::MidiDeviceInfo ("Pult", "pult-1") }; };
    t.click (5);
    EXPECT_EQ (hint->getText(), usual);
    // Cancels the row, so the next click starts a new learning with the new list.
    t.click (5);

    // No input that can be heard: only the kernel sequencer's through port.
    t.mapper.listInputs = [] { return juce::Array<juce::MidiDeviceInfo> { juce::MidiDeviceInfo ("Midi Through Port-0", "through") }; };
    t.click (7);
    EXPECT_TRUE (hint->getText().startsWith ("Kein MIDI-Eingang gefunden")) << hint->getText();
    // A controller plugged in while the row waits: the note goes within the next looks.
    t.mapper.listInputs = [] { return juce::Array<juce::MidiDeviceInfo> { juce::MidiDeviceInfo ("Pult", "pult-1") }; };
    EXPECT_TRUE (pumpMessagesUntil ([&] { return hint->getText() == usual; }, 10000));
    // The row learned or cancelled, the usual hint stays.
    t.click (7);
    EXPECT_EQ (hint->getText(), usual);
}

// An input the system lists but the device manager cannot open (taken by another program, or
// no sequencer to open it with) is not heard either.
TEST (MidiLearnComponent, AListedInputThatCannotBeOpenedIsNotHeard)
{
    juce::AudioDeviceManager devices; // outlives the mapper, which leaves it when it goes
    LearnTable t;
    // The list is replaced before attaching, so the mapper tries to open this one made-up port and
    // nothing else.
    t.mapper.listInputs = [] { return juce::Array<juce::MidiDeviceInfo> { juce::MidiDeviceInfo ("Pult", "no-such-port") }; };
    t.mapper.attachToDeviceManager (devices);
    // The rest only means something if opening really failed, hence an ASSERT.
    ASSERT_FALSE (devices.isMidiInputDeviceEnabled ("no-such-port"));
    EXPECT_FALSE (t.mapper.hearsAnInput());
    juce::Label* hint = nullptr;
    for (auto* child : t.component->getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            hint = label;
    ASSERT_NE (hint, nullptr);
    t.click (3);
    EXPECT_TRUE (hint->getText().startsWith ("Kein MIDI-Eingang gefunden")) << hint->getText();
    t.click (3);
}

TEST (MidiLearnComponent, ALearnedMessageShowsTheAssignment)
{
    LearnTable t;
    // Painted before anything is learned, as the contrast for the cell painted at the end: a dash
    // in the secondary colour now, text in the accent colour then.
    const auto assignment = t.cell (9, MidiLearnComponent::assignmentColumn);
    EXPECT_TRUE (contains (assignment, tokens::textSecondary)); // the em dash
    EXPECT_FALSE (contains (assignment, tokens::accentPrimary));

    t.click (9);
    sendFromMidiThread (t.mapper, { midimsg::noteOn (1, 60, 100) });
    // The message comes from another thread and the table changes on the message thread, so the
    // test pumps until the button is back to LEARN.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return t.learnButton (9)->getButtonText() == "LEARN"; }));
    EXPECT_FALSE (t.learnButton (9)->getToggleState());
    EXPECT_EQ (t.mapper.getAssignmentText (t.idOfRow (9)), juce::String::fromUTF8 ("Kanal 1 \u00b7 Note 60"));
    const auto learned = t.cell (9, MidiLearnComponent::assignmentColumn);
    EXPECT_TRUE (contains (learned, tokens::accentPrimary));
    EXPECT_FALSE (contains (learned, tokens::textSecondary));
}

TEST (MidiLearnComponent, RightClickOffersToDeleteOnlyAnExistingAssignment)
{
    LearnTable t;
    learn (t.mapper, t.idOfRow (3), midimsg::cc (2, 11, 90));

    juce::PopupMenu shown;
    std::function<void (int)> answer;
    // Catches the menu and its answer function instead of opening a menu, so the test can pick an
    // item by calling answer.
    t.component->showMenu = [&] (juce::PopupMenu menu, std::function<void (int)> done) {
        shown = menu;
        answer = std::move (done);
    };
    auto firstItem = [&] {
        juce::PopupMenu::MenuItemIterator it (shown);
        EXPECT_TRUE (it.next());
        return it.getItem();
    };

    // A left click offers nothing.
    t.component->cellClicked (3, 1, clickOn (*t.table, juce::ModifierKeys::leftButtonModifier));
    EXPECT_FALSE ((bool) answer);

    // Row 4 has no assignment: the menu is still offered, but its only checked item is disabled.
    t.component->cellClicked (4, 2, rightClick (*t.table));
    ASSERT_TRUE ((bool) answer);
    EXPECT_EQ (firstItem().text, juce::String::fromUTF8 ("Zuweisung löschen"));
    EXPECT_EQ (firstItem().itemID, 1);
    EXPECT_FALSE (firstItem().isEnabled);

    t.component->cellClicked (3, 1, rightClick (*t.table));
    EXPECT_TRUE (firstItem().isEnabled);
    // 0 is what JUCE reports when a menu is closed without a choice, so the assignment must stay;
    // 1 is the item that deletes it.
    answer (0);
    EXPECT_TRUE (t.mapper.hasMapping (t.idOfRow (3)));
    answer (1);
    EXPECT_FALSE (t.mapper.hasMapping (t.idOfRow (3)));

    // An answer that arrives after the table has gone does nothing.
    learn (t.mapper, t.idOfRow (3), midimsg::cc (2, 11, 90));
    t.component->cellClicked (3, 1, rightClick (*t.table));
    t.component.reset();
    answer (1);
    EXPECT_TRUE (t.mapper.hasMapping (t.idOfRow (3)));
}

TEST (MidiLearnComponent, ClosingTheTableEndsLearnMode)
{
    LearnTable t;
    // Learned beforehand to show later that closing the table ends the learning but not the
    // playing.
    learn (t.mapper, "global.crossfader", midimsg::cc (1, 1, 0));

    t.click (0);
    ASSERT_EQ (t.mapper.getArmedActionId(), t.idOfRow (0));
    t.component.reset();
    // A callback left in the mapper would still refer to the destroyed table.
    EXPECT_FALSE ((bool) t.mapper.onMappingsChanged);
    EXPECT_TRUE (t.mapper.getArmedActionId().isEmpty());

    // One message checks two things: the crossfader follows its old assignment, 127 giving 1.0,
    // and row 0, armed when the table closed, does not learn it.
    sendFromMidiThread (t.mapper, { midimsg::cc (1, 1, 127) });
    EXPECT_FLOAT_EQ (t.rig.crossfader().load(), 1.0f);
    EXPECT_FALSE (t.mapper.hasMapping (t.idOfRow (0)));
    pumpMessages (10); // the pending update finds no table to call
}

// Writes build/screens/midi-learn-idle.png, -armed.png (blink on) and -assigned.png.
TEST (MidiLearnComponent, Screenshots)
{
    LearnTable t;
    auto stored = juce::parseXML (R"(<MIDIMAPPINGS>
        <MAP channel="1" type="note" number="36" action="deck1.play"/><MAP channel="1" type="note" number="37" action="deck1.cue"/>
        <MAP channel="1" type="note" number="40" action="deck1.hotcue1"/><MAP channel="1" type="note" number="41" action="deck1.hotcue2"/>
        <MAP channel="1" type="cc" number="20" action="deck1.loop.auto"/><MAP channel="2" type="cc" number="7" action="deck1.loop.in"/>
        </MIDIMAPPINGS>)");
    t.mapper.restoreMappingsFromXml (stored.get());

    auto idle = t.snapshot();
    // Both points lie right of the text, so they show the row's background: even rows have the
    // plain panel colour, odd rows a half transparent tint over it.
    const auto evenRow = t.rowBackgroundPoint (4), oddRow = t.rowBackgroundPoint (5);
    EXPECT_TRUE (near (idle.getPixelAt (evenRow.x, evenRow.y), tokens::backgroundPanel));
    EXPECT_TRUE (near (idle.getPixelAt (oddRow.x, oddRow.y), tokens::backgroundPanel.overlaidWith (tokens::backgroundPanelActive.withAlpha (0.5f))));
    EXPECT_TRUE (writeScreenshot (idle, "midi-learn-idle").existsAsFile());

    // Armed, with the blink phase on; the paints below dispatch no messages, so the timer
    // cannot flip the phase in between.
    t.click (9);
    const auto armedPoint = t.rowBackgroundPoint (9);
    // The armed row's colour is laid over the plain panel. It replaces the tint that row 9 would
    // have as an odd row.
    const auto blinkOn = tokens::backgroundPanel.overlaidWith (tokens::accentWarning.withAlpha (0.3f));
    const auto blinkOff = tokens::backgroundPanel.overlaidWith (tokens::accentWarning.withAlpha (0.12f));
    auto armed = t.snapshot();
    // The click has pumped messages, so the blink may be in either phase here. If it is off, one
    // timer step turns it on; anything that is neither of the two colours fails.
    if (! near (armed.getPixelAt (armedPoint.x, armedPoint.y), blinkOn))
    {
        EXPECT_TRUE (near (armed.getPixelAt (armedPoint.x, armedPoint.y), blinkOff));
        t.component->timerCallback();
        armed = t.snapshot();
    }
    EXPECT_TRUE (near (armed.getPixelAt (armedPoint.x, armedPoint.y), blinkOn));
    EXPECT_TRUE (writeScreenshot (armed, "midi-learn-armed").existsAsFile());
    // One more step has to switch to the weaker phase, which proves that the row blinks.
    t.component->timerCallback();
    EXPECT_TRUE (near (t.snapshot().getPixelAt (armedPoint.x, armedPoint.y), blinkOff));

    sendFromMidiThread (t.mapper, { midimsg::cc (3, 21, 64) });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return t.learnButton (9)->getButtonText() == "LEARN"; }));
    auto assigned = t.snapshot();
    EXPECT_TRUE (near (assigned.getPixelAt (oddRow.x, oddRow.y), tokens::backgroundPanel.overlaidWith (tokens::backgroundPanelActive.withAlpha (0.5f))));
    EXPECT_TRUE (writeScreenshot (assigned, "midi-learn-assigned").existsAsFile());
}

TEST (MidiLearnOnScreen, RowMenuOpensAtThePointer)
{
    // A real right click on the X server; the menu used to open below the whole table.
    LearnTable t;
    // Row 3 has an assignment and row 12 has none, so the menu is tried with its item enabled and
    // disabled.
    learn (t.mapper, t.idOfRow (3), midimsg::cc (2, 11, 90));
    t.component->setBounds (60, 40, 800, 640);
    t.component->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    t.component->setVisible (true);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return t.component->isShowing(); }));
    pumpMessages (100);

    for (const int row : { 3, 12 })
    {
        SCOPED_TRACE (row);
        const auto rowArea = t.table->getRowPosition (row, true);
        const auto pointer = t.table->localPointToGlobal (juce::Point<int> (120, rowArea.getCentreY()));
        // Button 3 is the right button in X11. The exit code is asserted, as without the click the
        // wait below would only time out.
        ASSERT_EQ (runTool ({ "xdotool", "mousemove", "--sync", juce::String (pointer.x), juce::String (pointer.y), "click", "3" }).exitCode, 0);
        juce::Component* menu = nullptr;
        ASSERT_TRUE (pumpMessagesUntil ([&] {
            auto* mm = juce::ModalComponentManager::getInstance();
            menu = mm->getNumModalComponents() > 0 ? mm->getModalComponent (0) : nullptr;
            return menu != nullptr && menu->isShowing();
        }, 30000));
        pumpMessages (50);
        const auto shown = menu->getScreenBounds();
        // Compares the menu's top left corner with the pointer and allows 12 pixels for borders
        // and offsets.
        EXPECT_LE (shown.getPosition().getDistanceFrom (pointer), 12) << shown.toString() << " pointer " << pointer.toString();
        if (row == 3)
        {
            auto picture = t.snapshot();
            juce::Graphics g (picture);
            // The menu is a window of its own and missing from the table's snapshot, so it is
            // drawn in, its screen position turned into one relative to the component.
            g.drawImageAt (menu->createComponentSnapshot (menu->getLocalBounds()), shown.getX() - t.component->getScreenX(),
                           shown.getY() - t.component->getScreenY());
            writeScreenshot (picture, "midi-learn-row-menu");
        }
        // Closed before the next row, or the wait there would find this menu still open and
        // measure the wrong one.
        modals::closeAll();
    }
}

// The inputs the mappings listen to are named above the table, every one of them, each as its
// bytes mean: the sequencer's names of this fixture are read by the program's own reading.
TEST (MidiLearnComponent, TheInputsAreListedByTheirNames)
{
    LearnTable t;
    const auto inputs = alsamidinames::inputsOf (sequencerports::ports());
    t.mapper.listInputs = [inputs] { return inputs; };
    // Calls the timer directly instead of waiting, so the test takes no real time.
    for (int tick = 0; tick < 7; ++tick) // about two seconds: the inputs are looked for again
        t.component->timerCallback();

    juce::Label* line = nullptr;
    // Takes the first label, the line above the table; the hint is a later one.
    for (auto* child : t.component->getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && line == nullptr)
            line = label;
    ASSERT_NE (line, nullptr);
    juce::StringArray names;
    for (const auto& e : sequencerports::entries())
        if (e.shownAs != nullptr)
            names.add (juce::String::fromUTF8 (e.shownAs));
    EXPECT_EQ (line->getText(), juce::String::fromUTF8 ("MIDI-Eingänge: ") + names.joinIntoString (juce::String::fromUTF8 (" \u00b7 ")));

    juce::Image image;
    const auto texts = viewtest::recordTexts (*t.component, image, tokens::backgroundPrimary);
    const auto drawn = viewtest::describe (texts);
    // Also checks the text as painted, where a name could still be cut short. The first literal is
    // split because a hex escape takes in every hex digit that follows, and the c of "che" is one.
    for (const char* name : { "Midi Through Port-0", "K\xc3\xbc" "che Pult MIDI 1", "Pult \xc3\xa4", "Pads \xc3\x83" })
        EXPECT_TRUE (drawn.contains (juce::String::fromUTF8 (name))) << name << " / " << drawn;
    EXPECT_TRUE (writeScreenshot (image, "midi-learn-inputs").existsAsFile());

    t.mapper.listInputs = [] { return juce::Array<juce::MidiDeviceInfo>(); };
    for (int tick = 0; tick < 7; ++tick)
        t.component->timerCallback();
    // With no inputs, a dash takes the place of the names.
    EXPECT_EQ (line->getText(), juce::String::fromUTF8 ("MIDI-Eingänge: \u2014"));
}
