/*
 * Gathers the option stores behind one pair of calls: loadAll fills the live options from a
 * settings file, and saveAll writes them back into one. Stores without a loader or saver of their
 * own get it here, and the others are called through their namespaces. Saving changes only the
 * values held by the properties object; with the options built here that object does not write to
 * disk itself. createFactoryDefaults reuses saveAll to take a picture of the live values, so it
 * depends on when it is called.
 */
#include "look/OptionStores.h"

#include "look/DeckDisplayOptions.h"
#include "look/GeneralOptions.h"
#include "look/MixerOptions.h"
#include "look/OptionIO.h"
#include "look/SettingsFile.h"
#include "look/WaveProfile.h"

#include <memory>


using namespace optionio;

namespace optionstores
{
// The names and folders have to be set before getDefaultFile is asked, because the path that picks
// the lock is built from them. The options keep just a pointer to the lock, so the lock must
// outlive every properties file made with them.
juce::PropertiesFile::Options userSettingsOptions ()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "Kavro Pro";
    o.filenameSuffix = "settings";
    o.folderName = "KavroPro";
    o.osxLibrarySubFolder = "Application Support";
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.commonToAllUsers = false;
    // Written only by the settings file's own writer (delayed and at once by the callers):
    // the framework's writer parses every value again as XML at each save.
    o.doNotSave = true;
    // A negative delay starts no save timer when a value changes.
    o.millisecondsBeforeSaving = -1;
    // Copies of the program can start beside each other (capture runs beside a running one):
    // the settings file is read, set aside and written by one copy at a time.
    o.processLock = &settingsfile::lockFor (o.getDefaultFile());
    return o;
}

void loadDeckWarn (juce::PropertiesFile* file)
{
    // The fallback is a fixed 30 seconds, not the live value, so loading a file without this key
    // resets the option. A stored 200 becomes 120, and a non-finite number counts as missing and
    // gives 30.
    if (file != nullptr)
        deckwarn::warnSeconds.exchange (readDouble (*file, "deckWarnSeconds", 30.0, 5.0, 120.0));
}

void saveDeckWarn (juce::PropertiesFile* file)
{
    if (file != nullptr)
        writeValue (*file, "deckWarnSeconds", deckwarn::warnSeconds);
}

void loadSyncOpts (juce::PropertiesFile* file)
{
    // Limited to the two known modes: a stored 5 is read as 1, a missing key as 0.
    if (file != nullptr)
        syncopts::syncOffBehaviour.exchange (readInt (*file, "syncOffBehaviour", 0, 0, 1));
}

void saveSyncOpts (juce::PropertiesFile* file)
{
    if (file != nullptr)
        writeValue (*file, "syncOffBehaviour", syncopts::syncOffBehaviour);
}

void loadLibraryOpts (juce::PropertiesFile* file)
{
    // Unlike its neighbours this falls back to the live value, so a file without the key changes
    // nothing.
    if (file != nullptr)
        libraryopts::overlayTransparent.exchange (
            readBool (*file, "libraryOverlayTransparent", libraryopts::overlayTransparent.load ()));
}

void saveLibraryOpts (juce::PropertiesFile* file)
{
    if (file != nullptr)
        writeValue (*file, "libraryOverlayTransparent", libraryopts::overlayTransparent);
}

void loadStemOpts (juce::PropertiesFile* file)
{
    if (file == nullptr)
        return;
    // Both fall back to off, whatever they were before the load.
    stemopts::alwaysGenerateOnLoad.exchange (readBool (*file, "stemAlwaysGenerate", false));
    stemopts::generateOnAnalysis.exchange (readBool (*file, "stemGenerateOnAnalysis", false));
}

void saveStemOpts (juce::PropertiesFile* file)
{
    if (file == nullptr)
        return;
    writeValue (*file, "stemAlwaysGenerate", stemopts::alwaysGenerateOnLoad);
    writeValue (*file, "stemGenerateOnAnalysis", stemopts::generateOnAnalysis);
}

void saveTransportOpts (juce::PropertiesFile* file)
{
    if (file == nullptr)
        return;
    // The matching reader is transportopts::loadFrom, so a key renamed here must be renamed there
    // as well.
    writeValue (*file, "transportStartMode", transportopts::startMode);
    writeValue (*file, "transportStopMode", transportopts::stopMode);
    writeValue (*file, "transportStartTime", transportopts::startTimeSec);
    writeValue (*file, "transportStopTime", transportopts::stopTimeSec);
}

void loadWaveOpts (juce::PropertiesFile* file)
{
    if (file == nullptr)
        return;
    // The limits keep the index within 0 to 3: a stored 9 gives 3, and a missing key gives 2.
    waveopts::brakeStrengthIdx.exchange (readInt (*file, "waveBrakeStrength", 2, 0, 3));
    waveopts::clickMode.exchange (readInt (*file, "waveClickMode", 0, 0, 1));
}

void saveWaveOpts (juce::PropertiesFile* file)
{
    if (file == nullptr)
        return;
    writeValue (*file, "waveBrakeStrength", waveopts::brakeStrengthIdx);
    writeValue (*file, "waveClickMode", waveopts::clickMode);
}

void loadPhaseAlign (juce::PropertiesFile* file)
{
    if (file == nullptr)
        return;
    // On unless the file says otherwise, so a settings file without this key turns the alignment
    // on.
    phasealign::enabled.exchange (readBool (*file, "phaseAlignEnabled", true));
    phasealign::refMode.exchange (readInt (*file, "phaseAlignRef", 0, 0, 1));
}

void savePhaseAlign (juce::PropertiesFile* file)
{
    if (file == nullptr)
        return;
    writeValue (*file, "phaseAlignEnabled", phasealign::enabled);
    writeValue (*file, "phaseAlignRef", phasealign::refMode);
}

void loadZoomOpts (juce::PropertiesFile* file)
{
    if (file == nullptr)
        return;
    zoomopts::deckStepless.exchange (readBool (*file, "zoomDeckStepless", false));
    zoomopts::beatmatchStepless.exchange (readBool (*file, "zoomBeatmatchStepless", false));
}

void saveZoomOpts (juce::PropertiesFile* file)
{
    if (file == nullptr)
        return;
    writeValue (*file, "zoomDeckStepless", zoomopts::deckStepless);
    writeValue (*file, "zoomBeatmatchStepless", zoomopts::beatmatchStepless);
}

void loadRecordOpts (juce::PropertiesFile* file)
{
    if (file == nullptr)
        return;
    recordopts::format.exchange (readInt (*file, "recordFormat", 0, 0, 1));
    // The folder is taken over as stored, without a check that it exists; a missing key clears it.
    recordopts::targetDir = file->getValue ("recordDir", {});
}

void saveRecordOpts (juce::PropertiesFile* file)
{
    if (file == nullptr)
        return;
    writeValue (*file, "recordFormat", recordopts::format);
    file->setValue ("recordDir", recordopts::targetDir);
}

void loadGifOpts (juce::PropertiesFile* file)
{
    if (file != nullptr)
        gifopts::apiKey = file->getValue ("klipyApiKey", {});
}

void saveGifOpts (juce::PropertiesFile* file)
{
    // Only the stored copy is trimmed; the live key keeps its surrounding blanks until it is
    // loaded again.
    if (file != nullptr)
        file->setValue ("klipyApiKey", gifopts::apiKey.trim());
}

void saveFaderKnobOpts (juce::PropertiesFile* file)
{
    if (file == nullptr)
        return;
    // Counterpart of faderknobopts::loadFrom: both build the keys from the type number, fkSize0 to
    // fkSize7 and likewise for the colours.
    for (int j = 0; j < faderknobopts::numTypes; ++j)
    {
        writeValue (*file, "fkSize" + juce::String (j), faderknobopts::defs[(size_t) j].size);
        writeColour (*file, "fkColour" + juce::String (j), faderknobopts::defs[(size_t) j].colour.load ());
    }
}

void loadMixerKnobOpts (juce::PropertiesFile* file)
{
    if (file == nullptr)
        return;
    mixerknobopts::detentEnabled.exchange (readBool (*file, "mixerKnobDetent", false));
    // Tells readers that compare gen that the detent may have changed; it rises even when the
    // value stays the same.
    ++mixerknobopts::gen;
}

void saveMixerKnobOpts (juce::PropertiesFile* file)
{
    if (file != nullptr)
        writeValue (*file, "mixerKnobDetent", mixerknobopts::detentEnabled);
}

void loadAll (juce::PropertiesFile* file)
{
    if (file == nullptr)
        return;
    // The list holds pointers so that the shared profiles themselves are filled, not copies of
    // them.
    for (auto* p : {&waveprofile::beatmatch, &waveprofile::deck, &waveprofile::deckOverview, &waveprofile::mini})
        p->loadFrom (file);
    jogfx::loadFrom (file);
    loadDeckWarn (file);
    loadSyncOpts (file);
    ringtext::loadFrom (file);
    meteropts::loadFrom (file);
    faderknobopts::loadFrom (file);
    loadMixerKnobOpts (file);
    padstemsopts::loadFrom (file);
    loadLibraryOpts (file);
    automixopts::loadFrom (file);
    deckdispopts::loadFrom (file);
    loadStemOpts (file);
    transportopts::loadFrom (file);
    loadWaveOpts (file);
    loadPhaseAlign (file);
    loadZoomOpts (file);
    loadRecordOpts (file);
    loadGifOpts (file);
    perfopts::loadFrom (file);
}

// Covers the same stores as loadAll. A new store belongs in both lists: left out here, its values
// would also be absent from the factory defaults.
void saveAll (juce::PropertiesFile* file)
{
    if (file == nullptr)
        return;
    for (auto* p : {&waveprofile::beatmatch, &waveprofile::deck, &waveprofile::deckOverview, &waveprofile::mini})
        p->saveTo (file);
    jogfx::saveTo (file);
    saveDeckWarn (file);
    saveSyncOpts (file);
    ringtext::saveTo (file);
    meteropts::saveTo (file);
    saveFaderKnobOpts (file);
    saveMixerKnobOpts (file);
    padstemsopts::saveTo (file);
    automixopts::saveTo (file);
    deckdispopts::saveTo (file);
    saveStemOpts (file);
    saveTransportOpts (file);
    saveWaveOpts (file);
    savePhaseAlign (file);
    saveZoomOpts (file);
    saveRecordOpts (file);
    saveGifOpts (file);
    perfopts::saveTo (file);
    saveLibraryOpts (file);
}

// The picture holds whatever the stores contain at the call. It therefore equals the built-in
// defaults only when taken before loadAll or any other change to the options. The caller owns the
// result.
std::unique_ptr<juce::PropertiesFile> createFactoryDefaults ()
{
    // Held in memory only: without a file the framework's reader never sees one left at a
    // path in the settings folder.
    juce::PropertiesFile::Options o;
    o.applicationName = "kavro_factory_defaults";
    o.doNotSave = true;

    auto snapshot = std::make_unique<juce::PropertiesFile> (juce::File(), o);
    snapshot->clear ();
    saveAll (snapshot.get ());
    // Filling the object marked it as changed; clearing the mark leaves it with nothing to save
    // when it is destroyed.
    snapshot->setNeedsToBeSaved (false);
    return snapshot;
}
} // namespace optionstores
