/*
 * Copies groups of options between the settings file and the process-wide atomics. Where a group
 * has both a load and a save, the two must use the same keys, or a saved value is not found again.
 * A null file leaves everything as it is. The loads store values without calling onChanged, so
 * telling the listeners is left to the caller.
 */
#include "look/GeneralOptions.h"

#include "look/OptionIO.h"

using namespace optionio;

namespace automixopts
{
// Passes the present values along with the keys, where the other groups pass fixed defaults.
void loadFrom (juce::PropertiesFile* file)
{
    if (file == nullptr)
        return;
    auto& f = *file;
    blendMode.exchange (readInt (f, "automixBlendMode", blendMode.load (), 0, 2));
    loopAssist.exchange (readBool (f, "automixLoopAssist", loopAssist.load ()));
    planDramaturgy.exchange (readInt (f, "automixPlanDramaturgy", planDramaturgy.load (), -1, 4));
    planVariant.exchange (readInt (f, "automixPlanVariant", planVariant.load (), 0, 2));
    // A tempo bound not above 0 means "none".
    const auto bound = [&f] (const char* key, double current)
    {
        const double v = readDouble (f, key, current);
        // Infinity would pass v > 0.0 alone, hence the finite test: -5, NaN and infinity become
        // 0.0, 128.0 stays 128.0.
        return std::isfinite (v) && v > 0.0 ? v : 0.0;
    };
    planBpmMin.exchange (bound ("automixPlanBpmMin", planBpmMin.load ()));
    planBpmMax.exchange (bound ("automixPlanBpmMax", planBpmMax.load ()));
    // Counted up after the values are in place, so a thread that sees the new count also reads the
    // new values.
    ++gen;
}

void saveTo (juce::PropertiesFile* file)
{
    if (file == nullptr)
        return;
    auto& f = *file;
    writeValue (f, "automixBlendMode", blendMode);
    writeValue (f, "automixLoopAssist", loopAssist);
    writeValue (f, "automixPlanDramaturgy", planDramaturgy);
    writeValue (f, "automixPlanVariant", planVariant);
    writeValue (f, "automixPlanBpmMin", planBpmMin);
    writeValue (f, "automixPlanBpmMax", planBpmMax);
}
} // namespace automixopts

namespace perfopts
{
void loadFrom (juce::PropertiesFile* file)
{
    if (file == nullptr)
        return;
    auto& f = *file;
    // The literals here repeat the header's initial values, so a new default has to be entered in
    // both places.
    gpuAcceleration.exchange (readBool (f, "gpuAcceleration", true));
    macRenderer.exchange (readInt (f, "macRenderer", 0, 0, 1));
    vfxFpsIdx.exchange (readInt (f, "vfxFpsIdx", 2, 0, 2));
    vfxScaleIdx.exchange (readInt (f, "vfxScaleIdx", 0, 0, 2));
    vfxCapFeedback.exchange (readBool (f, "vfxCapFeedback", false));
}

void saveTo (juce::PropertiesFile* file)
{
    if (file == nullptr)
        return;
    auto& f = *file;
    writeValue (f, "gpuAcceleration", gpuAcceleration);
    writeValue (f, "macRenderer", macRenderer);
    writeValue (f, "vfxFpsIdx", vfxFpsIdx);
    writeValue (f, "vfxScaleIdx", vfxScaleIdx);
    writeValue (f, "vfxCapFeedback", vfxCapFeedback);
}
} // namespace perfopts

namespace transportopts
{
void loadFrom (juce::PropertiesFile* file)
{
    if (file == nullptr)
        return;
    auto& f = *file;
    startMode.exchange (readInt (f, "transportStartMode", 0, 0, 1));
    stopMode.exchange (readInt (f, "transportStopMode", 0, 0, 2));
    startTimeSec.exchange (readDouble (f, "transportStartTime", 0.6, 0.05, 5.0));
    stopTimeSec.exchange (readDouble (f, "transportStopTime", 1.2, 0.05, 8.0));
}
} // namespace transportopts
