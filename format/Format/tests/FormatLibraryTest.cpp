// The delivered library in the program folder: it exports exactly its entry
// points, and the tables its load-time builders fill are there when it has
// been loaded.

#include "Format/Format.h"

#include "platform/Library.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// Checks a built shared library in two ways: by reading its ELF file as plain bytes, and by
// loading it and calling its functions. The first test collects the exported names from the file's
// dynamic symbol table, compares them with the expected set, then looks each one up in the loaded
// library. The second calls the library through function pointers found by name and compares a few
// table values. Each test loads the library through its own local object.
const char* const kLibrary = VANTREL_DIST_DIR "/bin/Format.120.x64.so";

// Compared as a whole set, so an extra export fails the test just as a missing one does; the order
// here doesn't matter.
const std::set<std::string> kEntryPoints = {
    "API_Format_CreateDevice",
    "API_Format_GetDevice",
    "API_Format_DeleteDevice",
    "API_Format_GetHeadInfo",
    "API_Format_GetDLLInfo",
    "API_Format_AssignMultiHeadNozzleXOffset",
    "API_Format_AssignMultiHeadNozzleSrcLine",
    "API_Format_Perform",
};

template <class T>
bool readAt(const std::vector<char>& file, size_t offset, T& value)
{
    // The offset is tested first because the unsigned subtraction would wrap if it lay past the
    // end. With 100 bytes and offset 90, 10 remain, so a 16-byte value is refused.
    if (offset > file.size() || file.size() - offset < sizeof(T))
        return false;
    // Copied rather than cast, since the offset need not be aligned for T.
    std::memcpy(&value, file.data() + offset, sizeof(T));
    return true;
}

// Names the dynamic symbol table defines for other objects to bind: global
// or weak symbols with a section and default or protected visibility.
std::set<std::string> definedDynamicSymbols(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    Elf64_Ehdr header;
    if (!readAt(file, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64) {
        // A file that can't be opened also lands here: it reads as empty, so the header read
        // fails.
        ADD_FAILURE() << path << " is no 64-bit ELF file";
        return names;
    }
    for (unsigned k = 0; k < header.e_shnum; ++k) {
        Elf64_Shdr table;
        if (!readAt(file, header.e_shoff + k * sizeof(Elf64_Shdr), table) || table.sh_type != SHT_DYNSYM)
            continue;
        Elf64_Shdr strings;
        // A symbol table's sh_link is the section index of the string table holding its names.
        if (!readAt(file, header.e_shoff + table.sh_link * sizeof(Elf64_Shdr), strings))
            break;
        for (size_t at = table.sh_offset; at + sizeof(Elf64_Sym) <= table.sh_offset + table.sh_size;
             at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            if (!readAt(file, at, symbol))
                break;
            // The binding is the high four bits of st_info: 0x12 gives 1, STB_GLOBAL.
            const unsigned bind = ELF64_ST_BIND(symbol.st_info);
            const unsigned visibility = ELF64_ST_VISIBILITY(symbol.st_other);
            if (symbol.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK) ||
                (visibility != STV_DEFAULT && visibility != STV_PROTECTED) || symbol.st_name == 0)
                continue;
            const size_t nameAt = strings.sh_offset + symbol.st_name;
            // strnlen stops at the file's end if a name has no terminator.
            if (nameAt < file.size())
                names.insert(std::string(file.data() + nameAt, strnlen(file.data() + nameAt, file.size() - nameAt)));
        }
    }
    return names;
}

TEST(FormatLibrary, ExportsExactlyItsEntryPoints)
{
    EXPECT_EQ(definedDynamicSymbols(kLibrary), kEntryPoints);

    plat::Library library;
    ASSERT_TRUE(library.load(kLibrary)) << library.errorText();
    for (const std::string& name : kEntryPoints)
        EXPECT_NE(library.symbol(name.c_str()), nullptr) << name;
}

TEST(FormatLibrary, LoadedLibraryHasItsTablesBuilt)
{
    plat::Library library;
    ASSERT_TRUE(library.load(kLibrary)) << library.errorText();
    const auto info = library.function<API_Format_GetDLLInfoFn>("API_Format_GetDLLInfo");
    const auto headInfo = library.function<API_Format_GetHeadInfoFn>("API_Format_GetHeadInfo");
    const auto create = library.function<API_Format_CreateDeviceFn>("API_Format_CreateDevice");
    const auto device = library.function<API_Format_GetDeviceFn>("API_Format_GetDevice");
    ASSERT_NE(info, nullptr);
    ASSERT_NE(headInfo, nullptr);
    ASSERT_NE(create, nullptr);
    ASSERT_NE(device, nullptr);

    // The expected table values are nonzero, so tables left zero-filled would fail. They are read
    // before create is called.
    EXPECT_EQ(info()->words[0], 1600);
    const HeadDescriptor* katana = headInfo(10, nullptr);
    ASSERT_NE(katana, nullptr);
    const NozzleEntry& e = katana->nozzles[17];
    EXPECT_EQ(e.sourceLine, 1);
    EXPECT_EQ(e.lineOffset, 17);
    EXPECT_EQ(e.row, 4);
    EXPECT_EQ(e.rowOffset, 94);
    const HeadDescriptor* jingci = headInfo(7, nullptr);
    ASSERT_NE(jingci, nullptr);
    EXPECT_EQ(jingci->nozzles[1].lineOffset, 8);

    int sizes[2] = {64, 0};
    EXPECT_EQ(create(2, sizes), 1);
    EXPECT_EQ(device(2)->columnBytes, 832);
}

} // namespace
