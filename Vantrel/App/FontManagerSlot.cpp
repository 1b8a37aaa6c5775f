/*
 * Keeps the held font manager and its service registration in step: the old manager is
 * unregistered for its stored device before it is destroyed, and the new one is registered only
 * after it is stored.
 */
#include "App/FontManagerSlot.h"

#include "Draw2D/FontManager.h"
#include "Draw2D/VulkanServiceLocator.h"

#include <utility>

namespace orle
{

FontManagerSlot::~FontManagerSlot()
{
    Reset();
}

void FontManagerSlot::Reset()
{
    Reset(nullptr, nullptr);
}

void FontManagerSlot::Reset(std::unique_ptr<FontManager> fontManager, const VulkanDevice* device)
{
    // Nobody may find the old manager once its destruction has begun.
    if(m_fontManager != nullptr)
    {
        VulkanServiceLocator<FontManager>::Set(m_device, nullptr);
    }
    m_fontManager.reset();
    m_fontManager = std::move(fontManager);
    // A null manager also drops the device, so the next Reset finds nothing to unregister.
    m_device = m_fontManager != nullptr ? device : nullptr;
    if(m_fontManager != nullptr)
    {
        VulkanServiceLocator<FontManager>::Set(m_device, m_fontManager.get());
    }
}

} // namespace orle
