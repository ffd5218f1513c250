#pragma once
// Pure functions on path texts. The separator is '/' only; backslashes are
// converted where stated. Nothing here touches the file system. Every returned
// string has the memory label String.
#include <cstddef>
#include <string_view>

#include "Runtime/Core/Containers/String.h"

// a and b joined by exactly one '/' at the join (other doubled slashes remain);
// an empty part yields the other part.
core::string JoinPath(std::string_view a, std::string_view b);

// The directory part: trailing separators ignored, runs of separators between
// parent and child dropped; "/" for a child of the root; empty for a single
// component or an empty path.
core::string GetParentPath(std::string_view path);
core::string GetParentPath(std::string_view path, std::string_view separators);
// The same rule under the name the file system layer uses.
inline core::string GetParentDirectory(std::string_view path) { return GetParentPath(path); }

// The text after the last '/', or the whole path (a trailing '/' gives "").
core::string LastPathComponent(std::string_view path);

// The text after the last '.' of the last component, or "" when it has none.
core::string GetPathExtension(std::string_view path);

// The path cut before its last '.' when that '.' lies in the last component.
core::string StripPathExtension(std::string_view path);

// path + "." + extension; an empty extension leaves the path unchanged.
core::string AppendPathExtension(std::string_view path, std::string_view extension);

// The text after the first '/', or "" when there is none.
core::string PathAfterFirstComponent(std::string_view path);

// Drops a single leading '/' (a path of two or more characters whose second
// character is not '/'); anything else is copied.
core::string StripLeadingSlash(std::string_view path);

// A pointer into text: with atStart, past the first prefixLength characters when
// text starts with them; without it, past the first occurrence of prefix (text
// itself when absent); then past any following '/'.
const char* SkipPathPrefix(const char* text, const char* prefix, size_t prefixLength, bool atStart);

// Converts backslashes in all three, drops as many leading characters of the
// path as oldRoot has (without comparing them) and joins newRoot with the rest.
core::string ReplacePathPrefix(std::string_view path, std::string_view oldRoot, std::string_view newRoot);

// Replaces every backslash of the NUL-terminated buffer by '/'; returns the end of the buffer.
char* ConvertBackslashes(char* buffer);
// Returns a copy with backslashes replaced by '/'.
core::string ConvertBackslashes(std::string_view path);

inline bool IsPathSeparator(char c) { return c == '/'; }

// Paths need no resolution on this platform.
inline const core::string& ResolvePath(const core::string& path) { return path; }
