#pragma once
// What a VST 3 test plug-in saw of its host, exported as "kelvane_test3_journal" so that tests read it through a
// handle of their own on the same file. Tests set the plug-in's knobs through "kelvane_test3_set" and act as its
// editor through "kelvane_test3_edit" and "kelvane_test3_resize".

#include <cstdint>

#include "vst3host/abi.h"

namespace kelvane::test_plugins3 {

namespace abi = vst3host::abi;

struct ParamPoint {
  abi::ParamID id;
  std::int32_t offset;
  double value;
};

struct BusActivation {
  std::int32_t type, dir, index, state;
};

// What the plug-in asks the host's objects for, each once it meets one.
enum HostAnswer : std::uint32_t {
  kAnswersUnknown = 1u << 0,        // the host application object, as FUnknown
  kAnswersApplication = 1u << 1,    // IHostApplication
  kAnswersStream = 1u << 2,         // IBStream, of a state stream
  kAnswersHandler = 1u << 3,        // IComponentHandler
  kAnswersFrame = 1u << 4,          // IPlugFrame
  kAnswersRunLoop = 1u << 5,        // IRunLoop, of the frame
  kAnswersChanges = 1u << 6,        // IParameterChanges
  kAnswersQueue = 1u << 7,          // IParamValueQueue
  kAnswersEvents = 1u << 8,         // IEventList
  kAnswersMessage = 1u << 9,        // IMessage, made by the host application object
  kAnswersAttributes = 1u << 10,    // IAttributeList, of a message
};

struct Journal {
  static constexpr int kMax = 64;
  // Module and factory.
  std::int32_t module_entries, module_exits, entry_handle_given;
  std::int32_t host_context_set, host_context_is_app;
  // Objects, counted up when made and down when destroyed.
  std::int32_t components_alive, controllers_alive, views_alive;
  std::int32_t component_inits, component_terminates, controller_inits, controller_terminates;
  char host_name[64];  // IHostApplication::getName, asked in initialize
  // Connection points and messages.
  std::int32_t connects, disconnects;
  std::int32_t component_messages, controller_messages;
  char last_message[32];
  std::int64_t last_message_int;
  char last_message_text[32];
  std::int32_t last_message_binary;
  // State.
  std::int32_t component_set_state, component_get_state, controller_set_state, controller_get_state;
  std::int32_t controller_component_state, last_component_state_size;
  // Setup.
  std::int32_t bus_info_calls;  // getBusInfo, of any bus
  std::int32_t arrangement_calls, arrangement_inputs, arrangement_outputs;
  std::int32_t activations;
  BusActivation activated[kMax];
  abi::ProcessSetup setup;
  std::int32_t setup_calls, set_active_true, set_active_false, processing_on, processing_off;
  std::int32_t handler_set, handler_cleared;
  // Processing.
  std::int32_t process_calls, last_samples, last_inputs, last_outputs, last_input_channels;
  float last_input_left, last_input_right;  // first input samples of bus 0
  std::int32_t event_count;                 // events of the last block that had any
  abi::Event events[kMax];
  std::int32_t point_count;                 // points of the last block that had any changes
  ParamPoint points[kMax];
  abi::ProcessContext context;              // of the last block
  // Controller.
  std::int32_t set_params;                  // setParamNormalized calls
  ParamPoint set_param[kMax];               // the latest kMax of them (offset unused)
  // Editor view.
  std::int32_t views_created, attached_calls, removed_calls, on_size_calls, frames_set;
  std::uintptr_t parent;
  char platform_type[32];
  abi::ViewRect last_size;
  std::int32_t run_loop_found, timer_calls, fd_calls;
  std::uint64_t child_window;  // the X11 window the view made inside its parent, 0 without a display
  // The host's objects answered the plug-in's queries for their interfaces: one bit per HostAnswer.
  std::uint32_t host_answers;
  // The knobs the test set (here, so that clearing the journal clears them too).
  struct Knob {
    char name[32];
    std::int64_t value;
  };
  Knob knobs[32];
  std::int32_t knob_count;
};

using JournalProc = Journal* (*)();
using SetProc = void (*)(const char* knob, std::int64_t value);
using EditProc = std::int32_t (*)(abi::ParamID id, double value);
using ResizeProc = std::int32_t (*)(std::int32_t width, std::int32_t height);
inline constexpr const char* kJournalSymbol = "kelvane_test3_journal";
inline constexpr const char* kSetSymbol = "kelvane_test3_set";
inline constexpr const char* kEditSymbol = "kelvane_test3_edit";
inline constexpr const char* kResizeSymbol = "kelvane_test3_resize";
inline constexpr const char* kPokeSymbol = "kelvane_test3_poke";

}  // namespace kelvane::test_plugins3
