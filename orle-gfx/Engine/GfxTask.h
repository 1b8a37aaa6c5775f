#pragma once

namespace orle
{

// A unit of recording work (the frame graph's render task records one pass) that a task processor runs, now or
// later, on a thread of its choice.
class GfxTask
{
public:
    virtual ~GfxTask() = default;

    virtual void Run() = 0;

protected:
    GfxTask() = default;
    GfxTask(const GfxTask&) = default;
    GfxTask& operator=(const GfxTask&) = default;
};

} // namespace orle
