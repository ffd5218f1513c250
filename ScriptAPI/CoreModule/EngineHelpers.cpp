/*
 * Static helpers the engine calls to work with script streams and to find where a renamed type
 * went, plus finalizers that release native notification objects. The stream calls validate their
 * arguments, run one stream operation and write the result to an address the engine passes in, so
 * an exception leaves that address unwritten. The type lookups read attributes declared on a type
 * and return their answer through out parameters, which stay null when the result is false.
 */
#include "ScriptAPI/CoreModule/EngineHelpers.h"

#include <cstring>
#include <string>

#include "Platform/ScriptRuntime/System/Services.h"
#include "ScriptAPI/CoreModule/Attributes.h"

namespace SedgeEngine
{
namespace
{
sr::InternalCall<void (*)(void*)> s_DestroyLocal("SedgeEngine.iOS.NotificationHelper::DestroyLocal(System.IntPtr)");
sr::InternalCall<void (*)(void*)> s_DestroyRemote("SedgeEngine.iOS.NotificationHelper::DestroyRemote(System.IntPtr)");

// The text API obsolete messages put before the name that replaces a type.
const char kUpgradeMarker[] = "(SedgeUpgradable) -> ";

// Runs before anything else in each stream call, so a null address fails before the stream has
// been read or moved.
void CheckResultAddress(void* returnValueAddress)
{
    if (returnValueAddress == nullptr)
        sr::Raise<System::ArgumentException>("Return value address cannot be 0.", "returnValueAddress");
}

// Copies exactly sizeof(T) bytes, so the address needs no particular alignment. Callers spell T
// out because it fixes the width written: 4 bytes for a read count, 8 for a position or length.
template<class T>
void StoreResult(void* returnValueAddress, T value)
{
    std::memcpy(returnValueAddress, &value, sizeof(T));
}

std::string Trimmed(const std::string& s)
{
    const size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    // A non-blank character is known to exist here, so this search cannot fail. For "  ab " first
    // is 2 and last is 3, giving a length of 2.
    const size_t last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// Runs the release step and then the base finalizer, even when the release throws; the exception
// still reaches the caller. The base call is qualified because a plain virtual call would enter
// the derived Finalize again and recurse without end.
template<class F>
void Finalized(System::Object* self, F&& release)
{
    try
    {
        release();
    }
    catch (...)
    {
        self->System::Object::Finalize();
        throw;
    }
    self->System::Object::Finalize();
}
}

// Null is tested first because the later checks call into the stream. Seeking is required of every
// stream, even one that is only read or measured.
void ManagedStreamHelpers::ValidateLoadFromStream(System::IO::Stream* stream)
{
    if (stream == nullptr)
        sr::Raise(sr::NewArgumentNullException("stream"));
    if (!stream->get_CanRead())
        sr::Raise<System::ArgumentException>("Stream was not readable.", "stream");
    if (!stream->get_CanSeek())
        sr::Raise<System::ArgumentException>("Stream was not seekable.", "stream");
}

void ManagedStreamHelpers::ManagedStreamRead(sr::Array<uint8_t>* buffer, int32_t offset, int32_t count, System::IO::Stream* stream,
    void* returnValueAddress)
{
    CheckResultAddress(returnValueAddress);
    ValidateLoadFromStream(stream);
    // The engine's request is checked against the buffer before any stream sees it.
    if (buffer == nullptr)
        sr::Raise(sr::NewArgumentNullException("buffer"));
    // Subtracting count from the length avoids the overflow that offset + count could cause, and
    // the earlier tests rule out negative operands. With a 10-byte buffer and count 4, offset 6
    // passes and offset 8 is refused, since 8 > 6.
    if (offset < 0 || count < 0 || offset > buffer->get_Length() - count)
        sr::Raise<System::ArgumentOutOfRangeException>("count", "The read does not fit in the buffer.");
    // A single read with no retry: fewer bytes than requested, or zero at the end of the stream,
    // is a valid result and is handed back as it is.
    const int32_t read = stream->Read(buffer, offset, count);
    // A stream that claims more than it was asked for is not believed.
    if (read < 0 || read > count)
        sr::Raise<System::IO::IOException>("The stream reported an impossible number of bytes read.");
    StoreResult<int32_t>(returnValueAddress, read);
}

void ManagedStreamHelpers::ManagedStreamSeek(int64_t offset, uint32_t origin, System::IO::Stream* stream, void* returnValueAddress)
{
    CheckResultAddress(returnValueAddress);
    ValidateLoadFromStream(stream);
    // The origin is unsigned, so this one test leaves only 0, 1 and 2, the values of Begin,
    // Current and End, and makes the cast below valid.
    if (origin > 2)
        sr::Raise<System::ArgumentException>("Invalid seek origin.", "origin");
    // What is stored is the position the stream reports after the move, not the offset that was
    // asked for.
    StoreResult<int64_t>(returnValueAddress, stream->Seek(offset, static_cast<System::IO::SeekOrigin>(origin)));
}

void ManagedStreamHelpers::ManagedStreamLength(System::IO::Stream* stream, void* returnValueAddress)
{
    CheckResultAddress(returnValueAddress);
    ValidateLoadFromStream(stream);
    StoreResult<int64_t>(returnValueAddress, stream->get_Length());
}

namespace _Scripting::APIUpdating
{
bool APIUpdaterRuntimeHelpers::GetMovedFromAttributeDataForType(System::Type* sourceType, sr::Out<System::String*> assembly,
    sr::Out<System::String*> nsp, sr::Out<System::String*> klass)
{
    // Cleared up front so that the early return cannot leave the caller with stale names.
    assembly = nullptr;
    nsp = nullptr;
    klass = nullptr;
    sr::Array<System::Object*>* attributes =
        DeclaredAttributes(sr::ClassFromTypeObject(sr::Ref<System::Type>(sourceType)), sr::ClassOf<MovedFromAttribute>());
    // Exactly one attribute counts as an answer; none or several both give false.
    if (attributes->get_Length() != 1)
        return false;
    auto* moved = sr::Cast<MovedFromAttribute>((*attributes)[0]);
    assembly = moved->m_Assembly;
    nsp = moved->m_Namespace;
    klass = moved->m_ClassName;
    return true;
}

// Parses the replacement name out of an obsolete message. "Use X (SedgeUpgradable) -> [My.Asm]
// New.Space.Thing" gives assembly "My.Asm", namespace "New.Space" and class "Thing". Everything
// after the marker is taken as the name, so trailing prose would end up in it.
bool APIUpdaterRuntimeHelpers::GetObsoleteTypeRedirection(System::Type* sourceType, sr::Out<System::String*> assemblyName,
    sr::Out<System::String*> nsp, sr::Out<System::String*> className)
{
    assemblyName = nullptr;
    nsp = nullptr;
    className = nullptr;
    sr::Class* type = sr::ClassFromTypeObject(sr::Ref<System::Type>(sourceType));
    sr::Array<System::Object*>* attributes = DeclaredAttributes(type, sr::ClassOf<System::ObsoleteAttribute>());
    if (attributes->get_Length() != 1)
        return false;
    const std::string message = sr::ToUtf8(sr::Ref<System::String>(sr::Cast<System::ObsoleteAttribute>((*attributes)[0])->get_Message()));
    const size_t marker = message.find(kUpgradeMarker);
    if (marker == std::string::npos)
        return false;
    // sizeof counts the terminating zero of the marker array, hence the minus one to land on the
    // first character after the marker.
    std::string s = Trimmed(message.substr(marker + sizeof(kUpgradeMarker) - 1));
    if (s.empty())
        return false;
    if (s[0] == '[')
    {
        const size_t close = s.find(']');
        if (close == std::string::npos)
            return false;
        // Takes the text between the brackets: in "[Asm]" the closing bracket is at index 4, so 3
        // characters are copied from index 1. No later step returns false, so the assembly is
        // never set on a failed lookup.
        assemblyName = sr::Str(s.substr(1, close - 1).c_str());
        s = Trimmed(s.substr(close + 1));
    }
    else
        assemblyName = sr::Str(type->image != nullptr ? type->image->assemblyName.c_str() : "");
    // Splits at the last dot, since a namespace may contain dots itself. Without a dot the whole
    // text is the class name.
    const size_t dot = s.rfind('.');
    const std::string ns = dot == std::string::npos ? std::string() : s.substr(0, dot);
    className = sr::Str(dot == std::string::npos ? s.c_str() : s.substr(dot + 1).c_str());
    // A replacement written without a namespace is taken to live in the namespace of the obsolete
    // type.
    nsp = sr::Str(ns.empty() ? type->nameSpace.c_str() : ns.c_str());
    return true;
}
}

namespace iOS
{
void LocalNotification::StaticConstructor()
{
    // Ticks are 100 ns units counted from year 1, so midnight UTC on 1 January 2001 is
    // 631139040000000000. The Utc kind marks the date as universal rather than local time.
    m_NSReferenceDateTicks = System::DateTime::Create(2001, 1, 1, 0, 0, 0, 0, System::DateTimeKind::Utc).get_Ticks();
}

void LocalNotification::Finalize()
{
    // The wrapper is read when the lambda runs, inside the guarded step, so the base finalizer
    // follows even if the engine call throws.
    Finalized(this, [this] { s_DestroyLocal()(notificationWrapper); });
}

void RemoteNotification::Finalize()
{
    // Same sequence as for a local notification, but remote wrappers have their own destroy call
    // and the two must not be swapped.
    Finalized(this, [this] { s_DestroyRemote()(notificationWrapper); });
}
}

void RegisterEngineHelpers(sr::Image* image)
{
    using M = ManagedStreamHelpers;
    sr::DefineClass<M, System::Object>(image, "SedgeEngine", "ManagedStreamHelpers")
        .Method<&M::ValidateLoadFromStream>("ValidateLoadFromStream", {"stream"}, sr::kMethodPrivate)
        .Method<&M::ManagedStreamRead>("ManagedStreamRead", {"buffer", "offset", "count", "stream", "returnValueAddress"}, sr::kMethodPrivate)
        .Method<&M::ManagedStreamSeek>("ManagedStreamSeek", {"offset", "origin", "stream", "returnValueAddress"}, sr::kMethodPrivate)
        .Method<&M::ManagedStreamLength>("ManagedStreamLength", {"stream", "returnValueAddress"}, sr::kMethodPrivate);
    using A = _Scripting::APIUpdating::APIUpdaterRuntimeHelpers;
    // The lookups are registered as private, with their out parameters listed by name alongside
    // the source type.
    sr::DefineClass<A, System::Object>(image, "SedgeEngine._Scripting.APIUpdating", "APIUpdaterRuntimeHelpers")
        .Method<&A::GetMovedFromAttributeDataForType>("GetMovedFromAttributeDataForType", {"sourceType", "assembly", "nsp", "klass"},
            sr::kMethodPrivate)
        .Method<&A::GetObsoleteTypeRedirection>("GetObsoleteTypeRedirection", {"sourceType", "assemblyName", "nsp", "className"},
            sr::kMethodPrivate);
    sr::DefineClass<LowerResBlitTexture, System::Object>(image, "SedgeEngine", "LowerResBlitTexture")
        .Method<&LowerResBlitTexture::LowerResBlitTextureDontStripMe>("LowerResBlitTextureDontStripMe", {}, sr::kMethodPrivate);
    sr::DefineClass<iOS::LocalNotification, System::Object>(image, "SedgeEngine.iOS", "LocalNotification")
        .Field("notificationWrapper", &iOS::LocalNotification::notificationWrapper, sr::kFieldPrivate)
        .StaticField("m_NSReferenceDateTicks", &iOS::LocalNotification::m_NSReferenceDateTicks, sr::kFieldPrivate)
        .ClassConstructor<&iOS::LocalNotification::StaticConstructor>();
    sr::DefineClass<iOS::RemoteNotification, System::Object>(image, "SedgeEngine.iOS", "RemoteNotification")
        .Field("notificationWrapper", &iOS::RemoteNotification::notificationWrapper, sr::kFieldPrivate);
}
}
