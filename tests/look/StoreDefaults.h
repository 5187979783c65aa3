#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Puts every option store and every design token back to its factory value, so that tests
    that change the process-wide globals do not leak into each other. */
void resetStoresAndTokens ();

/** A settings file in a temporary home ("Kavro Pro.settings" in "KavroPro"). */
std::unique_ptr<juce::PropertiesFile> openUserSettings ();
