/*
 * Returns the process-wide option stores and design tokens to a known state between tests, and
 * opens the user settings file.
 */
#include "tests/look/StoreDefaults.h"

#include "look/OptionStores.h"
#include "look/ThemeManager.h"
#include "look/Tokens.h"

void resetStoresAndTokens ()
{
    // Taken on the first call, before any test changed a store.
    static const auto defaults = optionstores::createFactoryDefaults ();
    optionstores::loadAll (defaults.get ());

    // Each row points at the live token through target, so this writes the globals themselves.
    for (auto& row : ThemeManager::getColourProperties ())
        *row.target = juce::Colour (row.defaultArgb);
    for (auto& row : ThemeManager::getFloatProperties ())
        *row.target = row.defaultValue;
    tokens::renderStyle = 0;
    tokens::compactLayoutMode = 0;
}

std::unique_ptr<juce::PropertiesFile> openUserSettings ()
{
    return std::make_unique<juce::PropertiesFile> (optionstores::userSettingsOptions ());
}
