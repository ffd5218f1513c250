#pragma once
// The internal calls of the script request, handler and certificate classes,
// and the redirect targets asked of the script layer's URL helpers.
void RegisterSedgeWebRequestBindings();
