/*
 * Builds, places and draws the strip of node cards and takes the shaders dropped on it. A card
 * holds no node data, only the session and a fixed index, so a changed node list calls for
 * rebuild, which makes all cards anew and then restores selection and marks. The controls write
 * through session.editNode, while removing and moving are posted as messages. A drop on the area
 * adds a node; a drop on a card replaces that card's shader.
 */
#include "look/Tokens.h"
#include "vfx/engine/ScriptRepository.h"
#include "vfx/engine/VfxOutputManager.h"
#include "vfx/live/ShowEditorContent.h"
#include "vfx/live/VfxShowSession.h"

#include <algorithm>
#include <cmath>

namespace vfx
{
namespace
{
// Any drag with a non-empty description counts as a shader, its text being the script id. The id
// is not looked up here.
bool describesShader (const juce::DragAndDropTarget::SourceDetails& details)
{
    return details.description.toString().isNotEmpty();
}

void styleSmallButton (juce::TextButton& b, const char* text)
{
    b.setButtonText (juce::String::fromUTF8 (text));
    b.setColour (juce::TextButton::buttonColourId, tokens::backgroundPanel);
    b.setColour (juce::TextButton::textColourOffId, tokens::textSecondary);
}

void styleLabel (juce::Label& l, const char* text)
{
    l.setText (ShowEditorContent::tr (text), juce::dontSendNotification);
    l.setFont (juce::Font (10.5f));
    l.setColour (juce::Label::textColourId, tokens::textSecondary);
    l.setJustificationType (juce::Justification::centredLeft);
}

void styleSlimSlider (juce::Slider& s, double low, double high, double step, const juce::String& suffix)
{
    s.setSliderStyle (juce::Slider::LinearHorizontal);
    s.setTextBoxStyle (juce::Slider::TextBoxRight, false, 40, 15);
    s.setRange (low, high, step);
    s.setTextValueSuffix (suffix);
    s.getProperties().set ("slimSlider", true);
    // With the wheel off, scrolling over a card cannot change a value by accident.
    s.setScrollWheelEnabled (false);
    s.setColour (juce::Slider::trackColourId, tokens::accentPrimary);
    s.setColour (juce::Slider::backgroundColourId, juce::Colour (0xff30353e));
    s.setColour (juce::Slider::textBoxTextColourId, tokens::textPrimary);
    s.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    s.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
}

void styleCombo (juce::ComboBox& box, const juce::StringArray& items)
{
    // Item ids start at 1, because JUCE uses 0 for no selection. Node fields count from 0, hence
    // the + 1 and - 1 around these boxes.
    box.addItemList (items, 1);
    box.setColour (juce::ComboBox::backgroundColourId, tokens::insetBox);
}
} // namespace

//==============================================================================
void ShowEditorContent::rebuild()
{
    nodeCards.clear();
    for (int i = 0; i < (int) session.editShow.items.size(); ++i)
        nodeArea.addAndMakeVisible (nodeCards.add (new NodeCard (session, i)));
    layoutStrip();
    const int count = nodeCards.size();
    // Keeps the selection inside the new list: with 3 nodes left, a selected 4 becomes 2, and -1
    // becomes 0. An empty list gives -1. selectNode also marks the new card, as fresh cards start
    // unmarked.
    selectNode (count == 0 ? -1 : juce::jmin (count - 1, juce::jmax (selectedNode, 0)));
    playbackChanged();
}

// Cards are 250 px wide and 280 px apart, which leaves 30 px for the arrow. A viewport 300 px high
// with an 8 px scroll bar gives h = 288 and cards at their full 246 px.
void ShowEditorContent::layoutStrip()
{
    const int h = juce::jmax (10, nodeViewport.getHeight() - nodeViewport.getScrollBarThickness() - 4);
    const int cardHeight = juce::jmin (h - 8, 246);
    for (int i = 0; i < nodeCards.size(); ++i)
        nodeCards[i]->setBounds (10 + 280 * i, 6, 250, cardHeight);
    // At least as wide as the viewport, so a drop to the right of the last card still lands on the
    // area. Three cards need 10 + 840 = 850 px.
    nodeArea.setSize (juce::jmax (10 + 280 * nodeCards.size(), nodeViewport.getWidth()), h);
    // The arrows belong to the area and follow the cards, yet setSize alone repaints nothing when
    // the size stays the same.
    nodeArea.repaint();
}

//==============================================================================
ShowEditorContent::NodeArea::NodeArea (ShowEditorContent& o) : owner (o) {}
ShowEditorContent::NodeArea::~NodeArea() = default;

void ShowEditorContent::NodeArea::paint (juce::Graphics& g)
{
    if (dropHighlight)
    {
        g.setColour (tokens::accentPrimary.withAlpha (0.5f));
        g.drawRect (getLocalBounds(), 2);
    }
    const auto& cards = owner.nodeCards;
    if (cards.isEmpty())
    {
        g.setColour (tokens::textSecondary);
        g.setFont (13.0f);
        g.drawFittedText (tr ("Shader aus der Palette hierher ziehen – oder „+ Shader“."), getLocalBounds(), juce::Justification::centred, 1,
                          1.0f);
        return;
    }
    g.setColour (tokens::accentPrimary.withAlpha (0.8f));
    g.setFont (juce::Font (22.0f, juce::Font::bold));
    // One arrow per neighbouring pair, drawn in the gap after the left card; the last card has
    // none.
    for (int i = 0; i + 1 < cards.size(); ++i)
    {
        const auto card = cards[i]->getBounds();
        g.drawText (juce::String::fromUTF8 ("→"), card.getRight(), card.getCentreY() - 14, 30, 28, juce::Justification::centred);
    }
}

bool ShowEditorContent::NodeArea::isInterestedInDragSource (const SourceDetails& details)
{
    return describesShader (details);
}

void ShowEditorContent::NodeArea::itemDragEnter (const SourceDetails&)
{
    dropHighlight = true;
    repaint();
}

void ShowEditorContent::NodeArea::itemDragExit (const SourceDetails&)
{
    dropHighlight = false;
    repaint();
}

void ShowEditorContent::NodeArea::itemDropped (const SourceDetails& details)
{
    // A drop ends the drag as leaving does, so the highlight is cleared here as well.
    dropHighlight = false;
    repaint();
    owner.session.addShowNode (details.description.toString());
}

//==============================================================================
ShowEditorContent::NodeCard::NodeCard (VfxShowSession& s, int i) : session (s), index (i)
{
    // A reference into the show's list, used only while the controls are filled. The callbacks
    // capture the index instead, since the list may change before they run.
    const auto& node = session.editShow.items[(size_t) index];
    styleSmallButton (removeButton, "×");
    styleSmallButton (leftButton, "◀");
    styleSmallButton (rightButton, "▶");
    // Posted: each of these rebuilds the cards, this one included.
    auto post = [this] (std::function<void (VfxShowSession&, int)> action) {
        // On two quick clicks the first message may delete this card before the second runs; the
        // SafePointer is null then and the second action is dropped.
        juce::MessageManager::callAsync ([card = juce::Component::SafePointer<NodeCard> (this), action] {
            if (card != nullptr)
                action (card->session, card->index);
        });
    };
    removeButton.onClick = [post] { post ([] (VfxShowSession& shows, int n) { shows.removeNode (n); }); };
    leftButton.onClick = [post] { post ([] (VfxShowSession& shows, int n) { shows.moveNode (n, -1); }); };
    rightButton.onClick = [post] { post ([] (VfxShowSession& shows, int n) { shows.moveNode (n, +1); }); };

    styleLabel (durationLabel, "Dauer");
    styleLabel (transitionLabel, "Übergang");
    styleLabel (fadeLabel, "Blende");
    styleLabel (monitorLabel, "Monitor");

    styleSlimSlider (durationSlider, 0.5, 120.0, 0.5, {});
    // The slider limits what it shows but does not write it back: a stored length of 300 appears
    // as 120 and stays 300 in the node until the slider is moved.
    durationSlider.setValue (node.duration, juce::dontSendNotification);
    durationSlider.onValueChange = [this] { session.editNode (index, [v = durationSlider.getValue()] (PlaylistItem& n) { n.duration = v; }); };

    styleCombo (unitBox, { "Sekunden", "Beats", "Takte", "Phrasen", "Manuell" });
    unitBox.setSelectedId (node.unit + 1, juce::dontSendNotification);
    unitBox.onChange = [this] {
        // Id 1, seconds, becomes unit 0 with quantize off. Every other choice turns quantize on;
        // Beats, for example, has id 2 and becomes unit 1.
        session.editNode (index, [id = unitBox.getSelectedId()] (PlaylistItem& n) {
            n.unit = id - 1;
            n.quantize = id != 1;
        });
    };

    styleCombo (transitionBox, { "Cut", "Crossfade", "Dip to Black", "Dip to White", "Wipe" });
    transitionBox.setSelectedId (node.transition + 1, juce::dontSendNotification);
    transitionBox.onChange = [this] {
        session.editNode (index, [id = transitionBox.getSelectedId()] (PlaylistItem& n) { n.transition = id - 1; });
    };

    styleSlimSlider (fadeSlider, 0.0, 5.0, 0.1, " s");
    fadeSlider.setValue (node.transitionSeconds, juce::dontSendNotification);
    fadeSlider.onValueChange = [this] { session.editNode (index, [v = fadeSlider.getValue()] (PlaylistItem& n) { n.transitionSeconds = v; }); };

    monitorBox.addItem (ShowEditorContent::tr ("Alle"), 1);
    // The displays are read once per card, so a monitor plugged in later appears after the next
    // rebuild.
    const auto displays = session.getOutputs().displays();
    for (int d = 0; d < (int) displays.size(); ++d)
        monitorBox.addItem (displays[(size_t) d].name, d + 2);
    monitorBox.setColour (juce::ComboBox::backgroundColourId, tokens::insetBox);
    // Id 1 stands for all monitors, stored as -1, and display d has id d + 2, so display 0 is id
    // 2. If the node's display is not in the list, the box is blank and the node keeps its target.
    monitorBox.setSelectedId (node.targetDisplay < 0 ? 1 : node.targetDisplay + 2, juce::dontSendNotification);
    monitorBox.onChange = [this] {
        session.editNode (index, [id = monitorBox.getSelectedId()] (PlaylistItem& n) { n.targetDisplay = id <= 1 ? -1 : id - 2; });
    };

    for (auto* c : std::initializer_list<juce::Component*> { &removeButton, &leftButton, &rightButton, &durationLabel, &transitionLabel,
                                                             &fadeLabel, &monitorLabel, &durationSlider, &fadeSlider, &unitBox,
                                                             &transitionBox, &monitorBox })
        addAndMakeVisible (c);
}

ShowEditorContent::NodeCard::~NodeCard() = default;

// The mark is one of the card's own flags passed by reference, so current, selected and dragOver
// share this one path and an unchanged flag costs no repaint.
void ShowEditorContent::NodeCard::setMark (bool& mark, bool on)
{
    if (mark != on)
    {
        mark = on;
        repaint();
    }
}

// Selects on press. The card knows only the session, so it looks for the editor among its parents.
// Presses on the sliders, boxes and buttons go to those children and do not select the node.
void ShowEditorContent::NodeCard::mouseDown (const juce::MouseEvent&)
{
    if (auto* editor = findParentComponentOfClass<ShowEditorContent>())
        editor->selectNode (index);
}

void ShowEditorContent::NodeCard::resized()
{
    auto inner = getLocalBounds().reduced (7);
    removeButton.setBounds (inner.getRight() - 18, inner.getY(), 18, 18);
    // Leaves room for the title and thumbnail that paint draws: the thumbnail ends 73 px from the
    // top, the first row starts at 79. In a 246 px card 132 px remain for the rows, which take 4 ×
    // 29 = 116.
    inner.removeFromTop (18 + 54);
    auto bottom = inner.removeFromBottom (22);
    leftButton.setBounds (bottom.removeFromLeft (inner.getWidth() / 2 - 4));
    bottom.removeFromLeft (8);
    rightButton.setBounds (bottom);
    inner.removeFromBottom (6);

    // Each call cuts the next 22 px row and a 7 px gap off inner, so the order of the calls is the
    // order of the rows.
    auto row = [&inner] {
        auto r = inner.removeFromTop (22);
        inner.removeFromTop (7);
        return r;
    };
    // The captions' column is as wide as the longest caption in the language shown (46 px at
    // least), up to half the card: 46 px would cut "トランジション" or "Длительность".
    int captionWidth = 46;
    for (auto* l : { &durationLabel, &transitionLabel, &fadeLabel, &monitorLabel })
        captionWidth = std::max (captionWidth, juce::roundToInt (std::ceil (l->getFont().getStringWidthFloat (l->getText())))
                                                   + l->getBorderSize().getLeftAndRight() + 2);
    // In a 250 px card inner is 236 px wide, so captions get 118 px at most. The length row then
    // leaves 236 - 118 - 62 - 4 = 52 px for the slider.
    captionWidth = std::min (captionWidth, inner.getWidth() / 2);
    auto r1 = row();
    durationLabel.setBounds (r1.removeFromLeft (captionWidth));
    unitBox.setBounds (r1.removeFromRight (62));
    r1.removeFromRight (4);
    durationSlider.setBounds (r1);
    auto r2 = row();
    transitionLabel.setBounds (r2.removeFromLeft (captionWidth));
    transitionBox.setBounds (r2);
    auto r3 = row();
    fadeLabel.setBounds (r3.removeFromLeft (captionWidth));
    fadeSlider.setBounds (r3);
    auto r4 = row();
    monitorLabel.setBounds (r4.removeFromLeft (captionWidth));
    monitorBox.setBounds (r4);
}

void ShowEditorContent::NodeCard::paint (juce::Graphics& g)
{
    // The card reads the live show, whose list may already be shorter than when the card was made.
    if (index >= (int) session.editShow.items.size())
        return;
    const auto& node = session.editShow.items[(size_t) index];
    const auto r = getLocalBounds().reduced (2).toFloat();
    g.setColour (tokens::backgroundPanel);
    g.fillRoundedRectangle (r, 6.0f);

    const juce::Rectangle<float> thumbBox (r.getX() + 5.0f, r.getY() + 25.0f, r.getWidth() - 10.0f, 46.0f);
    if (const auto thumb = session.thumbFor ? session.thumbFor (node.scriptId) : juce::Image(); thumb.isValid())
    {
        juce::Graphics::ScopedSaveState state (g);
        juce::Path clip;
        clip.addRoundedRectangle (thumbBox, 4.0f);
        g.reduceClipRegion (clip);
        g.drawImage (thumb, thumbBox, juce::RectanglePlacement::fillDestination);
    }
    else
    {
        g.setColour (juce::Colours::black.withAlpha (0.4f));
        g.fillRoundedRectangle (thumbBox, 4.0f);
    }

    const auto title = r.withHeight (22.0f);
    g.setColour (ShowEditorContent::nameColour (node.label, 0.45f));
    g.fillRoundedRectangle (title, 6.0f);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    // Numbers start at 1 for the reader. The text stops 36 px short of the frame's width to stay
    // clear of the remove button, and the scale of 1.0 keeps long names from being squeezed.
    g.drawFittedText (juce::String (index + 1) + ". " + node.label,
                      juce::Rectangle<float> (r.getX() + 7.0f, r.getY(), juce::jmax (r.getWidth() - 36.0f, 0.0f), 22.0f).toNearestInt(),
                      juce::Justification::centredLeft, 1, 1.0f);

    // All three states look the same; the card loses its accent border only when none of them
    // holds.
    const bool marked = current || dragOver || selected;
    g.setColour (marked ? tokens::accentPrimary : tokens::borderSubtle);
    g.drawRoundedRectangle (r, 6.0f, marked ? 2.0f : 1.0f);
}

bool ShowEditorContent::NodeCard::isInterestedInDragSource (const SourceDetails& details)
{
    return describesShader (details);
}

void ShowEditorContent::NodeCard::itemDragEnter (const SourceDetails&)
{
    setMark (dragOver, true);
}

void ShowEditorContent::NodeCard::itemDragExit (const SourceDetails&)
{
    setMark (dragOver, false);
}

void ShowEditorContent::NodeCard::itemDropped (const SourceDetails& details)
{
    // The mark is cleared first, so this card is not touched once the session has replaced the
    // shader.
    setMark (dragOver, false);
    session.replaceNodeScript (index, details.description.toString());
}
} // namespace vfx
