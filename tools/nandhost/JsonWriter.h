// A small JSON writer for the report: objects and arrays one member a line, indented
// by two spaces; short arrays of numbers may stay on one line. Texts are escaped so
// any byte the module logs gives valid JSON: bytes that are not valid UTF-8 are
// written as the character of the same number (as if the text were Latin-1).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace nandhost {

class JsonWriter {
public:
    void BeginObject();
    void EndObject();
    // oneLine: the elements follow each other on the array's line.
    void BeginArray(bool oneLine = false);
    void EndArray();
    void Key(std::string_view key);

    void String(std::string_view text);
    void Number(std::uint64_t n);
    void Signed(std::int64_t n);
    void Real(double v); // three decimals
    void Bool(bool b);
    void Null();

    // Key and value together.
    template <typename T> void Member(std::string_view key, const T& value);

    const std::string& Text() const { return m_out; }

private:
    struct Level {
        bool array;
        bool oneLine;
        bool empty;
    };
    void BeforeValue();
    void NewLine();
    static std::string Escape(std::string_view text);

    std::string m_out;
    std::vector<Level> m_levels;
    bool m_afterKey = false;
};

template <typename T> void JsonWriter::Member(std::string_view key, const T& value) {
    Key(key);
    if constexpr (std::is_same_v<T, bool>)
        Bool(value);
    else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>)
        Signed(value);
    else if constexpr (std::is_integral_v<T>)
        Number(value);
    else if constexpr (std::is_floating_point_v<T>)
        Real(value);
    else
        String(value);
}

} // namespace nandhost
