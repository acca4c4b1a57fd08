// Firmware files that widely used tools nobody here wrote make, run as they come from Debian at test time:
// dfu-util's dfuse-pack, srecord's srec_cat, binutils' objcopy and python3-intelhex's bin2hex. Each file is
// flashed with the command-line tool onto a virtual sensor, whose whole flash is then compared byte for byte
// with the bytes the file was made from. A file that the tool would write only in part, or not at all, fails
// the firmware check: nothing is written and nothing is reported as flashed.

#include "tests/cli/SimulatedBusTest.h"
#include "tests/dfuse/DfuseFileBuilder.h"
#include "tests/support/SensorFlash.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using tarnix::test::sensor_flash::kPage;
using tarnix::test::sensor_flash::kStart;
using tarnix::test::sensor_flash::Pattern;

const std::string kFlashed = "\nFlashing complete.\nOperation succeeded\n";
const std::string kCheckFailed = "Error: Failed firmware check.\n\n";
constexpr std::uint32_t kFlashSize = tarnix::sim::kFlashSize;

// Bytes to be placed at an address.
struct Piece {
    std::uint32_t address;
    std::vector<std::uint8_t> bytes;
};

std::string Hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// A firmware the virtual sensor boots: the header "TNXFW1" at offset 0x200, then the firmware version and
// the parameter schema version 1.1 as little-endian 16-bit numbers; no byte of it is 0xFF.
std::vector<std::uint8_t> Firmware(std::size_t size, std::uint8_t major, std::uint8_t minor)
{
    std::vector<std::uint8_t> bytes = Pattern(size, major);
    const std::vector<std::uint8_t> header = {'T', 'N', 'X', 'F', 'W', '1', major, 0, minor, 0, 1, 0, 1, 0};
    std::copy(header.begin(), header.end(), bytes.begin() + 0x200);
    return bytes;
}

// The offset of the first byte where two flash contents differ, for a readable failure.
std::string FirstDifference(const std::vector<std::uint8_t>& flash, const std::vector<std::uint8_t>& expected)
{
    if (flash.size() != expected.size()) {
        return "the flash read has " + std::to_string(flash.size()) + " bytes";
    }
    const auto differs = std::mismatch(flash.begin(), flash.end(), expected.begin());
    return "first difference at " + Hex(static_cast<std::uint32_t>(kStart + (differs.first - flash.begin())));
}

class OtherToolsFirmwareTest : public SimulatedBusTest {
protected:
    // Runs one of the outside tools; the test fails when it does not succeed.
    void Make(const std::vector<std::string>& words)
    {
        const tarnix::test::ToolRun run = tarnix::test::RunCommand(words, bus.Files());
        ASSERT_EQ(run.exitCode, 0) << words.front() << " failed: " << run.out << run.err;
    }

    // Writes a piece's bytes to a binary file of the test's folder; answers its path.
    std::string Binary(const std::string& name, const Piece& piece) { return bus.Files().Write(name, piece.bytes); }

    // "ADDRESS:FILE" for dfuse-pack's -b, with "@ALTERNATE" after the address when one is given.
    std::string Packed(const std::string& name, const Piece& piece, const std::string& alternate = "")
    {
        return Hex(piece.address) + alternate + ":" + Binary(name, piece);
    }

    // An Intel hex file of the piece made by objcopy.
    std::string ObjcopyHex(const std::string& name, const Piece& piece)
    {
        const std::string hex = bus.File(name);
        Make({"objcopy", "-I", "binary", "-O", "ihex", "--change-addresses", Hex(piece.address),
              Binary(name + ".bin", piece), hex});
        return hex;
    }

    // An Intel hex file of the piece made by python3-intelhex's bin2hex.
    std::string Bin2Hex(const std::string& name, const Piece& piece)
    {
        const std::string hex = bus.File(name);
        Make({"/usr/bin/python3", "/usr/share/python3-intelhex/bin2hex.py", "--offset=" + Hex(piece.address),
              Binary(name + ".bin", piece), hex});
        return hex;
    }

    // The test's one sensor, in normal mode; it erases and programs without delay.
    void SetUp() override
    {
        SimulatedBusTest::SetUp();
        serial = Plug({"--page-ms", "0", "--reenumerate-ms", "50"});
        ASSERT_FALSE(serial.empty());
    }

    // Flashes the file onto the sensor; the flash must then hold what it held before with every page that a
    // piece touches erased and the pieces' bytes written, and the sensor must start the new firmware.
    void ExpectFlashedByteForByte(const std::string& file, const std::vector<Piece>& pieces)
    {
        std::vector<std::uint8_t> expected = ReadFlash(serial, kStart, kFlashSize);
        ASSERT_EQ(expected.size(), kFlashSize);
        for (const Piece& piece : pieces) {
            const std::size_t first = (piece.address - kStart) / kPage * kPage;
            const std::size_t end = (piece.address - kStart + piece.bytes.size() + kPage - 1) / kPage * kPage;
            std::fill(expected.begin() + first, expected.begin() + end, 0xFF);
        }
        for (const Piece& piece : pieces) {
            std::copy(piece.bytes.begin(), piece.bytes.end(), expected.begin() + (piece.address - kStart));
        }

        const ProgramRun run = RunCli({"-f", file});
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_GE(run.out.size(), kFlashed.size());
        EXPECT_EQ(run.out.substr(run.out.size() - std::min(run.out.size(), kFlashed.size())), kFlashed) << run.out;
        EXPECT_TRUE(WaitForMode(serial, "normal")) << "the sensor did not start the new firmware";
        const std::vector<std::uint8_t> flash = ReadFlash(serial, kStart, kFlashSize);
        EXPECT_TRUE(flash == expected) << FirstDifference(flash, expected);
    }

    // The check refuses the file: the sensor stays in configuration mode with its flash as it was.
    void ExpectRefusedByTheCheck(const std::string& file)
    {
        const std::vector<std::uint8_t> before = ReadFlash(serial, kStart, kFlashSize);
        ASSERT_EQ(before.size(), kFlashSize);
        const ProgramRun run = RunCli({"-f", file});
        EXPECT_EQ(run.out, kCheckFailed) << file;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitCode, 255);
        EXPECT_EQ(ModeOf(serial), "dfu");
        const std::vector<std::uint8_t> after = ReadFlash(serial, kStart, kFlashSize);
        EXPECT_TRUE(after == before) << file << ": " << FirstDifference(after, before);
    }

    std::string serial;
    // Firmware that leaves the parameter page (0x08004000 to 0x080047FF) alone.
    const Piece firmware{kStart, Firmware(0x1003, 5, 1)};
};

// ---- DfuSe files from dfuse-pack ----

// Elements out of address order, lengths that are no multiple of 8, two elements in one page, an element at
// an odd address and one that ends at the end of the flash.
TEST_F(OtherToolsFirmwareTest, DfusePackBinariesInSeveralElements)
{
    const Piece odd{0x08006001, Pattern(1001, 7)};
    const Piece small{0x08005000, Pattern(13, 9)};
    const Piece samePage{0x08005100, Pattern(5, 11)};
    const Piece last{kStart + kFlashSize - 7, Pattern(7, 13)};
    const std::string dfu = bus.File("fw.dfu");
    Make({"dfuse-pack", "-b", Packed("odd.bin", odd), "-b", Packed("last.bin", last), "-b",
          Packed("firmware.bin", firmware), "-b", Packed("same-page.bin", samePage), "-b", Packed("small.bin", small),
          dfu});
    ExpectFlashedByteForByte(dfu, {odd, last, firmware, samePage, small});
}

// Intel hex files from objcopy and bin2hex packed into one image for other device ids.
TEST_F(OtherToolsFirmwareTest, DfusePackIntelHexFilesForOtherIds)
{
    const Piece big{kStart, Firmware(0x3FFD, 5, 2)};
    const Piece tail{0x08010003, Pattern(77, 21)};
    const std::string dfu = bus.File("fw.dfu");
    Make({"dfuse-pack", "-D", "0x1234:0x5678", "-i", ObjcopyHex("firmware.hex", big), "-i", Bin2Hex("tail.hex", tail),
          dfu});
    ExpectFlashedByteForByte(dfu, {big, tail});
}

// An S-record file from srec_cat with two separate ranges.
TEST_F(OtherToolsFirmwareTest, DfusePackSRecordFile)
{
    const Piece tail{0x08009000, Pattern(333, 17)};
    const std::string srec = bus.File("fw.s19");
    Make({"srec_cat", Binary("firmware.bin", firmware), "-binary", "-offset", Hex(firmware.address),
          Binary("tail.bin", tail), "-binary", "-offset", Hex(tail.address), "-o", srec, "-motorola"});
    const std::string dfu = bus.File("fw.dfu");
    Make({"dfuse-pack", "-s", srec, "-D", "0xABCD:0x0001", dfu});
    ExpectFlashedByteForByte(dfu, {firmware, tail});
}

// ---- Files the tool would write only in part, or not at all ----

TEST_F(OtherToolsFirmwareTest, DataForAnotherAlternateSettingFailsTheCheck)
{
    const Piece options{0x1FFFC000, Pattern(16, 3)};
    const std::string twoImages = bus.File("two-images.dfu");
    Make({"dfuse-pack", "-b", Packed("firmware.bin", firmware), "-b", Packed("options.bin", options, "@1"), twoImages});
    ExpectRefusedByTheCheck(twoImages);

    const std::string otherAlternate = bus.File("alternate-1.dfu");
    Make({"dfuse-pack", "-a", "1", "-i", ObjcopyHex("firmware.hex", firmware), otherAlternate});
    ExpectRefusedByTheCheck(otherAlternate);
}

TEST_F(OtherToolsFirmwareTest, FilesWithoutDataFailTheCheck)
{
    const Piece nothing{kStart, {}};
    const std::string emptyElement = bus.File("empty-element.dfu");
    Make({"dfuse-pack", "-b", Packed("nothing.bin", nothing), emptyElement});
    ExpectRefusedByTheCheck(emptyElement);

    ExpectRefusedByTheCheck(Bin2Hex("bin2hex-nothing.hex", nothing));
    const std::string srecNothing = bus.File("srec-nothing.hex");
    Make({"srec_cat", Binary("nothing.bin", nothing), "-binary", "-o", srecNothing, "-intel"});
    ExpectRefusedByTheCheck(srecNothing);

    // No tool here makes a DfuSe image without elements; the file is built byte by byte.
    DfuseFileBuilder noElement;
    noElement.targets = {{0, "ST...", {}}};
    ExpectRefusedByTheCheck(bus.Files().Write("no-element.dfu", noElement.Build()));
}

// ---- Intel hex with bytes given twice ----

// A hex file that gives some bytes a second time, as joining two tools' files does: srec_cat and objcopy
// accept it when the copies agree, and so does the tool; srec_cat refuses copies that differ, and so does
// the tool.
TEST_F(OtherToolsFirmwareTest, IntelHexThatRepeatsBytes)
{
    const Piece code{kStart, Firmware(0x1000, 5, 3)};
    ObjcopyHex("whole.hex", code);
    const std::string whole = bus.Files().Read("whole.hex");
    const std::string endRecord = ":00000001FF";
    ASSERT_NE(whole.rfind(endRecord), std::string::npos) << whole;
    const std::string withoutEnd = whole.substr(0, whole.rfind(endRecord));

    // The bytes from 0x08000100 to 0x0800017F once more, from srec_cat; then once more with one byte changed.
    const auto again = [&](const std::string& name, const Piece& piece) {
        const std::string part = bus.File(name + ".part.hex");
        Make({"srec_cat", Binary(name + ".bin", piece), "-binary", "-offset", Hex(piece.address), "-crop", "0x08000100",
              "0x08000180", "-o", part, "-intel"});
        return bus.Files().Write(name, withoutEnd + bus.Files().Read(name + ".part.hex"));
    };
    const std::string repeated = again("repeated.hex", code);
    Piece changedCode = code;
    changedCode.bytes[0x140] ^= 0x01;
    const std::string conflicting = again("conflicting.hex", changedCode);

    Make({"srec_cat", repeated, "-intel", "-offset", "-" + Hex(kStart), "-o", bus.File("srec.bin"), "-binary"});
    EXPECT_EQ(bus.Files().ReadBytes("srec.bin"), code.bytes) << "what srec_cat reads from the file";
    Make({"objcopy", "-I", "ihex", "-O", "binary", repeated, bus.File("objcopy.bin")});
    EXPECT_EQ(bus.Files().ReadBytes("objcopy.bin"), code.bytes) << "what objcopy reads from the file";
    EXPECT_NE(
        tarnix::test::RunCommand({"srec_cat", conflicting, "-intel", "-o", bus.File("c.bin"), "-binary"}, bus.Files())
            .exitCode,
        0)
        << "srec_cat takes differing bytes for one address";

    ExpectFlashedByteForByte(repeated, {code});
    ExpectRefusedByTheCheck(conflicting);
}

}  // namespace
