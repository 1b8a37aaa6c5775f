#pragma once

/*
 * VtApi: the instrumentation interface of the Vantrel profiler.
 *
 * A program loads libVtApi.so, calls vtInitialize once, declares activity channels (usually one per thread),
 * counters and recurring activities, reports timed activities, flows and markers, and sets up outputs: a live TCP
 * output that a Vantrel viewer connects to, and a Chrome-trace JSON file output. vtRelease ends it.
 *
 * Threads: every function may be called from any thread at any time, also concurrently. Events reported by one
 * thread reach each output in the order they were reported.
 *
 * Failures: functions report failure by a failure value (0xFFFF for 16-bit identifiers, all ones for 64-bit
 * identifiers, false, null) and, while an instance exists, by a message through the log callback given to
 * vtInitialize. Without an instance every function but vtAddRecurringActivity fails silently. No function throws.
 *
 * Time: every time stamp is taken inside the library, in nanoseconds since the library was loaded. Where the processor
 * has an invariant time-stamp counter and the kernel trusts it, the library reads that counter (within 100 us of
 * CLOCK_MONOTONIC); elsewhere it reads CLOCK_MONOTONIC. Setting the environment variable VTAPI_CLOCK_MONOTONIC to any
 * value but empty or "0" before the library is loaded keeps it on CLOCK_MONOTONIC.
 *
 * Colours: 32-bit values 0x00BBGGRR (red in the low byte); 0 means the program chose none.
 *
 * Text: names and marker texts are NUL-terminated UTF-8, copied by the library before the call returns; a null
 * pointer counts as the empty text, except the file path and the application name of the set-up functions, which
 * are refused. Texts longer than the outputs carry are cut on a character boundary.
 */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(VTAPI_BUILDING_LIBRARY)
#define VTAPI_EXPORT __attribute__((visibility("default")))
#else
#define VTAPI_EXPORT
#endif

/* The version this header describes, for vtInitialize: major in bits 24-31, minor in bits 16-23, patch in 0-15. */
#define VTAPI_VERSION 0x02000000

/* Failure values. */
#define VTAPI_INVALID_ID ((uint16_t)0xFFFF)
#define VTAPI_INVALID_ACTIVITY_ID ((uint64_t)0xFFFFFFFFFFFFFFFFull)
#define VTAPI_INVALID_FLOW_ID ((uint64_t)0xFFFFFFFFFFFFFFFFull)

#ifdef __cplusplus
namespace orle
{

/*
 * The sampling server: lists the machine's processes and one process's threads, and runs at most one sampling
 * session that streams stack samples through the instance's TCP output. Questions and answers are JSON text in
 * buffers the caller owns: on entry *size is the buffer's capacity; on return it is the size the answer needs
 * (text plus NUL). When the answer did not fit, the call returns false and the caller grows the buffer and asks
 * again. Owned by the library: never delete it. Valid until the final vtRelease.
 */
class IVtApiSamplingServer
{
public:
    virtual bool GetProcesses(char* json, size_t* size) = 0;
    virtual bool GetThreads(uint64_t pid, char* json, size_t* size) = 0;
    /* json holds the request on entry and the answer on return; returns an HTTP-like status (200 on success).
     * port, when not null, receives the TCP output's listen port on success. */
    virtual uint16_t StartSession(char* json, size_t* size, uint16_t* port) = 0;
    virtual bool GetSession(char* json, size_t* size) = 0;
    virtual bool StopSession() = 0;

protected:
    ~IVtApiSamplingServer() = default;
};

/*
 * The library's instance as vtInitialize returns it. Owned by the library: never delete it. The same pointer is
 * returned by every vtInitialize until the final vtRelease, after which it must not be used.
 */
class IVtApiBackend
{
public:
    /* The sampling server, created on first use; it lives as long as the instance. */
    virtual IVtApiSamplingServer* GetSamplingServer() = 0;

protected:
    ~IVtApiBackend() = default;
};

} // namespace orle

typedef orle::IVtApiBackend VtApiBackend;
extern "C"
{
#else
typedef struct VtApiBackend VtApiBackend;
#endif

/* The host's log function: level 0 information, 1 warning, 2 error; text is valid only during the call and starts
 * with "VtApi: ". Called with the library's log lock held, one message at a time; it must not wait for another
 * thread that uses the library. */
typedef void (*VtLogCallback)(int32_t level, const char* text);

/* Creates the instance on the first call (storing log, which may be null) and counts further calls. version must
 * have major 2 and minor 0 (the patch is ignored); another version returns null and is reported through log. */
VTAPI_EXPORT VtApiBackend* vtInitialize(int32_t version, VtLogCallback log);
/* Undoes one vtInitialize; the last one destroys the instance (running activities are stopped and written, outputs
 * shut down) and forgets the log callback. */
VTAPI_EXPORT void vtRelease(void);

/* Sets up the Chrome-trace file output (at most one; a new one replaces the old). With start, also starts it and
 * removes it again when it cannot start. Returns its output ID or 0xFFFF. */
VTAPI_EXPORT uint16_t vtSetupGoogleTraceOutput(const char* filePath, bool start);
/* Sets up the live TCP output under an application name shown by viewers (at most one). */
VTAPI_EXPORT uint16_t vtSetupTCPOutput(const char* appName, bool start);
VTAPI_EXPORT bool vtStartOutput(uint16_t outputID);
VTAPI_EXPORT bool vtStopOutput(uint16_t outputID);
VTAPI_EXPORT bool vtStartAllOutputs(void);
VTAPI_EXPORT bool vtStopAllOutputs(void);
VTAPI_EXPORT bool vtRemoveOutput(uint16_t outputID);

/* Counters: a named value over time. */
VTAPI_EXPORT uint16_t vtAddCounter(const char* name, uint32_t color);
VTAPI_EXPORT bool vtRemoveCounter(uint16_t counterID);
VTAPI_EXPORT bool vtSetCounterValue(uint16_t counterID, float value);

/* Activity channels: timeline rows on which activities nest. */
VTAPI_EXPORT uint16_t vtAddActivityChannel(const char* name, int32_t color);
/* The calling thread's channel, created on the first call from that thread. */
VTAPI_EXPORT uint16_t vtAddActivityChannelForCurrentThread(const char* name, int32_t color);
VTAPI_EXPORT bool vtRemoveActivityChannel(uint16_t channelID);
VTAPI_EXPORT uint16_t vtGetChannelIDForCurrentThread(void);

/* Activities. The activity ID holds the channel ID in its top 16 bits. Hot path: no heap allocation while a
 * channel has at most 128 running activities and names fit the small-string buffer. */
VTAPI_EXPORT uint64_t vtStartActivity(uint16_t channelID, const char* name, int32_t color);
VTAPI_EXPORT bool vtStopActivity(uint64_t activityID);
/* Declares a recurring activity once (no instance needed); the same name and colour always give the same ID,
 * valid for every instance of this load of the library. */
VTAPI_EXPORT uint32_t vtAddRecurringActivity(const char* name, int32_t color);
VTAPI_EXPORT uint64_t vtStartRecurringActivity(uint16_t channelID, int32_t recurringActivityID);

/* Flows: an arrow from the innermost running activity of one channel to that of another. */
VTAPI_EXPORT uint64_t vtStartFlow(uint16_t sourceChannelID);
VTAPI_EXPORT bool vtStopFlow(uint64_t flowID, uint16_t targetChannelID);

/* A marker at the current time (at most 63 bytes of text are kept). */
VTAPI_EXPORT void vtAddMarker(const char* text);

#ifdef __cplusplus
} /* extern "C" */
#endif
