#pragma once

#include "Data/Import/ChromeTraceImporter.h"
#include "Data/Import/TraceText.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

namespace orle
{

// The JSON pass of the Chrome-trace import: checks the whole text's syntax and keeps, of each element of the root
// object's first "traceEvents" array, the members the import uses (ChromeTraceImporter::Element), in array order.
// No document tree is built and the text is read a block at a time.
//
// A large "traceEvents" array is read by several threads, each a stretch of it that starts where an element
// appears to begin. The stretches are only accepted when every one of them read as a sequence of whole elements
// and the last one ended the array; otherwise (the split fell inside a text, the JSON is broken) the array is read
// again from its start by the calling thread alone, so the result, and the error a broken file reports, are those
// of one reading from start to end. The first stretch is read into the list itself and every other into a list of
// its own, which is then moved behind it a few megabytes at a time, giving its memory back as it goes, so that a
// split reading needs about the memory of one reading rather than holding the elements twice.
//
// Points to the text, the text stores and the stop check it was given. Read runs on the calling thread (the
// import's), which alone calls the stop check; helper threads end before Read returns.
class TraceEventReader
{
public:
    enum class Outcome
    {
        Trace,       // the elements are in the list
        NotATrace,   // valid JSON, but the root is not an object with an array "traceEvents" first
        SyntaxError, // errorCode and errorOffset say what and where
        Stopped,     // the stop check answered true
        OutOfMemory, // the list could not hold the elements
    };

    struct Result
    {
        Outcome outcome = Outcome::NotATrace;
        uint32_t errorCode = 0; // RapidJSON's error code
        size_t errorOffset = 0; // bytes from the start of the text
        size_t stretches = 0;   // how many stretches the array was read in by several threads, 0 for none
    };

    // Arrays of at least this many bytes are split among threads.
    static constexpr size_t kDefaultParallelBytes = size_t(8) << 20;

    // texts receives one store per thread that reads; the elements' texts point into them.
    TraceEventReader(const TraceText& text, std::deque<TraceTextStore>& texts, std::function<bool()> isStopRequested);

    // At most threads threads (1: no helpers) for arrays of at least minimumBytes bytes. By default as many as the
    // machine has processors, at most 8.
    void SetParallelism(size_t threads, size_t minimumBytes);

    // Replaces the contents of elements with the elements of the text's array.
    [[nodiscard]] Result Read(ChromeTraceImporter::EventList& elements);

private:
    class ElementHandler;
    class TextStream;
    struct Stretch;

    // Called when the document's array starts (arrayStart: the first byte after its "["). The number of stretches
    // when the threads read the whole array into elements (arrayEnd is then the offset of its "]"), 0 otherwise.
    [[nodiscard]] size_t ReadArrayInParallel(size_t arrayStart, ChromeTraceImporter::EventList& elements,
                                             size_t& arrayEnd);

    // The first element start at or after offset (a "{" after "}", a comma and white space), with its comma; false
    // when none is found within a search window.
    [[nodiscard]] bool FindElementStart(size_t offset, size_t& comma, size_t& start) const;

    const TraceText& m_text;
    std::deque<TraceTextStore>& m_texts;
    std::function<bool()> m_isStopRequested;
    size_t m_threads;
    size_t m_minimumParallelBytes = kDefaultParallelBytes;
    bool m_stopped = false;
};

} // namespace orle
