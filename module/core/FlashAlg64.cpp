/*
 * Gives a FlashAlg64 its default behaviour: the constructor splits its parameters between the two
 * base classes, and one macro generates the bodies of the listed operations from a signature, a
 * number and the file label. IDCheck is written out because it reports through NotSupported and
 * must also answer a bool. AlgImagePaging stands apart and answers a capability query.
 */
#include "FlashAlg64.h"

#include "DefaultBody.h"

const char FLASHALG64_FILE[] = "..\\include\\FlashAlg64";

bool AlgImagePaging::IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E query, void** out) {
    // The out pointer is optional. When present it is cleared even for a supported query, so the
    // bool alone carries the answer.
    if (out)
        *out = nullptr;
    return query == AlgorithmTypes::SUPPORT_IMAGE_PAGING;
}

FlashAlg64::FlashAlg64(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, DEVSECTORGROUPS* groups,
                       DEVPARMS_64* parms64)
    : FlashAlg(parms, pins, sectors), Alg64(groups, parms64) {}

ALG_DEFAULT_BODY(FlashAlg64, PowerUp(), 27, FLASHALG64_FILE)
ALG_DEFAULT_BODY(FlashAlg64, PowerDown(), 33, FLASHALG64_FILE)
ALG_DEFAULT_BODY(FlashAlg64, BlankCheck(), 46, FLASHALG64_FILE)
ALG_DEFAULT_BODY(FlashAlg64, Erase(), 53, FLASHALG64_FILE)
ALG_DEFAULT_BODY(FlashAlg64, Program(ImagePageInfo&), 60, FLASHALG64_FILE)
ALG_DEFAULT_BODY(FlashAlg64, Protect(), 67, FLASHALG64_FILE)
ALG_DEFAULT_BODY(FlashAlg64, Verify(ImagePageInfo&), 74, FLASHALG64_FILE)
ALG_DEFAULT_BODY(FlashAlg64, Read(ImagePageInfo&), 81, FLASHALG64_FILE)
ALG_DEFAULT_BODY(FlashAlg64, VerifySecProt(), 90, FLASHALG64_FILE)
ALG_DEFAULT_BODY(FlashAlg64, ReadSecProt(), 96, FLASHALG64_FILE)
ALG_DEFAULT_BODY(FlashAlg64, EraseBlock(int), 108, FLASHALG64_FILE)
ALG_DEFAULT_BODY(FlashAlg64, ProgramBlock(int), 116, FLASHALG64_FILE)
ALG_DEFAULT_BODY(FlashAlg64, ProtectBlock(int), 124, FLASHALG64_FILE)
ALG_DEFAULT_BODY(FlashAlg64, Function1(void*, int), 133, FLASHALG64_FILE)
ALG_DEFAULT_BODY(FlashAlg64, Function2(void*, int), 142, FLASHALG64_FILE)
ALG_DEFAULT_BODY(FlashAlg64, Function3(void*, int), 151, FLASHALG64_FILE)
ALG_DEFAULT_BODY(FlashAlg64, Op1(void*, int), 160, FLASHALG64_FILE)
ALG_DEFAULT_BODY(FlashAlg64, Op2(void*, int), 169, FLASHALG64_FILE)
ALG_DEFAULT_BODY(FlashAlg64, Op3(void*, int), 178, FLASHALG64_FILE)

bool FlashAlg64::IDCheck() {
    NotSupported(39, FLASHALG64_FILE);
    // Reached when NotSupported returns; the answer is then a failed check rather than a match.
    return false;
}
