// What the window says that differs between the systems: each names its own plug-in files and audio driver host,
// and the system's dialogs carry Russian titles rather than the system's own English ones.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/audio.h"
#include "gui/bar_texts.h"
#include "gui/slots.h"

namespace kelvane::run::gui {
namespace {

using Kind = platform::FileDialog::Kind;

// The texts expected on the system the test is built for. The extension is written without a dot,
// the way the dialog filters carry it.
struct SystemTexts {
  const char* browse;
  const char* plugin_files;
  const char* hint;
};

#ifdef _WIN32
constexpr SystemTexts kThisSystem{"Обзор… (.dll или .vst3)", "dll",
                                  "У ASIO размер буфера обычно меняется только в панели драйвера звуковой карты."};
#else
constexpr SystemTexts kThisSystem{"Обзор… (.so или .vst3)", "so",
                                  "У JACK размер буфера обычно меняется только в панели драйвера звуковой карты."};
#endif

// The texts come from the build's own branch above, so a run checks one system's wording. The file
// dialog has one filter, with the system's extension first and vst3 second. Picking a folder has
// no filter, since extensions describe files.
TEST(SystemTexts, ThePickerAndTheAudioTabNameThisSystemsFilesAndDriverHost) {
  EXPECT_EQ(browse_file_text(), kThisSystem.browse);
  EXPECT_EQ(buffer_hint_text(), kThisSystem.hint);
  const platform::FileDialog file = plugin_dialog(Kind::Open);
  // Stops here if the filter is missing, because the next lines index it.
  ASSERT_EQ(file.filters.size(), 1u);
  EXPECT_EQ(file.filters[0].name, "VST");
  EXPECT_EQ(file.filters[0].extensions, (std::vector<std::string>{kThisSystem.plugin_files, "vst3"}));
  EXPECT_TRUE(plugin_dialog(Kind::Folder).filters.empty());
}

// The same function serves two kinds of dialog, so the kind is checked beside the title: a right
// title on the wrong kind would open the wrong dialog.
TEST(SystemTexts, EveryDialogOfTheWindowHasARussianTitle) {
  struct Case {
    platform::FileDialog dialog;
    Kind kind;
    const char* title;
  };
  const Case cases[] = {
      {plugin_dialog(Kind::Open), Kind::Open, "Открыть плагин"},
      {plugin_dialog(Kind::Folder), Kind::Folder, "Открыть папку .vst3"},
      {project_dialog(Kind::Open), Kind::Open, "Открыть проект"},
      {project_dialog(Kind::Save), Kind::Save, "Сохранить проект как"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.dialog.kind, c.kind) << c.title;
    EXPECT_EQ(c.dialog.title, c.title);
  }
  // Saving proposes a file name, and the project filter also leaves out the dot.
  EXPECT_EQ(project_dialog(Kind::Save).file_name, "project.json");
  EXPECT_EQ(project_dialog(Kind::Open).filters[0].extensions, std::vector<std::string>{"json"});
}

}  // namespace
}  // namespace kelvane::run::gui
