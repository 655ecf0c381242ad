/*
 * Draws the Song tab from top to bottom once per frame: file row, pending questions, transport,
 * recording, step input, tracks and the collapsing sections. The widgets show what the rule
 * functions return and pass clicks back to them, so little is decided here. The transport reads
 * the player's position, tempo and counters as atomics from state.control, and is drawn only when
 * there is both a song and a player. Panels drawn early may change the song, so its presence is
 * tested again before the parts that need it. With no song, a hint and the reduced panels are
 * drawn instead.
 */
#include "song-editor/view/song_tab.h"

#include <fmt/format.h>
#include <imgui.h>

#include "common/text.h"
#include "editing/doc_paths.h"
#include "engine/queue.h"
#include "look/draw.h"
#include "look/fonts.h"
#include "look/question.h"
#include "look/ranged.h"
#include "song-editor/document.h"
#include "song-editor/file_row.h"
#include "song-editor/transport.h"
#include "song-editor/view/row_widths.h"
#include "song-editor/view/recording_view.h"
#include "song-editor/view/routes_view.h"
#include "song-editor/view/song_sections.h"
#include "song-editor/view/step_view.h"

namespace style_editor::song {

namespace {

constexpr look::Rgba kGrey{160, 160, 160};
constexpr look::Rgba kSalmon{240, 120, 100};

constexpr const char* kHint =
    "Откройте .mid (формат 0 или 1): песня с PSR-S650 или файл из DAW. Дорожки 1–16 играют через VSTi слотов или "
    "звуками Yamaha через MIDI-выход; стиль может стартовать вместе с песней. «Новая песня» или «● Запись» — "
    "записать свою.";

// Takes the place of the loop controls' own hover texts while a take exists.
constexpr const char* kLoopKept =
    "Идёт запись: цикл остаётся таким, каким был при «● Запись», до её остановки";

// Puts 6 pixels on both sides of the bar instead of the style's spacing. It ends in SameLine, so
// the next item drawn continues the row.
void vertical_separator() {
  ImGui::SameLine(0.0f, 6.0f);
  ImGui::TextDisabled("|");
  ImGui::SameLine(0.0f, 6.0f);
}

// The caller must have checked pending_overwrite, which is dereferenced here. Neither answer means
// the question is still open: nothing is called, and it is drawn again in the next frame.
void overwrite_question(StyleEditor& editor) {
  const look::Answer answer = look::question("##song-overwrite", overwrite_text(*editor.song.pending_overwrite),
                                             "Заменить", file_row_rules(editor.song).replace);
  if (answer == look::Answer::GoAhead) overwrite_replace(editor);
  if (answer == look::Answer::Cancel) overwrite_cancel(editor.song);
}

// Needs state.control and a song; song_transport checks both before calling.
void transport_first_row(StyleEditor& editor) {
  SongState& state = editor.song;
  const SongFacts& facts = song_facts(state);
  const auto& status = state.control->status();
  // Loaded once, so the position text and the bar slider agree even if the player moves on in
  // between. The status fields are read relaxed because each is shown on its own.
  const std::uint64_t position = status.position.load(std::memory_order_relaxed);
  const std::uint64_t bars = facts.bar_count;

  ImGui::PushFont(look::font(18.0f));
  if (ImGui::Button("⏮", ImVec2(36, 30))) to_start(state);
  look::hover_text("К началу (при цикле — к A)");
  ImGui::SameLine();
  const PlayButton play = play_button(state);
  // `play` was taken before the click, and the same copy decides the pop. play_or_stop runs only
  // after that, so a change of state cannot unbalance the colour stack.
  if (play.selected) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
  const bool clicked = ImGui::Button(fmt::format("{}##song-play", play.label).c_str(), ImVec2(44, 30));
  if (play.selected) ImGui::PopStyleColor();
  look::hover_text(play.tooltip);
  if (clicked) play_or_stop(state);
  ImGui::PopFont();

  ImGui::SameLine();
  ImGui::PushFont(look::font(20.0f));
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(position_text(facts, position).c_str());
  ImGui::PopFont();
  look::hover_text("Такт : доля");

  ImGui::SameLine();
  // While a seek is in progress its bar is shown rather than the playing position, so the handle
  // does not jump back under the mouse. Otherwise the bar is capped at the last one: in a song of
  // 40 bars, a position in bar 41 shows 40.
  std::uint64_t shown = state.seek_bar.value_or(std::min(bar_of(facts, position), bars));
  ImGui::SetNextItemWidth(160.0f);
  // IsItemActive refers to the slider just drawn and tells seek whether it is still being held.
  if (look::slider_u64("такт", shown, 1, bars)) seek(state, shown, ImGui::IsItemActive());
  // Also asks about the slider, so no other item may be drawn in between. It is true in the frame
  // the slider is let go, which ends the seek.
  if (ImGui::IsItemDeactivated()) seek_done(state);

  vertical_separator();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Темп");
  ImGui::SameLine();
  // The drag edits a local copy, and a change goes through set_playback_tempo, limited to 20-400.
  double tempo = playback_tempo(state);
  ImGui::SetNextItemWidth(80.0f);
  if (look::drag_double("##song-tempo", tempo, 0.5f, 20.0, 400.0, "%.1f")) set_playback_tempo(state, tempo);
  look::hover_text("Темп воспроизведения; изменения темпа внутри песни сохраняются в той же пропорции");
  if (tempo_changed(state)) {
    ImGui::SameLine();
    if (ImGui::SmallButton(fmt::format("как в файле ({:.0f})##song-tempo-reset", file_tempo(facts)).c_str()))
      reset_tempo(state);
  }
  // The player's own tempo is shown beside the setting only while it plays.
  if (status.playing.load(std::memory_order_relaxed)) {
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    look::coloured_text(fmt::format("сейчас {:.1f}", status.tempo.load(std::memory_order_relaxed)), kGrey);
  }

  // The loop waits while a take records: the player keeps the take's loop until it ends. A control's hover text comes
  // after its EndDisabled, so that it shows unfaded over a greyed control.
  vertical_separator();
  const bool recording = state.take.has_value();
  // Wraps one loop control: greyed while recording, with its hover text drawn afterwards. A null
  // hover means no text of its own, so the A and B fields explain themselves only while a take
  // records.
  const auto waits = [&](auto&& draw, const char* hover) {
    ImGui::BeginDisabled(recording);
    draw();
    ImGui::EndDisabled();
    if (recording || hover != nullptr) look::hover_text(recording ? kLoopKept : hover);
  };
  waits([&] { ImGui::Checkbox("Цикл", &state.loop_on); }, "Повторять такты от A до B (B не входит)");
  ImGui::SameLine();
  ImGui::TextUnformatted("A");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(50.0f);
  // A runs from 1 to the last bar and B from 2 to one past it, because B is not part of the loop.
  // In a song of 8 bars, A = 8 with B = 9 repeats just bar 8. AlwaysClamp holds typed values to
  // the range as well as dragged ones.
  waits(
      [&] { look::drag_u64("##song-loop-a", state.loop_from, 0.25f, 1, bars, "%llu", ImGuiSliderFlags_AlwaysClamp); },
      nullptr);
  ImGui::SameLine();
  ImGui::TextUnformatted("B");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(50.0f);
  waits(
      [&] { look::drag_u64("##song-loop-b", state.loop_to, 0.25f, 2, bars + 1, "%llu", ImGuiSliderFlags_AlwaysClamp); },
      nullptr);
  // The two ranges alone would allow A = 5 with B = 3, so the pair is passed on once both fields
  // have been drawn.
  keep_loop_order(state);
}

void transport_second_row(StyleEditor& editor) {
  SongState& state = editor.song;
  SongSettings& settings = editor.settings.song;
  // The check box flips a local copy; the setting itself changes only through set_link_style,
  // which gets the whole editor. The "+ общий" box below works the same way.
  bool link = settings.link_style;
  if (ImGui::Checkbox("Стиль вместе с песней", &link)) set_link_style(editor, link);
  look::hover_text("▶ песни запускает стиль (его выбранную секцию), ■ — останавливает; стиль играет в темпе песни. Аккорды "
          "левой руки и кнопки секций работают как обычно");

  vertical_separator();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Транспозер песни");
  ImGui::SameLine();
  // The three transpose buttons share the suffix "##song-transpose". ImGui hashes the whole label,
  // including the sign before it, so their ids still differ.
  if (look::button("−##song-transpose", can_lower_transpose(settings), ImVec2(24, 0))) step_transpose(editor, -1);
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  // The format always writes a sign: 3 shows as +3 and 0 as +0.
  ImGui::TextUnformatted(fmt::format("{:+}", settings.transpose).c_str());
  look::hover_text("Полутоны; ударные (дорожка 10 и наборы Bank MSB 126/127) не транспонируются. Файл не меняется");
  ImGui::SameLine();
  if (look::button("+##song-transpose", can_raise_transpose(settings), ImVec2(24, 0))) step_transpose(editor, 1);
  if (settings.transpose != 0) {
    ImGui::SameLine();
    if (ImGui::SmallButton("0##song-transpose")) reset_transpose(editor);
    look::hover_text("Сбросить");
  }
  ImGui::SameLine();
  bool follow = settings.follow_main_transpose;
  if (ImGui::Checkbox("+ общий", &follow)) set_follow_main_transpose(editor, follow);
  look::hover_text("Песня транспонируется ещё и общим транспозером (как клавиатура и стиль), чтобы звучать в одной "
          "тональности с ними");
  const int global = midi::TRANSPOSE.load(std::memory_order_relaxed);
  // Shown only when the main transposer adds something; otherwise the number beside the buttons
  // already tells it all.
  if (settings.follow_main_transpose && global != 0) {
    ImGui::SameLine();
    look::coloured_text(fmt::format("итого {:+}", total_transpose(settings, global)), kGrey);
  }

  const auto markers = marker_buttons(song_facts(state));
  if (!markers.empty()) {
    vertical_separator();
    ImGui::TextUnformatted("Маркеры:");
    // The buttons wrap onto further lines within the tab's width.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    const ImGuiStyle& style = ImGui::GetStyle();
    for (std::size_t i = 0; i < markers.size(); ++i) {
      // The width the button is about to take, worked out beforehand: the visible text plus the
      // frame padding on both sides.
      const float width = ImGui::CalcTextSize(markers[i].label.c_str(), nullptr, true).x + 2 * style.FramePadding.x;
      // The last item's right edge, the spacing and the new button must fit before the right
      // limit. With an edge at 500, spacing 8 and width 90 the sum is 598, which stays on the line
      // for a limit of 600; a width of 100 gives 608 and starts a new line. The first marker is
      // measured from the "Маркеры:" text.
      if (ImGui::GetItemRectMax().x + style.ItemSpacing.x + width <= right) ImGui::SameLine();
      // Markers may have equal labels, so the index keeps their ids apart.
      ImGui::PushID(int(i));
      if (ImGui::SmallButton(markers[i].label.c_str())) locate(state, markers[i].tick);
      look::hover_text("Перейти");
      ImGui::PopID();
    }
  }
  // The counter of lost events is drawn only once it is above zero.
  const std::uint64_t lost = state.control->status().lost.load(std::memory_order_relaxed);
  if (lost > 0) {
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    look::coloured_text(fmt::format("потеряно событий: {}", lost), kSalmon);
  }
}

}  // namespace

void song_file_row(StyleEditor& editor) {
  SongState& state = editor.song;
  // Taken once for the whole row: the buttons after a click in this frame are still drawn by the
  // rules from before it.
  const FileRowRules rules = file_row_rules(state);
  if (look::button("Новая песня", rules.new_song)) replace_song(editor, Replacement{});
  look::hover_text("Пустая песня (SMF 0, PPQ 480) в темпе и размере загруженного стиля — для записи");
  ImGui::SameLine();
  if (look::button("Открыть .mid…", rules.open)) pick_and_open(editor, editor.file_dialog);

  ImGui::SameLine();
  const char* formats[] = {"SMF 0 (Yamaha)", "SMF 1 (DAW)"};
  const char* tips[] = {"Одна дорожка — так сохраняет и читает PSR-S650", "Дорожка на канал, с именами — для DAW"};
  // Any stored format other than 0 counts as SMF 1. The index into the two arrays is also the
  // value that set_save_format gets.
  const int current = editor.settings.song.save_format == 0 ? 0 : 1;
  ImGui::SetNextItemWidth(150.0f);
  if (ImGui::BeginCombo("##song-format", formats[current])) {
    for (int value = 0; value < 2; ++value) {
      if (ImGui::Selectable(formats[value], value == current)) set_save_format(editor, std::uint16_t(value));
      look::hover_text(tips[value]);
    }
    ImGui::EndCombo();
  }

  ImGui::SameLine();
  if (look::button("Сохранить##song", rules.save)) request_save(state);
  look::hover_text("В тот же файл: сначала спросит, прежний останется как .bak");
  ImGui::SameLine();
  if (look::button("Сохранить как…##song", rules.save_as)) save_as_dialog(editor, editor.file_dialog);

  // The file's name and facts, on the next line where the tab is narrow.
  if (const auto label = file_label(state)) {
    // Continues the line of buttons. The name and the facts are measured separately, so the facts
    // can move to the next line on their own.
    auto row = style_editor::view::WrapRow::after_item();
    row.next(widths::text(label->c_str()));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label->c_str());
    const std::string info = info_label(song_facts(state));
    row.next(widths::text(info.c_str()));
    ImGui::AlignTextToFramePadding();
    look::coloured_text(info, kGrey);
  }
}

void song_transport(StyleEditor& editor) {
  // Both rows dereference state.control, so without a player or a song nothing is drawn.
  if (!editor.song.song || !editor.song.control) return;
  transport_first_row(editor);
  transport_second_row(editor);
}

void song_editor_ui(StyleEditor& editor, const SlotNames& slot_titles) {
  SongState& state = editor.song;
  song_file_row(editor);
  // Tested after the file row, so a question raised by one of its buttons opens in the same frame.
  if (state.pending_overwrite) overwrite_question(editor);
  // As with overwriting, only an explicit answer confirms or cancels; until then the replacement
  // stays pending.
  if (state.pending_replace) {
    const look::Answer answer =
        look::question("##song-discard", discard_text("песни"), "Отбросить", file_row_rules(state).open);
    if (answer == look::Answer::GoAhead) replace_confirm(editor);
    if (answer == look::Answer::Cancel) replace_cancel(state);
  }

  // Tested after the questions, since a confirmed replacement may just have changed the song.
  // Recording, step input and the reduced tracks table are available here too, so a take can be
  // started without opening a file.
  if (!state.song) {
    ImGui::Dummy(ImVec2(0, 12));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(kHint);
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 8));
    song_record_ui(editor);
    song_step_ui(editor);
    ImGui::Dummy(ImVec2(0, 4));
    song_routes_ui(editor, slot_titles, false);
    return;
  }

  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
  // Only the transport depends on the player. The panels and sections below are drawn without it.
  if (!state.control) {
    ImGui::TextUnformatted("Аудио не запущено — песня не играет.");
  } else {
    song_transport(editor);
  }
  ImGui::Separator();
  song_record_ui(editor);
  ImGui::Separator();
  song_step_ui(editor);
  ImGui::Separator();
  song_routes_ui(editor, slot_titles, true);
  // The panels above had the editor by non-const reference, so the song is tested again before the
  // sections that work on it.
  if (!state.song) return;
  struct Section {
    const char* title;
    bool open;
    void (*body)(StyleEditor&);
  };
  // The flag only sets how a header starts; after that ImGui remembers what the user opened or
  // closed.
  for (const Section& section : {Section{"Аккордовая дорожка", true, song_chords_ui}, Section{"Пианоролл", true, song_roll_ui},
                                 Section{"Квантизация и velocity", false, song_quantize_ui},
                                 Section{"Список событий", false, song_events_ui},
                                 Section{"Операции с тактами", true, song_bars_ui}}) {
    ImGui::PushID(section.title);
    // The body runs only while its header is open, so a collapsed section does no work in the
    // frame. The title pushed as an id keeps equal labels in different sections apart.
    if (ImGui::CollapsingHeader(section.title, section.open ? ImGuiTreeNodeFlags_DefaultOpen : 0)) section.body(editor);
    ImGui::PopID();
  }
}

}  // namespace style_editor::song
