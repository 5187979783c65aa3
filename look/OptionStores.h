#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

/** Loading and saving of every option store as a whole, against the user settings file or
    the in-memory factory-defaults snapshot. Message thread only.

    Stores without load or save functions of their own (deck warning, sync, library overlay,
    stems, waveform clicks, phase comparison, zoom, recording, fader/knob writes, mixer knob
    detent) are read and written here, under the same keys, types and limits.
*/
namespace optionstores
{
/** The properties-file options of the user settings file: "Kavro Pro.settings" in the folder
    "KavroPro" of the home folder, XML. The framework never writes it: settingsfile does. */
juce::PropertiesFile::Options userSettingsOptions ();

/** Loads every store from the file in the start-up order (profiles, jog effect, deck warning,
    sync, ring texts, meters, faders/knobs, knob detent, pads/stems, library overlay, automatic
    DJ, display texts, stems, transport, waveform clicks, phase, zoom, recording, performance).
    No onChanged is called. Does nothing for a null file. */
void loadAll (juce::PropertiesFile* file);

/** Writes every store's current values in the factory-defaults order. */
void saveAll (juce::PropertiesFile* file);

/** An in-memory copy of every store's compiled-in values, never written to disk. Call it
    before anything is loaded, so that the values are still the factory defaults. */
std::unique_ptr<juce::PropertiesFile> createFactoryDefaults ();

// Key readers and writers of the stores that have no functions of their own. Readers apply
// the store's fallback and limits; none bumps a counter except loadMixerKnobOpts.
void loadDeckWarn (juce::PropertiesFile* file);
void saveDeckWarn (juce::PropertiesFile* file);
void loadSyncOpts (juce::PropertiesFile* file);
void saveSyncOpts (juce::PropertiesFile* file);
void loadLibraryOpts (juce::PropertiesFile* file);
void saveLibraryOpts (juce::PropertiesFile* file);
void loadStemOpts (juce::PropertiesFile* file);
void saveStemOpts (juce::PropertiesFile* file);
void saveTransportOpts (juce::PropertiesFile* file);
void loadWaveOpts (juce::PropertiesFile* file);
void saveWaveOpts (juce::PropertiesFile* file);
void loadPhaseAlign (juce::PropertiesFile* file);
void savePhaseAlign (juce::PropertiesFile* file);
void loadZoomOpts (juce::PropertiesFile* file);
void saveZoomOpts (juce::PropertiesFile* file);
void loadRecordOpts (juce::PropertiesFile* file);
void saveRecordOpts (juce::PropertiesFile* file);
/** The GIF search key, under the setting "klipyApiKey" the deck views read. */
void loadGifOpts (juce::PropertiesFile* file);
void saveGifOpts (juce::PropertiesFile* file);
void saveFaderKnobOpts (juce::PropertiesFile* file);
void loadMixerKnobOpts (juce::PropertiesFile* file); // bumps mixerknobopts::gen
void saveMixerKnobOpts (juce::PropertiesFile* file);
} // namespace optionstores
