#include "ViewsTestSupport.h"

#include "Views/Input/InputQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace orle::views_test
{
namespace
{

// The GUI thread pushes while the render thread drains, as in the application; under ThreadSanitizer this also
// checks that the spin lock orders every hand-over. Button events, which the queue never folds, each carrying its
// number in the state.
TEST(InputQueueThreadTest, EventsPushedOnOneThreadWhileAnotherDrainsArriveOnceAndInOrder)
{
    constexpr int kEvents = 20000;
    InputQueue queue;
    std::thread pusher(
        [&queue]
        {
            InputState state;
            for(int index = 0; index < kEvents; ++index)
            {
                auto event = std::make_unique<InputEventMouseKey>(nullptr, InputState::kButtonLeft, index % 2 == 0);
                state.pointerX = float(index + 1);
                event->CopyState(state);
                queue.Push(std::move(event));
            }
        });

    std::vector<float> positions;
    positions.reserve(kEvents);
    while(positions.size() < size_t(kEvents))
    {
        if(std::unique_ptr<InputEvent> event = queue.TakeOldest())
        {
            positions.push_back(event->GetState().pointerX);
        }
        else
        {
            std::this_thread::yield();
        }
    }
    pusher.join();

    EXPECT_TRUE(queue.IsEmpty());
    for(size_t index = 0; index < positions.size(); ++index)
    {
        ASSERT_EQ(positions[index], float(index + 1)) << index;
    }
}

} // namespace
} // namespace orle::views_test
