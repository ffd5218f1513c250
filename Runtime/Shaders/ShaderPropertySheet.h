#pragma once
// Named shader values kept compactly: one array of name ids, one parallel array
// of 32-bit descriptors and one byte buffer of values, with the properties of each
// kind kept together, so a lookup scans only the names of one kind. New values are
// appended at the end of the buffer, so existing offsets never change.
#include <cstddef>
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Shaders/ShaderImpl/ShaderTextureProperty.h"
#include "Runtime/Utilities/SharedObject.h"

enum ShaderPropertyKind
{
    kShaderPropFloat = 0,          // one float
    kShaderPropVector = 1,         // four floats
    kShaderPropMatrix = 2,         // sixteen floats
    kShaderPropTexture = 3,        // a 36-byte texture value
    kShaderPropConstantBuffer = 4, // {handle, offset, size}
    kShaderPropBuffer = 5,         // a buffer handle
    kShaderPropKindCount = 6
};

// Setter flags.
enum
{
    kShaderPropFlagGamma = 1 << 0,  // the value is a colour given in gamma space
    kShaderPropFlagAddNew = 1 << 1, // the caller knows the property is new: add without searching
};

// Descriptor layout.
enum : uint32_t
{
    kShaderPropOffsetMask = 0x000FFFFFu,
    kShaderPropArraySizeShift = 20,
    kShaderPropArraySizeMask = 0x3FFu,
    kShaderPropGammaMark = 1u << 30,
    kShaderPropTextureCompanionMark = 1u << 31,
};

enum { kShaderPropMaxArraySize = 1023 };

// Bytes per element of each kind.
extern const uint32_t kShaderPropertyElementSize[kShaderPropKindCount];

// The project's colour space as the player settings give it: 0 gamma, 1 linear,
// -1 when there are no player settings. Gamma-marked values convert only for 1.
int32_t GetActiveColorSpace();

// A texture property's name and the names of its companion vectors; a companion
// left -1 is resolved from the texture's name and the suffix.
struct TexturePropertyNames
{
    FastPropertyName name;
    FastPropertyName scaleOffsetName; // "_ST": (scale x, scale y, offset x, offset y)
    FastPropertyName texelSizeName;   // "_TexelSize": (1/width, 1/height, width, height)
    FastPropertyName hdrDecodeName;   // "_HDR": the texture's HDR decode values

    TexturePropertyNames() = default;
    explicit TexturePropertyNames(FastPropertyName texture) : name(texture) {}
};

enum TextureCompanion
{
    kTextureCompanionScaleOffset = 0,
    kTextureCompanionTexelSize = 1,
    kTextureCompanionHDRDecode = 2,
    kTextureCompanionCount = 3
};

class ShaderPropertySheet : public ThreadSharedObject<ShaderPropertySheet>
{
public:
    explicit ShaderPropertySheet(MemLabelId label);
    ShaderPropertySheet(MemLabelId label, const ShaderPropertySheet& other);
    ~ShaderPropertySheet() override;

    // True for sheets whose values are produced only when they are applied.
    virtual bool HasDynamicProperties() const { return false; }

    // Layout.
    int GetPropertyCount() const { return int(m_KindStart[kShaderPropKindCount]); }
    // Properties of a kind occupy [GetKindBegin, GetKindEnd).
    int GetKindBegin(ShaderPropertyKind kind) const { return int(m_KindStart[kind]); }
    int GetKindEnd(ShaderPropertyKind kind) const { return int(m_KindStart[kind + 1]); }
    FastPropertyName GetName(int index) const { return FastPropertyName::FromID(m_Names[index]); }
    uint32_t GetDescriptor(int index) const { return m_Descriptors[index]; }
    int GetArraySize(int index) const { return int((m_Descriptors[index] >> kShaderPropArraySizeShift) & kShaderPropArraySizeMask); }
    uint32_t GetValueOffset(int index) const { return m_Descriptors[index] & kShaderPropOffsetMask; }
    const uint8_t* GetValueData(int index) const { return m_Values.data() + GetValueOffset(index); }
    const uint8_t* GetValueBuffer() const { return m_Values.data(); }
    size_t GetValueBufferSize() const { return m_Values.size(); }

    // Index of the property of that kind with that name, or -1.
    int FindPropertyIndex(FastPropertyName name, ShaderPropertyKind kind) const;
    // Byte offset of the property's value, or -1.
    int FindPropertyOffset(FastPropertyName name, ShaderPropertyKind kind) const;
    // An existing property keeps its array size; flags bit 1 skips the search.
    // -1 when the property cannot be added.
    int FindOrAddProperty(FastPropertyName name, ShaderPropertyKind kind, int arraySize, uint32_t flags);
    // Adds at the end of the kind's block; the new value bytes are left for the caller.
    int AddProperty(FastPropertyName name, ShaderPropertyKind kind, int arraySize);
    bool HasProperty(FastPropertyName name) const;
    void ReserveProperties(size_t count);
    void ReserveValueBytes(size_t bytes);

    // Setters: each leaves the property present.
    void SetFloat(FastPropertyName name, uint32_t flags, float value);
    void SetVector(FastPropertyName name, const Vector4f& value, uint32_t flags);
    void SetVectorComponent(FastPropertyName name, int component, const Vector4f& defaultValue, uint32_t flags, float value);
    void SetMatrix(FastPropertyName name, const Matrix4x4f& value, uint32_t flags);
    void SetBuffer(FastPropertyName name, uint32_t bufferHandle, uint32_t flags);
    // A range of a buffer bound as the constant buffer of that name.
    void SetConstantBuffer(FastPropertyName name, uint32_t bufferHandle, uint32_t offset, uint32_t size, uint32_t flags);
    // Array form for any kind; null source zero-fills. Returns the index, or -1 for count 0.
    int SetArray(FastPropertyName name, ShaderPropertyKind kind, const void* source, int count);

    // Getters by index; gamma-marked values come back in gamma space.
    float GetFloat(int index) const;
    Vector4f GetVector(int index) const;
    // The matrices of that name (its array size), or none.
    dynamic_array<Matrix4x4f> GetMatrixArray(FastPropertyName name) const;

    // Textures. A new texture property starts unbound, accepting any dimension,
    // with its three companions at their defaults.
    ShaderTextureValue GetTextureValue(int index) const;
    // Binds a plain two-dimensional GPU texture id (dimension 0 for id 0).
    void SetTextureFromID(const TexturePropertyNames& names, uint32_t textureID, int width, int height,
        float texelWidth, float texelHeight);
    // Assigns id, dimension and extra word; adds the property without companions when absent.
    void SetTextureID(FastPropertyName name, uint32_t textureID, int32_t dimension, uint32_t extra);
    // Scale and offset: within 1e-6 of (1, 1) and (0, 0) they are stored as exactly those.
    void SetTextureScaleOffset(const TexturePropertyNames& names, const Vector2f& scale, const Vector2f& offset);
    void SetTextureScaleOffsetComponent(const TexturePropertyNames& names, int component, float value);
    // Overwrites the whole value, companion indices included.
    void SetTextureValue(FastPropertyName name, const ShaderTextureValue& value);
    // Unbinds that texture id from every texture property.
    void ClearTextureReferences(uint32_t textureID);
    // Copies the source's texture binding and its companion vectors by name; false
    // when the source has no such texture property.
    bool CopyTextureProperty(const TexturePropertyNames& names, const ShaderPropertySheet& source);

    // Whole sheet.
    void Clear(bool keepMemory);
    void CopyFrom(const ShaderPropertySheet& other);
    // Copy-on-write for a holder of a shared sheet: a new sheet when there is none,
    // the same sheet when the holder is its only owner, else a private copy.
    static ShaderPropertySheet* GetWritable(ShaderPropertySheet*& holder, MemLabelId label);
    void ComputeHash();
    uint32_t GetContentHash() const { return m_ContentHash; }
    uint32_t GetLayoutHash() const { return m_LayoutHash; }

    // Flat form: kind starts, names, descriptors, values, content hash, layout hash.
    size_t GetFlatSize() const;
    void WriteFlat(uint8_t* destination) const;
    // Borrows the block (which must outlive the sheet's use of it and be 4-byte
    // aligned); a sheet that borrows must not be grown. False, leaving the sheet
    // empty, when the block is malformed.
    bool ReadFlat(const uint8_t* source, size_t byteCount);

private:
    ShaderPropertySheet(const ShaderPropertySheet&) = delete;
    ShaderPropertySheet& operator=(const ShaderPropertySheet&) = delete;

protected:
    // Appends room for a value of arraySize elements (clamped to 1 .. the maximum)
    // to the value buffer and gives the descriptor of its place; false, with an
    // error, when the buffer is full (offsets have 20 bits: a value starting beyond
    // them would alias another's bytes).
    bool AppendValueSpace(FastPropertyName name, ShaderPropertyKind kind, int arraySize, uint32_t& descriptor);
    // Value offset of the texture property, added (optionally with companions) when absent; -1 when it cannot be.
    int FindOrAddTexture(const TexturePropertyNames& names, bool addCompanions);
    // Writes a companion vector, creating or re-finding it by name when the texture does not know it.
    void WriteTextureCompanion(int textureOffset, const TexturePropertyNames& names, TextureCompanion which,
        const Vector4f& value);
    void StoreScaleOffset(int textureOffset, const TexturePropertyNames& names, Vector4f value);
    // Makes the arrays own their storage before a change.
    void PrepareForWrite();
    // Finds or adds a single element property and applies the gamma flag; -1 when it cannot be added.
    int FindOrAddForWrite(FastPropertyName name, ShaderPropertyKind kind, uint32_t flags);

    uint32_t m_KindStart[kShaderPropKindCount + 1];
    dynamic_array<int32_t> m_Names;
    dynamic_array<uint32_t> m_Descriptors;
    dynamic_array<uint8_t> m_Values;
    uint32_t m_ContentHash;
    uint32_t m_LayoutHash;
};

// The render loop's per-draw scratch sheet: properties can be queued and merged
// into the sheet in one pass, instead of one insertion each.
class DeferredShaderPropertySheet : public ShaderPropertySheet
{
public:
    struct PendingEntry
    {
        int32_t kind;
        int32_t name;
        uint32_t descriptor;
    };

    explicit DeferredShaderPropertySheet(MemLabelId label) : ShaderPropertySheet(label), m_Pending(label) {}

    // Appends the value bytes (zeroes for a null value) and queues the property;
    // floats, vectors and matrices only. The queue position, or -1.
    int QueuePending(FastPropertyName name, ShaderPropertyKind kind, int arraySize, const void* value);
    // Queue position of the matching entry, or -1.
    int FindPending(FastPropertyName name, ShaderPropertyKind kind) const;
    const PendingEntry& GetPending(int position) const { return m_Pending[position]; }
    uint8_t* GetPendingValueData(int position) { return m_Values.data() + (m_Pending[position].descriptor & kShaderPropOffsetMask); }
    size_t GetPendingCount() const { return m_Pending.size(); }
    // Moves the queued entries to the ends of their kinds' blocks, in queue order, and empties the queue.
    void CommitPending();

private:
    dynamic_array<PendingEntry> m_Pending;
};

// Gamma <-> linear conversions of one colour component.
float ShaderGammaToLinear(float value);
float ShaderLinearToGamma(float value);
