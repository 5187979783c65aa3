#pragma once

#include "app/MainComponent.h"
#include "tests/support/TempFolder.h"

#include <functional>
#include <memory>

/** Installs an update check that finds nothing at once, unless the test installed its own,
    so tests never reach for the network. Its end waits for the check's threads, which may
    outlive their main component: none may still run when a test's home puts the
    environment back, which no other thread may read meanwhile. */
struct QuietUpdateCheck
{
    QuietUpdateCheck();
    ~QuietUpdateCheck();

private:
    bool installed = false;
};

/** While it lives, the main window draws through OpenGL even where the context rasterises on
    the CPU (Xvfb has no GPU), as on a machine with one: for the tests of the OpenGL path. */
struct OpenGLEvenInSoftware
{
    explicit OpenGLEvenInSoftware (bool on = true) : was (MainComponent::openGLOnSoftwareRasteriser.exchange (on)) {}
    ~OpenGLEvenInSoftware() { MainComponent::openGLOnSoftwareRasteriser = was; }

private:
    const bool was;
};

/** A main component as the main window builds it, in a temporary home whose ALSA default is
    alsa-lib's null device. The settings file is seeded before the component is built (the
    GPU renderer off unless the seed turns it on) and the command line set; every option
    store and token starts at its factory value and is put back at the end.
*/
struct MainRig
{
    using Seed = std::function<void (juce::PropertiesFile&)>;

    explicit MainRig (const Seed& seed = {}, const juce::StringArray& args = {}, bool withSettings = true);
    ~MainRig();

    /** Builds the component (the constructor does it once; a test may build again). */
    void build();

    MainComponent& main() { return *component; }
    juce::PropertiesFile* settings() { return properties.getUserSettings(); }

    /** A key as it stands in the settings file on disk now. */
    juce::String onDisk (const juce::String& key) const;
    bool onDiskHas (const juce::String& key) const;

    /** Writes a stereo WAV of clicks at 120 BPM to the file and returns it. */
    static juce::File writeWav (const juce::File& file, double seconds = 4.0);

    /** The first button below the component whose text is the given one (null when none). */
    static juce::Button* findButton (juce::Component& parent, const juce::String& text);

    /** Pumps until the library has answered its start. */
    bool waitForLibrary();

    TempHome home;
    QuietUpdateCheck updateCheck;
    juce::ApplicationProperties properties;
    std::unique_ptr<MainComponent> component;
};
