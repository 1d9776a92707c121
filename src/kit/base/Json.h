#pragma once

// Strict JSON reading and careful writing for every stored record.
//
// Reading: a required key that is missing, null or of the wrong kind throws JsonError, which fails the
// record and every record holding it; an optional key that is missing or null is absent; unknown keys
// are ignored; integers must be JSON integers (nlohmann would silently truncate 1.5 to 1).
// Writing: absent optionals are left out; a non-finite float is never written.
//
// A record supplies ADL functions `to_json(Json&, const T&)` and `from_json(const Json&, T&)` built from
// `Json::put` / `Json::required` / `Json::optional`.

#include "kit/base/Error.h"
#include "kit/base/Text.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace trellmoor {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

class JsonError : public Error {
public:
    using Error::Error;
};

// Enumerations with text raw values provide `std::string toString(E)` and a specialization of
// `fromString<E>`; JSON reading and writing of such an enum then comes for free.
template <class E> std::optional<E> fromString(std::string_view text);

namespace JsonDetail {

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> struct IsVector : std::false_type {};
template <class T> struct IsVector<std::vector<T>> : std::true_type {};
template <class T> struct IsStringMap : std::false_type {};
template <class T> struct IsStringMap<std::map<std::string, T>> : std::true_type {};

[[noreturn]] inline void fail(std::string_view what) { throw JsonError(std::string(what)); }

} // namespace JsonDetail

} // namespace trellmoor

namespace trellmoor::JsonIO {

// Reads one value strictly as T.
template <class T> T read(const Json& value) {
    using namespace JsonDetail;
    if constexpr (std::is_same_v<T, bool>) {
        if (!value.is_boolean())
            fail("expected a boolean");
        return value.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
        if (!value.is_number_integer())
            fail("expected an integer");
        if (value.is_number_unsigned()) {
            auto u = value.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                fail("integer out of range");
            return static_cast<T>(u);
        }
        auto i = value.get<std::int64_t>();
        if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            (i > 0 && static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
            fail("integer out of range");
        return static_cast<T>(i);
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!value.is_number())
            fail("expected a number");
        return static_cast<T>(value.get<double>());
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!value.is_string())
            fail("expected a string");
        return value.get<std::string>();
    } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
        if (!value.is_string())
            fail("expected a file URL");
        auto path = Text::pathFromFileURL(value.get_ref<const std::string&>());
        if (!path)
            fail("expected a file URL");
        return *path;
    } else if constexpr (std::is_same_v<T, Text::TimePoint>) {
        if (!value.is_string())
            fail("expected a date");
        auto time = Text::parseISO8601(value.get_ref<const std::string&>());
        if (!time)
            fail("expected an ISO-8601 date");
        return *time;
    } else if constexpr (std::is_enum_v<T>) {
        if (!value.is_string())
            fail("expected a string");
        auto parsed = fromString<T>(value.get_ref<const std::string&>());
        if (!parsed)
            fail("unknown value \"" + value.get<std::string>() + "\"");
        return *parsed;
    } else if constexpr (IsOptional<T>::value) {
        if (value.is_null())
            return T{};
        return read<typename T::value_type>(value);
    } else if constexpr (IsVector<T>::value) {
        if (!value.is_array())
            fail("expected an array");
        T out;
        out.reserve(value.size());
        for (const auto& element : value)
            out.push_back(read<typename T::value_type>(element));
        return out;
    } else if constexpr (IsStringMap<T>::value) {
        if (!value.is_object())
            fail("expected an object");
        T out;
        for (auto it = value.begin(); it != value.end(); ++it)
            out.emplace(it.key(), read<typename T::mapped_type>(it.value()));
        return out;
    } else {
        // A record or an enumeration with its own from_json.
        if constexpr (std::is_class_v<T>) {
            if (!value.is_object())
                fail("expected an object");
        }
        T out{};
        from_json(value, out);
        return out;
    }
}

// Writes one value; the caller decides about absent optionals (see put).
template <class T> Json write(const T& value) {
    using namespace JsonDetail;
    if constexpr (std::is_floating_point_v<T>) {
        // JSON has no NaN or infinity; a non-finite value would make the stored file unreadable.
        return std::isfinite(value) ? Json(static_cast<double>(value)) : Json(0.0);
    } else if constexpr (std::is_enum_v<T>) {
        return Json(toString(value));
    } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
        return Json(Text::fileURL(value));
    } else if constexpr (std::is_same_v<T, Text::TimePoint>) {
        return Json(Text::formatISO8601(value));
    } else if constexpr (IsVector<T>::value) {
        Json array = Json::array();
        for (const auto& element : value)
            array.push_back(write(element));
        return array;
    } else if constexpr (IsStringMap<T>::value) {
        Json object = Json::object();
        for (const auto& [key, element] : value)
            object[key] = write(element);
        return object;
    } else if constexpr (std::is_same_v<T, bool> || std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
        return Json(value);
    } else {
        Json out;
        to_json(out, value);
        return out;
    }
}

} // namespace trellmoor::JsonIO

namespace trellmoor::JsonFields {

// The value of a required key; throws JsonError naming the key when it is missing, null or wrong.
template <class T> T required(const Json& object, const char* key) {
    if (!object.is_object())
        throw JsonError(std::string("expected an object holding \"") + key + "\"");
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        throw JsonError(std::string("missing \"") + key + "\"");
    try {
        return JsonIO::read<T>(*it);
    } catch (const JsonError& e) {
        throw JsonError(std::string("\"") + key + "\": " + e.what());
    }
}

// The value of an optional key; missing or null is absent, a wrong kind still throws.
template <class T> std::optional<T> optional(const Json& object, const char* key) {
    if (!object.is_object())
        throw JsonError(std::string("expected an object holding \"") + key + "\"");
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    try {
        return JsonIO::read<T>(*it);
    } catch (const JsonError& e) {
        throw JsonError(std::string("\"") + key + "\": " + e.what());
    }
}

// Writes a key; an absent optional writes nothing, and so does a non-finite optional float.
template <class J, class T> void put(J& object, const char* key, const T& value) {
    if constexpr (JsonDetail::IsOptional<T>::value) {
        if (!value)
            return;
        if constexpr (std::is_floating_point_v<typename T::value_type>) {
            if (!std::isfinite(*value))
                return;
        }
        object[key] = JsonIO::write(*value);
    } else {
        object[key] = JsonIO::write(value);
    }
}

} // namespace trellmoor::JsonFields

namespace trellmoor {
// The names record code uses: jsonRequired<T>(j, "key"), jsonOptional<T>(j, "key"), jsonPut(j, "key", v).
template <class T> T jsonRequired(const Json& object, const char* key) { return JsonFields::required<T>(object, key); }
template <class T> std::optional<T> jsonOptional(const Json& object, const char* key) {
    return JsonFields::optional<T>(object, key);
}
template <class J, class T> void jsonPut(J& object, const char* key, const T& value) {
    JsonFields::put(object, key, value);
}

// Parses JSON text; throws JsonError (not nlohmann's exception) on malformed text.
inline Json parseJson(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        throw JsonError(std::string("malformed JSON: ") + e.what());
    }
}
} // namespace trellmoor
