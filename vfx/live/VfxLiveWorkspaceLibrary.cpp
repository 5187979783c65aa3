// The shader library of the live workspace: groups, cards, the card menu and selection.
#include "look/Localization.h"
#include "look/Tokens.h"
#include "vfx/engine/Isf.h"
#include "vfx/engine/ScriptRepository.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/live/VfxLiveWorkspace.h"
#include "look/WindowPlacement.h"

#include <map>

namespace vfx
{
namespace
{
juce::String tr (const char* german) { return i18n::Localization::get().translate (german); }

// The cast to an unsigned type comes before the remainder, so a negative hash can't produce a
// negative hue: a hash of -1 becomes 4294967295, leaves 295 and gives 0.295. Results run from 0 to
// 0.999, and equal names share a hue.
float hueOf (const juce::String& name) { return (float) ((juce::uint32) name.hashCode() % 1000u) / 1000.0f; }

void sortByName (std::vector<VisualScript>& list)
{
    // Case is ignored, and names that then compare equal keep the order in which they came in.
    std::stable_sort (list.begin(), list.end(), [] (const VisualScript& a, const VisualScript& b) { return a.name.compareIgnoreCase (b.name) < 0; });
}
} // namespace

// Blank parts vanish wherever they stand: " Wave // Slow/" gives "Wave" and "Slow". Empty or
// slash-only text gives an empty array, which categoryShader passes on as "no category".
juce::StringArray VfxLiveWorkspace::parseCategory (const juce::String& text)
{
    juce::StringArray parts;
    parts.addTokens (text.trim(), "/", {});
    parts.trim();
    parts.removeEmptyStrings();
    return parts;
}

// Deletes all cards and headers and creates them again from the repository, the search text and
// collapsedGroups. No Card or GroupHeader pointer survives this call, so a caller that runs inside
// one of them must not touch it afterwards.
void VfxLiveWorkspace::rebuildLibrary()
{
    // groups holds raw pointers into the two owning vectors, so it is emptied before they delete
    // their components.
    groups.clear();
    cards.clear();
    groupHeaders.clear();

    const auto filter = searchBox.getText().trim();
    const auto list = filter.isNotEmpty() ? engine.repository->search (filter) : engine.repository->scripts;

    std::vector<VisualScript> own, factory;
    // Only the first part of the path makes a group: scripts under "a/b" and "a/c" both end up in
    // "a". The built-in test comes first, so a built-in script goes to the presets even if it has
    // a category.
    std::map<juce::String, std::vector<VisualScript>> categories; // ordered by plain string comparison
    for (const auto& s : list)
    {
        if (s.builtIn)
            factory.push_back (s);
        else if (s.categoryPath.isEmpty())
            own.push_back (s);
        else
            categories[s.categoryPath[0]].push_back (s);
    }

    // The scripts are taken by value, so sorting leaves the caller's list as it is. The header
    // gets the full count, which a collapsed group therefore still shows although it has no cards.
    const auto buildGroup = [this] (const juce::String& key, const juce::String& title, std::vector<VisualScript> scripts, bool addFlag) {
        sortByName (scripts);
        auto header = std::make_unique<GroupHeader> (*this, key, title, (int) scripts.size(), addFlag);
        libraryContent.addAndMakeVisible (*header);
        std::vector<Card*> members;
        // A collapsed group creates no cards at all, so its scripts can't become the automatic
        // first selection below.
        if (collapsedGroups.count (key) == 0)
            for (const auto& s : scripts)
            {
                auto card = std::make_unique<Card> (*this, s.id, s.name);
                card->selected = s.id == selectedScriptId;
                libraryContent.addAndMakeVisible (*card);
                members.push_back (card.get());
                cards.push_back (std::move (card));
            }
        groups.emplace_back (header.get(), std::move (members));
        groupHeaders.push_back (std::move (header));
    };
    // This group and the presets get a header even with no scripts; a category group exists only
    // while a listed script belongs to it.
    buildGroup ("eigene", tr ("Eigene"), own, true);
    // The prefix keeps a user category named "presets" apart from the preset group in
    // collapsedGroups. The key uses the untranslated category, so the collapsed state doesn't
    // depend on the title's language.
    for (auto& [category, scripts] : categories)
        buildGroup ("eigene:" + category, tr ("Eigene") + juce::String::fromUTF8 (" \xe2\x80\xba ") + i18n::Localization::get().translate (category), scripts, false);
    buildGroup ("presets", tr ("Kavro-Presets"), factory, false);

    // Runs after the groups are built because it needs a card to pick. A selection that the search
    // filters out is kept, since only an empty id triggers this.
    if (selectedScriptId.isEmpty() && ! cards.empty())
        selectScript (cards.front()->id);
    layoutLibrary();
}

// Stacks the groups from top to bottom, each a header with its rows of cards below. Integer
// division can leave a few pixels free at the right edge: at W = 400, four cards of 95 and three
// gaps of 6 take 398.
void VfxLiveWorkspace::layoutLibrary()
{
    const int w = libraryViewport.getWidth() - libraryViewport.getScrollBarThickness();
    const int W = std::max (w, 90);
    // Up to 263 px there are three columns however narrow the cards get. Above that the width
    // decides: 264 to 353 still give three, since (353 + 6) / 2 = 179 and 179 / 45 = 3, and from
    // 354 on there are four.
    const int columns = w <= 263 ? 3 : std::min (((W + 6) / 2) / 45, 4);
    const int c = (W - (columns - 1) * 6) / columns;
    // g is the picture height; a card adds 18 px for its name and each row another 6 px gap. With
    // W = 300, c = 96 and g = 63, so cards are 81 px high and rows 87 px apart.
    const int g = (int) std::floor (0.66 * c);
    int y = 0;
    for (auto& [header, members] : groups)
    {
        header->setBounds (0, y, W, 24);
        y += 28;
        // With three columns the fifth card, k = 4, goes to column 1 of row 1.
        for (size_t k = 0; k < members.size(); ++k)
            members[k]->setBounds ((int) (k % (size_t) columns) * (c + 6), y + (int) (k / (size_t) columns) * (g + 24), c, g + 18);
        // The row count rounds up: four cards in three columns make (4 + 2) / 3 = 2 rows.
        if (! members.empty())
            y += (int) ((members.size() + (size_t) columns - 1) / (size_t) columns) * (g + 24);
        y += 8;
    }
    // The content is never shorter than the viewport, even with few or no cards.
    libraryContent.setSize (W, std::max (y, libraryViewport.getHeight()));
}

// Makes a script the selected one: moves the highlight, then loads its source, constants, inputs
// and presets into the inspector. The cards need not contain the id, for instance when its group
// is collapsed.
void VfxLiveWorkspace::selectScript (const juce::String& id)
{
    selectedScriptId = id;
    // Only cards whose state changes are repainted, normally the old and the new selection.
    for (auto& card : cards)
        if (card->selected != (card->id == id))
        {
            card->selected = card->id == id;
            card->repaint();
        }
    const auto script = engine.repository->find (id);
    if (! script)
        return;
    selectedScriptName = script->name;
    selectedSource = script->source;
    baseSource = script->source;
    liveConstants = constscan::scan (baseSource);
    inspector.setCodeConstants (liveConstants);
    // Read back from the inspector, so this must follow setCodeConstants; before it, the values
    // would belong to the previous script.
    liveConstantValues = inspector.constantValues();
    liveUniforms.clear();
    inspector.setScript (isf::parse (baseSource));
    inspector.setPresets (id.isNotEmpty() ? engine.repository->listPresets (id) : std::vector<VisualPreset>());
    // Comes last, once the fields above and the inspector all describe the new script.
    rebuildLiveParams();
}

// The item numbers are the case labels in runCardCommand, not the display order, so both places
// must change together. Renaming, category and deletion are disabled for built-in scripts.
void VfxLiveWorkspace::showCardMenu (const juce::String& id)
{
    const auto script = engine.repository->find (id);
    if (! script)
        return;
    const bool editable = ! script->builtIn;
    juce::PopupMenu menu;
    menu.addItem (1, tr ("Auswählen"));
    menu.addItem (7, tr ("Bearbeiten (Code) …"));
    menu.addItem (2, tr ("Duplizieren (bearbeitbar)"));
    menu.addSeparator();
    menu.addItem (3, tr ("Umbenennen …"), editable);
    menu.addItem (4, tr ("Kategorie …"), editable);
    menu.addItem (5, tr ("Löschen"), editable);
    menu.addSeparator();
    menu.addItem (6, tr ("Neuen Shader erstellen"));
    // The menu returns at once and the choice arrives later. The id is captured as a copy because
    // a rebuild may delete the card it came from in the meantime. A dismissed menu reports 0,
    // which runCardCommand ignores.
    menu.showMenuAsync (juce::PopupMenu::Options(), [safe = juce::WeakReference<VfxLiveWorkspace> (this), id] (int item) {
        if (safe != nullptr)
            safe->runCardCommand (id, item);
    });
}

void VfxLiveWorkspace::runCardCommand (const juce::String& id, int item)
{
    auto& repo = *engine.repository;
    switch (item)
    {
        case 1: selectScript (id); break;
        case 2:
        {
            const auto r = repo.duplicate (id, {});
            if (r.ok)
                selectScript (r.id);
            break;
        }
        case 3: renameShader (id); break;
        case 4: categoryShader (id); break;
        case 5:
        {
            repo.deleteToTrash (id);
            // Deleting any other shader leaves the selection alone.
            if (id == selectedScriptId)
                selectedScriptId.clear(); // the change message's rebuild selects the first card
            break;
        }
        case 6: createNewShader(); break;
        case 7: openCodeEditor (id); break;
        default: break;
    }
}

void VfxLiveWorkspace::createNewShader()
{
    const auto r = engine.repository->createFromTemplate ("generator", tr ("Mein Shader"));
    if (! r.ok)
    {
        // On failure the error text is shown and library and selection stay unchanged.
        messageLabel.setText (r.error, juce::dontSendNotification);
        return;
    }
    // The group must be open before the rebuild, or no card would be made for the new shader; the
    // rebuild must precede the selection so that there is a card to highlight.
    collapsedGroups.erase ("eigene");
    rebuildLibrary();
    selectScript (r.id);
}

void VfxLiveWorkspace::renameShader (const juce::String& id)
{
    const auto script = engine.repository->find (id);
    if (! script)
        return;
    auto* window = new juce::AlertWindow (tr ("Umbenennen"), tr ("Neuer Name:"), juce::MessageBoxIconType::NoIcon, nullptr);
    window->addTextEditor ("n", script->name);
    window->addButton ("OK", 1);
    window->addButton (tr ("Abbrechen"), 0);
    windowplacement::showModal (*window,
                                juce::ModalCallbackFunction::create ([safe = juce::WeakReference<VfxLiveWorkspace> (this), id, window] (int result) {
                                    const auto name = window->getTextEditorContents ("n").trim();
                                    if (result == 1 && safe != nullptr && name.isNotEmpty())
                                        safe->engine.repository->rename (id, name);
                                }),
                                true, "n");
}

void VfxLiveWorkspace::categoryShader (const juce::String& id)
{
    const auto script = engine.repository->find (id);
    if (! script)
        return;
    auto* window = new juce::AlertWindow (tr ("Kategorie"), tr ("Kategorie (leer = keine):"), juce::MessageBoxIconType::NoIcon, nullptr);
    // Joined with the same separator that parseCategory splits on, so confirming the unchanged
    // text gives the same parts back.
    window->addTextEditor ("c", script->categoryPath.joinIntoString ("/"));
    window->addButton ("OK", 1);
    window->addButton (tr ("Abbrechen"), 0);
    windowplacement::showModal (*window,
                                juce::ModalCallbackFunction::create ([safe = juce::WeakReference<VfxLiveWorkspace> (this), id, window] (int result) {
                                    // Unlike a rename, empty text is accepted here: it takes the
                                    // shader out of its category.
                                    if (result == 1 && safe != nullptr)
                                        safe->engine.repository->moveToCategory (id, parseCategory (window->getTextEditorContents ("c")));
                                }),
                                true, "c");
}

//==============================================================================
VfxLiveWorkspace::Card::Card (VfxLiveWorkspace& owner, const juce::String& scriptId, const juce::String& scriptName)
    : workspace (owner), id (scriptId), name (scriptName)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

VfxLiveWorkspace::Card::~Card() = default;

// Paints from back to front: gradient, picture, name strip, name, outline. The gradient is the
// card's whole background until thumbFor delivers a picture.
void VfxLiveWorkspace::Card::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    // The inset is capped at half the size, so a card 3 px wide is inset by 1.5 px and never gets
    // a negative width.
    const auto r = b.reduced (std::min (2.0f, b.getWidth() / 2), std::min (2.0f, b.getHeight() / 2));
    const float h = hueOf (name);
    // The second hue wraps around the colour circle: 0.95 + 0.12 becomes 0.07.
    g.setGradientFill (juce::ColourGradient (juce::Colour::fromHSV (h, 0.55f, 0.55f, 1.0f), r.getTopLeft(),
                                             juce::Colour::fromHSV (std::fmod (h + 0.12f, 1.0f), 0.65f, 0.22f, 1.0f), r.getBottomRight(), false));
    g.fillRoundedRectangle (r, 8.0f);
    if (const auto thumb = workspace.thumbFor (id); thumb.isValid())
    {
        // Confines the rounded clip to this block, so the strip, name and outline are drawn
        // without it. The picture keeps its proportions and covers the card; what sticks out is
        // clipped.
        juce::Graphics::ScopedSaveState state (g);
        juce::Path clip;
        clip.addRoundedRectangle (r, 8.0f);
        g.reduceClipRegion (clip);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (thumb, r, juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
    }
    const float strip = std::min (18.0f, r.getHeight());
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.fillRoundedRectangle (r.withTop (r.getBottom() - strip), std::min (8.0f, strip / 2));
    g.setColour (juce::Colours::white.withAlpha (0.95f));
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    const int textH = std::min (getHeight(), 18);
    g.drawText (name, 6, getHeight() - textH, std::max (0, getWidth() - 12), textH, juce::Justification::centredLeft, true);
    if (selected)
    {
        g.setColour (tokens::accentPrimary);
        g.drawRoundedRectangle (r, 8.0f, 2.0f);
    }
    else
    {
        g.setColour (tokens::borderSubtle);
        g.drawRoundedRectangle (r, 8.0f, 1.0f);
    }
}

void VfxLiveWorkspace::Card::mouseEnter (const juce::MouseEvent&)
{
    // The hovered shader runs with the selected script's values: an input of the same name
    // shows what it would look like in its place.
    if (const auto script = workspace.engine.repository->find (id))
    {
        // Skips setting a source the preview already has, such as when the pointer enters the
        // selected card.
        if (script->source != workspace.preview.getShaderSource())
            workspace.preview.setShaderSource (script->source);
        workspace.preview.setParameterOverrides (paramsToUniforms (isf::parse (workspace.liveSource), workspace.inspector.currentValues()));
    }
}

void VfxLiveWorkspace::Card::mouseExit (const juce::MouseEvent&)
{
    // Without a live source there is nothing to go back to, so the preview keeps the hovered
    // shader.
    if (workspace.liveSource.isEmpty())
        return;
    // Back to the selected script as it runs live.
    showVisual (workspace.preview, workspace.liveSource, workspace.inspector.currentValues());
}

void VfxLiveWorkspace::Card::mouseDown (const juce::MouseEvent& e)
{
    // Remembered for mouseUp, so the click that opens the menu doesn't also select the card.
    rightPressed = e.mods.isRightButtonDown();
    if (rightPressed)
        workspace.showCardMenu (id);
}

void VfxLiveWorkspace::Card::mouseDrag (const juce::MouseEvent& e)
{
    // A movement of up to 6 px doesn't start a drag, and later moves of a running drag don't start
    // a second one. The empty image makes JUCE draw the card itself as the drag picture.
    if (e.getDistanceFromDragStart() > 6 && ! workspace.isDragAndDropActive())
        workspace.startDragging (id, this, juce::ScaledImage(), false);
}

void VfxLiveWorkspace::Card::mouseUp (const juce::MouseEvent& e)
{
    // mouseWasClicked is false after a drag, so dropping a card on a tile leaves the selection as
    // it was.
    if (e.mouseWasClicked() && ! rightPressed && ! e.mods.isRightButtonDown())
        workspace.selectScript (id);
}

//==============================================================================
VfxLiveWorkspace::GroupHeader::GroupHeader (VfxLiveWorkspace& owner, const juce::String& k, const juce::String& t, int n, bool withAddButton)
    : workspace (owner), key (k), title (t), count (n), hasAddButton (withAddButton)
{
    // Every header has the button as a member, but without the flag it is never added or shown.
    if (hasAddButton)
    {
        addButton.setButtonText (tr ("+ Neu"));
        addButton.setColour (juce::TextButton::buttonColourId, tokens::accentPrimary.withAlpha (0.22f));
        addButton.setColour (juce::TextButton::textColourOffId, tokens::accentPrimary);
        addButton.onClick = [&owner] { owner.createNewShader(); };
        addAndMakeVisible (addButton);
    }
}

VfxLiveWorkspace::GroupHeader::~GroupHeader() = default;

void VfxLiveWorkspace::GroupHeader::paint (juce::Graphics& g)
{
    g.setColour (tokens::backgroundPanel);
    g.fillRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f), 4.0f);
    g.setColour (tokens::textPrimary);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    const auto text = juce::String::fromUTF8 (workspace.collapsedGroups.count (key) != 0 ? "\xe2\x96\xb8 " : "\xe2\x96\xbe ") + title + "  ("
                      + juce::String (count) + ")";
    // Keeps the title clear of the button: in a header 300 px wide the text ends at 7 + 226 = 233,
    // while resized puts the button at 246.
    const int w = std::max (0, (getWidth() - 14) - (hasAddButton ? 60 : 6));
    g.drawText (text, 7, 0, w, getHeight(), juce::Justification::centredLeft, true);
}

void VfxLiveWorkspace::GroupHeader::resized()
{
    if (! hasAddButton)
        return;
    const int b = std::min (getWidth(), 56);
    addButton.setBounds (getWidth() - b + 2, 3, std::max (0, b - 4), std::max (0, getHeight() - 6));
}

// The collapsed state is kept in the workspace under the group's key, not in the header, so it
// outlives the rebuild that replaces the header.
void VfxLiveWorkspace::GroupHeader::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mouseWasClicked())
        return;
    if (hasAddButton && addButton.getBounds().contains (e.getPosition()))
        return;
    // The rebuild deletes this header: work on copies.
    auto& owner = workspace;
    const auto k = key;
    if (owner.collapsedGroups.count (k) != 0)
        owner.collapsedGroups.erase (k);
    else
        owner.collapsedGroups.insert (k);
    // Must stay the last statement, as this header no longer exists when the call returns.
    owner.rebuildLibrary();
}
} // namespace vfx
