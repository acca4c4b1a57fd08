#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "sim/sensor/BusConstants.h"
#include "sim/sensor/UsbDescriptorBuilder.h"
#include "tests/support/HidReportLayout.h"

namespace tarnix::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint16_t Le16(const Bytes& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes.at(at) | (bytes.at(at + 1) << 8));
}

// The text of a string descriptor (UTF-16LE units, as numbers).
std::vector<std::uint16_t> Units(const Bytes& descriptor)
{
    std::vector<std::uint16_t> units;
    for (std::size_t at = 2; at + 1 < descriptor.size(); at += 2) {
        units.push_back(Le16(descriptor, at));
    }
    return units;
}

TEST(UsbDescriptorBuilder, StringsAreUtf16WithTheirLength)
{
    const Bytes ascii = UsbDescriptorBuilder::String("TS-200");
    EXPECT_EQ(ascii.size(), 2u + 2 * 6);
    EXPECT_EQ(ascii[0], ascii.size());
    EXPECT_EQ(ascii[1], 0x03);
    EXPECT_EQ(Units(ascii), (std::vector<std::uint16_t>{'T', 'S', '-', '2', '0', '0'}));
    EXPECT_EQ(Units(UsbDescriptorBuilder::String("\xC3\x84r\xE2\x82\xAC")),
              (std::vector<std::uint16_t>{0xC4, 'r', 0x20AC}));
    EXPECT_EQ(Units(UsbDescriptorBuilder::String("\xF0\x9F\x98\x80")), (std::vector<std::uint16_t>{0xD83D, 0xDE00}));
    EXPECT_EQ(UsbDescriptorBuilder::LanguageList(), (Bytes{4, 0x03, 0x09, 0x04}));
}

TEST(UsbDescriptorBuilder, MalformedUtf8BecomesReplacementCharacters)
{
    // A stray continuation byte, an overlong encoding of '/', a sequence cut short at the end, an encoded
    // surrogate.
    EXPECT_EQ(Units(UsbDescriptorBuilder::String("a\x80"
                                                 "b")),
              (std::vector<std::uint16_t>{'a', 0xFFFD, 'b'}));
    EXPECT_EQ(Units(UsbDescriptorBuilder::String("\xC0\xAF")), (std::vector<std::uint16_t>{0xFFFD, 0xFFFD}));
    EXPECT_EQ(Units(UsbDescriptorBuilder::String("x\xE2\x82")), (std::vector<std::uint16_t>{'x', 0xFFFD}));
    EXPECT_EQ(Units(UsbDescriptorBuilder::String("\xED\xA0\x80")), (std::vector<std::uint16_t>{0xFFFD}));
}

TEST(UsbDescriptorBuilder, LongTextsAreCutToWhatADescriptorHolds)
{
    const Bytes longText = UsbDescriptorBuilder::String(std::string(300, 'x'));
    EXPECT_EQ(longText.size(), 254u);
    EXPECT_EQ(longText[0], 254);
    // 125 letters and then an emoji: its surrogate pair would end at unit 127, so neither half is kept.
    const Bytes cutPair = UsbDescriptorBuilder::String(std::string(125, 'y') + "\xF0\x9F\x98\x80");
    EXPECT_EQ(Units(cutPair).size(), 125u);
    EXPECT_EQ(Units(cutPair).back(), 'y');
    EXPECT_EQ(cutPair[0], cutPair.size());
}

TEST(UsbDescriptorBuilder, ReportDescriptorDeclaresTheThreeFeatureReports)
{
    for (const std::uint16_t usagePage : {0xFF00, 0x00FF}) {
        const test::ReportLayout layout =
            test::ParseReportDescriptor(UsbDescriptorBuilder::SensorReportDescriptor(usagePage, 0x0001, 257));
        EXPECT_TRUE(layout.wellFormed);
        EXPECT_EQ(layout.openCollections, 0);
        EXPECT_EQ(layout.usagePage, usagePage);
        EXPECT_EQ(layout.usage, 0x0001u);
        EXPECT_EQ(layout.featureBits,
                  (std::map<int, std::uint32_t>{{0x01, 257 * 8}, {0x02, 257 * 8}, {0x80, 257 * 8}}));
    }
}

// DFU 1.1's DFU-mode descriptor set: the configuration holds one DFU interface; each memory is an
// alternate setting of it (class 0xFE, subclass 1, DFU-mode protocol 2, no endpoints), numbered from 0 on,
// named by its memory layout string; the functional descriptor follows the interface descriptors and ends the
// set.
TEST(UsbDescriptorBuilder, BootloaderConfigurationIsTheDfuModeDescriptorSetOfASystemBootloader)
{
    const Bytes configuration = UsbDescriptorBuilder::BootloaderConfiguration(2048);
    ASSERT_GE(configuration.size(), UsbDescriptorBuilder::kConfigurationHeaderLength);
    EXPECT_EQ(Le16(configuration, 2), configuration.size());
    EXPECT_EQ(configuration[4], 1) << "bNumInterfaces";

    std::vector<Bytes> descriptors;
    for (std::size_t at = UsbDescriptorBuilder::kConfigurationHeaderLength; at < configuration.size();
         at += configuration[at]) {
        ASSERT_GE(configuration[at], 2u);
        ASSERT_LE(at + configuration[at], configuration.size());
        descriptors.emplace_back(configuration.begin() + at, configuration.begin() + at + configuration[at]);
    }
    ASSERT_GE(descriptors.size(), 3u) << "several alternate settings and the functional descriptor";
    for (std::size_t setting = 0; setting + 1 < descriptors.size(); ++setting) {
        EXPECT_EQ(descriptors[setting],
                  (Bytes{9, 0x04, 0, static_cast<std::uint8_t>(setting), 0, 0xFE, 0x01, 0x02,
                         static_cast<std::uint8_t>(UsbDescriptorBuilder::kLayoutString + setting)}))
            << "alternate setting " << setting;
    }
    EXPECT_EQ(descriptors.size() - 1, kDfuMemoryLayouts.size()) << "one alternate setting per memory";
    EXPECT_EQ(descriptors.back(), (Bytes{9, 0x21, 0x0B, 0xFF, 0x00, 0x00, 0x08, 0x1A, 0x01}))
        << "will detach, upload and download, not manifestation tolerant; 255 ms, 2048-byte transfers, DfuSe";
    EXPECT_EQ(descriptors.back(), UsbDescriptorBuilder::DfuFunctional(2048));
    EXPECT_EQ(UsbDescriptorBuilder::BootloaderInterface(2048, UsbDescriptorBuilder::kLayoutString),
              Bytes(configuration.begin() + UsbDescriptorBuilder::kConfigurationHeaderLength, configuration.end()));
}

// A DfuSe memory layout: "@" name "/0x" start address "/" sectors (count "*" size, unit B, K, M or blank for
// bytes, memory type a-g), separated by commas; the internal flash first.
TEST(UsbDescriptorBuilder, EachAlternateSettingIsNamedByAMemoryLayout)
{
    const std::regex layout(R"(@[^/]+/0x[0-9A-Fa-f]{8}/\d+\*\d+[ BKM][a-g](,\d+\*\d+[ BKM][a-g])*)");
    ASSERT_GE(kDfuMemoryLayouts.size(), 2u);
    EXPECT_STREQ(kDfuMemoryLayouts[0], "@Internal Flash  /0x08000000/64*002Kg");
    std::set<std::string> names;
    for (const char* memory : kDfuMemoryLayouts) {
        EXPECT_TRUE(std::regex_match(memory, layout)) << memory;
        names.insert(std::string(memory).substr(0, std::string(memory).find('/')));
    }
    EXPECT_EQ(names.size(), kDfuMemoryLayouts.size()) << "every memory has a name of its own";
}

}  // namespace
}  // namespace tarnix::sim
