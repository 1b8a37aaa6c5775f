#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <typeinfo>
#include <vector>

namespace orle
{

// An ordered list of observers of one interface, and the notification that calls a member function on each of them.
// Only points to its observers (they must remove themselves before they go) and owns its lock. Lock is
// orle::DummyLock where every call comes from one thread, or orle::RecursiveLock where other threads add and remove
// observers; the lock is held for a whole notification, so observers may add and remove observers (themselves
// included) from within their call on the notifying thread, while other threads wait until the notification is over.
template <typename Listener, typename Lock>
class Subject
{
public:
    Subject()
        : m_lock(MakeLockName().c_str())
    {
    }

    Subject(const Subject&) = delete;
    Subject& operator=(const Subject&) = delete;

    // Appends the listener unless it is already registered.
    void AddObserver(Listener* listener)
    {
        LockGuard guard(m_lock);
        if(std::find(m_observers.begin(), m_observers.end(), listener) == m_observers.end())
        {
            m_observers.push_back(listener);
        }
    }

    // Removes the listener; the others keep their order. Nothing happens when it is not registered.
    void RemoveObserver(Listener* listener)
    {
        LockGuard guard(m_lock);
        const auto found = std::find(m_observers.begin(), m_observers.end(), listener);
        if(found != m_observers.end())
        {
            m_observers.erase(found);
        }
    }

    // Calls method with the arguments on every observer, in list order. Every observer that is in the list when its
    // turn comes is called exactly once: one added during the notification is called in it, one removed before its
    // turn is not. The arguments are passed as lvalues to each call, so nothing is moved away from a later observer.
    template <typename Method, typename... Args>
    void Notify(Method method, Args&&... args)
    {
        LockGuard guard(m_lock);
        CalledList called(m_observers.size());
        for(;;)
        {
            // The scan restarts from the start after every call, because the call may have changed the list.
            Listener* next = nullptr;
            for(Listener* observer : m_observers)
            {
                if(!called.Contains(observer))
                {
                    next = observer;
                    break;
                }
            }
            if(next == nullptr)
            {
                return;
            }
            called.Append(next);
            (next->*method)(args...);
        }
    }

    [[nodiscard]] bool HasObserver(const Listener* listener) const
    {
        LockGuard guard(m_lock);
        return std::find(m_observers.begin(), m_observers.end(), listener) != m_observers.end();
    }

    [[nodiscard]] size_t GetObserverCount() const
    {
        LockGuard guard(m_lock);
        return m_observers.size();
    }

private:
    // The observers already called in one notification. Lists are short, so the first eight live on the stack and
    // a notification allocates nothing unless more observers are registered.
    class CalledList
    {
    public:
        explicit CalledList(size_t observerCount)
        {
            if(observerCount > kInlineCount)
            {
                m_spill.reserve(observerCount - kInlineCount);
            }
        }

        [[nodiscard]] bool Contains(const Listener* listener) const
        {
            const auto inlineEnd = m_inline + m_inlineCount;
            return std::find(m_inline, inlineEnd, listener) != inlineEnd ||
                   std::find(m_spill.begin(), m_spill.end(), listener) != m_spill.end();
        }

        void Append(Listener* listener)
        {
            if(m_inlineCount < kInlineCount)
            {
                m_inline[m_inlineCount++] = listener;
            }
            else
            {
                m_spill.push_back(listener);
            }
        }

    private:
        static constexpr size_t kInlineCount = 8;

        Listener* m_inline[kInlineCount] = {};
        size_t m_inlineCount = 0;
        std::vector<Listener*> m_spill;
    };

    // Holds any lock type with Lock and Unlock for one scope.
    class LockGuard
    {
    public:
        explicit LockGuard(Lock& lock)
            : m_guarded(lock)
        {
            m_guarded.Lock();
        }
        ~LockGuard() { m_guarded.Unlock(); }
        LockGuard(const LockGuard&) = delete;
        LockGuard& operator=(const LockGuard&) = delete;

    private:
        Lock& m_guarded;
    };

    // "Subject< " + the listener type's run-time name + " >::Observers", the name the lock is constructed with.
    static std::string MakeLockName() { return std::string("Subject< ") + typeid(Listener).name() + " >::Observers"; }

    // Mutable so that the const queries can take it.
    mutable Lock m_lock;
    // Not owned; no duplicates.
    std::vector<Listener*> m_observers;
};

} // namespace orle
