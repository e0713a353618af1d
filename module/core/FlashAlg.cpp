/*
 * Supplies the default behaviour of the flash algorithm interface: an operation that a derived
 * class does not override reports "not supported" and returns 0 or false. Reports go through
 * NotSupported, which uses the host API once ProgApiPtrSet has stored it.
 */
#include "FlashAlg.h"

#include "DefaultBody.h"
#include "LM_Phapi.h"

const char FLASHALG_FILE[] = "..\\include\\FlashAlg";

FlashAlg::FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors)
    : QVAlgorithm(parms, pins, AlgorithmTypes::ALGO_TYPE_FLASH, PROG_API_FLASH), m_pFlashProgApi(nullptr),
      m_pDevSectors(sectors) {}

// Keeps a second, flash-typed pointer beside the base's. The cast is unchecked, so api must really
// be a FlashProgAPI; a null stays null and sends reports to the hardware layer.
void FlashAlg::ProgApiPtrSet(ProgAPI* api) {
    QVAlgorithm::ProgApiPtrSet(api);
    m_pFlashProgApi = static_cast<FlashProgAPI*>(api);
}

void FlashAlg::NotSupported(u16 line, const char* file) {
    // Before the handshake there is no host to tell; the hardware layer then writes
    // the report to the debug console instead of dereferencing nothing.
    if (m_pFlashProgApi)
        m_pFlashProgApi->ExceptionThrow(ALG_ERR_NOT_SUPPORTED_E, line, file, nullptr);
    else
        LM_Phapi::ExceptionThrow(ALG_ERR_NOT_SUPPORTED_E, line, file, nullptr);
}

ALG_DEFAULT_BODY(FlashAlg, PowerUp(), 28, FLASHALG_FILE)
ALG_DEFAULT_BODY(FlashAlg, PowerDown(), 34, FLASHALG_FILE)
bool FlashAlg::IDCheck() {
    // Written out because ALG_DEFAULT_BODY produces only functions returning u32.
    NotSupported(40, FLASHALG_FILE);
    return false;
}
ALG_DEFAULT_BODY(FlashAlg, BlankCheck(), 47, FLASHALG_FILE)
ALG_DEFAULT_BODY(FlashAlg, Erase(), 54, FLASHALG_FILE)
ALG_DEFAULT_BODY(FlashAlg, Program(), 61, FLASHALG_FILE)
ALG_DEFAULT_BODY(FlashAlg, Protect(), 68, FLASHALG_FILE)
ALG_DEFAULT_BODY(FlashAlg, Verify(), 75, FLASHALG_FILE)
DEVSECTORS* FlashAlg::GetDevSectors() { return m_pDevSectors; }
// This is the device's block count, not the length of the GetDevSectors table: the records in
// DeviceRecords.cpp give 2048 here but hold two table entries, so it must not bound an index into
// that table.
u32 FlashAlg::GetNumSectors() { return m_pDevParms->num_sectors; }
ALG_DEFAULT_BODY(FlashAlg, Read(), 82, FLASHALG_FILE)
ALG_DEFAULT_BODY(FlashAlg, EraseBlock(int), 90, FLASHALG_FILE)
ALG_DEFAULT_BODY(FlashAlg, ProgramBlock(int), 98, FLASHALG_FILE)
ALG_DEFAULT_BODY(FlashAlg, ProtectBlock(int), 106, FLASHALG_FILE)
ALG_DEFAULT_BODY(FlashAlg, Function1(void*, int), 115, FLASHALG_FILE)
ALG_DEFAULT_BODY(FlashAlg, Function2(void*, int), 124, FLASHALG_FILE)
ALG_DEFAULT_BODY(FlashAlg, Function3(void*, int), 133, FLASHALG_FILE)
ALG_DEFAULT_BODY(FlashAlg, Op1(void*, int), 142, FLASHALG_FILE)
ALG_DEFAULT_BODY(FlashAlg, Op2(void*, int), 151, FLASHALG_FILE)
ALG_DEFAULT_BODY(FlashAlg, Op3(void*, int), 160, FLASHALG_FILE)
