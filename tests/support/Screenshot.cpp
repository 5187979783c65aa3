/*
 * Paints components into images, writes images as PNG files and clicks buttons through the message
 * loop.
 */
#include "tests/support/Screenshot.h"

juce::Image paintToImage (juce::Component& component, juce::Colour background)
{
    return paintToImageThrough<juce::LowLevelGraphicsSoftwareRenderer> (component, background);
}

juce::File writeScreenshot (const juce::Image& image, const juce::String& name)
{
    const auto file = juce::File (KAVRO_SCREENS_DIR).getChildFile (name + ".png");
    file.getParentDirectory ().createDirectory ();
    // A FileOutputStream on an existing file writes after its old content, so the earlier picture
    // has to go first.
    file.deleteFile ();
    juce::FileOutputStream out (file);
    if (! out.openedOk () || ! juce::PNGImageFormat ().writeImageToStream (image, out))
        return {};
    return file;
}

void clickAndWait (juce::Button& button)
{
    // Only posts the click, so the message loop must run below to deliver it.
    button.triggerClick ();
    // Messages run in order: once this one has run, so has the click.
    bool handled = false;
    juce::MessageManager::callAsync ([&handled] { handled = true; });
    while (! handled)
        juce::MessageManager::getInstance ()->runDispatchLoopUntil (5);
}
