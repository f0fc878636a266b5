// TKT's texts are the Japanese messages in Shift-JIS: decode them and compare.
#include "tkt/messages.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace {

std::string from_shift_jis(std::string_view sjis) {
  iconv_t cd = iconv_open("UTF-8", "SHIFT_JIS");
  if (cd == iconv_t(-1)) return "(no Shift-JIS converter)";
  std::string in(sjis), out(sjis.size() * 4, '\0');
  char* ip = in.data();
  char* op = out.data();
  size_t il = in.size(), ol = out.size();
  const size_t done = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (done == size_t(-1)) return "(not valid Shift-JIS)";
  out.resize(out.size() - ol);
  return out;
}

TEST(TktMessages, DecodeToTheirJapaneseTexts) {
  using tkt::Text;
  const struct {
    Text text;
    const char* utf8;
  } cases[] = {
      {Text::banner, "ＴＫＴ             Ver. 0.04\r\n\r\n"},
      {Text::processing, "\x1B[5;37m処理中です...\x1B[m"},
      {Text::finished, "\x1B[13D終了しました。\r\n"},
      {Text::usage, "\r\nTKT <入力ファイル> <出力ファイル> <パスワード>\r\n"},
      {Text::no_input, "Error No_1 : 読み込みファイルが設定されていません\r\n"},
      {Text::no_output, "Error No_2 : 書き込みファイルが設定されていません\r\n"},
      {Text::no_password, "Error No_3 : パスワードが設定されていません\r\n"},
      {Text::cannot_open_input, "Error No_4 : 読み込みファイルが開けません\r\n"},
      {Text::cannot_create_output, "Error No_5 : 書き込みファイルが作れません\r\n"},
      {Text::other_error, "Error No_6 : その他のエラーです。作者にご報告下さい。\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(from_shift_jis(tkt::texts[size_t(c.text)]), c.utf8);
  }
  EXPECT_EQ(tkt::error_text(1), Text::no_input);
  EXPECT_EQ(tkt::error_text(6), Text::other_error);
}

TEST(TktMessages, NoTextHoldsTheDosStringEnd) {
  for (auto t : tkt::texts) EXPECT_EQ(t.find('$'), std::string_view::npos);
}

}  // namespace
