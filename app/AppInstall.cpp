/*
 * Installs the program for the current user by copying files into one folder and writing a menu
 * entry, and removes them again. installFrom gathers the files that exist beside the given
 * executable, copies each through writeReplacing and records each path in the manifest straight
 * after it is written. That manifest is the state shared by both directions: mayReplace reads it
 * to decide whether a target may be overwritten, and uninstall reads it to decide what to delete.
 * File checks here look at a link itself and not at what it points to.
 */
#include "app/AppInstall.h"

#include "app/AppInfo.h"
#include "core/DesktopOpener.h"
#include "core/SafeText.h"

#include <cerrno>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace appinstall
{
namespace
{
// What the install copies besides the executable: the icon, when the program folder has one,
// the licence texts the About page opens and the updater that "Aktualisieren & neu starten"
// starts. The release marker stays behind: the updater replaces only the files of an
// installed program that its manifest lists.
constexpr const char* iconName = "kavro-pro.png";
// The mode is set on the installed copy whatever the source file had; the updater needs 0755 to be
// startable. uninstall names both entries by index, so a further entry has to be added there as
// well.
constexpr std::pair<const char*, mode_t> companions[] = {{"THIRD_PARTY_LICENSES.txt", 0644}, {"kavro-updater", 0755}};

juce::File home () { return juce::File::getSpecialLocation (juce::File::userHomeDirectory); }

juce::File menuFolder () { return home ().getChildFile (".local/share/applications"); }

bool existsNoFollow (const juce::File& f, struct stat& info)
{
    // lstat does not follow links, so a dangling link still counts as something that stands at the
    // path and mayReplace will not overlook it.
    return ::lstat (f.getFullPathName ().toRawUTF8 (), &info) == 0;
}

bool existsNoFollow (const juce::File& f)
{
    struct stat info{};
    return existsNoFollow (f, info);
}

bool isPlainFile (const juce::File& f)
{
    struct stat info{};
    return existsNoFollow (f, info) && S_ISREG (info.st_mode);
}

// Writes the manifest whole, through a temporary sibling.
bool writeManifest (const juce::StringArray& entries)
{
    const auto target = manifestFile ();
    // An empty list leaves no manifest behind instead of an empty file; a manifest that is already
    // gone counts as success.
    if (entries.isEmpty ())
        return ! target.exists () || target.deleteFile ();
    if (! target.getParentDirectory ().createDirectory ())
        return false;
    juce::TemporaryFile temp (target);
    juce::String text;
    for (const auto& e : entries)
        text << e << "\n";
    // The two flags turn off UTF-16 and the byte order mark, so the file is plain UTF-8. The old
    // manifest stays whole until the finished temporary file takes its place.
    return temp.getFile ().replaceWithText (text, false, false, "\n") && temp.overwriteTargetFileWithTemporary ();
}

bool record (const juce::File& created)
{
    auto entries = readManifest ();
    // Installing again over an older install finds the path already listed, so the manifest does
    // not grow with each run.
    entries.addIfNotAlreadyThere (created.getFullPathName ());
    return writeManifest (entries);
}

// Creates the target from bytes read by `fill` without ever writing through what stands at
// the target: a new temporary sibling (never a link), renamed over the target.
template <typename Fill>
bool writeReplacing (const juce::File& target, mode_t mode, Fill&& fill)
{
    // The sibling lies in the target's own folder, because rename works only within one file
    // system. The random part keeps two runs from meeting on the same name.
    const auto temp = target.getSiblingFile ("." + target.getFileName () + ".part-"
                                             + juce::String::toHexString (juce::Random::getSystemRandom ().nextInt64 ()));
    const auto tempPath = temp.getFullPathName ().toStdString ();
    // O_EXCL makes the open fail if anything has that name already. On that failure the function
    // returns before the unlink below, so a file it did not create is not removed.
    const int fd = ::open (tempPath.c_str (), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return false;

    // open's mode is cut by the umask (0755 under umask 077 gives 0700), so fchmod sets it again
    // in full. fsync comes before the rename, so that the new name does not appear ahead of its
    // data on disk.
    bool ok = fill (fd) && ::fchmod (fd, mode) == 0 && ::fsync (fd) == 0;
    // close stands first in the expression so that the descriptor is closed even when an earlier
    // step failed; its own error counts too, since a late write error can show up there.
    ok = (::close (fd) == 0) && ok;
    // rename swaps the directory entry in one step: a link at the target is itself replaced, not
    // the file it points to, and a running copy of the old program keeps its old file.
    ok = ok && ::rename (tempPath.c_str (), target.getFullPathName ().toRawUTF8 ()) == 0;
    if (! ok)
        ::unlink (tempPath.c_str ());
    return ok;
}

bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        // write may take fewer bytes than asked: of 65536 bytes it may take 4096, and the loop
        // goes on with the remaining 61440. A result of 0 ends the loop as a failure, as it would
        // otherwise spin for ever.
        const auto n = ::write (fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= (size_t) n;
    }
    return true;
}

bool copyInto (const juce::File& source, const juce::File& target, mode_t mode)
{
    // O_NOFOLLOW refuses a source whose last path part is a link, which matches the isPlainFile
    // test that the icon and companions pass first.
    const int in = ::open (source.getFullPathName ().toRawUTF8 (), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return false;
    // The callback runs before writeReplacing returns, so capturing the descriptor by value and
    // closing it afterwards is enough. A read of 0 bytes is the end of the file and the only way
    // to success.
    const bool ok = writeReplacing (target, mode, [in] (int out) {
        char buffer[1 << 16];
        for (;;)
        {
            const auto n = ::read (in, buffer, sizeof (buffer));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            if (n == 0)
                return true;
            if (! writeAll (out, buffer, (size_t) n))
                return false;
        }
    });
    ::close (in);
    return ok;
}

// A target may be replaced only when nothing stands there or the install created it.
bool mayReplace (const juce::File& target, const juce::StringArray& manifest, juce::String& error)
{
    if (! existsNoFollow (target) || manifest.contains (target.getFullPathName ()))
        return true;
    error = "Vorhandene Datei stammt nicht von dieser Installation: " + target.getFullPathName ();
    return false;
}

// Desktop-entry string escapes (backslash and control characters).
juce::String escapeString (const juce::String& s)
{
    juce::String out;
    for (auto c : s)
    {
        switch (c)
        {
            case '\\': out << "\\\\"; break;
            case '\n': out << "\\n"; break;
            case '\t': out << "\\t"; break;
            case '\r': out << "\\r"; break;
            default: out << juce::String::charToString (c);
        }
    }
    return out;
}

// One quoted argument of an Exec line: quote-escapes first, then the string escapes on top,
// and "%" doubled so that no field code is read into the path.
juce::String execArgument (const juce::String& path)
{
    juce::String quoted;
    for (auto c : path)
    {
        // The backslash added here is doubled by escapeString afterwards, so the order matters:
        // a$b becomes a\$b and then a\\$b, while a single backslash in the path ends up as four. A
        // folder named 50% is written as 50%%.
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted << "\\";
        quoted << juce::String::charToString (c);
    }
    return "\"" + escapeString (quoted).replace ("%", "%%") + "\"";
}
} // namespace

juce::File currentAppLocation ()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory ();
}

juce::File installDir () { return home ().getChildFile (".local/bin"); }

juce::File installedExecutable ()
{
    return installDir ().getChildFile (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileName ());
}

juce::File desktopEntryFile () { return menuFolder ().getChildFile ("kavro-pro.desktop"); }

juce::File manifestFile ()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("KavroPro")
        .getChildFile ("install-manifest.txt");
}

juce::StringArray readManifest ()
{
    // A missing or unreadable manifest gives an empty list. For installFrom this means that no
    // existing target counts as its own, and for uninstall that there is nothing to remove.
    juce::StringArray entries;
    const auto file = manifestFile ();
    if (! file.existsAsFile ())
        return entries;
    entries.addLines (safetext::readFile (file).value_or (juce::String ()));
    entries.removeEmptyStrings ();
    return entries;
}

bool isInstalled () { return installedExecutable ().existsAsFile (); }

bool isRunningInstalled () { return currentAppLocation ().getFullPathName () == installDir ().getFullPathName (); }

bool install (const Options& options, juce::String& error)
{
    return installFrom (juce::File::getSpecialLocation (juce::File::currentExecutableFile), options, error);
}

bool installFrom (const juce::File& executable, const Options&, juce::String& error)
{
    error.clear ();
    const auto dir = installDir ();
    if (! dir.createDirectory ())
    {
        error = "Zielordner konnte nicht erstellt werden: " + dir.getFullPathName ();
        return false;
    }

    // Read once before the first copy, so ownership is judged by what earlier installs recorded
    // and not by what this run adds.
    const auto manifest = readManifest ();
    const auto icon = executable.getSiblingFile (iconName);
    struct Item
    {
        juce::File source;
        mode_t mode;
    };
    // The executable goes in without a check, so a missing one fails the copy with an error; the
    // icon and the companions are optional and are left out when absent.
    std::vector<Item> payload{{executable, 0755}};
    if (isPlainFile (icon))
        payload.push_back ({icon, 0644});
    for (const auto& [name, mode] : companions)
        if (const auto file = executable.getSiblingFile (name); isPlainFile (file))
            payload.push_back ({file, mode});

    // Each file is recorded as soon as it is in place. If a later one fails, those already copied
    // are listed, so uninstall can remove them and another install may replace them.
    for (const auto& item : payload)
    {
        const auto target = dir.getChildFile (item.source.getFileName ());
        // Comes before mayReplace, which would refuse the program's own files when the manifest
        // does not list them. Recording them lets uninstall find them.
        if (target == item.source) // started from the installed copy: nothing to copy
        {
            record (target);
            continue;
        }
        if (! mayReplace (target, manifest, error))
            return false;
        if (! copyInto (item.source, target, item.mode) || ! record (target))
        {
            error = "Datei konnte nicht kopiert werden: " + item.source.getFileName ();
            return false;
        }
    }

    const auto installedExe = dir.getChildFile (executable.getFileName ());
    // Checked again on disk before the menu entry is written, so the entry does not point at a
    // missing program or at a link.
    if (! isPlainFile (installedExe))
    {
        error = "Programmdatei wurde nicht kopiert.";
        return false;
    }

    const auto entry = desktopEntryFile ();
    const auto installedIcon = dir.getChildFile (iconName);
    // The icon is looked up in the install folder, not in the source folder, so one copied by an
    // earlier install is still used when this source has none.
    const auto text = desktopEntry (installedExe, isPlainFile (installedIcon) ? installedIcon : juce::File ()).toStdString ();
    if (! mayReplace (entry, manifest, error))
        return false;
    if (! menuFolder ().createDirectory ()
        || ! writeReplacing (entry, 0644, [&text] (int fd) { return writeAll (fd, text.data (), text.size ()); })
        || ! record (entry))
    {
        error = juce::String::fromUTF8 ("Menüeintrag konnte nicht geschrieben werden: ") + entry.getFullPathName ();
        return false;
    }
    return true;
}

bool uninstall (juce::String& error)
{
    error.clear ();
    // The manifest is a file in the user's folders that anything may have changed: only the
    // paths the install itself writes are ever removed, whatever else it lists.
    juce::StringArray ours {installedExecutable ().getFullPathName (), desktopEntryFile ().getFullPathName ()};
    // The built name is listed besides installedExecutable, which follows the file name of the
    // running program; the two differ when the uninstall runs from a renamed binary.
    for (const auto* name : {appinfo::executableName, iconName, companions[0].first, companions[1].first})
        ours.add (installDir ().getChildFile (name).getFullPathName ());

    // Becomes the new manifest. Only paths that could not be removed go in, so a second uninstall
    // tries just those; foreign, missing and directory entries drop out.
    juce::StringArray kept;
    for (const auto& path : readManifest ())
    {
        if (! ours.contains (path))
        {
            juce::Logger::writeToLog (juce::String::fromUTF8 ("AppInstall: Eintrag der Installationsliste gehört nicht zur Installation, bleibt: ")
                                      + path);
            continue;
        }
        const juce::File f (path);
        struct stat info{};
        if (! existsNoFollow (f, info) || S_ISDIR (info.st_mode))
            continue;
        // unlink removes a link itself and leaves the file it points to. A failure does not stop
        // the loop, and the error text names the last path that failed.
        if (::unlink (path.toRawUTF8 ()) != 0)
        {
            kept.add (path);
            error = "Datei konnte nicht entfernt werden: " + path;
        }
    }
    // The manifest is written first, also when something was kept; the result is true only when
    // nothing remained.
    return writeManifest (kept) && kept.isEmpty ();
}

bool launchInstalled ()
{
    const auto exe = installedExecutable ();
    return exe.existsAsFile () && desktopopen::start (exe.getFullPathName (), {});
}

juce::String desktopEntry (const juce::File& executable, const juce::File& icon)
{
    juce::String text;
    text << "[Desktop Entry]\n"
         << "Type=Application\n"
         << "Name=" << appinfo::name << "\n"
         << "Comment=DJ-Software zum Auflegen und Aufnehmen\n"
         << "Exec=" << execArgument (executable.getFullPathName ()) << "\n";
    // A default File means no icon, and the key is then left out. The icon path takes only the
    // string escapes, as it is not part of a command line.
    if (icon != juce::File ())
        text << "Icon=" << escapeString (icon.getFullPathName ()) << "\n";
    text << "Terminal=false\n"
         << "Categories=AudioVideo;Audio;\n"
         << "StartupWMClass=" << appinfo::name << "\n";
    return text;
}
} // namespace appinstall
