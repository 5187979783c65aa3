/*
 * Lays out the show editor and ties its controls to the show held by the session. Name and Loop
 * write into session.editShow and then call onShowEdited, while add, play, stop, new and save call
 * session methods. Choosing a node loads its source, code constants and parameter values into the
 * inspector; a change there comes back through applyNode, which hands source and values to the
 * session. The flag loadingNode breaks that circle while the inspector is being filled. The
 * palette cards supply the shader id that the add button uses and that a drag carries to the
 * strip.
 */
#include "vfx/live/ShowEditorContent.h"

#include "look/Localization.h"
#include "look/Tokens.h"
#include "look/ZelLookAndFeel.h"
#include "vfx/engine/ScriptRepository.h"
#include "vfx/live/VfxShowSession.h"

namespace vfx
{
namespace
{
void styleButton (juce::TextButton& b, const char* text, bool accent)
{
    b.setButtonText (ShowEditorContent::tr (text));
    b.setColour (juce::TextButton::buttonColourId, accent ? tokens::accentPrimary.withAlpha (0.22f) : tokens::backgroundPanel);
    b.setColour (juce::TextButton::textColourOffId, accent ? tokens::accentPrimary : tokens::textPrimary);
}

void styleHeading (juce::Label& l)
{
    l.setColour (juce::Label::textColourId, tokens::textSecondary);
    l.setFont (juce::Font (11.0f, juce::Font::bold));
}
} // namespace

// The hash is read as unsigned before the modulo, so a negative hash still gives a hue from 0 to
// 0.999. A hash of -1 becomes 4294967295, leaves 295 and gives hue 0.295. Equal names share a hue;
// callers vary only the brightness.
juce::Colour ShowEditorContent::nameColour (const juce::String& name, float brightness)
{
    return juce::Colour::fromHSV ((float) ((juce::uint32) name.hashCode() % 1000u) / 1000.0f, 0.5f, brightness, 1.0f);
}

juce::String ShowEditorContent::tr (const char* german)
{
    return i18n::Localization::get().translate (juce::String::fromUTF8 (german));
}

ShowEditorContent::ShowEditorContent (VfxShowSession& s) : session (s)
{
    // Set without notification: filling the field must not run onTextChange and count as an edit
    // of the show.
    nameField.setText (session.editShow.name, juce::dontSendNotification);
    nameField.setColour (juce::TextEditor::backgroundColourId, tokens::insetBox);
    nameField.onTextChange = [this] {
        session.editShow.name = nameField.getText();
        session.onShowEdited();
    };
    loopToggle.setButtonText (tr ("Loop"));
    loopToggle.setToggleState (session.editShow.mode == 1, juce::dontSendNotification);
    loopToggle.onClick = [this] {
        session.editShow.mode = loopToggle.getToggleState() ? 1 : 0;
        session.onShowEdited();
    };
    styleButton (addButton, "+ Shader", true);
    styleButton (playButton, "▶ Abspielen", true);
    styleButton (stopButton, "■ Stop", false);
    styleButton (newButton, "Neu", false);
    styleButton (saveButton, "Speichern", false);
    styleButton (loadButton, "Laden …", false);
    // The card clicked in the palette wins; without one the session's own selection is asked, if
    // that callback is set, and otherwise the id is empty.
    addButton.onClick = [this] {
        session.addShowNode (selectedPaletteKey.isNotEmpty() ? selectedPaletteKey
                                                             : (session.selectedScriptId ? session.selectedScriptId() : juce::String()));
    };
    playButton.onClick = [this] { session.playShow(); };
    stopButton.onClick = [this] { session.stopShow(); };
    newButton.onClick = [this] { session.newShow(); };
    saveButton.onClick = [this] { session.saveShow(); };
    loadButton.onClick = [this] { showLoadMenu(); };
    for (auto* c : std::initializer_list<juce::Component*> { &nameField, &loopToggle, &addButton, &playButton, &stopButton, &newButton,
                                                             &saveButton, &loadButton })
        addAndMakeVisible (c);

    shaderLabel.setText ("SHADER", juce::dontSendNotification);
    parameterLabel.setText ("PARAMETER", juce::dontSendNotification);
    styleHeading (shaderLabel);
    styleHeading (parameterLabel);
    searchField.setTextToShowWhenEmpty (tr ("Suchen …"), ZelLookAndFeel::hintColour());
    searchField.setColour (juce::TextEditor::backgroundColourId, tokens::insetBox);
    searchField.onTextChange = [this] { rebuildPalette(); };
    // The false keeps ownership here: paletteContent and nodeArea are members, so the viewports
    // must not delete them.
    paletteViewport.setViewedComponent (&paletteContent, false);
    paletteViewport.setScrollBarsShown (true, false);
    nodeViewport.setViewedComponent (&nodeArea, false);
    nodeViewport.setScrollBarsShown (false, true);

    // The factory is optional and may return null. The plain inspector stands in then, because
    // resized, selectNode and applyNode use the pointer without a check.
    inspector = session.makeInspector ? session.makeInspector() : nullptr;
    if (inspector == nullptr)
        inspector = std::make_unique<ShowNodeInspector>();
    inspector->onUniformsChanged = [this] { applyNode(); };
    // The values are stored before applyNode runs, since applyNode patches the source from
    // nodeConstantValues and not from the inspector.
    inspector->onConstantsChanged = [this] (const std::vector<double>& values) {
        nodeConstantValues = values;
        applyNode();
    };
    for (auto* c : std::initializer_list<juce::Component*> { &shaderLabel, &searchField, &paletteViewport, &nodeViewport, &parameterLabel,
                                                             inspector.get() })
        addAndMakeVisible (c);

    selectedPaletteKey = session.selectedScriptId ? session.selectedScriptId() : juce::String();
    // The inspector and the callbacks exist by now, which rebuild needs: it ends in selectNode,
    // and that fills the inspector.
    session.attach (this);
    rebuildPalette();
    rebuild();
    playbackChanged();
}

ShowEditorContent::~ShowEditorContent()
{
    // Cards go first, while the editor they refer to and the components they sit in are still
    // whole.
    nodeCards.clear();
    paletteCards.clear();
}

void ShowEditorContent::paint (juce::Graphics& g)
{
    g.fillAll (tokens::backgroundPrimary);
}

void ShowEditorContent::resized()
{
    auto inner = getLocalBounds().reduced (12);
    auto bar = inner.removeFromTop (30);
    // Null entries are gaps. The widths add up to 814 px, so with the 12 px margins the bar needs
    // a component 838 px wide; in a narrower one the rightmost buttons are cut first.
    const std::pair<juce::Component*, int> top[] = { { &nameField, 170 }, { nullptr, 10 },  { &loopToggle, 60 },  { nullptr, 10 },
                                                     { &addButton, 92 },  { nullptr, 16 },  { &playButton, 110 }, { nullptr, 6 },
                                                     { &stopButton, 78 }, { nullptr, 16 },  { &newButton, 58 },   { nullptr, 6 },
                                                     { &saveButton, 88 }, { nullptr, 6 },   { &loadButton, 88 } };
    for (const auto& [component, width] : top)
    {
        const auto box = bar.removeFromLeft (width);
        if (component != nullptr)
            component->setBounds (box);
    }
    inner.removeFromTop (10);

    auto left = inner.removeFromLeft (238);
    shaderLabel.setBounds (left.removeFromTop (16));
    searchField.setBounds (left.removeFromTop (26));
    left.removeFromTop (6);
    paletteViewport.setBounds (left);

    auto right = inner.removeFromRight (300);
    parameterLabel.setBounds (right.removeFromTop (18));
    right.removeFromTop (4);
    inspector->setBounds (right);

    inner.removeFromLeft (12);
    inner.removeFromRight (12);
    nodeViewport.setBounds (inner);

    // Both layouts read the size of their viewport, so they come after the viewports have their
    // bounds.
    layoutPalette();
    layoutStrip();
}

// Makes new cards on each change of the search text. The chosen shader is kept as an id and not as
// a card, so a choice that the search hides still serves the add button.
void ShowEditorContent::rebuildPalette()
{
    paletteCards.clear();
    const auto query = searchField.getText().trim();
    const auto& repository = session.getRepository();
    const auto scripts = query.isNotEmpty() ? repository.search (query) : repository.scripts;
    for (const auto& script : scripts)
        paletteContent.addAndMakeVisible (paletteCards.add (new PaletteCard (*this, script.id, script.name)));
    layoutPalette();
}

// Fits as many columns as leave each card at least 78 px plus a 6 px gap, but never fewer than
// two. A width of 230 gives 236 / 84 = 2 columns, cards 112 px wide, h = 78 and rows 88 px apart;
// a third column starts at 246 px.
void ShowEditorContent::layoutPalette()
{
    const int width = juce::jmax (84, paletteViewport.getWidth() - paletteViewport.getScrollBarThickness());
    const int columns = juce::jmax (2, (width + 6) / 84);
    const int cardWidth = (width - 6 * (columns - 1)) / columns;
    const int h = (int) (cardWidth * 0.7);
    for (int k = 0; k < paletteCards.size(); ++k)
        paletteCards[k]->setBounds ((k % columns) * (cardWidth + 6), (k / columns) * (h + 10), cardWidth, h + 4);
    // Rounds up, so a part-filled row counts: 7 cards in 2 columns take 4 rows.
    const int rows = (paletteCards.size() + columns - 1) / columns;
    paletteContent.setSize (width, juce::jmax (paletteViewport.getHeight(), rows * (h + 10)));
}

void ShowEditorContent::showLoaded()
{
    refreshHeader();
    rebuild();
}

void ShowEditorContent::refreshHeader()
{
    nameField.setText (session.editShow.name, juce::dontSendNotification);
    loopToggle.setToggleState (session.editShow.mode == 1, juce::dontSendNotification);
}

// setMark gets the card's flag by reference and repaints on a change only, so a step of playback
// redraws just the card left and the card entered.
void ShowEditorContent::playbackChanged()
{
    for (auto* card : nodeCards)
        card->setMark (card->current, card->index == session.getCurrentNode());
    playButton.setButtonText (tr (session.isPlaying() ? "▶ Läuft" : "▶ Abspielen"));
}

void ShowEditorContent::selectNode (int n)
{
    selectedNode = n;
    for (auto* card : nodeCards)
        card->setMark (card->selected, card->index == n);

    // Holds until every return below. Should the inspector report changes while it is being
    // filled, applyNode ignores them; otherwise half-loaded values would be written into the node.
    const juce::ScopedValueSetter<bool> loading (loadingNode, true);
    const auto& nodes = session.editShow.items;
    // Covers -1 for no node as well as an index past the end. The old node's source and constants
    // are dropped too, so nothing of it can be applied later.
    if (n < 0 || n >= (int) nodes.size())
    {
        parameterLabel.setText (tr ("PARAMETER – keine Node gewählt"), juce::dontSendNotification);
        nodeConstants.clear();
        nodeConstantValues.clear();
        nodeBaseSource = {};
        inspector->setCodeConstants ({});
        inspector->setScript ({});
        return;
    }
    const auto& node = nodes[(size_t) n];
    parameterLabel.setText (tr ("PARAMETER – ") + node.label, juce::dontSendNotification);
    // The node's own source comes first, as it may hold patched constants. Only an empty one falls
    // back to the repository script; if that is not found either, the source stays empty.
    nodeBaseSource = node.source;
    if (nodeBaseSource.isEmpty())
        if (const auto script = session.getRepository().find (node.scriptId))
            nodeBaseSource = script->source;
    nodeConstants = constscan::scan (nodeBaseSource);
    inspector->setCodeConstants (nodeConstants);
    // Read back from the inspector after it got the constants, so the first patch starts from the
    // values it shows.
    nodeConstantValues = inspector->constantValues();
    inspector->setScript (isf::parse (nodeBaseSource));
    inspector->applyValues (node.params);
}

// Patches nodeBaseSource each time and not the result of the last patch, because nodeConstants was
// scanned from that very text. Without constants the base source is passed on as it is.
void ShowEditorContent::applyNode()
{
    if (loadingNode || selectedNode < 0 || selectedNode >= (int) session.editShow.items.size())
        return;
    const auto source = nodeConstants.empty() ? nodeBaseSource : constscan::patch (nodeBaseSource, nodeConstants, nodeConstantValues);
    session.setNodeValues (selectedNode, source, inspector->currentValues());
}

void ShowEditorContent::showLoadMenu()
{
    loadList = session.getFiles().list();
    juce::PopupMenu menu;
    // Menu ids start at 2: JUCE reports 0 for a dismissed menu and 1 is the disabled placeholder.
    // The first file has id 2, and result - 2 leads back to loadList[0].
    for (int i = 0; i < loadList.size(); ++i)
        menu.addItem (i + 2, session.getFiles().displayName (loadList[i]));
    if (loadList.isEmpty())
        menu.addItem (1, tr ("(keine gespeicherten Shows)"), false);
    // The menu answers later, when the editor may be gone; hence the SafePointer, and loadList as
    // a member that outlives this call.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&loadButton),
                        [safe = juce::Component::SafePointer<ShowEditorContent> (this)] (int result) {
                            if (safe == nullptr || result < 2 || result - 2 >= safe->loadList.size())
                                return;
                            const auto file = safe->loadList[result - 2];
                            // The file may have been deleted while the menu was open.
                            if (file.existsAsFile())
                                safe->session.loadShowFile (file);
                            // Checked again, since loading runs session code that could close the
                            // editor.
                            if (safe != nullptr)
                                safe->refreshHeader();
                        });
}

//==============================================================================
ShowEditorContent::PaletteCard::PaletteCard (ShowEditorContent& o, juce::String id, juce::String name)
    : owner (o), scriptId (std::move (id)), scriptName (std::move (name))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

ShowEditorContent::PaletteCard::~PaletteCard() = default;

// Called for every mouse move, so a running drag must not be started again. Beyond 6 px the drag
// begins and carries the script id as its description, which the drop targets read.
void ShowEditorContent::PaletteCard::mouseDrag (const juce::MouseEvent& e)
{
    if (e.getDistanceFromDragStart() > 6 && ! owner.isDragAndDropActive())
        owner.startDragging (scriptId, this);
}

void ShowEditorContent::PaletteCard::mouseUp (const juce::MouseEvent& e)
{
    if (e.mouseWasDraggedSinceMouseDown())
        return;
    owner.selectedPaletteKey = scriptId;
    // All cards repaint, since the one chosen before has to lose its border.
    for (auto* card : owner.paletteCards)
        card->repaint();
}

void ShowEditorContent::PaletteCard::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().reduced (2).toFloat();
    g.setColour (nameColour (scriptName, 0.4f));
    g.fillRoundedRectangle (r, 6.0f);
    if (const auto thumb = owner.session.thumbFor ? owner.session.thumbFor (scriptId) : juce::Image(); thumb.isValid())
    {
        // The clip to the rounded corners ends with this block; the name strip and the border
        // below are drawn without it.
        juce::Graphics::ScopedSaveState state (g);
        juce::Path clip;
        clip.addRoundedRectangle (r, 6.0f);
        g.reduceClipRegion (clip);
        g.drawImageWithin (thumb, (int) r.getX(), (int) r.getY(), (int) r.getWidth(), (int) r.getHeight(),
                           juce::RectanglePlacement::fillDestination);
    }
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.fillRoundedRectangle (r.withTop (r.getBottom() - 15.0f), 6.0f);
    g.setColour (juce::Colours::white.withAlpha (0.95f));
    g.setFont (9.5f);
    g.drawFittedText (scriptName, getLocalBounds().removeFromBottom (15).reduced (4, 0), juce::Justification::centredLeft, 1, 1.0f);
    const bool chosen = scriptId == owner.selectedPaletteKey;
    g.setColour (chosen ? tokens::accentPrimary : tokens::borderSubtle);
    g.drawRoundedRectangle (r, 6.0f, chosen ? 2.0f : 1.0f);
}
} // namespace vfx
