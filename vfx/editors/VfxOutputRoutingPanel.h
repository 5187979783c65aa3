#pragma once

#include "vfx/editors/VfxCalibrationWindow.h"
#include "vfx/engine/VfxOutputManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vfx
{
/** The editor of the visual outputs: the displays the desktop reports, the virtual canvas,
    a display box and "+ Ausgang" to add outputs, and one row per output in a scrolling
    list. Every edit goes straight to the output manager, which applies and saves it.

    The panel claims the manager's onOutputsChanged for its lifetime and rebuilds the rows
    from the message loop when it fires, so a row's handler is never deleted while it runs.
    It owns the calibration window, at most one. Message thread.
*/
class VfxOutputRoutingPanel : public juce::Component, private juce::AsyncUpdater
{
public:
    class OutputRow;

    /** The viewed component of the list: the rows, or a hint while there are none. */
    class RowContainer : public juce::Component
    {
    public:
        RowContainer ();
        ~RowContainer () override;
        void resized () override;

        std::vector<std::unique_ptr<OutputRow>> rows;
        juce::Label emptyHint;
    };

    explicit VfxOutputRoutingPanel (VfxOutputManager& manager);
    /** Leaves the manager's onOutputsChanged empty and closes the calibration window. */
    ~VfxOutputRoutingPanel () override;

    /** Rebuilds every control and row from the manager. */
    void refresh ();
    /** The (scene id, scene name) list the rows offer; refreshes. */
    void setScenes (const std::vector<std::pair<juce::String, juce::String>>& scenes);
    /** Opens the calibration window of an output, replacing one that is open. */
    void openCalibration (const juce::String& outputId);

    void applyThemeToComboBox (juce::ComboBox&);
    void applyThemeToSlimSlider (juce::Slider&);
    void applyThemeToToggle (juce::ToggleButton&, juce::Colour tick);

    void paint (juce::Graphics&) override;
    void resized () override;

    /** The displays shown and offered; the manager's list unless replaced. */
    std::function<std::vector<VfxOutputManager::DisplayInfo> ()> displaySource;

    VfxOutputManager& manager;
    std::vector<std::pair<juce::String, juce::String>> scenes;
    juce::Label title, displaysHeader, displaysText, canvasHeader;
    juce::ToggleButton canvasToggle;
    juce::Label widthLabel, heightLabel;
    juce::TextEditor widthEditor, heightEditor;
    juce::ComboBox displayBox;
    juce::TextButton addButton;
    juce::Viewport viewport;
    RowContainer rowContainer;
    std::unique_ptr<VfxCalibrationWindow> calibrationWindow;
    bool refreshing = false;

    /** The display list of the last refresh, which the rows show. */
    const std::vector<VfxOutputManager::DisplayInfo>& shownDisplays () const noexcept { return displayList; }

private:
    void handleAsyncUpdate () override;
    void commitCanvasSize ();
    void addOutput ();

    std::vector<VfxOutputManager::DisplayInfo> displayList;
    std::unique_ptr<VfxCalibrationWindow> closingWindow;

    JUCE_DECLARE_NON_COPYABLE (VfxOutputRoutingPanel)
};
} // namespace vfx
