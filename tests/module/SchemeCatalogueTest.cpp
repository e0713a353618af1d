// docs/schemes.md, the scheme catalogue, against the registry: every registered scheme has
// one row with its id, name and source file as registered, and every row is a registered
// scheme, so the catalogue cannot drift from what the module carries.
#include "badblock/BBRegistry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Serves both sides of the comparison. Entries built from the registry set just the name and file,
// so their line stays 0; the line numbers in the failure messages come from catalogue rows.
struct Row {
    std::string name, file;
    int line = 0;
};

std::string Trim(const std::string& s) {
    // Only spaces are trimmed, so a tab or carriage return stays part of the cell. A string of
    // nothing but spaces gives npos for b and comes back empty.
    const auto b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// A row is a table line whose first cell is a number: | id | "name" | `file` | ... |
bool ParseRow(const std::string& text, std::uint64_t& id, Row& row) {
    if (text.size() < 2 || text[0] != '|')
        return false;
    std::vector<std::string> cells;
    // The leading bar is skipped, otherwise the first cell would be an empty one and the id would
    // sit at index 1.
    std::stringstream in(text.substr(1));
    for (std::string cell; std::getline(in, cell, '|');)
        cells.push_back(Trim(cell));
    // Heading and separator lines of a table drop out here, since a cell such as "---" holds
    // characters that are not digits.
    if (cells.size() < 3 || cells[0].empty() || cells[0].find_first_not_of("0123456789") != std::string::npos)
        return false;
    // Only digits reach this point, so the conversion can fail on nothing but a value out of
    // range.
    id = std::stoull(cells[0]);
    // Takes off one surrounding pair of c. A cell without the full pair, or shorter than two
    // characters, is kept as it stands.
    auto unwrap = [](const std::string& s, char c) {
        return s.size() >= 2 && s.front() == c && s.back() == c ? s.substr(1, s.size() - 2) : s;
    };
    row.name = unwrap(cells[1], '"');
    row.file = unwrap(cells[2], '`');
    return true;
}

TEST(SchemeCatalogueTest, EveryRegisteredSchemeHasItsRowAndEveryRowIsRegistered) {
    const std::string path = std::string(GANGNAND_DOCS) + "/schemes.md";
    std::ifstream in(path);
    ASSERT_TRUE(in) << "cannot read " << path;
    std::map<std::uint64_t, Row> rows;
    int n = 0;
    for (std::string text; std::getline(in, text);) {
        ++n;
        std::uint64_t id = 0;
        Row row;
        row.line = n;
        if (!ParseRow(text, id, row))
            continue;
        // emplace leaves an existing entry alone, so on a duplicate id the iterator points at the
        // earlier row and the message can name both lines.
        const auto [it, added] = rows.emplace(id, row);
        EXPECT_TRUE(added) << "docs/schemes.md:" << n << ": scheme " << id
                           << " has a second row (the first at line " << it->second.line << ")";
    }

    std::map<std::uint64_t, Row> registered;
    for (int i = 0; i < iNumBBQEntries; ++i) {
        // The answers arrive through void pointers. The name and file are C strings, while the id
        // is the pointer value itself and must not be dereferenced.
        void *name = nullptr, *id = nullptr, *file = nullptr;
        BBQ_Ptrs[i](BadBlockMgr::BB_QUERY_NAME, &name);
        BBQ_Ptrs[i](BadBlockMgr::BB_QUERY_UNIQUE_ID, &id);
        BBQ_Ptrs[i](BadBlockMgr::BB_QUERY_FILE_NAME, &file);
        registered[reinterpret_cast<std::uintptr_t>(id)] = {static_cast<const char*>(name),
                                                            static_cast<const char*>(file)};
    }
    // With an empty registry the loop below would have nothing to check and would pass unnoticed.
    ASSERT_GT(registered.size(), 2u);

    for (const auto& [id, reg] : registered) {
        const auto it = rows.find(id);
        if (it == rows.end()) {
            ADD_FAILURE() << "scheme " << id << " \"" << reg.name << "\" (" << reg.file
                          << ") is registered but docs/schemes.md has no row for it; add one to its "
                             "family's table: | "
                          << id << " | \"" << reg.name << "\" | `" << reg.file << "` | ... | ... |";
            continue;
        }
        EXPECT_EQ(it->second.name, reg.name)
            << "docs/schemes.md:" << it->second.line << ": name of scheme " << id;
        EXPECT_EQ(it->second.file, reg.file)
            << "docs/schemes.md:" << it->second.line << ": file of scheme " << id;
    }
    // The other direction: the loop above starts from the registry and cannot notice a row whose
    // scheme is gone.
    for (const auto& [id, row] : rows)
        EXPECT_TRUE(registered.count(id)) << "docs/schemes.md:" << row.line << ": scheme " << id << " \""
                                          << row.name << "\" is listed but not registered";
}

} // namespace
