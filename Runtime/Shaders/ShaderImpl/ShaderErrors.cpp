#include "Runtime/Shaders/ShaderImpl/ShaderErrors.h"

#include <tuple>

bool ShaderError::operator<(const ShaderError& other) const
{
    // Everything takes part so that records differing only in details or the
    // runtime flag are not merged.
    return std::tie(warning, file, code, line, message, details, runtime) <
        std::tie(other.warning, other.file, other.code, other.line, other.message, other.details, other.runtime);
}

void ShaderErrors::AddError(const std::string& message, int32_t code, bool warning)
{
    ShaderError error;
    error.message = message;
    error.code = code;
    error.warning = warning;
    m_Errors.insert(error);
}
