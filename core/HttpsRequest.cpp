/*
 * Runs one blocking GET at a time per call on libcurl's multi interface, which lets another thread
 * interrupt the wait. get checks the address and the token, then Transfer::run drives the loop
 * while libcurl hands body pieces to Transfer::write. The flags stopped and tooLarge record why
 * the callbacks broke off, and run turns them and libcurl's code into the outcome. The token's
 * lock guards the handle that cancel() may wake, so attach and detach must enclose the loop.
 */
#include "core/HttpsRequest.h"

#include <curl/curl.h>

#include <cstdlib>

namespace https
{
namespace
{
    void initialiseOnce()
    {
        static std::once_flag once;
        // Several threads may make the first request together; call_once makes the others wait
        // until the global set-up has finished.
        std::call_once (once, [] { curl_global_init (CURL_GLOBAL_DEFAULT); });
    }
} // namespace

// The flag is set under the same lock that attach takes, so either attach sees the cancellation or
// this sees the handle. Waking under the lock also keeps run from freeing the handle meanwhile, as
// detach has to wait.
void CancelToken::cancel()
{
    std::lock_guard<std::mutex> guard (lock);
    cancelled = true;
    if (activeMulti != nullptr)
        curl_multi_wakeup (static_cast<CURLM*> (activeMulti));
}

bool isHttpsAddress (const juce::String& address)
{
    if (! address.startsWithIgnoreCase ("https://"))
        return false;
    auto rest = address.substring (8);
    if (rest.isEmpty() || rest.startsWithChar ('/') || rest.containsAnyOf (" \t\r\n\\"))
        return false;
    for (auto c : address)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

struct Transfer
{
    Transfer (const Options& o, CancelToken* t, const ResponseCallback& r, const DataCallback& d)
        : options (o), token (t), onResponse (r), onData (d)
    {
    }

    const Options& options;
    CancelToken* token;
    const ResponseCallback& onResponse;
    const DataCallback& onData;
    CURL* easy = nullptr;
    Result result;
    bool responded = false, stopped = false, tooLarge = false;

    bool respond()
    {
        if (responded)
            return true;
        // Set before the checks, so the callback is asked once. Later calls return true even after
        // a refusal, which is harmless because the false has already ended the transfer.
        responded = true;
        long code = 0;
        curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &code);
        result.status = (int) code;
        curl_off_t length = -1;
        if (curl_easy_getinfo (easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
            result.contentLength = (std::int64_t) length;
        if (result.contentLength > options.maxBodyBytes)
        {
            tooLarge = true;
            return false;
        }
        if (onResponse && ! onResponse (result.status, result.contentLength))
        {
            stopped = true;
            return false;
        }
        return true;
    }

    static size_t write (char* data, size_t size, size_t count, void* user)
    {
        auto& t = *static_cast<Transfer*> (user);
        const auto n = size * count;
        if (! t.respond())
            return 0;
        if (t.token != nullptr && t.token->isCancelled())
        {
            t.stopped = true;
            return 0;
        }
        // Checked before delivery: with a limit of 1000 and 900 bytes counted, a piece of 200 is
        // dropped whole. Returning 0 for a non-empty piece makes libcurl abort with a write error.
        if (t.result.bytes + (std::int64_t) n > t.options.maxBodyBytes)
        {
            t.tooLarge = true;
            return 0;
        }
        t.result.bytes += (std::int64_t) n;
        if (n > 0 && t.onData && ! t.onData (data, n))
        {
            t.stopped = true;
            return 0;
        }
        return n;
    }

    bool attach (CURLM* multi)
    {
        if (token == nullptr)
            return true;
        std::lock_guard<std::mutex> guard (token->lock);
        if (token->cancelled)
            return false;
        token->activeMulti = multi;
        return true;
    }

    void detach()
    {
        if (token == nullptr)
            return;
        std::lock_guard<std::mutex> guard (token->lock);
        token->activeMulti = nullptr;
    }

    void run (const juce::String& address)
    {
        auto* multi = curl_multi_init();
        easy = curl_easy_init();
        if (multi == nullptr || easy == nullptr)
        {
            result.error = "libcurl could not start";
            if (easy != nullptr)
                curl_easy_cleanup (easy);
            if (multi != nullptr)
                curl_multi_cleanup (multi);
            return;
        }

        // The low-speed limit takes whole seconds, so milliseconds are rounded up: 1500 gives 2,
        // and 0 is raised to 1.
        const auto timeoutSeconds = (long) std::max (1, (options.connectTimeoutMs + 999) / 1000);
        curl_easy_setopt (easy, CURLOPT_URL, address.toRawUTF8());
        curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt (easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, options.maxRedirects > 0 ? 1L : 0L);
        curl_easy_setopt (easy, CURLOPT_MAXREDIRS, (long) options.maxRedirects);
        curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) options.connectTimeoutMs);
        curl_easy_setopt (easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt (easy, CURLOPT_LOW_SPEED_TIME, timeoutSeconds);
        curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt (easy, CURLOPT_USERAGENT, "KavroPro");
        curl_easy_setopt (easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt (easy, CURLOPT_SSL_VERIFYHOST, 2L);
        // Works on an announced length; a body that announces none is caught by the running count
        // in write.
        curl_easy_setopt (easy, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t) options.maxBodyBytes);
        if (auto* bundle = std::getenv ("CURL_CA_BUNDLE"); bundle != nullptr && *bundle != 0)
            curl_easy_setopt (easy, CURLOPT_CAINFO, bundle);
        curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, &Transfer::write);
        curl_easy_setopt (easy, CURLOPT_WRITEDATA, this);
        curl_multi_add_handle (multi, easy);

        CURLcode code = CURLE_OK;
        if (! attach (multi))
        {
            stopped = true;
        }
        else
        {
            for (;;)
            {
                int running = 0;
                if (curl_multi_perform (multi, &running) != CURLM_OK)
                {
                    code = CURLE_FAILED_INIT;
                    break;
                }
                if (running == 0)
                {
                    int left = 0;
                    while (auto* message = curl_multi_info_read (multi, &left))
                        if (message->msg == CURLMSG_DONE)
                            code = message->data.result;
                    break;
                }
                if (token != nullptr && token->isCancelled())
                {
                    stopped = true;
                    break;
                }
                // Returns on network activity, on a wake-up or after a second. A cancel() that
                // falls between the check above and this call is not lost, because libcurl keeps
                // the wake-up for the next poll.
                curl_multi_poll (multi, nullptr, 0, 1000, nullptr);
            }
            detach();
        }

        if (! stopped && ! tooLarge && code == CURLE_OK)
        {
            // An empty body never reaches write, so the response callback is called here. It can
            // still refuse, hence the flags are looked at again.
            respond();
            result.outcome = tooLarge ? Outcome::tooLarge : stopped ? Outcome::cancelled : Outcome::complete;
        }
        else
        {
            if (result.status == 0)
            {
                long status = 0;
                curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &status);
                result.status = (int) status;
            }
            // The flags come before the code, because a callback that breaks off shows up in
            // libcurl as a mere write error.
            result.outcome = tooLarge || code == CURLE_FILESIZE_EXCEEDED ? Outcome::tooLarge
                             : stopped                                 ? Outcome::cancelled
                                                                       : Outcome::failed;
            if (code != CURLE_OK)
                result.error = curl_easy_strerror (code);
        }

        curl_multi_remove_handle (multi, easy);
        curl_easy_cleanup (easy);
        curl_multi_cleanup (multi);
    }
};

// An HTTP error status is not a failed transfer: a 404 page that arrives whole is
// Outcome::complete with status 404, so callers must look at the status too.
Result get (const juce::String& address, const Options& options, CancelToken* token,
            const ResponseCallback& onResponse, const DataCallback& onData)
{
    Transfer transfer (options, token, onResponse, onData);
    if (! isHttpsAddress (address))
    {
        transfer.result.error = "not an https address";
        return transfer.result;
    }
    if (token != nullptr && token->isCancelled())
    {
        transfer.result.outcome = Outcome::cancelled;
        return transfer.result;
    }
    initialiseOnce();
    transfer.run (address);
    return transfer.result;
}

Result getBytes (const juce::String& address, const Options& options, CancelToken* token, juce::MemoryBlock& body)
{
    body.reset();
    Result result;
    {
        // Grows geometrically; the block is trimmed to the body when the stream ends.
        juce::MemoryOutputStream out (body, false);
        result = get (address, options, token, {}, [&out] (const void* data, std::size_t size) {
            return out.write (data, size);
        });
    }
    // Has to come after the stream's scope, since the stream still writes to the block when it is
    // destroyed. It discards the part of a body received before a failure.
    if (! result.ok())
        body.reset();
    return result;
}
} // namespace https
