#pragma once

namespace orle
{

class InputQueue;

// Base of the devices that queue input events: it knows the queue they go to (not owned; the application's queue
// outlives every device). Used on the GUI thread.
class Mouse
{
public:
    virtual ~Mouse() = default;

    Mouse(const Mouse&) = delete;
    Mouse& operator=(const Mouse&) = delete;

    [[nodiscard]] InputQueue& GetInputQueue() const { return *m_inputQueue; }

protected:
    explicit Mouse(InputQueue& inputQueue)
        : m_inputQueue(&inputQueue)
    {
    }

private:
    InputQueue* m_inputQueue; // not owned
};

} // namespace orle
