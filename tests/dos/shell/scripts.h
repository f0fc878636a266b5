// Batch files and what DOS prints for them; "common" marks the ones whose output another
// DOS interpreter (dosbox's) must print byte for byte as well.
#pragma once

namespace shell_test {

struct Script {
  const char* name;
  const char* text;      // GO.BAT, lines joined by \r\n
  const char* args;      // after GO.BAT
  const char* expected;  // console output
  bool common = true;
};

inline const Script scripts[] = {
    {"echo", "@echo off\r\necho hello\r\necho.\r\necho   spaced\r\n", "",
     "hello\r\n\r\n  spaced\r\n"},
    {"args_and_shift", "@echo off\r\necho %0 %1 %2\r\nshift\r\necho %1\r\n", "a b",
     "GO.BAT a b\r\nb\r\n"},
    {"set_and_expand",
     "@echo off\r\nset X=42\r\necho [%X%] [%NONE%] 100%%\r\nset X=\r\necho [%X%]\r\n", "",
     "[42] [] 100%\r\n[]\r\n"},
    {"goto_loop",
     "@echo off\r\nset N=\r\n:again\r\nset N=%N%x\r\nif not \"%N%\"==\"xxx\" goto again\r\necho "
     "%N%\r\n",
     "", "xxx\r\n"},
    {"if_forms",
     "@echo off\r\nif exist GO.BAT echo exists\r\nif not exist NONE.TXT echo missing\r\nif a==a "
     "echo same\r\nif errorlevel 0 echo zero\r\nif errorlevel 1 echo one\r\n",
     "", "exists\r\nmissing\r\nsame\r\nzero\r\n"},
    {"for_loop", "@echo off\r\nfor %%v in (1 2,3) do echo v=%%v\r\n", "", "v=1\r\nv=2\r\nv=3\r\n",
     false},
    {"redirection",
     "@echo off\r\necho one>OUT.TXT\r\necho two>>OUT.TXT\r\ntype OUT.TXT\r\ndel OUT.TXT\r\nif not "
     "exist OUT.TXT echo gone\r\n",
     "", "one\r\ntwo\r\ngone\r\n", false},
    {"echo_on", "echo on\r\n@echo hi\r\n", "", "\r\nC:\\>echo on\r\nhi\r\n", false},
    {"missing_label", "@echo off\r\ngoto nowhere\r\necho not here\r\n", "", "Label not found\r\n",
     false},
    {"bad_command", "@echo off\r\nnosuchcmd\r\necho after\r\n", "",
     "Bad command or file name\r\nafter\r\n", false},
    {"unbalanced_for", "@echo off\r\nfor %%v in (1 2 do echo %%v\r\necho after\r\n", "",
     "Syntax error\r\nafter\r\n", false},
};

}  // namespace shell_test
