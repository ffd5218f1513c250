/*
 * Turns compiled shader program entries, packed as bytes, into SerializedSubProgram records and
 * back, and passes such a record on to a GpuProgramParameters. Reading moves one cursor through
 * the entry: words take 32 bits, strings and the code block carry a length and are padded to four
 * bytes, and a reader returns false as soon as the bytes run out. Most fields have no tag, so the
 * read order in ReadEntry and the write order in WriteCompiledProgramEntry must change together.
 * The reader accepts several entry versions by testing the version word, while the writer produces
 * the current layout alone.
 */
#include "Runtime/Shaders/GpuPrograms/GpuProgramManager.h"

#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Shaders/Keywords/ShaderKeywordMap.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"

namespace
{
// Takes one word in the machine's own byte order, as PutWord stores it. The cursor moves only on
// success.
bool ReadWord(const uint8_t*& cursor, const uint8_t* end, uint32_t& out)
{
    // Comparing the distance, not cursor + 4, avoids forming a pointer past the end of the entry.
    if (end - cursor < 4)
        return false;
    // Copied bytewise because the caller's entry need not start at an address aligned for a 32-bit
    // read.
    std::memcpy(&out, cursor, 4);
    cursor += 4;
    return true;
}

// Rounds up to a multiple of four: 5 gives 8, 8 stays 8. Sizes above 0xFFFFFFFC wrap to 0, so
// readers compare the raw size with the remaining bytes first.
uint32_t Padded(uint32_t size) { return (size + 3u) & ~3u; }

// One stored value before it is known whether it becomes a vector or a matrix. Words follow the
// name in the order of the fields here.
struct ParameterRecord
{
    core::string name;
    uint32_t type = 0, rows = 0, cols = 0, matrix = 0, arraySize = 0, index = 0;
};

// The && chain fixes the stored order and stops at the first field that does not fit. On failure
// the cursor may already stand inside the record, so the caller has to give up the entry.
bool ReadParameter(const uint8_t*& cursor, const uint8_t* end, ParameterRecord& p)
{
    return ReadPaddedString(cursor, end, p.name) && ReadWord(cursor, end, p.type) && ReadWord(cursor, end, p.rows) &&
        ReadWord(cursor, end, p.cols) && ReadWord(cursor, end, p.matrix) && ReadWord(cursor, end, p.arraySize) &&
        ReadWord(cursor, end, p.index);
}

// Sorts a record into one of the two lists by its matrix word. The name is passed apart from the
// record because structure members are filed under a different name than the stored one.
template<class VectorList, class MatrixList>
void PlaceParameter(const ParameterRecord& p, const core::string& name, VectorList& vectors, MatrixList& matrices)
{
    if (p.matrix != 0)
    {
        SerializedMatrixParameter m;
        m.name = name;
        m.m_Index = int32_t(p.index);
        m.m_ArraySize = int32_t(p.arraySize);
        m.m_Type = int32_t(p.type);
        // The column count is not kept for a matrix: PutMatrix and BuildGpuProgramParameters both
        // use 4.
        m.m_RowCount = int32_t(p.rows);
        matrices.push_back(m);
    }
    else
    {
        SerializedVectorParameter v;
        v.name = name;
        v.m_Index = int32_t(p.index);
        v.m_ArraySize = int32_t(p.arraySize);
        v.m_Type = int32_t(p.type);
        // For a vector the column word is the component count; the row word is dropped, and
        // PutVector writes 1 in its place.
        v.m_Dim = int32_t(p.cols);
        vectors.push_back(v);
    }
}

// A dotted name goes into its structure of the buffer when the buffer has one of that name.
void PlaceInBuffer(const ParameterRecord& p, SerializedConstantBuffer& cb)
{
    // Only the first dot splits the name: "a.b.c" looks for a structure called "a".
    const std::string full(p.name.c_str());
    const size_t point = full.find('.');
    if (point != std::string::npos)
    {
        const std::string prefix = full.substr(0, point);
        for (SerializedStructParameter& s : cb.m_StructParams)
            if (prefix == s.name.c_str())
            {
                PlaceParameter(p, core::string(full.substr(point + 1).c_str()), s.m_VectorMembers, s.m_MatrixMembers);
                return;
            }
    }
    // Reached for undotted names and for dotted ones whose prefix matches no structure; the latter
    // keep their full name among the plain parameters.
    PlaceParameter(p, p.name, cb.m_VectorParams, cb.m_MatrixParams);
}

// Reads name, size and plain parameters, then the structures with their members. The buffer may be
// left half filled on false.
bool ReadConstantBuffer(const uint8_t*& cursor, const uint8_t* end, uint32_t version, SerializedConstantBuffer& cb)
{
    uint32_t size = 0, count = 0;
    if (!ReadPaddedString(cursor, end, cb.name) || !ReadWord(cursor, end, size) || !ReadWord(cursor, end, count))
        return false;
    cb.m_Size = int32_t(size);
    // Placed once the structures (which follow) are known.
    std::vector<ParameterRecord> parameters;
    // The list grows one record at a time instead of being reserved from count, so a count larger
    // than the data fails at the first missing record without a large allocation.
    for (uint32_t i = 0; i < count; ++i)
    {
        ParameterRecord p;
        if (!ReadParameter(cursor, end, p))
            return false;
        parameters.push_back(p);
    }
    uint32_t structCount = 0;
    // Entries older than this version have no structure count at all; the word is not read and
    // structCount stays 0, so the cursor is right for what follows.
    if (version >= kProgramEntryStructsVersion && !ReadWord(cursor, end, structCount))
        return false;
    for (uint32_t i = 0; i < structCount; ++i)
    {
        SerializedStructParameter s;
        uint32_t index = 0, arraySize = 0, structSize = 0, members = 0;
        if (!ReadPaddedString(cursor, end, s.name) || !ReadWord(cursor, end, index) || !ReadWord(cursor, end, arraySize) ||
            !ReadWord(cursor, end, structSize) || !ReadWord(cursor, end, members))
            return false;
        s.m_Index = int32_t(index);
        s.m_ArraySize = int32_t(arraySize);
        s.m_StructSize = int32_t(structSize);
        for (uint32_t m = 0; m < members; ++m)
        {
            ParameterRecord p;
            if (!ReadParameter(cursor, end, p))
                return false;
            // Members are stored without their structure and filed with it: "color" in "Light"
            // becomes "Light.color". WriteCompiledProgramEntry takes the prefix off again.
            const core::string name((std::string(s.name.c_str()) + "." + p.name.c_str()).c_str());
            PlaceParameter(p, name, s.m_VectorMembers, s.m_MatrixMembers);
        }
        cb.m_StructParams.push_back(s);
    }
    for (const ParameterRecord& p : parameters)
        PlaceInBuffer(p, cb);
    return true;
}

bool ReadBinding(const uint8_t*& cursor, const uint8_t* end, uint32_t version, SerializedSubProgram& sub)
{
    core::string name;
    uint32_t kind = 0, index = 0, extra = 0, fourth = 0;
    // The name and these three words are common to all kinds and are read before the switch, so a
    // kind it does not know still leaves the cursor at the next binding.
    if (!ReadPaddedString(cursor, end, name) || !ReadWord(cursor, end, kind) || !ReadWord(cursor, end, index) ||
        !ReadWord(cursor, end, extra))
        return false;
    // Only textures have a fourth word, and only from this version on. Reading it for another kind
    // would shift every later binding.
    if (kind == kProgramBindingTexture && version >= kProgramEntryTextureWordVersion && !ReadWord(cursor, end, fourth))
        return false;
    switch (kind)
    {
        case kProgramBindingTexture:
        {
            SerializedTextureParameter t;
            t.name = name;
            t.m_Index = int32_t(index);
            t.m_SamplerIndex = 0;
            // The meaning of extra depends on the version: here it is the sampler index, and the
            // fourth word packs the multisample flag in bit 0 and the dimension in bits 1 to 7. A
            // fourth word of 5 means multisampled with dimension 2.
            if (version >= kProgramEntryTextureFlagsVersion)
            {
                t.m_SamplerIndex = int32_t(extra);
                t.m_MultiSampled = (fourth & 1u) != 0;
                t.m_Dim = int32_t((fourth >> 1) & 0x7Fu);
            }
            else
            {
                // In the older layout the dimension sits in the low byte of extra, there is no
                // sampler index (it stays 0), and any nonzero fourth word means multisampled.
                t.m_MultiSampled = version >= kProgramEntryTextureWordVersion && fourth != 0;
                t.m_Dim = int32_t(extra & 0xFFu);
            }
            sub.m_TextureParams.push_back(t);
            break;
        }
        case kProgramBindingConstantBuffer:
        case kProgramBindingBuffer:
        {
            SerializedBufferBinding b;
            b.name = name;
            b.m_Index = int32_t(index);
            (kind == kProgramBindingBuffer ? sub.m_BufferParams : sub.m_ConstantBufferBindings).push_back(b);
            break;
        }
        case kProgramBindingUAV:
        {
            SerializedUAVParameter u;
            u.name = name;
            u.m_Index = int32_t(index);
            u.m_OriginalIndex = int32_t(extra);
            sub.m_UAVParams.push_back(u);
            break;
        }
        case kProgramBindingSampler:
            // Here index is the bind point and extra the sampler value; the name is read but not
            // kept.
            sub.m_Samplers.push_back(SerializedSamplerParameter{extra, int32_t(index)});
            break;
        default:
            break;  // unknown kinds are skipped
    }
    return true;
}

// Binds a source channel to a target: an existing target takes the new source, -1 binds nothing.
void BindChannel(ParserBindChannels& channels, uint32_t source, uint32_t target)
{
    // Marks the source even when the target is -1. Masking with 31 keeps the shift within the
    // word, so source 33 sets bit 1.
    channels.m_SourceMap |= int32_t(1u << (source & 31u));
    if (target == 0xFFFFFFFFu)
        return;
    // Keeps at most one channel per target: the pairs (0, 3) and (2, 3) leave a single channel
    // from 2 to 3.
    for (ShaderBindChannel& c : channels.m_Channels)
        if (c.target == int32_t(target))
        {
            c.source = int32_t(source);
            return;
        }
    channels.m_Channels.push_back(ShaderBindChannel{int32_t(source), int32_t(target)});
}

// Parses the whole entry in stored order into sub. False leaves sub partly filled, and perhaps
// codeOffset and codeSize too, so the caller must discard them. Bytes left over after the last
// binding are not an error.
bool ReadEntry(const uint8_t* begin, const uint8_t* end, uint32_t& codeOffset, uint32_t& codeSize,
    const ShaderKeywordSpace& keywords, SerializedSubProgram& sub)
{
    const uint8_t* cursor = begin;
    uint32_t version = 0, type = 0, skipped = 0;
    if (!ReadWord(cursor, end, version) || version < kShaderProgramEntryMinimumVersion || !ReadWord(cursor, end, type))
        return false;
    // Four words of the header are stepped over without being kept; the writer stores zeros for
    // them.
    for (int i = 0; i < 4; ++i)
        if (!ReadWord(cursor, end, skipped))
            return false;
    sub.m_GpuProgramType = int32_t(type);

    uint32_t count = 0;
    if (!ReadWord(cursor, end, count))
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        core::string name;
        if (!ReadPaddedString(cursor, end, name))
            return false;
        // Global keywords are registered when they are new, so reading an entry can add to the
        // shared map. A negative index leaves the keyword out of the set without failing the read.
        const int index = keywords.global->GetOrCreate(name.c_str());
        if (index >= 0)
            sub.m_KeywordSet.Enable(index);
    }
    if (version >= kProgramEntryLocalKeywordsVersion)
    {
        if (!ReadWord(cursor, end, count))
            return false;
        for (uint32_t i = 0; i < count; ++i)
        {
            core::string name;
            if (!ReadPaddedString(cursor, end, name))
                return false;
            // Local names are only looked up, never added: one the local map does not have is
            // ignored, and the entry still loads.
            const int index = keywords.local.Find(name.c_str());
            if (index >= 0)
                sub.m_KeywordSet.Enable(index);
        }
    }

    // The raw size is tested before the padded one, since 0xFFFFFFFE pads to 0 and would pass the
    // second test alone. The second test catches missing padding: 5 code bytes with 6 left need 8.
    if (!ReadWord(cursor, end, codeSize) || codeSize > uint32_t(end - cursor) || Padded(codeSize) > uint32_t(end - cursor))
        return false;
    // Counted from the start of the entry, not from the cursor, so the caller finds the code at
    // begin + codeOffset. The code itself is not copied.
    codeOffset = uint32_t(cursor - begin);
    cursor += Padded(codeSize);

    uint32_t sourceMap = 0;
    if (!ReadWord(cursor, end, sourceMap) || !ReadWord(cursor, end, count))
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t source = 0, target = 0;
        if (!ReadWord(cursor, end, source) || !ReadWord(cursor, end, target))
            return false;
        BindChannel(sub.m_Channels, source, target);
    }
    // Added to the bits BindChannel set, so a source named by a channel stays marked even if the
    // stored map lacks it.
    sub.m_Channels.m_SourceMap |= int32_t(sourceMap);

    if (!ReadWord(cursor, end, count))
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        SerializedConstantBuffer cb;
        if (!ReadConstantBuffer(cursor, end, version, cb))
            return false;
        // The first buffer is special by position, not by name. Only its vectors and matrices are
        // kept, so the writer must always put a global block first, even an empty one.
        if (i == 0)
        {
            // The global block: its members are the program's own values.
            sub.m_VectorParams.insert(sub.m_VectorParams.end(), cb.m_VectorParams.begin(), cb.m_VectorParams.end());
            sub.m_MatrixParams.insert(sub.m_MatrixParams.end(), cb.m_MatrixParams.begin(), cb.m_MatrixParams.end());
        }
        else
            sub.m_ConstantBuffers.push_back(cb);
    }
    if (!ReadWord(cursor, end, count))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!ReadBinding(cursor, end, version, sub))
            return false;
    return true;
}

void PutWord(dynamic_array<uint8_t>& out, uint32_t value)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + 4);
}

// Stores the length, the bytes and the zeros that fill up to the next word: 5 bytes of data get 3
// zeros and take 12 bytes with the length. The length is the unpadded one, so the reader can
// recover the exact size.
void PutBytes(dynamic_array<uint8_t>& out, const void* data, size_t size)
{
    PutWord(out, uint32_t(size));
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
    out.resize_initialized(out.size() + (Padded(uint32_t(size)) - size), 0);
}

void PutString(dynamic_array<uint8_t>& out, const char* text) { PutBytes(out, text, std::strlen(text)); }

void PutVector(dynamic_array<uint8_t>& out, const SerializedVectorParameter& p)
{
    PutString(out, p.name.c_str());
    // Same order as ReadParameter: type, rows, columns, matrix flag, array size, index. The 0 in
    // fourth place makes PlaceParameter file it as a vector.
    for (uint32_t w : {uint32_t(p.m_Type), 1u, uint32_t(p.m_Dim), 0u, uint32_t(p.m_ArraySize), uint32_t(p.m_Index)})
        PutWord(out, w);
}

void PutMatrix(dynamic_array<uint8_t>& out, const SerializedMatrixParameter& p)
{
    PutString(out, p.name.c_str());
    // The fixed 4 is the column count and the 1 after it marks a matrix.
    for (uint32_t w : {uint32_t(p.m_Type), uint32_t(p.m_RowCount), 4u, 1u, uint32_t(p.m_ArraySize), uint32_t(p.m_Index)})
        PutWord(out, w);
}

// Name, size and plain members; the caller writes the structure records.
template<class Buffer>
void PutBuffer(dynamic_array<uint8_t>& out, const char* name, int32_t size, const Buffer& cb)
{
    PutString(out, name);
    PutWord(out, uint32_t(size));
    // One count covers both lists, vectors first. The reader separates them again by the matrix
    // flag, so order within each list survives.
    PutWord(out, uint32_t(cb.m_VectorParams.size() + cb.m_MatrixParams.size()));
    for (const SerializedVectorParameter& p : cb.m_VectorParams)
        PutVector(out, p);
    for (const SerializedMatrixParameter& p : cb.m_MatrixParams)
        PutMatrix(out, p);
}

// Writes the part shared by all kinds. A texture needs one more word, which the caller must add
// straight after.
void PutBinding(dynamic_array<uint8_t>& out, const char* name, uint32_t kind, uint32_t index, uint32_t extra)
{
    PutString(out, name);
    PutWord(out, kind);
    PutWord(out, index);
    PutWord(out, extra);
}
}

// Works on a copy of the cursor, so on failure both cursor and out are unchanged. A length of 5
// moves the cursor by 12: the length word, the text and 3 bytes of padding.
bool ReadPaddedString(const uint8_t*& cursor, const uint8_t* end, core::string& out)
{
    uint32_t length = 0;
    const uint8_t* at = cursor;
    if (!ReadWord(at, end, length) || length > uint32_t(end - at) || Padded(length) > uint32_t(end - at))
        return false;
    out.assign(reinterpret_cast<const char*>(at), length);
    cursor = at + Padded(length);
    return true;
}

// Peeks at the type without parsing the entry. A null pointer, fewer than 8 bytes or a version
// below the minimum gives 0.
uint32_t GetProgramEntryType(const uint8_t* begin, const uint8_t* end)
{
    if (begin == nullptr || end - begin < 8)
        return 0;
    uint32_t version, type;
    std::memcpy(&version, begin, 4);
    std::memcpy(&type, begin + 4, 4);
    return version < kShaderProgramEntryMinimumVersion ? 0 : type;
}

// Returns a new record that the caller owns and must free under kMemShader, or null when the entry
// cannot be read. Check the result before using codeOffset and codeSize: for a null or reversed
// range they are not even set.
SerializedSubProgram* ReadCompiledProgramEntry(const uint8_t* begin, const uint8_t* end, uint32_t& codeOffset,
    uint32_t& codeSize, const ShaderKeywordSpace& keywords)
{
    if (begin == nullptr || end < begin)
        return nullptr;
    SerializedSubProgram* sub = SEDGE_NEW(SerializedSubProgram, kMemShader)();
    sub->m_VectorParams.reserve(8);
    sub->m_MatrixParams.reserve(4);
    sub->m_TextureParams.reserve(4);
    codeOffset = 0;
    codeSize = 0;
    if (!ReadEntry(begin, end, codeOffset, codeSize, keywords, *sub))
    {
        // Nothing partly read gets out: a failure at any depth ends here.
        SEDGE_DELETE(sub, kMemShader);
        return nullptr;
    }
    return sub;
}

// Replaces the contents of out with one entry. Type and keyword names are arguments, so the
// record's own program type and keyword set are not consulted.
void WriteCompiledProgramEntry(const SerializedSubProgram& record, uint32_t programType,
    const std::vector<std::string>& globalKeywords, const std::vector<std::string>& localKeywords,
    const uint8_t* code, size_t codeSize, dynamic_array<uint8_t>& out)
{
    out.clear();
    // The fields below are written without version tests, so this constant must not be lower than
    // any version at which ReadEntry starts to expect them.
    PutWord(out, kProgramEntryCurrentVersion);
    PutWord(out, programType);
    for (int i = 0; i < 4; ++i)
        PutWord(out, 0);
    for (const std::vector<std::string>* list : {&globalKeywords, &localKeywords})
    {
        PutWord(out, uint32_t(list->size()));
        for (const std::string& k : *list)
            PutString(out, k.c_str());
    }
    PutBytes(out, code, codeSize);
    PutWord(out, uint32_t(record.m_Channels.m_SourceMap));
    PutWord(out, uint32_t(record.m_Channels.m_Channels.size()));
    for (const ShaderBindChannel& c : record.m_Channels.m_Channels)
    {
        PutWord(out, uint32_t(c.source));
        PutWord(out, uint32_t(c.target));
    }
    // The extra one is the global block, which the record keeps in its own lists instead of in
    // m_ConstantBuffers. Two buffers in the record give a count of 3.
    PutWord(out, uint32_t(1 + record.m_ConstantBuffers.size()));
    PutBuffer(out, "$Globals", 0, record);
    // The structure count of the global block. PutBuffer leaves it to the caller, and without it
    // the reader would take the next buffer's first word for it.
    PutWord(out, 0);
    for (const SerializedConstantBuffer& cb : record.m_ConstantBuffers)
    {
        PutBuffer(out, cb.name.c_str(), cb.m_Size, cb);
        PutWord(out, uint32_t(cb.m_StructParams.size()));
        for (const SerializedStructParameter& s : cb.m_StructParams)
        {
            PutString(out, s.name.c_str());
            PutWord(out, uint32_t(s.m_Index));
            PutWord(out, uint32_t(s.m_ArraySize));
            PutWord(out, uint32_t(s.m_StructSize));
            PutWord(out, uint32_t(s.m_VectorMembers.size() + s.m_MatrixMembers.size()));
            // Members are stored under their own names inside the structure.
            const size_t prefix = std::strlen(s.name.c_str()) + 1;
            for (SerializedVectorParameter p : s.m_VectorMembers)
            {
                // With a structure called "Light" the prefix is 6 characters, so "Light.color" is
                // stored as "color". The loop variable is a copy, which leaves the record's name
                // intact.
                p.name = core::string(p.name.size() > prefix ? p.name.c_str() + prefix : p.name.c_str());
                PutVector(out, p);
            }
            for (SerializedMatrixParameter p : s.m_MatrixMembers)
            {
                p.name = core::string(p.name.size() > prefix ? p.name.c_str() + prefix : p.name.c_str());
                PutMatrix(out, p);
            }
        }
    }
    // Has to cover exactly the lists written below; a new kind of binding must be added to this
    // sum as well, or the reader stops early.
    const size_t bindings = record.m_TextureParams.size() + record.m_ConstantBufferBindings.size() +
        record.m_BufferParams.size() + record.m_UAVParams.size() + record.m_Samplers.size();
    PutWord(out, uint32_t(bindings));
    for (const SerializedTextureParameter& t : record.m_TextureParams)
    {
        PutBinding(out, t.name.c_str(), kProgramBindingTexture, uint32_t(t.m_Index), uint32_t(t.m_SamplerIndex));
        // The counterpart of the unpacking in ReadBinding: dimension 2 with multisampling gives 1
        // | 4 = 5. Only 7 bits of the dimension are stored.
        PutWord(out, (t.m_MultiSampled ? 1u : 0u) | (uint32_t(t.m_Dim & 0x7F) << 1));
    }
    for (const SerializedBufferBinding& b : record.m_ConstantBufferBindings)
        PutBinding(out, b.name.c_str(), kProgramBindingConstantBuffer, uint32_t(b.m_Index), 0);
    for (const SerializedBufferBinding& b : record.m_BufferParams)
        PutBinding(out, b.name.c_str(), kProgramBindingBuffer, uint32_t(b.m_Index), 0);
    for (const SerializedUAVParameter& u : record.m_UAVParams)
        PutBinding(out, u.name.c_str(), kProgramBindingUAV, uint32_t(u.m_Index), uint32_t(u.m_OriginalIndex));
    for (const SerializedSamplerParameter& s : record.m_Samplers)
        PutBinding(out, "", kProgramBindingSampler, uint32_t(s.bindPoint), s.sampler);
}

// Adds everything the record holds to parameters in a fixed order, each constant buffer before its
// members, and finalizes once at the end.
void BuildGpuProgramParameters(const SerializedSubProgram& record, GpuProgramParameters& parameters)
{
    // Values of the global block belong to no constant buffer, hence -1 where members of a buffer
    // pass its index.
    for (const SerializedVectorParameter& p : record.m_VectorParams)
        parameters.AddVectorParam(p.name.c_str(), p.m_Index, p.m_ArraySize, p.m_Type, p.m_Dim, -1, -1, nullptr);
    for (const SerializedMatrixParameter& p : record.m_MatrixParams)
        parameters.AddMatrixParam(p.name.c_str(), p.m_Index, p.m_ArraySize, p.m_Type, p.m_RowCount, 4, -1, -1, nullptr);
    for (const SerializedConstantBuffer& cb : record.m_ConstantBuffers)
    {
        // Buffers and their bind points are separate lists joined by name. If several bindings
        // share the name the last one wins; with none the bind point stays -1.
        int32_t bind = -1;
        for (const SerializedBufferBinding& b : record.m_ConstantBufferBindings)
            if (b.name == cb.name)
                bind = b.m_Index;
        // The returned index ties the members added next to this buffer, so the buffer has to be
        // added first.
        const int32_t index = parameters.AddConstantBuffer(cb.name.c_str(), cb.m_Size, bind, 0);
        for (const SerializedVectorParameter& p : cb.m_VectorParams)
            parameters.AddVectorParam(p.name.c_str(), p.m_Index, p.m_ArraySize, p.m_Type, p.m_Dim, index, -1, nullptr);
        for (const SerializedMatrixParameter& p : cb.m_MatrixParams)
            parameters.AddMatrixParam(p.name.c_str(), p.m_Index, p.m_ArraySize, p.m_Type, p.m_RowCount, 4, index, -1,
                nullptr);
    }
    for (const SerializedTextureParameter& t : record.m_TextureParams)
        parameters.AddTextureParam(t.name.c_str(), t.m_Index, t.m_SamplerIndex, t.m_MultiSampled, t.m_Dim, nullptr);
    for (const SerializedBufferBinding& b : record.m_BufferParams)
        parameters.AddBufferParam(b.name.c_str(), b.m_Index, nullptr);
    for (const SerializedUAVParameter& u : record.m_UAVParams)
        parameters.AddUAVParam(u.name.c_str(), u.m_Index, u.m_OriginalIndex, nullptr);
    for (const SerializedSamplerParameter& s : record.m_Samplers)
        parameters.AddSampler(uint32_t(s.bindPoint), s.sampler);
    parameters.Finalize();
}
