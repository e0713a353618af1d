/*
 * Builds JSON text in one growing string, with a stack of the open objects and arrays and one flag
 * for a key that waits for its value. Keys and values alike go through BeforeValue, which puts the
 * separator in place; the Begin calls do so before they push their own level, so the comma belongs
 * to the parent. The caller must match each Begin with its End and give each key one value, since
 * nothing here checks it.
 */
#include "JsonWriter.h"

#include <cstdio>

namespace nandhost {

void JsonWriter::NewLine() {
    m_out += '\n';
    m_out.append(m_levels.size() * 2, ' ');
}

void JsonWriter::BeforeValue() {
    // The key has already placed the comma and the indent, so its value only clears the flag and
    // follows on the same line.
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_levels.empty())
        return;
    Level& l = m_levels.back();
    if (!l.empty)
        m_out += l.oneLine ? ", " : ",";
    if (!l.oneLine)
        NewLine();
    l.empty = false;
}

void JsonWriter::BeginObject() {
    BeforeValue();
    m_out += '{';
    m_levels.push_back(Level{false, false, true});
}

void JsonWriter::EndObject() {
    // The flag is read before the pop, and the pop comes before NewLine so that the brace takes
    // the parent's indent: with two levels open the members stand at 4 spaces and the brace at 2.
    const bool empty = m_levels.back().empty;
    m_levels.pop_back();
    if (!empty)
        NewLine();
    m_out += '}';
    if (m_levels.empty())
        m_out += '\n';
}

void JsonWriter::BeginArray(bool oneLine) {
    BeforeValue();
    m_out += '[';
    m_levels.push_back(Level{true, oneLine, true});
}

void JsonWriter::EndArray() {
    const Level l = m_levels.back();
    m_levels.pop_back();
    if (!l.empty && !l.oneLine)
        NewLine();
    m_out += ']';
}

void JsonWriter::Key(std::string_view key) {
    BeforeValue();
    m_out += Escape(key) + ": ";
    m_afterKey = true;
}

void JsonWriter::String(std::string_view text) {
    BeforeValue();
    m_out += Escape(text);
}

void JsonWriter::Number(std::uint64_t n) {
    BeforeValue();
    m_out += std::to_string(n);
}

void JsonWriter::Signed(std::int64_t n) {
    BeforeValue();
    m_out += std::to_string(n);
}

void JsonWriter::Real(double v) {
    BeforeValue();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    m_out += buf;
}

void JsonWriter::Bool(bool b) {
    BeforeValue();
    m_out += b ? "true" : "false";
}

void JsonWriter::Null() {
    BeforeValue();
    m_out += "null";
}

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    // C0 and C1 could only begin overlong forms, so the range starts at C2 and two-byte results
    // need no check later. Bytes C3 A9 give 3 << 6 | 0x29 = 0xE9, length 2.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const unsigned char t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (t & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not valid.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

} // namespace

std::string JsonWriter::Escape(std::string_view text) {
    std::string out = "\"";
    char buf[8];
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because a plain char may be negative from 0x80 up and would then pass the test
        // for control characters.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"':
            out += "\\\"";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\t':
            out += "\\t";
            continue;
        default:
            break;
        }
        if (c < 0x20 || c == 0x7F) {
            std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(c));
            out += buf;
        } else if (c < 0x80) {
            out += char(c);
        } else if (const std::size_t n = Utf8Length(text, i)) {
            out.append(text.substr(i, n));
            // The loop's own ++i steps over the last byte of the sequence.
            i += n - 1;
        } else {
            std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(c));
            out += buf;
        }
    }
    return out + "\"";
}

} // namespace nandhost
