/*
 * Runs the HTTPS client against a local stub server whose routes can answer normally, redirect,
 * omit the length, cut the body short or stall. Most tests register routes, fetch them and compare
 * the outcome, status and body. The outcome tells whether the transfer worked and is kept apart
 * from the HTTP status. Cancelling needs a second thread, because the request blocks its caller
 * until it ends.
 */
#include "core/HttpsRequest.h"
#include "tests/support/HttpsStub.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace
{
// Fetches without a cancel token and with a cap of 1 MiB (1 << 20 bytes) unless the test sets its
// own.
https::Result fetch (const juce::String& address, juce::MemoryBlock& body, std::int64_t cap = 1 << 20)
{
    https::Options options;
    options.maxBodyBytes = cap;
    return https::getBytes (address, options, nullptr, body);
}

juce::String text (const juce::MemoryBlock& body) { return body.toString(); }
} // namespace

TEST (HttpsRequest, FetchesBodyStatusAndLength)
{
    HttpsStub stub;
    stub.serve ("/a.txt", "hello");
    stub.serve ("/missing.txt", "not here", 404);

    juce::MemoryBlock body;
    auto r = fetch (stub.url ("a.txt"), body);
    EXPECT_TRUE (r.ok());
    EXPECT_EQ (r.status, 200);
    EXPECT_EQ (r.contentLength, 5);
    EXPECT_EQ (text (body), "hello");

    r = fetch (stub.base (true) + "a.txt", body);
    EXPECT_TRUE (r.ok()) << "the certificate names localhost as well";

    // A 404 that arrives completely is a successful transfer: ok() holds and statusOk() does not.
    r = fetch (stub.url ("missing.txt"), body);
    EXPECT_TRUE (r.ok());
    EXPECT_EQ (r.status, 404);
    EXPECT_FALSE (r.statusOk());

    HttpsStub::Route plain;
    plain.body.append ("no length", 9);
    plain.mode = HttpsStub::Mode::noLength;
    stub.serve ("/plain", plain);
    r = fetch (stub.url ("plain"), body);
    EXPECT_TRUE (r.ok());
    EXPECT_EQ (r.contentLength, -1);
    EXPECT_EQ (text (body), "no length");
    EXPECT_EQ (stub.requestHeaders (0)["accept-encoding"], "") << "bodies are asked for unpacked";
}

TEST (HttpsRequest, SpeaksHttpsOnlyAndChecksTheCertificate)
{
    HttpsStub stub;
    stub.serve ("/a", "x");
    juce::MemoryBlock body;

    // Covers other schemes, a missing host, a space in the path, an address without a scheme and
    // an empty one.
    for (auto address : { juce::String ("http://127.0.0.1/a"), juce::String ("ftp://127.0.0.1/a"), juce::String ("https:///a"),
                          juce::String ("https://127.0.0.1/a b"), juce::String ("/a"), juce::String() })
        EXPECT_EQ (fetch (address, body).outcome, https::Outcome::failed) << address;

    // Copied before unsetenv, as the pointer from getenv may not outlive the change. The variable
    // is put back right after the fetch, so that later requests find the bundle again.
    auto bundle = juce::String (std::getenv ("CURL_CA_BUNDLE"));
    unsetenv ("CURL_CA_BUNDLE");
    auto r = fetch (stub.url ("a"), body);
    setenv ("CURL_CA_BUNDLE", bundle.toRawUTF8(), 1);
    EXPECT_EQ (r.outcome, https::Outcome::failed) << "a server outside the trust store is refused";
    EXPECT_EQ (r.status, 0);
    // The certificate is refused during the handshake, before a request is sent, which is also why
    // the status stays 0.
    EXPECT_TRUE (stub.requests().isEmpty());
}

TEST (HttpsRequest, FollowsRedirectsToHttpsOnly)
{
    HttpsStub stub;
    stub.serve ("/target", "arrived");
    auto redirect = [&] (const juce::String& path, const juce::String& location) {
        HttpsStub::Route r;
        r.status = 302;
        r.headers.set ("Location", location);
        stub.serve (path, r);
    };
    redirect ("/to-https", stub.url ("target"));
    redirect ("/to-http", "http://127.0.0.1:1/target");
    // This route points to itself, so the fetch can end only if the client gives up on the chain.
    redirect ("/loop", stub.url ("loop"));

    juce::MemoryBlock body;
    auto r = fetch (stub.url ("to-https"), body);
    EXPECT_TRUE (r.ok());
    EXPECT_EQ (text (body), "arrived");

    EXPECT_EQ (fetch (stub.url ("to-http"), body).outcome, https::Outcome::failed);
    // The body still held "arrived" from the first fetch, so a failed one must clear it.
    EXPECT_TRUE (body.isEmpty());
    EXPECT_EQ (fetch (stub.url ("loop"), body).outcome, https::Outcome::failed);
}

TEST (HttpsRequest, CapsTheBody)
{
    HttpsStub stub;
    juce::MemoryBlock big (5000, true);
    HttpsStub::Route announced;
    announced.body = big;
    stub.serve ("/announced", announced);
    HttpsStub::Route counted = announced;
    // Without an announced length the client can notice the excess only by counting what arrives.
    // The cap is inclusive: 5000 bytes fail at 4999 and pass at 5000.
    counted.mode = HttpsStub::Mode::noLength;
    stub.serve ("/counted", counted);

    juce::MemoryBlock body;
    EXPECT_EQ (fetch (stub.url ("announced"), body, 4999).outcome, https::Outcome::tooLarge);
    EXPECT_EQ (fetch (stub.url ("counted"), body, 4999).outcome, https::Outcome::tooLarge);
    EXPECT_TRUE (body.isEmpty());
    EXPECT_TRUE (fetch (stub.url ("counted"), body, 5000).ok());
    EXPECT_EQ (body.getSize(), 5000u);
}

TEST (HttpsRequest, CutTransferFailsWithItsStatus)
{
    HttpsStub stub;
    HttpsStub::Route cut;
    cut.body = juce::MemoryBlock (1000, true);
    cut.mode = HttpsStub::Mode::truncate;
    cut.bytes = 400;
    stub.serve ("/cut", cut);

    std::int64_t seen = 0;
    auto r = https::get (stub.url ("cut"), {}, nullptr, {}, [&] (const void*, std::size_t n) { seen += (std::int64_t) n; return true; });
    EXPECT_EQ (r.outcome, https::Outcome::failed);
    EXPECT_EQ (r.status, 200);
    EXPECT_EQ (r.contentLength, 1000);
    // The callback has already received 400 of the 1000 bytes when the transfer fails, so a caller
    // must not take delivered data for a complete body. Status and length remain from the headers.
    EXPECT_EQ (seen, 400);
}

TEST (HttpsRequest, CancelEndsAStalledTransferAtOnce)
{
    HttpsStub stub;
    HttpsStub::Route stall;
    stall.mode = HttpsStub::Mode::stall;
    stub.serve ("/stall", stall);
    HttpsStub::Route after;
    after.body = juce::MemoryBlock (1000, true);
    after.mode = HttpsStub::Mode::stallAfter;
    after.bytes = 100;
    stub.serve ("/after", after);

    // The second route sends 100 of its 1000 bytes first, so cancelling is also tried in the
    // middle of a body.
    for (auto path : { "/stall", "/after" })
    {
        https::CancelToken token;
        juce::WaitableEvent done;
        https::Result result;
        std::thread worker ([&] {
            result = https::get (stub.url (juce::String (path).substring (1)), {}, &token, {}, {});
            done.signal();
        });
        // Waiting for the request makes sure that the cancel hits a running transfer and not one
        // that has yet to start.
        ASSERT_TRUE (stub.waitForRequest (juce::String ("GET ") + path));
        token.cancel();
        // The stall itself would last the 15 s time-out.
        EXPECT_TRUE (done.wait (5000)) << path;
        // The worker writes the result, so it is joined before the result is read.
        worker.join();
        EXPECT_EQ (result.outcome, https::Outcome::cancelled);
    }

    https::CancelToken cancelled;
    cancelled.cancel();
    // The loop has already requested this path, so the number of requests is compared instead of
    // searching for it.
    const auto before = stub.requests().size();
    EXPECT_EQ (https::get (stub.url ("stall"), {}, &cancelled, {}, {}).outcome, https::Outcome::cancelled);
    EXPECT_EQ (stub.requests().size(), before) << "a cancelled token sends nothing";
}
