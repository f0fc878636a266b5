// Everything TKT prints, in Shift-JIS, in one table. Each is written with DOS function 09h.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace tkt {

enum class Text : uint8_t {
  banner,
  processing,
  finished,
  usage,
  // The error messages, in the order of their numbers 1 to 6.
  no_input,
  no_output,
  no_password,
  cannot_open_input,
  cannot_create_output,
  other_error,
};

// Shift-JIS bytes; the comment above each shows its text (ESC as \e).
// clang-format off
inline constexpr std::array<std::string_view, 10> texts = {
    // banner: ＴＫＴ             Ver. 0.04\r\n\r\n
    "\x82s\x82j\x82s             Ver. 0.04\r\n\r\n",
    // processing: \e[5;37m処理中です...\e[m
    "\x1B[5;37m\x8F\x88\x97\x9D\x92\x86\x82\xC5\x82\xB7...\x1B[m",
    // finished: \e[13D終了しました。\r\n
    "\x1B[13D\x8FI\x97\xB9\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81" "B\r\n",
    // usage: \r\nTKT <入力ファイル> <出力ファイル> <パスワード>\r\n
    "\r\nTKT <\x93\xFC\x97\xCD\x83t\x83@\x83" "C\x83\x8B> <\x8Fo\x97\xCD\x83t\x83@\x83" "C\x83\x8B> <\x83p\x83X\x83\x8F\x81[\x83h>\r\n",
    // no_input: Error No_1 : 読み込みファイルが設定されていません\r\n
    "Error No_1 : \x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x83t\x83@\x83" "C\x83\x8B\x82\xAA\x90\xDD\x92\xE8\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1\r\n",
    // no_output: Error No_2 : 書き込みファイルが設定されていません\r\n
    "Error No_2 : \x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x83t\x83@\x83" "C\x83\x8B\x82\xAA\x90\xDD\x92\xE8\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1\r\n",
    // no_password: Error No_3 : パスワードが設定されていません\r\n
    "Error No_3 : \x83p\x83X\x83\x8F\x81[\x83h\x82\xAA\x90\xDD\x92\xE8\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1\r\n",
    // cannot_open_input: Error No_4 : 読み込みファイルが開けません\r\n
    "Error No_4 : \x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x83t\x83@\x83" "C\x83\x8B\x82\xAA\x8AJ\x82\xAF\x82\xDC\x82\xB9\x82\xF1\r\n",
    // cannot_create_output: Error No_5 : 書き込みファイルが作れません\r\n
    "Error No_5 : \x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x83t\x83@\x83" "C\x83\x8B\x82\xAA\x8D\xEC\x82\xEA\x82\xDC\x82\xB9\x82\xF1\r\n",
    // other_error: Error No_6 : その他のエラーです。作者にご報告下さい。\r\n
    "Error No_6 : \x82\xBB\x82\xCC\x91\xBC\x82\xCC\x83G\x83\x89\x81[\x82\xC5\x82\xB7\x81" "B\x8D\xEC\x8E\xD2\x82\xC9\x82\xB2\x95\xF1\x8D\x90\x89\xBA\x82\xB3\x82\xA2\x81" "B\r\n",
};
// clang-format on

// The message of error number 1 to 6.
constexpr Text error_text(uint8_t number) {
  return Text(uint8_t(Text::no_input) + number - 1);
}

}  // namespace tkt
