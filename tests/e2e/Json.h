#pragma once
// A strict reader of JSON text, enough to check the program's report: objects, arrays,
// strings (UTF-8, with every escape, \uXXXX kept unit for unit), numbers, true, false,
// null. Anything else, or anything after the value, and the text does not parse.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace e2e {

struct Json {
    using Array = std::vector<Json>;
    using Object = std::map<std::string, Json>;
    std::variant<std::nullptr_t, bool, double, std::wstring, std::shared_ptr<Array>, std::shared_ptr<Object>> value;

    bool IsNull() const { return std::holds_alternative<std::nullptr_t>(value); }
    bool Bool() const { return std::get<bool>(value); }
    double Number() const { return std::get<double>(value); }
    const std::wstring& String() const { return std::get<std::wstring>(value); }
    const Array& Items() const { return *std::get<std::shared_ptr<Array>>(value); }
    const Object& Members() const { return *std::get<std::shared_ptr<Object>>(value); }
    // A member of an object; throws std::out_of_range when it has none of that name.
    const Json& operator[](const std::string& key) const { return Members().at(key); }
};

std::optional<Json> ParseJson(std::string_view text);

}  // namespace e2e
