// Texts of the program that whole-program tests expect, exactly as written.
#ifndef FERRO_TESTS_SUPPORT_PROGRAM_TEXTS_H
#define FERRO_TESTS_SUPPORT_PROGRAM_TEXTS_H

#include <string>

namespace ferro::testing {

inline const std::string kBanner =
    "Ferrolist Version 3.00.03\xE1\r\n"
    "PCI bus diagnostic - reads configuration space only, never writes it.\r\n";
inline const std::string kNotAll = "Nicht genug Speicher, um alle Devices auszuwerten!\r\n";
inline const std::string kNoFirstRecord =
    "\r\nFEHLER, nicht genug Speicherplatz vorhanden\r\nProgramm wird beeindet\r\n";

}  // namespace ferro::testing

#endif
