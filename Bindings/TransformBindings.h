#pragma once
// The native side of the transform internal calls: parent and children, sibling
// order, the changed flag and the search by path.
void RegisterTransformBindings();
