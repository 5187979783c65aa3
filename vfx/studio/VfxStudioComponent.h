#pragma once

#include "vfx/engine/ConstScan.h"
#include "vfx/engine/Mapping.h"
#include "vfx/engine/ScriptRepository.h"
#include "vfx/engine/StaticUniform.h"
#include "vfx/engine/VisualScript.h"
#include "vfx/studio/InsertedLines.h"
#include "vfx/studio/VfxMappingPanel.h"
#include "vfx/studio/VfxParameterInspector.h"
#include "vfx/studio/VfxPreviewComponent.h"
#include "vfx/studio/VfxShaderEditor.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace vfx
{
class VfxEngine;

/** The shader studio: a searchable list of every visual with its commands, the GLSL editor,
    a live preview fed with the engine's audio features, the "Parameter" and "Audio-Mapping"
    tabs and a status line. It edits one visual at a time and hands every edit to the preview
    and, as the live-coding override, to the engine, so outputs playing the visual follow.

    A host window creates it with the engine and calls editScript with the visual to open;
    destroying it ends the override. Unsaved text is written to "CrashRecovery/editor.json"
    every 40th tick and offered again by the next studio. Message thread only.
*/
class VfxStudioComponent : public juce::Component,
                           public juce::ListBoxModel,
                           public juce::ChangeListener,
                           public juce::Timer
{
public:
    explicit VfxStudioComponent (VfxEngine& engine);
    ~VfxStudioComponent() override;

    /** Opens a visual: clears the search, selects the visual's row and focuses the editor. */
    void editScript (const juce::String& id);
    /** The visual being edited; empty when none. */
    const juce::String& getCurrentId() const noexcept { return currentId; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    //==============================================================================
    // The list and its commands
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;

    /** Refills the rows from the repository (search text, else all by name) and selects the
        current visual's row; loads nothing. */
    void rebuildVisible();
    /** Makes the row's visual current and loads it; an index outside the rows does nothing. */
    void selectRow (int row);
    void selectById (const juce::String& id);
    void showRowMenu (int row);
    /** Runs an item of the row menu (1 rename, 2 duplicate, 3 delete) on the visual with the id. */
    void runRowMenuItem (int item, const juce::String& id);
    /** Asks for a name in a modal dialog; callback gets the trimmed name after "OK" when it is
        not empty. */
    void promptName (const juce::String& title, const juce::String& initial, std::function<void (juce::String)> callback);
    void createNew();
    void renameRow (int row);
    void duplicateCurrent();
    void deleteCurrent();
    void doImport();
    void doExport();

    // What the name and file dialogs hand on.
    void createNamed (const juce::String& name);
    /** After a repository command: its error in the status line (false), or the visual it
        concerns (`otherwise` when it names none) made current and selected in the list. */
    bool makeCurrent (const ScriptRepository::Result& result, const juce::String& otherwise = {});
    /** The visual with the id when it is stored as a package folder; nothing for an empty or
        unknown id. */
    std::optional<VisualScript> packagedScript (const juce::String& id) const;
    void renameTo (const juce::String& id, bool readOnly, const juce::String& name);
    void deleteConfirmed (const juce::String& id, bool readOnly);
    void importPackageFile (const juce::File& file);
    void exportPackageTo (const juce::File& packageFolder, const juce::File& target);
    /** The proposed export file of a visual name: spaces and slashes become "_". */
    static juce::String exportFileName (const juce::String& visualName);

    //==============================================================================
    // Saving and crash recovery
    bool saveCurrent (const juce::String& source);
    juce::String bakeConstants (const juce::String& source) const;
    void handleSave (const juce::String& text);
    void handleSaveAs (const juce::String& text);
    void saveAsNamed (const juce::String& text, const juce::String& name);
    /** Timer step: on every 40th tick with a current visual, writes or removes "editor.json". */
    void recoverySnapshot();
    void offerRecovery();
    /** Puts recovered text into the editor: for its visual, or for a new one when the visual
        is gone. False when no visual could take it. */
    bool restoreRecovery (const juce::String& id, const juce::String& code);
    juce::File recoveryFile() const;

    //==============================================================================
    // Preview wiring
    void loadSource (const juce::String& source);
    void handleCompile (const juce::String& text);
    void refreshCodeConstants (const juce::String& source);
    void refreshPresets();
    juce::StringArray floatParamNames (const juce::String& source) const;
    void rebuildPreview();
    void pushDiagnosticsToEditor();
    /** Whether the text last handed to the preview parsed, compiled and runs (an older
        program may still draw after a failed compile: that is no success). */
    bool lastCompileOk() const;
    std::vector<Mapping> loadMappingsFor (const juce::String& id) const;
    void saveMappings (const std::vector<Mapping>& list);
    void captureThumbnail();

    /** A command's message: shown in the status line for about four seconds before the
        running status returns. */
    void showMessage (const juce::String& text);
    /** The running status text of a snapshot and the preview's state. */
    static juce::String statusText (float bpm, float rms, float bass, float treble, bool shaderOk, float fps, float frameMs,
                                    int drops);

    // The parts, for hosts and tests.
    VfxShaderEditor& getEditor() noexcept { return editor; }
    VfxPreviewComponent& getPreview() noexcept { return preview; }
    VfxParameterInspector& getInspector() noexcept { return inspector; }
    VfxMappingPanel& getMappingPanel() noexcept { return mappingPanel; }
    juce::TabbedComponent& getTabs() noexcept { return tabs; }
    juce::ListBox& getVisualList() noexcept { return visualList; }
    juce::TextEditor& getSearchField() noexcept { return searchField; }
    juce::Slider& getLatencySlider() noexcept { return latencySlider; }
    juce::Label& getStatusLabel() noexcept { return statusLabel; }
    juce::TextButton& getThumbnailButton() noexcept { return thumbnailButton; }
    const std::vector<VisualScript>& visibleRows() const noexcept { return rows; }
    const std::vector<Mapping>& currentMappings() const noexcept { return mappings; }
    const juce::String& previewSource() const noexcept { return lastPreviewSource; }
    juce::Component& commandButton (int index) noexcept;

private:
    void setCurrentRow (int row);
    void styleButton (juce::TextButton& button);

    VfxEngine& engine;
    ScriptRepository& repository;
    juce::Label titleLabel, latencyLabel;
    juce::Slider latencySlider;
    juce::TextEditor searchField;
    juce::ListBox visualList;
    juce::TextButton newButton, duplicateButton, deleteButton, importButton, exportButton;
    VfxShaderEditor editor;
    VfxPreviewComponent preview;
    VfxParameterInspector inspector;
    VfxMappingPanel mappingPanel;
    juce::TabbedComponent tabs { juce::TabbedButtonBar::TabsAtTop };
    juce::TextButton thumbnailButton;
    juce::Label statusLabel;
    std::map<juce::String, juce::Image> thumbnailCache;
    std::vector<VisualScript> rows;
    juce::String currentId;
    juce::String lastDiagnosticsKey;
    /** Why the ISF parser refused the text last compiled; the preview then compiles nothing. */
    juce::String parseError;
    juce::String constantsSource;
    std::vector<constscan::CodeConstant> constants;
    std::vector<double> constantValues;
    std::vector<StaticUniform> uniforms;
    std::vector<VfxParameterInspector::AudioRequest> audioRequests;
    std::vector<Mapping> mappings;
    juce::String lastPreviewSource;
    std::unique_ptr<juce::File> crashRecoveryDir;
    int tickCount = 0;
    bool recoveryOffered = false;
    bool recoveryQuestionOpen = false; ///< the recovery copy is on offer and not answered yet
    juce::uint32 messageUntilMs = 0; ///< the status line keeps a command's message until then

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VfxStudioComponent)
};
} // namespace vfx
