/*
 * Checks that TraceEventReader gives the same result whether it reads the traceEvents array of a
 * Chrome trace text on one thread or cuts it into stretches for several threads. The result covers
 * the outcome, the error code, the error offset and the elements. Describe turns each element into
 * a line of text, so two whole element lists compare with one vector equality. Read builds a
 * reader over the text in memory, sets its parallelism, runs it and describes what it produced.
 * The last two tests check a stop request during reading and a file source read like the same text
 * in memory.
 */
#include "Data/Import/TraceEventReader.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace orle
{
namespace
{

// Joins every field into one space-separated line, so a difference in any field shows up in the
// comparison and prints readably. A phase of 0 prints as '-', and the two flags print as
// "args"/"-" and "e"/"-".
std::string Describe(const ChromeTraceImporter::Element& element)
{
    return std::string(1, element.phase == 0 ? '-' : element.phase) + " " + std::string(element.name) + " " +
           std::string(element.category) + " " + std::string(element.metadataName) + " " +
           std::to_string(element.time) + " " + std::to_string(element.duration) + " " +
           std::to_string(element.processId) + " " + std::to_string(element.threadId) + " " +
           std::to_string(element.id) + " " + std::to_string(element.sortIndex) + " " + std::to_string(element.value) +
           " " + std::to_string(element.colour) + " " + (element.hasArgsObject ? "args" : "-") +
           (element.bindsToEnclosing ? " e" : " -");
}

// A reader's result together with its elements already described, so the readings of different
// thread counts compare field by field.
struct Reading
{
    TraceEventReader::Result result;
    std::vector<std::string> elements;
};

// Runs one complete reading. The source and the texts deque are locals that end with this call, so
// the elements are described here, while both still exist.
Reading Read(const std::string& text, size_t threads, const std::function<bool()>& isStopRequested)
{
    const TraceTextInMemory source(text);
    std::deque<TraceTextStore> texts;
    TraceEventReader reader(source, texts, isStopRequested);
    // The thread count is the first argument. One thread is the reference the other counts are
    // compared against.
    reader.SetParallelism(threads, 1);
    ChromeTraceImporter::EventList elements;
    Reading reading;
    reading.result = reader.Read(elements);
    for(const ChromeTraceImporter::Element& element : elements)
    {
        reading.elements.push_back(Describe(element));
    }
    return reading;
}

Reading Read(const std::string& text, size_t threads)
{
    // A stop callback that always answers false, so nothing ever asks the reader to stop.
    return Read(text, threads, [] { return false; });
}

// count elements made by element(index), joined by separator.
std::string Elements(size_t count, const std::function<std::string(size_t)>& element,
                     const std::string& separator = ",")
{
    std::string text;
    for(size_t index = 0; index < count; ++index)
    {
        // The separator goes before every element but the first. A count of 3 gives "e0,e1,e2",
        // and a count of 0 gives an empty text.
        text += (index == 0 ? "" : separator) + element(index);
    }
    return text;
}

// A complete "X" element whose ts and args value equal index. The tid cycles through 0..6 and the
// name through "job 0".."job 12". For example, index 15 gives tid 1 and name "job 2", so
// neighbouring elements differ in several fields.
std::string Plain(size_t index)
{
    return R"({"ph":"X","ts":)" + std::to_string(index) + R"(,"dur":3,"pid":1,"tid":)" + std::to_string(index % 7) +
           R"(,"name":"job )" + std::to_string(index % 13) + R"(","cname":"good","args":{"value":)" +
           std::to_string(index) + "}}";
}

TEST(TraceEventReaderTest, ReadingTheArrayWithSeveralThreadsGivesWhatOneThreadGives)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool split; // the array is expected to be read in stretches
    };
    const std::string plain = Elements(3000, Plain);
    // Cases marked split must be cut into as many stretches as there are threads. In the others, a
    // cut could fall inside a string, a nested array, text after the array or broken input, so for
    // those only equality with the one-thread reading is checked.
    const Case cases[] = {
        {"plain elements", R"({"traceEvents":[)" + plain + R"(],"displayTimeUnit":"ns"})", true},
        {"white space between elements", "{\"traceEvents\":[\r\n\t\t" + Elements(3000, Plain, "\r\n,\t\t") + "\r\n]}",
         true},
        {"stretches whose elements move in several steps",
         R"({"traceEvents":[)" +
             Elements(60000, [](size_t index) { return R"({"ph":"X","ts":)" + std::to_string(index) + "}"; }) + "]}",
         true},
        {"split points inside texts",
         R"({"traceEvents":[)" +
             Elements(3000, [](size_t index)
                      { return R"({"ph":"I","name":"a}, {b},{c)" + std::to_string(index) + R"("})"; }) +
             "]}",
         false},
        {"split points inside nested arrays",
         R"({"traceEvents":[)" +
             Elements(3000,
                      [](size_t index) {
                          // A counter element whose args hold an array of objects, so "},{" also
                          // appears inside nested arrays, where no element boundary lies.
                          return R"({"ph":"C","args":{"list":[{"a":1},{"b":2},{"c":)" + std::to_string(index) +
                                 R"(}],"value":2}})";
                      }) +
             "]}",
         false},
        {"split points after the array",
         R"({"traceEvents":[{"ph":"I","ts":1}],"metadata":[)" + Elements(3000, [](size_t) { return "{}"; }) + "]}",
         false},
        {"an empty array before objects",
         R"({"traceEvents":[],"x":[)" + Elements(3000, [](size_t) { return "{}"; }) + "]}", false},
        {"elements that are not objects",
         R"({"traceEvents":[)" +
             Elements(3000, [](size_t index) { return index % 3 == 0 ? std::string("[{},{}]") : Plain(index); }) + "]}",
         false},
        {"a second traceEvents", R"({"traceEvents":[)" + plain + R"(],"traceEvents":[)" + plain + "]}", false},
        {"a broken element in the middle",
         R"({"traceEvents":[)" +
             Elements(3000, [](size_t index) { return index == 1700 ? std::string(R"({"ph":"X",})") : Plain(index); }) +
             "]}",
         false},
        {"a trailing comma", R"({"traceEvents":[)" + plain + ",]}", false},
        {"text cut in the middle", (R"({"traceEvents":[)" + plain).substr(0, plain.size() / 2), false},
        {"text after the document", R"({"traceEvents":[)" + plain + "]} x", true},
        {"an array that never ends", R"({"traceEvents":[)" + plain, false},
    };
    for(const Case& entry : cases)
    {
        // The one-thread reading is the reference, and it must report no stretches at all.
        const Reading single = Read(entry.text, 1);
        EXPECT_EQ(single.result.stretches, 0u) << entry.name;
        for(const size_t threads : {2u, 3u, 8u})
        {
            const Reading several = Read(entry.text, threads);
            // Outcome, error code and error offset must all match, so broken or cut text is
            // reported at the same place whatever the thread count.
            EXPECT_EQ(several.result.outcome, single.result.outcome) << entry.name << ", " << threads << " threads";
            EXPECT_EQ(several.result.errorCode, single.result.errorCode) << entry.name << ", " << threads;
            EXPECT_EQ(several.result.errorOffset, single.result.errorOffset) << entry.name << ", " << threads;
            EXPECT_EQ(several.elements, single.elements) << entry.name << ", " << threads << " threads";
            if(entry.split)
            {
                // Only where the array is plain enough to be cut must each thread get its own
                // stretch.
                EXPECT_EQ(several.result.stretches, threads) << entry.name << ", " << threads << " threads";
            }
        }
    }
}

TEST(TraceEventReaderTest, AStopRequestWhileThreadsReadEndsTheReading)
{
    const std::string text = R"({"traceEvents":[)" + Elements(40000, Plain) + "]}";
    int checks = 0;
    // The callback answers true from its first call, so a stop is requested at once. The reader
    // must end as Stopped with no elements, after asking at least once.
    const Reading reading = Read(text, 4, [&] { return ++checks > 0; });
    EXPECT_EQ(reading.result.outcome, TraceEventReader::Outcome::Stopped);
    EXPECT_TRUE(reading.elements.empty());
    EXPECT_GE(checks, 1);
}

TEST(TraceEventReaderTest, AFileIsReadLikeTheSameTextInMemory)
{
    const std::string text = R"({"traceEvents":[)" + Elements(3000, Plain) + "]}";
    // The XXXXXX is replaced by mkstemp, which also creates and opens the file.
    char path[] = "/tmp/vantrel-trace-reader-XXXXXX";
    const int descriptor = mkstemp(path);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(write(descriptor, text.data(), text.size()), ssize_t(text.size()));
    close(descriptor);
    const std::unique_ptr<TraceTextFile> file = TraceTextFile::Open(File(path));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetSize(), text.size());
    std::deque<TraceTextStore> texts;
    TraceEventReader reader(*file, texts, [] { return false; });
    reader.SetParallelism(4, 1);
    ChromeTraceImporter::EventList elements;
    const TraceEventReader::Result result = reader.Read(elements);
    // The file is removed only after the reading, since the reader takes its text from it.
    unlink(path);
    EXPECT_EQ(result.outcome, TraceEventReader::Outcome::Trace);
    // Four stretches, as with text in memory given four threads.
    EXPECT_EQ(result.stretches, 4u);
    std::vector<std::string> described;
    for(const ChromeTraceImporter::Element& element : elements)
    {
        described.push_back(Describe(element));
    }
    // The elements must equal a one-thread reading of the same text in memory.
    EXPECT_EQ(described, Read(text, 1).elements);
    EXPECT_FALSE(file->HasFailed());
    // A path that does not exist gives no file object.
    EXPECT_EQ(TraceTextFile::Open(File("/tmp/vantrel-no-such-trace.json")), nullptr);
}

} // namespace
} // namespace orle
