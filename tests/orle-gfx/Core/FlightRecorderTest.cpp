/*
 * Tests the flight recorder, which keeps a bounded set of the latest text messages, each stamped
 * with the writing thread's id and a time, and reads them back by index from oldest to newest. The
 * tests record fewer and more messages than it can hold and check which ones survive. They also
 * check that a long text is cut to 127 bytes and that messages from concurrent writers are never
 * seen mixed. Writer texts are built by one function and checked by rebuilding them, so any torn
 * or shortened copy fails to match.
 */
#include "Core/FlightRecorder.h"
#include "Core/ProcessTimeBase.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orle
{
namespace
{

// The texts of every kept message, oldest first; "<none>" where one could not be read.
std::vector<std::string> ReadAll(const FlightRecorder& recorder)
{
    std::vector<std::string> texts;
    for(uint64_t index = 0; index < recorder.GetNumMessages(); ++index)
    {
        const std::optional<FlightRecorder::Message> message = recorder.GetMessage(index);
        texts.push_back(message ? std::string(message->text) : std::string("<none>"));
    }
    return texts;
}

TEST(FlightRecorderTest, KeepsTheLatestMessagesInRecordingOrder)
{
    struct CountCase
    {
        int recorded;
        uint64_t expectedCount;
        int firstKept; // number of the oldest kept message
    };
    // With 130 recorded only 128 remain, so messages 1 and 2 are dropped and the oldest kept is 3;
    // with 0 recorded the expected list stays empty.
    const CountCase cases[] = {
        {0, 0, 1},
        {3, 3, 1},
        {128, 128, 1},
        {130, 128, 3},
    };
    for(const CountCase& testCase : cases)
    {
        SCOPED_TRACE(testCase.recorded);
        const auto recorder = std::make_unique<FlightRecorder>();
        for(int number = 1; number <= testCase.recorded; ++number)
        {
            recorder->Record("message " + std::to_string(number));
        }
        std::vector<std::string> expected;
        for(int number = testCase.firstKept; number <= testCase.recorded; ++number)
        {
            expected.push_back("message " + std::to_string(number));
        }
        EXPECT_EQ(recorder->GetNumMessages(), testCase.expectedCount);
        EXPECT_EQ(ReadAll(*recorder), expected);
        // Reading at the count, one past the newest index, must yield no value.
        EXPECT_FALSE(recorder->GetMessage(testCase.expectedCount).has_value());
    }
}

TEST(FlightRecorderTest, CutsALongMessageTo127BytesAndStampsWriterAndTime)
{
    std::string text;
    // The 200 letters cycle a to z, so a cut at any other length would compare unequal.
    for(int index = 0; index < 200; ++index)
    {
        text += char('a' + index % 26);
    }
    const auto recorder = std::make_unique<FlightRecorder>();
    // The two clock reads bracket Record, so the stamped time must lie between them.
    const int64_t before = ProcessTimeBase::NowNanoseconds();
    recorder->Record(text);
    const int64_t after = ProcessTimeBase::NowNanoseconds();

    const std::optional<FlightRecorder::Message> message = recorder->GetMessage(0);
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(std::string(message->text), text.substr(0, 127));
    EXPECT_EQ(message->threadId, uint64_t(gettid()));
    EXPECT_GE(message->time, before);
    EXPECT_LE(message->time, after);
}

// Writer w records "<letter> <number> " followed by its letter up to a length of its own, so a message mixed from
// two writers, or cut short, shows.
struct WrittenMessage
{
    int writer = -1;
    int number = -1;
};

constexpr int kWriters = 8;

std::string MakeWriterText(int writer, int number)
{
    char head[32];
    // The head is always 9 characters: for writer 2 and number 17 it reads "C 000017 ".
    std::snprintf(head, sizeof(head), "%c %06d ", 'A' + writer, number);
    std::string text = head;
    // Lengths run from 40 for writer 0 to 117 for writer 7, all below the 127-byte cut, so an
    // intact message is never shortened.
    text.resize(size_t(40 + writer * 11), char('A' + writer));
    return text;
}

// The writer and number of an intact message; no value for a torn one.
std::optional<WrittenMessage> ParseWriterText(const std::string& text)
{
    if(text.size() < 9 || text[0] < 'A' || text[0] >= 'A' + kWriters)
    {
        return std::nullopt;
    }
    int number = 0;
    // Indices 2 to 7 hold the six zero-padded digits written by MakeWriterText.
    for(size_t index = 2; index < 8; ++index)
    {
        if(text[index] < '0' || text[index] > '9')
        {
            return std::nullopt;
        }
        number = number * 10 + (text[index] - '0');
    }
    const int writer = text[0] - 'A';
    // Rebuilding the whole text catches a head that parses but a tail that holds another writer's
    // letters or the wrong length.
    if(text != MakeWriterText(writer, number))
    {
        return std::nullopt;
    }
    return WrittenMessage{writer, number};
}

TEST(FlightRecorderTest, ConcurrentWritersLeaveWholeEntriesThatAReaderNeverSeesTorn)
{
    constexpr int kMessagesPerWriter = 5000;
    const auto recorder = std::make_unique<FlightRecorder>();
    // Each writer fills only its own slot, and the slots are read only after the joins.
    std::vector<uint64_t> threadIds(kWriters, 0);
    std::atomic<int> running{kWriters};
    std::atomic<int> tornSeenByReader{0};
    std::atomic<int> readWhileWriting{0};

    std::thread reader(
        [&]
        {
            // The reader scans repeatedly until the last writer has finished, so its reads overlap
            // the writes.
            while(running.load() > 0)
            {
                for(uint64_t index = 0; index < recorder->GetNumMessages(); ++index)
                {
                    const std::optional<FlightRecorder::Message> message = recorder->GetMessage(index);
                    if(message)
                    {
                        readWhileWriting.fetch_add(1);
                        tornSeenByReader.fetch_add(ParseWriterText(message->text) ? 0 : 1);
                    }
                }
            }
        });
    std::vector<std::thread> writers;
    for(int writer = 0; writer < kWriters; ++writer)
    {
        writers.emplace_back(
            [&, writer]
            {
                threadIds[size_t(writer)] = uint64_t(gettid());
                for(int number = 0; number < kMessagesPerWriter; ++number)
                {
                    recorder->Record(MakeWriterText(writer, number));
                }
                running.fetch_sub(1);
            });
    }
    for(std::thread& writer : writers)
    {
        writer.join();
    }
    reader.join();

    EXPECT_EQ(tornSeenByReader.load(), 0);
    // This guards against the torn check passing only because the reader never saw a message
    // during writing.
    EXPECT_GT(readWhileWriting.load(), 0);
    // 8 writers times 5000 messages far exceed the capacity, so the recorder must be full.
    ASSERT_EQ(recorder->GetNumMessages(), FlightRecorder::kCapacity);
    std::vector<int> lastNumber(kWriters, -1);
    for(uint64_t index = 0; index < FlightRecorder::kCapacity; ++index)
    {
        const std::optional<FlightRecorder::Message> message = recorder->GetMessage(index);
        ASSERT_TRUE(message.has_value()) << index;
        const std::optional<WrittenMessage> written = ParseWriterText(message->text);
        ASSERT_TRUE(written.has_value()) << message->text;
        // The stamped thread id must be the one the writer saved for itself.
        EXPECT_EQ(message->threadId, threadIds[size_t(written->writer)]) << message->text;
        // Each writer's messages keep its own order.
        EXPECT_GT(written->number, lastNumber[size_t(written->writer)]) << message->text;
        lastNumber[size_t(written->writer)] = written->number;
    }
}

} // namespace
} // namespace orle
