#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace orle
{

// Where events find a counter or channel by its 16-bit identifier: one load from a page of 256 pointers, pages made
// when an identifier in their range is first published. Events only read it, so the cache lines stay shared among
// all the threads that report events; publishing and withdrawing are for the instance's management operations.
//
// Points to the objects without owning them: the instance's maps own them, withdraw them here before dropping them,
// and wait for the event gate in between, so an event inside its section never sees a freed object. Owns its pages.
// Lookups from any thread; Publish and Withdraw under the owner's lock of the matching map.
template <typename Object>
class ObjectTable
{
public:
    ObjectTable() = default;
    ObjectTable(const ObjectTable&) = delete;
    ObjectTable& operator=(const ObjectTable&) = delete;

    [[nodiscard]] Object* Find(uint16_t id) const
    {
        const Page* page = m_pages[id >> kPageBits].load(std::memory_order_acquire);
        return page != nullptr ? page->entries[id & kPageMask].load(std::memory_order_acquire) : nullptr;
    }

    // May throw std::bad_alloc when the page is new.
    void Publish(uint16_t id, Object* object)
    {
        std::atomic<Page*>& slot = m_pages[id >> kPageBits];
        Page* page = slot.load(std::memory_order_relaxed);
        if(page == nullptr)
        {
            std::lock_guard<std::mutex> lock(m_pageMutex);
            page = slot.load(std::memory_order_relaxed);
            if(page == nullptr)
            {
                m_ownedPages[id >> kPageBits] = std::make_unique<Page>();
                page = m_ownedPages[id >> kPageBits].get();
                slot.store(page, std::memory_order_release);
            }
        }
        page->entries[id & kPageMask].store(object, std::memory_order_release);
    }

    void Withdraw(uint16_t id)
    {
        Page* page = m_pages[id >> kPageBits].load(std::memory_order_relaxed);
        if(page != nullptr)
        {
            page->entries[id & kPageMask].store(nullptr, std::memory_order_release);
        }
    }

private:
    static constexpr unsigned kPageBits = 8;
    static constexpr uint16_t kPageMask = (1u << kPageBits) - 1u;
    static constexpr size_t kPageCount = size_t(1) << (16 - kPageBits);

    struct Page
    {
        std::array<std::atomic<Object*>, size_t(1) << kPageBits> entries{};
    };

    std::array<std::atomic<Page*>, kPageCount> m_pages{};
    std::mutex m_pageMutex;
    std::array<std::unique_ptr<Page>, kPageCount> m_ownedPages;
};

} // namespace orle
