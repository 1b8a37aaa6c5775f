#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace juce
{
class WebInputStream;
}

namespace orle
{

// Fetches an appcast with one HTTP GET through JUCE's web stream (libcurl, whose certificate and host checks stay on
// as libcurl sets them). The answer is outside input, so the download is bounded: a connection timeout, a deadline
// for the whole answer, at most kMaximumSize bytes, and no redirect is followed (a moved appcast fails instead of
// leading the check to an address nobody chose, or from https to plain http).
//
// Owns nothing between downloads; during one it points to the stream on the downloading thread's stack, under a
// lock, so that Cancel can end it. Fetch runs on one thread at a time (the checker's worker); Cancel may come from
// any thread.
class AppcastDownload
{
public:
    // Which address schemes Fetch accepts. The viewer reads its appcast over https only; tests point it at a plain
    // HTTP server on the loopback interface.
    enum class Schemes : uint8_t
    {
        HttpsOnly,
        HttpOrHttps,
    };

    static constexpr size_t kMaximumSize = size_t(1) << 20;

    AppcastDownload() = default;
    AppcastDownload(const AppcastDownload&) = delete;
    AppcastDownload& operator=(const AppcastDownload&) = delete;

    // The body of the answer to a GET of address. No value (logged as a warning) when the address has another
    // scheme, the server cannot be reached or does not answer within timeoutMs, the status is not 200, the transfer
    // breaks off, or the body is larger than kMaximumSize; also, without a log line, after Cancel.
    [[nodiscard]] std::optional<std::string> Fetch(const std::string& address, Schemes schemes, uint32_t timeoutMs);

    // Ends a running Fetch (libcurl notices within about a second) and makes every later one fail at once.
    void Cancel();

private:
    [[nodiscard]] bool IsCancelled();

    std::mutex m_lock;
    juce::WebInputStream* m_stream = nullptr;
    bool m_cancelled = false;
};

} // namespace orle
