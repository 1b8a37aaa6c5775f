#pragma once

namespace orle
{

// What every manager that owns GPU resources offers the engine: Collect releases (destroys, or keeps for reuse)
// every resource no handle outside the manager refers to any more, once per frame and when memory runs short;
// Reclaim gives back what the manager keeps for reuse, only when memory runs short. Each manager takes its own lock
// inside both, so they may run on any thread while other threads allocate. A bin is never deleted through this
// interface, which therefore has no virtual destructor; the managers that implement it are final classes.
class GarbageBin
{
public:
    virtual void Collect() = 0;
    virtual void Reclaim() = 0;

protected:
    GarbageBin() = default;
    ~GarbageBin() = default;
    GarbageBin(const GarbageBin&) = default;
    GarbageBin& operator=(const GarbageBin&) = default;
};

} // namespace orle
