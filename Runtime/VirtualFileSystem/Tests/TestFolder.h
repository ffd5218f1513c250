#pragma once
// A fresh folder for one test, under $SEDGE_TEST_TMP (set by CTest) or the
// system's temporary folder; removed with everything in it afterwards.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"

class TestFolder
{
public:
    TestFolder()
    {
        const char* base = getenv("SEDGE_TEST_TMP");
        std::string root = base != nullptr && base[0] == '/' ? base : "/tmp";
        std::error_code ignored;
        std::filesystem::create_directories(root, ignored);
        std::string pattern = root + "/sedge-test-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
            m_Path = pattern;
    }

    ~TestFolder()
    {
        if (m_Path.empty())
            return;
        // Give write access back to anything a test made read-only, then remove.
        std::error_code ignored;
        for (auto it = std::filesystem::recursive_directory_iterator(m_Path, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
            chmod(it->path().c_str(), 0755);
        std::filesystem::remove_all(m_Path, ignored);
    }

    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    bool IsValid() const { return !m_Path.empty(); }
    const std::string& Path() const { return m_Path; }
    std::string Item(const std::string& name) const { return m_Path + "/" + name; }

    // Writes a file with the given bytes; returns its path.
    std::string WriteFile(const std::string& name, const std::string& contents) const
    {
        const std::string path = Item(name);
        if (FILE* f = fopen(path.c_str(), "wb"))
        {
            fwrite(contents.data(), 1, contents.size(), f);
            fclose(f);
        }
        return path;
    }

    static std::string ReadFile(const std::string& path)
    {
        std::string contents;
        if (FILE* f = fopen(path.c_str(), "rb"))
        {
            char buffer[4096];
            size_t got;
            while ((got = fread(buffer, 1, sizeof(buffer), f)) > 0)
                contents.append(buffer, got);
            fclose(f);
        }
        return contents;
    }

private:
    std::string m_Path;
};

// The runtime start-up creates the file system; tests that run without it make one.
inline VirtualFileSystem& EnsureVirtualFileSystem()
{
    if (VirtualFileSystemInstance() == nullptr)
        CreateVirtualFileSystem();
    return *VirtualFileSystemInstance();
}
