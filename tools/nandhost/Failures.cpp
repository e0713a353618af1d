/*
 * Turns the address word of a failure report into a decoded address and then into words for a
 * person. DecodeAddress picks the form from the operation, the low 12 bits and, for a verify, the
 * value; DescribeAddress then prints that form. A caller passes the same address word to both,
 * because the ID forms are printed from the word itself and not from the decoded parts.
 * Combinations that fit no known form stay Raw, without a block.
 */
#include "Failures.h"

#include "JobSpec.h"

#include <cstdio>

namespace nandhost {

namespace {

constexpr std::uint32_t kLowMask = 0xFFF;
// ID addresses 0xED00 to 0xED09 are shown as extra ID 1 to 10.
constexpr std::uint32_t kExtraIdBase = 0xED00;
constexpr std::uint32_t kExtraIds = 10;

// 0x7B006 splits into block 123 (0x7B) and low part 6. The page is filled in just for the two
// forms whose low part is a page number, and DescribeAddress relies on that when it dereferences
// it.
DecodedAddress Split(AddressForm form, std::uint32_t address) {
    DecodedAddress d;
    d.form = form;
    d.block = address >> 12;
    d.low = address & kLowMask;
    if (form == AddressForm::Page || form == AddressForm::NextPage)
        d.page = d.low;
    return d;
}

} // namespace

DecodedAddress DecodeAddress(AlgorithmTypes::DEV_OP_E op, std::uint32_t address, std::uint16_t value) {
    // A low part of kPagesPerBlock or more cannot be a page number, so something else was added to
    // it.
    const bool plainPage = (address & kLowMask) < kPagesPerBlock;
    DecodedAddress raw;
    switch (op) {
    case AlgorithmTypes::IDCHECK:
        raw.form = AddressForm::IdWord;
        return raw;
    case AlgorithmTypes::ERASE:
        // An erase report has no page, so low bits that are not zero mean the word is not
        // understood, and it stays Raw.
        return (address & kLowMask) == 0 ? Split(AddressForm::Block, address) : raw;
    case AlgorithmTypes::PROGRAM:
        // The last page a window started has no page after it: its status is checked
        // when the window ends and reported without an address.
        if (address == 0) {
            raw.form = AddressForm::EndOfWindow;
            return raw;
        }
        return plainPage ? Split(AddressForm::NextPage, address) : raw;
    case AlgorithmTypes::BLANKCHECK:
        // The sum cannot be taken apart: page 2 with word 5 and page 7 with word 0 both give a low
        // part of 7.
        return Split(AddressForm::PagePlusWord, address);
    case AlgorithmTypes::VERIFY:
        // The word-by-word compares report their word index with the value 0; a compare
        // of one buffer against all sockets reports the page with the value it read.
        return plainPage && value != 0 ? Split(AddressForm::Page, address)
                                       : Split(AddressForm::PagePlusWord, address);
    case AlgorithmTypes::READ:
        if (address == 0) {
            raw.form = AddressForm::None;
            return raw;
        }
        return Split(plainPage ? AddressForm::Page : AddressForm::PagePlusColumn, address);
    default:
        return raw;
    }
}

std::string OperationName(AlgorithmTypes::DEV_OP_E op) {
    switch (op) {
    case AlgorithmTypes::IDCHECK:
        return "IDCHECK";
    case AlgorithmTypes::BLANKCHECK:
        return "BLANKCHECK";
    case AlgorithmTypes::ERASE:
        return "ERASE";
    case AlgorithmTypes::PROGRAM:
        return "PROGRAM";
    case AlgorithmTypes::VERIFY:
        return "VERIFY";
    case AlgorithmTypes::READ:
        return "READ";
    case AlgorithmTypes::BBCHECK:
        return "BBCHECK";
    case AlgorithmTypes::NONE:
        return "NONE";
    }
    // Reached by a number that no case above names.
    return "operation " + std::to_string(unsigned(op));
}

const char* FormName(AddressForm form) {
    switch (form) {
    case AddressForm::Page:
        return "page";
    case AddressForm::NextPage:
        return "next page";
    case AddressForm::EndOfWindow:
        return "end of window";
    case AddressForm::PagePlusWord:
        return "page + word index";
    case AddressForm::PagePlusColumn:
        return "page + column";
    case AddressForm::Block:
        return "block";
    case AddressForm::IdWord:
        return "ID word";
    case AddressForm::None:
        return "none";
    case AddressForm::Raw:
        break;
    }
    return "raw";
}

std::string DescribeAddress(const DecodedAddress& d, std::uint32_t address) {
    // Stays empty for forms decoded without a block; their texts below do not use it.
    const std::string block = d.block ? "block " + std::to_string(*d.block) : "";
    switch (d.form) {
    case AddressForm::Page:
        return block + ", page " + std::to_string(*d.page);
    case AddressForm::NextPage:
        return block + ", next page " + std::to_string(*d.page) + " (the page programmed before it failed)";
    case AddressForm::EndOfWindow:
        return "no address (the last page the window programmed failed)";
    case AddressForm::PagePlusWord:
        return block + ", page + word index " + std::to_string(d.low);
    case AddressForm::PagePlusColumn:
        return block + ", page + column " + std::to_string(d.low);
    case AddressForm::Block:
        return block;
    case AddressForm::IdWord:
        // This form never goes through Split, so d.low is still 0 and the address itself has to be
        // read.
        if (address == 0)
            return "ID word 0 (maker)";
        if (address == 1)
            return "ID word 1 (device)";
        if (address >= kExtraIdBase && address < kExtraIdBase + kExtraIds)
            return "extra ID " + std::to_string(address - kExtraIdBase + 1);
        return "ID word " + std::to_string(address);
    case AddressForm::None:
        return "no address";
    case AddressForm::Raw:
        break;
    }
    return "";
}

} // namespace nandhost
