/*
 * Keeps a mesh's vertices, indices, submeshes, skin and blend shapes on the CPU, copies them to
 * GPU buffers once they have changed, and reads and writes the stored form. The geometry sits in a
 * reference-counted record that others may still be reading, so setters call UnshareMeshData first
 * and then work on a private copy. They raise dirty flags and tell the linked users;
 * UpdateGpuBuffers uploads what is flagged and clears the flags. Loading runs through Transfer,
 * which ends in ValidateLoadedData, and then AwakeFromLoad, which uploads the data or finishes a
 * background upload from a stream file.
 */
#include "Runtime/Graphics/Mesh/Mesh.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Mesh/CompressedMesh.h"
#include "Runtime/Graphics/Mesh/MeshAsyncUpload.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Serialize/SerializationCaching/StreamedData.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/IDGenerator.h"

IMPLEMENT_OBJECT_CLASS(Mesh, kClassMesh)
// Fixed engine layouts get their shared formats when graphics start.
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassMesh, nullptr, &ResolveStaticVertexFormats, &ClearStaticVertexFormats)

namespace
{
// Indexed by channel number, so the order has to follow the kVertexChannel values. The setters use
// the names in their error texts.
const char* const kChannelNames[kVertexChannelCount] = {"vertices", "normals", "tangents", "colors", "uv", "uv2",
    "uv3", "uv4", "uv5", "uv6", "uv7", "uv8", "blend weights", "blend indices"};

IDGenerator& MeshIDGenerator()
{
    static IDGenerator* generator = []
    {
        IDGenerator* g = new IDGenerator(kMemGeometry);
        // Mesh IDs start at 1: 0 means none.
        if (g->AllocateID() != 0)
            g->Free(0);
        return g;
    }();
    return *generator;
}

// Starts inside out, with min at +infinity and max at -infinity, so that the first point sets both
// corners. Get needs at least one Add before it: otherwise the centre is infinity minus infinity,
// a NaN.
struct BoundsBuilder
{
    Vector3f min = Vector3f(std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::infinity());
    Vector3f max = Vector3f(-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity());
    void Add(const Vector3f& p)
    {
        min = Vector3f(std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z));
        max = Vector3f(std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z));
    }
    // AABB takes a centre and a half size: corners at 2 and 6 give 4 and 2.
    AABB Get() const { return AABB((min + max) * 0.5f, (max - min) * 0.5f); }
};

// Stores one index of 2 or 4 bytes.
void StoreIndex(uint8_t* at, uint32_t size, uint32_t value)
{
    if (size == 4)
        std::memcpy(at, &value, 4);
    else
    {
        // Keeps the low 16 bits, so 65,537 would be stored as 1. Callers with larger values widen
        // the buffer first, as SetIndices does.
        const uint16_t narrow = uint16_t(value);
        std::memcpy(at, &narrow, 2);
    }
}

Vector3f ReadPosition(const StridedChannel& channel, uint32_t v)
{
    Vector3f p;
    // Copied as bytes, so the stride need not keep positions aligned. The 64-bit product keeps the
    // offset from wrapping in large meshes.
    std::memcpy(&p, channel.data + uint64_t(v) * channel.stride, sizeof(p));
    return p;
}

// Visits `count` stored indices from byte `first` in order, the index size read
// once rather than per index; stops when visit answers false. The caller has
// checked that the range lies in the buffer.
template<class Visit>
bool VisitIndices(const uint8_t* first, uint32_t size, uint32_t count, Visit&& visit)
{
    if (size == 4)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            uint32_t v;
            std::memcpy(&v, first + size_t(i) * 4, 4);
            if (!visit(v))
                return false;
        }
        return true;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        uint16_t v;
        std::memcpy(&v, first + size_t(i) * 2, 2);
        if (!visit(uint32_t(v)))
            return false;
    }
    // Also reached for an empty range, so a check over no indices passes.
    return true;
}
} // namespace

// --- Older stored forms -----------------------------------------------------

namespace
{
// Bone weights as versions up to 8 stored them beside the vertex data.
struct StoredBoneWeights4
{
    BoneWeights4 value;
    static const char* GetTypeString() { return "BoneWeights4"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        static const char* const kWeights[] = {"weight[0]", "weight[1]", "weight[2]", "weight[3]"};
        static const char* const kBones[] = {"boneIndex[0]", "boneIndex[1]", "boneIndex[2]", "boneIndex[3]"};
        // The four weights come first and the four bone numbers after them; the stored record is
        // laid out in that order.
        for (int i = 0; i < 4; ++i)
            transfer.Transfer(value.weight[i], kWeights[i]);
        for (int i = 0; i < 4; ++i)
            transfer.Transfer(value.boneIndex[i], kBones[i]);
    }
};

// A vertex colour of versions up to 5: four bytes, red the lowest.
struct StoredColor32
{
    uint32_t rgba = 0;
    static const char* GetTypeString() { return "ColorRGBA"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { transfer.Transfer(rgba, "rgba"); }
};

// Versions up to 5 stored each vertex channel as an array of its own.
struct StoredVertexArrays
{
    dynamic_array<Vector3f> positions {kMemTempAlloc};
    dynamic_array<Vector2f> uv0 {kMemTempAlloc};
    dynamic_array<Vector2f> uv1 {kMemTempAlloc};
    dynamic_array<Vector4f> tangents {kMemTempAlloc};
    dynamic_array<Vector3f> normals {kMemTempAlloc};
    dynamic_array<StoredColor32> colors {kMemTempAlloc};

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(positions, "m_Vertices");
        transfer.Transfer(uv0, "m_UV");
        transfer.Transfer(uv1, "m_UV1");
        transfer.Transfer(tangents, "m_Tangents");
        transfer.Transfer(normals, "m_Normals");
        transfer.Transfer(colors, "m_Colors");
    }

    // One bit for each array that holds something. An empty array means the channel was not
    // stored, and leaving its bit out keeps the mesh from getting a channel nobody fills.
    uint32_t ChannelMask() const
    {
        uint32_t mask = positions.empty() ? 0u : 1u << kVertexChannelPosition;
        mask |= normals.empty() ? 0u : 1u << kVertexChannelNormal;
        mask |= tangents.empty() ? 0u : 1u << kVertexChannelTangent;
        mask |= uv0.empty() ? 0u : 1u << kVertexChannelTexCoord0;
        mask |= uv1.empty() ? 0u : 1u << (kVertexChannelTexCoord0 + 1);
        mask |= colors.empty() ? 0u : 1u << kVertexChannelColor;
        return mask;
    }
};

// Copies an array into a channel whose format holds its elements as they are,
// at most the vertex count of them.
template<class T>
void CopyIntoChannel(const VertexData& data, int channel, uint32_t format, uint32_t dimension, const dynamic_array<T>& values)
{
    const ChannelInfo& info = data.GetChannel(channel);
    const StridedChannel target = data.GetChannelData(channel);
    // The values are copied as raw bytes, so a channel of another format or with fewer components
    // is left alone. One with more components gets only its first ones written.
    if (target.data == nullptr || info.format != format || ChannelDimension(info) < dimension)
        return;
    // A longer array is cut so that nothing is written past the buffer; a shorter one leaves the
    // remaining vertices as they are.
    const size_t count = std::min<size_t>(values.size(), data.GetVertexCount());
    for (size_t v = 0; v < count; ++v)
        std::memcpy(target.data + v * target.stride, &values[v], sizeof(T));
}

// The arrays into a mesh of their vertex count and channels (the mesh's
// transfer has unshared its data).
void ReadStoredVertexArrays(Mesh& mesh, const StoredVertexArrays& arrays)
{
    // The positions decide the vertex count, and the other arrays are cut to it. The resize has to
    // come first because it makes the channels that the copies write into.
    mesh.ResizeVertices(uint32_t(arrays.positions.size()), arrays.ChannelMask());
    const VertexData& data = mesh.GetVertexData();
    CopyIntoChannel(data, kVertexChannelPosition, VertexFormat::Float32, 3, arrays.positions);
    CopyIntoChannel(data, kVertexChannelNormal, VertexFormat::Float32, 3, arrays.normals);
    CopyIntoChannel(data, kVertexChannelTangent, VertexFormat::Float32, 4, arrays.tangents);
    CopyIntoChannel(data, kVertexChannelTexCoord0, VertexFormat::Float32, 2, arrays.uv0);
    CopyIntoChannel(data, kVertexChannelTexCoord0 + 1, VertexFormat::Float32, 2, arrays.uv1);
    CopyIntoChannel(data, kVertexChannelColor, VertexFormat::UNorm8, 4, arrays.colors);
}

// Weights of another count than the vertices' are refused.
void ReadStoredSkin(Mesh& mesh, const dynamic_array<StoredBoneWeights4>& skin)
{
    if (skin.empty())
        return;
    if (skin.size() != mesh.GetVertexCount())
    {
        ErrorString("Serialized bone weights have unexpected size");
        return;
    }
    // The stored type only wraps the value for the transfer, so the weights are unwrapped into the
    // plain array that SetBoneWeights takes.
    dynamic_array<BoneWeights4> weights(kMemTempAlloc);
    weights.resize_initialized(skin.size());
    for (size_t v = 0; v < skin.size(); ++v)
        weights[v] = skin[v].value;
    mesh.SetBoneWeights(weights.data(), weights.size());
}
} // namespace

// --- Stored records ---------------------------------------------------------

template<class TransferFunction>
void SubMesh::Transfer(TransferFunction& transfer)
{
    // Transfer types without versions have no such call; the test lets one template serve them as
    // well.
    if constexpr (requires { transfer.DeclareVersion(2); })
        transfer.DeclareVersion(2);
    // The two triangulated fields of a submesh are not stored, since BuildUploadIndices works them
    // out again at upload.
    transfer.Transfer(firstByte, "firstByte");
    transfer.Transfer(indexCount, "indexCount");
    transfer.Transfer(topology, "topology");
    transfer.Transfer(baseVertex, "baseVertex");
    transfer.Transfer(firstVertex, "firstVertex");
    transfer.Transfer(vertexCount, "vertexCount");
    transfer.Transfer(localAABB, "localAABB");
}

template<class TransferFunction>
void BlendShapeVertex::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(vertex, "vertex");
    transfer.Transfer(normal, "normal");
    transfer.Transfer(tangent, "tangent");
    transfer.Transfer(index, "index");
}

template<class TransferFunction>
void MeshBlendShape::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(firstVertex, "firstVertex");
    transfer.Transfer(vertexCount, "vertexCount");
    transfer.Transfer(hasNormals, "hasNormals");
    transfer.Transfer(hasTangents, "hasTangents");
    transfer.Align();
}

template<class TransferFunction>
void MeshBlendShapeChannel::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(name, "name");
    transfer.Transfer(nameHash, "nameHash");
    transfer.Transfer(frameIndex, "frameIndex");
    transfer.Transfer(frameCount, "frameCount");
}

template<class TransferFunction>
void BlendShapeData::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(vertices, "vertices");
    transfer.Align();
    transfer.Transfer(shapes, "shapes");
    transfer.Align();
    transfer.Transfer(channels, "channels");
    transfer.Align();
    transfer.Transfer(fullWeights, "fullWeights");
    transfer.Align();
}

void BlendShapeData::Clear()
{
    vertices.clear();
    shapes.clear();
    channels.clear();
    fullWeights.clear();
}

// Checks each reference in turn: vertex numbers against the mesh, shape ranges against the vertex
// list and channel ranges against the shapes. Sums are taken in 64 bits, because a first vertex of
// 0xFFFFFFFF plus a count of 2 would wrap to 1 and pass.
bool BlendShapeData::IsConsistent(uint32_t vertexCount) const
{
    for (const BlendShapeVertex& v : vertices)
        if (v.index >= vertexCount)
            return false;
    for (const MeshBlendShape& s : shapes)
        if (uint64_t(s.firstVertex) + s.vertexCount > vertices.size())
            return false;
    // Negative values are refused before the casts: -1 and 1 cast to 64 bits would add up to 0 and
    // look valid.
    for (const MeshBlendShapeChannel& c : channels)
        if (c.frameIndex < 0 || c.frameCount < 0 || uint64_t(c.frameIndex) + uint64_t(c.frameCount) > shapes.size())
            return false;
    // The two arrays run in parallel, one full weight per frame.
    return fullWeights.size() == shapes.size();
}

// --- SharedMeshData ---------------------------------------------------------

SharedMeshData::SharedMeshData(MemLabelId label)
    : m_Label(label), m_IndexBuffer(label), m_SubMeshes(label), m_BindPose(label)
{
}

// The copy has a reference count of its own and starts without the converted bone weight caches.
// They are derived data, and GetBoneWeights fills them again when asked.
SharedMeshData::SharedMeshData(MemLabelId label, const SharedMeshData& other)
    : m_Label(label), m_IndexBuffer(label), m_SubMeshes(label), m_BindPose(label), m_IndexFormat(other.m_IndexFormat)
{
    m_VertexData.CopyFromKeepingOrder(other.m_VertexData.GetTag(), other.m_VertexData, other.m_VertexData.GetChannelMask());
    m_IndexBuffer.assign(other.m_IndexBuffer.begin(), other.m_IndexBuffer.end());
    m_SubMeshes.assign(other.m_SubMeshes.begin(), other.m_SubMeshes.end());
    m_BindPose.assign(other.m_BindPose.begin(), other.m_BindPose.end());
    m_VariableBoneCountWeights.m_Data.assign(other.m_VariableBoneCountWeights.m_Data.begin(),
        other.m_VariableBoneCountWeights.m_Data.end());
}

// The last holder deletes the record. The acquire-release order makes what other threads did with
// the record visible before it is destroyed.
void SharedMeshData::Release() const
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        // Copied out first, because the label lives inside the object being deleted.
        const MemLabelId label = m_Label;
        SharedMeshData* self = const_cast<SharedMeshData*>(this);
        SEDGE_DELETE(self, label);
    }
}

// Takes a byte offset, not an index number, and does not check it: callers first prove that the
// whole range lies in the buffer.
uint32_t SharedMeshData::GetIndex(size_t byteOffset) const
{
    if (m_IndexFormat == kIndexFormat32)
    {
        uint32_t v;
        std::memcpy(&v, m_IndexBuffer.data() + byteOffset, 4);
        return v;
    }
    uint16_t v;
    std::memcpy(&v, m_IndexBuffer.data() + byteOffset, 2);
    return v;
}

// --- Bone weights ------------------------------------------------------------

void ConvertBoneChannelsToBoneWeights4(const VertexData& vertexData, BoneWeights4* out)
{
    // CopyFrom converts the bone channels, whatever their stored formats, into default ones side
    // by side in one stream. If its stride equals the size of a BoneWeights4, the result is a
    // single block copy; otherwise the output is zeroed.
    VertexData packed;
    packed.CopyFrom(1, vertexData, kVertexChannelMaskBones, kDefaultChannelOrder, kDefaultChannelFormats);
    const uint32_t count = vertexData.GetVertexCount();
    if (packed.GetDataPtr() != nullptr && packed.GetStream(0).stride == sizeof(BoneWeights4))
        std::memcpy(out, packed.GetDataPtr(), size_t(count) * sizeof(BoneWeights4));
    else
        std::fill(out, out + count, BoneWeights4{});
    // A mesh with bone numbers but no weights follows its first bone fully. This has to run after
    // the copy, which writes the same fields.
    if (!vertexData.HasChannel(kVertexChannelBlendWeights))
        for (uint32_t v = 0; v < count; ++v)
            out[v].weight[0] = 1.0f;
}

bool SharedMeshData::AreVariableBoneWeightsConsistent() const
{
    // A mesh without variable weights counts as consistent, as there is nothing to check.
    return m_VariableBoneCountWeights.m_Data.empty() ||
        m_VariableBoneCountWeights.IsConsistent(m_VertexData.GetVertexCount());
}

// Leaves m_BoneWeights4 alone; SetChannelsDirty drops that one separately.
void SharedMeshData::ClearBoneWeightCaches()
{
    m_BoneWeights2.clear_dealloc();
    m_BoneWeights1.clear_dealloc();
}

// Returns a pointer into the record or into one of its caches, so it lasts only until the weights
// change or the record is released. 255 asks for the variable stream itself, while 1, 2 and 4 ask
// for fixed records. Null with a size of 0 means that there are no weights, they are inconsistent
// or the number is unknown.
const void* SharedMeshData::GetBoneWeights(int bonesPerVertex, size_t& outSize)
{
    outSize = 0;
    const dynamic_array<uint32_t>& variable = m_VariableBoneCountWeights.m_Data;
    const uint32_t count = m_VertexData.GetVertexCount();
    if (bonesPerVertex == 255)
    {
        if (variable.empty())
            return nullptr;
        outSize = variable.size() * 4;
        return variable.data();
    }
    if (!HasBoneWeights())
        return nullptr;
    if (bonesPerVertex != 1 && bonesPerVertex != 2 && bonesPerVertex != 4)
    {
        ErrorString("Unknown bonesPerVertex in GetBoneWeights()");
        return nullptr;
    }
    // A size in bytes: 100 vertices take 400 with one bone, which is a bare bone number, 1,600
    // with two and 3,200 with four.
    outSize = size_t(count) * (bonesPerVertex == 4 ? 32 : bonesPerVertex == 2 ? 16 : 4);
    if (!variable.empty())
    {
        // Checked before the conversions, which have to find each vertex's influences through
        // positions stored in the data itself.
        if (!AreVariableBoneWeightsConsistent())
        {
            outSize = 0;
            return nullptr;
        }
        // Each vertex's first influences; 2 and 4 are renormalised over the ones taken.
        const int n = bonesPerVertex;
        // An empty cache means not built yet, so each width is converted once and then kept until
        // the weights change.
        if (n == 1 && m_BoneWeights1.empty())
        {
            m_BoneWeights1.resize_zeroed(count);
            m_VariableBoneCountWeights.GetFirstBoneIndices(m_BoneWeights1.data(), count);
        }
        else if (n == 2 && m_BoneWeights2.empty())
        {
            m_BoneWeights2.resize_zeroed(count);
            m_VariableBoneCountWeights.ToBoneWeights2(m_BoneWeights2.data(), count);
        }
        else if (n == 4 && m_BoneWeights4.empty())
        {
            m_BoneWeights4.resize_zeroed(count);
            m_VariableBoneCountWeights.ToBoneWeights4(m_BoneWeights4.data(), count);
        }
        return n == 1 ? static_cast<const void*>(m_BoneWeights1.data())
            : n == 2 ? static_cast<const void*>(m_BoneWeights2.data()) : static_cast<const void*>(m_BoneWeights4.data());
    }
    // From the channels: raw when the bone stream already has the record's layout.
    const ChannelInfo& w = m_VertexData.GetChannel(kVertexChannelBlendWeights);
    const ChannelInfo& b = m_VertexData.GetChannel(kVertexChannelBlendIndices);
    // The mask keeps the stream number within 0 to 3.
    const VertexStreamDesc& stream = m_VertexData.GetStream(b.stream & 3);
    auto rawLayout = [&](uint32_t n)
    {
        // For n = 4 this asks for weights at offset 0, bone numbers at offset 16, a stride of 32
        // and no other channel in the stream. The bytes are then already an array of BoneWeights4
        // and can be returned without a copy.
        return m_VertexData.HasChannel(kVertexChannelBlendWeights) && w.stream == b.stream && w.offset == 0 &&
            w.format == 0 && ChannelDimension(w) == n && b.format == 10 && ChannelDimension(b) == n &&
            b.offset == n * 4 && stream.stride == n * 8 && stream.channelMask == kVertexChannelMaskBones;
    };
    const uint8_t* streamData = m_VertexData.GetDataPtr() != nullptr ? m_VertexData.GetDataPtr() + stream.offset : nullptr;
    // The channels may be declared while their bytes are not in memory, for instance while they
    // still lie in a stream file.
    if (streamData == nullptr)
    {
        outSize = 0;
        return nullptr;
    }
    const BoneWeights4* four = nullptr;
    if (rawLayout(4))
        four = reinterpret_cast<const BoneWeights4*>(streamData);
    if (bonesPerVertex == 4 && four != nullptr)
        return four;
    if (bonesPerVertex == 2 && rawLayout(2))
        return streamData;
    // With bone numbers alone, one per vertex and nothing else in the stream, the stream already
    // is the array of 4-byte indices.
    if (bonesPerVertex == 1 && !m_VertexData.HasChannel(kVertexChannelBlendWeights) && b.format == 10 &&
        ChannelDimension(b) == 1 && stream.stride == 4)
        return streamData;
    // Everything that could not be returned directly goes by way of the four-bone form, from which
    // the narrower answers below are derived.
    if (four == nullptr)
    {
        if (m_BoneWeights4.empty())
        {
            m_BoneWeights4.resize_uninitialized(count);
            ConvertBoneChannelsToBoneWeights4(m_VertexData, m_BoneWeights4.data());
        }
        four = m_BoneWeights4.data();
        if (bonesPerVertex == 4)
            return four;
    }
    if (bonesPerVertex == 2)
    {
        if (m_BoneWeights2.empty())
        {
            m_BoneWeights2.resize_uninitialized(count);
            for (uint32_t v = 0; v < count; ++v)
            {
                // Dropping the third and fourth influence leaves weights that may not add up to 1,
                // so the two kept are scaled: 0.5 and 0.3 become 0.625 and 0.375.
                const float w0 = four[v].weight[0], w1 = four[v].weight[1], sum = w0 + w1;
                BoneWeights2& out = m_BoneWeights2[v];
                out.boneIndex[0] = four[v].boneIndex[0];
                out.boneIndex[1] = four[v].boneIndex[1];
                // Two zero weights stay zero instead of becoming 0/0.
                out.weight[0] = sum > 0.0f ? w0 / sum : 0.0f;
                out.weight[1] = sum > 0.0f ? w1 / sum : 0.0f;
            }
        }
        return m_BoneWeights2.data();
    }
    if (m_BoneWeights1.empty())
    {
        m_BoneWeights1.resize_uninitialized(count);
        // Takes the first influence without comparing weights, so this is the heaviest bone only
        // if the weights were stored heaviest first.
        for (uint32_t v = 0; v < count; ++v)
            m_BoneWeights1[v] = four[v].boneIndex[0];
    }
    return m_BoneWeights1.data();
}

// --- Users ------------------------------------------------------------------

void MeshUserLink::Unlink()
{
    // A linked node has a predecessor, because the mesh's m_Users serves as the head before the
    // first one. A null m_Prev therefore means not linked, and a second call does nothing.
    if (m_Prev == nullptr)
        return;
    m_Prev->m_Next = m_Next;
    if (m_Next != nullptr)
        m_Next->m_Prev = m_Prev;
    m_Prev = m_Next = nullptr;
}

// Leaves any earlier list first, so a link belongs to one mesh at a time and can be added twice
// without tangling the list. New users go to the front and are told first.
void Mesh::AddObjectUser(MeshUserLink& link)
{
    link.Unlink();
    link.m_Prev = &m_Users;
    link.m_Next = m_Users.m_Next;
    if (m_Users.m_Next != nullptr)
        m_Users.m_Next->m_Prev = &link;
    m_Users.m_Next = &link;
}

// A receiver may unlink itself but should not unlink the user after it: that one has already been
// picked as the next stop, and once outside the list it ends the walk early.
void Mesh::NotifyUsers(void (MeshUser::*message)(Mesh&))
{
    for (MeshUserLink* link = m_Users.m_Next; link != nullptr;)
    {
        // Read the next link first: a user may unlink itself.
        MeshUserLink* next = link->m_Next;
        if (link->m_User != nullptr)
            (link->m_User->*message)(*this);
        link = next;
    }
}

// --- Lifecycle --------------------------------------------------------------

Mesh::Mesh(MemLabelId label, ObjectCreationMode mode)
    : NamedObject(label, mode), m_BonesAABB(label), m_BoneNameHashes(label)
{
    m_Shared = SEDGE_NEW(SharedMeshData, label)(label);
    // A new mesh has one empty submesh, as it has after Clear, so submesh 0 can be filled without
    // calling SetSubMeshCount.
    m_Shared->m_SubMeshes.push_back(SubMesh());
}

Mesh::~Mesh()
{
    m_CollisionMesh.Release();
    ReleaseGpuBuffers();
    // Gives up this mesh's reference only; the record lives on while someone else holds it.
    if (m_Shared != nullptr)
        m_Shared->Release();
}

void Mesh::CleanupBeforeDestroy()
{
    // Users are told while the mesh is still whole, and only then unlinked, so that no link is
    // left pointing at a dead mesh.
    NotifyUsers(&MeshUser::OnDidModifyMeshDelete);
    while (m_Users.m_Next != nullptr)
        m_Users.m_Next->Unlink();
    m_CollisionMesh.Release();
    ReleaseGpuBuffers();
    // The buffers are gone, so any later upload has to make both kinds again.
    m_DirtyFlags |= kDirtyVertices | kDirtyIndices;
    if (m_MeshID != 0)
    {
        // Only the low 24 bits go back to the generator. Clearing m_MeshID keeps a second run from
        // freeing the same ID twice.
        MeshIDGenerator().Free(m_MeshID & 0xFFFFFF);
        m_MeshID = 0;
    }
    Super::CleanupBeforeDestroy();
}

// With a count of 1 the mesh is the sole holder and may change the record in place. Otherwise the
// others keep the old record and this mesh goes on with a copy. References and pointers into the
// record taken before the call may then name the old one, so fetch them again afterwards.
void Mesh::UnshareMeshData()
{
    if (m_Shared->GetRefCount() == 1)
        return;
    const MemLabelId label = GetMemoryLabel();
    SharedMeshData* copy = SEDGE_NEW(SharedMeshData, label)(label, *m_Shared);
    m_Shared->Release();
    m_Shared = copy;
}

// To be called after the data has changed: it raises the upload flags, drops whatever was derived
// from the changed channels and then tells the users.
void Mesh::SetChannelsDirty(uint32_t channelMask, bool indicesChanged)
{
    if (channelMask != 0)
        m_DirtyFlags |= kDirtyVertices;
    if (indicesChanged)
        m_DirtyFlags |= kDirtyIndices;
    // The bone boxes are built from positions, so they go when positions or indices change.
    if (indicesChanged || (channelMask & (1u << kVertexChannelPosition)))
        m_BonesAABB.clear();
    // Caches of a record that readers still hold are left to them.
    // New weights make the bone boxes and the largest index stale too.
    if (channelMask & kVertexChannelMaskBones)
    {
        m_MaxBoneIndex = -1;
        m_BonesAABB.clear();
    }
    if ((channelMask & kVertexChannelMaskBones) && m_Shared->GetRefCount() == 1)
    {
        m_Shared->ClearBoneWeightCaches();
        m_Shared->m_BoneWeights4.clear_dealloc();
    }
    NotifyUsers(&MeshUser::OnDidModifyMesh);
}

float Mesh::GetMeshMetric(int uvSetIndex) const
{
    // Metrics exist for the first two texture coordinate sets. Another number is logged and
    // answered with 1.
    if (uvSetIndex == 0 || uvSetIndex == 1)
        return m_MeshMetrics[uvSetIndex];
    ErrorString(FormatText("Invalid uvSetIndex %d for GetMeshMetric on %s", uvSetIndex, GetName()));
    return 1.0f;
}

// --- Bounds -----------------------------------------------------------------

void Mesh::RecalculateBoundsInternal()
{
    // Needed because the submesh boxes written further down live in the shared record.
    UnshareMeshData();
    BoundsBuilder box;
    const uint32_t count = GetVertexCount();
    const StridedChannel positions = GetPositionChannel();
    if (count > 0 && positions.data != nullptr)
    {
        for (uint32_t v = 0; v < count; ++v)
            box.Add(ReadPosition(positions, v));
        // Each blend shape position is added on its own, as base vertex plus one offset. Sums of
        // several offsets are not covered.
        for (const BlendShapeVertex& b : m_Shapes.vertices)
            if (b.index < count)
                box.Add(ReadPosition(positions, b.index) + b.vertex);
    }
    // A builder that saw no point would give NaN, so a mesh without vertices or readable positions
    // gets the default box.
    m_LocalAABB = count != 0 && positions.data != nullptr ? box.Get() : AABB();
    for (int s = 0; s < GetSubMeshCount(); ++s)
        RecalculateSubMeshBoundsInternal(s);
}

void Mesh::RecalculateSubMeshBoundsInternal(int subMesh)
{
    SubMesh& sm = m_Shared->m_SubMeshes[size_t(subMesh)];
    const StridedChannel positions = GetPositionChannel();
    const uint32_t size = m_Shared->GetIndexSize();
    // The sum is taken in 64 bits so that a huge index count cannot wrap and pass. A range outside
    // the buffer gives an empty box instead of a read past the end.
    if (sm.indexCount == 0 || positions.data == nullptr ||
        uint64_t(sm.firstByte) + uint64_t(sm.indexCount) * size > m_Shared->m_IndexBuffer.size())
    {
        sm.localAABB = AABB();
        return;
    }
    BoundsBuilder box;
    const uint32_t count = GetVertexCount();
    const uint32_t base = sm.baseVertex;
    VisitIndices(m_Shared->m_IndexBuffer.data() + sm.firstByte, size, sm.indexCount, [&](uint32_t index) {
        const uint32_t v = index + base;
        // An index past the last vertex is left out rather than read.
        if (v < count)
            box.Add(ReadPosition(positions, v));
        return true;
    });
    sm.localAABB = box.Get();
}

// The internal versions send no message, so a full recalculation tells the users once and not once
// per submesh.
void Mesh::RecalculateBounds()
{
    RecalculateBoundsInternal();
    NotifyUsers(&MeshUser::OnDidModifyMeshBounds);
}

void Mesh::RecalculateSubMeshBounds(int subMesh)
{
    if (subMesh < 0 || subMesh >= GetSubMeshCount())
        return;
    UnshareMeshData();
    RecalculateSubMeshBoundsInternal(subMesh);
    NotifyUsers(&MeshUser::OnDidModifyMeshBounds);
}

// Sets the mesh's own box only. Submesh boxes keep their values, and the next RecalculateBounds
// overwrites this one.
void Mesh::SetBounds(const AABB& bounds)
{
    m_LocalAABB = bounds;
    NotifyUsers(&MeshUser::OnDidModifyMeshBounds);
}

// Removes vertices, indices, blend shapes and all submeshes but one empty one. Bind poses and the
// local bounds stay as they were.
void Mesh::Clear(bool keepVertexLayout)
{
    UnshareMeshData();
    // Read before anything is removed: both the resize and the final notification need to know
    // which channels the mesh had.
    const uint32_t mask = GetChannelMask();
    m_Shared->m_SubMeshes.clear();
    m_Shared->m_SubMeshes.push_back(SubMesh());
    m_Shapes.Clear();
    m_Shared->m_IndexBuffer.clear();
    if (GetVertexCount() != 0)
    {
        // Keeping the layout means zero vertices with the same channels; otherwise the channels go
        // as well.
        if (keepVertexLayout)
            ResizeVertices(0, mask);
        else
        {
            m_Shared->m_VertexData.Clear();
            m_DirtyFlags |= kDirtyVertices;
        }
    }
    m_BonesAABB.clear();
    SetChannelsDirty(mask, true);
}

void Mesh::MarkDynamic()
{
    if (m_DirtyFlags & kDynamic)
        return;
    m_DirtyFlags |= kDynamic;
    // Marks everything dirty because the usage is part of the buffer description: the next upload
    // passes the dynamic one. A second call returns early and causes no further upload.
    SetChannelsDirty(GetChannelMask(), true);
}

// --- Vertex channels ----------------------------------------------------------

VertexChannelOrder Mesh::GetChannelOrder(uint32_t mask) const
{
    // With bone indices, variable weights or blend shapes the channels are spread over streams:
    // position, normal and tangent in stream 0, colour and texture coordinates after them, bones
    // last. Other meshes keep the order they have.
    const bool split = (mask & (1u << kVertexChannelBlendIndices)) != 0 ||
        !m_Shared->m_VariableBoneCountWeights.m_Data.empty() || !m_Shapes.channels.empty();
    if (!split)
        return m_Shared->m_VertexData.GetMemoryOrder();
    VertexChannelOrder order{};
    // Bits 3 to 11 are the colour and the eight texture coordinates. If none of them is present,
    // the bones move from stream 2 to stream 1, so that no empty stream lies between.
    const bool hasExtra = (mask & 0xFF8u) != 0;
    for (int c = 0; c < kVertexChannelCount; ++c)
    {
        int stream = 0;
        if (c >= kVertexChannelColor && c <= kVertexChannelTexCoord7)
            stream = hasExtra ? 1 : 0;
        else if (c >= kVertexChannelBlendWeights)
            stream = hasExtra ? 2 : 1;
        // Stream number in the high four bits, channel in the low four: colour, channel 3, in
        // stream 1 is 0x13.
        order.entries[c] = uint8_t(stream << 4 | c);
    }
    return order;
}

void Mesh::ResizeVertices(uint32_t count, uint32_t mask)
{
    ResizeVerticesWithFormats(count, mask, 0, kDefaultChannelFormats);
}

// `mask` is the full set of channels wanted afterwards. `redeclare` names channels to be laid out
// in the given formats even if they already exist, and so defeats the early return.
void Mesh::ResizeVerticesWithFormats(uint32_t count, uint32_t mask, uint32_t redeclare, const ChannelFormatList& formats)
{
    const uint32_t current = GetChannelMask();
    if (count == GetVertexCount() && redeclare == 0 && mask == current)
        return;
    UnshareMeshData();
    // Additions and removals come from comparing both masks: with 0b0011 present and 0b0101
    // wanted, 0b0100 is added and 0b0010 removed.
    m_Shared->m_VertexData.ResizePreservingData(count, redeclare | (mask & ~current), current & ~mask,
        GetChannelOrder(mask), formats);
    m_DirtyFlags |= kDirtyVertices;
}

void Mesh::AddChannels(uint32_t mask) { AddChannelsWithFormats(mask, kDefaultChannelFormats); }

// Neither this nor RemoveChannels unshares the record or sets a flag: a caller unshares before and
// marks the channels dirty after.
void Mesh::AddChannelsWithFormats(uint32_t mask, const ChannelFormatList& formats)
{
    VertexData& vd = m_Shared->m_VertexData;
    vd.ResizePreservingData(vd.GetVertexCount(), mask, 0, GetChannelOrder(mask | vd.GetChannelMask()), formats);
}

void Mesh::RemoveChannels(uint32_t mask)
{
    VertexData& vd = m_Shared->m_VertexData;
    vd.ResizePreservingData(vd.GetVertexCount(), 0, mask, GetChannelOrder(vd.GetChannelMask() & ~mask),
        kDefaultChannelFormats);
}

// Sets the positions and with them the vertex count. Other channels stay, and a count too small
// for the indices in use is refused before anything changes.
void Mesh::SetVertices(const Vector3f* positions, size_t count)
{
    const uint32_t oldCount = GetVertexCount();
    if (count > 0xFFFFFFFFu || (positions == nullptr && count != 0))
        return;
    // Tested only when the mesh shrinks, since more vertices cannot put an index out of range.
    if (count < oldCount && !AreIndicesBelow(uint32_t(count)))
    {
        ErrorStringObject("Mesh.vertices is too small. The supplied vertex array has less vertices than are referenced "
                          "by the triangles array.", this);
        return;
    }
    UnshareMeshData();
    if (count != oldCount)
    {
        const uint32_t others = GetChannelMask() & ~(1u << kVertexChannelPosition);
        ResizeVertices(uint32_t(count), GetChannelMask() | (1u << kVertexChannelPosition));
        // Growing from 100 to 150 vertices gives vertices 100 to 149 default values in the other
        // channels. The positions are left out because the loop below writes them.
        if (oldCount != 0 && count > oldCount && others != 0)
            m_Shared->m_VertexData.FillChannelDefaults(oldCount, uint32_t(count) - oldCount, others);
    }
    // The loop below copies raw Vector3f values, so the channel has to exist in the default
    // format; one stored otherwise is declared anew.
    if ((GetChannelMask() & 1u) == 0 || m_Shared->m_VertexData.GetChannel(0).format != 0)
        AddChannels(1u << kVertexChannelPosition);
    const StridedChannel channel = m_Shared->m_VertexData.GetChannelData(kVertexChannelPosition);
    const uint32_t n = std::min<uint32_t>(GetVertexCount(), uint32_t(count));
    if (channel.data != nullptr)
        for (uint32_t v = 0; v < n; ++v)
            std::memcpy(channel.data + uint64_t(v) * channel.stride, &positions[v], sizeof(Vector3f));
    SetChannelsDirty(1u << kVertexChannelPosition, false);
    // The bounds follow only a change of the vertex count. After moving the same number of
    // vertices the caller has to ask for new ones.
    if (n != oldCount)
        RecalculateBounds();
}

namespace
{
template<class T>
void CopyIntoChannel(const StridedChannel& channel, const T* values, uint32_t count)
{
    // T must be exactly what the channel stores per vertex, as the bytes are copied without
    // conversion.
    if (channel.data == nullptr)
        return;
    for (uint32_t v = 0; v < count; ++v)
        std::memcpy(channel.data + uint64_t(v) * channel.stride, &values[v], sizeof(T));
}
} // namespace

// Sets or removes one whole channel (normals, tangents, colours).
template<class T>
static void SetWholeChannel(Mesh& mesh, SharedMeshData& shared, int channel, const T* values, size_t count,
    const ChannelFormatList& formats, uint8_t& dirty)
{
    const uint32_t bit = 1u << channel;
    // Null or empty input removes the channel. A count other than the mesh's is logged and leaves
    // the mesh unchanged, without a notification.
    if (values != nullptr && count != 0)
    {
        if (count != mesh.GetVertexCount())
        {
            ErrorString(FormatText("Mesh.%s is out of bounds. The supplied array needs to be the same size as the "
                                   "Mesh.vertices array.", kChannelNames[channel]));
            return;
        }
        mesh.AddChannelsWithFormats(bit, formats);
        // The channel's place is looked up after it was added, because adding may lay the data out
        // differently.
        CopyIntoChannel(shared.m_VertexData.GetChannelData(channel), values, uint32_t(count));
    }
    else
        mesh.RemoveChannels(bit);
    dirty |= Mesh::kDirtyVertices;
    mesh.SetChannelsDirty(bit, false);
}

void Mesh::SetNormals(const Vector3f* normals, size_t count)
{
    // Must come before the call, which receives *m_Shared as an argument: without it the helper
    // would write into a record that others still read.
    UnshareMeshData();
    SetWholeChannel(*this, *m_Shared, kVertexChannelNormal, normals, count, kDefaultChannelFormats, m_DirtyFlags);
}

void Mesh::SetTangents(const Vector4f* tangents, size_t count)
{
    UnshareMeshData();
    SetWholeChannel(*this, *m_Shared, kVertexChannelTangent, tangents, count, kDefaultChannelFormats, m_DirtyFlags);
}

void Mesh::SetColors32(const ColorRGBA32* colors, size_t count)
{
    UnshareMeshData();
    SetWholeChannel(*this, *m_Shared, kVertexChannelColor, colors, count, kDefaultChannelFormats, m_DirtyFlags);
}

void Mesh::SetColors(const ColorRGBAf* colors, size_t count)
{
    UnshareMeshData();
    ChannelFormatList formats = kDefaultChannelFormats;
    // Declares the channel with four components of format 0, so that ColorRGBAf values can be
    // copied as they are. SetColors32 uses the default format instead.
    formats[kVertexChannelColor] = {0, 4};
    SetWholeChannel(*this, *m_Shared, kVertexChannelColor, colors, count, formats, m_DirtyFlags);
}

// Takes `dimension` floats per vertex, tightly packed, and gives the channel the same width. Null
// or empty input removes the set; a set outside 0 to 7 or a dimension outside 1 to 4 is ignored
// without a message.
void Mesh::SetUv(int set, const float* values, int dimension, size_t count)
{
    if (set < 0 || set > 7 || dimension < 1 || dimension > 4)
        return;
    UnshareMeshData();
    const int channel = kVertexChannelTexCoord0 + set;
    const uint32_t mask = 1u << channel;
    if (values != nullptr && count != 0)
    {
        if (count != GetVertexCount())
        {
            ErrorString(FormatText("Mesh.%s is out of bounds. The supplied array needs to be the same size as the "
                                   "Mesh.vertices array.", kChannelNames[channel]));
            return;
        }
        ChannelFormatList formats{};
        formats[channel] = {0, uint8_t(dimension)};
        AddChannelsWithFormats(mask, formats);
        const StridedChannel ch = m_Shared->m_VertexData.GetChannelData(channel);
        // With two components, vertex 3 is read from float 6 of `values`, whatever the stride of
        // the target is.
        if (ch.data != nullptr)
            for (uint32_t v = 0; v < uint32_t(count); ++v)
                std::memcpy(ch.data + uint64_t(v) * ch.stride, values + size_t(v) * size_t(dimension),
                    sizeof(float) * size_t(dimension));
    }
    else
        RemoveChannels(mask);
    SetChannelsDirty(mask, false);
}

namespace
{
// Converts one channel of the mesh's vertex data into a tightly packed destination.
void ReadChannelAs(const VertexData& source, int channel, ChannelFormat format, void* destination)
{
    // `single` only describes the target, one packed channel of the wanted format. The converted
    // values go to `destination`, which needs room for all vertices in that format.
    VertexData single;
    single.InitSingleChannel(source.GetVertexCount(), channel, format);
    CopyChannels(source.GetVertexCount(), 1u << channel, &source.GetStream(0), &source.GetChannel(0),
        source.GetDataPtr(), &single.GetStream(0), &single.GetChannel(0), static_cast<uint8_t*>(destination));
}
} // namespace

void Mesh::GetVertices(Vector3f* out) const { ReadChannelAs(GetVertexData(), kVertexChannelPosition, {0, 3}, out); }

void Mesh::GetColors32(ColorRGBA32* out) const { ReadChannelAs(GetVertexData(), kVertexChannelColor, {2, 4}, out); }

void Mesh::GetColors(ColorRGBAf* out) const { ReadChannelAs(GetVertexData(), kVertexChannelColor, {0, 4}, out); }

void Mesh::GetUv(int set, float* out, int dimension) const
{
    if (set < 0 || set > 7 || dimension < 1 || dimension > 4)
        return;
    ReadChannelAs(GetVertexData(), kVertexChannelTexCoord0 + set, {0, uint8_t(dimension)}, out);
}

namespace
{
// Gives direct access only when the channel is stored exactly as the caller will read it. An empty
// result covers both a missing channel and one in another format, and callers then treat the mesh
// as having none.
StridedChannel TypedChannel(const VertexData& vd, int channel, uint8_t format, uint32_t minDimension)
{
    if (!vd.HasChannel(channel))
        return {};
    const ChannelInfo& ch = vd.GetChannel(channel);
    if (ch.format != format || ChannelDimension(ch) < minDimension)
        return {};
    return vd.GetChannelData(channel);
}
} // namespace

StridedChannel Mesh::GetPositionChannel() const { return TypedChannel(GetVertexData(), kVertexChannelPosition, 0, 3); }
StridedChannel Mesh::GetNormalChannel() const { return TypedChannel(GetVertexData(), kVertexChannelNormal, 0, 3); }
StridedChannel Mesh::GetTangentChannel() const { return TypedChannel(GetVertexData(), kVertexChannelTangent, 0, 4); }
StridedChannel Mesh::GetColorChannel() const { return TypedChannel(GetVertexData(), kVertexChannelColor, 2, 4); }

// --- Indices and submeshes ----------------------------------------------------

void Mesh::SetIndexFormat(int32_t format)
{
    // Any value other than the 32-bit one means 16 bits.
    format = format == kIndexFormat32 ? kIndexFormat32 : kIndexFormat16;
    if (format == m_Shared->m_IndexFormat)
        return;
    UnshareMeshData();
    SharedMeshData& d = *m_Shared;
    const uint32_t oldSize = d.GetIndexSize();
    const uint32_t newSize = format == kIndexFormat32 ? 4 : 2;
    const size_t count = d.m_IndexBuffer.size() / oldSize;
    dynamic_array<uint8_t> converted(d.m_Label);
    converted.resize_uninitialized(count * newSize);
    // GetIndex reads by the current format, so m_IndexFormat may change only after this loop.
    // Going to 16 bits keeps the low half of each index, so larger ones must not be in use.
    for (size_t i = 0; i < count; ++i)
        StoreIndex(converted.data() + i * newSize, newSize, d.GetIndex(i * oldSize));
    d.m_IndexBuffer.swap(converted);
    d.m_IndexFormat = format;
    // Byte offsets scale with the index size: going from 2 to 4 bytes, an offset of 12 becomes 24.
    for (SubMesh& sm : d.m_SubMeshes)
        sm.firstByte = sm.firstByte / oldSize * newSize;
    SetChannelsDirty(0, true);
}

// Every check comes before the first index is written, so a failed call logs an error and leaves
// the submesh as it was. Indices must lie within the vertex count after the base vertex is added.
bool Mesh::SetIndices(const uint32_t* indices, uint32_t count, int subMesh, int32_t topology, bool calculateBounds,
    uint32_t baseVertex)
{
    UnshareMeshData();
    if (indices == nullptr && count != 0)
    {
        ErrorStringObject("failed setting triangles. triangles is NULL", this);
        return false;
    }
    if (subMesh < 0 || subMesh >= GetSubMeshCount())
    {
        ErrorStringObject("Failed setting triangles. Submesh index is out of bounds.", this);
        return false;
    }
    if (topology < kPrimitiveTriangles || topology > kPrimitivePoints)
    {
        ErrorStringObject(FormatText("Failed setting triangles. Unknown topology %d.", topology), this);
        return false;
    }
    if (topology == kPrimitiveTriangles && count % 3 != 0)
    {
        ErrorStringObject("Failed setting triangles. The number of supplied triangle indices must be a multiple of 3.", this);
        return false;
    }
    const uint32_t vertexCount = GetVertexCount();
    uint32_t largest = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (uint32_t(indices[i] + baseVertex) >= vertexCount)
        {
            ErrorStringObject(FormatText("Failed setting triangles. Some indices are referencing out of bounds vertices. "
                                         "IndexCount: %d, VertexCount: %d", count, vertexCount), this);
            return false;
        }
        // Measured without the base vertex, since only the stored value has to fit. Base 70,000
        // plus index 10 reaches vertex 70,010 with 16-bit indices.
        largest = std::max(largest, indices[i]);
    }
    // A value that does not fit 16 bits widens the whole buffer rather than being stored masked.
    if (largest > 0xFFFF)
        SetIndexFormat(kIndexFormat32);
    WriteSubMeshIndices(subMesh, indices, count, topology);
    // Set between the two calls on purpose: the range update reads the count that the write has
    // just stored, and it puts the base back to 0 for an empty submesh.
    m_Shared->m_SubMeshes[size_t(subMesh)].baseVertex = baseVertex;
    UpdateSubMeshVertexRange(subMesh);
    if (calculateBounds)
        RecalculateSubMeshBounds(subMesh);
    SetChannelsDirty(0, true);
    return true;
}

// Resizes this submesh's slice of the common index buffer, moves the submeshes after it and then
// writes the new indices. Expects an unshared record, a valid submesh and indices that fit the
// current format.
void Mesh::WriteSubMeshIndices(int subMesh, const uint32_t* indices, uint32_t count, int32_t topology)
{
    SharedMeshData& d = *m_Shared;
    const uint32_t e = d.GetIndexSize();
    SubMesh& sm = d.m_SubMeshes[size_t(subMesh)];
    const size_t oldBytes = size_t(e) * sm.indexCount;
    const size_t newBytes = size_t(e) * count;
    // Start and length are cut to the buffer, so that a submesh range running past the end cannot
    // push the erase or insert outside it.
    const size_t first = std::min<size_t>(sm.firstByte, d.m_IndexBuffer.size());
    const size_t removable = std::min(oldBytes, d.m_IndexBuffer.size() - first);
    // A slice going from 12 bytes to 6 loses its last 6; one going from 6 to 12 gets 6 zero bytes
    // at its end, which the copy below overwrites.
    if (newBytes <= removable)
        d.m_IndexBuffer.erase(d.m_IndexBuffer.begin() + first + newBytes, d.m_IndexBuffer.begin() + first + removable);
    else
        d.m_IndexBuffer.insert(d.m_IndexBuffer.begin() + first + removable, newBytes - removable, uint8_t(0));
    sm.firstByte = uint32_t(first);
    sm.indexCount = count;
    sm.topology = topology;
    // Each later submesh starts where the one before it ends. This keeps the slices back to back
    // and relies on submeshes standing in buffer order.
    for (size_t j = size_t(subMesh) + 1; j < d.m_SubMeshes.size(); ++j)
        d.m_SubMeshes[j].firstByte = d.m_SubMeshes[j - 1].firstByte + e * d.m_SubMeshes[j - 1].indexCount;
    // Taken only now, because the insert may have moved the buffer to other memory.
    uint8_t* out = d.m_IndexBuffer.data() + first;
    if (e == 4)
    {
        if (count != 0)
            std::memcpy(out, indices, size_t(count) * 4);
    }
    else
        for (uint32_t i = 0; i < count; ++i)
            StoreIndex(out + size_t(i) * 2, 2, indices[i]);
}

void Mesh::UpdateSubMeshVertexRange(int subMesh)
{
    UnshareMeshData();
    SubMesh& sm = m_Shared->m_SubMeshes[size_t(subMesh)];
    const uint32_t e = m_Shared->GetIndexSize();
    // An empty submesh, or one outside the buffer, gets an empty vertex range; the base vertex is
    // reset only for the empty one.
    if (sm.indexCount == 0 || uint64_t(sm.firstByte) + uint64_t(sm.indexCount) * e > m_Shared->m_IndexBuffer.size())
    {
        sm.baseVertex = sm.indexCount == 0 ? 0 : sm.baseVertex;
        sm.firstVertex = sm.vertexCount = 0;
        return;
    }
    uint32_t lo = 0xFFFFFFFFu, hi = 0;
    VisitIndices(m_Shared->m_IndexBuffer.data() + sm.firstByte, e, sm.indexCount, [&](uint32_t v) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        return true;
    });
    // The range is that of the stored indices, without the base vertex: 4, 9 and 6 give first
    // vertex 4 and a count of 6.
    sm.firstVertex = lo;
    sm.vertexCount = hi - lo + 1;
}

// `out` is emptied first, so it holds nothing after a failure. A wrong submesh number is logged,
// while a range outside the buffer just gives an empty list.
void Mesh::GetIndices(dynamic_array<uint32_t>& out, int subMesh, bool applyBaseVertex) const
{
    out.clear();
    if (subMesh < 0 || subMesh >= GetSubMeshCount())
    {
        ErrorStringObject("Failed getting indices. Submesh index is out of bounds.", this);
        return;
    }
    const SubMesh& sm = GetSubMesh(subMesh);
    const uint32_t e = m_Shared->GetIndexSize();
    if (uint64_t(sm.firstByte) + uint64_t(sm.indexCount) * e > m_Shared->m_IndexBuffer.size())
        return;
    out.resize_uninitialized(sm.indexCount);
    const uint32_t add = applyBaseVertex ? sm.baseVertex : 0;
    for (uint32_t i = 0; i < sm.indexCount; ++i)
        out[i] = m_Shared->GetIndex(sm.firstByte + size_t(i) * e) + add;
}

namespace
{
// Appends the triangles of one submesh's raw indices.
template<class Emit>
void WalkTriangles(const uint32_t* idx, uint32_t count, int32_t topology, Emit emit)
{
    // Trailing indices that do not complete a primitive are ignored, and lines and points emit
    // nothing.
    if (topology == kPrimitiveTriangles)
    {
        for (uint32_t i = 0; i + 2 < count; i += 3)
            emit(idx[i], idx[i + 1], idx[i + 2]);
    }
    else if (topology == kPrimitiveQuads)
    {
        for (uint32_t q = 0; q + 3 < count; q += 4)
        {
            emit(idx[q], idx[q + 1], idx[q + 2]);
            emit(idx[q], idx[q + 2], idx[q + 3]);
        }
    }
    else if (topology == kPrimitiveTriangleStrip)
    {
        for (uint32_t j = 0; j + 2 < count; ++j)
        {
            // Each second triangle of a strip runs the other way round, so its first two corners
            // are swapped: 0,1,2,3 gives 0,1,2 and 2,1,3. Triangles with a repeated corner have no
            // area and are skipped, but they still count for the alternation.
            const uint32_t a = idx[j], b = idx[j + 1], c = idx[j + 2];
            if (a == b || b == c || a == c)
                continue;
            if (j & 1)
                emit(b, a, c);
            else
                emit(a, b, c);
        }
    }
}
} // namespace

// Appends to `out` without clearing it, which GetAllTriangles relies on to join the submeshes. The
// indices have the base vertex added already.
void Mesh::GetTriangles(dynamic_array<uint32_t>& out, int subMesh) const
{
    if (subMesh < 0 || subMesh >= GetSubMeshCount())
        return;
    const SubMesh& sm = GetSubMesh(subMesh);
    // Relies on the numbering of the topologies: those from kPrimitiveLines upwards hold no
    // triangles.
    if (sm.topology >= kPrimitiveLines)
    {
        ErrorStringObject("Failed getting triangles. Submesh topology is lines or points.", this);
        return;
    }
    dynamic_array<uint32_t> raw(kMemTempAlloc);
    GetIndices(raw, subMesh, true);
    WalkTriangles(raw.data(), uint32_t(raw.size()), sm.topology, [&](uint32_t a, uint32_t b, uint32_t c)
    {
        out.push_back(a);
        out.push_back(b);
        out.push_back(c);
    });
}

void Mesh::GetAllTriangles(dynamic_array<uint32_t>& out) const
{
    out.clear();
    for (int s = 0; s < GetSubMeshCount(); ++s)
        GetTriangles(out, s);
}

void Mesh::SetSubMeshCount(int count, bool recalculateBounds)
{
    if (count < 0)
        return;
    UnshareMeshData();
    SharedMeshData& d = *m_Shared;
    const size_t n = size_t(count);
    if (n == 0)
    {
        d.m_IndexBuffer.clear();
        d.m_SubMeshes.clear();
    }
    else if (n < d.m_SubMeshes.size())
    {
        // Cuts the buffer where the first dropped submesh begins, which works because submeshes
        // stand in buffer order. The buffer goes first, as entry n is gone once the list is
        // shortened.
        d.m_IndexBuffer.resize_uninitialized(std::min<size_t>(d.m_SubMeshes[n].firstByte, d.m_IndexBuffer.size()));
        d.m_SubMeshes.resize_uninitialized(n);
    }
    else if (n > d.m_SubMeshes.size())
    {
        while (d.m_SubMeshes.size() < n)
        {
            SubMesh sm;
            // A new submesh is empty and starts at the end of the buffer, so that SetIndices
            // inserts its indices there.
            sm.firstByte = uint32_t(d.m_IndexBuffer.size());
            d.m_SubMeshes.push_back(sm);
        }
        if (recalculateBounds)
            RecalculateBounds();
    }
}

// Tells whether all indices stay valid with that many vertices. A mesh without indices passes,
// while a submesh outside the buffer fails. The base is added in 64 bits, so the sum cannot wrap
// to a small number.
bool Mesh::AreIndicesBelow(uint32_t vertexCount) const
{
    const uint32_t e = m_Shared->GetIndexSize();
    for (const SubMesh& sm : m_Shared->m_SubMeshes)
    {
        if (uint64_t(sm.firstByte) + uint64_t(sm.indexCount) * e > m_Shared->m_IndexBuffer.size())
            return false;
        const uint64_t base = sm.baseVertex;
        if (!VisitIndices(m_Shared->m_IndexBuffer.data() + sm.firstByte, e, sm.indexCount,
                [&](uint32_t v) { return uint64_t(v) + base < vertexCount; }))
            return false;
    }
    return true;
}

MeshDrawRange Mesh::GetSubMeshDrawRange(int subMesh, bool tessellationActive) const
{
    const SubMesh& sm = GetSubMesh(subMesh);
    MeshDrawRange r;
    r.topology = sm.topology;
    r.firstByte = sm.firstByte;
    r.indexCount = sm.indexCount;
    r.baseVertex = sm.baseVertex;
    r.firstVertex = sm.firstVertex;
    r.vertexCount = sm.vertexCount;
    // Without tessellation quads are drawn from their triangle copy; with it strips are, and quads
    // stay quads. BuildUploadIndices records where the copy lies, so the range is right only once
    // the indices have been uploaded.
    const bool replace = tessellationActive ? sm.topology == kPrimitiveTriangleStrip : sm.topology == kPrimitiveQuads;
    if (replace)
    {
        r.topology = kPrimitiveTriangles;
        r.firstByte = sm.triangulatedFirstByte;
        r.indexCount = sm.triangulatedIndexCount;
    }
    return r;
}

// For data stored in the other byte order: the bytes 12 34 of a 16-bit index become 34 12. The
// index format has to be known by now, as it sets the size of each swap.
void Mesh::SwapIndexBytes()
{
    UnshareMeshData();
    const uint32_t e = m_Shared->GetIndexSize();
    uint8_t* p = m_Shared->m_IndexBuffer.data();
    for (size_t i = 0; i + e <= m_Shared->m_IndexBuffer.size(); i += e)
        std::reverse(p + i, p + i + e);
}

// --- Skin ----------------------------------------------------------------------

void Mesh::SetBindPoses(const Matrix4x4f* poses, int count)
{
    // A negative count, or a null pointer with a positive one, clears the poses.
    if (count < 0 || (count > 0 && poses == nullptr))
        count = 0;
    UnshareMeshData();
    m_Shared->m_BindPose.assign(poses, poses + count);
    // The boxes are measured in the space that the poses define, so new poses make them stale.
    m_BonesAABB.clear();
}

void Mesh::SetBoneWeights(const BoneWeights4* weights, size_t count)
{
    // A count other than the mesh's, or null, is ignored without a message; weights cannot be
    // removed through this call.
    if (count != GetVertexCount() || weights == nullptr)
        return;
    UnshareMeshData();
    AddChannels(kVertexChannelMaskBones);
    // Both are looked up after AddChannels, which may lay the data out anew.
    const StridedChannel w = m_Shared->m_VertexData.GetChannelData(kVertexChannelBlendWeights);
    const StridedChannel b = m_Shared->m_VertexData.GetChannelData(kVertexChannelBlendIndices);
    if (w.data == nullptr || b.data == nullptr)
        return;
    for (size_t v = 0; v < count; ++v)
    {
        // Each half of a record is four values of 4 bytes, matching the default channel formats,
        // so no conversion is needed.
        std::memcpy(w.data + v * w.stride, weights[v].weight, 16);
        std::memcpy(b.data + v * b.stride, weights[v].boneIndex, 16);
    }
    SetChannelsDirty(kVertexChannelMaskBones, false);
}

int Mesh::GetBonesPerVertex() const
{
    // 255 stands for a variable number and wins over fixed channels; 0 means no skin.
    if (!m_Shared->m_VariableBoneCountWeights.m_Data.empty())
        return 255;
    if (!m_Shared->m_VertexData.HasChannel(kVertexChannelBlendIndices))
        return 0;
    const uint32_t c = ChannelDimension(m_Shared->m_VertexData.GetChannel(kVertexChannelBlendIndices));
    // Three influences are reported as 4, because GetBoneWeights has no three-bone form.
    return c <= 2 ? int(c) : c <= 4 ? 4 : 255;
}

// The result is cached. -1 means not known and is worked out again on the next call, whereas -2
// records that a negative bone number was found. Both make ComputeBonesAABB refuse.
int32_t Mesh::GetMaxBoneIndex()
{
    if (m_MaxBoneIndex != -1)
        return m_MaxBoneIndex;
    const int bones = GetBonesPerVertex();
    if (bones == 0)
        return -1;
    int32_t largest = 0;
    if (bones == 255)
    {
        const dynamic_array<uint32_t>& d = m_Shared->m_VariableBoneCountWeights.m_Data;
        if (!m_Shared->AreVariableBoneWeightsConsistent())
            return -1;
        // The data begins with one start position per vertex and a final end position. With 100
        // vertices the first influence is therefore word 101, and its low 16 bits are the bone
        // number.
        for (size_t i = size_t(GetVertexCount()) + 1; i < d.size(); ++i)
            largest = std::max(largest, int32_t(d[i] & 0xFFFF));
    }
    else
    {
        size_t size = 0;
        // Any fixed layout is read through the four-bone form, but only the influences the mesh
        // really has are looked at.
        const BoneWeights4* w = static_cast<const BoneWeights4*>(m_Shared->GetBoneWeights(4, size));
        if (w == nullptr)
            return -1;
        for (uint32_t v = 0; v < GetVertexCount(); ++v)
            for (int k = 0; k < bones; ++k)
            {
                if (w[v].boneIndex[k] < 0)
                {
                    m_MaxBoneIndex = -2;
                    return m_MaxBoneIndex;
                }
                largest = std::max(largest, w[v].boneIndex[k]);
            }
    }
    m_MaxBoneIndex = largest;
    return m_MaxBoneIndex;
}

// Builds one box per bone, in that bone's space, by taking its vertices through the bind pose. As
// many boxes as poses counts as up to date, so whatever changes positions, weights or poses has to
// empty the array.
void Mesh::ComputeBonesAABB()
{
    const size_t n = m_Shared->m_BindPose.size();
    if (m_BonesAABB.size() == n)
        return;
    const int32_t m = GetMaxBoneIndex();
    // Every bone number must have a pose, because `add` below uses it as an index without a
    // further check.
    if (m < 0 || size_t(m) >= n)
    {
        ErrorStringObject("Bone index is not within the number of bones.", this);
        m_BonesAABB.clear();
        return;
    }
    const StridedChannel positions = GetPositionChannel();
    if (positions.data == nullptr)
    {
        m_BonesAABB.clear();
        return;
    }
    const uint32_t count = GetVertexCount();
    // Blend shapes widen each vertex to the box of its displaced positions.
    dynamic_array<Vector3f> lo(kMemTempAlloc), hi(kMemTempAlloc);
    const bool shapes = !m_Shapes.vertices.empty();
    if (shapes)
    {
        lo.resize_uninitialized(count);
        for (uint32_t v = 0; v < count; ++v)
            lo[v] = ReadPosition(positions, v);
        hi.assign(lo.begin(), lo.end());
        for (const BlendShapeVertex& b : m_Shapes.vertices)
        {
            if (b.index >= count)
                continue;
            const Vector3f p = ReadPosition(positions, b.index) + b.vertex;
            lo[b.index] = Vector3f(std::min(lo[b.index].x, p.x), std::min(lo[b.index].y, p.y), std::min(lo[b.index].z, p.z));
            hi[b.index] = Vector3f(std::max(hi[b.index].x, p.x), std::max(hi[b.index].y, p.y), std::max(hi[b.index].z, p.z));
        }
    }
    m_BonesAABB.resize_initialized(n);
    auto add = [&](uint32_t v, int32_t bone)
    {
        const Matrix4x4f& pose = m_Shared->m_BindPose[size_t(bone)];
        if (shapes)
        {
            m_BonesAABB[size_t(bone)].Encapsulate(pose.MultiplyPoint3(lo[v]));
            m_BonesAABB[size_t(bone)].Encapsulate(pose.MultiplyPoint3(hi[v]));
        }
        else
            m_BonesAABB[size_t(bone)].Encapsulate(pose.MultiplyPoint3(ReadPosition(positions, v)));
    };
    const int bones = GetBonesPerVertex();
    if (bones == 255)
    {
        const dynamic_array<uint32_t>& d = m_Shared->m_VariableBoneCountWeights.m_Data;
        // Words d[v] up to, but not including, d[v + 1] are the influences of vertex v. The high
        // 16 bits hold the weight, and an influence without weight does not widen its bone's box.
        for (uint32_t v = 0; v < count; ++v)
            for (uint32_t i = d[v]; i < d[v + 1]; ++i)
                if ((d[i] >> 16) != 0)
                    add(v, int32_t(d[i] & 0xFFFF));
        return;
    }
    size_t size = 0;
    const BoneWeights4* w = static_cast<const BoneWeights4*>(m_Shared->GetBoneWeights(4, size));
    for (uint32_t v = 0; v < count; ++v)
        for (int k = 0; k < bones; ++k)
            // One influence always counts; more count when they weigh something.
            if (bones == 1 || (w[v].weight[k] > 0.0f && w[v].boneIndex[k] >= 0))
                add(v, w[v].boneIndex[k]);
}

// --- GPU ---------------------------------------------------------------------------

void Mesh::ReleaseGpuBuffers()
{
    // A pending upload goes first, as it may still be making buffers meant for this mesh.
    DiscardAsyncUpload();
    m_Buffers.Release();
}

// False means that no submesh needs a copy and the index buffer can be uploaded as it is.
// Otherwise `scratch` holds the original indices followed by triangle lists for quads and strips,
// and each such submesh remembers where its list lies.
bool Mesh::BuildUploadIndices(dynamic_array<uint8_t>& scratch)
{
    SharedMeshData* d = m_Shared;
    if (d->m_IndexBuffer.empty())
        return false;
    bool needed = false;
    for (const SubMesh& sm : d->m_SubMeshes)
        needed |= sm.topology == kPrimitiveQuads || sm.topology == kPrimitiveTriangleStrip;
    if (!needed)
        return false;
    // The submeshes are written below and belong to the shared record. `d` is read again because
    // unsharing may have replaced that record.
    UnshareMeshData();
    d = m_Shared;
    scratch.assign(d->m_IndexBuffer.begin(), d->m_IndexBuffer.end());
    const uint32_t e = d->GetIndexSize();
    for (int si = 0; si < GetSubMeshCount(); ++si)
    {
        SubMesh& sm = d->m_SubMeshes[size_t(si)];
        if (sm.topology != kPrimitiveQuads && sm.topology != kPrimitiveTriangleStrip)
            continue;
        dynamic_array<uint32_t> raw(kMemTempAlloc);
        // Read without the base vertex: the draw range still carries it, and it would otherwise be
        // added twice.
        GetIndices(raw, si, false);
        const size_t before = scratch.size();
        uint32_t appended = 0;
        WalkTriangles(raw.data(), uint32_t(raw.size()), sm.topology, [&](uint32_t a, uint32_t b, uint32_t cc)
        {
            for (uint32_t v : {a, b, cc})
            {
                const size_t at = scratch.size();
                scratch.resize_uninitialized(at + e);
                StoreIndex(scratch.data() + at, e, v);
                ++appended;
            }
        });
        // Two quads in 16-bit indices fill 16 bytes, so as the only submesh their list starts at
        // byte 16 and has 12 indices.
        sm.triangulatedFirstByte = uint32_t(before);
        sm.triangulatedIndexCount = appended;
    }
    return true;
}

void Mesh::UpdateGpuBuffers(GfxDevice* device)
{
    if (device == nullptr)
        device = GetTextureGfxDevice();
    // Without a device the dirty flags stay set, so a later call still uploads.
    if (device == nullptr)
        return;
    if (m_Buffers.IsOnGoneDevice())
        m_Buffers.ForgetGoneDevice();

    const Vector3f& c = m_LocalAABB.m_Center;
    // An infinite or NaN coordinate makes the whole sum infinite or NaN, so one test covers all
    // three. A finite centre so large that its squares overflow is caught too.
    const float s = c.x * c.x + c.y * c.y + c.z * c.z;
    if (std::isinf(s) || std::isnan(s))
    {
        const Vector3f lo = m_LocalAABB.GetMin(), hi = m_LocalAABB.GetMax();
        ErrorString(FormatText("Mesh '%s': abnormal mesh bounds - most likely it has some invalid vertices (+/-inifinity "
                               "or NANs) due to errors exporting.\nMesh bounds min=(%.2f, %.2f, %.2f), max=(%.2f, %.2f, "
                               "%.2f). Please make sure the mesh is exported without any errors.", GetName(),
            lo.x, lo.y, lo.z, hi.x, hi.y, hi.z));
        // Clear does not touch the bounds, so they are reset here; otherwise the next call would
        // report the same mesh again.
        m_LocalAABB = AABB();
        Clear(true);
        return;
    }

    // Quads and strips get a triangle-list copy appended to the uploaded indices.
    dynamic_array<uint8_t> scratch(kMemTempAlloc);
    const bool useScratch = (m_DirtyFlags & kDirtyIndices) && BuildUploadIndices(scratch);
    SharedMeshData* d = m_Shared;

    // Channels the device cannot fetch as stored are converted in place first.
    if ((m_DirtyFlags & kDirtyVertices) && d->m_VertexData.GetVertexCount() != 0)
    {
        ChannelFormatList formats;
        uint32_t changed = 0;
        AdaptChannelFormatsToDevice(GetGraphicsCaps(), d->m_VertexData, formats, changed);
        if (changed != 0)
        {
            // Done before the extra reference is taken below, which would raise the count and
            // force a copy of the whole record.
            UnshareMeshData();
            d = m_Shared;
            VertexData& vd = d->m_VertexData;
            vd.ResizePreservingData(vd.GetVertexCount(), changed, 0, vd.GetMemoryOrder(), formats);
        }
    }

    // The device may read the shared data later (render thread): it holds one reference.
    SharedMeshData* held = AcquireSharedMeshData();
    const uint32_t usage = (m_DirtyFlags & kDynamic) ? 1u : 0u;
    const VertexData& vd = held->m_VertexData;
    if (m_DirtyFlags & kDirtyVertices)
    {
        for (int i = 0; i < int(kVertexStreamCount); ++i)
        {
            const VertexStreamDesc& stream = vd.GetStream(i);
            // A stream without channels or bytes has its buffer released, so a buffer from an
            // earlier layout does not linger.
            if (stream.channelMask != 0 && vd.GetVertexCount() != 0 && vd.GetDataPtr() != nullptr)
            {
                GfxBufferDesc desc;
                desc.size = uint64_t(vd.GetVertexCount()) * stream.stride;
                desc.stride = stream.stride;
                desc.target = kGfxBufferTargetVertex;
                desc.usage = usage;
                m_Buffers.UpdateVertexBuffer(*device, i, desc, vd.GetDataPtr() + stream.offset, desc.size, GetName());
            }
            else
                m_Buffers.ReleaseVertexBuffer(i);
        }
    }
    if (m_DirtyFlags & kDirtyIndices)
    {
        const dynamic_array<uint8_t>& indices = useScratch ? scratch : held->m_IndexBuffer;
        // Tests the mesh's own indices and not the scratch, which is filled only when these exist.
        if (held->m_IndexBuffer.empty())
            m_Buffers.ReleaseIndexBuffer();
        else
        {
            GfxBufferDesc desc;
            desc.size = indices.size();
            desc.stride = held->GetIndexSize();
            desc.target = kGfxBufferTargetIndex;
            desc.usage = usage;
            m_Buffers.UpdateIndexBuffer(*device, desc, indices.data(), desc.size, GetName());
        }
    }
    held->Release();
    // Only the upload flags are cleared; kDynamic has to last for later uploads.
    m_DirtyFlags &= uint8_t(~(kDirtyVertices | kDirtyIndices));
}

MeshVertexFormat* Mesh::GetMeshVertexFormat() const
{
    return GetMeshVertexFormatManager().GetMeshVertexFormat(GetVertexData().GetChannelsInfo());
}

VertexDeclaration* Mesh::GetVertexDeclaration(GfxDevice& device, uint32_t requestedChannels, const Mesh* additional) const
{
    return GetMeshVertexFormat()->GetVertexDeclaration(device, requestedChannels,
        additional != nullptr ? additional->GetMeshVertexFormat() : nullptr);
}

bool Mesh::GetMeshBuffers(MeshBuffers& out, const Mesh* additional)
{
    out = MeshBuffers();
    // Buffers made on a device that is gone (a built-in mesh outlives devices)
    // are made again on this one from the data kept.
    if (m_Buffers.IsOnGoneDevice())
    {
        m_Buffers.ForgetGoneDevice();
        m_DirtyFlags |= kDirtyVertices | kDirtyIndices;
        if (GetVertexData().GetDataPtr() != nullptr)
            UpdateGpuBuffers();
    }
    // An upload needs the CPU copies. A mesh that no longer keeps them is drawn from the buffers
    // it already has.
    if ((m_IsReadable || m_KeepVertices) && (m_DirtyFlags & (kDirtyVertices | kDirtyIndices)))
        UpdateGpuBuffers();
    m_Buffers.GetMeshBuffers(out);
    // The additional mesh is not uploaded here; its buffers are taken as they stand, so it has to
    // be up to date already.
    if (additional != nullptr && !AppendMeshBuffers(additional->m_Buffers, out))
    {
        ErrorString(FormatText("Meshes '%s' and '%s' combined use too many vertex streams (maximum is %d).",
            GetName(), additional->GetName(), int(kMaxVertexBuffers)));
        return false;
    }
    return true;
}

// With `markNoLongerReadable` the CPU copies are freed after the upload, except for what the keep
// flags ask for. Marking a mesh this way is not undone here by a later call with false.
void Mesh::UploadMeshData(bool markNoLongerReadable)
{
    // Requested collision meshes are cooked while the CPU copies are still here and
    // readable (a mesh loaded unreadable has none to give).
    if (m_IsReadable && (m_MeshUsageFlags & (MeshCollisionData::kRequestConvex | MeshCollisionData::kRequestTriangles)))
        m_CollisionMesh.Create(*this);
    if (markNoLongerReadable)
        m_IsReadable = false;
    m_BonesAABB.clear();
    if (m_DirtyFlags & (kDirtyVertices | kDirtyIndices))
        UpdateGpuBuffers();
    // A skinned mesh keeps its CPU copies even when it is not readable.
    if (m_IsReadable || m_Shared->HasBoneWeights())
        return;
    // Without a device nothing was uploaded yet: the CPU copies are all there is.
    if (m_DirtyFlags & (kDirtyVertices | kDirtyIndices))
        return;
    // Other holders of the record keep their bytes; only this mesh's copy is emptied.
    UnshareMeshData();
    if (!m_KeepVertices)
        m_Shared->m_VertexData.Deallocate();
    if (!m_KeepIndices)
        m_Shared->m_IndexBuffer.clear_dealloc();
}

void Mesh::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // Covers a mesh whose bytes lie in a stream file and for which nothing has begun yet: no
    // upload pending, no buffer made, no bytes in memory.
    if (HasStreamedData() && m_UploadCommand == nullptr && m_Buffers.GetVertexBuffer(0) == nullptr &&
        GetVertexData().GetDataPtr() == nullptr)
        RebuildAfterReload();
    // An upload queued by now is waited for here. Otherwise the data is on the CPU, or was refused
    // and emptied, and takes the ordinary way.
    if (m_UploadCommand != nullptr)
        FinishAsyncUpload();
    else
        UploadMeshData(!m_IsReadable);
    // Kept over repeated loads, so a mesh has the same ID until CleanupBeforeDestroy gives it
    // back.
    if (m_MeshID == 0)
        m_MeshID = MeshIDGenerator().AllocateID();
    m_CollisionMesh.AwakeFromLoadThreaded();
}

void Mesh::RebuildAfterReload()
{
    // Does nothing for a mesh without a stream file, with an upload under way or with its bytes
    // already in memory, so it can be called again.
    if (!HasStreamedData() || m_UploadCommand != nullptr || GetVertexData().GetDataPtr() != nullptr)
        return;
    // The file must hold the bytes before anything is sized from the stored counts.
    StreamingInfo info = m_StreamData;
    info.path = m_StreamFilePath;
    StreamedDataLocation location;
    if (!LocateStreamedData(info, nullptr, nullptr, location))
    {
        RefuseLoadedData("the stream file does not hold the vertex bytes");
        return;
    }
    // A readable mesh needs its bytes on the CPU anyway; without a device there is nothing to upload to.
    GfxDevice* device = GetTextureGfxDevice();
    // A false answer from QueueStreamedUpload is not an error: the bytes are then read here into
    // the vertex data, and the ordinary upload follows.
    if (m_IsReadable || device == nullptr || !QueueStreamedUpload(*device))
        ReadStreamedVertexData();
}

// Gives up the bytes in memory in favour of those in the file. The path is stored as given, so it
// has to be the final one, and the file must hold the bytes in the mesh's current layout.
void Mesh::MoveVertexDataToStream(const StreamingInfo& info)
{
    DiscardAsyncUpload();
    UnshareMeshData();
    m_StreamData = info;
    m_StreamFilePath = info.path;
    m_Shared->m_VertexData.Deallocate();
    m_DirtyFlags |= kDirtyVertices;
}

bool Mesh::ReadStreamedVertexData()
{
    UnshareMeshData();
    VertexData& vd = m_Shared->m_VertexData;
    StreamingInfo info = m_StreamData;
    // The path in m_StreamData is the name as stored; the file to open is the one resolved
    // earlier.
    info.path = m_StreamFilePath;
    vd.AllocateBuffer();
    if (vd.GetDataPtr() == nullptr || !ReadStreamedData(info, vd.GetDataPtr(), nullptr, nullptr))
    {
        RefuseLoadedData("the vertex bytes could not be read from the stream file");
        return false;
    }
    // The bytes are the mesh's own now: it is an ordinary mesh from here on.
    m_StreamData = StreamingInfo();
    m_StreamFilePath.clear();
    m_DirtyFlags |= kDirtyVertices | kDirtyIndices;
    return true;
}

// Gives the command its own copies of the layouts, indices and name, so that these need not be
// read from the mesh while the upload runs. False means nothing is under way and the vertex bytes
// are still to be read from the file.
bool Mesh::QueueStreamedUpload(GfxDevice& device)
{
    const VertexData& vd = GetVertexData();
    if (m_StreamData.size != vd.GetDataSize() || m_StreamData.size > AsyncUploadManager::kMaxRequestBytes)
        return false;
    MeshUploadCommand* command = AcquireMeshUploadCommand();
    command->path = m_StreamFilePath;
    command->fileOffset = m_StreamData.offset;
    command->readSize = m_StreamData.size;
    command->sourceLayout = vd.GetLayout();
    // The device's layout: channels it cannot fetch as stored are converted by the upload.
    ChannelFormatList formats;
    uint32_t changed = 0;
    AdaptChannelFormatsToDevice(GetGraphicsCaps(), vd, formats, changed);
    VertexData deviceLayout;
    deviceLayout.CopyLayoutFrom(vd);
    if (changed != 0)
        deviceLayout.Resize(vd.GetVertexCount(), changed, 0, vd.GetMemoryOrder(), formats);
    command->deviceLayout = deviceLayout.GetLayout();
    command->convertChannelMask = vd.GetChannelMask();
    command->vertexCount = vd.GetVertexCount();
    // Converted channels can take more room than the stored ones, so the limit is tested again on
    // the device layout.
    if (deviceLayout.GetDataSize() > AsyncUploadManager::kMaxRequestBytes)
    {
        ReleaseMeshUploadCommand(command);
        return false;
    }
    command->convertedSize = uint32_t(deviceLayout.GetDataSize());
    dynamic_array<uint8_t> scratch(kMemTempAlloc);
    const bool useScratch = BuildUploadIndices(scratch);
    const dynamic_array<uint8_t>& indices = useScratch ? scratch : m_Shared->m_IndexBuffer;
    // Copied, because the scratch list ends with this function.
    command->indices.assign(indices.begin(), indices.end());
    command->indexStride = m_Shared->GetIndexSize();
    command->indexCount = uint32_t(indices.size() / command->indexStride);
    command->bufferUsage = IsDynamic() ? 1u : 0u;
    command->name = GetName();
    command->giveIndicesToMesh = false;
    QueueMeshUpload(command);
    // Queuing can fail at once, and then the command is given back here. Otherwise the mesh holds
    // it until FinishAsyncUpload or DiscardAsyncUpload.
    if (command->state.load(std::memory_order_acquire) == kMeshUploadFailed)
    {
        ReleaseMeshUploadCommand(command);
        return false;
    }
    // The vertex data keeps the layout the buffers will have, without bytes.
    UnshareMeshData();
    m_Shared->m_VertexData.Deallocate();
    m_Shared->m_VertexData.CopyLayoutFrom(deviceLayout);
    m_UploadCommand = command;
    // Remembered because waiting for the command and adopting its buffers both need the device it
    // was queued for.
    m_UploadDevice = &device;
    return true;
}

// Waits until the upload has ended and takes over its buffers. True means they are in place; a
// failure is logged and leaves the dirty flags as they were.
bool Mesh::FinishAsyncUpload()
{
    MeshUploadCommand* command = m_UploadCommand;
    if (command == nullptr)
        return false;
    // Cleared at once, so that a second call finds nothing pending and returns false.
    m_UploadCommand = nullptr;
    const bool done = WaitForMeshUpload(command, *m_UploadDevice) == kMeshUploadDone;
    GfxBuffer* vertexBuffers[kVertexStreamCount] = {};
    GfxBuffer* indexBuffer = nullptr;
    // The mesh still has its own indices, so the list handed over with the result is dropped.
    dynamic_array<uint8_t> unused(kMemTempAlloc);
    if (done)
    {
        TakeMeshUploadResult(command, vertexBuffers, indexBuffer, unused);
        m_Buffers.Adopt(*m_UploadDevice, vertexBuffers, indexBuffer);
        m_DirtyFlags &= uint8_t(~(kDirtyVertices | kDirtyIndices));
        // The indices on the CPU are freed once the GPU has them, unless the mesh was told to keep
        // them or has a skin.
        if (!m_KeepIndices && !m_Shared->HasBoneWeights())
        {
            UnshareMeshData();
            m_Shared->m_IndexBuffer.clear_dealloc();
        }
    }
    else
        ErrorStringObject("Failed loading async data for mesh", this);
    ReleaseMeshUploadCommand(command);
    m_UploadDevice = nullptr;
    return done;
}

void Mesh::DiscardAsyncUpload()
{
    if (m_UploadCommand == nullptr)
        return;
    // The upload may still make buffers: they are waited for and deleted.
    MeshUploadCommand* command = m_UploadCommand;
    m_UploadCommand = nullptr;
    if (WaitForMeshUpload(command, *m_UploadDevice) == kMeshUploadDone)
    {
        GfxBuffer* vertexBuffers[kVertexStreamCount] = {};
        GfxBuffer* indexBuffer = nullptr;
        dynamic_array<uint8_t> unused(kMemTempAlloc);
        TakeMeshUploadResult(command, vertexBuffers, indexBuffer, unused);
        // Handing the buffers to a local set ties them to this block, so they do not outlive it.
        MeshBufferSet discarded;
        discarded.Adopt(*m_UploadDevice, vertexBuffers, indexBuffer);
    }
    ReleaseMeshUploadCommand(command);
    m_UploadDevice = nullptr;
}

// Writes the source to memory and reads it back, so exactly the fields that Transfer handles are
// copied. The copy flag makes Transfer move raw geometry even for a mesh with a compression level.
void Mesh::CopyFrom(Mesh& source)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    {
        SequentialBinaryWrite writer(bytes, kPerformObjectCopy);
        source.WriteBinary(writer);
    }
    SequentialBinaryRead reader(bytes.data(), bytes.size(), kPerformObjectCopy);
    ReadBinary(reader);
    // Reading fills only the CPU side; this call uploads the geometry and gives the copy an ID of
    // its own if it has none.
    AwakeFromLoad(kDefaultAwakeFromLoad);
}

// --- Stored form ----------------------------------------------------------------------

void Mesh::ClearLoadedData()
{
    SharedMeshData& d = *m_Shared;
    d.m_VertexData.Clear();
    d.m_IndexBuffer.clear();
    d.m_SubMeshes.clear();
    // Leaves one empty submesh, so that submesh 0 also exists after a refused load.
    d.m_SubMeshes.push_back(SubMesh());
    d.m_BindPose.clear();
    d.m_VariableBoneCountWeights.m_Data.clear();
    d.m_IndexFormat = kIndexFormat16;
    m_Shapes.Clear();
    m_BonesAABB.clear();
    m_BoneNameHashes.clear();
    m_LocalAABB = AABB();
    m_DirtyFlags |= kDirtyVertices | kDirtyIndices;
}

// The first reason found wins, and each check runs only while none has been found. Later checks
// build on earlier ones: the index size means something only once the format is known. A failure
// empties the mesh, so nothing half valid is kept.
bool Mesh::ValidateLoadedData(const char* vertexDataError)
{
    const SharedMeshData& d = *m_Shared;
    const char* reason = vertexDataError;
    const uint32_t vertexCount = d.m_VertexData.GetVertexCount();
    if (reason == nullptr && d.m_IndexFormat != kIndexFormat16 && d.m_IndexFormat != kIndexFormat32)
        reason = "the index format is unknown";
    if (reason == nullptr && d.m_IndexBuffer.size() % d.GetIndexSize() != 0)
        reason = "the index buffer does not hold whole indices";
    if (reason == nullptr)
    {
        const uint32_t e = d.GetIndexSize();
        // An index is read only after its submesh was found to start on a whole index and to lie
        // inside the buffer.
        for (const SubMesh& sm : d.m_SubMeshes)
        {
            if (sm.topology < kPrimitiveTriangles || sm.topology > kPrimitivePoints)
                reason = "a submesh has an unknown topology";
            else if (sm.firstByte % e != 0 || uint64_t(sm.firstByte) + uint64_t(sm.indexCount) * e > d.m_IndexBuffer.size())
                reason = "a submesh lies outside the index buffer";
            else
                for (uint32_t i = 0; i < sm.indexCount && reason == nullptr; ++i)
                    if (uint64_t(d.GetIndex(sm.firstByte + size_t(i) * e)) + sm.baseVertex >= vertexCount)
                        reason = "an index addresses a vertex that does not exist";
            if (reason != nullptr)
                break;
        }
    }
    if (reason == nullptr && !m_Shapes.IsConsistent(vertexCount))
        reason = "the blend shapes address vertices or frames that do not exist";
    // No boxes at all is allowed, because ComputeBonesAABB can build them; a partial set is not.
    if (reason == nullptr && !m_BonesAABB.empty() && m_BonesAABB.size() != d.m_BindPose.size())
        reason = "the bone bounds do not match the bind poses";
    if (reason == nullptr && !d.AreVariableBoneWeightsConsistent())
        reason = "the variable bone weights do not cover the vertices";
    if (reason == nullptr)
        reason = ConfineStreamedData(Texture::CurrentAssetPath().c_str());
    // Without a stream file the bytes have to be here already: a layout that needs data but has
    // none could not be filled later.
    if (reason == nullptr && !HasStreamedData() && d.m_VertexData.GetDataSize() != 0 && d.m_VertexData.GetDataPtr() == nullptr)
        reason = "the vertex bytes are missing";
    if (reason == nullptr)
        return true;
    RefuseLoadedData(reason);
    return false;
}

void Mesh::RefuseLoadedData(const char* reason)
{
    ErrorStringObject(FormatText("Mesh '%s' has stored data that is not consistent (%s); nothing is loaded", GetName(),
        reason), this);
    ClearLoadedData();
    // ClearLoadedData does not touch the stream fields. Left in place, they would let a later step
    // load bytes for the mesh just refused.
    m_StreamData = StreamingInfo();
    m_StreamFilePath.clear();
}

// The vertex layout has to be set before and its bytes must not be in memory, as the check
// compares the stream's size with the layout and refuses a second copy. On failure the whole mesh
// is emptied.
bool Mesh::SetStreamedData(const StreamingInfo& info, const char* assetPath)
{
    DiscardAsyncUpload();
    m_StreamData = info;
    if (const char* reason = ConfineStreamedData(assetPath))
    {
        RefuseLoadedData(reason);
        return false;
    }
    return true;
}

// Returns null when all is well, otherwise the reason for refusing. A size of 0 means that the
// mesh uses no stream file.
const char* Mesh::ConfineStreamedData(const char* assetPath)
{
    // Emptied first, so that a refusal leaves no path behind; it is filled again only after the
    // other checks have passed.
    m_StreamFilePath.clear();
    if (m_StreamData.size == 0)
        return nullptr;
    const VertexData& vd = m_Shared->m_VertexData;
    if (m_MeshCompression != 0)
        return "a compressed mesh names a stream file";
    if (vd.GetDataPtr() != nullptr)
        return "the vertex bytes are stored both in the mesh and in a stream file";
    // The stream must hold exactly the bytes the channels need: a shorter one
    // would be read past, a longer one sizes nothing.
    if (m_StreamData.size != vd.GetDataSize())
        return "the streamed size does not match the size the channels need";
    m_StreamFilePath = ConfineStreamPath(m_StreamData.path.c_str(), assetPath);
    if (m_StreamFilePath.empty())
        return "the stream file is not a resource file of the mesh's own asset";
    return nullptr;
}

template<class TransferFunction>
void Mesh::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // A pass that only remaps object references ends after the base class, since none of the
    // fields below is such a reference.
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
        return;
    else
    {
        if constexpr (requires { transfer.DeclareVersion(10); })
            transfer.DeclareVersion(10);
        UnshareMeshData();
        if constexpr (TransferFunction::IsReading())
        {
            // A new stored form replaces whatever an earlier one still uploads.
            DiscardAsyncUpload();
            m_BonesAABB.clear();
            m_MaxBoneIndex = -1;
        }
        // The boxes are stored with the mesh, so they have to be current before any field is
        // written.
        if constexpr (TransferFunction::IsWriting())
            ComputeBonesAABB();
        // Taken after unsharing. The calls below that unshare again find a count of 1 and leave
        // the record in place, so `d` stays valid as long as nobody else takes a reference
        // meanwhile.
        SharedMeshData& d = *m_Shared;
        // Older stored versions, which only the tolerant reader meets.
        bool storedSkin = false, storedArrays = false;
        if constexpr (requires { transfer.StoredVersionAtMost(8); })
        {
            // Version 8 and older have a separate skin array, and version 5 and older also have
            // separate channel arrays, so the second case implies the first.
            storedSkin = transfer.StoredVersionAtMost(8);
            storedArrays = transfer.StoredVersionAtMost(5);
        }
        dynamic_array<StoredBoneWeights4> skin(kMemTempAlloc);
        // In the sequential binary form the order of these calls is the layout: moving or
        // inserting one shifts everything after it for data already written.
        transfer.Transfer(d.m_SubMeshes, "m_SubMeshes", kHideInEditorMask);
        transfer.Align();
        transfer.Transfer(m_Shapes, "m_Shapes", kHideInEditorMask);
        transfer.Transfer(d.m_BindPose, "m_BindPose", kHideInEditorMask);
        transfer.Align();
        transfer.Transfer(m_BoneNameHashes, "m_BoneNameHashes", kHideInEditorMask);
        transfer.Align();
        transfer.Transfer(m_RootBoneNameHash, "m_RootBoneNameHash", kHideInEditorMask);
        transfer.Transfer(m_BonesAABB, "m_BonesAABB", kHideInEditorMask);
        transfer.Align();
        transfer.Transfer(d.m_VariableBoneCountWeights, "m_VariableBoneCountWeights", kHideInEditorMask);
        // Comes before the geometry because it decides in which of two forms the geometry follows.
        transfer.Transfer(m_MeshCompression, "m_MeshCompression", kHideInEditorMask);
        transfer.Transfer(m_IsReadable, "m_IsReadable", kHideInEditorMask);
        transfer.Transfer(m_KeepVertices, "m_KeepVertices", kHideInEditorMask);
        transfer.Transfer(m_KeepIndices, "m_KeepIndices", kHideInEditorMask);
        transfer.Align();
        transfer.Transfer(d.m_IndexFormat, "m_IndexFormat", kHideInEditorMask);
        // Copies for instantiation always move raw data.
        const bool compressed = m_MeshCompression != 0 && !transfer.IsPerformingObjectCopy() &&
            (TransferFunction::IsReading() || TransferFunction::IsWriting());
        CompressedMesh compressedMesh;
        if (compressed)
        {
            // Stored empty: the geometry is in the compressed streams.
            dynamic_array<uint8_t> noIndices(kMemTempAlloc);
            VertexData noVertices;
            transfer.Transfer(noIndices, "m_IndexBuffer", kHideInEditorMask);
            transfer.Align();
            if (storedSkin)
                transfer.Transfer(skin, "m_Skin");
            transfer.Transfer(noVertices, "m_VertexData", kHideInEditorMask);
            transfer.Align();
            if constexpr (TransferFunction::IsWriting())
                compressedMesh.Compress(*this, m_MeshCompression);
        }
        else
        {
            transfer.Transfer(d.m_IndexBuffer, "m_IndexBuffer", kHideInEditorMask);
            transfer.Align();
            if (storedSkin)
                transfer.Transfer(skin, "m_Skin");
            if (storedArrays)
            {
                StoredVertexArrays arrays;
                arrays.Transfer(transfer);
                // Has to happen before the skin is applied, since ReadStoredSkin compares its
                // count with the vertices present by then.
                if constexpr (TransferFunction::IsReading())
                    ReadStoredVertexArrays(*this, arrays);
            }
            else
                transfer.Transfer(d.m_VertexData, "m_VertexData", kHideInEditorMask);
            transfer.Align();
            if constexpr (TransferFunction::IsReading())
                if (storedSkin)
                    ReadStoredSkin(*this, skin);
        }
        // Transferred for uncompressed meshes too, as empty streams, so that the fields after it
        // keep their place.
        transfer.Transfer(compressedMesh, "m_CompressedMesh", kHideInEditorMask);
        bool decompressed = true;
        if constexpr (TransferFunction::IsReading())
        {
            // Rebuilding waits until the streams have been read, and its result is only noted
            // here: the remaining fields still have to be consumed before the mesh can be refused.
            bool rebuild = compressed;
            if constexpr (requires { transfer.StoredVersionAtMost(10); })
                if (rebuild)
                {
                    // A stored form without the streams leaves the geometry as it was.
                    rebuild = transfer.DidReadLastProperty();
                    // Older files kept stray values in the index format, which compressed meshes never used.
                    if (rebuild && transfer.StoredVersionAtMost(10) && d.m_IndexFormat >= 2)
                        d.m_IndexFormat = kIndexFormat16;
                }
            if (rebuild)
                decompressed = compressedMesh.Decompress(*this);
        }
        transfer.Transfer(m_LocalAABB, "m_LocalAABB", kHideInEditorMask);
        transfer.Transfer(m_MeshUsageFlags, "m_MeshUsageFlags", kHideInEditorMask);
        // These lists only hold the place in the stored form: what is read into them is dropped,
        // and empty ones are written.
        dynamic_array<uint8_t> bakedConvex(kMemTempAlloc), bakedTriangles(kMemTempAlloc);
        transfer.Transfer(bakedConvex, "m_BakedConvexCollisionMesh", kHideInEditorMask);
        transfer.Align();
        transfer.Transfer(bakedTriangles, "m_BakedTriangleCollisionMesh", kHideInEditorMask);
        transfer.Align();
        transfer.Transfer(m_MeshMetrics[0], "m_MeshMetrics[0]");
        transfer.Transfer(m_MeshMetrics[1], "m_MeshMetrics[1]");
        transfer.Align();
        transfer.Transfer(m_StreamData, "m_StreamData");
        if constexpr (TransferFunction::IsReading())
        {
            if constexpr (requires { transfer.ConvertEndianess(); })
                if (transfer.ConvertEndianess() && !compressed)
                {
                    SwapIndexBytes();
                    d.m_VertexData.SwapEndianness();
                }
            m_DirtyFlags |= kDirtyVertices | kDirtyIndices;
            bool damaged = false;
            // Reader types report a failed read under different names, and some have neither.
            if constexpr (requires { transfer.HasError(); })
                damaged = transfer.HasError();
            else if constexpr (requires { transfer.HasReadError(); })
                damaged = transfer.HasReadError();
            const char* error = d.m_VertexData.GetReadError();
            // A read that broke off is named first, because the other errors may only follow from
            // it.
            if (damaged)
                error = "the stored data ends early or holds impossible counts";
            else if (!decompressed)
                error = "the compressed streams disagree with their counts";
            // Runs last, when every field it compares has been read and is in native byte order.
            ValidateLoadedData(error);
        }
    }
}

IMPLEMENT_OBJECT_SERIALIZE(Mesh)
INSTANTIATE_OBJECT_TRANSFER(Mesh)
