#pragma once
// Script objects for the targets that read stored component fields: a fresh
// instance of a class, and the class's type tree made from one.
#include <map>

#include "Modules/JSONSerialize/Public/JSONScriptObject.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/TransferScriptObject.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"

inline System::Object* NewFuzzedObject(sr::Class* klass)
{
    System::Exception* exception = nullptr;
    return sr::NewObjectConstructed(klass, &exception);
}

inline TypeTree& FuzzedTypeTree(sr::Class* klass)
{
    // Kept for the whole run (never destroyed: the leak check at exit still finds them).
    static std::map<sr::Class*, TypeTree*>& s_Trees = *new std::map<sr::Class*, TypeTree*>();
    TypeTree*& tree = s_Trees[klass];
    if (tree == nullptr)
    {
        tree = new TypeTree();
        TypeTreeBuilder builder(*tree, 0);
        builder.EnterField("Base", klass->name.c_str(), nullptr, 0);
        TransferScriptObject(builder, NewFuzzedObject(klass), klass);
        builder.LeaveField();
    }
    return *tree;
}
