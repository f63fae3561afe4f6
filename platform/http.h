// HTTPS downloads for the updater: one GET of one address, its body handed
// over in chunks as it arrives. Only https addresses are fetched (a plain http
// address, or a redirect to one, is refused before anything is sent), the
// server's certificate and host name are always checked, and every transfer
// has a connect time-out, an optional total time-out and a low-speed abort, so
// a server that stops answering ends the transfer instead of hanging it. A
// cancel flag, checked while the transfer runs (also while it waits), stops it
// within a fraction of a second.
//
// Only a 200 answer delivers a body: any other status ends the transfer with
// HttpError::kStatus and the status in the result. Calls are safe from any
// thread; each call has a connection of its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace platform {

struct HttpOptions {
    // Bytes of body to read at most; the transfer stops there and succeeds
    // with `capped` set. 0: no cap.
    std::size_t capBytes = 0;
    // An answer whose Content-Length is above this is refused before its
    // body is read (HttpError::kTooLarge). 0: no limit.
    std::uint64_t maxContentLength = 0;
    long connectTimeoutMs = 10000;
    // The whole transfer, connection included; 0: no limit.
    long totalTimeoutMs = 0;
    // The transfer is abandoned when fewer than lowSpeedBytes a second arrive
    // for lowSpeedSeconds in a row (headers included).
    long lowSpeedBytes = 1;
    long lowSpeedSeconds = 30;
    // A file of extra certificate authorities (PEM) to trust in place of the
    // system's; empty: the system's.
    std::string caFile;
};

enum class HttpError {
    kNone,
    kNotHttps,    // the address is not an https address
    kResolve,     // the host name did not resolve
    kConnect,     // no connection (refused, unreachable, connect time-out)
    kTls,         // the secure connection failed (certificate not trusted, ...)
    kTimeout,     // the transfer took too long or stalled
    kStatus,      // the server answered with a status other than 200
    kRead,        // the connection broke while the body arrived
    kSinkFailed,  // the receiver of the body refused a chunk (a write failed)
    kCancelled,   // the cancel flag was set
    kTooLarge,    // the answer's Content-Length is above maxContentLength
    kOther,
};

struct HttpResult {
    HttpError error = HttpError::kOther;
    long status = 0;                // the HTTP status, 0 when none arrived
    std::int64_t contentLength = -1;  // from the answer's headers; -1 unknown
    std::uint64_t received = 0;     // body bytes handed to the receiver
    bool capped = false;            // the body was longer than capBytes
    std::string message;            // what went wrong, for the user

    [[nodiscard]] bool ok() const { return error == HttpError::kNone; }
};

// Receives the body in order; returns false to stop the transfer
// (HttpError::kSinkFailed).
using HttpChunkSink = std::function<bool(std::span<const std::uint8_t> chunk)>;
// Called once when a 200 answer starts, with its Content-Length (-1 unknown),
// before the first chunk.
using HttpStartSink = std::function<void(std::int64_t contentLength)>;

// True for "https://" followed by a host, compared ignoring case.
[[nodiscard]] bool IsHttpsAddress(const std::string& url);

// Fetches `url`. `cancel` may be null.
[[nodiscard]] HttpResult HttpGet(const std::string& url, const HttpOptions& options,
                                 const HttpChunkSink& onChunk,
                                 const std::atomic<bool>* cancel = nullptr,
                                 const HttpStartSink& onStart = {});

// Fetches `url` into `body` (at most options.capBytes bytes when set).
[[nodiscard]] HttpResult HttpGetText(const std::string& url, const HttpOptions& options,
                                     std::string& body,
                                     const std::atomic<bool>* cancel = nullptr);

// "%" followed by two upper-case hex digits for every byte outside
// [A-Za-z0-9._~-]: one path component of an address.
[[nodiscard]] std::string UrlEncodeComponent(const std::string& text);

}  // namespace platform
