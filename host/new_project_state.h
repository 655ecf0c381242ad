#pragma once
// The sound a new project's instrument starts with where its own default does not answer the channels the arranger
// and songs play on: ZynAddSubFX in slot 1, given one instrument per channel.

#include <filesystem>

#include "host/zynaddsubfx.h"
#include "project/config.h"

namespace kelvane::run {

// Writes slot 1's state file for a new project whose slot 1 holds ZynAddSubFX, with the instruments of `banks`,
// unless a state file is there already (the user's own is never replaced). Says what went wrong, and when channels
// lack their bank instrument or keys of the drum kit their sound.
void write_new_project_state(const config::Config& project, const std::filesystem::path& state_folder,
                             const std::filesystem::path& banks = std::filesystem::path(zynaddsubfx::kBanks));

}  // namespace kelvane::run
