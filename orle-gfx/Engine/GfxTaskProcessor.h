#pragma once

namespace orle
{

class GfxTask;

// Runs recording tasks, now or later, on any thread; the caller keeps the task alive until it has run.
class GfxTaskProcessor
{
public:
    virtual ~GfxTaskProcessor() = default;

    virtual void Process(GfxTask& task) = 0;

protected:
    GfxTaskProcessor() = default;
    GfxTaskProcessor(const GfxTaskProcessor&) = default;
    GfxTaskProcessor& operator=(const GfxTaskProcessor&) = default;
};

} // namespace orle
