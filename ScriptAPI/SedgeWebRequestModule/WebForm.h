#pragma once
// "SedgeEngine.SedgeWebRequestModule.dll", form bodies: WebForm gathers named
// fields and files into a URL-encoded or a multipart body with its content
// type; UrlTranscoder holds the byte-level percent and Q encodings.
#include "Platform/ScriptRuntime/System/Collections/Generic/Dictionary.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "Platform/ScriptRuntime/System/Text.h"
#include "ScriptAPI/CoreModule/Bindings.h"

namespace SedgeEngine
{
inline constexpr char kSedgeWebRequestModuleAssembly[] = "SedgeEngine.SedgeWebRequestModule.dll";

struct WebForm : System::Object
{
    using Bytes = sr::Array<uint8_t>;
    System::Collections::Generic::List<Bytes*>* formData;
    System::Collections::Generic::List<System::String*>* fieldNames;
    System::Collections::Generic::List<System::String*>* fileNames;
    System::Collections::Generic::List<System::String*>* types;
    Bytes* boundary;
    bool containsFiles;

    WebForm();

    void AppendField(System::String* fieldName, System::String* value);
    void AppendField(System::String* fieldName, System::String* value, System::Text::Encoding* e);
    void AppendField(System::String* fieldName, int32_t i);
    void AddBinary(System::String* fieldName, Bytes* contents, System::String* fileName);
    void AddBinary(System::String* fieldName, Bytes* contents, System::String* fileName, System::String* mimeType);

    System::Collections::Generic::Dictionary<System::String*, System::String*>* BuildHeaders();
    Bytes* BuildBody();
};
}

namespace SedgeEngineInternal
{
struct UrlTranscoder : System::Object
{
    using Bytes = sr::Array<uint8_t>;
    static inline Bytes* ucHexChars;
    static inline Bytes* lcHexChars;
    static inline uint8_t urlEscapeChar;
    static inline Bytes* urlSpace;
    static inline Bytes* dataSpace;
    static inline Bytes* urlForbidden;
    static inline uint8_t qpEscapeChar;
    static inline Bytes* qpSpace;
    static inline Bytes* qpForbidden;

    static void StaticConstructor();

    static Bytes* ByteToHex(uint8_t b, Bytes* hexChars);
    static uint8_t HexToByte(Bytes* b, int32_t offset);
    static Bytes* Encode(Bytes* input, uint8_t escapeChar, Bytes* space, Bytes* forbidden, bool uppercase);
    static Bytes* Decode(Bytes* input, uint8_t escapeChar, Bytes* space);
    static bool ContainsByte(Bytes* array, uint8_t b);
    static bool MatchesAt(Bytes* array, int32_t offset, Bytes* pattern);
    static bool IsSevenBitClean(Bytes* input);
    static bool IsSevenBitClean(System::String* s, System::Text::Encoding* e);
    static System::String* QEncode(System::String* input, System::Text::Encoding* e);
    static Bytes* FormDataEncode(Bytes* input);
    static Bytes* PercentDecode(Bytes* input);
};
}

namespace SedgeEngine
{
void RegisterSedgeWebRequestForms(sr::Image* image);
}
