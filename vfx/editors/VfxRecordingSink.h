#pragma once

#include "vfx/editors/IVisualOutputSink.h"

namespace vfx
{
/** Records frames as "frame_000001.png", "frame_000002.png" … into a fresh subfolder
    "aufnahme_<n>" of a base folder, one subfolder per start.

    Frames are encoded synchronously inside submitFrame, so the caller's frame rate drops to
    the encoder's while recording. One thread at a time (the program view's GL thread).
*/
class VfxRecordingSink : public IVisualOutputSink
{
public:
    explicit VfxRecordingSink (juce::File baseFolder);
    ~VfxRecordingSink() override;

    /** Takes the first free "aufnahme_<n>" (n = 1…99999; a file of that name counts as
        taken), creates it and starts numbering at 1. */
    juce::Result start (int width, int height, double fps) override;
    /** Back to idle; written files, the folder and the count stay. */
    void stop() override;
    /** Writes the frame as the next PNG; false (nothing counted) when not recording, the
        frame is unusable or the file could not be written. */
    bool submitFrame (const VisualFrame& frame) override;
    int state() const override { return currentState; }
    juce::String name() const override { return "PNG-Sequenz"; }

    /** The subfolder of the running (or last) recording. */
    const juce::File& getCurrentFolder() const noexcept { return currentFolder; }

    const juce::File baseFolder;
    juce::File currentFolder;
    int currentState = 0;
    int framesWritten = 0;
    int width = 0, height = 0;
    double fps = 0.0;

private:
    JUCE_DECLARE_NON_COPYABLE (VfxRecordingSink)
};
} // namespace vfx
