#pragma once
// What every transfer visitor shares: the transfer flags and field meta flags.
// A class is serialised once, by its template<class TransferFunction> void
// Transfer(TransferFunction&), which every visitor reuses.
#include <cstdint>

enum TransferInstructionFlags : uint32_t
{
    kNoTransferInstructionFlags = 0,
    kReadWriteFromSerializedFile = 0x1,       // references are (file ID, path ID)
    kSerializeGameRelease = 0x80,
    kSwapEndianess = 0x200,
    kPerformObjectCopy = 0x4000,              // cloning: components skip their game object, transforms their links
    kThreadedSerialization = 0x800000,        // reading on the loading thread
    kCloningObjectRead = 0x10000000,
};

enum TransferMetaFlags : uint32_t
{
    kNoTransferFlags = 0,
    kHideInEditorMask = 0x1,
    kStrongPPtrMask = 0x40,
    kIgnoreWithInspectorUndoMask = 0x80000,
};

class TransferBase
{
public:
    explicit TransferBase(uint32_t flags = 0) : m_Flags(flags) {}

    uint32_t GetFlags() const { return m_Flags; }
    bool HasFlags(uint32_t f) const { return (m_Flags & f) == f; }
    bool IsPerformingObjectCopy() const { return (m_Flags & kPerformObjectCopy) != 0; }
    bool IsSerializingFromFile() const { return (m_Flags & kReadWriteFromSerializedFile) != 0; }
    // The flags for resolving a reference read by this visitor (ResolveForLoading):
    // bit 0 while a file is read on the loading thread.
    uint32_t GetReferenceResolveFlags() const
    {
        return IsSerializingFromFile() && (m_Flags & kThreadedSerialization) != 0 ? 1u : 0u;
    }

    // Defaults that visitors override by hiding them.
    static constexpr bool IsReading() { return false; }
    static constexpr bool IsWriting() { return false; }
    static constexpr bool IsRemapPPtrTransfer() { return false; }
    // Whether the last field was present and read (the tolerant reader may skip fields).
    bool DidReadLastProperty() const { return true; }

protected:
    uint32_t m_Flags;
};
