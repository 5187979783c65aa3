/*
 * Tests how mappings turn audio features, oscillators and random draws into shader parameters. A
 * test sets the mappings, then feeds evaluate with base uniforms, a snapshot and a frame time; the
 * result is a changed copy of the uniforms. Envelopes, oscillator phases and drawn values stay in
 * the engine between calls, so the order and length of the frames matter. That is why most cases
 * start with a new engine and some run several frames before they compare.
 */
#include "vfx/engine/VfxMappingEngine.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vfx;

namespace
{
StaticUniform floatUniform (const char* name, float value)
{
    StaticUniform u;
    u.name = name;
    u.values[0] = value;
    return u;
}

/** The base uniforms every case starts from: "amount" 0.5, and uniforms a mapping must not touch. */
std::vector<StaticUniform> baseUniforms()
{
    auto count = floatUniform ("count", 3.0f);
    count.isInt = true;
    auto offset = floatUniform ("offset", 0.1f);
    offset.components = 2;
    offset.values[1] = 0.2f;
    return { floatUniform ("amount", 0.5f), count, offset };
}

// A mapping that follows its source almost at once. Times of 0 are raised to 1 ms, so a frame of
// one second lasts 1000 time constants and nothing of the old value is left. Tests that pass dt
// 1.0 can thus compare with the plain result.
Mapping mappingOn (const char* target, int source = 1)
{
    Mapping m;
    m.source = source;
    m.target = target;
    m.attackMs = 0.0f;
    m.releaseMs = 0.0f;
    return m;
}

/** A snapshot whose master RMS (source 1) is the given value. */
FeatureSnapshot withRms (float rms)
{
    auto s = FeatureSnapshot::neutral();
    s.masterRms = rms;
    return s;
}

// Starts from fresh base uniforms on every call, so "amount" is 0.5 again each time. Add and
// multiply do not pile up over frames; only the engine's own state carries on.
float amountAfter (VfxMappingEngine& engine, const FeatureSnapshot& s, double dt)
{
    return engine.evaluate (baseUniforms(), s, dt)[0].values[0];
}
} // namespace

TEST (VfxMappingEngine, ShapesTheSourceIntoTheParameter)
{
    struct Frame
    {
        float rms;
        double dt;
    };
    // setUp changes the default mapping, then the frames run in order through one engine. Only the
    // value after the last frame is compared; earlier ones bring the envelope to its starting
    // point, as in the release case.
    struct Case
    {
        const char* name;
        std::function<void (Mapping&)> setUp;
        std::vector<Frame> frames;
        float expected;
    };
    const double frame60 = 1.0 / 60.0;
    // The envelope covers 1 - e^(-dt / time) of the distance: 16.67 ms at 5 ms attack gives
    // 0.96433, and 0.5 ms at the 1 ms floor gives 0.39347. The range case computes (0.5 - 0.2) /
    // 0.4 = 0.75, then 1 + 0.75 * 2 = 2.5. The S-curve is x * x * (3 - 2x), 0.15625 at 0.25. With
    // four steps 0.375 becomes 1.5, rounded to 2, thus 0.5. An inactive mapping leaves the base
    // 0.5, whereas an unknown source counts as 0 and replaces it.
    const Case cases[] = {
        { "attack after one frame", [] (Mapping& m) { m.attackMs = 5.0f; m.releaseMs = 120.0f; }, { { 1.0f, frame60 } }, 0.96433f },
        { "release after one frame", [] (Mapping& m) { m.attackMs = 0.0f; m.releaseMs = 120.0f; }, { { 1.0f, 1.0 }, { 0.0f, frame60 } }, 0.87032f },
        { "attack floor of 1 ms", [] (Mapping& m) { m.attackMs = 0.0f; }, { { 1.0f, 0.0005 } }, 0.39347f },
        { "attack below the floor", [] (Mapping& m) { m.attackMs = 0.9f; }, { { 1.0f, 0.0005 } }, 0.39347f },
        { "no time, no change", [] (Mapping&) {}, { { 1.0f, 0.0 } }, 0.0f },
        { "gate passes the threshold", [] (Mapping& m) { m.gate = true; m.threshold = 0.2f; }, { { 0.2f, 1.0 } }, 0.2f },
        { "gate blocks below it", [] (Mapping& m) { m.gate = true; m.threshold = 0.2f; }, { { 0.19f, 1.0 } }, 0.0f },
        { "range", [] (Mapping& m) { m.inMin = 0.2f; m.inMax = 0.6f; m.outMin = 1.0f; m.outMax = 3.0f; }, { { 0.5f, 1.0 } }, 2.5f },
        { "range clamps", [] (Mapping& m) { m.inMin = 0.2f; m.inMax = 0.6f; }, { { 0.9f, 1.0 } }, 1.0f },
        { "empty range gives outMin", [] (Mapping& m) { m.inMin = m.inMax = 0.5f; m.outMin = 0.3f; m.outMax = 0.9f; }, { { 0.7f, 1.0 } }, 0.3f },
        { "empty range inverted gives outMax", [] (Mapping& m) { m.inMin = m.inMax = 0.5f; m.outMin = 0.3f; m.outMax = 0.9f; m.invert = true; }, { { 0.7f, 1.0 } }, 0.9f },
        { "invert", [] (Mapping& m) { m.invert = true; }, { { 0.25f, 1.0 } }, 0.75f },
        { "linear", [] (Mapping& m) { m.curve = 0; }, { { 0.25f, 1.0 } }, 0.25f },
        { "exponential", [] (Mapping& m) { m.curve = 1; }, { { 0.25f, 1.0 } }, 0.0625f },
        { "logarithmic", [] (Mapping& m) { m.curve = 2; }, { { 0.25f, 1.0 } }, 0.5f },
        { "S-curve", [] (Mapping& m) { m.curve = 3; }, { { 0.25f, 1.0 } }, 0.15625f },
        { "unknown curve is linear", [] (Mapping& m) { m.curve = 9; }, { { 0.25f, 1.0 } }, 0.25f },
        { "steps round halves up", [] (Mapping& m) { m.quantizeSteps = 4.0f; }, { { 0.375f, 1.0 } }, 0.5f },
        { "steps round down", [] (Mapping& m) { m.quantizeSteps = 4.0f; }, { { 0.3f, 1.0 } }, 0.25f },
        { "below one step is continuous", [] (Mapping& m) { m.quantizeSteps = 0.5f; }, { { 0.3f, 1.0 } }, 0.3f },
        { "add", [] (Mapping& m) { m.mode = 1; }, { { 0.25f, 1.0 } }, 0.75f },
        { "multiply", [] (Mapping& m) { m.mode = 2; }, { { 0.25f, 1.0 } }, 0.125f },
        { "unknown mode replaces", [] (Mapping& m) { m.mode = 7; }, { { 0.25f, 1.0 } }, 0.25f },
        { "inactive", [] (Mapping& m) { m.active = false; }, { { 0.25f, 1.0 } }, 0.5f },
        { "unknown source", [] (Mapping& m) { m.source = 99; }, { { 0.25f, 1.0 } }, 0.0f },
    };
    for (const auto& c : cases)
    {
        auto m = mappingOn ("amount");
        c.setUp (m);
        VfxMappingEngine engine;
        engine.setMappings ({ m });
        float value = 0.0f;
        for (const auto& f : c.frames)
            value = amountAfter (engine, withRms (f.rms), f.dt);
        EXPECT_NEAR (value, c.expected, 1e-4f) << c.name;
    }
}

TEST (VfxMappingEngine, ReadsFeaturesAsTheSnapshotHoldsThem)
{
    auto s = FeatureSnapshot::neutral();
    // Volume and peak lie above 1 on purpose. With the default range the volume ends at 1.0, and
    // that limit comes from the mapping's input range.
    s.masterVolume = 1.3f;
    s.masterPeak = 1.7f;
    s.treble = 0.4f;

    auto volume = mappingOn ("amount", 20);
    auto peak = mappingOn ("amount", 2);
    // With the input range widened to 2, the peak gives 1.7 / 2 = 0.85. Had the feature been cut
    // to 1 beforehand, the result would be 0.5.
    peak.inMax = 2.0f;
    auto treble = mappingOn ("amount", 8);
    for (const auto& [m, expected] : { std::pair { volume, 1.0f }, std::pair { peak, 0.85f }, std::pair { treble, 0.4f } })
    {
        VfxMappingEngine engine;
        engine.setMappings ({ m });
        EXPECT_NEAR (amountAfter (engine, s, 1.0), expected, 1e-6f) << m.source;
        EXPECT_NEAR (engine.getLastValues()[0], expected, 1e-6f);
    }
}

TEST (VfxMappingEngine, MappingsComposeInOrderAndLeaveOtherUniformsAlone)
{
    // The order shows in the result: replace then add gives 0.5 + 0.25 = 0.75, while the reverse
    // order would end with the replaced value 0.5.
    auto replace = mappingOn ("amount");
    replace.outMax = 2.0f;
    auto add = mappingOn ("amount");
    add.mode = 1;
    // Three targets that must have no effect: an integer uniform, one with two components, and a
    // name that does not exist. Only single float uniforms are driven.
    auto onInt = mappingOn ("count");
    auto onVector = mappingOn ("offset");
    auto onNothing = mappingOn ("missing");

    VfxMappingEngine engine;
    engine.setMappings ({ replace, add, onInt, onVector, onNothing });
    const auto base = baseUniforms();
    const auto result = engine.evaluate (base, withRms (0.25f), 1.0);
    // Uniforms are compared by position below, so the result must keep the number and order of the
    // base.
    ASSERT_EQ (result.size(), base.size());
    EXPECT_FLOAT_EQ (result[0].values[0], 0.5f + 0.25f); // 2 × 0.25, then + 0.25
    EXPECT_EQ (result[1].values, base[1].values);
    EXPECT_EQ (result[2].values, base[2].values);
    // Their state still advances: the meters show them.
    for (float v : engine.getLastValues())
        EXPECT_FLOAT_EQ (v, 0.25f);

    // Without mappings the base values pass through unchanged.
    VfxMappingEngine empty;
    EXPECT_EQ (empty.evaluate (base, withRms (0.25f), 1.0)[0].values, base[0].values);
}

TEST (VfxMappingEngine, BeatSyncedOscillatorFollowsTheTransport)
{
    auto saw = mappingOn ("amount", 23);
    saw.lfoSync = 1;
    // With lfoSync 1 the rate counts cycles per beat, so 0.25 makes one cycle last four beats.
    saw.lfoRateHz = 0.25f;
    VfxMappingEngine engine;
    engine.setMappings ({ saw });

    auto s = FeatureSnapshot::neutral();
    for (int step = 0; step <= 16; ++step)
    {
        const double beats = step * 0.5; // every half beat over eight beats
        // Position is split into whole beats and a fraction, as the snapshot carries it. Step 9 is
        // beat 4.5, count 4 and phase 0.5, and the saw stands at 4.5 / 4 - 1 = 0.125.
        s.beatCount = (std::int64_t) beats;
        s.beatPhase = (float) (beats - std::floor (beats));
        const double expected = std::fmod (beats / 4.0, 1.0); // one cycle per four beats
        EXPECT_NEAR (amountAfter (engine, s, 1.0), expected, 1e-5) << beats;
    }

    // Bars and a rate of 0 (taken as 0.01 cycles per bar).
    saw.lfoSync = 2;
    saw.lfoRateHz = 0.0f;
    engine.setMappings ({ saw });
    // 30 bars at 0.01 cycles each put the saw at 0.3. A rate taken as a real 0 would leave it at
    // 0.
    s.barCount = 30;
    s.barPhase = 0.0f;
    EXPECT_NEAR (amountAfter (engine, s, 1.0), 0.3, 1e-5);
}

TEST (VfxMappingEngine, FreeOscillatorsRunOnFrameTime)
{
    struct Case
    {
        int source;
        // The phase moves on before the value is read, so the first frame already shows 0.1 and
        // not 0.
        float expectedAfterFrames[4]; // phases 0.1, 0.2, 0.6, 0.9 at 2 Hz
    };
    // In turn a sine lifted to 0..1, a triangle, a saw and a square. At phase 0.6 the triangle is
    // on its way down at 0.8, and the square, high in the first half of the cycle, is 0.
    const Case cases[] = {
        { 21, { 0.5f + 0.5f * std::sin (0.2f * juce::MathConstants<float>::pi), 0.5f + 0.5f * std::sin (0.4f * juce::MathConstants<float>::pi),
                0.5f + 0.5f * std::sin (1.2f * juce::MathConstants<float>::pi), 0.5f + 0.5f * std::sin (1.8f * juce::MathConstants<float>::pi) } },
        { 22, { 0.2f, 0.4f, 0.8f, 0.2f } },
        { 23, { 0.1f, 0.2f, 0.6f, 0.9f } },
        { 24, { 1.0f, 1.0f, 0.0f, 0.0f } },
    };
    // The times add up to 0.05, 0.1, 0.3 and 0.45 s, which at 2 Hz gives the four phases. Uneven
    // steps show that the oscillator counts time and not frames.
    const double dts[] = { 0.05, 0.05, 0.2, 0.15 };
    for (const auto& c : cases)
    {
        auto lfo = mappingOn ("amount", c.source);
        lfo.lfoRateHz = 2.0f;
        // Raised to the 1 ms floor, which is still short: the briefest frame here lasts 50 ms, or
        // 50 time constants.
        lfo.attackMs = lfo.releaseMs = 0.001f; // follows within a fraction of every frame
        VfxMappingEngine engine;
        engine.setMappings ({ lfo });
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR (amountAfter (engine, FeatureSnapshot::neutral(), dts[i]), c.expectedAfterFrames[i], 1e-4f) << c.source << " " << i;
    }
}

TEST (VfxMappingEngine, RandomSourcesDrawOncePerRisingBeatPulse)
{
    auto hold = mappingOn ("amount", 25);
    VfxMappingEngine engine;
    engine.setMappings ({ hold });

    auto s = FeatureSnapshot::neutral();
    // Changes only the pulse, so whatever differs between two calls comes from the pulse crossing
    // its threshold.
    const auto valueAt = [&] (float pulse)
    {
        s.beatPulse = pulse;
        return amountAfter (engine, s, 1.0);
    };
    EXPECT_EQ (valueAt (0.2f), 0.0f); // nothing drawn before the first beat
    const float first = valueAt (0.9f);
    EXPECT_EQ (valueAt (0.8f), first); // still high: no new draw
    EXPECT_EQ (valueAt (0.51f), first);
    // A pulse of exactly 0.5 counts as low. It keeps the held value but makes the source ready, so
    // the rise to 0.7 draws again.
    EXPECT_EQ (valueAt (0.5f), first); // falls to 0.5
    const float second = valueAt (0.7f);
    EXPECT_NE (second, first);
    // Draws lie in the range from 0 up to but not including 1, and the default mapping passes them
    // on unscaled.
    EXPECT_GE (second, 0.0f);
    EXPECT_LT (second, 1.0f);

    // The smooth source glides towards its target by 4 × dt of the distance per frame.
    auto smooth = mappingOn ("amount", 26);
    VfxMappingEngine glider;
    glider.setMappings ({ smooth });
    // A new engine starts with a low pulse, so the first frame already counts as a rise and picks
    // a target. The glide begins at 0 and covers 4 * 0.1 = 0.4 of the way.
    s.beatPulse = 1.0f;
    const float afterOne = glider.evaluate (baseUniforms(), s, 0.1)[0].values[0];
    // Still above 0.5, so the target stays the same and the second frame only continues the glide.
    s.beatPulse = 0.9f;
    const float afterTwo = glider.evaluate (baseUniforms(), s, 0.1)[0].values[0];
    ASSERT_GT (afterOne, 0.0f);
    // The target is not visible from outside, so it is worked back from the first frame. The
    // second must then reach 0.4 + 0.6 * 0.4 = 0.64 of it.
    const float target = afterOne / 0.4f;
    EXPECT_NEAR (afterTwo, afterOne + (target - afterOne) * 0.4f, 1e-5f);
}

TEST (VfxMappingEngine, StateResetsOnlyWhenTheMappingCountChanges)
{
    auto m = mappingOn ("amount");
    m.attackMs = 100.0f;
    VfxMappingEngine engine;
    engine.setMappings ({ m });
    // One frame lasts exactly one attack time, so the values after one and two frames, about 0.632
    // and 0.865, are easy to tell apart. A kept envelope gives the second, a reset one the first.
    const double dt = 0.1; // a = e^-1 per frame
    const float one = amountAfter (engine, withRms (1.0f), dt);
    EXPECT_NEAR (one, 1.0f - std::exp (-1.0f), 1e-5f);

    // An edited mapping keeps its envelope.
    m.outMax = 1.0f;
    m.curve = 0;
    // Handing over the mappings again is what an edit does. As there is still one of them, the
    // envelope goes on from 0.632.
    engine.setMappings ({ m });
    const float two = amountAfter (engine, withRms (1.0f), dt);
    EXPECT_NEAR (two, 1.0f - std::exp (-2.0f), 1e-5f);

    // Another mapping count starts every envelope from zero.
    auto other = mappingOn ("missing");
    // Going from one mapping to two resets even the envelope of the mapping that stayed, so the
    // value is back at that of the first frame.
    engine.setMappings ({ m, other });
    EXPECT_NEAR (amountAfter (engine, withRms (1.0f), dt), one, 1e-5f);
    // Removing a mapping resets as well. Had the envelope been kept, this frame would reach 0.865.
    engine.setMappings ({ m });
    EXPECT_NEAR (amountAfter (engine, withRms (1.0f), dt), one, 1e-5f);
}
