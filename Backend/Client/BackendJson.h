#pragma once
// The backend client's own JSON: the value tree, a lenient reader and a compact
// writer, and the strategies that turn model objects into trees and back.
//
// A value is a plain script reference: null, a boxed bool, a string, a boxed
// uint64 (integers without sign), a boxed int64 (with a minus sign), a boxed
// double (with fraction or exponent), a BackendJsonObject or a BackendJsonArray.
// The writer also takes the other boxed numbers, lists, dictionaries keyed by
// string and any declared class (through the strategy).
#include <cstdint>

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/Dictionary.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"

namespace Backend::Client
{
using System::Object;
using System::String;

// A JSON value: any of the kinds above, or null.
using BackendJsonValue = Object;

// Nesting of objects and arrays that the reader and the writer follow; deeper
// documents fail instead of exhausting the stack.
constexpr int32_t kJsonMaxDepth = 512;

// A JSON object: string keys, members in insertion order. A few members sit
// in one array and are found by comparison, as most objects of an answer have
// only a few: a table of buckets and entries would be most of a row's memory.
// Past kJsonFlatMembers members, or at the first removal, they move to `map`
// for good, which then answers everything as a Dictionary does.
constexpr int32_t kJsonFlatMembers = 16;

struct BackendJsonObject : Object
{
    using Member = System::Collections::Generic::KeyValuePair<String*, Object*>;

    System::Collections::Generic::Dictionary<String*, Object*>* map; // null while the members are flat
    sr::Array<Member>* members;                                       // the flat members, `memberCount` in use
    int32_t memberCount;

    BackendJsonObject() {}
    explicit BackendJsonObject(int32_t capacity); // ArgumentOutOfRangeException when negative

    void Add(String* key, Object* value); // ArgumentException when the key is present
    bool ContainsKey(String* key);
    bool Remove(String* key);
    bool TryGetValue(String* key, sr::Out<Object*> value);
    Object* get_Item(String* key); // KeyNotFoundException when absent
    void set_Item(String* key, Object* value); // overwrites in place
    // set_Item for the reader: `hash` is the key's sr::DefaultHash, used once
    // the members are in the map.
    void SetItemWithHash(String* key, int32_t hash, Object* value);
    // Add without the search, for the reader, which has made sure the key is
    // not present.
    void AppendMember(String* key, Object* value);
    // The index-th value in enumeration order; index past the end raises
    // ArgumentOutOfRangeException, a negative index gives null.
    Object* ValueAt(int32_t index);
    // True when the key holds this very object (identity, not equality).
    bool ContainsPair(String* key, Object* value);
    // Removes by key alone.
    bool RemovePair(String* key, Object* value);
    void Clear();
    int32_t get_Count();
    bool get_IsReadOnly() { return false; }
    System::Collections::Generic::List<String*>* get_Keys();
    System::Collections::Generic::List<Object*>* get_Values();
    // Compact text; null when a member cannot be written.
    String* ToString() override;

    // Calls visit(key, value) for each member in enumeration order.
    template<class Visit>
    void ForEachMember(Visit&& visit)
    {
        if (map != nullptr)
        {
            for (auto& pair : *map)
                visit(pair.key, pair.value);
            return;
        }
        for (int32_t i = 0; i < memberCount; ++i)
            visit(members->data()[i].key, members->data()[i].value);
    }

private:
    Member* FindFlat(String* key);
    void MoveToMap(int32_t capacity);
};

// A JSON array: values in document order.
struct BackendJsonArray : Object
{
    System::Collections::Generic::List<Object*>* list;

    BackendJsonArray();
    explicit BackendJsonArray(int32_t capacity); // ArgumentOutOfRangeException when negative

    void Add(Object* value) { list->Add(value); }
    void Insert(int32_t index, Object* value) { list->Insert(index, value); }
    Object* get_Item(int32_t index) { return list->get_Item(index); }
    void set_Item(int32_t index, Object* value) { list->get_Item(index) = value; }
    void RemoveAt(int32_t index) { list->RemoveAt(index); }
    bool Remove(Object* value) { return list->Remove(value); }
    int32_t get_Count() { return list->get_Count(); }
    void Clear() { list->Clear(); }
    // Compact text; the empty string when an element cannot be written.
    String* ToString() override;
};

// Turns what the writer cannot write directly into something it can, and
// parsed trees into typed objects.
struct BackendJsonStrategy : Object
{
    // False when the value cannot be converted (the writer then fails).
    virtual bool TryToJson(Object* value, sr::Out<Object*> jsonValue) = 0;
    virtual Object* FromJson(Object* value, sr::Class* type) = 0;
};

// Values by their members: every public instance field of the class and its
// bases, bases first, under its own name or its BackendJsonMember name.
struct BackendReflectionStrategy : BackendJsonStrategy
{
    bool TryToJson(Object* value, sr::Out<Object*> jsonValue) override;
    Object* FromJson(Object* value, sr::Class* type) override;

    virtual bool TryKnownToJson(Object* value, sr::Out<Object*> jsonValue);
    bool TryObjectToJson(Object* value, sr::Out<Object*> jsonValue);
    virtual Object* EnumToJson(Object* value);
};

// The strategy of the client's models: enumerations by name, dates in the
// client's own pattern, time spans as seconds.
struct BackendModelStrategy : BackendReflectionStrategy
{
    Object* FromJson(Object* value, sr::Class* type) override;
    bool TryKnownToJson(Object* value, sr::Out<Object*> jsonValue) override;
};

// Names a member for JSON; NullHandling 1 leaves a null member out when writing.
struct BackendJsonMember : System::Attribute
{
    String* Name;
    int32_t NullHandling;
    BackendJsonMember() {}
    explicit BackendJsonMember(String* name, int32_t nullHandling = 0)
    {
        Name = name;
        NullHandling = nullHandling;
    }
};

struct BackendJsonSerializationException : System::Exception
{
    explicit BackendJsonSerializationException(String* message) : System::Exception(message) {}
};

struct BackendJson
{
    // Null text gives a null value and true. Text after the first complete
    // value is not examined.
    static bool TryDeserialize(String* text, sr::Out<Object*> value);
    // BackendJsonSerializationException when the text is not JSON.
    static Object* Deserialize(String* text);
    // Null type: the tree itself. A strategy of null means CurrentStrategy.
    static Object* DeserializeAs(String* text, sr::Class* type, BackendJsonStrategy* strategy = nullptr);
    template<class T>
    static T* DeserializeAs(String* text, BackendJsonStrategy* strategy = nullptr)
    {
        return sr::Cast<T>(DeserializeAs(text, sr::ClassOf<T>(), strategy));
    }
    // Compact text, or null when a value cannot be converted. A cycle of
    // references raises BackendJsonSerializationException.
    static String* Serialize(Object* value, BackendJsonStrategy* strategy = nullptr);

    static BackendJsonStrategy* get_CurrentStrategy();
    static void set_CurrentStrategy(BackendJsonStrategy* strategy);
    static BackendReflectionStrategy* get_DefaultStrategy();

    static inline BackendJsonStrategy* s_CurrentStrategy;
    static inline BackendReflectionStrategy* s_DefaultStrategy;
};

// The JSON entry point of the rest of the client.
struct BackendJsonSerializer : Object
{
    virtual Object* Deserialize(String* text, sr::Class* type) = 0;
    virtual Object* Deserialize(String* text, sr::Class* type, Object* strategy) = 0;
    virtual Object* Deserialize(String* text) = 0;
    virtual String* Serialize(Object* value) = 0;
    virtual String* Serialize(Object* value, Object* strategy) = 0;
};

struct BackendDefaultJsonSerializer : BackendJsonSerializer
{
    Object* Deserialize(String* text, sr::Class* type) override;
    Object* Deserialize(String* text, sr::Class* type, Object* strategy) override;
    Object* Deserialize(String* text) override;
    String* Serialize(Object* value) override;
    String* Serialize(Object* value, Object* strategy) override;

    static BackendModelStrategy* ModelStrategy();
    static inline BackendModelStrategy* s_ModelStrategy;
};

struct BackendJsonService
{
    static BackendJsonSerializer* get_Serializer();
    static void set_Serializer(BackendJsonSerializer* serializer);

    template<class T>
    static T* Deserialize(String* text)
    {
        return sr::Cast<T>(get_Serializer()->Deserialize(text, sr::ClassOf<T>()));
    }
    static Object* Deserialize(String* text) { return get_Serializer()->Deserialize(text); }
    static String* Serialize(Object* value) { return get_Serializer()->Serialize(value); }
    static String* Serialize(Object* value, Object* strategy) { return get_Serializer()->Serialize(value, strategy); }

    static inline BackendJsonSerializer* s_Serializer;
};

// Declares the classes above in the backend client's image.
void RegisterBackendJson(sr::Image* image);
}
