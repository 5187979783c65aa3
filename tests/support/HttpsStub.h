#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** An HTTPS server on 127.0.0.1 for network tests, serving routes the test sets.

    The server is tests/support/https_stub.py (Python's http.server in ssl), one process per
    stub, ended with the stub (and with the test process). Its certificate comes from a CA made
    once per test process in a temporary folder, name-constrained to localhost and 127.0.0.1;
    the first stub points CURL_CA_BUNDLE of this process at that CA, which the program's HTTPS
    client (core/HttpsRequest.h) adds to the system's trust store. Nothing is trusted outside
    the test process, and no check is switched off.

    Typical use:

        HttpsStub stub;
        stub.serve ("/update.json", R"({"version": "1.7.0"})");
        stub.serve ("/big.zip", { .bodyFile = archive, .mode = HttpsStub::Mode::noLength });
        ... request stub.url ("update.json") ...
        EXPECT_EQ (stub.requests(), juce::StringArray { "GET /update.json" });

    Unknown paths answer 404 with an empty body. Routes can be changed at any time; every
    request reads the current set. Safe to use from the message thread or a test thread.
*/
class HttpsStub
{
public:
    enum class Mode
    {
        normal,     ///< whole body with Content-Length
        noLength,   ///< whole body without Content-Length, the connection closes at the end
        drip,       ///< `bytes` bytes every `intervalMs`, with Content-Length
        stall,      ///< status and headers, then nothing until the stub ends
        stallAfter, ///< Content-Length, the first `bytes` bytes of the body, then nothing
        truncate    ///< Content-Length of the whole body, `bytes` bytes, then the connection closes
    };

    struct Route
    {
        int status = 200;
        juce::MemoryBlock body;      ///< used when bodyFile is not set
        juce::File bodyFile;         ///< a file served as the body (for bodies of any size)
        Mode mode = Mode::normal;
        juce::int64 bytes = 0;       ///< chunk size for drip, bytes sent for stallAfter / truncate
        int intervalMs = 20;         ///< pause between drip chunks
        juce::StringPairArray headers;
    };

    /** Starts a server on a free port; fails the running test when it cannot start. */
    HttpsStub();
    ~HttpsStub();

    /** "https://127.0.0.1:<port>/" (or with "localhost" as the host). */
    juce::String base (bool localhostName = false) const;

    /** base() + path (a path without the leading "/"). */
    juce::String url (const juce::String& path) const { return base() + path; }

    /** Serves a route; `path` starts with "/". */
    void serve (const juce::String& path, Route route);

    /** Serves a text (UTF-8) with the status. */
    void serve (const juce::String& path, const juce::String& text, int status = 200);

    /** Takes a route away (it answers 404 again). */
    void remove (const juce::String& path);

    /** Every request so far, "GET /path", oldest first. */
    juce::StringArray requests() const;

    /** Waits until a request line ("GET /path") has arrived; false after the timeout. */
    bool waitForRequest (const juce::String& line, int timeoutMs = 10000) const;

    /** The headers of the n-th request, names in lower case. */
    juce::StringPairArray requestHeaders (int index) const;

    /** The CA certificate of this test process (PEM), which CURL_CA_BUNDLE names. */
    static juce::File caFile();

private:
    void writeRoutes();

    struct Impl;
    std::unique_ptr<Impl> impl;
};
