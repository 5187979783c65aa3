#pragma once

#include "vfx/engine/FeatureSnapshot.h"
#include "vfx/engine/Mapping.h"
#include "vfx/engine/StaticUniform.h"

#include <vector>

namespace vfx
{
/** Evaluates the audio mappings of one visual instance once per rendered frame: each
    mapping's source (an audio feature, an LFO or a beat-triggered random value) passes an
    attack/release envelope, gate, range, invert, curve and steps and then replaces, adds to
    or multiplies one float uniform.

    Keeps per-mapping state between frames (envelope, LFO phase, random values, last
    output). Used by one thread only, the GL thread of its owner.
*/
class VfxMappingEngine
{
public:
    VfxMappingEngine() = default;

    /** Replaces the mapping list. The state of every mapping is reset to zero only when the
        number of mappings changes, so editing a mapping keeps its envelope. */
    void setMappings (const std::vector<Mapping>& newMappings);
    const std::vector<Mapping>& getMappings() const noexcept { return mappings; }

    /** One frame: a copy of base with the mappings applied in list order, so several
        mappings on one uniform compose. Integer and vector uniforms and missing targets are
        left alone (the mapping's state still advances). dtSeconds is the time since the
        previous frame. */
    std::vector<StaticUniform> evaluate (const std::vector<StaticUniform>& base, const FeatureSnapshot& snapshot, double dtSeconds);
    /** evaluate into out, reusing its storage: no allocation per frame once out has the
        size of base. */
    void evaluateInto (const std::vector<StaticUniform>& base, const FeatureSnapshot& snapshot, double dtSeconds,
                       std::vector<StaticUniform>& out);

    /** The last normalised output (0..1) of every mapping, 0 for inactive ones: the live
        meters of the mapping editor. */
    const std::vector<float>& getLastValues() const noexcept { return lastValues; }

private:
    float sourceValue (size_t i, const FeatureSnapshot& snapshot, double dtSeconds, bool beatTrigger);

    std::vector<Mapping> mappings;
    std::vector<float> envelopes, randomCurrent, randomTarget, lastValues;
    std::vector<double> lfoPhases;
    juce::Random random; // randomly seeded
    bool beatWasHigh = false;
};
} // namespace vfx
