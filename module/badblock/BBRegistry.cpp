/*
 * Keeps a table of query callbacks for the registered bad block schemes and builds the one a job
 * asks for by id. A callback answers one question at a time through a void pointer: name, id, file
 * name or factory. Construct reads the wanted id from the host, searches the table for it, logs
 * the scheme's name and calls its factory. The listing and the lookup by id walk the same table,
 * so schemes must be registered before any of these run.
 */
#include "BBRegistry.h"

#include "BBSchemeList.h"
#include "LM_Phapi.h"
#include "badblock/partition/BBMgr_MixedStyleMPF.h"
#include "platform/ose.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

const char kFile[] = "..\\BadBlockMgr";
const char kDefaultParamName[] = "Bad block handling type";

// The parameter name and every message built from it fit in this, terminator included.
constexpr std::size_t kNameBuf = 100;
constexpr std::size_t kListingBuf = 2048;
constexpr std::size_t kListingFlush = 1024;
constexpr std::size_t kListingLine = 200;

// Formats into buf and cuts the text at its size: the messages built from names are
// bounded on purpose.
__attribute__((format(printf, 3, 4))) void FormatCut(char* buf, std::size_t cap, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, cap, format, ap);
    va_end(ap);
}

// Reports through the job's host when there is one and through the static LM_Phapi call otherwise,
// so a call without parameters still gets its error out.
void ReportConstructError(FlashProgAPI* host, u16 line, const char* msg) {
    if (host)
        host->ExceptionThrow(ALG_ERR_CONFIG_E, line, kFile, msg);
    else
        LM_Phapi::ExceptionThrow(ALG_ERR_CONFIG_E, line, kFile, msg);
}

// Success is the callback's own answer, not a non-null value: id 0 travels as a null pointer and
// is still valid.
bool QueryId(BadBlockMgr::BBQ_Ptr entry, u32* id) {
    void* value = nullptr;
    if (!entry(BadBlockMgr::BB_QUERY_UNIQUE_ID, &value))
        return false;
    *id = u32(reinterpret_cast<std::uintptr_t>(value));
    return true;
}

// The text goes in as an argument, not as the format, so a percent sign in a scheme name prints as
// it is.
void WriteDebug(const char* piece) {
    ose::dbgprintf("%s", piece);
}

} // namespace

// Both are set before any dynamic initialiser runs, so registration at load finds an empty table
// and nothing clears it afterwards. Entries fill the slots from index 0 without gaps.
BadBlockMgr::BBQ_Ptr BBQ_Ptrs[BadBlockMgr::kMaxBBQEntries] = {};
int iNumBBQEntries = 0;

bool BBSchemeQueryAnswer(BadBlockMgr::BB_SUPPORT_QUERY_E query, void** out, const char* name, u32 uniqueId,
                         const char* fileName, BadBlockMgr::BBSchemeCtr factory) {
    switch (query) {
    case BadBlockMgr::BB_QUERY_NAME:
        *out = const_cast<char*>(name);
        return true;
    case BadBlockMgr::BB_QUERY_UNIQUE_ID:
        // The id itself travels in the pointer.
        *out = reinterpret_cast<void*>(std::uintptr_t(uniqueId));
        return true;
    case BadBlockMgr::BB_QUERY_FILE_NAME:
        *out = const_cast<char*>(fileName);
        return true;
    // The factory crosses as a void pointer and is cast back to BBSchemeCtr before the call, so it
    // must have exactly that type.
    case BadBlockMgr::BB_QUERY_CONSTRUCT:
        *out = reinterpret_cast<void*>(factory);
        return true;
    }
    // For an unknown query, *out keeps what the caller put there.
    return false;
}

// The list ends at its first null entry, and a null list runs nothing. The result is the number of
// functions called, whatever each of them did.
int BBSchemesRegister(const BBSchemeRegistration* list) {
    int ran = 0;
    for (; list && *list; ++list, ++ran)
        (*list)();
    return ran;
}

// The module's schemes are registered here, by this one initialiser, in the order of
// the list. The hardware layer is constant-initialised, so it is ready before this runs.
namespace {
[[maybe_unused]] const int g_schemesAtStart = BBSchemesRegister(g_BBSchemeList);
}

// Returns the new number of entries, so the first scheme gets 1 and its index is the result less
// one. A full table gives -1 and stays unchanged.
int BadBlockMgr::AddBBScheme(BBQ_Ptr entry) {
    if (iNumBBQEntries >= kMaxBBQEntries) {
        ose::dbgprintf("BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #%d\n", iNumBBQEntries);
        return -1;
    }
    BBQ_Ptrs[iNumBBQEntries++] = entry;
    return iNumBBQEntries;
}

int BBSchemesListing(void (*write)(const char* piece)) {
    char* text = static_cast<char*>(ose::heap_alloc(kListingBuf));
    // Without the kernel's buffer the listing still goes out, a line at a time.
    char fallback[kListingLine];
    const bool buffered = text != nullptr;
    const std::size_t textSize = buffered ? kListingBuf : sizeof fallback;
    // With a mark of 1 any text reaches it, so each line goes out as soon as it is formatted. With
    // the heap buffer at most 1023 characters are waiting when a line of up to 199 is added, 1222
    // in all against 2048.
    const std::size_t flushMark = buffered ? kListingFlush : 1;
    if (!buffered)
        text = fallback;
    std::snprintf(text, textSize, "Registered Bad Blocking schemes are:\n");
    std::size_t used = std::strlen(text);
    for (int i = 0; i < iNumBBQEntries; ++i) {
        BadBlockMgr::BBQ_Ptr entry = BBQ_Ptrs[i];
        if (!entry) {
            // The report does not return; the buffer goes back first.
            if (buffered)
                ose::heap_free(text);
            ExcErrorMsg(ALG_ERR_INTERNAL_E, 180, kFile, "assert failed: fpQuery!=NULL");
            return iNumBBQEntries;
        }
        void* name = nullptr;
        void* id = nullptr;
        void* file = nullptr;
        void* factory = nullptr;
        char line[kListingLine];
        // A missing name or file name is no answer either: nothing to print.
        if (entry(BadBlockMgr::BB_QUERY_NAME, &name) && name && entry(BadBlockMgr::BB_QUERY_UNIQUE_ID, &id) &&
            entry(BadBlockMgr::BB_QUERY_FILE_NAME, &file) && file &&
            entry(BadBlockMgr::BB_QUERY_CONSTRUCT, &factory)) {
            std::snprintf(line, sizeof line, "    %-30s ID=0x%2X  FileName=%-20s\n", static_cast<char*>(name),
                          unsigned(reinterpret_cast<std::uintptr_t>(id)), static_cast<char*>(file));
        } else {
            std::snprintf(line, sizeof line, "Error querying BadBlocking Scheme\n");
        }
        // The text stays below the flush mark between lines and a line is shorter than
        // kListingLine, so the append always fits.
        if (!buffered && used > 0) {
            write(text);
            used = 0;
        }
        std::snprintf(text + used, textSize - used, "%s", line);
        used += std::strlen(text + used);
        if (used >= flushMark) {
            write(text);
            text[0] = '\0';
            used = 0;
        }
    }
    // Sends what never reached the mark, which includes the heading when no scheme is registered.
    if (used > 0)
        write(text);
    if (buffered)
        ose::heap_free(text);
    return iNumBBQEntries;
}

int BadBlockMgr::GetAllBBSchemes() {
    return BBSchemesListing(WriteDebug);
}

// Returns null after each reported error, and otherwise whatever the factory returns. A null
// paramName selects the default parameter.
BadBlockMgr* BadBlockMgr::Construct(BB_SCHEME_PARAMS* params, char* paramName) {
    FlashProgAPI* host = params ? params->prog_api_p : nullptr;
    char name[kNameBuf];
    char msg[kNameBuf];
    const char* wanted = paramName ? paramName : kDefaultParamName;
    // A name that does not fit is refused rather than cut: a cut name would read some
    // other parameter.
    if (std::strlen(wanted) >= sizeof name || !host) {
        FormatCut(msg, sizeof msg, "Missing parameter: %s", wanted);
        ReportConstructError(host, 395, msg);
        return nullptr;
    }
    FormatCut(name, sizeof name, "%s", wanted);

    u32 wantedId = 0;
    if (!host->SFValueGet(name, &wantedId)) {
        FormatCut(msg, sizeof msg, "Missing parameter: %s", name);
        ReportConstructError(host, 395, msg);
        return nullptr;
    }

    BBQ_Ptr entry = nullptr;
    // The search stops at the first match, so of two schemes with the same id the one registered
    // earlier is built.
    for (int i = 0; i < iNumBBQEntries && !entry; ++i) {
        u32 id = 0;
        if (BBQ_Ptrs[i] && QueryId(BBQ_Ptrs[i], &id) && id == wantedId)
            entry = BBQ_Ptrs[i];
    }
    if (!entry) {
        char unsupported[kNameBuf];
        FormatCut(unsupported, sizeof unsupported, "Unsupported %s", name);
        FormatCut(msg, sizeof msg, "%s ID=0x%2X", unsupported, unsigned(wantedId));
        ReportConstructError(host, 404, msg);
        return nullptr;
    }

    // The name is logged before the factory runs, so the log shows which scheme was chosen even if
    // its construction fails.
    void* schemeName = nullptr;
    if (!entry(BB_QUERY_NAME, &schemeName) || !schemeName) {
        ReportConstructError(host, 409, "Error querying BadBlocking Scheme");
        return nullptr;
    }
    char line[kListingLine];
    FormatCut(line, sizeof line, "Bad blocking scheme = %s", static_cast<char*>(schemeName));
    host->EventLogPost(line);

    void* factory = nullptr;
    if (!entry(BB_QUERY_CONSTRUCT, &factory) || !factory) {
        ReportConstructError(host, 417, "Error constructing BadBlocking Scheme");
        return nullptr;
    }
    return reinterpret_cast<BBSchemeCtr>(factory)(params);
}

// *out is null whenever the result is false. The id is compared as unsigned, so -1 would match
// only 0xFFFFFFFF.
bool BadBlockMgr::GetBBSchemeCallBack(int id, BBQ_Ptr* out) {
    *out = nullptr;
    for (int i = 0; i < iNumBBQEntries; ++i) {
        u32 entryId = 0;
        if (BBQ_Ptrs[i] && QueryId(BBQ_Ptrs[i], &entryId) && entryId == u32(id)) {
            *out = BBQ_Ptrs[i];
            return true;
        }
    }
    return false;
}

bool BadBlockMgr::BBSchemeGetName(BBQ_Ptr entry, const char** name) {
    *name = nullptr;
    void* value = nullptr;
    if (!entry || !entry(BB_QUERY_NAME, &value) || !value)
        return false;
    *name = static_cast<const char*>(value);
    return true;
}

// True means that the factory was called, not that it built something, so *out needs its own null
// check. On false *out is left as it was, unlike in BBSchemeGetName, which clears it first.
bool BadBlockMgr::BBSchemeContruct(BBQ_Ptr entry, BB_SCHEME_PARAMS* params, BadBlockMgr** out) {
    void* factory = nullptr;
    if (!entry || !entry(BB_QUERY_CONSTRUCT, &factory) || !factory)
        return false;
    *out = reinterpret_cast<BBSchemeCtr>(factory)(params);
    return true;
}

// Resets only the state that BBMgr_MixedStyleMPF keeps between runs; the table of registered
// schemes stays filled.
void BBSchemesResetForTest() {
    BBMgr_MixedStyleMPF::ResetForTest();
}
