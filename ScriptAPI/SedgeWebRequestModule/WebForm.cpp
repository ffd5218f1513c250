#include "ScriptAPI/SedgeWebRequestModule/WebForm.h"

#include <cstring>
#include <string>
#include <vector>

#include "ScriptAPI/CoreModule/Random.h"

namespace
{
using Bytes = sr::Array<uint8_t>;

Bytes* AsciiBytes(const char* text)
{
    const size_t n = std::strlen(text);
    Bytes* bytes = Bytes::New(intptr_t(n));
    std::memcpy(bytes->data(), text, n);
    return bytes;
}

Bytes* ToArray(const std::vector<uint8_t>& bytes)
{
    Bytes* array = Bytes::New(intptr_t(bytes.size()));
    if (!bytes.empty())
        std::memcpy(array->data(), bytes.data(), bytes.size());
    return array;
}

void Append(std::vector<uint8_t>& out, const Bytes* bytes)
{
    if (bytes != nullptr)
        out.insert(out.end(), bytes->data(), bytes->data() + bytes->get_Length());
}

void Append(std::vector<uint8_t>& out, const char* ascii) { out.insert(out.end(), ascii, ascii + std::strlen(ascii)); }

System::Text::Encoding* Utf8() { return System::Text::Encoding::get_UTF8(); }

// The class library has UTF-8 as its one encoding; its web name is this.
const char* WebName(System::Text::Encoding*) { return "utf-8"; }

// The texts of the formats (RFC 7578, RFC 2047, the URL-encoded form).
constexpr char kTextFieldTypePrefix[] = "text/plain; charset=";
constexpr char kTextFieldTypeSuffix[] = "";
constexpr char kPngSuffix[] = ".png";
constexpr char kOtherSuffix[] = ".dat";
constexpr char kPngType[] = "image/png";
constexpr char kOtherType[] = "application/octet-stream";
constexpr char kContentTypeKey[] = "Content-Type";
constexpr char kMultipartPrefix[] = "multipart/form-data; boundary=";
constexpr char kMultipartSuffix[] = "";
constexpr char kUrlEncodedType[] = "application/x-www-form-urlencoded";
constexpr char kDispositionPrefix[] = "Content-Disposition: form-data; name=\"";
constexpr char kFileNamePrefix[] = "; filename=\"";
constexpr char kPartTypePrefix[] = "Content-Type: ";
constexpr char kEncodedWordStart[] = "=?";
constexpr char kEncodedWordMarker[] = "?Q?";
constexpr char kEncodedWordEnd[] = "?=";
constexpr char kUtf8HeaderName[] = "utf-8";

// A name as a multipart header holds it: plain when it is printable ASCII and
// could not be read as an encoded word, else one RFC 2047 Q-encoded word.
void AppendHeaderName(std::vector<uint8_t>& out, System::String* name)
{
    using SedgeEngineInternal::UrlTranscoder;
    const std::string utf8 = sr::ToUtf8(name);
    if (!UrlTranscoder::IsSevenBitClean(name, Utf8()) || utf8.find(kEncodedWordStart) != std::string::npos)
    {
        Append(out, kEncodedWordStart);
        Append(out, kUtf8HeaderName);
        Append(out, kEncodedWordMarker);
        Append(out, sr::ToUtf8(UrlTranscoder::QEncode(name, Utf8())).c_str());
        Append(out, kEncodedWordEnd);
        return;
    }
    out.insert(out.end(), utf8.begin(), utf8.end());
}

constexpr uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
}

namespace SedgeEngine
{
using System::String;

WebForm::WebForm()
{
    formData = sr::New<System::Collections::Generic::List<Bytes*>>();
    fieldNames = sr::New<System::Collections::Generic::List<String*>>();
    fileNames = sr::New<System::Collections::Generic::List<String*>>();
    types = sr::New<System::Collections::Generic::List<String*>>();
    containsFiles = false;
    boundary = Bytes::New(40);
    for (int32_t i = 0; i < 40; ++i)
    {
        // 48..57 stay digits, 58..83 become A..Z, 84..109 become a..z.
        int32_t c = Random::Range(48, 110);
        if (c >= 84)
            c += 13;
        else if (c >= 58)
            c += 7;
        (*boundary)[i] = uint8_t(c);
    }
}

void WebForm::AppendField(String* fieldName, String* value) { AppendField(fieldName, value, Utf8()); }

void WebForm::AppendField(String* fieldName, String* value, System::Text::Encoding* e)
{
    fieldNames->Add(fieldName);
    fileNames->Add(nullptr);
    formData->Add(e->GetBytes(value));
    types->Add(sr::Str((std::string(kTextFieldTypePrefix) + WebName(e) + kTextFieldTypeSuffix).c_str()));
}

void WebForm::AppendField(String* fieldName, int32_t i) { AppendField(fieldName, sr::Str(std::to_string(i).c_str()), Utf8()); }

void WebForm::AddBinary(String* fieldName, Bytes* contents, String* fileName) { AddBinary(fieldName, contents, fileName, nullptr); }

void WebForm::AddBinary(String* fieldName, Bytes* contents, String* fileName, String* mimeType)
{
    containsFiles = true;
    const bool png = contents != nullptr && contents->get_Length() > 8 && std::memcmp(contents->data(), kPngSignature, 8) == 0;
    if (fileName == nullptr)
        fileName = String::Concat(fieldName, sr::Str(png ? kPngSuffix : kOtherSuffix));
    if (mimeType == nullptr)
        mimeType = sr::Str(png ? kPngType : kOtherType);
    fieldNames->Add(fieldName);
    fileNames->Add(fileName);
    formData->Add(contents);
    types->Add(mimeType);
}

System::Collections::Generic::Dictionary<String*, String*>* WebForm::BuildHeaders()
{
    auto* headers = sr::New<System::Collections::Generic::Dictionary<String*, String*>>();
    if (containsFiles)
    {
        const std::string text = kMultipartPrefix + std::string(reinterpret_cast<const char*>(boundary->data()), 40) + kMultipartSuffix;
        headers->set_Item(sr::Str(kContentTypeKey), sr::Str(text.c_str()));
    }
    else
        headers->set_Item(sr::Str(kContentTypeKey), sr::Str(kUrlEncodedType));
    return headers;
}

WebForm::Bytes* WebForm::BuildBody()
{
    using SedgeEngineInternal::UrlTranscoder;
    std::vector<uint8_t> out;
    if (!containsFiles)
    {
        out.reserve(1024);
        for (int32_t i = 0; i < formData->get_Count(); ++i)
        {
            if (i > 0)
                Append(out, "&");
            Append(out, UrlTranscoder::FormDataEncode(Utf8()->GetBytes(fieldNames->get_Item(i))));
            Append(out, "=");
            Append(out, UrlTranscoder::FormDataEncode(formData->get_Item(i)));
        }
        return ToArray(out);
    }
    for (int32_t i = 0; i < formData->get_Count(); ++i)
    {
        Append(out, "\r\n--");
        Append(out, boundary);
        Append(out, "\r\n");
        Append(out, kPartTypePrefix);
        Append(out, Utf8()->GetBytes(types->get_Item(i)));
        Append(out, "\r\n");
        Append(out, kDispositionPrefix);
        AppendHeaderName(out, fieldNames->get_Item(i));
        Append(out, "\"");
        if (String* fileName = fileNames->get_Item(i))
        {
            Append(out, kFileNamePrefix);
            AppendHeaderName(out, fileName);
            Append(out, "\"");
        }
        Append(out, "\r\n\r\n");
        Append(out, formData->get_Item(i));
    }
    Append(out, "\r\n--");
    Append(out, boundary);
    Append(out, "--\r\n");
    return ToArray(out);
}
}

namespace SedgeEngineInternal
{
using System::String;

void UrlTranscoder::StaticConstructor()
{
    if (ucHexChars != nullptr)
        return;
    ucHexChars = AsciiBytes("0123456789ABCDEF");
    lcHexChars = AsciiBytes("0123456789abcdef");
    urlEscapeChar = '%';
    urlSpace = AsciiBytes("+");
    dataSpace = AsciiBytes("+");
    // Form data keeps letters, digits and "*-._"; every other printable byte is escaped.
    urlForbidden = AsciiBytes("!\"#$%&'()+,/:;<=>?@[\\]^`{|}~");
    qpEscapeChar = '=';
    qpSpace = AsciiBytes("_");
    // Outside letters, digits and "!*+-/" a Q-encoded word escapes the byte.
    qpForbidden = AsciiBytes("\"#$%&'(),.:;<=>?@[\\]^_`{|}~");
}

Bytes* UrlTranscoder::ByteToHex(uint8_t b, Bytes* hexChars)
{
    Bytes* out = Bytes::New(2);
    (*out)[0] = (*hexChars)[b >> 4];
    (*out)[1] = (*hexChars)[b & 15];
    return out;
}

uint8_t UrlTranscoder::HexToByte(Bytes* b, int32_t offset)
{
    auto digit = [](uint8_t c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    const int high = digit((*b)[offset]);
    const int low = digit((*b)[intptr_t(offset) + 1]);
    if (high < 0 || low < 0)
        return '?';
    return uint8_t(high * 16 + low);
}

Bytes* UrlTranscoder::Encode(Bytes* input, uint8_t escapeChar, Bytes* space, Bytes* forbidden, bool uppercase)
{
    StaticConstructor();
    std::vector<uint8_t> out;
    out.reserve(size_t(input->get_Length()) * 2);
    Bytes* digits = uppercase ? ucHexChars : lcHexChars;
    for (uint8_t b : *input)
    {
        if (b == ' ')
            Append(out, space);
        else if (b >= 0x20 && b <= 0x7E && !ContainsByte(forbidden, b))
            out.push_back(b);
        else
        {
            out.push_back(escapeChar);
            out.push_back((*digits)[b >> 4]);
            out.push_back((*digits)[b & 15]);
        }
    }
    return ToArray(out);
}

Bytes* UrlTranscoder::Decode(Bytes* input, uint8_t escapeChar, Bytes* space)
{
    std::vector<uint8_t> out;
    out.reserve(size_t(input->get_Length()));
    const int32_t n = input->get_Length();
    for (int32_t i = 0; i < n;)
    {
        if (MatchesAt(input, i, space))
        {
            out.push_back(' ');
            i += space->get_Length();
        }
        else if (i + 2 < n && (*input)[i] == escapeChar)
        {
            out.push_back(HexToByte(input, i + 1));
            i += 3;
        }
        else
            out.push_back((*input)[i++]);
    }
    return ToArray(out);
}

bool UrlTranscoder::ContainsByte(Bytes* array, uint8_t b)
{
    for (uint8_t c : *array)
        if (c == b)
            return true;
    return false;
}

bool UrlTranscoder::MatchesAt(Bytes* array, int32_t offset, Bytes* pattern)
{
    const int32_t n = pattern->get_Length();
    if (n == 0 || offset < 0 || array->get_Length() - offset < n)
        return false;
    return std::memcmp(array->data() + offset, pattern->data(), size_t(n)) == 0;
}

bool UrlTranscoder::IsSevenBitClean(Bytes* input)
{
    for (uint8_t b : *input)
        if (b < 0x20 || b > 0x7E)
            return false;
    return true;
}

bool UrlTranscoder::IsSevenBitClean(String* s, System::Text::Encoding* e) { return IsSevenBitClean(e->GetBytes(s)); }

String* UrlTranscoder::QEncode(String* input, System::Text::Encoding* e)
{
    StaticConstructor();
    Bytes* encoded = Encode(e->GetBytes(input), qpEscapeChar, qpSpace, qpForbidden, true);
    return sr::NewStringFromUtf8(reinterpret_cast<const char*>(encoded->data()), size_t(encoded->get_Length()));
}

Bytes* UrlTranscoder::FormDataEncode(Bytes* input)
{
    StaticConstructor();
    return Encode(input, urlEscapeChar, dataSpace, urlForbidden, false);
}

Bytes* UrlTranscoder::PercentDecode(Bytes* input)
{
    StaticConstructor();
    return Decode(input, urlEscapeChar, urlSpace);
}
}

namespace SedgeEngine
{
void RegisterSedgeWebRequestForms(sr::Image* image)
{
    using W = WebForm;
    using Enc = System::Text::Encoding;
    sr::DefineClass<W, System::Object>(image, "SedgeEngine", "WebForm")
        .Field("formData", &W::formData, sr::kFieldPrivate)
        .Field("fieldNames", &W::fieldNames, sr::kFieldPrivate)
        .Field("fileNames", &W::fileNames, sr::kFieldPrivate)
        .Field("types", &W::types, sr::kFieldPrivate)
        .Field("boundary", &W::boundary, sr::kFieldPrivate)
        .Field("containsFiles", &W::containsFiles, sr::kFieldPrivate)
        .Method<static_cast<void (W::*)(String*, String*)>(&W::AppendField)>("AppendField", {"fieldName", "value"})
        .Method<static_cast<void (W::*)(String*, String*, Enc*)>(&W::AppendField)>("AppendField", {"fieldName", "value", "e"})
        .Method<static_cast<void (W::*)(String*, int32_t)>(&W::AppendField)>("AppendField", {"fieldName", "i"})
        .Method<static_cast<void (W::*)(String*, W::Bytes*, String*)>(&W::AddBinary)>("AddBinary", {"fieldName", "contents", "fileName"})
        .Method<static_cast<void (W::*)(String*, W::Bytes*, String*, String*)>(&W::AddBinary)>("AddBinary",
            {"fieldName", "contents", "fileName", "mimeType"})
        .Method<&W::BuildHeaders>("BuildHeaders")
        .Method<&W::BuildBody>("BuildBody");

    using T = SedgeEngineInternal::UrlTranscoder;
    sr::DefineClass<T, System::Object>(image, "SedgeEngineInternal", "UrlTranscoder")
        .Method<&T::ByteToHex>("ByteToHex", {"b", "hexChars"})
        .Method<&T::HexToByte>("HexToByte", {"b", "offset"})
        .Method<&T::Encode>("Encode", {"input", "escapeChar", "space", "forbidden", "uppercase"})
        .Method<&T::Decode>("Decode", {"input", "escapeChar", "space"})
        .Method<&T::ContainsByte>("ContainsByte", {"array", "b"})
        .Method<&T::MatchesAt>("MatchesAt", {"array", "offset", "pattern"})
        .Method<static_cast<bool (*)(T::Bytes*)>(&T::IsSevenBitClean)>("IsSevenBitClean", {"input"})
        .Method<static_cast<bool (*)(String*, Enc*)>(&T::IsSevenBitClean)>("IsSevenBitClean", {"s", "e"})
        .Method<&T::QEncode>("QEncode", {"input", "e"})
        .Method<&T::FormDataEncode>("FormDataEncode", {"input"})
        .Method<&T::PercentDecode>("PercentDecode", {"input"});
}
}
