// The scheme registry: a table of query functions, one per scheme file, filled at
// module start in the module's fixed scheme order (BBSchemeList.cpp) and never changed
// afterwards. The engine and the composite schemes reach it through the static
// members of BadBlockMgr; what is here is for the scheme files and the start-up.
//
// How a scheme file plugs in: it keeps its registration records and its query
// function file-local, and gives the registry one registration function named after
// the file, which the ordered list calls once at start-up:
//
//     namespace {
//     const char* const _BBSchemeName = "Skip Bad Blocks";
//     const u32 _BBUniqueID = 1;
//     const char* const _BBFileName = "..\\BBMgr_Skip";
//     const BadBlockMgr::BBSchemeCtr _fpBBSchemeCtr = BBMgr_Skip::Construct;
//     int _BBDummy = 0;
//     bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
//         return BBSchemeQueryAnswer(q, out, _BBSchemeName, _BBUniqueID, _BBFileName, _fpBBSchemeCtr);
//     }
//     } // namespace
//     void BBMgr_Skip_Register() { _BBDummy = BadBlockMgr::AddBBScheme(QueryBBScheme); }
//
// The file includes BBSchemeList.h, where its registration function is declared, and
// the function is entered in the list in BBSchemeList.cpp at the file's place in the
// module's order. A scheme file registers itself nowhere else: an initialiser of its
// own would run in whatever order the linker chose, and register the scheme twice.
#pragma once

#include "BadBlockMgr.h"

// The table and its fill level. Entries from iNumBBQEntries on are null.
extern BadBlockMgr::BBQ_Ptr BBQ_Ptrs[BadBlockMgr::kMaxBBQEntries];
extern int iNumBBQEntries;

// The answers of one registry entry: the four queries, false for any other.
bool BBSchemeQueryAnswer(BadBlockMgr::BB_SUPPORT_QUERY_E query, void** out, const char* name, u32 uniqueId,
                         const char* fileName, BadBlockMgr::BBSchemeCtr factory);

// One scheme file's registration: adds the file's query function to the table.
typedef void (*BBSchemeRegistration)();

// Runs the registrations of a null-terminated list in its order; returns how many ran.
int BBSchemesRegister(const BBSchemeRegistration* list);

// The listing of GetAllBBSchemes, handed to write in the pieces the debug output gets
// (each cut after the line that took it to 1024 characters or more).
int BBSchemesListing(void (*write)(const char* piece));

// For the simulated programmer, the tests and the fuzz targets only: the schemes' class-wide
// data as the module load leaves it (a real module is loaded once, so an answer a scheme
// works out once stands for every later object; one test process runs many loads).
void BBSchemesResetForTest();

// The registration records and the registration function of one scheme file, in the
// pattern above; a file states its scheme in one line:
//
//     BB_SCHEME_FILE(BBMgr_Qualcomm_Register, "Qualcomm MSM6100 style", 6, "..\\BBMgr_Qualcomm",
//                    BBMgr_Qualcomm::Construct)
#define BB_SCHEME_FILE(registerFn, name, uniqueId, fileName, factory)                                          \
    namespace {                                                                                                \
    const char* const _BBSchemeName = name;                                                                    \
    const u32 _BBUniqueID = uniqueId;                                                                          \
    const char* const _BBFileName = fileName;                                                                  \
    const BadBlockMgr::BBSchemeCtr _fpBBSchemeCtr = factory;                                                   \
    [[maybe_unused]] int _BBDummy = 0;                                                                         \
    bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {                                        \
        return BBSchemeQueryAnswer(q, out, _BBSchemeName, _BBUniqueID, _BBFileName, _fpBBSchemeCtr);           \
    }                                                                                                          \
    }                                                                                                          \
    void registerFn() {                                                                                        \
        _BBDummy = BadBlockMgr::AddBBScheme(QueryBBScheme);                                                    \
    }
