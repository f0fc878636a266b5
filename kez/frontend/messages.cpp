#include "kez/frontend/messages.h"

#include <array>

namespace kez {
namespace {

using S = Severity;

constexpr std::string_view usage_text =
    "\r\n"
    "Usage:\r\n"
    " A>kez [filename(s)] [/r|/q] [/m [pt]] [/c [pt]] [/9 [pt]] [/u [pt]] [/ma [pt]]\r\n"
    "       [/@ [tag]] [/? [pt]] [/* [pt]] [/nv] [/kp] [/it] [/qu] [/so] [/h] [/lf]\r\n"
    " A>kez filename(s) [/s[7|8|s|n]|/o[8|s]] [{/m|/c|/9|/u|/ma|/?|/*} [pt]]\r\n"
    "       [/@ [tag]] [/n|/e] [/t [num]] [/p x [x...]] [/mv num] [/nv] [/so] [/h]\r\n"
    " /r : restore new file(s)                /q : restore with question\r\n"
    " /s, /s7: store 7bit format kez file(s)  /sn: store non-kana format kez file(s)\r\n"
    " /s8: store 8bit format kez file(s)      /o[8|s]: store old format kez file(s)\r\n"
    " /ss: store shift JIS format kez file(s) /p : insert prefix (x => char or \\hex)\r\n"
    " /m : MS-DOS                             /? : other OSs\r\n"
    " /c : CP/M and/or MSX-DOS                /9 : OS-9\r\n"
    " /u : UNIX                               /* : all OSs\r\n"
    " /ma: Mac                                /it: ignore time stamp for comparison\r\n"
    "  pt: path name (ex. b:\\pds\\tools)       /lf: ignore CR and LF\r\n"
    " /@ : take switch(es) from option file   /so: output to the standard out\r\n"
    " /n : no escape sequence                 /e : escape sequence\r\n"
    " /t : title                              num: number (0-65535)\r\n"
    " /mv: multi volume                       /nv: CPU is not V30\r\n"
    " /kp: keep file(s) even if error occured /qu: quick\r\n"
    " exit codes: 0 done, 1 usage, 2 a file failed or none found, 255 abnormal end\r\n";

constexpr std::array<Message, message_count> table{{
    {"\r\ninternal error (bug in kez)", S::summary_and_abnormal_end},
    {"\r\nillegal switch(es)\r\n\n  type 'kez /h' to display usage.", S::abnormal_end},
    {usage_text, S::usage_end},
    {"\r\nfile not found.", S::summary_and_abnormal_end},
    {"\r\nfile open error.", S::summary_and_abnormal_end},
    {"\r\ninput file read error.", S::summary_and_abnormal_end},
    {"source file is empty ... \askip this file.\r\n", S::next_input},
    {"\r\nfilename error.", S::summary_and_abnormal_end},
    {"\r\nfile creation error.", S::summary_and_abnormal_end},
    {"\r\nfile write error.", S::summary_and_abnormal_end},
    {"\r\ntoo short memories.", S::abnormal_end},
    {"\r\nfile creation error\r\n   ( volume label, directory, file write protected, and so on. "
     ")\r\n   ",
     S::notice},
    {"\r\n   Unacceptable format (use upper version) ... ", S::notice},
    {"\r\ncrc error detect ... abort this file.\r\n", S::notice},
    {"\r\nerror detect ... abort this file ( more than or equal to 3 errors / block )\r\n",
     S::notice},
    {"' not found.\r\n", S::abnormal_end},
    {"\r\ndisk full ", S::notice},
    {"quit\r\n", S::summary_and_abnormal_end},
    {"file '", S::notice},
    {"\r\nmemory allocation error.", S::summary_and_abnormal_end},
    {"\r\nprefix must be one of the ' `~{}ow'.", S::abnormal_end},
    {"\r\nfile division number over 250.", S::abnormal_end},
    {"' not found.\r\n", S::notice},
    {"\r\nno files converted.", S::abnormal_end},
    {"\r\ncompare file read error.", S::summary_and_abnormal_end},
    {"\r\n/mv number too short.", S::abnormal_end},
    {"' is the same ... ", S::summary_and_abnormal_end},
    {"\r\n   CRC-16 error detect.\r\n", S::notice},
    {"\r\n   CRC-32 error detect.\r\n", S::notice},
    {"\r\n   Unexpected standard handle error.", S::summary_and_abnormal_end},
    {"\r\n   /q is not available\r\n   when the standard error handle is not assigned to a "
     "console.",
     S::abnormal_end},
    {"\r\n   Can't take input from a console.", S::abnormal_end},
    {"\r\n   Can't take input from the stdin.", S::abnormal_end},
    {"\r\n   ^Z is detected ... skip the rest of this file.\r\n", S::notice},
    {"\r\n   too long option filename.", S::abnormal_end},
    {"\r\n   option file '", S::abnormal_end},
    {"\r\n   too long option file.", S::abnormal_end},
    {"\r\n   tag '", S::abnormal_end},
    {"\r\n   option file or tz file read error.", S::abnormal_end},
    {"\r\n   Can't restore break condition.\r\n", S::notice},
    {"\r\n   TZ error.\r\n\n   Please type\r\n   A>set TZ=std[{+|-}]h[h][dst[any]]\r\n"
     "         atd: name of standard time\r\n           h: 0..9\r\n"
     "         dst: name of daylight time\r\n         any: any character(s)\r\n",
     S::abnormal_end},
    {"\r\n   tz file open error.\r\n", S::abnormal_end},
    {"\r\n   tz file data error.", S::abnormal_end},
    {"\r\n   too long shell name.", S::abnormal_end},
}};

}  // namespace

Message message(uint8_t number) {
  return table[number < message_count ? number : 0];
}

}  // namespace kez
