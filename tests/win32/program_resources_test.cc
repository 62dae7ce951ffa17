// The program file's resources, read back from the built program: its identity, its manifest,
// its icon group, that it is a windowed program and that it ships without debug information.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/utf16.h"
#include "base/wide_win32.h"

namespace velto::shell::win32 {
namespace {

// VELTO_PROGRAM_EXE is a build-time string holding the built program's path in UTF-8.
std::filesystem::path program_path() { return path_from_utf8(VELTO_PROGRAM_EXE); }

// Reads the whole file. A file that cannot be opened yields an empty vector, which the callers
// assert against.
std::vector<unsigned char> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ProgramFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Mapped as a data file and image resource only: no code of the program runs, yet the resource
    // functions work on the handle.
    module_ = LoadLibraryExW(program_path().c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << system_error_text(GetLastError());
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }

  // Returns an empty vector when the resource is absent. The bytes point into the mapped module,
  // so they are copied while it is still loaded.
  std::vector<unsigned char> resource(const wchar_t* type, const wchar_t* name) const {
    HRSRC found = FindResourceW(module_, name, type);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module_, found);
    const auto* data = static_cast<const unsigned char*>(LockResource(loaded));
    return data ? std::vector<unsigned char>(data, data + SizeofResource(module_, found))
                : std::vector<unsigned char>();
  }

  HMODULE module_ = nullptr;
};

TEST_F(ProgramFile, VersionInformationIsLanguageNeutralUnicodeWithEveryField) {
  const std::vector<unsigned char> block = resource(RT_VERSION, MAKEINTRESOURCEW(VS_VERSION_INFO));
  ASSERT_FALSE(block.empty());
  // VerQueryValueW wants a writable copy of the block.
  std::vector<unsigned char> copy(block.begin(), block.end());
  // Doubled, so the buffer extends past the raw block; the extra bytes are zero.
  copy.resize(block.size() * 2);

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT size = 0;
  // The root path "\\" yields the fixed-size part of the version information.
  ASSERT_TRUE(VerQueryValueW(copy.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
  ASSERT_GE(size, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // MAKELONG(low, high): the MS word pair holds major (high) and minor (low), both 0, and the LS
  // pair holds 101 in its high word and 0 in its low word.
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(0, 0));
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, 101));  // 0.0.101.0
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(0, 0));
  EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(0, 101));
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(copy.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &size));
  // Exactly one pair of WORDs: one language with one code page.
  ASSERT_EQ(size, 4u);
  EXPECT_EQ(translation[0], 0x0000);  // language neutral
  EXPECT_EQ(translation[1], 0x04B0);  // Unicode

  const struct {
    const wchar_t* name;
    const char* value;
  } fields[] = {
      {L"CompanyName", "velto"},   {L"FileDescription", "青禾笺"}, {L"ProductName", "青禾笺"},
      {L"FileVersion", "0.0.101"}, {L"ProductVersion", "0.0.101"},
  };
  for (const auto& field : fields) {
    wchar_t* text = nullptr;
    // The block name is that pair in hex, 0000 then 04B0, so it follows from the translation
    // checked above.
    const std::wstring key = std::wstring(L"\\StringFileInfo\\000004B0\\") + field.name;
    ASSERT_TRUE(VerQueryValueW(copy.data(), key.c_str(), reinterpret_cast<void**>(&text), &size))
        << from_wide_lossy(field.name);
    EXPECT_EQ(from_wide_lossy(text), field.value) << from_wide_lossy(field.name);
  }
}

TEST_F(ProgramFile, ManifestAsksForCommonControlsSixAndNothingElse) {
  const std::vector<unsigned char> bytes =
      resource(RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID);
  ASSERT_FALSE(bytes.empty());
  const std::string xml(bytes.begin(), bytes.end());
  auto count = [&xml](const std::string& what) {
    std::size_t n = 0;
    // Searching again from at + 1 also counts overlapping matches, so a repeated attribute cannot
    // hide.
    for (std::size_t at = xml.find(what); at != std::string::npos; at = xml.find(what, at + 1)) ++n;
    return n;
  };
  // One dependency with one identity, and neither trustInfo nor application elements, so the
  // manifest declares nothing beyond that dependency.
  EXPECT_EQ(count("<dependency>"), 1u);
  EXPECT_EQ(count("<assemblyIdentity"), 1u);
  EXPECT_EQ(count("<trustInfo"), 0u);
  EXPECT_EQ(count("<application"), 0u);
  for (const char* attribute :
       {"type=\"win32\"", "name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"",
        "processorArchitecture=\"*\"", "publicKeyToken=\"6595b64144ccf1df\"", "language=\"*\""}) {
    EXPECT_EQ(count(attribute), 1u) << attribute;
  }
}

#pragma pack(push, 2)
// Packed to two bytes, it is 14 bytes, matching an entry of an icon group resource. An .ico file's
// own directory entry is 16 bytes, with a four-byte file offset where this has the two-byte id.
struct GroupEntry {  // one image of an icon group resource
  BYTE width, height, colours, reserved;
  WORD planes, bit_count;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

// Called once per group name; `out` carries the vector. An integer id arrives as a pointer value
// below 0x10000, so comparing with 32512 matches only an integer id, not a string name.
BOOL CALLBACK collect_name(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR out) {
  reinterpret_cast<std::vector<ULONG_PTR>*>(out)->push_back(reinterpret_cast<ULONG_PTR>(name));
  return TRUE;
}

TEST_F(ProgramFile, IconGroup32512IsFirstAndHoldsTheSevenImagesOfTheIco) {
  std::vector<ULONG_PTR> groups;
  ASSERT_TRUE(EnumResourceNamesW(module_, RT_GROUP_ICON, collect_name,
                                 reinterpret_cast<LONG_PTR>(&groups)));
  ASSERT_FALSE(groups.empty());
  EXPECT_EQ(groups.front(), 32512u);  // an integer id, and the first group of the file

  const std::vector<unsigned char> group = resource(RT_GROUP_ICON, MAKEINTRESOURCEW(32512));
  ASSERT_GE(group.size(), 6u);
  // The image count is the little-endian WORD at bytes 4–5, after the reserved and type words.
  const WORD count = static_cast<WORD>(group[4] | group[5] << 8);
  ASSERT_EQ(count, 7);
  // 6 header bytes plus 7 × 14 entry bytes: 104 in all.
  ASSERT_EQ(group.size(), 6 + count * sizeof(GroupEntry));

  // The .ico the program is made from: the same images, byte for byte, in the same order.
  const std::vector<unsigned char> ico =
      read_bytes(path_from_utf8(VELTO_SOURCE_DIR) / "icons" / "icon.ico");
  // 6 header bytes plus seven 16-byte directory entries: at least 118 bytes.
  ASSERT_GE(ico.size(), 6u + 7 * 16);
  const unsigned sizes[] = {16, 24, 32, 48, 64, 128, 256};
  for (int i = 0; i < count; ++i) {
    GroupEntry entry;
    std::memcpy(&entry, group.data() + 6 + i * sizeof(GroupEntry), sizeof(entry));
    // In both formats a width or height byte of 0 stands for 256.
    const unsigned width = entry.width == 0 ? 256 : entry.width;
    const unsigned height = entry.height == 0 ? 256 : entry.height;
    EXPECT_EQ(width, sizes[i]);
    EXPECT_EQ(height, sizes[i]);
    EXPECT_EQ(entry.bit_count, 32);

    const unsigned char* dir = ico.data() + 6 + i * 16;
    // Bytes 8–11 of an .ico directory entry hold the image's size and bytes 12–15 its offset in
    // the file, both little-endian. The top byte is widened first so the shift by 24 is done in
    // size_t.
    const std::size_t bytes = dir[8] | dir[9] << 8 | dir[10] << 16 | std::size_t{dir[11]} << 24;
    const std::size_t offset = dir[12] | dir[13] << 8 | dir[14] << 16 | std::size_t{dir[15]} << 24;
    ASSERT_LE(offset + bytes, ico.size());
    const std::vector<unsigned char> image = resource(RT_ICON, MAKEINTRESOURCEW(entry.id));
    // The RT_ICON image with the group entry's id must match both the size in the entry and the
    // .ico's bytes at that offset.
    EXPECT_EQ(image.size(), entry.bytes) << sizes[i];
    EXPECT_TRUE(image == std::vector<unsigned char>(
                             ico.begin() + static_cast<std::ptrdiff_t>(offset),
                             ico.begin() + static_cast<std::ptrdiff_t>(offset + bytes)))
        << sizes[i];
  }
}

// A file that is too short, lacks the DOS signature, or has e_lfanew beyond the end gives zeroed
// headers, so callers see a wrong Signature.
IMAGE_NT_HEADERS64 nt_headers(const std::vector<unsigned char>& file) {
  IMAGE_NT_HEADERS64 nt{};
  IMAGE_DOS_HEADER dos{};
  if (file.size() < sizeof(dos)) return nt;
  std::memcpy(&dos, file.data(), sizeof(dos));
  if (dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0 ||
      static_cast<std::size_t>(dos.e_lfanew) + sizeof(nt) > file.size())
    return nt;
  std::memcpy(&nt, file.data() + dos.e_lfanew, sizeof(nt));
  return nt;
}

struct Section {
  std::string name;
  std::size_t offset;  // of its bytes in the file
  std::size_t size;
};

// The section table, with the long names ("/4" and the like) looked up in the string table.
std::vector<Section> sections(const std::vector<unsigned char>& file) {
  const IMAGE_NT_HEADERS64 nt = nt_headers(file);
  if (nt.Signature != IMAGE_NT_SIGNATURE) return {};
  IMAGE_DOS_HEADER dos;
  std::memcpy(&dos, file.data(), sizeof(dos));
  // The section table starts after the four-byte signature, the file header and an optional header
  // of the size the file header states.
  const std::size_t table = static_cast<std::size_t>(dos.e_lfanew) + sizeof(DWORD) +
                            sizeof(IMAGE_FILE_HEADER) + nt.FileHeader.SizeOfOptionalHeader;
  // Each COFF symbol record is 18 bytes and the string table follows the symbols. For example,
  // with the table at P and N symbols, a name "/4" reads its text at P + 18N + 4.
  const std::size_t strings = std::size_t{nt.FileHeader.PointerToSymbolTable} +
                              std::size_t{nt.FileHeader.NumberOfSymbols} * 18;
  std::vector<Section> found;
  for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
    IMAGE_SECTION_HEADER header;
    // Any section header that would run past the end of the file empties the whole result.
    if (table + (i + 1) * sizeof(header) > file.size()) return {};
    std::memcpy(&header, file.data() + table + i * sizeof(header), sizeof(header));
    // The eight-byte name is not NUL-terminated when it uses all eight bytes, so its length is
    // bounded by strnlen.
    std::string name(reinterpret_cast<const char*>(header.Name),
                     strnlen(reinterpret_cast<const char*>(header.Name), IMAGE_SIZEOF_SHORT_NAME));
    // A name of "/" followed by digits is a decimal offset into the string table; it is resolved
    // only when the file has a symbol table.
    if (name.starts_with('/') && nt.FileHeader.PointerToSymbolTable != 0) {
      const std::size_t at = strings + std::stoul(name.substr(1));
      if (at >= file.size()) return {};
      name = reinterpret_cast<const char*>(file.data() + at);
    }
    found.push_back({name, header.PointerToRawData, header.SizeOfRawData});
  }
  return found;
}

// The reflected CRC-32: starts from all ones, processes each byte one bit at a time, and inverts
// the result at the end.
std::uint32_t crc32(const std::vector<unsigned char>& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // XORed in only for a set bit, without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

TEST(ProgramFileHeader, IsAWindowedProgram) {
  const std::vector<unsigned char> file = read_bytes(program_path());
  ASSERT_GE(file.size(), sizeof(IMAGE_DOS_HEADER));
  IMAGE_DOS_HEADER dos;
  std::memcpy(&dos, file.data(), sizeof(dos));
  // Checked here before nt_headers, so a bad file fails with a specific message instead of a
  // zeroed signature.
  ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
  ASSERT_LE(static_cast<std::size_t>(dos.e_lfanew) + sizeof(IMAGE_NT_HEADERS64), file.size());
  const IMAGE_NT_HEADERS64 nt = nt_headers(file);
  EXPECT_EQ(nt.Signature, IMAGE_NT_SIGNATURE);
  EXPECT_EQ(nt.FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
  // The GUI subsystem means Windows opens no console window when the program starts.
  EXPECT_EQ(nt.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

// The program users download: about 4 MiB of code and data. Its debug information (about
// 70 MiB) lives in a file beside it that its debug link names, for crash analysis.
TEST(ProgramFileHeader, ShipsWithoutDebugInformationAndLinksTheFileThatHasIt) {
  const std::vector<unsigned char> file = read_bytes(program_path());
  // 16u << 20 is 16 MiB, well above the program's size and far below the size it would have with
  // its debug information.
  EXPECT_LT(file.size(), 16u << 20);
  const std::vector<Section> own = sections(file);
  ASSERT_FALSE(own.empty());
  const Section* link = nullptr;
  for (const Section& section : own) {
    EXPECT_FALSE(section.name.starts_with(".debug")) << section.name;
    if (section.name == ".gnu_debuglink") link = &section;
  }
  ASSERT_NE(link, nullptr);
  // The link: the debug file's name, padded to four bytes, then the CRC-32 of that file.
  ASSERT_LE(link->offset + link->size, file.size());
  const std::string name(
      reinterpret_cast<const char*>(file.data() + link->offset),
      strnlen(reinterpret_cast<const char*>(file.data() + link->offset), link->size));
  EXPECT_EQ(name, "velto-note-desktop.debug");
  // The name plus its NUL, padded up to four bytes. For example, the 24-character name gives (24 +
  // 4) / 4 × 4 = 28, so the CRC is read at byte 28 of the section.
  const std::size_t crc_at = link->offset + (name.size() + 4) / 4 * 4;
  ASSERT_LE(crc_at + 4, link->offset + link->size);
  std::uint32_t linked_crc = 0;
  std::memcpy(&linked_crc, file.data() + crc_at, 4);

  // The debug file is looked up beside the program, under the name the link holds.
  const std::vector<unsigned char> debug = read_bytes(program_path().parent_path() / name);
  ASSERT_FALSE(debug.empty());
  // The CRC must match, so the link names this exact debug file rather than any file of that name.
  EXPECT_EQ(crc32(debug), linked_crc);
  bool has_debug_info = false;
  // The debug file must itself carry .debug_info, so the program's missing debug sections were
  // split out into it, not lost.
  for (const Section& section : sections(debug)) has_debug_info |= section.name == ".debug_info";
  EXPECT_TRUE(has_debug_info);
}

}  // namespace
}  // namespace velto::shell::win32
