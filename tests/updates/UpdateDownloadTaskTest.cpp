/*
 * Runs the download task from a given update description to a finished or discarded staging
 * folder. A test describes an archive with its address and checksum, creates a staging folder,
 * runs the task while pumping messages and then compares the status text, the progress and the
 * files left on disk. Refusals come in two stages: version, checksum, signature and folder are
 * judged before any request is made, the contents only after the transfer. TMPDIR points to a
 * private folder during each test, so leftovers can be listed completely.
 */
#include "tests/support/ZipWriter.h"
#include "tests/updates/UpdatesTestSupport.h"
#include "updates/UpdateDownloadTask.h"
#include "updates/UpdateService.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <sys/stat.h>

using kavro::updates::UpdateDownloadTask;
using kavro::updates::UpdateInfo;
using kavro::updates::Worker;

namespace
{
// Runs a task to its end on the message thread; what it reported and saw on the way.
struct Outcome
{
    // A count instead of a flag, so that a second completion can be noticed.
    int finished = 0;
    bool ok = false;
    juce::String status;
    juce::File installed;
    std::vector<double> progressSeen;
};

// Polls until the task reports its end or 60 s have passed; after a timeout finished is still 0.
// whileRunning is called at each poll on the message thread, which lets a test cancel at a chosen
// progress.
Outcome runTask (UpdateDownloadTask& task, std::function<void()> whileRunning = {})
{
    Outcome o;
    task.onFinished = [&o] (bool ok) {
        ++o.finished;
        o.ok = ok;
    };
    task.start();
    pumpMessagesUntil ([&] {
        // Recorded before the end is tested, so the last entry is the progress after completion.
        o.progressSeen.push_back (task.progress());
        if (whileRunning)
            whileRunning();
        return o.finished > 0;
    }, 60000);
    pumpMessages (20); // a second completion would show here
    o.status = task.statusMessage();
    o.installed = task.installedDir();
    return o;
}

// A temporary folder of its own for the staging folders, so nothing else in /tmp is looked at.
struct Staging
{
    TempFolder temp;
    // Initialised before the constructor body changes the variable, so this is the value to
    // restore.
    juce::String previous = juce::SystemStats::getEnvironmentVariable ("TMPDIR", {});
    Staging() { setenv ("TMPDIR", temp.get().getFullPathName().toRawUTF8(), 1); }
    ~Staging()
    {
        if (previous.isEmpty())
            unsetenv ("TMPDIR");
        else
            setenv ("TMPDIR", previous.toRawUTF8(), 1);
    }
    // The folder lands in temp because the constructor has redirected TMPDIR.
    juce::File make (const juce::String& version = "1.7.0") const { return UpdateDownloadTask::createStagingFolder (version); }
};
} // namespace

TEST (UpdateDownloadTask, StagesAVerifiedArchive)
{
    UpdateServer server;
    Staging staging;
    const auto archive = releaseArchive ("1.7.0");
    server.announce ("1.7.0", archive);

    auto folder = staging.make();
    // lstat does not follow links, so this describes the folder entry itself. Mode 0700 lets only
    // the owner in.
    struct stat st {};
    ASSERT_EQ (::lstat (folder.getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_EQ (st.st_mode & 0777, 0700u);
    EXPECT_TRUE (folder.getFileName().startsWith ("KavroPro-update-1.7.0-"));

    UpdateDownloadTask task (infoFor ("1.7.0", server.stub.url ("archive.zip"), archive), folder);
    auto o = runTask (task);
    EXPECT_TRUE (o.ok);
    EXPECT_EQ (o.finished, 1);
    EXPECT_EQ (o.status, juce::String ("Bereit."));
    // Everything in this archive sits in one top folder, so that folder is the program, not the
    // staging folder around it.
    EXPECT_EQ (o.installed, folder.getChildFile ("KavroPro"));
    EXPECT_EQ (task.progress(), 1.0);
    // The listing is complete, so the downloaded archive must be gone as well. The numbers are
    // sizes: "1.7.0" has 5 bytes.
    EXPECT_EQ (treeOf (folder), juce::StringArray ({ "KavroPro/", "KavroPro/.kavro-release 5", "KavroPro/data.txt 13", "KavroPro/kavro 44" }));
}

TEST (UpdateDownloadTask, ProgressWithAndWithoutALength)
{
    UpdateServer server;
    Staging staging;
    ZipWriter zip;
    zip.add ("top.txt", juce::MemoryBlock (300000, true), ZipWriter::Options { false });
    const auto archive = zip.bytes();
    const auto info = infoFor ("1.7.0", server.stub.url ("archive.zip"), archive);

    // Without a length the task cannot compute a share: it reports -1 until it is done and then 1,
    // with nothing between.
    server.announce ("1.7.0", archive, HttpsStub::Mode::noLength);
    auto folder = staging.make();
    UpdateDownloadTask unknown (info, folder);
    auto o = runTask (unknown);
    ASSERT_TRUE (o.ok) << o.status;
    for (auto p : o.progressSeen)
        EXPECT_TRUE (p == -1.0 || p == 1.0) << p;
    EXPECT_EQ (unknown.progress(), 1.0);
    EXPECT_EQ (o.installed, folder) << "a top-level file: the staging folder holds the program";

    // 42 percent of the bytes, then the server stalls.
    server.announce ("1.7.0", archive, HttpsStub::Mode::stallAfter, (juce::int64) archive.getSize() * 42 / 100);
    UpdateDownloadTask stalled (info, staging.make());
    // Cancels from inside the poll once the stalled value is reached, and can do so again at later
    // polls until the end is reported.
    o = runTask (stalled, [&] {
        if (stalled.progress() >= 0.42 - 1e-6)
            stalled.cancel();
    });
    // Cancelling leaves the progress where it was.
    EXPECT_NEAR (o.progressSeen.back(), 0.42, 0.001);
    EXPECT_FALSE (o.ok);
    EXPECT_EQ (o.status, "Abgebrochen.");
    // The first task's folder remains, which shows that cancelling removes only the task's own
    // folder.
    EXPECT_EQ (treeOf (staging.temp.get()), juce::StringArray (folder.getFileName() + "/", folder.getFileName() + "/top.txt 300000"))
        << "the cancelled download's staging folder is gone";
}

TEST (UpdateDownloadTask, RefusesBeforeFetching)
{
    UpdateServer server;
    Staging staging;
    const auto archive = releaseArchive ("1.7.0");
    server.announce ("1.7.0", archive);
    const auto good = infoFor ("1.7.0", server.stub.url ("archive.zip"), archive);

    // Each copy spoils a single field of an otherwise valid description, so a refusal can have
    // just that one cause.
    auto noChecksum = good;
    noChecksum.sha256 = "";
    auto shortChecksum = good;
    shortChecksum.sha256 = good.sha256.dropLastCharacters (1);
    auto climbing = good;
    climbing.version = "2.0/../../..";
    auto lettered = good;
    lettered.version = "1.7.0-beta";

    // Made by a plain createDirectory, not by createStagingFolder, so it lacks the owner-only
    // mode.
    auto open = staging.temp.file ("open");
    open.createDirectory();
    // A proper staging folder, but with a file in it. The task must refuse it and must not clear
    // it away either.
    auto used = staging.make();
    used.getChildFile ("old").create();

    struct Case
    {
        const char* what;
        UpdateInfo info;
        juce::File folder;
        const char* status;
    };
    const Case cases[] = {
        { "no checksum", noChecksum, staging.make(), "Prüfsumme fehlt — Download abgelehnt." },
        { "short checksum", shortChecksum, staging.make(), "Prüfsumme fehlt — Download abgelehnt." },
        { "climbing version", climbing, staging.make(), "Ungültige Versionsangabe — Download abgelehnt." },
        { "version with letters", lettered, staging.make(), "Ungültige Versionsangabe — Download abgelehnt." },
        { "missing folder", good, staging.temp.file ("missing"), "Update-Ordner nicht nutzbar." },
        { "folder others may enter", good, open, "Update-Ordner nicht nutzbar." },
        { "folder not empty", good, used, "Update-Ordner nicht nutzbar." },
    };
    for (auto& c : cases)
    {
        UpdateDownloadTask task (c.info, c.folder);
        auto o = runTask (task);
        EXPECT_FALSE (o.ok) << c.what;
        EXPECT_EQ (o.status, juce::String::fromUTF8 (c.status)) << c.what;
    }
    // Checked once after all cases: not one of them may have reached the server.
    EXPECT_TRUE (server.stub.requests().isEmpty());
    EXPECT_TRUE (used.getChildFile ("old").existsAsFile()) << "a folder that is not ours stays as it is";
    // Creating a folder applies the version rule too and answers with an empty File, so "../"
    // never becomes part of a path.
    EXPECT_EQ (UpdateDownloadTask::createStagingFolder ("2.0/../../.."), juce::File());
}

TEST (UpdateDownloadTask, DiscardsWhatFailsItsChecks)
{
    UpdateServer server;
    Staging staging;
    const auto good = releaseArchive ("1.7.0");
    ZipWriter climbing;
    // The harmless first entry means that extraction may already have begun when the bad path
    // turns up; the cleanup must remove that file too.
    climbing.add ("KavroPro/ok.txt", "fine").add ("../escaped.txt", "out");
    ZipWriter linked;
    // A link that points outside, followed by an entry that would be written through it.
    linked.addSymlink ("link", "/tmp").add ("link/x", "through");
    ZipWriter many;
    // Twice the allowed 10000 entries, all of them empty, so the count is the reason for the
    // refusal and not the size.
    for (int i = 0; i < 20000; ++i)
        many.add ("f" + juce::String (i), "", ZipWriter::Options { false });
    ZipWriter bomb;
    // 64 << 20 is 67108864 bytes of zeros; the task must report the entry as damaged.
    bomb.add ("a", "ok").addZeros ("zeros", std::int64_t (64) << 20, 1000);
    ZipWriter crc;
    ZipWriter::Options badCrc;
    badCrc.wrongCrc = true;
    crc.add ("a", "some text", badCrc);
    juce::MemoryBlock page ("<html>error</html>", 18);

    struct Case
    {
        const char* what;
        juce::MemoryBlock served;
        juce::String sha256; // empty: the served bytes' own
        const char* status;
    };
    // Only the first digit is exchanged, 0 for 1 and anything else for 0. The checksum thus keeps
    // its length and passes the early test, but is certain to differ.
    const Case cases[] = {
        { "checksum differs", good, sha256Of (good).replaceSection (0, 1, sha256Of (good).startsWith ("0") ? "1" : "0"), "Prüfsumme stimmt nicht — Download verworfen." },
        { "error page", page, "", "Archiv beschädigt." },
        { "climbing entry", climbing.bytes(), "", "Entpacken fehlgeschlagen: Unzulässiger Pfad im Archiv: ../escaped.txt" },
        { "symlink", linked.bytes(), "", "Entpacken fehlgeschlagen: Verknüpfung im Archiv nicht erlaubt: link" },
        { "20000 entries", many.bytes(), "", "Entpacken fehlgeschlagen: Zu viele Einträge (20000, höchstens 10000)" },
        { "bomb", bomb.bytes(), "", "Entpacken fehlgeschlagen: Beschädigter Eintrag: zeros" },
        { "bad crc", crc.bytes(), "", "Entpacken fehlgeschlagen: Beschädigter Eintrag: a" },
    };
    for (auto& c : cases)
    {
        HttpsStub::Route route;
        route.body = c.served;
        server.stub.serve ("/archive.zip", route);
        // The checksum is taken from the bytes actually served, so damaged archives get past that
        // comparison and reach the check they are meant for.
        auto info = infoFor ("1.7.0", server.stub.url ("archive.zip"), c.served);
        if (c.sha256.isNotEmpty())
            info.sha256 = c.sha256;
        UpdateDownloadTask task (info, staging.make());
        auto o = runTask (task);
        EXPECT_FALSE (o.ok) << c.what;
        EXPECT_EQ (o.status, juce::String::fromUTF8 (c.status)) << c.what;
        EXPECT_EQ (o.installed, juce::File()) << c.what;
        // "../escaped.txt" would lie beside the staging folder, inside this listing.
        EXPECT_EQ (treeOf (staging.temp.get()), juce::StringArray()) << c.what << ": staging folder and archive gone, nothing outside";
    }
}

TEST (UpdateDownloadTask, ChecksTheSignatureWithTheConfiguredKey)
{
    UpdateServer server;
    Staging staging;
    // libsodium must be initialised before the key pair is made; it returns 0 or 1 on success and
    // -1 on failure.
    ASSERT_GE (sodium_init(), 0);
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES], secretKey[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair (publicKey, secretKey);
    const auto archive = releaseArchive ("1.7.0");
    server.announce ("1.7.0", archive);

    // Signs the same text that the task derives from the description, as UTF-8 without a
    // terminating zero, and encodes the detached signature as Base64.
    auto sign = [&] (const UpdateInfo& info) {
        const auto message = UpdateDownloadTask::signedMessage (info);
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached (signature, nullptr, (const unsigned char*) message.toRawUTF8(), message.getNumBytesAsUTF8(), secretKey);
        return juce::Base64::toBase64 (signature, sizeof (signature));
    };
    auto info = infoFor ("1.7.0", server.stub.url ("archive.zip"), archive);
    // Group size 0 writes the hex digits without spaces.
    const auto key = juce::String::toHexString (publicKey, sizeof (publicKey), 0);

    auto unsigned_ = info;
    auto forged = info;
    // Signed while the version is still 1.7.0 and changed only afterwards, so the signature is
    // genuine but belongs to another text.
    forged.signature = sign (info);
    forged.version = "1.7.1"; // the signature covers the version
    for (auto* bad : { &unsigned_, &forged })
    {
        // The folder is made for the version in question, so the signature is the only thing left
        // to object to.
        UpdateDownloadTask task (*bad, staging.make (bad->version));
        task.setPublicKey (key);
        auto o = runTask (task);
        EXPECT_EQ (o.status, juce::String::fromUTF8 ("Signatur ungültig — Download abgelehnt."));
    }
    // A bad signature is refused before the archive is requested.
    EXPECT_TRUE (server.stub.requests().isEmpty());

    info.signature = sign (info);
    UpdateDownloadTask task (info, staging.make());
    task.setPublicKey (key);
    EXPECT_TRUE (runTask (task).ok);
}

TEST (UpdateDownloadTask, DeletedDuringAStallReturnsAtOnce)
{
    UpdateServer server;
    Staging staging;
    const auto archive = releaseArchive ("1.7.0");
    server.announce ("1.7.0", archive, HttpsStub::Mode::stall);
    auto folder = staging.make();
    // Lives outside the block, because the callback still writes to it after the task has been
    // destroyed.
    int finished = 0;
    {
        UpdateDownloadTask task (infoFor ("1.7.0", server.stub.url ("archive.zip"), archive), folder);
        task.onFinished = [&finished] (bool) { ++finished; };
        task.start();
        // The request must have arrived, so that the task is destroyed in the middle of a
        // transfer.
        ASSERT_TRUE (server.stub.waitForRequest ("GET /archive.zip"));
    }
    ASSERT_TRUE (Worker::waitForAbandonedThreads (10000)) << "the stalled transfer ends once cancelled";
    // The completion is delivered by the message loop, so it needs pumping even though the thread
    // has already ended.
    pumpMessagesUntil ([&] { return finished > 0; }, 30000);
    EXPECT_EQ (finished, 1) << "the owner's callback decides what to do with a late answer";
    EXPECT_FALSE (folder.exists());
}
