/*
 * Keeps the shader packages of one root folder in memory as two lists, scripts and trash, plus the
 * hidden ids that filter the first. Static readers build these from disk without touching the
 * object, so the first read can run on another thread; install then puts the result in place.
 * Changes call finishLoading first, alter the disk, then adjust or re-read the lists and send a
 * change message. Lookups do not wait, so they find nothing while the first read is still running.
 * Pointers into the lists last only until the next change.
 */
#include "vfx/engine/ScriptRepository.h"

#include "core/BoundedJson.h"
#include "core/FolderListing.h"
#include "core/SafeText.h"
#include "vfx/engine/JsonFields.h"
#include "vfx/engine/ScriptPackageIo.h"

#include <algorithm>

namespace vfx
{
namespace
{
// Ignores case, so "glow" and "Glow" count as equal, and std::sort may leave such a pair in either
// order.
bool nameLess (const VisualScript& a, const VisualScript& b) { return a.name.compareIgnoreCase (b.name) < 0; }

// Removes every entry with the id and does nothing when there is none. Pointers from findConst or
// findMutable must not be used afterwards.
void removeId (std::vector<VisualScript>& list, const juce::String& id)
{
    list.erase (std::remove_if (list.begin(), list.end(), [&] (const VisualScript& s) { return s.id == id; }), list.end());
}

/** The direct sub-folders of a folder, links followed, in the order the file system lists them. */
juce::Array<juce::File> subFolders (const juce::File& folder)
{
    folderlisting::Options options;
    options.kinds = folderlisting::folders;
    return folderlisting::list (folder, options);
}
} // namespace

// The direct path fills the lists without a change message, since nobody can listen yet. The
// background path copies the root into the reading function, which therefore uses no member; only
// the completion callback touches the object.
ScriptRepository::ScriptRepository (const juce::File& rootFolder, bool readInBackground) : root (rootFolder)
{
    if (! readInBackground)
    {
        install (readAll (root, {}));
        return;
    }

    // The start reads every package, however many there are, without holding up the window:
    // the lists fill when the reading is done, and every change waits for that first.
    loading = std::make_unique<BackgroundRead<Contents>> (
        "VFX Packages", [folder = root] (const std::atomic<bool>& stop) { return readAll (folder, stop); },
        [this] { finishLoading(); });
}

// loading is the last member declared and so is destroyed first, which ends the reading while the
// lists and the root still exist.
ScriptRepository::~ScriptRepository() = default;

// Reached from the completion callback or earlier from a change that cannot wait; whichever comes
// first does the work and the other finds loading empty. Listeners run before onLoaded, and both
// see the filled lists.
void ScriptRepository::finishLoading()
{
    if (loading == nullptr)
        return;
    auto contents = loading->take();
    // Reset before the listeners are told, so isLoaded() is already true for them and a
    // finishLoading they trigger returns at once.
    loading.reset();
    install (std::move (contents));
    sendChangeMessage();
    if (onLoaded)
        onLoaded();
}

void ScriptRepository::install (Contents contents)
{
    hiddenIds = std::move (contents.hiddenIds);
    scripts = std::move (contents.scripts);
    trash = std::move (contents.trash);
}

// The order matters: the folders must exist before packages are written, those must be written
// before they are read, and the hidden ids must be known before packages are appended. Factory
// comes before user and imported packages, so it wins when two share an id. After a stop the
// contents are incomplete.
ScriptRepository::Contents ScriptRepository::readAll (const juce::File& root, const std::atomic<bool>& stop)
{
    Contents contents;
    ensureDirsOf (root);
    contents.hiddenIds = readHidden (root);
    writeFactoryPackages (root);
    writeBundledPackages (root);
    for (const auto& [folder, factory] : { std::pair { "FactoryScripts", true }, std::pair { "UserScripts", false },
                                           std::pair { "ImportedScripts", false } })
        appendPackages (root.getChildFile (folder), factory, contents.hiddenIds, contents.scripts, stop);
    contents.trash = readTrash (root, stop);
    return contents;
}

bool ScriptRepository::writeText (const juce::File& file, const juce::String& text)
{
    return file.replaceWithText (text, false, false, "\r\n");
}

void ScriptRepository::ensureDirs() const { ensureDirsOf (root); }

void ScriptRepository::ensureDirsOf (const juce::File& root)
{
    root.createDirectory();
    for (const auto* name : { "FactoryScripts", "UserScripts", "ImportedScripts", "Trash", "Presets", "Projects", "Thumbnails", "Cache",
                              "Autosave", "CrashRecovery", "Logs" })
        root.getChildFile (name).createDirectory();
}

// Returns nothing when the description or source file is missing, when studio.json is not a JSON
// object or when the id is empty. A source that readFile does not deliver is different: the
// package is still returned, with empty source text.
std::optional<VisualScript> ScriptRepository::loadPackage (const juce::File& folder)
{
    const auto description = folder.getChildFile ("studio.json");
    auto sourceFile = folder.getChildFile ("visual.fs");
    if (! sourceFile.existsAsFile())
        sourceFile = folder.getChildFile ("visual.frag");
    if (! description.existsAsFile() || ! sourceFile.existsAsFile())
        return std::nullopt;

    juce::var json;
    if ((json = boundedjson::parseFile (description)).isVoid() || ! jsonfields::isObject (json))
        return std::nullopt;
    auto script = VisualScript::fromStudioJson (json);
    if (script.id.isEmpty())
        return std::nullopt;
    script.source = safetext::readFile (sourceFile, (std::size_t) scripts::io::maxSourceBytes).value_or (juce::String());
    script.packageDir = folder;
    return script;
}

// Adds to the list without clearing it and sends no message. Packages whose id is already listed
// are skipped, so changed files show up only after refresh.
void ScriptRepository::loadFromDir (const juce::File& folder, bool factory)
{
    finishLoading();
    appendPackages (folder, factory, hiddenIds, scripts, {});
}

// Works only on what is passed in, which lets readAll call it off the message thread. The stop
// flag is tested before each package, so at most the one being loaded is finished.
void ScriptRepository::appendPackages (const juce::File& folder, bool factory, const juce::StringArray& hidden,
                                       std::vector<VisualScript>& into, const std::atomic<bool>& stop)
{
    for (const auto& packageFolder : subFolders (folder))
    {
        if (stop.load())
            return;
        auto script = loadPackage (packageFolder);
        if (! script)
            continue;
        // Only what the program itself wrote is built in and read-only: a package from
        // elsewhere could pose as factory and resist deletion.
        script->builtIn = script->readOnly = factory;
        // The first package with an id wins, and the folder order set by the caller decides which
        // that is. The hidden ids apply to every folder, not just the factory one.
        const bool listed = std::any_of (into.begin(), into.end(), [&] (const VisualScript& s) { return s.id == script->id; });
        if (hidden.contains (script->id) || listed)
            continue;
        into.push_back (std::move (*script));
    }
}

// Re-reads the package folders in the same order as readAll, so duplicate ids resolve alike. It
// filters with the hidden ids in memory; after a change to hidden.json on disk, loadHidden has to
// run first.
void ScriptRepository::refresh()
{
    finishLoading();
    scripts.clear();
    loadFromDir (root.getChildFile ("FactoryScripts"), true);
    loadFromDir (root.getChildFile ("UserScripts"), false);
    loadFromDir (root.getChildFile ("ImportedScripts"), false);
    loadTrash();
    sendChangeMessage();
}

// Replaces the whole list, which ends the life of any pointer from findInTrash. Sending the change
// message is left to the caller.
void ScriptRepository::loadTrash()
{
    finishLoading();
    trash = readTrash (root, {});
}

// Unlike the script list, the trash is not filtered: hidden ids and duplicates stay in, so one id
// can occur twice. findInTrash then picks the first.
std::vector<VisualScript> ScriptRepository::readTrash (const juce::File& root, const std::atomic<bool>& stop)
{
    std::vector<VisualScript> found;
    for (const auto& folder : subFolders (root.getChildFile ("Trash")))
    {
        if (stop.load())
            break;
        if (auto script = loadPackage (folder))
            found.push_back (std::move (*script));
    }
    return found;
}

// Replaces only the ids; the script list keeps its entries until refresh applies them.
void ScriptRepository::loadHidden()
{
    finishLoading();
    hiddenIds = readHidden (root);
}

// A missing file or content that is not a JSON array gives an empty list, so nothing is hidden.
// Repeated ids are kept once.
juce::StringArray ScriptRepository::readHidden (const juce::File& root)
{
    juce::StringArray ids;
    const auto file = root.getChildFile ("hidden.json");
    if (! file.existsAsFile())
        return ids;
    const auto json = boundedjson::parseFile (file);
    if (const auto* array = json.getArray())
        for (const auto& element : *array)
            ids.addIfNotAlreadyThere (element.toString());
    return ids;
}

bool ScriptRepository::saveHidden() const
{
    juce::Array<juce::var> array;
    for (const auto& id : hiddenIds)
        array.add (id);
    return writeText (root.getChildFile ("hidden.json"), juce::JSON::toString (juce::var (array), false));
}

ScriptRepository::Result ScriptRepository::unhideAllFactory()
{
    finishLoading();
    // Hiding never removed the packages from disk, so emptying the ids and reading again brings
    // them back. The ids must be cleared before refresh, which filters by them. With nothing
    // hidden, no reading takes place and no message is sent.
    if (! hiddenIds.isEmpty())
    {
        hiddenIds.clear();
        saveHidden();
        refresh();
    }
    return Result::success ({});
}

//==============================================================================
std::optional<VisualScript> ScriptRepository::find (const juce::String& id) const
{
    if (const auto* s = findConst (id))
        return *s;
    return std::nullopt;
}

// The pointer leads into the scripts vector and dangles once that is refilled, grown or shrunk.
// Use find for a copy that has to last.
const VisualScript* ScriptRepository::findConst (const juce::String& id) const
{
    for (const auto& s : scripts)
        if (s.id == id)
            return &s;
    return nullptr;
}

// The cast is allowed because scripts is not const and this method is callable only on a non-const
// repository. Changes made through the pointer stay in memory and send no message.
VisualScript* ScriptRepository::findMutable (const juce::String& id) { return const_cast<VisualScript*> (findConst (id)); }

const VisualScript* ScriptRepository::findInTrash (const juce::String& id) const
{
    for (const auto& s : trash)
        if (s.id == id)
            return &s;
    return nullptr;
}

std::vector<VisualScript> ScriptRepository::search (const juce::String& query) const
{
    // The query is matched as one piece, not word by word: " Neon " becomes "neon" and finds
    // "NeonGrid", while "red blue" needs exactly that text in the name, the author or a single
    // tag. A blank query returns everything.
    const auto q = query.trim().toLowerCase();
    std::vector<VisualScript> found;
    for (const auto& s : scripts)
    {
        const bool matches = q.isEmpty() || s.name.toLowerCase().contains (q) || s.author.toLowerCase().contains (q)
                             || std::any_of (s.tags.begin(), s.tags.end(), [&] (const juce::String& t) { return t.toLowerCase().contains (q); });
        if (matches)
            found.push_back (s);
    }
    std::sort (found.begin(), found.end(), nameLess);
    return found;
}

std::vector<VisualScript> ScriptRepository::sorted (SortOrder order) const
{
    auto copy = scripts;
    switch (order)
    {
        case SortOrder::Modified:
            // The greater value goes first, as with the creation order below, so the latest change
            // leads.
            std::sort (copy.begin(), copy.end(), [] (const VisualScript& a, const VisualScript& b) { return a.modifiedAt > b.modifiedAt; });
            break;
        case SortOrder::Created:
            std::sort (copy.begin(), copy.end(), [] (const VisualScript& a, const VisualScript& b) { return a.createdAt > b.createdAt; });
            break;
        case SortOrder::Favorites:
            std::sort (copy.begin(), copy.end(), [] (const VisualScript& a, const VisualScript& b) {
                // When exactly one of the two is a favorite, a.favorite is true just when a has to
                // come first; otherwise the name decides.
                return a.favorite != b.favorite ? a.favorite : nameLess (a, b);
            });
            break;
        case SortOrder::Name:
        default:
            std::sort (copy.begin(), copy.end(), nameLess);
            break;
    }
    return copy;
}

std::vector<VisualScript> ScriptRepository::byCategory (const juce::StringArray& prefix) const
{
    std::vector<VisualScript> found;
    for (const auto& s : scripts)
    {
        // A path shorter than the prefix cannot match. The path {"A", "B"} matches the prefix
        // {"A"}, but {"A"} does not match {"A", "B"}; an empty prefix matches every script.
        bool matches = s.categoryPath.size() >= prefix.size();
        for (int i = 0; matches && i < prefix.size(); ++i)
            matches = s.categoryPath[i] == prefix[i];
        if (matches)
            found.push_back (s);
    }
    return found;
}

std::vector<VisualScript> ScriptRepository::filterByType (const juce::String& type) const
{
    std::vector<VisualScript> found;
    for (const auto& s : scripts)
        if (s.scriptType == type)
            found.push_back (s);
    return found;
}

//==============================================================================
ScriptRepository::Result ScriptRepository::deleteToTrash (const juce::String& id)
{
    finishLoading();
    const auto* entry = findConst (id);
    if (entry == nullptr)
        return Result::failure ("Script nicht gefunden: " + id);

    // Factory packages are written anew at every start, so moving one to the trash would not keep
    // it away. Its id is hidden instead, and it does not appear in the trash; unhideAllFactory
    // brings it back.
    if (entry->readOnly)
    {
        hiddenIds.addIfNotAlreadyThere (id);
        if (! saveHidden())
        {
            // Without the file the package would be back at the next start: say so.
            hiddenIds.removeString (id);
            return Result::failure (juce::String::fromUTF8 ("Ausblenden fehlgeschlagen: hidden.json nicht schreibbar."));
        }
        removeId (scripts, id);
        sendChangeMessage();
        return Result::success (id);
    }

    // Copied because entry points into scripts and is gone after removeId. The lists change only
    // once the folder has moved, so a failed move leaves them as they were.
    const auto folder = entry->packageDir;
    if (! folder.isDirectory())
        return Result::failure ("Paketordner fehlt.");
    const auto target = uniquePackageDir (root.getChildFile ("Trash"), folder.getFileName());
    if (! folder.moveFileTo (target))
        return Result::failure ("Verschieben in den Papierkorb fehlgeschlagen.");
    removeId (scripts, id);
    // Read from disk again so that the new entry carries its folder inside the trash, which
    // restoreFromTrash and purge work with.
    loadTrash();
    sendChangeMessage();
    return Result::success (id);
}

ScriptRepository::Result ScriptRepository::restoreFromTrash (const juce::String& id)
{
    finishLoading();
    const auto* entry = findInTrash (id);
    if (entry == nullptr)
        return Result::failure ("Script nicht im Papierkorb: " + id);
    // The target is always UserScripts, even for a package that was imported before.
    const auto target = uniquePackageDir (root.getChildFile ("UserScripts"), entry->packageDir.getFileName());
    if (! entry->packageDir.moveFileTo (target))
        return Result::failure ("Wiederherstellen fehlgeschlagen.");

    // Loaded again from the new place, since the trash entry still names the old folder.
    auto restored = loadPackage (target);
    if (restored)
        scripts.push_back (std::move (*restored));
    // Runs even when the package could not be loaded, because its folder has left the trash in
    // either case.
    loadTrash();
    sendChangeMessage();
    // Moving the value out above leaves the optional engaged, so this still tells whether loading
    // worked.
    if (! restored)
        return Result::failure (juce::String::fromUTF8 ("Wiederhergestelltes Paket ist nicht lesbar."));
    return Result::success (id);
}

ScriptRepository::Result ScriptRepository::purge (const juce::String& id)
{
    finishLoading();
    const auto* entry = findInTrash (id);
    if (entry == nullptr)
        return Result::failure ("Script nicht im Papierkorb: " + id);
    // Deletes for good, without following links. On failure the trash list is not read again and
    // no message is sent.
    if (! entry->packageDir.deleteRecursively (false))
        return Result::failure (juce::String::fromUTF8 ("Endgültiges Löschen fehlgeschlagen."));
    loadTrash();
    sendChangeMessage();
    return Result::success (id);
}

//==============================================================================
juce::String ScriptRepository::sanitizeFolderName (const juce::String& name)
{
    // Removes characters a file name may not hold, then leading dots and spaces, which could hide
    // the folder or leave "..": "../My:Show" becomes "..MyShow" and then "MyShow". Text with
    // nothing left becomes "Script", and the 120 characters leave room for a number behind the
    // name.
    auto s = juce::File::createLegalFileName (name).trim();
    while (s.startsWithChar ('.') || s.startsWithChar (' '))
        s = s.substring (1);
    if (s.isEmpty())
        s = "Script";
    return s.substring (0, 120);
}

// Counts from 2: "Glow", "Glow 2", "Glow 3". The folder is only named, not created, so the caller
// should move the package there straight away.
juce::File ScriptRepository::uniquePackageDir (const juce::File& parent, const juce::String& name)
{
    const auto base = sanitizeFolderName (name);
    auto candidate = parent.getChildFile (base);
    for (int n = 2; candidate.exists(); ++n)
        candidate = parent.getChildFile (base + " " + juce::String (n));
    return candidate;
}
} // namespace vfx
