// A real terminal for end-to-end tests: runs a program in a detached tmux
// session of 80x25 in a working directory, types keys into it and reads the
// screen back as a person would see it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qv::e2e {

// A fresh empty directory under /tmp, removed when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::vector<unsigned char> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes);
void CopyFile(const std::string& from, const std::string& to);
bool FileExists(const std::string& path);

// Runs `command` through sh in `directory` with stdin from `input`; returns the
// exit code and fills stdout and stderr.
struct ProcessResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};
ProcessResult RunHeadless(const std::string& command, const std::string& directory,
                          const std::string& input);

class TmuxSession {
 public:
  // Starts `command` (run through sh) in `directory` on an 80x25 terminal.
  TmuxSession(const std::string& command, const std::string& directory, int width = 80,
              int height = 25);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Keys in tmux's notation ("Enter", "Escape", "Up", "F1", "C-c"), one per call.
  void SendKey(const std::string& key);
  // Literal text, typed character by character (UTF-8).
  void SendText(const std::string& text);
  // Bytes as they are, in one piece, as a terminal sends a key's sequence
  // (tmux send-keys -H).
  void SendBytes(const std::string& bytes);
  // Keys as the headless scripts write them: '\r' is Enter, the rest literal text.
  void SendScript(const std::string& keys);
  void Resize(int width, int height);

  // The visible screen, one UTF-8 string per row, trailing blanks removed.
  std::vector<std::string> Screen();
  // The screen with colour escapes (tmux capture-pane -e).
  std::vector<std::string> ScreenWithAttributes();
  // Waits until `text` appears on the screen (or on a given row, from 1).
  bool WaitForText(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10),
                   int row = 0);
  // Waits until the program has ended; its exit code, or nullopt on time-out.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The process id of the program (the shell's child), for signals.
  int ProgramPid();
  std::string Dump();
  const std::string& Name() const { return name_; }

 private:
  std::string Tmux(const std::string& args);
  bool Exists();  // the session is there
  std::string name_;
  std::string rcFile_;
  std::string pidFile_;
};

}  // namespace qv::e2e
