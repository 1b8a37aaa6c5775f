#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace orle
{

// The identifier of a resource within its manager's table; 0 means no resource. Tables number their resources
// from 1 and never reuse a number while the manager lives, so identifiers of different tables may be equal and the
// handle's class tells which table it belongs to.
struct HandleID
{
    uint64_t id = 0;
};

// A reference to one GPU resource owned by a manager: the resource's identifier and a use count shared by every
// handle to that resource.
//
// Owns a share of the count's storage (a reference-counted holder, so the storage lives as long as any handle or
// manager entry holds it, whatever the count's value); points to nothing else. The count equals the number of live
// handle objects holding it; the manager keeps one handle in its table entry, so a count of 1 means that only the
// manager still refers to the resource and its next collection may release it. Handles are values: copied, moved
// and destroyed on any thread (the count changes only atomically), but one handle object must not be written by two
// threads at once.
class Handle : public HandleID
{
public:
    // An empty handle: identifier 0 and a fresh count of 1 owned by this handle alone.
    Handle();

    // A handle of a resource with a fresh count of 1; managers build one per new resource.
    explicit Handle(uint64_t resourceId);

    Handle(const Handle& other);
    Handle(Handle&& other);
    Handle& operator=(const Handle& other);
    Handle& operator=(Handle&& other);
    virtual ~Handle();

    // Drops the reference: a handle that refers to a resource becomes empty with a fresh count of 1; an empty
    // handle stays as it is.
    void Reset();

    // True when the handle refers to a resource (its identifier is not 0).
    [[nodiscard]] bool IsValid() const { return id != 0; }

    [[nodiscard]] uint64_t GetID() const { return id; }

    // The number of live handles that share this handle's count, the manager's own included.
    [[nodiscard]] int64_t GetUseCount() const { return m_useCount->load(); }

private:
    using Counter = std::atomic<int64_t>;

    // Removes this handle's contribution from its count and gives it a fresh count of 1.
    void LeaveCount();

    [[nodiscard]] static std::shared_ptr<Counter> MakeFreshCounter();

    std::shared_ptr<Counter> m_useCount;
};

} // namespace orle
