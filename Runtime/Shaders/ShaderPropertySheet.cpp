/*
 * Stores named shader values by packing a byte offset, an array size and marks into one descriptor
 * per property. A setter finds or adds the property, makes sure the arrays are owned, and then
 * copies raw bytes to the offset in its descriptor; the getters read back through the same offset.
 * An index shifts when a property of an earlier kind is added while an offset stays put, so the
 * texture code passes offsets between its steps. The two hashes change only in ComputeHash, Clear,
 * CopyFrom and ReadFlat, so ComputeHash has to run after the last setter and before the hashes are
 * read or written out. The deferred sheet puts value bytes in the same buffer at once but keeps
 * names and descriptors in a queue until CommitPending.
 */
#include "Runtime/Shaders/ShaderPropertySheet.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <xxhash.h>

#include "Runtime/Logging/LogAssert.h"

// Indexed by ShaderPropertyKind, so the order must follow that enum. Every size is a multiple of
// four, which keeps appended values on 4-byte offsets.
const uint32_t kShaderPropertyElementSize[kShaderPropKindCount] = {4, 16, 64, 36, 12, 4};

// The player settings own the colour space. Until they are linked in there are
// none, which reads as -1; their definition replaces this one.
__attribute__((weak)) int32_t GetActiveColorSpace()
{
    return -1;
}

// The sRGB curve covers values up to 1, and a plain 2.2 power covers brighter ones. For example
// 0.5 gives about 0.214. Negative input takes the linear segment and stays negative.
float ShaderGammaToLinear(float value)
{
    if (value <= 0.04045f)
        return value / 12.92f;
    if (value < 1.0f)
        return std::pow((value + 0.055f) / 1.055f, 2.4f);
    if (value == 1.0f)
        return 1.0f;
    return std::pow(value, 2.2f);
}

// Inverse of ShaderGammaToLinear for values from 0 up, with the same split at 1. Negative input
// gives 0, so a negative value does not survive a round trip.
float ShaderLinearToGamma(float value)
{
    if (value <= 0.0f)
        return 0.0f;
    if (value <= 0.0031308f)
        return value * 12.92f;
    if (value < 1.0f)
        return 1.055f * std::pow(value, 1.0f / 2.4f) - 0.055f;
    if (value == 1.0f)
        return 1.0f;
    return std::pow(value, 1.0f / 2.2f);
}

namespace
{
bool IsLinearColorSpace()
{
    // Both 0 (gamma) and -1 (no settings) mean that values are stored as given. The space is asked
    // for at each set and each get, so a marked value reads back as it was set only if the answer
    // is the same both times.
    return GetActiveColorSpace() == 1;
}

// The header is the seven kind starts, 28 bytes, and the trailer is the two hashes, 8 bytes.
enum { kFlatHeaderBytes = 4 * (kShaderPropKindCount + 1), kFlatTrailerBytes = 8 };
}

ShaderPropertySheet::ShaderPropertySheet(MemLabelId label)
    : ThreadSharedObject<ShaderPropertySheet>(label)
    , m_KindStart{0, 0, 0, 0, 0, 0, 0}
    , m_Names(label)
    , m_Descriptors(label)
    , m_Values(label)
    , m_ContentHash(0)
    , m_LayoutHash(0)
{
}

ShaderPropertySheet::ShaderPropertySheet(MemLabelId label, const ShaderPropertySheet& other)
    : ShaderPropertySheet(label)
{
    CopyFrom(other);
}

ShaderPropertySheet::~ShaderPropertySheet() = default;

// Must run before any write through the arrays. It can move their storage, so a pointer into them
// has to be taken after this call.
void ShaderPropertySheet::PrepareForWrite()
{
    // A sheet over a borrowed flat block copies it before any change: the block is not ours.
    m_Names.make_owned();
    m_Descriptors.make_owned();
    m_Values.make_owned();
}

int ShaderPropertySheet::FindPropertyIndex(FastPropertyName name, ShaderPropertyKind kind) const
{
    // The unsigned comparison rejects negative kinds as well, which keeps the reads of m_KindStart
    // at kind and kind + 1 in range.
    if (unsigned(kind) >= unsigned(kShaderPropKindCount))
        return -1;
    // The first match wins. If kShaderPropFlagAddNew was used for a name already present, the
    // later duplicate is not reachable from here.
    for (uint32_t i = m_KindStart[kind], end = m_KindStart[kind + 1]; i < end; ++i)
        if (m_Names[i] == name.index)
            return int(i);
    return -1;
}

int ShaderPropertySheet::FindPropertyOffset(FastPropertyName name, ShaderPropertyKind kind) const
{
    const int index = FindPropertyIndex(name, kind);
    return index < 0 ? -1 : int(GetValueOffset(index));
}

// The search path does not take ownership of borrowed arrays, and arraySize matters only when the
// property is added. A caller that goes on to write must call PrepareForWrite itself.
int ShaderPropertySheet::FindOrAddProperty(FastPropertyName name, ShaderPropertyKind kind, int arraySize, uint32_t flags)
{
    if ((flags & kShaderPropFlagAddNew) == 0)
    {
        const int index = FindPropertyIndex(name, kind);
        if (index >= 0)
            return index;
    }
    return AddProperty(name, kind, arraySize);
}

// Grows only the value buffer; the caller records the name and descriptor. For example, three
// matrices appended at offset 32 take 192 bytes and give the descriptor 32 | (3 << 20), which is
// 0x300020. The new bytes are uninitialized.
bool ShaderPropertySheet::AppendValueSpace(FastPropertyName name, ShaderPropertyKind kind, int arraySize,
    uint32_t& descriptor)
{
    if (arraySize < 1)
        arraySize = 1;
    else if (arraySize > kShaderPropMaxArraySize)
        arraySize = kShaderPropMaxArraySize;
    const size_t offset = m_Values.size();
    // Only the start of a value must fit in 20 bits, so the last one accepted may run past
    // 1048575.
    if (offset > kShaderPropOffsetMask)
    {
        ErrorStringMsg("Property (%s) does not fit: the property sheet holds %u bytes of values already.",
            name.GetName(), unsigned(offset));
        return false;
    }
    // Done after the capacity check, so a refused append leaves a borrowing sheet as it was.
    PrepareForWrite();
    m_Values.resize_uninitialized(offset + size_t(arraySize) * kShaderPropertyElementSize[kind]);
    descriptor = uint32_t(offset) | (uint32_t(arraySize) << kShaderPropArraySizeShift);
    return true;
}

// Inserting at the end of the kind's block moves all later kinds up by one index. With two floats
// and one vector the starts are {0, 2, 3, 3, 3, 3, 3}; adding a float gives index 2 and starts {0,
// 3, 4, 4, 4, 4, 4}, so the vector goes from index 2 to 3.
int ShaderPropertySheet::AddProperty(FastPropertyName name, ShaderPropertyKind kind, int arraySize)
{
    if (unsigned(kind) >= unsigned(kShaderPropKindCount))
        return -1;
    uint32_t descriptor = 0;
    // Space comes first because it is the step that can refuse; up to here the names, descriptors
    // and kind starts are untouched.
    if (!AppendValueSpace(name, kind, arraySize, descriptor))
        return -1;
    // Read before the loop below raises this same entry.
    const uint32_t index = m_KindStart[kind + 1];
    for (int k = kind + 1; k <= kShaderPropKindCount; ++k)
        ++m_KindStart[k];
    m_Names.insert(m_Names.begin() + index, name.index);
    m_Descriptors.insert(m_Descriptors.begin() + index, descriptor);
    return int(index);
}

// Looks through the names of all kinds, unlike FindPropertyIndex.
bool ShaderPropertySheet::HasProperty(FastPropertyName name) const
{
    for (int32_t id : m_Names)
        if (id == name.index)
            return true;
    return false;
}

void ShaderPropertySheet::ReserveProperties(size_t count)
{
    PrepareForWrite();
    m_Names.reserve(count);
    m_Descriptors.reserve(count);
}

void ShaderPropertySheet::ReserveValueBytes(size_t bytes)
{
    PrepareForWrite();
    m_Values.reserve(bytes);
}

// Gives the setters an index whose bytes they may write. A newly added property holds
// uninitialized bytes until the setter stores its value.
int ShaderPropertySheet::FindOrAddForWrite(FastPropertyName name, ShaderPropertyKind kind, uint32_t flags)
{
    const int index = FindOrAddProperty(name, kind, 1, flags);
    if (index < 0)
        return -1;
    // Needed when the property already existed: the search alone leaves a borrowed block in place,
    // and the caller is about to write.
    PrepareForWrite();
    // The mark sticks. A later set without the gamma flag keeps it, so that value is converted
    // too.
    if ((flags & kShaderPropFlagGamma) != 0 && (kind == kShaderPropFloat || kind == kShaderPropVector))
        m_Descriptors[index] |= kShaderPropGammaMark;
    return index;
}

void ShaderPropertySheet::SetFloat(FastPropertyName name, uint32_t flags, float value)
{
    const int index = FindOrAddForWrite(name, kShaderPropFloat, flags);
    if (index < 0)
        return;
    // Tests the descriptor's mark rather than flags, so that storing agrees with GetFloat, which
    // sees only the mark.
    if ((m_Descriptors[index] & kShaderPropGammaMark) != 0 && IsLinearColorSpace())
        value = ShaderGammaToLinear(value);
    std::memcpy(m_Values.data() + GetValueOffset(index), &value, sizeof(value));
}

// Converts x, y and z but leaves w, the alpha of a colour, as given. On an array property only the
// first element is written.
void ShaderPropertySheet::SetVector(FastPropertyName name, const Vector4f& value, uint32_t flags)
{
    const int index = FindOrAddForWrite(name, kShaderPropVector, flags);
    if (index < 0)
        return;
    Vector4f stored = value;
    if ((m_Descriptors[index] & kShaderPropGammaMark) != 0 && IsLinearColorSpace())
    {
        stored.x = ShaderGammaToLinear(stored.x);
        stored.y = ShaderGammaToLinear(stored.y);
        stored.z = ShaderGammaToLinear(stored.z);
    }
    std::memcpy(m_Values.data() + GetValueOffset(index), &stored, sizeof(stored));
}

// Reads the vector, replaces one component and writes it back. Existing components are already in
// stored form, so only the incoming value may need converting; a missing property starts from
// defaultValue.
void ShaderPropertySheet::SetVectorComponent(FastPropertyName name, int component, const Vector4f& defaultValue,
    uint32_t flags, float value)
{
    if (component < 0 || component > 3)
        return;
    const bool linear = IsLinearColorSpace();
    int index = FindPropertyIndex(name, kShaderPropVector);
    const bool existed = index >= 0;
    // The add-new flag is dropped when the vector exists. Otherwise a duplicate would be added,
    // and the uninitialized bytes of the duplicate would be read below as the current value.
    index = FindOrAddForWrite(name, kShaderPropVector, existed ? (flags & ~uint32_t(kShaderPropFlagAddNew)) : flags);
    if (index < 0)
        return;
    uint8_t* data = m_Values.data() + GetValueOffset(index);
    Vector4f current;
    if (existed)
        std::memcpy(&current, data, sizeof(current));
    else
    {
        current = defaultValue;
        if ((flags & kShaderPropFlagGamma) != 0 && linear && component != 3)
            for (int i = 0; i < 3; ++i)
                current[i] = ShaderGammaToLinear(current[i]);
    }
    // Component 3 is alpha and stays linear, as in SetVector.
    if ((m_Descriptors[index] & kShaderPropGammaMark) != 0 && linear && component != 3)
        value = ShaderGammaToLinear(value);
    current[component] = value;
    std::memcpy(data, &current, sizeof(current));
}

void ShaderPropertySheet::SetMatrix(FastPropertyName name, const Matrix4x4f& value, uint32_t flags)
{
    const int index = FindOrAddForWrite(name, kShaderPropMatrix, flags);
    if (index >= 0)
        std::memcpy(m_Values.data() + GetValueOffset(index), value.m_Data, 64);
}

void ShaderPropertySheet::SetBuffer(FastPropertyName name, uint32_t bufferHandle, uint32_t flags)
{
    const int index = FindOrAddForWrite(name, kShaderPropBuffer, flags);
    if (index >= 0)
        std::memcpy(m_Values.data() + GetValueOffset(index), &bufferHandle, sizeof(bufferHandle));
}

void ShaderPropertySheet::SetConstantBuffer(FastPropertyName name, uint32_t bufferHandle, uint32_t offset, uint32_t size,
    uint32_t flags)
{
    const int index = FindOrAddForWrite(name, kShaderPropConstantBuffer, flags);
    if (index < 0)
        return;
    // Three 32-bit words in this order fill the 12-byte element of the constant buffer kind.
    const uint32_t binding[3] = {bufferHandle, offset, size};
    std::memcpy(m_Values.data() + GetValueOffset(index), binding, sizeof(binding));
}

// Stores raw elements without gamma conversion. The array size is fixed when the property is first
// added: with 4 elements stored, a call with 10 writes 4, and a call with 2 leaves the last two as
// they were. A non-null source must hold count elements.
int ShaderPropertySheet::SetArray(FastPropertyName name, ShaderPropertyKind kind, const void* source, int count)
{
    if (count <= 0 || unsigned(kind) >= unsigned(kShaderPropKindCount))
        return -1;
    // The array size field of a descriptor has 10 bits, so 1023 is the largest count it can carry.
    if (count > kShaderPropMaxArraySize)
    {
        WarningStringMsg("Property (%s) exceeds maximum allowed array size (%d). Cap to (%d).", name.GetName(), count,
            int(kShaderPropMaxArraySize));
        count = kShaderPropMaxArraySize;
    }
    const int index = FindOrAddProperty(name, kind, count, 0);
    if (index < 0)
        return -1;
    const int size = GetArraySize(index);
    if (size < count)
    {
        WarningStringMsg("Property (%s) exceeds previous array size (%d vs %d). Cap to previous size.", name.GetName(),
            count, size);
        count = size;
    }
    PrepareForWrite();
    uint8_t* data = m_Values.data() + GetValueOffset(index);
    const size_t bytes = size_t(count) * kShaderPropertyElementSize[kind];
    if (source != nullptr)
        std::memcpy(data, source, bytes);
    else
        std::memset(data, 0, bytes);
    return index;
}

// The index must name a float property; neither the range nor the kind is checked. Undoes the
// conversion done by SetFloat.
float ShaderPropertySheet::GetFloat(int index) const
{
    float value;
    std::memcpy(&value, GetValueData(index), sizeof(value));
    if ((m_Descriptors[index] & kShaderPropGammaMark) != 0 && IsLinearColorSpace())
        value = ShaderLinearToGamma(value);
    return value;
}

// Returns the first element only, with x, y and z converted back and w left alone.
Vector4f ShaderPropertySheet::GetVector(int index) const
{
    Vector4f value;
    std::memcpy(&value, GetValueData(index), sizeof(value));
    if ((m_Descriptors[index] & kShaderPropGammaMark) != 0 && IsLinearColorSpace())
    {
        value.x = ShaderLinearToGamma(value.x);
        value.y = ShaderLinearToGamma(value.y);
        value.z = ShaderLinearToGamma(value.z);
    }
    return value;
}

dynamic_array<Matrix4x4f> ShaderPropertySheet::GetMatrixArray(FastPropertyName name) const
{
    dynamic_array<Matrix4x4f> result(kMemTempAlloc);
    const int index = FindPropertyIndex(name, kShaderPropMatrix);
    if (index < 0)
        return result;
    // An existing property can hold several matrices stored back to back, 64 bytes each, so one
    // copy takes them all.
    const int count = GetArraySize(index);
    result.resize_uninitialized(size_t(count));
    std::memcpy(static_cast<void*>(result.data()), GetValueData(index), size_t(count) * 64);
    return result;
}

// Capacity is kept only if all three arrays own their storage; a borrowing sheet lets go of its
// block whatever keepMemory says. The deferred sheet's queue is not emptied here, which is why
// CommitPending checks each entry again.
void ShaderPropertySheet::Clear(bool keepMemory)
{
    for (uint32_t& start : m_KindStart)
        start = 0;
    m_ContentHash = 0;
    m_LayoutHash = 0;
    if (keepMemory && m_Names.owns_data() && m_Descriptors.owns_data() && m_Values.owns_data())
    {
        m_Names.clear();
        m_Descriptors.clear();
        m_Values.clear();
    }
    else
    {
        m_Names.clear_dealloc();
        m_Descriptors.clear_dealloc();
        m_Values.clear_dealloc();
    }
}

void ShaderPropertySheet::CopyFrom(const ShaderPropertySheet& other)
{
    // Copying a sheet onto itself would assign each array from its own range.
    if (&other == this)
        return;
    PrepareForWrite();
    std::memcpy(m_KindStart, other.m_KindStart, sizeof(m_KindStart));
    m_Names.assign(other.m_Names.begin(), other.m_Names.end());
    m_Descriptors.assign(other.m_Descriptors.begin(), other.m_Descriptors.end());
    m_Values.assign(other.m_Values.begin(), other.m_Values.end());
    // The hashes come over as they stand, not recomputed, so they are only as current as those of
    // the other sheet.
    m_ContentHash = other.m_ContentHash;
    m_LayoutHash = other.m_LayoutHash;
}

// Call this before each change made through a shared holder, and use the returned pointer, because
// the holder may be switched to a new sheet.
ShaderPropertySheet* ShaderPropertySheet::GetWritable(ShaderPropertySheet*& holder, MemLabelId label)
{
    if (holder == nullptr)
        holder = SEDGE_NEW(ShaderPropertySheet, label)(label);
    else if (holder->GetRefCount() != 1)
    {
        // The copy is made before Release, so the holder's own reference keeps the old sheet alive
        // while it is being read.
        ShaderPropertySheet* copy = SEDGE_NEW(ShaderPropertySheet, label)(label, *holder);
        holder->Release();
        holder = copy;
    }
    return holder;
}

// Each hash seeds the next: names, then descriptors, then values. A change of layout therefore
// feeds into the content hash too. Descriptors include offsets and marks, so the order in which
// properties were added counts as part of the layout.
void ShaderPropertySheet::ComputeHash()
{
    // An empty sheet gets the same zero hashes as a new or cleared one.
    if (GetPropertyCount() == 0)
    {
        m_ContentHash = 0;
        m_LayoutHash = 0;
        return;
    }
    const uint32_t h = XXH32(m_Names.data(), m_Names.size() * sizeof(int32_t), 0x8F37154Bu);
    m_LayoutHash = XXH32(m_Descriptors.data(), m_Descriptors.size() * sizeof(uint32_t), h);
    m_ContentHash = XXH32(m_Values.data(), m_Values.size(), m_LayoutHash);
}

size_t ShaderPropertySheet::GetFlatSize() const
{
    // The 36 is the 28-byte header plus the 8-byte trailer. One float and one vector take 20 bytes
    // of values, 16 of names and descriptors and these 36, 72 in all.
    return m_Values.size() + 4 * (m_Names.size() + m_Descriptors.size()) + 36;
}

// The destination must have room for GetFlatSize bytes. The hashes are written as last computed.
void ShaderPropertySheet::WriteFlat(uint8_t* destination) const
{
    uint8_t* out = destination;
    std::memcpy(out, m_KindStart, sizeof(m_KindStart));
    out += sizeof(m_KindStart);
    // Empty arrays are skipped because memcpy must not be given a null pointer, even for zero
    // bytes.
    if (!m_Names.empty())
    {
        std::memcpy(out, m_Names.data(), m_Names.size() * 4);
        out += m_Names.size() * 4;
        std::memcpy(out, m_Descriptors.data(), m_Descriptors.size() * 4);
        out += m_Descriptors.size() * 4;
    }
    if (!m_Values.empty())
    {
        std::memcpy(out, m_Values.data(), m_Values.size());
        out += m_Values.size();
    }
    std::memcpy(out, &m_ContentHash, 4);
    std::memcpy(out + 4, &m_LayoutHash, 4);
}

// Checks the whole layout before the sheet takes any of it, so a failure leaves the sheet empty.
// Whatever the sheet held before is dropped first, also on failure.
bool ShaderPropertySheet::ReadFlat(const uint8_t* source, size_t byteCount)
{
    Clear(false);
    if (source == nullptr || byteCount < size_t(kFlatHeaderBytes + kFlatTrailerBytes))
    {
        ErrorString("Property sheet data is truncated.");
        return false;
    }
    uint32_t kindStart[kShaderPropKindCount + 1];
    std::memcpy(kindStart, source, sizeof(kindStart));
    // The starts must begin at 0 and never decrease, or a kind's range would be negative or
    // overlap another.
    bool valid = kindStart[0] == 0;
    for (int k = 0; valid && k < kShaderPropKindCount; ++k)
        valid = kindStart[k] <= kindStart[k + 1];
    const size_t count = kindStart[kShaderPropKindCount];
    // Cannot wrap, since the size check above guarantees room for header and trailer.
    const size_t available = byteCount - kFlatHeaderBytes - kFlatTrailerBytes;
    // Each property needs 8 bytes, a name and a descriptor. Dividing avoids a product that could
    // wrap with a 32-bit size_t. For a 72-byte block with two properties, available is 36, the
    // limit is 4, and 36 - 16 = 20 bytes are left for values.
    valid = valid && count <= available / 8;
    const size_t valueBytes = valid ? available - 8 * count : 0;
    if (valid)
    {
        // Every property's values must lie inside the block.
        const uint8_t* descriptorBytes = source + kFlatHeaderBytes + 4 * count;
        for (int k = 0; valid && k < kShaderPropKindCount; ++k)
            for (uint32_t i = kindStart[k]; valid && i < kindStart[k + 1]; ++i)
            {
                uint32_t descriptor;
                std::memcpy(&descriptor, descriptorBytes + 4 * i, 4);
                const size_t size = (descriptor >> kShaderPropArraySizeShift) & kShaderPropArraySizeMask;
                // A vector at offset 4 with array size 1 ends at 4 + 16 = 20 and just fits 20
                // value bytes. The largest possible sum is a little over a million, so it cannot
                // overflow.
                valid = (descriptor & kShaderPropOffsetMask) + size * kShaderPropertyElementSize[k] <= valueBytes;
            }
    }
    if (!valid)
    {
        ErrorString("Property sheet data is malformed.");
        return false;
    }

    std::memcpy(m_KindStart, kindStart, sizeof(kindStart));
    // The cast is there only to hand the block to the arrays. The setters call PrepareForWrite
    // before they store, which moves the data to owned memory first.
    uint8_t* block = const_cast<uint8_t*>(source);
    int32_t* names = reinterpret_cast<int32_t*>(block + kFlatHeaderBytes);
    uint32_t* descriptors = reinterpret_cast<uint32_t*>(block + kFlatHeaderBytes + 4 * count);
    uint8_t* values = block + kFlatHeaderBytes + 8 * count;
    m_Names.assign_external(names, names + count);
    m_Descriptors.assign_external(descriptors, descriptors + count);
    m_Values.assign_external(values, values + valueBytes);
    // Copied bytewise because the value length need not be a multiple of four, so the trailer may
    // be unaligned. The hashes are taken as stored.
    std::memcpy(&m_ContentHash, values + valueBytes, 4);
    std::memcpy(&m_LayoutHash, values + valueBytes + 4, 4);
    return true;
}

namespace
{
// This table and the defaults below are indexed by TextureCompanion and must keep its order.
const char* const kTextureCompanionSuffix[kTextureCompanionCount] = {"_ST", "_TexelSize", "_HDR"};
const Vector4f kTextureCompanionDefault[kTextureCompanionCount] = {
    Vector4f(1, 1, 0, 0), Vector4f(1, 1, 1, 1), Vector4f(1, 1, 0, 0)};
// Position of the first companion index. Adding 4 * which reaches the others, so the three indices
// must stay adjacent 32-bit fields in TextureCompanion order.
const size_t kCompanionIndexOffset = offsetof(ShaderTextureValue, scaleOffsetIndex);

// A name supplied by the caller wins; otherwise the name is built from the texture's. "_MainTex"
// with "_ST" needs 8 + 3 + 1 = 12 characters and gives "_MainTex_ST".
FastPropertyName CompanionName(const TexturePropertyNames& names, TextureCompanion which)
{
    const FastPropertyName given[kTextureCompanionCount] = {names.scaleOffsetName, names.texelSizeName, names.hdrDecodeName};
    if (given[which].IsValid())
        return given[which];
    const char* base = names.name.GetName();
    const char* suffix = kTextureCompanionSuffix[which];
    const size_t baseLength = std::strlen(base), suffixLength = std::strlen(suffix);
    dynamic_array<char> text(kMemTempAlloc);
    text.resize_uninitialized(baseLength + suffixLength + 1);
    std::memcpy(text.data(), base, baseLength);
    // The extra byte copies the terminating zero along with the suffix.
    std::memcpy(text.data() + baseLength, suffix, suffixLength + 1);
    return FastPropertyName(text.data());
}

bool NearlyEqual(float a, float b)
{
    return std::fabs(a - b) <= 1e-6f;
}
}

ShaderTextureValue ShaderPropertySheet::GetTextureValue(int index) const
{
    ShaderTextureValue value;
    std::memcpy(&value, GetValueData(index), sizeof(value));
    return value;
}

// Returns a value offset, not an index: adding companion vectors shifts the texture's index but
// not its bytes. For a texture that already exists addCompanions has no effect, and
// WriteTextureCompanion creates a missing companion when one is written.
int ShaderPropertySheet::FindOrAddTexture(const TexturePropertyNames& names, bool addCompanions)
{
    int index = FindPropertyIndex(names.name, kShaderPropTexture);
    if (index >= 0)
    {
        // Callers write through the returned offset, so the arrays must be owned on this path too.
        PrepareForWrite();
        return int(GetValueOffset(index));
    }
    index = AddProperty(names.name, kShaderPropTexture, 1);
    if (index < 0)
        return -1;
    const int offset = int(GetValueOffset(index));
    // The three trailing -1 values mean that no companion is known yet. They must be in the buffer
    // before the loop below, since WriteTextureCompanion reads them from there.
    const ShaderTextureValue cleared = {{0, kShaderTexDimNone, kShaderTexDimAny, 0, 0, -1}, -1, -1, -1};
    std::memcpy(m_Values.data() + offset, &cleared, sizeof(cleared));
    if (addCompanions)
        for (int which = 0; which < kTextureCompanionCount; ++which)
            WriteTextureCompanion(offset, names, TextureCompanion(which), kTextureCompanionDefault[which]);
    return offset;
}

// The arrays must already be owned, as they are after FindOrAddTexture. The value is stored raw,
// with no gamma conversion.
void ShaderPropertySheet::WriteTextureCompanion(int textureOffset, const TexturePropertyNames& names,
    TextureCompanion which, const Vector4f& value)
{
    uint8_t* indexBytes = m_Values.data() + textureOffset + kCompanionIndexOffset + 4 * which;
    int32_t relative;
    std::memcpy(&relative, indexBytes, 4);
    // The index is kept relative to the start of the vector block so that added floats do not
    // spoil it. With the block at 2, relative 1 means index 3; after one more float the block
    // starts at 3 and the same vector is found at 4.
    int index = relative >= 0 ? int(m_KindStart[kShaderPropVector]) + relative : -1;
    if (index < 0 || index >= int(m_KindStart[kShaderPropVector + 1]))
    {
        // This may grow the value buffer and leave indexBytes dangling, so the address is worked
        // out afresh when the relative index is stored.
        index = FindOrAddProperty(CompanionName(names, which), kShaderPropVector, 1, 0);
        if (index < 0)
            return;
        m_Descriptors[index] |= kShaderPropTextureCompanionMark;
        relative = index - int(m_KindStart[kShaderPropVector]);
        // Adding a vector moves no value bytes: the texture's offset still holds.
        std::memcpy(m_Values.data() + textureOffset + kCompanionIndexOffset + 4 * which, &relative, 4);
    }
    std::memcpy(m_Values.data() + GetValueOffset(index), &value, sizeof(value));
}

// Resets the texel size and HDR companions along with the binding but leaves scale and offset
// alone. For id 0 the dimension becomes none and the texel size returns to (1, 1, 1, 1).
void ShaderPropertySheet::SetTextureFromID(const TexturePropertyNames& names, uint32_t textureID, int width, int height,
    float texelWidth, float texelHeight)
{
    const int offset = FindOrAddTexture(names, true);
    if (offset < 0)
        return;
    ShaderTextureValue value;
    std::memcpy(&value, m_Values.data() + offset, sizeof(value));
    value.binding.textureID = textureID;
    value.binding.dimension = textureID != 0 ? kShaderTexDim2D : kShaderTexDimNone;
    // Must come before the companion writes. They may store new companion indices in the buffer,
    // and writing this local copy afterwards would put the old ones back.
    std::memcpy(m_Values.data() + offset, &value, sizeof(value));
    const Vector4f texelSize = textureID != 0 ? Vector4f(texelWidth, texelHeight, float(width), float(height))
                                              : kTextureCompanionDefault[kTextureCompanionTexelSize];
    WriteTextureCompanion(offset, names, kTextureCompanionTexelSize, texelSize);
    WriteTextureCompanion(offset, names, kTextureCompanionHDRDecode, kTextureCompanionDefault[kTextureCompanionHDRDecode]);
}

void ShaderPropertySheet::SetTextureID(FastPropertyName name, uint32_t textureID, int32_t dimension, uint32_t extra)
{
    const int offset = FindOrAddTexture(TexturePropertyNames(name), false);
    if (offset < 0)
        return;
    // The whole value is read and written back so that the companion indices survive the new
    // binding.
    ShaderTextureValue value;
    std::memcpy(&value, m_Values.data() + offset, sizeof(value));
    AssignTexture(value.binding, textureID, dimension, extra, 0, name);
    std::memcpy(m_Values.data() + offset, &value, sizeof(value));
}

// Each pair snaps only as a whole: a scale of (1.0000005, 1) becomes exactly (1, 1), while
// (1.0000005, 2) is kept. Nearly default values therefore end up with identical bytes, and
// ComputeHash works on bytes.
void ShaderPropertySheet::StoreScaleOffset(int textureOffset, const TexturePropertyNames& names, Vector4f value)
{
    if (NearlyEqual(value.x, 1.0f) && NearlyEqual(value.y, 1.0f))
        value.x = value.y = 1.0f;
    if (NearlyEqual(value.z, 0.0f) && NearlyEqual(value.w, 0.0f))
        value.z = value.w = 0.0f;
    WriteTextureCompanion(textureOffset, names, kTextureCompanionScaleOffset, value);
}

void ShaderPropertySheet::SetTextureScaleOffset(const TexturePropertyNames& names, const Vector2f& scale,
    const Vector2f& offset)
{
    const int textureOffset = FindOrAddTexture(names, true);
    if (textureOffset >= 0)
        StoreScaleOffset(textureOffset, names, Vector4f(scale.x, scale.y, offset.x, offset.y));
}

// Components 0 and 1 are the scale, 2 and 3 the offset. All four are written back, so the other
// three must be fetched first: by the stored index, else by name, else from the default (1, 1, 0,
// 0).
void ShaderPropertySheet::SetTextureScaleOffsetComponent(const TexturePropertyNames& names, int component, float value)
{
    if (component < 0 || component > 3)
        return;
    const int textureOffset = FindOrAddTexture(names, true);
    if (textureOffset < 0)
        return;
    Vector4f current = kTextureCompanionDefault[kTextureCompanionScaleOffset];
    int32_t relative;
    std::memcpy(&relative, m_Values.data() + textureOffset + kCompanionIndexOffset, 4);
    int index = relative >= 0 ? int(m_KindStart[kShaderPropVector]) + relative : -1;
    if (index < 0 || index >= int(m_KindStart[kShaderPropVector + 1]))
        index = FindPropertyIndex(CompanionName(names, kTextureCompanionScaleOffset), kShaderPropVector);
    if (index >= 0)
        std::memcpy(&current, GetValueData(index), sizeof(current));
    current[component] = value;
    StoreScaleOffset(textureOffset, names, current);
}

// Companion indices in the value count from the start of this sheet's own vector block. A value
// taken from another sheet would point at unrelated vectors here; CopyTextureProperty carries
// companions over by name instead.
void ShaderPropertySheet::SetTextureValue(FastPropertyName name, const ShaderTextureValue& value)
{
    const int index = FindOrAddProperty(name, kShaderPropTexture, 1, 0);
    if (index < 0)
        return;
    PrepareForWrite();
    std::memcpy(m_Values.data() + GetValueOffset(index), &value, sizeof(value));
}

void ShaderPropertySheet::ClearTextureReferences(uint32_t textureID)
{
    for (uint32_t i = m_KindStart[kShaderPropTexture]; i < m_KindStart[kShaderPropTexture + 1]; ++i)
    {
        uint32_t bound;
        std::memcpy(&bound, GetValueData(int(i)) + offsetof(ShaderTextureProperty, textureID), 4);
        if (bound != textureID)
            continue;
        // Ownership is taken only once a match is found, so a borrowing sheet without a match for
        // this id stays borrowed. The write address is taken afterwards because the data may have
        // moved.
        PrepareForWrite();
        const uint32_t none = 0;
        // Only the id is zeroed; dimension and companions stay as they are.
        std::memcpy(m_Values.data() + GetValueOffset(int(i)) + offsetof(ShaderTextureProperty, textureID), &none, 4);
    }
}

bool ShaderPropertySheet::CopyTextureProperty(const TexturePropertyNames& names, const ShaderPropertySheet& source)
{
    const int sourceIndex = source.FindPropertyIndex(names.name, kShaderPropTexture);
    // Copying from itself changes nothing and only reports whether the texture exists.
    if (sourceIndex < 0 || &source == this)
        return sourceIndex >= 0;
    const ShaderTextureValue from = source.GetTextureValue(sourceIndex);
    const int offset = FindOrAddTexture(names, true);
    if (offset < 0)
        return false;
    ShaderTextureValue to;
    to.binding = from.binding;
    // The source's indices count within the source's vector block and mean nothing here. With -1,
    // the next companion write finds the vector again by name.
    to.scaleOffsetIndex = to.texelSizeIndex = to.hdrDecodeIndex = -1;
    std::memcpy(m_Values.data() + offset, &to, sizeof(to));

    const int32_t companions[kTextureCompanionCount] = {from.scaleOffsetIndex, from.texelSizeIndex, from.hdrDecodeIndex};
    const int sourceVectors = source.GetKindBegin(kShaderPropVector);
    for (int32_t relative : companions)
    {
        const int companion = sourceVectors + relative;
        // A companion that the source never linked, or whose index lies past its vectors, is
        // skipped, so this sheet keeps what it has for it.
        if (relative < 0 || companion >= source.GetKindEnd(kShaderPropVector))
            continue;
        const int index = FindOrAddProperty(source.GetName(companion), kShaderPropVector, 1, 0);
        if (index < 0)
            continue;
        const uint32_t marks = kShaderPropGammaMark | kShaderPropTextureCompanionMark;
        // The marks are replaced, not merged, because the value below is copied in stored form.
        // The gamma mark has to match those bytes for GetVector to convert them correctly.
        m_Descriptors[index] = (m_Descriptors[index] & ~marks) | (source.GetDescriptor(companion) & marks);
        std::memcpy(m_Values.data() + GetValueOffset(index), source.GetValueData(companion), 16);
    }
    return true;
}

// Until CommitPending runs, the property is invisible to FindPropertyIndex and the getters. Names
// are not checked for duplicates, so a caller wanting one entry per name asks FindPending first.
int DeferredShaderPropertySheet::QueuePending(FastPropertyName name, ShaderPropertyKind kind, int arraySize,
    const void* value)
{
    // These are kinds 0 to 2, and the counters in CommitPending have room for just those three.
    if (kind != kShaderPropFloat && kind != kShaderPropVector && kind != kShaderPropMatrix)
        return -1;
    uint32_t descriptor = 0;
    if (!AppendValueSpace(name, kind, arraySize, descriptor))
        return -1;
    const size_t offset = descriptor & kShaderPropOffsetMask;
    // Taken from the growth of the buffer, so it reflects the clamped array size. A non-null value
    // must supply this many bytes.
    const size_t bytes = m_Values.size() - offset;
    if (value != nullptr)
        std::memcpy(m_Values.data() + offset, value, bytes);
    else
        std::memset(m_Values.data() + offset, 0, bytes);
    m_Pending.push_back({int32_t(kind), name.index, descriptor});
    return int(m_Pending.size()) - 1;
}

int DeferredShaderPropertySheet::FindPending(FastPropertyName name, ShaderPropertyKind kind) const
{
    for (size_t i = 0; i < m_Pending.size(); ++i)
        if (m_Pending[i].name == name.index && m_Pending[i].kind == int32_t(kind))
            return int(i);
    return -1;
}

// Merges the queue by moving each kind's block at most once. With starts {0, 2, 3, 3, 3, 3, 3} and
// one float and two vectors queued, the new starts are {0, 3, 6, 6, 6, 6, 6}; the float lands at
// index 2 and the vectors at 4 and 5. Value bytes are already in place and do not move.
void DeferredShaderPropertySheet::CommitPending()
{
    if (m_Pending.empty())
        return;
    // An entry whose bytes are gone (the sheet was cleared meanwhile) is dropped.
    uint32_t pendingOfKind[3] = {0, 0, 0};
    for (const PendingEntry& entry : m_Pending)
    {
        const size_t size = (entry.descriptor >> kShaderPropArraySizeShift) & kShaderPropArraySizeMask;
        if ((entry.descriptor & kShaderPropOffsetMask) + size * kShaderPropertyElementSize[entry.kind] <= m_Values.size())
            ++pendingOfKind[entry.kind];
    }
    const uint32_t added = pendingOfKind[0] + pendingOfKind[1] + pendingOfKind[2];

    PrepareForWrite();
    const uint32_t oldCount = m_KindStart[kShaderPropKindCount];
    m_Names.resize_uninitialized(oldCount + added);
    m_Descriptors.resize_uninitialized(oldCount + added);

    // New starts: each kind moves up by the pending entries of the kinds before it.
    uint32_t newStart[kShaderPropKindCount + 1];
    uint32_t shift = 0;
    for (int k = 0; k <= kShaderPropKindCount; ++k)
    {
        newStart[k] = m_KindStart[k] + shift;
        if (k < 3)
            shift += pendingOfKind[k];
    }
    // Move the blocks from the last kind down, so nothing is overwritten before it moved.
    for (int k = kShaderPropKindCount - 1; k >= 0; --k)
    {
        const uint32_t count = m_KindStart[k + 1] - m_KindStart[k];
        // Old and new ranges can overlap, hence memmove. Floats never move, because nothing comes
        // before them.
        if (count != 0 && newStart[k] != m_KindStart[k])
        {
            std::memmove(m_Names.data() + newStart[k], m_Names.data() + m_KindStart[k], count * sizeof(int32_t));
            std::memmove(m_Descriptors.data() + newStart[k], m_Descriptors.data() + m_KindStart[k], count * sizeof(uint32_t));
        }
    }
    // The first free slot of each kind, directly after its moved block.
    uint32_t next[3];
    for (int k = 0; k < 3; ++k)
        next[k] = newStart[k] + (m_KindStart[k + 1] - m_KindStart[k]);
    for (const PendingEntry& entry : m_Pending)
    {
        const size_t size = (entry.descriptor >> kShaderPropArraySizeShift) & kShaderPropArraySizeMask;
        // Must be the same test as in the counting pass. If the two differed, slots would stay
        // unfilled or entries would run into the next kind's block.
        if ((entry.descriptor & kShaderPropOffsetMask) + size * kShaderPropertyElementSize[entry.kind] > m_Values.size())
            continue;
        m_Names[next[entry.kind]] = entry.name;
        m_Descriptors[next[entry.kind]] = entry.descriptor;
        ++next[entry.kind];
    }
    // Replaced last, since the moves and the slot positions above are worked out from the old
    // starts.
    std::memcpy(m_KindStart, newStart, sizeof(newStart));
    m_Pending.clear();
}
