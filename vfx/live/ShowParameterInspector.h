#pragma once

#include "vfx/live/ShowNodeInspector.h"
#include "vfx/studio/VfxParameterInspector.h"

namespace vfx
{
/** The show editor's node inspector: the studio's parameter inspector (input rows and
    code-literal rows) filling the whole component. Message thread only.
*/
class ShowParameterInspector : public ShowNodeInspector
{
public:
    ShowParameterInspector();
    ~ShowParameterInspector() override;

    void setScript (const isf::Metadata& metadata) override;
    void applyValues (const juce::var& params) override;
    juce::var currentValues() const override;
    void setCodeConstants (const std::vector<constscan::CodeConstant>& list) override;
    std::vector<double> constantValues() const override;

    void resized() override;

    VfxParameterInspector& getInspector() noexcept { return inspector; }

private:
    VfxParameterInspector inspector;

    JUCE_DECLARE_NON_COPYABLE (ShowParameterInspector)
};
} // namespace vfx
