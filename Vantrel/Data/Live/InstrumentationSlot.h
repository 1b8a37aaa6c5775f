#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace orle
{

// A named 64-bit statistic that a worker thread keeps up to date and any thread may read (the live client's
// receive rates). Owns its name and value; the value is stored and loaded atomically.
class InstrumentationSlot
{
public:
    explicit InstrumentationSlot(std::string name)
        : m_name(std::move(name))
    {
    }

    [[nodiscard]] const std::string& GetName() const { return m_name; }
    [[nodiscard]] int64_t GetValue() const { return m_value.load(std::memory_order_relaxed); }
    void SetValue(int64_t value) { m_value.store(value, std::memory_order_relaxed); }

private:
    std::string m_name;
    std::atomic<int64_t> m_value{0};
};

} // namespace orle
