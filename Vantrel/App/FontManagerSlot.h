#pragma once

#include <memory>

namespace orle
{

class FontManager;
class VulkanDevice;

// The application's one font manager, registered as the font service of the engine's device while it is held, so
// that the drawing code finds it (VulkanServiceLocator<FontManager>). Replacing the manager unregisters the old one
// before destroying it and registers the new one after storing it; resetting to null leaves no font service.
//
// Owns the manager; points to the device it is registered for (not owned; it outlives the slot's manager). GUI
// thread.
class FontManagerSlot
{
public:
    FontManagerSlot() = default;
    // Unregisters and destroys the held manager.
    ~FontManagerSlot();

    FontManagerSlot(const FontManagerSlot&) = delete;
    FontManagerSlot& operator=(const FontManagerSlot&) = delete;

    // Replaces the held manager by fontManager (null: none), registered for device.
    void Reset(std::unique_ptr<FontManager> fontManager, const VulkanDevice* device);
    // Unregisters and destroys the held manager.
    void Reset();

    [[nodiscard]] FontManager* Get() const { return m_fontManager.get(); }
    [[nodiscard]] FontManager* operator->() const { return m_fontManager.get(); }
    explicit operator bool() const { return m_fontManager != nullptr; }

private:
    std::unique_ptr<FontManager> m_fontManager;
    const VulkanDevice* m_device = nullptr; // not owned
};

} // namespace orle
