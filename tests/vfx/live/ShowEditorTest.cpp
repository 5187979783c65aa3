/*
 * Drives the show editor through its controls and checks the outcome in the session's show, in the
 * saved show file and in what goes on air. Each test builds its own EditorRig, which gives the
 * session a fake inspector factory before creating the editor, then adds nodes by calling the drop
 * handlers directly. Combo box and slider changes are sent synchronously, while name edits are
 * followed by settle() and playback is advanced with tick(), so the expectations can follow at
 * once.
 */
#include "look/Tokens.h"
#include "tests/support/Screenshot.h"
#include "tests/vfx/live/ShowRig.h"
#include "vfx/live/ShowEditorContent.h"

using vfxtest::ShowRig;

namespace
{
/** An inspector whose values the test sets, reporting them like a user's edit. */
struct FakeInspector : vfx::ShowNodeInspector
{
    // Stores the values before notifying, so a handler that reads them back sees the new ones.
    void userSets (const juce::var& params)
    {
        values = params;
        onUniformsChanged();
    }
};

struct EditorRig : ShowRig
{
    EditorRig()
    {
        // Installed before the editor exists, so that any inspector the editor asks for is the
        // fake. Ownership passes to the caller; the rig keeps only a raw pointer to the latest one
        // made, valid for as long as its owner keeps it.
        session->makeInspector = [this] {
            auto fake = std::make_unique<FakeInspector>();
            inspector = fake.get();
            return fake;
        };
        editor = std::make_unique<vfx::ShowEditorContent> (*session);
        editor->setSize (1360, 600);
    }

    // The editor was built on the session held by ShowRig, so it is destroyed first, while the
    // base is still intact.
    ~EditorRig() { editor.reset(); }

    vfx::ShowEditorContent::NodeCard& card (int i) { return *editor->nodeCards[i]; }

    // Skips the mouse drag: the script id is the drag description, with no source component and
    // the position at the origin.
    void drop (juce::DragAndDropTarget& target, const juce::String& scriptId)
    {
        target.itemDropped ({ scriptId, nullptr, {} });
    }

    FakeInspector* inspector = nullptr;
    std::unique_ptr<vfx::ShowEditorContent> editor;
};
} // namespace

TEST (ShowEditor, DroppedShadersBecomeNodesThatTheCardsEdit)
{
    EditorRig rig;
    rig.drop (rig.editor->nodeArea, "plasma");
    ASSERT_EQ (rig.editor->nodeCards.size(), 1);
    EXPECT_EQ (rig.editor->getSelectedNode(), 0);
    EXPECT_EQ (rig.editor->parameterLabel.getText(), juce::String::fromUTF8 ("PARAMETER – Plasma"));
    EXPECT_EQ (rig.showFiles().size(), 1);

    auto& node = rig.session->editShow.items[0];
    // Combo box ids are the unit plus one, because JUCE reserves id 0 for "nothing selected".
    struct Case
    {
        int unitId;
        int unit;
        bool quantize;
    };
    // Unit 0 is the one case here without quantizing. It sits between quantized units, so the flag
    // has to switch off and then on again.
    for (const auto& c : { Case { 2, 1, true }, Case { 4, 3, true }, Case { 1, 0, false }, Case { 5, 4, true } })
    {
        rig.card (0).unitBox.setSelectedId (c.unitId, juce::sendNotificationSync);
        EXPECT_EQ (node.unit, c.unit);
        EXPECT_EQ (node.quantize, c.quantize);
    }
    // The id is the display index plus two: 3 gives display 1, and 1 gives -1.
    rig.card (0).monitorBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (node.targetDisplay, 1);
    rig.card (0).monitorBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (node.targetDisplay, -1);
    // Reading the file back shows that the edit was saved, not just held in memory.
    rig.card (0).durationSlider.setValue (30.0, juce::sendNotificationSync);
    EXPECT_EQ (vfx::ShowFiles::read (rig.session->currentShowFile).items[0].duration, 30.0);
}

TEST (ShowEditor, SelectingWritesNothingAndRemovingTheSelectedLastSelectsTheNewLast)
{
    EditorRig rig;
    for (const auto* id : { "plasma", "tunnel", "plasma" })
        rig.drop (rig.editor->nodeArea, id);
    ASSERT_EQ (rig.editor->getSelectedNode(), 2);

    // Deleting the file makes any write visible: it stays absent after a mere selection and
    // reappears once a node is removed.
    const auto file = rig.session->currentShowFile;
    ASSERT_TRUE (file.deleteFile());
    rig.editor->selectNode (1);
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (rig.editor->parameterLabel.getText(), juce::String::fromUTF8 ("PARAMETER – Tunnel"));

    rig.editor->selectNode (2);
    // Removing index 2 of three leaves indices 0 and 1, so the selection must fall back to 1.
    ShowRig::press (rig.card (2).removeButton);
    ASSERT_EQ (rig.editor->nodeCards.size(), 2);
    EXPECT_EQ (rig.editor->getSelectedNode(), 1);
    EXPECT_TRUE (rig.card (1).selected);
    EXPECT_TRUE (file.existsAsFile());

    // A drop on a card, unlike one on the node area, replaces that node's shader.
    rig.drop (rig.card (0), "tunnel");
    EXPECT_EQ (rig.session->editShow.items[0].label, "Tunnel");
}

TEST (ShowEditor, InspectorChangesReapplyTheNodeOnAirOnly)
{
    EditorRig rig;
    rig.drop (rig.editor->nodeArea, "plasma");
    rig.drop (rig.editor->nodeArea, "tunnel");
    rig.session->playShow();
    rig.tick();
    ASSERT_EQ (rig.onAir.size(), 1);
    EXPECT_TRUE (rig.card (0).current);

    // Node 0 is on air, so editing node 1 changes its stored params but adds no entry to onAir.
    rig.editor->selectNode (1);
    rig.inspector->userSets (juce::JSON::parse (R"({"speed":0.1})"));
    EXPECT_EQ (rig.onAir.size(), 1);
    EXPECT_EQ ((double) rig.session->editShow.items[1].params["speed"], 0.1);

    // The same edit on the playing node applies it again, taking onAir from one entry to two.
    rig.editor->selectNode (0);
    rig.inspector->userSets (juce::JSON::parse (R"({"speed":0.2})"));
    EXPECT_EQ (rig.onAir.size(), 2);
    EXPECT_EQ ((double) rig.previewParams["speed"], 0.2);
    EXPECT_EQ (vfx::ShowFiles::read (rig.session->currentShowFile).items[0].source, rig.storedSource ("plasma"));
}

TEST (ShowEditor, NewShowWritesNothingUntilItsFirstChange)
{
    EditorRig rig;
    rig.drop (rig.editor->nodeArea, "plasma");
    ShowRig::press (rig.editor->loopToggle);
    EXPECT_EQ (rig.session->editShow.mode, 0);
    rig.session->playShow();
    rig.tick();

    // The single file counted below belongs to the earlier show; the new one has none yet.
    ShowRig::press (rig.editor->newButton);
    EXPECT_FALSE (rig.session->isPlaying());
    EXPECT_EQ (rig.editor->nodeCards.size(), 0);
    EXPECT_EQ (rig.editor->nameField.getText(), "Show");
    EXPECT_TRUE (rig.editor->loopToggle.getToggleState());
    EXPECT_EQ (rig.showFiles().size(), 1);
    EXPECT_EQ (rig.editor->playButton.getButtonText(), juce::String::fromUTF8 ("▶ Abspielen"));

    // TextEditor delivers its change message asynchronously, so settle() must run before the
    // second file can be expected.
    rig.editor->nameField.setText ("Encore", true);
    ShowRig::settle();
    EXPECT_EQ (rig.showFiles().size(), 2);
    EXPECT_EQ (rig.list->getNumRows(), 2);
}

TEST (ShowEditor, PlayingShowScreenshot)
{
    EditorRig rig;
    rig.session->thumbFor = [] (const juce::String& id) {
        if (id != "plasma")
            return juce::Image();
        juce::Image thumb (juce::Image::RGB, 64, 64, true);
        juce::Graphics g (thumb);
        g.setGradientFill ({ juce::Colours::magenta, 0, 0, juce::Colours::orange, 64, 64, false });
        g.fillAll();
        return thumb;
    };
    // The editor was built before thumbFor was set, so the palette has to be rebuilt to pick up
    // the thumbnail.
    rig.editor->rebuildPalette();
    for (const auto* id : { "plasma", "tunnel", "plasma" })
        rig.drop (rig.editor->nodeArea, id);
    rig.editor->nameField.setText ("Opening Set", true);
    ShowRig::settle();
    rig.session->playShow();
    rig.tick();
    rig.editor->selectNode (1);

    const auto image = paintToImage (*rig.editor);
    writeScreenshot (image, "vfx-studio-show-editor");
    EXPECT_EQ (rig.editor->playButton.getButtonText(), juce::String::fromUTF8 ("▶ Läuft"));
    // The card on air and the selected card are outlined in the accent colour, the third is not.
    auto outline = [&] (int i) {
        // Maps the card into nodeArea coordinates, then adds the viewport's offset within the
        // editor. This holds while the viewport is unscrolled. The sample lies 2 pixels in from
        // the left edge at half height, on the outline.
        const auto b = rig.editor->nodeArea.getLocalArea (&rig.card (i), rig.card (i).getLocalBounds());
        const auto inViewport = rig.editor->nodeViewport.getBounds().getTopLeft() + b.getPosition();
        return image.getPixelAt (inViewport.x + 2, inViewport.y + b.getHeight() / 2);
    };
    // Sums the channel differences to tolerate blending: 15 off in each channel gives 45 and
    // passes, 20 in each gives 60 and fails.
    auto isAccent = [] (juce::Colour c) {
        const auto a = tokens::accentPrimary;
        return std::abs (c.getRed() - a.getRed()) + std::abs (c.getGreen() - a.getGreen()) + std::abs (c.getBlue() - a.getBlue()) < 60;
    };
    EXPECT_TRUE (isAccent (outline (0)));
    EXPECT_TRUE (isAccent (outline (1)));
    EXPECT_FALSE (isAccent (outline (2)));
}

TEST (ShowEditor, MoveButtonsSwapNeighboursOnlyInsideTheShow)
{
    EditorRig rig;
    for (const auto* id : { "plasma", "tunnel" })
        rig.drop (rig.editor->nodeArea, id);
    auto order = [&] { return rig.session->editShow.items[0].scriptId + "," + rig.session->editShow.items[1].scriptId; };

    // At either end there is no neighbour to swap with, so both presses must leave the order
    // alone.
    ShowRig::press (rig.card (0).leftButton);
    ShowRig::press (rig.card (1).rightButton);
    EXPECT_EQ (order(), "plasma,tunnel");
    ShowRig::press (rig.card (0).rightButton);
    EXPECT_EQ (order(), "tunnel,plasma");
    EXPECT_EQ (vfx::ShowFiles::read (rig.session->currentShowFile).items[0].scriptId, "tunnel");
    ShowRig::press (rig.card (1).leftButton);
    EXPECT_EQ (order(), "plasma,tunnel");
}
