/*
 * Checks how plug-in files are refused, described, prepared and released. The tests pass a path to
 * load or probe and compare the result directly, or through JournalOf, which reads what the
 * plug-in itself recorded. A journal must be made before the load it watches, because making one
 * wipes the record. It also keeps the library open, so the record can still be read after the
 * plug-in has been closed.
 */
#include "vst2host/load.h"

#include <fstream>

#include <gtest/gtest.h>

#include "vst2host/effect.h"
#include "vst2host/tests/test_plugins.h"

namespace vst2host::plugin {
namespace {

using testing::fresh_transport;
using testing::JournalOf;
using testing::test_plugin;

TEST(Vst2Load, EveryFailureHasItsMessageAndLeavesNothingLoaded) {
  struct Case {
    const char* plugin;
    std::string error;
  };
  // The whole error chain is compared, so wording and punctuation count. The cases run from a
  // missing entry point, through an entry that returns null, to bad fields in the returned
  // AEffect. The channel count 2147483647 is the largest 32-bit signed int.
  const Case cases[] = {
      {"test-no-entry", "это не VST2-плагин (нет VSTPluginMain)"},
      {"test-null-entry",
       "плагин не создал экземпляр (VSTPluginMain вернул null — нет лицензии или ошибка инициализации?)"},
      {"test-bad-magic", "неверная сигнатура AEffect (не VST2)"},
      {"test-null-dispatcher", "у плагина нет dispatcher"},
      {"test-no-replacing-flag", "«Odd» не поддерживает processReplacing (слишком старый VST)"},
      {"test-null-replacing", "нет processReplacing"},
      {"test-huge-io", "«Odd»: слишком много каналов (0 входов, 2147483647 выходов)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plugin);
    JournalOf journal(c.plugin);
    // Stops here when the library or its journal symbol was not found, since saw and opcodes read
    // through the journal pointer without a check.
    ASSERT_TRUE(journal.ok());
    const auto loaded = load(test_plugin(c.plugin), 48000.0, fresh_transport());
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().chain(), c.error);
    // A plug-in that got as far as effOpen was closed again, and never started.
    if (journal.saw(abi::effOpen)) {
      // effClose has to be the last opcode, so nothing may be dispatched to the plug-in after it.
      EXPECT_EQ(journal.opcodes().back(), abi::effClose);
      EXPECT_FALSE(journal.saw(abi::effMainsChanged));
    }
  }
}

TEST(Vst2Load, RefusesFilesThatAreNoNativePlugins) {
  const auto dir = kelvane::testing::fresh_temp_dir("vst2-load");
  const auto write = [&](const char* name, std::vector<std::uint8_t> bytes) {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
    return dir / name;
  };
  std::vector<std::uint8_t> arm(64, 0);
  // The start of an ELF header: the magic, then 2 for 64-bit and 1 for little-endian. Byte 18 is
  // the low byte of the machine field, and 183 is AArch64.
  arm[0] = 0x7F, arm[1] = 'E', arm[2] = 'L', arm[3] = 'F', arm[4] = 2, arm[5] = 1, arm[18] = 183;
  const auto x86 = dir / (std::string("synth32") + kPluginExtension);
  testing::put_x86_plugin(x86);
  const auto arm64 = write("phone.so", arm);
  const auto text = write("readme.so", {'t', 'e', 'x', 't'});
  std::vector<std::uint8_t> broken(64, 0);
  // The same header with machine 62, x86-64. It names the expected architecture, so the refusal
  // has to come from the attempt to load it, as the remaining bytes are zero and describe nothing
  // loadable.
  broken[0] = 0x7F, broken[1] = 'E', broken[2] = 'L', broken[3] = 'F', broken[4] = 2, broken[5] = 1, broken[18] = 62;
  const auto truncated = write("broken.so", broken);

  // Despite its name, pe_arch has to recognise both formats: put_x86_plugin writes PE headers on
  // Windows and copies a shared library on Linux.
  EXPECT_EQ(*pe_arch(x86), Arch::x86());
  EXPECT_EQ(load_in_process(x86, 48000.0, fresh_transport()).error().chain(),
            x86.string() + " — 32-бит " + kPluginFileWord + ", нужен 32-битный мост (этап 3b)");
  EXPECT_EQ(probe(x86).error().chain(),
            x86.string() + " — 32-бит " + kPluginFileWord + ", нужен 32-битный мост (этап 3b)");
  EXPECT_EQ(load(arm64, 48000.0, fresh_transport()).error().chain(),
            arm64.string() + " — ARM64 " + kPluginFileWord + ", нужен 32-битный мост (этап 3b)");
  EXPECT_EQ(probe(arm64).error().chain(),
            arm64.string() + " — ARM64 " + kPluginFileWord + ", нужен 32-битный мост (этап 3b)");
  EXPECT_EQ(load(text, 48000.0, fresh_transport()).error().chain(), "не исполняемый файл Windows");

  const auto refused = load(truncated, 48000.0, fresh_transport());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "не удалось загрузить " + truncated.string() + " (нет зависимостей?)");
  // message() gives the outer text alone, while messages() also holds the underlying reason. That
  // second text is not compared, just its presence.
  EXPECT_EQ(refused.error().messages().size(), 2u);
  std::filesystem::remove_all(dir);
}

TEST(Vst2Load, DescribesTheInstrument) {
  const auto info = probe(test_plugin("test-synth"));
  ASSERT_TRUE(info.ok()) << info.error().chain();
  EXPECT_EQ(info->name, "Test Synth");
  EXPECT_EQ(info->vendor, "Kelvane Tests");
  EXPECT_EQ(info->product, "Test Synth");
  EXPECT_EQ(info->bus_names, std::vector<std::string>{"Main"});
  EXPECT_EQ(info->vst_version, 2400);
  EXPECT_EQ(info->category, 2);
  EXPECT_EQ(info->inputs, 0);
  EXPECT_EQ(info->outputs, 2);
  EXPECT_EQ(info->params, 3);
  EXPECT_EQ(info->programs, 4);
  EXPECT_EQ(info->unique_id, 0x4B547379);
  EXPECT_EQ(info->version, 1000);
  EXPECT_TRUE(info->is_synth);
  EXPECT_TRUE(info->has_editor);
  EXPECT_TRUE(info->program_chunks);
}

TEST(Vst2Load, NamesFromTheFileStemAndBusesFromPinsOrNumbers) {
  const auto blank = probe(test_plugin("test-blank-name"));
  ASSERT_TRUE(blank.ok()) << blank.error().chain();
  // A blank plug-in name is replaced by the file stem, but a blank product stays empty.
  EXPECT_EQ(blank->name, "test-blank-name");
  EXPECT_EQ(blank->product, "");

  const auto three = probe(test_plugin("test-three-outputs"));
  ASSERT_TRUE(three.ok());
  // Buses are channel pairs. The first takes its name from the plug-in, the second falls back to
  // its channel numbers: bus 1 covers channels 3 and 4, even though this plug-in has three
  // outputs.
  EXPECT_EQ(three->bus_names, (std::vector<std::string>{"Front", "Out 3/4"}));

  const auto gain = probe(test_plugin("test-gain"));
  ASSERT_TRUE(gain.ok());
  EXPECT_FALSE(gain->is_synth);
  EXPECT_EQ(gain->initial_delay, 64);
  EXPECT_EQ(gain->bus_names, std::vector<std::string>{"Out 1/2"});
}

TEST(Vst2Load, AcceptsTheOlderMainEntry) {
  const auto loaded = load(test_plugin("test-main-entry"), 48000.0, fresh_transport());
  ASSERT_TRUE(loaded.ok()) << loaded.error().chain();
  EXPECT_EQ(loaded->instance->name(), "Odd");
}

TEST(Vst2Load, ProbeSendsNothingButOpenDescribeAndClose) {
  JournalOf journal("test-synth");
  ASSERT_TRUE(probe(test_plugin("test-synth")).ok());
  // These opcodes would prepare or start the plug-in, which describing it must not do.
  for (int opcode : {abi::effSetSampleRate, abi::effSetBlockSize, abi::effMainsChanged, abi::effStartProcess})
    EXPECT_FALSE(journal.saw(opcode)) << opcode;
  EXPECT_EQ(journal.opcodes().front(), abi::effOpen);
  EXPECT_EQ(journal.opcodes().back(), abi::effClose);
}

TEST(Vst2Load, PreparesThePluginAndGivesItsStateToTheHostCallback) {
  JournalOf journal("test-synth");
  const auto path = test_plugin("test-synth");
  auto loaded = load(path, 44100.0, fresh_transport());
  ASSERT_TRUE(loaded.ok()) << loaded.error().chain();
  EXPECT_EQ(journal->rate_at_entry, 44100);  // asked inside the entry, before resvd2 was set
  EXPECT_EQ(journal->rate_at_open, 44100);
  EXPECT_EQ(std::string(journal->directory), path.parent_path().string());
  // The comparison runs to the end of the journal, so it fixes the order and also rules out any
  // later opcode. Rate and block size come before the plug-in is switched on, and the tail is
  // asked for last.
  EXPECT_EQ(journal.opcodes_from(abi::effSetSampleRate),
            (std::vector<int>{abi::effSetSampleRate, abi::effSetBlockSize, abi::effMainsChanged, abi::effStartProcess,
                              abi::effGetTailSize}));
  EXPECT_TRUE(loaded->instrument);
  EXPECT_EQ(loaded->bus_names, std::vector<std::string>{"Main"});
  EXPECT_EQ(loaded->instance->name(), "Test Synth");
  EXPECT_EQ(loaded->instance->vendor(), "Kelvane Tests");
  EXPECT_EQ(loaded->instance->format(), "VST2");
  EXPECT_EQ(loaded->processor->output_buses(), 1u);
  EXPECT_EQ(loaded->processor->tail_samples(), 0u);
}

TEST(Vst2Load, TailFromTheAnswer) {
  EXPECT_EQ(tail_of(-1), 0u);
  EXPECT_EQ(tail_of(0), 0u);
  // An answer of 1 means no tail in VST2, so it becomes 0 and not one sample.
  EXPECT_EQ(tail_of(1), 0u);
  EXPECT_EQ(tail_of(2), 2u);
  EXPECT_EQ(tail_of(0xFFFFFFFD), 0xFFFFFFFDu);
  EXPECT_EQ(tail_of(0xFFFFFFFE), 0xFFFFFFFEu);
  // 1 << 40 does not fit 32 bits. Plain truncation would give 0, so the value is capped at
  // 0xFFFFFFFE instead.
  EXPECT_EQ(tail_of(std::intptr_t{1} << 40), 0xFFFFFFFEu);
  auto gain = load(test_plugin("test-gain"), 48000.0, fresh_transport());
  ASSERT_TRUE(gain.ok());
  EXPECT_EQ(gain->processor->tail_samples(), 4096u);
  auto odd = load(test_plugin("test-mono"), 48000.0, fresh_transport());
  ASSERT_TRUE(odd.ok());
  EXPECT_EQ(odd->processor->tail_samples(), 0u);  // answers -1
}

TEST(Vst2Load, ReleaseStopsTheProcessorThenClosesWhenTheLastHalfGoes) {
  JournalOf journal("test-synth");
  auto loaded = load(test_plugin("test-synth"), 48000.0, fresh_transport());
  ASSERT_TRUE(loaded.ok());
  ASSERT_TRUE(loaded->instance->open_editor(0x1234).ok());
  // Marks where the release begins, so the opcodes of loading and of opening the editor can be cut
  // off below.
  const auto before = journal.opcodes().size();

  // The processor goes first while the instance still holds the plug-in. It must stop processing
  // and switch the plug-in off, but not close it.
  loaded->processor.reset();
  auto after_processor = journal.opcodes();
  after_processor.erase(after_processor.begin(), after_processor.begin() + static_cast<std::ptrdiff_t>(before));
  EXPECT_EQ(after_processor, (std::vector<int>{abi::effStopProcess, abi::effMainsChanged}));

  loaded->instance.reset();
  const auto all = journal.opcodes();
  // With the last half gone the plug-in is closed. The editor was left open on purpose, and
  // effEditClose has to come before effClose.
  EXPECT_EQ(std::vector<int>(all.end() - 2, all.end()), (std::vector<int>{abi::effEditClose, abi::effClose}));
}

}  // namespace
}  // namespace vst2host::plugin
