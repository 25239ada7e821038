// The index that the build appends after the vendor list in the program's
// own file (tools/vendorlist/index_vendor_list.py writes it): the list's
// body in spans of whole lines, each with the vendor and device IDs it
// names, so that the reader goes straight to the spans that can name a
// function of the table and passes over the rest.
#ifndef FERRO_VENDORS_LIST_INDEX_H
#define FERRO_VENDORS_LIST_INDEX_H

#include <stdint.h>

#include "platform/platform.h"

namespace ferro {

constexpr unsigned kIndexTrailerSize = 26;
constexpr unsigned kIndexRecordSize = 20;

// What the trailer at the file's end says, its offsets made absolute.
struct ListIndex {
  uint32_t listStart;       // where the list's signature stands in the file
  uint32_t listLength;      // the list, up to and including END's CR LF
  uint32_t bodyStart;       // the line after the header, in the file
  uint16_t headerChecksum;  // of the bytes from the signature to the body
  uint32_t records;         // where the first span record stands in the file
  uint16_t spans;           // how many records
};

// One span of the body.
struct SpanRecord {
  uint32_t offset;  // in the file
  uint16_t length;
  bool startsGroup;  // the span begins with a VENDOR line
  uint16_t vendorLow;
  uint16_t vendorHigh;
  uint16_t deviceLow;  // the span's DEVICE lines; low above high when it has none
  uint16_t deviceHigh;
  uint16_t checksum;  // of the span's bytes
  uint8_t limit;      // the read limit in force where the span begins
};

// Reads the count bytes at offset of the open file; false when the file
// ends before. A read error ends the program through the platform's report.
bool ReadListBytes(System& system, int handle, uint32_t offset, uint8_t* bytes, unsigned count);

// Reads the trailer at the end of the open file; true when it is an index
// whose numbers fit the file: its signature and checksum right, the list
// and the index filling the file up to its end. Leaves the file's position
// undefined.
bool FindListIndex(System& system, int handle, ListIndex& index);

// Span records read a window at a time into room of kListLineLength bytes
// (the list reader's spare bytes), so that a search over them, and a walk
// from one to the next, mostly finds them in hand.
constexpr unsigned kSpanRecordWindow = 12;

class SpanRecords {
 public:
  SpanRecords(System& system, int handle, const ListIndex& index, uint8_t* room)
      : system_(system), handle_(handle), index_(index), room_(room) {}
  unsigned Count() const { return index_.spans; }
  // Record number (below Count()); false when it cannot be read, its
  // checksum is wrong or its span does not lie in the list's body. A record
  // not in hand comes with the window that begins before records ahead of
  // it (fewer at the first ones).
  bool Get(unsigned number, SpanRecord& record, unsigned before = 0);

 private:
  System& system_;
  int handle_;
  const ListIndex& index_;
  uint8_t* room_;
  unsigned first_ = 0;  // the window's first record
  unsigned count_ = 0;  // and how many it holds
};

}  // namespace ferro

#endif
