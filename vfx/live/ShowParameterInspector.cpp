/*
 * Hands each ShowNodeInspector call on to the wrapped studio inspector and turns that inspector's
 * callbacks into those of the base class. The base's own script, values and constants are not
 * filled here, so the current state has to be read through the virtual getters.
 */
#include "vfx/live/ShowParameterInspector.h"

namespace vfx
{
ShowParameterInspector::ShowParameterInspector()
{
    // The uniform list is dropped because the base callback takes no argument; a listener fetches
    // the values with currentValues().
    inspector.onUniformsChanged = [this] (std::vector<StaticUniform>) {
        if (onUniformsChanged)
            onUniformsChanged();
    };
    inspector.onConstantsChanged = [this] (std::vector<double> literalValues) {
        if (onConstantsChanged)
            onConstantsChanged (literalValues);
    };
    addAndMakeVisible (inspector);
}

ShowParameterInspector::~ShowParameterInspector() = default;

void ShowParameterInspector::setScript (const isf::Metadata& metadata) { inspector.setScript (metadata); }
void ShowParameterInspector::applyValues (const juce::var& params) { inspector.applyValues (params); }
juce::var ShowParameterInspector::currentValues() const { return inspector.currentValues(); }
void ShowParameterInspector::setCodeConstants (const std::vector<constscan::CodeConstant>& list) { inspector.setCodeConstants (list); }
std::vector<double> ShowParameterInspector::constantValues() const { return inspector.constantValues(); }

void ShowParameterInspector::resized() { inspector.setBounds (getLocalBounds()); }
} // namespace vfx
