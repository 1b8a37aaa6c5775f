#pragma once

#include "Core/File.h"
#include "Core/Thread.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace orle
{

// Posts the feedback form to the feedback service on a worker thread of its own ("Feedback Sender") and hands the
// outcome back to the GUI message thread, so that a slow, silent or unreachable service never stalls the user
// interface.
//
// The request is an HTTP POST through juce::WebInputStream (libcurl, certificate checks on): the fields "name",
// "email" and "message" URL-encoded, or, with a log file, all of them as multipart form data with the file as
// "logFile" (its own file name, type "text/plain"). At most kMaxRedirects redirects are followed; libcurl follows a
// 301, 302 or 303 with a GET, while a 307 or 308, which would need the body again, fails the exchange, because JUCE
// streams the body through a read callback that cannot be rewound. The timeout bounds the connection and any stall
// of the exchange (JUCE sets it as libcurl's low-speed limit, which libcurl measures over a few seconds, so a stall
// is noticed a few seconds after the limit).
//
// The service answers with an empty body on success and a text otherwise. Only a completed exchange counts: libcurl
// must report the transfer finished without error, so a refused connection, a time-out or an answer cut off before
// its declared end is NoAnswer, never a success.
//
// Owns its worker thread, the pending form and the result callback; points to the stream of a running exchange
// (owned by the worker, registered only so that the destructor can cancel it). Send, IsSending and the destructor
// are called on the GUI message thread, which also runs the callback. A result still on its way to the GUI thread
// when the sender is destroyed is dropped.
class FeedbackSender : private Thread
{
public:
    static constexpr int32_t kMaxRedirects = 5;
    static constexpr int32_t kDefaultTimeoutMs = 30000;
    // A longer answer is cut here; it is never a success anyway and only ever shown as text.
    static constexpr size_t kMaxAnswerBytes = 64 * 1024;

    struct Form
    {
        std::string name;
        std::string email;
        std::string message;
        File logFile; // attached when not empty
    };

    enum class Outcome : int32_t
    {
        Sent,        // status 200 with an empty answer
        MailerError, // status 200, the answer begins with "Mailer Error:" (the service's mail transport failed)
        Answer,      // status 200 with any other answer
        BadStatus,   // a completed exchange with a status other than 200
        NoAnswer,    // no connection, refused, timed out, cut off or cancelled
    };

    struct Result
    {
        Outcome outcome = Outcome::NoAnswer;
        int32_t statusCode = 0; // 0 when no HTTP answer arrived
        std::string answer;     // the body as it came, UTF-8, at most kMaxAnswerBytes
    };

    using ResultCallback = std::function<void(const Result&)>;

    // onResult runs on the GUI message thread once per Send that returned true, unless the sender is gone by then.
    explicit FeedbackSender(ResultCallback onResult);
    // Cancels a running exchange and waits for the worker to end.
    ~FeedbackSender() override;

    FeedbackSender(const FeedbackSender&) = delete;
    FeedbackSender& operator=(const FeedbackSender&) = delete;

    // Posts form to address (the full address of the form handler) on the worker. False, with nothing sent, while
    // an earlier send has not reported back, or when the worker cannot be started (logged).
    [[nodiscard]] bool Send(const std::string& address, Form form);

    // From a Send that returned true until its result has been handed over.
    [[nodiscard]] bool IsSending() const { return m_sending; }

    // Applies to the sends that follow; at least one second is used, since libcurl counts the limits in seconds.
    void SetTimeout(int32_t milliseconds) { m_timeoutMs = milliseconds; }

    // The outcome of an exchange: completed (libcurl finished it without error, or the answer reached
    // kMaxAnswerBytes), the HTTP status and the answer text.
    [[nodiscard]] static Outcome Classify(bool completed, int32_t statusCode, const std::string& answer);

private:
    struct Request
    {
        std::string address;
        Form form;
        int32_t timeoutMs = kDefaultTimeoutMs;
    };

    void Run() override;
    // One exchange, on the worker thread.
    [[nodiscard]] Result Exchange(const Request& request);
    // On the GUI thread: ends the send and hands the result to the callback.
    void Deliver(const Result& result);

    ResultCallback m_onResult;
    bool m_sending = false;
    int32_t m_timeoutMs = kDefaultTimeoutMs;

    // Guards m_pending, m_stream and m_closing between the GUI thread and the worker.
    std::mutex m_lock;
    std::optional<Request> m_pending;
    juce::WebInputStream* m_stream = nullptr; // not owned; the worker's stream while an exchange runs
    bool m_closing = false;

    // Results travel to the GUI thread through a weak reference to this sender, which the destructor clears. JUCE
    // looks the master up by this name. The reference itself is made here, on the GUI thread, because the master is
    // set up lazily by the first reference and that is not safe from two threads; the worker only copies it.
    juce::WeakReference<FeedbackSender>::Master masterReference;
    friend class juce::WeakReference<FeedbackSender>;
    const juce::WeakReference<FeedbackSender> m_self;
};

} // namespace orle
