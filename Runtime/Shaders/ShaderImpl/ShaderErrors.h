#pragma once
// The errors and warnings gathered while a shader's programs are read or built:
// an ordered set without duplicates, errors before warnings.
#include <cstdint>
#include <set>
#include <string>

struct ShaderError
{
    std::string message;
    std::string details;
    std::string file;
    int32_t line = -1;
    int32_t code = 0;
    bool warning = false;
    bool runtime = false;

    bool operator<(const ShaderError& other) const;
};

class ShaderErrors
{
public:
    // Adds {message, no details, no file, line -1, code, warning} unless an equal record is present.
    void AddError(const std::string& message, int32_t code, bool warning);
    const std::set<ShaderError>& GetErrors() const { return m_Errors; }
    bool HasErrorsOrWarnings() const { return !m_Errors.empty(); }
    void Clear() { m_Errors.clear(); }

private:
    std::set<ShaderError> m_Errors;
};
