#pragma once

#include "Window/GfxDisplaySource.h"

#include <utility>
#include <vector>

namespace orle::window_test
{

// Hands out the display devices it was given, as a windowing system would list them; for tests of what is made of
// monitor lists (the display records, the DPI a new window takes).
class FakeDisplaySource final : public GfxDisplaySource
{
public:
    explicit FakeDisplaySource(std::vector<Device> devices)
        : m_devices(std::move(devices))
    {
    }

    std::vector<Device> GetDevices() override { return m_devices; }

private:
    std::vector<Device> m_devices;
};

} // namespace orle::window_test
