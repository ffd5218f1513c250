/*
 * Backs the Foundation values with plain C++ and Linux: strings are handed out as shared immutable
 * objects, and failures come back as null pointers.
 */
#include "Platform/Darwin/FoundationBase.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

const NSStringPtr& NSString::string()
{
    // Never freed, so the reference stays valid even while other statics are destroyed at exit.
    static const NSStringPtr* s_Empty = new NSStringPtr(std::make_shared<const NSString>(std::string()));
    return *s_Empty;
}

NSUUID::NSUUID(const uint8_t bytes[16]) { std::memcpy(m_Bytes, bytes, sizeof(m_Bytes)); }

NSUUIDPtr NSUUID::FromHexDigits(const char* text)
{
    if (text == nullptr)
        return nullptr;
    uint8_t bytes[16] = {};
    int digits = 0;
    for (const char* p = text; *p != 0; ++p)
    {
        if (*p == '-')
            continue;
        int value;
        if (*p >= '0' && *p <= '9')
            value = *p - '0';
        else if (*p >= 'a' && *p <= 'f')
            value = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F')
            value = *p - 'A' + 10;
        else
            return nullptr;
        // Checked before the write, so a 33rd digit cannot reach past bytes[15].
        if (digits == 32)
            return nullptr;
        // Two digits fill one byte, high half first: 'E' gives 0x0E, then '6' gives 0xE6.
        bytes[digits / 2] = uint8_t(bytes[digits / 2] << 4 | value);
        ++digits;
    }
    // Too few digits also give null; hyphens are not counted and their places are not checked.
    return digits == 32 ? std::make_shared<const NSUUID>(bytes) : nullptr;
}

NSStringPtr NSUUID::UUIDString() const
{
    // 32 digits, 4 hyphens and the closing zero.
    char text[37];
    std::snprintf(text, sizeof(text), "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", m_Bytes[0],
        m_Bytes[1], m_Bytes[2], m_Bytes[3], m_Bytes[4], m_Bytes[5], m_Bytes[6], m_Bytes[7], m_Bytes[8], m_Bytes[9], m_Bytes[10],
        m_Bytes[11], m_Bytes[12], m_Bytes[13], m_Bytes[14], m_Bytes[15]);
    return std::make_shared<const NSString>(text);
}

NSBundle& NSBundle::mainBundle()
{
    static NSBundle s_Main;
    return s_Main;
}

NSStringPtr NSBundle::executablePath() const
{
    char path[4096];
    // readlink adds no closing zero, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return nullptr;
    return std::make_shared<const NSString>(std::string(path, size_t(n)));
}
