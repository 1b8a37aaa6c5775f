#include "Shaders/ShaderReflection.h"

#include "Core/LogLevel.h"
#include "Core/Logger.h"

#include <spirv_cross.hpp>

#include <algorithm>
#include <exception>
#include <unordered_set>

namespace orle
{
namespace
{

using ActiveVariables = std::unordered_set<spirv_cross::VariableID>;
using Resources = spirv_cross::SmallVector<spirv_cross::Resource>;

// SPIRV-Cross's reflection compiler, opened up for the one protected service reflection needs: the value of an
// array length that a specialization constant (or an expression of them) gives, which the public interface only
// hands out as the constant's id.
class ReflectionCompiler : public spirv_cross::Compiler
{
public:
    using Compiler::Compiler;

    // The length of the first array dimension of the type; 1 when it is not an array and 0 when it is sized at run
    // time. A length given by specialization constants is their default value, the one a pipeline gets when it does
    // not specialize them.
    [[nodiscard]] uint64_t GetArrayLength(const spirv_cross::SPIRType& type) const
    {
        if(type.array.empty())
        {
            return 1;
        }
        if(!type.array_size_literal[0])
        {
            return evaluate_constant_u32(type.array[0]);
        }
        return type.array[0];
    }
};

ShaderReflection::MemberType ToMemberType(const spirv_cross::SPIRType& type)
{
    using MemberType = ShaderReflection::MemberType;
    if(type.basetype == spirv_cross::SPIRType::Struct)
    {
        return MemberType::Struct;
    }
    if(type.basetype == spirv_cross::SPIRType::Float && type.columns == 1)
    {
        constexpr MemberType kVectors[] = {MemberType::Float, MemberType::Float2, MemberType::Float3,
                                           MemberType::Float4};
        return type.vecsize >= 1 && type.vecsize <= 4 ? kVectors[type.vecsize - 1] : MemberType::Other;
    }
    if(type.basetype == spirv_cross::SPIRType::Float && type.columns == 4 && type.vecsize == 4)
    {
        return MemberType::Float4x4;
    }
    if(type.basetype == spirv_cross::SPIRType::Int && type.columns == 1)
    {
        constexpr MemberType kVectors[] = {MemberType::Int, MemberType::Int2, MemberType::Int3, MemberType::Int4};
        return type.vecsize >= 1 && type.vecsize <= 4 ? kVectors[type.vecsize - 1] : MemberType::Other;
    }
    return MemberType::Other;
}

// Member `index` of the block type; the offset and size are passed in because every caller has read them already.
ShaderReflection::Member MakeMember(const ReflectionCompiler& compiler, const spirv_cross::SPIRType& blockType,
                                    uint32_t index, uint64_t offset, uint64_t size)
{
    const spirv_cross::SPIRType& memberType = compiler.get_type(blockType.member_types[index]);
    return {compiler.get_member_name(blockType.self, index), ToMemberType(memberType), offset, size,
            compiler.GetArrayLength(memberType)};
}

uint32_t GetSet(const ReflectionCompiler& compiler, const spirv_cross::Resource& resource)
{
    return compiler.get_decoration(resource.id, spv::DecorationDescriptorSet);
}

uint32_t GetBinding(const ReflectionCompiler& compiler, const spirv_cross::Resource& resource)
{
    return compiler.get_decoration(resource.id, spv::DecorationBinding);
}

// The number of descriptors this module needs in the resource's binding: none when it does not use it.
uint64_t GetUsedCount(const ReflectionCompiler& compiler, const spirv_cross::Resource& resource, bool used)
{
    return used ? compiler.GetArrayLength(compiler.get_type(resource.type_id)) : 0;
}

template <typename Binding>
Binding* FindBinding(std::vector<Binding>& bindings, uint32_t set, uint32_t binding)
{
    const auto found = std::find_if(bindings.begin(), bindings.end(),
                                    [&](const Binding& entry) { return entry.set == set && entry.binding == binding; });
    return found != bindings.end() ? &*found : nullptr;
}

// Fills or merges one buffer entry. The names are those of the last module that declares the binding; the members
// are those of every module's block, once per offset.
void ReflectBuffer(ShaderReflection::BufferBinding& entry, const ReflectionCompiler& compiler,
                   const spirv_cross::Resource& resource, bool used)
{
    entry.name = compiler.get_name(resource.id);
    entry.typeName = compiler.get_name(resource.base_type_id);
    entry.count = std::max(entry.count, GetUsedCount(compiler, resource, used));

    // The declared size is the end of the member with the largest offset, which need not be the last one declared.
    const spirv_cross::SPIRType& blockType = compiler.get_type(resource.base_type_id);
    uint64_t largestOffset = 0;
    uint64_t end = 0;
    for(uint32_t index = 0; index < blockType.member_types.size(); ++index)
    {
        const uint64_t offset = compiler.type_struct_member_offset(blockType, index);
        const uint64_t size = compiler.get_declared_struct_member_size(blockType, index);
        if(offset >= largestOffset)
        {
            largestOffset = offset;
            end = offset + size;
        }
        const bool listed =
            std::any_of(entry.members.begin(), entry.members.end(),
                        [&](const ShaderReflection::Member& member) { return member.offset == offset; });
        if(!listed)
        {
            entry.members.push_back(MakeMember(compiler, blockType, index, offset, size));
        }
    }
    entry.size = std::max(entry.size, end);
}

void ReflectBuffers(std::vector<ShaderReflection::BufferBinding>& bindings, const ReflectionCompiler& compiler,
                    const Resources& resources, const ActiveVariables& active, uint32_t stage)
{
    for(const spirv_cross::Resource& resource : resources)
    {
        const uint32_t set = GetSet(compiler, resource);
        const uint32_t binding = GetBinding(compiler, resource);
        ShaderReflection::BufferBinding* entry = FindBinding(bindings, set, binding);
        if(entry == nullptr)
        {
            entry = &bindings.emplace_back();
            entry->set = set;
            entry->binding = binding;
        }
        const bool used = active.contains(resource.id);
        ReflectBuffer(*entry, compiler, resource, used);
        if(used)
        {
            entry->stages |= stage;
        }
    }
}

void ReflectResources(std::vector<ShaderReflection::ResourceBinding>& bindings, const ReflectionCompiler& compiler,
                      const Resources& resources, const ActiveVariables& active, uint32_t stage)
{
    for(const spirv_cross::Resource& resource : resources)
    {
        const bool used = active.contains(resource.id);
        const uint64_t count = GetUsedCount(compiler, resource, used);
        const uint32_t stages = used ? stage : 0;
        const uint32_t set = GetSet(compiler, resource);
        const uint32_t binding = GetBinding(compiler, resource);
        if(ShaderReflection::ResourceBinding* entry = FindBinding(bindings, set, binding))
        {
            entry->count = std::max(entry->count, count);
            entry->stages |= stages;
        }
        else
        {
            bindings.push_back({compiler.get_name(resource.id), set, binding, count, stages});
        }
    }
}

// Only the members this module reads count: a program's push-constant range covers what its stages use, and a
// member that no stage reads leaves a gap that program creation reports.
void ReflectPushConstants(ShaderReflection& record, const ReflectionCompiler& compiler,
                          const spirv_cross::Resource& resource)
{
    const spirv_cross::SmallVector<spirv_cross::BufferRange> ranges = compiler.get_active_buffer_ranges(resource.id);
    for(const spirv_cross::BufferRange& range : ranges)
    {
        record.pushConstantSize = std::max<uint64_t>(record.pushConstantSize, range.offset + range.range);
    }

    const spirv_cross::SPIRType& blockType = compiler.get_type(resource.base_type_id);
    for(uint32_t index = 0; index < blockType.member_types.size(); ++index)
    {
        const uint64_t offset = compiler.type_struct_member_offset(blockType, index);
        const uint64_t size = compiler.get_declared_struct_member_size(blockType, index);
        const bool used = std::any_of(ranges.begin(), ranges.end(),
                                      [&](const spirv_cross::BufferRange& range)
                                      { return range.offset == offset && range.range == size; });
        const bool listed =
            std::any_of(record.pushConstantMembers.begin(), record.pushConstantMembers.end(),
                        [&](const ShaderReflection::Member& member) { return member.offset == offset; });
        if(used && !listed)
        {
            record.pushConstantMembers.push_back(MakeMember(compiler, blockType, index, offset, size));
        }
    }
}

// Why the layout of a struct cannot be read, or null when it can. SPIRV-Cross reads a member's offset from the
// decorations it keeps per member without checking that the member has any: a member with neither a name nor a
// decoration makes it read past the end of its list instead of raising its error. So every member of the struct and
// of the structs inside it is checked for its Offset decoration before the library is asked about offsets or sizes;
// the reasons are worded as the library's own, so that a rejected module reads the same whoever found the fault.
const char* FindStructLayoutFault(const ReflectionCompiler& compiler, const spirv_cross::SPIRType& structType)
{
    for(uint32_t index = 0; index < structType.member_types.size(); ++index)
    {
        if(!compiler.has_member_decoration(structType.self, index, spv::DecorationOffset))
        {
            return "Struct member does not have Offset set.";
        }
        const spirv_cross::SPIRType& memberType = compiler.get_type(structType.member_types[index]);
        if(memberType.basetype == spirv_cross::SPIRType::Struct && !memberType.pointer)
        {
            if(const char* fault = FindStructLayoutFault(compiler, memberType))
            {
                return fault;
            }
        }
    }
    return nullptr;
}

const char* FindBlockLayoutFault(const ReflectionCompiler& compiler, const Resources& blocks, bool requireMembers)
{
    for(const spirv_cross::Resource& block : blocks)
    {
        const spirv_cross::SPIRType& blockType = compiler.get_type(block.base_type_id);
        if(requireMembers && blockType.member_types.empty())
        {
            return "Declared struct in block cannot be empty.";
        }
        if(const char* fault = FindStructLayoutFault(compiler, blockType))
        {
            return fault;
        }
    }
    return nullptr;
}

// Why the module's blocks cannot be laid out, or null when they can. A uniform or storage block without members has
// no size; a push-constant block without members merely has nothing to list.
const char* FindLayoutFault(const ReflectionCompiler& compiler, const spirv_cross::ShaderResources& resources)
{
    if(const char* fault = FindBlockLayoutFault(compiler, resources.uniform_buffers, true))
    {
        return fault;
    }
    if(const char* fault = FindBlockLayoutFault(compiler, resources.storage_buffers, true))
    {
        return fault;
    }
    return FindBlockLayoutFault(compiler, resources.push_constant_buffers, false);
}

// Merges one module, whose blocks have passed FindLayoutFault, into the record. SPIRV-Cross throws on other SPIR-V
// it cannot read; the caller catches.
void MergeModule(ShaderReflection& record, const ReflectionCompiler& compiler,
                 const spirv_cross::ShaderResources& resources, uint32_t stage)
{
    const ActiveVariables active = compiler.get_active_interface_variables();

    for(const spirv_cross::SpecializationConstant& constant : compiler.get_specialization_constants())
    {
        record.specializationConstants.push_back({compiler.get_name(constant.id), constant.constant_id});
    }

    ReflectBuffers(record.uniformBuffers, compiler, resources.uniform_buffers, active, stage);
    ReflectBuffers(record.storageBuffers, compiler, resources.storage_buffers, active, stage);
    ReflectResources(record.storageImages, compiler, resources.storage_images, active, stage);
    ReflectResources(record.sampledImages, compiler, resources.sampled_images, active, stage);
    ReflectResources(record.separateImages, compiler, resources.separate_images, active, stage);
    ReflectResources(record.separateSamplers, compiler, resources.separate_samplers, active, stage);
    ReflectResources(record.accelerationStructures, compiler, resources.acceleration_structures, active, stage);

    for(const spirv_cross::Resource& resource : resources.push_constant_buffers)
    {
        ReflectPushConstants(record, compiler, resource);
    }
}

} // namespace

bool ShaderReflection::Reflect(std::span<const uint32_t> words, uint32_t stage, std::string_view moduleName)
{
    // A module from a shader folder may be hand-made and broken; it must fail its program, not end the viewer.
    // SPIRV-Cross reports SPIR-V it cannot read by throwing, possibly half way through the module, so the module is
    // merged into a copy that replaces the record only when the whole module has been read. Programs have a handful
    // of bindings, which keeps the copy cheap.
    std::string fault;
    try
    {
        const ReflectionCompiler compiler(words.data(), words.size());
        const spirv_cross::ShaderResources resources = compiler.get_shader_resources();
        if(const char* layoutFault = FindLayoutFault(compiler, resources))
        {
            fault = layoutFault;
        }
        else
        {
            ShaderReflection merged = *this;
            MergeModule(merged, compiler, resources, stage);
            *this = std::move(merged);
            return true;
        }
    }
    catch(const std::exception& error)
    {
        fault = error.what();
    }
    catch(...)
    {
        fault = "unknown error";
    }
    Logger::GetInstance().Log(LogLevel::ERRR, FormatFunctionPrefix("orle::ShaderReflection::Reflect"),
                              "Failed reflecting shader module '", moduleName, "': ", fault);
    return false;
}

} // namespace orle
