// Folder listing: a folder holds a file, a folder and a link named by the fuzzer's bytes (the
// link pointing at the same bytes), and the one listing every part of the program uses reads
// it. A name that is not UTF-8 never becomes framework text; every name that does is valid.

#include "fuzz/FuzzFiles.h"

#include "core/FolderListing.h"
#include "core/EscapedText.h"
#include "core/SafeText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace
{
const std::string& root()
{
    static const std::string path = [] {
        const auto folder = fuzzfiles::writeInput (nullptr, 0, "none").getParentDirectory().getChildFile ("listing");
        folder.createDirectory();
        return folder.getFullPathName().toStdString();
    }();
    return path;
}

void check (const juce::String& text)
{
    if (! safetext::isWellFormed (text))
        __builtin_trap();
    juce::ignoreUnused (text.toUpperCase().length(), text.substring (text.length() / 2));
}

// The log lines that name skipped names are text too.
struct CheckingLogger final : juce::Logger
{
    void logMessage (const juce::String& message) override { check (message); }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // A file name is any bytes but "/" and NUL, at most 255 of them.
    std::string name;
    for (std::size_t i = 0; i < size && name.size() < 200; ++i)
        name += (data[i] == '/' || data[i] == 0) ? '\x80' : (char) data[i];
    if (name.empty() || name == "." || name == "..")
        name = "x" + name;

    static CheckingLogger logger;
    juce::Logger::setCurrentLogger (&logger);
    const auto base = root();
    const auto file = base + "/" + name, folder = base + "/d" + name, link = base + "/l" + name;
    if (const int fd = ::open (file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644); fd >= 0)
        ::close (fd);
    ::mkdir (folder.c_str(), 0755);
    if (const int fd = ::open ((folder + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644); fd >= 0)
        ::close (fd);
    ::symlink (name.c_str(), link.c_str());

    const bool valid = safetext::isValidUtf8 (name.data(), name.size());
    folderlisting::Options options;
    options.recursive = true;
    int listed = 0;
    folderlisting::forEach (juce::File (juce::String::fromUTF8 (base.data(), (int) base.size())), options, [&] (const folderlisting::Entry& e) {
        check (e.file.getFullPathName());
        check (e.file.getFileName());
        if (e.isLink)
            check (folderlisting::linkTarget (e.file));
        ++listed;
        return true;
    });
    // The file, the folder, the link and the file in the folder, when the name is one.
    if (listed != (valid ? 4 : 0))
        __builtin_trap();

    ::unlink (link.c_str());
    ::unlink ((folder + "/" + name).c_str());
    ::rmdir (folder.c_str());
    ::unlink (file.c_str());
    return 0;
}
