#pragma once

namespace orle
{

// A unit of work that a worker thread of the task pool runs once. Owns and points to nothing itself; subclasses own
// their work and result. Posted tasks are run by one worker (or by a poster that helps while the task store is
// full), never by two threads. The queue between posters and workers carries Task pointers, so that tasks with
// different result types share one queue; a null pointer is a worker's stop signal.
class Task
{
public:
    virtual ~Task() = default;

    // Does the work. A task may destroy itself inside Run (pooled tasks do), so callers do not touch it afterwards.
    virtual void Run() = 0;

protected:
    Task() = default;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
};

} // namespace orle
