// Where a file's verdicts stand in the output, which is printed strictly in order. A file read
// for long (an archive, entry by entry) may have to wait for the files before it to be printed;
// what it holds meanwhile must leave room for them.
#pragma once

#include <functional>

namespace corvane::scan {

enum class Turn {
    later,     // a file before it is still to be printed
    printing,  // its verdicts are printed as they come
    stopped,   // the scan is stopping: nothing more is printed
};

// Asked as often as needed, from the thread that reads the file.
using TurnOfOutput = std::function<Turn()>;

}  // namespace corvane::scan
