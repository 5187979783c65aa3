#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Paints a component (and its children) into a new ARGB image of its size, over a
    background for components that leave it to their host. */
juce::Image paintToImage (juce::Component& component, juce::Colour background = juce::Colours::transparentBlack);

/** As paintToImage, drawn through a software renderer of the given type made on the image
    (one that notes what it draws, such as GlyphNotingRenderer). */
template <typename Renderer>
juce::Image paintToImageThrough (juce::Component& component, juce::Colour background = juce::Colours::transparentBlack)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true,
                       juce::SoftwareImageType());
    Renderer renderer (image);
    juce::Graphics g (renderer);
    if (! background.isTransparent())
        g.fillAll (background);
    component.paintEntireComponent (g, true);
    return image;
}

/** Writes the image to build/screens/<name>.png for a person to look at; returns the file,
    or no file when it could not be written. */
juce::File writeScreenshot (const juce::Image& image, const juce::String& name);

/** Clicks a button the way a user does (the click is delivered as a message) and returns
    once the message thread has handled it. */
void clickAndWait (juce::Button& button);
