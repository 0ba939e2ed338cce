// Checks a JSON record against the subset of JSON Schema that kelvo's
// schemas use: type (one or a list), required, additionalProperties false,
// dependentRequired, enum, and a string's pattern (ECMAScript regex).
#pragma once

#include <nlohmann/json.hpp>

#include <regex>
#include <string>

// Empty when record follows schema; else the first thing that does not.
inline std::string SchemaProblem(const nlohmann::json& schema, const nlohmann::json& record) {
    using nlohmann::json;
    // Non-objects are rejected before any key lookup, so the contains() and items() calls below
    // always see an object.
    if (!record.is_object()) return "not an object";
    auto typeName = [](const json& v) -> std::string {
        if (v.is_null()) return "null";
        if (v.is_boolean()) return "boolean";
        // Signed and unsigned integers both count as "integer", and the loop below lets them fit
        // "number" too: 3 fits ["number"], but 3.5 (a "number") does not fit ["integer"].
        if (v.is_number_integer() || v.is_number_unsigned()) return "integer";
        if (v.is_number()) return "number";
        if (v.is_string()) return "string";
        if (v.is_array()) return "array";
        return "object";
    };
    // A schema without "required" yields an empty array, so no key is demanded.
    const json required = schema.value("required", json::array());
    for (const auto& key : required)
        if (!record.contains(key.get<std::string>())) return "missing " + key.get<std::string>();
    // at() throws when the schema has no "properties" key.
    const json& properties = schema.at("properties");
    for (const auto& [key, value] : record.items()) {
        if (!properties.contains(key)) {
            // An unlisted key is rejected only when additionalProperties is exactly false;
            // otherwise it is skipped without any checks.
            if (schema.value("additionalProperties", true) == false) return "unknown key " + key;
            continue;
        }
        const json& p = properties.at(key);
        if (p.contains("type")) {
            // A single type name is wrapped in a one-element array so one loop handles both forms.
            const json types = p["type"].is_array() ? p["type"] : json::array({p["type"]});
            const std::string t = typeName(value);
            bool fits = false;
            for (const auto& allowed : types)
                fits = fits || allowed == t || (allowed == "number" && t == "integer");
            if (!fits) return key + " is " + t;
        }
        if (p.contains("enum")) {
            bool listed = false;
            // Uses json equality, so both value and type must match: "1" is not listed by [1].
            for (const auto& e : p["enum"]) listed = listed || e == value;
            if (!listed) return key + " " + value.dump() + " is not listed";
        }
        // Only strings are tested; regex_search matches anywhere in the string unless the pattern
        // is anchored.
        if (p.contains("pattern") && value.is_string() &&
            !std::regex_search(value.get<std::string>(), std::regex(p["pattern"].get<std::string>())))
            return key + " " + value.dump() + " does not match " + p["pattern"].get<std::string>();
    }
    // Checked only after every key passed, so per-key problems come first; {"a":["b"]} with a
    // record holding only a gives "a without b".
    const json dependent = schema.value("dependentRequired", json::object());
    for (const auto& [key, needs] : dependent.items())
        if (record.contains(key))
            for (const auto& n : needs)
                if (!record.contains(n.get<std::string>()))
                    return key + " without " + n.get<std::string>();
    return "";
}
