#pragma once

// Makes every descriptor above standard error close on exec. Whoever starts Tov may hand it more than
// standard input, output and error (a shell its own pipes, a launcher a log file): Tov may use them but
// passes none of them on to the programs it starts. Called first thing in main, before any thread runs.
void closeInheritedDescriptorsOnExec();
