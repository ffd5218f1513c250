#pragma once
// The methods a script class offers for calls by name from the network: every
// instance method of the class, public or not, in the class tables' order (its own
// methods, then those its base classes pass on, an overridden one once), that
// carries the marker attribute itself; every such method when no marker is given.
// The rooms layer finds the methods a remote call may run with it.
#include <vector>

namespace sr
{
struct Class;
struct Method;
}

namespace Realtime
{
// A null type gives an empty list.
std::vector<const sr::Method*> FindMarkedMethods(const sr::Class* type, const sr::Class* marker = nullptr);
}
