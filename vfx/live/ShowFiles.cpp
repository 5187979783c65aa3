/*
 * Turns shows into JSON files and back, and keeps the names a list needs. Saving first settles the
 * file through fileFor, which may change the show's id, and then writes it. Reading and naming
 * both go through parse, so they see the same defaults. The cache knownNames is filled by
 * displayName, while save and moveToTrash drop the entry of the file they touch.
 */
#include "vfx/live/ShowFiles.h"

#include "core/BoundedJson.h"
#include "core/FolderListing.h"
#include "vfx/engine/JsonFields.h"
#include "vfx/engine/VisualScene.h"

namespace vfx
{
ShowFiles::ShowFiles (const juce::File& showsFolder) : folder (showsFolder) {}

juce::String ShowFiles::newId()
{
    return juce::Uuid().toString();
}

juce::File ShowFiles::fileFor (VfxPlaylist& show, const juce::File& previous) const
{
    if (show.id.isEmpty())
        show.id = newId();
    if (VisualScene::isFileStem (show.id))
        return folder.getChildFile (show.id + ".json");
    if (previous.getParentDirectory() == folder && VisualScene::isFileStem (previous.getFileNameWithoutExtension())
        && previous.hasFileExtension ("json"))
        return previous;
    // Reached when neither the id nor the previous file will do. The caller's show is changed, so
    // that its id and file name agree.
    show.id = newId();
    return folder.getChildFile (show.id + ".json");
}

juce::File ShowFiles::save (VfxPlaylist& show, const juce::File& previous) const
{
    const auto file = fileFor (show, previous);
    // Dropped by hand, since a rewrite of equal size within the clock's resolution would look
    // unchanged to displayName.
    knownNames.erase (file.getFullPathName());
    if (! folder.createDirectory() || ! writeJsonFile (file, show.toVar()))
        juce::Logger::writeToLog ("VFX: Show nicht gespeichert: " + file.getFullPathName());
    return file;
}

VfxPlaylist ShowFiles::parse (const juce::File& file)
{
    return VfxPlaylist::fromVar (boundedjson::parseFile (file));
}

VfxPlaylist ShowFiles::read (const juce::File& file)
{
    auto show = parse (file);
    if (show.id.isEmpty())
        show.id = file.getFileNameWithoutExtension();
    return show;
}

juce::String ShowFiles::displayName (const juce::File& file) const
{
    const auto modified = file.getLastModificationTime().toMilliseconds();
    const auto size = file.getSize();
    auto& known = knownNames[file.getFullPathName()];
    // A new map entry has an empty name, so the first call reads the file.
    if (known.name.isEmpty() || known.modified != modified || known.size != size)
    {
        const auto name = parse (file).name;
        known = { modified, size, name.isNotEmpty() ? name : file.getFileNameWithoutExtension() };
    }
    return known.name;
}

juce::Array<juce::File> ShowFiles::list() const
{
    return folderlisting::list (folder, folderlisting::Options { folderlisting::files, false, "*.json" });
}

bool ShowFiles::moveToTrash (const juce::File& file) const
{
    knownNames.erase (file.getFullPathName());
    const auto trash = folder.getParentDirectory().getChildFile ("Trash");
    if (! trash.createDirectory())
        return false;
    return file.moveFileTo (trash.getNonexistentChildFile (file.getFileNameWithoutExtension(), file.getFileExtension(), false));
}
} // namespace vfx
