// The plug-in module as the host loads it: it exports its entry point and nothing else, and
// the whole lifecycle works through that one symbol.
#include <elf.h>
#include <fmx/fmx.h>
#include <gtest/gtest.h>
#include <orvanta/build_paths.h>
#include <phidget22.h>
#include <phidsim/control.h>
#include <plugin_host.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

template <class T>
T ReadAt(const std::vector<char>& file, std::size_t offset) {
    T value{};
    if (offset + sizeof(T) > file.size()) throw std::out_of_range("truncated ELF file");
    std::memcpy(&value, file.data() + offset, sizeof(T));
    return value;
}

// Names of the symbols a shared object defines for others (global or weak, in .dynsym).
std::set<std::string> ExportedSymbols(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto header = ReadAt<Elf64_Ehdr>(file, 0);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        throw std::runtime_error("not a 64-bit ELF file");
    std::set<std::string> names;
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        const auto section = ReadAt<Elf64_Shdr>(file, header.e_shoff + i * header.e_shentsize);
        if (section.sh_type != SHT_DYNSYM) continue;
        const auto strings = ReadAt<Elf64_Shdr>(file, header.e_shoff + section.sh_link * header.e_shentsize);
        for (std::size_t s = 0; s < section.sh_size / sizeof(Elf64_Sym); ++s) {
            const auto symbol = ReadAt<Elf64_Sym>(file, section.sh_offset + s * sizeof(Elf64_Sym));
            const auto binding = ELF64_ST_BIND(symbol.st_info);
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
            names.insert(std::string(file.data() + strings.sh_offset + symbol.st_name));
        }
    }
    return names;
}

TEST(PluginModule, ExportsOnlyTheEntryPoint) {
    EXPECT_EQ(ExportedSymbols(orvanta::build::kPluginPath), std::set<std::string>{"FMExternCallProc"});
}

TEST(PluginModule, LifecycleThroughTheEntryPoint) {
    fmxhost::PluginHost host(orvanta::build::kPluginPath);
    // Names and options are served before initialisation.
    EXPECT_EQ(host.getString(kFMXT_NameStr, 32), u"Orvanta");
    EXPECT_EQ(host.getStringBuffer(kFMXT_OptionsStr, 12), std::u16string(u"Qzrm1YnYYYn") + u'\0');
    EXPECT_EQ(host.getStringBuffer(kFMXT_OptionsStr, 5, u'#'), u"Qzrm1");  // a short buffer is not overrun

    EXPECT_EQ(host.initialise(256), -1);
    EXPECT_TRUE(host.functions().empty());

    ASSERT_EQ(host.initialise(62), 65);
    std::vector<std::string> names;
    for (const auto& f : host.functions()) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Phidget_Version", "Phidget_Read", "Phidget_Write",
                                               "Phidget_SetScriptEvent", "Phidget_Get", "Phidget_Set",
                                               "Phidget_Connect", "Phidget_Disconnect", "Phidget_SetServerEvent"}));
    EXPECT_EQ(host.steps().size(), 6u);
    // Asked for after initialise into a buffer that is not cleared: the plug-in writes an empty text.
    EXPECT_EQ(host.helpUrl(), u"");

    EXPECT_EQ(host.call("phidget_version", {"long"}).text, "Orvanta 3.1.5");
    EXPECT_THROW(host.call("Phidget_Read", {"12345"}), fmxhost::HostError);  // the host refuses 1 argument
    EXPECT_EQ(host.call("Phidget_Read", {"1", "2", "3", "4", "5", "6"}).error, 0);
    EXPECT_EQ(host.call("Phidget_Get", {"lastError"}, 2).text, "0");

    host.idle(kFMXT_UserIdle);
    host.shutdown();
    EXPECT_TRUE(host.functions().empty());
    EXPECT_TRUE(host.steps().empty());
}

// The strict host's rules as the loaded plug-in meets them: buffers that are not cleared,
// sessions calculating at once on their own threads, one of them ending meanwhile.
TEST(PluginModule, SessionsCalculateAtOnceAndEndOnTheirOwn) {
    fmxhost::PluginHost host(orvanta::build::kPluginPath);
    ASSERT_EQ(host.initialise(62), 65);
    EXPECT_EQ(host.getStringBuffer(kFMXT_NameStr, 9, u'#'), std::u16string(u"Orvanta") + u'\0' + u'#');
    constexpr fmx::uint64 kEnding = 4;
    std::vector<std::thread> sessions;
    for (fmx::uint64 s = 1; s <= 4; ++s) {
        sessions.emplace_back([&host, s] {
            for (int i = 0; i < (s == kEnding ? 50 : 100); ++i) {
                EXPECT_EQ(host.call("Phidget_Read", {std::to_string(90000 + s), "inputState"}, s).text, "?");
                EXPECT_EQ(host.call("Phidget_Get", {"lastError"}, s).text, "40");
            }
        });
    }
    sessions[kEnding - 1].join();
    EXPECT_TRUE(host.sessionShutdown(kEnding));  // the others go on meanwhile
    for (fmx::uint64 s = 1; s < kEnding; ++s) sessions[s - 1].join();
    EXPECT_EQ(host.call("Phidget_Get", {"lastError"}, kEnding).text, "0");
    EXPECT_EQ(host.call("Phidget_Get", {"lastError"}, 1).text, "40");
    EXPECT_TRUE(host.fileShutdown(1, host.file().id()));
    EXPECT_TRUE(host.schemaChange("{}"));
    host.shutdown();
}

// Another thread calls all the while, each call through a record of its own that the host frees
// when the call returns, while idle calls on the main thread start scripts: every script starts
// through the record of the idle call that runs it, never through the other thread's.
TEST(PluginModule, EachScriptStartsThroughTheRecordOfItsOwnIdleCall) {
    phidsim::Control& sim = *phidsim_control();
    sim.reset();
    fmxhost::PluginHost host(orvanta::build::kPluginPath);
    host.file().setScripts({"Door"});
    ASSERT_EQ(host.initialise(62), 65);
    ASSERT_TRUE(sim.attach(sim.defaults(12345, 0, 2, PHIDCHCLASS_DIGITALINPUT)));
    sim.waitIdle();
    ASSERT_EQ(host.call("Phidget_SetScriptEvent", {"12345", "oninputchange", "Door", "2"}).text, "0");
    const int foreignBefore = fmxhost::PluginHost::foreignScriptStarts();

    std::atomic<bool> done{false};
    std::thread other([&] {
        while (!done) {
            host.idle(kFMXT_UserIdle, 2);  // off the main thread: starts nothing
            host.getString(kFMXT_NameStr, 32);
        }
    });
    constexpr int kScripts = 300;
    for (int i = 0; i < kScripts; ++i) {
        ASSERT_TRUE(sim.change(12345, 0, 2, PHIDCHCLASS_DIGITALINPUT, {i % 2 ? "0" : "1"}));
        sim.waitIdle();
        host.idle(kFMXT_UserIdle, 1);
    }
    done = true;
    other.join();
    EXPECT_EQ(fmxhost::PluginHost::foreignScriptStarts(), foreignBefore);
    EXPECT_EQ(host.startedScripts().size(), static_cast<std::size_t>(kScripts));
    host.shutdown();
}

}  // namespace
