/*
 * Converts text between platform strings and engine strings, giving an empty string of the other
 * kind when there is no text.
 */
#include "PlatformDependent/iPhonePlayer/PlatformStrings.h"

core::string SedgeStringFromNSString(const NSString* text)
{
    if (text == nullptr || text->UTF8String() == nullptr)
        return core::string();
    return core::string(text->UTF8String(), text->lengthOfBytes());
}

NSStringPtr SedgeNSStringFromCString(const char* text)
{
    return text != nullptr ? std::make_shared<const NSString>(text) : NSString::string();
}
