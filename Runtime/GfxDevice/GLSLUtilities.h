#pragma once
// Text helpers for GLSL programs: one stage's text out of a combined source, and
// the uniform names the compiler reports for struct members and arrays.
#include <string>

// The text of every "#ifdef <stage>" block; the rest of the source goes to `remainder`.
std::string ExtractGLSLStageBlock(const char* stage, const std::string& source, std::string* remainder);
// True when the name is a member of a struct (also when `error` was set).
bool ParseStructParameterName(const std::string& name, std::string& structName, std::string& memberName, int& index,
    std::string& error);
bool IsArrayParameterName(const std::string& name, int arraySize, bool* endsWithIndexZero);
