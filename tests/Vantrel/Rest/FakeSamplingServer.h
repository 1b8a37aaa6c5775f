#pragma once

#include "VtApi.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

namespace orle
{

// A sampling server that answers scripted texts by the library's size protocol and counts its calls. The script is
// set before requests are sent; the counters are read after their answers arrived.
class FakeSamplingServer final : public IVtApiSamplingServer
{
public:
    enum class Failure
    {
        None,
        WithoutSize,  // false, the size left as offered: a failure inside the sampler
        AlwaysLarger, // false, always asking for more room than offered
        Throws,       // an exception out of the call
    };

    std::string processes = R"([{"pid":7,"inapt":false,"name":"sleep","cpu":0.5}])";
    std::string threads = R"([{"tid":8,"name":"main","cpu":0.25,"location":"nanosleep"}])";
    std::string session = R"({"active":false,"uptime":0,"numSamples":0,"numThreads":0})";
    Failure failure = Failure::None;

    uint16_t startStatus = 200;
    std::string startAnswer = "sleep Sampler";
    uint16_t startPort = 4242;

    std::atomic<int> processesCalls{0};
    std::atomic<int> threadsCalls{0};
    std::atomic<int> sessionCalls{0};
    std::atomic<int> startCalls{0};
    std::atomic<uint64_t> lastPid{0};
    std::string lastRequest;

    bool GetProcesses(char* json, size_t* size) override
    {
        ++processesCalls;
        return Answer(processes, json, size);
    }

    bool GetThreads(uint64_t pid, char* json, size_t* size) override
    {
        ++threadsCalls;
        lastPid = pid;
        return Answer(threads, json, size);
    }

    uint16_t StartSession(char* json, size_t* size, uint16_t* port) override
    {
        ++startCalls;
        lastRequest.assign(json, strnlen(json, *size));
        const size_t needed = startAnswer.size() + 1;
        if(needed <= *size)
        {
            std::memcpy(json, startAnswer.c_str(), needed);
        }
        *size = needed;
        if(startStatus == 200 && port != nullptr)
        {
            *port = startPort;
        }
        return startStatus;
    }

    bool GetSession(char* json, size_t* size) override
    {
        ++sessionCalls;
        return Answer(session, json, size);
    }

    bool StopSession() override { return true; }

private:
    bool Answer(const std::string& text, char* json, size_t* size) const
    {
        if(failure == Failure::WithoutSize)
        {
            return false;
        }
        if(failure == Failure::Throws)
        {
            throw std::runtime_error("scripted failure");
        }
        if(failure == Failure::AlwaysLarger)
        {
            *size += 100;
            return false;
        }
        const size_t needed = text.size() + 1;
        const bool fits = needed <= *size;
        if(fits)
        {
            std::memcpy(json, text.c_str(), needed);
        }
        *size = needed;
        return fits;
    }
};

class FakeBackend final : public IVtApiBackend
{
public:
    FakeSamplingServer sampler;

    IVtApiSamplingServer* GetSamplingServer() override { return &sampler; }
};

} // namespace orle
