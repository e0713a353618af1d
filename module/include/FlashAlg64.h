// Joins the paged, the classic and the 64-bit interfaces; the base of the engine.
// Its own default bodies report "not supported" under this file's name.
#pragma once

#include "Alg64.h"
#include "AlgImagePaging.h"
#include "FlashAlg.h"

class FlashAlg64 : public AlgImagePaging, public FlashAlg, public Alg64 {
public:
    FlashAlg64(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, DEVSECTORGROUPS* groups,
               DEVPARMS_64* parms64);
    ~FlashAlg64() override = default;

    // Paged interface.
    u32 Program(ImagePageInfo& info) override;
    u32 Verify(ImagePageInfo& info) override;
    u32 VerifySecProt() override;
    u32 Read(ImagePageInfo& info) override;
    virtual u32 ReadSecProt();

    // Classic interface: the paged steps replace the whole-device ones.
    using FlashAlg::Program;
    using FlashAlg::Read;
    using FlashAlg::Verify;
    u32 PowerUp() override;
    u32 PowerDown() override;
    bool IDCheck() override;
    u32 BlankCheck() override;
    u32 Erase() override;
    u32 Protect() override;
    u32 Function1(void* arg, int len) override;
    u32 Function2(void* arg, int len) override;
    u32 Function3(void* arg, int len) override;
    u32 Op1(void* arg, int len) override;
    u32 Op2(void* arg, int len) override;
    u32 Op3(void* arg, int len) override;
    u32 EraseBlock(int block) override;
    u32 ProgramBlock(int block) override;
    u32 ProtectBlock(int block) override;
};
