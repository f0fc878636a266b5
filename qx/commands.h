// The command table of QX and the handlers it names, by family. Names that share a handler
// differ by the variant index shown next to them.
#pragma once
#include <cstdint>
#include <span>

#include "qx/context.h"

namespace qx {

struct Command {
  const char* name;  // upper-case ASCII, up to 15 characters
  Handler handler;
  uint8_t variant;
};

inline constexpr uint8_t command_count = 133;
inline constexpr uint8_t listed_count = 90;  // the first 90 names are the ones the usage lists

std::span<const Command> command_table();

// The first entry the name (upper-cased here) equals or abbreviates; -1 when none does. An
// empty name selects the first entry, "?".
int find_command(const char* name);

// ---- help.cpp ----
uint16_t help(Qx&, const Call&);  // ?, HELP

// ---- environment.cpp ----
uint16_t get_env_size(Qx&, const Call&);
uint16_t get_env_free(Qx&, const Call&);
uint16_t dsp_env_segment(Qx&, const Call&);

// ---- strings.cpp ----
uint16_t str_len(Qx&, const Call&);
uint16_t str_upr(Qx&, const Call&);
uint16_t str_lwr(Qx&, const Call&);
uint16_t str_part(Qx&, const Call&);     // STRMID 0, STRLEFT 1, STRRIGHT 2
uint16_t str_compare(Qx&, const Call&);  // STRNCMP 0, STRNICMP 1, STRICMP 2, STRCMP 3
uint16_t str_chr2(Qx&, const Call&);
uint16_t str_del2quote(Qx&, const Call&);
uint16_t str_delspc(Qx&, const Call&);
uint16_t str_tok(Qx&, const Call&);  // the ten STRTOK names, variants 0 to 9
uint16_t add_backslash(Qx&, const Call&);
uint16_t del_backslash(Qx&, const Call&);

// ---- expression.cpp ----
uint16_t calc(Qx&, const Call&);
uint16_t random(Qx&, const Call&);
uint16_t set_errorlevel(Qx&, const Call&);
uint16_t dsp_errorlevel(Qx&, const Call&);
// The errorlevel byte of the running command interpreter; ends the run with 255 when the
// interpreter's code gives no way to it.
uint16_t errorlevel(Qx& qx);

// ---- printf.cpp ----
uint16_t printf_command(Qx&, const Call&);

// ---- keyboard.cpp ----
uint16_t echo(Qx&, const Call&);
uint16_t beep(Qx&, const Call&);
uint16_t key_wait(Qx&, const Call&);
uint16_t key_num(Qx&, const Call&);     // KEYNUM 0, @KEYNUM 1
uint16_t key_yes_no(Qx&, const Call&);  // KEYYESNO 0, @KEYYESNO 1
uint16_t key_ret_spc(Qx&, const Call&);
uint16_t key_esc_any(Qx&, const Call&);
uint16_t key_code(Qx&, const Call&);  // KEYCODE 0, @KEYCODE 1
uint16_t key_list(Qx&, const Call&);  // KEYLIST 0, @KEYLIST 1
uint16_t key_buff(Qx&, const Call&);
uint16_t key_clear(Qx&, const Call&);
uint16_t line_input(Qx&, const Call&);    // LINEINPUT 0, @LINEINPUT 1
uint16_t line_input_n(Qx&, const Call&);  // LINEINPUTN 0, @LINEINPUTN 1
// KANAKEY 0, CAPKEY 1, GRAPHKEY 2, CTRLKEY 3, SHIFTKEY 4, ALTKEY 5
uint16_t shift_key(Qx&, const Call&);

// ---- clock.cpp ----
// CLOCKYEAR 0, CLOCKMONTH 1, CLOCKDAY 2, CLOCKWEEK 3, CLOCKHOUR 4, CLOCKMINUTE 5, CLOCKSECOND 6
uint16_t clock_field(Qx&, const Call&);
// DSPDATE and CLOCKDATE 0, DSPTIME and CLOCKTIME 1, DSPCLOCK 2, CLOCKYMD 3, CLOCKYEARMONTH 4
uint16_t clock_text(Qx&, const Call&);
uint16_t time_wait(Qx&, const Call&);

// ---- files.cpp ----
uint16_t file_size(Qx&, const Call&);
uint16_t file_line(Qx&, const Call&);
uint16_t file_count(Qx&, const Call&);
uint16_t file_crc(Qx&, const Call&);
uint16_t linput_file(Qx&, const Call&);
uint16_t get_fatr(Qx&, const Call&);
uint16_t time_stamp(Qx&, const Call&);
uint16_t update(Qx&, const Call&);
uint16_t temp_name(Qx&, const Call&);
uint16_t parse_file(Qx&, const Call&);
uint16_t which(Qx&, const Call&);  // WHICH 0, @WHICH 1, WHICH2 2, @WHICH2 3
uint16_t label(Qx&, const Call&);
uint16_t volume_serial(Qx&, const Call&);
uint16_t set_volume_serial(Qx&, const Call&);
uint16_t chk_dsk(Qx&, const Call&);    // CHKDSKFREE 0, CHKDSKSIZE 1
uint16_t dsp_dsk(Qx&, const Call&);    // DSPDSKFREE 0, DSPDSKSIZE 1
uint16_t dsk_ready(Qx&, const Call&);  // DSKREADY 0, DSKREADY0 1

// ---- drives.cpp ----
uint16_t get_drv(Qx&, const Call&);
// Bits of the variant: 1 the drive, 2 the path, 4 a final separator. CURDRV 1, CURPATH 2,
// CURPATH1 6, CURDRVPATH 3, CURDRVPATH1 7.
uint16_t cur_path(Qx&, const Call&);
uint16_t cdd(Qx&, const Call&);
uint16_t xcdd(Qx&, const Call&);
uint16_t xpop(Qx&, const Call&);
uint16_t pushd(Qx&, const Call&);
uint16_t popd(Qx&, const Call&);
uint16_t dsp_bat(Qx&, const Call&);  // DSPBATDRV 0, DSPBATDRVPATH 1, DSPBATFULLNAME 2
uint16_t dsp_bat_segment(Qx&, const Call&);

// ---- machine.cpp ----
uint16_t machine(Qx&, const Call&);  // MACHINE 0, MACHINE2 1
uint16_t dsp_drv(Qx&, const Call&);  // DSPDRV 0, DSPDRV0 1
uint16_t peek(Qx&, const Call&);
uint16_t poke(Qx&, const Call&);
uint16_t inport(Qx&, const Call&);
uint16_t outport(Qx&, const Call&);
uint16_t int_command(Qx&, const Call&);
uint16_t move_data(Qx&, const Call&);
uint16_t chk_mem(Qx&, const Call&);  // CHKMEMFREE 0, CHKMEMSIZE 1
uint16_t dsp_mem(Qx&, const Call&);  // DSPMEMFREE 0, DSPMEMSIZE 1
uint16_t get_dos_ver(Qx&, const Call&);

// ---- run.cpp ----
uint16_t run(Qx&, const Call&);

}  // namespace qx
