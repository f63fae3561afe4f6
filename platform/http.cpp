/*
 * Fetches https addresses with libcurl and hands the body on in pieces as it arrives. HttpGet
 * checks the address, sets up one curl handle per call and runs it to the end on the calling
 * thread. During that run curl calls back into OnHeader, OnWrite and OnProgress, which share one
 * Transfer and fill in the caller's HttpResult. A callback can stop the transfer only through its
 * return value, so it first records the reason in the Transfer or the result, and HttpGet reads
 * those flags before falling back on curl's own code.
 */
#include "platform/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <mutex>
#include <string>

namespace platform {

namespace {

// curl's global setup must be done once before handles are used and may not be thread-safe, so
// concurrent first calls to HttpGet wait here for a single run.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Everything here is borrowed: the pointers refer to HttpGet's arguments and locals, so a Transfer
// is valid only during that call. The three flags tell apart stops that curl reports with one and
// the same code.
struct Transfer {
    CURL* curl = nullptr;
    const HttpOptions* options = nullptr;
    const HttpChunkSink* onChunk = nullptr;
    const HttpStartSink* onStart = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    HttpResult* result = nullptr;
    bool started = false;
    bool statusRefused = false;
    bool sinkFailed = false;
};

// Returning a count other than the one given makes curl end with CURLE_WRITE_ERROR; that is how
// the refusals below stop the transfer.
size_t OnWrite(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // The first piece of the body settles the status and length, so onStart runs once, before any
    // onChunk, and not at all for a refused status.
    if (!t.started) {
        long status = 0;
        curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
        t.result->status = status;
        // A body that is not the file asked for (an error page) is never
        // handed on as if it were.
        if (status != 200) {
            t.statusRefused = true;
            return 0;
        }
        curl_off_t length = -1;
        if (curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
            length = -1;
        // Stays -1 when the server did not announce a length, and onStart is given that same
        // value.
        t.result->contentLength = length;
        t.started = true;
        if (*t.onStart) (*t.onStart)(length);
    }
    size_t take = bytes;
    const size_t cap = t.options->capBytes;
    // With a cap of 100, 90 bytes received and a piece of 30, take becomes 10, capped is set and
    // the transfer stops at 100. A body of exactly 100 bytes is not marked as capped. Since
    // received never passes the cap, the subtraction cannot wrap. A cap of 0 means no cap.
    if (cap != 0 && t.result->received + take > cap) {
        take = cap - static_cast<size_t>(t.result->received);
        t.result->capped = true;
    }
    if (take > 0) {
        if (!(*t.onChunk)(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), take))) {
            t.sinkFailed = true;
            return 0;
        }
        t.result->received += take;
    }
    // Ends the transfer once the cap is reached.
    return t.result->capped ? 0 : bytes;
}

// Keeps the Content-Length of the last answer (a redirect's answer is
// followed by the next one's headers), also when curl refuses the answer
// before its body.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    const std::string line(data, bytes);
    static const std::string name = "content-length:";
    // A status line opens each new answer, so a length left by a redirect is dropped even if the
    // next answer announces none.
    if (line.rfind("HTTP/", 0) == 0) {
        t.result->contentLength = -1;
    } else if (line.size() > name.size()) {
        bool match = true;
        // Header names are case-insensitive, so the line is lowered while it is compared with the
        // lower-case name.
        for (size_t i = 0; i < name.size() && match; ++i)
            match = std::tolower(static_cast<unsigned char>(line[i])) == name[i];
        if (match) {
            std::int64_t value = 0;
            bool digits = false;
            // For "Content-Length: 1234" the scan starts after the colon, skips the blank, builds
            // 1234 and stops at the line's carriage return. Without a digit the earlier length
            // stands.
            for (size_t i = name.size(); i < line.size(); ++i) {
                const char c = line[i];
                if (c >= '0' && c <= '9') {
                    digits = true;
                    if (value > (INT64_MAX - 9) / 10) break;
                    value = value * 10 + (c - '0');
                } else if (c != ' ' && c != '\t') {
                    break;
                }
            }
            if (digits) t.result->contentLength = value;
        }
    }
    return bytes;
}

// curl calls this repeatedly during the transfer, also while no data flows, so a cancel is noticed
// on a stalled connection. A nonzero return ends it with CURLE_ABORTED_BY_CALLBACK, which Classify
// turns into kCancelled.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    return t.cancel && t.cancel->load() ? 1 : 0;
}

// CURLE_WRITE_ERROR has no case of its own, because HttpGet sorts out its causes from the Transfer
// first.
HttpError Classify(CURLcode code) {
    switch (code) {
        case CURLE_OK: return HttpError::kNone;
        case CURLE_UNSUPPORTED_PROTOCOL: return HttpError::kNotHttps;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return HttpError::kResolve;
        case CURLE_COULDNT_CONNECT: return HttpError::kConnect;
        case CURLE_OPERATION_TIMEDOUT: return HttpError::kTimeout;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED: return HttpError::kTls;
        case CURLE_ABORTED_BY_CALLBACK: return HttpError::kCancelled;
        case CURLE_FILESIZE_EXCEEDED:
            return HttpError::kTooLarge;
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM: return HttpError::kRead;
        default: return HttpError::kOther;
    }
}

}  // namespace

bool IsHttpsAddress(const std::string& url) {
    static const std::string prefix = "https://";
    if (url.size() <= prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F) return false;
    return url[prefix.size()] != '/';
}

HttpResult HttpGet(const std::string& url, const HttpOptions& options, const HttpChunkSink& onChunk,
                   const std::atomic<bool>* cancel, const HttpStartSink& onStart) {
    HttpResult result;
    if (!IsHttpsAddress(url)) {
        result.error = HttpError::kNotHttps;
        result.message = "only https addresses are fetched: " + url;
        return result;
    }
    if (cancel && cancel->load()) {
        result.error = HttpError::kCancelled;
        result.message = "cancelled";
        return result;
    }
    GlobalInit();
    CURL* curl = curl_easy_init();
    if (!curl) {
        result.message = "the transfer could not be prepared";
        return result;
    }
    Transfer t;
    t.curl = curl;
    t.options = &options;
    t.onChunk = &onChunk;
    t.onStart = &onStart;
    t.cancel = cancel;
    t.result = &result;
    char errorText[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    // The check above sees only the first address; this holds redirects to https too.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // Keeps curl from using signals for its timeouts, which would affect the whole process when
    // several threads are running.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options.caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "AutoUpdateAgent");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.totalTimeoutMs);
    // A transfer slower than this many bytes per second for that many seconds ends as a timeout,
    // even if the total time is not used up.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, options.lowSpeedBytes);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.lowSpeedSeconds);
    // The limit is clamped because curl takes a signed 64-bit value, and a larger one would turn
    // negative. 0 sets no limit.
    if (options.maxContentLength != 0)
        curl_easy_setopt(
            curl, CURLOPT_MAXFILESIZE_LARGE,
            static_cast<curl_off_t>(std::min<std::uint64_t>(options.maxContentLength, INT64_MAX)));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    // Without this curl leaves progress reporting off and never calls OnProgress, so cancelling
    // would have no effect.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // OnWrite has already stored the status if a body arrived; this covers answers that ended
    // before one.
    if (result.status == 0) result.status = status;
    curl_easy_cleanup(curl);

    // Reaching the cap counts as success although curl reports a write error. If the sink refuses
    // the last, shortened piece, both capped and sinkFailed are set, and the sink's failure wins.
    if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && result.capped && !t.sinkFailed)) {
        if (result.status != 200) {
            // A non-200 answer without a body never reached the receiver.
            result.error = HttpError::kStatus;
            result.message = "the server answered with status " + std::to_string(result.status);
        } else {
            result.error = HttpError::kNone;
        }
        return result;
    }
    // This and the sink check must come before Classify, which would report both as kOther.
    if (t.statusRefused) {
        result.error = HttpError::kStatus;
        result.message = "the server answered with status " + std::to_string(result.status);
        return result;
    }
    if (t.sinkFailed) {
        result.error = HttpError::kSinkFailed;
        result.message = "the received data could not be stored";
        return result;
    }
    result.error = Classify(code);
    if (result.error == HttpError::kCancelled)
        result.message = "cancelled";
    else if (result.error == HttpError::kTooLarge)
        result.message =
            "the answer is larger than " + std::to_string(options.maxContentLength) + " bytes";
    else
        result.message = errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(code));
    return result;
}

// The body is emptied first and then grows piece by piece, so after a failure midway it holds what
// had arrived; the result tells whether it is complete.
HttpResult HttpGetText(const std::string& url, const HttpOptions& options, std::string& body,
                       const std::atomic<bool>* cancel) {
    body.clear();
    return HttpGet(
        url, options,
        [&body](std::span<const std::uint8_t> chunk) {
            body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
            return true;
        },
        cancel);
}

// Works byte by byte, so a space becomes %20 and a two-byte UTF-8 letter such as C3 A9 becomes
// %C3%A9. A percent sign is encoded too, so text must be passed through once only. It suits a
// single component, since "/" turns into %2F.
std::string UrlEncodeComponent(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The unsigned type keeps bytes above 7F from becoming negative indexes into hex.
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '~' || c == '-') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace platform
