#pragma once

#include "vfx/studio/VfxGlslTokeniser.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <memory>
#include <vector>

namespace vfx
{
/** One compiler message shown by the code editor. */
struct EditorDiagnostic
{
    int line = 1;   ///< 1-based
    int column = 1; ///< 1-based
    juce::String message;
    bool isError = true; ///< false: a warning
};

/** The shader studio's source editor: a GLSL code editor with a toolbar (save, save as,
    compile, find/replace, status pill), a find/replace bar and the compiler diagnostics.

    It compiles, saves and loads nothing itself: it hands the whole text to its owner through
    onCompile (400 ms after the last edit, or at once from the compile button), onSave
    (button or Ctrl+S) and onSaveAs, and shows what the owner reports back through setStatus
    and setDiagnostics. Message thread only.
*/
class VfxShaderEditor : public juce::Component, public juce::CodeDocument::Listener, public juce::KeyListener, public juce::Timer
{
public:
    enum class Status
    {
        Saved,
        Unsaved,
        Compiling,
        Compiled,
        Warnings,
        CompileError,
        PreviewOnly
    };

    VfxShaderEditor ();
    ~VfxShaderEditor () override;

    std::function<void (const juce::String&)> onCompile, onSave, onSaveAs;

    /** Loads a new text as saved, with no undo history and the caret at the start; cancels
        a pending compile request and asks for none. */
    void setSource (const juce::String& source);
    juce::String getSource () const { return document.getAllContent (); }

    void setStatus (Status newStatus);
    Status getStatus () const noexcept { return status; }
    /** Shows the list; errors give "Compilerfehler", only warnings "Warnungen", none after a
        compile request "Kompiliert". */
    void setDiagnostics (const std::vector<EditorDiagnostic>& list);
    /** Puts the caret at a 1-based line and column (below 1 counts as 1) and focuses the code. */
    void goToLineColumn (int line, int column);

    juce::String statusText () const;
    juce::Colour statusColour () const;

    void doSave ();
    void requestCompile ();
    void toggleFindBar ();
    /** Selects the next occurrence of the search text after the caret, ignoring case,
        wrapping round to the start. */
    void doFindNext ();
    void doReplace ();
    void doReplaceAll ();

    // The parts, for the owner's layout checks and for tests.
    juce::CodeEditorComponent& getCodeEditor () noexcept { return *codeEditor; }
    juce::TextEditor& getSearchField () noexcept { return searchField; }
    juce::TextEditor& getReplaceField () noexcept { return replaceField; }
    juce::Component& getFindBar () noexcept { return findBar; }
    juce::ListBox& getDiagnosticsList () noexcept { return diagnosticsList; }
    juce::Label& getStatusLabel () noexcept { return statusLabel; }
    juce::Button& getFindToggle () noexcept { return findToggle; }

    void paint (juce::Graphics&) override;
    void resized () override;
    void codeDocumentTextInserted (const juce::String&, int) override;
    void codeDocumentTextDeleted (int, int) override;
    using juce::Component::keyPressed;
    /** Ctrl+S (no Shift or Alt) saves and is consumed; every other key goes on. */
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    void timerCallback () override;

    class DiagnosticListModel : public juce::ListBoxModel
    {
    public:
        explicit DiagnosticListModel (VfxShaderEditor& e) : editor (e) {}
        int getNumRows () override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent&) override;

    private:
        VfxShaderEditor& editor;
    };

private:
    void handleEdit ();
    void refreshStatusPill ();
    void styleToolbarButton (juce::TextButton& button);
    void styleField (juce::TextEditor& field);

    juce::CodeDocument document;
    VfxGlslTokeniser tokeniser;
    std::unique_ptr<juce::CodeEditorComponent> codeEditor;
    juce::TextButton saveButton, saveAsButton, compileButton, findToggle;
    juce::Label statusLabel;
    juce::Rectangle<int> pill;
    juce::Component findBar;
    juce::TextEditor searchField, replaceField;
    juce::TextButton findNextButton, replaceButton, replaceAllButton;
    bool findBarVisible = false;
    std::unique_ptr<DiagnosticListModel> listModel;
    juce::ListBox diagnosticsList;
    std::vector<EditorDiagnostic> diagnostics;
    Status status = Status::PreviewOnly;
    bool compilePending = false;

    JUCE_DECLARE_NON_COPYABLE (VfxShaderEditor)
};
} // namespace vfx
