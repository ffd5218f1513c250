#pragma once
// Reads what SequentialBinaryWrite wrote, field by field in declaration order,
// through a CachedReader: from a block cacher (a serialized file read in blocks)
// or from a byte buffer. Reads are confined to the range given; leaving it, or a
// block that cannot be read, latches the reader: every later value reads as zero
// and HasError() reports it. Counts and lengths are checked against the bytes
// left before anything is allocated.
#include <cstring>
#include <new>
#include <type_traits>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/SerializationCaching/CachedReader.h"
#include "Runtime/Serialize/SerializationCaching/StreamedData.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"

// One byte buffer as a single block (the reader's view of memory).
class MemorySpanCacher : public CacheReaderBase
{
public:
    MemorySpanCacher(const uint8_t* data, size_t size) : m_Data(data), m_Size(data != nullptr ? size : 0) {}

    bool DirectRead(void* destination, uint64_t position, size_t size) override;
    bool LockCacheBlock(int32_t block, const uint8_t*& begin, const uint8_t*& end) override;
    void UnlockCacheBlock(int32_t) override {}
    // One block holds everything; a multiple of 4, so alignment counts from the start.
    size_t GetCacheSize() const override { return (m_Size + 4) & ~size_t(3); }
    core::string GetPathName() const override { return core::string("MemoryStream"); }
    uint64_t GetFileLength() const override { return m_Size; }
    const void* GetAddressOfMemory() const override { return m_Data; }

private:
    const uint8_t* m_Data;
    size_t m_Size;
};

class SequentialBinaryRead : public TransferBase
{
public:
    // Reads [position, position + size) of the cacher's stream.
    SequentialBinaryRead(CacheReaderBase& cacher, uint64_t position, uint64_t size, uint32_t flags,
        MemLabelId label = kMemBaseObject)
        : TransferBase(flags), m_Span(nullptr, 0), m_Reader(m_OwnReader), m_Start(position), m_Label(label)
    {
        new (&m_OwnReader) CachedReader();
        m_Reader.InitRead(cacher, position, size);
    }
    // The same through a reader the caller keeps from one read to the next: its
    // block stays locked when the reader ends, for the next range of the stream.
    SequentialBinaryRead(CachedReader& kept, CacheReaderBase& cacher, uint64_t position, uint64_t size,
        uint32_t flags, MemLabelId label = kMemBaseObject)
        : TransferBase(flags), m_Span(nullptr, 0), m_Reader(kept), m_Start(position), m_Label(label), m_KeepsBlock(true)
    {
        m_Reader.InitRead(cacher, position, size);
    }
    // Reads a byte buffer.
    SequentialBinaryRead(const uint8_t* data, size_t size, uint32_t flags, MemLabelId label = kMemBaseObject)
        : TransferBase(flags), m_Span(data, size), m_Reader(m_OwnReader), m_Start(0), m_Label(label)
    {
        new (&m_OwnReader) CachedReader();
        m_Reader.InitRead(m_Span, 0, m_Span.GetFileLength());
    }
    ~SequentialBinaryRead()
    {
        EndRead();
        if (!m_KeepsBlock)
            m_OwnReader.~CachedReader();
    }
    // Where the read stopped (kInvalidPosition after leaving the range); a kept reader keeps its block.
    uint64_t EndRead() { return m_KeepsBlock ? m_Reader.EndKeepingBlock() : m_Reader.End(); }
    SequentialBinaryRead(const SequentialBinaryRead&) = delete;
    SequentialBinaryRead& operator=(const SequentialBinaryRead&) = delete;

    static constexpr bool IsReading() { return true; }

    template<class T>
    void Transfer(T& data, const char* /*name*/, uint32_t /*metaFlags*/ = kNoTransferFlags)
    {
        SerializeTraits<T>::Transfer(data, *this);
    }

    template<class T>
    void TransferBasicData(T& data)
    {
        if constexpr (std::is_same_v<T, bool>)
        {
            // Any stored byte but 0 reads as true: a bool object holds only 0 or 1.
            uint8_t byte = 0;
            m_Reader.Read(byte);
            data = byte != 0;
        }
        else
            m_Reader.Read(data);
    }

    void TransferString(core::string& s)
    {
        int32_t length = 0;
        m_Reader.Read(length);
        if (!Fits(length, 1))
        {
            s.clear();
            return;
        }
        // Most strings lie inside the locked block: one copy straight from it.
        if (const uint8_t* in = m_Reader.TakeContiguous(size_t(length)))
            s.assign(reinterpret_cast<const char*>(in), size_t(length));
        else
        {
            s.SetLength(size_t(length));
            m_Reader.Read(s.begin(), size_t(length));
        }
        Align();
    }

    // A stored string handed to take(characters, length) where it lies, without
    // a copy; one that crosses blocks goes through a temporary string. The
    // characters are good only during the call. A length that does not fit
    // hands over the empty string.
    template<class Take>
    void TransferStringInPlace(Take&& take)
    {
        int32_t length = 0;
        m_Reader.Read(length);
        if (!Fits(length, 1))
        {
            take("", size_t(0));
            return;
        }
        if (const uint8_t* in = m_Reader.TakeContiguous(size_t(length)))
            take(reinterpret_cast<const char*>(in), size_t(length));
        else
        {
            core::string copy(kMemTempAlloc);
            copy.SetLength(size_t(length));
            m_Reader.Read(copy.begin(), size_t(length));
            take(copy.c_str(), size_t(length));
        }
        Align();
    }

    template<class Array>
    void TransferSTLStyleArray(Array& data)
    {
        typedef std::remove_reference_t<decltype(data[0])> Element;
        int32_t count = 0;
        m_Reader.Read(count);
        // Each element takes at least one byte: a larger count is corrupt data.
        constexpr size_t kMinimumSize = IsPlainArrayElement<Element>() ? sizeof(Element) : 1;
        if (!Fits(count, kMinimumSize))
        {
            data.clear();
            return;
        }
        if constexpr (IsPlainArrayElement<Element>())
        {
            // A packed array of plain values: one bulk read.
            data.resize_uninitialized(size_t(count));
            m_Reader.Read(data.data(), size_t(count) * sizeof(Element));
        }
        else
        {
            data.resize_initialized(size_t(count));
            // A count that only the one-byte minimum bounds can run far past the data:
            // the array stops at the element that reached the end, so a damaged count
            // does not leave thousands of zero elements for the object to build on.
            size_t made = 0;
            while (made < data.size())
            {
                SerializeTraits<Element>::Transfer(data[made++], *this);
                if (m_Reader.IsOutOfBounds())
                    break;
            }
            data.resize_initialized(made);
        }
        Align();
    }

    void TransferPPtr(int32_t& instanceID)
    {
        int32_t fileID = 0;
        int64_t pathID = 0;
        m_Reader.Read(fileID);
        m_Reader.Read(pathID);
        instanceID = IsSerializingFromFile() ? FileIDAndPathIDToInstanceID(fileID, pathID) : fileID;
    }

    // A reference the caller resolved before the read (a script component's
    // script), for the field that asks for it by TransferKnownPPtr.
    void SetKnownReference(int32_t fileID, int64_t pathID, int32_t instanceID, Object* object)
    {
        m_Known = KnownReference { fileID, pathID, instanceID, object };
    }
    // A reference read as TransferPPtr reads it; when it is the known one, its
    // ID and live object come from the caller's look-up (else null is returned).
    Object* TransferKnownPPtr(int32_t& instanceID)
    {
        int32_t fileID = 0;
        int64_t pathID = 0;
        m_Reader.Read(fileID);
        m_Reader.Read(pathID);
        return KnownOrResolved(fileID, pathID, instanceID);
    }

    template<class T>
    void TransferImmediatePtr(ImmediatePtr<T>& ptr)
    {
        int32_t id = 0;
        TransferPPtr(id);
        const uint32_t threaded = GetReferenceResolveFlags();
        ptr = ImmediatePtr<T>(ImmediatePtr<T>::ResolveID(id, threaded));
    }

    // The count of a block of bytes; 0 when it does not fit the bytes left.
    void TransferTypelessDataSize(int32_t& size, const char* = nullptr, uint32_t = kNoTransferFlags)
    {
        size = 0;
        m_Reader.Read(size);
        if (!Fits(size, 1))
            size = 0;
    }
    // The bytes (skipped without a destination), then the padding to 4.
    void TransferTypelessDataBytes(int32_t size, void* destination)
    {
        if (size <= 0)
            return;
        if (destination != nullptr)
            m_Reader.Read(destination, size_t(size));
        else
            m_Reader.Skip(uint64_t(size));
        Align();
    }

    void TransferStreamedData(const char* name, StreamingInfo& info)
    {
        Transfer(info, name);
        CheckStreamingInfo(info, m_Reader.GetResourceImages());
    }
    void SetResourceImages(const ResourceImageGroup* images) { m_Reader.SetResourceImages(images); }

    void Align() { m_Reader.AlignTo4(); }
    void AlignTo4() { m_Reader.AlignTo4(); }
    void Read(void* out, size_t size) { m_Reader.Read(out, size); }
    void ReadBytes(void* out, size_t size) { m_Reader.Read(out, size); }

    bool HasError() const { return m_Reader.IsOutOfBounds(); }
    // Bytes consumed from the start of the range.
    size_t GetPosition() const { return size_t(m_Reader.GetPosition() - m_Start); }
    // The bytes of the range not read yet.
    uint64_t GetBytesLeft() const
    {
        const uint64_t at = m_Reader.GetPosition();
        return m_Reader.IsOutOfBounds() || at >= m_Reader.GetRangeEnd() ? 0 : m_Reader.GetRangeEnd() - at;
    }
    // A count or length found impossible by the caller: the reader is latched and the rest reads as zeros.
    void MarkCorrupt()
    {
        if (!m_Reader.IsOutOfBounds())
            m_Reader.Skip(GetBytesLeft() + 1);
    }
    MemLabelId GetMemLabel() const { return m_Label; }
    CachedReader& GetCachedReader() { return m_Reader; }

    // A fixed-layout reader over the rest of the object when all of it lies in the
    // locked block (else an empty one, Ok() false): a Transfer takes its fields in
    // fixed-size runs, each checked once, and only when the whole object came out
    // calls Commit, which moves this reader past the bytes used. Otherwise it reads
    // the generic way from the same place, so damaged data takes the same path and
    // logs as before.
    class Fixed
    {
    public:
        explicit Fixed(SequentialBinaryRead& owner) : m_Owner(owner)
        {
            size_t length = 0;
            m_Begin = m_At = owner.m_Reader.PeekRest(length, m_Position);
            m_End = m_Begin != nullptr ? m_Begin + length : nullptr;
        }
        bool Ok() const { return m_Begin != nullptr; }
        // The next size bytes, or null when the rest is shorter.
        const uint8_t* Take(size_t size)
        {
            if (size_t(m_End - m_At) < size)
                return nullptr;
            const uint8_t* at = m_At;
            m_At += size;
            return at;
        }
        // Past the padding to 4, counted from the stream's start as Align counts;
        // false when the rest is shorter.
        bool Align()
        {
            const size_t pad = size_t((4 - (m_Position + uint64_t(m_At - m_Begin)) % 4) % 4);
            if (size_t(m_End - m_At) < pad)
                return false;
            m_At += pad;
            return true;
        }
        // A count of elements of elementSize bytes each that the rest can hold; -1 otherwise.
        int32_t TakeCount(size_t elementSize)
        {
            const uint8_t* at = Take(sizeof(int32_t));
            if (at == nullptr)
                return -1;
            const int32_t count = At<int32_t>(at, 0);
            return count >= 0 && uint64_t(count) <= uint64_t(m_End - m_At) / elementSize ? count : -1;
        }
        template<class T>
        static T At(const uint8_t* run, size_t offset)
        {
            static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>);
            T value;
            std::memcpy(&value, run + offset, sizeof(T));
            return value;
        }
        // A stored bool: any byte but 0 is true.
        static bool BoolAt(const uint8_t* run, size_t offset) { return run[offset] != 0; }
        // The ID TransferPPtr gives the stored reference at run + offset (12 bytes).
        int32_t RefAt(const uint8_t* run, size_t offset) const
        {
            const int32_t fileID = At<int32_t>(run, offset);
            const int64_t pathID = At<int64_t>(run, offset + 4);
            return m_Owner.IsSerializingFromFile() ? FileIDAndPathIDToInstanceID(fileID, pathID) : fileID;
        }
        // The same for a reference read as TransferKnownPPtr reads it: the known
        // reference's ID and live object (else null is returned).
        Object* KnownRefAt(const uint8_t* run, size_t offset, int32_t& instanceID) const
        {
            return m_Owner.KnownOrResolved(At<int32_t>(run, offset), At<int64_t>(run, offset + 4), instanceID);
        }
        // A stored string's characters (its length first, then the padding to 4):
        // null when the rest does not hold them.
        const char* TakeString(size_t& length)
        {
            const int32_t count = TakeCount(1);
            const uint8_t* characters = count >= 0 ? Take(size_t(count)) : nullptr;
            if (characters == nullptr || !Align())
                return nullptr;
            length = size_t(count);
            return reinterpret_cast<const char*>(characters);
        }
        static constexpr size_t kRefBytes = 12;
        void Commit() { m_Owner.m_Reader.TakeContiguous(size_t(m_At - m_Begin)); }

    private:
        SequentialBinaryRead& m_Owner;
        const uint8_t* m_Begin;
        const uint8_t* m_At;
        const uint8_t* m_End;
        uint64_t m_Position = 0;
    };

    template<class Element>
    static constexpr bool IsPlainArrayElement()
    {
        // Bools are read one by one: any non-zero byte is true.
        return (std::is_arithmetic_v<Element> || std::is_enum_v<Element>) && !std::is_same_v<Element, bool>;
    }

private:
    // The known reference's ID and object when the stored one is it; else the
    // ID TransferPPtr gives and null.
    Object* KnownOrResolved(int32_t fileID, int64_t pathID, int32_t& instanceID) const
    {
        if (pathID != 0 && pathID == m_Known.pathID && fileID == m_Known.fileID && IsSerializingFromFile())
        {
            instanceID = m_Known.instanceID;
            return m_Known.object;
        }
        instanceID = IsSerializingFromFile() ? FileIDAndPathIDToInstanceID(fileID, pathID) : fileID;
        return nullptr;
    }

    // A count of elements of at least minimumSize bytes each that the range can
    // hold; otherwise the reader is latched (the error logged) and false returned.
    bool Fits(int32_t count, size_t minimumSize)
    {
        if (count >= 0 && uint64_t(count) <= GetBytesLeft() / minimumSize)
            return true;
        if (!m_Reader.IsOutOfBounds())
            m_Reader.Skip(GetBytesLeft() + 1);
        return false;
    }

    MemorySpanCacher m_Span;
    // Made only when no kept reader is given: a file read object by object
    // through a kept reader would otherwise set up and tear down one per object.
    union
    {
        CachedReader m_OwnReader;
    };
    CachedReader& m_Reader;
    uint64_t m_Start;
    MemLabelId m_Label;
    bool m_KeepsBlock = false;
    struct KnownReference
    {
        int32_t fileID = 0;
        int64_t pathID = 0;
        int32_t instanceID = 0;
        Object* object = nullptr;
    };
    KnownReference m_Known;
};
