/*
 * Turns a text description plus GLSL ES sources into a filled Shader, and a compute source into a
 * ComputeShader. For a graphics shader, the description's records lead through include expansion
 * to keyword variants; each variant is checked by glslangValidator, whose reflection listing
 * supplies the GLES parameter lists, and is then compiled to SPIR-V. The two results go to the
 * same index of two parallel entry lists, which end as two program slices. The compute path shares
 * the glslang check but stores GLSL text per kernel. The packing functions fail by returning false
 * with a message in error, to which their callers prepend the file, line or variant.
 */
#include "Tools/ShaderPacker/ShaderPacker.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Shaders/ComputeShader.h"
#include "Runtime/Shaders/GpuPrograms/GpuProgramManager.h"
#include "Runtime/Shaders/Keywords/ShaderKeywords.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"
#include "Tools/DataBuilder/DataText.h"
#include "Tools/ShaderPacker/ShaderPackerSpirv.h"

// POSIX leaves it to the program to declare environ. It is handed to posix_spawnp so that the tool
// runs with this process's environment.
extern char** environ;

namespace
{
// 1048576 bytes, inclusive. It bounds each file read and also the text that grows through
// includes.
const size_t kMaxSourceBytes = 1u << 20;

// The text is assigned before the size is judged, so an oversized file returns false yet leaves
// its content in text. A file that cannot be opened leaves text as it was, and an empty file
// succeeds with an empty string.
bool ReadFile(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return text.size() <= kMaxSourceBytes;
}

// Replaces each `#include "File.glsl"` line by that file, found beside the
// description (a plain name: no paths out of its folder), itself expanded.
bool ExpandIncludes(const std::string& directory, std::string& text, std::string& error, int depth = 0)
{
    // The result is built apart and assigned to text at the very end, so a failed expansion leaves
    // the caller's text untouched.
    std::string out;
    size_t at = 0;
    while (at < text.size())
    {
        size_t end = text.find('\n', at);
        // The newline stays part of the line, so copied lines come through byte for byte; a last
        // line without one simply ends at text.size().
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(at, end - at);
        at = end;
        // Only leading spaces and tabs may precede the directive. A line starting with // is
        // copied as it is, but an #include line inside a block comment is still expanded, since
        // comments are not tracked.
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line.compare(first, 8, "#include") != 0)
        {
            out += line;
            continue;
        }
        // A missing quote on either side ends in an empty name, which the next test refuses; the
        // angle-bracket form fails the same way. Anything after the closing quote is dropped with
        // the line.
        const size_t open = line.find('"', first + 8), close = open == std::string::npos ? open : line.find('"', open + 1);
        const std::string name = close == std::string::npos ? std::string() : line.substr(open + 1, close - open - 1);
        if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos)
        {
            error = "an #include names a file beside the description: " + line;
            return false;
        }
        std::string included;
        // The depth limit is what stops a file that includes itself. The outer text is depth 0 and
        // a text at depth 7 may still include, so a chain of eight nested files passes and a ninth
        // fails. Repeated includes are not merged: a file named twice is pasted twice.
        if (depth >= 8 || !ReadFile(directory + "/" + name, included))
        {
            error = depth >= 8 ? "#include nested too deeply at " + name : "cannot read included " + name;
            return false;
        }
        if (!ExpandIncludes(directory, included, error, depth + 1))
            return false;
        out += included;
        // Without this newline, the line after the #include would be glued to the last line of the
        // included file.
        if (!included.empty() && included.back() != '\n')
            out += '\n';
        // Checked after every paste, because files that are each within the limit can add up
        // quickly when they include one another repeatedly.
        if (out.size() > kMaxSourceBytes)
        {
            error = "the source grows past its limit through #include " + name;
            return false;
        }
    }
    text = out;
    return true;
}

bool WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return bool(out);
}

// Keeps empty pieces and yields at least one: "" gives one empty piece and "|FOG_ON" gives an
// empty piece, then "FOG_ON". The variant list in PackShaderText relies on this, as an empty piece
// there stands for the variant without keywords.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : text)
    {
        if (c == separator)
        {
            pieces.push_back(piece);
            piece.clear();
        }
        else
            piece += c;
    }
    pieces.push_back(piece);
    return pieces;
}

// Drops the empty pieces Split leaves between repeated spaces, so the result can be empty. Only
// the space character separates; a tab stays inside its word.
std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    for (const std::string& w : Split(text, ' '))
        if (!w.empty())
            words.push_back(w);
    return words;
}

// "Queue=Transparent RenderType=Opaque" into tag ids.
void ParseTags(const std::string& text, ShaderTagMap& tags)
{
    for (const std::string& word : Words(text))
    {
        // The first '=' divides key from value, so a later one belongs to the value. A word
        // without '=' is skipped silently, and a repeated key keeps its last value.
        const size_t eq = word.find('=');
        if (eq != std::string::npos)
            tags[ShaderTags::GetTagID(word.substr(0, eq))] = ShaderTags::GetTagID(word.substr(eq + 1));
    }
}

struct NamedValue
{
    const char* name;
    float value;
};
// One flat, case-sensitive table serves all state fields, so a name can stand for just one number
// whichever field it is used in.
const NamedValue kStateNames[] = {
    {"Zero", kBlendZero}, {"One", kBlendOne}, {"DstColor", kBlendDstColor}, {"SrcColor", kBlendSrcColor},
    {"OneMinusDstColor", kBlendOneMinusDstColor}, {"SrcAlpha", kBlendSrcAlpha},
    {"OneMinusSrcColor", kBlendOneMinusSrcColor}, {"DstAlpha", kBlendDstAlpha},
    {"OneMinusDstAlpha", kBlendOneMinusDstAlpha}, {"SrcAlphaSaturate", kBlendSrcAlphaSaturate},
    {"OneMinusSrcAlpha", kBlendOneMinusSrcAlpha}, {"Off", 0}, {"On", 1}, {"Front", kCullFront}, {"Back", kCullBack},
    {"Never", kFuncNever}, {"Less", kFuncLess}, {"Equal", kFuncEqual}, {"LEqual", kFuncLEqual},
    {"Greater", kFuncGreater}, {"NotEqual", kFuncNotEqual}, {"GEqual", kFuncGEqual}, {"Always", kFuncAlways},
    {"Keep", kStencilOpKeep}, {"Replace", kStencilOpReplace},
};

// A number, a state name, or "[_Property]" for a value a material supplies.
bool ParseStateValue(const std::string& text, SerializedShaderFloatValue& value)
{
    // The size test sends "[]" on to the number parser instead of making a property with an empty
    // name. "[_Cull]" has 7 characters, so substr(1, 5) gives "_Cull". Only the name is set here:
    // val keeps the default the caller put there.
    if (text.size() > 2 && text.front() == '[' && text.back() == ']')
    {
        value.name = FastPropertyName::PropertyToID(text.substr(1, text.size() - 2).c_str());
        return true;
    }
    for (const NamedValue& n : kStateNames)
        if (text == n.name)
        {
            value.val = n.value;
            return true;
        }
    return ParseFloatList(text, &value.val, 1);
}

// One line of glslang's uniform listing. glType is the OpenGL type enum, size the number of array
// elements (1 for a plain uniform), and stages a bit mask in which 1 is the vertex stage and 16
// the fragment stage.
struct Uniform
{
    std::string name;
    uint32_t glType;
    int size;
    uint32_t stages;
};

// "name: offset -1, type 8b52, size 1, index -1, binding -1, stages 17" lines.
std::vector<Uniform> ParseUniformReflection(const std::string& reflection)
{
    std::vector<Uniform> uniforms;
    std::istringstream in(reflection);
    std::string line;
    bool inUniforms = false;
    while (std::getline(in, line))
    {
        // The listing has several sections. This header opens the wanted one, and a blank line or
        // any other "reflection:" header closes it, so entries of other sections are not taken for
        // uniforms. It must be tested before the general header test below, which it would match
        // too.
        if (line.rfind("Uniform reflection:", 0) == 0)
        {
            inUniforms = true;
            continue;
        }
        if (line.empty() || line.find("reflection:") != std::string::npos)
        {
            inUniforms = false;
            continue;
        }
        if (!inUniforms)
            continue;
        Uniform u{};
        const size_t colon = line.find(':');
        const size_t type = line.find("type ");
        const size_t size = line.find("size ");
        const size_t stages = line.find("stages ");
        if (colon == std::string::npos || type == std::string::npos || size == std::string::npos ||
            stages == std::string::npos)
            continue;
        u.name = line.substr(0, colon);
        // The type is printed in hexadecimal without a prefix, hence base 16, while stages is
        // decimal. Parsing stops at the comma: "type 8b52, size 1" gives 0x8B52 and 1. The added 5
        // and 7 skip the labels "type ", "size " and "stages ".
        u.glType = uint32_t(std::strtoul(line.c_str() + type + 5, nullptr, 16));
        u.size = std::atoi(line.c_str() + size + 5);
        u.stages = uint32_t(std::strtoul(line.c_str() + stages + 7, nullptr, 10));
        // Arrays are listed with an index, so "lights[0]" is cut to "lights", the name without its
        // subscript.
        const size_t bracket = u.name.find('[');
        if (bracket != std::string::npos)
            u.name.resize(bracket);
        uniforms.push_back(u);
    }
    return uniforms;
}

// Sorts the uniforms that the stages in stageBit use into the vector, matrix and texture lists of
// sub. Texture units are numbered from 0 in reflection order, so that order decides which unit a
// sampler gets.
void AddParameters(const std::vector<Uniform>& uniforms, uint32_t stageBit, SerializedSubProgram& sub)
{
    int textureUnit = 0;
    for (const Uniform& u : uniforms)
    {
        if ((u.stages & stageBit) == 0)
            continue;
        // 0 marks a uniform that is not an array; a size of 1 becomes 0 as well, while 4 stays 4.
        const int arraySize = u.size > 1 ? u.size : 0;
        switch (u.glType)
        {
            case 0x1406: case 0x8B50: case 0x8B51: case 0x8B52: // float, vec2, vec3, vec4
            {
                SerializedVectorParameter p;
                p.name = u.name.c_str();
                p.m_ArraySize = arraySize;
                // The vec2, vec3 and vec4 enums are consecutive, so 0x8B52 - 0x8B50 + 2 gives 4
                // components. A float lies outside that run and needs its own case.
                p.m_Dim = u.glType == 0x1406 ? 1 : int32_t(u.glType - 0x8B50 + 2);
                sub.m_VectorParams.push_back(p);
                break;
            }
            case 0x8B5C: // mat4
            {
                SerializedMatrixParameter p;
                p.name = u.name.c_str();
                p.m_ArraySize = arraySize;
                p.m_RowCount = 4;
                sub.m_MatrixParams.push_back(p);
                break;
            }
            // sampler2D, samplerCube, sampler3D, sampler2DArray and the comparison samplers of depth textures
            // (2D, cube, 2D array): a sampler left out here is never bound and reads whatever its unit holds.
            case 0x8B5E: case 0x8B60: case 0x8B5F: case 0x8DC1: case 0x8B62: case 0x8DC5: case 0x8DC4:
            {
                SerializedTextureParameter p;
                p.name = u.name.c_str();
                p.m_Index = textureUnit;
                p.m_SamplerIndex = textureUnit++;
                // Dimension codes as written here: 4 for cube, 3 for 3D, 5 for 2D array and 2 for
                // the remaining 2D samplers. A comparison sampler gets the same code as the plain
                // sampler of its shape.
                p.m_Dim = (u.glType == 0x8B60 || u.glType == 0x8DC5) ? 4 : u.glType == 0x8B5F ? 3
                    : (u.glType == 0x8DC1 || u.glType == 0x8DC4) ? 5 : 2;
                sub.m_TextureParams.push_back(p);
                break;
            }
            // Uniforms of other types, such as int, get no entry in the record.
            default:
                break;
        }
    }
}

// The defines go ahead of the source so that its #if and #ifdef lines see them: {"FOG_ON"} puts
// "#define FOG_ON 1" on top. The result has no version line yet.
std::string VariantText(const std::vector<std::string>& keywords, const std::string& source)
{
    std::string text;
    for (const std::string& k : keywords)
        text += "#define " + k + " 1\n";
    return text + source;
}

// Procedural-instancing variants read their instances from a storage buffer in the
// vertex stage, which GLSL ES has from 3.10.
const char* VersionLine(bool instanced)
{
    return instanced ? "#version 310 es\n" : "#version 300 es\n";
}

std::string StageText(const char* stage, const std::string& variant, bool instanced)
{
    return std::string(VersionLine(instanced)) + "#define " + stage + " 1\n" + variant;
}
}

// Writes each stage to a scratch folder, runs glslangValidator on all of them in one process and
// returns its listing. The first of each pair is the file extension ("vert", "frag", "comp"), from
// which the tool tells the stage. reflection is written only on success.
bool CheckStagesWithGlslang(const std::vector<std::pair<std::string, std::string>>& stages, std::string& reflection,
    std::string& error)
{
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char directory[] = "/tmp/sedge-shaderpack-XXXXXX";
    if (mkdtemp(directory) == nullptr)
    {
        error = "cannot create a scratch folder for glslang";
        return false;
    }
    const std::string base(directory);
    const std::string out = base + "/out.txt";
    std::vector<std::string> paths;
    bool ok = true;
    for (const auto& stage : stages)
    {
        paths.push_back(base + "/stage." + stage.first);
        // After one failed write the others are skipped, but their paths are still recorded;
        // removing a file that was never made does no harm.
        ok = ok && WriteFile(paths.back(), stage.second);
    }
    if (!ok)
        error = "cannot write the stages for glslang into " + base;
    int status = -1;
    if (ok)
    {
        // Spawned with a fixed argument list: no shell sees the paths.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard output is opened onto the file first and standard error is then duplicated from
        // it. The reverse order would leave error text on the parent's stream.
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // -l links the stages together and -q prints the reflection of the linked program. argv
        // borrows the characters of paths, so paths must not change until the spawn, and the list
        // must end in a null pointer.
        std::vector<const char*> argv = {"glslangValidator", "-l", "-q"};
        for (const std::string& path : paths)
            argv.push_back(path.c_str());
        argv.push_back(nullptr);
        pid_t pid = 0;
        // posix_spawnp returns an error number rather than setting errno, so 0 is success. waitpid
        // is reached only when a child exists, and ok then means that the child was collected, not
        // that it accepted the program.
        ok = posix_spawnp(&pid, "glslangValidator", &actions, nullptr, const_cast<char* const*>(argv.data()), environ) == 0 &&
            waitpid(pid, &status, 0) == pid;
        posix_spawn_file_actions_destroy(&actions);
        if (!ok)
            error = "cannot run glslangValidator (Debian package glslang-tools)";
    }
    std::string output;
    // Must come before the files are removed. The result is ignored on purpose of the flow below:
    // output just stays empty if nothing was written, and the exit status decides.
    ReadFile(out, output);
    for (const std::string& path : paths)
        std::remove(path.c_str());
    std::remove(out.c_str());
    // rmdir takes only an empty folder, so the files have to go first. This cleanup runs on the
    // failure paths too, which is why ok is tested after it.
    rmdir(directory);
    if (!ok)
        return false;
    // A child ended by a signal did not exit normally and counts as a rejection, just like a
    // nonzero exit code.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        error = "glslang rejects the program:\n" + output;
        return false;
    }
    reflection = output;
    return true;
}

bool CheckGLSLWithGlslang(const std::string& vertexText, const std::string& fragmentText, std::string& reflection,
    std::string& error)
{
    // The static outlives the call, so one memo serves every pass and shader packed by this
    // process. The lambda does the actual check: it writes the listing into the string Get hands
    // it, and a failure message straight into the caller's error.
    static StagePairMemo<std::string> accepted;
    return accepted.Get(vertexText, fragmentText, reflection, [&](std::string& made) {
        return CheckStagesWithGlslang({{"vert", vertexText}, {"frag", fragmentText}}, made, error);
    });
}

bool PackShaderFile(const char* descriptionPath, Shader& shader, std::string& error)
{
    std::string text;
    if (!ReadFile(descriptionPath, text))
    {
        error = std::string(descriptionPath) + ": cannot read";
        return false;
    }
    std::string directory(descriptionPath);
    const size_t slash = directory.rfind('/');
    // "shaders/Lit.txt" gives "shaders" and a bare "Lit.txt" gives ".". For "/Lit.txt" the result
    // is empty, which still works because a '/' is added before each file name.
    directory = slash == std::string::npos ? "." : directory.substr(0, slash);
    if (!PackShaderText(text, directory, shader, error))
    {
        error = std::string(descriptionPath) + ": " + error;
        return false;
    }
    return true;
}

// Fills the shader while it walks the records, so after a false return the shader may already
// carry a name, properties and passes and should not be used. Records are flat siblings, and their
// order matters: a pass joins the last subshader above it.
bool PackShaderText(const std::string& description, const std::string& sourceDirectory, Shader& shader,
    std::string& error)
{
    std::vector<TextRecord> records;
    if (!ParseDataText(description.c_str(), description.size(), records, error))
        return false;
    if (records.size() != 1 || records[0].kind != "shader" || records[0].arguments.size() != 1)
    {
        error = "expected one 'shader \"Name\" source=File.glsl' record";
        return false;
    }
    const TextRecord& top = records[0];
    const std::string* sourceName = top.Find("source");
    // The source is a plain file name beside the description: no paths out of its folder.
    if (sourceName == nullptr || sourceName->empty() || sourceName->find('/') != std::string::npos ||
        sourceName->find("..") != std::string::npos)
    {
        error = "the shader needs source=<file name beside the description>";
        return false;
    }
    std::string source;
    if (!ReadFile(sourceDirectory + "/" + *sourceName, source))
    {
        error = "cannot read " + *sourceName;
        return false;
    }
    if (!ExpandIncludes(sourceDirectory, source, error))
        return false;

    SerializedShader& parsed = *shader.GetParsedForm();
    parsed.m_Name = top.arguments[0].c_str();
    shader.SetName(top.arguments[0].c_str());
    if (const std::string* fallback = top.Find("fallback"))
        parsed.m_FallbackName = fallback->c_str();

    ShaderKeywordSpace& space = shader.GetLocalKeywordMap();
    std::vector<dynamic_array<uint8_t>> entries;
    std::vector<dynamic_array<uint8_t>> vulkanEntries;  // the same entries as SPIR-V pairs, in the same order
    // Returns false as well as setting the message, so that a caller can report and fail in a
    // single return statement.
    auto lineError = [&](const TextRecord& r, const std::string& what) {
        error = "line " + std::to_string(r.line) + ": " + what;
        return false;
    };

    for (const TextRecord& r : top.children)
    {
        if (r.kind == "property")
        {
            if (r.arguments.size() != 1)
                return lineError(r, "property needs a name");
            SerializedProperty p;
            p.m_Name = r.arguments[0].c_str();
            p.m_Description = p.m_Name;
            const std::string* type = r.Find("type");
            const std::string kind = type ? *type : "";
            static const std::map<std::string, int> kTypes = {{"color", kSerializedPropColor},
                {"vector", kSerializedPropVector}, {"float", kSerializedPropFloat}, {"range", kSerializedPropRange},
                {"texture", kSerializedPropTexture}};
            auto found = kTypes.find(kind);
            // A property without a type arrives here as an empty kind and is refused like an
            // unknown one.
            if (found == kTypes.end())
                return lineError(r, "unknown property type '" + kind + "'");
            p.m_Type = found->second;
            if (const std::string* value = r.Find("value"))
            {
                // Float and range take one number; the other types, texture included, take four.
                const size_t count = (p.m_Type == kSerializedPropFloat || p.m_Type == kSerializedPropRange) ? 1 : 4;
                if (!ParseFloatList(*value, p.m_DefValue, count))
                    return lineError(r, "bad value '" + *value + "'");
            }
            if (const std::string* def = r.Find("default"))
                p.m_DefTexture.m_DefaultName = def->c_str();
            parsed.m_PropInfo.m_Props.push_back(p);
        }
        else if (r.kind == "subshader")
        {
            SerializedSubShader sub;
            if (const std::string* lod = r.Find("lod"); lod && !ParseInt(*lod, sub.m_LOD))
                return lineError(r, "bad lod");
            if (const std::string* tags = r.Find("tags"))
                ParseTags(*tags, sub.m_Tags.tags);
            parsed.m_SubShaders.push_back(sub);
        }
        else if (r.kind == "pass")
        {
            if (parsed.m_SubShaders.empty())
                return lineError(r, "a pass needs a subshader above it");
            SerializedPass pass;
            if (const std::string* name = r.Find("name"))
                pass.m_State.m_Name = name->c_str();
            pass.m_Name = pass.m_State.m_Name;
            if (const std::string* tags = r.Find("tags"))
                ParseTags(*tags, pass.m_State.m_Tags.tags);
            SerializedShaderState& state = pass.m_State;
            // These defaults must be set before the fields loop, which overwrites only what the
            // description names.
            state.zTest.val = kFuncLEqual;
            state.zWrite.val = 1;
            state.culling.val = kCullBack;
            // The pointers reach into this pass's own state, so pass must stay where it is until
            // the loop below has finished; it is copied into the subshader only at the end.
            struct StateField
            {
                const char* key;
                std::vector<SerializedShaderFloatValue*> values;
            } fields[] = {
                {"blend", {&state.rtBlend[0].srcBlend, &state.rtBlend[0].destBlend}},
                {"cull", {&state.culling}},
                {"ztest", {&state.zTest}},
                {"zwrite", {&state.zWrite}},
                {"colormask", {&state.rtBlend[0].colMask}},
                {"stencil", {&state.stencilRef, &state.stencilReadMask, &state.stencilWriteMask, &state.stencilOp.comp,
                                &state.stencilOp.pass, &state.stencilOp.fail, &state.stencilOp.zFail}},
            };
            state.stencilReadMask.val = 255;
            state.stencilWriteMask.val = 255;
            // Comparison "always" with "keep" everywhere marks a face record as unused.
            state.stencilOp.comp.val = kFuncAlways;
            state.stencilOpFront.comp.val = kFuncAlways;
            state.stencilOpBack.comp.val = kFuncAlways;
            for (const StateField& f : fields)
            {
                const std::string* text = r.Find(f.key);
                if (text == nullptr)
                    continue;
                const std::vector<std::string> words = Words(*text);
                // A field is given in full or not at all. "blend" takes two words and "stencil"
                // seven: reference, read mask, write mask, comparison, pass, fail and depth fail.
                if (words.size() != f.values.size())
                    return lineError(r, std::string(f.key) + " needs " + std::to_string(f.values.size()) + " values");
                for (size_t i = 0; i < words.size(); ++i)
                    if (!ParseStateValue(words[i], *f.values[i]))
                        return lineError(r, std::string("bad ") + f.key + " value '" + words[i] + "'");
            }
            // Alpha blends like colour, including a factor taken from a material property. The
            // copy has to follow the loop, or it would pick up the values from before "blend" was
            // read.
            state.rtBlend[0].srcBlendAlpha = state.rtBlend[0].srcBlend;
            state.rtBlend[0].destBlendAlpha = state.rtBlend[0].destBlend;

            // A pass may bring its own source, also a plain file name beside the description.
            std::string passSource;
            if (const std::string* passSourceName = r.Find("source"))
            {
                if (passSourceName->empty() || passSourceName->find('/') != std::string::npos ||
                    passSourceName->find("..") != std::string::npos)
                    return lineError(r, "a pass's source is a file name beside the description");
                if (!ReadFile(sourceDirectory + "/" + *passSourceName, passSource))
                    return lineError(r, "cannot read " + *passSourceName);
                std::string includeError;
                if (!ExpandIncludes(sourceDirectory, passSource, includeError))
                    return lineError(r, includeError);
            }
            // A pass without a source, or whose source expands to nothing, uses the shader's own.
            const std::string& passCode = passSource.empty() ? source : passSource;
            const std::string* keywordText = r.Find("keywords");
            // Variants are separated by '|' and the keywords within one by spaces. Without a
            // keywords field this is one empty variant, so a pass still gets a program.
            const std::vector<std::string> listed = Split(keywordText ? *keywordText : std::string(), '|');
            // instancing=procedural: each listed variant also comes with PROCEDURAL_INSTANCING_ON.
            std::vector<std::string> variants = listed;
            if (const std::string* instancing = r.Find("instancing"))
            {
                if (*instancing != "procedural")
                    return lineError(r, "bad instancing value '" + *instancing + "' (procedural)");
                // The instanced copies are appended after the listed ones, and the loop below
                // tells them apart by index alone. With {"", "FOG_ON"} there are four variants,
                // and indices 2 and 3 are instanced.
                for (const std::string& variant : listed)
                    variants.push_back(variant.empty() ? "PROCEDURAL_INSTANCING_ON" : variant + " PROCEDURAL_INSTANCING_ON");
                pass.m_HasProceduralInstancingVariant = true;
            }
            pass.m_ProgramMask = (1u << kProgramSlotVertex) | (1u << kProgramSlotFragment);
            for (size_t variantIndex = 0; variantIndex < variants.size(); ++variantIndex)
            {
                const std::string& variant = variants[variantIndex];
                const bool instanced = variantIndex >= listed.size();
                const std::vector<std::string> keywords = Words(variant);
                // Holds keyword defines and source but neither version nor stage define. The
                // glslang check adds both through StageText, the stored GLES text adds only the
                // version line, and the SPIR-V path uses SpirvStageText.
                const std::string code = VariantText(keywords, passCode);
                std::string reflection, checkError;
                if (!CheckGLSLWithGlslang(StageText("VERTEX", code, instanced), StageText("FRAGMENT", code, instanced), reflection,
                        checkError))
                    return lineError(r, "variant '" + variant + "': " + checkError);
                const std::vector<Uniform> uniforms = ParseUniformReflection(reflection);
                // One entry per variant, shared by both stages: the device takes each
                // stage's block from the combined text, and the entry lists what either reads.
                SerializedSubProgram record;
                // 1 | 16 selects uniforms of the vertex stage, the fragment stage or both; one
                // used by both is still added once.
                AddParameters(uniforms, 1u | 16u, record);
                std::vector<std::string> globalNames, localNames;
                for (const std::string& k : keywords)
                    (space.local.Find(k.c_str()) >= 0 ? localNames : globalNames).push_back(k);
                dynamic_array<uint8_t> entry(kMemTempAlloc);
                // The device compiles each stage from the text outside the stage blocks
                // followed by the block: the version line leads it, or the driver reads
                // the program as GLSL ES 1.00.
                const std::string stored = VersionLine(instanced) + code;
                WriteCompiledProgramEntry(record, uint32_t(kShaderGpuProgramGLES3), globalNames, localNames,
                    reinterpret_cast<const uint8_t*>(stored.data()), stored.size(), entry);
                // Taken before the push, so it is the position the new entry is about to occupy.
                const uint32_t blobIndex = uint32_t(entries.size());
                entries.push_back(std::move(entry));
                SerializedSubProgram vulkanRecord;
                std::vector<uint8_t> pair;
                if (!CompileStagePairToSpirv(SpirvStageText("VERTEX", code), SpirvStageText("FRAGMENT", code), vulkanRecord,
                        pair, checkError))
                    return lineError(r, "variant '" + variant + "' for Vulkan: " + checkError);
                dynamic_array<uint8_t> vulkanEntry(kMemTempAlloc);
                // The payload is the SPIR-V pair for Vulkan, although the entry carries a Metal
                // program type and its slice is filed under the Metal platform.
                WriteCompiledProgramEntry(vulkanRecord, uint32_t(kShaderGpuProgramMetalVS), globalNames, localNames, pair.data(),
                    pair.size(), vulkanEntry);
                // Any failure since the GLES push returns from the function, so both lists have
                // equal length whenever the loop goes on, and blobIndex fits either.
                vulkanEntries.push_back(std::move(vulkanEntry));
                // Both slots get a subprogram with the same keywords and the same blob index. Four
                // variants thus make four entries per list and four subprograms per slot, not
                // eight blobs.
                for (int slot : {int(kProgramSlotVertex), int(kProgramSlotFragment)})
                {
                    SerializedSubProgram sub;
                    sub.m_GpuProgramType = kShaderGpuProgramGLES3;
                    for (const std::string& k : keywords)
                        EnableKeyword(space, sub.m_KeywordSet, k.c_str());
                    sub.m_BlobIndex = blobIndex;
                    pass.m_Programs[slot].m_SubPrograms.push_back(sub);
                }
            }
            parsed.m_SubShaders.back().m_Passes.push_back(pass);
        }
        else
            return lineError(r, "unknown record '" + r.kind + "'");
    }

    // Addresses are collected only now that entries has stopped growing; an earlier push_back
    // could have moved the elements and left these pointers dangling.
    std::vector<const dynamic_array<uint8_t>*> pointers;
    for (const auto& e : entries)
        pointers.push_back(&e);
    dynamic_array<uint8_t> slice(kMemTempAlloc);
    BuildShaderProgramSlice(pointers.data(), pointers.size(), slice);
    ShaderProgramSlices slices;
    if (!AppendShaderProgramSlice(slices, kShaderCompilerPlatformGLES3x, slice))
    {
        error = "cannot compress the program slice";
        return false;
    }
    std::vector<const dynamic_array<uint8_t>*> vulkanPointers;
    for (const auto& e : vulkanEntries)
        vulkanPointers.push_back(&e);
    dynamic_array<uint8_t> vulkanSlice(kMemTempAlloc);
    BuildShaderProgramSlice(vulkanPointers.data(), vulkanPointers.size(), vulkanSlice);
    if (!AppendShaderProgramSlice(slices, kShaderCompilerPlatformMetal, vulkanSlice))
    {
        error = "cannot compress the Vulkan program slice";
        return false;
    }
    // Handed over once both slices are in place, so a compression failure sets neither.
    shader.SetProgramSlicesForWrite(slices);
    return true;
}

namespace
{
// A kernel name is pasted behind "KERNEL_" to form a macro, so it may hold only letters, digits
// and '_'. The casts matter because the ctype functions are undefined for negative char values.
bool IsIdentifier(const std::string& word)
{
    if (word.empty() || std::isdigit(static_cast<unsigned char>(word[0])))
        return false;
    for (char c : word)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    return true;
}

// "Local size X: 64" lines of glslang's reflection.
void ParseLocalSize(const std::string& reflection, ComputeThreadGroupSize& size)
{
    const char axes[3] = {'X', 'Y', 'Z'};
    for (int i = 0; i < 3; ++i)
    {
        const std::string key = std::string("Local size ") + axes[i] + ":";
        const size_t at = reflection.find(key);
        // strtoul skips the blank after the colon, so "Local size X: 64" gives 64. An axis missing
        // from the listing keeps the value it had.
        if (at != std::string::npos)
            size.values[size_t(i)] = uint32_t(std::strtoul(reflection.c_str() + at + key.size(), nullptr, 10));
    }
}
}

bool PackComputeShaderText(const std::string& source, const std::string& name, ComputeShader& shader, std::string& error)
{
    // The packer puts its own #version in front, and a second one further down would be invalid
    // GLSL. The search covers the whole text, so a mention in a comment is refused too.
    if (source.find("#version") != std::string::npos)
    {
        error = "the packer writes the #version line itself; remove it from the source";
        return false;
    }
    std::vector<std::string> kernels;
    std::istringstream lines(source);
    std::string line;
    // Counts every line from 1, matching or not, so that the message points to the right place in
    // the source.
    for (int number = 1; std::getline(lines, line); ++number)
    {
        const std::vector<std::string> words = Words(line);
        if (words.size() >= 2 && words[0] == "#pragma" && words[1] == "kernel")
        {
            if (words.size() != 3 || !IsIdentifier(words[2]))
            {
                error = "line " + std::to_string(number) + ": expected '#pragma kernel Name'";
                return false;
            }
            kernels.push_back(words[2]);
        }
    }
    if (kernels.empty())
    {
        error = "no '#pragma kernel Name' line";
        return false;
    }
    ComputeShaderVariant variant;
    variant.targetRenderer = kGfxRendererOpenGLES3x;
    variant.targetLevel = kComputePackedGLESLevel;
    // The device reflects each program when it loads: bindings are not stored.
    variant.resourcesResolved = false;
    for (const std::string& kernelName : kernels)
    {
        const std::string text = "#version 310 es\n#define KERNEL_" + kernelName + " 1\n" + source;
        std::string reflection;
        if (!CheckStagesWithGlslang({{"comp", text}}, reflection, error))
        {
            error = "kernel " + kernelName + ": " + error;
            return false;
        }
        ComputeShaderKernel kernel;
        kernel.name = FastPropertyName::PropertyToID(kernelName.c_str());
        // Stores the very text that was checked, by exact length and without a terminating zero.
        kernel.code.assign(reinterpret_cast<const uint8_t*>(text.data()), reinterpret_cast<const uint8_t*>(text.data()) + text.size());
        ParseLocalSize(reflection, kernel.threadGroupSize);
        variant.kernels.push_back(kernel);
    }
    // The shader is touched only after all kernels have passed, so a failure leaves it unchanged.
    // The variant is appended: packing into the same shader again adds another instead of
    // replacing the first.
    shader.SetName(name.c_str());
    shader.GetVariants().push_back(variant);
    return true;
}

bool PackComputeShaderFile(const char* path, ComputeShader& shader, std::string& error)
{
    std::string text;
    if (!ReadFile(path, text))
    {
        error = std::string(path) + ": cannot read";
        return false;
    }
    std::string name(path);
    const size_t slash = name.rfind('/');
    // The folder is cut off before the extension, so a dot in a folder name is not mistaken for
    // one: "v1.2/Blur" gives "Blur". Only the last dot counts afterwards, so "Blur.fast.comp"
    // gives "Blur.fast".
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name = name.substr(0, dot);
    if (!PackComputeShaderText(text, name, shader, error))
    {
        error = std::string(path) + ": " + error;
        return false;
    }
    return true;
}
