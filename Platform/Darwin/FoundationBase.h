#pragma once
// The Foundation values the device and bundle facts read: immutable UTF-8
// strings, UUIDs and the main bundle's executable.
#include <cstdint>
#include <memory>
#include <string>

class NSString
{
public:
    explicit NSString(std::string utf8) : m_Text(std::move(utf8)) {}
    // The shared empty string.
    static const std::shared_ptr<const NSString>& string();
    const char* UTF8String() const { return m_Text.c_str(); }
    // Bytes of the UTF-8 text.
    size_t lengthOfBytes() const { return m_Text.size(); }

private:
    std::string m_Text;
};
typedef std::shared_ptr<const NSString> NSStringPtr;

class NSUUID
{
public:
    explicit NSUUID(const uint8_t bytes[16]);
    // Reads 32 hexadecimal digits, hyphens between them ignored; null when the text is no UUID.
    static std::shared_ptr<const NSUUID> FromHexDigits(const char* text);
    // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F": upper-case groups of 8-4-4-4-12 digits.
    NSStringPtr UUIDString() const;

private:
    uint8_t m_Bytes[16];
};
typedef std::shared_ptr<const NSUUID> NSUUIDPtr;

class NSBundle
{
public:
    static NSBundle& mainBundle();
    // The running program's full path; null when the system does not say.
    NSStringPtr executablePath() const;
};
