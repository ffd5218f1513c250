#pragma once
// Conversions between engine strings and the platform's strings, for the shell.
#include "Platform/Darwin/FoundationBase.h"
#include "Runtime/Core/Containers/String.h"

// The UTF-8 text; nil or no text gives an empty string.
core::string SedgeStringFromNSString(const NSString* text);
inline core::string SedgeStringFromNSString(const NSStringPtr& text) { return SedgeStringFromNSString(text.get()); }
// A new platform string of the UTF-8 text; null gives the shared empty string.
NSStringPtr SedgeNSStringFromCString(const char* text);
