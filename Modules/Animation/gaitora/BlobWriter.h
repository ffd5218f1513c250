#pragma once
// The write pass of a blob: the root record first, every target appended after
// the data written before it (depth first in field order), each offset pointer
// holding the distance from its own position to its target. The bounds checks of
// a blob read from outside live in BlobValidator.
#include <cstdint>
#include <cstring>
#include <vector>

namespace gaitora
{
class BlobWriter
{
public:
    // Reserves size zeroed bytes at the alignment at the end; returns their position.
    size_t Reserve(size_t size, size_t align)
    {
        size_t position = (m_Buffer.size() + (align - 1)) & ~(align - 1);
        m_Buffer.resize(position + size, 0);
        return position;
    }
    template<class T>
    void Put(size_t position, const T& value)
    {
        std::memcpy(m_Buffer.data() + position, &value, sizeof(T));
    }
    void PutBytes(size_t position, const void* data, size_t size)
    {
        if (size != 0)
            std::memcpy(m_Buffer.data() + position, data, size);
    }
    // Writes the offset pointer at 'field' to the target at 'target'.
    void PutOffset(size_t field, size_t target) { Put<int64_t>(field, (int64_t)target - (int64_t)field); }
    // A blob array at 'field': count, then (after appending count elements of the
    // stride at the alignment) the pointer; returns the elements' position.
    size_t PutArray(size_t field, uint32_t count, size_t stride, size_t align)
    {
        Put<uint32_t>(field, count);
        if (count == 0)
        {
            Put<int64_t>(field + 8, 0);
            return 0;
        }
        const size_t elements = Reserve(count * stride, align);
        PutOffset(field + 8, elements);
        return elements;
    }
    const std::vector<uint8_t>& GetBuffer() const { return m_Buffer; }
    std::vector<uint8_t>& GetBuffer() { return m_Buffer; }

private:
    std::vector<uint8_t> m_Buffer;
};

// The size pass of a blob: one record's fields in order, without following
// pointers. Plain fields sit at their own alignment, an offset pointer at 8 and
// takes the target's pointer width (the size then rounds up to 8), a nested
// record rounds to its alignment before and after.
class BlobSizer
{
public:
    explicit BlobSizer(size_t pointerWidth = 8) : m_PointerWidth(pointerWidth) {}
    BlobSizer& Plain(size_t size, size_t align)
    {
        m_Size = Round(m_Size, align) + size;
        m_Align = align > m_Align ? align : m_Align;
        return *this;
    }
    BlobSizer& OffsetPointer()
    {
        m_Size = Round(Round(m_Size, 8) + m_PointerWidth, 8);
        m_Align = m_Align < 8 ? 8 : m_Align;
        return *this;
    }
    // A blob array: its count, then its offset pointer.
    BlobSizer& Array() { return Plain(4, 4).OffsetPointer(); }
    BlobSizer& Nested(const BlobSizer& record)
    {
        m_Size = Round(Round(m_Size, record.m_Align) + record.GetSize(), record.m_Align);
        m_Align = record.m_Align > m_Align ? record.m_Align : m_Align;
        return *this;
    }
    size_t GetSize() const { return Round(m_Size, m_Align); }
    size_t GetAlignment() const { return m_Align; }

private:
    static size_t Round(size_t value, size_t align) { return (value + (align - 1)) & ~(align - 1); }
    size_t m_PointerWidth;
    size_t m_Size = 0;
    size_t m_Align = 1;
};

// Bounds of a contiguous blob: every offset pointer and array is checked against
// the bytes really there before anything is read through it.
class BlobValidator
{
public:
    BlobValidator(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
    bool Contains(size_t position, size_t size) const { return position <= m_Size && size <= m_Size - position; }
    // Resolves the offset pointer at 'field' to a target of size bytes at the
    // alignment; false when it leaves the blob. A null pointer resolves to 0 with
    // 'isNull' set.
    bool Resolve(size_t field, size_t size, size_t align, size_t& target, bool& isNull) const
    {
        if (!Contains(field, 8))
            return false;
        int64_t offset;
        std::memcpy(&offset, m_Data + field, 8);
        isNull = offset == 0;
        if (isNull)
        {
            target = 0;
            return true;
        }
        // Compared before the sum: an offset near the type's limits would overflow it.
        if (offset < -(int64_t)field || offset > (int64_t)(m_Size - field))
            return false;
        target = field + (size_t)offset;
        return (target & (align - 1)) == 0 && Contains(target, size);
    }
    bool Array(size_t field, size_t stride, size_t align, uint32_t& count, size_t& elements) const
    {
        if (!Contains(field, 16))
            return false;
        std::memcpy(&count, m_Data + field, 4);
        if (count != 0 && stride != 0 && count > m_Size / stride)
            return false;
        bool isNull;
        if (!Resolve(field + 8, count * stride, align, elements, isNull))
            return false;
        return count == 0 || !isNull;
    }
    template<class T>
    T Read(size_t position) const
    {
        T value;
        std::memcpy(&value, m_Data + position, sizeof(T));
        return value;
    }

private:
    const uint8_t* m_Data;
    size_t m_Size;
};
}
