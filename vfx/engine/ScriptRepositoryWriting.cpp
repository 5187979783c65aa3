// The writing side of the script repository: validation, atomic package writes with a
// revision history, the user operations built on them and the preset files.
#include "core/BoundedJson.h"
#include "core/FolderListing.h"
#include "core/SafeNumber.h"
#include "core/SafeText.h"
#include "vfx/engine/Isf.h"
#include "vfx/engine/JsonFields.h"
#include "vfx/engine/ScriptPackageIo.h"
#include "vfx/engine/ScriptRepository.h"
#include "vfx/engine/ScriptTemplates.h"

namespace vfx
{
namespace
{
// Number of old sources kept per package; writePackageAtomic deletes the lowest numbers beyond it.
constexpr int maxRevisions = 20;

juce::int64 nowMs() { return juce::Time::currentTimeMillis(); }
juce::String newId() { return juce::Uuid().toDashedString(); }

/** The revision numbers of a "revisions" folder, ascending (names that are no positive
    number are left out). */
juce::Array<int> revisionNumbers (const juce::File& folder)
{
    juce::Array<int> numbers;
    if (folder.isDirectory())
        for (const auto& file : folderlisting::list (folder, folderlisting::Options { folderlisting::files, false, "*.fs" }))
            if (const auto n = safenumber::parseInt (file.getFileNameWithoutExtension(), 1))
                numbers.add (*n);
    // Sorted as numbers, not as text, where 10 would come before 9. writePackageAtomic takes the
    // last element as the highest number and deletes from the front.
    numbers.sort();
    return numbers;
}

juce::String presetLine (const VisualPreset& preset)
{
    // The var built below takes shared ownership of this object, so it is not deleted by hand.
    auto* o = new juce::DynamicObject();
    o->setProperty ("schemaVersion", 1);
    o->setProperty ("id", preset.id);
    o->setProperty ("name", preset.name);
    o->setProperty ("params", preset.params);
    return juce::JSON::toString (juce::var (o), true);
}
} // namespace

// Checks the source without touching the disk. The success result carries an empty id, because no
// script is known here; writePackageAtomic puts in its own.
ScriptRepository::Result ScriptRepository::validateSource (const juce::String& source)
{
    if (source.trim().isEmpty())
        return Result::failure ("Shaderquelle ist leer.");
    const auto meta = isf::parse (source);
    if (! meta.ok)
        return Result::failure (juce::String::fromUTF8 ("ISF/GLSL ungültig: ") + meta.error);
    return Result::success ({});
}

// Writes one package: check the script, keep the old source if keepHistory is set, write both
// files under temporary names, then move them into place. It leaves the list of scripts alone;
// callers update that after a success, so a failed write does not show up as a changed entry. The
// caller must have set packageDir.
ScriptRepository::Result ScriptRepository::writePackageAtomic (VisualScript& script, bool keepHistory)
{
    finishLoading();
    const auto& folder = script.packageDir;
    if (folder == juce::File())
        return Result::failure ("Kein Paketordner gesetzt.");
    if (auto valid = validateSource (script.source); ! valid.ok)
        return valid;
    const auto json = script.toStudioJsonLine();
    if (json.trim().isEmpty())
        return Result::failure ("studio.json konnte nicht serialisiert werden.");
    // A reported failure is accepted as long as the folder is there afterwards.
    if (! folder.createDirectory() && ! folder.isDirectory())
        return Result::failure ("Paketordner konnte nicht angelegt werden: " + folder.getFullPathName());

    const auto sourceFile = folder.getChildFile ("visual.fs"), descriptionFile = folder.getChildFile ("studio.json");
    // A first save finds no visual.fs yet and so creates no revision. The copies have to be made
    // before the moves below replace the files they are taken from.
    if (keepHistory && sourceFile.existsAsFile())
    {
        sourceFile.copyFileTo (folder.getChildFile ("visual.fs.bak"));
        descriptionFile.copyFileTo (folder.getChildFile ("studio.json.bak"));
        const auto revisions = folder.getChildFile ("revisions");
        revisions.createDirectory();
        auto numbers = revisionNumbers (revisions);
        // Counting on from the highest number, not from how many files there are, keeps numbers
        // unique after pruning: with 2 to 21 on disk the next is 22, whereas a count would give 21
        // again.
        const int next = numbers.isEmpty() ? 1 : numbers.getLast() + 1;
        if (sourceFile.copyFileTo (revisions.getChildFile (juce::String (next) + ".fs")))
            numbers.add (next);
        // Deletes from the oldest end. The array itself stays unchanged, so i counts the deleted
        // ones: with 21 numbers, i = 0 removes the first, and at i = 1 the remaining 20 end the
        // loop.
        for (int i = 0; numbers.size() - i > maxRevisions; ++i)
            revisions.getChildFile (juce::String (numbers[i]) + ".fs").deleteFile();
    }

    // Both texts are completely written beside their targets before either target is replaced, so
    // a failed write, on a full disk for instance, leaves visual.fs and studio.json as they were.
    // Leftovers of an interrupted call are removed first.
    const auto sourceTmp = folder.getChildFile ("visual.fs.tmp"), descriptionTmp = folder.getChildFile ("studio.json.tmp");
    sourceTmp.deleteFile();
    descriptionTmp.deleteFile();
    if (! writeText (sourceTmp, script.source))
        return Result::failure (juce::String::fromUTF8 ("Temporäre Shaderdatei nicht schreibbar."));
    if (! writeText (descriptionTmp, json))
    {
        sourceTmp.deleteFile();
        return Result::failure (juce::String::fromUTF8 ("Temporäre JSON-Datei nicht schreibbar."));
    }
    if (! sourceTmp.moveFileTo (sourceFile))
    {
        sourceTmp.deleteFile();
        descriptionTmp.deleteFile();
        return Result::failure ("Shaderdatei konnte nicht atomar ersetzt werden.");
    }
    if (! descriptionTmp.moveFileTo (descriptionFile))
    {
        descriptionTmp.deleteFile();
        return Result::failure ("studio.json konnte nicht atomar ersetzt werden.");
    }
    // The backups have served their purpose once both moves are done; they remain on disk only
    // when a call returned early after making them.
    folder.getChildFile ("visual.fs.bak").deleteFile();
    folder.getChildFile ("studio.json.bak").deleteFile();
    return Result::success (script.id);
}

// Stores an edited script in one of two ways. A read-only one is turned into a new script with its
// own id and folder, and the caller's object becomes that copy, so the returned id can differ from
// the one passed in. Any other script is written to its own package with history, and its listed
// entry is replaced or added.
ScriptRepository::Result ScriptRepository::save (VisualScript& script)
{
    finishLoading();
    const auto* entry = findConst (script.id);
    // Either flag is enough: the listed entry counts even if the caller's object has lost its own,
    // which keeps a factory package from being overwritten.
    if ((entry != nullptr && entry->readOnly) || script.readOnly)
    {
        auto copy = script;
        copy.id = newId();
        copy.revision = 1;
        copy.builtIn = copy.readOnly = false;
        copy.createdAt = copy.modifiedAt = nowMs();
        if (copy.name.isEmpty())
            copy.name = "Kopie";
        copy.packageDir = uniquePackageDir (root.getChildFile ("UserScripts"), copy.name);
        // No history is needed, since the folder is newly chosen for this copy.
        if (auto written = writePackageAtomic (copy, false); ! written.ok)
            return written;
        scripts.push_back (copy);
        // Hands the new id, folder and revision back, so that the caller's next save goes to the
        // copy instead of making another one.
        script = copy;
        sendChangeMessage();
        return Result::success (copy.id);
    }

    // The caller's folder comes first, then the listed entry's, then a new one. Without the second
    // step a script passed in without its folder would be written to a second package under the
    // same id.
    if (script.packageDir == juce::File())
        script.packageDir = entry != nullptr && entry->packageDir != juce::File() ? entry->packageDir
                                                                                 : uniquePackageDir (root.getChildFile ("UserScripts"), script.name);
    // The listed number counts, not the caller's: with 7 listed, a script passed in with 3 is
    // saved as 8. The largest int and negative values restart at 1, because adding 1 to the
    // largest int would be signed overflow.
    if (entry != nullptr)
        script.revision = entry->revision == std::numeric_limits<int>::max() || entry->revision < 0 ? 1 : entry->revision + 1;
    else
        script.revision = std::max (1, script.revision == std::numeric_limits<int>::max() ? 1 : script.revision + 1);
    script.modifiedAt = nowMs();
    // Zero means not set. The listed date is preferred, so that an object without one does not
    // make an old script look new.
    if (script.createdAt == 0)
        script.createdAt = entry != nullptr && entry->createdAt != 0 ? entry->createdAt : script.modifiedAt;

    if (auto written = writePackageAtomic (script, true); ! written.ok)
        return written;
    if (auto* listed = findMutable (script.id))
        *listed = script;
    else
        scripts.push_back (script);
    sendChangeMessage();
    return Result::success (script.id);
}

// Gives the template source and the script type that belongs to it. Case is ignored, and an
// unknown or empty word falls through to the generator.
std::pair<juce::String, juce::String> ScriptRepository::templateFor (const juce::String& type)
{
    const auto word = type.toLowerCase();
    if (word == "effect")
        return { templates::effect(), "effect" };
    if (word == "transition")
        return { templates::transition(), "transition" };
    if (word == "raw" || word == "rawglsl" || word == "glsl")
        return { templates::rawGlsl(), "raw" };
    // Has its own template but is stored as raw, because that source has no ISF header either.
    if (word == "shadertoy")
        return { templates::mainImage(), "raw" };
    return { templates::generator(), "generator" };
}

ScriptRepository::Result ScriptRepository::createFromTemplate (const juce::String& type, const juce::String& name)
{
    finishLoading();
    VisualScript script;
    script.id = newId();
    script.name = name.trim().isEmpty() ? juce::String ("Neues Script") : name.trim();
    std::tie (script.source, script.scriptType) = templateFor (type);
    script.createdAt = script.modifiedAt = nowMs();
    script.packageDir = uniquePackageDir (root.getChildFile ("UserScripts"), name);
    if (auto written = writePackageAtomic (script, false); ! written.ok)
        return written;
    scripts.push_back (script);
    sendChangeMessage();
    return Result::success (script.id);
}

// Copies a script, read-only or not, into a new writable one with its presets. The old revisions
// stay behind, and the copy starts again at revision 1.
ScriptRepository::Result ScriptRepository::duplicate (const juce::String& id, const juce::String& newName)
{
    finishLoading();
    const auto* entry = findConst (id);
    if (entry == nullptr)
        return Result::failure ("Script nicht gefunden: " + id);
    auto copy = *entry;
    copy.id = newId();
    copy.revision = 1;
    copy.builtIn = copy.readOnly = false;
    copy.createdAt = copy.modifiedAt = nowMs();
    copy.name = newName.trim().isNotEmpty() ? newName.trim() : entry->name + " Kopie";
    copy.packageDir = uniquePackageDir (root.getChildFile ("UserScripts"), copy.name);
    if (auto written = writePackageAtomic (copy, false); ! written.ok)
        return written;

    // The presets are copied before push_back, because entry points to a listed script and a
    // growing list may move its elements. File names and contents stay the same, so the
    // defaultPresetId taken over with the copy still finds its preset.
    const auto presets = entry->packageDir.getChildFile ("presets");
    if (entry->packageDir != juce::File() && presets.isDirectory())
    {
        const auto target = copy.packageDir.getChildFile ("presets");
        target.createDirectory();
        for (const auto& file : folderlisting::list (presets, folderlisting::Options { folderlisting::files, false, "*.json" }))
            file.copyFileTo (target.getChildFile (file.getFileName()));
    }
    scripts.push_back (copy);
    sendChangeMessage();
    return Result::success (copy.id);
}

// The common path for changes to a script's description: look up, check, apply the change to a
// copy, write, then update the list. It neither raises the revision number nor keeps the old
// source as a revision, unlike save().
ScriptRepository::Result ScriptRepository::updateListed (const juce::String& id, const std::function<void (VisualScript&)>& change,
                                                         bool readOnlyAllowed)
{
    finishLoading();
    const auto* entry = findConst (id);
    if (entry == nullptr)
        return Result::failure ("Script nicht gefunden: " + id);
    if (entry->readOnly && ! readOnlyAllowed)
        return Result::failure (juce::String::fromUTF8 ("Factory-Script ist schreibgeschützt (bitte duplizieren)."));
    // The listed entry changes only once the files hold the change.
    auto updated = *entry;
    change (updated);
    updated.modifiedAt = nowMs();
    if (auto written = writePackageAtomic (updated, false); ! written.ok)
        return written;
    *findMutable (id) = updated;
    sendChangeMessage();
    return Result::success (id);
}

// Changes the displayed name only; the package folder keeps its name, so paths to it stay valid.
ScriptRepository::Result ScriptRepository::rename (const juce::String& id, const juce::String& newName)
{
    // The empty name is reported here just for a listed, writable script. An unknown id or a
    // read-only script goes on to updateListed, which returns the error that fits.
    if (const auto* entry = findConst (id); entry != nullptr && ! entry->readOnly && newName.trim().isEmpty())
        return Result::failure ("Neuer Name ist leer.");
    return updateListed (id, [&] (VisualScript& s) { s.name = newName.trim(); });
}

ScriptRepository::Result ScriptRepository::moveToCategory (const juce::String& id, const juce::StringArray& path)
{
    // Blank elements are dropped, so an empty path, or one of blanks, leaves the script without a
    // category. The other elements are stored untrimmed.
    return updateListed (id, [&] (VisualScript& s) {
        s.categoryPath.clear();
        for (const auto& element : path)
            if (element.trim().isNotEmpty())
                s.categoryPath.add (element);
    });
}

juce::Array<int> ScriptRepository::listRevisions (const juce::String& id) const
{
    const auto* entry = findConst (id);
    if (entry == nullptr || entry->packageDir == juce::File())
        return {};
    return revisionNumbers (entry->packageDir.getChildFile ("revisions"));
}

// Restoring is an ordinary save of the old text, so the current source becomes a revision too and
// can be brought back: with revisions 1 to 5, restoring 2 stores the current source as 6.fs and
// raises the script's revision number.
ScriptRepository::Result ScriptRepository::restoreRevision (const juce::String& id, int revision)
{
    finishLoading();
    const auto* entry = findConst (id);
    if (entry == nullptr)
        return Result::failure ("Script nicht gefunden: " + id);
    if (entry->readOnly)
        return Result::failure (juce::String::fromUTF8 ("Factory-Script ist schreibgeschützt."));
    const auto file = entry->packageDir.getChildFile ("revisions").getChildFile (juce::String (revision) + ".fs");
    if (entry->packageDir == juce::File() || ! file.existsAsFile())
        return Result::failure ("Revision existiert nicht: " + juce::String (revision));
    auto copy = *entry;
    // If the file yields no text, the empty source fails validation inside save(), and the current
    // visual.fs stays in place.
    copy.source = safetext::readFile (file, (std::size_t) scripts::io::maxSourceBytes).value_or (juce::String());
    return save (copy);
}

// Reads the presets from disk on each call; the repository's list does not hold them.
std::vector<VisualPreset> ScriptRepository::listPresets (const juce::String& id) const
{
    std::vector<VisualPreset> presets;
    const auto* entry = findConst (id);
    if (entry == nullptr || entry->packageDir == juce::File())
        return presets;
    const auto folder = entry->packageDir.getChildFile ("presets");
    if (! folder.isDirectory())
        return presets;
    for (const auto& file : folderlisting::list (folder, folderlisting::Options { folderlisting::files, false, "*.json" }))
    {
        juce::var json;
        // One unreadable file, or one whose root is no object, is passed over so that the other
        // presets still appear.
        if ((json = boundedjson::parseFile (file)).isVoid() || ! jsonfields::isObject (json))
            continue;
        VisualPreset p;
        p.id = json["id"].toString();
        p.name = json["name"].toString();
        // Missing or malformed params become an empty object, so callers can rely on an object
        // here. The id comes from the file's content, not its name, and a preset without one is
        // left out.
        p.params = jsonfields::isObject (json["params"]) ? json["params"] : juce::var (new juce::DynamicObject());
        if (p.id.isNotEmpty())
            presets.push_back (std::move (p));
    }
    return presets;
}

// Writes a preset into its script's folder; one with the same id is replaced, since the file name
// comes from the id. An empty id is filled in on the caller's object. The script's read-only flag
// is not asked, so factory scripts take presets too.
ScriptRepository::Result ScriptRepository::addPreset (const juce::String& id, VisualPreset& preset)
{
    finishLoading();
    const auto* entry = findConst (id);
    if (entry == nullptr || entry->packageDir == juce::File())
        return Result::failure ("Script nicht gefunden: " + id);
    if (preset.id.isEmpty())
        preset.id = newId();
    if (! jsonfields::isObject (preset.params))
        preset.params = juce::var (new juce::DynamicObject());

    const auto folder = entry->packageDir.getChildFile ("presets");
    folder.createDirectory();
    const auto target = folder.getChildFile (sanitizeFolderName (preset.id) + ".json");
    // The name ends in .tmp, so the *.json pattern of listPresets and duplicate() does not pick up
    // a half-written preset.
    const auto temporary = folder.getChildFile (target.getFileName() + ".tmp");
    temporary.deleteFile();
    if (! writeText (temporary, presetLine (preset)) || ! temporary.moveFileTo (target))
    {
        temporary.deleteFile();
        return Result::failure ("Preset konnte nicht gespeichert werden.");
    }
    sendChangeMessage();
    return Result::success (id);
}

ScriptRepository::Result ScriptRepository::duplicatePreset (const juce::String& id, const juce::String& presetId, const juce::String& newName)
{
    finishLoading();
    // The list holds presets freshly read from disk, so changing one here leaves the original file
    // alone; the new id gives the copy a file of its own.
    for (auto& preset : listPresets (id))
    {
        if (preset.id != presetId)
            continue;
        preset.id = newId();
        preset.name = newName.trim().isNotEmpty() ? newName.trim() : preset.name + " Kopie";
        return addPreset (id, preset);
    }
    return Result::failure ("Preset nicht gefunden: " + presetId);
}

ScriptRepository::Result ScriptRepository::deletePreset (const juce::String& id, const juce::String& presetId)
{
    finishLoading();
    const auto* entry = findConst (id);
    if (entry == nullptr || entry->packageDir == juce::File())
        return Result::failure ("Script nicht gefunden: " + id);
    // Must build the name exactly as addPreset does, or the file is not found.
    const auto file = entry->packageDir.getChildFile ("presets").getChildFile (sanitizeFolderName (presetId) + ".json");
    if (! file.existsAsFile())
        return Result::failure ("Preset-Datei nicht gefunden.");
    if (! file.deleteFile())
        return Result::failure (juce::String::fromUTF8 ("Preset konnte nicht gelöscht werden."));
    // A default that pointed to this preset is cleared, or studio.json would go on naming a preset
    // that has no file. The source is unchanged, so no revision is kept.
    if (entry->defaultPresetId == presetId)
    {
        auto updated = *entry;
        updated.defaultPresetId.clear();
        updated.modifiedAt = nowMs();
        if (writePackageAtomic (updated, false).ok)
            *findMutable (id) = updated;
    }
    sendChangeMessage();
    return Result::success (id);
}
} // namespace vfx
