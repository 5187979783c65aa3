#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

/** The program's HTTPS client, for everything it fetches from the web.

    It speaks HTTPS only: a plain-HTTP address is refused before anything is sent, and a
    redirect may lead to an HTTPS address only (at most `maxRedirects` of them). Certificates
    and host names are always checked against the system's trust store; a CA bundle named by
    the environment variable CURL_CA_BUNDLE (the curl convention, used by the tests' HTTPS
    stub) is trusted in addition. Bodies are never decoded (no compression), and a body longer
    than `maxBodyBytes` ends the transfer as soon as it is announced or counted.

    Every call blocks its thread until the transfer ends; a `CancelToken` ends it from any
    other thread at once. Safe on any thread but the message thread, several at a time.
*/
namespace https
{
/** Stops the transfers that run with it, now and later: cancel() wakes a waiting transfer
    at once and makes every later one end before it connects. Any thread. */
class CancelToken
{
public:
    CancelToken() = default;

    void cancel();
    bool isCancelled() const noexcept { return cancelled.load(); }

private:
    friend struct Transfer;
    std::atomic<bool> cancelled { false };
    std::mutex lock;
    void* activeMulti = nullptr; // the waiting transfer's handle, guarded by lock
    JUCE_DECLARE_NON_COPYABLE (CancelToken)
};

struct Options
{
    int connectTimeoutMs = 15000;       ///< also the longest time without a byte before giving up
    std::int64_t maxBodyBytes = 1 << 20;
    int maxRedirects = 5;
};

enum class Outcome
{
    complete,   ///< the whole body arrived
    failed,     ///< no connection, TLS or protocol error, time-out, a cut transfer or a refused address
    cancelled,  ///< the token was cancelled, or the data callback asked to stop
    tooLarge    ///< the body is longer than maxBodyBytes
};

struct Result
{
    Outcome outcome = Outcome::failed;
    int status = 0;                 ///< the last HTTP status seen; 0 when no response arrived
    std::int64_t contentLength = -1;///< the announced length; -1 when none
    std::int64_t bytes = 0;         ///< body bytes delivered
    juce::String error;             ///< libcurl's text for a failure (for logs)

    bool ok() const noexcept { return outcome == Outcome::complete; }
    bool statusOk() const noexcept { return status == 0 || (status >= 200 && status <= 299); }
};

/** Called once, before the first body byte (or at the end for an empty body), with the
    status and the announced length (-1 when none); returning false stops the transfer. */
using ResponseCallback = std::function<bool (int status, std::int64_t contentLength)>;

/** Called for each piece of the body in order; returning false stops the transfer. */
using DataCallback = std::function<bool (const void* data, std::size_t size)>;

/** True for an absolute "https://" address with a host. */
bool isHttpsAddress (const juce::String& address);

/** A plain GET of the address. */
Result get (const juce::String& address, const Options& options, CancelToken* token,
            const ResponseCallback& onResponse, const DataCallback& onData);

/** A plain GET whose whole body lands in `body` (emptied first; left empty on any failure). */
Result getBytes (const juce::String& address, const Options& options, CancelToken* token, juce::MemoryBlock& body);
} // namespace https
