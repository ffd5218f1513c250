#include "Runtime/Misc/ComponentRequirement.h"

#include <map>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
struct Tables
{
    std::map<const TypeRecord*, dynamic_array<const TypeRecord*>> required;
    std::map<const TypeRecord*, dynamic_array<const TypeRecord*>> conflicting;
    std::map<const TypeRecord*, bool> multiple;
};

Tables& GetTables()
{
    static Tables s_Tables;
    return s_Tables;
}

const dynamic_array<const TypeRecord*>& Empty()
{
    static const dynamic_array<const TypeRecord*> s_Empty(kMemDynamicArray);
    return s_Empty;
}

void AppendUnique(dynamic_array<const TypeRecord*>& list, const TypeRecord* type)
{
    for (const TypeRecord* t : list)
        if (t == type)
            return;
    list.push_back(type);
}
}

void RegisterRequiredComponent(const TypeRecord* type, const TypeRecord* required)
{
    auto it = GetTables().required.try_emplace(type, kMemDynamicArray).first;
    AppendUnique(it->second, required);
}

void RegisterConflictingComponent(const TypeRecord* type, const TypeRecord* conflicting)
{
    auto it = GetTables().conflicting.try_emplace(type, kMemDynamicArray).first;
    AppendUnique(it->second, conflicting);
}

void RegisterAllowsMultipleInstances(const TypeRecord* type)
{
    GetTables().multiple[type] = true;
}

void ClearComponentRequirementTables()
{
    GetTables().required.clear();
    GetTables().conflicting.clear();
    GetTables().multiple.clear();
}

const dynamic_array<const TypeRecord*>& FindRequiredComponentsForComponent(const TypeRecord* type)
{
    auto it = GetTables().required.find(type);
    return it == GetTables().required.end() ? Empty() : it->second;
}

const dynamic_array<const TypeRecord*>& FindConflictingComponentsForComponent(const TypeRecord* type)
{
    auto it = GetTables().conflicting.find(type);
    return it == GetTables().conflicting.end() ? Empty() : it->second;
}

bool AllowsMultipleInstances(const TypeRecord* type)
{
    for (const TypeRecord* t = type; t != nullptr; t = t->base)
        if (GetTables().multiple.count(t) != 0)
            return true;
    return false;
}

bool CheckRequiredClassIsConcrete(GameObject& go, const TypeRecord* type, core::string* error)
{
    if (!type->isAbstract)
        return true;
    if (error != nullptr)
    {
        dynamic_array<const TypeRecord*> concrete(kMemTempAlloc);
        FindAllDerivedTypes(type, concrete, true);
        core::string names;
        for (size_t i = 0; i < concrete.size(); ++i)
        {
            if (i > 0)
                names += " or ";
            names += "'";
            names += concrete[i]->className;
            names += "'";
        }
        *error += FormatText("Adding component failed. Add required component of type %s to the game object '%s' first.",
            names.c_str(), go.GetName());
    }
    return false;
}

bool CanRemoveComponent(const Sedge::Component& component, const TypeRecord* transformType, core::string* error)
{
    GameObject* go = component.GetGameObjectPtr();
    if (go == nullptr)
        return true;
    if (transformType != nullptr && component.Is(transformType))
    {
        if (error != nullptr)
            *error = FormatText("Can't destroy Transform component of '%s'. If you want to destroy the game object, please call "
                                "'Destroy' on the game object instead. Destroying the transform component is not allowed.",
                go->GetName());
        return false;
    }
    // Required by another component, unless another component of the class remains.
    core::string requiredBy;
    for (int i = 0; i < go->GetComponentCount(); ++i)
    {
        Sedge::Component* other = go->GetComponentPtrAtIndex(i);
        if (other == nullptr || other == &component)
            continue;
        for (const TypeRecord* t = other->GetTypeRecord(); t != nullptr; t = t->base)
        {
            for (const TypeRecord* required : FindRequiredComponentsForComponent(t))
            {
                if (!component.Is(required))
                    continue;
                int remaining = 0;
                for (int j = 0; j < go->GetComponentCount(); ++j)
                {
                    Sedge::Component* c = go->GetComponentPtrAtIndex(j);
                    if (c != nullptr && c != &component && c->Is(required))
                        ++remaining;
                }
                if (remaining == 0)
                {
                    if (!requiredBy.empty())
                        requiredBy += ", ";
                    requiredBy += other->GetClassName();
                    if (other->IsScriptComponent())
                        requiredBy += " (Script)";
                }
            }
        }
    }
    if (requiredBy.empty())
        return true;
    if (error != nullptr)
        *error = FormatText("Can't remove %s because %s depends on it", component.GetClassName(), requiredBy.c_str());
    return false;
}
