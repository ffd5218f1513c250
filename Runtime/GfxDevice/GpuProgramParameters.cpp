/*
 * Records the parameters of a program and turns property sheets into the byte stream that sets
 * them. The Add methods fill the lists, Finalize sorts the values and computes a size bound, and
 * only then can PrepareValues or PrepareSheetValues write a stream. PrepareValues resolves every
 * parameter and can list the places whose value did not come from the local sheet.
 * VisitSheetValues walks the same sections in the same order but passes on just what one sheet
 * holds.
 */
#include "Runtime/GfxDevice/GpuProgramParameters.h"

#include <algorithm>
#include <cstring>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Shaders/ShaderImpl/ShaderPropertyLookup.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
// The position is the slot number in m_BuiltinMatrices, and AddValueParam treats the first two in
// a special way, so the order matters.
const char* const kBuiltinMatrixSlotNames[GpuProgramParameters::kBuiltinMatrixSlotCount] = {
    "sedge_ObjectToWorld", "sedge_WorldToObject", "sedge_MatrixV", "sedge_MatrixInvV", "glstate_matrix_projection",
    "sedge_MatrixVP",
};

void NoteUsed(dynamic_array<int32_t>* usedNames, int32_t id)
{
    // Ids from 0x40000000 up are left out, except -1, which as an unsigned number would otherwise
    // fail the range test.
    if (usedNames && (id == -1 || uint32_t(id) < 0x40000000u))
        usedNames->push_back(id);
}

// Orders by rows, then columns, then the matrix flag. Scalars (1x1) come first, then wider
// vectors, which also have one row, then matrices with more rows. CountKinds depends on this
// grouping.
bool ValueLess(const ValueParameter& a, const ValueParameter& b)
{
    if (a.rows != b.rows)
        return a.rows < b.rows;
    if (a.cols != b.cols)
        return a.cols < b.cols;
    return a.isMatrix < b.isMatrix;
}

void CountKinds(const std::vector<ValueParameter>& list, uint32_t& scalars, uint32_t& vectors, uint32_t& matrices)
{
    // Measures the leading runs of a sorted list: a float, two float4 and a 4x4 matrix give 1, 2
    // and 1. On an unsorted list the counts would be wrong.
    size_t i = 0;
    while (i < list.size() && !list[i].isMatrix && list[i].cols == 1)
        ++i;
    scalars = uint32_t(i);
    const size_t vectorStart = i;
    while (i < list.size() && !list[i].isMatrix)
        ++i;
    vectors = uint32_t(i - vectorStart);
    matrices = uint32_t(list.size() - i);
}

uint32_t ValuesByteSize(const std::vector<ValueParameter>& list)
{
    // Starts with 4 bytes for the end mark, then adds a 4-byte header and the full declared array
    // per value. A float and a float4[2] need 4 + 8 + 36 = 48 bytes.
    uint32_t size = 4;
    for (const ValueParameter& v : list)
        size += v.ElementSize() * v.DeclaredCount() + 4;
    return size;
}

ShaderPropertyKind KindOf(const ValueParameter& v)
{
    // The matrix flag is tested first, so a matrix with one column is still a matrix.
    return v.isMatrix ? kShaderPropMatrix : (v.cols == 1 ? kShaderPropFloat : kShaderPropVector);
}

// The value of a property and where it came from.
struct FoundValue
{
    const uint8_t* data = nullptr;
    // Counted in elements, not bytes.
    uint32_t available = 0;
    // Stays -1 unless the value was found in a sheet.
    int32_t sheetOffset = -1;
    int32_t source = kPropertySourceDefault;
};

const uint8_t* BuiltinValue(int32_t name, ShaderPropertyKind kind)
{
    const GfxDevice* device = GetGpuProgramMainDevice();
    // Without a main device there are no built-in values, and Lookup goes on to the global sheet.
    if (device == nullptr)
        return nullptr;
    const BuiltinShaderParamValues& params = device->GetBuiltinParamValues();
    const FastPropertyName id = FastPropertyName::FromID(name);
    const int index = id.BuiltinIndex();
    // The index must also lie inside the device's value array; an id beyond it gives null instead
    // of a read past the end.
    if (kind == kShaderPropMatrix && id.IsBuiltinMatrix() && index < BuiltinShaderParamValues::kMatrixCount)
        return reinterpret_cast<const uint8_t*>(&params.matrices[index]);
    if (kind != kShaderPropMatrix && id.IsBuiltinVector() && index < BuiltinShaderParamValues::kVectorCount)
        return reinterpret_cast<const uint8_t*>(&params.vectors[index]);
    return nullptr;
}

// A built-in array (the four world-to-shadow matrices of the cascades) is read
// whole from its first slot on.
uint32_t BuiltinCount(int32_t name, ShaderPropertyKind kind)
{
    const FastPropertyName id = FastPropertyName::FromID(name);
    const int index = id.BuiltinIndex();
    // The count is cut to the slots left in the array, so a four-element built-in that starts two
    // slots before the end yields 2. It is never below 1.
    if (kind == kShaderPropMatrix)
        return uint32_t(std::max(1, std::min<int32_t>(GetBuiltinMatrixPropertyArraySize(index),
            BuiltinShaderParamValues::kMatrixCount - index)));
    return uint32_t(std::max(1, std::min<int32_t>(GetBuiltinVectorPropertyArraySize(index),
        BuiltinShaderParamValues::kVectorCount - index)));
}

FoundValue FindInSheet(const ShaderPropertySheet* sheet, int32_t name, ShaderPropertyKind kind, int32_t source)
{
    FoundValue found;
    if (sheet == nullptr)
        return found;
    const int index = sheet->FindPropertyIndex(FastPropertyName::FromID(name), kind);
    if (index < 0)
        return found;
    found.data = sheet->GetValueData(index);
    const int arraySize = sheet->GetArraySize(index);
    // A plain property may report an array size below 1 and still holds one element.
    found.available = uint32_t(arraySize < 1 ? 1 : arraySize);
    found.sheetOffset = int32_t(sheet->GetValueOffset(index));
    found.source = source;
    return found;
}

FoundValue Lookup(const ShaderPropertySheet* local, const ShaderPropertySheet* global, int32_t name, ShaderPropertyKind kind)
{
    // The local sheet beats the built-in value, which beats the global sheet. A built-in name the
    // device has no value for still gets its chance in the global sheet.
    FoundValue found = FindInSheet(local, name, kind, kPropertySourceLocal);
    if (found.data)
        return found;
    if (FastPropertyName::FromID(name).IsBuiltin())
    {
        found.data = BuiltinValue(name, kind);
        if (found.data)
        {
            found.available = BuiltinCount(name, kind);
            found.source = kPropertySourceBuiltin;
            return found;
        }
    }
    found = FindInSheet(global, name, kind, kPropertySourceGlobal);
    return found;
}

uint8_t* Append(dynamic_array<uint8_t>& stream, size_t bytes)
{
    const size_t at = stream.size();
    stream.resize_uninitialized(at + bytes);
    // The pointer is good only until the stream next grows.
    return stream.data() + at;
}

void AppendU32(dynamic_array<uint8_t>& stream, uint32_t value)
{
    std::memcpy(Append(stream, 4), &value, 4);
}

// Appends through a cursor into room sized ahead (grown when a write needs more):
// one resize of the stream for a section instead of one per value; Finish cuts it
// to what was written.
class StreamAppender
{
public:
    StreamAppender(dynamic_array<uint8_t>& stream, size_t room) : m_Stream(stream), m_At(stream.size()), m_End(m_At) { Grow(room); }
    // Write through the returned pointer before the next call, which may grow the stream and move
    // its storage.
    uint8_t* Room(size_t bytes)
    {
        if (bytes > m_End - m_At)
            Grow(bytes);
        uint8_t* out = m_Stream.data() + m_At;
        m_At += bytes;
        return out;
    }
    void U32(uint32_t value) { std::memcpy(Room(4), &value, 4); }
    size_t Position() const { return m_At; }
    // Takes a position rather than a pointer, because positions stay right when the storage moves.
    uint8_t* At(size_t position) { return m_Stream.data() + position; }
    // Without this call the unused, uninitialized room would stay at the end of the stream.
    void Finish() { m_Stream.resize_uninitialized(m_At); }

private:
    void Grow(size_t bytes)
    {
        // Room is measured from the cursor and is at least 64 bytes, so a run of small writes does
        // not resize each time.
        m_End = m_At + std::max<size_t>(bytes, 64);
        m_Stream.resize_uninitialized(m_End);
    }

    dynamic_array<uint8_t>& m_Stream;
    size_t m_At, m_End;
};

// A values section from the two sheets (defaults where neither holds a value) and its end mark.
void WriteValues(const std::vector<ValueParameter>& list, const ShaderPropertySheet* local, const ShaderPropertySheet* global,
    StreamAppender& stream, uint32_t streamBase, ParameterPatchList* patches)
{
    for (size_t j = 0; j < list.size(); ++j)
    {
        const ValueParameter& v = list[j];
        const ShaderPropertyKind kind = KindOf(v);
        const FoundValue found = Lookup(local, global, v.name, kind);
        const uint32_t declared = v.DeclaredCount();
        // The header has the declared count in the high half and the entry number in the low half:
        // entry 5 with 3 elements is 0x00030005. The number refers to the sorted list.
        stream.U32((declared << 16) | uint32_t(j & 0xFFFF));
        const uint32_t element = v.ElementSize();
        const size_t position = stream.Position();
        uint8_t* out = stream.Room(size_t(element) * declared);
        // The stream's room is uninitialized, so it is cleared first. If a sheet holds 2 of 4
        // declared elements, the last two stay zero.
        std::memset(out, 0, size_t(element) * declared);
        const uint32_t taken = std::min(declared, found.available);
        // Sheets store floats as 4 bytes, vectors as 16 and matrices as 64: the same element sizes.
        if (found.data && taken > 0)
            std::memcpy(out, found.data, size_t(element) * taken);
        // A value from the local sheet needs no patch. One from a global, built-in or default
        // source is recorded with its place in the stream.
        if (patches && found.source != kPropertySourceLocal)
        {
            const int row = kind == kShaderPropFloat ? ParameterPatchList::kScalars
                : kind == kShaderPropVector ? ParameterPatchList::kVectors : ParameterPatchList::kMatrices;
            ParameterPatch patch;
            // The position was taken after the header, so the patch points at the value itself.
            // With a base of 100, the first value of an empty stream is at 104.
            patch.streamOffset = position + streamBase;
            patch.name = v.name;
            // The offset means something for the global sheet alone; -1 marks the other sources.
            patch.sheetOffset = found.source == kPropertySourceGlobal ? found.sheetOffset : -1;
            patch.availableCount = uint16_t(found.available);
            patch.declaredCount = uint16_t(declared);
            patch.source = uint32_t(found.source);
            patches->rows[row].push_back(patch);
            // Counts elements, while the row gets one patch per value: a float4[3] adds one patch
            // and 3 to the count.
            patches->counts[row] += declared;
        }
    }
    stream.U32(kStreamEndMark);
}

void WriteSection(const std::vector<ValueParameter>& list, const ShaderPropertySheet* local, const ShaderPropertySheet* global,
    dynamic_array<uint8_t>& stream, uint32_t streamBase, ParameterPatchList* patches)
{
    StreamAppender out(stream, 0);  // the caller reserved the stream's bound
    WriteValues(list, local, global, out, streamBase, patches);
    // Cuts the spare room before the caller appends the next section straight to the stream.
    out.Finish();
}
}

void GpuProgramParameters::AddVectorParam(const char* name, int32_t index, int32_t arraySize, int32_t type, int32_t cols,
    int32_t cbIndex, int32_t structIndex, dynamic_array<int32_t>* usedNames)
{
    // The cast through uint32_t stops a struct index of -1 from sign-extending into bits 32 and
    // up, where it would read as the matrix and device flags.
    AddValueParam(name, index, arraySize, type, 1, cols, cbIndex, int64_t(uint32_t(structIndex)), usedNames);
}

void GpuProgramParameters::AddMatrixParam(const char* name, int32_t index, int32_t arraySize, int32_t type, int32_t rows,
    int32_t cols, int32_t cbIndex, int32_t structIndex, dynamic_array<int32_t>* usedNames)
{
    // Bit 32 marks the value as a matrix.
    AddValueParam(name, index, arraySize, type, rows, cols, cbIndex, int64_t(uint32_t(structIndex)) | (int64_t(1) << 32), usedNames);
}

void GpuProgramParameters::AddValueParam(const char* name, int32_t index, int32_t arraySize, int32_t type, int32_t rows,
    int32_t cols, int32_t cbIndex, int64_t structIndexAndFlags, dynamic_array<int32_t>* usedNames)
{
    // The low 32 bits hold the struct index, with -1 for a value outside any struct; bit 32 is the
    // matrix flag and bit 33 the device flag.
    const int32_t structIndex = int32_t(uint32_t(structIndexAndFlags & 0xFFFFFFFF));
    const uint8_t isMatrix = uint8_t((structIndexAndFlags >> 32) & 1);
    const uint8_t deviceFlag = uint8_t((structIndexAndFlags >> 33) & 1);
    const int32_t id = FastPropertyName::PropertyToID(name);
    // Noted before the index checks below, so the name is listed even if the parameter is then
    // dropped.
    NoteUsed(usedNames, id);
    if (structIndex == -1)
    {
        for (int k = 0; k < kBuiltinMatrixSlotCount; ++k)
        {
            if (std::strcmp(name, kBuiltinMatrixSlotNames[k]) != 0)
                continue;
            BuiltinMatrixParameter& slot = m_BuiltinMatrices[k];
            slot.bindIndex = index;
            slot.rows = int16_t(rows);
            slot.cols = int16_t(cols);
            slot.cbIndex = cbIndex;
            // Packs the rounded buffer size above the name id: size 64 and name 7 give
            // 0x0000004000000007. The key is 0 when the matrix is in no recorded constant buffer.
            slot.cbKey = cbIndex >= 0 && size_t(cbIndex) < m_ConstantBuffers.size()
                ? (uint64_t(uint32_t(m_ConstantBuffers[cbIndex].size)) << 32) | uint32_t(m_ConstantBuffers[cbIndex].name) : 0;
            slot.deviceFlag = deviceFlag;
            // Slots 0 and 1 live only in the slot table and never reach the value lists. The other
            // slots go on to be recorded as ordinary values too.
            if (k < 2)
                return;  // the device sets these two for every draw
            break;
        }
        ValueParameter v;
        v.name = id;
        v.index = index;
        v.arraySize = arraySize;
        v.type = type;
        v.rows = uint8_t(rows);
        v.cols = uint8_t(cols);
        v.isMatrix = isMatrix;
        v.uploadAsVectors = deviceFlag;
        // An index of -1 means a value outside any constant buffer. Any other index must name a
        // buffer already added, or the value is dropped, so AddConstantBuffer comes before its
        // members.
        if (cbIndex == -1)
            m_Values.push_back(v);
        else if (size_t(cbIndex) < m_ConstantBuffers.size())
            m_ConstantBuffers[cbIndex].members.push_back(v);
        return;
    }
    // A struct member needs both its buffer and its struct to exist already; otherwise nothing is
    // recorded.
    if (cbIndex < 0 || size_t(cbIndex) >= m_ConstantBuffers.size())
        return;
    std::vector<StructParameter>& structs = m_ConstantBuffers[cbIndex].structs;
    if (size_t(structIndex) >= structs.size())
        return;
    StructMember member;
    member.name = id;
    member.index = index;
    member.type = type;
    member.rows = uint8_t(rows);
    member.cols = uint8_t(cols);
    structs[structIndex].members.push_back(member);
}

void GpuProgramParameters::AddTextureParam(const char* name, int32_t index, int32_t samplerIndex, bool multisampled,
    int32_t dimension, dynamic_array<int32_t>* usedNames)
{
    TextureParameter t;
    t.name = FastPropertyName::PropertyToID(name);
    t.index = index;
    t.samplerIndex = samplerIndex;
    t.multisampled = multisampled ? 1 : 0;
    t.dimension = dimension;
    NoteUsed(usedNames, t.name);
    m_Textures.push_back(t);
}

void GpuProgramParameters::AddUAVParam(const char* name, int32_t index, int32_t serializedIndex, dynamic_array<int32_t>* usedNames)
{
    UAVParameter u;
    u.name = FastPropertyName::PropertyToID(name);
    u.index = index;
    // Keeps the serialized index apart from the bind index, since the two may differ.
    u.originalIndex = serializedIndex;
    NoteUsed(usedNames, u.name);
    m_UAVs.push_back(u);
}

void GpuProgramParameters::AddBufferParam(const char* name, int32_t index, dynamic_array<int32_t>* usedNames, int32_t extra0, int32_t extra1)
{
    BufferParameter b;
    b.name = FastPropertyName::PropertyToID(name);
    b.index = index;
    b.extra0 = extra0;
    b.extra1 = extra1;
    NoteUsed(usedNames, b.name);
    m_Buffers.push_back(b);
}

int32_t GpuProgramParameters::AddConstantBuffer(const char* name, int32_t size, int32_t bindIndex, uint8_t kind)
{
    ConstantBufferParam cb;
    cb.name = FastPropertyName::PropertyToID(name);
    // Rounds up to a multiple of 16 bytes: 20 becomes 32, and 32 stays 32.
    cb.size = (size + 15) & ~15;
    cb.bindIndex = bindIndex;
    cb.kind = kind;
    m_ConstantBuffers.push_back(std::move(cb));
    // The returned index is the cbIndex to pass to AddVectorParam and AddMatrixParam.
    return int32_t(m_ConstantBuffers.size() - 1);
}

void GpuProgramParameters::Finalize()
{
    // Sorting changes entry numbers, and the stream headers carry those numbers. Call this after
    // the last parameter is added and before a stream is written.
    std::sort(m_Values.begin(), m_Values.end(), ValueLess);
    CountKinds(m_Values, m_ScalarCount, m_VectorCount, m_MatrixCount);
    uint32_t bound = ValuesByteSize(m_Values);
    for (ConstantBufferParam& cb : m_ConstantBuffers)
    {
        std::sort(cb.members.begin(), cb.members.end(), ValueLess);
        CountKinds(cb.members, cb.scalarCount, cb.vectorCount, cb.matrixCount);
        // A buffer of nonzero kind has no values written by PrepareValues, just its end mark.
        bound += cb.kind != 0 ? 4 : ValuesByteSize(cb.members);
    }
    // Adds 16 bytes per possible buffer binding, 16 per texture, 8 per sampler and 20 per buffer,
    // with 4 more for each list's count or end mark. With no parameters the bound is 20 bytes: the
    // values' end mark and these four words.
    bound += 16 * uint32_t(m_ConstantBuffers.size()) + 4 + 16 * uint32_t(m_Textures.size()) + 4
        + 8 * uint32_t(m_Samplers.size()) + 4 + 20 * uint32_t(m_Buffers.size()) + 4;
    m_StreamSizeBound = bound;
}

void GpuProgramParameters::PrepareValues(const ShaderPropertySheet* localSheet, const ShaderPropertySheet* globalSheet,
    dynamic_array<uint8_t>& stream, uint32_t streamBase, ParameterPatchList* patchList, bool* missingTexture) const
{
    // Reserves on top of what the stream already holds, since the new data is appended after it.
    stream.reserve(stream.size() + m_StreamSizeBound);
    bool missing = false;
    WriteSection(m_Values, localSheet, globalSheet, stream, streamBase, patchList);

    struct Binding { uint32_t index; uint32_t handle; uint64_t extra; };
    Binding bindings[64];
    uint32_t bindingCount = 0;
    for (size_t i = 0; i < m_ConstantBuffers.size(); ++i)
    {
        const ConstantBufferParam& cb = m_ConstantBuffers[i];
        // A whole buffer set on a sheet replaces the single values of that constant buffer. The
        // local sheet is asked first, then the global one; there is no built-in step.
        FoundValue buffer = FindInSheet(localSheet, cb.name, kShaderPropConstantBuffer, kPropertySourceLocal);
        if (buffer.data == nullptr)
            buffer = FindInSheet(globalSheet, cb.name, kShaderPropConstantBuffer, kPropertySourceGlobal);
        uint32_t handle = 0;
        if (buffer.data)
            std::memcpy(&handle, buffer.data, 4);
        // Handle 0 counts as not bound. A bound buffer still writes an end mark, so the number of
        // sections matches the number of constant buffers, and its binding goes out at the end of
        // the stream.
        if (handle != 0 && bindingCount < 64)
        {
            Binding& b = bindings[bindingCount++];
            b.index = uint32_t(i);
            b.handle = handle;
            // The 8 bytes after the 4-byte handle are copied with memcpy because they need not be
            // aligned for a uint64_t.
            std::memcpy(&b.extra, buffer.data + 4, 8);
            AppendU32(stream, kStreamEndMark);
        }
        else if (cb.kind != 0)
            AppendU32(stream, kStreamEndMark);
        else
            WriteSection(cb.members, localSheet, globalSheet, stream, streamBase, patchList);
    }

    // The count is written as 0 and filled in after the loop. Its position is kept instead of a
    // pointer because the appends may move the storage.
    const size_t countAt = stream.size();
    AppendU32(stream, 0);
    uint32_t textureCount = 0;
    for (const TextureParameter& t : m_Textures)
    {
        // An unset texture binds its default-named or the device's default
        // texture (never texture 0, which samples black).
        const PropertyLookup lookup =
            LookupTextureBinding(localSheet, globalSheet, t.name, t.dimension, t.multisampled != 0);
        FoundValue found;
        found.source = lookup.source;
        found.sheetOffset = lookup.offset;
        ShaderTextureProperty texture;
        std::memcpy(&texture, lookup.value, sizeof(texture));
        const TextureBinding binding = MakeTextureBinding(texture, t.index, t.samplerIndex, t.multisampled != 0);
        GfxTextureParam record;
        record.bindIndex = binding.textureUnit;
        record.samplerIndex = binding.samplerUnit;
        record.textureID = binding.textureID;
        // A set texture gives its own dimension. An unset one gives the declared dimension, with 1
        // replaced by 2.
        const int32_t dimension = texture.textureID != 0 ? texture.dimension : (t.dimension == 1 ? 2 : t.dimension);
        // The low byte is the dimension and bit 8 the multisampled flag: dimension 2 with
        // multisampling is 0x102.
        record.dimensionAndFlags = (dimension & 0xFF) | (binding.multisampled ? 0x100 : 0);
        const size_t position = stream.size();
        std::memcpy(Append(stream, sizeof(record)), &record, sizeof(record));
        ++textureCount;
        if (patchList && found.source != kPropertySourceLocal)
        {
            // A default or built-in texture gets no patch and raises the missing flag instead.
            // This happens only with a patch list, so without one the flag stays false.
            if (found.source == kPropertySourceDefault || found.source == kPropertySourceBuiltin)
                missing = true;
            else
            {
                ParameterPatch patch;
                patch.streamOffset = position + streamBase;
                patch.name = t.name;
                patch.sheetOffset = found.sheetOffset;
                // The bind index goes in the low half and the sampler index in the high half, so
                // both travel with the patch.
                patch.extra = uint64_t(uint32_t(t.index)) | (uint64_t(uint32_t(t.samplerIndex)) << 32);
                patch.availableCount = 1;
                patch.declaredCount = 1;
                patch.source = uint32_t(found.source);
                patchList->rows[ParameterPatchList::kTextures].push_back(patch);
                patchList->counts[ParameterPatchList::kTextures] += 1;
            }
        }
    }
    if (textureCount != 0)
        std::memcpy(stream.data() + countAt, &textureCount, 4);

    for (size_t j = 0; j < m_Buffers.size(); ++j)
    {
        const BufferParameter& b = m_Buffers[j];
        FoundValue found = Lookup(localSheet, globalSheet, b.name, kShaderPropBuffer);
        // A buffer found nowhere is still written, with handle 0.
        uint32_t handle = 0;
        if (found.data)
            std::memcpy(&handle, found.data, 4);
        AppendU32(stream, uint32_t(j));
        // Taken after the parameter number, so the patch points at the handle.
        const size_t position = stream.size();
        AppendU32(stream, handle);
        if (patchList && found.source != kPropertySourceLocal)
        {
            ParameterPatch patch;
            patch.streamOffset = position + streamBase;
            patch.name = b.name;
            patch.sheetOffset = found.sheetOffset;
            patch.availableCount = 1;
            patch.declaredCount = 1;
            patch.source = uint32_t(found.source);
            patchList->rows[ParameterPatchList::kBuffers].push_back(patch);
            patchList->counts[ParameterPatchList::kBuffers] += 1;
        }
    }
    // The buffer list has no count; this value, which no buffer number reaches, ends it.
    AppendU32(stream, 0xFFFFFFFFu);

    AppendU32(stream, uint32_t(m_Samplers.size()));
    for (const SamplerParameter& s : m_Samplers)
        std::memcpy(Append(stream, 8), &s, 8);

    // Bindings come last, each as 16 bytes: constant buffer index, handle and the extra 8 bytes.
    // Only the filled entries are written.
    AppendU32(stream, bindingCount);
    for (uint32_t i = 0; i < bindingCount; ++i)
        std::memcpy(Append(stream, 16), &bindings[i], 16);

    // The result is optional; callers may pass null.
    if (missingTexture)
        *missingTexture = missing;
}

namespace
{
// A sheet's values as the stream lays them out (each value zero-filled past what the sheet holds).
class SheetStreamWriter final : public SheetValueSink
{
public:
    explicit SheetStreamWriter(StreamAppender& out) : m_Out(out) {}
    void Value(int32_t, uint32_t entry, const ValueParameter& v, const uint8_t* data, uint32_t taken) override
    {
        const uint32_t declared = v.DeclaredCount();
        // Same header layout as in WriteValues, so both kinds of stream read alike.
        m_Out.U32((declared << 16) | (entry & 0xFFFFu));
        const size_t element = v.ElementSize();
        uint8_t* out = m_Out.Room(element * declared);
        std::memset(out, 0, element * declared);
        if (data != nullptr && taken > 0)
            std::memcpy(out, data, element * taken);
    }
    void EndSection() override { m_Out.U32(kStreamEndMark); }
    void BeginTextures() override
    {
        // Remembers where the count goes, because the number of textures is known only at
        // EndTextures.
        m_CountAt = m_Out.Position();
        m_Out.U32(0);
    }
    void Texture(const GfxTextureParam& record) override
    {
        std::memcpy(m_Out.Room(sizeof(record)), &record, sizeof(record));
        ++m_TextureCount;
    }
    void EndTextures() override { std::memcpy(m_Out.At(m_CountAt), &m_TextureCount, 4); }
    void Buffer(uint32_t parameter, uint32_t handle) override
    {
        m_Out.U32(parameter);
        m_Out.U32(handle);
    }
    void End() override
    {
        // Ends the buffer list, then writes zero samplers and zero constant buffer bindings, so
        // the stream has the same tail as one from PrepareValues.
        m_Out.U32(0xFFFFFFFFu);
        m_Out.U32(0);
        m_Out.U32(0);
    }

private:
    StreamAppender& m_Out;
    size_t m_CountAt = 0;
    // Never reset, so a writer serves a single walk.
    uint32_t m_TextureCount = 0;
};

void VisitSheetSection(const std::vector<ValueParameter>& list, int32_t section, const ShaderPropertySheet& sheet, SheetValueSink& sink)
{
    for (size_t j = 0; j < list.size(); ++j)
    {
        const ValueParameter& v = list[j];
        const FoundValue found = FindInSheet(&sheet, v.name, KindOf(v), kPropertySourceLocal);
        // Entries the sheet lacks are skipped, but the others keep their numbers: a sheet holding
        // the first and third of three values sends entries 0 and 2.
        if (found.data != nullptr)
            sink.Value(section, uint32_t(j), v, found.data, std::min(v.DeclaredCount(), found.available));
    }
    sink.EndSection();
}
}

void GpuProgramParameters::VisitSheetValues(const ShaderPropertySheet& sheet, SheetValueSink& sink) const
{
    // Section -1 stands for the values outside constant buffers; the others are numbered by
    // constant buffer index.
    VisitSheetSection(m_Values, -1, sheet, sink);
    for (size_t i = 0; i < m_ConstantBuffers.size(); ++i)
    {
        const ConstantBufferParam& cb = m_ConstantBuffers[i];
        // Kind 2 sends an empty section, which keeps later sections lined up with their buffers.
        if (cb.kind == 2)
            sink.EndSection();
        else
            VisitSheetSection(cb.members, int32_t(i), sheet, sink);
    }
    sink.BeginTextures();
    for (const TextureParameter& t : m_Textures)
    {
        // The sheet's own texture, or the built-in its default name gives.
        const ShaderTextureProperty* found = LookupSheetTexture(&sheet, t.name, t.dimension);
        if (found == nullptr)
            continue;
        ShaderTextureProperty value;
        std::memcpy(&value, found, sizeof(value));
        // Passes over an unset texture and one whose dimension differs from the declared one. A
        // declared dimension of 1 accepts any texture.
        if (value.textureID == 0 || (t.dimension != 1 && value.dimension != t.dimension))
            continue;
        GfxTextureParam record;
        record.textureID = value.textureID;
        record.bindIndex = t.index;
        record.samplerIndex = t.samplerIndex;
        record.dimensionAndFlags = (value.dimension & 0xFF) | (t.multisampled ? 0x100 : 0);
        sink.Texture(record);
    }
    sink.EndTextures();
    for (size_t j = 0; j < m_Buffers.size(); ++j)
    {
        const int index = sheet.FindPropertyIndex(FastPropertyName::FromID(m_Buffers[j].name), kShaderPropBuffer);
        // Only a missing property is skipped; a handle of 0 held by the sheet is passed on.
        if (index < 0)
            continue;
        uint32_t handle;
        std::memcpy(&handle, sheet.GetValueData(index), 4);
        sink.Buffer(uint32_t(j), handle);
    }
    sink.End();
}

void GpuProgramParameters::PrepareSheetValues(const ShaderPropertySheet& sheet, dynamic_array<uint8_t>& stream) const
{
    // The stream bound covers the sheet's stream too (a sheet adds no section of its own).
    StreamAppender out(stream, m_StreamSizeBound);
    // The writer holds a reference to the appender, so both must live through the walk.
    SheetStreamWriter writer(out);
    VisitSheetValues(sheet, writer);
    // The walk often writes less than the bound, and this cuts the stream to its real end.
    out.Finish();
}
