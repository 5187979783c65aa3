/*
 * Replaces a program's files by those of a new version once the running program has ended. run()
 * tests its arguments against the file system and returns through refuse() while the target is
 * still untouched. It then waits for the old process, lets Replacement put the files in place or
 * undo its steps, starts the program in either case and deletes the staging folder. That folder is
 * the source of the copies, so it goes last. File calls report through errno, which withRetries()
 * reads to decide on another try.
 */
#include "updates/Updater.h"
#include "core/FdIo.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kavro::updates
{
namespace
{
    namespace fs = std::filesystem;

    // XDG_CONFIG_HOME counts only as an absolute path; otherwise .config under HOME is used. The
    // install manifest is read from here, so this choice also decides which files run() may
    // replace.
    fs::path configFolder()
    {
        if (const char* xdg = std::getenv ("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/')
            return fs::path (xdg) / "KavroPro";
        const char* home = std::getenv ("HOME");
        return fs::path (home != nullptr ? home : "/") / ".config" / "KavroPro";
    }

    void log (const std::string& line)
    {
        std::cerr << "kavro-updater: " << line << "\n";
        std::error_code ec;
        fs::create_directories (configFolder(), ec);
        std::ofstream out (configFolder() / "updater.log", std::ios::app);
        const auto now = std::time (nullptr);
        char stamp[32] = {};
        std::strftime (stamp, sizeof (stamp), "%Y-%m-%d %H:%M:%S", std::localtime (&now));
        out << stamp << " " << line << "\n";
    }

    // A digit must come before each dot and at the end, which refuses "", "1..2" and "1."; the
    // fourth dot of "1.2.3.4.5" raises parts to 5 and fails too.
    bool isPlainVersion (const std::string& v)
    {
        int parts = 1;
        bool digit = false;
        for (auto c : v)
        {
            if (c == '.')
            {
                if (! digit || ++parts > 4)
                    return false;
                digit = false;
            }
            else if (c >= '0' && c <= '9')
                digit = true;
            else
                return false;
        }
        return digit;
    }

    // lstat() looks at the entry itself, so a link to a private folder fails. The mask 077 covers
    // the rights of group and others: 0700 passes, 0750 does not.
    bool isPrivateFolder (const fs::path& p)
    {
        struct stat st {};
        return ::lstat (p.c_str(), &st) == 0 && S_ISDIR (st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
    }

    bool isRealFolder (const fs::path& p)
    {
        struct stat st {};
        return ::lstat (p.c_str(), &st) == 0 && S_ISDIR (st.st_mode);
    }

    // Compares whole components, so /a/bc is not inside /a/b. A folder counts as inside itself.
    // Links and ".." are not resolved, so callers pass canonical paths or paths built from one.
    bool isInside (const fs::path& child, const fs::path& parent)
    {
        auto c = child.begin();
        for (auto p = parent.begin(); p != parent.end(); ++p, ++c)
            if (c == child.end() || *c != *p)
                return false;
        return true;
    }

    std::set<std::string> manifestPaths()
    {
        std::set<std::string> paths;
        std::ifstream in (configFolder() / "install-manifest.txt");
        for (std::string line; std::getline (in, line);)
        {
            // A line ending in CR LF would otherwise keep its CR and match no path.
            if (! line.empty() && line.back() == '\r')
                line.pop_back();
            if (! line.empty() && line[0] == '/')
                paths.insert (fs::path (line).lexically_normal().string());
        }
        return paths;
    }

    struct Arguments
    {
        long pid = 0;
        fs::path source, target, staging;
        std::string version, program;
    };

    std::optional<Arguments> parse (const std::vector<std::string>& args)
    {
        std::map<std::string, std::string> values;
        for (std::size_t i = 0; i + 1 < args.size(); i += 2)
            values[args[i]] = args[i + 1];
        // A repeated name makes the map smaller and fails here. An unknown name leaves a known one
        // without a value; the empty text then fails below for the pid, or in run() for the
        // others.
        if (args.size() != 12 || values.size() != 6)
            return std::nullopt;
        Arguments a;
        // A number beyond pid_t would wrap round to another process, or to -1: every process.
        const auto& pid = values["--pid"];
        const auto [stop, error] = std::from_chars (pid.data(), pid.data() + pid.size(), a.pid);
        if (error != std::errc() || stop != pid.data() + pid.size() || a.pid <= 1 || a.pid > std::numeric_limits<pid_t>::max())
            return std::nullopt;
        a.source = values["--source"];
        a.target = values["--target"];
        a.staging = values["--staging"];
        a.version = values["--version"];
        a.program = values["--program"];
        return a;
    }

    // Errors a later try may not meet again.
    bool isTransient (int error) { return error == EBUSY || error == ETXTBSY || error == EAGAIN || error == EINTR; }

    // Tries a step up to ten times, a second apart. The step must leave its error in errno; a
    // lasting one such as EACCES ends the tries at once.
    template <typename Step>
    bool withRetries (Step step)
    {
        for (int attempt = 0;; ++attempt)
        {
            if (step())
                return true;
            if (attempt >= 9 || ! isTransient (errno))
                return false;
            std::this_thread::sleep_for (std::chrono::seconds (1));
        }
    }

    // The destination must not exist, as O_EXCL fails on one that does. A failed copy is deleted
    // again, so that the next try can create it.
    bool copyFile (const fs::path& from, const fs::path& to)
    {
        const int in = ::open (from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (in < 0)
            return false;
        struct stat st {};
        ::fstat (in, &st);
        const int out = ::open (to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        bool ok = out >= 0;
        char buffer[1 << 16];
        while (ok)
        {
            const auto n = ::read (in, buffer, sizeof (buffer));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                ok = n == 0;
                break;
            }
            ok = fdio::writeAll (out, buffer, (std::size_t) n);
        }
        // Keeps the error of open, read or write across the close and unlink calls below.
        const int saved = errno;
        // The copy is private while it is written. The mask then drops write permission for group
        // and others, so 0775 becomes 0755 and 0664 becomes 0644. fsync() puts the data on disk
        // before the caller renames the file.
        ok = ok && ::fchmod (out, st.st_mode & 0755) == 0 && ::fsync (out) == 0;
        if (out >= 0 && ::close (out) != 0)
            ok = false;
        ::close (in);
        if (! ok && out >= 0)
            ::unlink (to.c_str());
        errno = saved;
        return ok;
    }

    // Replaces the target's files one by one, remembering how to undo each step.
    class Replacement
    {
    public:
        bool apply (const fs::path& source, const fs::path& target, const std::vector<fs::path>& folders, const std::vector<fs::path>& files)
        {
            // Parents must come before their subfolders, since mkdir() makes one level; run()
            // sorts the list so. A folder that exists already is not recorded, so an undo leaves
            // it alone.
            for (auto& rel : folders)
            {
                const auto dest = target / rel;
                if (isRealFolder (dest))
                    continue;
                if (! withRetries ([&] { return ::mkdir (dest.c_str(), 0755) == 0; }))
                    return failed ("cannot create " + dest.string());
                undo.push_back ({ Kind::folder, dest, {} });
            }
            for (auto& rel : files)
            {
                const auto dest = target / rel;
                // Both names lie beside the file, so each rename stays in one folder and swaps the
                // name in one step. For bin/app they are bin/.app.kavro-new and
                // bin/.app.kavro-old.
                const auto fresh = dest.parent_path() / ("." + dest.filename().string() + ".kavro-new");
                const auto backup = dest.parent_path() / ("." + dest.filename().string() + ".kavro-old");
                ::unlink (fresh.c_str());
                if (! withRetries ([&] { return copyFile (source / rel, fresh); }))
                    return failed ("cannot write " + fresh.string());
                struct stat st {};
                if (::lstat (dest.c_str(), &st) == 0)
                {
                    ::unlink (backup.c_str());
                    if (! withRetries ([&] { return ::rename (dest.c_str(), backup.c_str()) == 0; }))
                    {
                        ::unlink (fresh.c_str());
                        return failed ("cannot move " + dest.string() + " aside");
                    }
                    // Recorded before the new file arrives: if the next rename fails, the undo
                    // brings the old file back.
                    undo.push_back ({ Kind::replaced, dest, backup });
                }
                else
                {
                    // Nothing stood here, so an undo only deletes. If the rename below fails,
                    // there is no file yet and that unlink() does no harm.
                    undo.push_back ({ Kind::added, dest, {} });
                }
                if (! withRetries ([&] { return ::rename (fresh.c_str(), dest.c_str()) == 0; }))
                {
                    ::unlink (fresh.c_str());
                    return failed ("cannot put " + dest.string() + " in place");
                }
            }
            for (auto& step : undo)
                if (step.kind == Kind::replaced)
                    ::unlink (step.backup.c_str());
            return true;
        }

    private:
        enum class Kind { folder, added, replaced };
        struct Step
        {
            Kind kind;
            fs::path path, backup;
        };

        // Walks the steps backwards, so the files in a new folder are gone before rmdir(), which
        // removes only empty folders. Renaming a backup also replaces a new file standing in its
        // place.
        bool failed (const std::string& what)
        {
            log (what + " (" + std::strerror (errno) + "), undoing the update");
            for (auto step = undo.rbegin(); step != undo.rend(); ++step)
            {
                if (step->kind == Kind::replaced)
                    ::rename (step->backup.c_str(), step->path.c_str());
                else if (step->kind == Kind::added)
                    ::unlink (step->path.c_str());
                else
                    ::rmdir (step->path.c_str());
            }
            return false;
        }

        std::vector<Step> undo;
    };

    // Waits without a time limit. The process need not be a child of this one, so waitpid() would
    // not do.
    void waitForExit (long pid)
    {
        const int fd = (int) ::syscall (SYS_pidfd_open, (pid_t) pid, 0);
        if (fd >= 0)
        {
            // The descriptor becomes readable when the process ends, and stays tied to it even if
            // its number is used again.
            pollfd p { fd, POLLIN, 0 };
            while (::poll (&p, 1, -1) < 0 && errno == EINTR) {}
            ::close (fd);
            return;
        }
        if (errno == ESRCH)
            return;
        // The fallback when pidfd_open fails, as on a kernel without it. Signal 0 only tests for
        // the process; EPERM means it exists but belongs to another user.
        while (::kill ((pid_t) pid, 0) == 0 || errno == EPERM)
            std::this_thread::sleep_for (std::chrono::seconds (1));
    }

    void startProgram (const fs::path& program)
    {
        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID);
        std::string path = program.string();
        char* argv[] = { path.data(), nullptr };
        pid_t child = 0;
        if (const int error = ::posix_spawn (&child, path.c_str(), nullptr, &attributes, argv, environ); error != 0)
            log ("cannot start " + path + " (" + std::strerror (error) + ")");
        posix_spawnattr_destroy (&attributes);
    }

    int refuse (const std::string& why)
    {
        log ("refused: " + why);
        return Updater::refused;
    }
} // namespace

int Updater::run (const std::vector<std::string>& arguments)
{
    const auto args = parse (arguments);
    if (! args)
        return refuse ("usage: --pid PID --source DIR --target DIR --staging DIR --version V --program NAME");
    if (! isPlainVersion (args->version))
        return refuse ("version " + args->version);

    std::error_code ec;
    const char* tmp = std::getenv ("TMPDIR");
    // Resolved first, because the comparison below follows no links: where /tmp is a link, the
    // staging argument must name the folder it leads to.
    const auto temp = fs::canonical (tmp != nullptr && *tmp != 0 ? tmp : "/tmp", ec);
    const auto prefix = "KavroPro-update-" + args->version + "-";
    if (ec || ! args->staging.is_absolute() || ! isPrivateFolder (args->staging) || args->staging.parent_path() != temp
        || args->staging.filename().string().rfind (prefix, 0) != 0 || args->staging.filename().string().size() <= prefix.size())
        return refuse ("staging folder " + args->staging.string());
    const auto staging = fs::canonical (args->staging, ec);
    // Resolved before the test, so that ".." or a link in the path cannot make an outside folder
    // count as inside. The source may be the staging folder itself.
    const auto source = fs::canonical (args->source, ec);
    if (ec || ! isRealFolder (args->source) || ! isInside (source, staging))
        return refuse ("source " + args->source.string());
    if (! args->target.is_absolute() || ! isRealFolder (args->target))
        return refuse ("target " + args->target.string());
    const auto target = fs::canonical (args->target, ec);
    // The staging folder is deleted at the end, so the target may not lie in it. The program must
    // be a bare name: "bin/app" is refused.
    if (ec || isInside (target, staging) || args->program.empty() || args->program.find ('/') != std::string::npos || args->program == "." || args->program == "..")
        return refuse ("target " + args->target.string() + " or program " + args->program);

    // What the new version brings: real folders and files only, less this updater, whose
    // copy may lie in the staging folder that is the source.
    struct stat self {};
    ::stat ("/proc/self/exe", &self);
    std::vector<fs::path> folders, files;
    // Links are not followed, so a link, a pipe or a device ends in the refusal below. A read
    // error stops the walk through ec.
    for (auto it = fs::recursive_directory_iterator (source, ec); ! ec && it != fs::recursive_directory_iterator(); it.increment (ec))
    {
        const auto status = it->symlink_status();
        const auto rel = it->path().lexically_relative (source);
        if (fs::is_directory (status))
            folders.push_back (rel);
        else if (fs::is_regular_file (status))
        {
            struct stat st {};
            if (::lstat (it->path().c_str(), &st) != 0 || st.st_ino != self.st_ino || st.st_dev != self.st_dev)
                files.push_back (rel);
        }
        else
            return refuse ("not a plain file: " + it->path().string());
    }
    if (ec)
        return refuse ("cannot read " + source.string());
    // Puts a folder before those inside it, "lib" before "lib/x", which is the order apply()
    // needs.
    std::sort (folders.begin(), folders.end());
    std::sort (files.begin(), files.end());

    // Only the program's own files are replaced.
    const bool releaseFolder = fs::is_regular_file (fs::symlink_status (target / releaseMarker)) && fs::is_regular_file (fs::symlink_status (source / releaseMarker));
    const auto listed = releaseFolder ? std::set<std::string>() : manifestPaths();
    if (! releaseFolder && listed.empty())
        return refuse ("neither a release folder nor an installed program: " + target.string());
    // An installed program is no release folder: the release's marker stays out of it.
    if (! releaseFolder)
        files.erase (std::remove (files.begin(), files.end(), fs::path (releaseMarker)), files.end());
    // The whole list is checked before the first file is touched, so one bad path refuses the
    // update. In an installed program even a file that is new in this version must be in the
    // manifest.
    for (auto& rel : files)
    {
        const auto dest = target / rel;
        if (! releaseFolder && listed.count (dest.lexically_normal().string()) == 0)
            return refuse ("not a file of the program: " + dest.string());
        // Walks up from the file's folder to the target. A folder that does not exist yet is fine,
        // as apply() creates it; a link in its place would lead the new file elsewhere.
        for (auto p = dest.parent_path(); p != target && isInside (p, target); p = p.parent_path())
            if (fs::exists (fs::symlink_status (p)) && ! isRealFolder (p))
                return refuse ("not a folder: " + p.string());
        // apply() would move such a folder aside like an old file, and unlink() could not delete
        // it afterwards.
        if (fs::is_directory (fs::symlink_status (dest)))
            return refuse ("a folder stands where a file goes: " + dest.string());
    }
    if (! releaseFolder && listed.count ((target / args->program).string()) == 0)
        return refuse ("not a file of the program: " + (target / args->program).string());

    ::setsid();
    // Closing the terminal may send SIGHUP, which would otherwise end the updater in the middle of
    // the replacement.
    std::signal (SIGHUP, SIG_IGN);
    log ("waiting for process " + std::to_string (args->pid) + " to end");
    waitForExit (args->pid);

    Replacement replacement;
    const bool applied = replacement.apply (source, target, folders, files);
    log (applied ? "installed version " + args->version + " into " + target.string() : "kept the installed version");
    startProgram (target / args->program);
    // The folder may hold the running updater itself; Linux keeps a deleted executable's data
    // until its process ends. An error here does not change the exit code.
    fs::remove_all (staging, ec);
    return applied ? Updater::applied : Updater::rolledBack;
}
} // namespace kavro::updates
