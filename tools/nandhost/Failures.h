// What a failure report's address word says. The module reports most failures at
// block << 12 | page; some reports add a word index or a column to it, program
// failures name the page that was being started, and ID checks and refusals carry no
// block at all. The block is the one the module counts in (the image's block where the
// scheme places blocks around bad ones), not necessarily the device's. Only the plain form is decoded into
// block and page; the others keep their block and say what the low part holds.
#pragma once

#include "AlgorithmTypes.h"

#include <cstdint>
#include <optional>
#include <string>

namespace nandhost {

enum class AddressForm {
    Page,           // block << 12 | page
    NextPage,       // block << 12 | page of the page being started when the status failed
    EndOfWindow,    // 0: the status of the window's last page, checked after it
    PagePlusWord,   // (block << 12 | page) + index of the word within the page
    PagePlusColumn, // (block << 12 | page) + the column read
    Block,          // block << 12
    IdWord,         // which ID word differed
    None,           // no address (a socket refused, or its bad blocks changed)
    Raw,            // not decoded
};

struct DecodedAddress {
    AddressForm form = AddressForm::Raw;
    std::optional<std::uint32_t> block;
    std::optional<std::uint32_t> page; // Page and NextPage only
    std::uint32_t low = 0;             // the low 12 bits (PagePlusWord, PagePlusColumn)
};

DecodedAddress DecodeAddress(AlgorithmTypes::DEV_OP_E op, std::uint32_t address, std::uint16_t value);

// "PROGRAM", "VERIFY", ...; "operation N" for a number the module does not name.
std::string OperationName(AlgorithmTypes::DEV_OP_E op);
// "page", "next page", "page + word index", ...
const char* FormName(AddressForm form);
// "block 123, next page 6" and the like; empty for Raw.
std::string DescribeAddress(const DecodedAddress& d, std::uint32_t address);

} // namespace nandhost
