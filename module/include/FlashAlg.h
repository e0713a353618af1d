// The classic whole-device flash-algorithm interface. Every operation a concrete
// algorithm does not provide reports "not supported" to the host.
#pragma once

#include "QVAlgorithm.h"

class FlashAlg : public QVAlgorithm {
public:
    FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors);

    void ProgApiPtrSet(ProgAPI* api) override;
    u32 PowerUp() override;
    u32 PowerDown() override;
    virtual bool IDCheck();
    virtual u32 BlankCheck();
    virtual u32 Erase();
    virtual u32 Program();
    virtual u32 Protect();
    virtual u32 Verify();
    virtual DEVSECTORS* GetDevSectors();
    virtual u32 GetNumSectors();
    virtual u32 Read();
    virtual u32 Function1(void* arg, int len);
    virtual u32 Function2(void* arg, int len);
    virtual u32 Function3(void* arg, int len);
    virtual u32 Op1(void* arg, int len);
    virtual u32 Op2(void* arg, int len);
    virtual u32 Op3(void* arg, int len);
    virtual u32 EraseBlock(int block);
    virtual u32 ProgramBlock(int block);
    virtual u32 ProtectBlock(int block);

protected:
    ~FlashAlg() = default;

    // Reports "not supported" for a default body of the named interface file.
    void NotSupported(u16 line, const char* file);

    FlashProgAPI* m_pFlashProgApi;
    DEVSECTORS* m_pDevSectors;
};

// The file names the default bodies report.
extern const char FLASHALG_FILE[];
extern const char FLASHALG64_FILE[];
