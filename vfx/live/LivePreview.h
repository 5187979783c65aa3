#pragma once

#include "vfx/engine/FeatureSnapshot.h"
#include "vfx/engine/VfxOutputView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace vfx
{
/** A live OpenGL picture of one shader source with its parameter values, drawn by an
    output view of its own: the workspace's preview and the tiles' live previews. It
    takes no mouse clicks. Message thread; the view renders on its own GL thread.
*/
class LivePreview : public juce::Component
{
public:
    explicit LivePreview (std::function<FeatureSnapshot()> featureProvider);
    ~LivePreview() override;

    /** Shows the source (empty: black). */
    void setShaderSource (const juce::String& source);
    /** The parameter values (an object: input name to value) the source renders with. */
    void setParameters (const juce::var& params);

    const juce::String& getShaderSource() const noexcept { return source; }
    const juce::var& getParameters() const noexcept { return params; }

    void resized() override;
    void paint (juce::Graphics&) override;

    /** The drawing view (tests read frames through it). */
    VfxOutputView& getView() noexcept { return *view; }

private:
    void push();

    std::unique_ptr<VfxOutputView> view;
    juce::String source;
    juce::var params;

    JUCE_DECLARE_NON_COPYABLE (LivePreview)
};
} // namespace vfx
