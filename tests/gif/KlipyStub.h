#pragma once

#include "tests/support/HttpsStub.h"

#include <juce_graphics/juce_graphics.h>

/** The GIF service's stand-in: the HTTPS stub with the program's API base pointed at its
    "/api/v1" for the lifetime of the object, and builders of the service's answers. */
class KlipyStub
{
public:
    KlipyStub();
    ~KlipyStub();

    HttpsStub stub;

    /** The path of a request for the key ("/api/v1/<escaped key>/gifs/trending"). */
    static juce::String trendingPath (const juce::String& escapedKey = "KEY");
    static juce::String searchPath (const juce::String& escapedKey = "KEY");

    /** A rendition object: {"url": address, "width": w, "height": h}. */
    static juce::var rendition (const juce::String& url, int width, int height);

    /** A hit {"id", "title", "file"} with the file object given. */
    static juce::var hit (const juce::var& id, const juce::String& title, const juce::var& file);

    /** A hit whose preview ("xs" GIF) and full GIF ("md" GIF) lie on the stub at
        "/media/<name>-preview.gif" and "/media/<name>.gif". */
    juce::var mediaHit (const juce::String& id, const juce::String& title, const juce::String& name) const;

    /** A success answer: {"result": true, "data": {"data": [hits], "has_next": hasNext}}. */
    static juce::String answer (const juce::Array<juce::var>& hits, bool hasNext = false);

    /** Serves bytes at a path. */
    void serveBytes (const juce::String& path, const juce::MemoryBlock& bytes, int status = 200);

private:
    juce::String previous;
    bool hadPrevious = false;
};
