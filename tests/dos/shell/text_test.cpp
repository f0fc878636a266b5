// The batch language as text: expansion, redirection, IF, FOR, labels and the environment.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dos/shell/batch_text.h"
#include "dos/shell/environment.h"

namespace {

using namespace shell;

std::string expand(std::string_view line, std::string_view invocation) {
  BatchArgs args;
  split_arguments(invocation, args);
  std::map<std::string, std::string, std::less<>> env{{"PATH", "Z:\\"}, {"X", "42"}};
  Line out;
  expand_batch_line(
      line, args,
      [&](std::string_view name, Line& o) {
        auto it = env.find(name);
        if (it != env.end()) o.append(it->second);
      },
      out);
  return std::string(out.view());
}

TEST(BatchText, PercentExpansion) {
  struct Case {
    const char* line;
    const char* expected;
  } cases[] = {
      {"echo %1 %2", "echo a b"},
      {"echo %0", "echo GO.BAT"},
      {"echo %9.", "echo ."},
      {"echo 100%%", "echo 100%"},
      {"echo %path%;%X%", "echo Z:\\;42"},
      {"echo %UNSET%!", "echo !"},
      {"echo 50% off", "echo 50 off"},
      {"for %%f in (*.c) do", "for %f in (*.c) do"},
      {"echo %", "echo "},
  };
  for (const auto& c : cases) EXPECT_EQ(expand(c.line, "GO.BAT a b"), c.expected) << c.line;
}

TEST(BatchText, ShiftMovesTheWindow) {
  BatchArgs args;
  split_arguments("GO a,b;c", args);
  args.shift = 1;
  EXPECT_EQ(args.get(0), "a");
  EXPECT_EQ(args.get(2), "c");
  EXPECT_EQ(args.get(3), "");
}

TEST(BatchText, ExpansionIsCutAt127) {
  std::string line(200, 'x');
  EXPECT_EQ(expand(line, "GO").size(), 127u);
}

TEST(BatchText, Redirections) {
  struct Case {
    const char* command;
    const char* rest;
    const char* in;
    const char* out;
    bool append;
  } cases[] = {
      {"sort < in.txt > out.txt", "sort  ", "in.txt", "out.txt", false},
      {"echo hi>>log", "echo hi", "", "log", true},
      {"type a.txt >nul", "type a.txt ", "", "nul", false},
  };
  for (const auto& c : cases) {
    Line out;
    Redirection r;
    ASSERT_TRUE(take_redirections(c.command, out, r)) << c.command;
    EXPECT_EQ(out.view(), c.rest);
    EXPECT_EQ(r.input, c.in);
    EXPECT_EQ(r.output, c.out);
    EXPECT_EQ(r.append, c.append);
  }
  Line out;
  Redirection r;
  EXPECT_FALSE(take_redirections("echo >", out, r));
  Split p = split_pipe("dir | sort");
  EXPECT_EQ(p.word, "dir ");
  EXPECT_EQ(p.rest, " sort");
}

TEST(BatchText, CommandWord) {
  EXPECT_EQ(split_command("  echo.hi", '/').word, "echo.hi");
  EXPECT_EQ(builtin_name_length("echo.hi"), 4u);
  EXPECT_EQ(builtin_name_length("cd\\dos"), 2u);
  EXPECT_EQ(split_command("dir/w", '/').word, "dir");
  EXPECT_EQ(split_command("copy a+b c", '/').word, "copy");
  EXPECT_EQ(split_command("qx>out", '/').rest, ">out");
}

TEST(BatchText, IfForms) {
  auto e = parse_if("NOT ERRORLEVEL 3 goto x");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, IfTest::Kind::errorlevel);
  EXPECT_TRUE(e->negate);
  EXPECT_EQ(e->level, 3);
  EXPECT_EQ(e->command, "goto x");
  auto c = parse_if("\"%1\"==\"\" echo empty");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->kind, IfTest::Kind::compare);
  EXPECT_EQ(c->left, "\"%1\"");
  EXPECT_EQ(c->right, "\"\"");
  EXPECT_EQ(c->command, "echo empty");
  auto x = parse_if("exist *.bat echo yes");
  ASSERT_TRUE(x);
  EXPECT_EQ(x->kind, IfTest::Kind::exist);
  EXPECT_EQ(x->left, "*.bat");
  auto spaced = parse_if("a == a echo same");
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->right, "a");
  for (const char* bad : {"==x echo", "a==b", "errorlevel x echo", "errorlevel", "a=b echo", ""})
    EXPECT_FALSE(parse_if(bad)) << bad;
}

TEST(BatchText, ForForms) {
  auto f = parse_for("%f in (a b,c) do echo %f");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->variable, 'f');
  EXPECT_EQ(f->set, "a b,c");
  EXPECT_EQ(f->command, "echo %f");
  Line out;
  substitute_for_variable("echo %f%F", 'f', "x", out);
  EXPECT_EQ(out.view(), "echo x%F");
  for (const char* bad : {"%f in (a b do echo", "%f (a) do x", "%f in (a) echo", "%f in (a) do",
                          "f in (a) do x", "%ff in (a) do x"})
    EXPECT_FALSE(parse_for(bad)) << bad;
}

TEST(BatchText, Labels) {
  EXPECT_EQ(line_label("  :loop rest"), "loop");
  EXPECT_FALSE(line_label("echo :x"));
  EXPECT_EQ(goto_label(" :LOOP x"), "LOOP");
  EXPECT_TRUE(labels_equal("LongLabel1", "longlabe"));
  EXPECT_FALSE(labels_equal("loop", "loop2"));
}

// An environment block in a buffer, with its program-name trailer.
struct Buffer {
  std::vector<uint8_t>* b;
  uint8_t get(uint16_t i) const { return (*b)[i]; }
  void set(uint16_t i, uint8_t v) { (*b)[i] = v; }
  uint16_t size() const { return uint16_t(b->size()); }
};

TEST(Environment, ReplaceAppendDeleteKeepTheTrailer) {
  std::string initial("A=1\0PATH=Z:\\\0\0\1\0Z:\\COMMAND.COM\0", 32);
  std::vector<uint8_t> block(48, 0);
  std::copy(initial.begin(), initial.end(), block.begin());
  EnvironmentEditor<Buffer> env(Buffer{&block});
  ASSERT_TRUE(env.set("A", "22"));
  std::string now(block.begin(), block.begin() + 34);
  EXPECT_EQ(now, std::string("PATH=Z:\\\0A=22\0\0\1\0Z:\\COMMAND.COM\0", 34));
  env.set("PATH", "");
  EXPECT_EQ(env.find("PATH"), env.npos);
  EXPECT_EQ(env.find("A"), 2);
  EXPECT_FALSE(env.set("LONG", std::string(40, 'x')));
  EXPECT_EQ(env.find("A"), 2);
}

}  // namespace
