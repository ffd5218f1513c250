// The project's "resources" records: every file of a folder with the given
// extension becomes a text asset in the resources store, found by
// "<prefix>/<file name without extension>" (the language tables, the hint table);
// WebM files become video clips, their bytes in one bank beside the assets.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Modules/Video/Public/VideoClip.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Serialize/SerializedFileWriter.h"
#include "Tools/DataBuilder/DataBuilder.h"

// Walks the project's records and packs each matching file of a "resources" folder as an object in
// the assets file, registering it under its path with the resource manager. Text goes into the
// asset itself, while video bytes gather in a bank shared by all the records, which is written
// once after the last record. pathID is the caller's running counter and moves on by one for each
// object added. The first error ends the run with false, and made then still lists the objects
// produced so far.
bool DataBuilder::AddTextResources(const std::vector<TextRecord>& project, ResourceManager& resources, SerializedFileWriter& assets,
                                   int64_t& pathID, std::vector<Object*>& made, const std::string& outputFolder)
{
    std::vector<uint8_t> bank;
    for (const TextRecord& r : project)
    {
        if (r.kind != "resources")
            continue;
        if (!CheckFields(r, {"folder", "prefix", "extension"}))
            return false;
        const std::string* folder = r.Find("folder");
        const std::string* prefix = r.Find("prefix");
        const std::string* extension = r.Find("extension");
        // An empty folder value passes and means the source folder itself; an empty prefix fails.
        if (folder == nullptr || prefix == nullptr || prefix->empty())
            return Fail(r.line, "resources needs folder=<folder> and prefix=<resources path>");
        const std::filesystem::path source = std::filesystem::path(m_SourceFolder) / *folder;
        std::error_code ec;
        std::vector<std::filesystem::path> files;
        // Subfolders are not entered. The extension is compared with its dot, so extension=.txt
        // matches and txt does not. When the folder cannot be opened the loop runs zero times and
        // ec tells why.
        for (const auto& entry : std::filesystem::directory_iterator(source, ec))
            if (entry.is_regular_file() && (extension == nullptr || entry.path().extension() == *extension))
                files.push_back(entry.path());
        if (ec)
            return Fail(r.line, "cannot read the folder " + source.string() + ": " + ec.message());
        if (files.empty())
            return Fail(r.line, "no file to pack in " + source.string());
        // Directory order is unspecified; sorting makes path ids follow the file names, so equal
        // input gives equal ids.
        std::sort(files.begin(), files.end());
        for (const std::filesystem::path& file : files)
        {
            // Only the last extension goes: a.b.txt is named a.b.
            const std::string name = file.stem().string();
            if (file.extension() == ".webm")
            {
                VideoClip* clip = Object::Produce<VideoClip>();
                made.push_back(clip);
                clip->SetName(name.c_str());
                // A stand-alone record lets the clip loader be reused; it carries this record's
                // line so errors point at the project's own text.
                TextRecord clipRecord;
                clipRecord.line = r.line;
                clipRecord.fields.push_back({"source", (std::filesystem::path(*folder) / file.filename()).string()});
                if (!LoadVideoClipSource(clipRecord, *clip, bank, kResourceBankName))
                    return false;
                assets.AddObject(*clip, pathID++);
                resources.AddResource((*prefix + "/" + name).c_str(), *clip);
                continue;
            }
            std::ifstream in(file, std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            // An empty file passes: the failed insertion marks text, while only in is tested, so
            // the result is an asset with empty text.
            if (!in)
                return Fail(r.line, "cannot read " + file.string());
            TextAsset* asset = Object::Produce<TextAsset>();
            made.push_back(asset);
            asset->SetName(name.c_str());
            asset->SetScriptText(text.str().c_str());
            assets.AddObject(*asset, pathID++);
            resources.AddResource((*prefix + "/" + name).c_str(), *asset);
        }
    }
    // Without a video no bank file is written or listed.
    if (bank.empty())
        return true;
    const std::string bankPath = (std::filesystem::path(outputFolder) / kResourceBankName).string();
    std::ofstream out(bankPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bank.data()), std::streamsize(bank.size()));
    // Closing before the test flushes the buffer, so a late write error is caught too.
    out.close();
    if (!out)
        return Fail(0, "cannot write " + bankPath);
    m_Written.push_back(bankPath);
    return true;
}
