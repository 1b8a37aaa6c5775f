#include "Engine/Outputs/GfxOutputManager.h"

#include "Core/Assert.h"
#include "Core/MainThread.h"
#include "Vulkan/VulkanDevice.h"

#include <utility>

namespace orle
{

GfxOutputManager::GfxOutputManager(VulkanDevice& device)
    : m_device(&device)
{
}

GfxOutputManager::GfxOutputManager(VulkanDevice& device, AsyncManager& asyncManager)
    : AsyncCallable(asyncManager)
    , m_device(&device)
{
}

GfxOutputManager::~GfxOutputManager()
{
    RequireGuiThread("orle::GfxOutputManager::~GfxOutputManager must run on the GUI thread.");
    Require(m_lock.GetExclusiveCount() == 0 && m_lock.GetSharedHolderCount() == 0,
            "orle::GfxOutputManager destroyed while its output lock is held.");
    // A pending call would run on a destroyed object; the outputs it would have deleted go below with the others.
    CancelAsyncCalls();
    m_awaitingDeletion.clear();
    m_deferredDestroys.clear();
    // The outputs go while the manager is still whole (a display output destroys its window and swapchain here);
    // the lock and then the kinds follow as members.
    m_outputs.Clear();
}

GfxOutputTypeID GfxOutputManager::RegisterOutputType(std::unique_ptr<GfxOutputType> type)
{
    RequireGuiThread("orle::GfxOutputManager::RegisterOutputType must run on the GUI thread.");
    Require(type != nullptr, "orle::GfxOutputManager::RegisterOutputType was given no output type.");
    return m_types.Insert(std::move(type));
}

std::vector<std::unique_ptr<GfxOutputCreateInfo>>
GfxOutputManager::EnumerateOutputs(std::optional<GfxOutputTypeID> type)
{
    RequireGuiThread("orle::GfxOutputManager::EnumerateOutputs must run on the GUI thread.");
    std::vector<std::unique_ptr<GfxOutputCreateInfo>> createInfos;
    if(type)
    {
        if(GfxOutputType* found = m_types.Find(*type))
        {
            createInfos = found->EnumerateCreateInfos(*type);
        }
        return createInfos;
    }
    for(const auto& value : m_types)
    {
        const GfxOutputTypeID id = m_types.GetKey(value);
        std::vector<std::unique_ptr<GfxOutputCreateInfo>> ofType = value.object->EnumerateCreateInfos(id);
        for(std::unique_ptr<GfxOutputCreateInfo>& createInfo : ofType)
        {
            createInfos.push_back(std::move(createInfo));
        }
    }
    return createInfos;
}

GfxOutputID GfxOutputManager::CreateOutput(GfxOutputCreateInfo& createInfo)
{
    RequireGuiThread("orle::GfxOutputManager::CreateOutput must run on the GUI thread.");
    // Making an output opens a window and a swapchain, which takes long; the render thread keeps acquiring and
    // presenting the other outputs meanwhile.
    std::unique_ptr<GfxOutput> output = createInfo.Create(*m_device);
    if(!output)
    {
        return {};
    }
    ScopedExclusiveLock guard(&m_lock);
    m_structureRevision.fetch_add(1);
    return m_outputs.Insert(std::move(output));
}

bool GfxOutputManager::DestroyOutput(const GfxOutputID& id)
{
    RequireGuiThread("orle::GfxOutputManager::DestroyOutput must run on the GUI thread.");
    ScopedExclusiveLock guard(&m_lock);
    if(m_outputs.Find(id) == nullptr)
    {
        return false;
    }
    // An output on its way out is deleted by the async call whether or not a frame runs now; deleting it here
    // instead would change nothing for the caller but the answer.
    if(m_deferredDestroys.contains(id) || m_awaitingDeletion.contains(id))
    {
        return false;
    }
    m_structureRevision.fetch_add(1);
    if(m_inFrame)
    {
        // The running frame may render into the output's image; it leaves use when the frame is presented. The
        // caller's window may go before the async pump deletes the output, so the output lets go of it now.
        m_deferredDestroys.insert(id);
        m_outputs.Find(id)->Retire();
        return true;
    }
    WaitForDeviceIdle();
    m_structureRevision.fetch_add(m_outputs.Find(id)->GetRevision());
    (void)m_outputs.Erase(id);
    m_deferredDestroys.erase(id);
    m_awaitingDeletion.erase(id);
    return true;
}

uint64_t GfxOutputManager::GetRevision()
{
    ScopedSharedLock guard(&m_lock);
    uint64_t revision = m_structureRevision.load();
    for(const auto& value : m_outputs)
    {
        revision += value.object->GetRevision();
    }
    return revision;
}

void GfxOutputManager::VisitOutput(const GfxOutputID& id, GfxOutputManagerVisitor& visitor)
{
    ScopedSharedLock guard(&m_lock);
    if(GfxOutput* output = m_outputs.Find(id))
    {
        visitor.Apply(*output);
    }
}

GfxOutputManager::AcquiredOutputs GfxOutputManager::AcquireOutputs()
{
    AcquiredOutputs acquired;
    bool handedOver = false;
    {
        ScopedSharedLock guard(&m_lock);
        m_inFrame = true;
        for(const auto& value : m_outputs)
        {
            if(acquired.ids.size() == kMaxOutputsPerFrame)
            {
                // One frame step takes no more; the outputs after these are left out of this frame, and the
                // destructions deferred among them are handed over when the frame is presented.
                break;
            }
            const GfxOutputID id = m_outputs.GetKey(value);
            if(m_deferredDestroys.contains(id))
            {
                // Destroyed after the previous frame was presented but before this one started: no frame uses it.
                MoveToAwaitingDeletion(id);
                handedOver = true;
            }
            if(m_awaitingDeletion.contains(id))
            {
                continue;
            }
            const GfxOutputImage image = value.object->Acquire();
            if(!image.valid)
            {
                continue;
            }
            acquired.ids.push_back(id);
            acquired.images.push_back(image);
            acquired.registered.push_back(1);
        }
    }
    // Triggered after the lock is released: a GUI thread that takes the lock exclusively during an async pass
    // holds the async manager's lock, which registering the call would wait for.
    if(handedOver)
    {
        TriggerAsyncCall();
    }
    return acquired;
}

void GfxOutputManager::PresentOutputs(const AcquiredOutputs& acquired, bool frameRendered)
{
    bool handedOver = false;
    {
        ScopedSharedLock guard(&m_lock);
        for(size_t i = 0; i < acquired.ids.size(); ++i)
        {
            GfxOutput* output = m_outputs.Find(acquired.ids[i]);
            if(output == nullptr)
            {
                continue;
            }
            // An output the frame step left out of its graph received nothing and nobody signals its semaphore.
            const bool registered = i >= acquired.registered.size() || acquired.registered[i] != 0;
            output->Present(frameRendered && registered);
        }
        m_inFrame = false;
        while(!m_deferredDestroys.empty())
        {
            const GfxOutputID id = *m_deferredDestroys.begin();
            MoveToAwaitingDeletion(id);
            handedOver = true;
        }
    }
    if(handedOver)
    {
        TriggerAsyncCall();
    }
}

size_t GfxOutputManager::GetOutputCount()
{
    ScopedSharedLock guard(&m_lock);
    return m_outputs.GetSize();
}

void GfxOutputManager::OnAsyncCall()
{
    std::vector<std::unique_ptr<GfxOutput>> taken;
    {
        ScopedExclusiveLock guard(&m_lock);
        taken.reserve(m_awaitingDeletion.size());
        for(const GfxOutputID& id : m_awaitingDeletion)
        {
            if(std::unique_ptr<GfxOutput> output = m_outputs.Take(id))
            {
                m_structureRevision.fetch_add(output->GetRevision());
                taken.push_back(std::move(output));
            }
        }
        m_awaitingDeletion.clear();
    }
    // A display output destroys its native window, which must not happen while the render thread could be waiting
    // for the lock; the outputs are no longer listed, so nobody else reaches them.
    for(std::unique_ptr<GfxOutput>& output : taken)
    {
        output.reset();
    }
}

void GfxOutputManager::MoveToAwaitingDeletion(const GfxOutputID& id)
{
    // No submitted work may still use the output's swapchain images when the GUI thread destroys the swapchain.
    WaitForDeviceIdle();
    // Inserted before the erase, which would end the life of an id passed from the set itself.
    m_awaitingDeletion.insert(id);
    m_deferredDestroys.erase(id);
}

void GfxOutputManager::WaitForDeviceIdle()
{
    // A device that cannot go idle is lost; the device logged it, and its outputs are of no further use, so they
    // go all the same.
    (void)m_device->WaitIdle();
}

void GfxOutputManager::RequireGuiThread(const char* what)
{
    Require(MainThread::GetInstance().IsMainThread(), what);
}

} // namespace orle
