// The pager: it owns the count of the lines on the screen's page and stops
// for a key when a page is full. Every report that the console shows writes
// its lines through it. The listing's own lines count one each, as the
// listing always has; the lines of the keyword reports (CAPS, EXT, TREE)
// count the screen rows they take at 80 columns, so that a wide line does
// not push the top of its page off the screen before the prompt.
#ifndef FERRO_REPORT_PAGER_H
#define FERRO_REPORT_PAGER_H

#include <stdint.h>

#include "run/program.h"

namespace ferro {

// Lines the driver has printed on the cleared screen when the listing
// starts: two banner lines, an empty line and the search line.
constexpr int16_t kLinesBeforeListing = 4;
// A page: the pager stops when this many lines have been counted.
constexpr int16_t kLinesPerPage = 23;
// The screen's width: a longer line takes further rows.
constexpr unsigned kScreenColumns = 80;

class Pager {
 public:
  // A pager whose page already holds `lines` lines. One made with stops
  // false counts but never stops (a report that is not paged).
  Pager(Program& program, int16_t lines, bool stops = true) : program_(program), lines_(lines), stops_(stops) {}

  // The caller has written one line of the listing and its line end: it
  // counts one, whatever its width; a full page shows the prompt.
  void CountLine();
  // A line the driver wrote that is counted without a stop after it.
  void NoteLine() { ++lines_; }
  // Writes count bytes and a line end, then counts the screen rows they
  // take at 80 columns, stopping at each full page.
  void WriteLine(const char* bytes, unsigned count);

  // The lines on the page so far.
  int16_t Lines() const { return lines_; }
  Program& program() { return program_; }

 private:
  // A full page: the prompt, a key, and the count from 0.
  void Stop();

  Program& program_;
  int16_t lines_;
  bool stops_;
};

// The rows a line of length bytes takes on the screen: the cursor wraps at
// the 80th column, and the line end then starts a row of its own.
inline unsigned ScreenRows(unsigned length) { return length / kScreenColumns + 1; }

}  // namespace ferro

#endif
