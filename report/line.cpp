// A full line is written up to its last blank and continued after an indent, so no byte of a report is lost.
#include "report/line.h"

#include "text/bytes.h"

namespace ferro {

namespace {

// The blanks that start a continued line.
constexpr unsigned kContinuationIndent = 4;

}  // namespace

void Line::Append(char c) {
  if (length_ == kCapacity) Continue();
  if (length_ == kCapacity) return;  // no pager to write to
  chars_[length_++] = c;
  chars_[length_] = '\0';
}

void Line::Append(const char* bytes, unsigned count) {
  for (unsigned i = 0; i < count; ++i) Append(bytes[i]);
}

void Line::Append(const char* zeroEnded) {
  while (*zeroEnded != '\0') Append(*zeroEnded++);
}

void Line::Append(FarText text) {
  for (unsigned i = 0; text[i] != '\0'; ++i) Append(text[i]);
}

void Line::Continue() {
  if (pager_ == nullptr) return;
  // Words stay whole: the break goes at the last blank after the indent,
  // or, in a line without one, at the end.
  unsigned cut = length_;
  while (cut > kContinuationIndent && chars_[cut - 1] != ' ') --cut;
  unsigned kept = cut > kContinuationIndent ? cut - 1 : length_;
  pager_->WriteLine(chars_, kept);
  const unsigned rest = length_ - (kept == length_ ? length_ : cut);
  MoveBytes(chars_ + kContinuationIndent, chars_ + length_ - rest, rest);
  for (unsigned i = 0; i < kContinuationIndent; ++i) chars_[i] = ' ';
  length_ = static_cast<uint8_t>(kContinuationIndent + rest);
  chars_[length_] = '\0';
}

void Line::End() {
  if (pager_ != nullptr) pager_->WriteLine(chars_, length_);
  Clear();
}

void AppendAddress(Line& line, const FunctionAddress& address) {
  AppendHexDigits(line, Number(address.bus), 2);
  line.Append(':');
  AppendHexDigits(line, Number(address.device), 2);
  line.Append('.');
  line.Append(HexDigit(Number(address.function)));
}

void AppendNameOrId(Line& line, const NameText& name, uint16_t id) {
  if (!name.Empty()) {
    line.Append(name);
    return;
  }
  AppendHex(line, id, 4);
}

void AppendNameOrId(Line& line, const NameText& name, uint16_t id, FarText word) {
  if (name.Empty()) line.Append(word);
  AppendNameOrId(line, name, id);
}

}  // namespace ferro
