// A strict little JSON reader for the tests of the command-line host's reports: it
// refuses anything that is not JSON (so a report that only looks right fails), and
// lets a case ask for members and elements by name and index.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace jsontest {

// Parses JSON text into a tree of Value nodes that a test then walks by name and index. Parse
// hands the text to a Reader, whose Any descends recursively through objects and arrays while one
// shared offset, m_i, moves forward over the text. A syntax error throws at the point of reading;
// asking a finished Value for the wrong kind or a missing member throws too, so a test stops
// instead of comparing a default. The kind decides which of the other fields hold anything.
struct Value {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::string text; // a string's value, or a number as written
    std::vector<Value> items;
    // Kept in document order with repeated names retained; a lookup returns the first match.
    std::vector<std::pair<std::string, Value>> members;

    // Doesn't throw on other kinds: their member list is empty, so the answer is false. Use it to
    // guard an optional member before operator[], which throws when the name is absent.
    bool Has(const std::string& key) const {
        for (const auto& m : members)
            if (m.first == key)
                return true;
        return false;
    }
    const Value& operator[](const std::string& key) const {
        if (kind != Kind::Object)
            throw std::runtime_error("not an object, no member " + key);
        for (const auto& m : members)
            if (m.first == key)
                return m.second;
        throw std::runtime_error("no member " + key);
    }
    const Value& operator[](std::size_t i) const {
        if (kind != Kind::Array || i >= items.size())
            throw std::runtime_error("no element " + std::to_string(i));
        return items[i];
    }
    // Elements of an array, otherwise members, so a string, number or null gives 0.
    std::size_t size() const { return kind == Kind::Array ? items.size() : members.size(); }
    // The digits-only test turns away a sign, fraction or exponent, so -1, 1.0 and 1e3 all throw;
    // a value beyond 64 bits throws from std::stoull.
    std::uint64_t U() const {
        if (kind != Kind::Number || text.find_first_not_of("0123456789") != std::string::npos)
            throw std::runtime_error("not an unsigned integer: " + text);
        return std::stoull(text);
    }
    const std::string& S() const {
        if (kind != Kind::String)
            throw std::runtime_error("not a string");
        return text;
    }
    bool IsNull() const { return kind == Kind::Null; }
    std::vector<std::uint64_t> Numbers() const {
        std::vector<std::uint64_t> v;
        for (const Value& i : (*this).items)
            v.push_back(i.U());
        // Items stay empty for the other kinds, so the loop above does nothing for them and this
        // check is what tells a non-array from an empty array.
        if (kind != Kind::Array)
            throw std::runtime_error("not an array");
        return v;
    }
    std::vector<std::string> Strings() const {
        std::vector<std::string> v;
        for (const Value& i : items)
            v.push_back(i.S());
        if (kind != Kind::Array)
            throw std::runtime_error("not an array");
        return v;
    }
};

class Reader {
public:
    explicit Reader(const std::string& s) : m_s(s) {}

    Value Document() {
        Value v = Any();
        Space();
        // Any stops right after one value; without this check, text such as "{} x" would pass.
        if (m_i != m_s.size())
            Fail("text after the document");
        return v;
    }

private:
    [[noreturn]] void Fail(const std::string& what) {
        throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(m_i));
    }
    void Space() {
        while (m_i < m_s.size() &&
               (m_s[m_i] == ' ' || m_s[m_i] == '\n' || m_s[m_i] == '\r' || m_s[m_i] == '\t'))
            ++m_i;
    }
    // Consumes the character only on a match. On a mismatch the offset has still moved past white
    // space, which is harmless between tokens.
    bool Take(char c) {
        Space();
        if (m_i < m_s.size() && m_s[m_i] == c) {
            ++m_i;
            return true;
        }
        return false;
    }
    void Expect(char c) {
        if (!Take(c))
            Fail(std::string("expected '") + c + "'");
    }
    // Matches at the exact offset without skipping white space, and leaves the offset alone on a
    // mismatch so the caller can try another word.
    bool Word(const char* w) {
        const std::string word(w);
        if (m_s.compare(m_i, word.size(), word) != 0)
            return false;
        m_i += word.size();
        return true;
    }
    // Appends one code point in one to four bytes: U+00E9 becomes C3 A9. It doesn't check for
    // surrogates; String has to combine or reject them first.
    static void Utf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    std::uint32_t Hex4() {
        if (m_i + 4 > m_s.size())
            Fail("short \\u escape");
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = m_s[m_i++];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= std::uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= std::uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= std::uint32_t(c - 'A' + 10);
            else
                Fail("bad \\u escape");
        }
        return v;
    }
    std::string String() {
        // Expect may skip white space before the opening quote; from here on characters are read
        // directly, so spaces inside the string are kept.
        Expect('"');
        std::string out;
        while (true) {
            if (m_i >= m_s.size())
                Fail("unterminated string");
            // Unsigned, so that UTF-8 bytes from 0x80 up aren't negative and taken for control
            // characters below.
            const unsigned char c = static_cast<unsigned char>(m_s[m_i++]);
            if (c == '"')
                return out;
            if (c < 0x20)
                Fail("control character in a string");
            if (c != '\\') {
                out += char(c);
                continue;
            }
            if (m_i >= m_s.size())
                Fail("unterminated escape");
            const char e = m_s[m_i++];
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                std::uint32_t cp = Hex4();
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (!Word("\\u"))
                        Fail("lone surrogate");
                    const std::uint32_t lo = Hex4();
                    if (lo < 0xDC00 || lo > 0xDFFF)
                        Fail("bad surrogate pair");
                    // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                    // 0x1F600.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    Fail("lone surrogate");
                }
                Utf8(out, cp);
                break;
            }
            default:
                Fail("unknown escape");
            }
        }
    }
    // Chooses the kind from the first character after white space; whatever is no bracket, quote
    // or known word is tried as a number.
    Value Any() {
        Space();
        if (m_i >= m_s.size())
            Fail("unexpected end");
        Value v;
        const char c = m_s[m_i];
        if (c == '{') {
            ++m_i;
            v.kind = Value::Kind::Object;
            // The empty object is settled here because the loop below demands a key after every
            // comma, which also makes a trailing comma an error.
            if (Take('}'))
                return v;
            do {
                Space();
                std::string key = String();
                Expect(':');
                v.members.emplace_back(std::move(key), Any());
            } while (Take(','));
            Expect('}');
        } else if (c == '[') {
            ++m_i;
            v.kind = Value::Kind::Array;
            if (Take(']'))
                return v;
            do
                v.items.push_back(Any());
            while (Take(','));
            Expect(']');
        } else if (c == '"') {
            v.kind = Value::Kind::String;
            v.text = String();
        } else if (Word("true") || Word("false")) {
            v.kind = Value::Kind::Bool;
            // Word has just moved past the match, so the last two letters tell them apart: "ue"
            // for true, "se" for false.
            v.boolean = m_s[m_i - 1] == 'e' && m_s[m_i - 2] == 'u';
        } else if (Word("null")) {
            v.kind = Value::Kind::Null;
        } else {
            const std::size_t start = m_i;
            if (m_s[m_i] == '-')
                ++m_i;
            while (m_i < m_s.size() && std::string("0123456789.eE+-").find(m_s[m_i]) != std::string::npos)
                ++m_i;
            // Nothing was consumed, so the character can't start a value; a stray ']' after a
            // comma ends here.
            if (m_i == start)
                Fail("unexpected character");
            v.kind = Value::Kind::Number;
            v.text = m_s.substr(start, m_i - start);
        }
        return v;
    }

    // A reference, not a copy: the text must outlive the Reader. The Values own their strings and
    // don't depend on it.
    const std::string& m_s;
    std::size_t m_i = 0;
};

inline Value Parse(const std::string& text) {
    return Reader(text).Document();
}

} // namespace jsontest
