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
  const char* sub = nullptr;        // SUB.BAT beside it, when the script calls one
  const char* file_name = nullptr;  // another file beside it
  const char* file_text = nullptr;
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
    {"if_is_case_sensitive", "@echo off\r\nif A==a echo wrong\r\nif not A==a echo right\r\n", "",
     "right\r\n"},
    {"labels_ignore_case",
     "@echo off\r\ngoto LaTeR\r\necho skipped\r\n:later extra words\r\necho landed\r\n", "",
     "landed\r\n"},
    {"shift_past_the_end", "@echo off\r\nshift\r\nshift\r\nshift\r\necho [%0] [%1]\r\n", "a b",
     "[] []\r\n"},
    {"errorlevel_compare",
     "@echo off\r\nif errorlevel 1 echo one\r\nif not errorlevel 1 echo zero\r\n", "", "zero\r\n"},
    // dosbox ends its COMMAND /C when the called batch file ends, which DOS does not.
    {"call_and_return", "@echo off\r\ncall SUB.BAT one\r\necho back %1\r\ncall SUB.BAT two\r\n",
     "x", "sub one\r\nback x\r\nsub two\r\n", false, "@echo off\r\necho sub %1\r\n"},
    {"chain_without_call", "@echo off\r\nSUB.BAT y\r\necho never\r\n", "", "sub y\r\n", true,
     "@echo off\r\necho sub %1\r\n"},
    {"echo_on", "echo on\r\n@echo hi\r\n", "", "\r\nC:\\>echo on\r\nhi\r\n", false},
    {"missing_label", "@echo off\r\ngoto nowhere\r\necho not here\r\n", "", "Label not found\r\n",
     false},
    {"bad_command", "@echo off\r\nnosuchcmd\r\necho after\r\n", "",
     "Bad command or file name\r\nafter\r\n", false},
    {"unbalanced_for", "@echo off\r\nfor %%v in (1 2 do echo %%v\r\necho after\r\n", "",
     "Syntax error\r\nafter\r\n", false},
    // Each CALLed batch file runs to its end before FOR takes its next item (dosbox's
    // interpreter has no FOR in batch files).
    {"call_inside_for",
     "@echo off\r\nset R=\r\nfor %%z in (1 2 3) do call ADD.BAT %%z\r\necho %R%\r\n", "", "123\r\n",
     false, nullptr, "ADD.BAT", "set R=%R%%1\r\n"},
    // COPY names its sources when it joins them or takes them from a wildcard (dosbox lists
    // them too, but words its lines its own way).
    {"copy_lists_joined_sources", "@echo off\r\ncopy A.TXT+A.TXT C.TXT\r\ntype C.TXT\r\n", "",
     "A.TXT\r\nA.TXT\r\n        1 file(s) copied\r\none\r\none\r\n", false, nullptr, "A.TXT",
     "one\r\n"},
    {"copy_wildcard_into_one_file", "@echo off\r\ncopy A.T?T D.DAT\r\ntype D.DAT\r\n", "",
     "A.TXT\r\n        1 file(s) copied\r\none\r\n", false, nullptr, "A.TXT", "one\r\n"},
    // A batch file that grows while it runs reads its new lines.
    {"batch_file_grows", "@echo off\r\necho echo added>>GO.BAT\r\n", "", "added\r\n", false},
    // dosbox's interpreter leaves standard output on the console after a redirection.
    {"errors_pass_redirection", "@echo off\r\ndel *.BAK > NUL\r\nnosuch > NUL\r\necho end\r\n", "",
     "File not found\r\nBad command or file name\r\nend\r\n", false},
};

}  // namespace shell_test
