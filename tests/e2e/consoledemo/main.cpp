// consoledemo: a small program on the program frame, for the end-to-end tests
// of the terminal and headless consoles. It draws a screen of PC colours and
// glyphs, shows every key it receives, and ends in each of the ways a program
// of the package can end. Keys:
//   q  normal end ("DEMO FINISHED" on row 20)   e  runtime error 2 on DEMO.DAT
//   x  another failure                          l  long work with a counter
//   b  wait for keys with ReadKey, not polling  1, 2, 3  video mode 7, 2 or 3
//   g  a beep                                   m  out of memory
#include <chrono>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/DosError.h"
#include "platform/ProgramMain.h"

namespace {

struct Scheme {
  std::uint8_t title, field, message;
};

Scheme SchemeFor(std::uint8_t mode) {
  if (mode == 7) return {0x0F, 0x70, 0x01};  // bright, reverse, underline
  if (mode == 2) return {0x0F, 0x70, 0xF0};
  return {0x1F, 0x30, 0x1C};
}

void Draw(qv::TextScreen& s) {
  const Scheme scheme = SchemeFor(s.VideoMode());
  s.SetTextAttr(scheme.title);
  s.GotoXY(1, 1);
  s.Write("CONSOLE DEMO  mode " + std::to_string(s.VideoMode()));
  s.ClrEol();
  s.GotoXY(1, 2);
  s.SetTextAttr(scheme.field);
  s.Write("\xB0\xB0\xB0\x9C\xC9\xCD\xBB\x01\x1B\xE1");  // shade, pound, box, face, arrow, sharp s
  s.GotoXY(1, 3);
  s.SetTextAttr(scheme.message);
  s.Write("Message line");
  s.SetTextAttr(0x07);
  s.GotoXY(1, 5);
  s.Write("q quit, e error, x failure, l work, b blocking, 1/2/3 mode, g beep");
}

void LongWork(qv::Console& c) {
  qv::TextScreen& s = c.Screen();
  for (int i = 0; i <= 150; ++i) {
    s.GotoXY(1, 10);
    s.Write("Counter: " + std::to_string(i));
    c.Progress();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  s.GotoXY(1, 11);
  s.Write("Work done");
}

void Demo(qv::Console& c) {
  qv::TextScreen& s = c.Screen();
  Draw(s);
  bool blocking = false;
  int received = 0;
  for (;;) {
    if (!blocking) {
      // The form kit's way of waiting: poll, re-placing the cursor each pass.
      while (!c.KeyPressed()) s.GotoXY(1, 7);
    }
    const std::uint8_t k = c.ReadKey();
    std::string codes = std::to_string(k);
    if (k == 0) {
      codes += ' ';
      codes += std::to_string(c.ReadKey());
    }
    ++received;
    s.SetTextAttr(0x07);
    s.GotoXY(1, 7);
    s.Write("Key: " + codes);
    s.ClrEol();
    s.GotoXY(1, 8);
    s.Write("Keys received: " + std::to_string(received) + (blocking ? " blocking" : " polling"));
    s.ClrEol();
    switch (k) {
      case 'q':
        s.GotoXY(1, 20);
        s.Write("DEMO FINISHED");
        return;
      case 'e':
        throw qv::DosError(qv::kFileNotFound, "DEMO.DAT");
      case 'x':
        throw std::runtime_error("demo failure");
      case 'm':
        throw std::bad_alloc();
      case 'l':
        LongWork(c);
        break;
      case 'b':
        blocking = true;
        break;
      case 'g':
        c.Sound(560);
        c.Delay(200);
        c.NoSound();
        break;
      case '1':
      case '2':
      case '3':
        s.SetVideoMode(k == '1' ? 7 : k - '0');
        Draw(s);
        break;
      default:
        break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const qv::ProgramInfo info{"consoledemo", "show the console's screen and keys",
                             "Draws a test screen and shows each key received.\n"};
  return qv::RunProgram(argc, argv, info, Demo);
}
