/*
 * Answers JSON requests for the process list, the threads of one process and the session state,
 * and starts or stops the single sampling session it allows. Each public method takes m_lock
 * before touching the system monitor, the cached process monitor or the session, and turns any
 * exception into a failure result. Answers are copied into the caller's buffer together with their
 * terminating zero, and the size needed is reported back, so a caller with a buffer too small can
 * ask again. StartSession reads the request from the same buffer that later receives the answer.
 * ParseStartRequest checks the request completely before Start looks up the process and creates
 * the session.
 */
#include "Sampler/SamplingServer.h"

#include "Instance/Instance.h"
#include "Instance/LibraryTimeBase.h"
#include "Sampler/ProcessMonitor.h"
#include "Sampler/SampleTimer.h"
#include "Sampler/SamplingSession.h"
#include "Sampler/SamplingSessionConfig.h"
#include "Sampler/SystemMonitor.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace orle
{

namespace
{

constexpr const char* kNotParsable = "Request body not parsable json";
constexpr const char* kInvalidInput = "Invalid json input";
constexpr const char* kNoSuchProcess = "Requested process doesn't exist (anymore?)";
constexpr const char* kSessionRunning = "Session already in progress";
constexpr const char* kCreationFailed = "Failed creating session";

// A JSON number as an unsigned 64-bit integer: whole non-negative numbers, also when written with a fraction part
// of zero or an exponent. None for anything else.
std::optional<uint64_t> ReadUnsignedNumber(const rapidjson::Value& value)
{
    // Integers that fit in 64 bits take this path.
    if(value.IsUint64())
    {
        return value.GetUint64();
    }
    // Doubles cover numbers written as 5.0 or 1e3. They also cover negative integers outside the
    // int64 range and unsigned values too large for uint64, which are refused below.
    if(value.IsDouble())
    {
        const double number = value.GetDouble();
        // The upper bound of 2^64 is exclusive, so the cast cannot overflow. The floor test
        // refuses 1.5, and a negative number fails the first comparison.
        if(number >= 0.0 && number < 18446744073709551616.0 && std::floor(number) == number)
        {
            return uint64_t(number);
        }
    }
    return std::nullopt;
}

// A number, or a text holding only a decimal unsigned integer that fits in 64 bits.
std::optional<uint64_t> ReadUnsignedNumberOrText(const rapidjson::Value& value)
{
    // Anything that is not text takes the number rules, so booleans and null are refused there.
    if(!value.IsString())
    {
        return ReadUnsignedNumber(value);
    }
    const std::string_view text(value.GetString(), value.GetStringLength());
    if(text.empty())
    {
        return std::nullopt;
    }
    uint64_t result = 0;
    for(char character : text)
    {
        // Signs, spaces and exponents are all refused, so text is stricter than a JSON number.
        if(character < '0' || character > '9')
        {
            return std::nullopt;
        }
        const uint64_t digit = uint64_t(character - '0');
        // The check happens before the multiplication. For example, with result
        // 1844674407370955161, digit 5 still fits, giving the maximum 18446744073709551615, while
        // digit 6 is refused.
        if(result > (std::numeric_limits<uint64_t>::max() - digit) / 10)
        {
            return std::nullopt;
        }
        result = result * 10 + digit;
    }
    return result;
}

String ToText(const rapidjson::StringBuffer& buffer)
{
    return String(buffer.GetString(), buffer.GetSize());
}

} // namespace

SamplingServer::SamplingServer(Instance& instance)
    : m_instance(instance)
    , m_systemMonitor(std::make_unique<SystemMonitor>())
{
}

SamplingServer::~SamplingServer()
{
    // Taking the lock makes destruction wait for a call already running on another thread.
    std::lock_guard<std::mutex> lock(m_lock);
    m_session.reset();
    m_processMonitor.reset();
}

bool SamplingServer::WriteAnswer(const String& text, char* json, size_t* size)
{
    // Without a size there is nowhere to report anything, so nothing is written.
    if(size == nullptr)
    {
        return false;
    }
    const size_t needed = text.size() + 1;
    // A null buffer acts as a size query: only the needed size is reported.
    const bool fits = json != nullptr && *size >= needed;
    if(fits)
    {
        std::memcpy(json, text.c_str(), needed);
    }
    *size = needed;
    return fits;
}

void SamplingServer::WriteStartAnswer(uint16_t status, const char* text, char* json, size_t* size)
{
    if(size == nullptr)
    {
        return;
    }
    const size_t needed = std::strlen(text) + 1;
    const bool fits = json != nullptr && *size >= needed;
    if(fits)
    {
        std::memcpy(json, text, needed);
    }
    // The session name's size is always reported, so the caller can ask again; an error text that does not fit
    // leaves the request in place and reports 0.
    *size = (fits || status == kStatusOk) ? needed : 0;
}

bool SamplingServer::GetProcesses(char* json, size_t* size)
{
    try
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The text is composed under the lock, because composing updates the monitors.
        return WriteAnswer(ComposeProcesses(), json, size);
    }
    catch(...)
    {
        return false;
    }
}

bool SamplingServer::GetThreads(uint64_t pid, char* json, size_t* size)
{
    try
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return WriteAnswer(ComposeThreads(pid), json, size);
    }
    catch(...)
    {
        return false;
    }
}

bool SamplingServer::GetSession(char* json, size_t* size)
{
    try
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return WriteAnswer(ComposeSession(), json, size);
    }
    catch(...)
    {
        return false;
    }
}

bool SamplingServer::StopSession()
{
    try
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // False tells the caller there was no session to stop.
        if(m_session == nullptr)
        {
            return false;
        }
        m_session.reset();
        return true;
    }
    catch(...)
    {
        return false;
    }
}

uint16_t SamplingServer::StartSession(char* json, size_t* size, uint16_t* port)
{
    // Without a buffer or size there is no request to read and nowhere to answer, so nothing is
    // written.
    if(json == nullptr || size == nullptr)
    {
        return kStatusBadRequest;
    }
    // These defaults stand if Start throws before setting them.
    uint16_t status = kStatusServerError;
    const char* answer = kCreationFailed;
    String name;
    try
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // strnlen stops at *size, so a request without a terminating zero is not read past the
        // buffer.
        const std::string_view request(json, strnlen(json, *size));
        status = Start(request, answer, name, port);
    }
    catch(...)
    {
        status = kStatusServerError;
        answer = kCreationFailed;
    }
    // The answer is written after the lock is released and overwrites the request in the buffer;
    // on success it is the session's name.
    WriteStartAnswer(status, status == kStatusOk ? name.c_str() : answer, json, size);
    return status;
}

SamplingServer::ParsedRequest SamplingServer::ParseStartRequest(std::string_view request, SamplingSessionConfig& config)
{
    ParsedRequest parsed;
    rapidjson::Document document;
    // Only the four JSON white-space characters may surround the value; the reader refuses anything else after it.
    document.Parse(request.data(), request.size());
    // Malformed JSON gets its own message; every later refusal says "Invalid json input".
    if(document.HasParseError())
    {
        parsed.status = kStatusBadRequest;
        parsed.message = kNotParsable;
        return parsed;
    }
    // Every early return below answers with this bad-request status and message.
    parsed.status = kStatusBadRequest;
    parsed.message = kInvalidInput;
    if(!document.IsObject())
    {
        return parsed;
    }
    const auto pid = document.FindMember("pid");
    const auto threadIds = document.FindMember("threadIDs");
    const auto fold = document.FindMember("foldRecursions");
    const auto rate = document.FindMember("sampleRateHz");
    // pid, threadIDs and foldRecursions are required, and sampleRateHz is optional. threadIDs must
    // be an array and foldRecursions a boolean.
    if(pid == document.MemberEnd() || threadIds == document.MemberEnd() || fold == document.MemberEnd() ||
       !threadIds->value.IsArray() || !fold->value.IsBool())
    {
        return parsed;
    }
    // The pid must be a number; unlike thread IDs and the rate, text is not accepted.
    const std::optional<uint64_t> pidValue = ReadUnsignedNumber(pid->value);
    if(!pidValue)
    {
        return parsed;
    }
    // Every element and the rate are checked here, before anything else happens, so a request of the wrong shape
    // never gets further than this answer.
    std::vector<uint64_t> ids;
    ids.reserve(threadIds->value.Size());
    for(const rapidjson::Value& element : threadIds->value.GetArray())
    {
        // One element that is not an unsigned integer refuses the whole request.
        const std::optional<uint64_t> id = ReadUnsignedNumberOrText(element);
        if(!id)
        {
            return parsed;
        }
        ids.push_back(*id);
    }
    // The rate is the default when the request leaves it out.
    uint32_t sampleRate = SamplingSessionConfig::kDefaultSampleRateHz;
    if(rate != document.MemberEnd())
    {
        // A rate of 0 would divide by zero in the timer, one above the clock's frequency would give a period of 0
        // ticks, and one beyond 32 bits would be cut silently to another rate: all are refused.
        const std::optional<uint64_t> rateValue = ReadUnsignedNumberOrText(rate->value);
        if(!rateValue || *rateValue > std::numeric_limits<uint32_t>::max() || !SampleTimer::IsValidRate(*rateValue))
        {
            return parsed;
        }
        sampleRate = uint32_t(*rateValue);
    }
    // config is written only once every check has passed, so a refused request leaves it as it
    // was.
    config.threadIds = std::move(ids);
    config.foldRecursions = fold->value.GetBool();
    config.sampleRateHz = sampleRate;
    parsed.pid = *pidValue;
    parsed.status = kStatusOk;
    parsed.message = "";
    return parsed;
}

uint16_t SamplingServer::Start(std::string_view request, const char*& answer, String& name, uint16_t* port)
{
    SamplingSessionConfig config;
    const ParsedRequest parsed = ParseStartRequest(request, config);
    if(parsed.status != kStatusOk)
    {
        answer = parsed.message;
        return parsed.status;
    }
    // The process is looked up in the system monitor.
    const ProcessInfo* process = m_systemMonitor->FindProcess(parsed.pid);
    if(process == nullptr)
    {
        answer = kNoSuchProcess;
        return kStatusBadRequest;
    }
    // The running session is checked after the process lookup, so an unknown process is reported
    // as such even while a session runs.
    if(m_session != nullptr)
    {
        answer = kSessionRunning;
        return kStatusForbidden;
    }
    config.process = *process;
    config.name = process->name + " Sampler";
    // A null result means creation failed, and the server stays without a session.
    m_session = SamplingSession::Create(m_instance, config);
    if(m_session == nullptr)
    {
        answer = kCreationFailed;
        return kStatusServerError;
    }
    // name is set only on success; the caller writes it as the answer.
    name = config.name;
    if(port != nullptr)
    {
        // The session's output may already have been replaced by another caller's; then there is no port to give.
        *port = m_instance.GetTCPOutputPort().value_or(0);
    }
    return kStatusOk;
}

String SamplingServer::ComposeProcesses()
{
    // The process list is refreshed before every answer.
    m_systemMonitor->Update();
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartArray();
    for(const ProcessInfo& process : m_systemMonitor->GetProcesses())
    {
        writer.StartObject();
        writer.Key("pid");
        writer.Uint64(process.pid);
        writer.Key("inapt");
        // "inapt" is the negation of compatible.
        writer.Bool(!process.compatible);
        writer.Key("name");
        writer.String(process.name.c_str(), rapidjson::SizeType(process.name.size()));
        writer.Key("cpu");
        writer.Double(double(process.cpu));
        writer.EndObject();
    }
    writer.EndArray();
    return ToText(buffer);
}

String SamplingServer::ComposeThreads(uint64_t pid)
{
    // One process monitor is cached for the last pid asked about. A different pid replaces it, and
    // an unknown or incompatible process leaves none, which gives an empty array.
    if(m_processMonitor == nullptr || m_processMonitor->GetProcess().pid != pid)
    {
        m_processMonitor.reset();
        const ProcessInfo* process = m_systemMonitor->FindProcess(pid);
        if(process != nullptr && process->compatible)
        {
            m_processMonitor = ProcessMonitor::Create(*process, ThreadLocations::On);
        }
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartArray();
    if(m_processMonitor != nullptr)
    {
        // The threads and their values are refreshed on every request.
        m_processMonitor->Update();
        for(const ThreadInfo& thread : m_processMonitor->GetThreads())
        {
            writer.StartObject();
            writer.Key("tid");
            writer.Uint64(thread.tid);
            writer.Key("location");
            writer.String(thread.location.c_str(), rapidjson::SizeType(thread.location.size()));
            writer.Key("cpu");
            writer.Double(double(thread.cpu));
            writer.Key("name");
            writer.String(thread.name.c_str(), rapidjson::SizeType(thread.name.size()));
            writer.EndObject();
        }
    }
    writer.EndArray();
    return ToText(buffer);
}

String SamplingServer::ComposeSession() const
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("active");
    writer.Bool(m_session != nullptr);
    if(m_session != nullptr)
    {
        const int64_t start = m_session->GetStartTime();
        // Uptime is given in whole seconds, and a start time of 0 or less reports 0. For example,
        // a start at 1'000'000'000 ns and now at 3'500'000'000 ns gives 2.
        const int64_t uptime = start > 0 ? (LibraryTimeBase::NowNanoseconds() - start) / 1'000'000'000 : 0;
        writer.Key("uptime");
        writer.Int64(uptime);
        writer.Key("numSamples");
        writer.Uint64(m_session->GetTickCount());
        writer.Key("numThreads");
        writer.Uint64(m_session->GetThreadCount());
    }
    writer.EndObject();
    return ToText(buffer);
}

} // namespace orle
