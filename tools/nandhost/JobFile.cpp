/*
 * Turns the text of a job file into a checked JobSpec, or throws a JobError that names the file,
 * the key and the fault. ReadJobFile loads the text and ParseJob parses it, then walks the
 * top-level keys in file order and hands nested values to the readers above it, which do their
 * checks through Checker. Tables with a fixed set of keys are searched for unknown ones before
 * their values are read. Rules that join several keys, such as whether an image is needed, wait
 * until the walk is over, since the keys may come in any order.
 */
#include "JobFile.h"

#include "TomlReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <utility>

namespace nandhost {

namespace {

using Step = sim::JobRunner::Step;

// A work space larger than the device's main array serves no job.
constexpr std::int64_t kMaxWorkSpace = std::int64_t(kBlocks) * kPagesPerBlock * kMainBytes;

// The steps a job file may name. ReadSteps matches against this list, and its order is the order
// in which an error message lists the known steps.
constexpr Step kNamedSteps[] = {Step::PowerUp, Step::IDCheck, Step::Erase, Step::BlankCheck,
                                Step::Program, Step::Verify,  Step::Read,  Step::PowerDown};

// A bare TOML key as it stands; anything else is written quoted.
bool BareKey(const std::string& key) {
    // all_of is true for an empty range, so the empty key needs its own test to come out quoted.
    if (key.empty())
        return false;
    return std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-';
    });
}

// Error messages show a key as the job file would have to write it: my key becomes "my key", and a
// quote or backslash inside it gets a backslash in front.
std::string KeyText(const std::string& key) {
    if (BareKey(key))
        return key;
    std::string quoted = "\"";
    for (char c : key) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// The words complete "it is ..." in the messages of Checker and of the readers that accept more
// than one type.
const char* TypeName(const toml::node& n) {
    switch (n.type()) {
    case toml::node_type::string:
        return "a text";
    case toml::node_type::integer:
        return "an integer";
    case toml::node_type::floating_point:
        return "a floating-point number";
    case toml::node_type::boolean:
        return "a boolean";
    case toml::node_type::array:
        return "an array";
    case toml::node_type::table:
        return "a table";
    default:
        return "a date or time";
    }
}

// The entries of a table in the order the file gives them, so the first fault a
// reader meets in the file is the one reported.
std::vector<std::pair<std::string, const toml::node*>> InFileOrder(const toml::table& table) {
    std::vector<std::pair<std::string, const toml::node*>> entries;
    // A toml::table iterates in the order of its keys, not of the file, hence the sort below. The
    // pointers lead into the table, which must outlive the returned list.
    for (auto&& [key, node] : table)
        entries.emplace_back(std::string(key.str()), &node);
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const toml::source_position pa = a.second->source().begin;
        const toml::source_position pb = b.second->source().begin;
        // The column decides between entries on one line, as in an inline table.
        return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
    });
    return entries;
}

// Typed access to TOML nodes for the readers below. A wrong type or range throws instead of
// returning, so a caller can use the result without testing it. The key passed along is the full
// path to the value and serves the message alone.
class Checker {
public:
    explicit Checker(std::string file) : m_file(std::move(file)) {}

    [[noreturn]] void Fail(const std::string& key, const std::string& what) const {
        throw JobError(m_file + ": " + key + ": " + what);
    }

    // The match is strict: a floating-point 3.0 does not pass for an integer, nor a quoted "3".
    // `expected` has to read on from "must be".
    void Type(const toml::node& n, const std::string& key, toml::node_type type, const char* expected) const {
        if (n.type() != type)
            Fail(key, std::string("must be ") + expected + " (it is " + TypeName(n) + ")");
    }

    std::int64_t Integer(const toml::node& n, const std::string& key, const char* expected) const {
        Type(n, key, toml::node_type::integer, expected);
        // as_integer gives null for a node of another type, but Type has thrown by then. Text,
        // Bool, Array and Table lean on the same order.
        return n.as_integer()->get();
    }

    // An integer in [lo, hi]; `what` says what the value is ("block", "page", ...).
    std::uint32_t Ranged(const toml::node& n, const std::string& key, std::int64_t lo, std::int64_t hi,
                         const std::string& what, const std::string& range) const {
        const std::int64_t v = Integer(n, key, "an integer");
        // Compared as 64 bits, before the cast: 4294967296 would otherwise turn into 0 and pass.
        // The cast keeps the value as long as the caller's lo is not negative and its hi fits in
        // 32 bits.
        if (v < lo || v > hi)
            Fail(key, what + " " + std::to_string(v) + " is outside " + range);
        return std::uint32_t(v);
    }

    std::uint32_t Block(const toml::node& n, const std::string& key) const {
        return Ranged(n, key, 0, kBlocks - 1, "block",
                      "the device (blocks 0-" + std::to_string(kBlocks - 1) + ")");
    }

    std::uint32_t Page(const toml::node& n, const std::string& key) const {
        return Ranged(n, key, 0, kPagesPerBlock - 1, "page",
                      "the block (pages 0-" + std::to_string(kPagesPerBlock - 1) + ")");
    }

    std::string Text(const toml::node& n, const std::string& key) const {
        Type(n, key, toml::node_type::string, "a text");
        return n.as_string()->get();
    }

    bool Bool(const toml::node& n, const std::string& key) const {
        Type(n, key, toml::node_type::boolean, "true or false");
        return n.as_boolean()->get();
    }

    // The reference points into the parsed tree and is good as long as ParseJob's root table
    // lives.
    const toml::array& Array(const toml::node& n, const std::string& key, const char* expected) const {
        Type(n, key, toml::node_type::array, expected);
        return *n.as_array();
    }

    const toml::table& Table(const toml::node& n, const std::string& key, const char* expected) const {
        Type(n, key, toml::node_type::table, expected);
        return *n.as_table();
    }

    // The keys of a table must all be known to the caller.
    void OnlyKeys(const toml::table& t, const std::string& prefix, std::initializer_list<const char*> known,
                  const char* context) const {
        // `prefix` brings its own dot. With "socket.1." a misspelt bad_block is reported as
        // socket.1.bad_block, followed by the keys a socket does know.
        for (const auto& entry : InFileOrder(t)) {
            // A structured binding cannot be captured before C++20 in every compiler (clang 14).
            const std::string& key = entry.first;
            const bool ok = std::any_of(known.begin(), known.end(), [&](const char* k) { return key == k; });
            if (!ok) {
                std::string list;
                for (const char* k : known)
                    list += std::string(list.empty() ? "" : ", ") + k;
                Fail(prefix + KeyText(key), std::string("unknown key ") + context + " (known: " + list + ")");
            }
        }
    }

private:
    std::string m_file;
};

// The path of a table entry, quoted where needed: a parameter called my name is reported as
// parameters."my name". An empty prefix stands for the top level.
std::string Child(const std::string& prefix, const std::string& key) {
    return prefix.empty() ? KeyText(key) : prefix + "." + KeyText(key);
}

// Indexes count from 0. Paths nest, so the fourth byte of a socket's first preset is
// socket.1.preset[0].bytes[3].
std::string Item(const std::string& key, std::size_t i) {
    return key + "[" + std::to_string(i) + "]";
}

// Reads both bad_blocks and erase_fail. Order and repeated blocks are kept as given, and an empty
// array gives an empty list.
std::vector<std::uint32_t> BlockList(const Checker& c, const toml::node& n, const std::string& key) {
    std::vector<std::uint32_t> blocks;
    const toml::array& a = c.Array(n, key, "an array of block numbers");
    for (std::size_t i = 0; i < a.size(); ++i)
        blocks.push_back(c.Block(a[i], Item(key, i)));
    return blocks;
}

// `block` is required and `page` may be left out, in which case f.page keeps the value
// ProgramFailSpec starts with.
std::vector<ProgramFailSpec> ProgramFails(const Checker& c, const toml::node& n, const std::string& key) {
    std::vector<ProgramFailSpec> out;
    const toml::array& a = c.Array(n, key, "an array of { block, page } tables");
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::string k = Item(key, i);
        const toml::table& t = c.Table(a[i], k, "a { block, page } table");
        c.OnlyKeys(t, k + ".", {"block", "page"}, "in a program failure");
        ProgramFailSpec f;
        if (!t.contains("block"))
            c.Fail(k, "names no block");
        // get returns null for a missing key, so the contains test above must come before this
        // dereference.
        f.block = c.Block(*t.get("block"), k + ".block");
        if (t.contains("page"))
            f.page = c.Page(*t.get("page"), k + ".page");
        out.push_back(f);
    }
    return out;
}

std::vector<BitFlipSpec> BitFlips(const Checker& c, const toml::node& n, const std::string& key) {
    std::vector<BitFlipSpec> out;
    const toml::array& a = c.Array(n, key, "an array of { block, page, byte, mask } tables");
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::string k = Item(key, i);
        const toml::table& t = c.Table(a[i], k, "a { block, page, byte, mask } table");
        c.OnlyKeys(t, k + ".", {"block", "page", "byte", "mask"}, "in a bit flip");
        // The four keys are looked for before any value is read, so a missing key is reported
        // ahead of a bad value in the same entry.
        for (const char* need : {"block", "page", "byte", "mask"})
            if (!t.contains(need))
                c.Fail(k, std::string("names no ") + need);
        BitFlipSpec f;
        f.block = c.Block(*t.get("block"), k + ".block");
        f.page = c.Page(*t.get("page"), k + ".page");
        // The byte counts from the start of the page through the spare area, so byte 2048 is the
        // first spare byte.
        f.byte = c.Ranged(*t.get("byte"), k + ".byte", 0, kPageBytes - 1, "byte",
                          "the page (bytes 0-" + std::to_string(kPageBytes - 1) + ", spare from " +
                              std::to_string(kMainBytes) + ")");
        // A mask of 0 would select no bit, so the range starts at 1. The upper bound makes the
        // cast to a byte exact.
        f.mask = std::uint8_t(c.Ranged(*t.get("mask"), k + ".mask", 1, 0xFF, "mask", "1-255 (0x01-0xFF)"));
        out.push_back(f);
    }
    return out;
}

// Plain block numbers and tables may stand side by side in one array, as in [5, { block = 9,
// from_operation = 3 }]. A plain number leaves fromOperation at the default of GrowsBadSpec.
std::vector<GrowsBadSpec> GrowsBad(const Checker& c, const toml::node& n, const std::string& key) {
    std::vector<GrowsBadSpec> out;
    const toml::array& a = c.Array(n, key, "an array of blocks or { block, from_operation } tables");
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::string k = Item(key, i);
        GrowsBadSpec g;
        if (a[i].is_table()) {
            const toml::table& t = *a[i].as_table();
            c.OnlyKeys(t, k + ".", {"block", "from_operation"}, "in a block that goes bad");
            if (!t.contains("block"))
                c.Fail(k, "names no block");
            g.block = c.Block(*t.get("block"), k + ".block");
            if (t.contains("from_operation"))
                g.fromOperation =
                    c.Ranged(*t.get("from_operation"), k + ".from_operation", 1,
                             std::numeric_limits<std::uint32_t>::max(), "operation", "1-4294967295");
        } else {
            // Tested here and not left to Block, whose message would say "must be an integer" and
            // not mention the table form.
            if (!a[i].is_integer())
                c.Fail(k, std::string("must be a block number or a { block, from_operation } table (it is ") +
                              TypeName(a[i]) + ")");
            g.block = c.Block(a[i], k);
        }
        out.push_back(g);
    }
    return out;
}

// Reads the bytes a socket's device gets on top of its contents. The list keeps the file's order,
// which is the order LoadSocketContents applies it in.
std::vector<PresetSpec> Presets(const Checker& c, const toml::node& n, const std::string& key) {
    std::vector<PresetSpec> out;
    const toml::array& a = c.Array(n, key, "an array of { block, page, byte, bytes } tables");
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::string k = Item(key, i);
        const toml::table& t = c.Table(a[i], k, "a { block, page, byte, bytes } table");
        c.OnlyKeys(t, k + ".", {"block", "page", "byte", "bytes"}, "in a preset");
        for (const char* need : {"block", "page", "byte", "bytes"})
            if (!t.contains(need))
                c.Fail(k, std::string("names no ") + need);
        PresetSpec p;
        p.block = c.Block(*t.get("block"), k + ".block");
        p.page = c.Page(*t.get("page"), k + ".page");
        p.byte = c.Ranged(*t.get("byte"), k + ".byte", 0, kPageBytes - 1, "byte",
                          "the page (bytes 0-" + std::to_string(kPageBytes - 1) + ", spare from " +
                              std::to_string(kMainBytes) + ")");
        const std::string bk = k + ".bytes";
        const toml::array& bytes = c.Array(*t.get("bytes"), bk, "an array of byte values");
        if (bytes.empty())
            c.Fail(bk, "holds no byte");
        for (std::size_t b = 0; b < bytes.size(); ++b)
            p.bytes.push_back(std::uint8_t(c.Ranged(bytes[b], Item(bk, b), 0, 0xFF, "value", "0-255")));
        // Start and length are each in range by now, but their sum may not be. From byte 2170, 6
        // bytes end exactly at the page's 2176 and pass; 7 are refused.
        if (p.byte + p.bytes.size() > kPageBytes)
            c.Fail(bk, std::to_string(p.bytes.size()) + " bytes from byte " + std::to_string(p.byte) +
                           " run past the end of the page (" + std::to_string(kPageBytes) + " bytes)");
        out.push_back(std::move(p));
    }
    return out;
}

// A file the job names, taken relative to the job file's folder.
std::filesystem::path FilePath(const Checker& c, const toml::node& n, const std::string& key,
                               const std::filesystem::path& jobFile) {
    // Whether the file exists is not looked at here; LoadImage and LoadSocketContents find that
    // out when they open it.
    const std::string path = c.Text(n, key);
    if (path.empty())
        c.Fail(key, "names no file");
    // A TOML text can carry a NUL through an escape, and a system call that takes a C string would
    // end the path there.
    if (path.find('\0') != std::string::npos)
        c.Fail(key, "the path holds a NUL character");
    const std::filesystem::path p(path);
    // An image "a.bin" named in jobs/x.toml is jobs/a.bin, whatever folder the program runs in.
    return p.is_absolute() ? p : jobFile.parent_path() / p;
}

// Reads one [socket.N] table. The table's existence is what makes the socket present: an empty one
// gives a present socket with every other field at its default.
SocketSpec ReadSocket(const Checker& c, const toml::node& n, const std::string& key,
                      const std::filesystem::path& jobFile) {
    const toml::table& t = c.Table(n, key, "a table");
    c.OnlyKeys(t, key + ".",
               {"contents", "bad_blocks", "preset", "program_fail", "erase_fail", "bitflips", "grows_bad",
                "wrong_id"},
               "in a socket");
    SocketSpec s;
    s.present = true;
    // OnlyKeys has refused unknown keys, so the chain needs no final else. A key added to one of
    // the two must be added to the other.
    for (const auto& [k, v] : InFileOrder(t)) {
        const std::string path = key + "." + k;
        if (k == "contents")
            s.contents = FilePath(c, *v, path, jobFile);
        else if (k == "bad_blocks")
            s.badBlocks = BlockList(c, *v, path);
        else if (k == "preset")
            s.preset = Presets(c, *v, path);
        else if (k == "program_fail")
            s.programFail = ProgramFails(c, *v, path);
        else if (k == "erase_fail")
            s.eraseFail = BlockList(c, *v, path);
        else if (k == "bitflips")
            s.bitFlips = BitFlips(c, *v, path);
        else if (k == "grows_bad")
            s.growsBad = GrowsBad(c, *v, path);
        else if (k == "wrong_id")
            s.wrongId = c.Bool(*v, path);
    }
    return s;
}

// The names are the job's own choice, so there is no OnlyKeys here. The TOML type decides the kind
// of parameter: 5 is a number, "5" is a text.
void ReadParameters(const Checker& c, const toml::node& n, JobSpec& job) {
    const toml::table& t = c.Table(n, "parameters", "a table of host parameters");
    for (const auto& [name, v] : InFileOrder(t)) {
        const std::string key = Child("parameters", name);
        // The module reads names and texts as C strings.
        if (name.empty())
            c.Fail(key, "a parameter needs a name");
        if (name.find('\0') != std::string::npos)
            c.Fail(key, "the name holds a NUL character");
        ParameterSpec p;
        p.name = name;
        if (v->is_string()) {
            p.isText = true;
            p.text = v->as_string()->get();
            if (p.text.find('\0') != std::string::npos)
                c.Fail(key, "the text holds a NUL character");
        } else if (v->is_integer()) {
            const std::int64_t value = v->as_integer()->get();
            // Checked as 64 bits before narrowing, so -1 is refused and does not become
            // 4294967295.
            if (value < 0 || value > std::int64_t(std::numeric_limits<std::uint32_t>::max()))
                c.Fail(key, "value " + std::to_string(value) +
                                " is out of range for a number parameter (0 to 4294967295)");
            p.value = std::uint32_t(value);
        } else {
            c.Fail(key, std::string("must be a number or a text (it is ") + TypeName(*v) + ")");
        }
        // Parameters end up in the order of the file.
        job.parameters.push_back(p);
    }
}

// Names must match StepKey exactly, including case. Repeated steps are kept, and an empty array
// gives an empty list, to which ParseJob adds the power-down.
std::vector<Step> ReadSteps(const Checker& c, const toml::node& n) {
    std::vector<Step> steps;
    const toml::array& a = c.Array(n, "steps", "an array of step names");
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::string key = Item("steps", i);
        const std::string name = c.Text(a[i], key);
        bool known = false;
        std::string list;
        // The loop runs on after a match, because the same pass builds the list of known names for
        // the message.
        for (Step s : kNamedSteps) {
            list += std::string(list.empty() ? "" : ", ") + StepKey(s);
            if (name == StepKey(s)) {
                steps.push_back(s);
                known = true;
            }
        }
        if (!known)
            c.Fail(key, "unknown step \"" + name + "\" (known: " + list + ")");
    }
    return steps;
}

} // namespace

// `file` is not opened here. It names the job, starts the error messages and gives the folder that
// relative paths begin from.
JobSpec ParseJob(const std::string& text, const std::filesystem::path& file) {
    const std::string fileName = file.string();
    const Checker c(fileName);
    toml::table root;
    try {
        root = toml::parse(text, fileName);
    } catch (const toml::parse_error& e) {
        // Syntax errors are reported as file:line:column, unlike the later faults, which name a
        // key.
        const toml::source_position at = e.source().begin;
        throw JobError(fileName + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) +
                       ": not a valid TOML file: " + std::string(e.description()));
    }

    JobSpec job;
    job.jobFile = file;
    job.jobName = file.stem().string();
    // Set before the walk, so a `steps` key replaces the default list as a whole and does not add
    // to it.
    job.steps = DefaultSteps();
    // Held back until the walk is over: the [socket.N] table it refers to may come later in the
    // file.
    std::optional<unsigned> readSocket;

    c.OnlyKeys(root, "",
               {"image", "image_layout", "steps", "window_blocks", "dump_blocks", "read_socket", "parameters",
                "fpga", "host", "socket"},
               "in a job file");
    for (const auto& [key, v] : InFileOrder(root)) {
        const toml::node& n = *v;
        if (key == "image") {
            job.image = FilePath(c, n, key, file);
        } else if (key == "image_layout") {
            const std::string layout = c.Text(n, key);
            if (layout == "page+spare")
                job.layout = ImageLayout::PageSpare;
            else if (layout == "main")
                job.layout = ImageLayout::Main;
            else
                c.Fail(key, "unknown layout \"" + layout + "\" (known: page+spare, main)");
        } else if (key == "steps") {
            job.steps = ReadSteps(c, n);
        } else if (key == "window_blocks") {
            job.windowBlocks = c.Ranged(n, key, 1, kBlocks, "value",
                                        "1-" + std::to_string(kBlocks) + " (blocks per window)");
        } else if (key == "dump_blocks") {
            const toml::array& a = c.Array(n, key, "an array [first, last] of two block numbers");
            if (a.size() != 2)
                c.Fail(key, "must hold two blocks, the first and the last (it holds " +
                                std::to_string(a.size()) + ")");
            // Both ends belong to the range, so [5, 5] is one block and only a first block above
            // the last is refused.
            job.dumpFirst = c.Block(a[0], Item(key, 0));
            job.dumpLast = c.Block(a[1], Item(key, 1));
            if (job.dumpFirst > job.dumpLast)
                c.Fail(key, "the first block " + std::to_string(job.dumpFirst) + " comes after the last " +
                                std::to_string(job.dumpLast));
        } else if (key == "read_socket") {
            // Sockets count from 1. The text "1-4" is written out here, as is the digit test for
            // [socket.N] below; both have to agree with kSockets.
            readSocket = c.Ranged(n, key, 1, kSockets, "socket", "1-4");
        } else if (key == "parameters") {
            ReadParameters(c, n, job);
        } else if (key == "fpga") {
            const toml::table& t = c.Table(n, key, "a table");
            c.OnlyKeys(t, "fpga.", {"version", "revision"}, "in the FPGA table");
            // Keys missing from this table, and from the host table below, leave the job's
            // defaults in place.
            if (t.contains("version"))
                job.fpgaVersion = std::uint16_t(
                    c.Ranged(*t.get("version"), "fpga.version", 0, 0xFFFF, "version", "0-0xFFFF"));
            if (t.contains("revision"))
                job.fpgaRevision =
                    std::uint8_t(c.Ranged(*t.get("revision"), "fpga.revision", 0, 0xFF, "revision", "0-255"));
        } else if (key == "host") {
            const toml::table& t = c.Table(n, key, "a table");
            c.OnlyKeys(t, "host.", {"miscompare_answer", "stream_windows", "work_space", "fail_malloc"},
                       "in the host table");
            if (t.contains("work_space"))
                job.workSpace = c.Ranged(*t.get("work_space"), "host.work_space", 0, kMaxWorkSpace, "size",
                                         "0-" + std::to_string(kMaxWorkSpace) + " bytes");
            if (t.contains("fail_malloc"))
                job.failMalloc =
                    c.Ranged(*t.get("fail_malloc"), "host.fail_malloc", 1,
                             std::numeric_limits<std::uint32_t>::max(), "request", "1-4294967295");
            if (t.contains("stream_windows"))
                job.streamWindows = c.Bool(*t.get("stream_windows"), "host.stream_windows");
            if (t.contains("miscompare_answer")) {
                const std::string a = c.Text(*t.get("miscompare_answer"), "host.miscompare_answer");
                if (a == "continue")
                    job.answer = MisCompareAnswer::Continue;
                else if (a == "fail")
                    job.answer = MisCompareAnswer::Fail;
                else if (a == "take-out")
                    job.answer = MisCompareAnswer::TakeOut;
                else
                    c.Fail("host.miscompare_answer",
                           "unknown answer \"" + a + "\" (known: continue, fail, take-out)");
            }
        } else if (key == "socket") {
            const toml::table& t = c.Table(n, key, "a table of sockets [socket.1] to [socket.4]");
            for (const auto& [number, s] : InFileOrder(t)) {
                const std::string k = Child("socket", number);
                // Exactly one digit is accepted, so "01" and "12" are refused. The size test comes
                // first because the key may be empty. The digit then gives the index: "3" goes to
                // sockets[2].
                if (number.size() != 1 || number[0] < '1' || number[0] > '4')
                    c.Fail(k, "socket number outside 1-4");
                job.sockets[unsigned(number[0] - '1')] = ReadSocket(c, *s, k, file);
            }
        }
    }

    // The host powers the sockets down at the end of every job.
    if (job.steps.empty() || job.steps.back() != Step::PowerDown)
        job.steps.push_back(Step::PowerDown);

    // Asked after the walk, when both the final steps and the image key are known.
    if (job.NeedsImage() && !job.image)
        c.Fail("image", "missing: the job programs, verifies or reads, and needs an image");

    if (readSocket) {
        // A socket named explicitly must be present even if the job has no read step.
        if (!job.Socket(*readSocket).present)
            c.Fail("read_socket", "socket " + std::to_string(*readSocket) + " is empty (no [socket." +
                                      std::to_string(*readSocket) + "] table)");
        job.readSocket = *readSocket;
    } else {
        // Without a read_socket key the lowest present socket is taken: with sockets 2 and 4
        // present it is 2. Finding none is a fault just for a job that reads.
        for (unsigned s = 1; s <= kSockets && !job.readSocket; ++s)
            if (job.Socket(s).present)
                job.readSocket = s;
        if (job.Reads() && !job.readSocket)
            c.Fail("steps", "the job reads, but no socket is present to read");
    }
    return job;
}

// The entry point for a job on disk. It turns the file into text and leaves the checks of its
// content to ParseJob.
JobSpec ReadJobFile(const std::filesystem::path& file) {
    std::error_code ec;
    // Tested first because some platforms let a stream open a folder and fail later, on the read.
    // If the query itself fails the answer is false, and the open below reports the trouble.
    if (std::filesystem::is_directory(file, ec))
        throw JobError(file.string() + ": is a folder, not a job file");
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw JobError(file.string() + ": cannot open the job file: " + std::strerror(errno));
    std::ostringstream text;
    // An empty file inserts nothing, which marks `text` as failed and not `in`; ParseJob then gets
    // an empty text.
    text << in.rdbuf();
    if (in.bad())
        throw JobError(file.string() + ": cannot read the job file");
    return ParseJob(text.str(), file);
}

} // namespace nandhost
