/*
 * Runs a Python HTTPS server as a child process and exchanges data with it through files in a work
 * folder. Routes live in a map that is written out whole on each change, bodies given as bytes go
 * to files of their own, and requests are read back from a log. The constructor blocks until the
 * server reports its port, so a stub is either usable once built or has already failed the test.
 */
#include "tests/support/HttpsStub.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <unistd.h>

namespace
{
// The CA and server certificate of this test process, made by the first stub.
const TempFolder& caFolder()
{
    // Made on first use and kept until the process ends, so every stub passes the same CA folder.
    static TempFolder folder;
    return folder;
}
} // namespace

struct HttpsStub::Impl
{
    TempFolder work;
    juce::ChildProcess process;
    int port = 0;
    std::mutex lock;
    std::map<juce::String, juce::var> routes;
    int bodyCount = 0;
};

juce::File HttpsStub::caFile() { return caFolder().file ("ca.pem"); }

HttpsStub::HttpsStub() : impl (std::make_unique<Impl>())
{
    // Written before the start, so a routes file, still without routes, is there for the server's
    // first request.
    writeRoutes();
    const juce::StringArray args { "python3", KAVRO_HTTPS_STUB_SCRIPT,
                                   "--ca", caFolder().get().getFullPathName(),
                                   "--work", impl->work.get().getFullPathName(),
                                   "--parent", juce::String ((int) getpid()) };
    if (! impl->process.start (args, juce::ChildProcess::wantStdOut))
    {
        ADD_FAILURE() << "the HTTPS stub did not start";
        return;
    }
    juce::String line;
    char c = 0;
    // Blocks until a newline arrives or the output ends, as when the server exits early. "READY
    // 40123" gives port 40123; a line without READY gives 0 and fails the test.
    while (impl->process.readProcessOutput (&c, 1) == 1 && c != '\n')
        line += c;
    impl->port = line.fromFirstOccurrenceOf ("READY ", false, false).getIntValue();
    if (impl->port <= 0)
    {
        ADD_FAILURE() << "the HTTPS stub did not come up: " << line;
        return;
    }
    // Changes the environment of the whole process, replacing any earlier value, and stays set
    // after the stub is gone.
    setenv ("CURL_CA_BUNDLE", caFile().getFullPathName().toRawUTF8(), 1);
}

HttpsStub::~HttpsStub() { impl->process.kill(); }

juce::String HttpsStub::base (bool localhostName) const
{
    return "https://" + juce::String (localhostName ? "localhost" : "127.0.0.1") + ":" + juce::String (impl->port) + "/";
}

void HttpsStub::serve (const juce::String& path, Route route)
{
    auto* entry = new juce::DynamicObject();
    entry->setProperty ("status", route.status);
    // Indexed by the enum's value, so the order must stay that of Mode.
    const char* modes[] = { "normal", "nolength", "drip", "stall", "stall_after", "truncate" };
    entry->setProperty ("mode", modes[(int) route.mode]);
    entry->setProperty ("bytes", route.bytes);
    entry->setProperty ("interval_ms", route.intervalMs);
    auto* headers = new juce::DynamicObject();
    for (auto& key : route.headers.getAllKeys())
        headers->setProperty (key, route.headers[key]);
    entry->setProperty ("headers", juce::var (headers));

    // Held through the writing as well, since the body counter, the map and the temporary routes
    // file are shared by all calls.
    std::lock_guard<std::mutex> guard (impl->lock);
    auto file = route.bodyFile;
    if (file == juce::File() && route.body.getSize() > 0)
    {
        // Each body gets a new number, so serving a path again does not overwrite a file the
        // server may still be sending.
        file = impl->work.file ("body-" + juce::String (++impl->bodyCount));
        file.replaceWithData (route.body.getData(), route.body.getSize());
    }
    if (file != juce::File())
        entry->setProperty ("body", file.getFullPathName());
    impl->routes[path] = juce::var (entry);
    writeRoutes();
}

void HttpsStub::serve (const juce::String& path, const juce::String& text, int status)
{
    Route route;
    route.status = status;
    route.body.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    serve (path, std::move (route));
}

void HttpsStub::remove (const juce::String& path)
{
    std::lock_guard<std::mutex> guard (impl->lock);
    impl->routes.erase (path);
    writeRoutes();
}

// Callers hold the lock; the constructor needs none, as no other thread has the stub yet.
void HttpsStub::writeRoutes()
{
    auto* all = new juce::DynamicObject();
    for (auto& [path, route] : impl->routes)
        all->setProperty (path, route);
    // Replaced in one rename, so the server never reads half a file.
    auto tmp = impl->work.file ("routes.json.tmp");
    tmp.replaceWithText (juce::JSON::toString (juce::var (all)));
    tmp.moveFileTo (impl->work.file ("routes.json"));
}

juce::StringArray HttpsStub::requests() const
{
    juce::StringArray result;
    for (auto& line : juce::StringArray::fromLines (impl->work.file ("requests.log").loadFileAsString()))
    {
        auto entry = juce::JSON::parse (line);
        if (entry.isObject())
            result.add (entry["method"].toString() + " " + entry["path"].toString());
    }
    return result;
}

bool HttpsStub::waitForRequest (const juce::String& line, int timeoutMs) const
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    // Compares the whole line, so "GET /a" does not match "GET /ab". The log is read afresh every
    // round.
    while (! requests().contains (line))
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (2);
    }
    return true;
}

juce::StringPairArray HttpsStub::requestHeaders (int index) const
{
    juce::StringPairArray result;
    auto lines = juce::StringArray::fromLines (impl->work.file ("requests.log").loadFileAsString());
    lines.removeEmptyStrings();
    // An index past the end yields an empty string, which parses to no object, so the result is
    // empty.
    auto entry = juce::JSON::parse (lines[index]);
    if (auto* headers = entry["headers"].getDynamicObject())
        for (auto& p : headers->getProperties())
            result.set (p.name.toString(), p.value.toString());
    return result;
}
