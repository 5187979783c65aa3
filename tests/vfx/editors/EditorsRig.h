#pragma once

#include "look/ZelLookAndFeel.h"
#include "tests/support/ClickButton.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestAudioDevice.h"
#include "vfx/editors/VfxCalibrationPanel.h"
#include "vfx/engine/OutputDisplays.h"
#include "vfx/engine/VfxEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace editorstest
{
using Displays = std::vector<vfx::VfxOutputManager::DisplayInfo>;

inline Displays twoDisplays ()
{
    return {{"Display 1", 1920, 1080, false}, {"Display 2", 2560, 1440, true}};
}

/** A visuals engine on a temporary HOME, so its output manager keeps "outputs.json" in
    the VFX folder there. The desktop reports the given areas to the output windows (none:
    no window opens, whatever the editors show). */
struct EditorsRig
{
    explicit EditorsRig (std::vector<vfx::OutputDisplays::Display> desktop = {}, const juce::String& outputsJson = {})
        : heads (std::move (desktop))
    {
        vfx::OutputDisplays::provider = [this] { return heads; };
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        device = testdevice::open (audio.deviceManager, 2, 48000.0, 256);
        if (outputsJson.isNotEmpty ())
        {
            vfx::VfxEngine::defaultFolder ().createDirectory ();
            vfx::VfxEngine::defaultFolder ().getChildFile ("outputs.json").replaceWithText (outputsJson);
        }
        // Read before the test goes on; the program reads its folder beside the window.
        engine = std::make_unique<vfx::VfxEngine> (audio, vfx::VfxEngine::defaultFolder(), false);
    }

    ~EditorsRig ()
    {
        engine.reset ();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        vfx::OutputDisplays::provider = nullptr;
    }

    vfx::VfxOutputManager& manager () { return *engine->outputManager; }
    juce::File file () { return manager ().outputsFile; }
    /** The file as written, parsed. */
    juce::var saved () { return juce::JSON::parse (file ().loadFileAsString ()); }
    /** The stored output of that id in the file. */
    juce::var savedOutput (const juce::String& id)
    {
        const auto list = saved ()["outputs"];
        if (list.isArray ())
            for (const auto& o : *list.getArray ())
                if (o["id"].toString () == id)
                    return o;
        return {};
    }

    TempHome home;
    std::vector<vfx::OutputDisplays::Display> heads;
    ZelLookAndFeel look;
    AudioEngine audio{nullptr};
    TestAudioDevice* device = nullptr;
    std::unique_ptr<vfx::VfxEngine> engine;
};

/** Every descendant of a component, depth first in child order. */
inline void collect (juce::Component& c, std::vector<juce::Component*>& out)
{
    for (auto* child : c.getChildren ())
    {
        out.push_back (child);
        collect (*child, out);
    }
}
/** Clicks as a user does and fails the test when the click was not delivered. */
inline void click (juce::Button& b)
{
    ASSERT_TRUE (viewtest::click (b));
}

/** The control of the n-th row of the calibration form with this text. */
template <typename C> C& rowControl (vfx::VfxCalibrationPanel& form, const juce::String& text, int nth = 0)
{
    for (const auto& row : form.getRows ())
        if (row->text == text && nth-- == 0)
            if (auto* c = dynamic_cast<C*> (row->control))
                return *c;
    throw std::runtime_error ("no row " + text.toStdString ());
}
} // namespace editorstest
