// The terminal: qvsetup runs on a pseudo-terminal of 80x25 (TERM
// xterm-256color, UTF-8) and every byte it sends is counted. Each measurement
// first checks that what arrived drew the screen the program holds: the same
// keys are run through the setup run on a fake console, and its screen must be
// the one the terminal shows.
//   Terminal/StartUp          exec to the first complete screen, against `true`
//   Terminal/FormPaint        bytes of the whole variable fields form
//   Terminal/EditLineKey      bytes and echo latency of one typed character
//   Terminal/AskToEditPrompt  bytes of one "To edit this item" prompt
//   Terminal/SameScreenTwice  bytes when a Y/N question is written again
//   Terminal/Idle             CPU time while waiting at a prompt
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "common/Tables.h"
#include "platform/Cp437.h"
#include "platform/DosError.h"
#include "platform/HeadlessConsole.h"
#include "platform/Keys.h"
#include "platform/testing/FakeConsole.h"
#include "platform/testing/MemoryFileSystem.h"
#include "setup/SetupSession.h"
#include "tests/bench/BenchSupport.h"
#include "tests/bench/PtyHarness.h"
#include "tests/e2e/Tmux_support.h"

namespace qv::bench {

namespace {

using std::chrono::milliseconds;

constexpr auto kScreenLimit = milliseconds(10000);
// Output for one key comes in one piece; this much silence means it is all there.
constexpr auto kQuiet = milliseconds(40);

// Keys as the PC gives them (13 Enter, 8 Backspace).
const std::string kToModeEntry;
const std::string kToHelpLine = "3\r";
const std::string kToQuestion = "3\r\r";
const std::string kToForm = "3\r\rY";
const std::string kToEditLine = "3\r\rY\r";

// The same keys as a terminal sends them.
std::string TerminalKeys(const std::string& pcKeys) {
  std::string keys;
  for (char c : pcKeys) keys += (c == static_cast<char>(Key::Backspace)) ? '\x7f' : c;
  return keys;
}

// The screen the setup run shows once `keys` are used up, on a fake console
// over the delivered files.
struct Expected {
  TextScreen screen;
  std::vector<std::string> rows;
};
Expected ExpectedScreen(const std::string& keys) {
  MemoryFileSystem fs;
  for (const char* name : {"QVCONFIG.DAT", "District.DTA"}) {
    const auto bytes = e2e::ReadFileBytes(ShareDir() + "/" + name);
    fs.Put(name, MemoryFileSystem::Bytes(bytes.begin(), bytes.end()));
  }
  FakeConsole console;
  console.Type(keys);
  SetupSession session(console, fs);
  try {
    RunSetup(session);
  } catch (const InputEnded&) {
    // The run waits for the next key here, as the real program does.
  }
  Expected e;
  e.screen = console.Screen();
  for (int r = 1; r <= TextScreen::kRows; ++r) e.rows.push_back(ScreenRowText(e.screen, r));
  return e;
}

bool Shows(const VtScreen& vt, const Expected& e) { return vt.Rows() == e.rows; }

std::string Difference(const VtScreen& vt, const Expected& e) {
  std::string text = "terminal shows:\n";
  for (const auto& r : vt.Rows()) text += "  |" + r + "\n";
  text += "program holds:\n";
  for (const auto& r : e.rows) text += "  |" + r + "\n";
  if (!vt.Unknown().empty()) text += "controls not understood: " + vt.Unknown() + "\n";
  return text;
}

// The delivered files in a fresh directory.
struct Directory {
  e2e::TempDir dir;
  Directory() {
    for (const char* name : {"QVCONFIG.DAT", "District.DTA"}) e2e::CopyFile(ShareDir() + "/" + name, dir / name);
  }
};

std::string Qvsetup() { return BinDir() + "/qvsetup"; }

std::string Reproduce(const std::string& name) {
  return BinDir() + "/bench_terminal --benchmark_filter=" + name;
}

// Starts qvsetup and brings it to the screen after `keys`, each screen on the
// way waited for, so that no key is typed ahead of its prompt.
bool BringTo(PtyProgram& p, const std::string& keys, benchmark::State& state, const std::string& name) {
  std::string typed;
  const Expected first = ExpectedScreen("");
  if (!p.ReadUntil([&](const VtScreen& vt) { return Shows(vt, first); }, kScreenLimit)) {
    Fail(state, name + ": start screen never complete\n" + Difference(p.Screen(), first));
    return false;
  }
  for (char k : keys) {
    typed += k;
    p.Write(TerminalKeys(std::string(1, k)));
    const Expected e = ExpectedScreen(typed);
    if (!p.ReadUntil([&](const VtScreen& vt) { return Shows(vt, e); }, kScreenLimit)) {
      Fail(state, name + ": wrong screen after keys " + typed + "\n" + Difference(p.Screen(), e));
      return false;
    }
  }
  p.ReadUntilQuiet(milliseconds(250), milliseconds(2000));  // the beep's delay, and the rest
  return true;
}

// UTF-8 size of the screen's characters, and the number of attribute
// changes along the rows read one after another (the first cell counts as one).
struct ScreenCost {
  double utf8Bytes = 0;
  double attributeChanges = 0;
};
ScreenCost CostOf(const TextScreen& s) {
  ScreenCost c;
  int previous = -1;
  for (int r = 1; r <= TextScreen::kRows; ++r) {
    for (int col = 1; col <= TextScreen::kColumns; ++col) {
      std::string glyph;
      cp437::AppendUtf8(glyph, s.CharAt(col, r) == 0 ? U' ' : cp437::ToUnicode(s.CharAt(col, r)));
      c.utf8Bytes += static_cast<double>(glyph.size());
      if (s.AttrAt(col, r) != previous) ++c.attributeChanges;
      previous = s.AttrAt(col, r);
    }
  }
  return c;
}

void StartUp(benchmark::State& state) {
  Directory d;
  const Expected first = ExpectedScreen(kToModeEntry);
  const std::string truePath = ::access("/bin/true", X_OK) == 0 ? "/bin/true" : "/usr/bin/true";
  const int samples = Quick() ? 1 : 31;
  std::vector<double> work, base;
  for (auto _ : state) {
    for (int i = 0; i < samples; ++i) {
      {
        PtyProgram p({Qvsetup()}, d.dir.Path());
        if (!p.ReadUntil([&](const VtScreen& vt) { return Shows(vt, first); }, kScreenLimit)) {
          Fail(state, "StartUp: first screen never complete\n" + Difference(p.Screen(), first));
          return;
        }
        work.push_back(Seconds(Clock::now() - p.Started()));
      }
      {
        PtyProgram t({truePath}, d.dir.Path());
        if (!t.WaitExit(kScreenLimit)) {
          Fail(state, "StartUp: true did not end");
          return;
        }
        base.push_back(Seconds(Clock::now() - t.Started()));
      }
    }
    state.SetIterationTime(Median(work));
  }
  state.counters["true_ms"] = Median(base) * 1e3;
  state.counters["ratio"] = Median(work) / Median(base);
  RecordTarget("Terminal/StartUp: exec to first complete screen", Median(work) * 1e3, -1, "ms", Reproduce("Terminal/StartUp"));
  RecordTarget("Terminal/StartUp: `true` run the same way", Median(base) * 1e3, -1, "ms", Reproduce("Terminal/StartUp"));
  RecordTarget("Terminal/StartUp: qvsetup / true", Median(work) / Median(base), -1, "x", Reproduce("Terminal/StartUp"));
}

void FormPaint(benchmark::State& state) {
  Directory d;
  const Expected form = ExpectedScreen(kToForm);
  const ScreenCost cost = CostOf(form.screen);
  const double bound = 1.2 * cost.utf8Bytes + 20 * cost.attributeChanges;
  const int samples = Quick() ? 1 : 5;
  std::vector<double> bytes;
  for (auto _ : state) {
    for (int i = 0; i < samples; ++i) {
      PtyProgram p({Qvsetup()}, d.dir.Path());
      if (!BringTo(p, kToQuestion, state, "FormPaint")) return;
      const auto before = p.BytesRead();
      p.Write("Y");
      if (!p.ReadUntil([&](const VtScreen& vt) { return Shows(vt, form); }, kScreenLimit)) {
        Fail(state, "FormPaint: form never complete\n" + Difference(p.Screen(), form));
        return;
      }
      p.ReadUntilQuiet(milliseconds(200), milliseconds(2000));
      if (!Shows(p.Screen(), form)) {
        Fail(state, "FormPaint: form changed afterwards\n" + Difference(p.Screen(), form));
        return;
      }
      bytes.push_back(static_cast<double>(p.BytesRead() - before));
    }
  }
  state.counters["bytes"] = Median(bytes);
  state.counters["bound"] = bound;
  RecordTarget("Terminal/FormPaint: bytes of the variable fields form", Median(bytes), bound, "bytes",
               Reproduce("Terminal/FormPaint"));
  RecordTarget("Terminal/FormPaint: bytes / bound", Median(bytes) / bound, 1.0, "x", Reproduce("Terminal/FormPaint"));
}

void EditLineKey(benchmark::State& state) {
  Directory d;
  PtyProgram p({Qvsetup()}, d.dir.Path());
  if (!BringTo(p, kToEditLine, state, "EditLineKey")) return;
  const int keys = Quick() ? 6 : 400;
  std::vector<double> typedBytes, backspaceBytes, latency;
  std::string typed = kToEditLine;
  for (auto _ : state) {
    for (int i = 0; i < keys; ++i) {
      // A letter, then Backspace, so that the line never fills up.
      const char key = i % 2 == 0 ? static_cast<char>('A' + (i / 2) % 26) : static_cast<char>(Key::Backspace);
      typed += key;
      const auto before = p.BytesRead();
      const auto start = Clock::now();
      p.Write(TerminalKeys(std::string(1, key)));
      if (!p.AwaitOutput(milliseconds(2000))) {
        Fail(state, "EditLineKey: no echo");
        return;
      }
      latency.push_back(Seconds(Clock::now() - start));
      p.ReadUntilQuiet(kQuiet, milliseconds(2000));
      (i % 2 == 0 ? typedBytes : backspaceBytes).push_back(static_cast<double>(p.BytesRead() - before));
      if (i < 2 || i == keys - 1) {
        const Expected e = ExpectedScreen(typed);
        if (!Shows(p.Screen(), e)) {
          Fail(state, "EditLineKey: wrong screen\n" + Difference(p.Screen(), e));
          return;
        }
      }
    }
    state.SetIterationTime(Median(latency));
  }
  state.counters["bytes_per_char"] = Median(typedBytes);
  state.counters["bytes_per_backspace"] = Median(backspaceBytes);
  state.counters["echo_ms"] = Median(latency) * 1e3;
  RecordTarget("Terminal/EditLineKey: bytes for one typed character", Median(typedBytes), 32, "bytes",
               Reproduce("Terminal/EditLineKey"));
  RecordTarget("Terminal/EditLineKey: bytes for one Backspace", Median(backspaceBytes), -1, "bytes",
               Reproduce("Terminal/EditLineKey"));
  RecordTarget("Terminal/EditLineKey: key to echo", Median(latency) * 1e3, 2, "ms", Reproduce("Terminal/EditLineKey"));
}

void AskToEditPrompt(benchmark::State& state) {
  Directory d;
  const int samples = Quick() ? 1 : 5;
  std::vector<double> bytes;
  for (auto _ : state) {
    for (int s = 0; s < samples; ++s) {
      PtyProgram p({Qvsetup()}, d.dir.Path());
      if (!BringTo(p, kToForm, state, "AskToEditPrompt")) return;
      std::string typed = kToForm;
      // 'N' moves to the next of the form's 14 items; the 14th leads to the help line.
      for (int i = 0; i < 13; ++i) {
        typed += 'N';
        const Expected e = ExpectedScreen(typed);
        const auto before = p.BytesRead();
        p.Write("N");
        if (!p.ReadUntil([&](const VtScreen& vt) { return Shows(vt, e); }, kScreenLimit)) {
          Fail(state, "AskToEditPrompt: wrong screen\n" + Difference(p.Screen(), e));
          return;
        }
        p.ReadUntilQuiet(kQuiet, milliseconds(2000));
        bytes.push_back(static_cast<double>(p.BytesRead() - before));
      }
    }
  }
  state.counters["bytes"] = Median(bytes);
  RecordTarget("Terminal/AskToEditPrompt: bytes for one prompt", Median(bytes), -1, "bytes",
               Reproduce("Terminal/AskToEditPrompt"));
}

void SameScreenTwice(benchmark::State& state) {
  Directory d;
  PtyProgram p({Qvsetup()}, d.dir.Path());
  if (!BringTo(p, kToQuestion, state, "SameScreenTwice")) return;
  const Expected question = ExpectedScreen(kToQuestion);
  double sent = 0;
  for (auto _ : state) {
    // Each key that is not Y or N writes the question again, at the same place.
    for (const char* key : {"Q", "x", "1", " ", "Q"}) {
      const auto before = p.BytesRead();
      p.Write(key);
      p.ReadUntilQuiet(milliseconds(Quick() ? 100 : 300), milliseconds(2000));
      sent += static_cast<double>(p.BytesRead() - before);
    }
  }
  if (!Shows(p.Screen(), question)) {
    Fail(state, "SameScreenTwice: wrong screen\n" + Difference(p.Screen(), question));
    return;
  }
  // The question must still take its answer: the keys were read, not lost.
  p.Write("Y");
  const Expected form = ExpectedScreen(kToForm);
  if (!p.ReadUntil([&](const VtScreen& vt) { return Shows(vt, form); }, kScreenLimit)) {
    Fail(state, "SameScreenTwice: the answer was not taken\n" + Difference(p.Screen(), form));
    return;
  }
  state.counters["bytes"] = sent;
  RecordTarget("Terminal/SameScreenTwice: bytes for a screen written again", sent, 0, "bytes",
               Reproduce("Terminal/SameScreenTwice"));
}

void Idle(benchmark::State& state) {
  struct Prompt {
    const char* name;
    std::string keys;
  };
  const Prompt prompts[] = {{"video mode entry", kToModeEntry},
                            {"help line", kToHelpLine},
                            {"AskToEditField", kToForm},
                            {"EditLine", kToEditLine}};
  const auto wait = Quick() ? milliseconds(300) : milliseconds(5000);
  for (auto _ : state) {
    for (const Prompt& prompt : prompts) {
      Directory d;
      PtyProgram p({Qvsetup()}, d.dir.Path());
      if (!BringTo(p, prompt.keys, state, std::string("Idle at ") + prompt.name)) return;
      const auto bytes = p.BytesRead();
      const auto cpu = p.CpuTime();
      const auto start = Clock::now();
      p.ReadUntilQuiet(wait, wait);
      const double wall = Seconds(Clock::now() - start);
      const double used = std::chrono::duration<double>(p.CpuTime() - cpu).count();
      const std::string name = std::string("Terminal/Idle at ") + prompt.name;
      RecordTarget(name + ": CPU / wall time", used / wall * 100, 1.0, "%", Reproduce("Terminal/Idle"));
      RecordTarget(name + ": bytes sent while waiting", static_cast<double>(p.BytesRead() - bytes), 0, "bytes",
                   Reproduce("Terminal/Idle"));
      state.counters[std::string("cpu_percent_") + prompt.name] = used / wall * 100;
    }
  }
}

}  // namespace

}  // namespace qv::bench

int main(int argc, char** argv) {
  using namespace qv::bench;
  return RunBenchmarks(argc, argv, [] {
    auto add = [](const char* name, void (*fn)(benchmark::State&), bool manualTime) {
      auto* b = benchmark::RegisterBenchmark(name, fn)->Iterations(1)->Unit(benchmark::kMillisecond);
      if (manualTime) b->UseManualTime();
    };
    add("Terminal/StartUp", StartUp, true);
    add("Terminal/FormPaint", FormPaint, false);
    add("Terminal/EditLineKey", EditLineKey, true);
    add("Terminal/AskToEditPrompt", AskToEditPrompt, false);
    add("Terminal/SameScreenTwice", SameScreenTwice, false);
    add("Terminal/Idle", Idle, false);
  });
}
