#pragma once
// Reading and writing small per-user files that only their owner may read:
// folders are made 0700, files 0600, and a write replaces the file atomically
// (a temporary file renamed over the old one), so a crash never leaves half a file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reads the whole file (symbolic links refused). A missing file gives true with
// `exists` false; a file larger than `maxSize`, not a regular file or unreadable
// gives false.
bool ReadPrivateFile(const std::string& path, size_t maxSize, std::vector<uint8_t>& out, bool& exists);

// Makes the missing folders of `path` (0700), writes `bytes` to a temporary file
// of mode 0600 beside it, flushes it and renames it over `path`. False, with the
// old file left as it was, when any step fails.
bool WritePrivateFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes);
