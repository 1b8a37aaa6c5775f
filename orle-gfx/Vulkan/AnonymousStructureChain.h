#pragma once

#include "Core/Assert.h"
#include "Core/LogLevel.h"
#include "Core/Logger.h"
#include "Core/TypeKeyedStore.h"
#include "Vulkan/VulkanHpp.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

namespace orle
{

// A Vulkan structure chain (a head structure and the structures its pNext list extends it with) held as owned
// copies, with at most one structure of each sType, and linked into a real pNext list only when it is handed to
// Vulkan. The device layer keeps its feature sets, image creation and submissions in such chains instead of
// building pNext lists by hand.
//
//   store:      | head (offset 0) | typed A | typed B | ...     typed structures: the C++ type is known
//   offsets:    {offset(A), offset(B)}                          the typed structures that belong to the chain
//   anonymous:  [bytes of X] [bytes of Y]                       structures known only by their sType and size
//
// Linked, the head leads to the last anonymous structure, back through the anonymous ones to the first, then
// through the typed structures from the highest offset to the lowest: Link pushes each structure at the front.
//
// Owns every structure it holds; the pNext pointers of a linked chain point into the chain itself. A copy is an
// unlinked deep copy, ready to be extended and linked on its own (its pNext pointers are null); a moved chain
// keeps its linked state, relinked in its new place, and the source becomes a new chain. Not synchronised.
//
// Head is vk::PhysicalDeviceFeatures2, vk::ImageCreateInfo or vk::SubmitInfo.
template <typename Head>
class AnonymousStructureChain
{
    static_assert(std::is_same_v<Head, vk::PhysicalDeviceFeatures2> || std::is_same_v<Head, vk::ImageCreateInfo> ||
                      std::is_same_v<Head, vk::SubmitInfo>,
                  "AnonymousStructureChain is made for the heads the device layer uses");

public:
    // A structure of the chain with its size in bytes.
    template <typename Base>
    struct StructSpan
    {
        Base* structure = nullptr;
        size_t size = 0;
    };

    // A chain of one head structure, zero except its sType.
    AnonymousStructureChain() { SetFreshHead(); }

    AnonymousStructureChain(const AnonymousStructureChain& other)
        : m_store(other.m_store)
        , m_offsets(other.m_offsets)
        , m_anonymous(other.m_anonymous)
    {
        ClearLinks();
    }

    AnonymousStructureChain& operator=(const AnonymousStructureChain& other)
    {
        if(this != &other)
        {
            m_store = other.m_store;
            m_offsets = other.m_offsets;
            m_anonymous = other.m_anonymous;
            m_linked = false;
            ClearLinks();
        }
        return *this;
    }

    AnonymousStructureChain(AnonymousStructureChain&& other) noexcept
        : m_store(std::move(other.m_store))
        , m_offsets(std::move(other.m_offsets))
        , m_anonymous(std::move(other.m_anonymous))
    {
        TakeLinkedState(other);
        other.Reset();
    }

    AnonymousStructureChain& operator=(AnonymousStructureChain&& other) noexcept
    {
        if(this != &other)
        {
            m_store = std::move(other.m_store);
            m_offsets = std::move(other.m_offsets);
            m_anonymous = std::move(other.m_anonymous);
            m_linked = false;
            TakeLinkedState(other);
            other.Reset();
        }
        return *this;
    }

    ~AnonymousStructureChain() = default;

    // Adds a copy of a structure. Refused with a warning when its pNext is set (it belongs to another chain) or
    // when the chain already holds a structure of its sType. A linked chain takes no more structures.
    template <typename T>
    bool AddStruct(const T& structure)
    {
        static_assert(std::is_trivially_copyable_v<T> && sizeof(T) >= sizeof(vk::BaseInStructure),
                      "a chain holds Vulkan structures");
        Require(!m_linked, "orle::AnonymousStructureChain::AddStruct: the chain is already linked");
        if(!CanAdd(ReadType(&structure), ReadNext(&structure)))
        {
            return false;
        }
        m_offsets.insert(m_store.Set(structure));
        return true;
    }

    // Adds a copy of size bytes holding a structure whose C++ type is not known here; the same refusals apply.
    bool AddStruct(const void* structure, size_t size)
    {
        Require(structure != nullptr && size >= sizeof(vk::BaseInStructure),
                "orle::AnonymousStructureChain::AddStruct: a structure needs an sType and a pNext");
        Require(!m_linked, "orle::AnonymousStructureChain::AddStruct: the chain is already linked");
        if(!CanAdd(ReadType(structure), ReadNext(structure)))
        {
            return false;
        }
        const std::byte* bytes = static_cast<const std::byte*>(structure);
        m_anonymous.emplace_back(bytes, bytes + size);
        return true;
    }

    // The structure of T's sType, wherever the chain holds it; null when absent (or held in fewer bytes than T).
    template <typename T>
    [[nodiscard]] T* GetStruct()
    {
        const StructSpan<vk::BaseInStructure> found = FindStruct(T::structureType);
        return found.size >= sizeof(T) ? reinterpret_cast<T*>(found.structure) : nullptr;
    }

    template <typename T>
    [[nodiscard]] const T* GetStruct() const
    {
        const StructSpan<const vk::BaseInStructure> found = FindStruct(T::structureType);
        return found.size >= sizeof(T) ? reinterpret_cast<const T*>(found.structure) : nullptr;
    }

    // The structure of an sType with its size (a typed structure's size is its extent in the store); a null
    // structure and size 0 when absent.
    [[nodiscard]] StructSpan<vk::BaseInStructure> FindStruct(vk::StructureType type)
    {
        StructSpan<vk::BaseInStructure> found;
        ForEachStructWithSize(
            [&](vk::BaseInStructure& structure, size_t size)
            {
                if(found.structure == nullptr && structure.sType == type)
                {
                    found = {&structure, size};
                }
            });
        return found;
    }

    [[nodiscard]] StructSpan<const vk::BaseInStructure> FindStruct(vk::StructureType type) const
    {
        StructSpan<const vk::BaseInStructure> found;
        ForEachStructWithSize(
            [&](const vk::BaseInStructure& structure, size_t size)
            {
                if(found.structure == nullptr && structure.sType == type)
                {
                    found = {&structure, size};
                }
            });
        return found;
    }

    [[nodiscard]] Head& GetHead() { return *m_store.Get<Head>(); }
    [[nodiscard]] const Head& GetHead() const { return *m_store.Get<Head>(); }

    // Removes the structure of an sType: a typed structure leaves the chain (its bytes stay in the store, out of
    // reach), else the anonymous one is deleted. False when no structure other than the head has that sType.
    bool RemoveStruct(vk::StructureType type)
    {
        Require(!m_linked, "orle::AnonymousStructureChain::RemoveStruct: the chain is already linked");
        for(auto offset = m_offsets.begin(); offset != m_offsets.end(); ++offset)
        {
            if(ReadType(m_store.GetData() + *offset) == type)
            {
                m_offsets.erase(offset);
                return true;
            }
        }
        for(auto anonymous = m_anonymous.begin(); anonymous != m_anonymous.end(); ++anonymous)
        {
            if(ReadType(anonymous->data()) == type)
            {
                m_anonymous.erase(anonymous);
                return true;
            }
        }
        return false;
    }

    // Calls visitor(vk::BaseInStructure&) with the head, the typed structures in ascending offset order, then the
    // anonymous structures in the order they were added.
    template <typename Visitor>
    void ForEachStruct(Visitor&& visitor)
    {
        ForEachStructWithSize([&](vk::BaseInStructure& structure, size_t) { visitor(structure); });
    }

    template <typename Visitor>
    void ForEachStruct(Visitor&& visitor) const
    {
        ForEachStructWithSize([&](const vk::BaseInStructure& structure, size_t) { visitor(structure); });
    }

    // As ForEachStruct, with each structure's size in bytes as the second argument.
    template <typename Visitor>
    void ForEachStructWithSize(Visitor&& visitor)
    {
        uint8_t* data = m_store.GetData();
        visitor(*reinterpret_cast<vk::BaseInStructure*>(data), size_t(m_store.GetValueSize(0)));
        for(const uint64_t offset : m_offsets)
        {
            visitor(*reinterpret_cast<vk::BaseInStructure*>(data + offset), size_t(m_store.GetValueSize(offset)));
        }
        for(std::vector<std::byte>& anonymous : m_anonymous)
        {
            visitor(*reinterpret_cast<vk::BaseInStructure*>(anonymous.data()), anonymous.size());
        }
    }

    template <typename Visitor>
    void ForEachStructWithSize(Visitor&& visitor) const
    {
        const uint8_t* data = m_store.GetData();
        visitor(*reinterpret_cast<const vk::BaseInStructure*>(data), size_t(m_store.GetValueSize(0)));
        for(const uint64_t offset : m_offsets)
        {
            visitor(*reinterpret_cast<const vk::BaseInStructure*>(data + offset), size_t(m_store.GetValueSize(offset)));
        }
        for(const std::vector<std::byte>& anonymous : m_anonymous)
        {
            visitor(*reinterpret_cast<const vk::BaseInStructure*>(anonymous.data()), anonymous.size());
        }
    }

    // Links the structures into a pNext list behind the head and returns the head. A chain is linked once; after
    // that it takes no structures and gives none up.
    [[nodiscard]] Head* Link()
    {
        Require(!m_linked, "orle::AnonymousStructureChain::Link: the chain is already linked");
        LinkStructures();
        m_linked = true;
        return &GetHead();
    }

    [[nodiscard]] bool IsLinked() const { return m_linked; }

    // The number of structures, the head included.
    [[nodiscard]] size_t GetStructCount() const { return 1 + m_offsets.size() + m_anonymous.size(); }

private:
    // The qualified name the warnings of AddStruct start with.
    [[nodiscard]] static constexpr const char* GetAddStructName()
    {
        if constexpr(std::is_same_v<Head, vk::PhysicalDeviceFeatures2>)
        {
            return "orle::AnonymousStructureChain<struct vk::PhysicalDeviceFeatures2>::AddStruct";
        }
        else if constexpr(std::is_same_v<Head, vk::ImageCreateInfo>)
        {
            return "orle::AnonymousStructureChain<struct vk::ImageCreateInfo>::AddStruct";
        }
        else
        {
            return "orle::AnonymousStructureChain<struct vk::SubmitInfo>::AddStruct";
        }
    }

    // The header fields are read and written through memcpy, because the bytes hold structures of many types.
    [[nodiscard]] static vk::StructureType ReadType(const void* structure)
    {
        vk::StructureType type;
        std::memcpy(&type, static_cast<const std::byte*>(structure) + offsetof(VkBaseInStructure, sType), sizeof(type));
        return type;
    }

    [[nodiscard]] static const void* ReadNext(const void* structure)
    {
        const void* next;
        std::memcpy(&next, static_cast<const std::byte*>(structure) + offsetof(VkBaseInStructure, pNext), sizeof(next));
        return next;
    }

    static void WriteNext(void* structure, const void* next)
    {
        std::memcpy(static_cast<std::byte*>(structure) + offsetof(VkBaseInStructure, pNext), &next, sizeof(next));
    }

    [[nodiscard]] bool CanAdd(vk::StructureType type, const void* next) const
    {
        Logger& logger = Logger::GetInstance();
        if(next != nullptr)
        {
            logger.Log(LogLevel::WARN, FormatFunctionPrefix(GetAddStructName()),
                       "Failed adding struct to chain, the structure is already part of a chain.");
            return false;
        }
        if(FindStruct(type).structure != nullptr)
        {
            logger.Log(LogLevel::WARN, FormatFunctionPrefix(GetAddStructName()),
                       "Failed adding struct to chain, a structure with the same type is already present.");
            return false;
        }
        return true;
    }

    // Each structure in turn goes to the front of the head's list.
    void LinkStructures()
    {
        Head& head = GetHead();
        const auto pushFront = [&head](void* structure)
        {
            WriteNext(structure, ReadNext(&head));
            WriteNext(&head, structure);
        };
        for(const uint64_t offset : m_offsets)
        {
            pushFront(m_store.GetData() + offset);
        }
        for(std::vector<std::byte>& anonymous : m_anonymous)
        {
            pushFront(anonymous.data());
        }
    }

    void ClearLinks()
    {
        ForEachStruct([](vk::BaseInStructure& structure) { WriteNext(&structure, nullptr); });
    }

    // After the contents of other were moved in: a linked source leaves this chain linked to its own structures.
    void TakeLinkedState(const AnonymousStructureChain& other)
    {
        if(other.m_linked)
        {
            ClearLinks();
            LinkStructures();
            m_linked = true;
        }
    }

    void SetFreshHead()
    {
        Head head;
        std::memset(static_cast<void*>(&head), 0, sizeof(Head));
        head.sType = Head::structureType;
        m_store.Set(head);
    }

    // Back to a new chain: the head alone. The store is already empty after a move.
    void Reset()
    {
        m_store.Clear();
        m_offsets.clear();
        m_anonymous.clear();
        m_linked = false;
        SetFreshHead();
    }

    TypeKeyedStore m_store;                          // the head at offset 0, then the typed structures
    std::set<uint64_t> m_offsets;                    // offsets of the typed structures that belong to the chain
    std::vector<std::vector<std::byte>> m_anonymous; // one owned copy per anonymous structure
    bool m_linked = false;
};

} // namespace orle
