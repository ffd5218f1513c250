/*
 * Reads an object whose stored layout may differ from the current one, by matching fields by name
 * against the stored type tree. EnterField finds a child node, works out its byte position and
 * pushes a stack entry; LeaveField pops it. EnterArray and LeaveArray wrap these two and keep a
 * second stack that tracks the current element of each open array. Where the stored type differs
 * from the expected one, a converter is looked up in a process-wide map keyed by both type names.
 * Init must run before an object is read.
 */
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Logging/LogAssert.h"

// --- converters

namespace
{
typedef std::pair<core::string, core::string> ConverterKey;
typedef std::pair<const char*, const char*> ConverterLookup;

// Compares (stored type, expected type) as C strings, first then second; a lookup
// by two C strings allocates nothing.
struct ConverterKeyLess
{
    using is_transparent = void;
    // Equal pointers are equal strings, which saves the strcmp.
    static int Compare(const char* a, const char* b) { return a == b ? 0 : std::strcmp(a, b); }
    template<class A, class B>
    bool operator()(const A& a, const B& b) const
    {
        const int first = Compare(Text(a.first), Text(b.first));
        return first != 0 ? first < 0 : Compare(Text(a.second), Text(b.second)) < 0;
    }
    static const char* Text(const core::string& s) { return s.c_str(); }
    static const char* Text(const char* s) { return s; }
};
typedef std::map<ConverterKey, ConversionFunction, ConverterKeyLess> ConverterMap;

ConverterMap& GetConverterMap()
{
    // Created on first use, so it exists when static initializers register converters, and not
    // deleted, so it outlives static destruction.
    static ConverterMap* s_Map = new ConverterMap();
    return *s_Map;
}

template<class From, class To>
bool ConvertNumber(void* data, SafeBinaryRead& reader)
{
    const From stored = reader.ReadStoredValue<From>();
    // Any nonzero number becomes true. Other targets take the plain cast, so a stored UInt16 of
    // 256 read as UInt8 becomes 0.
    if constexpr (std::is_same_v<To, bool>)
        *static_cast<bool*>(data) = stored != From(0);
    else
        *static_cast<To*>(data) = static_cast<To>(stored);
    return true;
}

template<class From>
bool ConvertClassID(void* data, SafeBinaryRead& reader)
{
    const From stored = reader.ReadStoredValue<From>();
    const TypeRecord*& out = *static_cast<const TypeRecord**>(data);
    // All bits set means no type at each width: From(-1) is 65535 for uint16_t, so a stored 65535
    // gives null there just as -1 does for int16_t.
    if (stored == From(-1))
        out = nullptr;
    else
        out = GetOrCreateTypeRecordForClassID(int32_t(stored));
    return true;
}

// From must have the width and signedness that storedType has in the data, because the converters
// read the stored bytes as a From.
template<class From>
void RegisterIntegerConverters(const char* storedType)
{
    RegisterConverter(storedType, "UInt64", &ConvertNumber<From, uint64_t>);
    RegisterConverter(storedType, "SInt64", &ConvertNumber<From, int64_t>);
    RegisterConverter(storedType, "int", &ConvertNumber<From, int32_t>);
    RegisterConverter(storedType, "unsigned int", &ConvertNumber<From, uint32_t>);
    RegisterConverter(storedType, "UInt16", &ConvertNumber<From, uint16_t>);
    RegisterConverter(storedType, "SInt16", &ConvertNumber<From, int16_t>);
    RegisterConverter(storedType, "UInt8", &ConvertNumber<From, uint8_t>);
    RegisterConverter(storedType, "SInt8", &ConvertNumber<From, int8_t>);
    RegisterConverter(storedType, "bool", &ConvertNumber<From, bool>);
}

struct BuiltinConverterRegistration
{
    BuiltinConverterRegistration() { RegisterBuiltinConverters(); }
} s_BuiltinConverterRegistration;
}

void RegisterConverter(const char* storedType, const char* expectedType, ConversionFunction function)
{
    if (storedType == nullptr || expectedType == nullptr)
        return;
    // Registering a pair again replaces its earlier function.
    GetConverterMap()[ConverterKey(core::string(storedType), core::string(expectedType))] = function;
}

ConversionFunction FindConverter(const char* storedType, const char* expectedType)
{
    const ConverterMap& map = GetConverterMap();
    if (map.empty() || storedType == nullptr || expectedType == nullptr)
        return nullptr;
    auto it = map.find(ConverterLookup(storedType, expectedType));
    return it == map.end() ? nullptr : it->second;
}

void ClearConverters()
{
    GetConverterMap().clear();
}

void RegisterBuiltinConverters()
{
    // Repeat calls return at once, so they don't overwrite a converter that was registered later
    // for a built-in pair.
    static bool s_Registered = false;
    if (s_Registered)
        return;
    s_Registered = true;

    RegisterConverter("float", "double", &ConvertNumber<float, double>);
    RegisterConverter("double", "float", &ConvertNumber<double, float>);
    RegisterConverter("int", "float", &ConvertNumber<int32_t, float>);

    RegisterIntegerConverters<uint64_t>("UInt64");
    RegisterIntegerConverters<int32_t>("int");
    RegisterIntegerConverters<uint32_t>("unsigned int");
    RegisterIntegerConverters<uint16_t>("UInt16");
    RegisterIntegerConverters<int16_t>("SInt16");
    RegisterIntegerConverters<uint8_t>("UInt8");
    RegisterIntegerConverters<int8_t>("SInt8");
    RegisterIntegerConverters<bool>("bool");

    RegisterConverter("SInt16", "Type*", &ConvertClassID<int16_t>);
    RegisterConverter("UInt16", "Type*", &ConvertClassID<uint16_t>);
    RegisterConverter("int", "Type*", &ConvertClassID<int32_t>);
    RegisterConverter("unsigned int", "Type*", &ConvertClassID<uint32_t>);
}

// --- reader

SafeBinaryRead::SafeBinaryRead()
    : TransferBase(0), m_MemLabel(kMemBaseObject), m_Data(nullptr), m_BasePosition(0), m_Size(0),
      m_StackInfo(nullptr), m_ArrayInfo(nullptr), m_Stack(kMemTempAlloc), m_ArrayStack(kMemTempAlloc),
      m_DidReadLastProperty(false), m_ReadError(false), m_NameConversions(nullptr), m_TypelessPosition(0)
{
    // m_StackInfo and m_ArrayInfo point into these arrays. Growth may move the entries, so both
    // pointers are set again after each push and pop.
    m_Stack.reserve(64);
    m_ArrayStack.reserve(64);
}

SafeBinaryRead::~SafeBinaryRead() = default;

// The data is borrowed, not copied, and must stay alive while fields are read. Null data counts as
// size 0, so a value read from it comes out as zeros with m_ReadError set.
void SafeBinaryRead::Init(const TypeTreeCursor& storedRoot, const void* data, size_t size, uint32_t flags,
    MemLabelId label)
{
    m_StoredRoot = storedRoot;
    m_Data = static_cast<const uint8_t*>(data);
    m_BasePosition = 0;
    m_Size = data != nullptr ? int64_t(size) : 0;
    m_Flags = flags;
    m_MemLabel = label;
    m_Stack.clear();
    m_ArrayStack.clear();
    m_StackInfo = nullptr;
    m_ArrayInfo = nullptr;
    m_DidReadLastProperty = false;
    m_ReadError = false;
    // Cleared here, so name conversions for this object have to be set after Init.
    m_NameConversions = nullptr;
}

void SafeBinaryRead::ReadAt(int64_t position, void* out, size_t size)
{
    const int64_t at = position - m_BasePosition;
    // All or nothing: with m_Size 10, a 4-byte read at 8 finds only 2 bytes left and yields four
    // zeros, not a partial value. Subtracting from m_Size keeps the test free of overflow.
    if (at < 0 || at > m_Size || int64_t(size) > m_Size - at)
    {
        std::memset(out, 0, size);
        m_ReadError = true;
        // Init resets m_ReadError but leaves this count alone.
        ++m_ReadsPastEnd;
        return;
    }
    std::memcpy(out, m_Data + at, size);
}

namespace
{
// The fewest bytes a stored node takes: its size when fixed, else its children's
// fewest (an array: its count). Depth-bounded: the tree comes from the file.
int64_t FewestStoredBytes(const TypeTreeCursor& node, int depth)
{
    const TypeTreeNode& n = node.GetNode();
    if (n.m_ByteSize > 0)
        return n.m_ByteSize;
    if (n.IsArray())
        return 4;
    // Giving 0 for deeper levels can only lower the minimum, so the cutoff doesn't make a valid
    // count look too large.
    if (depth >= 32)
        return 0;
    int64_t fewest = 0;
    for (TypeTreeCursor child = node.FirstChild(); !child.IsNull(); child = child.NextSibling())
        fewest += FewestStoredBytes(child, depth + 1);
    return fewest;
}
}

// Call it while the array itself is the top entry, between EnterArray and the first element;
// otherwise the element type isn't found and one byte per element is assumed.
bool SafeBinaryRead::IsPlausibleCount(int32_t count)
{
    // Each stored element takes at least its fixed parts (a byte at least), and
    // all of them fit in the object's bytes: a corrupt count must cost neither
    // gigabytes nor seconds of elements made from nothing. (A read past the
    // object's end still gives zeros: only the count is weighed.)
    int64_t perElement = 1;
    if (m_StackInfo != nullptr && m_StackInfo->type.GetNode().IsArray())
    {
        // An array node's first child is its count and the second its element type. With 12-byte
        // elements and m_Size 100, 100 / 12 = 8, so a count of 9 is refused.
        const TypeTreeCursor sizeNode = m_StackInfo->type.FirstChild();
        const TypeTreeCursor element = sizeNode.IsNull() ? TypeTreeCursor() : sizeNode.NextSibling();
        if (!element.IsNull())
            perElement = std::max<int64_t>(1, FewestStoredBytes(element, 0));
    }
    if (count >= 0 && int64_t(count) <= m_Size / perElement)
        return true;
    ErrorString(FormatText("Stored array size %d is invalid; the array is left unchanged.", count).c_str());
    m_ReadError = true;
    return false;
}

// Moves position past one stored field, reading only the array counts it needs. Padding depends on
// where a field starts, so a node with aligned children is walked even if its size is known.
void SafeBinaryRead::SkipStoredField(const TypeTreeCursor& node, int64_t& position)
{
    const int64_t end = m_BasePosition + m_Size;
    const TypeTreeNode& n = node.GetNode();
    // Any negative size is walked as variable: a fixed step backwards would loop.
    if (n.m_ByteSize < 0 || (n.m_MetaFlag & kAnyChildUsesAlignBytesFlag) != 0)
    {
        if (n.IsArray())
        {
            int32_t count = 0;
            ReadAt(position, &count, sizeof(count));
            if (ConvertEndianess())
                count = SwapEndianBytes(count);
            position += 4;
            const TypeTreeCursor sizeNode = node.FirstChild();
            const TypeTreeCursor element = sizeNode.IsNull() ? TypeTreeCursor() : sizeNode.NextSibling();
            if (!element.IsNull() && count > 0)
            {
                const TypeTreeNode& e = element.GetNode();
                // Elements without padding all have the same stride, so 1000 elements of 12 bytes
                // are one step of 12000. The 64-bit product keeps large counts from overflowing.
                if (e.m_ByteSize >= 0 && (e.m_MetaFlag & (kAlignBytesFlag | kAnyChildUsesAlignBytesFlag)) == 0)
                    position += int64_t(count) * e.m_ByteSize;
                else
                {
                    for (int32_t i = 0; i < count && position < end; ++i)
                    {
                        // An element that holds no bytes: the rest hold none either,
                        // and a stored count of billions must not be walked.
                        const int64_t before = position;
                        SkipStoredField(element, position);
                        if (position <= before)
                            break;
                    }
                }
            }
        }
        else
        {
            for (TypeTreeCursor c = node.FirstChild(); !c.IsNull(); c = c.NextSibling())
                SkipStoredField(c, position);
        }
    }
    else
        position += n.m_ByteSize;

    // Padding follows the field: an end at 13 moves to 16, while 16 stays.
    if (n.m_MetaFlag & kAlignBytesFlag)
        position = (position + 3) & ~int64_t(3);
    // Past the end every read yields zeros: no need to walk further.
    if (position > end)
        position = end;
}

bool SafeBinaryRead::NameMatches(const char* storedName, const char* name,
    const TransferNameConversions::OldNames* local, const TransferNameConversions::OldNames* global) const
{
    if (TypeTreeNamesEqual(storedName, name))
        return true;
    // Returning here avoids building a string for each child compared when the field has no old
    // names.
    if (local == nullptr && global == nullptr)
        return false;
    const core::string stored(storedName);
    return (local != nullptr && local->count(stored) != 0) || (global != nullptr && global->count(stored) != 0);
}

// Every result except kFieldAbsent leaves a new entry on m_Stack, a type mismatch included, and
// the caller must drop it with LeaveField. The converter is set only on a mismatch, and stays null
// if none is registered for the two types.
int SafeBinaryRead::EnterField(const char* name, const char* typeName, ConversionFunction* converter,
    uint32_t options)
{
    if (converter != nullptr)
        *converter = nullptr;
    // LeaveField sets this again, so after a field's transfer false means the field was absent.
    // TransferPPtr relies on that.
    m_DidReadLastProperty = false;

    if (m_Stack.empty())
    {
        if (m_StoredRoot.IsNull())
            return kFieldAbsent;
        // A differing root name is only logged; reading goes on with the stored root. The root's
        // type name isn't compared either.
        if (std::strcmp(name, m_StoredRoot.GetName()) != 0)
            ErrorString("name != m_OldBaseType.Name()");
        SafeReadStackEntry& root = m_Stack.push_back();
        root.type = m_StoredRoot;
        root.expectedTypeName = typeName;
        root.bytePosition = m_BasePosition;
        root.version = 1;
        root.cachedBytePosition = m_BasePosition;
        root.cachedIterator = m_StoredRoot.FirstChild();
        m_StackInfo = &root;
        return kFieldFound;
    }

    SafeReadStackEntry& current = *m_StackInfo;
    // Fields read in stored order are found right at the cached child.
    TypeTreeCursor match;
    // This is the byte position where the cached child starts, so the two must move together: each
    // child passed over is also skipped in bytes.
    int64_t position = current.cachedBytePosition;
    for (TypeTreeCursor c = current.cachedIterator; !c.IsNull(); c = c.NextSibling())
    {
        if (TypeTreeNamesEqual(c.GetName(), name))
        {
            match = c;
            break;
        }
        SkipStoredField(c, position);
    }
    if (match.IsNull())
    {
        // The first pass looked only from the cached child onwards and only for the exact name.
        // This one restarts at the first child, which finds fields read out of stored order (c,
        // then a) and those stored under an old name. Renames are looked up by the parent's
        // expected type name.
        const TransferNameConversions::OldNames* local =
            m_NameConversions != nullptr ? m_NameConversions->Find(current.expectedTypeName, name) : nullptr;
        const TransferNameConversions::OldNames* global =
            GetGlobalTransferNameConversions().Find(current.expectedTypeName, name);
        position = current.bytePosition;
        for (TypeTreeCursor c = current.type.FirstChild(); !c.IsNull(); c = c.NextSibling())
        {
            if (NameMatches(c.GetName(), name, local, global))
            {
                match = c;
                break;
            }
            SkipStoredField(c, position);
        }
        if (match.IsNull())
            return kFieldAbsent;
    }
    // The cache stays on the matched child instead of the one after it. Array elements share one
    // node that is matched again for each element, so the position saved must be that of the first
    // element, before the index is applied below.
    current.cachedIterator = match;
    current.cachedBytePosition = position;

    const TypeTreeNode& node = match.GetNode();
    // Only a node without padding has its m_ByteSize as its exact stride.
    const bool fixedSize = node.m_ByteSize >= 0 && (node.m_MetaFlag & (kAlignBytesFlag | kAnyChildUsesAlignBytesFlag)) == 0;
    // The count node is excluded because EnterArray reads it before pushing the new array's state.
    // At that moment m_ArrayInfo still belongs to an enclosing array, whose element index would
    // otherwise move.
    if (current.type.GetNode().IsArray() && m_ArrayInfo != nullptr && !(match == current.type.FirstChild()))
    {
        SafeReadArrayPosition& array = *m_ArrayInfo;
        const int32_t index = array.arrayPosition;
        // Element 5 of 12 bytes each lies 60 bytes after the first.
        if (fixedSize)
            position += int64_t(index) * node.m_ByteSize;
        else
        {
            int64_t at = position;
            int32_t i = 0;
            // Resuming at the last element reached makes reading in order skip one element per
            // step rather than all earlier ones. With 3 cached, index 4 skips one element; index 2
            // starts over from the first.
            if (array.cachedArrayPosition <= index)
            {
                at = array.cachedBytePosition;
                i = array.cachedArrayPosition;
            }
            for (; i < index; ++i)
                SkipStoredField(match, at);
            array.cachedArrayPosition = index;
            array.cachedBytePosition = at;
            position = at;
        }
        // Entering an element also advances the index, so repeated transfers under the same name
        // read successive elements.
        ++array.arrayPosition;
    }

    // The reference current must not be used from here on, since this push may move the entries.
    SafeReadStackEntry& entry = m_Stack.push_back();
    entry.type = match;
    entry.expectedTypeName = typeName;
    entry.bytePosition = position;
    entry.version = 1;
    entry.cachedBytePosition = position;
    entry.cachedIterator = match.FirstChild();
    m_StackInfo = &entry;

    // The fast-path result promises a matching type (unless names are ignored) and a fixed size
    // without padding, so a caller may copy the bytes directly.
    if ((options & kIgnoreTypeName) != 0 || TypeTreeNamesEqual(match.GetTypeName(), typeName))
        return fixedSize ? kFieldFastPathReadable : kFieldFound;
    if (converter != nullptr)
        *converter = FindConverter(match.GetTypeName(), typeName);
    return kFieldTypeMismatch;
}

void SafeBinaryRead::LeaveField()
{
    if (!m_Stack.empty())
        m_Stack.pop_back();
    // Once the root is left the pointer is null, and the next EnterField begins again at the
    // stored root.
    m_StackInfo = m_Stack.empty() ? nullptr : &m_Stack.back();
    m_DidReadLastProperty = true;
}

// Returns 0 with nothing left open, or 1 when the caller owes a LeaveArray. The count keeps the
// caller's value if the stored one is missing or has no converter, so it must be initialized
// beforehand.
int SafeBinaryRead::EnterArray(const char* name, const char* typeName, int32_t& count)
{
    if (EnterField(name, typeName, nullptr, 0) == kFieldAbsent)
        return 0;
    ConversionFunction converter = nullptr;
    // The converter has to run before LeaveField, while the count's entry is still on top.
    const int r = EnterField(CommonString(kCommonSize), CommonString(kCommonInt), &converter, 0);
    if (r > 0)
        count = ReadStoredValue<int32_t>();
    else if (r < 0 && converter != nullptr)
        converter(&count, *this);
    if (r != 0)
        LeaveField();
    SafeReadArrayPosition& array = m_ArrayStack.push_back();
    array.arrayPosition = 0;
    array.cachedBytePosition = -1;
    // INT_MAX fails EnterField's cachedArrayPosition <= index test, so the -1 above isn't used as
    // a position before a real one is cached.
    array.cachedArrayPosition = INT_MAX;
    m_ArrayInfo = &array;
    return 1;
}

void SafeBinaryRead::LeaveArray()
{
    if (!m_ArrayStack.empty())
        m_ArrayStack.pop_back();
    // The enclosing array comes back with its index intact, so its next element follows on.
    m_ArrayInfo = m_ArrayStack.empty() ? nullptr : &m_ArrayStack.back();
    LeaveField();
}

void SafeBinaryRead::DeclareVersion(int32_t version)
{
    if (m_StackInfo != nullptr)
        m_StackInfo->version = version;
}

void SafeBinaryRead::SetExpectedTypeName(const char* typeName)
{
    // Changes whose renames apply to the fields entered beneath this one.
    if (m_StackInfo != nullptr)
        m_StackInfo->expectedTypeName = typeName;
}

// EnterField presets the declared version to 1, so a type at a higher version must call
// DeclareVersion first. With no field open, this and the two queries below are false.
bool SafeBinaryRead::IsCurrentVersion() const
{
    return m_StackInfo != nullptr && m_StackInfo->type.GetNode().m_Version == m_StackInfo->version;
}

bool SafeBinaryRead::StoredVersionIs(int32_t version) const
{
    return m_StackInfo != nullptr && m_StackInfo->type.GetNode().m_Version == version;
}

bool SafeBinaryRead::StoredVersionAtMost(int32_t version) const
{
    return m_StackInfo != nullptr && m_StackInfo->type.GetNode().m_Version <= version;
}

// The size and the bytes are read by separate calls. LeaveArray drops the entry, so
// m_TypelessPosition keeps the start of the bytes until TransferTypelessDataBytes uses it; another
// size read in between would replace it. An absent field gives size 0.
void SafeBinaryRead::TransferTypelessDataSize(int32_t& size, const char* name, uint32_t)
{
    size = 0;
    if (EnterArray(name, CommonString(kCommonTypelessData), size) == 0)
        return;
    if (size < 0 || int64_t(size) > m_Size)
    {
        ErrorString(FormatText("Stored data size %d is invalid.", size).c_str());
        size = 0;
    }
    // The bytes follow the count directly.
    m_TypelessPosition = m_StackInfo->bytePosition + 4;
    LeaveArray();
}

void SafeBinaryRead::TransferTypelessDataBytes(int32_t size, void* destination)
{
    // The position isn't advanced, so a second call reads from the same start.
    if (size > 0 && destination != nullptr)
        ReadAt(m_TypelessPosition, destination, size_t(size));
}

void SafeBinaryRead::TransferString(core::string& data)
{
    // Starting from the current length leaves the string's size unchanged if no count can be read.
    int32_t count = int32_t(data.size());
    if (EnterArray(CommonString(kCommonArray), CommonString(kCommonArray), count) == 0)
        return;
    if (!IsPlausibleCount(count))
    {
        LeaveArray();
        return;
    }
    data.resize(size_t(count));
    if (count > 0)
    {
        // Enters the first element only to learn how characters are stored. That advances the
        // index to 1, hence the reset to 0 below.
        const int r = EnterField(CommonString(kCommonData), CommonString(kCommonChar), nullptr, 0);
        m_ArrayInfo->arrayPosition = 0;
        // One-byte characters without padding lie back to back, so the whole string is one copy,
        // and the index is set as if each had been entered.
        if (r == kFieldFastPathReadable && m_StackInfo->type.GetNode().m_ByteSize == 1)
        {
            ReadAt(m_StackInfo->bytePosition, data.data(), size_t(count));
            m_ArrayInfo->arrayPosition = count;
            LeaveField();
        }
        else
        {
            // The trial entry must be closed first, or the loop would look for characters inside a
            // character. Each one is then transferred, and converted if need be, on its own.
            if (r != 0)
                LeaveField();
            for (int32_t i = 0; i < count; ++i)
            {
                char c = data.data()[i];
                Transfer(c, CommonString(kCommonData));
                data.data()[i] = c;
            }
        }
    }
    LeaveArray();
}

void SafeBinaryRead::TransferPPtr(int32_t& instanceID)
{
    int32_t fileID = 0;
    int64_t pathID = 0;
    Transfer(fileID, "m_FileID");
    if (!DidReadLastProperty())
        return; // nothing stored: keep the reference
    Transfer(pathID, "m_PathID");
    // Outside file loading m_FileID already holds the instance ID, and the path ID goes unused.
    instanceID = IsSerializingFromFile() ? FileIDAndPathIDToInstanceID(fileID, pathID) : fileID;
}
