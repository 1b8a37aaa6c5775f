#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orle
{

// What the modules of one shader program declare, merged from their SPIR-V: the descriptor bindings of each kind
// with the number of descriptors they need and the stages that use them, the used part of the push-constant block,
// and the specialization constants. Program creation builds its descriptor-set layouts and its push-constant range
// from it; vertex inputs and outputs are not reflected, the pipeline set-up knows the vertex formats.
//
// A plain record that owns its lists. It starts empty; the thread creating a program merges the program's modules
// into it one by one, before the program is published, and from then on it is only read, from any thread.
//
// Every list keeps its entries in the order in which they were first seen. A binding is known by its (set, binding)
// pair within its own list. A binding's count is the largest number of descriptors any module that uses it needs (0
// when no module uses it, and 0 for a runtime-sized array), its stages the OR of the Vulkan stage bits of the modules
// that use it.
struct ShaderReflection
{
    // The kind of a block member, from its base type, vector size and column count; float and int are the 32-bit
    // types. The numbers are fixed: 4 and 10 are not used, the 3-component vectors have 5 and 11.
    enum class MemberType : int32_t
    {
        // Unsigned integers, booleans, 8-, 16- and 64-bit types, matrices other than 4x4 floats, and the rest.
        Other = 0,
        Struct = 1,
        Float = 2,
        Float2 = 3,
        Float3 = 5,
        Float4 = 6,
        Float4x4 = 7,
        Int = 8,
        Int2 = 9,
        Int3 = 11,
        Int4 = 12,
    };

    struct SpecializationConstant
    {
        // The constant's name in the module; empty when it has none.
        std::string name;
        // Its constant_id.
        uint32_t id = 0;

        bool operator==(const SpecializationConstant&) const = default;
    };

    // One member of a uniform, storage or push-constant block.
    struct Member
    {
        // Empty when the member has no name.
        std::string name;
        MemberType type = MemberType::Other;
        // Bytes from the start of the block.
        uint64_t offset = 0;
        // Declared size in bytes.
        uint64_t size = 0;
        // Array length; 1 when the member is not an array, 0 for a runtime-sized array.
        uint64_t count = 1;

        bool operator==(const Member&) const = default;
    };

    // A uniform or storage buffer binding.
    struct BufferBinding
    {
        // The block variable's name, empty for a nameless instance.
        std::string name;
        uint32_t set = 0;
        uint32_t binding = 0;
        uint64_t count = 0;
        uint32_t stages = 0;
        // The block type's name.
        std::string typeName;
        // Declared size of the block in bytes: the end of its member with the largest offset.
        uint64_t size = 0;
        // Every member of the block, used or not, once per offset.
        std::vector<Member> members;

        bool operator==(const BufferBinding&) const = default;
    };

    // An image, sampler or acceleration-structure binding.
    struct ResourceBinding
    {
        std::string name;
        uint32_t set = 0;
        uint32_t binding = 0;
        uint64_t count = 0;
        uint32_t stages = 0;

        bool operator==(const ResourceBinding&) const = default;
    };

    // Merges one module, given by its SPIR-V words and its Vulkan stage bit, into the record. A module that the
    // SPIR-V reader rejects (too few words, a wrong magic number, a block member without an Offset decoration, an
    // empty block) logs one error naming the module and gives false; the record is then left as it was.
    [[nodiscard]] bool Reflect(std::span<const uint32_t> words, uint32_t stage, std::string_view moduleName);

    // Each module's constants in module order; a constant declared by two modules is listed twice.
    std::vector<SpecializationConstant> specializationConstants;
    std::vector<BufferBinding> uniformBuffers;
    std::vector<BufferBinding> storageBuffers;
    std::vector<ResourceBinding> storageImages;
    // Combined image samplers.
    std::vector<ResourceBinding> sampledImages;
    // Sampled images without a sampler.
    std::vector<ResourceBinding> separateImages;
    std::vector<ResourceBinding> separateSamplers;
    std::vector<ResourceBinding> accelerationStructures;
    // The largest end (offset + size, in bytes) of the push-constant ranges any module uses; 0 when none does.
    uint64_t pushConstantSize = 0;
    // The push-constant members some module uses, once per offset.
    std::vector<Member> pushConstantMembers;

    bool operator==(const ShaderReflection&) const = default;
};

} // namespace orle
