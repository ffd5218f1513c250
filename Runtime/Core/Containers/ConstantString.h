#pragma once
// A name that never changes once set, stored as one pointer: either into the common
// string block (free, shared by everyone) or at the characters of a reference-counted
// heap copy {count, label, characters, NUL} shared by all copies. Copies may be made
// and released on several threads; assigning to one object is not synchronised.
#include <cstddef>
#include <cstring>
#include <string_view>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Core/Containers/CommonString.h"

class ConstantString
{
public:
    // An empty string inside the common block.
    ConstantString() : m_Buffer(GetCommonEmptyString()) {}
    explicit ConstantString(const char* text, MemLabelId label = kMemString) : m_Buffer(nullptr) { Assign(text, label); }
    ConstantString(const char* text, size_t length, MemLabelId label) : m_Buffer(nullptr) { Assign(text, length, label); }
    ConstantString(const ConstantString& other);
    ConstantString(ConstantString&& other) noexcept : m_Buffer(other.m_Buffer) { other.m_Buffer = GetCommonEmptyString(); }
    ~ConstantString() { Release(); }

    ConstantString& operator=(const ConstantString& other);
    ConstantString& operator=(ConstantString&& other) noexcept;

    void Assign(const char* text, MemLabelId label);
    // Exactly length characters: a common name is used only when the text is that whole name.
    void Assign(const char* text, size_t length, MemLabelId label);
    // Drops the text; the pointer becomes null.
    void Release();
    // Release, then the common empty string.
    void Reset();

    const char* c_str() const { return m_Buffer ? m_Buffer : GetCommonEmptyString(); }
    bool empty() const { return c_str()[0] == '\0'; }
    size_t size() const { return std::strlen(c_str()); }
    operator std::string_view() const { return std::string_view(c_str()); }
    bool IsCommonString() const { return m_Buffer != nullptr && IsInCommonStringBlock(m_Buffer); }
    // The heap copy's reference count; 0 for common or null text.
    int GetRefCount() const;

    bool operator==(const ConstantString& other) const { return m_Buffer == other.m_Buffer || std::strcmp(c_str(), other.c_str()) == 0; }
    bool operator!=(const ConstantString& other) const { return !(*this == other); }
    bool operator==(const char* text) const { return std::strcmp(c_str(), text) == 0; }
    bool operator!=(const char* text) const { return !(*this == text); }

private:
    const char* m_Buffer;
};
