#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

namespace orle
{

// A named value the program sets over time. Owned by the instance's counter map; events reach it through the
// instance's counter table. The value is written by any producer thread with one atomic store and read by state
// replays.
class Counter
{
public:
    Counter(uint16_t id, std::string name, uint32_t color)
        : m_id(id)
        , m_name(std::move(name))
        , m_color(color)
    {
    }

    [[nodiscard]] uint16_t GetID() const { return m_id; }
    [[nodiscard]] const std::string& GetName() const { return m_name; }
    // 0x00BBGGRR as the program passed it.
    [[nodiscard]] uint32_t GetColor() const { return m_color; }
    // The last value set; 0.0 until the first.
    [[nodiscard]] float GetValue() const { return m_value.load(std::memory_order_acquire); }
    void SetValue(float value) { m_value.store(value, std::memory_order_release); }

private:
    const uint16_t m_id;
    const std::string m_name;
    const uint32_t m_color;
    std::atomic<float> m_value{0.0f};
};

} // namespace orle
