/*
 * Performs one bounded HTTP GET through juce::WebInputStream and coordinates with Cancel through
 * m_lock, m_stream and m_cancelled. Fetch first filters the scheme, then registers its stack
 * stream under the lock. A guard clears the pointer on every later return. Chunks are read against
 * a size cap and a deadline. Cancel may run on another thread at any point and only touches the
 * stream while it is registered.
 */
#include "Update/AppcastDownload.h"

#include "Core/Logger.h"
#include "Core/String.h"
#include "Core/URI.h"

#include <juce_core/juce_core.h>

#include <array>
#include <chrono>

namespace orle
{

namespace
{

constexpr size_t kChunkSize = 16 * 1024;

[[nodiscard]] String ForLog(const std::string& address)
{
    String escaped(address);
    Escape(escaped);
    return escaped;
}

void LogFailure(const std::string& address, std::string_view what)
{
    Logger::GetInstance().Log(LogLevel::WARN, "orle::AppcastDownload::Fetch: '", ForLog(address), "': ", what);
}

} // namespace

std::optional<std::string> AppcastDownload::Fetch(const std::string& address, Schemes schemes, uint32_t timeoutMs)
{
    const URI uri = URI::Parse(address);
    // https is always accepted; plain http only when the caller passes HttpOrHttps.
    const bool schemeAllowed =
        uri.GetScheme() == "https" || (schemes == Schemes::HttpOrHttps && uri.GetScheme() == "http");
    if(!schemeAllowed || uri.GetAuthority().empty())
    {
        LogFailure(address, schemes == Schemes::HttpsOnly ? "Refused: appcasts are only read over https."
                                                          : "Refused: not an http or https address.");
        return std::nullopt;
    }

    // The deadline starts before connecting, so connection time counts against the whole answer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    juce::WebInputStream stream(juce::URL(juce::String::fromUTF8(address.c_str())), false);
    stream.withConnectionTimeout(int(timeoutMs)).withNumRedirectsToFollow(0);
    {
        const std::lock_guard lock(m_lock);
        // The flag is tested under the same lock that publishes the stream. Either this check sees
        // a Cancel that came first, or a later Cancel sees the stream and cancels it; no
        // interleaving misses both.
        if(m_cancelled)
        {
            return std::nullopt;
        }
        m_stream = &stream;
    }
    // The stream lives on this stack only until the end of this function; Cancel must not reach it after that.
    struct Detach
    {
        AppcastDownload& download;
        // Runs on every return after registration, including the error paths.
        ~Detach()
        {
            const std::lock_guard lock(download.m_lock);
            download.m_stream = nullptr;
        }
    } detach{*this};

    // A refused or unreachable server still "connects": the stream then reports an error and no status.
    if(!stream.connect(nullptr) || stream.isError())
    {
        // A cancelled fetch fails without a log line, so Cancel at shutdown stays quiet.
        if(!IsCancelled())
        {
            LogFailure(address, "No answer from the update server.");
        }
        return std::nullopt;
    }
    const int status = stream.getStatusCode();
    if(status != 200)
    {
        LogFailure(address, "The update server answered with status " + std::to_string(status) + ".");
        return std::nullopt;
    }
    // JUCE reports -1 for an unknown length, which never exceeds the cap; such answers rely on the
    // check inside the loop.
    if(stream.getTotalLength() > int64_t(kMaximumSize))
    {
        LogFailure(address, "The appcast is larger than 1 MiB.");
        return std::nullopt;
    }

    std::string body;
    std::array<char, kChunkSize> chunk{};
    while(!stream.isExhausted())
    {
        const int count = stream.read(chunk.data(), int(chunk.size()));
        if(count <= 0)
        {
            break;
        }
        body.append(chunk.data(), size_t(count));
        // The check follows the append, so a body may briefly hold up to one chunk more than the
        // cap before it is refused.
        if(body.size() > kMaximumSize)
        {
            LogFailure(address, "The appcast is larger than 1 MiB.");
            return std::nullopt;
        }
        if(std::chrono::steady_clock::now() > deadline)
        {
            LogFailure(address, "The appcast did not arrive in time.");
            return std::nullopt;
        }
    }
    // A cancelled stream may stop like a finished one, so cancellation is checked before the body
    // is accepted.
    if(IsCancelled())
    {
        return std::nullopt;
    }
    if(stream.isError())
    {
        LogFailure(address, "The transfer broke off.");
        return std::nullopt;
    }
    return body;
}

void AppcastDownload::Cancel()
{
    const std::lock_guard lock(m_lock);
    // The flag is set even with no stream registered, so a later Fetch fails at its locked check.
    m_cancelled = true;
    if(m_stream != nullptr)
    {
        m_stream->cancel();
    }
}

bool AppcastDownload::IsCancelled()
{
    const std::lock_guard lock(m_lock);
    return m_cancelled;
}

} // namespace orle
