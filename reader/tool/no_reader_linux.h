#pragma once
// zxd25-tool on Linux, after the library listed no reader: says on stderr
// whether the driver library is missing or incomplete, or, when it is loaded,
// what keeps each attached reader from it (no_reader_linux.cpp).
void ExplainNoReaderLinux();
