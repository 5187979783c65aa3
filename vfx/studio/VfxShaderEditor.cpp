/*
 * Provides the editing side of a shader: code text, find and replace, a status pill and a
 * clickable list of diagnostics. An edit reaches handleEdit through the document listener, which
 * restarts a countdown; when it runs out, timerCallback sets the status to Compiling and passes
 * the text to onCompile. setDiagnostics takes the result, settles the status and adjusts the
 * layout. The status drives both the label's text and the colour and icon that paint draws, so
 * changes to it have to end in refreshStatusPill. Loading through setSource bypasses the listener
 * and therefore triggers no compile.
 */
#include "vfx/studio/VfxShaderEditor.h"

#include "look/Localization.h"
#include "look/Tokens.h"
#include "look/ZelLookAndFeel.h"

namespace vfx
{
namespace
{
juce::String tr (const char* germanUtf8)
{
    return i18n::Localization::get ().translate (germanUtf8);
}

// Shared by resized, which places the find bar and editor below this height, and paint, which
// fills the band and draws its lower edge.
constexpr int toolbarHeight = 34;
constexpr int findBarHeight = 36;
constexpr int debounceMs = 400;

/** A triangle with its apex at the top centre and its base along the bottom of the square. */
void fillWarningTriangle (juce::Graphics& g, juce::Rectangle<float> square)
{
    // Filled with whatever colour the caller has set; the pill and the list rows both use it.
    juce::Path p;
    p.addTriangle (square.getCentreX (), square.getY (), square.getRight (), square.getBottom (), square.getX (),
                   square.getBottom ());
    g.fillPath (p);
}
} // namespace

VfxShaderEditor::VfxShaderEditor ()
{
    codeEditor = std::make_unique<juce::CodeEditorComponent> (document, &tokeniser);
    // The component keeps references to the document and the tokeniser, so both have to outlive
    // it.
    codeEditor->setLineNumbersShown (true);
    codeEditor->setScrollbarThickness (10);
    codeEditor->setTabSize (4, true);
    codeEditor->setFont (juce::Font (juce::Font::getDefaultMonospacedFontName (), 14.0f, juce::Font::plain));
    codeEditor->setColourScheme (tokeniser.getDefaultColourScheme ());
    codeEditor->setColour (juce::CodeEditorComponent::backgroundColourId, tokens::backgroundPrimary);
    codeEditor->setColour (juce::CodeEditorComponent::defaultTextColourId, tokens::textPrimary);
    codeEditor->setColour (juce::CodeEditorComponent::lineNumberBackgroundId, tokens::backgroundPanel);
    codeEditor->setColour (juce::CodeEditorComponent::lineNumberTextId, tokens::textSecondary);
    codeEditor->setColour (juce::CodeEditorComponent::highlightColourId, tokens::tableSelection);
    addAndMakeVisible (*codeEditor);

    const struct
    {
        juce::TextButton& button;
        const char* text;
        const char* tooltip;
        std::function<void ()> action;
    } buttons[] = {
        {saveButton, i18n::mark ("Speichern"), i18n::mark ("Quelltext im aktuellen Visual speichern (Strg+S)"), [this] { doSave (); }},
        {saveAsButton, i18n::mark ("Speichern unter …"), i18n::mark ("Aktuellen Quelltext als neues eigenes Visual speichern"),
         [this]
         {
             if (onSaveAs)
                 onSaveAs (getSource ());
         }},
        {compileButton, i18n::mark ("Kompilieren"), i18n::mark ("Aktuellen Quelltext für die Preview kompilieren"), [this] { requestCompile (); }},
        {findToggle, i18n::mark ("Suchen/Ersetzen"), i18n::mark ("Suchen/Ersetzen ein-/ausblenden (Strg+F)"), [this] { toggleFindBar (); }},
        {findNextButton, i18n::mark ("Weiter"), "", [this] { doFindNext (); }},
        {replaceButton, i18n::mark ("Ersetzen"), "", [this] { doReplace (); }},
        {replaceAllButton, i18n::mark ("Alle"), i18n::mark ("Alle Vorkommen ersetzen"), [this] { doReplaceAll (); }},
    };
    for (const auto& b : buttons)
    {
        b.button.setButtonText (tr (b.text));
        // Buttons with an empty tooltip text get none, and the empty text is not sent through the
        // translation.
        if (*b.tooltip != 0)
            b.button.setTooltip (tr (b.tooltip));
        b.button.onClick = b.action;
        styleToolbarButton (b.button);
    }
    // The click flips the toggle state before onClick runs, so toggleFindBar can read the new
    // state from the button.
    findToggle.setClickingTogglesState (true);
    for (auto* b : {&saveButton, &saveAsButton, &compileButton, &findToggle})
        addAndMakeVisible (*b);

    statusLabel.setJustificationType (juce::Justification::centred);
    statusLabel.setFont (juce::Font (12.0f, juce::Font::bold));
    statusLabel.setColour (juce::Label::textColourId, tokens::textPrimary);
    // Clicks on the pill's text pass through to the component beneath.
    statusLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (statusLabel);

    styleField (searchField);
    styleField (replaceField);
    searchField.setTextToShowWhenEmpty (tr ("Suchen …"), ZelLookAndFeel::hintColour());
    replaceField.setTextToShowWhenEmpty (tr ("Ersetzen durch …"), ZelLookAndFeel::hintColour());
    searchField.onReturnKey = [this] { doFindNext (); };
    for (auto* c :
         std::initializer_list<juce::Component*>{&searchField, &findNextButton, &replaceField, &replaceButton, &replaceAllButton})
        findBar.addAndMakeVisible (c);
    // Added without being shown; toggleFindBar makes it visible.
    addChildComponent (findBar);

    listModel = std::make_unique<DiagnosticListModel> (*this);
    diagnosticsList.setModel (listModel.get ());
    diagnosticsList.setRowHeight (22);
    diagnosticsList.setColour (juce::ListBox::backgroundColourId, tokens::backgroundPanel);
    diagnosticsList.setColour (juce::ListBox::outlineColourId, tokens::borderSubtle);
    diagnosticsList.setOutlineThickness (1);
    addAndMakeVisible (diagnosticsList);

    setWantsKeyboardFocus (true);
    document.addListener (this);
    // The inner code editor holds the keyboard focus while typing, so shortcuts are caught by
    // listening to its keys. Key listeners are asked before the focused component handles the key
    // itself.
    codeEditor->addKeyListener (this);
    refreshStatusPill ();
}

VfxShaderEditor::~VfxShaderEditor ()
{
    stopTimer ();
    codeEditor->removeKeyListener (this);
    document.removeListener (this);
    // The list box holds a plain pointer to the model, which must not remain once the model is
    // destroyed.
    diagnosticsList.setModel (nullptr);
}

void VfxShaderEditor::styleToolbarButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, tokens::buttonIdle);
    button.setColour (juce::TextButton::buttonOnColourId, tokens::accentPrimary.withAlpha (0.3f));
    button.setColour (juce::TextButton::textColourOffId, tokens::textPrimary);
    button.setColour (juce::TextButton::textColourOnId, tokens::textPrimary);
}

void VfxShaderEditor::styleField (juce::TextEditor& field)
{
    field.setFont (juce::Font (13.0f));
    field.setColour (juce::TextEditor::backgroundColourId, tokens::insetBox);
    field.setColour (juce::TextEditor::textColourId, tokens::textPrimary);
    field.setColour (juce::TextEditor::outlineColourId, tokens::borderSubtle);
    field.setColour (juce::TextEditor::focusedOutlineColourId, tokens::accentPrimary);
    field.setColour (juce::TextEditor::highlightColourId, tokens::tableSelection);
}

//==============================================================================
void VfxShaderEditor::setSource (const juce::String& source)
{
    // Loading deletes and inserts text. With the listener attached, that would count as a user
    // edit and schedule a compile.
    document.removeListener (this);
    codeEditor->loadContent (source); // clears the undo history and sets the save point
    document.addListener (this);
    // Drops a countdown started by the previous text, so it cannot fire for the newly loaded one.
    compilePending = false;
    stopTimer ();
    setStatus (Status::Saved);
}

void VfxShaderEditor::setStatus (Status newStatus)
{
    status = newStatus;
    refreshStatusPill ();
}

void VfxShaderEditor::refreshStatusPill ()
{
    statusLabel.setText (statusText (), juce::dontSendNotification);
    // The label redraws itself, but the pill's colour and icon come from this component's paint.
    repaint ();
}

juce::String VfxShaderEditor::statusText () const
{
    // There is no default branch: PreviewOnly, and any status without a case of its own, ends at
    // the return below the switch.
    switch (status)
    {
        case Status::Saved:
            return tr ("Gespeichert");
        case Status::Unsaved:
            return tr ("Ungespeichert");
        case Status::Compiling:
            return tr ("Kompiliert \xe2\x80\xa6");
        case Status::Compiled:
            return tr ("Kompiliert");
        case Status::Warnings:
            return tr ("Warnungen");
        case Status::CompileError:
            return tr ("Compilerfehler");
        case Status::PreviewOnly:
            break;
    }
    return tr ("Nur Preview");
}

juce::Colour VfxShaderEditor::statusColour () const
{
    switch (status)
    {
        case Status::Unsaved:
        case Status::Warnings:
            return tokens::accentWarning;
        case Status::Compiling:
            return tokens::accentPrimary;
        case Status::Compiled:
            return tokens::statusReady;
        case Status::CompileError:
            return tokens::accentDanger;
        case Status::Saved:
        case Status::PreviewOnly:
            break;
    }
    return tokens::textSecondary;
}

void VfxShaderEditor::setDiagnostics (const std::vector<EditorDiagnostic>& list)
{
    // Compared before the assignment below, after which the two sizes would be equal.
    const bool countChanged = list.size () != diagnostics.size ();
    diagnostics = list;
    diagnosticsList.updateContent ();
    diagnosticsList.repaint ();

    const bool anyError =
        std::any_of (diagnostics.begin (), diagnostics.end (), [] (const EditorDiagnostic& d) { return d.isError; });
    // One error outranks any number of warnings. An empty list turns only Compiling into Compiled:
    // if the user typed on during the compile, the status is Unsaved by now and stays so.
    if (anyError)
        status = Status::CompileError;
    else if (!diagnostics.empty ())
        status = Status::Warnings;
    else if (status == Status::Compiling)
        status = Status::Compiled;
    refreshStatusPill ();
    // The list's height follows the number of entries; lay out at once rather than at the
    // next resize.
    if (countChanged)
        resized ();
}

void VfxShaderEditor::goToLineColumn (int line, int column)
{
    const juce::CodeDocument::Position position (document, std::max (1, line) - 1, std::max (1, column) - 1);
    codeEditor->moveCaretTo (position, false);
    codeEditor->grabKeyboardFocus ();
}

//==============================================================================
void VfxShaderEditor::codeDocumentTextInserted (const juce::String&, int)
{
    handleEdit ();
}
void VfxShaderEditor::codeDocumentTextDeleted (int, int)
{
    handleEdit ();
}

void VfxShaderEditor::handleEdit ()
{
    // Undoing back to the saved text shows Saved again. A compile is scheduled all the same,
    // because the text last compiled may be a different one.
    setStatus (document.hasChangedSinceSavePoint () ? Status::Unsaved : Status::Saved);
    compilePending = true;
    startTimer (debounceMs); // every edit restarts the countdown
}

void VfxShaderEditor::timerCallback ()
{
    // juce::Timer repeats until stopped, and the countdown should fire once.
    stopTimer ();
    if (!compilePending)
        return;
    compilePending = false;
    // Set before the callback: should the owner answer from within onCompile, setDiagnostics needs
    // to find Compiling here to arrive at Compiled.
    setStatus (Status::Compiling);
    if (onCompile)
        onCompile (getSource ());
}

void VfxShaderEditor::requestCompile ()
{
    // Compiles the present text at once, without the countdown, and sets the status first for the
    // same reason as timerCallback.
    setStatus (Status::Compiling);
    if (onCompile)
        onCompile (getSource ());
}

void VfxShaderEditor::doSave ()
{
    if (onSave)
        onSave (getSource ());
    // Later edits are measured against this text, which is what handleEdit asks the document
    // about.
    document.setSavePoint ();
    setStatus (Status::Saved);
}

bool VfxShaderEditor::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto code = key.getKeyCode ();
    // The modifiers have to be exactly Ctrl, so Ctrl+Shift+S is not taken, while a held mouse
    // button does not matter. Returning true keeps the key from reaching the code editor.
    if ((code == 's' || code == 'S') &&
        key.getModifiers ().withoutMouseButtons () == juce::ModifierKeys (juce::ModifierKeys::ctrlModifier))
    {
        doSave ();
        return true;
    }
    return false;
}

//==============================================================================
void VfxShaderEditor::toggleFindBar ()
{
    findBarVisible = findToggle.getToggleState ();
    findBar.setVisible (findBarVisible);
    // The editor and the list share the height left below the find bar, so both have to be laid
    // out again.
    resized ();
    if (findBarVisible)
        searchField.grabKeyboardFocus ();
}

void VfxShaderEditor::doFindNext ()
{
    const auto search = searchField.getText ().toLowerCase ();
    if (search.isEmpty ())
        return;
    const auto text = getSource ().toLowerCase ();
    // The search ignores case and starts at the caret. In "abcABC" with the caret at 0, "abc" is
    // found at 0, then at 3, and the third call finds nothing after 6 and wraps round to 0.
    auto found = text.indexOf (codeEditor->getCaretPos ().getPosition (), search);
    if (found < 0)
        found = text.indexOf (search); // wrap round
    if (found < 0)
        return;
    codeEditor->moveCaretTo (juce::CodeDocument::Position (document, found), false);
    // The second move extends the selection from the match's start to its end. The caret is left
    // behind the match, where the next search begins.
    codeEditor->moveCaretTo (juce::CodeDocument::Position (document, found + search.length ()), true);
    codeEditor->grabKeyboardFocus ();
}

void VfxShaderEditor::doReplace ()
{
    const auto search = searchField.getText ();
    if (search.isEmpty ())
        return;
    const auto selected = codeEditor->getTextInRange (codeEditor->getHighlightedRegion ());
    // Replaces only a selection that is the search text, in any case. The first press therefore
    // usually just selects a match and the next one replaces it. The caret then stands behind the
    // inserted text, so the search that follows does not begin inside the replacement.
    if (selected.isNotEmpty () && selected.equalsIgnoreCase (search))
        codeEditor->insertTextAtCaret (replaceField.getText ());
    doFindNext ();
}

void VfxShaderEditor::doReplaceAll ()
{
    const auto search = searchField.getText ().toLowerCase ();
    if (search.isEmpty ())
        return;
    const auto text = getSource ();
    // Matches are located in the lower-case copy, but the text between them is taken from the
    // original, so its case is kept.
    const auto lower = text.toLowerCase ();
    const auto replacement = replaceField.getText ();
    juce::String result;
    for (int position = 0;;)
    {
        const auto found = lower.indexOf (position, search);
        if (found < 0)
        {
            result << text.substring (position);
            break;
        }
        result << text.substring (position, found) << replacement;
        // Continues behind the match in the source text, so the replacement is not searched:
        // replacing "a" by "aa" in "aba" gives "aabaa" and ends. The search text is not empty
        // here, so each round advances.
        position = found + search.length ();
    }
    // Without a difference the document is left alone, which avoids a needless edit and compile.
    // With one, the listener is still attached and the change counts as an edit.
    if (result != text)
        document.replaceAllContent (result);
}

//==============================================================================
void VfxShaderEditor::resized ()
{
    const auto w = getWidth ();
    auto toolbar = juce::Rectangle<int> (0, 0, w, std::min (toolbarHeight, getHeight ())).reduced (10, 5);
    auto place = [&toolbar] (juce::Component& c, int width, int gap)
    {
        c.setBounds (toolbar.removeFromLeft (std::min (width, std::max (0, toolbar.getWidth ()))));
        toolbar.removeFromLeft (std::min (gap, toolbar.getWidth ()));
    };
    // Keeps the full strip, because place cuts each button and its gap off toolbar.
    auto inner = toolbar;
    place (saveButton, 92, 8);
    place (saveAsButton, 128, 8);
    place (compileButton, 104, 8);
    place (findToggle, 128, 0);
    // The pill sits at the right edge and takes up to 170 pixels of what the buttons leave. At
    // width 800 the buttons end at 486 and the strip at 790, so it gets all 170; at 600 only 104
    // remain. On a very narrow component it shrinks to 0 and paint skips it.
    const auto pillWidth = std::min (170, std::max (0, inner.getRight () - toolbar.getX ()));
    pill = juce::Rectangle<int> (inner.getRight () - pillWidth, inner.getY (), pillWidth, inner.getHeight ());
    // Leaves a square at the pill's left end for the icon that paint draws.
    statusLabel.setBounds (pill.withTrimmedLeft (std::min (pill.getHeight (), pill.getWidth ())));

    int top = toolbarHeight;
    if (findBarVisible)
    {
        findBar.setBounds (0, toolbarHeight, w, findBarHeight);
        top += findBarHeight;
        // Relative to the find bar, whose children these fields are, not to the whole editor.
        auto row = juce::Rectangle<int> (10, 5, std::max (0, w - 20), 26);
        auto put = [&row] (juce::Component& c, int width)
        {
            c.setBounds (row.removeFromLeft (std::min (width, row.getWidth ())));
            row.removeFromLeft (std::min (8, row.getWidth ()));
        };
        put (searchField, std::max ((w - 20) / 3, 120));
        put (findNextButton, 70);
        put (replaceField, std::min (row.getWidth (), std::max (120, row.getWidth () / 2)));
        put (replaceButton, 84);
        put (replaceAllButton, 56);
    }

    const auto rest = juce::Rectangle<int> (0, top, w, std::max (0, getHeight () - top));
    const auto r = rest.getHeight ();
    // Three entries need 22 * 3 + 6 = 72 pixels; one entry is raised to 60 and ten are held at
    // 160, beyond which the list scrolls.
    auto listHeight = diagnostics.empty () ? 26 : juce::jlimit (60, 160, 22 * (int) diagnostics.size () + 6);
    listHeight = std::min (listHeight, r);
    diagnosticsList.setBounds (10, rest.getBottom () - listHeight + 6, std::max (0, w - 20), std::max (listHeight - 12, 0));
    // At height 600 without the find bar and with three entries, the code runs from 40 to 522 and
    // the list from 534 to 594, which leaves 12 pixels between them.
    codeEditor->setBounds (10, rest.getY () + 6, std::max (0, w - 20), std::max (r - listHeight - 12, 0));
}

void VfxShaderEditor::paint (juce::Graphics& g)
{
    g.fillAll (tokens::backgroundPrimary);
    g.setColour (tokens::backgroundPanel);
    g.fillRect (0, 0, getWidth (), toolbarHeight);
    g.setColour (tokens::borderSubtle);
    g.fillRect (0, toolbarHeight - 1, getWidth (), 1);

    if (pill.getWidth () <= 0 || pill.getHeight () <= 0)
        return;
    const auto c = statusColour ();
    const auto area = pill.toFloat ();
    const auto radius = area.getHeight () / 2.0f;
    g.setColour (c.withAlpha (0.2f));
    g.fillRoundedRectangle (area, radius);
    g.setColour (c);
    g.drawRoundedRectangle (area, radius, 1.2f);

    const auto s = area.getHeight () - 10.0f;
    // In a pill 24 pixels high the icon is 14 wide and starts 6 from the edge, so it ends at 20,
    // before the label begins at 24.
    const auto icon = juce::Rectangle<float> (area.getX () + 6.0f, area.getCentreY () - s / 2.0f, s, s);
    if (status == Status::Compiling)
        g.drawEllipse (icon, 1.4f);
    else if (status == Status::Warnings || status == Status::CompileError)
        fillWarningTriangle (g, icon);
    else
        g.fillEllipse (icon);
}

//==============================================================================
int VfxShaderEditor::DiagnosticListModel::getNumRows ()
{
    // Rows are read straight from the editor's vector, so setDiagnostics has to call updateContent
    // after replacing it.
    return (int) editor.diagnostics.size ();
}

void VfxShaderEditor::DiagnosticListModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // A list box may ask for rows beyond the last entry, for which there is nothing to draw.
    if (row < 0 || row >= getNumRows ())
        return;
    const auto& d = editor.diagnostics[(size_t) row];
    if (selected)
        g.fillAll (tokens::tableSelection);
    else if (row % 2 == 1)
        g.fillAll (tokens::tableZebra);

    // In a row of 22 pixels the icon is 12 wide and starts at y = 5, the position text begins at x
    // = 24 and the message at x = 80.
    const auto box = std::min (height, 16);
    const auto i = (float) box - 4.0f;
    const auto icon = juce::Rectangle<float> (6.0f, ((float) height - i) / 2.0f, i, i);
    g.setColour (d.isError ? tokens::accentDanger : tokens::accentWarning);
    if (d.isError)
        fillWarningTriangle (g, icon);
    else
        g.fillEllipse (icon);
    g.setColour (tokens::backgroundPrimary);
    g.setFont (juce::Font ((float) (box - 8), juce::Font::bold));
    g.drawText (d.isError ? "!" : "?", icon, juce::Justification::centred, false);

    const auto x = (int) (i + 12.0f);
    g.setColour (tokens::textPrimary);
    g.setFont (juce::Font (12.0f));
    // Clamped the same way as in goToLineColumn, so the position shown is the one a click jumps
    // to.
    g.drawText (juce::String (std::max (1, d.line)) + ":" + juce::String (std::max (1, d.column)), x, 0, 52, height,
                juce::Justification::centredLeft, false);
    g.setColour (d.isError ? tokens::textPrimary : tokens::textSecondary);
    g.drawText (d.message, x + 56, 0, std::max (0, width - 6 - (x + 56)), height, juce::Justification::centredLeft, true);
}

void VfxShaderEditor::DiagnosticListModel::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    if (row < 0 || row >= getNumRows ())
        return;
    const auto& d = editor.diagnostics[(size_t) row];
    // Also moves the keyboard focus into the code, so typing can go on at the reported place.
    editor.goToLineColumn (d.line, d.column);
}
} // namespace vfx
