#pragma once
// What one GPU program reads (values, textures, buffers, samplers, constant
// buffers, each tied to a property name and a bind index), and the packed
// parameter stream built from it and the property sheets at draw time.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Runtime/Containers/dynamic_array.h"

class ShaderPropertySheet;
struct GfxTextureParam;

enum ShaderParamType : int32_t
{
    kShaderParamFloat = 0, kShaderParamInt = 1, kShaderParamBool = 2, kShaderParamHalf = 3, kShaderParamShort = 4,
    kShaderParamUInt = 5,
};

// Where a looked-up property value came from.
enum PropertySource : int32_t
{
    kPropertySourceLocal = 0, kPropertySourceGlobal = 1, kPropertySourceBuiltin = 2, kPropertySourceDefault = 4,
};

enum { kStreamEndMark = 0xFFFF };

struct ValueParameter
{
    int32_t name = -1;
    int32_t index = 0;
    int32_t arraySize = 0;
    int32_t type = kShaderParamFloat;
    uint8_t rows = 1;
    uint8_t cols = 1;
    uint8_t isMatrix = 0;
    uint8_t uploadAsVectors = 0;  // a matrix the program declares as an array of vectors
    // Bytes of one element in the stream: 4, 16 or 64.
    uint32_t ElementSize() const { return isMatrix ? 64u : (cols == 1 ? 4u : 16u); }
    uint32_t DeclaredCount() const { return arraySize == 0 ? 1u : uint32_t(arraySize); }
};

struct TextureParameter
{
    int32_t name = -1;
    int32_t index = 0;
    int32_t samplerIndex = -1;
    int32_t multisampled = 0;
    int32_t dimension = 1;
};

struct UAVParameter
{
    int32_t name = -1;
    int32_t index = 0;
    int32_t originalIndex = 0;
};

struct BufferParameter
{
    int32_t name = -1;
    int32_t index = 0;
    int32_t extra0 = -1;
    int32_t extra1 = -1;
};

struct SamplerParameter
{
    uint32_t bindPoint = 0;
    uint32_t samplerState = 0;
};

struct StructMember
{
    int32_t name = -1;
    int32_t index = 0;
    int32_t type = 0;
    uint8_t rows = 1;
    uint8_t cols = 1;
};

struct StructParameter
{
    int32_t name = -1;
    int32_t index = 0;
    int32_t structSize = 0;
    int32_t arraySize = 0;
    std::vector<StructMember> members;
};

struct ConstantBufferParam
{
    int32_t name = -1;
    std::vector<ValueParameter> members;
    std::vector<StructParameter> structs;
    int32_t size = 0;
    int32_t bindIndex = -1;
    uint8_t kind = 0;  // 0 ordinary, 1 instancing buffer, 2 built-in buffer
    uint32_t scalarCount = 0, vectorCount = 0, matrixCount = 0;
};

// What a draw's own sheet sets of a program's parameters, handed over in the stream's
// order: PrepareSheetValues writes it as a stream, a device may apply it as it comes.
class SheetValueSink
{
public:
    // A value the sheet holds: `section` -1 for the loose values, else the constant
    // buffer's index; `data` holds `taken` elements (of the declared count) of the
    // value's element size.
    virtual void Value(int32_t section, uint32_t entry, const ValueParameter& v, const uint8_t* data, uint32_t taken) = 0;
    // The end of a values section (the loose values, then each constant buffer).
    virtual void EndSection() {}
    virtual void BeginTextures() {}
    virtual void Texture(const GfxTextureParam& record) = 0;
    virtual void EndTextures() {}
    virtual void Buffer(uint32_t parameter, uint32_t handle) = 0;
    virtual void End() {}

protected:
    ~SheetValueSink() = default;
};

struct BuiltinMatrixParameter
{
    int32_t bindIndex = -1;
    int16_t rows = 0;
    int16_t cols = 0;
    uint64_t cbKey = 0;
    int32_t cbIndex = -1;
    uint8_t deviceFlag = 0;
};

// Where a value of a recorded stream came from, so a display list can refresh it.
struct ParameterPatch
{
    uint64_t streamOffset = 0;
    int32_t name = -1;
    int32_t sheetOffset = -1;   // byte offset in the source sheet's value buffer at record time, -1 none
    uint64_t extra = 0;
    uint16_t availableCount = 0;
    uint16_t declaredCount = 0;
    uint32_t source = 0;
};

struct ParameterPatchList
{
    enum { kScalars = 0, kVectors = 1, kMatrices = 2, kTextures = 3, kBuffers = 4, kRowCount = 5 };
    dynamic_array<ParameterPatch> rows[kRowCount];
    uint64_t counts[kRowCount] = {0, 0, 0, 0, 0};
    void Clear()
    {
        for (int i = 0; i < kRowCount; ++i)
        {
            rows[i].clear();
            counts[i] = 0;
        }
    }
};

class GpuProgramParameters
{
public:
    enum { kBuiltinMatrixSlotCount = 6 };

    GpuProgramParameters() = default;

    // Registration (usedNames, when given, receives every plain property name).
    void AddVectorParam(const char* name, int32_t index, int32_t arraySize, int32_t type, int32_t cols,
        int32_t cbIndex, int32_t structIndex, dynamic_array<int32_t>* usedNames);
    void AddMatrixParam(const char* name, int32_t index, int32_t arraySize, int32_t type, int32_t rows, int32_t cols,
        int32_t cbIndex, int32_t structIndex, dynamic_array<int32_t>* usedNames);
    void AddValueParam(const char* name, int32_t index, int32_t arraySize, int32_t type, int32_t rows, int32_t cols,
        int32_t cbIndex, int64_t structIndexAndFlags, dynamic_array<int32_t>* usedNames);
    void AddTextureParam(const char* name, int32_t index, int32_t samplerIndex, bool multisampled, int32_t dimension,
        dynamic_array<int32_t>* usedNames);
    void AddUAVParam(const char* name, int32_t index, int32_t serializedIndex, dynamic_array<int32_t>* usedNames);
    void AddBufferParam(const char* name, int32_t index, dynamic_array<int32_t>* usedNames, int32_t extra0 = -1, int32_t extra1 = -1);
    void AddSampler(uint32_t bindPoint, uint32_t samplerState) { m_Samplers.push_back(SamplerParameter{bindPoint, samplerState}); }
    // Appends a constant buffer; returns its index.
    int32_t AddConstantBuffer(const char* name, int32_t size, int32_t bindIndex, uint8_t kind);
    void Finalize();

    // Draw time: appends one program's stream built from the two sheets.
    void PrepareValues(const ShaderPropertySheet* localSheet, const ShaderPropertySheet* globalSheet,
        dynamic_array<uint8_t>& stream, uint32_t streamBase, ParameterPatchList* patchList, bool* missingTexture) const;
    // Single-sheet variant: values the sheet lacks are left out.
    void PrepareSheetValues(const ShaderPropertySheet& sheet, dynamic_array<uint8_t>& stream) const;
    // The same values, textures and buffers handed to `sink` one by one.
    void VisitSheetValues(const ShaderPropertySheet& sheet, SheetValueSink& sink) const;

    const std::vector<ValueParameter>& GetValues() const { return m_Values; }
    const std::vector<TextureParameter>& GetTextures() const { return m_Textures; }
    const std::vector<BufferParameter>& GetBuffers() const { return m_Buffers; }
    const std::vector<UAVParameter>& GetUAVs() const { return m_UAVs; }
    const std::vector<SamplerParameter>& GetSamplers() const { return m_Samplers; }
    const std::vector<ConstantBufferParam>& GetConstantBuffers() const { return m_ConstantBuffers; }
    std::vector<ConstantBufferParam>& GetConstantBuffersForWrite() { return m_ConstantBuffers; }
    const BuiltinMatrixParameter& GetBuiltinMatrix(int slot) const { return m_BuiltinMatrices[slot]; }
    uint32_t GetScalarCount() const { return m_ScalarCount; }
    uint32_t GetVectorCount() const { return m_VectorCount; }
    uint32_t GetMatrixCount() const { return m_MatrixCount; }
    uint32_t GetStreamSizeBound() const { return m_StreamSizeBound; }

private:
    uint32_t m_ScalarCount = 0;
    uint32_t m_VectorCount = 0;
    uint32_t m_MatrixCount = 0;
    uint32_t m_StreamSizeBound = 0;
    std::vector<ValueParameter> m_Values;
    std::vector<TextureParameter> m_Textures;
    std::vector<UAVParameter> m_UAVs;
    std::vector<BufferParameter> m_Buffers;
    std::vector<SamplerParameter> m_Samplers;
    std::vector<ConstantBufferParam> m_ConstantBuffers;
    dynamic_array<uint64_t> m_Reserved;
    std::vector<int32_t> m_AtomicCounterSizes;
    BuiltinMatrixParameter m_BuiltinMatrices[kBuiltinMatrixSlotCount];
};

// Reading a stream back (API devices), in the writer's order. Each returns the
// position after what it read, or null when the stream ends early.
struct ParameterStreamReader
{
    const uint8_t* position;
    const uint8_t* end;
    // A values section: calls fn(entryIndex, declaredCount, data) per entry.
    template<class Fn>
    bool ReadValues(const std::vector<ValueParameter>& list, Fn fn);
    // Inline: a draw's stream is read word by word.
    bool ReadU32(uint32_t& out)
    {
        if (end - position < 4)
            return false;
        std::memcpy(&out, position, 4);
        position += 4;
        return true;
    }
    bool Skip(size_t bytes)
    {
        if (size_t(end - position) < bytes)
            return false;
        position += bytes;
        return true;
    }
};

template<class Fn>
bool ParameterStreamReader::ReadValues(const std::vector<ValueParameter>& list, Fn fn)
{
    for (;;)
    {
        uint32_t header;
        if (!ReadU32(header))
            return false;
        const uint32_t entry = header & 0xFFFFu;
        if (entry == kStreamEndMark)
            return true;
        if (entry >= list.size())
            return false;
        const uint32_t count = header >> 16;
        const size_t bytes = size_t(count) * list[entry].ElementSize();
        if (size_t(end - position) < bytes)
            return false;
        fn(entry, count, position);
        position += bytes;
    }
}
