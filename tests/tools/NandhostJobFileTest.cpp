// The command-line host refuses a job it cannot run: a bad command line or a job file
// with anything wrong ends with exit status 2 and one message that names the file,
// the key and the fault, and nothing is written to the job's output folder.
#include "NandhostProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using hosttest::NandhostTest;
namespace fs = std::filesystem;

const std::string kImage = "image = \"img.bin\"\nimage_layout = \"main\"\n";

// One refused run. The last member has a default, so a case that runs job.toml leaves it out, and
// one that needs another command line gives its own.
struct BadJob {
    const char* what;
    // Written as job.toml even when args names another file; it is empty where the content does
    // not matter.
    std::string job;      // the text of job.toml
    // Compared in full, with the closing line break, so any change to the host's wording or to a
    // list of known keys has to be made here too.
    std::string expected; // standard error, whole
    std::vector<std::string> args{"run", "job.toml"};
};

// Fills the test folder with the files that the cases refer to by name. No job.toml is among them:
// each test writes its own, and the tests use a missing job.out as the sign that no job got as far
// as its output.
class NandhostJobFileTest : public NandhostTest {
protected:
    void SetUp() override {
        NandhostTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be checked here
        // before the folder is used.
        if (IsSkipped())
            return;
        // One block of main data: 64 pages of 2048 bytes.
        WriteBytes("img.bin", std::vector<std::uint8_t>(2048 * 64, 0x5A));
        WriteBytes("empty.bin", {});
        // One byte more than the device holds with its spare bytes (a sparse file).
        WriteBytes("big.bin", {});
        // 2048 blocks of 64 pages of 2176 bytes are 285212672 bytes, so this file holds 285212673.
        // resize_file needs an existing file, which is why an empty one is written first. The same
        // file is also too large as main pages, where the limit is 2048 * 64 * 2048 = 268435456.
        fs::resize_file(Dir() / "big.bin", 2048ull * 64 * 2176 + 1);
        // Dumps a socket cannot start from: a byte past a whole page, and one page more
        // than the device holds.
        WriteBytes("short.dump", std::vector<std::uint8_t>(2176 + 1, 0xFF));
        WriteBytes("long.dump", {});
        // A whole number of pages, 285214848 bytes, so that the size limit is what refuses it and
        // not the check for whole pages that short.dump meets.
        fs::resize_file(Dir() / "long.dump", 2048ull * 64 * 2176 + 2176);
        // Stands in for a file in three places: as the image, as a socket's contents and as the
        // job file itself.
        fs::create_directories(Dir() / "sub");
        // A plain file where the --out case wants a folder. Its text is read back after each case
        // to show that the host left it alone.
        Write("outfile", "kept");
    }
};

TEST_F(NandhostJobFileTest, BadJobFilesAreRefusedWithAMessageNamingFileKeyAndFault) {
    // Kept apart from the table so that the long list of known keys stands in one place.
    const std::string socketKeys =
        "(known: contents, bad_blocks, preset, program_fail, erase_fail, bitflips, grows_bad, wrong_id)";
    // Deliberately left open: each case adds its { ... } tables and the closing bracket. The
    // socket is number 2, which the expected messages repeat.
    const std::string preset = kImage + "[socket.2]\npreset = [";
    // Where a limit is tested, the value mostly lies just outside it: block 2048, page 64, byte
    // 2176, 4294967296 for a 32-bit number, 0x10000 for a 16-bit one, which the message shows as
    // 65536. Indexes in the messages count from 0, so steps[1] is the second step. The preset of 5
    // bytes from byte 2172 ends at 2172 + 5 = 2177, one past the 2176 of a page. The size limit is
    // reported before the whole-page rule: big.bin breaks both and is expected to be called too
    // large.
    const std::vector<BadJob> cases = {
        {"unknown top-level key", kImage + "imagefile = \"img.bin\"\n",
         "nandhost: job.toml: imagefile: unknown key in a job file (known: image, image_layout, steps, "
         "window_blocks, dump_blocks, read_socket, parameters, fpga, host, socket)\n"},
        {"wrong type", kImage + "window_blocks = \"8\"\n",
         "nandhost: job.toml: window_blocks: must be an integer (it is a text)\n"},
        {"window of no blocks", kImage + "window_blocks = 0\n",
         "nandhost: job.toml: window_blocks: value 0 is outside 1-2048 (blocks per window)\n"},
        {"no image for a programming job", "[socket.1]\n",
         "nandhost: job.toml: image: missing: the job programs, verifies or reads, and needs an image\n"},
        {"image not there", "image = \"nothere.bin\"\n",
         "nandhost: job.toml: image: cannot read \"nothere.bin\": no such file\n"},
        {"image is a folder", "image = \"sub\"\n",
         "nandhost: job.toml: image: cannot read \"sub\": it is a folder\n"},
        {"empty image", "image = \"empty.bin\"\n", "nandhost: job.toml: image: \"empty.bin\" is empty\n"},
        {"image larger than the device", "image = \"big.bin\"\n",
         "nandhost: job.toml: image: \"big.bin\" holds 285212673 bytes, more than the device (285212672 "
         "bytes as "
         "page+spare)\n"},
        {"the same image as main pages", "image = \"big.bin\"\nimage_layout = \"main\"\n",
         "nandhost: job.toml: image: \"big.bin\" holds 285212673 bytes, more than the device (268435456 "
         "bytes as "
         "main)\n"},
        // Pages with their spare bytes that do not come out whole: an image in the other
        // layout, or a wrong file.
        {"main pages read as page+spare", "image = \"img.bin\"\n",
         "nandhost: job.toml: image: \"img.bin\" holds 131072 bytes, not a whole number of 2176-byte pages "
         "as "
         "page+spare; it is 64 whole 2048-byte pages as main (image_layout = \"main\")\n"},
        {"no whole pages in either layout", "image = \"short.dump\"\n",
         "nandhost: job.toml: image: \"short.dump\" holds 2177 bytes, not a whole number of 2176-byte pages "
         "as page+spare\n"},
        {"unknown layout", "image = \"img.bin\"\nimage_layout = \"oob\"\n",
         "nandhost: job.toml: image_layout: unknown layout \"oob\" (known: page+spare, main)\n"},
        {"negative parameter", kImage + "[parameters]\n\"BB: max allowed\" = -1\n",
         "nandhost: job.toml: parameters.\"BB: max allowed\": value -1 is out of range for a number "
         "parameter (0 "
         "to 4294967295)\n"},
        {"parameter beyond 32 bits", kImage + "[parameters]\n\"Bad block handling type\" = 4294967296\n",
         "nandhost: job.toml: parameters.\"Bad block handling type\": value 4294967296 is out of range for a "
         "number parameter (0 to 4294967295)\n"},
        {"parameter neither number nor text", kImage + "[parameters]\n\"Hardware ECC\" = true\n",
         "nandhost: job.toml: parameters.\"Hardware ECC\": must be a number or a text (it is a boolean)\n"},
        {"socket 5", kImage + "[socket.5]\n", "nandhost: job.toml: socket.5: socket number outside 1-4\n"},
        {"socket 0", kImage + "[socket.0]\n", "nandhost: job.toml: socket.0: socket number outside 1-4\n"},
        {"bad block outside the device", kImage + "[socket.2]\nbad_blocks = [5, 2048]\n",
         "nandhost: job.toml: socket.2.bad_blocks[1]: block 2048 is outside the device (blocks 0-2047)\n"},
        {"negative erase failure block", kImage + "[socket.4]\nerase_fail = [-1]\n",
         "nandhost: job.toml: socket.4.erase_fail[0]: block -1 is outside the device (blocks 0-2047)\n"},
        {"program failure page outside the block",
         kImage + "[socket.1]\nprogram_fail = [{ block = 3, page = 64 }]\n",
         "nandhost: job.toml: socket.1.program_fail[0].page: page 64 is outside the block (pages 0-63)\n"},
        {"program failure without a block", kImage + "[socket.1]\nprogram_fail = [{ page = 1 }]\n",
         "nandhost: job.toml: socket.1.program_fail[0]: names no block\n"},
        {"bit flip beyond the spare bytes",
         kImage + "[socket.3]\nbitflips = [{ block = 7, page = 0, byte = 2176, mask = 1 }]\n",
         "nandhost: job.toml: socket.3.bitflips[0].byte: byte 2176 is outside the page (bytes 0-2175, spare "
         "from "
         "2048)\n"},
        {"bit flip of no bit",
         kImage + "[socket.3]\nbitflips = [{ block = 7, page = 0, byte = 1, mask = 0 }]\n",
         "nandhost: job.toml: socket.3.bitflips[0].mask: mask 0 is outside 1-255 (0x01-0xFF)\n"},
        {"bit flip without its page", kImage + "[socket.3]\nbitflips = [{ block = 7, byte = 1, mask = 1 }]\n",
         "nandhost: job.toml: socket.3.bitflips[0]: names no page\n"},
        {"block that goes bad given as text", kImage + "[socket.1]\ngrows_bad = [\"7\"]\n",
         "nandhost: job.toml: socket.1.grows_bad[0]: must be a block number or a { block, from_operation } "
         "table "
         "(it is a text)\n"},
        {"block that goes bad from operation 0",
         kImage + "[socket.1]\ngrows_bad = [{ block = 7, from_operation = 0 }]\n",
         "nandhost: job.toml: socket.1.grows_bad[0].from_operation: operation 0 is outside 1-4294967295\n"},
        {"unknown socket key", kImage + "[socket.1]\nbad_block = [1]\n",
         "nandhost: job.toml: socket.1.bad_block: unknown key in a socket " + socketKeys + "\n"},
        {"wrong id as a number", kImage + "[socket.1]\nwrong_id = 1\n",
         "nandhost: job.toml: socket.1.wrong_id: must be true or false (it is an integer)\n"},
        {"unknown step", kImage + "steps = [\"powerup\", \"flash\"]\n",
         "nandhost: job.toml: steps[1]: unknown step \"flash\" (known: powerup, idcheck, erase, blankcheck, "
         "program, verify, read, powerdown)\n"},
        {"steps not an array", kImage + "steps = \"program\"\n",
         "nandhost: job.toml: steps: must be an array of step names (it is a text)\n"},
        {"one dump block", kImage + "dump_blocks = [3]\n",
         "nandhost: job.toml: dump_blocks: must hold two blocks, the first and the last (it holds 1)\n"},
        {"dump blocks the wrong way round", kImage + "dump_blocks = [9, 3]\n",
         "nandhost: job.toml: dump_blocks: the first block 9 comes after the last 3\n"},
        {"read socket empty", kImage + "read_socket = 2\n[socket.1]\n",
         "nandhost: job.toml: read_socket: socket 2 is empty (no [socket.2] table)\n"},
        {"read socket 5", kImage + "read_socket = 5\n",
         "nandhost: job.toml: read_socket: socket 5 is outside 1-4\n"},
        {"read with no socket", kImage + "steps = [\"powerup\", \"read\"]\n",
         "nandhost: job.toml: steps: the job reads, but no socket is present to read\n"},
        {"FPGA version beyond 16 bits", kImage + "[fpga]\nversion = 0x10000\n",
         "nandhost: job.toml: fpga.version: version 65536 is outside 0-0xFFFF\n"},
        {"unknown FPGA key", kImage + "[fpga]\nboard = 1\n",
         "nandhost: job.toml: fpga.board: unknown key in the FPGA table (known: version, revision)\n"},
        {"stream windows as a number", kImage + "[host]\nstream_windows = 1\n",
         "nandhost: job.toml: host.stream_windows: must be true or false (it is an integer)\n"},
        {"unknown failure answer", kImage + "[host]\nmiscompare_answer = \"ignore\"\n",
         "nandhost: job.toml: host.miscompare_answer: unknown answer \"ignore\" (known: continue, fail, "
         "take-out)\n"},
        {"unknown host key", kImage + "[host]\nworkspace = 1\n",
         "nandhost: job.toml: host.workspace: unknown key in the host table (known: miscompare_answer, "
         "stream_windows, work_space, fail_malloc)\n"},
        {"work space larger than the device", kImage + "[host]\nwork_space = 268435457\n",
         "nandhost: job.toml: host.work_space: size 268435457 is outside 0-268435456 bytes\n"},
        {"negative work space", kImage + "[host]\nwork_space = -1\n",
         "nandhost: job.toml: host.work_space: size -1 is outside 0-268435456 bytes\n"},
        {"failing memory request 0", kImage + "[host]\nfail_malloc = 0\n",
         "nandhost: job.toml: host.fail_malloc: request 0 is outside 1-4294967295\n"},
        {"failing memory request as text", kImage + "[host]\nfail_malloc = \"3\"\n",
         "nandhost: job.toml: host.fail_malloc: must be an integer (it is a text)\n"},
        {"contents not there", kImage + "[socket.3]\ncontents = \"nothere.dump\"\n",
         "nandhost: job.toml: socket.3.contents: cannot read \"nothere.dump\": no such file\n"},
        {"contents a folder", kImage + "[socket.3]\ncontents = \"sub\"\n",
         "nandhost: job.toml: socket.3.contents: cannot read \"sub\": it is a folder\n"},
        {"contents not whole pages", kImage + "[socket.1]\n[socket.3]\ncontents = \"short.dump\"\n",
         "nandhost: job.toml: socket.3.contents: \"short.dump\" holds 2177 bytes, not a whole number of "
         "2176-byte pages\n"},
        {"contents a page longer than the device", kImage + "[socket.3]\ncontents = \"long.dump\"\n",
         "nandhost: job.toml: socket.3.contents: \"long.dump\" holds 285214848 bytes, more than the device "
         "(285212672 bytes)\n"},
        {"contents naming no file", kImage + "[socket.3]\ncontents = \"\"\n",
         "nandhost: job.toml: socket.3.contents: names no file\n"},
        {"contents as a number", kImage + "[socket.3]\ncontents = 1\n",
         "nandhost: job.toml: socket.3.contents: must be a text (it is an integer)\n"},
        {"preset not an array", kImage + "[socket.2]\npreset = { block = 1 }\n",
         "nandhost: job.toml: socket.2.preset: must be an array of { block, page, byte, bytes } tables (it "
         "is "
         "a table)\n"},
        {"preset block outside the device", preset + "{ block = 2048, page = 0, byte = 0, bytes = [0] }]\n",
         "nandhost: job.toml: socket.2.preset[0].block: block 2048 is outside the device (blocks 0-2047)\n"},
        {"preset page outside the block", preset + "{ block = 1, page = 64, byte = 0, bytes = [0] }]\n",
         "nandhost: job.toml: socket.2.preset[0].page: page 64 is outside the block (pages 0-63)\n"},
        {"preset byte outside the page", preset + "{ block = 1, page = 0, byte = 2176, bytes = [0] }]\n",
         "nandhost: job.toml: socket.2.preset[0].byte: byte 2176 is outside the page (bytes 0-2175, spare "
         "from 2048)\n"},
        {"preset value above a byte",
         preset + "{ block = 1, page = 0, byte = 0, bytes = [0] }, "
                  "{ block = 1, page = 0, byte = 0, bytes = [0, 0xFF, 256] }]\n",
         "nandhost: job.toml: socket.2.preset[1].bytes[2]: value 256 is outside 0-255\n"},
        {"preset value negative", preset + "{ block = 1, page = 0, byte = 0, bytes = [-1] }]\n",
         "nandhost: job.toml: socket.2.preset[0].bytes[0]: value -1 is outside 0-255\n"},
        {"preset value as text", preset + "{ block = 1, page = 0, byte = 0, bytes = [\"0\"] }]\n",
         "nandhost: job.toml: socket.2.preset[0].bytes[0]: must be an integer (it is a text)\n"},
        {"preset of no bytes", preset + "{ block = 1, page = 0, byte = 0, bytes = [] }]\n",
         "nandhost: job.toml: socket.2.preset[0].bytes: holds no byte\n"},
        {"preset past the end of the page",
         preset + "{ block = 1, page = 0, byte = 2172, bytes = [1, 2, 3, 4, 5] }]\n",
         "nandhost: job.toml: socket.2.preset[0].bytes: 5 bytes from byte 2172 run past the end of the page "
         "(2176 bytes)\n"},
        {"preset without its bytes", preset + "{ block = 1, page = 0, byte = 0 }]\n",
         "nandhost: job.toml: socket.2.preset[0]: names no bytes\n"},
        {"preset with a mask", preset + "{ block = 1, page = 0, byte = 0, bytes = [0], mask = 1 }]\n",
         "nandhost: job.toml: socket.2.preset[0].mask: unknown key in a preset (known: block, page, byte, "
         "bytes)\n"},
        {"job file not there",
         "",
         "nandhost: nojob.toml: cannot open the job file: No such file or directory\n",
         {"run", "nojob.toml"}},
        {"job file is a folder", "", "nandhost: sub: is a folder, not a job file\n", {"run", "sub"}},
        {"output folder is a file",
         kImage,
         "nandhost: \"outfile\" exists and is not a folder\n",
         {"run", "job.toml", "--out", "outfile"}},
    };
    // The cases share one folder and overwrite the same job.toml, so a case that did start a job
    // would leave job.out behind and make the later ones fail as well; the first failure is the
    // one to look at.
    for (const BadJob& c : cases) {
        SCOPED_TRACE(c.what);
        Write("job.toml", c.job);
        const hosttest::Result r = Nandhost(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.expected);
        // The message belongs on standard error alone; a refused job prints nothing on standard
        // output.
        EXPECT_EQ(r.out, "");
        // The folder that a run of job.toml writes by default, next to the job file.
        EXPECT_FALSE(fs::exists(Dir() / "job.out"));
        // Checked after each case, though only the --out case names this file.
        EXPECT_EQ(hosttest::ReadText(Dir() / "outfile"), "kept");
    }
}

TEST_F(NandhostJobFileTest, TextThatIsNotTomlIsRefusedWithItsPosition) {
    // The array is not closed. The line has 18 characters, so column 19 is its line break and
    // column 20 the place after it, where the text ends; with the two lines of kImage in front,
    // that is position 3:20.
    Write("job.toml", kImage + "steps = [\"powerup\"\n");
    const hosttest::Result r = Nandhost({"run", "job.toml"});
    EXPECT_EQ(r.status, 2);
    // rfind with position 0 finds the text only at the very start, so it works as a starts-with
    // test. What follows is the TOML reader's own wording, which is not compared.
    EXPECT_EQ(r.err.rfind("nandhost: job.toml:3:20: not a valid TOML file: ", 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists(Dir() / "job.out"));
}

// Non-ASCII characters where the TOML reader looks for whitespace (fuzz_nandhost,
// regressions toml-non-ascii-*): a plain refusal at the character, or a string that holds
// it, never the reader's undefined behaviour (the sanitizer build stops on that).
TEST_F(NandhostJobFileTest, NonAsciiCharactersWhereWhitespaceMayStandAreReadSafely) {
    // Each pair is a job text and the start of the expected message. The escapes are two-byte
    // UTF-8 characters: one at the very start of the file, one after the six characters of "steps
    // ", hence column 7, and one after a backslash at a line end inside a multi-line string, where
    // TOML drops the whitespace that follows. That third text is valid TOML, so it gets past the
    // reader and is refused for its unknown key s, without a position.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\xc6\xbe\n", "nandhost: job.toml:1:1: not a valid TOML file: "},
        {kImage + "steps \xc8\x95= []\n", "nandhost: job.toml:3:7: not a valid TOML file: "},
        {kImage + "s = \"\"\"\\\n\xc2\xa7\"\"\"\n", "nandhost: job.toml: s: unknown key in a job file"},
    };
    for (const auto& [job, start] : cases) {
        SCOPED_TRACE(job);
        Write("job.toml", job);
        const hosttest::Result r = Nandhost({"run", "job.toml"});
        EXPECT_EQ(r.status, 2);
        // Compares only the start, so the third case needs no copy of the list of known keys.
        EXPECT_EQ(r.err.rfind(start, 0), 0u) << r.err;
        EXPECT_FALSE(fs::exists(Dir() / "job.out"));
    }
}

TEST_F(NandhostJobFileTest, BadCommandLinesExitWithTwo) {
    // In turn: no command, an unknown command, a run without a job file, an unknown option, a
    // surplus argument, a pattern without its block count, and a count one above the device's 2048
    // blocks.
    const std::vector<std::vector<std::string>> lines = {{},
                                                         {"flash"},
                                                         {"run"},
                                                         {"run", "job.toml", "--speed"},
                                                         {"schemes", "extra"},
                                                         {"pattern", "x.bin"},
                                                         {"pattern", "x.bin", "--blocks", "2049"}};
    for (const auto& args : lines) {
        SCOPED_TRACE(testing::PrintToString(args));
        const hosttest::Result r = Nandhost(args);
        EXPECT_EQ(r.status, 2);
        // Unlike the job file cases, only the presence of a message is checked, not its wording.
        EXPECT_NE(r.err, "");
        // The file that the two pattern lines name; a refused command must not create it, not even
        // empty.
        EXPECT_FALSE(fs::exists(Dir() / "x.bin"));
    }
    // The counterpart to the refusals: asking for help is a valid command line and ends with 0.
    EXPECT_EQ(Nandhost({"--help"}).status, 0);
}

} // namespace
