#include "Network/Realtime/Support/MarkedMethods.h"

#include "Platform/ScriptRuntime/Metadata.h"

namespace Realtime
{
namespace
{
// The access bits of a method's flags; 1 is private, 0 visible to its own class only.
constexpr uint32_t kAccessMask = 0x7;

bool SameSignature(const sr::Method& a, const sr::Method& b)
{
    if (a.name != b.name || a.parameters.size() != b.parameters.size())
        return false;
    for (size_t i = 0; i < a.parameters.size(); ++i)
        if (a.parameters[i].type.Name() != b.parameters[i].type.Name())
            return false;
    return true;
}
}

std::vector<const sr::Method*> FindMarkedMethods(const sr::Class* type, const sr::Class* marker)
{
    std::vector<const sr::Method*> listed;
    for (const sr::Class* klass = type; klass != nullptr; klass = klass->parent)
    {
        const bool inherited = klass != type;
        for (const sr::Method* method : klass->methods)
        {
            if (method == nullptr || method->IsStatic())
                continue;
            // A base class passes on what is not private to it.
            if (inherited && (method->flags & kAccessMask) <= sr::kMethodPrivate)
                continue;
            // An override stands for the method it overrides.
            bool overridden = false;
            if (inherited && method->IsVirtual())
                for (const sr::Method* seen : listed)
                    if (seen->IsVirtual() && SameSignature(*seen, *method))
                    {
                        overridden = true;
                        break;
                    }
            if (!overridden)
                listed.push_back(method);
        }
    }
    if (marker == nullptr)
        return listed;
    std::vector<const sr::Method*> marked;
    for (const sr::Method* method : listed)
        if (method->HasAttribute(marker))
            marked.push_back(method);
    return marked;
}
}
