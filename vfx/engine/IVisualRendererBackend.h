#pragma once

#include "vfx/engine/FeatureSnapshot.h"

#include <juce_core/juce_core.h>

namespace vfx
{
/** What compiling a visual gave. */
struct CompileResult
{
    bool ok = false;
    juce::String log;      ///< the driver's error log when ok is false, else empty
    double compileMs = 0.0; ///< compile and link time on success, 0 on failure
};

/** Runs one compiled visual on a graphics context. Every call belongs to the thread on
    which that context is current. */
class IVisualRendererBackend
{
public:
    virtual ~IVisualRendererBackend() = default;
    virtual bool initialise() = 0;
    virtual void shutdown() = 0;
    virtual CompileResult compileFragment (const juce::String& fragmentSource) = 0;
    virtual void render (const FeatureSnapshot& snapshot, int width, int height, double timeSeconds) = 0;
    virtual bool hasValidProgram() const = 0;
};
} // namespace vfx
