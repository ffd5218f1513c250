// Reflection of a linked GLSL program: uniform blocks, plain uniforms (with the
// cross-compiler's vectorised matrices), samplers and images, storage blocks and
// atomic counters become the engine's parameter records.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "Runtime/GfxDevice/GLSLUtilities.h"
#include "Runtime/GfxDevice/InstancingBatcher.h"
#include "Runtime/GfxDevice/opengles/ApiGLES.h"
#include "Runtime/GfxDevice/opengles/GlslGpuProgramGLES.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"

namespace
{
// Posting never ends the reflection: each caller goes on with `continue`, so a bad uniform costs
// only its own record.
void Report(const std::string& message, uint32_t mode)
{
    LogEntryData entry;
    entry.message = message.c_str();
    entry.file = "./Runtime/GfxDevice/opengles/GpuProgramParamsGLES";
    entry.mode = mode;
    PostLogEntry(entry);
}

// `format` must hold exactly one %s, which receives `name`. Text beyond 1199 characters is cut by
// snprintf rather than overrunning the buffer.
std::string Formatted(const char* format, const std::string& name)
{
    char buffer[1200];
    std::snprintf(buffer, sizeof(buffer), format, name.c_str());
    return buffer;
}

// The engine's view of a GL uniform type. Scalars and vectors have one row and as many columns as
// components; only matrices have more than one row, and Build relies on that to choose between a
// vector and a matrix record.
struct TypeShape
{
    int32_t baseType;  // -1 none
    int32_t rows, columns;
};

// GL names a matrix type columns first, while this table stores rows first: GL_FLOAT_MAT2x3 has 2
// columns of 3 components and becomes 3 rows, 2 columns. Swapping the two would give non-square
// matrices the wrong shape.
TypeShape ShapeOf(GLenum type)
{
    switch (type)
    {
        case GL_FLOAT: return {kShaderParamFloat, 1, 1};
        case GL_FLOAT_VEC2: return {kShaderParamFloat, 1, 2};
        case GL_FLOAT_VEC3: return {kShaderParamFloat, 1, 3};
        case GL_FLOAT_VEC4: return {kShaderParamFloat, 1, 4};
        case GL_INT: return {kShaderParamInt, 1, 1};
        case GL_INT_VEC2: return {kShaderParamInt, 1, 2};
        case GL_INT_VEC3: return {kShaderParamInt, 1, 3};
        case GL_INT_VEC4: return {kShaderParamInt, 1, 4};
        case GL_BOOL: return {kShaderParamBool, 1, 1};
        case GL_BOOL_VEC2: return {kShaderParamBool, 1, 2};
        case GL_BOOL_VEC3: return {kShaderParamBool, 1, 3};
        case GL_BOOL_VEC4: return {kShaderParamBool, 1, 4};
        case GL_UNSIGNED_INT: return {kShaderParamUInt, 1, 1};
        case GL_UNSIGNED_INT_VEC2: return {kShaderParamUInt, 1, 2};
        case GL_UNSIGNED_INT_VEC3: return {kShaderParamUInt, 1, 3};
        case GL_UNSIGNED_INT_VEC4: return {kShaderParamUInt, 1, 4};
        case GL_FLOAT_MAT2: return {kShaderParamFloat, 2, 2};
        case GL_FLOAT_MAT3: return {kShaderParamFloat, 3, 3};
        case GL_FLOAT_MAT4: return {kShaderParamFloat, 4, 4};
        case GL_FLOAT_MAT2x3: return {kShaderParamFloat, 3, 2};
        case GL_FLOAT_MAT2x4: return {kShaderParamFloat, 4, 2};
        case GL_FLOAT_MAT3x2: return {kShaderParamFloat, 2, 3};
        case GL_FLOAT_MAT3x4: return {kShaderParamFloat, 4, 3};
        case GL_FLOAT_MAT4x2: return {kShaderParamFloat, 2, 4};
        case GL_FLOAT_MAT4x3: return {kShaderParamFloat, 3, 4};
        // Samplers, images and other opaque types end here. The base type -1 is what sends them
        // past the value records in Build to the texture and image handling.
        default: return {-1, 0, 0};
    }
}

// Asked only for types that have no texture dimension. A type missing from this list is then
// dropped by Build without a message.
bool IsImageType(GLenum type)
{
    switch (type)
    {
        case GL_IMAGE_2D: case GL_IMAGE_3D: case GL_IMAGE_CUBE: case GL_IMAGE_BUFFER: case GL_IMAGE_2D_ARRAY:
        case GL_INT_IMAGE_2D: case GL_INT_IMAGE_3D: case GL_INT_IMAGE_CUBE: case GL_INT_IMAGE_BUFFER: case GL_INT_IMAGE_2D_ARRAY:
        case GL_UNSIGNED_INT_IMAGE_2D: case GL_UNSIGNED_INT_IMAGE_3D: case GL_UNSIGNED_INT_IMAGE_CUBE:
        case GL_UNSIGNED_INT_IMAGE_BUFFER: case GL_UNSIGNED_INT_IMAGE_2D_ARRAY:
            return true;
        default:
            return false;
    }
}

// The inverse of ShapeOf for matrices. Both arguments must lie in 2..4, as they index the table
// unchecked; Build tests this first. For example, 3 rows and 4 columns pick kTypes[1][2],
// GL_FLOAT_MAT4x3, which ShapeOf turns back into 3 by 4.
GLenum MatrixType(int32_t rows, int32_t columns)
{
    static const GLenum kTypes[3][3] = {{GL_FLOAT_MAT2, GL_FLOAT_MAT3x2, GL_FLOAT_MAT4x2},
        {GL_FLOAT_MAT2x3, GL_FLOAT_MAT3, GL_FLOAT_MAT4x3}, {GL_FLOAT_MAT2x4, GL_FLOAT_MAT3x4, GL_FLOAT_MAT4}};
    return kTypes[rows - 2][columns - 2];
}

// The length test must come first: with a text shorter than the suffix, the unsigned subtraction
// would wrap to a huge start position.
bool EndsWith(const std::string& text, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}
}

// The program must be linked and also current, because glUniform1i below writes to the program in
// use. The steps depend on each other: blocks come first so that uniforms can name their constant
// buffer, counters are gathered with the uniforms and paired with storage blocks afterwards, and
// the record is filled last. `record` may be null when no further variants need the indices.
void GpuProgramParamsGLES::Build(ApiGLES& api, uint32_t program, GpuProgramParameters& parameters, dynamic_array<int32_t>* nameSet,
    UniformIndexRecord* record)
{
    const GraphicsCapsGLES& caps = api.GetCaps();
    const bool compute = GetGraphicsCaps().SupportsCompute();
    // With explicit locations, the numbers written in the shader are taken over for block bindings
    // and sampler units; otherwise both are numbered here.
    const bool keepBindings = caps.hasExplicitUniformLocations;
    // 1. Uniform blocks, as constant buffers in binding order.
    std::map<int32_t, int32_t> blockToBuffer;  // GL block index -> constant buffer index
    std::vector<int32_t> blockBindings;
    if (caps.hasUniformBuffers)
    {
        GLint blocks = 0;
        api.glGetProgramiv(program, GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
        blockBindings.resize(size_t(std::max(blocks, 0)));
        // Starting from false forces the renumbering below when bindings are not to be kept.
        // Otherwise one repeated binding is enough to give it up: 0, 1, 1 becomes 0, 1, 2, with
        // every block bound to its own index.
        bool unique = keepBindings;
        if (keepBindings)
        {
            for (GLint i = 0; i < blocks; ++i)
            {
                GLint binding = 0;
                api.glGetActiveUniformBlockiv(program, GLuint(i), GL_UNIFORM_BLOCK_BINDING, &binding);
                blockBindings[size_t(i)] = binding;
            }
            for (size_t i = 0; i < blockBindings.size() && unique; ++i)
                for (size_t j = i + 1; j < blockBindings.size(); ++j)
                    if (blockBindings[i] == blockBindings[j])
                    {
                        unique = false;
                        break;
                    }
        }
        if (!unique)
            for (GLint i = 0; i < blocks; ++i)
            {
                api.glUniformBlockBinding(program, GLuint(i), GLuint(i));
                blockBindings[size_t(i)] = i;
            }
        // Sorts block indices, not the bindings themselves, since the GL queries below still need
        // the block index. Bindings 2, 0, 1 give the order 1, 2, 0.
        std::vector<int32_t> order(blockBindings.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = int32_t(i);
        std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return blockBindings[a] < blockBindings[b]; });
        for (int32_t i : order)
        {
            char name[1024] = {};
            GLsizei length = 0;
            api.glGetActiveUniformBlockName(program, GLuint(i), sizeof(name), &length, name);
            GLint size = 0;
            api.glGetActiveUniformBlockiv(program, GLuint(i), GL_UNIFORM_BLOCK_DATA_SIZE, &size);
            // Only the first 15 characters are compared, so any block whose name begins with this
            // prefix gets the instancing flag.
            const bool instancing = std::strncmp(name, "SedgeInstancing", 15) == 0;
            // The size is rounded up to a multiple of 16 bytes, so 20 becomes 32 and 32 stays. The
            // returned index is kept because, after sorting, it need not equal the GL block index.
            blockToBuffer[i] = parameters.AddConstantBuffer(name, (size + 15) & ~15, blockBindings[size_t(i)], instancing ? 1 : 0);
        }
    }
    // 2. Atomic-counter buffer bindings.
    std::vector<int32_t> counterBindings;
    // Tests the entry point as well as the capability, since the function pointer can be null. The
    // list is indexed by the counter buffer's resource index, the same number that
    // GL_ATOMIC_COUNTER_BUFFER_INDEX yields for a uniform below.
    if (compute && api.glGetProgramInterfaceiv)
    {
        GLint buffers = 0;
        api.glGetProgramInterfaceiv(program, GL_ATOMIC_COUNTER_BUFFER, GL_ACTIVE_RESOURCES, &buffers);
        for (GLint i = 0; i < buffers; ++i)
        {
            const GLenum property = GL_BUFFER_BINDING;
            GLint binding = 0;
            api.glGetProgramResourceiv(program, GL_ATOMIC_COUNTER_BUFFER, GLuint(i), 1, &property, 1, nullptr, &binding);
            counterBindings.push_back(binding);
        }
    }
    struct Counter
    {
        std::string name;
        int32_t binding, offset;
    };
    std::vector<Counter> counters;
    std::map<int64_t, int32_t> uniformByLocation;  // location (or block << 32 | offset) -> active uniform index
    int32_t samplerCount = 0;
    // 3. Uniforms.
    GLint uniforms = 0;
    api.glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &uniforms);
    for (GLint u = 0; u < uniforms; ++u)
    {
        char buffer[1024] = {};
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        api.glGetActiveUniform(program, GLuint(u), sizeof(buffer), &length, &size, &type, buffer);
        std::string name(buffer, size_t(std::max<GLsizei>(length, 0)));
        // GLSL built-ins are reported as active uniforms too, but the engine has no value to
        // supply for them.
        if (name.compare(0, 3, "gl_") == 0)
            continue;
        int32_t location = api.glGetUniformLocation(program, buffer);
        int32_t block = -1;
        // Block members and atomic counters have no location. For a block member `location` holds
        // its byte offset from here on, and `block` tells the two meanings apart; a uniform
        // outside any block gets -1 for both.
        if (location == -1 && caps.hasUniformBuffers)
        {
            const GLuint index = GLuint(u);
            GLint offset = -1, blockIndex = -1;
            api.glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_OFFSET, &offset);
            api.glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_BLOCK_INDEX, &blockIndex);
            location = offset;
            block = blockIndex;
            if (block < 0 && compute && api.glGetProgramResourceiv)
            {
                const GLenum property = GL_ATOMIC_COUNTER_BUFFER_INDEX;
                GLint counterIndex = -1;
                api.glGetProgramResourceiv(program, GL_UNIFORM, index, 1, &property, 1, nullptr, &counterIndex);
                if (counterIndex >= 0 && type == GL_UNSIGNED_INT_ATOMIC_COUNTER)
                {
                    const GLenum offsetProperty = GL_OFFSET;
                    GLint counterOffset = 0;
                    api.glGetProgramResourceiv(program, GL_UNIFORM, index, 1, &offsetProperty, 1, nullptr, &counterOffset);
                    // The suffix is 8 characters long, so "Foo_counter" is stored as "Foo" and can
                    // later be matched with the storage block "Foo". A counter without the suffix,
                    // or with nothing before it, gets no record.
                    if (name.size() > 8 && EndsWith(name, "_counter"))
                        counters.push_back(Counter {name.substr(0, name.size() - 8),
                            size_t(counterIndex) < counterBindings.size() ? counterBindings[size_t(counterIndex)] : -1, counterOffset});
                    continue;
                }
            }
        }
        // Must run before the struct handling below, which makes `location` relative to the
        // struct. The key needs the offset within the whole block.
        if (location != -1)
            uniformByLocation[block >= 0 ? (int64_t(block) << 32) | uint32_t(location) : location] = u;
        // The count test keeps operator[] from inserting an entry for an unknown block, which
        // would yield buffer 0 instead of -1.
        const int32_t cbIndex = block >= 0 && blockToBuffer.count(block) ? blockToBuffer[block] : -1;
        // Struct members live only in uniform blocks and only with instancing.
        std::string structName, memberName, error;
        int structElement = 0;
        int32_t structIndex = -1;
        if (ParseStructParameterName(name, structName, memberName, structElement, error))
        {
            // The order of the checks matters: `cbIndex` is used as an index into the constant
            // buffers below, so a struct outside a block has to be turned away before that.
            if (!IsInstancingAvailable())
            {
                Report(Formatted("GLSL: ignoring struct parameter '%s'.", name), kScriptingWarning);
                continue;
            }
            if (cbIndex < 0)
            {
                Report(Formatted("GLSL: struct parameter '%s' resides outside of a uniform block.", name), kError);
                continue;
            }
            if (!error.empty())
            {
                Report(Formatted("GLSL: %s. Ignoring.", error), kError);
                continue;
            }
            std::vector<StructParameter>& structs = parameters.GetConstantBuffersForWrite()[size_t(cbIndex)].structs;
            const int32_t structId = FastPropertyName::PropertyToID(structName.c_str());
            auto found = std::find_if(structs.begin(), structs.end(), [&](const StructParameter& s) { return s.name == structId; });
            // Later elements only tell how long the array is.
            if (structElement > 0)
            {
                // Element 0 creates the struct record, so a later element without one is an error.
                // With elements up to [3] the array size grows to 4; the members themselves are
                // recorded from element 0 only.
                if (found == structs.end())
                    Report(Formatted("GLSL: unexpected struct parameter '%s'.", name), kError);
                else
                    found->arraySize = std::max(found->arraySize, int32_t(structElement) + 1);
                continue;
            }
            if (found == structs.end())
            {
                // The element size: how far the same member of element 1 lies.
                const std::string next = structName + "[1]." + memberName;
                const char* names[1] = {next.c_str()};
                GLuint nextIndex = GL_INVALID_INDEX;
                // GL does not report a struct's size, so it is taken as a distance: with `[0].m`
                // at offset 16 and `[1].m` at 80, the struct takes 64 bytes. An array with no
                // active second element cannot be measured and is reported.
                api.glGetUniformIndices(program, 1, names, &nextIndex);
                GLint nextOffset = -1;
                if (nextIndex != GL_INVALID_INDEX)
                    api.glGetActiveUniformsiv(program, 1, &nextIndex, GL_UNIFORM_OFFSET, &nextOffset);
                if (nextIndex == GL_INVALID_INDEX || nextOffset <= location)
                {
                    Report(Formatted("GLSL: Cannot determine the struct size for '%s'.", name), kError);
                    continue;
                }
                StructParameter record;
                record.name = structId;
                record.index = location;
                record.structSize = nextOffset - location;
                record.arraySize = 1;
                structs.push_back(record);
                // push_back may move the storage and invalidate `found`, so the iterator is taken
                // anew.
                found = structs.end() - 1;
            }
            // The struct starts at its first member; members recorded earlier move with it.
            if (location < found->index)
            {
                for (StructMember& member : found->members)
                    member.index += found->index - location;
                found->index = location;
            }
            // From here the uniform is described by its struct: the position in `structs`, an
            // offset relative to the struct's base and the bare member name.
            structIndex = int32_t(found - structs.begin());
            location -= found->index;
            name = memberName;
        }
        TypeShape shape = ShapeOf(type);
        bool asVectors = false;
        int32_t arraySize = size;
        // The cross-compiler emits a matrix as an array of vec4 and puts the dimensions in the
        // name. For "hlslcc_mtx4x4Foo[0]" with size 8, characters 10 and 12 give 4 by 4, the array
        // holds 8 / 4 = 2 matrices, and the property is called "Foo".
        if (name.compare(0, 10, "hlslcc_mtx") == 0)
        {
            if (type != GL_FLOAT_VEC4)
            {
                Report("GLSL: Invalid type in hlslcc vectorized matrix", kError);
                continue;
            }
            // Character 12 exists only in names longer than 12; shorter ones give 0 and fail the
            // range check. That check also protects the table lookup in MatrixType and the
            // division by `columns`.
            const int32_t rows = name.size() > 12 ? name[10] - '0' : 0, columns = name.size() > 12 ? name[12] - '0' : 0;
            if (rows < 2 || rows > 4 || columns < 2 || columns > 4)
            {
                Report("GLSL: Invalid matrix dimensions in shader!", kError);
                continue;
            }
            // The vec4 type is replaced by the matrix type it stands for, so that the shape has
            // several rows and the uniform is recorded as a matrix.
            type = MatrixType(rows, columns);
            shape = ShapeOf(type);
            arraySize = size / columns;
            name = name.substr(13);
            // The element suffix goes for arrays of matrices too: the property is named without it.
            if (EndsWith(name, "[0]"))
                name.resize(name.size() - 3);
            asVectors = true;
        }
        if (!asVectors)
        {
            // An array size of 0 marks a parameter that is not an array. A plain uniform named
            // with "[0]" keeps its size even when that is 1, whereas a vectorised matrix of size 1
            // becomes 0, since its "[0]" only came from the vec4 array.
            if (EndsWith(name, "[0]"))
                name.resize(name.size() - 3);
            else if (size > 1)
            {
                Report(Formatted("GLSL: unsupported array parameter '%s'", name), kError);
                continue;
            }
            else
                arraySize = 0;
            // The 11-character prefix is removed so that the parameter is recorded under the name
            // that follows it.
            if (name.compare(0, 11, "hlslcc_zcmp") == 0)
                name = name.substr(11);
        }
        else if (arraySize == 1)
            arraySize = 0;
        if (shape.baseType >= 0)
        {
            // The matrix call packs three things into 64 bits: the struct index in the low half,
            // bit 32 set for every matrix, and bit 33 for one stored as vec4 columns. The cast to
            // uint32_t matters: a struct index of -1 would otherwise be sign-extended and set bit
            // 33 as well.
            if (shape.rows > 1)
                parameters.AddValueParam(name.c_str(), location, arraySize, shape.baseType, shape.rows, shape.columns, cbIndex,
                    int64_t(uint32_t(structIndex)) | (int64_t(1) << 32) | (asVectors ? int64_t(1) << 33 : 0), nameSet);
            else
                parameters.AddVectorParam(name.c_str(), location, arraySize, shape.baseType, shape.columns, cbIndex, structIndex,
                    nameSet);
            continue;
        }
        const int32_t dimension = api.GetTranslate().GetTextureDimension(type);
        if (dimension < 0 || dimension > 7)
        {
            if (IsImageType(type))
            {
                // An image's unit is read from the program, not assigned as for samplers. Buffer
                // images are marked with bit 30, so unit 2 is recorded as 0x40000002.
                GLint unit = 0;
                api.glGetUniformiv(program, location, &unit);
                if (type == GL_IMAGE_BUFFER || type == GL_INT_IMAGE_BUFFER || type == GL_UNSIGNED_INT_IMAGE_BUFFER)
                    unit |= 1 << 30;
                parameters.AddUAVParam(name.c_str(), unit, unit, nameSet);
            }
            // Types that are neither values, textures nor listed images leave no record.
            continue;
        }
        // Without explicit locations, samplers get units 0, 1, 2 and so on in the order GL lists
        // them. With them, the uniform's location doubles as its unit. The glUniform1i call makes
        // the program agree with the unit recorded here.
        const int32_t unit = keepBindings ? location : samplerCount;
        api.glUniform1i(location, unit);
        // Dimension 7 is a buffer read through a sampler. It joins the buffer parameters, with the
        // top bit telling its unit apart from a storage block's binding; the two -1 values mean
        // that it has no counter.
        if (dimension == 7)
            parameters.AddBufferParam(name.c_str(), int32_t(uint32_t(unit) | 0x80000000u), nameSet, -1, -1);
        else
            parameters.AddTextureParam(name.c_str(), unit, -1, type == GL_SAMPLER_2D_MULTISAMPLE, dimension, nameSet);
        ++samplerCount;
        if (record)
            record->samplerIndices.push_back(u);
    }
    // 6. Storage blocks, each with the counter of the same name.
    if (compute && api.glGetProgramInterfaceiv)
    {
        GLint blocks = 0;
        api.glGetProgramInterfaceiv(program, GL_SHADER_STORAGE_BLOCK, GL_ACTIVE_RESOURCES, &blocks);
        // Indexed by binding so that the buffers are added in binding order. Gaps keep -1 and are
        // skipped; a single block at binding 3 makes a table of 4 entries with one in use. If two
        // blocks share a binding, the later one replaces the earlier.
        std::vector<std::pair<std::string, int32_t>> table;
        for (GLint i = 0; i < blocks; ++i)
        {
            char name[1024] = {};
            GLsizei length = 0;
            api.glGetProgramResourceName(program, GL_SHADER_STORAGE_BLOCK, GLuint(i), sizeof(name), &length, name);
            const GLenum property = GL_BUFFER_BINDING;
            GLint binding = 0;
            api.glGetProgramResourceiv(program, GL_SHADER_STORAGE_BLOCK, GLuint(i), 1, &property, 1, nullptr, &binding);
            // Bounds the table, which grows to the highest binding seen. Blocks outside 0..64 get
            // no record.
            if (binding < 0 || binding > 64)
                continue;
            if (size_t(binding) >= table.size())
                table.resize(size_t(binding) + 1, {std::string(), -1});
            table[size_t(binding)] = {name, binding};
        }
        for (const auto& entry : table)
        {
            if (entry.second < 0)
                continue;
            int32_t counterBinding = -1, counterOffset = -1;
            for (auto it = counters.begin(); it != counters.end(); ++it)
                if (it->name == entry.first)
                {
                    counterBinding = it->binding;
                    counterOffset = it->offset;
                    // A matched counter is removed so that the loop below adds only those without
                    // a storage block. The erase invalidates `it`, hence the immediate break.
                    counters.erase(it);
                    break;
                }
            parameters.AddBufferParam(entry.first.c_str(), entry.second, nameSet, counterBinding, counterOffset);
        }
        // A counter with no block of its name still gets a buffer record, with -1 in place of the
        // buffer's own binding.
        for (const Counter& counter : counters)
            parameters.AddBufferParam(counter.name.c_str(), -1, nameSet, counter.binding, counter.offset);
    }
    parameters.Finalize();
    if (record)
    {
        // Filled after Finalize, so that the indices run parallel to the list GetValues returns
        // from then on. A value with no uniform at its index gets -1, which keeps the positions
        // aligned.
        record->valueIndices.clear();
        for (const ValueParameter& v : parameters.GetValues())
        {
            auto it = uniformByLocation.find(v.index);
            record->valueIndices.push_back(it != uniformByLocation.end() ? it->second : -1);
        }
        for (int k = 0; k < GpuProgramParameters::kBuiltinMatrixSlotCount; ++k)
        {
            const BuiltinMatrixParameter& slot = parameters.GetBuiltinMatrix(k);
            // Only matrices outside a constant buffer, with a key of 0, are looked up. Those in a
            // buffer and unused slots, whose bind index is negative, record -1.
            auto it = slot.cbKey == 0 ? uniformByLocation.find(slot.bindIndex) : uniformByLocation.end();
            record->builtinIndices[k] = slot.bindIndex >= 0 && it != uniformByLocation.end() ? it->second : -1;
        }
    }
}

// Active-uniform indices and locations may differ between two linked programs, so the name read
// from `source` is what connects them. `index` must therefore be one of `source`, not of
// `program`.
int32_t GpuProgramParamsGLES::ResolveUniform(ApiGLES& api, uint32_t program, uint32_t source, int32_t index)
{
    char name[1024] = {};
    GLsizei length = 0;
    GLint size = 0;
    GLenum type = 0;
    api.glGetActiveUniform(source, GLuint(index), sizeof(name), &length, &size, &type, name);
    const int32_t location = api.glGetUniformLocation(program, name);
    // Without uniform buffers there is no block to search, so -1 is final. Otherwise the result
    // may be a block offset, and the number alone does not tell the caller which of the two it is.
    if (location != -1 || !api.GetCaps().hasUniformBuffers)
        return location;
    const char* names[1] = {name};
    GLuint uniform = GL_INVALID_INDEX;
    api.glGetUniformIndices(program, 1, names, &uniform);
    if (uniform == GL_INVALID_INDEX)
        return -1;
    GLint offset = -1;
    api.glGetActiveUniformsiv(program, 1, &uniform, GL_UNIFORM_OFFSET, &offset);
    return offset;
}
