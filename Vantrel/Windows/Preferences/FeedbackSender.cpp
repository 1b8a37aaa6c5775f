#include "Windows/Preferences/FeedbackSender.h"

#include "Core/Logger.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <system_error>
#include <utility>

namespace orle
{
namespace
{

// The service's answer when its mail transport failed; what follows is the transport's own message.
constexpr std::string_view kMailerErrorPrefix = "Mailer Error:";

juce::String ToJuce(const std::string& text)
{
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

} // namespace

FeedbackSender::FeedbackSender(ResultCallback onResult)
    : Thread("Feedback Sender")
    , m_onResult(std::move(onResult))
    , m_self(this)
{
}

FeedbackSender::~FeedbackSender()
{
    {
        const std::lock_guard guard(m_lock);
        m_closing = true;
        m_pending.reset();
        // Wakes the worker out of a connection attempt or a stalled answer; the exchange then ends as cancelled.
        if(m_stream != nullptr)
        {
            m_stream->cancel();
        }
    }
    static_cast<void>(StopAndWait(kNoTimeout));
    // From here on a result still queued for the GUI thread finds no sender and is dropped.
    masterReference.clear();
}

bool FeedbackSender::Send(const std::string& address, Form form)
{
    if(m_sending)
    {
        return false;
    }
    {
        const std::lock_guard guard(m_lock);
        m_pending = Request{address, std::move(form), m_timeoutMs};
    }
    try
    {
        Start();
    }
    catch(const std::system_error& error)
    {
        Logger::GetInstance().Log(LogLevel::ERRR,
                                  "orle::FeedbackSender::Send: Cannot start the sending thread: ", error.what());
        const std::lock_guard guard(m_lock);
        m_pending.reset();
        return false;
    }
    m_sending = true;
    GetWakeEvent().Set();
    return true;
}

FeedbackSender::Outcome FeedbackSender::Classify(bool completed, int32_t statusCode, const std::string& answer)
{
    if(!completed || statusCode <= 0)
    {
        return Outcome::NoAnswer;
    }
    if(statusCode != 200)
    {
        return Outcome::BadStatus;
    }
    if(answer.empty())
    {
        return Outcome::Sent;
    }
    if(answer.starts_with(kMailerErrorPrefix))
    {
        return Outcome::MailerError;
    }
    return Outcome::Answer;
}

void FeedbackSender::Run()
{
    while(!IsStopRequested())
    {
        GetWakeEvent().Wait();
        std::optional<Request> request;
        {
            const std::lock_guard guard(m_lock);
            request.swap(m_pending);
        }
        if(!request.has_value() || IsStopRequested())
        {
            continue;
        }
        const Result result = Exchange(*request);
        juce::MessageManager::callAsync(
            [self = m_self, result]
            {
                if(FeedbackSender* sender = self.get())
                {
                    sender->Deliver(result);
                }
            });
    }
}

FeedbackSender::Result FeedbackSender::Exchange(const Request& request)
{
    juce::URL url = juce::URL(ToJuce(request.address))
                        .withParameter("name", ToJuce(request.form.name))
                        .withParameter("email", ToJuce(request.form.email))
                        .withParameter("message", ToJuce(request.form.message));
    if(!request.form.logFile.GetPath().empty())
    {
        const File logFile = request.form.logFile.MakeAbsolute();
        url = url.withFileToUpload("logFile", juce::File(ToJuce(logFile.GetPath())), "text/plain");
    }

    // The parameters go into the body, which also makes the request a POST.
    juce::WebInputStream stream(url, true);
    stream.withConnectionTimeout(std::max(request.timeoutMs, 1000)).withNumRedirectsToFollow(kMaxRedirects);
    {
        const std::lock_guard guard(m_lock);
        if(m_closing)
        {
            return {};
        }
        m_stream = &stream;
    }

    Result result;
    bool completed = false;
    if(stream.connect(nullptr))
    {
        result.statusCode = stream.getStatusCode();
        std::array<char, 4096> buffer{};
        while(result.answer.size() < kMaxAnswerBytes)
        {
            const size_t wanted = std::min(buffer.size(), kMaxAnswerBytes - result.answer.size());
            const int read = stream.read(buffer.data(), static_cast<int>(wanted));
            if(read <= 0)
            {
                break;
            }
            result.answer.append(buffer.data(), static_cast<size_t>(read));
        }
        // libcurl reports how the transfer ended only once it has finished; an error there (time-out, a body cut
        // short of its length, a cancel) means the answer is not the service's whole answer.
        completed = result.answer.size() >= kMaxAnswerBytes || (stream.isExhausted() && !stream.isError());
    }
    {
        const std::lock_guard guard(m_lock);
        m_stream = nullptr;
    }

    result.outcome = Classify(completed, result.statusCode, result.answer);
    if(result.outcome == Outcome::NoAnswer)
    {
        // Whatever part of an answer arrived is not the service's word.
        result.answer.clear();
        Logger::GetInstance().Log(LogLevel::WARN, "orle::FeedbackSender::Exchange: No complete answer from '",
                                  request.address, "'.");
    }
    else if(result.outcome == Outcome::BadStatus)
    {
        Logger::GetInstance().Log(LogLevel::WARN, "orle::FeedbackSender::Exchange: '", request.address,
                                  "' answered with status ", result.statusCode, ".");
    }
    return result;
}

void FeedbackSender::Deliver(const Result& result)
{
    m_sending = false;
    if(m_onResult)
    {
        m_onResult(result);
    }
}

} // namespace orle
