/*
 * Points the program's API base at a local HTTPS stub through an environment variable and builds
 * the JSON that the program reads from it. A test nests the builders from the inside out,
 * renditions into hits and hits into an answer, and serves the result at one of the request paths.
 * The environment belongs to the whole process, so objects whose lifetimes overlap must be
 * destroyed in reverse order to restore the right value.
 */
#include "tests/gif/KlipyStub.h"

#include <cstdlib>

KlipyStub::KlipyStub()
{
    // The value is copied into a String before setenv runs, because setenv may invalidate the
    // pointer that getenv returned.
    if (auto* old = std::getenv ("KAVRO_KLIPY_API"))
    {
        previous = old;
        hadPrevious = true;
    }
    // Joined without a slash, so the stub's base has to end in one for the request paths below to
    // match.
    setenv ("KAVRO_KLIPY_API", (stub.base() + "api/v1").toRawUTF8(), 1);
}

KlipyStub::~KlipyStub()
{
    // The flag, not the text, decides: a variable that was set but empty comes back empty instead
    // of being removed.
    if (hadPrevious)
        setenv ("KAVRO_KLIPY_API", previous.toRawUTF8(), 1);
    else
        unsetenv ("KAVRO_KLIPY_API");
}

juce::String KlipyStub::trendingPath (const juce::String& escapedKey) { return "/api/v1/" + escapedKey + "/gifs/trending"; }

juce::String KlipyStub::searchPath (const juce::String& escapedKey) { return "/api/v1/" + escapedKey + "/gifs/search"; }

juce::var KlipyStub::rendition (const juce::String& url, int width, int height)
{
    // The var takes shared ownership of the raw object, so nothing has to delete it. The other
    // builders rely on the same rule.
    auto* r = new juce::DynamicObject();
    r->setProperty ("url", url);
    r->setProperty ("width", width);
    r->setProperty ("height", height);
    return juce::var (r);
}

juce::var KlipyStub::hit (const juce::var& id, const juce::String& title, const juce::var& file)
{
    auto* h = new juce::DynamicObject();
    h->setProperty ("id", id);
    h->setProperty ("title", title);
    h->setProperty ("file", file);
    return juce::var (h);
}

juce::var KlipyStub::mediaHit (const juce::String& id, const juce::String& title, const juce::String& name) const
{
    const auto format = [] (const juce::var& rendition)
    {
        auto* f = new juce::DynamicObject();
        f->setProperty ("gif", rendition);
        return juce::var (f);
    };
    auto* file = new juce::DynamicObject();
    // This only names the addresses. A test that wants the pictures to load puts their bytes there
    // with serveBytes.
    file->setProperty ("xs", format (rendition (stub.url ("media/" + name + "-preview.gif"), 120, 90)));
    file->setProperty ("md", format (rendition (stub.url ("media/" + name + ".gif"), 480, 270)));
    return hit (id, title, juce::var (file));
}

juce::String KlipyStub::answer (const juce::Array<juce::var>& hits, bool hasNext)
{
    auto* data = new juce::DynamicObject();
    data->setProperty ("data", hits);
    data->setProperty ("has_next", hasNext);
    auto* top = new juce::DynamicObject();
    top->setProperty ("result", true);
    top->setProperty ("data", juce::var (data));
    return juce::JSON::toString (juce::var (top), true);
}

void KlipyStub::serveBytes (const juce::String& path, const juce::MemoryBlock& bytes, int status)
{
    HttpsStub::Route route;
    route.status = status;
    route.body = bytes;
    stub.serve (path, std::move (route));
}
