#pragma once

#include "vfx/engine/VfxOutputManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace vfx
{
/** The calibration form of one output: a scrolling column of labelled rows for its test
    pattern, geometry, corner pin, edge blend, colour correction, warp grid, masks and 3D
    colour table. Every change is written through the output manager at once.

    A write takes the stored record as it is at that moment and replaces only the fields
    the edit changed, so drags on the output window and edits of the routing rows made
    meanwhile survive. Three toggles switch the output window's drag editing; the form
    switches it off again when it goes. Message thread.
*/
class VfxCalibrationPanel : public juce::Component
{
public:
    /** One row of the form. */
    struct Row
    {
        int height = 24;                                      ///< 22 for a section title
        std::function<void (int x, int y, int width)> layout; ///< places the row's widgets
        std::function<void ()> refresh;                       ///< shows the bound field; empty for actions
        juce::String text;                                    ///< the row's text as shown
        juce::Component* control = nullptr;                   ///< the row's control (the label of a title)
    };

    VfxCalibrationPanel (VfxOutputManager& manager, juce::String outputId);
    /** Ends drag editing of the output, then deletes the dialog and every widget. */
    ~VfxCalibrationPanel () override;

    /** Takes the stored record into the form again and shows it in every row. */
    void reloadValues ();
    /** Writes the fields changed since the last write or reload over the stored record. */
    void commit ();

    void paint (juce::Graphics&) override;
    void resized () override;

    const std::vector<std::unique_ptr<Row>>& getRows () const noexcept { return rows; }
    const OutputConfig& getConfig () const noexcept { return config; }

    /** Shows the ".cube" dialog (title, name patterns) and hands its result (an empty file
        when cancelled) to the completion. Replaceable, so a test answers in its place. */
    std::function<void (const juce::String&, const juce::String&, std::function<void (const juce::File&)>)> launchChooser;

private:
    void addHeader (const juce::String& title);
    void addSlider (const juce::String& label, double min, double max, double step, float* target);
    void addToggle (const juce::String& label, bool* target);
    void addActionToggle (const juce::String& label, std::function<void (bool)> action, std::function<bool ()> shows = {});
    void addCombo (const juce::String& label, const juce::StringArray& items, int* target);
    void addRotationCombo ();
    void addComboAction (const juce::String& label, const juce::StringArray& items, std::function<int ()> shows,
                         std::function<void (int)> action);
    void addButton (const juce::String& label, std::function<void ()> action);
    juce::Label& addLabel (const juce::String& text);
    Row& addRow (const juce::String& text, juce::Component& control, int height = 24);
    void buildRows ();

    void buildIdentityGrid ();
    void rebuildGridIfItDoesNotFit ();
    void setDragEditing (bool on);
    void loadLut ();
    void lutChosen (const juce::File& file);

    template <typename C> C& own (std::unique_ptr<C> component)
    {
        auto& c = *component;
        content.addAndMakeVisible (c);
        components.push_back (std::move (component));
        return c;
    }

    VfxOutputManager& manager;
    juce::String outputId;
    OutputConfig config;
    OutputConfig written; ///< what the stored record held at the last write or reload
    juce::Viewport viewport;
    juce::Component content;
    std::vector<std::unique_ptr<juce::Component>> components;
    std::vector<std::unique_ptr<Row>> rows;

    JUCE_DECLARE_NON_COPYABLE (VfxCalibrationPanel)
};
} // namespace vfx
