/*
 * Turns a pair of GLSL ES stage texts into the parameter record and code block of a Vulkan program
 * entry. CompileStagePairToSpirv asks a process-wide memo first; on a miss the texts go into a
 * scratch folder, glslangValidator compiles and links them, its printed reflection is parsed into
 * the record, and the two SPIR-V files are joined behind their headers. SpirvStageText prepares a
 * stage's text beforehand, numbering the varyings over the whole variant so that both stages
 * agree. The binding constants on the compiler's command line are the ones the reflection reader
 * checks against, so the two must change together.
 */
#include "Tools/ShaderPacker/ShaderPackerSpirv.h"
#include "Tools/ShaderPacker/ShaderPacker.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Shaders/SerializedShader.h"

// POSIX leaves this declaration to the program; the compiler is spawned with this process's own
// environment.
extern char** environ;

// The header's extern declaration gives this const external linkage. The same text names the block
// on the compiler's command line, finds it again in the reflection and names the stored constant
// buffer.
const char kSpirvGlobalsBlockName[] = "SedgeGlobals";

namespace
{
// 16 MiB for one stage's SPIR-V; ReadBinary fails above it.
const size_t kMaxStageBytes = 16u << 20;

// Fails on a file that cannot be opened or is over the limit. An empty file counts as read.
bool ReadBinary(const std::string& path, std::vector<uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return bytes.size() <= kMaxStageBytes;
}

bool WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return bool(out);
}

void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    // Appends in the host's byte order. The memcpy puts no demand on alignment. On a little-endian
    // host kSpirvProgramPairMagic, 0x32565053, comes out as the bytes 53 50 56 32, which read
    // "SPV2".
    const size_t at = out.size();
    out.resize(at + 4);
    std::memcpy(out.data() + at, &value, 4);
}

// One stage's program data: the header (magic, entry-name offset, version,
// code offset, four tessellation words and the patch-kernel index), "main", the words.
void PutProgramData(std::vector<uint8_t>& out, const std::vector<uint8_t>& spirv)
{
    // Nine words of 4 bytes make the 36. Both offsets in the header count from the start of this
    // stage's data, not of the whole block: the name at 36, the code at 36 + 8 = 44.
    const uint32_t headerSize = 36, nameSize = 8;
    for (uint32_t word : {0xF00DCAFEu, headerSize, 2u, headerSize + nameSize, 0u, 0u, 0u, 0u, 0u})
        PutU32(out, word);
    // Padded with zeros to 8 bytes, which ends the string and keeps the SPIR-V words at a multiple
    // of 4.
    const char name[nameSize] = {'m', 'a', 'i', 'n', 0, 0, 0, 0};
    out.insert(out.end(), name, name + nameSize);
    out.insert(out.end(), spirv.begin(), spirv.end());
}

// "name: offset 16, type 8b52, size 1, index 0, binding -1, stages 17"
struct ReflectedLine
{
    std::string name;
    // -1 marks a value that does not apply, such as the binding of a plain uniform or the offset
    // of a sampler.
    long offset = -1, size = 0, index = -1, binding = -1;
    unsigned long type = 0;
};

bool ParseLine(const std::string& line, ReflectedLine& out)
{
    // The name is everything before this key. A line without it is no reflection entry.
    const size_t colon = line.find(": offset ");
    if (colon == std::string::npos)
        return false;
    out.name = line.substr(0, colon);
    // Searches from the colon on, so text within the name cannot match a key. strtol stops at the
    // next comma; a missing key clears ok, which nothing sets again, so one missing field fails
    // the line.
    auto number = [&](const char* key, int base, bool& ok) -> long {
        const size_t at = line.find(key, colon);
        if (at == std::string::npos)
        {
            ok = false;
            return 0;
        }
        return std::strtol(line.c_str() + at + std::strlen(key), nullptr, base);
    };
    bool ok = true;
    out.offset = number(": offset ", 10, ok);
    // The type is printed in hexadecimal without a prefix: "8b52" becomes 0x8B52, a vec4.
    out.type = (unsigned long)(number(", type ", 16, ok));
    out.size = number(", size ", 10, ok);
    out.index = number(", index ", 10, ok);
    out.binding = number(", binding ", 10, ok);
    return ok;
}

// GL type enums of the value types: {base type, columns, matrix rows}.
struct ValueShape
{
    // rows is 0 for scalars and vectors; ReadSpirvReflection uses that to choose between a vector
    // and a matrix parameter.
    int32_t type, dim, rows;
};
// Takes float, int and uint scalars and vectors, mat3 and mat4. Bools, mat2 and non-square
// matrices reach the default, which leaves the shape untouched and makes the caller refuse the
// uniform.
bool ShapeOfType(unsigned long glType, ValueShape& shape)
{
    switch (glType)
    {
        case 0x1406: shape = {kShaderParamFloat, 1, 0}; return true;
        case 0x8B50: shape = {kShaderParamFloat, 2, 0}; return true;
        case 0x8B51: shape = {kShaderParamFloat, 3, 0}; return true;
        case 0x8B52: shape = {kShaderParamFloat, 4, 0}; return true;
        case 0x1404: shape = {kShaderParamInt, 1, 0}; return true;
        case 0x8B53: shape = {kShaderParamInt, 2, 0}; return true;
        case 0x8B54: shape = {kShaderParamInt, 3, 0}; return true;
        case 0x8B55: shape = {kShaderParamInt, 4, 0}; return true;
        case 0x1405: shape = {kShaderParamUInt, 1, 0}; return true;
        case 0x8DC6: shape = {kShaderParamUInt, 2, 0}; return true;
        case 0x8DC7: shape = {kShaderParamUInt, 3, 0}; return true;
        case 0x8DC8: shape = {kShaderParamUInt, 4, 0}; return true;
        case 0x8B5B: shape = {kShaderParamFloat, 4, 3}; return true;  // mat3: three 16-byte columns
        case 0x8B5C: shape = {kShaderParamFloat, 4, 4}; return true;
        default: return false;
    }
}

// Texture dimension of a sampler type (2D 2, 3D 3, cube 4, 2D array 5), 0 when not a sampler.
int32_t SamplerDimension(unsigned long glType)
{
    // A shadow sampler has the dimension of its plain form. Integer samplers give 0 and are then
    // refused by ShapeOfType as an unknown value type.
    switch (glType)
    {
        case 0x8B5E: case 0x8B62: return 2;
        case 0x8B5F: return 3;
        case 0x8B60: case 0x8DC5: return 4;
        case 0x8DC1: case 0x8DC4: return 5;
        default: return 0;
    }
}
}

namespace
{
// A varying's declaration: "[flat|centroid|smooth] in|out <precision> <type> vs_Name;".
// Gives the position of its in/out word, its name and how many locations it takes.
bool ParseVarying(const std::string& line, size_t& keyword, std::string& name, int& slots)
{
    // Splits the line into words, each kept with its position, because the caller inserts text at
    // the in/out word.
    std::vector<std::pair<size_t, std::string>> words;
    for (size_t at = 0; at < line.size();)
    {
        const size_t start = line.find_first_not_of(" \t\r", at);
        if (start == std::string::npos)
            break;
        const size_t end = std::min(line.find_first_of(" \t\r", start), line.size());
        words.push_back({start, line.substr(start, end - start)});
        at = end;
    }
    size_t w = 0;
    if (w < words.size() && (words[w].second == "flat" || words[w].second == "centroid" || words[w].second == "smooth"))
        ++w;
    // Exactly four words must follow the optional qualifier, so a line without a precision or with
    // a trailing comment does not match. "flat out highp vec3 vs_Normal;" has five words and w =
    // 1, and gives keyword 5, name "vs_Normal" and one slot.
    if (words.size() != w + 4 || (words[w].second != "in" && words[w].second != "out"))
        return false;
    // Five characters is the shortest match: "vs_", one letter and the semicolon.
    const std::string& last = words[w + 3].second;
    if (last.size() < 5 || last.compare(0, 3, "vs_") != 0 || last.back() != ';')
        return false;
    keyword = words[w].first;
    name = last.substr(0, last.size() - 1);
    const std::string& type = words[w + 2].second;
    // A matrix takes one location for each column.
    slots = type == "mat4" ? 4 : type == "mat3" ? 3 : type == "mat2" ? 2 : 1;
    // Arrays and lists of names are not taken. The outputs are already set by then, so they count
    // only when the result is true.
    return name.find_first_of("[,") == std::string::npos;
}

// Gives every varying (named vs_*) one location for both stages, in the order the
// variant's text first declares them: glslang's automatic locations number each
// stage on its own, which pairs a vertex output with another name's input.
std::string AssignVaryingLocations(const std::string& text)
{
    std::map<std::string, int> locations;
    int next = 0;
    std::vector<std::string> lines;
    // Running up to and including text.size() yields an empty last line when the text ends in a
    // newline, so joining the lines again keeps that newline.
    for (size_t at = 0; at <= text.size();)
    {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        std::string line = lines[i];
        size_t keyword = 0;
        std::string name;
        int slots = 1;
        if (ParseVarying(line, keyword, name, slots))
        {
            // The first sight of a name takes the next free location; the other stage's
            // declaration finds the same one. After a mat3 at location 0 the next new name gets 3.
            auto found = locations.find(name);
            if (found == locations.end())
            {
                found = locations.emplace(name, next).first;
                next += slots;
            }
            // Placed right before in/out, after any qualifier: "flat out ..." becomes "flat
            // layout(location = 0) out ...".
            line.insert(keyword, "layout(location = " + std::to_string(found->second) + ") ");
        }
        out += line;
        if (i + 1 < lines.size())
            out += '\n';
    }
    return out;
}
}

std::string SpirvStageText(const char* stage, const std::string& variant)
{
    // GLSL wants #version ahead of everything else. Both stages must be given the same variant
    // text, since the numbering runs over the VERTEX and FRAGMENT blocks together.
    return std::string("#version 310 es\n#define ") + stage + " 1\n" + AssignVaryingLocations(variant);
}

// Gathers all lines first and builds the record afterwards, because telling a storage block's
// members from loose uniforms needs the full list of blocks. It appends to the record without
// clearing it, so the caller passes a fresh one and drops it on failure.
bool ReadSpirvReflection(const std::string& reflection, SerializedSubProgram& record, std::string& error)
{
    std::istringstream in(reflection);
    std::string line;
    enum { kNone, kUniforms, kBlocks } section = kNone;
    std::vector<ReflectedLine> uniforms;
    std::vector<ReflectedLine> storageBlocks;
    long blockSize = -1, blockBinding = -1;
    while (std::getline(in, line))
    {
        if (line.rfind("Uniform reflection:", 0) == 0)
        {
            section = kUniforms;
            continue;
        }
        if (line.rfind("Uniform block reflection:", 0) == 0)
        {
            section = kBlocks;
            continue;
        }
        // A blank line or the heading of another section ends the current one. The two wanted
        // headings are tested above, as they contain "reflection:" too.
        if (line.empty() || line.find("reflection:") != std::string::npos)
        {
            section = kNone;
            continue;
        }
        ReflectedLine r;
        if (section == kNone || !ParseLine(line, r))
            continue;
        if (section == kUniforms)
            uniforms.push_back(r);
        else if (r.name == kSpirvGlobalsBlockName)
        {
            blockSize = r.size;
            blockBinding = r.binding;
        }
        else if (r.binding >= kSpirvFirstStorageBufferBinding && r.binding <= 63)
            storageBlocks.push_back(r);  // glslang lists storage blocks with the uniform blocks, at the bindings they are shifted to
        else
        {
            error = "the program declares a uniform block of its own ('" + r.name + "'); only loose uniforms are packed";
            return false;
        }
    }
    SerializedConstantBuffer globals;
    globals.name = kSpirvGlobalsBlockName;
    for (const ReflectedLine& b : storageBlocks)
    {
        SerializedBufferBinding buffer;
        buffer.name = b.name.c_str();
        buffer.m_Index = int32_t(b.binding);
        record.m_BufferParams.push_back(buffer);
    }
    for (const ReflectedLine& u : uniforms)
    {
        // A storage block's members are listed among the uniforms with the block's index.
        if (std::any_of(storageBlocks.begin(), storageBlocks.end(), [&](const ReflectedLine& b) { return b.index == u.index; }))
            continue;
        // An array is listed by its first element: "_Weights[0]" with size 4 is stored as
        // "_Weights" with array size 4. Size 1 is stored as 0, meaning no array.
        std::string name = u.name;
        const size_t bracket = name.find('[');
        if (bracket != std::string::npos)
            name.resize(bracket);
        const int32_t arraySize = u.size > 1 ? int32_t(u.size) : 0;
        if (const int32_t dimension = SamplerDimension(u.type))
        {
            if (u.binding < kSpirvFirstSamplerBinding || u.binding > 63 || arraySize != 0)
            {
                error = "sampler '" + name + "' has no usable binding";
                return false;
            }
            SerializedTextureParameter t;
            t.name = name.c_str();
            // A GLSL sampler joins texture and sampler state in one binding, so both indices are
            // the same.
            t.m_Index = int32_t(u.binding);
            t.m_SamplerIndex = int32_t(u.binding);
            t.m_Dim = dimension;
            record.m_TextureParams.push_back(t);
            continue;
        }
        ValueShape shape {};
        if (!ShapeOfType(u.type, shape) || u.offset < 0)
        {
            error = "uniform '" + name + "' has a type the Vulkan packing does not take";
            return false;
        }
        if (shape.rows > 0)
        {
            SerializedMatrixParameter m;
            m.name = name.c_str();
            // For block members the index is the byte offset within the globals block.
            m.m_Index = int32_t(u.offset);
            m.m_ArraySize = arraySize;
            m.m_Type = shape.type;
            m.m_RowCount = shape.rows;
            globals.m_MatrixParams.push_back(m);
        }
        else
        {
            SerializedVectorParameter v;
            v.name = name.c_str();
            v.m_Index = int32_t(u.offset);
            v.m_ArraySize = arraySize;
            v.m_Type = shape.type;
            v.m_Dim = shape.dim;
            globals.m_VectorParams.push_back(v);
        }
    }
    // A program with nothing but samplers and storage blocks gets no constant buffer and no
    // binding for one.
    const bool hasMembers = !globals.m_MatrixParams.empty() || !globals.m_VectorParams.empty();
    if (hasMembers)
    {
        if (blockSize <= 0 || blockBinding != kSpirvGlobalsBinding)
        {
            error = "the loose uniforms' block is missing from glslang's reflection";
            return false;
        }
        // Rounded up to a multiple of 16: 68 becomes 80, while 64 stays 64.
        globals.m_Size = int32_t((blockSize + 15) & ~15L);
        record.m_ConstantBuffers.push_back(globals);
        SerializedBufferBinding binding;
        binding.name = kSpirvGlobalsBlockName;
        binding.m_Index = kSpirvGlobalsBinding;
        record.m_ConstantBufferBindings.push_back(binding);
    }
    return true;
}

void WriteSpirvProgramPair(const std::vector<uint8_t>& vertex, const std::vector<uint8_t>& fragment, std::vector<uint8_t>& code)
{
    code.clear();
    PutU32(code, kSpirvProgramPairMagic);
    // The vertex program's whole length, with the 36 + 8 bytes PutProgramData writes before the
    // words. For 1000 bytes of SPIR-V it is 1044, and the fragment data starts at 8 + 1044 = 1052.
    PutU32(code, uint32_t(36 + 8 + vertex.size()));
    PutProgramData(code, vertex);
    PutProgramData(code, fragment);
}

namespace
{
bool CompileStagePairUncached(const std::string& vertexText, const std::string& fragmentText, SerializedSubProgram& record,
    std::vector<uint8_t>& code, std::string& error)
{
    // A writable array, because mkdtemp puts the folder's real name over the X's. Each call gets
    // its own folder, so compiles on several threads do not meet.
    char directory[] = "/tmp/sedge-spirvpack-XXXXXX";
    if (mkdtemp(directory) == nullptr)
    {
        error = "cannot create a scratch folder for glslang";
        return false;
    }
    const std::string base(directory);
    const std::string vertexPath = base + "/stage.vert", fragmentPath = base + "/stage.frag";
    const std::string vertexOut = base + "/vert.spv", fragmentOut = base + "/frag.spv", log = base + "/out.txt";
    // From here to the rmdir failures are only noted in ok, never returned, so that the scratch
    // folder is removed on every path.
    bool ok = WriteText(vertexPath, vertexText) && WriteText(fragmentPath, fragmentText);
    if (!ok)
        error = "cannot write the stages for glslang into " + base;
    int status = -1;
    if (ok)
    {
        // Spawned with a fixed argument list in the scratch folder (glslang writes
        // <stage>.spv there): no shell sees the paths. Relaxed rules put the loose
        // uniforms into one block; linking the pair gives both stages its layout,
        // the varyings matching locations and the samplers distinct bindings.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The actions run in the child in this order: output is opened onto the log first, then
        // errors are sent to the same file.
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addchdir_np(&actions, base.c_str());
        const std::string binding = std::to_string(int(kSpirvGlobalsBinding));
        const std::string samplers = std::to_string(int(kSpirvFirstSamplerBinding));
        const std::string storage = std::to_string(int(kSpirvFirstStorageBufferBinding));
        // The vector holds bare pointers, so the number strings above need to outlive the spawn.
        // -l links the pair and -q prints the reflection that is read back from the log; the null
        // ends the list.
        std::vector<const char*> argv = {"glslangValidator", "-V", "-R", "--target-env", "vulkan1.3", "--auto-map-bindings",
            "--auto-map-locations", "--shift-texture-binding", samplers.c_str(), "--shift-ssbo-binding", storage.c_str(), "--set-default-uniform-block",
            kSpirvGlobalsBlockName, "0", binding.c_str(), "-l", "-q", vertexPath.c_str(), fragmentPath.c_str(), nullptr};
        pid_t pid = 0;
        ok = posix_spawnp(&pid, "glslangValidator", &actions, nullptr, const_cast<char* const*>(argv.data()), environ) == 0 &&
            waitpid(pid, &status, 0) == pid;
        posix_spawn_file_actions_destroy(&actions);
        if (!ok)
            error = "cannot run glslangValidator (Debian package glslang-tools)";
    }
    std::string output;
    {
        // Read before the files are removed. The text serves as the reflection on success and as
        // the error message on a rejection.
        std::ifstream in(log, std::ios::binary);
        std::ostringstream buffer;
        buffer << in.rdbuf();
        output = buffer.str();
    }
    std::vector<uint8_t> vertex, fragment;
    // A non-zero exit skips this and leaves ok true, so that it is reported further down with
    // glslang's own messages.
    if (ok && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
        !(ReadBinary(vertexOut, vertex) && ReadBinary(fragmentOut, fragment)))
    {
        ok = false;
        error = "glslangValidator wrote no SPIR-V for the pair";
    }
    // rmdir takes only an empty folder. Removing a file that was never written just fails, and
    // that is ignored.
    for (const std::string& path : {vertexPath, fragmentPath, vertexOut, fragmentOut, log})
        std::remove(path.c_str());
    rmdir(directory);
    if (!ok)
        return false;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        error = "glslang rejects the program for Vulkan:\n" + output;
        return false;
    }
    if (!ReadSpirvReflection(output, record, error))
        return false;
    WriteSpirvProgramPair(vertex, fragment, code);
    return true;
}
}

bool CompileStagePairToSpirv(const std::string& vertexText, const std::string& fragmentText, SerializedSubProgram& record,
    std::vector<uint8_t>& code, std::string& error)
{
    struct Compiled
    {
        SerializedSubProgram record;
        std::vector<uint8_t> code;
    };
    // Shared by all callers for the life of the process. Only successes are kept: a rejected pair
    // is compiled again at the next call and so reports its messages again.
    static StagePairMemo<Compiled> compiled;
    Compiled result;
    if (!compiled.Get(vertexText, fragmentText, result, [&](Compiled& made) {
            return CompileStagePairUncached(vertexText, fragmentText, made.record, made.code, error);
        }))
        return false;
    // The memo handed out a copy, so moving from it leaves the kept entry whole. The caller's
    // record and code change only on success.
    record = std::move(result.record);
    code = std::move(result.code);
    return true;
}
