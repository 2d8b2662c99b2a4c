// Whole-process rows of qub_bench: the qub command against the peers.
#pragma once

namespace bench {

// qub_bench --whole FILE QUB [PAIRS]: see whole_process.cpp.
int wholeProcessBench(int argc, char** argv);
// qub_bench --tree DIR QUB [PAIRS]: many files, see whole_process.cpp.
int treeBench(int argc, char** argv);

}  // namespace bench
