#pragma once

namespace orle
{

// A lock that does nothing, with the operations of RecursiveLock. Owns and points to nothing. Templates that are
// parameterised on their lock type (observer lists used only on one thread) take it to drop the locking cost
// without changing their code. Any thread may call it, because it has no state.
class DummyLock
{
public:
    DummyLock() = default;
    // Accepts the name a RecursiveLock would be given, so that both types are constructed alike.
    explicit DummyLock(const char* /*name*/) {}

    DummyLock(const DummyLock&) = delete;
    DummyLock& operator=(const DummyLock&) = delete;

    void Lock() {}
    // Always succeeds: there is nothing to contend for.
    [[nodiscard]] bool TryLock() { return true; }
    void Unlock() {}

    void lock() {}
    [[nodiscard]] bool try_lock() { return true; }
    void unlock() {}
};

} // namespace orle
