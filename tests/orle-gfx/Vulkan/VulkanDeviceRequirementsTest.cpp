/*
 * Tests VulkanDeviceRequirements: how layer and extension names are merged into required and
 * optional lists, how queue flags and feature structures accumulate, how an optional feature
 * structure is tied to an extension, how the optional parts are trimmed against a device's layers,
 * extensions and supported features, and how the enabled chain combines the two chains. The
 * helpers build a device's property lists and read back chains so each test can compare plain
 * values. Several tests run AddEngineDeviceRequirements and expect it to add graphics and transfer
 * queue flags, VK_KHR_synchronization2 as required, three memory extensions as optional, and a
 * pageable-memory feature structure bound to kPageable.
 */
#include "Vulkan/VulkanDeviceRequirements.h"

#include "Vulkan/EngineDeviceRequirements.h"

#include "../Core/FileTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace orle
{
namespace
{

using files_test::LoggedLine;
using files_test::LogRecorder;
using FeatureChain = VulkanDeviceRequirements::FeatureChain;
using Names = std::vector<std::string>;

// The extension that AddEngineDeviceRequirements adds as optional and binds its pageable-memory
// feature structure to, so the tests use it to watch a feature structure follow its extension.
constexpr const char* kPageable = "VK_EXT_pageable_device_local_memory";

// Builds the extension list a device would report, with only the names set; copying at most one
// byte less than the array leaves its last byte as constructed, so a name that is too long is cut
// rather than left unterminated.
std::vector<vk::ExtensionProperties> MakeExtensions(const Names& names)
{
    std::vector<vk::ExtensionProperties> extensions(names.size());
    for(size_t index = 0; index < names.size(); ++index)
    {
        std::strncpy(extensions[index].extensionName.data(), names[index].c_str(), VK_MAX_EXTENSION_NAME_SIZE - 1);
    }
    return extensions;
}

// Same as MakeExtensions for layers; a layer name has the same array size as an extension name, so
// the same limit applies.
std::vector<vk::LayerProperties> MakeLayers(const Names& names)
{
    std::vector<vk::LayerProperties> layers(names.size());
    for(size_t index = 0; index < names.size(); ++index)
    {
        std::strncpy(layers[index].layerName.data(), names[index].c_str(), VK_MAX_EXTENSION_NAME_SIZE - 1);
    }
    return layers;
}

// Copies the library's C-string pointers into strings so that lists compare by content and not by
// address.
Names ToNames(const std::vector<const char*>& pointers)
{
    return Names(pointers.begin(), pointers.end());
}

// Lists the sType of each structure in chain order, head included, so a test can check which
// structures a chain holds and where.
std::vector<vk::StructureType> Types(const FeatureChain& chain)
{
    std::vector<vk::StructureType> types;
    chain.ForEachStruct([&](const vk::BaseInStructure& structure) { types.push_back(structure.sType); });
    return types;
}

// A Vulkan 1.2 features structure with only these three members set and every other one left
// false, so merged results compare member by member.
vk::PhysicalDeviceVulkan12Features Vulkan12(bool drawIndirectCount, bool bufferDeviceAddress, bool timelineSemaphore)
{
    vk::PhysicalDeviceVulkan12Features features;
    features.drawIndirectCount = drawIndirectCount;
    features.bufferDeviceAddress = bufferDeviceAddress;
    features.timelineSemaphore = timelineSemaphore;
    return features;
}

// Adding names in turn, for layers and extensions alike: which lists each name ends up in.
TEST(VulkanDeviceRequirementsTest, ANameIsListedOnceAndARequiredNameNeverAlsoOptional)
{
    // One call: required adds the name as a required extension and layer, otherwise as an optional
    // one.
    struct Step
    {
        bool required;
        const char* name;
    };
    struct Case
    {
        const char* description;
        std::vector<Step> steps;
        Names required;
        Names optional;
    };
    // In the last case, "c" is optional at first and later made required, so it leaves the
    // optional list and goes to the end of the required list: required b, d, c and optional a.
    const Case cases[] = {
        {"optional, then required", {{false, "budget"}, {true, "budget"}}, {"budget"}, {}},
        {"required, then optional", {{true, "budget"}, {false, "budget"}}, {"budget"}, {}},
        {"twice of each kind", {{true, "a"}, {true, "a"}, {false, "b"}, {false, "b"}}, {"a"}, {"b"}},
        {"order of insertion kept",
         {{false, "c"}, {true, "b"}, {false, "a"}, {true, "d"}, {true, "c"}},
         {"b", "d", "c"},
         {"a"}},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.description);
        VulkanDeviceRequirements requirements;
        for(const Step& step : c.steps)
        {
            // Each name goes into both kinds of list, so one case checks the extension and layer
            // rules at once.
            if(step.required)
            {
                requirements.AddRequiredExtension(step.name);
                requirements.AddRequiredLayer(step.name);
            }
            else
            {
                requirements.AddOptionalExtension(step.name);
                requirements.AddOptionalLayer(step.name);
            }
        }
        EXPECT_EQ(requirements.GetRequiredExtensions(), c.required);
        EXPECT_EQ(requirements.GetOptionalExtensions(), c.optional);
        EXPECT_EQ(requirements.GetRequiredLayers(), c.required);
        EXPECT_EQ(requirements.GetOptionalLayers(), c.optional);

        // The enabled names are expected as the required list followed by the optional list, in
        // that order.
        Names enabled = c.required;
        enabled.insert(enabled.end(), c.optional.begin(), c.optional.end());
        EXPECT_EQ(ToNames(requirements.GetEnabledExtensionNames()), enabled);
        EXPECT_EQ(ToNames(requirements.GetEnabledLayerNames()), enabled);
        for(const std::string& name : enabled)
        {
            EXPECT_TRUE(requirements.IsExtensionEnabled(name)) << name;
        }
        // A name never added is not enabled.
        EXPECT_FALSE(requirements.IsExtensionEnabled("missing"));
    }
}

// Queue flags are ORed together across calls, and so are core feature members.
TEST(VulkanDeviceRequirementsTest, QueueFlagsAndCoreFeaturesAccumulate)
{
    VulkanDeviceRequirements requirements;
    requirements.AddRequiredQueueFlags(VK_QUEUE_GRAPHICS_BIT);
    requirements.AddRequiredQueueFlags(VK_QUEUE_TRANSFER_BIT);
    EXPECT_EQ(requirements.GetRequiredQueueFlags(), uint32_t(VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_TRANSFER_BIT));

    vk::PhysicalDeviceFeatures first;
    first.robustBufferAccess = VK_TRUE; // the first member
    vk::PhysicalDeviceFeatures second;
    second.inheritedQueries = VK_TRUE; // the last member
    requirements.AddRequiredFeatures(first);
    requirements.AddRequiredFeatures(second);
    // Adding the same core features as optional fills only the optional chain; the required chain
    // still holds both members.
    requirements.AddOptionalFeatures(second);

    vk::PhysicalDeviceFeatures expected;
    expected.robustBufferAccess = VK_TRUE;
    expected.inheritedQueries = VK_TRUE;
    EXPECT_EQ(requirements.GetRequiredFeatures().GetHead().features, expected);
    EXPECT_EQ(requirements.GetOptionalFeatures().GetHead().features, second);
}

// Adding the same structure type twice merges its members with OR: off, on, off leaves
// synchronization2 on, and Vulkan12(true, false, false) with Vulkan12(false, true, false) gives
// Vulkan12(true, true, false).
TEST(VulkanDeviceRequirementsTest, AFeatureStructureAddedTwiceIsMergedIntoOne)
{
    VulkanDeviceRequirements requirements;
    vk::PhysicalDeviceSynchronization2Features off;
    vk::PhysicalDeviceSynchronization2Features on;
    on.synchronization2 = VK_TRUE;
    requirements.AddRequiredFeatureStruct(off);
    requirements.AddRequiredFeatureStruct(on);
    requirements.AddRequiredFeatureStruct(off);
    requirements.AddRequiredFeatureStruct(Vulkan12(true, false, false));
    requirements.AddRequiredFeatureStruct(Vulkan12(false, true, false));

    const FeatureChain& chain = requirements.GetRequiredFeatures();
    // Three: the PhysicalDeviceFeatures2 head plus one structure for each of the two types.
    EXPECT_EQ(chain.GetStructCount(), 3u);
    EXPECT_EQ(chain.GetStruct<vk::PhysicalDeviceSynchronization2Features>()->synchronization2, VK_TRUE);
    EXPECT_EQ(*chain.GetStruct<vk::PhysicalDeviceVulkan12Features>(), Vulkan12(true, true, false));

    // Optional structures merge the same way, and adding a second one under the same extension
    // keeps a single binding.
    requirements.AddOptionalFeatureStruct("VK_KHR_x", Vulkan12(false, false, true));
    requirements.AddOptionalFeatureStruct("VK_KHR_x", Vulkan12(true, false, false));
    EXPECT_EQ(*requirements.GetOptionalFeatures().GetStruct<vk::PhysicalDeviceVulkan12Features>(),
              Vulkan12(true, false, true));
    ASSERT_EQ(requirements.GetOptionalFeatureBindings().size(), 1u);
    EXPECT_EQ(requirements.GetOptionalFeatureBindings()[0].extension, "VK_KHR_x");
}

// A structure whose pNext is set counts as part of another chain; here it points to itself.
TEST(VulkanDeviceRequirementsTest, AFeatureStructureThatIsPartOfAChainIsRefusedWithTheChainWarning)
{
    VulkanDeviceRequirements requirements;
    vk::PhysicalDeviceSynchronization2Features linked;
    linked.pNext = &linked;
    LogRecorder recorder;
    requirements.AddRequiredFeatureStruct(linked);
    requirements.AddOptionalFeatureStruct(kPageable, linked);
    const LoggedLine warning{"WARN", "orle::AnonymousStructureChain<struct vk::PhysicalDeviceFeatures2>::AddStruct: "
                                     "Failed adding struct to chain, the structure is already part of a chain."};
    // One warning per refused add: one for the required chain and one for the optional chain.
    EXPECT_EQ(recorder.GetLines(), (std::vector<LoggedLine>{warning, warning}));
    // Only the head is left in each chain, and the refused optional add records no binding.
    EXPECT_EQ(requirements.GetRequiredFeatures().GetStructCount(), 1u);
    EXPECT_EQ(requirements.GetOptionalFeatures().GetStructCount(), 1u);
    EXPECT_TRUE(requirements.GetOptionalFeatureBindings().empty());
}

// Binding one structure type first to VK_KHR_a and then to VK_KHR_b ends the process with this
// message.
TEST(VulkanDeviceRequirementsDeathTest, OneFeatureStructureBoundToTwoExtensionsIsAProgrammingError)
{
    VulkanDeviceRequirements requirements;
    requirements.AddOptionalFeatureStruct("VK_KHR_a", vk::PhysicalDeviceSynchronization2Features());
    EXPECT_DEATH(requirements.AddOptionalFeatureStruct("VK_KHR_b", vk::PhysicalDeviceSynchronization2Features()),
                 "bound to two different extensions");
}

// Required layers and extensions stay even when the device lacks them; only optional ones are
// dropped, together with the feature structures bound to a dropped extension.
TEST(VulkanDeviceRequirementsTest, StrippingDropsWhatTheDeviceLacksWithTheFeatureStructuresOfItsExtensions)
{
    struct Case
    {
        const char* description;
        Names deviceExtensions;
        Names optionalLeft;
        bool pageableFeatureKept;
    };
    // The second case lists the device's extensions in a different order, and the expected
    // optional list still follows the order in which they were added.
    const Case cases[] = {
        {"the device has every optional extension",
         {"VK_EXT_memory_budget", "VK_EXT_memory_priority", kPageable, "VK_KHR_synchronization2"},
         {"VK_EXT_memory_budget", "VK_EXT_memory_priority", kPageable},
         true},
        {"the device lacks the pageable memory extension",
         {"VK_EXT_memory_priority", "VK_EXT_memory_budget"},
         {"VK_EXT_memory_budget", "VK_EXT_memory_priority"},
         false},
        {"the device has no extensions", {}, {}, false},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.description);
        VulkanDeviceRequirements requirements;
        requirements.AddRequiredLayer("VK_LAYER_required");
        requirements.AddOptionalLayer("VK_LAYER_missing");
        requirements.AddOptionalLayer("VK_LAYER_present");
        AddEngineDeviceRequirements(requirements);

        // The device reports only VK_LAYER_present, so VK_LAYER_missing is dropped while
        // VK_LAYER_required stays.
        requirements.StripUnsupportedOptional(MakeLayers({"VK_LAYER_present"}), MakeExtensions(c.deviceExtensions));
        EXPECT_EQ(requirements.GetOptionalLayers(), Names{"VK_LAYER_present"});
        EXPECT_EQ(requirements.GetRequiredLayers(), Names{"VK_LAYER_required"});
        EXPECT_EQ(requirements.GetRequiredExtensions(), Names{"VK_KHR_synchronization2"});
        EXPECT_EQ(requirements.GetOptionalExtensions(), c.optionalLeft);

        const bool kept =
            requirements.GetOptionalFeatures().GetStruct<vk::PhysicalDevicePageableDeviceLocalMemoryFeaturesEXT>() !=
            nullptr;
        EXPECT_EQ(kept, c.pageableFeatureKept);
        EXPECT_EQ(requirements.GetOptionalFeatureBindings().size(), c.pageableFeatureKept ? 1u : 0u);
        // The enabled chain is built after stripping, so it holds the pageable structure only when
        // the stripping kept it.
        const FeatureChain enabled = requirements.BuildEnabledFeaturesChain();
        EXPECT_EQ(enabled.GetStruct<vk::PhysicalDevicePageableDeviceLocalMemoryFeaturesEXT>() != nullptr,
                  c.pageableFeatureKept);
    }
}

// kPageable is made required before the engine adds it as optional, so it never enters the
// optional list, yet the engine still binds its feature structure to it.
TEST(VulkanDeviceRequirementsTest, AFeatureStructureStaysWhenItsExtensionWasMadeRequired)
{
    VulkanDeviceRequirements requirements;
    requirements.AddRequiredExtension(kPageable);
    AddEngineDeviceRequirements(requirements);
    EXPECT_TRUE(requirements.GetOptionalExtensions() == (Names{"VK_EXT_memory_budget", "VK_EXT_memory_priority"}));

    // The device reports no layers here, only the two extensions.
    requirements.StripUnsupportedOptional({}, MakeExtensions({kPageable, "VK_KHR_synchronization2"}));
    const FeatureChain enabled = requirements.BuildEnabledFeaturesChain();
    // Once its extension is required, the structure survives stripping and reaches the enabled
    // chain still set.
    const auto* pageable = enabled.GetStruct<vk::PhysicalDevicePageableDeviceLocalMemoryFeaturesEXT>();
    ASSERT_NE(pageable, nullptr);
    EXPECT_EQ(pageable->pageableDeviceLocalMemory, VK_TRUE);
}

// Each optional member is ANDed with the device's answer for the same structure type; members the
// device reports but nobody asked for are not added.
TEST(VulkanDeviceRequirementsTest, OptionalFeaturesAreCutDownToWhatTheDeviceSupports)
{
    VulkanDeviceRequirements requirements;
    vk::PhysicalDeviceFeatures core;
    core.wideLines = VK_TRUE;
    core.largePoints = VK_TRUE;
    requirements.AddOptionalFeatures(core);
    requirements.AddOptionalFeatureStruct("VK_KHR_x", Vulkan12(true, true, false));
    vk::PhysicalDeviceSynchronization2Features synchronization2;
    synchronization2.synchronization2 = VK_TRUE;
    requirements.AddOptionalFeatureStruct("VK_KHR_y", synchronization2);

    // The device's answer for a linked copy of the optional chain, without the synchronisation2 structure.
    FeatureChain supported = requirements.GetOptionalFeatures();
    // With synchronization2 removed, the device's answer has no structure of that type.
    ASSERT_TRUE(supported.RemoveStruct(vk::StructureType::ePhysicalDeviceSynchronization2Features));
    supported.GetHead().features = vk::PhysicalDeviceFeatures();
    supported.GetHead().features.largePoints = VK_TRUE;
    supported.GetHead().features.depthClamp = VK_TRUE;
    *supported.GetStruct<vk::PhysicalDeviceVulkan12Features>() = Vulkan12(false, true, true);
    (void)supported.Link();

    requirements.StripUnsupportedOptionalFeatures(supported);
    const FeatureChain& optional = requirements.GetOptionalFeatures();
    vk::PhysicalDeviceFeatures expectedCore;
    expectedCore.largePoints = VK_TRUE;
    // wideLines is dropped because the device lacks it, largePoints is kept, and depthClamp is not
    // added because it was never asked for.
    EXPECT_EQ(optional.GetHead().features, expectedCore);
    // Stripping leaves the stored optional chain unlinked.
    EXPECT_EQ(optional.GetHead().pNext, nullptr);
    // Vulkan12(true, true, false) AND Vulkan12(false, true, true) gives Vulkan12(false, true,
    // false).
    EXPECT_EQ(*optional.GetStruct<vk::PhysicalDeviceVulkan12Features>(), Vulkan12(false, true, false));
    // Without a counterpart, a structure is left as it was.
    EXPECT_EQ(optional.GetStruct<vk::PhysicalDeviceSynchronization2Features>()->synchronization2, VK_TRUE);
}

// The required chain's structures come first in their order (engine's synchronization2, then
// Vulkan12), followed by optional-only types (pageable); a type in both chains is ORed into one
// structure.
TEST(VulkanDeviceRequirementsTest, TheEnabledChainIsTheRequiredOneWithTheOptionalFeaturesMergedAndAppended)
{
    VulkanDeviceRequirements requirements;
    AddEngineDeviceRequirements(requirements);
    vk::PhysicalDeviceFeatures core;
    core.wideLines = VK_TRUE;
    requirements.AddOptionalFeatures(core);
    requirements.AddRequiredFeatureStruct(Vulkan12(true, false, false));
    requirements.AddOptionalFeatureStruct("VK_KHR_x", Vulkan12(false, false, true));

    const FeatureChain enabled = requirements.BuildEnabledFeaturesChain();
    EXPECT_FALSE(enabled.IsLinked());
    EXPECT_EQ(Types(enabled), (std::vector<vk::StructureType>{
                                  vk::StructureType::ePhysicalDeviceFeatures2,
                                  vk::StructureType::ePhysicalDeviceSynchronization2Features,
                                  vk::StructureType::ePhysicalDeviceVulkan12Features,
                                  vk::StructureType::ePhysicalDevicePageableDeviceLocalMemoryFeaturesEXT,
                              }));
    const vk::PhysicalDeviceFeatures& enabledCore = enabled.GetHead().features;
    EXPECT_EQ(enabledCore.fillModeNonSolid, VK_TRUE);
    EXPECT_EQ(enabledCore.textureCompressionBC, VK_TRUE);
    EXPECT_EQ(enabledCore.wideLines, VK_TRUE);
    EXPECT_EQ(enabledCore.geometryShader, VK_FALSE);
    // Required Vulkan12(true, false, false) OR optional Vulkan12(false, false, true) gives
    // Vulkan12(true, false, true).
    EXPECT_EQ(*enabled.GetStruct<vk::PhysicalDeviceVulkan12Features>(), Vulkan12(true, false, true));
    EXPECT_EQ(enabled.GetStruct<vk::PhysicalDeviceSynchronization2Features>()->synchronization2, VK_TRUE);
    EXPECT_EQ(enabled.GetStruct<vk::PhysicalDevicePageableDeviceLocalMemoryFeaturesEXT>()->pageableDeviceLocalMemory,
              VK_TRUE);
    // The stored chains are left as they were.
    EXPECT_EQ(*requirements.GetRequiredFeatures().GetStruct<vk::PhysicalDeviceVulkan12Features>(),
              Vulkan12(true, false, false));
    // The stored required chain still holds only its own three structures and values.
    EXPECT_EQ(requirements.GetRequiredFeatures().GetStructCount(), 3u);
}

// IsEnabled holds when each member set in the asked structure is set in the required or optional
// chain, so an all-false structure is always enabled.
TEST(VulkanDeviceRequirementsTest, AVulkan12FeatureIsEnabledWhenEitherChainSetsIt)
{
    VulkanDeviceRequirements requirements;
    requirements.AddRequiredFeatureStruct(Vulkan12(true, false, false));
    requirements.AddOptionalFeatureStruct("VK_KHR_x", Vulkan12(false, true, false));
    vk::PhysicalDeviceVulkan12Features inAnotherChain = Vulkan12(true, false, false);
    inAnotherChain.pNext = &inAnotherChain;

    struct Case
    {
        const char* description;
        vk::PhysicalDeviceVulkan12Features asked;
        bool enabled;
    };
    const Case cases[] = {
        {"a required member", Vulkan12(true, false, false), true},
        {"an optional member", Vulkan12(false, true, false), true},
        {"one of each", Vulkan12(true, true, false), true},
        {"no member at all", Vulkan12(false, false, false), true},
        {"a member neither sets", Vulkan12(false, false, true), false},
        {"a set member with one neither sets", Vulkan12(true, false, true), false},
        {"a structure with its pNext set", inAnotherChain, false},
    };
    for(const Case& c : cases)
    {
        EXPECT_EQ(requirements.IsEnabled(c.asked), c.enabled) << c.description;
    }

    // With nothing requested, only a structure with no member set is enabled.
    const VulkanDeviceRequirements none;
    EXPECT_TRUE(none.IsEnabled(Vulkan12(false, false, false)));
    EXPECT_FALSE(none.IsEnabled(Vulkan12(true, false, false)));
}

TEST(VulkanDeviceRequirementsTest, TheEngineRequiresWhatItsRenderingUsesAndAsksForTheMemoryExtensions)
{
    VulkanDeviceRequirements requirements;
    // The application's own synchronization2 structure is added first with the member off, and the
    // engine's structure of the same type merges into it.
    vk::PhysicalDeviceSynchronization2Features applicationsOwn;
    requirements.AddRequiredFeatureStruct(applicationsOwn);
    AddEngineDeviceRequirements(requirements);

    EXPECT_EQ(requirements.GetRequiredQueueFlags(), uint32_t(VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_TRANSFER_BIT));
    EXPECT_EQ(requirements.GetRequiredExtensions(), Names{"VK_KHR_synchronization2"});
    EXPECT_EQ(requirements.GetOptionalExtensions(),
              (Names{"VK_EXT_memory_budget", "VK_EXT_memory_priority", kPageable}));
    EXPECT_TRUE(requirements.GetRequiredLayers().empty());
    EXPECT_TRUE(requirements.GetOptionalLayers().empty());

    vk::PhysicalDeviceFeatures core;
    core.fillModeNonSolid = VK_TRUE;
    core.textureCompressionBC = VK_TRUE;
    EXPECT_EQ(requirements.GetRequiredFeatures().GetHead().features, core);
    // Still two structures: the engine's synchronization2 merged into the application's instead of
    // being added beside it.
    EXPECT_EQ(Types(requirements.GetRequiredFeatures()),
              (std::vector<vk::StructureType>{vk::StructureType::ePhysicalDeviceFeatures2,
                                              vk::StructureType::ePhysicalDeviceSynchronization2Features}));
    EXPECT_EQ(
        requirements.GetRequiredFeatures().GetStruct<vk::PhysicalDeviceSynchronization2Features>()->synchronization2,
        VK_TRUE);
    ASSERT_EQ(requirements.GetOptionalFeatureBindings().size(), 1u);
    EXPECT_EQ(requirements.GetOptionalFeatureBindings()[0].extension, kPageable);
    EXPECT_EQ(requirements.GetOptionalFeatureBindings()[0].type,
              vk::StructureType::ePhysicalDevicePageableDeviceLocalMemoryFeaturesEXT);
}

} // namespace
} // namespace orle
