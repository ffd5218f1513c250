#pragma once
// The project folder path that script stack traces strip from file names.
// Empty in a player build unless set at start-up.
const char* GetProjectFolderText();
// Copies `path` (cut to the buffer) into the project folder text; null clears it.
void SetProjectFolderText(const char* path);
