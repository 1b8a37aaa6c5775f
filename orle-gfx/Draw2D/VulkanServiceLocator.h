#pragma once

#include <cstddef>
#include <mutex>
#include <unordered_map>

namespace orle
{

class VulkanDevice;

// Finds the service of type Service (the FontManager, for one) that serves a device, keyed by the address of the
// engine's VulkanDevice: drawing code reaches per-device services through the device its pass processor records
// for, without the services being passed down every call.
//
// One process-wide map per service type; it only points to the devices and services, whose owners register and
// unregister them: whoever replaces or drops a service first sets its device's entry to null, then destroys it. Any
// thread; a mutex guards each map and is held for one look-up or change.
template <typename Service>
class VulkanServiceLocator
{
public:
    // The service registered for the device; null when none is (also for a device never registered).
    [[nodiscard]] static Service* Get(const VulkanDevice* device)
    {
        Registry& registry = GetRegistry();
        std::lock_guard<std::mutex> guard(registry.lock);
        const auto found = registry.services.find(device);
        return found != registry.services.end() ? found->second : nullptr;
    }

    // Registers the service for the device, replacing any earlier one; null removes the device's entry.
    static void Set(const VulkanDevice* device, Service* service)
    {
        Registry& registry = GetRegistry();
        std::lock_guard<std::mutex> guard(registry.lock);
        if(service == nullptr)
        {
            registry.services.erase(device);
            return;
        }
        registry.services[device] = service;
    }

    // How many devices have a service registered.
    [[nodiscard]] static size_t GetCount()
    {
        Registry& registry = GetRegistry();
        std::lock_guard<std::mutex> guard(registry.lock);
        return registry.services.size();
    }

private:
    struct Registry
    {
        std::mutex lock;
        std::unordered_map<const VulkanDevice*, Service*> services;
    };

    // Built on first use, so that registration works from any static or dynamic context.
    [[nodiscard]] static Registry& GetRegistry()
    {
        static Registry registry;
        return registry;
    }
};

} // namespace orle
