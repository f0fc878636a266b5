// The scripts of the common subset print the same in dosbox's interpreter as in ours. One
// dosbox run serves every script.
#include <gtest/gtest.h>

#include "dosbox_session.h"
#include "scripts.h"
#include "shell_machine.h"

namespace {

using shell_test::scripts;

TEST(DosboxComparison, CommonScriptsPrintTheSame) {
  shell_test::TempFolder folder;
  dosbox::Session session(folder.path());
  struct Pending {
    const shell_test::Script* script;
    size_t index;
  };
  std::vector<Pending> pending;
  int n = 0;
  for (const auto& s : scripts) {
    if (!s.common) continue;
    std::string name = "S" + std::to_string(n++) + ".BAT";
    folder.write(name, s.text);
    if (s.sub) folder.write("SUB.BAT", s.sub);
    if (s.file_name) folder.write(s.file_name, s.file_text);
    std::string tail = " /C " + name + (*s.args ? " " : "") + s.args;
    pending.push_back({&s, session.add("Z:\\COMMAND.COM", tail)});
  }
  session.run(std::chrono::seconds(60));
  n = 0;
  for (const auto& p : pending) {
    SCOPED_TRACE(p.script->name);
    shell_test::ShellMachine ours;
    std::string name = "S" + std::to_string(n++) + ".BAT";
    ours.folder.write(name, p.script->text);
    if (p.script->sub) ours.folder.write("SUB.BAT", p.script->sub);
    if (p.script->file_name) ours.folder.write(p.script->file_name, p.script->file_text);
    std::string tail = " /C " + name + (*p.script->args ? " " : "") + p.script->args;
    std::string mine = ours.run(tail);
    const dosbox::Outcome& theirs = session.outcome(p.index);
    ASSERT_EQ(theirs.error, "");
    // %0 is the name as given, which differs only in the script's own name.
    EXPECT_EQ(mine, theirs.out) << "err: " << theirs.err << " rc " << theirs.exit_code;
  }
}

}  // namespace
