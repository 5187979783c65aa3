/*
 * Moves shader packages between folders and ZIP archives. An import checks the entry list before
 * anything is written, unpacks into a fresh folder and then checks what arrived. Once that folder
 * exists, a rejection removes it again, while trouble with the id in studio.json only adds notes
 * and the package stays. Export gathers the parts of a package, applies the import's name rules
 * and writes a temporary file that is then moved to the target. The functions share no state.
 */
#include "vfx/engine/ScriptPackageIo.h"

#include "core/BoundedJson.h"
#include "core/FolderListing.h"
#include "core/SafeText.h"
#include "core/SafeUnzip.h"
#include "vfx/engine/Isf.h"
#include "vfx/engine/JsonFields.h"
#include "vfx/engine/ScriptRepository.h"

namespace vfx::scripts::io
{
using security::quoted;

namespace
{
/** Room for the archive's own bookkeeping above what its files may hold. */
constexpr std::int64_t archiveOverheadBytes = 16 * 1024 * 1024;

juce::Result fail (const juce::String& message) { return juce::Result::fail (message); }

/** Fails after removing the package folder made by this import. */
juce::Result discard (const juce::File& packageFolder, const juce::String& message)
{
    // The false keeps the deletion from following links, so a link inside the folder is removed
    // without touching what it points to.
    packageFolder.deleteRecursively (false);
    return fail (message);
}

/** The source file of a package folder: "visual.fs", else "visual.frag"; none when neither is a file. */
juce::File sourceOf (const juce::File& folder)
{
    // The order decides when both files exist: "visual.fs" wins. ScriptRepository::loadPackage
    // picks in the same order, so the source checked here is the one loaded later.
    for (const auto* name : { "visual.fs", "visual.frag" })
        if (const auto f = folder.getChildFile (name); f.existsAsFile())
            return f;
    return {};
}

/** Every plain file below the folder without following links, in the order the file
    system lists them. */
void collectFiles (const juce::File& folder, juce::Array<juce::File>& files)
{
    // The options below govern what is found inside the folder; the folder itself has to be tested
    // here. A missing or linked "presets" therefore adds nothing and is no error.
    if (! folder.isDirectory() || folderlisting::isLink (folder))
        return;
    folderlisting::Options options;
    options.recursive = true;
    options.followLinks = false;
    for (const auto& entry : folderlisting::entries (folder, options))
        if (! entry.isLink && ! entry.isFolder)
            files.add (entry.file);
}

/** Anything below the folder that is a link or lies outside it. */
bool holdsOnlyItsOwnFiles (const juce::File& folder)
{
    folderlisting::Options options;
    options.recursive = true;
    options.followLinks = false;
    // The callback answers false for a link or for an entry that is not below the folder;
    // importPackage discards the package when the result is false.
    return folderlisting::forEach (folder, options, [&folder] (const folderlisting::Entry& entry) {
        return ! entry.isLink && entry.file.isAChildOf (folder);
    });
}
} // namespace

juce::Result importPackage (const juce::File& archive, const juce::File& destination, juce::File& outFolder,
                            const security::ImportLimits& limits)
{
    // Cleared first because callers tell a rejected import (empty) from one kept with notes (set)
    // by this value, as both return a failed result.
    outFolder = juce::File();
    if (! archive.existsAsFile())
        return fail ("Paketdatei existiert nicht: " + archive.getFullPathName());

    // Limits on what is read before the entries are even looked at: the archive's size and
    // the number of all its entries, folders included.
    const auto sizeCap = limits.maxTotalBytes + archiveOverheadBytes;
    // With the default limits this is 64 + 16 = 80 MiB; an archive of exactly that size still
    // passes.
    if (archive.getSize() > sizeCap)
        return fail (juce::String::fromUTF8 ("Paketdatei zu groß (> ") + juce::String (sizeCap) + " Bytes).");
    // maxEntries counts files only, so the cap leaves room for folder entries: 200 * 2 + 16 = 416
    // with the defaults. The exact file count is tested later by validateEntries.
    const int entryCap = limits.maxEntries * 2 + 16;
    const auto listed = safeunzip::list (archive, entryCap);
    if (listed.empty())
    {
        // Tell an archive with too many entries apart from one that is no archive at all.
        if (! safeunzip::list (archive, 65535).empty())
            return fail (juce::String::fromUTF8 ("Paket enthält zu viele Einträge (> ") + juce::String (entryCap) + ").");
        return fail (juce::String::fromUTF8 ("Paket ist leer oder kein gültiges ZIP."));
    }

    std::vector<security::EntryInfo> files;
    for (const auto& e : listed)
    {
        if (e.symlink)
            return fail (juce::String::fromUTF8 ("Paket enthält einen symbolischen Link: ") + quoted (e.name) + ".");
        if (e.directory)
        {
            // A stored folder name such as "presets/" would split into "presets" and an empty
            // piece, which isSafeEntryName refuses, so one trailing separator is dropped.
            // "presets//" still fails.
            const auto folderName = e.name.endsWithChar ('/') || e.name.endsWithChar ('\\') ? e.name.dropLastCharacters (1) : e.name;
            if (! security::isSafeEntryName (folderName))
                return fail ("Unsicherer Verzeichnisname: " + quoted (e.name) + ".");
            continue;
        }
        files.push_back ({ e.name, e.size });
    }
    if (files.empty())
        return fail (juce::String::fromUTF8 ("Paket enthält keine Dateien."));
    if (const auto valid = security::validateEntries (files, limits); ! valid.ok)
        return fail ("Import abgelehnt: " + valid.error);

    if (! destination.createDirectory())
        return fail ("Kann Zielverzeichnis nicht anlegen: " + destination.getFullPathName());
    // sanitizeFolderName turns a blank name into "Script", so the blank case is replaced
    // separately below. Taken names get a number: with "Glow" present, the next import of that
    // name becomes "Glow (1)". An existing folder is never unpacked into.
    auto base = ScriptRepository::sanitizeFolderName (archive.getFileNameWithoutExtension());
    if (archive.getFileNameWithoutExtension().trim().isEmpty())
        base = "VfxPackage";
    auto packageFolder = destination.getChildFile (base);
    for (int n = 1; packageFolder.exists(); ++n)
        packageFolder = destination.getChildFile (base + " (" + juce::String (n) + ")");
    if (! packageFolder.createDirectory())
        return fail ("Kann Paketordner nicht anlegen: " + packageFolder.getFullPathName());

    // Every target is checked on the canonical path: inside the package folder and below no
    // linked parent. The unpacker then writes through descriptors that follow no link and
    // counts the real inflated bytes, so a bomb or a lying size stops it.
    const auto canonicalFolder = juce::File (packageFolder.getLinkedTarget().getFullPathName());
    // The package folder exists from here on, so each failure has to go through discard rather
    // than fail.
    for (const auto& e : files)
    {
        if (! security::isSafeEntryName (e.name) || ! security::isAllowedExtension (e.name))
            return discard (packageFolder, "Import abgelehnt (Eintrag): " + quoted (e.name) + ".");
        const auto target = canonicalFolder.getChildFile (e.name.replaceCharacter ('\\', '/'));
        if (! target.isAChildOf (canonicalFolder))
            return discard (packageFolder, juce::String::fromUTF8 ("Eintrag würde das Zielverzeichnis verlassen: ") + quoted (e.name) + ".");
    }
    safeunzip::Limits unpackLimits;
    // Takes the cap used for the listing, not limits.maxEntries, because the archive's folder
    // entries were let through above without counting as files.
    unpackLimits.maxEntries = entryCap;
    unpackLimits.maxTotalBytes = limits.maxTotalBytes;
    const auto unpacked = safeunzip::unpack (archive, canonicalFolder, unpackLimits);
    if (! unpacked.ok())
        return discard (packageFolder, juce::String::fromUTF8 ("Extraktion fehlgeschlagen: ") + unpacked.error);

    if (! holdsOnlyItsOwnFiles (packageFolder))
        return discard (packageFolder, "Extraktion hat Datei ausserhalb des Ziels erzeugt.");
    // Only the top level of the package is searched, so an archive that wraps everything in one
    // more folder is refused.
    const auto source = sourceOf (packageFolder);
    if (source == juce::File())
        return discard (packageFolder, juce::String::fromUTF8 ("Paket enthält weder visual.fs noch visual.frag."));
    if (! packageFolder.getChildFile ("studio.json").existsAsFile())
        return discard (packageFolder, juce::String::fromUTF8 ("Paket enthält keine studio.json."));
    // Exactly maxSourceBytes (1048576) is accepted. loadPackage reads with the same cap, so the
    // two have to change together.
    if (source.getSize() > maxSourceBytes)
        return discard (packageFolder, juce::String::fromUTF8 ("Shaderquelle zu groß (> ") + juce::String (maxSourceBytes) + " Bytes).");
    if (const auto meta = isf::parse (safetext::readFile (source, (std::size_t) maxSourceBytes).value_or (juce::String())); ! meta.ok)
        return discard (packageFolder, juce::String::fromUTF8 ("visual.fs ist kein gültiges ISF/GLSL: ") + meta.error);

    juce::StringArray notes;
    juce::var json;
    // From here on nothing is discarded: a problem becomes a note and the package stays on disk. A
    // studio.json that is not a JSON object is kept too, although loadPackage will not list it.
    if ((json = boundedjson::parseFile (packageFolder.getChildFile ("studio.json"))).isVoid() || ! jsonfields::isObject (json))
    {
        notes.add (juce::String::fromUTF8 ("studio.json ist kein gültiges JSON"));
    }
    else if (const auto id = json["id"].toString().trim(); id.isEmpty())
    {
        notes.add (juce::String::fromUTF8 ("studio.json enthält keine gültige id"));
    }
    else
    {
        // ScriptRepository lists only the first package it meets with a given id, so a second one
        // could stay out of sight; hence the note. Ids are compared trimmed and case-sensitively.
        for (const auto& otherFolder : folderlisting::list (destination, folderlisting::Options { folderlisting::folders }))
        {
            // The new package already lies in the destination and would otherwise match its own
            // id.
            if (otherFolder == packageFolder)
                continue;
            const auto other = boundedjson::parseFile (otherFolder.getChildFile ("studio.json"));
            if (jsonfields::isObject (other) && other["id"].toString().trim() == id)
            {
                notes.add ("id " + quoted (id) + " existiert bereits im Ziel (Duplikat)");
                break;
            }
        }
    }

    // Set only after the last check that can discard, so a folder handed out here does exist.
    outFolder = packageFolder;
    if (notes.isEmpty())
        return juce::Result::ok();
    return fail ("Import erfolgreich, aber mit Hinweisen: " + notes.joinIntoString ("; "));
}

juce::Result exportPackage (const juce::File& folder, const juce::File& target)
{
    if (! folder.isDirectory())
        return fail ("Paketordner existiert nicht: " + folder.getFullPathName());
    const auto source = sourceOf (folder);
    if (source == juce::File())
        return fail (juce::String::fromUTF8 ("Paket enthält weder visual.fs noch visual.frag."));
    if (! folder.getChildFile ("studio.json").existsAsFile())
        return fail (juce::String::fromUTF8 ("Paket enthält keine studio.json."));

    // The two required files come first; thumbnail, presets and assets are optional and may be
    // missing without an error.
    juce::Array<juce::File> files { source, folder.getChildFile ("studio.json") };
    if (const auto thumbnail = folder.getChildFile ("thumbnail.png"); thumbnail.existsAsFile())
        files.add (thumbnail);
    collectFiles (folder.getChildFile ("presets"), files);
    collectFiles (folder.getChildFile ("assets"), files);

    juce::ZipFile::Builder builder;
    for (const auto& file : files)
    {
        // Links are not followed (they could pack private files or loop) and nothing goes in
        // that an import would refuse.
        const auto path = file.getRelativePathFrom (folder).replaceCharacter ('\\', '/');
        // Such a file is left out silently and the export goes on, so one stray file in "assets"
        // does not block the package.
        if (file.isSymbolicLink() || ! security::isSafeEntryName (path) || ! security::isAllowedExtension (path))
            continue;
        builder.addFile (file, 9, path);
    }

    target.getParentDirectory().createDirectory();
    // A sibling of the target, so the final move stays within one folder: "Glow.vfxpack" is first
    // written as "Glow.vfxpack.tmp".
    const auto temporary = target.getSiblingFile (target.getFileNameWithoutExtension() + ".vfxpack.tmp");
    // FileOutputStream appends to a file that already exists, so the remains of an aborted export
    // have to go first.
    temporary.deleteFile();
    {
        // The enclosing block closes the stream before the file is moved; Windows can refuse to
        // move a file that is still open.
        juce::FileOutputStream stream (temporary, 16384);
        if (stream.failedToOpen())
            return fail (juce::String::fromUTF8 ("Kann Ausgabedatei nicht öffnen: ") + temporary.getFullPathName());
        // The stream buffers 16384 bytes, so a full disk may show only when they are flushed. The
        // comma expression flushes before the status is read.
        if (! builder.writeToStream (stream, nullptr) || (stream.flush(), stream.getStatus().failed()))
        {
            stream.flush();
            temporary.deleteFile();
            return fail (juce::String::fromUTF8 ("Schreiben des ZIP-Archivs fehlgeschlagen."));
        }
    }
    target.deleteFile();
    if (! temporary.moveFileTo (target))
    {
        temporary.deleteFile();
        return fail (juce::String::fromUTF8 ("Kann fertiges Paket nicht nach ") + target.getFullPathName() + " verschieben.");
    }
    return juce::Result::ok();
}
} // namespace vfx::scripts::io
