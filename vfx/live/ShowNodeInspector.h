#pragma once

#include "vfx/engine/ConstScan.h"
#include "vfx/engine/Isf.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vfx
{
/** What the show editor needs of a parameter inspector for the selected node: it is given
    the node's ISF inputs, parameter values and code literals, and reports changes. This
    base keeps the values and shows no controls; the workspace hands the editor a real
    inspector through VfxShowSession::makeInspector. Message thread.
*/
class ShowNodeInspector : public juce::Component
{
public:
    ShowNodeInspector() = default;
    ~ShowNodeInspector() override = default;

    virtual void setScript (const isf::Metadata& metadata) { script = metadata; }
    virtual void applyValues (const juce::var& params) { values = params; }
    virtual juce::var currentValues() const { return values; }
    virtual void setCodeConstants (const std::vector<constscan::CodeConstant>& list)
    {
        constants.clear();
        for (const auto& c : list)
            constants.push_back (c.value);
    }
    virtual std::vector<double> constantValues() const { return constants; }

    /** An input value changed. */
    std::function<void()> onUniformsChanged;
    /** A code literal changed; the new values of all literals. */
    std::function<void (const std::vector<double>&)> onConstantsChanged;

protected:
    isf::Metadata script;
    juce::var values;
    std::vector<double> constants;

private:
    JUCE_DECLARE_NON_COPYABLE (ShowNodeInspector)
};
} // namespace vfx
