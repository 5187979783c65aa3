/*
 * Hands a staged update over to a separate updater process. running() describes the current
 * process and its folder, and launch() copies the updater into the staging folder and starts that
 * copy with the paths and the process id. A true result means only that the copy was started; it
 * waits for the given process to end.
 */
#include "updates/UpdateLauncher.h"
#include "core/DesktopOpener.h"
#include "core/FdIo.h"

#include <fcntl.h>
#include <unistd.h>

namespace kavro::updates
{
UpdateLauncher::Program UpdateLauncher::Program::running()
{
    const auto exe = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    return { exe.getSiblingFile ("kavro-updater"), exe.getParentDirectory(), exe.getFileName(), (int) ::getpid() };
}

bool UpdateLauncher::launch (const Program& program, const juce::File& installedDir, const juce::File& stagingDir, const juce::String& version)
{
    juce::MemoryBlock updater;
    if (! program.updater.existsAsFile() || ! program.updater.loadFileAsData (updater) || updater.isEmpty())
        return false;

    // The copy runs from the staging folder, which the updater removes at its end, itself with it.
    const auto copy = stagingDir.getChildFile ("kavro-updater");
    const int fd = ::open (copy.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0)
        return false;
    const bool written = fdio::writeAll (fd, updater.getData(), updater.getSize());
    // close() runs even after a failed write. It must also precede the start, because Linux
    // refuses to execute a file still open for writing.
    if (::close (fd) != 0 || ! written)
    {
        copy.deleteFile();
        return false;
    }

    const juce::StringArray arguments { "--pid", juce::String (program.processId), "--source", installedDir.getFullPathName(),
                                        "--target", program.folder.getFullPathName(), "--staging", stagingDir.getFullPathName(),
                                        "--version", version, "--program", program.executable };
    if (desktopopen::start (copy.getFullPathName(), arguments))
        return true;
    // Removed so that a later attempt can create the name again despite O_EXCL.
    copy.deleteFile();
    return false;
}
} // namespace kavro::updates
