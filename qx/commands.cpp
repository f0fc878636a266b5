#include "qx/commands.h"

namespace qx {
namespace {

// In this order: abbreviations resolve to the first entry they match, so every name comes
// after the shorter names that begin it. The first listed_count entries are the listed part.
constexpr Command table[command_count] = {
    // The listed part.
    {"?", help, 0},
    {"ADDBACKSLASH", add_backslash, 0},
    {"BEEP", beep, 0},
    {"CALC", calc, 0},
    {"CAPKEY", shift_key, 1},
    {"CDD", cdd, 0},
    {"CHKDSKFREE", chk_dsk, 0},
    {"CHKDSKSIZE", chk_dsk, 1},
    {"CHKMEMFREE", chk_mem, 0},
    {"CHKMEMSIZE", chk_mem, 1},
    {"CLOCKDAY", clock_field, 2},
    {"CTRLKEY", shift_key, 3},
    {"CURDRV", cur_path, 1},
    {"CURPATH", cur_path, 2},
    {"DELBACKSLASH", del_backslash, 0},
    {"DSKREADY", dsk_ready, 0},
    {"DSPBATDRV", dsp_bat, 0},
    {"DSPBATFULLNAME", dsp_bat, 2},
    {"DSPCLOCK", clock_text, 2},
    {"DSPDATE", clock_text, 0},
    {"DSPDRV", dsp_drv, 0},
    {"DSPDSKFREE", dsp_dsk, 0},
    {"DSPDSKSIZE", dsp_dsk, 1},
    {"DSPERRORLEVEL", dsp_errorlevel, 0},
    {"DSPMEMFREE", dsp_mem, 0},
    {"DSPMEMSIZE", dsp_mem, 1},
    {"DSPTIME", clock_text, 1},
    {"ECHO", echo, 0},
    {"FILECOUNT", file_count, 0},
    {"FILECRC", file_crc, 0},
    {"FILELINE", file_line, 0},
    {"FILESIZE", file_size, 0},
    {"GETDOSVER", get_dos_ver, 0},
    {"GETDRV", get_drv, 0},
    {"GETENVFREE", get_env_free, 0},
    {"GETENVSIZE", get_env_size, 0},
    {"GETFATR", get_fatr, 0},
    {"GRAPHKEY", shift_key, 2},
    {"HELP", help, 0},
    {"INPORT", inport, 0},
    {"INT", int_command, 0},
    {"KANAKEY", shift_key, 0},
    {"KEYBUFF", key_buff, 0},
    {"KEYCLEAR", key_clear, 0},
    {"@KEYCODE", key_code, 1},
    {"KEYESCANY", key_esc_any, 0},
    {"@KEYLIST", key_list, 1},
    {"@KEYNUM", key_num, 1},
    {"KEYRETSPC", key_ret_spc, 0},
    {"KEYWAIT", key_wait, 0},
    {"@KEYYESNO", key_yes_no, 1},
    {"LABEL", label, 0},
    {"@LINEINPUT", line_input, 1},
    {"LINPUTFILE", linput_file, 0},
    {"MACHINE", machine, 0},
    {"OUTPORT", outport, 0},
    {"PARSEFILE", parse_file, 0},
    {"PEEK", peek, 0},
    {"POKE", poke, 0},
    {"POPD", popd, 0},
    {"PRINTF", printf_command, 0},
    {"PUSHD", pushd, 0},
    {"RANDOM", random, 0},
    {"RUN", run, 0},
    {"SETERRORLEVEL", set_errorlevel, 0},
    {"SHIFTKEY", shift_key, 4},
    {"STRCHR2", str_chr2, 0},
    {"STRCMP", str_compare, 3},
    {"STRDEL2QUOTE", str_del2quote, 0},
    {"STRDELSPC", str_delspc, 0},
    {"STRICMP", str_compare, 2},
    {"STRLEN", str_len, 0},
    {"STRLWR", str_lwr, 0},
    {"STRLEFT", str_part, 1},
    {"STRMID", str_part, 0},
    {"STRNCMP", str_compare, 0},
    {"STRRIGHT", str_part, 2},
    {"STRTOKDRV", str_tok, 7},
    {"STRTOKNODE", str_tok, 2},
    {"STRTOKPATH", str_tok, 5},
    {"STRUPR", str_upr, 0},
    {"TEMPNAME", temp_name, 0},
    {"TIMESTAMP", time_stamp, 0},
    {"TIMEWAIT", time_wait, 0},
    {"UPDATE", update, 0},
    {"VOLUMESERIAL", volume_serial, 0},
    {"@WHICH", which, 1},
    {"@WHICH2", which, 3},
    {"XCDD", xcdd, 0},
    {"XPOP", xpop, 0},
    // Valid but never listed.
    {"KEYNUM", key_num, 0},
    {"KEYYESNO", key_yes_no, 0},
    {"KEYCODE", key_code, 0},
    {"KEYLIST", key_list, 0},
    {"LINEINPUT", line_input, 0},
    {"CURPATH1", cur_path, 6},
    {"CURDRVPATH", cur_path, 3},
    {"CURDRVPATH1", cur_path, 7},
    {"WHICH", which, 0},
    {"WHICH2", which, 2},
    {"CLOCKHOUR", clock_field, 4},
    {"CLOCKMINUTE", clock_field, 5},
    {"CLOCKMONTH", clock_field, 1},
    {"CLOCKSECOND", clock_field, 6},
    {"CLOCKWEEK", clock_field, 3},
    {"CLOCKYEAR", clock_field, 0},
    {"STRCMPI", str_compare, 2},
    {"STRNCMPI", str_compare, 1},
    {"STRNICMP", str_compare, 1},
    {"DSPDRV0", dsp_drv, 1},
    {"MOVEDATA", move_data, 0},
    {"DSPENVSEGMENT", dsp_env_segment, 0},
    {"CLOCKYEARMONTH", clock_text, 4},
    {"CLOCKYMD", clock_text, 3},
    {"CLOCKDATE", clock_text, 0},
    {"CLOCKTIME", clock_text, 1},
    {"ALTKEY", shift_key, 5},
    {"DSPBATDRVPATH", dsp_bat, 1},
    {"DSPBATSEGMENT", dsp_bat_segment, 0},
    {"STRTOKNAME", str_tok, 4},
    {"STRTOKDRV1", str_tok, 8},
    {"STRTOKPATH2", str_tok, 6},
    {"STRTOKPATHNAME", str_tok, 9},
    {"STRTOKNODE1", str_tok, 3},
    {"STRTOKFILE", str_tok, 2},
    {"STRTOKFILE1", str_tok, 3},
    {"STRTOKEXT", str_tok, 0},
    {"STRTOKEXT2", str_tok, 1},
    {"SETVOLUMESERIAL", set_volume_serial, 0},
    {"MACHINE2", machine, 1},
    {"DSKREADY0", dsk_ready, 1},
    {"@LINEINPUTN", line_input_n, 1},
    {"LINEINPUTN", line_input_n, 0},
};

constexpr char upper(char c) {
  return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// The token matches when it equals the name or ends before the name does.
bool matches(const char* token, const char* name) {
  for (; *token != 0; ++token, ++name) {
    if (upper(*token) != *name) return false;
  }
  return true;
}

}  // namespace

std::span<const Command> command_table() {
  return table;
}

int find_command(const char* name) {
  for (uint8_t i = 0; i < command_count; ++i) {
    if (matches(name, table[i].name)) return i;
  }
  return -1;
}

}  // namespace qx
