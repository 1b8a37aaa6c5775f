/*
 * Tests AnonymousStructureChain over Vulkan structure chains: a head structure, typed structures
 * added by value and anonymous ones added by pointer and size. Structures are added or removed
 * while the chain is unlinked; Link then sets the pNext fields and returns the head. After that,
 * linking again, adding or removing dies. WalkLinks follows the pNext pointers from the head and
 * Visit records the chain's own visiting order, so the tests compare the two orders. Copying gives
 * an unlinked chain, while moving keeps the links valid in the new object and resets the source.
 */
#include "Vulkan/AnonymousStructureChain.h"

#include "../Core/FileTestSupport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace orle
{
namespace
{

using files_test::LoggedLine;
using files_test::LogRecorder;
using FeatureChain = AnonymousStructureChain<vk::PhysicalDeviceFeatures2>;

// The warning prefix names the member function with the head type spelled in; the heads test shows
// it changes with the head type.
constexpr const char* kFeaturesAddStruct =
    "orle::AnonymousStructureChain<struct vk::PhysicalDeviceFeatures2>::AddStruct: ";
constexpr const char* kAlreadyInChain = "Failed adding struct to chain, the structure is already part of a chain.";
constexpr const char* kSameType = "Failed adding struct to chain, a structure with the same type is already present.";

// The sTypes met walking a linked chain from its head.
template <typename Head>
std::vector<vk::StructureType> WalkLinks(const Head& head)
{
    std::vector<vk::StructureType> types;
    // Every Vulkan structure starts with sType and pNext, so reading each one as a BaseInStructure
    // is enough to follow the links until a null pNext.
    for(auto* structure = reinterpret_cast<const vk::BaseInStructure*>(&head); structure != nullptr;
        structure = structure->pNext)
    {
        types.push_back(structure->sType);
    }
    return types;
}

// The sTypes and sizes in visiting order.
std::vector<std::pair<vk::StructureType, size_t>> Visit(const FeatureChain& chain)
{
    std::vector<std::pair<vk::StructureType, size_t>> visited;
    chain.ForEachStructWithSize([&](const vk::BaseInStructure& structure, size_t size)
                                { visited.emplace_back(structure.sType, size); });
    return visited;
}

// Whether an address lies inside an object.
template <typename T>
bool LiesIn(const void* address, const T& object)
{
    // std::less orders any two pointers, even into unrelated objects, which the built-in < does
    // not promise; the test range is [&object, &object + 1).
    const std::less<const void*> before;
    return !before(address, &object) && before(address, &object + 1);
}

// An empty fixture needed only so that the typed test runs once for each head type listed below.
template <typename Head>
class AnonymousStructureChainHeadTest : public testing::Test
{
};

using Heads = testing::Types<vk::PhysicalDeviceFeatures2, vk::ImageCreateInfo, vk::SubmitInfo>;
// Each typed test runs three times, once per head type, to show that nothing depends on
// vk::PhysicalDeviceFeatures2.
TYPED_TEST_SUITE(AnonymousStructureChainHeadTest, Heads);

TYPED_TEST(AnonymousStructureChainHeadTest, ANewChainHoldsOneZeroHeadWithItsStructureType)
{
    const AnonymousStructureChain<TypeParam> chain;
    const TypeParam& head = chain.GetHead();
    EXPECT_EQ(head.sType, TypeParam::structureType);
    EXPECT_EQ(head.pNext, nullptr);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&head);
    // Starting past sizeof(vk::BaseInStructure) skips sType and pNext, which the checks above
    // already cover; every byte after them must be zero.
    for(size_t byte = sizeof(vk::BaseInStructure); byte < sizeof(TypeParam); ++byte)
    {
        ASSERT_EQ(bytes[byte], 0u) << byte;
    }
    // The count includes the head, so a fresh chain holds one structure.
    EXPECT_EQ(chain.GetStructCount(), 1u);
    EXPECT_FALSE(chain.IsLinked());
}

TEST(AnonymousStructureChainTest, RefusedStructuresLeaveTheChainAsItWasWithAWarning)
{
    vk::PhysicalDeviceVulkan11Features linkedElsewhere;
    // Pointing pNext at itself gives a non-null pNext without a second structure, as if the
    // structure were already linked into another chain.
    linkedElsewhere.pNext = &linkedElsewhere;
    // Added to every chain first, so the duplicate cases have a type to clash with.
    const vk::PhysicalDeviceSynchronization2Features present;
    struct Case
    {
        const char* name;
        std::function<bool(FeatureChain&)> add;
        const char* message;
    };
    const Case cases[] = {
        {"a typed structure with its pNext set", [&](FeatureChain& chain) { return chain.AddStruct(linkedElsewhere); },
         kAlreadyInChain},
        {"an anonymous structure with its pNext set",
         [&](FeatureChain& chain) { return chain.AddStruct(&linkedElsewhere, sizeof(linkedElsewhere)); },
         kAlreadyInChain},
        {"a second typed structure of a type", [&](FeatureChain& chain) { return chain.AddStruct(present); },
         kSameType},
        {"an anonymous structure of a typed one's type",
         [&](FeatureChain& chain) { return chain.AddStruct(&present, sizeof(present)); }, kSameType},
        {"a structure of the head's type",
         [](FeatureChain& chain) { return chain.AddStruct(vk::PhysicalDeviceFeatures2()); }, kSameType},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh chain per case keeps one refused add from affecting the next.
        FeatureChain chain;
        ASSERT_TRUE(chain.AddStruct(present));
        LogRecorder recorder;
        EXPECT_FALSE(c.add(chain));
        EXPECT_EQ(recorder.GetLines(),
                  (std::vector<LoggedLine>{{"WARN", std::string(kFeaturesAddStruct) + c.message}}));
        // Still only the head and present: the refused structure was not added, and nothing of
        // Vulkan 1.1's type appeared.
        EXPECT_EQ(chain.GetStructCount(), 2u);
        EXPECT_EQ(chain.GetStruct<vk::PhysicalDeviceVulkan11Features>(), nullptr);
    }
}

TEST(AnonymousStructureChainTest, WarningsNameTheChainOfTheirHead)
{
    LogRecorder recorder;
    AnonymousStructureChain<vk::ImageCreateInfo> image;
    // Both adds are refused because each repeats its chain's own head type.
    EXPECT_FALSE(image.AddStruct(vk::ImageCreateInfo()));
    AnonymousStructureChain<vk::SubmitInfo> submit;
    EXPECT_FALSE(submit.AddStruct(vk::SubmitInfo()));
    EXPECT_EQ(
        recorder.GetLines(),
        (std::vector<LoggedLine>{
            {"WARN", std::string("orle::AnonymousStructureChain<struct vk::ImageCreateInfo>::AddStruct: ") + kSameType},
            {"WARN", std::string("orle::AnonymousStructureChain<struct vk::SubmitInfo>::AddStruct: ") + kSameType},
        }));
}

TEST(AnonymousStructureChainTest, LinkingPutsEachStructureInFrontOfTheOnesAddedBefore)
{
    FeatureChain typedOnly;
    ASSERT_TRUE(typedOnly.AddStruct(vk::PhysicalDeviceVulkan11Features()));
    ASSERT_TRUE(typedOnly.AddStruct(vk::PhysicalDeviceVulkan12Features()));
    // Vulkan11 was added before Vulkan12, so after linking Vulkan12 comes first behind the head.
    EXPECT_EQ(WalkLinks(*typedOnly.Link()),
              (std::vector<vk::StructureType>{vk::StructureType::ePhysicalDeviceFeatures2,
                                              vk::StructureType::ePhysicalDeviceVulkan12Features,
                                              vk::StructureType::ePhysicalDeviceVulkan11Features}));

    // Anonymous structures come after the typed ones whatever the order they were added in.
    FeatureChain mixed;
    const vk::PhysicalDeviceSynchronization2Features synchronization2;
    const vk::PhysicalDeviceHostQueryResetFeatures hostQueryReset;
    ASSERT_TRUE(mixed.AddStruct(&synchronization2, sizeof(synchronization2)));
    ASSERT_TRUE(mixed.AddStruct(vk::PhysicalDeviceVulkan11Features()));
    ASSERT_TRUE(mixed.AddStruct(&hostQueryReset, sizeof(hostQueryReset)));
    ASSERT_TRUE(mixed.AddStruct(vk::PhysicalDeviceVulkan12Features()));
    vk::PhysicalDeviceFeatures2* head = mixed.Link();
    EXPECT_EQ(head, &mixed.GetHead());
    EXPECT_TRUE(mixed.IsLinked());
    // Anonymous: hostQueryReset was added after synchronization2 yet comes before it, and both
    // come after the typed structures, which keep their newest-first order.
    EXPECT_EQ(WalkLinks(*head),
              (std::vector<vk::StructureType>{vk::StructureType::ePhysicalDeviceFeatures2,
                                              vk::StructureType::ePhysicalDeviceHostQueryResetFeatures,
                                              vk::StructureType::ePhysicalDeviceSynchronization2Features,
                                              vk::StructureType::ePhysicalDeviceVulkan12Features,
                                              vk::StructureType::ePhysicalDeviceVulkan11Features}));
}

TEST(AnonymousStructureChainTest, VisitsTheHeadThenTypedThenAnonymousStructuresWithTheirSizes)
{
    FeatureChain chain;
    const vk::PhysicalDeviceSynchronization2Features synchronization2;
    ASSERT_TRUE(chain.AddStruct(&synchronization2, sizeof(synchronization2)));
    ASSERT_TRUE(chain.AddStruct(vk::PhysicalDeviceVulkan12Features()));
    ASSERT_TRUE(chain.AddStruct(vk::PhysicalDeviceVulkan11Features()));
    // Visiting order is head, typed in the order added, then anonymous; it is the reverse of the
    // linked order within each group.
    EXPECT_EQ(Visit(chain),
              (std::vector<std::pair<vk::StructureType, size_t>>{
                  {vk::StructureType::ePhysicalDeviceFeatures2, sizeof(vk::PhysicalDeviceFeatures2)},
                  {vk::StructureType::ePhysicalDeviceVulkan12Features, sizeof(vk::PhysicalDeviceVulkan12Features)},
                  {vk::StructureType::ePhysicalDeviceVulkan11Features, sizeof(vk::PhysicalDeviceVulkan11Features)},
                  {vk::StructureType::ePhysicalDeviceSynchronization2Features,
                   sizeof(vk::PhysicalDeviceSynchronization2Features)},
              }));
    size_t visits = 0;
    // The chain is never linked, so every structure has a null pNext and all four, head included,
    // are counted.
    chain.ForEachStruct([&](vk::BaseInStructure& structure) { visits += structure.pNext == nullptr ? 1 : 0; });
    EXPECT_EQ(visits, 4u);
}

TEST(AnonymousStructureChainTest, GetStructFindsTypedAndAnonymousStructuresByTheirType)
{
    FeatureChain chain;
    vk::PhysicalDeviceVulkan12Features vulkan12;
    vulkan12.timelineSemaphore = VK_TRUE;
    vk::PhysicalDeviceSynchronization2Features synchronization2;
    synchronization2.synchronization2 = VK_TRUE;
    ASSERT_TRUE(chain.AddStruct(vulkan12));
    ASSERT_TRUE(chain.AddStruct(&synchronization2, sizeof(synchronization2)));

    ASSERT_NE(chain.GetStruct<vk::PhysicalDeviceVulkan12Features>(), nullptr);
    EXPECT_EQ(chain.GetStruct<vk::PhysicalDeviceVulkan12Features>()->timelineSemaphore, VK_TRUE);
    const FeatureChain& constChain = chain;
    ASSERT_NE(constChain.GetStruct<vk::PhysicalDeviceSynchronization2Features>(), nullptr);
    EXPECT_EQ(constChain.GetStruct<vk::PhysicalDeviceSynchronization2Features>()->synchronization2, VK_TRUE);
    // Asking for the head's type returns the head itself.
    EXPECT_EQ(constChain.GetStruct<vk::PhysicalDeviceFeatures2>(), &chain.GetHead());
    // A type never added gives null.
    EXPECT_EQ(constChain.GetStruct<vk::PhysicalDeviceVulkan11Features>(), nullptr);

    // Changes through the returned pointer stay in the chain.
    chain.GetStruct<vk::PhysicalDeviceVulkan12Features>()->drawIndirectCount = VK_TRUE;
    EXPECT_EQ(constChain.GetStruct<vk::PhysicalDeviceVulkan12Features>()->drawIndirectCount, VK_TRUE);
}

TEST(AnonymousStructureChainTest, RemoveStructTakesOutTypedAndAnonymousStructuresButNeverTheHead)
{
    FeatureChain chain;
    const vk::PhysicalDeviceSynchronization2Features synchronization2;
    ASSERT_TRUE(chain.AddStruct(vk::PhysicalDeviceVulkan11Features()));
    ASSERT_TRUE(chain.AddStruct(vk::PhysicalDeviceVulkan12Features()));
    ASSERT_TRUE(chain.AddStruct(&synchronization2, sizeof(synchronization2)));

    // A second removal of the same type finds nothing, the head is never removed, and a type never
    // added reports false.
    const std::pair<vk::StructureType, bool> removals[] = {
        {vk::StructureType::ePhysicalDeviceVulkan11Features, true},
        {vk::StructureType::ePhysicalDeviceVulkan11Features, false},
        {vk::StructureType::ePhysicalDeviceSynchronization2Features, true},
        {vk::StructureType::ePhysicalDeviceFeatures2, false},
        {vk::StructureType::ePhysicalDeviceHostQueryResetFeatures, false},
    };
    for(const auto& [type, removed] : removals)
    {
        EXPECT_EQ(chain.RemoveStruct(type), removed) << vk::to_string(type);
    }
    // Only the head and Vulkan12 remain.
    EXPECT_EQ(Visit(chain),
              (std::vector<std::pair<vk::StructureType, size_t>>{
                  {vk::StructureType::ePhysicalDeviceFeatures2, sizeof(vk::PhysicalDeviceFeatures2)},
                  {vk::StructureType::ePhysicalDeviceVulkan12Features, sizeof(vk::PhysicalDeviceVulkan12Features)},
              }));

    // A removed typed structure can come back; it takes its old place again.
    vk::PhysicalDeviceVulkan11Features again;
    again.multiview = VK_TRUE;
    ASSERT_TRUE(chain.AddStruct(again));
    EXPECT_EQ(chain.GetStruct<vk::PhysicalDeviceVulkan11Features>()->multiview, VK_TRUE);
    // At index 1, ahead of Vulkan12, which is where Vulkan11 sat when it was first added.
    EXPECT_EQ(Visit(chain)[1].first, vk::StructureType::ePhysicalDeviceVulkan11Features);
}

TEST(AnonymousStructureChainTest, ACopyIsADeepUnlinkedChainOfItsOwn)
{
    FeatureChain original;
    const vk::PhysicalDeviceSynchronization2Features synchronization2;
    ASSERT_TRUE(original.AddStruct(vk::PhysicalDeviceVulkan12Features()));
    ASSERT_TRUE(original.AddStruct(&synchronization2, sizeof(synchronization2)));
    // The original is linked before copying, so the test shows that a copy of a linked chain comes
    // out unlinked.
    const std::vector<vk::StructureType> linkedOrder = WalkLinks(*original.Link());

    FeatureChain copy(original);
    EXPECT_FALSE(copy.IsLinked());
    // Every pNext in the copy is null; no link points back into the original.
    copy.ForEachStruct([](const vk::BaseInStructure& structure) { EXPECT_EQ(structure.pNext, nullptr); });
    copy.GetStruct<vk::PhysicalDeviceVulkan12Features>()->hostQueryReset = VK_TRUE;
    copy.GetStruct<vk::PhysicalDeviceSynchronization2Features>()->synchronization2 = VK_TRUE;
    // Writes into the copy leave the original's structures unchanged.
    EXPECT_EQ(original.GetStruct<vk::PhysicalDeviceVulkan12Features>()->hostQueryReset, VK_FALSE);
    EXPECT_EQ(original.GetStruct<vk::PhysicalDeviceSynchronization2Features>()->synchronization2, VK_FALSE);
    EXPECT_TRUE(original.IsLinked());
    // The original's links are the same as before the copy.
    EXPECT_EQ(WalkLinks(original.GetHead()), linkedOrder);

    // The copy takes more structures and links to itself.
    EXPECT_TRUE(copy.AddStruct(vk::PhysicalDeviceVulkan11Features()));
    // Four structures: head, Vulkan12, synchronization2 and the new Vulkan11.
    EXPECT_EQ(WalkLinks(*copy.Link()).size(), 4u);
    // The copy's head links to its own structures, not to the original's.
    EXPECT_NE(copy.GetHead().pNext, original.GetHead().pNext);

    FeatureChain assigned;
    assigned = original;
    // Assignment also yields an unlinked chain holding all three of the original's structures.
    EXPECT_FALSE(assigned.IsLinked());
    EXPECT_EQ(assigned.GetStructCount(), 3u);
}

TEST(AnonymousStructureChainTest, AMovedChainKeepsItsLinksInItsNewPlaceAndTheSourceStartsAfresh)
{
    FeatureChain source;
    ASSERT_TRUE(source.AddStruct(vk::PhysicalDeviceVulkan11Features()));
    ASSERT_TRUE(source.AddStruct(vk::PhysicalDeviceVulkan12Features()));
    const std::vector<vk::StructureType> linkedOrder = WalkLinks(*source.Link());

    // The moved chain stays linked, with the same order as the source had.
    FeatureChain moved(std::move(source));
    EXPECT_TRUE(moved.IsLinked());
    EXPECT_EQ(WalkLinks(moved.GetHead()), linkedOrder);
    // Both typed structures live in the moved chain's own inline bytes, not in the source's.
    EXPECT_TRUE(LiesIn(moved.GetHead().pNext, moved));
    EXPECT_TRUE(LiesIn(moved.GetStruct<vk::PhysicalDeviceVulkan12Features>()->pNext, moved));

    // The source is left like a fresh chain: unlinked, only its head, the head's sType restored,
    // and open to new structures.
    EXPECT_FALSE(source.IsLinked());
    EXPECT_EQ(source.GetStructCount(), 1u);
    EXPECT_EQ(source.GetHead().sType, vk::StructureType::ePhysicalDeviceFeatures2);
    EXPECT_TRUE(source.AddStruct(vk::PhysicalDeviceVulkan11Features()));

    FeatureChain assigned;
    assigned = std::move(moved);
    EXPECT_EQ(WalkLinks(assigned.GetHead()), linkedOrder);
    // After move assignment, the moved-from chain also has only its head.
    EXPECT_EQ(moved.GetStructCount(), 1u);
}

TEST(AnonymousStructureChainDeathTest, ALinkedChainIsNeitherLinkedAgainNorChanged)
{
    const std::pair<const char*, std::function<void(FeatureChain&)>> misuses[] = {
        {"a second link",
         [](FeatureChain& chain)
         {
             (void)chain.Link();
         }},
        {"adding a typed structure",
         [](FeatureChain& chain)
         {
             (void)chain.AddStruct(vk::PhysicalDeviceVulkan11Features());
         }},
        {"adding an anonymous structure",
         [](FeatureChain& chain)
         {
             const vk::PhysicalDeviceVulkan11Features features;
             (void)chain.AddStruct(&features, sizeof(features));
         }},
        {"removing a structure",
         [](FeatureChain& chain)
         {
             (void)chain.RemoveStruct(vk::StructureType::ePhysicalDeviceVulkan12Features);
         }},
    };
    for(const auto& [name, misuse] : misuses)
    {
        SCOPED_TRACE(name);
        // Each misuse gets a fresh chain that holds one typed structure and is linked once.
        FeatureChain chain;
        ASSERT_TRUE(chain.AddStruct(vk::PhysicalDeviceVulkan12Features()));
        (void)chain.Link();
        // EXPECT_DEATH runs the misuse in a child process and expects it to die with this message.
        EXPECT_DEATH(misuse(chain), "the chain is already linked");
    }
}

} // namespace
} // namespace orle
