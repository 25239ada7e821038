// The list reader on its own, at the block edges: a file is read in blocks
// of 1024 bytes, and each case puts a line end, a line or the signature on
// an edge and lists the lines that must come out, and how many blocks are
// read for them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_platform.h"
#include "vendors/list_reader.h"

namespace ferro {
namespace {

const std::string kSignature = ";PCI (c) Vandriquelmost";

// A comment line of length bytes: ";" and dashes.
std::string Comment(size_t length) { return ";" + std::string(length - 1, '-'); }
// The same as the reader hands it on: its first 255 bytes.
std::string CommentRead(size_t length) { return Comment(length < 255 ? length : 255); }

// A file built up line by line.
struct File {
  std::string bytes;

  File& Line(const std::string& text, const std::string& end = "\r\n") {
    bytes += text + end;
    return *this;
  }
  // A comment line whose line end begins at offset at.
  File& CommentEndingAt(size_t at, const std::string& end = "\r\n") { return Line(Comment(at - bytes.size()), end); }
  // Text padded with dashes so that its line end begins at offset at.
  File& LineEndingAt(const std::string& text, size_t at) {
    return Line(text + std::string(at - bytes.size() - text.size(), '-'));
  }
  File& SpacesTo(size_t at) {
    bytes += std::string(at - bytes.size(), ' ');
    return *this;
  }
};

// What reading the whole file gives: the lines after the signature line,
// the last one the line that came with the end of the data.
struct Read {
  bool found = false;
  std::vector<std::string> lines;
  unsigned readsForSignature = 0;
};

Read ReadAll(const std::string& bytes) {
  testing::FakeSystem system;
  system.files["L"] = bytes;
  ListReader reader(system, system.OpenForReading("L"));
  Read read;
  read.found = reader.FindSignature();
  read.readsForSignature = system.blockReads;
  if (!read.found) return read;
  do {
    const ListLine line = reader.ReadListLine();
    read.lines.emplace_back(line.bytes, line.length);
  } while (!reader.Exhausted() && read.lines.size() < 100);
  // Once the data are out, every further call gives an empty line.
  const ListLine after = reader.ReadListLine();
  EXPECT_TRUE(after.Empty() && reader.Exhausted());
  return read;
}

using Lines = std::vector<std::string>;

struct EdgeCase {
  const char* what;
  std::string bytes;
  Lines lines;
};

TEST(ListReaderEdges, LineEndsAndLinesOnABlockEdge) {
  // The signature line takes bytes 0 to 24, so the next line begins at 25.
  const File head = File().Line(kSignature);
  const EdgeCase cases[] = {
      {"a CR as a block's last byte, its LF the next block's first",
       File(head).CommentEndingAt(1023).Line("NEXT").bytes,
       {CommentRead(998), "NEXT", ""}},
      {"a lone CR as a block's last byte: the next block begins a line",
       File(head).CommentEndingAt(1023, "\r").Line("NEXT").bytes,
       {CommentRead(998), "NEXT", ""}},
      {"an LF as a block's last byte",
       File(head).CommentEndingAt(1022).Line("NEXT").bytes,
       {CommentRead(997), "NEXT", ""}},
      {"a lone LF as a block's last byte, an empty line at the next block's start",
       File(head).CommentEndingAt(1023, "\n").Line("", "\n").Line("NEXT").bytes,
       {CommentRead(998), "", "NEXT", ""}},
      {"a CR LF split, then an empty line at a later block's start: the split's LF is not looked for again",
       File(head).CommentEndingAt(1023).CommentEndingAt(2047, "\n").Line("", "\n").Line("NEXT").bytes,
       {CommentRead(998), CommentRead(1022), "", "NEXT", ""}},
      {"a line across the edge",
       File(head).CommentEndingAt(1016).Line("VENDOR=1234h").Line("NEXT").bytes,
       {CommentRead(991), "VENDOR=1234h", "NEXT", ""}},
      {"a line across two edges keeps its first 255 bytes",
       File(head).Line(";" + std::string(2099, 'x')).Line("NEXT").bytes,
       {";" + std::string(254, 'x'), "NEXT", ""}},
      {"324 bytes of a line in hand at the edge: its first 255 stay, and a whole block is read after them, "
       "its last byte an LF",
       File(head).CommentEndingAt(698).Line(";" + std::string(999, 'x')).CommentEndingAt(2046).Line("NEXT").bytes,
       {CommentRead(673), ";" + std::string(254, 'x'), CommentRead(345), "NEXT", ""}},
      {"the data end inside a line: it is the last line",
       File(head).Line("ONE").CommentEndingAt(1028).bytes + "LAST",
       {"ONE", CommentRead(998), "LAST"}},
      {"the data end after a CR as a block's last byte",
       File(head).CommentEndingAt(1023, "\r").bytes,
       {CommentRead(998), ""}},
  };
  for (const EdgeCase& c : cases) {
    const Read read = ReadAll(c.bytes);
    ASSERT_TRUE(read.found) << c.what;
    EXPECT_EQ(read.lines, c.lines) << c.what;
  }
}

TEST(ListReaderEdges, ALineKeepsItsFirst255BytesBeforeItsLeadingSpacesGo) {
  struct Case {
    unsigned spaces;
    const char* line;
  } cases[] = {{252, "END"}, {253, "EN"}, {254, "E"}, {255, ""}};
  for (const Case& c : cases) {
    for (const size_t at : {size_t{100}, size_t{900}}) {  // inside one block, across the edge
      const std::string line = std::string(c.spaces, ' ') + "END";
      const Read read = ReadAll(File().Line(kSignature).CommentEndingAt(at - 2).Line(line).bytes);
      EXPECT_EQ(read.lines, Lines({CommentRead(at - 2 - 25), c.line, ""})) << c.spaces << " spaces at " << at;
    }
  }
}

TEST(ListReaderEdges, TheSignatureOnAnEdgeAndTheBlocksItsLineNeeds) {
  struct Case {
    size_t at;            // where the signature begins
    size_t lineEndAt;     // where the signature line's line end begins
    unsigned blocksRead;  // by the search and the passing over of its line
  } cases[] = {
      {0, 1022, 1},     // its line's LF the block's last byte: no second block read
      {0, 1023, 1},     // its CR the block's last byte: the LF is looked for with the next line
      {1001, 1040, 2},  // the signature's last byte the block's last
      {1002, 1040, 2},  // all but one of its bytes in the first block
      {1023, 1060, 2},  // one byte in the first block
      {1024, 1060, 2},  // at the start of the second
      {2600, 2700, 3},  // in a last partial block
  };
  for (const Case& c : cases) {
    File file;
    file.SpacesTo(c.at).LineEndingAt(kSignature, c.lineEndAt).Line("LREV=04");
    const Read read = ReadAll(file.bytes);
    ASSERT_TRUE(read.found) << c.at;
    EXPECT_EQ(read.readsForSignature, c.blocksRead) << c.at;
    ASSERT_FALSE(read.lines.empty()) << c.at;
    EXPECT_EQ(read.lines[0], "LREV=04") << c.at;
  }
  // A signature cut short by the end of the data is none.
  EXPECT_FALSE(ReadAll(std::string(1010, ' ') + kSignature.substr(0, 22)).found);
  EXPECT_FALSE(ReadAll("").found);
}

}  // namespace
}  // namespace ferro
