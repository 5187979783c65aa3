/*
 * Shows one shader in an output view by wrapping its source and parameters in a scene with a
 * single layer. Both setters store their value and then send a complete new scene through push().
 */
#include "vfx/live/LivePreview.h"

#include "vfx/engine/VisualScene.h"

namespace vfx
{
LivePreview::LivePreview (std::function<FeatureSnapshot()> featureProvider)
    : view (std::make_unique<VfxOutputView> (std::move (featureProvider)))
{
    setInterceptsMouseClicks (false, false);
    view->setInterceptsMouseClicks (false, false);
    addAndMakeVisible (*view);
}

LivePreview::~LivePreview() = default;

void LivePreview::setShaderSource (const juce::String& newSource)
{
    // The same source again sends no scene; setParameters() has no such check and sends one on
    // each call.
    if (newSource == source)
        return;
    source = newSource;
    push();
}

void LivePreview::setParameters (const juce::var& newParams)
{
    params = newParams;
    push();
}

void LivePreview::push()
{
    VisualScene scene;
    scene.id = "preview";
    // Without a source the scene has no layers, which also takes the previous shader out of the
    // view's scene.
    if (source.isNotEmpty())
    {
        VisualLayer layer;
        layer.id = "preview";
        layer.instance.isfSource = source;
        layer.instance.params = params;
        layer.instance.pinnedSource = true;
        scene.layers.push_back (std::move (layer));
    }
    view->setScene (scene);
}

void LivePreview::resized() { view->setBounds (getLocalBounds()); }

void LivePreview::paint (juce::Graphics& g) { g.fillAll (juce::Colours::black); }
} // namespace vfx
