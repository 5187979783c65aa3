/*
 * Takes one update from its manifest entry to an unpacked program folder. start() hands copies of
 * the inputs to a worker thread, where run() checks the entry and the folder, downloads the
 * archive, compares its digest and unpacks it. Progress, status and result reach the task through
 * Shared, which both sides hold, so the thread can still write them after the task is gone. Each
 * way out of run() sets the status first and posts the completion last.
 */
#include "updates/UpdateDownloadTask.h"
#include "core/FdIo.h"
#include "core/SafeUnzip.h"
#include "updates/UpdateService.h"

#include <juce_events/juce_events.h>
#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kavro::updates
{
// Lives until both the task and the worker's closure let go of it. onFinished is written before
// the thread starts and only read afterwards, so it needs no lock.
struct UpdateDownloadTask::Shared
{
    std::atomic<double> progress { -1.0 };
    mutable std::mutex statusLock, installedLock;
    juce::String status;
    juce::File installed;
    std::function<void (bool)> onFinished;

    void setStatus (const juce::String& text)
    {
        std::lock_guard<std::mutex> guard (statusLock);
        status = text;
    }

    // The status is set before the completion is posted, so the handler reads the final text.
    void finish (bool ok)
    {
        // The posted message carries its own copy of the callback and needs neither Shared nor the
        // task when it runs. Without a handler the outcome shows only in the polled values.
        if (onFinished)
            juce::MessageManager::callAsync ([callback = onFinished, ok] { callback (ok); });
    }
};

namespace
{
    // Status texts pass the framework's translation, which the program gives no mappings.
    juce::String tr (const char* utf8) { return juce::translate (juce::String::fromUTF8 (utf8)); }

    // Capitals are refused. readManifest() lower-cases the digest and sha256Hex() writes lower
    // case, so run() can compare the two texts exactly.
    bool isHexDigest (const juce::String& s) { return s.length() == 64 && s.containsOnly ("0123456789abcdef"); }

    // A folder of this user that nobody else may enter, not a link, and empty.
    bool isPrivateEmptyFolder (const juce::File& folder)
    {
        struct stat st {};
        if (folder.getFullPathName().isEmpty() || ::lstat (folder.getFullPathName().toRawUTF8(), &st) != 0)
            return false;
        // lstat() describes a link itself, so a link to a folder fails S_ISDIR. The mask 077 picks
        // the group and other bits: mode 0700 leaves 0 and passes, 0755 leaves 055 and is refused.
        if (! S_ISDIR (st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
            return false;
        auto* dir = ::opendir (folder.getFullPathName().toRawUTF8());
        if (dir == nullptr)
            return false;
        bool empty = true;
        while (auto* entry = ::readdir (dir))
            empty = empty && (std::strcmp (entry->d_name, ".") == 0 || std::strcmp (entry->d_name, "..") == 0);
        ::closedir (dir);
        return empty;
    }

    bool signatureHolds (const UpdateInfo& info, const juce::String& hexKey)
    {
        if (sodium_init() < 0)
            return false;
        unsigned char key[crypto_sign_PUBLICKEYBYTES], signature[crypto_sign_BYTES];
        size_t keyLength = 0, signatureLength = 0;
        const auto keyText = hexKey.toStdString(), signatureText = info.signature.toStdString();
        // Shorter text decodes without error too, hence the length tests: 64 hex digits give the
        // 32 bytes of a key, 88 padded base64 characters the 64 bytes of a signature.
        if (sodium_hex2bin (key, sizeof (key), keyText.data(), keyText.size(), nullptr, &keyLength, nullptr) != 0 || keyLength != sizeof (key))
            return false;
        if (sodium_base642bin (signature, sizeof (signature), signatureText.data(), signatureText.size(), nullptr, &signatureLength, nullptr,
                               sodium_base64_VARIANT_ORIGINAL)
                != 0
            || signatureLength != sizeof (signature))
            return false;
        const auto message = UpdateDownloadTask::signedMessage (info);
        return crypto_sign_verify_detached (signature, (const unsigned char*) message.toRawUTF8(), message.getNumBytesAsUTF8(), key) == 0;
    }

    // The archive file, written through one buffer.
    class ArchiveWriter
    {
    public:
        explicit ArchiveWriter (const juce::File& file)
            : fd (::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600))
        {
            buffer.reserve (bufferSize);
        }

        ~ArchiveWriter() { close(); }

        bool isOpen() const { return fd >= 0; }

        bool write (const void* data, std::size_t size)
        {
            // Waiting bytes go out first, which keeps the order when a large block bypasses the
            // buffer below. With 200000 bytes waiting, a block of 100000 would pass 262144, so the
            // 200000 are written and the 100000 wait.
            if (buffer.size() + size > bufferSize && ! flush())
                return false;
            if (size >= bufferSize)
                return fdio::writeAll (fd, data, size);
            buffer.insert (buffer.end(), (const char*) data, (const char*) data + size);
            return true;
        }

        // Reports a failure of the last write, which the destructor would drop. A repeated call
        // finds fd at -1 and returns true; so does a file that never opened, which is why run()
        // asks isOpen() separately.
        bool close()
        {
            if (fd < 0)
                return true;
            const bool ok = flush() && ::close (fd) == 0;
            fd = -1;
            return ok;
        }

    private:
        static constexpr std::size_t bufferSize = 262144;

        bool flush()
        {
            const bool ok = fdio::writeAll (fd, buffer.data(), buffer.size());
            buffer.clear();
            return ok;
        }

        int fd = -1;
        std::vector<char> buffer;
    };
} // namespace

UpdateDownloadTask::UpdateDownloadTask (UpdateInfo i, juce::File target)
    : shared (std::make_shared<Shared>()), info (std::move (i)), targetDir (std::move (target)), publicKey (KAVRO_UPDATE_PUBLIC_KEY)
{
}

UpdateDownloadTask::~UpdateDownloadTask() = default;

void UpdateDownloadTask::setPublicKey (const juce::String& hexKey) { publicKey = hexKey; }

void UpdateDownloadTask::start()
{
    if (worker != nullptr)
        return;
    shared->onFinished = onFinished;
    // Captured by value, and run() is static: the thread does not touch the task, and a key or
    // handler set after this point has no effect.
    worker = std::make_unique<Worker> ("KavroUpdateDownload", [s = shared, i = info, t = targetDir, k = publicKey] (https::CancelToken& token) {
        run (*s, i, t, k, token);
    });
    worker->start();
}

void UpdateDownloadTask::cancel()
{
    if (worker != nullptr)
        worker->stop();
}

double UpdateDownloadTask::progress() const { return shared->progress.load(); }

juce::String UpdateDownloadTask::statusMessage() const
{
    std::lock_guard<std::mutex> guard (shared->statusLock);
    return shared->status;
}

juce::File UpdateDownloadTask::installedDir() const
{
    std::lock_guard<std::mutex> guard (shared->installedLock);
    return shared->installed;
}

juce::String UpdateDownloadTask::signedMessage (const UpdateInfo& info)
{
    // run() has already limited the version to digits and dots and the checksum to hex digits, so
    // neither can carry a line feed and shift the fields. The archive is bound through its digest,
    // not its address.
    return info.version + "\n" + UpdateService::platformKey() + "\n" + info.sha256 + "\n";
}

juce::File UpdateDownloadTask::createStagingFolder (const juce::String& version)
{
    if (! UpdateService::isPlainVersion (version))
        return {};
    // mkdtemp() replaces the six X in place, hence the writable string, and creates the folder
    // with mode 0700, as isPrivateEmptyFolder() later demands.
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("KavroPro-update-" + version + "-XXXXXX").getFullPathName().toStdString();
    if (::mkdtemp (pattern.data()) == nullptr)
        return {};
    return juce::File (pattern);
}

void UpdateDownloadTask::run (Shared& s, const UpdateInfo& info, const juce::File& staging, const juce::String& publicKey, https::CancelToken& token)
{
    // For failures before the folder has passed its check: whatever lies there is left alone.
    const auto refuse = [&s] (const char* text) {
        s.setStatus (tr (text));
        s.finish (false);
    };
    // From here on the staging folder is known to be ours, and every failure removes it.
    const auto fail = [&s, &staging] (const juce::String& text) {
        staging.deleteRecursively (false);
        s.setStatus (text);
        s.finish (false);
    };

    if (! UpdateService::isPlainVersion (info.version))
        return refuse ("Ungültige Versionsangabe — Download abgelehnt.");
    if (! isHexDigest (info.sha256))
        return refuse ("Prüfsumme fehlt — Download abgelehnt.");
    if (publicKey.isNotEmpty() && ! signatureHolds (info, publicKey))
        return refuse ("Signatur ungültig — Download abgelehnt.");
    if (! isPrivateEmptyFolder (staging))
        return refuse ("Update-Ordner nicht nutzbar.");

    s.setStatus (tr ("Lade Update herunter..."));
    const auto archive = staging.getChildFile ("KavroPro-update-" + info.version + ".zip");
    std::unique_ptr<ArchiveWriter> writer;
    bool writeFailed = false;
    std::int64_t total = -1, received = 0;

    https::Options options;
    options.connectTimeoutMs = 20000;
    options.maxBodyBytes = maxArchiveBytes;
    const auto result = https::get (
        info.url, options, &token,
        [&] (int, std::int64_t length) {
            // The file is created only when a response begins, so a writer that is still null
            // after the transfer means nothing arrived.
            total = length;
            writer = std::make_unique<ArchiveWriter> (archive);
            writeFailed = ! writer->isOpen();
            return ! writeFailed;
        },
        [&] (const void* data, std::size_t size) {
            if (! writer->write (data, size))
            {
                writeFailed = true;
                return false;
            }
            received += (std::int64_t) size;
            // Without a known length progress stays at -1. 5000000 of 20000000 bytes give 0.25,
            // and bytes beyond the announced length are held at 1.
            if (total > 0)
                s.progress = juce::jlimit (0.0, 1.0, (double) received / (double) total);
            return true;
        });
    // The last buffered bytes must be in the file before sha256Hex() reads it by name.
    if (writer != nullptr && ! writer->close())
        writeFailed = true;

    if (writeFailed)
        return fail (tr ("Kann Download nicht speichern."));
    if (result.outcome == https::Outcome::cancelled)
        return fail (tr ("Abgebrochen."));
    if (result.outcome == https::Outcome::tooLarge)
        return fail (tr ("Download zu groß — verworfen."));
    if (writer == nullptr)
        return fail (tr ("Download fehlgeschlagen (keine Verbindung)."));
    // A transfer cut short is checked like a whole one; its checksum cannot match.

    s.setStatus (tr ("Prüfe Integrität..."));
    // An unreadable file gives an empty digest, which cannot equal the 64 digits required above.
    if (UpdateService::sha256Hex (archive) != info.sha256)
        return fail (tr ("Prüfsumme stimmt nicht — Download verworfen."));

    s.setStatus (tr ("Entpacke..."));
    safeunzip::Limits limits;
    limits.maxEntries = 10000;
    limits.maxTotalBytes = maxArchiveBytes;
    const auto unpacked = safeunzip::unpack (archive, staging, limits);
    // Deleted whatever unpack() returned, so the archive does not lie among the program's files
    // when staging itself becomes the result.
    archive.deleteFile();
    if (unpacked.status == safeunzip::Result::Status::notAnArchive)
        return fail (tr ("Archiv beschädigt."));
    if (! unpacked.ok())
        return fail (tr ("Entpacken fehlgeschlagen: ") + unpacked.error);

    // Archives usually hold one top folder with the program.
    auto installed = staging;
    // A first entry "app/bin/tool" gives "app", and that folder becomes the result. A name without
    // a slash comes back whole; if it is a file, isDirectory() fails and staging stays the result.
    const auto top = unpacked.firstEntry.upToFirstOccurrenceOf ("/", false, false);
    if (top.isNotEmpty() && staging.getChildFile (top).isDirectory())
        installed = staging.getChildFile (top);
    {
        // Stored before finish(), so the handler can already read installedDir().
        std::lock_guard<std::mutex> guard (s.installedLock);
        s.installed = installed;
    }
    s.progress = 1.0;
    s.setStatus (tr ("Bereit."));
    s.finish (true);
}
} // namespace kavro::updates
