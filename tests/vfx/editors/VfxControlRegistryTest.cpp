/*
 * Checks how the registry finds an action by id and runs its callback: fire for triggers, setValue
 * for continuous controls. ControlRig supplies a registry whose actions append to an event list,
 * so that list shows which callbacks ran, in what order and with what value.
 */
#include "tests/vfx/editors/ControlRig.h"

#include <gtest/gtest.h>

#include <cmath>

using vfx::VfxControlRegistry;

TEST (VfxControlRegistry, RunsOnlyTheFirstActionOfAnIdThroughItsOwnCallback)
{
    ControlRig rig (1);
    rig.registry.addTrigger ("vfx.take", "second", [&] { rig.events.add ("second take"); });

    rig.registry.fire ("vfx.take");
    rig.registry.fire ("vfx.crossfader");     // continuous: no trigger
    rig.registry.setValue ("vfx.cut", 0.5f);  // trigger: no setter
    rig.registry.fire ("vfx.never");          // unknown
    rig.registry.setValue ("vfx.never", 0.5f);
    rig.registry.fire ("VFX.TAKE");           // ids are case-sensitive

    EXPECT_EQ (rig.events, juce::StringArray ({ "vfx.take" }));
    EXPECT_EQ (rig.registry.find ("vfx.take")->label, "vfx.take");
    EXPECT_EQ (rig.registry.find ("vfx.nothing"), nullptr);
}

TEST (VfxControlRegistry, LimitsValuesAndIgnoresNaN)
{
    ControlRig rig (1);
    // Four values go in and three events come out: 1.5 becomes 1, -2 becomes 0, 0.25 passes, and
    // NaN runs no callback.
    for (auto v : { 1.5f, -2.0f, 0.25f, std::nanf ("") })
        rig.registry.setValue ("vfx.crossfader", v);

    EXPECT_EQ (rig.events, juce::StringArray ({ "vfx.crossfader=1", "vfx.crossfader=0", "vfx.crossfader=0.25" }));
}

TEST (VfxControlRegistry, ARefillWithFewerScenesDropsTheirIds)
{
    ControlRig rig (3);
    EXPECT_EQ (rig.registry.actions.size(), 14u);
    EXPECT_EQ (rig.registry.actions.back().id, "vfx.cue.3");

    rig.registry.clear();
    EXPECT_TRUE (rig.registry.actions.empty());
    rig.registry.addTrigger ("vfx.scene.1", "Szene 1", [&] { rig.events.add ("scene 1"); });

    rig.registry.fire ("vfx.scene.3");
    rig.registry.fire ("vfx.scene.1");
    EXPECT_EQ (rig.events, juce::StringArray ({ "scene 1" }));
}

TEST (VfxControlRegistry, AnActionThatRefillsTheRegistryFinishesSafely)
{
    VfxControlRegistry registry;
    int runs = 0;
    registry.addTrigger ("vfx.refill", "", [&] {
        // Clearing removes the stored action while its own callback is still running, and the
        // lines after it still use the captured references. fire must therefore keep the callable
        // alive until it returns.
        registry.clear();
        registry.addTrigger ("vfx.other", "", [] {});
        ++runs;
    });
    registry.fire ("vfx.refill");
    EXPECT_EQ (runs, 1);
    EXPECT_EQ (registry.find ("vfx.refill"), nullptr);
}
