#include "test_programs.h"

#include <span>
#include <string_view>

#include "dos/api/files.h"
#include "dos/api/memory.h"
#include "dos/api/process.h"
#include "dos/api/program.h"
#include "dos/api/structures.h"
#include "dos/api/system.h"
#include "selfbatch/launcher/image_layout.h"

namespace selfbatch_test {

namespace layout = selfbatch::layout;

Observations& observations() {
  thread_local Observations o;
  return o;
}

namespace {

std::string tail_text(uint16_t psp) {
  dos::Psp p(psp);
  std::string s;
  for (uint8_t i = 0; i < p.tail_length(); ++i) s += char(p.tail_char(i));
  return s;
}

std::string far_string(dos::FarPtr p, uint16_t n) {
  std::string s;
  for (uint16_t i = 0; i < n; ++i) s += char(dos::peek8(p + i));
  return s;
}

// The launcher's program table entry for name: the image offset of its stored image.
uint32_t stored_image(uint16_t launcher, std::string_view name) {
  uint16_t at = layout::program_table;
  while (dos::peek8(dos::FarPtr{at, launcher}) != 0) {
    std::string entry;
    uint8_t c;
    while ((c = dos::peek8(dos::FarPtr{at, launcher})) > 1) {
      entry += char(c);
      ++at;
    }
    ++at;
    if (c == layout::entry_keyword) continue;
    uint32_t offset = dos::peek32(dos::FarPtr{at, launcher});
    at = uint16_t(at + 4);
    if (entry == name) return offset;
  }
  return 0;
}

dos::FarPtr image_address(uint16_t launcher, uint32_t offset) {
  uint16_t seg = uint16_t(launcher + (offset >> 16) * 0x1000);
  uint16_t low = uint16_t(offset);
  if (low >= 0x8000) {
    seg = uint16_t(seg + 0x800);
    low = uint16_t(low - 0x8000);
  }
  return dos::FarPtr{low, seg};
}

// PROBE A B 5: records what it finds and ends with the number in its last argument.
class PROBE {
 public:
  uint8_t main(const dos::Startup& start) {
    ProbeRun run;
    dos::Psp psp(start.psp);
    run.tail = tail_text(start.psp);
    run.tail_count = psp.tail_length();
    run.fcb1 = far_string(psp.fcb1() + 1, 11);
    run.fcb2 = far_string(psp.fcb2() + 1, 11);
    run.run_flags = dos::peek8(dos::FarPtr{layout::program_run_flags, start.psp});
    for (uint16_t i = 0; i < 5; ++i)
      run.gate[i] = dos::peek8(dos::FarPtr{uint16_t(layout::program_exit_gate + i), start.psp});
    run.environment = psp.environment();
    if (run.run_flags & 2) {
      dos::Regs r{};
      r.ax = 0x42FE;
      r.bx = 0xFFFF;
      dos::intr(0x21, r);
      if (!r.carry()) run.service_environment = dos::peek16(dos::FarPtr{r.bx, r.dx});
      r = dos::Regs{};
      r.ax = 0x42FE;
      r.bx = 0xFFFE;
      dos::intr(0x21, r);
      run.service_bx = r.bx;
      run.service_dl = r.dl;
      r = dos::Regs{};
      r.ax = 0x42FE;
      r.bx = 0xFFFF;
      r.cx = 1;
      dos::intr(0x21, r);
      run.cx_refused = r.carry() && r.ax == 1;
      dos::Status s = dos::resize(run.environment, 1);
      run.resize_refused = s.error() == dos::Error::insufficient_memory;
      uint16_t launcher = uint16_t(run.gate[3] | run.gate[4] << 8);
      run.launcher_environment = far_string(dos::FarPtr{0, dos::Psp(launcher).environment()}, 8);
      dos::FarPtr stored = image_address(launcher, stored_image(launcher, "PROBE"));
      run.stored_run_flags = dos::peek8(stored + 5);
      run.stored_gate = dos::peek8(stored + 0x0B);
    }
    run.int21 = dos::get_vector(0x21);
    run.int23 = dos::get_vector(0x23);
    run.int23_byte = dos::peek8(run.int23);
    for (uint16_t i = 0; i < 16; ++i) run.forwarding[i] = dos::peek8(dos::FarPtr{i, run.int21.seg});
    observations().probes.push_back(run);
    if (run.tail.find("DTA") != std::string::npos) dos::set_dta(dos::far_of(dta_));
    size_t last = run.tail.find_last_of(' ');
    std::string word = last == std::string::npos ? run.tail : run.tail.substr(last + 1);
    uint8_t code = 0;
    for (char c : word) {
      if (c < '0' || c > '9') return 0;
      code = uint8_t(code * 10 + (c - '0'));
    }
    return code;
  }

 private:
  uint8_t dta_[43]{};
};
DOS_PROGRAM(PROBE, probe_program)

// SPY ON hooks INT 21h and stays resident; SPY OFF puts back the vector SPY ON found.
class SPY {
 public:
  uint8_t main(const dos::Startup& start) {
    std::string tail = tail_text(start.psp);
    if (tail.find("OFF") != std::string::npos) {
      dos::set_vector(0x21, observations().spy_previous);
      return 0;
    }
    previous_ = dos::get_vector(0x21);
    observations().spy_previous = previous_;
    dos::set_vector(0x21, dos::make_entry(entry_, &SPY::on21, this));
    uint32_t end = dos::far_of(this).linear() + sizeof(SPY) - (uint32_t(start.psp) << 4);
    dos::keep_resident(0, uint16_t((end + 15) / 16));
  }

 private:
  static dos::Next on21(void* self, dos::Regs& r) {
    SPY& s = *static_cast<SPY*>(self);
    Observations& o = observations();
    if (o.spy_recording) {
      char cx[8];
      std::snprintf(cx, sizeof cx, "%04X", r.cx);
      if (r.ah == 0x4E)
        o.spy_calls.push_back("find " + std::string(cx) + " " + name(dos::FarPtr{r.dx, r.ds}));
      if (r.ax == 0x4B00) {
        dos::FarPtr tail{dos::peek16(dos::FarPtr{uint16_t(r.bx + 2), r.es}),
                         dos::peek16(dos::FarPtr{uint16_t(r.bx + 4), r.es})};
        o.spy_calls.push_back("exec " + name(dos::FarPtr{r.dx, r.ds}) + " [" +
                              far_string(tail, uint16_t(dos::peek8(tail) + 2)) + "]");
      }
    }
    return dos::Next::jump(s.previous_);
  }
  static std::string name(dos::FarPtr p) {
    std::string s;
    for (uint16_t i = 0; i < 128; ++i) {
      char c = char(dos::peek8(p + i));
      if (!c) break;
      s += c;
    }
    return s;
  }
  dos::EntrySlot entry_{};
  dos::FarPtr previous_{};
};
DOS_PROGRAM(SPY, spy_program)

// FINDER NAME: the interpreter's command search for NAME with mask 13h; when it is answered,
// the load and execute of the found name with the tail " FSUB".
class FINDER {
 public:
  uint8_t main(const dos::Startup& start) {
    std::string tail = tail_text(start.psp);
    size_t from = tail.find_first_not_of(' ');
    std::string pattern = from == std::string::npos ? "" : tail.substr(from);
    // "LFN NAME": the long-name find first (714Eh), its record at ES:DI.
    bool long_name = pattern.starts_with("LFN ");
    if (long_name) pattern = pattern.substr(4);
    for (size_t i = 0; i < pattern.size() && i < sizeof name_ - 1; ++i) name_[i] = pattern[i];
    for (uint8_t& b : dta_) b = 0xAA;
    for (uint8_t& b : record_) b = 0xAA;
    dos::set_dta(dos::far_of(dta_));
    dos::Regs r{};
    r.ax = long_name ? 0x714E : 0x4E00;
    r.cx = 0x13;
    dos::FarPtr n = dos::far_of(name_);
    r.ds = n.seg;
    r.dx = n.off;
    dos::FarPtr rec = dos::far_of(record_);
    r.es = rec.seg;
    r.di = rec.off;
    dos::intr(0x21, r);
    FinderRun run;
    run.answered = !r.carry();
    run.cx_after = r.cx;
    const uint8_t* area = long_name ? record_ : dta_;
    size_t size = long_name ? sizeof record_ : sizeof dta_;
    size_t field = long_name ? 0x2C : 0x1E;
    for (size_t i = field; i < size && area[i]; ++i) run.found_name += char(area[i]);
    run.rest_untouched = true;
    size_t name_end = field + run.found_name.size() + 1;
    for (size_t i = 0; i < size; ++i) {
      if ((i < field || i >= name_end) && area[i] != 0xAA) run.rest_untouched = false;
    }
    // The other area is never written.
    for (uint8_t b : long_name ? std::span<const uint8_t>(dta_) : std::span<const uint8_t>(record_))
      if (b != 0xAA) run.rest_untouched = false;
    if (run.answered) {
      for (size_t i = 0; i < run.found_name.size(); ++i) found_[i] = run.found_name[i];
      const char t[] = "\x05 FSUB\r";
      for (size_t i = 0; i < sizeof t; ++i) exec_tail_[i] = uint8_t(t[i]);
      run.exec_ok = dos::exec(dos::far_of(found_), dos::far_of(exec_tail_), 0, block_).ok();
    }
    observations().finders.push_back(run);
    return 0;
  }

 private:
  char name_[64]{};
  char found_[16]{};
  uint8_t exec_tail_[16]{};
  uint8_t dta_[43]{};
  uint8_t record_[318]{};
  dos::ExecBlock block_{};
};
DOS_PROGRAM(FINDER, finder_program)

// READER: opens, seeks, reads and closes the virtual batch file, as another program might.
class READER {
 public:
  uint8_t main(const dos::Startup& start) {
    ReaderRun run;
    uint16_t interpreter = dos::Psp(start.psp).parent();
    for (uint8_t& b : buffer_) b = 0xAA;
    dos::set_dta(dos::far_of(buffer_));
    put(name_, "FENROTMP.*");
    bool found = dos::find_first(name_, 0).ok();
    bool untouched = true;
    for (uint8_t b : buffer_) untouched = untouched && b == 0xAA;
    run.second_search_answered = found && untouched;
    put(name_, "fenrotmp.bat");
    run.lower_case_refused = !dos::open(name_, dos::open_mode::read);
    put(name_, "C:\\TEMP\\FENROTMP.BAT");
    auto h = dos::open(name_, dos::open_mode::read);
    run.opened = h.ok();
    if (h) {
      auto info = dos::get_device_info(*h);
      run.device_info = info ? *info : 0xFFFF;
      run.length = dos::seek(*h, 0, dos::SeekOrigin::end).value();
      dos::seek(*h, 0, dos::SeekOrigin::start);
      auto got = dos::read(*h, buffer_, 100);
      run.first_bytes.assign(reinterpret_cast<char*>(buffer_), got ? *got : 0);
      run.current_after_read = dos::seek(*h, 0, dos::SeekOrigin::current).value();
      dos::seek(*h, int32_t(run.length), dos::SeekOrigin::start);
      run.environment_before = dos::Psp(interpreter).environment();
      auto end = dos::read(*h, buffer_, 32);
      run.read_at_end = end ? *end : 0xFFFF;
      run.environment_after = dos::Psp(interpreter).environment();
      dos::seek(*h, int32_t(0xFFFFFFF0u), dos::SeekOrigin::start);
      auto beyond = dos::read(*h, buffer_, 100);
      run.read_far_beyond = beyond ? *beyond : 0xFFFF;
      dos::seek(*h, -16, dos::SeekOrigin::end);
      auto last = dos::read(*h, buffer_, 100);
      run.read_last_16 = last ? *last : 0xFFFF;
      dos::close(*h);
    }
    observations().readers.push_back(run);
    return 0;
  }

 private:
  void put(char* to, const char* s) {
    size_t i = 0;
    for (; s[i]; ++i) to[i] = s[i];
    to[i] = 0;
  }
  char name_[32]{};
  uint8_t buffer_[128]{};
};
DOS_PROGRAM(READER, reader_program)

// FAKE: an "interpreter" that searches for the batch file from a segment of its own, holding
// what the test's mode asks for instead of an interpreter's code.
class FAKE {
 public:
  uint8_t main(const dos::Startup& start) {
    dos::resize(start.psp, 0x1000);  // a .COM program has all memory to start with
    auto block = dos::alloc(0x40);
    if (!block) return 1;
    uint16_t seg = *block;
    dos::far_fill(dos::FarPtr{0, seg}, 0x90, 0x400);
    uint16_t launcher = dos::Psp(start.psp).parent();
    switch (observations().fake_mode) {
      case FakeMode::plain:
        break;
      case FakeMode::own_copy:  // the launcher's header and pattern table, as in a copy of it
        dos::far_copy(dos::FarPtr{0x100, seg}, dos::FarPtr{0x100, launcher},
                      layout::program_table - 0x100);
        break;
      case FakeMode::no_return_code:  // A and D, and a PSP that names itself with no code
        for (uint16_t i = 0; i < 5; ++i)
          dos::poke8(dos::FarPtr{uint16_t(0x180 + i), seg}, layout::patterns[layout::D][i]);
        dos::Psp(start.psp).set_parent(start.psp);
        dos::set_vector(0x24, dos::FarPtr{0x100, start.psp});
        [[fallthrough]];
      case FakeMode::decoys: {  // ten first bytes of A before a real A
        for (uint16_t i = 0; i < 10; ++i)
          dos::poke8(dos::FarPtr{uint16_t(0x40 + 3 * i), seg}, 0x33);
        for (uint16_t i = 0; i < 5; ++i)
          dos::poke8(dos::FarPtr{uint16_t(0x80 + i), seg}, layout::patterns[layout::A][i]);
        // X names the word at 2Ch of the caller's stack segment (our PSP), so the environment
        // word the launcher swaps lies in our own environment block.
        dos::poke16(dos::FarPtr{0x7A, seg}, 0x2C);
        dos::poke16(dos::FarPtr{0x7E, seg}, 0x10);
        break;
      }
    }
    const char batch[] = "FENROTMP.BAT";
    for (uint16_t i = 0; i < sizeof batch; ++i)
      dos::poke8(dos::FarPtr{uint16_t(0x300 + i), seg}, uint8_t(batch[i]));
    dos::Regs r{};
    r.ah = 0x4E;
    r.cx = 0x10;
    r.ds = seg;
    r.dx = 0x300;
    dos::intr(0x21, r);
    observations().fake_returned = true;
    dos::free(seg);
    return 0;
  }
};
DOS_PROGRAM(FAKE, fake_program)

// ROOTZERO [BLOCK], run as the primary interpreter: its PSP names no environment (2Ch = 0); with
// BLOCK its variables are in a block of its own behind its PSP block. Then it runs C:\SB.EXE.
class ROOTZERO {
 public:
  uint8_t main(const dos::Startup& start) {
    dos::Psp psp(start.psp);
    dos::resize(start.psp, 0x1000);
    uint16_t block = 0;
    if (tail_text(start.psp).find("BLOCK") != std::string::npos) {
      auto b = dos::alloc(4);
      if (!b) return 1;
      block = *b;
      const char vars[] = "COMSPEC=Z:\\COMMAND.COM\0PATH=Z:\\\0";
      dos::far_fill(dos::FarPtr{0, block}, 0, 64);
      for (uint16_t i = 0; i < sizeof vars; ++i)
        dos::poke8(dos::FarPtr{i, block}, uint8_t(vars[i]));
    }
    dos::free(psp.environment());
    psp.set_environment(0);
    const char path[] = "C:\\SB.EXE";
    for (uint16_t i = 0; i < sizeof path; ++i) path_[i] = path[i];
    tail_[0] = 0;
    tail_[1] = '\r';
    dos::exec(dos::far_of(path_), dos::far_of(tail_), 0, exec_block_);
    if (block) observations().root_environment = far_string(dos::FarPtr{0, block}, 64);
    return 0;
  }

 private:
  char path_[16]{};
  uint8_t tail_[4]{};
  dos::ExecBlock exec_block_{};
};
DOS_PROGRAM(ROOTZERO, rootzero_program)

// HOG PARAGRAPHS takes all free memory but PARAGRAPHS (hexadecimal), then runs COMMAND /C SB in
// what is left, so that the launcher finds only a small block for its programs.
class HOG {
 public:
  uint8_t main(const dos::Startup& start) {
    dos::resize(start.psp, 0x1000);
    uint16_t keep = 0;
    for (char c : tail_text(start.psp))
      if (c >= '0' && c <= '9')
        keep = uint16_t(keep * 16 + (c - '0'));
      else if (c >= 'A' && c <= 'F')
        keep = uint16_t(keep * 16 + (c - 'A' + 10));
    uint16_t largest = 0;
    (void)dos::alloc(0xFFFF, &largest);
    if (largest <= keep) return 1;
    auto hog = dos::alloc(uint16_t(largest - keep));
    if (!hog) return 1;
    const char path[] = "Z:\\COMMAND.COM";
    for (uint16_t i = 0; i < sizeof path; ++i) path_[i] = path[i];
    const char tail[] = "\x06 /C SB\r";
    for (uint16_t i = 0; i < sizeof tail; ++i) tail_[i] = uint8_t(tail[i]);
    dos::exec(dos::far_of(path_), dos::far_of(tail_), 0, exec_block_);
    dos::free(*hog);
    return 0;
  }

 private:
  char path_[16]{};
  uint8_t tail_[12]{};
  dos::ExecBlock exec_block_{};
};
DOS_PROGRAM(HOG, hog_program)

}  // namespace

std::vector<uint8_t> probe_image() {
  return vm::build_program_file(probe_program, {.embedded_header = true});
}

void install_test_programs(vm::Machine& machine) {
  machine.install_program(probe_program, "PROBE.COM", {.embedded_header = true});
  machine.install_program(spy_program, "SPY.COM");
  machine.install_program(finder_program, "FINDER.COM");
  machine.install_program(reader_program, "READER.COM");
  machine.install_program(fake_program, "FAKE.COM");
  machine.install_program(rootzero_program, "ROOTZERO.COM");
  machine.install_program(hog_program, "HOG.COM");
}

}  // namespace selfbatch_test
