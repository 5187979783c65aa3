/*
 * Writes RGBA frames as numbered PNG files, one free subfolder per recording. start picks and
 * creates the folder and moves the state to 1; submitFrame accepts frames only in that state; stop
 * returns it to 0, and a failed start leaves it at 2.
 */
#include "vfx/editors/VfxRecordingSink.h"

#include <juce_graphics/juce_graphics.h>

namespace vfx
{
namespace
{
constexpr int maxRecordingFolders = 99999;
}

VfxRecordingSink::VfxRecordingSink (juce::File folder) : baseFolder (std::move (folder)) {}

VfxRecordingSink::~VfxRecordingSink() = default;

juce::Result VfxRecordingSink::start (int w, int h, double framesPerSecond)
{
    framesWritten = 0;
    const auto fail = [this] (const juce::String& message)
    {
        currentState = 2;
        return juce::Result::fail (message);
    };
    if (w <= 0 || h <= 0)
        return fail ("Ungueltige Aufnahme-Geometrie");
    width = w;
    height = h;
    fps = framesPerSecond;
    if (baseFolder == juce::File())
        return fail ("Kein Zielordner angegeben");

    juce::File chosen;
    // The loop ends at the first free name: with aufnahme_1 and aufnahme_2 present, n = 3 is
    // chosen.
    for (int n = 1; n <= maxRecordingFolders && chosen == juce::File(); ++n)
        if (const auto candidate = baseFolder.getChildFile ("aufnahme_" + juce::String (n)); ! candidate.exists())
            chosen = candidate;
    if (chosen == juce::File())
        return fail ("Kein freier Aufnahme-Unterordner gefunden");

    if (const auto created = chosen.createDirectory(); created.failed())
        return fail ("Zielordner konnte nicht angelegt werden: " + created.getErrorMessage());

    currentFolder = chosen;
    currentState = 1;
    return juce::Result::ok();
}

void VfxRecordingSink::stop()
{
    currentState = 0;
}

bool VfxRecordingSink::submitFrame (const VisualFrame& frame)
{
    if (currentState != 1 || frame.pixels == nullptr || frame.width <= 0 || frame.height <= 0
        || (frame.stride > 0 && frame.stride < frame.width * 4))
        return false;
    // A stride of 0 or less means tightly packed rows: 100 pixels take 400 bytes. At that width a
    // stride of 512 skips 112 padding bytes per row, and 300 was refused above.
    const auto rowStep = (size_t) (frame.stride > 0 ? frame.stride : frame.width * 4);

    juce::Image image (juce::Image::ARGB, frame.width, frame.height, false);
    {
        const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < frame.height; ++y)
        {
            const auto* src = frame.pixels + (size_t) y * rowStep;
            for (int x = 0; x < frame.width; ++x, src += 4)
                bitmap.setPixelColour (x, y, juce::Colour (src[0], src[1], src[2], src[3]));
        }
    }

    const auto file = currentFolder.getChildFile ("frame_" + juce::String (framesWritten + 1).paddedLeft ('0', 6) + ".png");
    juce::FileOutputStream out (file, 16384);
    if (! out.openedOk())
        return false;
    // The stream opens an existing file at its end. A failed write leaves framesWritten unchanged,
    // so the next frame reuses the name and has to start from an empty file.
    out.setPosition (0);
    out.truncate();
    if (! juce::PNGImageFormat().writeImageToStream (image, out))
        return false;
    out.flush();
    if (out.getStatus().failed())
        return false;
    ++framesWritten;
    return true;
}
} // namespace vfx
