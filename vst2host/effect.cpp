/*
 * Opens a VST2 plug-in and asks it to describe itself. open checks the machine kind, builds the
 * host state, loads the library, calls its entry point and sends effOpen, then hands the three
 * pieces to one Effect. From there every request goes through Effect::dispatch, and the destructor
 * takes the pieces down again. info_of needs such an opened Effect, and probe is open plus info_of
 * with the Effect dropped on return.
 */
#include "vst2host/effect.h"

#include <algorithm>
#include <cstring>

#include "common/text.h"
#include "vst2host/text.h"

namespace vst2host::plugin {

namespace {

// Sets LOADING for the plug-in being created on this thread, for one scope.
class Loading {
 public:
  // While the entry call runs there is no AEffect whose resvd2 could lead back to the state, so
  // host_callback finds it through this pointer. Scopes must not nest on one thread: the
  // destructor sets null, not the previous value.
  explicit Loading(host::HostState* state) { host::LOADING = state; }
  ~Loading() { host::LOADING = nullptr; }
  Loading(const Loading&) = delete;
  Loading& operator=(const Loading&) = delete;
};

// A bare file name has no parent and gives an empty folder. So does a path with a NUL inside,
// because the plug-in gets the folder as a C string, which would end there.
std::string folder_of(const std::filesystem::path& path) {
  const auto parent = path.parent_path();
  if (parent.empty()) return {};
  const std::string bytes = parent.string();
  return bytes.find('\0') == std::string::npos ? common::text::from_utf8_lossy(bytes) : std::string{};
}

}  // namespace

Effect::Effect(abi::AEffect* effect, std::unique_ptr<host::HostState> host_state,
               platform::DynamicLibrary library)
    : dispatcher_(effect->dispatcher),
      host_state_(std::move(host_state)),
      effect_(effect),
      library_(std::move(library)) {}

Effect::~Effect() {
  // The plug-in may still call host_callback while it closes, and that call follows resvd2 into
  // the host state. Both the state and the library's code must therefore outlive this dispatch.
  dispatch(abi::effClose);
  host_state_.reset();
  library_.reset();
}

std::string Effect::string(std::int32_t opcode) const {
  // Room beyond the 256 bytes read back, for plug-ins that write past what they may.
  constexpr std::size_t kRead = 256;
  // Zero-filled, so an opcode the plug-in ignores reads back as empty text.
  char buffer[4 * kRead] = {};
  dispatch(opcode, 0, 0, buffer);
  return buffer_text(std::string_view(buffer, kRead));
}

common::Error not_native_error(const std::filesystem::path& path, Arch arch) {
  return common::Error::format("{} — {} {}, нужен 32-битный мост (этап 3b)", path.string(), arch_word(arch),
                               kPluginFileWord);
}

common::Result<std::shared_ptr<Effect>> open(const std::filesystem::path& path, double sample_rate,
                                             std::shared_ptr<engine::queue::Transport> transport) {
  const Arch arch = KV_TRY(pe_arch(path));
  if (arch != native_arch()) return not_native_error(path, arch);

  // On the heap, so that its address stays the same when the pointer moves into the Effect; resvd2
  // keeps that raw address.
  auto state = std::make_unique<host::HostState>(std::move(transport), folder_of(path), sample_rate);

  auto library = platform::DynamicLibrary::open(path);
  if (!library.ok())
    return std::move(library).error().context(
        fmt::format("не удалось загрузить {} (нет зависимостей?)", path.string()));

  auto symbol = library->symbol("VSTPluginMain");
  // Older plug-ins export their entry point as "main".
  if (!symbol.ok()) symbol = library->symbol("main");
  if (!symbol.ok()) return common::Error("это не VST2-плагин (нет VSTPluginMain)");

  const auto entry = reinterpret_cast<abi::EntryProc>(*symbol);
  abi::AEffect* effect = nullptr;
  {
    Loading loading(state.get());
    effect = entry(host::host_callback);
  }
  if (!effect)
    return common::Error(
        "плагин не создал экземпляр (VSTPluginMain вернул null — нет лицензии или ошибка инициализации?)");
  // No other field is read until the magic matches.
  if (effect->magic != abi::kEffectMagic) return common::Error("неверная сигнатура AEffect (не VST2)");
  if (!effect->dispatcher) return common::Error("у плагина нет dispatcher");

  // Stored before effOpen, so callbacks that pass this effect already find their state; LOADING
  // serves those that pass null.
  effect->resvd2 = reinterpret_cast<std::intptr_t>(state.get());
  {
    Loading loading(state.get());
    effect->dispatcher(effect, abi::effOpen, 0, 0, nullptr, 0.0f);
  }
  return std::make_shared<Effect>(effect, std::move(state), std::move(*library));
}

Vst2Info info_of(const Effect& effect, const std::filesystem::path& path) {
  Vst2Info info;
  const abi::AEffect& e = *effect.effect();
  info.name = effect.string(abi::effGetEffectName);
  if (info.name.empty()) info.name = common::text::from_utf8_lossy(path.stem().string());
  info.category = static_cast<std::int32_t>(effect.dispatch(abi::effGetPlugCategory));
  // Bounds the loop below: a negative count gives no buses, a huge one stops at 4096 channels.
  const std::int32_t outputs = std::clamp(e.numOutputs, 0, kMaxChannels);
  // One bus per pair of outputs, an odd last one included: 5 outputs give 3 buses, and without a
  // label the third is "Out 5/6".
  for (std::int32_t bus = 0; bus < (outputs + 1) / 2; ++bus) {
    abi::VstPinProperties pin;
    std::memset(&pin, 0, sizeof pin);
    std::string label;
    if (effect.dispatch(abi::effGetOutputProperties, 2 * bus, 0, &pin) != 0)
      label = buffer_text(std::string_view(pin.label, sizeof pin.label));
    info.bus_names.push_back(label.empty() ? fmt::format("Out {}/{}", 2 * bus + 1, 2 * bus + 2) : label);
  }
  info.vendor = effect.string(abi::effGetVendorString);
  info.product = effect.string(abi::effGetProductString);
  // These counts are passed on as the plug-in gives them; only the bus names use the clamped
  // number.
  info.inputs = e.numInputs;
  info.outputs = e.numOutputs;
  info.params = e.numParams;
  info.programs = e.numPrograms;
  info.unique_id = e.uniqueID;
  info.version = e.version;
  info.initial_delay = e.initialDelay;
  info.vst_version = effect.dispatch(abi::effGetVstVersion);
  info.is_synth = info.category == abi::kPlugCategSynth || (e.flags & abi::effFlagsIsSynth) != 0;
  info.has_editor = (e.flags & abi::effFlagsHasEditor) != 0;
  info.program_chunks = (e.flags & abi::effFlagsProgramChunks) != 0;
  return info;
}

// The description owns its strings, so it stays valid after the Effect goes and the library is
// unloaded.
common::Result<Vst2Info> probe(const std::filesystem::path& path) {
  auto transport = std::make_shared<engine::queue::Transport>(120.0);
  const auto effect = KV_TRY(open(path, 48000.0, std::move(transport)));
  return info_of(*effect, path);
}

}  // namespace vst2host::plugin
