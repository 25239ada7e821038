// Each counted line may end the page: the prompt, a key, the count from 0.
#include "report/pager.h"

#include "text/far_text.h"

namespace ferro {

namespace {

// "Weiter: Taste drücken... " with ü as code page 437 byte 81h.
FERRO_FAR_TEXT(kPagerPrompt,
               "Weiter: Taste dr\x81"
               "cken... ");
constexpr unsigned kPagerPromptLength = sizeof kPagerPromptBytes - 1;

}  // namespace

void Pager::CountLine() {
  ++lines_;
  if (lines_ >= kLinesPerPage) Stop();
}

void Pager::Stop() {
  lines_ = 0;
  if (!stops_) return;
  Output& out = program_.output;
  Console& console = program_.platform.console;
  out.Write(kPagerPrompt);
  // Any key continues; an extended key brings a second code at once, and
  // that one is taken too so that it does not satisfy the next prompt.
  console.WaitForKey();
  if (console.KeyPressed()) console.ReadKey();
  out.Backspaces(kPagerPromptLength);
}

void Pager::WriteLine(const char* bytes, unsigned count) {
  Output& out = program_.output;
  const int16_t rows = static_cast<int16_t>(ScreenRows(count));
  // The prompt takes the row below a full page, so a page may run one row
  // past kLinesPerPage and still show whole; a line that would run further
  // starts the next page.
  if (lines_ > 0 && lines_ + rows > kLinesPerPage + 1) Stop();
  out.WriteBytes(bytes, count);
  out.LineEnd();
  lines_ = static_cast<int16_t>(lines_ + rows);
  if (lines_ >= kLinesPerPage) Stop();
}

}  // namespace ferro
