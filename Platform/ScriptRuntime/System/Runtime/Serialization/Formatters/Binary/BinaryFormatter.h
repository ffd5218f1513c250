#pragma once
// The class library's binary object-graph formatter: writes and reads a graph of
// script objects in the published binary object-graph format (MS-NRBF), walking
// the objects through the runtime's field metadata.
//
// Written: the header; libraries; classes with members and types (system and
// user) and classes with an id; strings; member references (objects are written
// once and referenced, so shared objects stay shared); nulls and runs of nulls;
// single-dimension primitive, string and object arrays; arrays of other
// classes, single or rectangular; boxed primitives; enums and other value
// types inline; the end record.
//
// Reading treats the bytes as outside input: a class is created only when the
// binder allows it (checked by name before any object is made), every count and
// length is bounded by the bytes left, a reference is stored only into a field or
// element whose declared class it fits, and the root's class is checked as its
// record is read. After the end record, forward references are fixed up and each
// object whose class declares "OnDeserialization" (one parameter) gets that
// call, which may refuse the object with a SerializationException.
#include <string>

#include "Platform/ScriptRuntime/Declare.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "Platform/ScriptRuntime/System/IO/Stream.h"

namespace System::Runtime::Serialization
{
struct SerializationException : SystemException
{
    SerializationException() {}
    explicit SerializationException(String* message, Exception* inner = nullptr) : SystemException(message, inner) {}
};

// Maps a stored assembly and type name to a class, or refuses it (null).
struct SerializationBinder : Object
{
    virtual Type* BindToType(String* assemblyName, String* typeName);
};

// A binder that allows exactly the classes it was given (arrays of them, the
// primitive types, strings and System.Object are always allowed).
struct AllowListBinder : SerializationBinder
{
    Collections::Generic::List<Type*>* _allowed;

    AllowListBinder() { _allowed = sr::New<Collections::Generic::List<Type*>>(); }
    void Allow(Type* type);
    template<class T>
    AllowListBinder* Allow()
    {
        Allow(sr::TypeObjectOf(sr::ClassOf<T>()));
        return this;
    }
    Type* BindToType(String* assemblyName, String* typeName) override;
};
}

namespace System::Runtime::Serialization::Formatters::Binary
{
struct BinaryFormatter : Object
{
    SerializationBinder* _binder; // null: only the always-allowed types can be read

    BinaryFormatter() {}
    explicit BinaryFormatter(SerializationBinder* binder) { _binder = binder; }

    SerializationBinder* get_Binder() { return _binder; }
    void set_Binder(SerializationBinder* binder) { _binder = binder; }

    // Writes the graph rooted at `graph` (null writes a null root).
    void Serialize(IO::Stream* stream, Object* graph);
    // Reads one graph; the stream is left after its end record.
    Object* Deserialize(IO::Stream* stream);
    // The same, refusing a root that is not an `expectedRoot` as soon as the
    // root's record is read (before any of its members).
    Object* Deserialize(IO::Stream* stream, Type* expectedRoot);
};
}

namespace sr
{
// The names the format stores: "Ns.Outer+Inner", "System.Collections.Generic.List`1[[Game.Card, Game, ...]]",
// "Game.Card[]", "Game.Cell[,]"; and "Game, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null".
std::string SerializedTypeName(const Class* klass);
std::string SerializedAssemblyName(const Image* image);
}
