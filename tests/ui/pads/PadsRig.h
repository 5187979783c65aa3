#pragma once

#include "look/ZelLookAndFeel.h"
#include "tests/support/ClickButton.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ViewRig.h"

#include <gtest/gtest.h>

#include <memory>

/** Pad and stem views on the view rig's real engine in a temporary home, painted with the
    application's look-and-feel, with a settings file of their own in a temporary folder.
    The views' timers run, but a test drives their refresh by calling tick(). */
namespace padtest
{
struct PadsRig : ::testing::Test
{
    TempHome home;
    viewtest::ViewRig rig;
    ZelLookAndFeel look;
    TempFolder settingsFolder;

    void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel (&look); }
    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    /** The settings file "settings.xml" of the temporary folder, saved only when asked. */
    std::unique_ptr<juce::PropertiesFile> openSettings()
    {
        juce::PropertiesFile::Options o;
        o.storageFormat = juce::PropertiesFile::storeAsXML;
        o.millisecondsBeforeSaving = -1;
        return std::make_unique<juce::PropertiesFile> (settingsFolder.file ("settings.xml"), o);
    }

    /** Every key and value of the settings, as one text, to compare before and after. */
    static juce::String contents (juce::PropertiesFile& file)
    {
        if (auto xml = file.createXml ("SETTINGS"))
            return xml->toString();
        return {};
    }

    /** A mono-or-stereo sine written by the test into the rig's folder. */
    juce::File sineFile (const juce::String& name, double seconds = 0.5)
    {
        const double rate = rig.device->getCurrentSampleRate();
        return rig.writeTrack (name, signals::sine (440.0, rate, (int) (seconds * rate)));
    }

    /** The loudest sample of the last pumped blocks on both outputs. */
    float recordedPeak()
    {
        float m = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (float s : rig.device->recorded (ch))
                m = std::max (m, std::abs (s));
        return m;
    }
};
using viewtest::click;
} // namespace padtest
