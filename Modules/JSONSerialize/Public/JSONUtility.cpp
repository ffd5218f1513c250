/*
 * Turns JSON text into script objects and reports failures to the calling script as exceptions.
 * The internal call converts the script's UTF-16 text to UTF-8, and FromJsonInPlace then either
 * fills the target or has a new object made. Both ways go through CreateReader, which parses and
 * checks the whole text before an object is touched, and end with DestroyReader. An error travels
 * upwards as text, becomes an argument exception in FromJsonInPlace and is raised only in the
 * internal call.
 */
#include "Modules/JSONSerialize/Public/JSONUtility.h"

#include "Modules/JSONSerialize/Public/JSONScriptObject.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"

const char* JSONUtility::ParseErrorMessage(int code)
{
    // Indexed by RapidJSON's ParseErrorCode, so the order must follow that enum: code 1 gives "The
    // document is empty." and 17 the last entry. Slot 0 stands for no error; the range check keeps
    // its null from being returned, so 0 and 18 both give "Unknown error."
    static const char* const kMessages[] = {
        nullptr,
        "The document is empty.",
        "The document root must not follow by other values.",
        "Invalid value.",
        "Missing a name for object member.",
        "Missing a colon after a name of object member.",
        "Missing a comma or '}' after an object member.",
        "Missing a comma or ']' after an array element.",
        "Incorrect hex digit after \\u escape in string.",
        "The surrogate pair in string is invalid.",
        "Invalid escape character in string.",
        "Missing a closing quotation mark in string.",
        "Invalid encoding in string.",
        "Number too big to be stored in double.",
        "Miss fraction part in number.",
        "Miss exponent in number.",
        "Terminate parsing due to Handler error.",
        "Unspecific syntax error.",
    };
    if (code >= 1 && code < int(sizeof(kMessages) / sizeof(kMessages[0])))
        return kMessages[code];
    return "Unknown error.";
}

JSONRead* JSONUtility::CreateReader(char* text, core::string& error, uint32_t transferFlags)
{
    JSONRead* reader = SEDGE_NEW(JSONRead, kMemTempAlloc)(text, transferFlags | 0x4000, 10, true);
    const rapidjson::ParseResult& result = reader->GetParseResult();
    // Tested before the general case, because a refused nesting ends the parse with the handler
    // error, whose table text would not tell the cause. A 257th nested array, for instance, is
    // past the limit of 256.
    if (result.IsError() && reader->GetTooDeepNesting() != 0)
    {
        // The result is a reference into the reader, so the message has to be made before the
        // reader is destroyed.
        error = FormatText("JSON parse error: The nesting is too deep: depth %d at offset %u is past the limit of %d.",
            int(reader->GetTooDeepNesting()), unsigned(result.Offset()), int(kMaxJSONDepth));
        DestroyReader(reader);
        return nullptr;
    }
    if (result.IsError())
    {
        error = FormatText("JSON parse error: %s", ParseErrorMessage(int(result.Code())));
        DestroyReader(reader);
        return nullptr;
    }
    // Text such as [1,2] parses without error but has no members to look fields up in.
    if (!reader->GetDocument().IsObject())
    {
        error = "JSON must represent an object type.";
        DestroyReader(reader);
        return nullptr;
    }
    return reader;
}

void JSONUtility::DestroyReader(JSONRead* reader)
{
    // The label has to match the one CreateReader allocates with.
    if (reader != nullptr)
        SEDGE_DELETE(reader, kMemTempAlloc);
}

ScriptingObjectPtr JSONUtility::ReadNewObject(char* text, ScriptingClassPtr klass, core::string& error, uint32_t transferFlags)
{
    // Parsing comes first, so bad text returns before an object is constructed.
    JSONRead* reader = CreateReader(text, error, transferFlags);
    if (reader == nullptr)
        return nullptr;
    System::Exception* exception = nullptr;
    ScriptingObjectPtr object = NewManagedObjectConstructed(klass, &exception);
    // An exception from the constructor is logged and does not stop the read;
    // ReadScriptObjectFromJSON returns at once if the object is null.
    if (exception != nullptr)
        LogManagedException(exception, 0);
    ReadScriptObjectFromJSON(*reader, object, klass);
    DestroyReader(reader);
    return object;
}

bool JSONUtility::ReadIntoObject(char* text, ScriptingObjectPtr target, core::string& error, uint32_t transferFlags)
{
    // The target must not be null here; FromJsonInPlace tests it before calling.
    sr::Class* klass = ManagedObjectClass(target);
    JSONRead* reader = CreateReader(text, error, transferFlags);
    if (reader == nullptr)
        return false;
    ReadScriptObjectFromJSON(*reader, target, klass);
    DestroyReader(reader);
    return true;
}

ScriptingObjectPtr JSONUtility::FromJsonInternal(const core::string& text, ScriptingObjectPtr target, ScriptingClassPtr klass,
    System::Exception** exception)
{
    // The parse works in place on this copy; the caller's text stays as it was.
    core::string copy(text.c_str(), text.size(), kMemTempAlloc);
    // The copy outlives the reader, which is destroyed before this call returns.
    return FromJsonInPlace(copy.begin(), target, klass, exception);
}

ScriptingObjectPtr JSONUtility::FromJsonInPlace(char* text, ScriptingObjectPtr target, ScriptingClassPtr klass,
    System::Exception** exception)
{
    *exception = nullptr;
    core::string error(kMemTempAlloc);
    ScriptingObjectPtr result = nullptr;
    if (target != nullptr)
    {
        if (ReadIntoObject(text, target, error, 0))
            result = target;
    }
    else if (klass != nullptr)
        result = ReadNewObject(text, klass, error, 0);
    // The error text is the only sign of failure. With neither a target nor a class it stays
    // empty, and null is returned without an exception.
    if (!error.empty())
    {
        *exception = MakeArgumentException("%s", error.c_str());
        return nullptr;
    }
    return result;
}

namespace
{
ScriptingObjectPtr JsonUtility_FromJsonInternal(System::String* json, ScriptingObjectPtr objectToOverwrite, System::Type* type)
{
    // The script's text converted once, into the buffer the parse then works in.
    const int32_t units = ManagedStringLength(json);
    dynamic_array<char> text(kMemTempAlloc);
    // One UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair needs four for its two
    // units. Ten units therefore reserve 31 bytes, the last for the NUL.
    text.resize_uninitialized(size_t(units) * 3 + 1);
    text[Utf16ToUtf8(ManagedStringChars(json), units, text.data())] = '\0';
    sr::Class* klass = ManagedClassFromSystemType(type);
    System::Exception* exception = nullptr;
    ScriptingObjectPtr result = JSONUtility::FromJsonInPlace(text.data(), objectToOverwrite, klass, &exception);
    if (exception != nullptr)
        RaiseManagedException(exception);
    return result;
}
}

void RegisterBindings_SedgeEngine_JsonUtility()
{
    AddInternalCall("SedgeEngine.JsonUtility::FromJsonInternal", &JsonUtility_FromJsonInternal);
}
