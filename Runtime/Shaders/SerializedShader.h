/*
 * Each record has one Transfer template that names its fields in stored order, and the same
 * template serves readers, writers and other visitors. Work that differs by direction is chosen at
 * compile time through IsReading, IsWriting and IsSafeRead. A call on SerializedShader descends
 * through subshaders, passes and programs to the single parameters. Transfer moves name indices
 * only, so a reader must call ResolveNameIndices afterwards and a writer must call
 * BuildNameIndices first. The order of fields, their name strings and the Align calls together
 * form the stored layout.
 */
#pragma once
// The parsed form of a shader as it persists: properties, subshaders, passes,
// render state and, per pass and stage, the compiled variants with their
// parameter bindings. Each record describes its fields once for every visitor.
// Parameter and keyword names live once per pass in a name table; records hold
// indices into it, restored to texts after reading and rebuilt before writing.
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Shaders/Keywords/ShaderKeywordMap.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Shaders/ShaderImpl/ShaderTags.h"

namespace serialized_shader_detail
{
// Used in if constexpr around the stored-version queries, so that only SafeBinaryRead has to
// provide them; for other visitors that code is not instantiated.
template<class TransferFunction>
constexpr bool IsSafeRead() { return std::is_same_v<TransferFunction, SafeBinaryRead>; }

// Record versions matter only to the visitors that know them.
template<class TransferFunction>
void DeclareVersion(TransferFunction& transfer, int32_t version)
{
    // The requires expression tests whether the visitor has such a method; for one without it the
    // whole function compiles to nothing.
    if constexpr (requires { transfer.DeclareVersion(version); })
        transfer.DeclareVersion(version);
}

// A field held wider in memory than stored ("SInt8" on disk, 32 bits here).
template<class Stored, class TransferFunction>
void TransferNarrow(TransferFunction& transfer, int32_t& value, const char* name)
{
    // The value must fit the stored type. With int8_t that means -128 to 127: -1 survives the
    // round trip by sign extension, while 200 would come back as -56.
    Stored stored = Stored(value);
    transfer.Transfer(stored, name);
    // A field absent from the data leaves the value in memory, usually its default. This is a
    // plain if, so DidReadLastProperty must exist in every visitor that gets here, even one that
    // does not read.
    if (TransferFunction::IsReading() && transfer.DidReadLastProperty())
        value = int32_t(stored);
}

// Vector and matrix parameters differ only in their last narrow field.
template<class TransferFunction, class Parameter>
void TransferValueParameter(TransferFunction& transfer, Parameter& p, int32_t& last, const char* lastName)
{
    // The reference in last points into p itself, at m_Dim or m_RowCount, which lets one body
    // serve both records while the stored field keeps its own name.
    transfer.Transfer(p.m_NameIndex, "m_NameIndex");
    transfer.Transfer(p.m_Index, "m_Index");
    transfer.Transfer(p.m_ArraySize, "m_ArraySize");
    TransferNarrow<int8_t>(transfer, p.m_Type, "m_Type");
    TransferNarrow<int8_t>(transfer, last, lastName);
    // The two fields before this take one byte each and sit side by side; the padding comes once,
    // after both.
    transfer.Align();
}

// A property-name id stored as its text ("<noninit>" for none).
template<class TransferFunction>
void TransferPropertyNameText(TransferFunction& transfer, int32_t& name)
{
    // The text is filled only when writing, so a visitor that neither reads nor writes sees an
    // empty one and the id stays untouched.
    core::string text;
    if constexpr (TransferFunction::IsWriting())
        text = FastPropertyName::FromID(name).GetName();
    transfer.Transfer(text, "name");
    // The id changes only when the field was really read; otherwise the default set in the record
    // stands.
    if constexpr (TransferFunction::IsReading())
        if (transfer.DidReadLastProperty())
            name = FastPropertyName::PropertyToID(text.c_str());
}
}

template<class K, class V>
struct SerializedPair
{
    // The empty braces value-initialize both halves, so a number such as the int32_t index in the
    // pass's name table starts at 0 rather than undefined.
    K first{};
    V second{};
    static const char* GetTypeString() { return "pair"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};

// A stored ordered map: a count, then the entries in ascending key order.
template<class K, class V>
struct SerializedMap
{
    // This is a plain array, so neither order nor uniqueness is enforced here. Whoever fills it
    // must push the entries in key order, which the writers in this header get by walking a
    // std::map, and whoever reads it decides which of two equal keys wins.
    dynamic_array<SerializedPair<K, V>> entries;
    static const char* GetTypeString() { return "map"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { transfer.TransferSTLStyleArray(entries); }
};

// Tag ids as (name, value) texts in name order, the stored form.
void TagMapToTexts(const ShaderTagMap& tags, SerializedMap<core::string, core::string>& texts);

// Tags as ids in memory, as (name, value) texts when stored.
struct SerializedTagMap
{
    // Ids are turned into text for storage because the stored form must not depend on how tags are
    // numbered in memory.
    ShaderTagMap tags;
    static const char* GetTypeString() { return "SerializedTagMap"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// A render-state value: a literal, or the value of a material property.
struct SerializedShaderFloatValue
{
    float val = 0.0f;
    int32_t name = -1; // property-name id; -1: the literal applies

    SerializedShaderFloatValue() = default;
    // Explicit, so a bare float does not turn into a state value by accident; initializers with a
    // literal use braces, as in srcBlend{1.0f}.
    explicit SerializedShaderFloatValue(float v) : val(v) {}
    static const char* GetTypeString() { return "SerializedShaderFloatValue"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct SerializedShaderVectorValue
{
    // Each component is a full state value and can name a property of its own, apart from the name
    // that the vector as a whole carries.
    SerializedShaderFloatValue x, y, z, w;
    int32_t name = -1;
    static const char* GetTypeString() { return "SerializedShaderVectorValue"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct SerializedShaderRTBlendState
{
    // The members without braces start as the literal 0 with no property name.
    SerializedShaderFloatValue srcBlend{1.0f}, destBlend, srcBlendAlpha{1.0f}, destBlendAlpha, blendOp, blendOpAlpha,
        colMask{15.0f};
    static const char* GetTypeString() { return "SerializedShaderRTBlendState"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct SerializedStencilOp
{
    SerializedShaderFloatValue pass, fail, zFail, comp;
    static const char* GetTypeString() { return "SerializedStencilOp"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct SerializedShaderState
{
    // This count sizes rtBlend and also the list of field names in Transfer; raising it needs a
    // new name there, or the loop would pass a null one.
    enum { kRenderTargetCount = 8 };
    core::string m_Name;
    SerializedShaderRTBlendState rtBlend[kRenderTargetCount];
    bool rtSeparateBlend = false;
    // All of these start as the literal 0 and not tied to a property, through the defaults of
    // SerializedShaderFloatValue.
    SerializedShaderFloatValue zClip, zTest, zWrite, culling, offsetFactor, offsetUnits, alphaToMask;
    SerializedStencilOp stencilOp, stencilOpFront, stencilOpBack;
    SerializedShaderFloatValue stencilReadMask, stencilWriteMask, stencilRef;
    SerializedShaderFloatValue fogStart, fogEnd, fogDensity;
    SerializedShaderVectorValue fogColor;
    int32_t fogMode = -1;
    int32_t gpuProgramID = -1;
    SerializedTagMap m_Tags;
    int32_t m_LOD = 0;
    bool lighting = false;

    static const char* GetTypeString() { return "SerializedShaderState"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// Parameter records: the name text leads (restored from the pass's name table).
struct SerializedVectorParameter
{
    // The text is not transferred. It is filled by ResolveNameIndices from m_NameIndex and is the
    // source for that index in BuildNameIndices, so code that renames a parameter changes this
    // field and then rebuilds.
    core::string name;
    // An m_NameIndex of -1 means no name has been assigned, and resolving skips it. m_Type and
    // m_Dim are 32 bits wide here but stored in 8.
    int32_t m_NameIndex = -1, m_Index = 0, m_ArraySize = 0, m_Type = 0, m_Dim = 0;
    static const char* GetTypeString() { return "VectorParameter"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { serialized_shader_detail::TransferValueParameter(transfer, *this, m_Dim, "m_Dim"); }
};

struct SerializedMatrixParameter
{
    core::string name;
    int32_t m_NameIndex = -1, m_Index = 0, m_ArraySize = 0, m_Type = 0, m_RowCount = 0;
    static const char* GetTypeString() { return "MatrixParameter"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Same layout as the vector parameter, with the row count in the place of the dimension.
        serialized_shader_detail::TransferValueParameter(transfer, *this, m_RowCount, "m_RowCount");
    }
};

struct SerializedTextureParameter
{
    core::string name;
    // The sampler index starts at -1 while the texture index starts at 0, so a record that never
    // had a sampler set can be told from one using sampler 0.
    int32_t m_NameIndex = -1, m_Index = 0, m_SamplerIndex = -1;
    bool m_MultiSampled = false;
    int32_t m_Dim = 0;
    static const char* GetTypeString() { return "TextureParameter"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_NameIndex, "m_NameIndex");
        transfer.Transfer(m_Index, "m_Index");
        transfer.Transfer(m_SamplerIndex, "m_SamplerIndex");
        transfer.Transfer(m_MultiSampled, "m_MultiSampled");
        // The bool and this narrowed field are stored next to each other, and one Align after them
        // pads for what follows.
        serialized_shader_detail::TransferNarrow<int8_t>(transfer, m_Dim, "m_Dim");
        transfer.Align();
    }
};

struct SerializedBufferBinding
{
    // One type serves two lists of a sub-program, m_BufferParams and m_ConstantBufferBindings;
    // which kind a binding is follows only from the list that holds it.
    core::string name;
    int32_t m_NameIndex = -1, m_Index = 0;
    static const char* GetTypeString() { return "BufferBinding"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_NameIndex, "m_NameIndex");
        transfer.Transfer(m_Index, "m_Index");
    }
};

struct SerializedStructParameter
{
    core::string name;
    int32_t m_NameIndex = -1, m_Index = 0, m_ArraySize = 0, m_StructSize = 0;
    // The members are ordinary parameter records with name indices of their own, into the same
    // table of the pass as the struct's name.
    dynamic_array<SerializedVectorParameter> m_VectorMembers{kMemShader};
    dynamic_array<SerializedMatrixParameter> m_MatrixMembers{kMemShader};
    static const char* GetTypeString() { return "StructParameter"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_NameIndex, "m_NameIndex");
        transfer.Transfer(m_Index, "m_Index");
        transfer.Transfer(m_ArraySize, "m_ArraySize");
        transfer.Transfer(m_StructSize, "m_StructSize");
        transfer.Transfer(m_VectorMembers, "m_VectorMembers");
        transfer.Transfer(m_MatrixMembers, "m_MatrixMembers");
    }
};

struct SerializedConstantBuffer
{
    core::string name;
    int32_t m_NameIndex = -1;
    dynamic_array<SerializedMatrixParameter> m_MatrixParams{kMemShader};
    dynamic_array<SerializedVectorParameter> m_VectorParams{kMemShader};
    dynamic_array<SerializedStructParameter> m_StructParams{kMemShader};
    int32_t m_Size = 0;
    static const char* GetTypeString() { return "ConstantBuffer"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_NameIndex, "m_NameIndex");
        // Matrices are stored before vectors, whereas the walk that numbers the names visits
        // vectors first. The two orders are independent, and each has to stay as it is: this one
        // fixes the layout, the other the index values.
        transfer.Transfer(m_MatrixParams, "m_MatrixParams");
        transfer.Transfer(m_VectorParams, "m_VectorParams");
        transfer.Transfer(m_StructParams, "m_StructParams");
        transfer.Transfer(m_Size, "m_Size");
    }
};

struct SerializedUAVParameter
{
    core::string name;
    int32_t m_NameIndex = -1, m_Index = 0, m_OriginalIndex = 0;
    static const char* GetTypeString() { return "UAVParameter"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_NameIndex, "m_NameIndex");
        transfer.Transfer(m_Index, "m_Index");
        transfer.Transfer(m_OriginalIndex, "m_OriginalIndex");
    }
};

struct SerializedSamplerParameter
{
    // This record has no name and no name index, so the walk over named records leaves samplers
    // out and they need no resolving.
    uint32_t sampler = 0;
    int32_t bindPoint = 0;
    static const char* GetTypeString() { return "SamplerParameter"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(sampler, "sampler");
        transfer.Transfer(bindPoint, "bindPoint");
    }
};

struct ShaderBindChannel
{
    int32_t source = -1; // mesh vertex channel
    int32_t target = -1; // program input
    static const char* GetTypeString() { return "ShaderBindChannel"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // No Align follows in this record. The padding is left to ParserBindChannels, after the
        // whole array, so the fields of three channels take 3 * 2 = 6 bytes in a row before it.
        serialized_shader_detail::TransferNarrow<int8_t>(transfer, source, "source");
        serialized_shader_detail::TransferNarrow<int8_t>(transfer, target, "target");
    }
};

struct ParserBindChannels
{
    dynamic_array<ShaderBindChannel> m_Channels{kMemShader};
    // Transferred as it stands and not derived from m_Channels during a read or write.
    int32_t m_SourceMap = 0;
    static const char* GetTypeString() { return "ParserBindChannels"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Channels, "m_Channels");
        // Pads after the two-byte channel records so that the 32-bit m_SourceMap starts aligned.
        transfer.Align();
        transfer.Transfer(m_SourceMap, "m_SourceMap");
    }
};

// The value does not fit a 32-bit int, so the enum gets an unsigned underlying type and
// m_BlobIndex takes it unchanged.
enum { kSerializedNoBlobEntry = 0xFFFFFFFFu };

struct SerializedSubProgram
{
    // Starts as the no-entry value, since 0 could not be told from the index of a first entry.
    uint32_t m_BlobIndex = kSerializedNoBlobEntry;
    ParserBindChannels m_Channels;
    // These two lists index the pass's name table, not the bits of a keyword space. They mean
    // nothing without the table they were built with, so a sub-program moved to another pass needs
    // its indices rebuilt.
    dynamic_array<uint16_t> m_GlobalKeywordIndices = dynamic_array<uint16_t>(kMemShader);
    dynamic_array<uint16_t> m_LocalKeywordIndices = dynamic_array<uint16_t>(kMemShader);
    // This and m_GpuProgramType are stored in 8 bits, so values must stay within -128 to 127.
    int32_t m_ShaderHardwareTier = 3;
    int32_t m_GpuProgramType = 0;
    dynamic_array<SerializedVectorParameter> m_VectorParams{kMemShader};
    dynamic_array<SerializedMatrixParameter> m_MatrixParams{kMemShader};
    dynamic_array<SerializedTextureParameter> m_TextureParams{kMemShader};
    dynamic_array<SerializedBufferBinding> m_BufferParams{kMemShader};
    dynamic_array<SerializedConstantBuffer> m_ConstantBuffers{kMemShader};
    dynamic_array<SerializedBufferBinding> m_ConstantBufferBindings{kMemShader};
    dynamic_array<SerializedUAVParameter> m_UAVParams{kMemShader};
    dynamic_array<SerializedSamplerParameter> m_Samplers{kMemShader};
    int32_t m_ShaderRequirements = 0;

    // Built after reading from the keyword index lists.
    ShaderKeywordSet m_KeywordSet;

    static const char* GetTypeString() { return "SerializedSubProgram"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct SerializedProgram
{
    dynamic_array<SerializedSubProgram> m_SubPrograms{kMemShader};
    static const char* GetTypeString() { return "SerializedProgram"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { transfer.Transfer(m_SubPrograms, "m_SubPrograms"); }
};

// The value is stored as the pass's m_Type, so renumbering an entry would change the meaning of
// data already written.
enum SerializedPassType
{
    kSerializedPassNormal = 0,
    kSerializedPassUse = 1,
    kSerializedPassGrab = 2,
};

// A slot number is both the index into m_Programs and the bit position in m_ProgramMask. Vertex
// and fragment together give (1 << 1) | (1 << 2) = 6.
enum SerializedProgramSlot
{
    kProgramSlotVertex = 1,
    kProgramSlotFragment = 2,
    kProgramSlotGeometry = 3,
    kProgramSlotHull = 4,
    kProgramSlotDomain = 5,
    // One more than the highest slot, so that m_Programs can be indexed by slot number directly,
    // with element 0 left unused.
    kProgramSlotCount = 6
};

struct SerializedPass
{
    // Maps text to index. The map sorts by text and the index is the value, so the indices are
    // generally not in ascending order when it is walked or written.
    std::map<std::string, int32_t> m_NameIndices;
    int32_t m_Type = kSerializedPassNormal;
    SerializedShaderState m_State;
    // Decides which slots count as present. Resolving and rebuilding skip a slot whose bit is
    // clear, even if its program list holds something, so whoever fills a slot must set its bit as
    // well.
    uint32_t m_ProgramMask = 0;
    SerializedProgram m_Programs[kProgramSlotCount]; // slot 0 never holds programs
    bool m_HasInstancingVariant = false;
    bool m_HasProceduralInstancingVariant = false;
    core::string m_UseName;
    core::string m_Name;
    core::string m_TextureName;
    SerializedTagMap m_Tags;

    static const char* GetTypeString() { return "SerializedPass"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // The range test comes first, as shifting by a negative amount or by the full width is
    // undefined. With a mask of 6, slot 2 gives (6 >> 2) & 1 = 1 and slot 3 gives 0. Slot 0 is
    // refused whatever the mask says.
    bool HasSlot(int slot) const { return slot > 0 && slot < kProgramSlotCount && (m_ProgramMask >> slot) & 1; }
    // After reading: names of parameter records and the keyword sets of the
    // sub-programs. False, with an error, when an index names nothing.
    bool ResolveNameIndices(ShaderKeywordSpace& space);
    // Before writing: the name table, every record's index and the keyword lists.
    void BuildNameIndices(ShaderKeywordSpace& space);
};

struct SerializedSubShader
{
    // Each pass owns its name table, so passes can be added, removed or reordered here without
    // touching the indices inside the others.
    dynamic_array<SerializedPass> m_Passes{kMemShader};
    SerializedTagMap m_Tags;
    int32_t m_LOD = 0;
    static const char* GetTypeString() { return "SerializedSubShader"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Passes, "m_Passes");
        transfer.Transfer(m_Tags, "m_Tags");
        transfer.Transfer(m_LOD, "m_LOD");
    }
};

enum SerializedPropertyType
{
    kSerializedPropColor = 0,
    kSerializedPropVector = 1,
    kSerializedPropFloat = 2,
    kSerializedPropRange = 3,
    kSerializedPropTexture = 4,
};

// The two flags are separate bits, so both can be held in one m_Flags value, which would then
// contain 0x30.
enum
{
    kSerializedPropFlagLinear = 0x10, // a colour given in linear space
    kSerializedPropFlagGamma = 0x20,
};

struct SerializedTextureProperty
{
    core::string m_DefaultName;
    int32_t m_TexDim = 2;
    static const char* GetTypeString() { return "SerializedTextureProperty"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_DefaultName, "m_DefaultName");
        transfer.Transfer(m_TexDim, "m_TexDim");
    }
};

struct SerializedProperty
{
    core::string m_Name;
    core::string m_Description;
    dynamic_array<core::string> m_Attributes{kMemShader};
    int32_t m_Type = 0;
    uint32_t m_Flags = 0;
    // Four floats whatever the property's type; they start at zero.
    float m_DefValue[4] = {0, 0, 0, 0};
    SerializedTextureProperty m_DefTexture;
    static const char* GetTypeString() { return "SerializedProperty"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Name, "m_Name");
        transfer.Transfer(m_Description, "m_Description");
        transfer.Transfer(m_Attributes, "m_Attributes");
        transfer.Transfer(m_Type, "m_Type");
        transfer.Transfer(m_Flags, "m_Flags");
        // The elements are stored as four separate fields whose names include the subscript, not
        // as an array with a count. The strings are part of the stored format and must keep this
        // exact spelling.
        transfer.Transfer(m_DefValue[0], "m_DefValue[0]");
        transfer.Transfer(m_DefValue[1], "m_DefValue[1]");
        transfer.Transfer(m_DefValue[2], "m_DefValue[2]");
        transfer.Transfer(m_DefValue[3], "m_DefValue[3]");
        transfer.Transfer(m_DefTexture, "m_DefTexture");
    }
};

struct SerializedProperties
{
    dynamic_array<SerializedProperty> m_Props{kMemShader};
    static const char* GetTypeString() { return "SerializedProperties"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { transfer.Transfer(m_Props, "m_Props"); }
};

// Holds the same kind of data as a SerializedPair of texts, but under its own type string and
// field names, which a pair could not supply.
struct SerializedShaderDependency
{
    core::string from;
    core::string to;
    static const char* GetTypeString() { return "SerializedShaderDependency"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(from, "from");
        transfer.Transfer(to, "to");
    }
};

struct SerializedShader
{
    SerializedProperties m_PropInfo;
    // ResolveNameIndices and BuildNameIndices start from this list; the other members hold plain
    // texts and values and need no such step.
    dynamic_array<SerializedSubShader> m_SubShaders{kMemShader};
    core::string m_Name;
    core::string m_CustomEditorName;
    core::string m_FallbackName;
    dynamic_array<SerializedShaderDependency> m_Dependencies{kMemShader};
    bool m_DisableNoSubshadersMessage = false;

    static const char* GetTypeString() { return "SerializedShader"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_PropInfo, "m_PropInfo");
        transfer.Transfer(m_SubShaders, "m_SubShaders");
        transfer.Transfer(m_Name, "m_Name");
        transfer.Transfer(m_CustomEditorName, "m_CustomEditorName");
        transfer.Transfer(m_FallbackName, "m_FallbackName");
        transfer.Transfer(m_Dependencies, "m_Dependencies");
        transfer.Transfer(m_DisableNoSubshadersMessage, "m_DisableNoSubshadersMessage");
        // The bool before this takes a single byte, so the record is padded to end aligned.
        transfer.Align();
    }

    // Every pass of every subshader.
    bool ResolveNameIndices(ShaderKeywordSpace& space);
    // Transfer does not call this. A writer that changed a parameter name or a keyword set and
    // skips it would store the indices of the earlier state.
    void BuildNameIndices(ShaderKeywordSpace& space);
};

// ---------------------------------------------------------------------------

template<class TransferFunction>
void SerializedTagMap::Transfer(TransferFunction& transfer)
{
    // The texts live only for the length of the call; the ids in tags stay the form used in
    // memory.
    SerializedMap<core::string, core::string> texts;
    if constexpr (TransferFunction::IsWriting())
        TagMapToTexts(tags, texts);
    transfer.Transfer(texts, "tags");
    // Entries that were read are laid over the tags already present, which are not cleared, and
    // for a repeated name the last value wins.
    if constexpr (TransferFunction::IsReading())
        if (transfer.DidReadLastProperty())
            for (const auto& entry : texts.entries)
                tags[ShaderTags::GetTagID(entry.first.c_str())] = ShaderTags::GetTagID(entry.second.c_str());
}

template<class TransferFunction>
void SerializedShaderFloatValue::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(val, "val");
    // The id goes out as text because property ids are handed out at run time and the text is what
    // can be looked up again on reading.
    serialized_shader_detail::TransferPropertyNameText(transfer, name);
}

template<class TransferFunction>
void SerializedShaderVectorValue::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(x, "x");
    transfer.Transfer(y, "y");
    transfer.Transfer(z, "z");
    transfer.Transfer(w, "w");
    // The vector's own name follows its four components, each of which has already transferred a
    // name inside its nested record.
    serialized_shader_detail::TransferPropertyNameText(transfer, name);
}

template<class TransferFunction>
void SerializedShaderRTBlendState::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(srcBlend, "srcBlend");
    transfer.Transfer(destBlend, "destBlend");
    transfer.Transfer(srcBlendAlpha, "srcBlendAlpha");
    transfer.Transfer(destBlendAlpha, "destBlendAlpha");
    transfer.Transfer(blendOp, "blendOp");
    transfer.Transfer(blendOpAlpha, "blendOpAlpha");
    transfer.Transfer(colMask, "colMask");
}

template<class TransferFunction>
void SerializedStencilOp::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(pass, "pass");
    transfer.Transfer(fail, "fail");
    transfer.Transfer(zFail, "zFail");
    transfer.Transfer(comp, "comp");
}

template<class TransferFunction>
void SerializedShaderState::Transfer(TransferFunction& transfer)
{
    // The version is raised when the layout changes, and the branch for version 1 below depends on
    // it to recognize older data.
    serialized_shader_detail::DeclareVersion(transfer, 2);
    transfer.Transfer(m_Name, "m_Name");
    // The blend states are stored as eight separately named fields, so each element needs a fixed
    // name; the list must match kRenderTargetCount.
    static const char* const kBlendNames[kRenderTargetCount] = {
        "rtBlend0", "rtBlend1", "rtBlend2", "rtBlend3", "rtBlend4", "rtBlend5", "rtBlend6", "rtBlend7"};
    for (int i = 0; i < kRenderTargetCount; ++i)
        transfer.Transfer(rtBlend[i], kBlendNames[i]);
    transfer.Transfer(rtSeparateBlend, "rtSeparateBlend");
    transfer.Align();
    if constexpr (serialized_shader_detail::IsSafeRead<TransferFunction>())
    {
        // Version 1 kept one blend state in the state itself.
        if (transfer.StoredVersionIs(1))
        {
            // Calling the record's Transfer directly, rather than passing it to the visitor under
            // a name, looks the blend fields up among those of the state itself, where version 1
            // put them.
            rtBlend[0].Transfer(transfer);
            // With only one blend state stored, there is nothing to apply separately for each
            // target.
            rtSeparateBlend = false;
        }
    }
    transfer.Transfer(zClip, "zClip");
    transfer.Transfer(zTest, "zTest");
    transfer.Transfer(zWrite, "zWrite");
    transfer.Transfer(culling, "culling");
    transfer.Transfer(offsetFactor, "offsetFactor");
    transfer.Transfer(offsetUnits, "offsetUnits");
    transfer.Transfer(alphaToMask, "alphaToMask");
    transfer.Transfer(stencilOp, "stencilOp");
    transfer.Transfer(stencilOpFront, "stencilOpFront");
    transfer.Transfer(stencilOpBack, "stencilOpBack");
    transfer.Transfer(stencilReadMask, "stencilReadMask");
    transfer.Transfer(stencilWriteMask, "stencilWriteMask");
    transfer.Transfer(stencilRef, "stencilRef");
    transfer.Transfer(fogStart, "fogStart");
    transfer.Transfer(fogEnd, "fogEnd");
    transfer.Transfer(fogDensity, "fogDensity");
    transfer.Transfer(fogColor, "fogColor");
    transfer.Transfer(fogMode, "fogMode");
    transfer.Transfer(gpuProgramID, "gpuProgramID");
    transfer.Transfer(m_Tags, "m_Tags");
    transfer.Transfer(m_LOD, "m_LOD");
    transfer.Transfer(lighting, "lighting");
    // Pads after the single-byte lighting flag at the end of the record.
    transfer.Align();
}

template<class TransferFunction>
void SerializedSubProgram::Transfer(TransferFunction& transfer)
{
    using namespace serialized_shader_detail;
    // Version 3 is the one that split the keyword list into global and local.
    DeclareVersion(transfer, 3);
    transfer.Transfer(m_BlobIndex, "m_BlobIndex");
    transfer.Transfer(m_Channels, "m_Channels");
    // A run-time flag is needed because the branch that sets it exists only for SafeBinaryRead;
    // every other visitor goes straight to the two lists.
    bool keywordsDone = false;
    if constexpr (IsSafeRead<TransferFunction>())
    {
        // Version 2 and earlier held one list of global keywords.
        if (transfer.StoredVersionAtMost(2))
        {
            transfer.Transfer(m_GlobalKeywordIndices, "m_KeywordIndices");
            // The old format had no local keywords, so anything left from earlier use of this
            // object must go, or resolving would enable it.
            m_LocalKeywordIndices.clear();
            keywordsDone = true;
        }
    }
    if (!keywordsDone)
    {
        transfer.Transfer(m_GlobalKeywordIndices, "m_GlobalKeywordIndices");
        transfer.Transfer(m_LocalKeywordIndices, "m_LocalKeywordIndices");
    }
    TransferNarrow<int8_t>(transfer, m_ShaderHardwareTier, "m_ShaderHardwareTier");
    TransferNarrow<int8_t>(transfer, m_GpuProgramType, "m_GpuProgramType");
    // One Align covers both one-byte fields above, before the arrays begin.
    transfer.Align();
    transfer.Transfer(m_VectorParams, "m_VectorParams");
    transfer.Transfer(m_MatrixParams, "m_MatrixParams");
    transfer.Transfer(m_TextureParams, "m_TextureParams");
    transfer.Transfer(m_BufferParams, "m_BufferParams");
    transfer.Transfer(m_ConstantBuffers, "m_ConstantBuffers");
    transfer.Transfer(m_ConstantBufferBindings, "m_ConstantBufferBindings");
    transfer.Transfer(m_UAVParams, "m_UAVParams");
    transfer.Transfer(m_Samplers, "m_Samplers");
    transfer.Transfer(m_ShaderRequirements, "m_ShaderRequirements");
}

template<class TransferFunction>
void SerializedPass::Transfer(TransferFunction& transfer)
{
    // The table is copied into a temporary list because its stored form uses core::string keys,
    // while memory uses a std::map with std::string.
    SerializedMap<core::string, int32_t> names;
    // Walking the std::map yields the entries in ascending key order, as the stored map requires.
    // A visitor that neither reads nor writes gets an empty list.
    if constexpr (TransferFunction::IsWriting())
        for (const auto& entry : m_NameIndices)
            names.entries.push_back({core::string(entry.first.c_str()), entry.second});
    transfer.Transfer(names, "m_NameIndices");
    if constexpr (TransferFunction::IsReading())
    {
        if (transfer.DidReadLastProperty())
        {
            // The table read replaces the old one completely, since mixing entries from two tables
            // could give one index to two names. If the field was absent, the old table stays.
            m_NameIndices.clear();
            for (const auto& entry : names.entries)
                m_NameIndices[entry.first.c_str()] = entry.second;
        }
    }
    transfer.Transfer(m_Type, "m_Type");
    transfer.Transfer(m_State, "m_State");
    transfer.Transfer(m_ProgramMask, "m_ProgramMask");
    // All five slots are transferred whatever m_ProgramMask says, which keeps the layout the same
    // for each pass; an unused slot stores an empty list. Slot 0 has no stored field.
    transfer.Transfer(m_Programs[kProgramSlotVertex], "progVertex");
    transfer.Transfer(m_Programs[kProgramSlotFragment], "progFragment");
    transfer.Transfer(m_Programs[kProgramSlotGeometry], "progGeometry");
    transfer.Transfer(m_Programs[kProgramSlotHull], "progHull");
    transfer.Transfer(m_Programs[kProgramSlotDomain], "progDomain");
    transfer.Transfer(m_HasInstancingVariant, "m_HasInstancingVariant");
    transfer.Transfer(m_HasProceduralInstancingVariant, "m_HasProceduralInstancingVariant");
    // The two flags above are packed together and padded once here, before the texts.
    transfer.Align();
    transfer.Transfer(m_UseName, "m_UseName");
    transfer.Transfer(m_Name, "m_Name");
    transfer.Transfer(m_TextureName, "m_TextureName");
    transfer.Transfer(m_Tags, "m_Tags");
}
