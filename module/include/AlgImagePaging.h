// The paged interface: job steps that take one window of the image at a time.
#pragma once

#include "AlgorithmTypes.h"
#include "ImagePageInfo.h"

class AlgImagePaging {
public:
    virtual ~AlgImagePaging() = default;
    virtual u32 Program(ImagePageInfo& info) = 0;
    virtual u32 Verify(ImagePageInfo& info) = 0;
    virtual u32 VerifySecProt() = 0;
    virtual u32 Read(ImagePageInfo& info) = 0;
    // Clears *out when given; only image paging is supported at this level.
    virtual bool IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E query, void** out);
};
